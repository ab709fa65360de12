# What `cmake --install` puts where, and the files other programs use to find the module: a CMake
# package (find_package(tarqdet) -> tarqdet::tarqdet) and tarqdet.pc for pkg-config.  Every path
# written into them is relative to where they are installed, so an installed tree (or the Debian
# package's /usr tree) can be moved as a whole.
include(CMakePackageConfigHelpers)

set(TARQDET_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/tarqdet)
set(TARQDET_INSTALL_EXAMPLESDIR ${CMAKE_INSTALL_DATADIR}/tarqdet/examples)

# The module and the platform library it needs.  netdtect goes into the export set because the
# module links it: consumers never link it themselves, but the linker and the loader must find
# it, which the module's run path ($ORIGIN) and the exported dependency take care of.
install(TARGETS tarqdet netdtect
    EXPORT tarqdetTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/tarqdet/ncdetect.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tarqdet)

if(TARGET tarqdet_host)
    install(TARGETS tarqdet_host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

file(GLOB TARQDET_EXAMPLE_MACHINES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/examples/*.json)
if(TARQDET_EXAMPLE_MACHINES)
    install(FILES ${TARQDET_EXAMPLE_MACHINES} DESTINATION ${TARQDET_INSTALL_EXAMPLESDIR})
endif()

install(FILES ${PROJECT_SOURCE_DIR}/docs/tarqdet.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Completion for bash, where bash-completion looks for it when tarqdet is first completed.
if(TARGET tarqdet_host)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/bash-completion/tarqdet
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
endif()

# The CMake package.
install(EXPORT tarqdetTargets
    NAMESPACE tarqdet::
    FILE tarqdetTargets.cmake
    DESTINATION ${TARQDET_INSTALL_CMAKEDIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/packaging/tarqdetConfig.cmake.in
    ${PROJECT_BINARY_DIR}/packaging/tarqdetConfig.cmake
    INSTALL_DESTINATION ${TARQDET_INSTALL_CMAKEDIR})
# The soname changes with the major version, so only the same major version is compatible.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/packaging/tarqdetConfigVersion.cmake
    VERSION ${PROJECT_VERSION}
    COMPATIBILITY SameMajorVersion)
install(FILES
    ${PROJECT_BINARY_DIR}/packaging/tarqdetConfig.cmake
    ${PROJECT_BINARY_DIR}/packaging/tarqdetConfigVersion.cmake
    DESTINATION ${TARQDET_INSTALL_CMAKEDIR})

# pkg-config: the prefix is found from the .pc file's own directory.
set(TARQDET_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH TARQDET_PC_PREFIX_FROM_PCDIR
    /${TARQDET_INSTALL_PKGCONFIGDIR} /)
string(REGEX REPLACE "/$" "" TARQDET_PC_PREFIX_FROM_PCDIR "${TARQDET_PC_PREFIX_FROM_PCDIR}")
foreach(kind LIBDIR INCLUDEDIR)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
        set(TARQDET_PC_${kind} "${CMAKE_INSTALL_${kind}}")
    else()
        set(TARQDET_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
    endif()
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/packaging/tarqdet.pc.in
    ${PROJECT_BINARY_DIR}/packaging/tarqdet.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/tarqdet.pc
    DESTINATION ${TARQDET_INSTALL_PKGCONFIGDIR})

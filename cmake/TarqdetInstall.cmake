# What `cmake --install` puts where, and the files other programs use to find the module: a CMake
# package (find_package(tarqdet) -> tarqdet::tarqdet) and tarqdet.pc for pkg-config.  Every path
# written into them is relative to where they are installed, so an installed tree (or the Debian
# package's /usr tree) can be moved as a whole.
include(CMakePackageConfigHelpers)

# Run paths.  Installed into the system's library directory (a distribution's /usr, as the
# Debian packages are), the libraries are found by the loader itself and nothing carries a run
# path.  Installed anywhere else, each file finds its neighbours relative to itself ($ORIGIN),
# so that such a tree needs no LD_LIBRARY_PATH and can be moved as a whole.  The build tree's
# own run paths are CMake's and never installed.
if(CMAKE_INSTALL_FULL_LIBDIR IN_LIST CMAKE_PLATFORM_IMPLICIT_LINK_DIRECTORIES OR
   CMAKE_INSTALL_FULL_LIBDIR IN_LIST CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES)
    set(TARQDET_SYSTEM_LIBDIR ON)
else()
    set(TARQDET_SYSTEM_LIBDIR OFF)
    set_target_properties(tarqdet PROPERTIES INSTALL_RPATH "$ORIGIN")
    if(TARGET tarqdet_host)
        set_target_properties(tarqdet_host PROPERTIES INSTALL_RPATH "${TARQDET_HOST_INSTALL_RPATH}")
    endif()
endif()

set(TARQDET_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/tarqdet)
set(TARQDET_INSTALL_EXAMPLESDIR ${CMAKE_INSTALL_DATADIR}/tarqdet/examples)

# The module, and the platform library it needs.  Consumers of the module link tarqdet::tarqdet
# alone; the loader brings netdtect along.  A host that also chooses the bus the platform
# library answers from (a machine file, a recording, the real ports) and reads its trace, as
# the tarqdet program does, links tarqdet::netdtect and includes <tarqdet/netdtect/control.h>:
# that header and the platform routines' own are its whole exported interface.
install(TARGETS tarqdet netdtect
    EXPORT tarqdetTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/tarqdet/ncdetect.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tarqdet)
install(FILES ${PROJECT_SOURCE_DIR}/netdtect/control.h ${PROJECT_SOURCE_DIR}/detect/netdtect.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tarqdet/netdtect)

if(TARGET tarqdet_host)
    install(TARGETS tarqdet_host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# The example machine files and the C example program that loads the module.
file(GLOB TARQDET_EXAMPLE_MACHINES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/examples/*.json)
install(FILES ${TARQDET_EXAMPLE_MACHINES} ${PROJECT_SOURCE_DIR}/examples/list-adapters.c
    DESTINATION ${TARQDET_INSTALL_EXAMPLESDIR})

install(FILES ${PROJECT_SOURCE_DIR}/docs/tarqdet.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The C interface: ncdetect(3), a page for each group of exports, and one-line pages that point
# each other export's name at its group's page.
file(GLOB TARQDET_MANUAL_PAGES_3 CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/man3/*.3)
install(FILES ${TARQDET_MANUAL_PAGES_3} DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)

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

# tarqdet_header_only_package(PACKAGE TARGET SUBDIR PROBE)
# Makes TARGET, an interface target whose include directory is
# ${CMAKE_BINARY_DIR}/cross-include holding a link to the build machine's
# ${TARQDET_HOST_INCLUDE_DIR}/SUBDIR only; PROBE is a header that must exist there.
include_guard(GLOBAL)
include(FindPackageHandleStandardArgs)

set(TARQDET_HOST_INCLUDE_DIR /usr/include CACHE PATH
    "Where the build machine keeps the header-only packages used by the cross build")

function(tarqdet_header_only_package package target subdir probe)
    set(dir ${CMAKE_BINARY_DIR}/cross-include)
    set(header ${TARQDET_HOST_INCLUDE_DIR}/${probe})
    if(EXISTS ${header})
        file(MAKE_DIRECTORY ${dir})
        file(CREATE_LINK ${TARQDET_HOST_INCLUDE_DIR}/${subdir} ${dir}/${subdir} SYMBOLIC)
        set(${package}_INCLUDE_DIR ${dir})
    else()
        set(${package}_INCLUDE_DIR ${package}_INCLUDE_DIR-NOTFOUND)
    endif()
    find_package_handle_standard_args(${package} REQUIRED_VARS ${package}_INCLUDE_DIR)
    set(${package}_FOUND ${${package}_FOUND} PARENT_SCOPE)
    if(${package}_FOUND AND NOT TARGET ${target})
        add_library(${target} INTERFACE IMPORTED GLOBAL)
        set_target_properties(${target} PROPERTIES
            INTERFACE_INCLUDE_DIRECTORIES ${dir})
    endif()
endfunction()

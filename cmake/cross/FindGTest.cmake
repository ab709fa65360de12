# GoogleTest for the cross and 32-bit builds, compiled from the sources that Debian's googletest
# package ships (/usr/src/googletest), as static libraries so that test programs need no DLL of
# it.
# Gives the targets GTest::gtest and GTest::gtest_main, as CMake's own FindGTest does.
include(FindPackageHandleStandardArgs)

set(TARQDET_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH
    "GoogleTest sources for the cross and 32-bit builds")

if(NOT TARGET GTest::gtest AND EXISTS ${TARQDET_GTEST_SOURCE_DIR}/CMakeLists.txt)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
    set(BUILD_SHARED_LIBS OFF)
    add_subdirectory(${TARQDET_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    # GoogleTest's own build names GTest::gtest and GTest::gtest_main already.
    if(NOT TARGET GTest::gtest)
        add_library(GTest::gtest ALIAS gtest)
        add_library(GTest::gtest_main ALIAS gtest_main)
    endif()
endif()

if(TARGET GTest::gtest)
    set(GTEST_INCLUDE_DIR ${TARQDET_GTEST_SOURCE_DIR}/googletest/include)
endif()
find_package_handle_standard_args(GTest REQUIRED_VARS GTEST_INCLUDE_DIR)

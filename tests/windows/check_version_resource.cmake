# Checks the version resource of tarqdet.dll, whose strings are stored in UTF-16 as name, value,
# name, value: the description the network setup shows for the module, and the project's
# version.
# Usage: cmake -DMODULE=tarqdet.dll -DVERSION=1.2.3 -P check_version_resource.cmake
cmake_minimum_required(VERSION 3.25)
file(STRINGS ${MODULE} strings ENCODING UTF-16LE)
set(expected
    "FileDescription=Net Card Detection For Tarquel Cards"
    "FileVersion=${VERSION}"
    "ProductVersion=${VERSION}"
    "OriginalFilename=tarqdet.dll")
foreach(pair IN LISTS expected)
    string(REGEX MATCH "^([^=]+)=(.*)$" _ "${pair}")
    set(name "${CMAKE_MATCH_1}")
    set(value "${CMAKE_MATCH_2}")
    list(FIND strings "${name}" at)
    if(at LESS 0)
        message(FATAL_ERROR "no ${name} in the version resource of ${MODULE}")
    endif()
    math(EXPR at "${at} + 1")
    list(GET strings ${at} found)
    if(NOT found STREQUAL value)
        message(FATAL_ERROR "${name} of ${MODULE} is '${found}', expected '${value}'")
    endif()
endforeach()

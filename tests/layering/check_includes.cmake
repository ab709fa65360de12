# Fails on an include that runs against the direction the parts of the project depend on:
#   the module (detect/) includes only its own folder and the public header
#     include/tarqdet/ncdetect.h, so that it builds and ships alone;
#   the host (tools/tarqdet/) includes its own folder and only the platform library's public
#     headers: netdtect/control.h, detect/netdtect.h and include/tarqdet/, as any other program
#     that loads the module and uses the platform library would;
#   the platform library (netdtect/, its buses and its simulated machine) includes nothing of
#     the host and, of the module's folder, only the platform routines' header detect/netdtect.h;
#   inside the host, the steps every command shares (tools/tarqdet/session/) and the forms of a
#     report (tools/tarqdet/output/) include nothing of the commands (tools/tarqdet/commands/)
#     nor of the program's own files at the host's top (main, the command line, the request):
#     a command is changed in its own file, never under the steps it uses;
#   the decoder of the port dialogue (explain/) includes only its own folder, so that it checks
#     the module and the platform library rather than sharing their code, and the host may
#     include its header explain/explain.h.
# An include is taken where the compiler finds it: "x.h" beside the including file first, then
# (as <x.h> is) in the folders the targets search: the host's top folder tools/tarqdet/ for
# the host's own files ("session/bus.h"), then include/, netdtect/, detect/ and explain/.  One found
# in none of them is a system or third-party header and is not judged.
#
# cmake -DROOT=<source tree> -P check_includes.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT ROOT)
    message(FATAL_ERROR "ROOT (the source tree) is not given")
endif()
set(search_folders include netdtect detect explain)

# Where `name`, included from a file in `folder` (both relative to ROOT), is found: the path
# relative to ROOT, or "" when it is none of the project's files.
function(resolve_include folder delimiter name result)
    set(candidates)
    if(delimiter STREQUAL "\"")
        list(APPEND candidates "${folder}/${name}")
    endif()
    if(folder MATCHES "^tools/tarqdet(/|$)")
        list(APPEND candidates "tools/tarqdet/${name}")
    endif()
    foreach(search IN LISTS search_folders)
        list(APPEND candidates "${search}/${name}")
    endforeach()
    foreach(candidate IN LISTS candidates)
        if(EXISTS "${ROOT}/${candidate}" AND NOT IS_DIRECTORY "${ROOT}/${candidate}")
            cmake_path(NORMAL_PATH candidate)
            set(${result} "${candidate}" PARENT_SCOPE)
            return()
        endif()
    endforeach()
    set(${result} "" PARENT_SCOPE)
endfunction()

# Why the file `source` may not include `target` (both relative to ROOT), or "" when it may.
function(wrong_way source target result)
    set(reason "")
    if(source MATCHES "^detect/")
        if(NOT target MATCHES "^detect/" AND NOT target STREQUAL "include/tarqdet/ncdetect.h")
            set(reason "the module includes only its own folder and include/tarqdet/ncdetect.h")
        endif()
    elseif(source MATCHES "^tools/tarqdet/")
        if(NOT target MATCHES "^(tools/tarqdet|include/tarqdet)/" AND
           NOT target STREQUAL "netdtect/control.h" AND NOT target STREQUAL "detect/netdtect.h" AND
           NOT target STREQUAL "explain/explain.h")
            string(CONCAT reason "the host includes only its own folder, the platform "
                   "library's public headers (netdtect/control.h, detect/netdtect.h, "
                   "include/tarqdet/) and the decoder's explain/explain.h")
        elseif(source MATCHES "^tools/tarqdet/(session|output)/" AND
               (target MATCHES "^tools/tarqdet/commands/" OR
                target MATCHES "^tools/tarqdet/[^/]+$"))
            string(CONCAT reason "the host's shared steps (session/) and forms of a report "
                   "(output/) include nothing of its commands (commands/) nor of the program's "
                   "own files (main, the command line, the request)")
        endif()
    elseif(source MATCHES "^netdtect/")
        if(NOT target MATCHES "^(netdtect|include/tarqdet)/" AND
           NOT target STREQUAL "detect/netdtect.h")
            string(CONCAT reason "the platform library includes nothing of the host and, of "
                   "the module's folder, only detect/netdtect.h")
        endif()
    elseif(source MATCHES "^explain/")
        if(NOT target MATCHES "^explain/")
            set(reason "the decoder includes only its own folder")
        endif()
    endif()
    set(${result} "${reason}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE "${ROOT}"
    "${ROOT}/detect/*.h" "${ROOT}/detect/*.c" "${ROOT}/detect/*.cpp"
    "${ROOT}/netdtect/*.h" "${ROOT}/netdtect/*.cpp"
    "${ROOT}/tools/tarqdet/*.h" "${ROOT}/tools/tarqdet/*.cpp"
    "${ROOT}/explain/*.h" "${ROOT}/explain/*.cpp")
list(LENGTH sources count)
if(count EQUAL 0)
    message(FATAL_ERROR "no sources under ${ROOT}/detect, netdtect or tools/tarqdet")
endif()

set(problems "")
foreach(source IN LISTS sources)
    get_filename_component(folder "${source}" DIRECTORY)
    file(STRINGS "${ROOT}/${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line IN LISTS lines)
        if(NOT line MATCHES "#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"]")
            continue()
        endif()
        set(delimiter "${CMAKE_MATCH_1}")
        set(name "${CMAKE_MATCH_2}")
        resolve_include("${folder}" "${delimiter}" "${name}" target)
        if(target STREQUAL "")
            continue()
        endif()
        wrong_way("${source}" "${target}" reason)
        if(NOT reason STREQUAL "")
            string(APPEND problems "\n  ${source} includes ${target}: ${reason}")
        endif()
    endforeach()
endforeach()

if(NOT problems STREQUAL "")
    message(FATAL_ERROR "includes that run the wrong way:${problems}")
endif()
message(STATUS "${count} sources, every include runs the right way")

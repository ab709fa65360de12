# Checks the export and import tables of tarqdet.dll as objdump shows them:
#  - the DLL is a PE image for the machine of the build (pei-i386 or pei-x86-64);
#  - it calls itself tarqdet.dll and exports exactly the eleven NcDetect names, by their plain
#    names (no C++ mangling, no @N decoration, no leading underscore), and nothing else of ours,
#    each at the ordinal that the module definition gives it and none forwarded to another DLL;
#  - it imports exactly the four Detect platform routines from netdtect.dll, by their plain
#    names, and otherwise only from the system (KERNEL32.dll and the C runtime), so no MinGW
#    runtime DLL has to sit beside it.
# Usage: cmake -DOBJDUMP=... -DMODULE=tarqdet.dll -DMACHINE=pei-i386 -DDEF=tarqdet.def
#              -P check_dll_tables.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${OBJDUMP} -p ${MODULE} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "objdump -p failed on ${MODULE}")
endif()
if(NOT dump MATCHES "file format ([a-z0-9-]+)")
    message(FATAL_ERROR "objdump names no file format for ${MODULE}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL MACHINE)
    message(FATAL_ERROR "${MODULE} is ${CMAKE_MATCH_1}, expected ${MACHINE}")
endif()
# Square brackets would group list elements in CMake; objdump uses them in its table heads.
string(REPLACE "[" "<" dump "${dump}")
string(REPLACE "]" ">" dump "${dump}")

set(exports NcDetectCloseHandle NcDetectCreateHandle NcDetectFirstNext NcDetectIdentify
    NcDetectOpenHandle NcDetectParamRange NcDetectQueryCfg NcDetectQueryMask
    NcDetectQueryParameterName NcDetectResourceClaim NcDetectVerifyCfg)
set(imports DetectCheckPortUsage DetectClaimResource DetectReadPortUchar DetectWritePortUchar)
# The system's own DLLs: the kernel and the C runtime, old (msvcrt) or universal (ucrt).
set(system_dll_pattern "^(KERNEL32\\.dll|msvcrt\\.dll|ucrtbase\\.dll|api-ms-win-crt-[a-z0-9-]+\\.dll)$")

# --- Export table.
if(NOT dump MATCHES "\nName[ \t]+[0-9a-f]+ ([^\n]+)\n")
    message(FATAL_ERROR "${MODULE} has no export table")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL "tarqdet.dll")
    message(FATAL_ERROR "the export table names the DLL '${CMAKE_MATCH_1}', not tarqdet.dll")
endif()
string(FIND "${dump}" "<Ordinal/Name Pointer> Table" at)
if(at LESS 0)
    message(FATAL_ERROR "no name pointer table in the exports of ${MODULE}")
endif()
string(SUBSTRING "${dump}" ${at} -1 names_part)
string(REGEX MATCH "^[^\n]*\n(\t<[ 0-9]+> [^\n]+\n)*" names_part "${names_part}")
string(REGEX MATCHALL "\t<[ 0-9]+> [^\n]+" lines "${names_part}")
# objdump gives each name's ordinal less the ordinal base.
if(NOT dump MATCHES "Ordinal Base ([0-9]+)\n")
    message(FATAL_ERROR "no ordinal base in the exports of ${MODULE}")
endif()
set(base ${CMAKE_MATCH_1})
set(found)
foreach(line IN LISTS lines)
    string(REGEX MATCH "^\t< *([0-9]+)> (.+)$" _ "${line}")
    math(EXPR ordinal "${CMAKE_MATCH_1} + ${base}")
    set(name "${CMAKE_MATCH_2}")
    set(ordinal_of_${name} ${ordinal})
    list(APPEND found "${name}")
endforeach()
list(SORT found)
if(NOT found STREQUAL exports)
    message(FATAL_ERROR "tarqdet.dll exports\n  ${found}\nexpected exactly\n  ${exports}")
endif()

# Each at its ordinal of the module definition ("    NcDetectIdentify  @4").
file(STRINGS ${DEF} def_lines REGEX "^[ \t]+NcDetect[A-Za-z]+[ \t]+@[0-9]+")
list(LENGTH def_lines def_count)
if(NOT def_count EQUAL 11)
    message(FATAL_ERROR "${DEF} gives ordinals to ${def_count} exports, expected 11")
endif()
foreach(line IN LISTS def_lines)
    string(REGEX MATCH "(NcDetect[A-Za-z]+)[ \t]+@([0-9]+)" _ "${line}")
    if(NOT "${ordinal_of_${CMAKE_MATCH_1}}" STREQUAL CMAKE_MATCH_2)
        message(FATAL_ERROR "${CMAKE_MATCH_1} has the ordinal ${ordinal_of_${CMAKE_MATCH_1}}, "
                            "the module definition gives @${CMAKE_MATCH_2}")
    endif()
endforeach()

# Every entry of the export address table is code of the DLL's own, none a forwarder.
string(REGEX MATCHALL "\t< *[0-9]+> [+]base< *[0-9]+> [0-9a-f]+ [^\n]+" entries "${dump}")
list(LENGTH entries entry_count)
if(NOT entry_count EQUAL 11)
    message(FATAL_ERROR "the export address table has ${entry_count} entries, expected 11")
endif()
foreach(entry IN LISTS entries)
    if(NOT entry MATCHES " Export RVA$")
        message(FATAL_ERROR "an export of tarqdet.dll is not its own code: ${entry}")
    endif()
endforeach()

# --- Import tables: one block per DLL, its name then its members (hint and name).
string(REGEX MATCHALL "\tDLL Name: [^\n]+\n\tvma:[^\n]*\n(\t[0-9a-f]+\t +[0-9]+ +[^\n]+\n)*"
       blocks "${dump}")
if(NOT blocks)
    message(FATAL_ERROR "${MODULE} has no import table")
endif()
set(dlls)
foreach(block IN LISTS blocks)
    string(REGEX MATCH "DLL Name: ([^\n]+)" _ "${block}")
    set(dll "${CMAKE_MATCH_1}")
    list(APPEND dlls "${dll}")
    string(REGEX MATCHALL "\n\t[0-9a-f]+\t +[0-9]+ +[^\n]+" members "${block}")
    set(names)
    foreach(member IN LISTS members)
        string(REGEX REPLACE "^\n\t[0-9a-f]+\t +[0-9]+ +" "" name "${member}")
        list(APPEND names "${name}")
    endforeach()
    list(SORT names)
    if(dll STREQUAL "netdtect.dll")
        if(NOT names STREQUAL imports)
            message(FATAL_ERROR "from netdtect.dll the module imports\n  ${names}\n"
                                "expected exactly\n  ${imports}")
        endif()
    elseif(NOT dll MATCHES "${system_dll_pattern}")
        message(FATAL_ERROR "tarqdet.dll imports from ${dll} (${names}); it may import only "
                            "from netdtect.dll, KERNEL32.dll and the C runtime")
    endif()
endforeach()
if(NOT "netdtect.dll" IN_LIST dlls)
    message(FATAL_ERROR "tarqdet.dll does not import from netdtect.dll; it imports from ${dlls}")
endif()
message(STATUS "tarqdet.dll (${MACHINE}) exports ${found}; imports from ${dlls}")

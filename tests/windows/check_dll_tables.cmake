# Checks the export and import tables of tarqdet.dll as objdump shows them:
#  - the DLL calls itself tarqdet.dll and exports exactly the eleven NcDetect names, by their
#    plain names (no C++ mangling, no @N decoration), and nothing else of ours;
#  - it imports exactly the four Detect platform routines from netdtect.dll, and otherwise only
#    from the system (KERNEL32.dll and the C runtime), so no MinGW runtime DLL has to sit
#    beside it.
# Usage: cmake -DOBJDUMP=... -DMODULE=tarqdet.dll -P check_dll_tables.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${OBJDUMP} -p ${MODULE} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "objdump -p failed on ${MODULE}")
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
set(found)
foreach(line IN LISTS lines)
    string(REGEX REPLACE "^\t<[ 0-9]+> " "" name "${line}")
    list(APPEND found "${name}")
endforeach()
list(SORT found)
if(NOT found STREQUAL exports)
    message(FATAL_ERROR "tarqdet.dll exports\n  ${found}\nexpected exactly\n  ${exports}")
endif()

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
message(STATUS "tarqdet.dll exports ${found}; imports from ${dlls}")

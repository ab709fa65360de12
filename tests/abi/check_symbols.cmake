# Checks the dynamic symbol table of the module: exactly the eleven NcDetect exports defined,
# the four Detect platform routines undefined (imported), and the module needing netdtect.
execute_process(COMMAND ${NM} -D --defined-only ${MODULE} OUTPUT_VARIABLE defined
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${MODULE}")
endif()
execute_process(COMMAND ${NM} -D --undefined-only ${MODULE} OUTPUT_VARIABLE undefined)

set(exports NcDetectCloseHandle NcDetectCreateHandle NcDetectFirstNext NcDetectIdentify
    NcDetectOpenHandle NcDetectParamRange NcDetectQueryCfg NcDetectQueryMask
    NcDetectQueryParameterName NcDetectResourceClaim NcDetectVerifyCfg)
set(imports DetectCheckPortUsage DetectClaimResource DetectReadPortUchar DetectWritePortUchar)

# Defined text/data symbols (T, D, B, R ...), without the version-script's own marker.
string(REGEX MATCHALL "[0-9a-f]+ [A-Za-z] [^\n]+" lines "${defined}")
set(found)
foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[0-9a-f]+ ([A-Za-z]) ([^@\n]+).*$" "\\1;\\2" parts "${line}")
    list(GET parts 0 kind)
    list(GET parts 1 name)
    if(kind STREQUAL "A")
        continue()
    endif()
    list(APPEND found ${name})
endforeach()
list(SORT found)
if(NOT found STREQUAL exports)
    message(FATAL_ERROR "defined dynamic symbols are\n  ${found}\nexpected exactly\n  ${exports}")
endif()

foreach(name IN LISTS imports)
    if(NOT undefined MATCHES "U ${name}\n")
        message(FATAL_ERROR "${name} is not imported by the module:\n${undefined}")
    endif()
endforeach()
foreach(name IN LISTS exports)
    if(undefined MATCHES "${name}")
        message(FATAL_ERROR "${name} is undefined in the module")
    endif()
endforeach()

# The platform routines come from the platform library at load time, so that another
# implementation of it can stand in.
execute_process(COMMAND ${OBJDUMP} -p ${MODULE} OUTPUT_VARIABLE headers)
if(NOT headers MATCHES "NEEDED +libnetdtect\\.so")
    message(FATAL_ERROR "the module does not name libnetdtect.so as a needed library:\n${headers}")
endif()
message(STATUS "module symbols checked: ${found}")

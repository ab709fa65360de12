# Checks the dynamic symbol table of the platform library: defined are exactly the four Detect
# platform routines of detect/netdtect.h and the control routines that control.h declares, so
# that nothing of the simulator or of the C++ runtime's templates leaks out, and nothing the
# header promises is missing.
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE defined
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()

# The names the two headers declare with NETDTECT_API.
set(expected)
foreach(header IN ITEMS ${PLATFORM_HEADER} ${CONTROL_HEADER})
    file(READ ${header} text)
    string(REGEX MATCHALL "NETDTECT_API [^(;]*[ *]((Detect|Nd)[A-Za-z]+)\\(" declarations "${text}")
    foreach(declaration IN LISTS declarations)
        string(REGEX REPLACE "^.*[ *]((Detect|Nd)[A-Za-z]+)\\($" "\\1" name "${declaration}")
        list(APPEND expected ${name})
    endforeach()
endforeach()
list(SORT expected)
list(LENGTH expected count)
if(count LESS 5)
    message(FATAL_ERROR "found only ${count} declarations in the headers: ${expected}")
endif()

string(REGEX MATCHALL "[0-9a-f]+ [A-Za-z] [^\n]+" lines "${defined}")
set(found)
foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[0-9a-f]+ ([A-Za-z]) ([^@\n]+).*$" "\\1;\\2" parts "${line}")
    list(GET parts 0 kind)
    list(GET parts 1 name)
    if(NOT kind STREQUAL "A")
        list(APPEND found ${name})
    endif()
endforeach()
list(SORT found)
if(NOT found STREQUAL expected)
    message(FATAL_ERROR "libnetdtect defines\n  ${found}\nthe headers declare\n  ${expected}")
endif()
message(STATUS "platform library symbols checked: ${count} names")

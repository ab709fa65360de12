# Fails when any of our C/C++ sources differs from what clang-format makes of it.
file(GLOB_RECURSE sources
    ${ROOT}/include/*.h ${ROOT}/detect/*.h ${ROOT}/detect/*.cpp
    ${ROOT}/netdtect/*.h ${ROOT}/netdtect/*.cpp
    ${ROOT}/tools/*.h ${ROOT}/tools/*.cpp ${ROOT}/explain/*.h ${ROOT}/explain/*.cpp
    ${ROOT}/tests/*.h ${ROOT}/tests/*.cpp ${ROOT}/tests/*.c)
list(FILTER sources EXCLUDE REGEX "/corpus/")
execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror ${sources}
                RESULT_VARIABLE rc ERROR_VARIABLE messages)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "clang-format finds unformatted code (run clang-format -i):\n${messages}")
endif()

# Runs the host of the Windows build (through Wine) and the host of the Linux build with the
# same arguments: standard output, standard error and exit status must agree, once the Windows
# line ends (CR LF) are made plain LF.
# Usage: cmake -DRUN=wine-run|... -DHOST=tarqdet.exe -DLINUX_HOST=tarqdet -DARGS=a|b
#              -P compare_host_output.cmake
#        cmake -DRUN=... -DHOST=... -DLINUX_HOST=... -DEVERY_COMMAND=ON -P compare_host_output.cmake
#   compares each command that the Linux build's tarqdet --help lists, alone and with --json.
cmake_minimum_required(VERSION 3.25)
if(NOT LINUX_HOST OR NOT EXISTS "${LINUX_HOST}")
    message(FATAL_ERROR "the Linux build's tarqdet is not at '${LINUX_HOST}': build it first "
                        "(cmake --preset default && cmake --build --preset default), or set "
                        "TARQDET_LINUX_HOST")
endif()
string(REPLACE "|" ";" run "${RUN}")

function(compare)
    set(args ${ARGN})
    string(JOIN " " shown ${args})
    execute_process(COMMAND ${run} ${HOST} ${args}
                    OUTPUT_VARIABLE win_out ERROR_VARIABLE win_err RESULT_VARIABLE win_rc)
    execute_process(COMMAND ${LINUX_HOST} ${args}
                    OUTPUT_VARIABLE linux_out ERROR_VARIABLE linux_err RESULT_VARIABLE linux_rc)
    foreach(stream out err)
        string(REPLACE "\r\n" "\n" win_${stream} "${win_${stream}}")
    endforeach()
    if(NOT win_rc STREQUAL linux_rc)
        message(FATAL_ERROR "tarqdet ${shown}: exit status ${win_rc} on Windows, ${linux_rc} on "
                            "Linux\nWindows standard error:\n${win_err}")
    endif()
    if(NOT win_out STREQUAL linux_out)
        file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/windows.out "${win_out}")
        file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/linux.out "${linux_out}")
        message(FATAL_ERROR "tarqdet ${shown}: standard output differs (see windows.out and "
                            "linux.out in ${CMAKE_CURRENT_BINARY_DIR}); Windows gives:\n"
                            "${win_out}")
    endif()
    if(NOT win_err STREQUAL linux_err)
        message(FATAL_ERROR "tarqdet ${shown}: standard error differs:\nWindows:\n${win_err}\n"
                            "Linux:\n${linux_err}")
    endif()
    message(STATUS "tarqdet ${shown}: the same on Windows and Linux (${win_rc})")
endfunction()

if(NOT EVERY_COMMAND)
    string(REPLACE "|" ";" args "${ARGS}")
    compare(${args})
    return()
endif()

# The commands as --help lists them: under "Subcommands:" up to the blank line, each name two
# columns in, its wrapped summary lines further in.
execute_process(COMMAND ${LINUX_HOST} --help OUTPUT_VARIABLE help RESULT_VARIABLE help_rc)
if(NOT help_rc EQUAL 0)
    message(FATAL_ERROR "${LINUX_HOST} --help failed (${help_rc})")
endif()
string(REPLACE ";" "," help "${help}")
string(REPLACE "\n" ";" lines "${help}")
set(commands "")
set(listing OFF)
foreach(line IN LISTS lines)
    if(line STREQUAL "Subcommands:")
        set(listing ON)
    elseif(listing AND line STREQUAL "")
        break()
    elseif(listing AND line MATCHES "^  ([a-z][a-z0-9-]*)( |$)")
        list(APPEND commands "${CMAKE_MATCH_1}")
    endif()
endforeach()
if(NOT commands)
    message(FATAL_ERROR "${LINUX_HOST} --help lists no commands under \"Subcommands:\":\n${help}")
endif()
foreach(command IN LISTS commands)
    compare(${command})
    compare(--json ${command})
endforeach()

# Runs the host of the Windows build (through Wine) and the host of the Linux build with the
# same arguments: standard output, standard error and exit status must agree, once the Windows
# line ends (CR LF) are made plain LF.
# Usage: cmake -DRUN=wine-run|... -DHOST=tarqdet.exe -DLINUX_HOST=tarqdet -DARGS=a|b
#              -P compare_host_output.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT LINUX_HOST OR NOT EXISTS "${LINUX_HOST}")
    message(FATAL_ERROR "the Linux build's tarqdet is not at '${LINUX_HOST}': build it first "
                        "(cmake --preset default && cmake --build --preset default), or set "
                        "TARQDET_LINUX_HOST")
endif()
string(REPLACE "|" ";" run "${RUN}")
string(REPLACE "|" ";" args "${ARGS}")
execute_process(COMMAND ${run} ${HOST} ${args}
                OUTPUT_VARIABLE win_out ERROR_VARIABLE win_err RESULT_VARIABLE win_rc)
execute_process(COMMAND ${LINUX_HOST} ${args}
                OUTPUT_VARIABLE linux_out ERROR_VARIABLE linux_err RESULT_VARIABLE linux_rc)
foreach(stream out err)
    string(REPLACE "\r\n" "\n" win_${stream} "${win_${stream}}")
endforeach()
if(NOT win_rc STREQUAL linux_rc)
    message(FATAL_ERROR "exit status ${win_rc} on Windows, ${linux_rc} on Linux\n"
                        "Windows standard error:\n${win_err}")
endif()
if(NOT win_out STREQUAL linux_out)
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/windows.out "${win_out}")
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/linux.out "${linux_out}")
    message(FATAL_ERROR "standard output differs (see windows.out and linux.out in "
                        "${CMAKE_CURRENT_BINARY_DIR}); Windows gives:\n${win_out}")
endif()
if(NOT win_err STREQUAL linux_err)
    message(FATAL_ERROR "standard error differs:\nWindows:\n${win_err}\nLinux:\n${linux_err}")
endif()
message(STATUS "tarqdet ${args}: the same on Windows and Linux (${win_rc})")

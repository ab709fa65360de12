# A host given a module that lacks an export refuses it in one line on standard error, naming
# the module and the first export missing, and exits with status 2 (the host's status for a
# module it cannot use), without printing anything else.
# Usage: cmake [-DRUN=wine-run|...] -DHOST=tarqdet -DMODULE=stub -P check_lacking_export.cmake
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" run "${RUN}")
execute_process(COMMAND ${run} ${HOST} --module ${MODULE} types
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
string(REPLACE "\r\n" "\n" err "${err}")
set(expected "tarqdet: module ${MODULE} lacks the export NcDetectResourceClaim\n")
if(NOT rc STREQUAL "2")
    message(FATAL_ERROR "exit status ${rc}, expected 2; standard error:\n${err}")
endif()
if(NOT err STREQUAL expected)
    message(FATAL_ERROR "standard error is\n  '${err}'\nexpected\n  '${expected}'")
endif()
if(NOT out STREQUAL "")
    message(FATAL_ERROR "unexpected standard output:\n${out}")
endif()

# Runs the host for the replay tests.  Called as
#   cmake [-DRUN=emulator] -DTARQDET=... -DWORKDIR=... -DMODE=... -DARGS=a|b -D... -P run_host.cmake
# with the lists joined by '|'.  Text from the host is compared with its line ends made LF, so
# that the Windows build's program compares the same.
# MODE same:    ARGS (the live run, which exits with STATUS, default 0) and REPLAY_ARGS must
#               print the same bytes and exit alike.
# MODE record:  ARGS with --record OUTPUT must write the same bytes as FIXTURE.
# MODE refuses: ARGS must exit with STATUS, print nothing on standard output and exactly
#               "tarqdet: MESSAGE" and a newline on standard error.
# MODE missing: fails with MESSAGE (a fixture that should exist does not).
foreach(name TARQDET WORKDIR MODE)
    if(NOT DEFINED ${name})
        message(FATAL_ERROR "run_host.cmake needs -D${name}=...")
    endif()
endforeach()

if(MODE STREQUAL "missing")
    message(FATAL_ERROR "${MESSAGE}")
endif()

string(REPLACE "|" ";" RUN "${RUN}")
string(REPLACE "|" ";" ARGS "${ARGS}")
string(REPLACE "|" ";" REPLAY_ARGS "${REPLAY_ARGS}")
# For messages: the command lines as a person types them.
string(REPLACE ";" " " shown_args "${ARGS}")
string(REPLACE ";" " " shown_replay_args "${REPLAY_ARGS}")

function(run_host out_var err_var status_var)
    execute_process(COMMAND ${RUN} ${TARQDET} ${ARGN}
        WORKING_DIRECTORY ${WORKDIR}
        OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
    string(REPLACE "\r\n" "\n" out "${out}")
    string(REPLACE "\r\n" "\n" err "${err}")
    set(${out_var} "${out}" PARENT_SCOPE)
    set(${err_var} "${err}" PARENT_SCOPE)
    set(${status_var} "${status}" PARENT_SCOPE)
endfunction()

if(MODE STREQUAL "same")
    run_host(live live_err live_status ${ARGS})
    run_host(replay replay_err replay_status ${REPLAY_ARGS})
    if(STATUS STREQUAL "")
        set(STATUS 0)
    endif()
    if(NOT live_status EQUAL STATUS)
        message(FATAL_ERROR "the live run tarqdet ${shown_args} failed (${live_status}): ${live_err}")
    endif()
    if(NOT replay_status STREQUAL live_status OR NOT replay STREQUAL live OR
       NOT replay_err STREQUAL live_err)
        file(WRITE ${OUTPUT}.live "${live}")
        file(WRITE ${OUTPUT}.replay "${replay}")
        message(FATAL_ERROR "the replay differs from the live run\n"
            "live (exit ${live_status}) tarqdet ${shown_args}:\n${live}${live_err}\n"
            "replay (exit ${replay_status}) tarqdet ${shown_replay_args}:\n${replay}${replay_err}\n"
            "(kept as ${OUTPUT}.live and ${OUTPUT}.replay; tests/replay/regenerate.sh records "
            "the fixtures again after an intended change)")
    endif()
elseif(MODE STREQUAL "record")
    file(REMOVE ${OUTPUT})
    run_host(out err status ${ARGS} --record ${OUTPUT})
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "tarqdet ${shown_args} --record failed (${status}): ${err}")
    endif()
    file(READ ${OUTPUT} recorded)
    file(READ ${FIXTURE} fixture)
    if(NOT recorded STREQUAL fixture)
        message(FATAL_ERROR "the recording of tarqdet ${shown_args} (${OUTPUT}) differs from the "
            "fixture ${FIXTURE}; if the module's port dialogue changed on purpose, run "
            "tests/replay/regenerate.sh and commit the fixtures")
    endif()
elseif(MODE STREQUAL "refuses")
    run_host(out err status ${ARGS})
    if(NOT status EQUAL STATUS OR NOT out STREQUAL "" OR NOT err STREQUAL "tarqdet: ${MESSAGE}\n")
        message(FATAL_ERROR "tarqdet ${shown_args}\nexpected exit ${STATUS}, nothing on standard "
            "output and\ntarqdet: ${MESSAGE}\ngot exit ${status}, standard output:\n${out}\n"
            "standard error:\n${err}")
    endif()
else()
    message(FATAL_ERROR "unknown MODE ${MODE}")
endif()

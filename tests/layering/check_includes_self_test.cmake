# The include check against small trees made here: one laid out as the project is, whose
# includes all run the right way and must pass, and one more for each way an include can run
# wrong, with that one include added, which must fail and name it.
#
# cmake -DCHECK=<check_includes.cmake> -DWORK=<scratch folder> -P check_includes_self_test.cmake
cmake_minimum_required(VERSION 3.25)

# The tree every case starts from: each part's headers, and in each part a source that includes
# what it may, by each of the ways it may name it.
set(tree
    "include/tarqdet/ncdetect.h|#include <stdint.h>"
    "detect/netdtect.h|#include <stdint.h>"
    "detect/tarqdet.h|#include \"netdtect.h\""
    "detect/kavadp.h|#include \"tarqdet.h\""
    "detect/tarqdet.cpp|#include \"tarqdet.h\"\n#include \"tarqdet/ncdetect.h\"\n#include <cstdlib>"
    "netdtect/control.h|#include \"netdtect.h\""
    "netdtect/platform.h|#include \"bus.h\""
    "netdtect/bus.h|#include \"control.h\""
    "netdtect/sim/machine.h|#include \"../bus.h\""
    "netdtect/netdtect.cpp|#include \"../detect/netdtect.h\"\n#include \"platform.h\""
    "netdtect/sim/machine.cpp|#include \"machine.h\"\n#include <nlohmann/json.hpp>"
    "tools/tarqdet/output/json.h|#include <nlohmann/json.hpp>"
    "tools/tarqdet/session/bus.h|#include \"control.h\"\n#include \"output/json.h\""
    "tools/tarqdet/session/bus.cpp|#include \"bus.h\"\n#include \"netdtect.h\"\n#include \"tarqdet/ncdetect.h\""
    "tools/tarqdet/request.h|#include \"session/bus.h\""
    "tools/tarqdet/main.cpp|#include \"request.h\"\n#include \"commands/table.h\""
    "tools/tarqdet/commands/table.h|#include \"session/bus.h\"\n#include \"request.h\""
    "explain/explain.h|#include <cstdint>"
    "explain/explain.cpp|#include \"explain.h\""
    "tools/tarqdet/commands/explain_run.cpp|#include <explain.h>\n#include \"control.h\"")

# Each wrong way: the file that gains the include, the include, and what the check must name.
set(cases
    "host_private_header|tools/tarqdet/session/bus.cpp|#include \"platform.h\"|netdtect/platform.h"
    "host_simulator|tools/tarqdet/session/bus.cpp|#include \"sim/machine.h\"|netdtect/sim/machine.h"
    "host_module|tools/tarqdet/session/bus.cpp|#include <tarqdet.h>|detect/tarqdet.h"
    "session_command|tools/tarqdet/session/bus.cpp|#include \"commands/table.h\"|tools/tarqdet/commands/table.h"
    "output_command|tools/tarqdet/output/json.h|#include \"../commands/table.h\"|tools/tarqdet/commands/table.h"
    "session_program|tools/tarqdet/session/bus.h|#include \"request.h\"|tools/tarqdet/request.h"
    "module_platform|detect/tarqdet.cpp|#include \"control.h\"|netdtect/control.h"
    "module_by_path|detect/tarqdet.cpp|#include \"../netdtect/sim/machine.h\"|netdtect/sim/machine.h"
    "module_host|detect/tarqdet.cpp|#include \"../tools/tarqdet/output/json.h\"|tools/tarqdet/output/json.h"
    "platform_host|netdtect/sim/machine.cpp|#include \"../../tools/tarqdet/session/bus.h\"|tools/tarqdet/session/bus.h"
    "platform_module|netdtect/netdtect.cpp|  #  include \"tarqdet.h\"|detect/tarqdet.h"
    "decoder_module|explain/explain.cpp|#include \"../detect/kavadp.h\"|detect/kavadp.h"
    "decoder_platform|explain/explain.cpp|#include \"control.h\"|netdtect/control.h")

function(make_tree folder)
    file(REMOVE_RECURSE "${folder}")
    foreach(entry IN LISTS tree)
        string(REPLACE "|" ";" parts "${entry}")
        list(GET parts 0 path)
        list(GET parts 1 text)
        file(WRITE "${folder}/${path}" "${text}\n")
    endforeach()
endfunction()

function(run_check folder rc_out output_out)
    execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${folder} -P ${CHECK}
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    set(${rc_out} "${rc}" PARENT_SCOPE)
    set(${output_out} "${out}${err}" PARENT_SCOPE)
endfunction()

set(failures "")
make_tree("${WORK}/right_way")
run_check("${WORK}/right_way" rc output)
if(NOT rc EQUAL 0)
    string(APPEND failures "\n  the tree whose includes all run the right way fails:\n${output}")
endif()

foreach(case IN LISTS cases)
    string(REPLACE "|" ";" parts "${case}")
    list(GET parts 0 name)
    list(GET parts 1 source)
    list(GET parts 2 include)
    list(GET parts 3 target)
    make_tree("${WORK}/${name}")
    file(APPEND "${WORK}/${name}/${source}" "${include}\n")
    run_check("${WORK}/${name}" rc output)
    if(rc EQUAL 0)
        string(APPEND failures "\n  ${name}: ${source} with ${include} passes")
    elseif(NOT output MATCHES "${source} includes ${target}:")
        string(APPEND failures "\n  ${name}: the check does not name ${source} and ${target}:\n"
                               "${output}")
    endif()
endforeach()

if(NOT failures STREQUAL "")
    message(FATAL_ERROR "the include check misjudges:${failures}")
endif()

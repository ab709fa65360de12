// `tarqdet detect`: every adapter the module finds on one bus.
#pragma once

#include <string>
#include <vector>

#include "json.h"

#include "adapter.h"
#include "session.h"
#include "types_command.h"

namespace tarqdet {

struct DetectReport {
    MachineInfo machine;
    std::vector<std::string> types_searched;
    std::vector<Adapter> adapters;
};

// The types to search: all the module names, or the one a person asked for.  Throws a Failure
// naming the known types when the asked-for one is not among them.
std::vector<TypeName> choose_types(const std::vector<TypeInfo>& types, const std::string& only);

DetectReport run_detect(const ModuleExports& api, const MachineInfo& machine,
                        const std::vector<TypeName>& types);

std::string format_detect_text(const DetectReport& report);
Json detect_to_json(const DetectReport& report);

// The adapter table that detect prints, shared with the commands that show adapters.
std::string format_adapter_table(const std::vector<Adapter>& adapters);

}  // namespace tarqdet

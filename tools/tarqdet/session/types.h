// The adapter types the module lists, read once for every run (collect_types), and the ones a
// command asks for by name (choose_types).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "session/adapter.h"
#include "session/module.h"

namespace tarqdet {

struct ParameterInfo {
    std::string name;
    std::optional<std::string> display_name;  // none when the module has no display name
    std::vector<int32_t> values;
};

struct TypeInfo {
    int32_t netcard_id = 0;
    std::string option_name;
    std::optional<std::string> item3;
    std::vector<std::string> mask;  // the strings of the parameter mask
    std::vector<ParameterInfo> parameters;
};

// Walks the module's identification from 1000 in steps of 100 until it has no more types.
// Fails (returning nothing, with a one-line reason) only when the module answers oddly.
std::optional<std::vector<TypeInfo>> collect_types(const ModuleExports& api, std::string& error);

// The types to search: all the module names, or the one a person asked for.  Throws a Failure
// naming the known types when the asked-for one is not among them.
std::vector<TypeName> choose_types(const std::vector<TypeInfo>& types, const std::string& only);

}  // namespace tarqdet

// `tarqdet types`: the adapter types the module knows, with their parameters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "output/json.h"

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

std::string format_types_text(const std::vector<TypeInfo>& types);
Json types_to_json(const std::vector<TypeInfo>& types);

}  // namespace tarqdet

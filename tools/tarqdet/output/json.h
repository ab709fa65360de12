// The JSON documents the host prints keep their keys in the order they are written, the order
// docs/json.md gives: "format_version" and "command" first, then each command's own keys.
#pragma once

#include <nlohmann/json.hpp>

namespace tarqdet {

using Json = nlohmann::ordered_json;

}  // namespace tarqdet

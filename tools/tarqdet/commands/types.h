// `tarqdet types`: the adapter types the module knows, with their parameters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "output/json.h"

#include "commands/table.h"
#include "session/types.h"

namespace tarqdet {

std::string format_types_text(const std::vector<TypeInfo>& types);
Json types_to_json(const std::vector<TypeInfo>& types);

// The command's run (commands/table.h has the table of commands).
CommandOutput types_run(CommandRun& run);

}  // namespace tarqdet

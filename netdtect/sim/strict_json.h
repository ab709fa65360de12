// The JSON reader for machine files.  Stricter than a plain parse in two ways that matter for a
// file a person writes by hand: a key given twice in one object is refused (a plain parse keeps
// the last one silently), and a number that is not a whole number of at most 64 bits (1.5,
// 1e400, 18446744073709551616) is kept as the text it was written as, so that the field it
// stands in can refuse it in the same words as any other value out of range.
#ifndef NETDTECT_SIM_STRICT_JSON_H
#define NETDTECT_SIM_STRICT_JSON_H

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace netdtect::sim {

// Parses text; throws the Error of kind Content, the origin as its path, for text that is not
// JSON or repeats a key ("ORIGIN: line 4: key \"irq\" is given twice in one object").
nlohmann::json parse_strict_json(std::string_view text, std::string_view origin);

// The text of a number that parse_strict_json kept as written, or nothing for any other value.
std::optional<std::string> unrepresented_number(const nlohmann::json& value);

// The kind of a value for messages: "number" for a number kept as written, else the JSON type.
const char* json_kind(const nlohmann::json& value);

}  // namespace netdtect::sim

#endif  // NETDTECT_SIM_STRICT_JSON_H

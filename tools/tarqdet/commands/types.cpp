// `tarqdet types`: its run and its report, the module's adapter types as text and JSON.
#include "commands/types.h"

#include <CLI/CLI.hpp>

#include "command_line.h"
#include "commands/table.h"
#include "request.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "output/numbers.h"
#include "output/wide.h"

namespace tarqdet {

namespace {

// Renders the module's adapter types as an aligned text table or as JSON. types_run stops the
// trace and hands the type list to render, which calls format_types_text or types_to_json; both
// keep the order of the list. Parameter values differ between the two forms: the table shows
// IOADDR values in hexadecimal through this function, while the JSON keeps them as plain numbers.
std::string format_value(const std::string& parameter, int32_t value) {
    if (parameter == "IOADDR") {
        return hex(static_cast<uint32_t>(value));
    }
    return std::to_string(value);
}

// One line of the table, however long the names and value lists the module gave.
template <typename... Args>
void print_line(std::ostringstream& out, const char* format, Args... args) {
    // The first snprintf only measures, returning the length without the terminator; the second
    // may write size() + 1 bytes because the string has room for its own null there.
    std::string line(static_cast<size_t>(std::snprintf(nullptr, 0, format, args...)), '\0');
    std::snprintf(line.data(), line.size() + 1, format, args...);
    out << line;
}

}  // namespace

std::string format_types_text(const std::vector<TypeInfo>& types) {
    std::ostringstream out;
    print_line(out, "%-8s %-5s %-6s %-10s %-13s %s\n", "TYPE", "ID", "ITEM3", "PARAMETER",
               "DISPLAY NAME", "ALLOWED VALUES");
    for (const TypeInfo& type : types) {
        bool first = true;
        for (const ParameterInfo& parameter : type.parameters) {
            std::string values;
            for (int32_t value : parameter.values) {
                if (!values.empty()) {
                    values += ' ';
                }
                values += format_value(parameter.name, value);
            }
            // Only a type's first row shows its name, ID and item3. The ID goes through %s rather
            // than %d so that it can be blank, and the temporary strings behind the c_str()
            // pointers live until the call has returned.
            print_line(out, "%-8s %-5s %-6s %-10s %-13s %s\n",
                       first ? type.option_name.c_str() : "",
                       first ? std::to_string(type.netcard_id).c_str() : "",
                       first ? type.item3.value_or("-").c_str() : "", parameter.name.c_str(),
                       parameter.display_name.value_or("-").c_str(), values.c_str());
            first = false;
        }
        // Still true only when the type has no parameters; it then gets a short row of its own
        // instead of vanishing from the table.
        if (first) {
            print_line(out, "%-8s %-5d %-6s\n", type.option_name.c_str(), type.netcard_id,
                       type.item3.value_or("-").c_str());
        }
    }
    return out.str();
}

Json types_to_json(const std::vector<TypeInfo>& types) {
    Json list = Json::array();
    for (const TypeInfo& type : types) {
        Json parameters = Json::array();
        for (const ParameterInfo& parameter : type.parameters) {
            // A missing display name becomes null here, where the table prints "-", so a reader of
            // the JSON can tell it from a real name.
            parameters.push_back({
                {"name", parameter.name},
                {"display_name",
                 parameter.display_name ? Json(*parameter.display_name) : Json(nullptr)},
                {"values", parameter.values},
            });
        }
        list.push_back({
            {"netcard_id", type.netcard_id},
            {"option_name", type.option_name},
            {"item3", type.item3 ? Json(*type.item3) : Json(nullptr)},
            {"mask", type.mask},
            {"parameters", parameters},
        });
    }
    return list;
}

CommandOutput types_run(CommandRun& run) {
    // This command opens no bus, so close_bus never runs for it; the trace is ended here to fill
    // run.calls.
    run.calls = run.trace.stop();
    return render(
        run.json, run.types,
        [](const std::vector<TypeInfo>& types) {
            return Json{{"types", types_to_json(types)}};
        },
        format_types_text);
}

}  // namespace tarqdet

#include "commands/types.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "output/numbers.h"
#include "output/wide.h"

namespace tarqdet {

namespace {

std::string format_value(const std::string& parameter, int32_t value) {
    if (parameter == "IOADDR") {
        return hex(static_cast<uint32_t>(value));
    }
    return std::to_string(value);
}

std::optional<std::string> read_string(NcDetectIdentifyFn identify, int32_t id) {
    char16_t buffer[64] = {};
    if (identify(id, buffer, std::size(buffer)) != NO_ERROR) {
        return std::nullopt;
    }
    return first_string(std::u16string_view(buffer, std::size(buffer)));
}

// One line of the table, however long the names and value lists the module gave.
template <typename... Args>
void print_line(std::ostringstream& out, const char* format, Args... args) {
    std::string line(static_cast<size_t>(std::snprintf(nullptr, 0, format, args...)), '\0');
    std::snprintf(line.data(), line.size() + 1, format, args...);
    out << line;
}

}  // namespace

std::optional<std::vector<TypeInfo>> collect_types(const ModuleExports& api, std::string& error) {
    std::vector<TypeInfo> types;
    for (int32_t id = 1000;; id += 100) {
        char16_t name[64] = {};
        const uint32_t status = api.Identify(id, name, std::size(name));
        if (status == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (status != NO_ERROR) {
            error = "the module refused to identify type " + std::to_string(id) + " (status " +
                    std::to_string(status) + ")";
            return std::nullopt;
        }
        if (id > 1000 + 100 * 1000) {
            error = "the module names more types than any module can have";
            return std::nullopt;
        }
        TypeInfo type;
        type.netcard_id = id;
        type.option_name = first_string(std::u16string_view(name, std::size(name)));
        type.item3 = read_string(api.Identify, id + 3);

        char16_t mask[256] = {};
        if (api.QueryMask(id, mask, std::size(mask)) == NO_ERROR) {
            type.mask = split_multi_string(std::u16string_view(mask, std::size(mask)));
        }
        // A mask names each parameter and follows it with two strings of its own.
        for (size_t at = 0; at < type.mask.size(); at += 3) {
            ParameterInfo parameter;
            parameter.name = type.mask[at];
            const std::u16string wide_name = widen(parameter.name);
            int32_t values[64] = {};
            const int32_t room = std::size(values);
            int32_t count = room;
            if (api.ParamRange(id, wide_name.c_str(), values, &count) == NO_ERROR) {
                // A count beyond the array's room is read only as far as the array goes.
                parameter.values.assign(values, values + std::clamp(count, 0, room));
            }
            char16_t display[64] = {};
            if (api.QueryParameterName(wide_name.c_str(), display, std::size(display)) ==
                NO_ERROR) {
                parameter.display_name =
                    first_string(std::u16string_view(display, std::size(display)));
            }
            type.parameters.push_back(std::move(parameter));
        }
        types.push_back(std::move(type));
    }
    return types;
}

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
            print_line(out, "%-8s %-5s %-6s %-10s %-13s %s\n",
                       first ? type.option_name.c_str() : "",
                       first ? std::to_string(type.netcard_id).c_str() : "",
                       first ? type.item3.value_or("-").c_str() : "", parameter.name.c_str(),
                       parameter.display_name.value_or("-").c_str(), values.c_str());
            first = false;
        }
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

}  // namespace tarqdet

// Reading the module's list of adapter types and choosing among them by name.
#include "session/types.h"

#include <algorithm>

#include "output/wide.h"
#include "session/failure.h"

namespace tarqdet {

namespace {

// Asks the module, id by id, which adapter types it has and what parameters they take, then picks
// from that list by name. Reading the list reports a bad answer through its error argument, while
// choosing throws a Failure. Details the module declines to give leave their field empty and do
// not end the walk. Strings are read into zero-filled buffers whose size is passed in characters,
// not bytes.
std::optional<std::string> read_string(NcDetectIdentifyFn identify, int32_t id) {
    char16_t buffer[64] = {};
    if (identify(id, buffer, std::size(buffer)) != NO_ERROR) {
        return std::nullopt;
    }
    return first_string(std::u16string_view(buffer, std::size(buffer)));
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
            // One odd status discards the types gathered so far; no partial list is returned.
            error = "the module refused to identify type " + std::to_string(id) + " (status " +
                    std::to_string(status) + ")";
            return std::nullopt;
        }
        // Stops a module that never reports the end. The last id accepted is 101000, the 1001st
        // type.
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
            // The count goes in as the array's room, 64, and is used afterwards as the number of
            // values: 70 would be read as 64, a negative one as none.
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

std::vector<TypeName> choose_types(const std::vector<TypeInfo>& types, const std::string& only) {
    std::vector<TypeName> chosen;
    std::string known;
    for (const TypeInfo& type : types) {
        // Collected for every type, matching or not, so that the failure below can list them all.
        known += (known.empty() ? "" : ", ") + type.option_name;
        // The match is exact, including case, and types sharing a name are all chosen.
        if (only.empty() || type.option_name == only) {
            chosen.push_back({type.netcard_id, type.option_name});
        }
    }
    if (chosen.empty()) {
        // With no name asked for, every type matches, so an empty choice means an empty list.
        if (only.empty()) {
            throw Failure("the module names no adapter types");
        }
        throw Failure("unknown adapter type '" + only + "' (the module knows " + known + ")");
    }
    return chosen;
}

}  // namespace tarqdet

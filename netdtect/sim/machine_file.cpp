/*
 * Turns the JSON text of a simulated machine into a MachineSpec and builds the Machine from it.
 * The text is parsed strictly, then walked from the top level down, with a JSON pointer carried
 * along so that a refusal names the exact place. The Reader does the checks on single values and
 * throws an Error at the first problem; the parse functions above it apply the rules that tie
 * several keys together. Adapter ports are compared with those of earlier adapters during the
 * walk, before any device exists. The built-in machine takes the same path from a text held here.
 */
#include "machine_file.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <nlohmann/json.hpp>

#include "../read_file.h"
#include "../text_out.h"
#include "strict_json.h"

namespace netdtect::sim {

namespace {

using nlohmann::json;

// This text passes through parse_machine like a file, so a mistake in it shows at run time as a
// thrown Error. Entries that give a type and no variant get the type's default: 5 for VODU32.
constexpr std::string_view kBuiltin = R"({
  "name": "builtin",
  "description": "two adapters of each type, one window range in use, one port range held",
  "bus": {"type": "isa", "number": 0},
  "adapters": [
    {"pair": 0, "type": "DOZE16", "variant": 4, "irq": 10, "dma": 5},
    {"pair": 1, "type": "VODU32", "irq": 11, "dma": 3},
    {"pair": 3, "type": "DOZE16", "variant": 1, "irq": 3, "dma": 6},
    {"pair": 6, "type": "VODU32", "irq": 15, "dma": 255}
  ],
  "ports_in_use": [{"start": "0x1a70", "length": 16, "owner": "another driver"}],
  "resources_held": [{"interface_type": 1, "bus_number": 0, "kind": 1,
                      "start": "0x300", "length": 32, "owner": "another driver"}]
})";

// Builds JSON pointers while walking the document and turns problems into messages.
class Reader {
  public:
    explicit Reader(std::string_view origin) : origin_(origin) {}

    // Being noreturn, it lets callers such as choice() end on a failure without a return value. An
    // empty pointer means the document itself and is shown as "top level".
    [[noreturn]] void fail(const std::string& pointer, const std::string& what) const {
        throw Error({.kind = ErrorKind::Content,
                     .path = origin_,
                     .reason = (pointer.empty() ? "top level" : pointer) + ": " + what});
    }

    static std::string child(const std::string& pointer, std::string_view key) {
        std::string escaped;
        // Escaping one character at a time keeps the "~" of a fresh "~1" from being escaped again:
        // the key "a/b~c" becomes "a~1b~0c".
        for (const char c : key) {
            if (c == '~') {
                escaped += "~0";
            } else if (c == '/') {
                escaped += "~1";
            } else {
                escaped += c;
            }
        }
        return pointer + "/" + escaped;
    }
    // Digits need no escaping: "/adapters" with index 2 gives "/adapters/2".
    static std::string child(const std::string& pointer, size_t index) {
        return pointer + "/" + std::to_string(index);
    }

    void require_object(const json& value, const std::string& pointer) const {
        if (!value.is_object()) {
            fail(pointer, std::string("expected an object, got ") + json_kind(value));
        }
    }

    // Every key must be one of the allowed ones ("comment" is allowed everywhere).
    void check_keys(const json& object, const std::string& pointer,
                    std::initializer_list<std::string_view> allowed) const {
        for (const auto& item : object.items()) {
            const std::string& key = item.key();
            // A "comment" is skipped whatever its value is, so it may be a string, a list or an
            // object.
            if (key == "comment" ||
                std::find(allowed.begin(), allowed.end(), key) != allowed.end()) {
                continue;
            }
            // The list of allowed names is put together only for a key that is about to be
            // refused.
            std::string names;
            for (const std::string_view name : allowed) {
                names += names.empty() ? "" : ", ";
                names += name;
            }
            fail(child(pointer, key), "unknown key \"" + key + "\" (allowed: " + names + ")");
        }
    }

    // A JSON integer, or a string holding a decimal or "0x" hexadecimal number.  Every value
    // that is a number but not one in range, however it was written (300 for an IRQ, -1,
    // 1e400, 18446744073709551616, "0x10000000000000000"), is refused in one form:
    // "must be 0 to MAX, got TEXT"; one with a decimal point is no whole number.
    uint64_t number(const json& value, const std::string& pointer, uint64_t maximum) const {
        // Small fields (pair, IRQ, DMA) read better in decimal, ports in hexadecimal.
        const std::string most = maximum <= 255 ? std::to_string(maximum) : hex(maximum);
        // Does not return, since fail throws; the branches below rely on that and need no return
        // of their own.
        const auto out_of_range = [&](const std::string& written) {
            fail(pointer, "must be 0 to " + most + ", got " + written);
        };
        uint64_t result = 0;
        // Tested before the JSON types, so that a value for which the written text comes back is
        // refused with that text and not with a converted number.
        if (const auto written = unrepresented_number(value)) {
            // 10.0 and 10.5 name no port or IRQ: the fields take whole numbers only.
            if (written->find('.') != std::string::npos) {
                fail(pointer, "must be a whole number, 0 to " + most +
                                  ", written without a decimal point, got " + *written);
            }
            out_of_range(*written);
        } else if (value.is_number_unsigned()) {
            result = value.get<uint64_t>();
        } else if (value.is_number_integer()) {
            // nlohmann's parser stores integers without a minus sign as unsigned, so what is left
            // for this branch was written with one. The unsigned test has to come first, because
            // is_number_integer is true for both.
            out_of_range(std::to_string(value.get<int64_t>()));
        } else if (value.is_string()) {
            const auto& text = value.get_ref<const std::string&>();
            // A bare "0x" is too short to count as hexadecimal; it is then tested as decimal and
            // refused for its "x".
            const bool is_hex =
                text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
            std::string digits = is_hex ? text.substr(2) : text;
            const std::string_view valid = is_hex ? "0123456789abcdefABCDEF" : "0123456789";
            // Checking each character first keeps out signs, blanks and trailing text, which
            // std::stoull would accept or ignore.
            if (digits.empty() || digits.find_first_not_of(valid) != std::string::npos) {
                fail(pointer,
                     "\"" + text + "\" is not a number (decimal, or hexadecimal \"0x...\")");
            }
            // Drops leading zeros so that the length test below counts significant digits: "007"
            // becomes "7". For "0000" nothing but zeros is found, and the smaller value, size - 1
            // = 3, leaves one "0".
            digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
            // Sixteen hexadecimal digits fill exactly 64 bits, and the largest number of nineteen
            // decimal digits is still below 2^64. Longer text is refused here, so std::stoull
            // cannot throw for range.
            if (digits.size() > (is_hex ? 16 : 19)) {
                out_of_range(text);
            }
            result = std::stoull(digits, nullptr, is_hex ? 16 : 10);
            // Tested here as well as below so that the message repeats the text as written:
            // "0x12c" for an IRQ gives "must be 0 to 255, got 0x12c".
            if (result > maximum) {
                out_of_range(text);
            }
        } else {
            fail(pointer,
                 std::string("expected a number or a \"0x...\" string, got ") + json_kind(value));
        }
        // Strings have passed this test already, so it catches JSON numbers such as 300 for an
        // IRQ.
        if (result > maximum) {
            out_of_range(std::to_string(result));
        }
        return result;
    }

    // The key is required here; callers with an optional key test contains first and otherwise
    // keep the default. The cast loses nothing as long as maximum fits 32 bits, as it does in the
    // calls below.
    uint32_t number32(const json& object, std::string_view key, const std::string& pointer,
                      uint64_t maximum = 0xFFFFFFFFu) const {
        if (!object.contains(key)) {
            fail(pointer, "no \"" + std::string(key) + "\" given");
        }
        return static_cast<uint32_t>(number(object.at(key), child(pointer, key), maximum));
    }

    // An absent key means false. A number such as 0 or 1 is refused, and so is null.
    bool flag(const json& object, std::string_view key, const std::string& pointer) const {
        if (!object.contains(key)) {
            return false;
        }
        const json& value = object.at(key);
        if (!value.is_boolean()) {
            fail(child(pointer, key),
                 std::string("expected true or false, got ") + json_kind(value));
        }
        return value.get<bool>();
    }

    // The fallback stands in for an absent key only; a string that is present is returned as it
    // is, even when empty.
    std::string text(const json& object, std::string_view key, const std::string& pointer,
                     std::string fallback = {}) const {
        if (!object.contains(key)) {
            return fallback;
        }
        const json& value = object.at(key);
        if (!value.is_string()) {
            fail(child(pointer, key), std::string("expected a string, got ") + json_kind(value));
        }
        return value.get<std::string>();
    }

    // One of a fixed set of words.
    template <typename T>
    T choice(const json& object, std::string_view key, const std::string& pointer,
             std::initializer_list<std::pair<std::string_view, T>> choices) const {
        // Words are compared exactly, case included, so "ISA" is refused where "isa" is allowed.
        // An absent key would be reported as an unknown value, which is why callers test contains
        // first.
        const std::string word = text(object, key, pointer);
        std::string names;
        for (const auto& [name, result] : choices) {
            if (name == word) {
                return result;
            }
            names += names.empty() ? "" : ", ";
            names += name;
        }
        fail(child(pointer, key), "unknown value \"" + word + "\" (allowed: " + names + ")");
    }

    // The key must be present, because at() would otherwise throw the JSON library's exception
    // instead of an Error with a pointer. The result refers into the document and is valid only
    // while that lives.
    const json& array(const json& object, std::string_view key, const std::string& pointer) const {
        const json& value = object.at(key);
        if (!value.is_array()) {
            fail(child(pointer, key), std::string("expected an array, got ") + json_kind(value));
        }
        return value;
    }

  private:
    std::string origin_;
};

// A stretch of ports taken by an adapter, with the words that name it in an overlap message. The
// length must be at least 1, since describe() subtracts 1 to get the last port.
struct Span {
    uint64_t start;
    uint64_t length;
    std::string what;
};

// Shows the last port inclusively: base 0xa20 with length 4 reads "ports 0xa20-0xa23".
std::string describe(const Span& span) {
    return "ports " + hex(span.start) + "-" + hex(span.start + span.length - 1) + " (" + span.what +
           ")";
}

// The candidate pairs' first bases as a message lists them: "0xa20, 0xa24, ..., 0x1a54".
std::string candidate_first_bases() {
    std::string text;
    for (const NdCandidatePair& pair : NdCandidatePairs) {
        text += (text.empty() ? "" : ", ") + hex(pair.io_base);
    }
    return text;
}

// Where an adapter sits: "pair", or "io_base" (with "window_base" off the candidate pairs).
void parse_placement(const Reader& reader, const json& value, const std::string& at,
                     AdapterSpec& adapter) {
    const bool by_pair = value.contains("pair");
    const bool by_base = value.contains("io_base");
    // Equal flags mean that both keys or neither were given; exactly one must be there to settle
    // the base.
    if (by_pair == by_base) {
        reader.fail(at, "give either \"pair\" (0-" + std::to_string(ND_CANDIDATE_PAIR_COUNT - 1) +
                            ") or \"io_base\", not " + (by_pair ? "both" : "neither"));
    }
    // Read ahead of the branches because a given window base overrides the table's window with
    // either key.
    std::optional<uint32_t> window;
    if (value.contains("window_base")) {
        // The maximum is the highest base whose last window port is still 0xFFFF.
        window = reader.number32(value, "window_base", at, 0x10000 - Window::kPorts);
    }
    if (by_pair) {
        // The bound of ND_CANDIDATE_PAIR_COUNT - 1 keeps the index inside the table.
        const NdCandidatePair& pair =
            NdCandidatePairs[reader.number32(value, "pair", at, ND_CANDIDATE_PAIR_COUNT - 1)];
        adapter.io_base = pair.io_base;
        adapter.window_base = window.value_or(pair.window_base);
    } else {
        // With four controller ports the highest base is 0xFFFC, which covers 0xFFFC to 0xFFFF.
        adapter.io_base = reader.number32(value, "io_base", at, 0x10000 - Controller::kPorts);
        const auto* pair =
            std::find_if(std::begin(NdCandidatePairs), std::end(NdCandidatePairs),
                         [&](const NdCandidatePair& p) { return p.io_base == adapter.io_base; });
        // A base from the table brings its own window, so "window_base" is optional there; any
        // other base needs it spelled out.
        if (pair != std::end(NdCandidatePairs)) {
            adapter.window_base = window.value_or(pair->window_base);
        } else if (window) {
            adapter.window_base = *window;
        } else {
            reader.fail(Reader::child(at, "io_base"),
                        hex(adapter.io_base) + " is no candidate first base (" +
                            candidate_first_bases() + "); give \"window_base\" as well");
        }
    }
}

// The controller's variant, from "type", "variant" or both; an unknown variant is refused here.
int parse_variant(const Reader& reader, const json& value, const std::string& at) {
    std::optional<int> variant;
    if (value.contains("variant")) {
        const json& v = value.at("variant");
        const std::string pointer = Reader::child(at, "variant");
        // The wide maximum lets a number such as 7 through to the variant test, whose message
        // lists the allowed variants, where a plain range message would not.
        const uint64_t number = reader.number(v, pointer, UINT32_MAX);
        // The INT32_MAX test comes first so that the cast to int cannot change the value looked
        // up.
        if (number > INT32_MAX || find_variant(static_cast<int>(number)) == nullptr) {
            reader.fail(pointer, unknown_variant(static_cast<int64_t>(number)));
        }
        variant = static_cast<int>(number);
    }
    if (value.contains("type")) {
        // The numbers 16 and 32 are only marks for the two words and are used nowhere but in the
        // test below.
        const int type = reader.choice<int>(value, "type", at, {{"DOZE16", 16}, {"VODU32", 32}});
        if (type == 16) {
            // When both keys are given they must agree. Variants 0 and 5 are refused here, so
            // variant 0 can be had only by leaving "type" out.
            if (variant && (*variant < 1 || *variant > 4)) {
                reader.fail(Reader::child(at, "variant"),
                            "type DOZE16 is built on variants 1-4, not variant " +
                                std::to_string(*variant));
            }
            return variant.value_or(4);
        } else {
            if (variant && *variant != 5) {
                reader.fail(Reader::child(at, "variant"),
                            "type VODU32 is built on variant 5 only, not variant " +
                                std::to_string(*variant));
            }
            return 5;
        }
    }
    if (!variant) {
        reader.fail(at, "give a \"type\" (DOZE16, VODU32) or a \"variant\" (0-5)");
    }
    return *variant;
}

// What the controller reports and the knobs its variant has, then the window's counter.
void parse_controller(const Reader& reader, const json& value, const std::string& at,
                      AdapterSpec& adapter) {
    ControllerConfig& controller = adapter.controller;
    // Comes first, because the knob test and check_config below both depend on the variant.
    controller.variant = parse_variant(reader, value, at);
    if (value.contains("irq")) {
        // Only the width of the field is checked here; whether this variant can report the value
        // is left to check_config. Without the key the optional stays empty and the variant's
        // default applies.
        controller.irq = reader.number32(value, "irq", at, 255);
    }
    if (value.contains("dma")) {
        controller.dma = reader.number32(value, "dma", at, 255);
    }
    controller.dma_disabled_by_window = reader.flag(value, "dma_disabled_by_window", at);
    controller.status_flicker = reader.flag(value, "status_flicker", at);
    // It is the presence of a knob that counts, not its value: "id_phase": 0 on variant 1 is
    // refused although 0 is the default.
    for (const std::string_view knob : {"id_phase", "config_select", "dma_off"}) {
        if (value.contains(knob) && !has_indexed_knobs(controller.variant)) {
            reader.fail(Reader::child(at, knob), "only variant 4 has \"" + std::string(knob) +
                                                     "\", not variant " +
                                                     std::to_string(controller.variant));
        }
    }
    if (value.contains("id_phase")) {
        // The maximum of 3 matches the four identification nibbles, counted from 0.
        controller.id_phase = static_cast<uint8_t>(reader.number32(value, "id_phase", at, 3));
    }
    if (value.contains("config_select")) {
        controller.config_select =
            reader.choice<ConfigSelect>(value, "config_select", at,
                                        {{"register5", ConfigSelect::Register5},
                                         {"register6", ConfigSelect::Register6},
                                         {"register0", ConfigSelect::Register0}});
    }
    if (value.contains("dma_off")) {
        controller.dma_off = reader.choice<DmaOff>(value, "dma_off", at,
                                                   {{"field3", DmaOff::Field3},
                                                    {"field6", DmaOff::Field6},
                                                    {"field7", DmaOff::Field7},
                                                    {"register6", DmaOff::Register6}});
    }
    if (value.contains("window_start")) {
        // The maximum of 0xFFFF makes the cast to 16 bits exact; the same holds for the step
        // below.
        adapter.window.counter_start =
            static_cast<uint16_t>(reader.number32(value, "window_start", at, 0xFFFF));
    }
    if (value.contains("window_step")) {
        adapter.window.counter_step =
            static_cast<uint16_t>(reader.number32(value, "window_step", at, 0xFFFF));
    }
    // Runs last, since it judges the finished configuration. The field it names becomes the end of
    // the pointer, as in "/adapters/1/irq".
    if (const auto problem = check_config(controller)) {
        reader.fail(Reader::child(at, problem->field), problem->message);
    }
}

// Unknown keys are refused before any value is read, and placement problems are reported before
// controller ones. The window's dma_disabled is left alone here, because the Machine constructor
// sets it from the controller.
AdapterSpec parse_adapter(const Reader& reader, const json& value, const std::string& at) {
    reader.require_object(value, at);
    reader.check_keys(value, at,
                      {"pair", "io_base", "window_base", "type", "variant", "irq", "dma",
                       "dma_disabled_by_window", "status_flicker", "id_phase", "config_select",
                       "dma_off", "window_start", "window_step"});
    AdapterSpec adapter;
    parse_placement(reader, value, at, adapter);
    parse_controller(reader, value, at, adapter);
    return adapter;
}

// The top-level list at key, when given: each entry an object of the allowed keys, handed to
// take with its pointer ("/ports_in_use/2").
template <typename Take>
void for_each_entry(const Reader& reader, const json& document, std::string_view key,
                    std::initializer_list<std::string_view> allowed, Take take) {
    // An absent list counts as an empty one.
    if (!document.contains(key)) {
        return;
    }
    const json& entries = reader.array(document, key, "");
    const std::string list = Reader::child("", key);
    for (size_t index = 0; index < entries.size(); ++index) {
        const std::string at = Reader::child(list, index);
        const json& value = entries[index];
        reader.require_object(value, at);
        reader.check_keys(value, at, allowed);
        // By now the entry is known to be an object with allowed keys only; take still has to
        // check which keys are there and what they hold.
        take(value, at);
    }
}

// The length of something held, which holds at least one port or number.
uint32_t held_length(const Reader& reader, const json& value, const std::string& at,
                     const std::string& what) {
    // Zero is refused although ranges_overlap would count it as one unit, so a spec read from text
    // holds no empty range.
    const uint32_t length = reader.number32(value, "length", at);
    if (length == 0) {
        reader.fail(Reader::child(at, "length"), what + " needs a length of 1 or more");
    }
    return length;
}

}  // namespace

// Stops at the first problem with an Error and returns plain data; no device is built here. Keys
// left out keep the defaults of MachineSpec, so an empty object gives a machine without adapters
// on ISA bus 0.
MachineSpec parse_machine(std::string_view text, std::string_view origin) {
    const Reader reader(origin);
    const json document = parse_strict_json(text, origin);
    const std::string root;
    reader.require_object(document, root);
    reader.check_keys(
        document, root,
        {"name", "description", "bus", "adapters", "ports_in_use", "resources_held", "claims"});

    MachineSpec spec;
    spec.origin = origin;
    spec.name = reader.text(document, "name", root, "unnamed");
    spec.description = reader.text(document, "description", root);

    if (document.contains("bus")) {
        const json& bus = document.at("bus");
        const std::string at = "/bus";
        reader.require_object(bus, at);
        reader.check_keys(bus, at, {"type", "number"});
        if (bus.contains("type")) {
            spec.interface_type = reader.choice<uint32_t>(
                bus, "type", at, {{"isa", ND_INTERFACE_ISA}, {"eisa", ND_INTERFACE_EISA}});
        }
        if (bus.contains("number")) {
            spec.bus_number = reader.number32(bus, "number", at);
        }
    }

    // The ports of the adapters read so far. Ranges in use are not added, so they may cover an
    // adapter's ports, which check_usage then refuses.
    std::vector<Span> taken;
    if (document.contains("adapters")) {
        const json& adapters = reader.array(document, "adapters", root);
        for (size_t index = 0; index < adapters.size(); ++index) {
            const std::string at = Reader::child("/adapters", index);
            AdapterSpec adapter = parse_adapter(reader, adapters[index], at);
            const std::string number = std::to_string(index);
            const Span mine[2] = {
                {adapter.io_base, Controller::kPorts, "controller of adapter " + number},
                {adapter.window_base, Window::kPorts, "window of adapter " + number}};
            for (const Span& span : mine) {
                for (const Span& other : taken) {
                    if (ranges_overlap(span.start, span.length, other.start, other.length)) {
                        // The pointer names the adapter as a whole, since the clashing base may
                        // have come from "pair" and not from a key of its own.
                        reader.fail(at, describe(span) + " overlap " + describe(other));
                    }
                }
                // Added inside the loop, so that the window is also compared with the controller
                // of its own adapter.
                taken.push_back(span);
            }
            spec.adapters.push_back(std::move(adapter));
        }
    }

    for_each_entry(reader, document, "ports_in_use", {"start", "length", "owner"},
                   [&](const json& value, const std::string& at) {
                       PortRange range;
                       range.start = reader.number32(value, "start", at);
                       range.length = held_length(reader, value, at, "a range in use");
                       range.owner = reader.text(value, "owner", at);
                       spec.ports_in_use.push_back(std::move(range));
                   });

    for_each_entry(reader, document, "resources_held",
                   {"interface_type", "bus_number", "kind", "start", "length", "owner"},
                   [&](const json& value, const std::string& at) {
                       HeldResource resource;
                       // Without these two keys the entry belongs to ISA bus 0, not to the bus
                       // given above. On an EISA machine such an entry is left out of
                       // held_resources().
                       if (value.contains("interface_type")) {
                           resource.interface_type = reader.number32(value, "interface_type", at);
                       }
                       if (value.contains("bus_number")) {
                           resource.bus_number = reader.number32(value, "bus_number", at);
                       }
                       // Any 32-bit kind is accepted: claim() compares it for equality, while
                       // held_resources() passes over kinds other than ports, interrupts and DMA.
                       resource.kind = reader.number32(value, "kind", at);
                       resource.start = reader.number32(value, "start", at);
                       resource.length = held_length(reader, value, at, "a held resource");
                       resource.owner = reader.text(value, "owner", at);
                       spec.resources_held.push_back(std::move(resource));
                   });

    if (document.contains("claims")) {
        const json& claims = document.at("claims");
        const std::string at = "/claims";
        reader.require_object(claims, at);
        reader.check_keys(claims, at, {"refuse_status"});
        if (claims.contains("refuse_status")) {
            const uint32_t status = reader.number32(claims, "refuse_status", at);
            // A status of 0 would make claim() report success without recording the grant, so it
            // is refused here.
            if (status == 0) {
                reader.fail(Reader::child(at, "refuse_status"),
                            "0 is the status of a granted claim; leave refuse_status out");
            }
            spec.refuse_status = status;
        }
    }
    return spec;
}

std::unique_ptr<Machine> load_machine_text(std::string_view text, std::string_view origin) {
    // Kept outside the try block: its Errors already carry a pointer and pass to the caller
    // unchanged.
    MachineSpec spec = parse_machine(text, origin);
    try {
        // The constructor reports a bad configuration or a failed port mapping as
        // std::invalid_argument. It is turned into an Error here, so callers have one type to
        // catch for bad content.
        return std::make_unique<Machine>(std::move(spec));
    } catch (const std::invalid_argument& error) {
        throw Error(
            {.kind = ErrorKind::Content, .path = std::string(origin), .reason = error.what()});
    }
}

std::unique_ptr<Machine> load_machine_file(const std::string& path) {
    // The path serves as the origin too, so it appears in error messages and in the machine's
    // description.
    return load_machine_text(read_file(path, kMachineFileLimit, "machine file"), path);
}

std::string_view builtin_machine_text() {
    return kBuiltin;
}

std::unique_ptr<Machine> make_builtin_machine() {
    // The origin "builtin" serves error messages during the parse. It is cleared afterwards,
    // because an empty origin is what makes description() leave out the brackets and
    // held_resources() say "of the built-in machine".
    MachineSpec spec = parse_machine(kBuiltin, "builtin");
    spec.origin.clear();
    return std::make_unique<Machine>(std::move(spec));
}

}  // namespace netdtect::sim

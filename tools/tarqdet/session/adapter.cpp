// Searching for adapters through the module and reading each one's configuration.
#include "session/adapter.h"

#include <algorithm>

#include "output/numbers.h"
#include "output/status_names.h"
#include "output/wide.h"
#include "session/failure.h"

namespace tarqdet {

namespace {

// A search finds at most one adapter per candidate base pair; a module that keeps answering
// beyond this many is looping, and the host stops rather than spin.
constexpr int kMostAdaptersPerType = 256;

// Largest configuration list the host will make room for, in characters.
constexpr int32_t kLongestList = 4096;

}  // namespace

// A type other than ISA and EISA is shown by its number, so an unexpected value still gives a
// usable name in failure messages instead of an empty one.
std::string BusAddress::name() const {
    std::string kind;
    switch (interface_type) {
        case NCDETECT_BUS_ISA:
            kind = "ISA";
            break;
        case NCDETECT_BUS_EISA:
            kind = "EISA";
            break;
        default:
            kind = "bus type " + std::to_string(interface_type);
    }
    return kind + " bus " + std::to_string(number);
}

// Only two values are special; every other number counts as a channel, and its range is not
// checked here.
DmaState dma_state(uint32_t dma) {
    if (dma == 0) {
        return DmaState::kNone;
    }
    if (dma == kDmaReserved) {
        return DmaState::kUnusable;
    }
    return DmaState::kChannel;
}

// The switch has no default, so a compiler can warn when a new state is left out; kChannel breaks
// out to the final return, which gives each path a value.
const char* dma_state_name(DmaState state) {
    switch (state) {
        case DmaState::kNone:
            return "none";
        case DmaState::kUnusable:
            return "unusable";
        case DmaState::kChannel:
            break;
    }
    return "channel";
}

std::string dma_text(uint32_t dma) {
    switch (dma_state(dma)) {
        case DmaState::kNone:
            return "none";
        case DmaState::kUnusable:
            return std::to_string(dma) + "*";
        case DmaState::kChannel:
            break;
    }
    return std::to_string(dma);
}

std::u16string configuration_list(const Configuration& configuration) {
    std::u16string list;
    // Each word carries its own terminating 0 character, so names and values alternate as separate
    // strings.
    auto add = [&list](const std::string& text) {
        list += widen(text);
        list.push_back(u'\0');
    };
    add("IOADDR");
    add(hex(configuration.io_base));
    add("IRQ");
    add(std::to_string(configuration.irq));
    // Without a channel the pair is left out altogether: writing 0 would instead say that the
    // adapter is set up without DMA.
    if (configuration.dma) {
        add("DMA");
        add(std::to_string(*configuration.dma));
    }
    // This second 0 in a row ends the list: IRQ 5 without DMA closes as "IRQ", 0, "5", 0, 0.
    list.push_back(u'\0');
    return list;
}

// The handle stays open on return and on a throw; closing it is the caller's job.
void query_configuration(const ModuleExports& api, void* handle, Adapter& adapter) {
    std::u16string buffer(64, u'\0');
    uint32_t status = NO_ERROR;
    for (;;) {
        // Cleared before each try, so that nothing from a refused, shorter attempt can be read as
        // part of the list.
        std::fill(buffer.begin(), buffer.end(), u'\0');
        status = api.QueryCfg(handle, buffer.data(), static_cast<int32_t>(buffer.size()));
        // The buffer doubles from 64 to at most 4096 characters, seven calls in all. At the limit
        // the loop ends with the status still set, so the check below reports the refusal.
        if (status != ERROR_INSUFFICIENT_BUFFER || buffer.size() >= kLongestList) {
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    const std::string subject =
        "the configuration of " + adapter.type + " token " + std::to_string(adapter.token);
    if (status != NO_ERROR) {
        throw Failure("the module refused to give " + subject + " (" + module_status_text(status) +
                      ")");
    }
    adapter.list = split_multi_string(buffer);
    bool have_base = false;
    bool have_irq = false;
    // Walks name and value pairs; a last name without a value is skipped, so five entries give two
    // pairs. If a name repeats, the later value wins.
    for (size_t at = 0; at + 1 < adapter.list.size(); at += 2) {
        const std::string& name = adapter.list[at];
        const auto value = parse_number(adapter.list[at + 1]);
        // Checked before the name is looked at, so an unreadable value is refused even under a
        // name that is not used here.
        if (!value) {
            throw Failure("the module wrote an unreadable value '" + adapter.list[at + 1] +
                          "' for " + name + " in " + subject);
        }
        if (name == "IOADDR") {
            adapter.configuration.io_base = *value;
            have_base = true;
        } else if (name == "IRQ") {
            adapter.configuration.irq = *value;
            have_irq = true;
        } else if (name == "DMA") {
            adapter.configuration.dma = *value;
        }
    }
    // Base and IRQ need flags because their default of 0 looks like a value; dma is optional and
    // shows its own absence, provided the adapter came in with it empty, as search_adapters passes
    // it.
    if (!have_base || !have_irq || !adapter.configuration.dma) {
        throw Failure("the module wrote " + subject + " without IOADDR, IRQ and DMA");
    }
}

// One failure abandons the whole search: the exception discards the adapters already found,
// including those of earlier types.
std::vector<Adapter> search_adapters(const ModuleExports& api, const std::vector<TypeName>& types,
                                     const BusAddress& bus) {
    std::vector<Adapter> found;
    for (const TypeName& type : types) {
        for (int n = 0;; ++n) {
            if (n == kMostAdaptersPerType) {
                throw Failure("the module's search for " + type.option_name + " does not end");
            }
            uint32_t token = 0;
            uint32_t confidence = 0;
            // The first-call flag is 1 only for n == 0, which restarts the search for each type;
            // later calls pass 0 to go on from there.
            const uint32_t status = api.FirstNext(type.netcard_id, bus.interface_type, bus.number,
                                                  n == 0 ? 1 : 0, &token, &confidence);
            // Must come before the confidence test: a failed call can leave confidence at 0, which
            // would pass for a normal end of the search.
            if (status != NO_ERROR) {
                throw Failure("the module's search for " + type.option_name + " on " + bus.name() +
                              " failed (" + module_status_text(status) + ")");
            }
            if (confidence == 0) {
                break;
            }
            Adapter adapter;
            adapter.type = type.option_name;
            adapter.netcard_id = type.netcard_id;
            adapter.token = token;
            adapter.confidence = confidence;
            void* handle = nullptr;
            const uint32_t open = api.OpenHandle(token, &handle);
            // The handle starts as null, so a module that reports success without handing one over
            // is caught here too.
            if (open != NO_ERROR || handle == nullptr) {
                throw Failure("the module cannot open " + type.option_name + " token " +
                              std::to_string(token) + " (" + module_status_text(open) + ")");
            }
            // The handle is a bare pointer that nothing closes by itself, so the failure path
            // closes it before passing the same exception on.
            try {
                query_configuration(api, handle, adapter);
            } catch (...) {
                api.CloseHandle(handle);
                throw;
            }
            api.CloseHandle(handle);
            found.push_back(std::move(adapter));
        }
    }
    return found;
}

Json configuration_to_json(const Configuration& configuration) {
    Json doc = {
        {"io_base", configuration.io_base},
        {"io_base_hex", hex(configuration.io_base)},
        {"irq", configuration.irq},
        {"dma", nullptr},
    };
    // A missing channel stays null and gets no dma_state, which keeps it apart from 0, reported as
    // state "none".
    if (configuration.dma) {
        doc["dma"] = *configuration.dma;
        doc["dma_state"] = dma_state_name(dma_state(*configuration.dma));
    }
    return doc;
}

Json adapter_to_json(const Adapter& adapter) {
    // The configuration's keys sit directly in the adapter's object, not nested, so a key added to
    // either function must not clash with the other's.
    Json doc = configuration_to_json(adapter.configuration);
    doc["type"] = adapter.type;
    doc["netcard_id"] = adapter.netcard_id;
    doc["token"] = adapter.token;
    doc["confidence"] = adapter.confidence;
    doc["configuration_list"] = adapter.list;
    return doc;
}

}  // namespace tarqdet

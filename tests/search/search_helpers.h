// Small helpers shared by the end-to-end search tests.
#pragma once

#include <string>
#include <vector>

#include "adapter_fakes.h"
#include "loaded_module.h"
#include "register_bus.h"

namespace tarqdet_test {

// The candidate pairs that were probed, in order: one entry per usage check of a 4-port range.
inline std::vector<int> probed_pairs(const RegisterBus& bus) {
    std::vector<int> out;
    for (const Access& a : bus.log()) {
        if (a.kind == ND_CALL_USAGE && a.value == 4) {
            for (int p = 0; p < 8; ++p) {
                if (kPairs[p].io_base == a.port) {
                    out.push_back(p);
                }
            }
        }
    }
    return out;
}

struct SearchResult {
    uint32_t status;
    uint32_t token;
    uint32_t confidence;
    std::vector<int> probed;
};

// One search call; the token variable starts as `token_before`.
inline SearchResult search(LoadedModule& m, RegisterBus& bus, int32_t type, uint32_t first,
                           uint32_t interface_type = 1, uint32_t token_before = 0xABCD,
                           uint32_t bus_number = 0) {
    bus.clear_log();
    SearchResult r{0, token_before, 0xEEEE, {}};
    r.status = m.FirstNext(type, interface_type, bus_number, first, &r.token, &r.confidence);
    r.probed = probed_pairs(bus);
    return r;
}

// The configuration list a handle gives with plenty of room, up to and including its end.
inline std::u16string query_list(LoadedModule& m, void* handle, uint32_t* status = nullptr) {
    char16_t buffer[64];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    const uint32_t s = m.QueryCfg(handle, buffer, 64);
    if (status != nullptr) {
        *status = s;
    }
    std::u16string out;
    for (int i = 0; i < 63; ++i) {
        out.push_back(buffer[i]);
        if (buffer[i] == 0 && buffer[i + 1] == 0) {
            out.push_back(0);
            break;
        }
    }
    return out;
}

}  // namespace tarqdet_test

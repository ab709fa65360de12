// One adapter as the module describes it, shared by the commands that search or verify: the
// configuration list the module wrote, read back into numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "output/dma.h"
#include "output/json.h"

#include "session/module.h"

namespace tarqdet {

// Where the module is asked to look: the platform's bus interface type and the bus number.
struct BusAddress {
    uint32_t interface_type = NCDETECT_BUS_ISA;
    uint32_t number = 0;
    std::string name() const;  // e.g. "ISA bus 0"
    bool operator==(const BusAddress&) const = default;
};

// The I/O ports, interrupt lines and DMA channels of a PC.
inline constexpr uint32_t kLastPort = 0xFFFF;
inline constexpr uint32_t kLastIrq = 15;
inline constexpr uint32_t kLastDma = 7;

struct Configuration {
    uint32_t io_base = 0;
    uint32_t irq = 0;
    std::optional<uint32_t> dma;  // absent when a person verifies without naming one
};

// What a DMA value means.  0 is an adapter set up without DMA.  A VODU32 controller whose DMA
// field holds one of its two reserved settings reports 255: it names no channel the adapter
// can use, so the adapter has no usable DMA channel either.
enum class DmaState { kChannel, kNone, kUnusable };
DmaState dma_state(uint32_t dma);
const char* dma_state_name(DmaState state);  // "channel", "none", "unusable"

struct Adapter {
    std::string type;  // option name, e.g. "DOZE16"
    int32_t netcard_id = 0;
    uint32_t token = 0;
    uint32_t confidence = 0;
    Configuration configuration;
    std::vector<std::string> list;  // the configuration list as the module wrote it
};

// The configuration list the module reads: "IOADDR", base, "IRQ", irq[, "DMA", dma], ended by
// an extra 0 character.  The base is written "0x..." and the others in decimal.
std::u16string configuration_list(const Configuration& configuration);

// Reads the handle's configuration list with NcDetectQueryCfg and parses it.  Throws a Failure
// when the module refuses or writes a list that does not say IOADDR, IRQ and DMA.
void query_configuration(const ModuleExports& api, void* handle, Adapter& adapter);

// Every adapter of the given types on the bus: for each type, a search with the first flag and
// then without it until the confidence is 0; each token opened, read and closed.
struct TypeName {
    int32_t netcard_id;
    std::string option_name;
};
std::vector<Adapter> search_adapters(const ModuleExports& api, const std::vector<TypeName>& types,
                                     const BusAddress& bus);

Json configuration_to_json(const Configuration& configuration);
Json adapter_to_json(const Adapter& adapter);

// "5", "none" or "255*" (the asterisk points at kDma255Note).
std::string dma_text(uint32_t dma);

}  // namespace tarqdet

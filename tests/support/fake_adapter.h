// A small bus of our own for the proof tests: one 32-bit controller (it answers as a VODU32)
// behind one candidate base pair, every other port left floating (nobody drives it), and claims
// granted and counted.  Installed through NdInstallBus, so it serves the shipped module and the
// module's sources linked into a test alike.
#pragma once

#include <cstdint>
#include <optional>

#include "control.h"

namespace tarqdet_test {

class FakeAdapterBus {
  public:
    // Configuration byte 0x0C: IRQ field 4 (IRQ 10), DMA field 1 (DMA 1).
    explicit FakeAdapterBus(uint32_t first_base = 0xA20, uint32_t window_base = 0xA30,
                            uint8_t config = 0x0C)
        : first_base_(first_base), window_base_(window_base), config_(config) {
        NdBusOps ops{};
        ops.name = "proof fake adapter";
        ops.read = &FakeAdapterBus::read;
        ops.write = &FakeAdapterBus::write;
        ops.check_usage = &FakeAdapterBus::check_usage;
        ops.claim = &FakeAdapterBus::claim;
        NdInstallBus(&ops, this);
    }
    ~FakeAdapterBus() { NdUseEmptyBus(); }
    FakeAdapterBus(const FakeAdapterBus&) = delete;
    FakeAdapterBus& operator=(const FakeAdapterBus&) = delete;

    uint32_t claims = 0;            // calls of DetectClaimResource
    uint32_t last_claim_count = 0;  // records in the last call
    uint32_t claim_answer = 0;
    uint64_t accesses = 0;  // port reads and writes

  private:
    static FakeAdapterBus& self(void* context) { return *static_cast<FakeAdapterBus*>(context); }

    static uint32_t read(void* context, uint32_t, uint32_t, uint32_t port, uint8_t* value) {
        FakeAdapterBus& bus = self(context);
        bus.accesses++;
        // A port the card does not decode keeps the floating byte the platform put there.
        if (const std::optional<uint8_t> answer = bus.read_port(port)) {
            *value = *answer;
        }
        return 0;
    }
    static uint32_t write(void* context, uint32_t, uint32_t, uint32_t port, uint8_t value) {
        FakeAdapterBus& bus = self(context);
        bus.accesses++;
        if (port == bus.first_base_ + 2) {
            bus.scratch_ = value;  // the one read/write register
        }
        return 0;
    }
    static uint32_t check_usage(void*, uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }
    static uint32_t claim(void* context, uint32_t count, const NdResourceRecord*) {
        FakeAdapterBus& bus = self(context);
        bus.claims++;
        bus.last_claim_count = count;
        return bus.claim_answer;
    }

    std::optional<uint8_t> read_port(uint32_t port) {
        if (port >= window_base_ && port < window_base_ + 16) {
            switch (port - window_base_) {
                case 4:  // counter, low byte
                    return static_cast<uint8_t>(counter_);
                case 5: {  // counter, high byte; the counter steps by 2 per word read
                    uint8_t high = static_cast<uint8_t>(counter_ >> 8);
                    mirror_ = counter_;
                    counter_ = static_cast<uint16_t>(counter_ + 2);
                    return high;
                }
                case 10:
                    return static_cast<uint8_t>(mirror_);
                case 11:
                    return static_cast<uint8_t>(mirror_ >> 8);
                case 0:
                case 2:
                    return 0x34;
                case 1:
                case 3:
                    return 0x12;
                default:
                    return 0x00;
            }
        }
        if (port == first_base_ + 1) {
            return config_;
        }
        if (port == first_base_ + 2) {
            return scratch_;
        }
        if (port == first_base_ + 3) {
            return 0x00;  // stable status, bits 1 and 2 clear
        }
        return std::nullopt;
    }

    uint32_t first_base_;
    uint32_t window_base_;
    uint8_t config_;
    uint8_t scratch_ = 0x00;
    uint16_t counter_ = 0x0100;
    uint16_t mirror_ = 0;
};

}  // namespace tarqdet_test

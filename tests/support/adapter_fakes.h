// Small controller fakes for the adapters, built on RegisterBus: the 16-port window with its
// advancing counter, and one controller per variant that answers the module's register tests
// the way that variant's hardware does and reports a chosen IRQ and DMA channel.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "control.h"
#include "register_bus.h"

namespace tarqdet_test {

// The adapters' eight candidate pairs, as the platform library lists them.
using BasePair = NdCandidatePair;
static constexpr const auto& kPairs = NdCandidatePairs;

// The window: words 0 and 2 agree, the word at 4-5 advances by 2 each time it is read (the
// high byte completes a read), and 10-11 repeat the value last read at 4-5.  Byte 8 carries
// the bit that disables DMA on a Variant 1 controller.
inline void mount_window(RegisterBus& bus, uint32_t window, uint16_t start = 0x0100,
                         uint8_t byte8 = 0x00) {
    struct Counter {
        uint16_t next;
        uint16_t latched;
    };
    auto counter = std::make_shared<Counter>(Counter{start, start});
    for (uint32_t offset = 0; offset < 16; ++offset) {
        bus.reg(window + offset, 0, 0x00);
    }
    bus.reg(window + 0).value = 0x5A;
    bus.reg(window + 2).value = 0x5A;
    bus.reg(window + 8).value = byte8;
    bus.reg(window + 4).on_read = [counter](uint8_t) {
        return static_cast<uint8_t>(counter->next & 0xFF);
    };
    bus.reg(window + 5).on_read = [counter](uint8_t) {
        const uint8_t high = static_cast<uint8_t>(counter->next >> 8);
        counter->latched = counter->next;
        counter->next = static_cast<uint16_t>(counter->next + 2);
        return high;
    };
    bus.reg(window + 10).on_read = [counter](uint8_t) {
        return static_cast<uint8_t>(counter->latched & 0xFF);
    };
    bus.reg(window + 11).on_read = [counter](uint8_t) {
        return static_cast<uint8_t>(counter->latched >> 8);
    };
}

namespace detail {
template <size_t N>
inline uint8_t index_of(const std::array<unsigned, N>& table, unsigned value, const char* what) {
    for (size_t i = 0; i < N; ++i) {
        if (table[i] == value) {
            return static_cast<uint8_t>(i);
        }
    }
    throw std::invalid_argument(std::string("this variant cannot report that ") + what);
}
inline constexpr std::array<unsigned, 4> kIrq123 = {9, 3, 10, 11};
inline constexpr std::array<unsigned, 8> kIrq4 = {9, 10, 11, 12, 15, 3, 5, 7};
inline constexpr std::array<unsigned, 8> kDma4 = {5, 6, 7, 0, 1, 3, 255, 255};
inline constexpr std::array<unsigned, 8> kIrq32 = {3, 5, 7, 9, 10, 11, 14, 15};
inline constexpr std::array<unsigned, 8> kDma32 = {0, 1, 3, 5, 6, 7, 255, 255};
inline constexpr std::array<unsigned, 4> kDma1 = {5, 6, 7, 0};  // field 3 decodes to "none"
}  // namespace detail

// A controller of the given variant at the 4-port range `base`.  IRQ and DMA must be values the
// variant can report (Variants 2 and 3 report DMA 0 only).
inline void mount_controller(RegisterBus& bus, uint32_t base, int variant, unsigned irq,
                             unsigned dma) {
    using namespace detail;
    switch (variant) {
        case 0:
        case 5: {
            // Read-only status at +3, a plain register at +2, the configuration byte at +1.
            const uint8_t config = static_cast<uint8_t>(index_of(kIrq32, irq, "IRQ") |
                                                        (index_of(kDma32, dma, "DMA") << 3));
            bus.reg(base + 1, config, 0x00);
            bus.reg(base + 2, 0x15);
            bus.reg(base + 3, variant == 5 ? 0x08 : 0x04, 0x00);
            break;
        }
        case 1: {
            // Setup byte at +2 (IRQ), read/write setup register at +3 (DMA in bits 4-5).
            bus.reg(base + 2, index_of(kIrq123, irq, "IRQ"), 0x00);
            bus.reg(base + 3, static_cast<uint8_t>(index_of(kDma1, dma, "DMA") << 4));
            break;
        }
        case 2:
        case 3: {
            if (dma != 0) {
                throw std::invalid_argument("Variants 2 and 3 report no DMA channel");
            }
            bus.reg(base + 0, index_of(kIrq123, irq, "IRQ"), 0x00);
            bus.reg(base + 2, 0x00, 0x00);
            bus.reg(base + 3, 0x00, 0x00);
            Register& control = bus.reg(base + 1, 0x41);
            if (variant == 3) {
                // Bit 6 is a latch: a write can clear it but never set it.
                control.on_write = [&control](uint8_t byte) {
                    control.value =
                        static_cast<uint8_t>((byte & 0xBF) | (byte & control.value & 0x40));
                };
            }
            break;
        }
        case 4: {
            // Identification nibbles at +2 (which is also the index port), data port at +3.  The
            // module selects only registers 0 to 7, so this fake keeps eight and wraps the index
            // at 8 (byte & 7); the simulated machine models the controller's sixteen registers
            // (byte & 0x0F) and hands the index back in the low nibble, which this fake does not.
            const uint8_t config = static_cast<uint8_t>(index_of(kIrq4, irq, "IRQ") |
                                                        (index_of(kDma4, dma, "DMA") << 3));
            auto regs = std::make_shared<std::array<uint8_t, 8>>();
            auto index = std::make_shared<uint8_t>(0);
            auto nibble = std::make_shared<int>(0);
            (*regs)[6] = 0x80;
            (*regs)[2] = config;
            Register& index_port = bus.reg(base + 2, 0);
            index_port.on_read = [nibble](uint8_t) {
                static const uint8_t ids[] = {0x90, 0x20, 0x40, 0x60};
                return ids[(*nibble)++ % 4];
            };
            index_port.on_write = [index](uint8_t byte) { *index = byte & 7; };
            Register& data = bus.reg(base + 3, 0);
            data.on_read = [regs, index](uint8_t) { return (*regs)[*index]; };
            data.on_write = [regs, index](uint8_t byte) { (*regs)[*index] = byte; };
            break;
        }
        default:
            throw std::invalid_argument("no such variant");
    }
}

// A whole adapter at one candidate pair.
inline void mount_adapter(RegisterBus& bus, const BasePair& pair, int variant, unsigned irq,
                          unsigned dma) {
    mount_window(bus, pair.window_base);
    mount_controller(bus, pair.io_base, variant, irq, dma);
}

}  // namespace tarqdet_test

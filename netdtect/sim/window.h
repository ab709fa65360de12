// The adapters' 16-port window.  Offsets 4-5 are a free-running counter that steps by 2 each
// time it is read, offsets 10-11 repeat the counter value last read, and offsets 0-1 and 2-3 are
// two copies of one identification word.  Bit 1 of offset 8 is the switch that takes a 16-bit
// (Variant 1) controller's DMA channel off the bus.  The window is read-only; every other offset
// reads 0.
#ifndef NETDTECT_SIM_WINDOW_H
#define NETDTECT_SIM_WINDOW_H

#include <cstdint>

#include "port_map.h"

namespace netdtect::sim {

struct WindowConfig {
    uint16_t counter_start = 0x0100;  // the first value the counter word reads
    uint16_t counter_step = 2;        // how far it advances per read (2 on sound hardware)
    uint16_t ident_word = 0x4B41;     // the word at offsets 0 and 2
    bool dma_disabled = false;        // bit 1 of offset 8
};

class Window final : public Device {
  public:
    static constexpr uint32_t kPorts = 16;
    // The window's words W(n), each the byte at offset n (low) and n + 1 (high).
    static constexpr uint32_t kW0 = 0;          // the identification word
    static constexpr uint32_t kW2 = 2;          // its copy
    static constexpr uint32_t kW4 = 4;          // the counter
    static constexpr uint32_t kW8 = 8;          // the switch word
    static constexpr uint32_t kW10 = 10;        // the counter's mirror
    static constexpr uint8_t kW8DmaOff = 0x02;  // bit 1 of W(8)

    explicit Window(const WindowConfig& config);

    // Reading the low byte (offset 4), the read that begins each reading of W(4), advances the
    // counter and latches the new value; the high byte (offset 5) and the mirror (offsets 10-11)
    // read the latch.  A reader that takes low then high thus always sees one consistent word,
    // and the mirror equals it.
    uint32_t read(uint32_t port, uint8_t* value) noexcept override {
        const uint32_t offset = port % kPorts;
        if (offset == kW4) {
            advance();
        }
        *value = bytes_[offset];
        return kAnswered;
    }
    uint32_t write(uint32_t, uint8_t) noexcept override { return kAnswered; }
    uint8_t peek(uint32_t offset) const override { return bytes_[offset % kPorts]; }

    uint16_t latched() const { return latched_; }

  private:
    void advance() {
        latch(next_);
        next_ = static_cast<uint16_t>(next_ + config_.counter_step);
    }
    void latch(uint16_t value) {
        latched_ = value;
        bytes_[kW4] = bytes_[kW10] = static_cast<uint8_t>(value);
        bytes_[kW4 + 1] = bytes_[kW10 + 1] = static_cast<uint8_t>(value >> 8);
    }

    WindowConfig config_;
    uint16_t next_;
    uint16_t latched_ = 0;
    // What each offset reads: the window as the bus sees it, kept up to date by every change.
    uint8_t bytes_[kPorts] = {};
};

}  // namespace netdtect::sim

#endif  // NETDTECT_SIM_WINDOW_H

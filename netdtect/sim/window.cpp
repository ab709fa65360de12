/*
 * Builds the window's starting bytes; the counter's start value is latched but not consumed, so
 * the first low-byte read still returns it.
 */
#include "window.h"

namespace netdtect::sim {

Window::Window(const WindowConfig& config) : config_(config), next_(config.counter_start) {
    for (const uint32_t offset : {kW0, kW2}) {
        bytes_[offset] = static_cast<uint8_t>(config_.ident_word);
        bytes_[offset + 1] = static_cast<uint8_t>(config_.ident_word >> 8);
    }
    bytes_[kW8] = config_.dma_disabled ? kW8DmaOff : 0x00;
    latch(config.counter_start);
}

}  // namespace netdtect::sim

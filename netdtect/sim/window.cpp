#include "window.h"

namespace netdtect::sim {

Window::Window(const WindowConfig& config)
    : config_(config), next_(config.counter_start), latched_(config.counter_start) {}

uint8_t Window::read(uint32_t offset) {
    if (offset == 4) {
        latched_ = next_;
        next_ = static_cast<uint16_t>(next_ + config_.counter_step);
    }
    return peek(offset);
}

uint8_t Window::peek(uint32_t offset) const {
    switch (offset) {
        case 0:
        case 2:
            return static_cast<uint8_t>(config_.ident_word);
        case 1:
        case 3:
            return static_cast<uint8_t>(config_.ident_word >> 8);
        case 4:
        case 10:
            return static_cast<uint8_t>(latched_);
        case 5:
        case 11:
            return static_cast<uint8_t>(latched_ >> 8);
        case 8:
            return config_.dma_disabled ? 0x02 : 0x00;
        default:
            return 0x00;
    }
}

}  // namespace netdtect::sim

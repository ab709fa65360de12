// The adapters on a RegisterBus, built from the simulated machine's own device models: the
// 16-port window with its advancing counter, and the controller of each variant, which answers
// the module's register tests the way that variant's hardware does and reports a chosen IRQ and
// DMA channel.  Tests that need a register the models do not offer put it over a model's port
// (RegisterBus::reg).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "control.h"
#include "register_bus.h"
#include "sim/controllers.h"
#include "sim/window.h"

namespace tarqdet_test {

// The adapters' eight candidate pairs, as the platform library lists them.
using BasePair = NdCandidatePair;
static constexpr const auto& kPairs = NdCandidatePairs;

// The window: words W(0) and W(2) agree, W(4) advances by 2 on each reading (its low byte's
// read moves it on), and W(10) repeats the value W(4) gave last.  Bit 1 of W(8) is the switch
// that takes a Variant 1 controller's DMA channel off.
inline netdtect::sim::Window& mount_window(RegisterBus& bus, uint32_t window,
                                           netdtect::sim::WindowConfig config) {
    return bus.mount(window, netdtect::sim::Window::kPorts,
                     std::make_unique<netdtect::sim::Window>(config));
}
inline netdtect::sim::Window& mount_window(RegisterBus& bus, uint32_t window,
                                           uint16_t start = 0x0100) {
    netdtect::sim::WindowConfig config;
    config.counter_start = start;
    return mount_window(bus, window, config);
}

// A controller of the given variant at the 4-port range `base`.  IRQ and DMA must be values the
// variant can report (Variants 2 and 3 report DMA 0 only); a Variant 0 part reports none, and
// the two are not looked at for it.
inline netdtect::sim::Controller& mount_controller(RegisterBus& bus, uint32_t base, int variant,
                                                   unsigned irq, unsigned dma) {
    netdtect::sim::ControllerConfig config;
    config.variant = variant;
    if (variant != 0) {
        config.irq = irq;
        config.dma = dma;
    }
    return bus.mount(base, netdtect::sim::Controller::kPorts,
                     netdtect::sim::Controller::make(config));
}

// A whole adapter at one candidate pair.
inline void mount_adapter(RegisterBus& bus, const BasePair& pair, int variant, unsigned irq,
                          unsigned dma) {
    const netdtect::sim::Controller& controller =
        mount_controller(bus, pair.io_base, variant, irq, dma);
    netdtect::sim::WindowConfig window;
    window.dma_disabled = controller.wants_window_dma_off();
    mount_window(bus, pair.window_base, window);
}

}  // namespace tarqdet_test

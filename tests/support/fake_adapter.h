// A small bus of our own for the proof tests: one 32-bit controller (it answers as a VODU32)
// behind one candidate base pair, the simulated machine's own Variant 5 model and window, every
// other port left floating (nobody drives it), and claims granted and counted.  Installed
// through NdInstallBus, so it serves the shipped module and the module's sources linked into a
// test alike.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>

#include "control.h"
#include "sim/controllers.h"
#include "sim/port_map.h"
#include "sim/window.h"

namespace tarqdet_test {

class FakeAdapterBus {
  public:
    explicit FakeAdapterBus(uint32_t first_base = 0xA20, uint32_t window_base = 0xA30,
                            uint32_t irq = 10, uint32_t dma = 1)
        : controller_(make_controller(irq, dma)), window_(netdtect::sim::WindowConfig{}) {
        if (!ports_.map(first_base, netdtect::sim::Controller::kPorts, *controller_) ||
            !ports_.map(window_base, netdtect::sim::Window::kPorts, window_)) {
            throw std::invalid_argument("the fake adapter's bases must be aligned and apart");
        }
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
    static std::unique_ptr<netdtect::sim::Controller> make_controller(uint32_t irq, uint32_t dma) {
        netdtect::sim::ControllerConfig config;
        config.variant = 5;
        config.irq = irq;
        config.dma = dma;
        return netdtect::sim::Controller::make(config);
    }
    static FakeAdapterBus& self(void* context) { return *static_cast<FakeAdapterBus*>(context); }

    static uint32_t read(void* context, uint32_t, uint32_t, uint32_t port, uint8_t* value) {
        FakeAdapterBus& bus = self(context);
        bus.accesses++;
        // A port the card does not decode keeps the floating byte the platform put there.
        bus.ports_.read(port, value);
        return 0;
    }
    static uint32_t write(void* context, uint32_t, uint32_t, uint32_t port, uint8_t value) {
        FakeAdapterBus& bus = self(context);
        bus.accesses++;
        bus.ports_.write(port, value);
        return 0;
    }
    static uint32_t check_usage(void*, uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }
    static uint32_t claim(void* context, uint32_t count, const NdResourceRecord*) {
        FakeAdapterBus& bus = self(context);
        bus.claims++;
        bus.last_claim_count = count;
        return bus.claim_answer;
    }

    std::unique_ptr<netdtect::sim::Controller> controller_;
    netdtect::sim::Window window_;
    netdtect::sim::PortMap ports_;  // routes the two blocks to the models above
};

}  // namespace tarqdet_test

// A simulated ISA or EISA machine: adapters (controller and window) on one bus, port ranges
// other drivers have taken, resources held elsewhere, and the claims granted so far.  It answers
// the four platform routines as a Bus.
#ifndef NETDTECT_SIM_MACHINE_H
#define NETDTECT_SIM_MACHINE_H

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "../bus.h"
#include "controllers.h"
#include "port_map.h"
#include "window.h"

namespace netdtect::sim {

struct AdapterSpec {
    uint32_t io_base = 0;
    uint32_t window_base = 0;
    ControllerConfig controller;
    WindowConfig window;  // dma_disabled follows the controller's setting
};

struct PortRange {
    uint32_t start = 0;
    uint32_t length = 0;
    std::string owner;
};

struct HeldResource {
    uint32_t interface_type = ND_INTERFACE_ISA;
    uint32_t bus_number = 0;
    uint32_t kind = 0;
    uint32_t start = 0;
    uint32_t length = 0;
    std::string owner;
};

struct MachineSpec {
    std::string name = "unnamed";
    std::string description;
    std::string origin;  // the file it came from; empty for a machine built in code
    uint32_t interface_type = ND_INTERFACE_ISA;
    uint32_t bus_number = 0;
    std::vector<AdapterSpec> adapters;
    std::vector<PortRange> ports_in_use;
    std::vector<HeldResource> resources_held;
    std::optional<uint32_t> refuse_status;
};

// Half-open ranges [start, start + length) compared without wrap-around; a zero length stands
// for the single unit at start.
bool ranges_overlap(uint64_t a_start, uint64_t a_length, uint64_t b_start, uint64_t b_length);

class Machine final : public Bus {
  public:
    // Throws std::invalid_argument when an adapter's configuration is impossible or two
    // adapters' ports overlap (the file loader reports those earlier, with their place).
    explicit Machine(MachineSpec spec);
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // "simulated machine NAME", followed by " (ORIGIN)" for a machine loaded from a file.
    std::string description() const override;
    std::optional<Home> home() const override {
        return Home{spec_.interface_type, spec_.bus_number};
    }

    uint32_t read_port(uint32_t interface_type, uint32_t bus_number, uint32_t port,
                       uint8_t* value) override {
        if (on_bus(interface_type, bus_number)) {
            ports_.read(port, value);
        }
        return 0;
    }
    uint32_t write(uint32_t interface_type, uint32_t bus_number, uint32_t port,
                   uint8_t value) override {
        if (on_bus(interface_type, bus_number)) {
            ports_.write(port, value);
        }
        return 0;
    }
    // STATUS_CONFLICTING_ADDRESSES when the range overlaps a range in use, else 0.
    uint32_t check_usage(uint32_t interface_type, uint32_t bus_number, uint32_t port,
                         uint32_t length) override;
    // The whole set of the caller's claims.  Granted (0) when no record overlaps a resource
    // held with the same interface type, bus number and kind; the set then replaces the one
    // granted before.  A refused set leaves the earlier grant as it was.
    uint32_t claim(std::span<const NdResourceRecord> records) override;
    // The range in use or the resource held that the latest refused check or claim ran into,
    // with its owner ("another driver" where the machine names none).
    const Holder* holder() const override;
    // The file's ports_in_use and its resources_held of ports, interrupt lines and DMA channels
    // on the machine's own bus, each range with the file it came from.
    std::vector<netdtect::HeldResource> held_resources() const override;
    // The port map itself: reads and writes of this machine's bus go straight to the devices.
    const PortRoutes* port_routes() const override { return &routes_; }

    const MachineSpec& spec() const { return spec_; }
    PortMap& ports() { return ports_; }
    Controller& controller(size_t index) { return *controllers_.at(index); }
    Window& window(size_t index) { return *windows_.at(index); }
    std::span<const NdResourceRecord> granted_claims() const { return granted_; }

  private:
    bool on_bus(uint32_t interface_type, uint32_t bus_number) const {
        return interface_type == spec_.interface_type && bus_number == spec_.bus_number;
    }

    MachineSpec spec_;
    PortMap ports_;
    PortRoutes routes_;  // the port map's devices, for the platform routines' fast path
    std::vector<std::unique_ptr<Controller>> controllers_;
    std::vector<std::unique_ptr<Window>> windows_;
    std::vector<NdResourceRecord> granted_;
    // What the latest refused check or claim ran into, as the machine's own lists hold it: made
    // a Holder only when one is asked for (a trace names it), so that a check copies nothing.
    struct Blocker {
        uint64_t start = 0;
        uint64_t length = 0;
        const std::string* owner = nullptr;
    };
    std::optional<Blocker> blocker_;
    mutable std::optional<Holder> holder_;
};

}  // namespace netdtect::sim

#endif  // NETDTECT_SIM_MACHINE_H

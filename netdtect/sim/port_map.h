// The I/O port space of one simulated bus: 64K one-byte ports, each routed to the device that
// decodes it.  The access path is a single array lookup and one virtual call: no allocation, no
// search, no logging, so the module can be driven at hundreds of millions of accesses a second.
// The table is what the machine hands the platform routines for their fast path
// (port_routes.h).
#ifndef NETDTECT_SIM_PORT_MAP_H
#define NETDTECT_SIM_PORT_MAP_H

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "../port_routes.h"

namespace netdtect::sim {

// A device model: reads and writes as the platform routines make them (PortDevice, noexcept),
// and a look at its registers for tests and tools.
class Device : public PortDevice {
  public:
    virtual ~Device() = default;
    // What a read would return, without any of a read's side effects.
    virtual uint8_t peek(uint32_t offset) const = 0;
};

class PortMap {
  public:
    static constexpr uint32_t kPortCount = PortRoutes::kPortCount;

    PortMap();
    PortMap(const PortMap&) = delete;
    PortMap& operator=(const PortMap&) = delete;

    // Routes [first, first + count) to the device.  False, and nothing changed, when count is
    // not a power of two, first is not a multiple of it (a device decodes an aligned block), the
    // range leaves the port space or a port of it is routed already.
    bool map(uint32_t first, uint32_t count, Device& device);
    bool is_mapped(uint32_t port) const { return port < kPortCount && slots_[port] != nullptr; }
    Device* device_at(uint32_t port) const {
        return is_mapped(port) ? static_cast<Device*>(slots_[port]) : nullptr;
    }
    // Every port's device, kPortCount of them.
    PortDevice* const* devices() const { return slots_.get(); }

    // An unmapped port answers nothing: *value is left as it was (the bus's floating byte),
    // and a write goes nowhere.
    void read(uint32_t port, uint8_t* value) {
        if (port < kPortCount && slots_[port] != nullptr) {
            slots_[port]->read(port, value);
        }
    }
    void write(uint32_t port, uint8_t value) {
        if (port >= kPortCount) {
            return;
        }
        if (slots_[port] != nullptr) {
            slots_[port]->write(port, value);
        }
    }

  private:
    // A null device is an unmapped port.  The table comes zeroed from calloc, which for a block
    // this size hands out fresh pages: only the pages of mapped ports are ever touched, so a
    // machine costs its process almost nothing to set up.
    struct FreeSlots {
        void operator()(PortDevice** slots) const { std::free(slots); }
    };

    std::unique_ptr<PortDevice*[], FreeSlots> slots_;
};

}  // namespace netdtect::sim

#endif  // NETDTECT_SIM_PORT_MAP_H

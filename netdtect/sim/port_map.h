// The I/O port space of one simulated bus: 64K one-byte ports, each routed to the device that
// decodes it.  The access path is a single array lookup and one virtual call: no allocation, no
// search, no logging, so the module can be driven at hundreds of millions of accesses a second.
#ifndef NETDTECT_SIM_PORT_MAP_H
#define NETDTECT_SIM_PORT_MAP_H

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace netdtect::sim {

// A device that decodes a block of consecutive ports; offsets are relative to its first port.
class Device {
  public:
    virtual ~Device() = default;
    virtual uint8_t read(uint32_t offset) = 0;
    virtual void write(uint32_t offset, uint8_t value) = 0;
    // What a read would return, without any of a read's side effects (for tests and tools).
    virtual uint8_t peek(uint32_t offset) const = 0;
};

class PortMap {
  public:
    static constexpr uint32_t kPortCount = 0x10000;

    PortMap();
    PortMap(const PortMap&) = delete;
    PortMap& operator=(const PortMap&) = delete;

    // Routes [first, first + count) to the device.  False, and nothing changed, when the range
    // leaves the port space or a port of it is routed already.
    bool map(uint32_t first, uint32_t count, Device& device);
    bool is_mapped(uint32_t port) const {
        return port < kPortCount && slots_[port].device != nullptr;
    }
    Device* device_at(uint32_t port) const {
        return is_mapped(port) ? slots_[port].device : nullptr;
    }

    // An unmapped port floats high: reads 0xFF, and a write goes nowhere.
    uint8_t read(uint32_t port) {
        if (port >= kPortCount) {
            return 0xFF;
        }
        const Slot& slot = slots_[port];
        return slot.device != nullptr ? slot.device->read(slot.offset) : 0xFF;
    }
    void write(uint32_t port, uint8_t value) {
        if (port >= kPortCount) {
            return;
        }
        const Slot& slot = slots_[port];
        if (slot.device != nullptr) {
            slot.device->write(slot.offset, value);
        }
    }

  private:
    // A null device is an unmapped port.  The table comes zeroed from calloc, which for a block
    // this size hands out fresh pages: only the pages of mapped ports are ever touched, so a
    // machine costs its process almost nothing to set up.
    struct Slot {
        Device* device;
        uint32_t offset;
    };
    struct FreeSlots {
        void operator()(Slot* slots) const { std::free(slots); }
    };

    std::unique_ptr<Slot[], FreeSlots> slots_;
};

}  // namespace netdtect::sim

#endif  // NETDTECT_SIM_PORT_MAP_H

// The fast port path: a bus whose ports are all decoded by device models (the simulated
// machines) hands the platform routines a flat table of its 64K ports, and an untraced read or
// write then goes from the routine through one lookup straight to the device that decodes the
// port, without a call into the bus object (see netdtect.cpp).
#ifndef NETDTECT_PORT_ROUTES_H
#define NETDTECT_PORT_ROUTES_H

#include <cstdint>

namespace netdtect {

// A device that decodes an aligned block of 2^n consecutive ports, as an ISA card's address
// decoder does: the decoder matches the high bits of the port, and the device sees the low n
// bits, its offset.  Reads and writes are given the whole port, so a table of ports needs
// nothing but the device; the device takes the offset from the low bits.
//
// A read delivers the byte itself and both return the platform routine's answer, so that the
// routine can hand the call over with a jump and keep no frame of its own; a device model
// cannot fail, so the answer is always kAnswered.  Both are noexcept: the platform routines
// call them with no guard around them, so a model must not allocate or fail on an access (the
// compiler holds every override to it).
class PortDevice {
  public:
    static constexpr uint32_t kAnswered = 0;  // NO_ERROR

    virtual uint32_t read(uint32_t port, uint8_t* value) noexcept = 0;
    virtual uint32_t write(uint32_t port, uint8_t value) noexcept = 0;

  protected:
    ~PortDevice() = default;
};

// The ports of one bus, as its owner keeps them for as long as it is the bus in use.
struct PortRoutes {
    static constexpr uint32_t kPortCount = 0x10000;

    uint32_t interface_type;
    uint32_t bus_number;
    PortDevice* const* devices;  // kPortCount of them, null where nothing decodes the port

    // The device that decodes a port of this bus, else null.  (Not "interface": Windows'
    // headers make that word a macro, and tests include this header after them.)
    PortDevice* find(uint32_t type, uint32_t number, uint32_t port) const noexcept {
        if (type != interface_type || number != bus_number || port >= kPortCount) {
            return nullptr;
        }
        return devices[port];
    }
};

}  // namespace netdtect

#endif  // NETDTECT_PORT_ROUTES_H

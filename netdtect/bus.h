// The bus contract: what every bus behind the four platform routines fills in.  The platform
// routines only dispatch to the bus in use (see platform.h); each bus lives in a file of its own.
#ifndef NETDTECT_BUS_H
#define NETDTECT_BUS_H

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "control.h"

namespace netdtect {

class Bus {
  public:
    virtual ~Bus() = default;

    // One line for people: which bus, which machine.
    virtual std::string description() const = 0;

    // The one bus (interface type and number) whose calls this bus answers, for a bus that
    // answers one only (a simulated machine, a recording); nothing for a bus that answers all.
    struct Home {
        uint32_t interface_type;
        uint32_t bus_number;
    };
    virtual std::optional<Home> home() const { return std::nullopt; }

    // One byte from a port.  *value is always written, also on failure.
    virtual uint32_t read(uint32_t interface_type, uint32_t bus_number, uint32_t port,
                          uint8_t* value) = 0;
    virtual uint32_t write(uint32_t interface_type, uint32_t bus_number, uint32_t port,
                           uint8_t value) = 0;
    // 0 when [port, port + length) may be touched, non-zero when somebody holds part of it.
    virtual uint32_t check_usage(uint32_t interface_type, uint32_t bus_number, uint32_t port,
                                 uint32_t length) = 0;
    // The caller's whole set of claims; it replaces the set of the previous call.  0, or
    // STATUS_CONFLICTING_ADDRESSES, or another failure.
    virtual uint32_t claim(std::span<const NdResourceRecord> records) = 0;
};

}  // namespace netdtect

#endif  // NETDTECT_BUS_H

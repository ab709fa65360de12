// The bus contract: what every bus behind the four platform routines fills in.  The platform
// routines only dispatch to the bus in use (see platform.h); each bus lives in a file of its own.
//
// The contract, field by field:
//   read        A port nobody decodes answers kFloatingByte: read() puts it in *value before
//               the bus is asked, and the bus (read_port) writes *value only when a device
//               answers.  Status 0 for an answered or unanswered port alike.
//   write       A write nobody decodes goes nowhere, status 0.
//   refusals    An access the bus will not make (another bus it cannot reach, a port beyond its
//               space, a recording that ran out, a failed device) returns a non-zero status; a
//               refused read still delivers kFloatingByte.  A refusal is a status, never an
//               exception; whatever a bus does throw, the platform routines turn into a status.
//   making      A bus that cannot be made (its files cannot be read, its device opened) throws
//               netdtect::Error, as every C++ function of the library that fails (error.h).
//   usage/claim A refused usage check or claim says who holds the range through holder().
//   counting    The platform routines count every port read and write (NdAccessCount) and keep
//               the trace; a bus counts nothing and never sees whether tracing is on.
#ifndef NETDTECT_BUS_H
#define NETDTECT_BUS_H

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "control.h"
#include "port_routes.h"

namespace netdtect {

struct Recording;  // recording.h

// What a refused usage check or claim ran into: the range (or the numbers, for interrupts and
// DMA channels) somebody holds, inclusive, and the holder's name.
struct Holder {
    uint64_t first = 0;
    uint64_t last = 0;
    std::string owner;
};

// A range of a resource that somebody other than the caller holds, as a bus knows it without
// being asked for a claim: a range of the kernel's table of I/O ports, a line of its lists of
// interrupts and DMA channels, a machine file's port in use or resource held.  kind is a claim's
// resource kind (ND_HELD_PORTS, ND_HELD_INTERRUPT, ND_HELD_DMA); depth is the nesting of a
// range of the kernel's table (0 at the top level), 0 for everything else; source names where
// the bus read it ("/proc/interrupts", "resources_held in examples/busy.json").
struct HeldResource {
    uint32_t kind = 0;
    uint64_t first = 0;
    uint64_t last = 0;  // inclusive
    uint32_t depth = 0;
    std::string owner;
    std::string source;
};

// The name for a holder that nobody named (control.h states it for the hosts).
inline constexpr const char* kUnnamedHolder = ND_UNNAMED_HOLDER;

// What a read delivers when no device drives the data lines, and after any failed read: an ISA
// bus floats high, so a port nobody decodes reads as all ones.
inline constexpr uint8_t kFloatingByte = 0xFF;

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

    // One byte from a port.  *value is always written, also on failure: it holds kFloatingByte
    // before the bus is asked, and only a device that answers replaces it.
    uint32_t read(uint32_t interface_type, uint32_t bus_number, uint32_t port, uint8_t* value) {
        *value = kFloatingByte;
        return read_port(interface_type, bus_number, port, value);
    }
    virtual uint32_t write(uint32_t interface_type, uint32_t bus_number, uint32_t port,
                           uint8_t value) = 0;
    // 0 when [port, port + length) may be touched, non-zero when somebody holds part of it.
    virtual uint32_t check_usage(uint32_t interface_type, uint32_t bus_number, uint32_t port,
                                 uint32_t length) = 0;
    // The caller's whole set of claims; it replaces the set of the previous call.  0, or
    // STATUS_CONFLICTING_ADDRESSES, or another failure.
    virtual uint32_t claim(std::span<const NdResourceRecord> records) = 0;

    // The holder behind the latest usage check that answered in use, or the latest claim that
    // conflicted; null when that call went through or the bus cannot say who holds it.
    virtual const Holder* holder() const { return nullptr; }
    // Why the answers of this bus cannot be trusted any more (e.g. the kernel's table of ports
    // could not be read again); empty while all is well.
    virtual std::string run_failure() const { return {}; }
    // For a bus that plays back a recording: nothing while every call so far has matched and
    // the recording has been played to its end, else the one line that tells why not.  Any
    // other bus plays nothing back and answers nothing (the default).
    virtual std::optional<std::string> replay_failure() const { return std::nullopt; }
    // Everything the bus knows to be held by others, in the order of its lists; nothing (the
    // default) for a bus that knows no holders.  Reading it is no platform call and touches no
    // port; a list that cannot be read is left out.
    virtual std::vector<HeldResource> held_resources() const { return {}; }
    // For a bus that plays back a recording, the recording; null for any other bus.
    virtual const Recording* replayed_recording() const { return nullptr; }

    // The bus's ports as a flat table for the platform routines' fast path, or null (the
    // default) when every read and write must come to read() and write().  The table must stay
    // valid and answer as read() and write() would for as long as the bus exists.
    virtual const PortRoutes* port_routes() const { return nullptr; }

  private:
    // The bus's side of read(): writes *value only when a device answers the port; where no
    // device is, it leaves *value alone (kFloatingByte) and returns 0, or the failure status of
    // a refused or failed access.
    virtual uint32_t read_port(uint32_t interface_type, uint32_t bus_number, uint32_t port,
                               uint8_t* value) = 0;
};

}  // namespace netdtect

#endif  // NETDTECT_BUS_H

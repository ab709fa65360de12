// The four platform routines.  They only hand each call to the bus in use and, while the trace
// is on, record it; the buses themselves live one to a file.
//
// A port read or write is what a detection is made of, so each of the two has a fast path and a
// slow one.  The fast path serves an untraced access to a port of a bus that handed over its
// port table (the simulated machines): a few loads and compares, then a jump into the device
// model that decodes the port, which stores the byte and answers.  The device models' reads and
// writes are noexcept and the rest is plain loads and compares, so nothing on it can throw or
// allocate.  Everything else goes to the slow path, a function of its own: the trace on, the first
// call before a bus is installed, a port that no device decodes, a bus that must see every access
// (real ports with their per-access usage guard, a replay, a caller's routines).  The slow paths,
// and the usage check and the claim, run under a guard: the module is built without exceptions, so
// an exception (std::bad_alloc from the trace or the claim's records, a failed set-up) must never
// reach it.  It becomes the platform's failure status, and its reason is kept for the host.
#define NETDTECT_BUILDING_LIBRARY 1
#include "../detect/netdtect.h"

#include <cstdio>
#include <exception>
#include <new>
#include <span>

#include "platform.h"
#include "trace.h"

namespace netdtect {

namespace {

// A call that failed inside this library, not on the bus: "a device is not functioning".
constexpr uint32_t kErrorGenFailure = 31;

std::unique_ptr<Bus>& bus_slot() {
    static std::unique_ptr<Bus> slot;
    return slot;
}

// The routines reach the bus and the trace through plain pointers: the bus in use (null until
// the first call installs the default one) and the trace, taken once when the library is loaded.
Bus* bus_in_use = nullptr;
Trace* const the_trace = &trace();
// The port table of the bus in use while the fast path may answer from it.  While it may not
// (the trace on, no bus installed yet, a bus without a table) it is a table in which no device
// decodes any port, so that every call falls through to the slow path with no test of its own.
// The table is never written; it is not const only so that it stays in zeroed memory rather
// than taking half a megabyte of the library's file.
PortDevice* no_devices[PortRoutes::kPortCount] = {};
const PortRoutes kNoRoutes = {0, 0, no_devices};
const PortRoutes* fast_routes = &kNoRoutes;
// Port reads and writes through the routines since the library was loaded or the last
// reset_access_count(), traced or not.  Kept here beside the fast path's own state, so that
// counting costs an untraced access one add to memory it already has at hand.
uint64_t port_accesses = 0;

// Why the last call failed inside the library: a fixed buffer, written without allocating,
// because the commonest reason is that memory ran out.
char failure_reason[256] = "";

void update_fast_path() {
    const PortRoutes* routes =
        bus_in_use != nullptr && !the_trace->enabled() ? bus_in_use->port_routes() : nullptr;
    fast_routes = routes != nullptr ? routes : &kNoRoutes;
}

Bus& install_default_bus() {
    auto& slot = bus_slot();
    if (!slot) {
        slot = make_default_bus();
    }
    bus_in_use = slot.get();
    update_fast_path();
    return *bus_in_use;
}

Bus& bus() {
    return bus_in_use != nullptr ? *bus_in_use : install_default_bus();
}

// A refused usage check or claim: the holder the bus named goes with the call's trace entry.
void trace_holder(uint32_t status) {
    if (status != 0) {
        if (const Holder* holder = bus().holder()) {
            the_trace->hold(*holder);
        }
    }
}

// The status for the exception being handled, its reason kept.  Called from a catch block only.
uint32_t failure_status(const char* routine) noexcept {
    const char* reason = "an unknown exception";
    uint32_t status = kErrorGenFailure;
    try {
        throw;
    } catch (const std::bad_alloc&) {
        reason = "out of memory";
        status = ERROR_NOT_ENOUGH_MEMORY;
    } catch (const std::exception& problem) {
        reason = problem.what();
    } catch (...) {
    }
    std::snprintf(failure_reason, sizeof failure_reason, "%s: %s", routine, reason);
    return status;
}

[[gnu::noinline]] uint32_t read_slow(uint32_t interface_type, uint32_t bus_number, uint32_t port,
                                     uint8_t* value) noexcept {
    try {
        const uint32_t status = bus().read(interface_type, bus_number, port, value);
        if (the_trace->enabled()) {
            the_trace->add(ND_CALL_READ, interface_type, bus_number, port, *value, status);
        }
        return status;
    } catch (...) {
        *value = kFloatingByte;  // what a read answers on any failure
        return failure_status("DetectReadPortUchar");
    }
}

[[gnu::noinline]] uint32_t write_slow(uint32_t interface_type, uint32_t bus_number, uint32_t port,
                                      uint8_t value) noexcept {
    try {
        const uint32_t status = bus().write(interface_type, bus_number, port, value);
        if (the_trace->enabled()) {
            the_trace->add(ND_CALL_WRITE, interface_type, bus_number, port, value, status);
        }
        return status;
    } catch (...) {
        return failure_status("DetectWritePortUchar");
    }
}

// A port read or write: counted, then answered by the device that decodes the port where the
// fast path may answer, else by the slow path.  Both are noexcept in their types, so nothing
// that can throw gets onto the unguarded fast path.  Inlined into each routine, where the
// device's routine and the slow path are known: the fast path stays a few loads and compares
// and a jump into the device.
template <typename Value>
[[gnu::always_inline]] inline uint32_t access_port(
    uint32_t (PortDevice::*on_device)(uint32_t port, Value value) noexcept,
    uint32_t (*slow)(uint32_t interface_type, uint32_t bus_number, uint32_t port,
                     Value value) noexcept,
    uint32_t interface_type, uint32_t bus_number, uint32_t port, Value value) noexcept {
    ++port_accesses;
    if (PortDevice* device = fast_routes->find(interface_type, bus_number, port)) [[likely]] {
        return (device->*on_device)(port, value);
    }
    return slow(interface_type, bus_number, port, value);
}

// The usage check's first call and its traced calls, kept apart so that the others need no
// registers saved around the bus's call.
[[gnu::noinline]] uint32_t check_usage_slow(uint32_t interface_type, uint32_t bus_number,
                                            uint32_t port, uint32_t length) {
    const uint32_t status = bus().check_usage(interface_type, bus_number, port, length);
    if (the_trace->enabled()) {
        the_trace->add(ND_CALL_USAGE, interface_type, bus_number, port, length, status);
        trace_holder(status);
    }
    return status;
}

}  // namespace

Bus& active_bus() {
    return bus();
}

void install_bus(std::unique_ptr<Bus> bus) {
    bus_slot() = std::move(bus);
    bus_in_use = bus_slot().get();
    failure_reason[0] = '\0';
    update_fast_path();
}

void enable_trace(bool on) {
    the_trace->enable(on);
    update_fast_path();
}

std::string_view last_failure() {
    return failure_reason;
}

uint64_t access_count() {
    return port_accesses;
}

void reset_access_count() {
    port_accesses = 0;
}

}  // namespace netdtect

extern "C" {

NETDTECT_API uint32_t NETDTECT_CALL DetectReadPortUchar(uint32_t InterfaceType, uint32_t BusNumber,
                                                        uint32_t Port, uint8_t* Value) {
    return netdtect::access_port(&netdtect::PortDevice::read, netdtect::read_slow, InterfaceType,
                                 BusNumber, Port, Value);
}

NETDTECT_API uint32_t NETDTECT_CALL DetectWritePortUchar(uint32_t InterfaceType, uint32_t BusNumber,
                                                         uint32_t Port, uint8_t Value) {
    return netdtect::access_port(&netdtect::PortDevice::write, netdtect::write_slow, InterfaceType,
                                 BusNumber, Port, Value);
}

NETDTECT_API uint32_t NETDTECT_CALL DetectCheckPortUsage(uint32_t InterfaceType, uint32_t BusNumber,
                                                         uint32_t Port, uint32_t Length) {
    try {
        netdtect::Bus* bus = netdtect::bus_in_use;
        if (bus != nullptr && !netdtect::the_trace->enabled()) [[likely]] {
            return bus->check_usage(InterfaceType, BusNumber, Port, Length);
        }
        return netdtect::check_usage_slow(InterfaceType, BusNumber, Port, Length);
    } catch (...) {
        return netdtect::failure_status("DetectCheckPortUsage");
    }
}

NETDTECT_API uint32_t NETDTECT_CALL DetectClaimResource(uint32_t NumberOfResources,
                                                        void* Resources) {
    try {
        const std::span<const NdResourceRecord> records(
            static_cast<const NdResourceRecord*>(Resources), Resources ? NumberOfResources : 0);
        const uint32_t status = netdtect::bus().claim(records);
        if (netdtect::the_trace->enabled()) {
            netdtect::the_trace->add_claim(records, status);
            netdtect::trace_holder(status);
        }
        return status;
    } catch (...) {
        return netdtect::failure_status("DetectClaimResource");
    }
}

}  // extern "C"

// The four platform routines.  They only hand each call to the bus in use and, while the trace
// is on, record it; the buses themselves live one to a file.
#define NETDTECT_BUILDING_LIBRARY 1
#include "../detect/netdtect.h"

#include <span>

#include "platform.h"
#include "trace.h"

namespace netdtect {

namespace {
std::unique_ptr<Bus>& bus_slot() {
    static std::unique_ptr<Bus> slot;
    return slot;
}

// The platform routines run once per port access, so they reach the bus and the trace through
// plain pointers: the bus in use (null until the first call installs the default one) and the
// trace, taken once when the library is loaded.
Bus* bus_in_use = nullptr;
Trace* const the_trace = &trace();

[[gnu::noinline]] Bus& install_default_bus() {
    auto& slot = bus_slot();
    if (!slot) {
        slot = make_default_bus();
    }
    bus_in_use = slot.get();
    return *bus_in_use;
}

inline Bus& bus() {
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
}  // namespace

uint64_t access_count = 0;

Bus& active_bus() {
    return bus();
}

void install_bus(std::unique_ptr<Bus> bus) {
    bus_slot() = std::move(bus);
    bus_in_use = bus_slot().get();
}

}  // namespace netdtect

using netdtect::access_count;

extern "C" {

NETDTECT_API uint32_t NETDTECT_CALL DetectReadPortUchar(uint32_t InterfaceType, uint32_t BusNumber,
                                                        uint32_t Port, uint8_t* Value) {
    ++access_count;
    if (!netdtect::the_trace->enabled()) [[likely]] {
        return netdtect::bus().read(InterfaceType, BusNumber, Port,
                                    Value);  // a plain jump into the bus
    }
    const uint32_t status = netdtect::bus().read(InterfaceType, BusNumber, Port, Value);
    netdtect::the_trace->add(ND_CALL_READ, InterfaceType, BusNumber, Port, *Value, status);
    return status;
}

NETDTECT_API uint32_t NETDTECT_CALL DetectWritePortUchar(uint32_t InterfaceType, uint32_t BusNumber,
                                                         uint32_t Port, uint8_t Value) {
    ++access_count;
    if (!netdtect::the_trace->enabled()) [[likely]] {
        return netdtect::bus().write(InterfaceType, BusNumber, Port,
                                     Value);  // a plain jump into the bus
    }
    const uint32_t status = netdtect::bus().write(InterfaceType, BusNumber, Port, Value);
    netdtect::the_trace->add(ND_CALL_WRITE, InterfaceType, BusNumber, Port, Value, status);
    return status;
}

NETDTECT_API uint32_t NETDTECT_CALL DetectCheckPortUsage(uint32_t InterfaceType, uint32_t BusNumber,
                                                         uint32_t Port, uint32_t Length) {
    const uint32_t status = netdtect::bus().check_usage(InterfaceType, BusNumber, Port, Length);
    if (netdtect::the_trace->enabled()) {
        netdtect::the_trace->add(ND_CALL_USAGE, InterfaceType, BusNumber, Port, Length, status);
        netdtect::trace_holder(status);
    }
    return status;
}

NETDTECT_API uint32_t NETDTECT_CALL DetectClaimResource(uint32_t NumberOfResources,
                                                        void* Resources) {
    const std::span<const NdResourceRecord> records(static_cast<const NdResourceRecord*>(Resources),
                                                    Resources ? NumberOfResources : 0);
    const uint32_t status = netdtect::bus().claim(records);
    if (netdtect::the_trace->enabled()) {
        netdtect::the_trace->add_claim(records, status);
        netdtect::trace_holder(status);
    }
    return status;
}

}  // extern "C"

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
}  // namespace

uint64_t access_count = 0;

Bus& active_bus() {
    auto& slot = bus_slot();
    if (!slot) {
        slot = make_default_bus();
    }
    return *slot;
}

void install_bus(std::unique_ptr<Bus> bus) {
    bus_slot() = std::move(bus);
}

}  // namespace netdtect

using netdtect::access_count;
using netdtect::active_bus;
using netdtect::trace;

extern "C" {

NETDTECT_API uint32_t DetectReadPortUchar(uint32_t InterfaceType, uint32_t BusNumber, uint32_t Port,
                                          uint8_t* Value) {
    ++access_count;
    const uint32_t status = active_bus().read(InterfaceType, BusNumber, Port, Value);
    if (trace().enabled()) {
        trace().add(ND_CALL_READ, InterfaceType, BusNumber, Port, *Value, status);
    }
    return status;
}

NETDTECT_API uint32_t DetectWritePortUchar(uint32_t InterfaceType, uint32_t BusNumber,
                                           uint32_t Port, uint8_t Value) {
    ++access_count;
    const uint32_t status = active_bus().write(InterfaceType, BusNumber, Port, Value);
    if (trace().enabled()) {
        trace().add(ND_CALL_WRITE, InterfaceType, BusNumber, Port, Value, status);
    }
    return status;
}

NETDTECT_API uint32_t DetectCheckPortUsage(uint32_t InterfaceType, uint32_t BusNumber,
                                           uint32_t Port, uint32_t Length) {
    const uint32_t status = active_bus().check_usage(InterfaceType, BusNumber, Port, Length);
    if (trace().enabled()) {
        trace().add(ND_CALL_USAGE, InterfaceType, BusNumber, Port, Length, status);
    }
    return status;
}

NETDTECT_API uint32_t DetectClaimResource(uint32_t NumberOfResources, void* Resources) {
    const std::span<const NdResourceRecord> records(static_cast<const NdResourceRecord*>(Resources),
                                                    Resources ? NumberOfResources : 0);
    const uint32_t status = active_bus().claim(records);
    if (trace().enabled()) {
        trace().add_claim(records, status);
    }
    return status;
}

}  // extern "C"

// Which bus answers the platform routines.  The first platform call without a bus installed
// installs the default one: the machine file named by NETDTECT_MACHINE, else the built-in
// simulated machine.
#ifndef NETDTECT_PLATFORM_H
#define NETDTECT_PLATFORM_H

#include <cstdint>
#include <memory>
#include <string_view>

#include "bus.h"

namespace netdtect {

Bus& active_bus();
void install_bus(std::unique_ptr<Bus> bus);
// Turns the trace on or off; the platform routines' fast path is taken only while it is off.
void enable_trace(bool on);
// Why the last platform call that failed inside the library failed ("DetectClaimResource: out
// of memory"); empty when none has since the bus was installed.
std::string_view last_failure();
// Port reads and writes through the platform routines since the library was loaded or the last
// reset_access_count(), whether or not the trace is on; no bus sees or changes the count.
uint64_t access_count();
void reset_access_count();

// The buses that need no description.
std::unique_ptr<Bus> make_empty_bus();
std::unique_ptr<Bus> make_custom_bus(const NdBusOps& ops, void* context);
// The bus used when nobody has chosen one.
std::unique_ptr<Bus> make_default_bus();

}  // namespace netdtect

#endif  // NETDTECT_PLATFORM_H

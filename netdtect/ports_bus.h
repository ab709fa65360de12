// The real-ports bus (Linux): bytes through the port device, usage and claims answered from the
// kernel's table of claimed I/O ranges.  NdUsePortsBus in control.h is the way in for hosts.
#ifndef NETDTECT_PORTS_BUS_H
#define NETDTECT_PORTS_BUS_H

#include <memory>
#include <string>

#include "bus.h"

namespace netdtect {

// Opens port_device for reading and writing and reads ioports_table.  On failure returns null
// and puts one line for people into *error.
std::unique_ptr<Bus> make_ports_bus(const std::string& port_device,
                                    const std::string& ioports_table, std::string* error);

}  // namespace netdtect

#endif  // NETDTECT_PORTS_BUS_H

// The real-ports bus (Linux): bytes through the port device, usage and claims answered from the
// kernel's table of claimed I/O ranges.  NdUsePortsBus in control.h is the way in for hosts.
#ifndef NETDTECT_PORTS_BUS_H
#define NETDTECT_PORTS_BUS_H

#include <memory>
#include <string>

#include "bus.h"
#include "error.h"

namespace netdtect {

// The files the bus works from.
struct PortsBusFiles {
    std::string port_device = "/dev/port";
    std::string ioports = "/proc/ioports";        // the claimed I/O ranges
    std::string interrupts = "/proc/interrupts";  // the interrupts in use
    std::string dma = "/proc/dma";                // the DMA channels in use
};

// Opens the port device for reading and writing and reads the three tables.  Throws the Error of
// kind Device for a port device that cannot be opened, and the tables' own (ioports_table.h).
std::unique_ptr<Bus> make_ports_bus(const PortsBusFiles& files);

}  // namespace netdtect

#endif  // NETDTECT_PORTS_BUS_H

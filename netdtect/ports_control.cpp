// The real-ports bus for hosts: choose it, or learn in one line why it cannot be used.
#define NETDTECT_BUILDING_LIBRARY 1
#include <exception>
#include <string>
#include <utility>

#include "control.h"
#include "error.h"

#if defined(__linux__)
#include "platform.h"
#include "ports_bus.h"
#endif

using netdtect::Error;
using netdtect::ErrorKind;
using netdtect::report_failure;

// Forwards with null for the interrupts and DMA tables, so those two keep the defaults of
// PortsBusFiles, /proc/interrupts and /proc/dma, while the port device and the I/O table may still
// be replaced.
extern "C" NETDTECT_API int NdUsePortsBus(const char* port_device, const char* ioports_table,
                                          char* error, size_t error_size) {
    return NdUsePortsBusFiles(port_device, ioports_table, nullptr, nullptr, error, error_size);
}

extern "C" NETDTECT_API int NdUsePortsBusFiles(const char* port_device, const char* ioports_table,
                                               const char* interrupts, const char* dma, char* error,
                                               size_t error_size) {
#if !defined(__linux__)
    (void)port_device;
    (void)ioports_table;
    (void)interrupts;
    (void)dma;
    return report_failure(
        Error({.kind = ErrorKind::Other,
               .reason = "the real-ports bus needs Linux (/dev/port and /proc/ioports)"}),
        error, error_size);
#else
    return netdtect::answer_control_call(
        [&] {
            netdtect::PortsBusFiles files;
            // Each argument is paired with the address of the field it replaces. A null argument
            // leaves that field's default alone; an empty string is not null and does replace it.
            for (auto [given, slot] :
                 {std::pair{port_device, &files.port_device},
                  std::pair{ioports_table, &files.ioports},
                  std::pair{interrupts, &files.interrupts}, std::pair{dma, &files.dma}}) {
                if (given != nullptr) {
                    *slot = given;
                }
            }
            // The bus is made before install_bus is entered, so when make_ports_bus throws for a
            // device or a table, nothing is installed by this call.
            netdtect::install_bus(netdtect::make_ports_bus(files));
        },
        [](const char* what) {
            return Error({.kind = ErrorKind::Other,
                          .reason = std::string("cannot set up the real-ports bus: ") + what});
        },
        error, error_size);
#endif
}

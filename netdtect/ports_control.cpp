// The real-ports bus for hosts: choose it, or learn in one line why it cannot be used.
#define NETDTECT_BUILDING_LIBRARY 1
#include <cstdio>
#include <exception>
#include <string>

#include "control.h"
#include "text_out.h"

#if defined(__linux__)
#include "platform.h"
#include "ports_bus.h"
#endif

namespace {
void put_error(const std::string& message, char* error, size_t error_size) {
    netdtect::copy_out(message, error, error_size);
}
}  // namespace

extern "C" NETDTECT_API int NdUsePortsBus(const char* port_device, const char* ioports_table,
                                          char* error, size_t error_size) {
#if !defined(__linux__)
    (void)port_device;
    (void)ioports_table;
    put_error("the real-ports bus needs Linux (/dev/port and /proc/ioports)", error, error_size);
    return 1;
#else
    try {
        std::string message;
        std::unique_ptr<netdtect::Bus> bus = netdtect::make_ports_bus(
            port_device != nullptr ? port_device : "/dev/port",
            ioports_table != nullptr ? ioports_table : "/proc/ioports", &message);
        if (!bus) {
            put_error(message, error, error_size);
            return 1;
        }
        netdtect::install_bus(std::move(bus));
        put_error("", error, error_size);
        return 0;
    } catch (const std::exception& failure) {
        put_error(std::string("cannot set up the real-ports bus: ") + failure.what(), error,
                  error_size);
        return 1;
    }
#endif
}

// Machine selection for hosts and tests: the built-in simulated machine, or one described in a
// machine file.  The default bus is the machine file named by NETDTECT_MACHINE when that is set,
// else the built-in machine.  A NETDTECT_MACHINE file that cannot be loaded is reported with
// one line on stderr, and the empty bus answers instead, so that a host which cannot call this
// interface still learns why it sees no adapters.
#define NETDTECT_BUILDING_LIBRARY 1
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "control.h"
#include "error.h"
#include "platform.h"
#include "sim/machine_file.h"

namespace {

using netdtect::Error;
using netdtect::ErrorKind;
using netdtect::report_failure;

// Loads with load(), installs the machine on success; the bus in use stays on any failure.
// origin names what was loaded, should the library itself fail (out of memory).
template <typename Load>
int install_loaded(Load load, const std::string& origin, const char* file_sort, char* error,
                   size_t error_size) {
    return netdtect::answer_control_call(
        [&] { netdtect::install_bus(load()); },
        [&](const char* what) {
            return Error(
                {.kind = ErrorKind::Other, .path = origin, .reason = what, .file_sort = file_sort});
        },
        error, error_size);
}

int report_nothing_named(const char* what, char* error, size_t error_size) {
    return report_failure(Error({.kind = ErrorKind::Other, .reason = what}), error, error_size);
}

}  // namespace

namespace netdtect {

std::unique_ptr<Bus> make_default_bus() {
    const char* path = std::getenv("NETDTECT_MACHINE");
    try {
        if (path != nullptr && path[0] != '\0') {
            return sim::load_machine_file(path);
        }
        return sim::make_builtin_machine();
    } catch (const std::exception& problem) {
        std::fprintf(stderr, "netdtect: NETDTECT_MACHINE: %s; using an empty bus\n",
                     problem.what());
        return make_empty_bus();
    }
}

}  // namespace netdtect

extern "C" {

NETDTECT_API void NdUseBuiltinMachine(void) {
    try {
        netdtect::install_bus(netdtect::sim::make_builtin_machine());
    } catch (const std::exception&) {
        NdUseEmptyBus();
    }
}

NETDTECT_API int NdLoadMachineFile(const char* path, char* error, size_t error_size) {
    if (path == nullptr) {
        return report_nothing_named("no machine file named", error, error_size);
    }
    return install_loaded([&] { return netdtect::sim::load_machine_file(path); }, path,
                          "machine file", error, error_size);
}

NETDTECT_API int NdLoadMachineText(const char* text, size_t length, const char* origin, char* error,
                                   size_t error_size) {
    if (text == nullptr) {
        return report_nothing_named("no machine description given", error, error_size);
    }
    const std::string name = origin != nullptr ? origin : "<text>";
    return install_loaded(
        [&] { return netdtect::sim::load_machine_text(std::string_view(text, length), name); },
        name, "machine description", error, error_size);
}

}  // extern "C"

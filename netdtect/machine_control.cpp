// Machine selection for hosts and tests.  Until simulated machines exist, every machine request
// is refused and the empty bus stands in.
#define NETDTECT_BUILDING_LIBRARY 1
#include <cstdio>

#include "control.h"
#include "platform.h"

namespace {
int refuse(char* error, size_t error_size) {
    if (error != nullptr && error_size > 0) {
        std::snprintf(error, error_size, "simulated machines are not available in this build");
    }
    return 1;
}
}  // namespace

namespace netdtect {
std::unique_ptr<Bus> make_default_bus() {
    return make_empty_bus();
}
}  // namespace netdtect

extern "C" {

NETDTECT_API void NdUseBuiltinMachine(void) {
    NdUseEmptyBus();
}

NETDTECT_API int NdLoadMachineFile(const char*, char* error, size_t error_size) {
    return refuse(error, error_size);
}

NETDTECT_API int NdLoadMachineText(const char*, size_t, const char*, char* error,
                                   size_t error_size) {
    return refuse(error, error_size);
}

}  // extern "C"

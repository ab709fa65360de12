// The real-ports bus: not available in this build yet.
#define NETDTECT_BUILDING_LIBRARY 1
#include <cstdio>

#include "control.h"

extern "C" NETDTECT_API int NdUsePortsBus(const char*, const char*, char* error,
                                          size_t error_size) {
    if (error != nullptr && error_size > 0) {
        std::snprintf(error, error_size, "the real-ports bus is not available in this build");
    }
    return 1;
}

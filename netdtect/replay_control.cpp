// Replay of recordings: not available in this build yet.
#define NETDTECT_BUILDING_LIBRARY 1
#include <cstdio>

#include "control.h"

extern "C" {

NETDTECT_API int NdLoadRecording(const char*, char* error, size_t error_size) {
    if (error != nullptr && error_size > 0) {
        std::snprintf(error, error_size, "replay of recordings is not available in this build");
    }
    return 1;
}

NETDTECT_API int NdReplayFailure(char* message, size_t size) {
    if (message != nullptr && size > 0) {
        message[0] = '\0';
    }
    return 0;
}

}  // extern "C"

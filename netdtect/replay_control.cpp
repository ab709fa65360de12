// Recordings for hosts: write the trace as a recording, load a recording as the bus, and learn
// whether the replay went as recorded.
#define NETDTECT_BUILDING_LIBRARY 1
#include <exception>
#include <string>

#include "control.h"
#include "platform.h"
#include "read_file.h"
#include "recording.h"
#include "replay_bus.h"
#include "text_out.h"
#include "trace.h"

using netdtect::report_failure;

extern "C" {

NETDTECT_API size_t NdRecordingFormat(const char* producer, uint32_t interface_type,
                                      uint32_t bus_number, char* buffer, size_t size) {
    const std::string who =
        producer != nullptr ? std::string(producer) : netdtect::active_bus().description();
    const std::string text = netdtect::format_recording_header(interface_type, bus_number, who) +
                             "\n" + netdtect::trace().format();
    return netdtect::copy_out(text, buffer, size);
}

NETDTECT_API int NdLoadRecording(const char* path, char* error, size_t error_size) {
    try {
        if (path == nullptr) {
            return report_failure("no recording named", error, error_size);
        }
        std::string text;
        if (const auto failure = netdtect::read_file(path, &text, netdtect::kRecordingLimit)) {
            return report_failure(
                std::string("cannot read recording ") + path + ": " + netdtect::describe(*failure),
                error, error_size);
        }
        std::string message;
        auto recording = netdtect::parse_recording(text, path, &message);
        if (!recording) {
            return report_failure(message, error, error_size);
        }
        netdtect::install_bus(netdtect::make_replay_bus(std::move(*recording), path));
        return netdtect::report_success(error, error_size);
    } catch (const std::exception& failure) {
        return report_failure(std::string("cannot load recording ") + path + ": " + failure.what(),
                              error, error_size);
    }
}

NETDTECT_API int NdReplayFailure(char* message, size_t size) {
    const auto failure = netdtect::replay_failure(netdtect::active_bus());
    netdtect::copy_out(failure.value_or(""), message, size);
    return failure ? 1 : 0;
}

}  // extern "C"

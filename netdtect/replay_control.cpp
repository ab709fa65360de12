// Recordings for hosts: write the trace as a recording, load a recording as the bus, and learn
// whether the replay went as recorded.
#define NETDTECT_BUILDING_LIBRARY 1
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "control.h"
#include "platform.h"
#include "recording.h"
#include "replay_bus.h"
#include "text_out.h"
#include "trace.h"

namespace {

void put_text(std::string_view text, char* buffer, size_t size) {
    netdtect::copy_out(text, buffer, size);
}

}  // namespace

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
            put_text("no recording named", error, error_size);
            return 1;
        }
        std::error_code ignored;
        if (std::filesystem::is_directory(path, ignored)) {
            put_text(std::string("cannot read recording ") + path + ": it is a directory", error,
                     error_size);
            return 1;
        }
        std::ifstream file(path, std::ios::binary);
        if (!file) {
            put_text(std::string("cannot read recording ") + path + ": " + std::strerror(errno),
                     error, error_size);
            return 1;
        }
        std::ostringstream content;
        content << file.rdbuf();
        if (file.bad()) {
            put_text(std::string("cannot read recording ") + path, error, error_size);
            return 1;
        }
        std::string message;
        auto recording = netdtect::parse_recording(content.str(), path, &message);
        if (!recording) {
            put_text(message, error, error_size);
            return 1;
        }
        netdtect::install_bus(netdtect::make_replay_bus(std::move(*recording), path));
        put_text("", error, error_size);
        return 0;
    } catch (const std::exception& failure) {
        put_text(std::string("cannot load recording ") + path + ": " + failure.what(), error,
                 error_size);
        return 1;
    }
}

NETDTECT_API int NdReplayFailure(char* message, size_t size) {
    const auto failure = netdtect::replay_failure(netdtect::active_bus());
    put_text(failure.value_or(""), message, size);
    return failure ? 1 : 0;
}

}  // extern "C"

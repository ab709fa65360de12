// Recordings for hosts: write the trace as a recording, load a recording as the bus, and learn
// whether the replay went as recorded.
#define NETDTECT_BUILDING_LIBRARY 1
#include <exception>
#include <string>
#include <vector>

#include "control.h"
#include "error.h"
#include "platform.h"
#include "read_file.h"
#include "recording.h"
#include "replay_bus.h"
#include "text_out.h"
#include "trace.h"

using netdtect::Error;
using netdtect::ErrorKind;
using netdtect::report_failure;

namespace {

// Reads and parses the recording at path and hands it to use; the answer of a control routine:
// 0, or non-zero with the failure kept for NdLastError and copied into error.
template <typename Use>
int with_recording(const char* path, char* error, size_t error_size, Use use) {
    // A null path is answered here because both the parser's origin and the error's path are built
    // from it, and neither can be made from a null pointer.
    if (path == nullptr) {
        return report_failure(Error({.kind = ErrorKind::Other, .reason = "no recording named"}),
                              error, error_size);
    }
    return netdtect::answer_control_call(
        [&] {
            const std::string text =
                netdtect::read_file(path, netdtect::kRecordingLimit, "recording");
            // The callback runs inside the guarded call, after the whole text has parsed, so a
            // failed read or parse never reaches it and its own exceptions take the same route as
            // theirs.
            use(netdtect::parse_recording(text, path));
        },
        [&](const char* what) {
            return Error(
                {.kind = ErrorKind::Other, .path = path, .reason = what, .file_sort = "recording"});
        },
        error, error_size);
}

}  // namespace

extern "C" {

// Writes the version 1 form: no program, command, held or machine lines, so a replay of it takes
// the header's bus as the machine's home.
NETDTECT_API size_t NdRecordingFormat(const char* producer, uint32_t interface_type,
                                      uint32_t bus_number, char* buffer, size_t size) {
    // Only null asks the bus for its description; an empty producer is kept as given. On a replay
    // bus the description is the recorded producer, so formatting again keeps that name.
    const std::string who =
        producer != nullptr ? std::string(producer) : netdtect::active_bus().description();
    const std::string text = netdtect::format_recording_header(interface_type, bus_number, who) +
                             "\n" + netdtect::trace().format();
    return netdtect::copy_out(text, buffer, size);
}

// Call this while the bus of the run is still active: holders and home are asked of it now, not
// remembered from the run.
NETDTECT_API size_t NdRecordingFormatRun(const char* producer, uint32_t interface_type,
                                         uint32_t bus_number, const char* program,
                                         const char* const* command, size_t command_words,
                                         char* buffer, size_t size) {
    const std::string who =
        producer != nullptr ? std::string(producer) : netdtect::active_bus().description();
    std::vector<std::string> words;
    // A null command gives no words, whatever the count says. A null word keeps its place as an
    // empty one, so {"verify", null} is written as "verify _".
    for (size_t i = 0; command != nullptr && i < command_words; ++i) {
        words.emplace_back(command[i] != nullptr ? command[i] : "");
    }
    // The header comes without its last newline, hence the one added before the machine line; the
    // trace's call lines must follow both.
    const std::string text =
        netdtect::format_recording_header(interface_type, bus_number, who,
                                          program != nullptr ? program : "", words,
                                          netdtect::active_bus().held_resources()) +
        "\n" + netdtect::format_recording_machine(netdtect::active_bus().home()) + "\n" +
        netdtect::trace().format();
    return netdtect::copy_out(text, buffer, size);
}

NETDTECT_API int NdReplayHeader(NdRecordingHeader* header) {
    // The pointer leads into the replay bus itself, so it is good only while that bus lives.
    const netdtect::Recording* recording = netdtect::active_bus().replayed_recording();
    if (recording == nullptr || header == nullptr) {
        return 1;
    }
    *header = {recording->version, recording->interface_type, recording->bus_number,
               static_cast<uint32_t>(recording->command.size())};
    return 0;
}

NETDTECT_API size_t NdReplayProgram(char* buffer, size_t size) {
    const netdtect::Recording* recording = netdtect::active_bus().replayed_recording();
    // Empty both without a replay and for a version 1 recording; NdReplayHeader tells the two
    // apart.
    return netdtect::copy_out(recording != nullptr ? recording->program : "", buffer, size);
}

NETDTECT_API size_t NdReplayCommandWord(size_t index, char* buffer, size_t size) {
    const netdtect::Recording* recording = netdtect::active_bus().replayed_recording();
    // An index past the end gives empty text, not an error: with three words, index 3 answers "".
    // The count comes from NdReplayHeader.
    if (recording == nullptr || index >= recording->command.size()) {
        return netdtect::copy_out("", buffer, size);
    }
    return netdtect::copy_out(recording->command[index], buffer, size);
}

NETDTECT_API int NdLoadRecording(const char* path, char* error, size_t error_size) {
    return with_recording(path, error, error_size, [&](netdtect::Recording recording) {
        // Reached only with a parsed recording, so a bad file leaves the active bus in place.
        netdtect::install_bus(netdtect::make_replay_bus(std::move(recording), path));
    });
}

NETDTECT_API int NdTraceLoadRecording(const char* path, char* error, size_t error_size) {
    return with_recording(path, error, error_size, [&](netdtect::Recording recording) {
        // Everything that can fail comes before the bus and the trace change.
        netdtect::Trace loaded;
        // Must precede the move of the recording into the replay bus below.
        loaded.load(recording);
        // The whole trace object is replaced at the end, so its on or off state is carried over
        // first.
        loaded.enable(netdtect::trace().enabled());
        netdtect::install_bus(netdtect::make_replay_bus(std::move(recording), path));
        netdtect::trace() = std::move(loaded);
    });
}

// Ask after the run has ended, since calls not yet played count as a failure too: with 7 of 10
// played, it returns 1 and names the line of the eighth.
NETDTECT_API int NdReplayFailure(char* message, size_t size) {
    const auto failure = netdtect::active_bus().replay_failure();
    netdtect::copy_out(failure.value_or(""), message, size);
    return failure ? 1 : 0;
}

}  // extern "C"

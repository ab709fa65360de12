// A recording: the platform calls of one run, in order, with what each call answered.  The text
// form is described in docs/recording-format.md; the trace writes the call lines (trace.cpp) and
// this parser reads them back, with the line of every call kept for the messages of a replay.
#ifndef NETDTECT_RECORDING_H
#define NETDTECT_RECORDING_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bus.h"
#include "control.h"

namespace netdtect {

// The only version of the text form that this build reads and writes.
inline constexpr uint32_t kRecordingVersion = 1;
// The first word of a recording.
inline constexpr std::string_view kRecordingMagic = "tarqdet-recording";

struct RecordedCall {
    // ND_CALL_READ, ND_CALL_WRITE, ND_CALL_USAGE or ND_CALL_CLAIM.
    uint32_t kind = 0;
    uint32_t interface_type = 0;
    uint32_t bus_number = 0;
    uint32_t port = 0;
    // The byte read or written, or the length of a usage check; unused for claims.
    uint32_t value = 0;
    uint32_t status = 0;
    // The claim's records; empty for the other kinds.
    std::vector<NdResourceRecord> records;
    // Who held what a refused usage check or claim ran into, when the machine named it.
    std::optional<Holder> holder;
    // 1-based line of the recording that holds this call.
    size_t line = 0;
};

struct Recording {
    uint32_t version = kRecordingVersion;
    // The bus the recorded command examined.
    uint32_t interface_type = 0;
    uint32_t bus_number = 0;
    // What produced the recording, free text for people.
    std::string producer;
    std::vector<RecordedCall> calls;
    // Line of the end line.
    size_t end_line = 0;
};

// Reads a recording.  On failure returns nothing and puts one line into *error:
// "<origin>:<line>: <what is wrong>".
std::optional<Recording> parse_recording(std::string_view text, std::string_view origin,
                                         std::string* error);

// The header line (without its newline) for a recording of calls on the given bus.  What the
// line cannot hold as itself ('#', '\', control characters, DEL, spaces at either end) is
// written escaped, "\xHH" or "\\", and parse_recording reads the producer back exactly.
std::string format_recording_header(uint32_t interface_type, uint32_t bus_number,
                                    std::string_view producer);

// A recorded call as the trace prints it: its whole line, or only its arguments.
std::string format_recorded_line(const RecordedCall& call);
std::string format_recorded_arguments(const RecordedCall& call);

}  // namespace netdtect

#endif  // NETDTECT_RECORDING_H

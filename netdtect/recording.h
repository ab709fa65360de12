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
#include "error.h"

namespace netdtect {

// The versions of the text form.  Version 1 headers name the bus and the producer only; version 2
// headers also name the program that made the calls and the command that ran, so that a replay
// can repeat the run by itself; version 3 headers also carry what the machine's bus knew to be
// held by others (`held` lines: the interrupt lines and DMA channels, the ports), so that a
// replay can check the adapters' IRQ and DMA against the same holders.  This build reads all
// three and writes version 3 whenever it is given the command.
inline constexpr uint32_t kRecordingVersion1 = 1;
inline constexpr uint32_t kRecordingVersion2 = 2;
inline constexpr uint32_t kRecordingVersion = 3;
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
    // Version 2: the program and its version ("tarqdet 1.0.0"), and the command that ran as the
    // words a person types ("verify", "DOZE16", "IOADDR=0xa20", ..., "--bus", "isa").  Empty in
    // version 1.
    std::string program;
    std::vector<std::string> command;
    // Version 3: what the bus knew to be held by others when the run ended; empty before.
    std::vector<HeldResource> held;
    // The `machine` line (versions 2 and 3): the one bus the recorded machine's adapters answer on,
    // or none for a machine that answers every bus alike (the real ports), so that a replay
    // describes the machine as the live run did.  Without the line (older recordings) the header's
    // bus.
    bool machine_named = false;
    std::optional<Bus::Home> machine;
    std::vector<RecordedCall> calls;
    // Line of the end line.
    size_t end_line = 0;
};

// Reads a recording.  Throws the Error of kind Content, the origin as its path, with the line of
// the recording that is wrong: "<origin>:<line>: <what is wrong>".
Recording parse_recording(std::string_view text, std::string_view origin);

// The header line (without its newline) for a recording of calls on the given bus.  What the
// line cannot hold as itself ('#', '\', control characters, DEL, spaces at either end) is
// written escaped, "\xHH" or "\\", and parse_recording reads the producer back exactly.
std::string format_recording_header(uint32_t interface_type, uint32_t bus_number,
                                    std::string_view producer);
// The header of version 2: the line above with version 2, then the `program` and `command`
// lines (without the last newline).  A command word cannot hold a space, '#' or a control
// character; those are replaced by '_', and an empty word is written as '_'.
std::string format_recording_header(uint32_t interface_type, uint32_t bus_number,
                                    std::string_view producer, std::string_view program,
                                    const std::vector<std::string>& command);
// The header of version 3: the two lines above under version 3, then the `held` lines of
// format_held_lines (without the last newline).
std::string format_recording_header(uint32_t interface_type, uint32_t bus_number,
                                    std::string_view producer, std::string_view program,
                                    const std::vector<std::string>& command,
                                    const std::vector<HeldResource>& held);

// The `held` lines of a version 3 header, one per entry, each ended by a newline ("" for none):
// `held ports|irq|dma FIRST-LAST depth DEPTH source SOURCE by OWNER`.  The source is written as
// a command word is, the owner as the producer is, and parse_recording reads both back exactly.
// Entries of another kind are left out.
std::string format_held_lines(const std::vector<HeldResource>& held);

// The `machine` line of a header of version 2 or 3 (without its newline): "machine TYPE/NUMBER", or
// "machine none" for a machine with no bus of its own.
std::string format_recording_machine(const std::optional<Bus::Home>& machine);

// A recorded call as the trace prints it: its whole line, or only its arguments.
std::string format_recorded_line(const RecordedCall& call);
std::string format_recorded_arguments(const RecordedCall& call);

}  // namespace netdtect

#endif  // NETDTECT_RECORDING_H

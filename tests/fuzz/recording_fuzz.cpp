// Recordings: any bytes, read as a recording through the bounded reader.  A refusal names the
// file and a line of it; a recording that reads is written again (header and calls) and must
// read back the same, its producer to the byte.
#include <string>

#include "file_input.h"
#include "read_file.h"
#include "recording.h"
#include "text_out.h"

using tarqdet_fuzz::InputFile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = InputFile(data, size);
    // The input is a regular file well under the cap: it always reads.
    const std::string text = netdtect::read_file(path, netdtect::kRecordingLimit);
    std::optional<netdtect::Recording> recording;
    try {
        recording = netdtect::parse_recording(text, "fuzz");
    } catch (const netdtect::Error& error) {
        const std::string message = error.what();
        FUZZ_CHECK(error.kind() == netdtect::ErrorKind::Content, message);
        FUZZ_CHECK(message.rfind("fuzz:", 0) == 0, message);
        return 0;
    }
    std::string again = netdtect::format_recording_header(
                            recording->interface_type, recording->bus_number, recording->producer) +
                        "\n";
    for (const netdtect::RecordedCall& call : recording->calls) {
        again += netdtect::format_recorded_line(call) + "\n";
    }
    again += "end calls " + netdtect::hex(recording->calls.size()) + "\n";
    std::optional<netdtect::Recording> reread;
    try {
        reread = netdtect::parse_recording(again, "again");
    } catch (const netdtect::Error& error) {
        FUZZ_CHECK(false, std::string(error.what()));
    }
    FUZZ_CHECK(reread->producer == recording->producer, reread->producer);
    FUZZ_CHECK(reread->calls.size() == recording->calls.size());
    for (size_t i = 0; i < reread->calls.size(); ++i) {
        const netdtect::RecordedCall& a = recording->calls[i];
        const netdtect::RecordedCall& b = reread->calls[i];
        FUZZ_CHECK(a.kind == b.kind && a.interface_type == b.interface_type &&
                   a.bus_number == b.bus_number && a.port == b.port && a.value == b.value &&
                   a.status == b.status && a.records.size() == b.records.size());
    }
    return 0;
}

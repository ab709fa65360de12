// What a run asks of the module: the command, its arguments, and the options that change what
// the module is asked (--type, --test, --identify, the bus).  A recording names the request it was
// made for, so that --replay FILE alone repeats the run; the options a person adds may repeat the
// recorded request or change only the output.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "commands/claim.h"
#include "commands/table.h"
#include "session/adapter.h"
#include "session/bus.h"

namespace tarqdet {

struct RunRequest {
    std::string command;  // "" when none was named
    std::string verify_type;
    std::vector<std::string> arguments;          // as typed
    std::optional<Configuration> configuration;  // verify's settings, read
    std::vector<ClaimRange> ranges;              // claim's ranges, read
    std::string only_type;
    bool test_only = false;
    bool identify = false;
    bool verbose = false;  // the output only: never recorded
    bool explain = false;  // the output only: never recorded
    BusChoice bus;
};

// Reads the values of a command line (numbers, ranges, the bus).  Throws a Failure for a value
// that does not read.
RunRequest read_request(const CommandLine& line);

// The request a recording names: its command read back with the parser of the command line, and
// its bus.  A recording of format version 1 names only its bus.
RunRequest recorded_request(const RecordedRun& run, const std::string& path);

// Fills what the person left out from the recording, and refuses, with both values, what
// contradicts it: another command, type, configuration, ranges, --test, --identify or bus.
void take_recorded(RunRequest& request, const RunRequest& recorded, const std::string& path);

// Throws a Failure when no command is named, verify lacks its type, or -v is given to another
// command than detect.  Hands back the command named.
const Command& check_complete(const RunRequest& request);

// The request as the words a person types, for the recording's header (the bus stands in the
// header's first line).
std::vector<std::string> request_words(const RunRequest& request);

}  // namespace tarqdet

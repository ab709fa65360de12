// What a run asks of the module: the command, its arguments, and the options that change what
// the module is asked (--type, --test, --identify, the bus).  A recording names the request it was
// made for, so that --replay FILE alone repeats the run; the options a person adds may repeat the
// recorded request or change only the output.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "commands/claim.h"
#include "commands/table.h"
#include "session/adapter.h"
#include "session/bus.h"

namespace tarqdet {

// One request, from the words typed to the values read: the parser of the command line fills
// the first part, read_request the second.
struct Request {
    // As typed.
    std::string command;                 // a name from the table of commands; "" for none
    std::string verify_type;             // verify's TYPE
    std::vector<std::string> arguments;  // verify's settings or claim's ranges
    std::string only_type;               // --type of detect and claim
    bool test_only = false;              // claim --test
    bool verbose = false;                // detect -v: the table of candidate pairs; never recorded
    bool identify = false;               // verify --identify: also search for every type
    bool explain = false;                // detect and verify --explain; never recorded
    std::string html;                    // --html FILE of detect and verify: the resource page
    CommonOptions common;
    BusOptions bus_options;
    // Read by read_request.
    std::optional<Configuration> configuration;  // verify's settings
    std::vector<ClaimRange> ranges;              // claim's ranges
    BusChoice bus;
};

// Reads the values of the words typed (numbers, ranges, the bus).  Throws a Failure for a value
// that does not read.
void read_request(Request& request);

// The request a recording names: its command read back with the parser of the command line, and
// its bus.  A recording of format version 1 names only its bus.
Request recorded_request(const RecordedRun& run, const std::string& path);

// Fills what the person left out from the recording, and refuses, with both values, what
// contradicts it: another command, type, configuration, ranges, --test, --identify or bus.
void take_recorded(Request& request, const Request& recorded, const std::string& path);

// Throws a Failure when no command is named, verify lacks its type, or -v is given to another
// command than detect.  Hands back the command named.
const Command& check_complete(const Request& request);

// The request as the words a person types, for the recording's header (the bus stands in the
// header's first line).
std::vector<std::string> request_words(const Request& request);

}  // namespace tarqdet

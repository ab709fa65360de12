// The host's commands, in one table: each command's name, the line --help shows for it, the
// options it adds to the command line and what it runs.  The parser, --help and every message
// that lists the commands take the names from here, in the table's order.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "output/json.h"

#include "session/bus.h"
#include "session/failure.h"
#include "session/module.h"
#include "session/output_file.h"
#include "session/trace.h"
#include "session/types.h"

namespace CLI {
class App;
}

namespace tarqdet {

struct Request;
struct Request;

// What a command's run is handed once its request is read and checked, the module is loaded and
// its types are listed.  A command that reaches a bus opens it with open_bus and hands it back
// with close_bus, which leaves the calls made in between in calls.
struct CommandRun {
    const Request& request;
    const BusOptions& bus_options;
    const ModuleExports& api;  // exports that note which one made each platform call
    const std::vector<TypeInfo>& types;
    bool json;              // the report is printed as the JSON document, else as text
    TraceCapture& trace;    // shown with --trace, written by --record, read for the reports
    OutputFile* record_to;  // --record's file, made before anything was run; or none
    std::vector<TraceEntry> calls = {};  // the calls of the command, once it stopped the trace
    bool show_trace = false;             // --trace: the calls are printed after the report
    OutputFile* html_to = nullptr;       // --html's file, made before anything was run; or none

    // Installs the bus the request names and traces every platform call from here on.
    MachineInfo open_bus();
    // The calls of the command are in; the bus says whether they can be trusted, and the
    // recording is written.
    void close_bus(const MachineInfo& machine);
};

// A command's report, in the one form that is printed.
struct CommandOutput {
    Json json;         // the report's keys of the JSON document, with --json
    std::string text;  // the text report, without --json
    int status = kExitOk;
    std::string nothing_searched;  // the line for standard error when the exit status is 3
    bool trace_shown = false;      // the text shows every call already (--explain --trace)
    std::string html;              // with --html: the resource page (output/html_page.h)
};

// Renders a command's report only in the form that is printed: the JSON document or the text.
template <typename Report, typename ToJson, typename ToText>
CommandOutput render(bool json, const Report& report, ToJson to_json, ToText to_text) {
    CommandOutput output;
    if (json) {
        output.json = to_json(report);
    } else {
        output.text = to_text(report);
    }
    return output;
}

struct Command {
    std::string_view name;
    std::string_view summary;  // its line under "Subcommands:" in --help
    // Whether it reaches a bus: it takes the bus options, --record and --replay, and traces the
    // calls from the bus it opens.  Else it asks the module only for its own tables, and the
    // trace covers every call of the run.
    bool reaches_bus;
    // Adds the command's own options to its subcommand (the common options and, for a command
    // that reaches a bus, the bus options are added already); none when it has none.
    void (*set_up)(CLI::App& command, Request& line);
    CommandOutput (*run)(CommandRun& run);
    // Whether it needs the module: a command that reads a recording only does not load it, and
    // its run gets no exports and no types.
    bool loads_module = true;
};

// Every command, in the order --help lists them.
std::span<const Command> commands();

// The command of this name, or none.
const Command* find_command(std::string_view name);

// The names as a sentence lists them: "types, detect, verify and claim"; with bus_only, those of
// the commands that reach a bus only.
std::string command_names(bool bus_only = false);

// What follows a missing or unknown command in its message: "(the commands are types, ...);
// see tarqdet --help".
std::string command_list_hint();

// The message for a word that names no command: "unknown command 'x' (the commands are ...);
// see tarqdet --help".
std::string unknown_command(std::string_view word);

}  // namespace tarqdet

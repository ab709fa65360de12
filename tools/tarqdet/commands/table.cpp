// The table of commands: each one's name, summary, options and run, in the order --help
// lists them, and the messages that name them.
#include "commands/table.h"

#include <algorithm>
#include <array>

#include <CLI/CLI.hpp>

#include "command_line.h"
#include "commands/claim.h"
#include "commands/detect.h"
#include "commands/explain.h"
#include "commands/types.h"
#include "commands/verify.h"
#include "request.h"

namespace tarqdet {

namespace {

// Defines the commands as one constexpr array that the lookup and listing functions below walk, so
// an entry added there is found by name and appears in the messages without further changes. It
// also gives CommandRun its two bus steps, which a command calls in order: open_bus selects the
// bus and starts the trace, and close_bus ends the trace and finishes with the bus.
constexpr const char* kClaimSummary =
    "Claim the I/O port ranges of the adapters found, or the ranges given (exit 1 on any "
    "conflict or refusal).  Claims last only while tarqdet runs: they end when it exits";

// A null set_up means no options of its own, so a caller must test the pointer before using it.
// Entries that do not set loads_module keep its default, true; types therefore loads the module
// although it reaches no bus.
constexpr std::array kCommands = {
    Command{.name = "types",
            .summary = "List the adapter types and their parameters",
            .reaches_bus = false,
            .set_up = nullptr,
            .run = types_run},
    Command{.name = "detect",
            .summary = "Search the bus for adapters and show each one's I/O base, IRQ and DMA",
            .reaches_bus = true,
            .set_up = detect_options,
            .run = detect_run},
    Command{.name = "verify",
            .summary = "Check whether the hardware matches a configuration (exit 1 if not)",
            .reaches_bus = true,
            .set_up = verify_options,
            .run = verify_run},
    Command{.name = "claim",
            .summary = kClaimSummary,
            .reaches_bus = true,
            .set_up = claim_options,
            .run = claim_run},
    Command{.name = "explain",
            .summary = "Explain a recording's platform calls, each by the step of the port "
                       "dialogue it belongs to, with a verdict for each pair probed (exit 1 where "
                       "the calls leave the dialogue); the module is not loaded",
            .reaches_bus = false,
            .set_up = explain_options,
            .run = explain_run,
            .loads_module = false},
};

}  // namespace

MachineInfo CommandRun::open_bus() {
    MachineInfo machine = select_bus(bus_options, request.bus);
    // Started only once the bus is selected, so that the trace covers what the command does on
    // that bus.
    trace.start();
    return machine;
}

void CommandRun::close_bus(const MachineInfo& machine) {
    // Stopped before finish_bus, so the calls kept for the reports end with the command's own
    // work.
    calls = trace.stop();
    finish_bus(bus_options, machine, request_words(request), record_to);
}

std::span<const Command> commands() {
    return kCommands;
}

const Command* find_command(std::string_view name) {
    const auto found =
        std::find_if(kCommands.begin(), kCommands.end(),
                     [name](const Command& command) { return command.name == name; });
    // The pointer leads into the static table, so it stays valid for the whole run and must not be
    // freed.
    return found == kCommands.end() ? nullptr : &*found;
}

std::string command_names(bool bus_only) {
    std::vector<std::string_view> names;
    for (const Command& command : kCommands) {
        if (command.reaches_bus || !bus_only) {
            names.push_back(command.name);
        }
    }
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        // No separator precedes the first name and " and " precedes the last: with bus_only the
        // result is "detect, verify and claim".
        text += i == 0 ? "" : i + 1 == names.size() ? " and " : ", ";
        text += names[i];
    }
    return text;
}

std::string command_list_hint() {
    return "(the commands are " + command_names() + "); see tarqdet --help";
}

std::string unknown_command(std::string_view word) {
    return "unknown command '" + std::string(word) + "' " + command_list_hint();
}

}  // namespace tarqdet

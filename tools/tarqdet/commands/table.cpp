#include "commands/table.h"

#include <algorithm>
#include <array>

#include <CLI/CLI.hpp>

#include "command_line.h"
#include "commands/claim.h"
#include "commands/detect.h"
#include "commands/explain.h"
#include "commands/page_from_report.h"
#include "commands/verify.h"
#include "request.h"
#include "session/adapter.h"

namespace tarqdet {

namespace {

constexpr const char* kClaimSummary =
    "Claim the I/O port ranges of the adapters found, or the ranges given (exit 1 on any "
    "conflict or refusal).  Claims last only while tarqdet runs: they end when it exits";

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

std::vector<uint32_t> candidate_bases(const std::vector<TypeInfo>& types) {
    std::vector<uint32_t> bases;
    for (const TypeInfo& type : types) {
        for (const ParameterInfo& parameter : type.parameters) {
            if (parameter.name == "IOADDR") {
                for (int32_t value : parameter.values) {
                    bases.push_back(static_cast<uint32_t>(value));
                }
            }
        }
    }
    return bases;
}

// --- types: the module's own tables; its trace holds the static queries of listing them -----

CommandOutput types_run(CommandRun& run) {
    run.calls = run.trace.stop();
    return render(
        run.json, run.types,
        [](const std::vector<TypeInfo>& types) {
            return Json{{"types", types_to_json(types)}};
        },
        format_types_text);
}

// --- detect ----------------------------------------------------------------------------------

void detect_options(CLI::App& command, CommandLine& line) {
    command.add_option("--type", line.only_type, "Search for this adapter type only")
        ->type_name("DOZE16|VODU32");
    command.add_flag("-v,--verbose", line.verbose,
                     "Also show what happened at each of the eight candidate base pairs: found, "
                     "probed with nothing answering, or left alone because a range is in use "
                     "(and who holds it)");
    add_explain_option(command, line);
    add_html_option(command, line);
}

CommandOutput detect_run(CommandRun& run) {
    const auto chosen = choose_types(run.types, run.request.only_type);
    const MachineInfo machine = run.open_bus();
    auto report = run_detect(run.api, machine, chosen);
    run.close_bus(machine);
    add_pair_reports(report, run.calls);
    add_conflicts(report);
    report.verbose = run.request.verbose;
    const int status = detect_exit_status(report);
    std::string nothing_searched;
    if (status == kExitNothingSearched) {
        nothing_searched = nothing_searched_text(report);
    }
    CommandOutput output = render(run.json, report, detect_to_json, format_detect_text);
    if (run.html_to != nullptr) {
        output.html = render_resource_page(detect_page(report));
    }
    output.status = status;
    output.nothing_searched = std::move(nothing_searched);
    add_explanation(output, run, std::nullopt);
    return output;
}

// --- verify ----------------------------------------------------------------------------------

void verify_options(CLI::App& command, CommandLine& line) {
    command.add_option("TYPE", line.verify_type, "Adapter type, DOZE16 or VODU32");
    command.add_option("SETTING", line.arguments,
                       "IOADDR=BASE IRQ=N [DMA=N|none]: base 0 to 0xffff, IRQ 0 to 15, DMA 0 to "
                       "7, none or 255");
    command.add_flag("--identify", line.identify,
                     "Also search the bus for every type to tell which type answers at the base "
                     "(this probes every candidate pair, not only the verified one)");
    add_explain_option(command, line);
    command.add_flag("-v,--verbose", line.verbose,
                     "With --explain: also show each step's window words and test iterations");
    add_html_option(command, line);
}

CommandOutput verify_run(CommandRun& run) {
    VerifyRequest verify;
    verify.type = choose_types(run.types, run.request.verify_type).front();
    verify.configuration = *run.request.configuration;
    const MachineInfo machine = run.open_bus();
    // --identify searches for every type the module lists, at each base it names.
    auto report = run_verify(run.api, machine, verify, choose_types(run.types, ""),
                             candidate_bases(run.types), run.request.identify);
    run.close_bus(machine);
    add_pair_report(report, run.calls);
    add_conflicts(report);
    CommandOutput output = render(run.json, report, verify_to_json, format_verify_text);
    if (run.html_to != nullptr) {
        output.html = render_resource_page(verify_page(report, run.calls));
    }
    // Left alone because a range is in use (exit 3): the report itself says so.
    output.status = verify_exit_status(report);
    add_explanation(output, run, run.request.configuration);
    return output;
}

// --- claim -----------------------------------------------------------------------------------

void claim_options(CLI::App& command, CommandLine& line) {
    command.add_option("RANGE", line.arguments,
                       "Port ranges to claim instead of the adapters' ranges: START-END (as "
                       "printed), START:LENGTH or START+LENGTH, decimal unless 0x; irq:N and "
                       "dma:N claim an interrupt line or a DMA channel; at most 256 in one run");
    command.add_option("--type", line.only_type, "Claim for adapters of this type only")
        ->type_name("DOZE16|VODU32");
    command.add_flag("--test", line.test_only,
                     "Only test whether each claim would be granted alone: the module gives each "
                     "test claim back at once, so ranges given that overlap one another are "
                     "named below the table");
}

CommandOutput claim_run(CommandRun& run) {
    const auto chosen = choose_types(run.types, run.request.only_type);
    const MachineInfo machine = run.open_bus();
    std::vector<Adapter> adapters;
    std::vector<ClaimRange> ranges = run.request.ranges;
    const bool from_search = ranges.empty();
    if (from_search) {
        adapters = search_adapters(run.api, chosen, machine.address);
        ranges = adapter_ranges(adapters);
    }
    auto report = run_claim(run.api, machine, std::move(ranges), run.request.test_only);
    run.close_bus(machine);
    add_claim_holders(report, run.calls);
    report.from_search = from_search;
    if (from_search) {
        report.pairs = pair_reports(run.calls, machine.address, adapters);
    }
    report.adapters = std::move(adapters);
    CommandOutput output = render(run.json, report, claim_to_json, format_claim_text);
    output.status = claim_exit_status(report);
    output.nothing_searched = claim_nothing_searched(report);
    return output;
}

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
    trace.start();
    return machine;
}

void CommandRun::close_bus(const MachineInfo& machine) {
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

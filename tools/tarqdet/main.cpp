// tarqdet: runs the Tarquel adapter detection module as the network setup would, for a person.
//
// Every command first checks all of its arguments, then loads the module, then picks the bus,
// and only then calls the module: bad input stops it before anything is touched.
#include <algorithm>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "claim_command.h"
#include "detect_command.h"
#include "failure.h"
#include "module.h"
#include "output_file.h"
#include "printable.h"
#include "session.h"
#include "types_command.h"
#include "verify_command.h"

namespace {

using tarqdet::Failure;

// Version of the JSON documents; readers ignore keys they do not know.
constexpr int kJsonFormatVersion = 1;

const std::vector<std::string> kCommands = {"types", "detect", "verify", "claim"};

// The first word that is neither an option nor an option's value must name a command; CLI11
// would call it an unexpected argument, which says less.
void check_command_word(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--module") {
            ++i;
            continue;
        }
        if (word.starts_with("-")) {
            continue;
        }
        if (std::find(kCommands.begin(), kCommands.end(), word) == kCommands.end()) {
            throw Failure("unknown command '" + word +
                          "' (the commands are types, detect, verify and claim)");
        }
        return;
    }
}

std::string parse_error_line(const CLI::App& app, const CLI::ParseError& e) {
    std::string what = e.what();
    std::replace(what.begin(), what.end(), '\n', ' ');
    while (!what.empty() && what.back() == ' ') {
        what.pop_back();
    }
    std::string help = "tarqdet";
    for (const CLI::App* command : app.get_subcommands()) {
        help += " " + command->get_name();
    }
    return what + " (see " + help + " --help)";
}

// An option given with an empty value ("--machine ''") is a mistake, not a wish for the
// default: an empty --port-device would open the real /dev/port, an empty --machine would run
// the built-in machine.
void refuse_empty_values(const CLI::App& app) {
    static constexpr const char* kNeedValue[] = {
        "--machine", "--port-device", "--ioports", "--module", "--type", "--record", "--replay"};
    std::vector<const CLI::App*> apps = {&app};
    for (const CLI::App* command : app.get_subcommands()) {
        apps.push_back(command);
    }
    for (const CLI::App* where : apps) {
        for (const char* name : kNeedValue) {
            const CLI::Option* option = where->get_option_no_throw(name);
            if (option == nullptr || option->count() == 0) {
                continue;
            }
            for (const std::string& value : option->results()) {
                if (value.empty()) {
                    throw Failure(std::string(name) + " needs a value");
                }
            }
        }
    }
}

// --module NAME means the file NAME here, as a person means it; the loader itself would look a
// bare name up on its search path and could load any system library of that name.
std::string module_file(const std::string& given) {
    if (given.find('/') != std::string::npos
#if defined(_WIN32)
        || given.find('\\') != std::string::npos || given.find(':') != std::string::npos
#endif
    ) {
        return given;
    }
#if defined(_WIN32)
    return ".\\" + given;
#else
    return "./" + given;
#endif
}

// Help and version text that cannot be written (a closed or full standard output) is no
// success either.
int after_help(int status) {
    std::cout.flush();
    if (!std::cout) {
        throw Failure("cannot write to standard output");
    }
    return status;
}

std::vector<uint32_t> candidate_bases(const std::vector<tarqdet::TypeInfo>& types) {
    std::vector<uint32_t> bases;
    for (const tarqdet::TypeInfo& type : types) {
        for (const tarqdet::ParameterInfo& parameter : type.parameters) {
            if (parameter.name == "IOADDR") {
                for (int32_t value : parameter.values) {
                    bases.push_back(static_cast<uint32_t>(value));
                }
            }
        }
    }
    return bases;
}

std::vector<tarqdet::TypeName> type_names(const std::vector<tarqdet::TypeInfo>& types) {
    return tarqdet::choose_types(types, "");
}

struct Output {
    std::string command;
    nlohmann::json json;
    std::string text;
    int status = tarqdet::kExitOk;
};

// Renders a command's report only in the form that is printed: the JSON document or the text.
template <typename Report, typename ToJson, typename ToText>
void render(Output& output, bool json, const Report& report, ToJson to_json, ToText to_text) {
    if (json) {
        output.json = to_json(report);
    } else {
        output.text = to_text(report);
    }
}

int run(int argc, char** argv) {
    CLI::App app{
        "Finds Tarquel ISA/EISA network adapters through the tarqdet detection module.\n"
        "Exit status: 0 success, 1 a mismatch or conflict was found, 2 bad usage, or a file or "
        "module that cannot be used, 3 nothing could be searched (every candidate pair in "
        "use)."};
    app.set_version_flag("--version", std::string("tarqdet ") + TARQDET_VERSION);
    app.require_subcommand(1);
    tarqdet::CommonOptions common;
    tarqdet::add_common_options(app, common);

    CLI::App* types = app.add_subcommand("types", "List the adapter types and their parameters");
    tarqdet::add_common_options(*types, common);

    tarqdet::BusOptions bus_options;
    std::string only_type;
    CLI::App* detect = app.add_subcommand(
        "detect", "Search the bus for adapters and show each one's I/O base, IRQ and DMA");
    tarqdet::add_common_options(*detect, common);
    tarqdet::add_bus_options(*detect, bus_options);
    detect->add_option("--type", only_type, "Search for this adapter type only")
        ->type_name("DOZE16|VODU32");
    bool verbose = false;
    detect->add_flag("-v,--verbose", verbose,
                     "Also show what happened at each of the eight candidate base pairs: found, "
                     "probed with nothing answering, or left alone because a range is in use "
                     "(and who holds it)");

    std::string verify_type;
    std::vector<std::string> settings;
    CLI::App* verify = app.add_subcommand(
        "verify", "Check whether the hardware matches a configuration (exit 1 if not)");
    tarqdet::add_common_options(*verify, common);
    tarqdet::add_bus_options(*verify, bus_options);
    verify->add_option("TYPE", verify_type, "Adapter type, DOZE16 or VODU32")->required();
    verify->add_option("SETTING", settings, "IOADDR=BASE IRQ=N [DMA=N]")->required();
    bool identify = false;
    verify->add_flag("--identify", identify,
                     "Also search the bus for every type to tell which type answers at the base "
                     "(this probes every candidate pair, not only the verified one)");

    std::vector<std::string> range_arguments;
    bool test_only = false;
    CLI::App* claim = app.add_subcommand(
        "claim",
        "Claim the I/O port ranges of the adapters found, or the ranges given (exit 1 on any "
        "conflict)");
    tarqdet::add_common_options(*claim, common);
    tarqdet::add_bus_options(*claim, bus_options);
    claim->add_option("RANGE", range_arguments,
                      "START:LENGTH port ranges to claim instead of the adapters' ranges");
    claim->add_option("--type", only_type, "Claim for adapters of this type only")
        ->type_name("DOZE16|VODU32");
    claim->add_flag("--test", test_only, "Only test whether each claim would be granted");

    try {
        check_command_word(argc, argv);
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return after_help(app.exit(e));
    } catch (const CLI::CallForVersion& e) {
        return after_help(app.exit(e));
    } catch (const CLI::ParseError& e) {
        throw Failure(parse_error_line(app, e));
    }

    // Everything a person typed is checked before the module is loaded.
    refuse_empty_values(app);
    const bool reaches_bus = !types->parsed();
    tarqdet::BusAddress address;
    if (reaches_bus) {
        address = tarqdet::check_bus_options(bus_options);
    }
    if (!range_arguments.empty() && !only_type.empty()) {
        throw Failure("--type chooses adapters to search for; it cannot go with ranges");
    }
    std::vector<tarqdet::ClaimRange> ranges = tarqdet::parse_claim_ranges(range_arguments);

    const std::string module_path = common.module_path.empty() ? tarqdet::default_module_path()
                                                               : module_file(common.module_path);
    // The recording's file is checked and its temporary made before anything is read or run.
    std::optional<tarqdet::OutputFile> recording;
    if (reaches_bus && !bus_options.record.empty()) {
        recording.emplace(
            "recording", bus_options.record,
            std::vector<std::string>{bus_options.machine, bus_options.replay, bus_options.ioports,
                                     bus_options.port_device, module_path});
    }
    std::string error;
    auto module = tarqdet::Module::load(module_path, error);
    if (!module) {
        throw Failure(error);
    }
    const tarqdet::ModuleExports& api = module->api();

    // Shown with --trace, written by --record, and read for the reports of detect and verify.
    tarqdet::TraceCapture trace;
    if (types->parsed()) {
        trace.start();
    }
    auto list = tarqdet::collect_types(api, error);
    if (!list) {
        throw Failure(error);
    }

    Output output;
    tarqdet::MachineInfo machine;
    std::vector<tarqdet::TraceEntry> calls;
    std::string nothing_searched;  // the line for standard error when exit status is 3
    if (types->parsed()) {
        output.command = "types";
        render(
            output, common.json, *list,
            [](const auto& types) {
                return nlohmann::json{{"types", tarqdet::types_to_json(types)}};
            },
            tarqdet::format_types_text);
    } else if (detect->parsed()) {
        const auto chosen = tarqdet::choose_types(*list, only_type);
        machine = tarqdet::select_bus(bus_options, address);
        trace.start();
        auto report = tarqdet::run_detect(api, machine, chosen);
        calls = trace.stop();
        tarqdet::finish_bus(bus_options, machine, recording ? &*recording : nullptr);
        tarqdet::add_pair_reports(report, calls);
        report.verbose = verbose;
        output.command = "detect";
        output.status = tarqdet::detect_exit_status(report);
        if (output.status == tarqdet::kExitNothingSearched) {
            nothing_searched = tarqdet::nothing_searched_text(report);
        }
        render(output, common.json, report, tarqdet::detect_to_json, tarqdet::format_detect_text);
    } else if (verify->parsed()) {
        const auto request = tarqdet::parse_verify_request(*list, verify_type, settings);
        machine = tarqdet::select_bus(bus_options, address);
        trace.start();
        auto report = tarqdet::run_verify(api, machine, request, type_names(*list),
                                          candidate_bases(*list), identify);
        calls = trace.stop();
        tarqdet::finish_bus(bus_options, machine, recording ? &*recording : nullptr);
        tarqdet::add_pair_report(report, calls);
        output.command = "verify";
        render(output, common.json, report, tarqdet::verify_to_json, tarqdet::format_verify_text);
        // Left alone because a range is in use (exit 3): the report itself says so.
        output.status = tarqdet::verify_exit_status(report);
    } else if (claim->parsed()) {
        const auto chosen = tarqdet::choose_types(*list, only_type);
        machine = tarqdet::select_bus(bus_options, address);
        trace.start();
        std::vector<tarqdet::Adapter> adapters;
        const bool from_search = ranges.empty();
        if (from_search) {
            adapters = tarqdet::search_adapters(api, chosen, machine.address);
            ranges = tarqdet::adapter_ranges(adapters);
        }
        auto report = tarqdet::run_claim(api, machine, std::move(ranges), test_only);
        calls = trace.stop();
        tarqdet::finish_bus(bus_options, machine, recording ? &*recording : nullptr);
        report.from_search = from_search;
        report.adapters = std::move(adapters);
        output.command = "claim";
        render(output, common.json, report, tarqdet::claim_to_json, tarqdet::format_claim_text);
        output.status = tarqdet::claim_exit_status(report);
    } else {
        calls = trace.stop();
    }

    if (!nothing_searched.empty()) {
        // Only a person who asked for the details gets a report beside the one line.
        std::cerr << "tarqdet: " << nothing_searched << "\n";
        if (!verbose && !common.json && !common.trace) {
            return output.status;
        }
    }

    if (common.json) {
        nlohmann::json doc = {{"format_version", kJsonFormatVersion}, {"command", output.command}};
        doc.update(output.json);
        if (common.trace) {
            doc["trace"] = tarqdet::trace_to_json(calls);
        }
        // A path given on the command line need not be UTF-8; such bytes are shown replaced.
        std::cout << doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    } else {
        std::cout << output.text;
        if (common.trace) {
            std::cout << tarqdet::trace_text(calls);
        }
    }
    // A report that could not be written (a full disk, a closed pipe) is no success.
    std::cout.flush();
    if (!std::cout) {
        throw Failure("cannot write the report to standard output");
    }
    return output.status;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const Failure& failure) {
        std::cerr << "tarqdet: " << tarqdet::printable(failure.what()) << "\n";
        return failure.status();
    } catch (const std::exception& e) {
        std::cerr << "tarqdet: " << tarqdet::printable(e.what()) << "\n";
        return tarqdet::kExitUsage;
    }
}

// tarqdet: runs the Tarquel adapter detection module as the network setup would, for a person.
//
// Every command first checks all of its arguments, then loads the module, then picks the bus,
// and only then calls the module: bad input stops it before anything is touched.
#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "commands/page_from_report.h"
#include "commands/table.h"
#include "commands/types.h"
#include "output/json.h"
#include "output/printable.h"
#include "request.h"
#include "session/bus.h"
#include "session/failure.h"
#include "session/module.h"
#include "session/output_file.h"
#include "session/trace.h"
#include "session/trace_labels.h"

namespace {

using tarqdet::Failure;

// Version of the JSON documents (docs/json.md); readers ignore keys they do not know.
constexpr int kJsonFormatVersion = 2;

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

// Whether the person typed one of these flags, for the error document: also when the command
// line did not parse to the end.
bool typed(int argc, char** argv, std::initializer_list<std::string_view> flags) {
    for (int i = 1; i < argc; ++i) {
        if (std::find(flags.begin(), flags.end(), std::string_view(argv[i])) != flags.end()) {
            return true;
        }
    }
    return false;
}

void print_document(const tarqdet::Json& doc) {
    // A path given on the command line need not be UTF-8; such bytes are shown replaced.
    std::cout << doc.dump(2, ' ', false, tarqdet::Json::error_handler_t::replace) << "\n";
}

tarqdet::Json document(const std::string& command) {
    return {{"format_version", kJsonFormatVersion},
            {"command", command.empty() ? tarqdet::Json(nullptr) : tarqdet::Json(command)}};
}

// The files a run reads or runs from, which its recording must not overwrite.
std::vector<std::string> input_files(const tarqdet::BusOptions& bus, const std::string& module) {
    std::vector<std::string> inputs = {bus.machine, bus.replay,      bus.ioports, bus.interrupts,
                                       bus.dma,     bus.port_device, module};
    inputs.push_back(tarqdet::machine_from_environment());
    for (std::string& file : tarqdet::program_files()) {
        inputs.push_back(std::move(file));
    }
    return inputs;
}

// The command that failed, for the error document; "" before it is known.
std::string g_command;

int run(int argc, char** argv) {
    tarqdet::note_typed_command(argc, argv);
    tarqdet::Request request;
    tarqdet::Cli cli(request);
    if (!cli.parse(argc, argv)) {
        return tarqdet::kExitOk;
    }
    g_command = request.command;
    const tarqdet::CommonOptions& common = request.common;
    const tarqdet::BusOptions& bus_options = request.bus_options;

    // Everything a person typed is checked before the module is loaded; a recording to replay
    // is read now too, as it may name the command.
    tarqdet::read_request(request);
    g_command = request.command;
    const std::string module_path = common.module_path.empty() ? tarqdet::default_module_path()
                                                               : module_file(common.module_path);
    // The recording's file is checked and its temporary made before anything is read or run
    // (--record goes with the commands that reach a bus only).
    std::optional<tarqdet::OutputFile> recording;
    if (!bus_options.record.empty()) {
        recording.emplace("recording", bus_options.record, input_files(bus_options, module_path));
    }
    tarqdet::OutputFile* const record_to = recording ? &*recording : nullptr;
    // (read_request refused --replay for a command that touches no bus.)
    if (!bus_options.replay.empty()) {
        const auto recorded = tarqdet::load_replay(bus_options.replay);
        tarqdet::take_recorded(request, tarqdet::recorded_request(recorded, bus_options.replay),
                               bus_options.replay);
        g_command = request.command;
    }
    const tarqdet::Command& command = tarqdet::check_complete(request);
    // The page's file is checked and its temporary made before anything runs, as the
    // recording's is.
    tarqdet::check_html_request(request.command, request.html, bus_options.record);
    std::optional<tarqdet::OutputFile> page;
    if (!request.html.empty()) {
        std::vector<std::string> inputs = input_files(bus_options, module_path);
        inputs.push_back(bus_options.record);
        page.emplace("page", request.html, inputs);
    }

    std::string error;
    // A command that reads a recording only (explain) runs without the module.
    std::unique_ptr<tarqdet::Module> module;
    tarqdet::ModuleExports api{};
    std::optional<std::vector<tarqdet::TypeInfo>> list = std::vector<tarqdet::TypeInfo>{};
    // Shown with --trace, written by --record, and read for the reports of detect and verify.
    // A command that reaches a bus starts it when it opens the bus; another one's trace holds
    // the module's answers to the listing of its types.
    tarqdet::TraceCapture trace;
    if (command.loads_module) {
        module = tarqdet::Module::load(module_path, error);
        if (!module) {
            throw Failure(error);
        }
        // The commands call the module through exports that note which one made each platform
        // call, for the trace.
        api = tarqdet::labelled_exports(module->api());
        if (!command.reaches_bus) {
            trace.start();
        }
        list = tarqdet::collect_types(api, error);
        if (!list) {
            throw Failure(error);
        }
    }

    tarqdet::CommandRun each{request, bus_options, api, *list, common.json, trace, record_to};
    each.show_trace = common.trace;
    each.html_to = page ? &*page : nullptr;
    const tarqdet::CommandOutput output = command.run(each);
    if (page) {
        page->write(output.html);
    }
    const std::vector<tarqdet::TraceEntry>& calls = each.calls;
    // The recording and the page replace older files only for a run that went as it should
    // (0, 1 or 3) and whose report is out; otherwise they are removed with their temporaries.
    const auto reported = [&] {
        if (output.status == tarqdet::kExitOk || output.status == tarqdet::kExitMismatch ||
            output.status == tarqdet::kExitNothingSearched) {
            if (recording) {
                recording->publish();
            }
            if (page) {
                page->publish();
            }
        }
        return output.status;
    };

    if (!output.nothing_searched.empty()) {
        // Only a person who asked for the details gets a report beside the one request.
        std::cerr << "tarqdet: " << tarqdet::printable(output.nothing_searched) << "\n";
        if (!request.verbose && !common.json && !common.trace) {
            return reported();
        }
    }
    if (common.quiet) {
        return reported();
    }
    if (common.json) {
        tarqdet::Json doc = document(request.command);
        for (auto& [key, value] : output.json.items()) {
            doc[key] = value;
        }
        if (common.trace) {
            doc["trace"] = tarqdet::trace_to_json(calls, trace.spans());
        }
        print_document(doc);
    } else {
        std::cout << output.text;
        if (common.trace && !output.trace_shown) {
            std::cout << tarqdet::trace_text(calls, trace.spans());
        }
    }
    // A report that could not be written (a full disk, a closed pipe) is no success.
    std::cout.flush();
    if (!std::cout) {
        throw Failure("cannot write the report to standard output");
    }
    return reported();
}

// An error: one line on standard error, control characters shown escaped; with --json also the
// error document on standard output, so that a program reading the output learns it too.
int fail(int argc, char** argv, const std::string& message, int status) {
    std::cerr << "tarqdet: " << tarqdet::printable(message) << "\n";
    if (typed(argc, argv, {"--json"}) && !typed(argc, argv, {"-q", "--quiet"})) {
        tarqdet::Json doc = document(g_command);
        doc["error"] = {{"message", message}, {"exit_status", status}};
        print_document(doc);
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const Failure& failure) {
        return fail(argc, argv, failure.what(), failure.status());
    } catch (const std::exception& e) {
        return fail(argc, argv, e.what(), tarqdet::kExitUsage);
    }
}

// `tarqdet verify`: its options, the check of one configuration against the hardware, and its
// report as text and JSON.
#include "commands/verify.h"

#include <CLI/CLI.hpp>

#include "command_line.h"
#include "commands/explain.h"
#include "commands/page_from_report.h"
#include "commands/table.h"
#include "request.h"

#include <algorithm>
#include <cctype>

#include "commands/detect.h"
#include "output/numbers.h"
#include "output/status_names.h"
#include "output/wide.h"
#include "session/failure.h"

namespace tarqdet {

namespace {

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

}  // namespace

namespace {

std::string upper(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

std::string describe(const std::string& type, const Configuration& configuration) {
    std::string text = type + " IOADDR=" + hex(configuration.io_base) +
                       " IRQ=" + std::to_string(configuration.irq);
    // DMA 0 is an adapter without DMA, as DMA=none asks for it and detect shows it.
    if (configuration.dma) {
        text += " DMA=" + (*configuration.dma == 0 ? std::string("none")
                                                   : std::to_string(*configuration.dma));
    }
    return text;
}

// The names of the settings in which an adapter differs from the request; the type only when
// it is known.
std::vector<std::string> differences(const VerifyRequest& request, const Adapter& adapter) {
    std::vector<std::string> names;
    if (!adapter.type.empty() && adapter.type != request.type.option_name) {
        names.push_back("type");
    }
    if (adapter.configuration.irq != request.configuration.irq) {
        names.push_back("IRQ");
    }
    if (request.configuration.dma && adapter.configuration.dma != request.configuration.dma) {
        names.push_back("DMA");
    }
    return names;
}

// What answers at the base: the adapters the --identify search found there, or else the one
// the verification's own probe read, whose type the module does not tell.
std::vector<Adapter> answers(const VerifyReport& report) {
    if (report.identify || !report.answer) {
        return report.found;
    }
    Adapter adapter;
    adapter.configuration = *report.answer;
    return {adapter};
}

bool pair_in_use(const VerifyReport& report) {
    return report.pair && report.pair->state == PairState::kInUse;
}

}  // namespace

Configuration parse_settings(const std::vector<std::string>& settings) {
    std::optional<uint32_t> base;
    std::optional<uint32_t> irq;
    std::optional<uint32_t> dma;
    for (const std::string& setting : settings) {
        const size_t equals = setting.find('=');
        if (equals == std::string::npos || equals == 0) {
            throw Failure("'" + setting + "' is not NAME=VALUE (e.g. IRQ=10)");
        }
        const std::string name = upper(setting.substr(0, equals));
        const std::string text = setting.substr(equals + 1);
        std::optional<uint32_t>* slot = name == "IOADDR" ? &base
                                        : name == "IRQ"  ? &irq
                                        : name == "DMA"  ? &dma
                                                         : nullptr;
        if (slot == nullptr) {
            throw Failure("unknown setting '" + setting.substr(0, equals) +
                          "' (the settings are IOADDR, IRQ and DMA)");
        }
        if (slot->has_value()) {
            throw Failure(name + " is given twice");
        }
        if (name == "IOADDR") {
            *slot = number_in_range(name, text, kLastPort, true);
        } else if (name == "IRQ") {
            *slot = number_in_range(name, text, kLastIrq);
        } else if (upper(text) == "NONE") {
            *slot = 0;  // an adapter set up without DMA reports 0
        } else {
            // The VODU32 reports 255 for its reserved DMA settings, which can be verified too.
            // A text that is no number at all is refused as such.
            const auto parsed = parse_number(text);
            const uint32_t value = parsed ? *parsed : number_in_range(name, text, kLastDma);
            if (value > kLastDma && value != kDmaReserved) {
                throw Failure("DMA must be 0 to 7, none, or 255 (a reserved setting), got " + text);
            }
            *slot = value;
        }
    }
    if (!base || !irq) {
        throw Failure(kVerifyNeedsSettings);
    }
    return {*base, *irq, dma};
}

VerifyReport run_verify(const ModuleExports& api, const MachineInfo& machine,
                        const VerifyRequest& request, const std::vector<TypeName>& all_types,
                        const std::vector<uint32_t>& candidate_bases, bool identify) {
    VerifyReport report;
    report.machine = machine;
    report.request = request;
    const std::u16string list = configuration_list(request.configuration);
    report.list = split_multi_string(list);

    void* handle = nullptr;
    const uint32_t created = api.CreateHandle(
        request.type.netcard_id, machine.address.interface_type, machine.address.number, &handle);
    if (created != NO_ERROR || handle == nullptr) {
        throw Failure("the module cannot make a handle for " + request.type.option_name + " on " +
                      machine.address.name() + " (" + module_status_text(created) + ")");
    }
    report.status = api.VerifyCfg(handle, list.c_str());
    // A created handle keeps what the verification's probe read, also when the comparison
    // failed; its I/O base stays 0 when nothing answered.  Reading it back touches no port.
    Adapter probed;
    probed.type = request.type.option_name;
    try {
        if (report.status == NO_ERROR || report.status == ERROR_INVALID_DATA) {
            query_configuration(api, handle, probed);
        }
    } catch (...) {
        api.CloseHandle(handle);
        throw;
    }
    api.CloseHandle(handle);
    if (report.status != NO_ERROR && report.status != ERROR_INVALID_DATA) {
        throw Failure("the module could not verify " +
                      describe(request.type.option_name, request.configuration) + " (" +
                      module_status_text(report.status) + ")");
    }
    report.match = report.status == NO_ERROR;
    if (probed.configuration.io_base != 0) {
        report.answer = probed.configuration;
    }
    report.candidate_base = std::find(candidate_bases.begin(), candidate_bases.end(),
                                      request.configuration.io_base) != candidate_bases.end();
    report.identify = identify;
    if (identify && report.candidate_base) {
        // Which type answers at that base: search every type and keep what sits there.  On a
        // match too, because the module's check compares the I/O base, IRQ and DMA and not
        // the type.
        for (Adapter& adapter : search_adapters(api, all_types, machine.address)) {
            if (adapter.configuration.io_base == request.configuration.io_base) {
                report.found.push_back(std::move(adapter));
            }
        }
    }
    return report;
}

void add_pair_report(VerifyReport& report, const std::vector<TraceEntry>& calls) {
    if (const NdCandidatePair* pair = pair_at(report.request.configuration.io_base)) {
        // The adapters --identify found name the type and token at the base.
        report.pair = pair_report(*pair, calls, report.machine.address, report.found);
        if (report.answer && report.pair->state != PairState::kInUse) {
            report.pair->state = PairState::kFound;
        }
    }
}

void add_conflicts(VerifyReport& report) {
    report.held = read_held_ranges();
    report.conflicts.clear();
    if (!report.answer) {
        return;  // nothing answers at the base: no adapter whose IRQ and DMA could conflict
    }
    // The adapter verified, as its probe read it; named by the type the search found there,
    // else the type verified.
    Adapter adapter;
    adapter.type =
        report.found.empty() ? report.request.type.option_name : report.found.front().type;
    adapter.configuration = *report.answer;
    report.conflicts = find_conflicts({adapter}, report.held);
}

std::string format_verify_text(const VerifyReport& report) {
    std::string text = machine_text(report.machine) + "\n";
    const Configuration& asked = report.request.configuration;
    text += describe(report.request.type.option_name, asked);
    if (report.match) {
        text += ": matches the hardware.\n";
        for (const Adapter& adapter : report.found) {
            if (adapter.type != report.request.type.option_name) {
                text += "Note: the adapter at " + hex(asked.io_base) + " answers as " +
                        adapter.type + "; the module's check compares I/O base, IRQ and DMA, " +
                        "not the type.\n";
            }
        }
        return text + conflicts_text(report.conflicts);
    }
    if (pair_in_use(report)) {
        return text + ": cannot be checked.\nNothing was probed: " + in_use_text(*report.pair) +
               ", so the module left " + pair_name(report.pair->pair) + " alone.\n";
    }
    text += ": does not match the hardware.\n";
    if (!report.candidate_base) {
        return text + hex(asked.io_base) +
               " is none of the module's candidate I/O bases, so no adapter is looked for "
               "there.\n";
    }
    const std::vector<Adapter> found = answers(report);
    if (found.empty()) {
        return text + "No adapter answers at " + hex(asked.io_base) + ".\n";
    }
    for (const Adapter& adapter : found) {
        text += "The adapter at " + hex(asked.io_base) +
                " reports: " + (adapter.type.empty() ? "" : adapter.type + ", ") + "IRQ " +
                std::to_string(adapter.configuration.irq) + ", DMA " +
                dma_text(adapter.configuration.dma.value_or(0));
        const auto differ = differences(report.request, adapter);
        if (!differ.empty()) {
            std::string names;
            for (const std::string& name : differ) {
                names += (names.empty() ? "" : ", ") + name;
            }
            text += " (differs in " + names + ")";
        }
        text += ".\n";
        if (dma_state(adapter.configuration.dma.value_or(0)) == DmaState::kUnusable) {
            text += std::string("* ") + kDma255Note + "\n";
        }
    }
    return text + conflicts_text(report.conflicts);
}

Json verify_to_json(const VerifyReport& report) {
    Json found = Json::array();
    for (const Adapter& adapter : answers(report)) {
        // The verification's own probe reads the configuration only; the type is not told.
        Json entry = adapter.type.empty() ? configuration_to_json(adapter.configuration)
                                          : adapter_to_json(adapter);
        if (adapter.type.empty()) {
            entry["type"] = nullptr;
        }
        entry["differences"] = differences(report.request, adapter);
        found.push_back(std::move(entry));
    }
    return {
        {"machine", machine_to_json(report.machine)},
        {"type", report.request.type.option_name},
        {"netcard_id", report.request.type.netcard_id},
        {"requested", configuration_to_json(report.request.configuration)},
        {"configuration_list", report.list},
        {"status", module_status_name(report.status)},
        {"status_code", report.status},
        {"match", report.match},
        {"candidate_base", report.candidate_base},
        {"identified", report.identify},
        {"pair", report.pair ? pair_to_json(*report.pair) : Json(nullptr)},
        {"found", found},
        {"conflicts", conflicts_to_json(report.conflicts)},
    };
}

int verify_exit_status(const VerifyReport& report) {
    if (report.match) {
        return kExitOk;
    }
    return pair_in_use(report) ? kExitNothingSearched : kExitMismatch;
}

void verify_options(CLI::App& command, Request& line) {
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
    // Left alone because a range is in use (exit 3): the report itself says so.
    output.status = verify_exit_status(report);
    add_explanation(
        output, run, run.request.configuration,
        run.html_to != nullptr ? std::optional(verify_page(report, run.calls)) : std::nullopt);
    return output;
}

}  // namespace tarqdet

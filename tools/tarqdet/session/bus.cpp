// The bus a command runs on: the options that pick it, installing it (a machine, the real
// ports or a recording), and checking it after the run; the machine as the report names it.
#include "session/bus.h"

#include <cstdio>
#include <cstdlib>

#include "output/numbers.h"
#include "output/printable.h"
#include "output/status_names.h"
#include "session/failure.h"
#include "session/netdtect_text.h"
#include "session/pairs.h"

namespace tarqdet {

namespace {

// The host asks the platform library for a bus and hands that bus to the module: the module's
// header and the platform's name a bus type by the same numbers.
static_assert(NCDETECT_BUS_ISA == ND_INTERFACE_ISA && NCDETECT_BUS_EISA == ND_INTERFACE_EISA);

// The machine as the report names it: netdtect's description, and the machine file when the
// description does not name it already.
std::string machine_name(const MachineInfo& machine) {
    if (!machine.file.empty() && machine.description.find(machine.file) == std::string::npos) {
        return machine.description + " (from " + machine.file + ")";
    }
    return machine.description;
}

}  // namespace

void add_common_options(CLI::App& app, CommonOptions& options) {
    app.add_flag("--json", options.json,
                 "Print one JSON document (format_version 2, docs/json.md) instead of text");
    app.add_flag("--trace", options.trace,
                 "Also show every platform call the module made, under the export that made it "
                 "and with the candidate pair it touched: after the text on standard output, or "
                 "as the \"trace\" array of the JSON document");
    app.add_flag("-q,--quiet", options.quiet,
                 "Print nothing on standard output; errors still go to standard error, and the "
                 "exit status tells the outcome");
    app.add_option("--module", options.module_path,
                   "Load the detection module in this file instead of the one built beside "
                   "tarqdet; a name without a slash is a file in the current folder, never "
                   "looked up on the library search path")
        ->type_name("PATH");
}

void add_bus_options(CLI::App& app, BusOptions& options) {
    app.add_option("--machine", options.machine,
                   "Run on the simulated machine described in this file (default: the built-in "
                   "machine)")
        ->type_name("FILE");
    app.add_option("--bus", options.bus,
                   "Bus interface type to search (default: the bus the machine file names, "
                   "else isa)")
        ->check(CLI::IsMember({"isa", "eisa"}))
        ->option_text("isa|eisa");
    app.add_option("--bus-number", options.bus_number,
                   "Bus number to search (default: the machine file's, else 0)")
        ->type_name("N");
    app.add_option("--bus-backend", options.backend,
                   "sim: a simulated machine (default); ports: this computer's real I/O ports "
                   "(Linux, needs --real-hardware)")
        ->check(CLI::IsMember({"sim", "ports"}))
        ->option_text("sim|ports");
    app.add_flag("--real-hardware", options.real_hardware,
                 "Confirm that --bus-backend=ports may read and write real I/O ports");
    app.add_option("--port-device", options.port_device,
                   "Port device for --bus-backend=ports (default /dev/port)")
        ->type_name("PATH");
    app.add_option("--ioports", options.ioports,
                   "Kernel table of claimed I/O ranges for --bus-backend=ports (default "
                   "/proc/ioports)")
        ->type_name("PATH");
    app.add_option("--interrupts", options.interrupts,
                   "Kernel list of interrupts in use for --bus-backend=ports, which refuses a "
                   "claim of a listed IRQ (default /proc/interrupts)")
        ->type_name("PATH");
    app.add_option("--dma", options.dma,
                   "Kernel list of DMA channels in use for --bus-backend=ports, which refuses a "
                   "claim of a listed channel (default /proc/dma)")
        ->type_name("PATH");
    app.add_option("--record", options.record,
                   "Also write every platform call of the command and its answer to FILE, a "
                   "recording that --replay plays back (docs/recording-format.md)")
        ->type_name("FILE");
    add_replay_option(app, options);
}

void add_replay_option(CLI::App& app, BusOptions& options) {
    app.add_option("--replay", options.replay,
                   "Run on a recording made with --record instead of a machine, repeating the "
                   "recorded command (tarqdet --replay FILE alone is enough); exit 4 when the "
                   "module's calls differ from it")
        ->type_name("FILE");
}

void add_replay_run_options(CLI::App& app, BusOptions& options) {
    app.add_option("--record", options.record,
                   "With --replay: also write the replayed run's platform calls to FILE, a new "
                   "recording")
        ->type_name("FILE");
    app.add_option("--bus", options.bus,
                   "With --replay: the bus the recording must have been made on")
        ->check(CLI::IsMember({"isa", "eisa"}))
        ->option_text("isa|eisa");
    app.add_option("--bus-number", options.bus_number,
                   "With --replay: the bus number the recording must have been made on")
        ->type_name("N");
}

std::string bus_option_value(uint32_t interface_type) {
    return interface_type == ND_INTERFACE_EISA ? "eisa" : "isa";
}

BusChoice check_bus_options(const BusOptions& options, bool touches_ports) {
    BusChoice choice;
    if (!options.bus.empty()) {
        choice.interface_type = options.bus == "eisa" ? ND_INTERFACE_EISA : ND_INTERFACE_ISA;
    }
    if (!options.bus_number.empty()) {
        choice.number = number_in_range("--bus-number", options.bus_number, UINT32_MAX);
    }
    if (!options.replay.empty() && (!options.machine.empty() || options.backend == "ports")) {
        throw Failure("--replay plays a recording as the machine; it cannot go with " +
                      std::string(options.machine.empty() ? "--bus-backend=ports" : "--machine"));
    }
    if (options.backend == "ports") {
        if (!options.machine.empty()) {
            throw Failure(
                "--machine describes a simulated machine and cannot be used with "
                "--bus-backend=ports");
        }
        if (!options.real_hardware) {
            const std::string device =
                options.port_device.empty() ? "/dev/port" : options.port_device;
            if (!touches_ports) {
                throw Failure(
                    "--bus-backend=ports would claim on this computer, against the kernel's "
                    "tables of the I/O ports, interrupts and DMA channels in use (no port is "
                    "read or written); add --real-hardware to go ahead");
            }
            throw Failure("--bus-backend=ports would read and write this computer's I/O ports " +
                          candidate_blocks_text() + " through " + device +
                          "; add --real-hardware to go ahead");
        }
        // The real ports are one port space, ISA and EISA bus 0; another bus number names
        // nothing here, and every range on it would look held.
        if (choice.number && *choice.number != 0) {
            throw Failure(
                "--bus-backend=ports reaches this computer's own port space, ISA or "
                "EISA bus 0; --bus-number " +
                std::to_string(*choice.number) + " names no bus it has");
        }
    } else {
        if (options.real_hardware) {
            throw Failure("--real-hardware needs --bus-backend=ports");
        }
        if (!options.port_device.empty() || !options.ioports.empty() ||
            !options.interrupts.empty() || !options.dma.empty()) {
            throw Failure(
                "--port-device, --ioports, --interrupts and --dma need --bus-backend=ports");
        }
    }
    return choice;
}

std::string machine_from_environment() {
    const char* path = std::getenv("NETDTECT_MACHINE");
    return path != nullptr ? path : "";
}

RecordedRun load_replay(const std::string& path) {
    if (NdLoadRecording(path.c_str(), nullptr, 0) != 0) {
        throw Failure(netdtect_failure());
    }
    NdRecordingHeader header{};
    NdReplayHeader(&header);
    RecordedRun run;
    run.version = header.Version;
    run.bus = {header.InterfaceType, header.BusNumber};
    run.program =
        read_text([](char* buffer, size_t size) { return NdReplayProgram(buffer, size); });
    for (size_t index = 0; index < header.CommandWords; ++index) {
        run.words.push_back(read_text([index](char* buffer, size_t size) {
            return NdReplayCommandWord(index, buffer, size);
        }));
    }
    return run;
}

MachineInfo select_bus(const BusOptions& options, const BusChoice& choice) {
    MachineInfo machine;
    machine.backend = options.backend;
    // A machine file named by the environment is taken as --machine is, so that the host and a
    // program that leaves the bus to netdtect see the same machine.
    const std::string from_environment = machine_from_environment();
    const bool by_environment = options.machine.empty() && options.replay.empty() &&
                                options.backend != "ports" && !from_environment.empty();
    const std::string file = by_environment ? from_environment : options.machine;
    const std::string named = by_environment ? " (named by NETDTECT_MACHINE)" : "";
    if (!options.replay.empty()) {
        // The recording names the machine it was made on; the replay reports that one.
        machine.backend = "replay";
    } else if (options.backend == "ports") {
        const auto path = [](const std::string& given) {
            return given.empty() ? nullptr : given.c_str();
        };
        if (NdUsePortsBusFiles(path(options.port_device), path(options.ioports),
                               path(options.interrupts), path(options.dma), nullptr, 0) != 0) {
            throw Failure("cannot use the real I/O ports: " + netdtect_failure());
        }
    } else if (file.empty()) {
        NdUseBuiltinMachine();
    } else {
        machine.file = file;
        // netdtect opens the file once and says why it cannot be read, naming it.
        if (NdLoadMachineFile(file.c_str(), nullptr, 0) != 0) {
            throw Failure(netdtect_failure(named));
        }
    }
    // Read whole, however long (a long machine name, long device paths) and whatever it holds
    // (a NUL is shown escaped, not taken for its end).
    machine.description =
        read_text([](char* buffer, size_t size) { return NdBusDescription(buffer, size); });
    while (!machine.description.empty() &&
           (machine.description.back() == '\n' || machine.description.back() == '\r')) {
        machine.description.pop_back();
    }
    BusAddress home;
    if (NdBusHome(&home.interface_type, &home.number) == 0) {
        machine.home = home;
    }
    // The bus searched: the one named, else the machine's own, else ISA bus 0.
    machine.address.interface_type = choice.interface_type.value_or(
        machine.home ? machine.home->interface_type : uint32_t{ND_INTERFACE_ISA});
    const bool same_type =
        machine.home && machine.home->interface_type == machine.address.interface_type;
    machine.address.number = choice.number.value_or(same_type ? machine.home->number : 0);
    return machine;
}

void finish_bus(const BusOptions& options, const MachineInfo& machine,
                const std::vector<std::string>& command, OutputFile* recording) {
    char failure[1024] = {};
    if (NdBusFailure(failure, sizeof failure) != 0) {
        throw Failure(message_of(failure));
    }
    // A platform call that failed inside the platform library itself (out of memory) answered
    // the module with a failure status: the report cannot be trusted either.
    if (NdPlatformFailure(failure, sizeof failure) != 0) {
        throw Failure("the platform library failed: " + message_of(failure));
    }
    if (recording != nullptr) {
        // Named as the report names it, so that a replay reports the same machine.
        const std::string producer = machine_name(machine);
        const std::string program = std::string("tarqdet ") + TARQDET_VERSION;
        std::vector<const char*> words;
        for (const std::string& word : command) {
            words.push_back(word.c_str());
        }
        recording->write(read_text([&](char* buffer, size_t size) {
            return NdRecordingFormatRun(producer.c_str(), machine.address.interface_type,
                                        machine.address.number, program.c_str(), words.data(),
                                        words.size(), buffer, size);
        }));
    }
    if (!options.replay.empty()) {
        char message[1024] = {};
        if (NdReplayFailure(message, sizeof message) != 0) {
            throw Failure(message_of(message), kExitDiverged);
        }
    }
}

Json machine_to_json(const MachineInfo& machine) {
    return {
        {"backend", machine.backend},
        {"file", machine.file.empty() ? Json(nullptr) : Json(machine.file)},
        {"description", machine.description},
        {"bus", bus_option_value(machine.address.interface_type)},
        {"interface_type", machine.address.interface_type},
        {"bus_number", machine.address.number},
        {"machine_bus", machine.home ? Json(machine.home->name()) : Json(nullptr)},
    };
}

std::string machine_text(const MachineInfo& machine) {
    std::string text = "Machine: " + printable(machine_name(machine)) + ", searching " +
                       machine.address.name() + "\n";
    // (A replay's home is the recorded machine's, so it shows the note the live run showed.)
    if (machine.backend != "ports" && machine.home && !(*machine.home == machine.address)) {
        text += "Note: this machine's adapters sit on " + machine.home->name() +
                "; the bus given searches " + machine.address.name() + ".\n";
    }
    return text;
}

}  // namespace tarqdet

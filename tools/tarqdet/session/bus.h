// The bus a command runs on: the options that pick it (and the module), installing it, and
// checking it after the run; the machine as the report names it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include "output/json.h"

#include "control.h"
#include "session/adapter.h"
#include "session/output_file.h"

namespace tarqdet {

struct CommonOptions {
    bool json = false;
    bool trace = false;
    bool quiet = false;
    std::string module_path;
};
// --json, --trace, -q and --module, on the program and on each command alike.
void add_common_options(CLI::App& app, CommonOptions& options);

struct BusOptions {
    std::string machine;     // empty: NETDTECT_MACHINE's file, else the built-in machine
    std::string bus;         // empty: not given (the machine's own bus, else ISA)
    std::string bus_number;  // empty: not given
    std::string backend = "sim";
    bool real_hardware = false;
    std::string port_device;
    std::string ioports;
    std::string interrupts;
    std::string dma;
    std::string record;  // --record FILE: write a recording of the platform calls
    std::string replay;  // --replay FILE: a recording plays the machine
};
// --machine, --bus, --bus-number and the real-hardware options, for the commands that reach
// a bus.
void add_bus_options(CLI::App& app, BusOptions& options);
// --replay alone, for the program itself: tarqdet --replay FILE takes the command from FILE.
void add_replay_option(CLI::App& app, BusOptions& options);
// What tarqdet --replay FILE takes besides: --record, and --bus and --bus-number, which must
// agree with the recording.
void add_replay_run_options(CLI::App& app, BusOptions& options);

// The bus a person named: each part only when given.
struct BusChoice {
    std::optional<uint32_t> interface_type;
    std::optional<uint32_t> number;
};

// The bus type as --bus names it: "isa" or "eisa".
std::string bus_option_value(uint32_t interface_type);

// Reads --bus and --bus-number.  Throws a Failure for a number that does not parse and for
// options that contradict each other, before anything is loaded or touched.  touches_ports:
// the command reads and writes ports (false for a claim of ranges given, which only claims).
BusChoice check_bus_options(const BusOptions& options, bool touches_ports = true);

// The machine a command ran on, as the report shows it.
struct MachineInfo {
    std::string backend;      // "sim", "ports" or "replay"
    std::string file;         // the machine file, empty for the built-in machine
    std::string description;  // what netdtect says of the bus in use
    BusAddress address;       // the bus searched
    // The one bus the machine's adapters answer on (a simulated machine's, a recording's).
    std::optional<BusAddress> home;
};

// The machine file NETDTECT_MACHINE names, "" when the variable is unset or empty: the one place
// the host reads it.
std::string machine_from_environment();

// What the header of a recording says (docs/recording-format.md).
struct RecordedRun {
    uint32_t version = 0;
    BusAddress bus;
    std::string program;             // version 2: "tarqdet 1.0.0"
    std::vector<std::string> words;  // version 2: the command as typed, e.g. detect --type X
};
// Loads --replay's recording as the bus and reads its header.  Throws a Failure (exit 2) for a
// recording that cannot be used.
RecordedRun load_replay(const std::string& path);

// Installs the bus the options ask for (a recording is installed already by load_replay), and
// the bus to search: the one named, else the machine's own, else ISA bus 0.  Throws a Failure
// (the bus in use unchanged) when a machine file cannot be read or the real ports cannot be
// opened.  A file named by NETDTECT_MACHINE stands in for --machine.
MachineInfo select_bus(const BusOptions& options, const BusChoice& choice);

// After the command: throws a Failure (exit 2) when the bus could no longer be trusted during
// the run (the kernel's table of ports could not be read again) or the platform library itself
// failed, writes the recording that --record asks for into recording's temporary (made before
// the run; the caller publishes it once the report is out),
// naming the command that ran (`command` as typed), then throws a Failure (exit 4) with
// netdtect's one line when a --replay went otherwise than recorded.
void finish_bus(const BusOptions& options, const MachineInfo& machine,
                const std::vector<std::string>& command, OutputFile* recording);

Json machine_to_json(const MachineInfo& machine);
// "Machine: ...", and a note when the machine's adapters sit on another bus than the one
// searched.
std::string machine_text(const MachineInfo& machine);

}  // namespace tarqdet

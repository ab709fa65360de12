// What every command shares: the options that pick the bus and the module, the bus that
// answers the module's platform calls, and the trace of those calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "adapter.h"
#include "control.h"
#include "output_file.h"

namespace tarqdet {

struct CommonOptions {
    bool json = false;
    bool trace = false;
    std::string module_path;
};
// --json, --trace and --module, on the program and on each command alike.
void add_common_options(CLI::App& app, CommonOptions& options);

struct BusOptions {
    std::string machine;  // empty: the built-in simulated machine
    std::string bus = "isa";
    std::string bus_number = "0";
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

// The bus address the options name.  Throws a Failure for a number that does not parse and
// for options that contradict each other, before anything is loaded or touched.
BusAddress check_bus_options(const BusOptions& options);

// The machine a command ran on, as the report shows it.
struct MachineInfo {
    std::string backend;      // "sim", "ports" or "replay"
    std::string file;         // the machine file, empty for the built-in machine
    std::string description;  // what netdtect says of the bus in use
    BusAddress address;
};

// Installs the bus the options ask for.  Throws a Failure (the bus in use unchanged) when a
// machine file cannot be read or the real ports cannot be opened.
MachineInfo select_bus(const BusOptions& options, const BusAddress& address);

// After the command: throws a Failure (exit 2) when the bus could no longer be trusted during
// the run (the kernel's table of ports could not be read again), writes the recording that
// --record asks for into recording (made before the run), then throws a Failure (exit 1) with
// netdtect's one line when a --replay went otherwise than recorded.
void finish_bus(const BusOptions& options, const MachineInfo& machine, OutputFile* recording);

nlohmann::json machine_to_json(const MachineInfo& machine);
std::string machine_text(const MachineInfo& machine);  // one line, "Machine: ..."

// Who holds what a refused usage check or claim ran into, as the bus named it.
struct HolderInfo {
    uint32_t first = 0;
    uint32_t last = 0;
    std::string owner;
};

// The platform calls made while it was active, one entry per call.
struct TraceEntry {
    NdTraceEntry call;
    std::vector<NdResourceRecord> records;  // the records of a claim
    std::string text;                       // netdtect's line for the call
    std::optional<HolderInfo> holder;       // a refused usage check or claim whose holder is named
};
// The commands that reach a bus read their report from the calls the module made (which pairs
// were left alone and who holds them), so the trace runs for them whether shown or not.
class TraceCapture {
  public:
    void start();  // clears the trace and turns it on
    std::vector<TraceEntry> stop();

  private:
    bool active_ = false;
};

nlohmann::json trace_to_json(const std::vector<TraceEntry>& trace);
std::string trace_text(const std::vector<TraceEntry>& trace);

}  // namespace tarqdet

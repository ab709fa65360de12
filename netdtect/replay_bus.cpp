// The replay bus: plays back a recording of an earlier run, so that a run on somebody's machine
// can be repeated anywhere.  The caller must make the recorded calls in the recorded order with
// the recorded arguments; each call then gets the recorded answer (the byte of a read, the
// status of every call).
//
// The first call that differs (another kind of call, another bus, port, length, byte written or
// claim record, or a call after the last recorded one) stops the replay: the recording says
// nothing about what the machine would have answered from there on.  That call and every later
// one fail, the way a machine that has gone away fails: reads deliver 0xFF, usage checks answer
// in use, claims are refused, all with kReplayStopped.  The reason is kept, in one line naming
// the line of the recording, for NdReplayFailure.
#include <utility>

#include "recording.h"
#include "replay_bus.h"
#include "trace.h"

namespace netdtect {

namespace {

// The status of every call once the replay has stopped (the platform's STATUS_UNSUCCESSFUL).
constexpr uint32_t kReplayStopped = 0xC0000001;

bool same_records(std::span<const NdResourceRecord> a, std::span<const NdResourceRecord> b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        const NdResourceRecord& x = a[i];
        const NdResourceRecord& y = b[i];
        if (x.InterfaceType != y.InterfaceType || x.BusNumber != y.BusNumber ||
            x.ResourceKind != y.ResourceKind || x.Start != y.Start || x.Length != y.Length ||
            x.Attributes != y.Attributes) {
            return false;
        }
    }
    return true;
}

class ReplayBus final : public Bus {
  public:
    ReplayBus(Recording recording, std::string origin)
        : recording_(std::move(recording)), origin_(std::move(origin)) {}

    // The machine the calls were recorded on, as the recording names it, so that a replayed run
    // reports the same machine as the live one.
    std::string description() const override {
        return recording_.producer.empty() ? "replay of " + origin_ : recording_.producer;
    }

    // The recorded machine's own bus, as the recording names it; an older recording, which
    // does not, stands for its header's bus.
    std::optional<Home> home() const override {
        if (recording_.machine_named) {
            return recording_.machine;
        }
        return Home{recording_.interface_type, recording_.bus_number};
    }

    const Recording* replayed_recording() const override { return &recording_; }
    // What the recorded machine's bus knew to be held (version 3); nobody for older ones.
    std::vector<HeldResource> held_resources() const override { return recording_.held; }

    uint32_t read_port(uint32_t interface_type, uint32_t bus_number, uint32_t port,
                       uint8_t* value) override {
        const RecordedCall* call = next({ND_CALL_READ, interface_type, bus_number, port, 0, 0, 0});
        if (call == nullptr) {
            return kReplayStopped;
        }
        *value = static_cast<uint8_t>(call->value);
        return call->status;
    }

    uint32_t write(uint32_t interface_type, uint32_t bus_number, uint32_t port,
                   uint8_t value) override {
        const RecordedCall* call =
            next({ND_CALL_WRITE, interface_type, bus_number, port, value, 0, 0});
        return call == nullptr ? kReplayStopped : call->status;
    }

    uint32_t check_usage(uint32_t interface_type, uint32_t bus_number, uint32_t port,
                         uint32_t length) override {
        return answer(next({ND_CALL_USAGE, interface_type, bus_number, port, length, 0, 0}));
    }

    uint32_t claim(std::span<const NdResourceRecord> records) override {
        return answer(
            next({ND_CALL_CLAIM, 0, 0, 0, static_cast<uint32_t>(records.size()), 0, 0}, records));
    }

    // The holder the recording names for the latest usage check or claim.
    const Holder* holder() const override { return holder_; }

    std::optional<std::string> replay_failure() const override {
        if (failure_) {
            return failure_;
        }
        if (played_ < recording_.calls.size()) {
            const RecordedCall& call = recording_.calls[played_];
            return "replay of " + origin_ + " incomplete: the run ended before line " +
                   std::to_string(call.line) + " (" + format_recorded_line(call) + ")";
        }
        return std::nullopt;
    }

  private:
    uint32_t answer(const RecordedCall* call) {
        holder_ = call != nullptr && call->holder ? &*call->holder : nullptr;
        return call == nullptr ? kReplayStopped : call->status;
    }

    // The recorded call that answers `came`, or null once the replay has stopped.
    const RecordedCall* next(const NdTraceEntry& came,
                             std::span<const NdResourceRecord> records = {}) {
        if (failure_) {
            return nullptr;
        }
        if (played_ == recording_.calls.size()) {
            failure_ = "replay of " + origin_ + " failed at line " +
                       std::to_string(recording_.end_line) +
                       ": the recording ends there, but the run went on with " +
                       Trace::format_call(came, records);
            return nullptr;
        }
        const RecordedCall& call = recording_.calls[played_];
        const bool same = call.kind == came.Kind && call.interface_type == came.InterfaceType &&
                          call.bus_number == came.BusNumber && call.port == came.Port &&
                          (call.kind == ND_CALL_READ || call.value == came.Value) &&
                          same_records(call.records, records);
        if (!same) {
            failure_ = "replay of " + origin_ + " failed at line " + std::to_string(call.line) +
                       ": recorded " + format_recorded_arguments(call) + ", but the call was " +
                       Trace::format_call(came, records);
            return nullptr;
        }
        ++played_;
        return &call;
    }

    Recording recording_;
    std::string origin_;
    size_t played_ = 0;
    std::optional<std::string> failure_;
    const Holder* holder_ = nullptr;
};

}  // namespace

std::unique_ptr<Bus> make_replay_bus(Recording recording, std::string origin) {
    return std::make_unique<ReplayBus>(std::move(recording), std::move(origin));
}

}  // namespace netdtect

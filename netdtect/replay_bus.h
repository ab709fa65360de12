// The replay bus: a recording played back as the machine.  NdLoadRecording and NdReplayFailure
// in control.h are the way in for hosts.
#ifndef NETDTECT_REPLAY_BUS_H
#define NETDTECT_REPLAY_BUS_H

#include <memory>
#include <optional>
#include <string>

#include "bus.h"
#include "recording.h"

namespace netdtect {

// origin names the recording in messages (its file name).
std::unique_ptr<Bus> make_replay_bus(Recording recording, std::string origin);

// For a replay bus: the recording it plays; for any other bus: null.
const Recording* replayed_recording(const Bus& bus);

// For a replay bus: nothing while every call so far has matched and the recording has been
// played to its end, else the one line that tells why not.  For any other bus: nothing.
std::optional<std::string> replay_failure(const Bus& bus);

}  // namespace netdtect

#endif  // NETDTECT_REPLAY_BUS_H

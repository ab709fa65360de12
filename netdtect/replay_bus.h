// The replay bus: a recording played back as the machine.  NdLoadRecording and NdReplayFailure
// in control.h are the way in for hosts.
#ifndef NETDTECT_REPLAY_BUS_H
#define NETDTECT_REPLAY_BUS_H

#include <memory>
#include <string>

#include "bus.h"
#include "recording.h"

namespace netdtect {

// origin names the recording in messages (its file name).
std::unique_ptr<Bus> make_replay_bus(Recording recording, std::string origin);

}  // namespace netdtect

#endif  // NETDTECT_REPLAY_BUS_H

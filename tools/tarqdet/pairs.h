// The adapters' candidate base pairs: the I/O base selects the 4 ports of the controller and,
// with them, the 16-port window of the card.  These are the card's eight jumper settings.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace tarqdet {

struct CandidatePair {
    uint32_t io_base;
    uint32_t window;
};
inline constexpr uint32_t kControllerPorts = 4;
inline constexpr uint32_t kWindowPorts = 16;

std::span<const CandidatePair> candidate_pairs();

// The index of the pair whose controller ports or window hold the port; nothing outside them.
std::optional<size_t> pair_of_port(uint32_t port);

}  // namespace tarqdet

/*
 * Holds the fixed table of base pairs and finds the pair a port belongs to by scanning it.
 */
#include "pairs.h"

namespace tarqdet {

namespace {

constexpr CandidatePair kPairs[] = {
    {0x0A20, 0x0A30}, {0x0A24, 0x0A40}, {0x0A50, 0x0A60}, {0x0A54, 0x0A70},
    {0x1A20, 0x1A30}, {0x1A24, 0x1A40}, {0x1A50, 0x1A60}, {0x1A54, 0x1A70},
};

}  // namespace

std::span<const CandidatePair> candidate_pairs() {
    return kPairs;
}

// The ranges do not overlap, so the first match is the only one: 0x0A35 lies in the window at
// 0x0A30 and gives 0, while 0x0A28 lies between ranges and gives nothing.
std::optional<size_t> pair_of_port(uint32_t port) {
    for (size_t index = 0; index < std::size(kPairs); ++index) {
        const CandidatePair& pair = kPairs[index];
        if ((port >= pair.io_base && port < pair.io_base + kControllerPorts) ||
            (port >= pair.window && port < pair.window + kWindowPorts)) {
            return index;
        }
    }
    return std::nullopt;
}

}  // namespace tarqdet

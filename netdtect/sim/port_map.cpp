/*
 * Allocates the port table and claims blocks of it for devices, refusing any overlap.
 */
#include "port_map.h"

#include <bit>
#include <new>

namespace netdtect::sim {

PortMap::PortMap()
    : slots_(static_cast<PortDevice**>(std::calloc(kPortCount, sizeof(PortDevice*)))) {
    if (!slots_) {
        throw std::bad_alloc();
    }
}

bool PortMap::map(uint32_t first, uint32_t count, Device& device) {
    // Zero fails has_single_bit before it can divide; testing first beforehand keeps the
    // subtraction from wrapping.
    if (!std::has_single_bit(count) || first % count != 0 || first >= kPortCount ||
        count > kPortCount - first) {
        return false;
    }
    for (uint32_t port = first; port < first + count; ++port) {
        if (is_mapped(port)) {
            return false;
        }
    }
    for (uint32_t port = first; port < first + count; ++port) {
        // Only the pointer is kept, so the device must outlive its routed accesses.
        slots_[port] = &device;
    }
    return true;
}

}  // namespace netdtect::sim

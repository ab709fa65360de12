#include "port_map.h"

#include <new>

namespace netdtect::sim {

PortMap::PortMap() : slots_(static_cast<Slot*>(std::calloc(kPortCount, sizeof(Slot)))) {
    if (!slots_) {
        throw std::bad_alloc();
    }
}

bool PortMap::map(uint32_t first, uint32_t count, Device& device) {
    if (first >= kPortCount || count > kPortCount - first) {
        return false;
    }
    for (uint32_t port = first; port < first + count; ++port) {
        if (is_mapped(port)) {
            return false;
        }
    }
    for (uint32_t offset = 0; offset < count; ++offset) {
        slots_[first + offset] = Slot{&device, offset};
    }
    return true;
}

}  // namespace netdtect::sim

/*
 * Builds a simulated machine from its spec and answers port checks and claims from the lists that
 * spec holds. Construction maps a controller and a window for each adapter into the port map. A
 * check or claim scans the ports in use or the resources held and notes the first entry it hits.
 * holder() then names that entry, so it has to be asked before the next check or claim clears the
 * note.
 */
#include "machine.h"

#include <stdexcept>
#include <utility>

#include "../text_out.h"

namespace netdtect::sim {

bool ranges_overlap(uint64_t a_start, uint64_t a_length, uint64_t b_start, uint64_t b_length) {
    // With 32-bit starts and lengths these 64-bit ends cannot wrap: 0xFFFFFFFF plus 1 gives
    // 0x100000000. Ranges that only touch do not overlap: 0x300 with length 32 ends at 0x320,
    // where another may begin.
    const uint64_t a_end = a_start + (a_length == 0 ? 1 : a_length);
    const uint64_t b_end = b_start + (b_length == 0 ? 1 : b_length);
    return a_start < b_end && b_start < a_end;
}

Machine::Machine(MachineSpec spec)
    : spec_(std::move(spec)), routes_{spec_.interface_type, spec_.bus_number, ports_.devices()} {
    for (AdapterSpec& adapter : spec_.adapters) {
        auto controller = Controller::make(adapter.controller);
        // Set before the next line, because the Window takes its configuration at construction.
        adapter.window.dma_disabled = controller->wants_window_dma_off();
        auto window = std::make_unique<Window>(adapter.window);
        if (!ports_.map(adapter.io_base, Controller::kPorts, *controller)) {
            throw std::invalid_argument("the controller at " + hex(adapter.io_base) +
                                        " overlaps another device or leaves the port space");
        }
        if (!ports_.map(adapter.window_base, Window::kPorts, *window)) {
            throw std::invalid_argument("the window at " + hex(adapter.window_base) +
                                        " overlaps another device or leaves the port space");
        }
        // The port map was given the objects themselves; moving the unique_ptr leaves them at the
        // same heap address.
        controllers_.push_back(std::move(controller));
        windows_.push_back(std::move(window));
    }
}

std::string Machine::description() const {
    std::string text = "simulated machine " + spec_.name;
    if (!spec_.origin.empty()) {
        text += " (" + spec_.origin + ")";
    }
    return text;
}

namespace {

Holder holder_of(uint64_t start, uint64_t length, const std::string& owner) {
    // The last unit is inclusive: 0x1a70 with length 16 ends at 0x1a7f. Length 0 makes last equal
    // to first, the single unit ranges_overlap counts.
    return Holder{start, start + (length == 0 ? 0 : length - 1),
                  owner.empty() ? kUnnamedHolder : owner};
}

}  // namespace

const Holder* Machine::holder() const {
    if (!blocker_) {
        return nullptr;
    }
    // The result lives in holder_, so a later call that finds a blocker overwrites what the
    // returned pointer shows.
    holder_ = holder_of(blocker_->start, blocker_->length, *blocker_->owner);
    return &*holder_;
}

uint32_t Machine::check_usage(uint32_t interface_type, uint32_t bus_number, uint32_t port,
                              uint32_t length) {
    blocker_.reset();
    if (!on_bus(interface_type, bus_number)) {
        return 0;
    }
    for (const PortRange& range : spec_.ports_in_use) {
        if (ranges_overlap(port, length, range.start, range.length)) {
            blocker_ = Blocker{range.start, range.length, &range.owner};
            return STATUS_CONFLICTING_ADDRESSES;
        }
    }
    return 0;
}

uint32_t Machine::claim(std::span<const NdResourceRecord> records) {
    blocker_.reset();
    // A forced refusal comes before the lists are read and leaves blocker_ empty, so holder()
    // returns null after it.
    if (spec_.refuse_status) {
        return *spec_.refuse_status;
    }
    for (const NdResourceRecord& record : records) {
        for (const HeldResource& held : spec_.resources_held) {
            if (record.InterfaceType == held.interface_type &&
                record.BusNumber == held.bus_number && record.ResourceKind == held.kind &&
                ranges_overlap(record.Start, record.Length, held.start, held.length)) {
                blocker_ = Blocker{held.start, held.length, &held.owner};
                return STATUS_CONFLICTING_ADDRESSES;
            }
        }
    }
    // Reached only when no record conflicts, so a set is granted whole or not at all; an empty set
    // clears the earlier grant.
    granted_.assign(records.begin(), records.end());
    return 0;
}

std::vector<netdtect::HeldResource> Machine::held_resources() const {
    const auto where = [this](const char* list) {
        return std::string(list) +
               (spec_.origin.empty() ? " of the built-in machine" : " in " + spec_.origin);
    };
    std::vector<netdtect::HeldResource> held;
    for (const PortRange& range : spec_.ports_in_use) {
        Holder holder = holder_of(range.start, range.length, range.owner);
        held.push_back({ND_HELD_PORTS, holder.first, holder.last, 0, std::move(holder.owner),
                        where("ports_in_use")});
    }
    for (const HeldResource& resource : spec_.resources_held) {
        const bool known_kind = resource.kind == ND_HELD_PORTS ||
                                resource.kind == ND_HELD_INTERRUPT || resource.kind == ND_HELD_DMA;
        if (!known_kind || !on_bus(resource.interface_type, resource.bus_number)) {
            continue;
        }
        Holder holder = holder_of(resource.start, resource.length, resource.owner);
        held.push_back({resource.kind, holder.first, holder.last, 0, std::move(holder.owner),
                        where("resources_held")});
    }
    return held;
}

}  // namespace netdtect::sim

// A programmable bus for tests, installed into netdtect for the lifetime of the object: ports
// are the simulated machine's device models (a window, a controller) or registers and scripts
// that the test sets up, usage checks are answered per range, claims are answered by a test's
// function, and every platform call is recorded in order so that a test can assert the exact
// dialogue the module holds with the hardware.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include "control.h"
#include "sim/port_map.h"

namespace tarqdet_test {

// One platform call as the bus saw it.  Value is the byte read or written, the length of a
// usage check, or the number of records of a claim.
struct Access {
    uint32_t kind = 0;  // ND_CALL_READ, ND_CALL_WRITE, ND_CALL_USAGE, ND_CALL_CLAIM
    uint32_t port = 0;
    uint32_t value = 0;
    uint32_t interface_type = 0;
    uint32_t bus_number = 0;

    // Equality ignores the bus values, which tests check separately.
    bool operator==(const Access& other) const {
        return kind == other.kind && port == other.port && value == other.value;
    }
};

inline Access Rd(uint32_t port, uint8_t value) {
    return {ND_CALL_READ, port, value};
}
inline Access Wr(uint32_t port, uint8_t value) {
    return {ND_CALL_WRITE, port, value};
}
inline Access Usage(uint32_t port, uint32_t length) {
    return {ND_CALL_USAGE, port, length};
}

inline std::ostream& operator<<(std::ostream& out, const Access& a) {
    static const char* const names[] = {"?", "R", "W", "U", "C"};
    out << (a.kind < 5 ? names[a.kind] : "?") << "(0x" << std::hex << a.port << ",0x" << a.value
        << std::dec << ")";
    return out;
}

// A byte register.  Writes change only the writable bits; reads pass the stored byte through
// `on_read` when one is set (for bits that drift or are wired to something else).
struct Register {
    uint8_t value = 0;
    uint8_t writable = 0xFF;
    std::function<uint8_t(uint8_t)> on_read;
    std::function<void(uint8_t)> on_write;  // replaces the store when set

    uint8_t read() { return on_read ? on_read(value) : value; }
    void write(uint8_t byte) {
        if (on_write) {
            on_write(byte);
        } else {
            value = static_cast<uint8_t>((value & ~writable) | (byte & writable));
        }
    }
};

class RegisterBus {
  public:
    using ClaimFn = std::function<uint32_t(std::span<const NdResourceRecord>)>;

    RegisterBus() {
        static const NdBusOps ops = {"register bus",
                                     &RegisterBus::read_thunk,
                                     &RegisterBus::write_thunk,
                                     &RegisterBus::usage_thunk,
                                     &RegisterBus::claim_thunk,
                                     nullptr};
        NdInstallBus(&ops, this);
    }
    ~RegisterBus() { NdUseEmptyBus(); }
    RegisterBus(const RegisterBus&) = delete;
    RegisterBus& operator=(const RegisterBus&) = delete;

    // A device model answering [first, first + count), kept by the bus.  What answered there
    // before (registers, an earlier device) is gone.  A register defined afterwards at one of
    // its ports answers there in the device's place: a test's way of spoiling one register of
    // a sound model.
    template <typename Model>
    Model& mount(uint32_t first, uint32_t count, std::unique_ptr<Model> device) {
        // A model decodes the low bits of the port, as on the machine: its block is aligned.
        if (count == 0 || first % count != 0) {
            throw std::invalid_argument("a device's ports start at a multiple of their count");
        }
        std::erase_if(registers_, [&](const auto& entry) { return entry.first - first < count; });
        std::erase_if(devices_, [&](const Mounted& m) {
            return m.first < first + count && first < m.first + m.count;
        });
        Model& model = *device;
        devices_.push_back({first, count, std::move(device)});
        return model;
    }

    // The register at a port, created on first use: holding what the device there shows (a
    // read's byte without its side effects), or 0 where none is mounted, all bits writable.
    Register& reg(uint32_t port) {
        auto [it, created] = registers_.try_emplace(port);
        if (created) {
            it->second = std::make_unique<Register>();
            if (const Mounted* m = device_at(port)) {
                it->second->value = m->device->peek(port - m->first);
            }
        }
        return *it->second;
    }
    // The register at a port, (re)defined as a plain register: any earlier behaviour is gone.
    // The object stays where it is, so references to it remain valid.
    Register& reg(uint32_t port, uint8_t initial, uint8_t writable = 0xFF) {
        Register& r = reg(port);
        r = Register{};
        r.value = initial;
        r.writable = writable;
        return r;
    }
    bool has(uint32_t port) const { return registers_.count(port) != 0; }
    // What a read of the port would give, without its side effects: the register there, else
    // the device's byte, else 0.
    uint8_t peek(uint32_t port) const {
        if (auto found = registers_.find(port); found != registers_.end()) {
            return found->second->value;
        }
        const Mounted* m = device_at(port);
        return m != nullptr ? m->device->peek(port - m->first) : 0;
    }

    // A read-only port whose reads give `bytes` in turn; the last one repeats.
    Register& script(uint32_t port, std::vector<uint8_t> bytes) {
        auto state = std::make_shared<std::pair<std::vector<uint8_t>, size_t>>(std::move(bytes), 0);
        Register& r = reg(port);
        r.on_read = [state](uint8_t) {
            auto& [list, next] = *state;
            const uint8_t byte = list[std::min(next, list.size() - 1)];
            ++next;
            return byte;
        };
        r.on_write = [](uint8_t) {};
        return r;
    }

    // The answer to a usage check of exactly [port, port + length); every other check is 0.
    void busy(uint32_t port, uint32_t length, uint32_t status = 1) {
        usage_[{port, length}] = status;
    }

    // Claims: answered by `claim` (0 when unset); every call's records are kept in `claims`.
    ClaimFn claim;
    std::vector<std::vector<NdResourceRecord>> claims;

    const std::vector<Access>& log() const { return log_; }
    // Reads and writes only, in order.
    std::vector<Access> port_log() const {
        std::vector<Access> out;
        for (const Access& a : log_) {
            if (a.kind == ND_CALL_READ || a.kind == ND_CALL_WRITE) {
                out.push_back(a);
            }
        }
        return out;
    }
    size_t count(uint32_t kind) const {
        size_t n = 0;
        for (const Access& a : log_) {
            n += a.kind == kind ? 1 : 0;
        }
        return n;
    }
    void clear_log() {
        log_.clear();
        claims.clear();
    }

  private:
    static RegisterBus& self(void* context) { return *static_cast<RegisterBus*>(context); }

    static uint32_t read_thunk(void* context, uint32_t it, uint32_t bn, uint32_t port,
                               uint8_t* value) {
        RegisterBus& bus = self(context);
        auto found = bus.registers_.find(port);
        if (found != bus.registers_.end()) {
            *value = found->second->read();
        } else if (const Mounted* m = bus.device_at(port)) {
            m->device->read(port, value);
        }  // else the floating byte the platform put there
        bus.log_.push_back({ND_CALL_READ, port, *value, it, bn});
        return 0;
    }
    static uint32_t write_thunk(void* context, uint32_t it, uint32_t bn, uint32_t port,
                                uint8_t value) {
        RegisterBus& bus = self(context);
        bus.log_.push_back({ND_CALL_WRITE, port, value, it, bn});
        auto found = bus.registers_.find(port);
        if (found != bus.registers_.end()) {
            found->second->write(value);
        } else if (const Mounted* m = bus.device_at(port)) {
            m->device->write(port, value);
        }
        return 0;
    }
    static uint32_t usage_thunk(void* context, uint32_t it, uint32_t bn, uint32_t port,
                                uint32_t length) {
        RegisterBus& bus = self(context);
        bus.log_.push_back({ND_CALL_USAGE, port, length, it, bn});
        auto found = bus.usage_.find({port, length});
        return found == bus.usage_.end() ? 0 : found->second;
    }
    static uint32_t claim_thunk(void* context, uint32_t count, const NdResourceRecord* records) {
        RegisterBus& bus = self(context);
        bus.log_.push_back({ND_CALL_CLAIM, 0, count, 0, 0});
        std::span<const NdResourceRecord> list(records, count);
        bus.claims.emplace_back(list.begin(), list.end());
        return bus.claim ? bus.claim(list) : 0;
    }

    struct Mounted {
        uint32_t first;
        uint32_t count;
        std::unique_ptr<netdtect::sim::Device> device;
    };
    const Mounted* device_at(uint32_t port) const {
        for (const Mounted& m : devices_) {
            if (port - m.first < m.count) {
                return &m;
            }
        }
        return nullptr;
    }

    std::map<uint32_t, std::unique_ptr<Register>> registers_;
    std::vector<Mounted> devices_;
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> usage_;
    std::vector<Access> log_;
};

}  // namespace tarqdet_test

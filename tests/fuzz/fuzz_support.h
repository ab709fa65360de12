// What the fuzz targets share: a reader of the fuzzer's bytes, a bus whose every read answers
// the next fuzz byte and which logs every platform call, and the checks of what a probe may do
// to a base pair's ports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "control.h"

namespace tarqdet_fuzz {

// A failed property ends the run loudly, so that libFuzzer keeps the input.
[[noreturn]] inline void Fail(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "property violated: %s %s\n", what, detail.c_str());
    std::abort();
}
#define FUZZ_CHECK(condition, ...)                           \
    do {                                                     \
        if (!(condition)) {                                  \
            ::tarqdet_fuzz::Fail(#condition, ##__VA_ARGS__); \
        }                                                    \
    } while (0)

// Hands out the fuzzer's bytes front to back; past the end every value is 0.
class ByteSource {
  public:
    ByteSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t U8() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint16_t U16() { return static_cast<uint16_t>(U8() | (U8() << 8)); }
    uint32_t U32() { return static_cast<uint32_t>(U16()) | (static_cast<uint32_t>(U16()) << 16); }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    size_t Left() const { return size_ - pos_; }
    const uint8_t* Here() const { return data_ + pos_; }
    void Skip(size_t count) { pos_ += count < Left() ? count : Left(); }

    // A size that is mostly small, sometimes any 32-bit value.
    int32_t Size() {
        const uint8_t kind = U8();
        if (kind < 0xC0) {
            return static_cast<int32_t>(kind % 70) - 2;
        }
        return I32();
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

struct Access {
    uint32_t kind;  // ND_CALL_READ, ND_CALL_WRITE, ND_CALL_USAGE, ND_CALL_CLAIM
    uint32_t port;
    uint32_t value;  // the byte, or the length of a usage check
};

// The bus under every fuzz target.  Reads answer the stream's bytes in turn (0xFF once it is
// used up); usage checks answer the given statuses in turn (0 once they are used up).
class FuzzBus {
  public:
    static FuzzBus& Get() {
        static FuzzBus bus;
        return bus;
    }
    void Reset(const uint8_t* stream, size_t size, std::vector<uint32_t> usage_answers) {
        stream_ = stream;
        size_ = size;
        pos_ = 0;
        usage_ = std::move(usage_answers);
        usage_pos_ = 0;
        log.clear();
    }
    void Rewind() {
        pos_ = 0;
        usage_pos_ = 0;
    }
    std::vector<Access> log;

  private:
    FuzzBus() {
        NdBusOps ops{};
        ops.name = "fuzz";
        ops.read = [](void* self, uint32_t, uint32_t, uint32_t port, uint8_t* value) -> uint32_t {
            FuzzBus& bus = *static_cast<FuzzBus*>(self);
            if (bus.pos_ < bus.size_) {
                *value = bus.stream_[bus.pos_++];  // once it runs dry, the port floats
            }
            bus.log.push_back({ND_CALL_READ, port, *value});
            return 0;
        };
        ops.write = [](void* self, uint32_t, uint32_t, uint32_t port, uint8_t value) -> uint32_t {
            static_cast<FuzzBus*>(self)->log.push_back({ND_CALL_WRITE, port, value});
            return 0;
        };
        ops.check_usage = [](void* self, uint32_t, uint32_t, uint32_t port,
                             uint32_t length) -> uint32_t {
            FuzzBus& bus = *static_cast<FuzzBus*>(self);
            bus.log.push_back({ND_CALL_USAGE, port, length});
            return bus.usage_pos_ < bus.usage_.size() ? bus.usage_[bus.usage_pos_++] : 0;
        };
        ops.claim = [](void* self, uint32_t count, const NdResourceRecord*) -> uint32_t {
            static_cast<FuzzBus*>(self)->log.push_back({ND_CALL_CLAIM, 0, count});
            return 0;
        };
        NdInstallBus(&ops, this);
    }
    const uint8_t* stream_ = nullptr;
    size_t size_ = 0;
    size_t pos_ = 0;
    std::vector<uint32_t> usage_;
    size_t usage_pos_ = 0;
};

inline bool InRange(uint32_t port, uint32_t base, uint32_t length) {
    return port >= base && port - base < length;
}

// One probe's share of the log: it starts with the usage check of the 4-port range, the window
// follows only when that range is free, and no port is touched unless both are free; then only
// the pair's ports are touched, and the window is only read.  Returns the index just past the
// probe's accesses.
inline size_t CheckProbeAccesses(const std::vector<Access>& log, size_t from, uint32_t first_base,
                                 uint32_t window_base, bool range_free, bool window_free) {
    size_t at = from;
    FUZZ_CHECK(at < log.size() && log[at].kind == ND_CALL_USAGE && log[at].port == first_base &&
               log[at].value == 4);
    at++;
    if (!range_free) {
        return at;
    }
    FUZZ_CHECK(at < log.size() && log[at].kind == ND_CALL_USAGE && log[at].port == window_base &&
               log[at].value == 16);
    at++;
    if (!window_free) {
        return at;
    }
    for (; at < log.size() && log[at].kind != ND_CALL_USAGE; at++) {
        const Access& a = log[at];
        FUZZ_CHECK(a.kind == ND_CALL_READ || a.kind == ND_CALL_WRITE, "nothing is claimed");
        const bool in_range = InRange(a.port, first_base, 4);
        const bool in_window = InRange(a.port, window_base, 16);
        FUZZ_CHECK(in_range || in_window, "port " + std::to_string(a.port));
        FUZZ_CHECK(a.kind == ND_CALL_READ || in_range, "the window is only read");
    }
    return at;
}

}  // namespace tarqdet_fuzz

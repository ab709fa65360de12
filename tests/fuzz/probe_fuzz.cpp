// The probe of one base pair over a bus whose every read answers a fuzz byte.  Whatever the
// bytes: only the pair's 4-port range and 16-port window are touched, nothing at all when a
// usage check says a range is taken, every register written gets back the byte it was read as
// just before its first write (except what recognition and readout are meant to leave
// changed: bit 6 of B+1 after a Variant 3 outcome, and register 6 with the index port after the
// Variant 4 readout), and the adapter record is filled consistently on success and left alone
// on failure.
#include <cstdint>
#include <map>
#include <string>

#include "fuzz_support.h"
#include "kavadp.h"

using tarqdet_fuzz::Access;
using tarqdet_fuzz::ByteSource;
using tarqdet_fuzz::FuzzBus;

namespace {

bool OneOf(uint32_t value, std::initializer_list<uint32_t> allowed) {
    for (uint32_t a : allowed) {
        if (a == value) {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteSource in(data, size);
    const uint8_t shape = in.U8();
    const uint8_t usage = in.U8();
    uint32_t first_base = KavIOBases[shape & 7].FirstBase;
    uint32_t window_base = KavIOBases[shape & 7].SecondBase;
    if ((shape & 0x08) != 0) {
        // Any other pair of 16-bit bases.
        first_base = in.U16() % 0xFFF0u;
        window_base = in.U16() % 0xFFF0u;
    }
    const uint32_t type_flag = (shape & 0x10) != 0 ? 1 : 0;
    const bool range_free = (usage & 1) == 0;
    const bool window_free = (usage & 2) == 0;

    FuzzBus& bus = FuzzBus::Get();
    bus.Reset(in.Here(), in.Left(),
              {range_free ? 0u : 1u + (usage >> 2), window_free ? 0u : 0xC0000018u});

    AdapterInfo info{};
    info.TypeCode = 0x11111111;
    info.InterfaceType = (shape & 0x20) != 0 ? 2 : 1;
    info.BusNumber = usage >> 4;
    info.IoBase = 0x22222222;
    info.Irq = 0x33;
    info.Dma = 0x44;
    const AdapterInfo before = info;

    const bool found = KavCheckAdapterAt(&info, first_base, window_base, type_flag);
    const std::vector<Access> log = bus.log;

    const size_t end =
        tarqdet_fuzz::CheckProbeAccesses(log, 0, first_base, window_base, range_free, window_free);
    FUZZ_CHECK(end == log.size(), "one probe, nothing after it");
    if (!range_free || !window_free) {
        FUZZ_CHECK(!found);
    }

    // Replay the same bytes through the window test and recognition alone to learn the
    // variant the probe saw.
    bool recognised = false;
    ProbeRecord probe{};
    if (range_free && window_free) {
        bus.Rewind();
        probe.WindowBase = static_cast<uint16_t>(window_base);
        probe.IoBase = static_cast<uint16_t>(first_base);
        probe.InterfaceType = info.InterfaceType;
        probe.BusNumber = info.BusNumber;
        probe.Variant = 99;
        recognised = LocateAdapter(&probe) && RecognizeAdapter(&probe);
    }
    const uint32_t variant = recognised ? probe.Variant : 99;
    const bool readout4 = recognised && variant == 4 && type_flag == 0;

    // Every written port gives back its saved byte: the byte read from it just before it was
    // first written.  (A real register reads the same byte each time until it is written; the
    // fuzz bus answers anything, so earlier reads of the same port, such as the identification
    // reads of B+2, need not agree with the byte a test saves.)
    std::map<uint32_t, uint32_t> last_read;
    std::map<uint32_t, uint32_t> saved_byte;
    std::map<uint32_t, uint32_t> last_written;
    for (const Access& a : log) {
        if (a.kind == ND_CALL_READ) {
            last_read[a.port] = a.value;
        } else if (a.kind == ND_CALL_WRITE) {
            FUZZ_CHECK(last_read.count(a.port) == 1,
                       "written before read: " + std::to_string(a.port));
            saved_byte.try_emplace(a.port, last_read[a.port]);
            last_written[a.port] = a.value;
        }
    }
    const uint32_t b = first_base;
    for (const auto& [port, value] : last_written) {
        const uint32_t saved = saved_byte[port];
        const std::string where =
            "port " + std::to_string(port) + " variant " + std::to_string(variant);
        if (recognised && variant == 3 && port == b + 1) {
            FUZZ_CHECK(value == (saved & 0xBFu), where);
        } else if (readout4 && port == b + 2) {
            FUZZ_CHECK(value == 1 || value == 3, "index port last selects 1 or 3: " + where);
        } else if (readout4 && port == b + 3) {
            FUZZ_CHECK(value == (saved | 0x20u), "register 6 gets bit 5: " + where);
        } else {
            FUZZ_CHECK(value == saved, "not restored: " + where);
        }
    }

    if (!found) {
        FUZZ_CHECK(info.TypeCode == before.TypeCode && info.IoBase == before.IoBase &&
                   info.Irq == before.Irq && info.Dma == before.Dma);
    } else {
        FUZZ_CHECK(recognised);
        FUZZ_CHECK(info.TypeCode == (type_flag != 0 ? 1100u : 1000u));
        FUZZ_CHECK(info.IoBase == first_base);
        if (type_flag != 0) {
            FUZZ_CHECK(variant == 5);
            FUZZ_CHECK(OneOf(info.Irq, {3, 5, 7, 9, 10, 11, 14, 15}));
            FUZZ_CHECK(OneOf(info.Dma, {0, 1, 3, 5, 6, 7, 255}));
        } else if (variant == 4) {
            FUZZ_CHECK(OneOf(info.Irq, {9, 10, 11, 12, 15, 3, 5, 7}));
            FUZZ_CHECK(OneOf(info.Dma, {0, 1, 3, 5, 6, 7}));
        } else {
            FUZZ_CHECK(variant >= 1 && variant <= 3, std::to_string(variant));
            FUZZ_CHECK(OneOf(info.Irq, {9, 3, 10, 11}));
            FUZZ_CHECK(variant == 1 ? OneOf(info.Dma, {0, 5, 6, 7}) : info.Dma == 0);
        }
    }
    FUZZ_CHECK(info.InterfaceType == before.InterfaceType && info.BusNumber == before.BusNumber);
    return 0;
}

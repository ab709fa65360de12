// The configuration-list reader: NcDetectVerifyCfg with a fuzzed list on a handle whose fields
// are fuzzed (a filled handle, compared without any port access) or on a created handle (its
// I/O base still 0, so the named pair is probed over a bus that answers fuzz bytes).  The list
// sits in a heap block of exactly its size, ending with its end marker, so any read past it is
// caught.  The answer is NO_ERROR or ERROR_INVALID_DATA, and the one a model of the reading
// gives: a list with a value that cannot be read or does not fit its field (IOADDR above
// 0xFFFFFFFF, IRQ or DMA above 255) fails before any probe, and a filled handle matches exactly
// the values the list holds; a probe touches only the pair it names; and a handle that
// verified once verifies its own written list again without probing.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>

#include "fuzz_support.h"
#include "kavadp.h"
#include "tarqdet.h"
#include "tarqdet/ncdetect.h"

using tarqdet_fuzz::ByteSource;
using tarqdet_fuzz::FuzzBus;

namespace {

constexpr uint64_t kHuge = uint64_t{1} << 40;  // any number at least this large

// A value as the list's reader ought to see it, worked out apart from the module: absent
// (the name is not in the list), unreadable, or its number (held at kHuge once larger).
struct ListValue {
    bool present = false;
    bool readable = false;
    uint64_t number = 0;
};

ListValue ModelValue(const char16_t* list, std::u16string_view name) {
    ListValue out;
    const char16_t* entry = list;
    while (*entry != 0 && std::u16string_view(entry) != name) {
        entry += std::u16string_view(entry).size() + 1;
    }
    if (*entry == 0) {
        return out;
    }
    out.present = true;
    const char16_t* text = entry + name.size() + 1;
    while (*text == u' ') {
        text++;
    }
    uint64_t radix = 10;
    if (text[0] == u'0' && text[1] == u'x') {
        radix = 16;
        text += 2;
    } else if (*text < u'0' || *text > u'9') {
        return out;
    }
    out.readable = true;
    for (;; text++) {
        uint64_t digit = 16;
        if (*text >= u'0' && *text <= u'9') {
            digit = *text - u'0';
        } else if (*text >= u'a' && *text <= u'f') {
            digit = *text - u'a' + 10u;
        } else if (*text >= u'A' && *text <= u'F') {
            digit = *text - u'A' + 10u;
        }
        if (digit >= radix) {
            return out;
        }
        out.number = std::min(out.number * radix + digit, kHuge);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteSource in(data, size);
    const uint8_t shape = in.U8();
    const uint8_t usage = in.U8();
    const bool created = (shape & 1) != 0;
    static const uint32_t kBuses[] = {1, 2, 0, 3};
    const uint32_t interface_type = kBuses[(shape >> 1) & 3];
    const int32_t type = (shape & 0x08) != 0 ? 1100 : 1000;

    AdapterInfo filled{};
    if (!created) {
        filled.TypeCode = static_cast<uint32_t>(type);
        filled.InterfaceType = interface_type;
        filled.BusNumber = in.U8();
        filled.IoBase = (shape & 0x10) != 0 ? KavIOBases[in.U8() & 7].FirstBase : in.U32();
        filled.Irq = in.U8();
        filled.Dma = in.U8();
    }

    // The list: up to 256 fuzzed characters, then the end marker (a 0 ending the last string
    // and the 0 of the empty entry).
    size_t length = in.U8();
    if (length * 2 > in.Left()) {
        length = in.Left() / 2;
    }
    const size_t total = length + 2;
    std::unique_ptr<char16_t[]> list(new char16_t[total]);
    for (size_t i = 0; i < length; i++) {
        list[i] = static_cast<char16_t>(in.U16());
    }
    list[length] = 0;
    list[length + 1] = 0;

    FuzzBus& bus = FuzzBus::Get();
    bus.Reset(in.Here(), in.Left(), {usage & 1u, usage & 2u, usage & 4u, usage & 8u});

    void* handle = nullptr;
    const uint32_t create_bus = interface_type == 1 || interface_type == 2 ? interface_type : 1;
    FUZZ_CHECK(NcDetectCreateHandle(type, create_bus, 0, &handle) == NO_ERROR);
    AdapterInfo* info = static_cast<AdapterInfo*>(static_cast<DetectHandle*>(handle)->FamilyHandle);
    if (created) {
        info->InterfaceType = interface_type;  // also the buses a handle is refused for
    } else {
        *info = filled;
    }
    const uint32_t io_before = info->IoBase;

    const uint32_t status = NcDetectVerifyCfg(handle, list.get());
    FUZZ_CHECK(status == NO_ERROR || status == ERROR_INVALID_DATA, std::to_string(status));

    // A list is decided by its values before any probe when one of them is unreadable or does
    // not fit its field; a filled handle is decided by them alone.
    const ListValue io = ModelValue(list.get(), u"IOADDR");
    const ListValue irq = ModelValue(list.get(), u"IRQ");
    const ListValue dma = ModelValue(list.get(), u"DMA");
    const bool supported = interface_type == 1 || interface_type == 2;
    const bool values_read = io.readable && irq.readable && (!dma.present || dma.readable);
    const bool values_fit =
        io.number <= 0xFFFFFFFFu && irq.number <= 255 && (!dma.present || dma.number <= 255);
    if (!supported || !values_read || !values_fit) {
        FUZZ_CHECK(status == ERROR_INVALID_DATA, "a list refused by its values");
        FUZZ_CHECK(bus.log.empty(), "refused before any probe");
    } else if (io_before != 0) {
        const bool matches = filled.IoBase == io.number && filled.Irq == irq.number &&
                             (!dma.present || filled.Dma == dma.number);
        FUZZ_CHECK(status == (matches ? NO_ERROR : ERROR_INVALID_DATA), std::to_string(status));
    }

    if (io_before != 0) {
        FUZZ_CHECK(bus.log.empty(), "a filled handle is compared without port access");
    } else if (!bus.log.empty()) {
        // One pair, named by the first usage check, probed at most twice.
        const uint32_t first_base = bus.log[0].port;
        int pair = -1;
        for (int i = 0; i < KAV_PAIR_COUNT; i++) {
            if (KavIOBases[i].FirstBase == first_base) {
                pair = i;
            }
        }
        FUZZ_CHECK(pair >= 0, "probed a base that is no candidate");
        size_t at = 0;
        int probes = 0;
        uint32_t usage_index = 0;
        while (at < bus.log.size()) {
            const bool range_free = (usage & (1u << usage_index++)) == 0;
            const bool window_free = range_free ? (usage & (1u << usage_index++)) == 0 : true;
            at = tarqdet_fuzz::CheckProbeAccesses(bus.log, at, KavIOBases[pair].FirstBase,
                                                  KavIOBases[pair].SecondBase, range_free,
                                                  window_free);
            probes++;
        }
        FUZZ_CHECK(probes <= (pair < 4 ? 2 : 1), "probes " + std::to_string(probes));
    }

    if (status == NO_ERROR) {
        // Verified: the handle's own list verifies too, without touching a port.
        FUZZ_CHECK(info->IoBase != 0);
        char16_t written[64];
        FUZZ_CHECK(NcDetectQueryCfg(handle, written, 64) == NO_ERROR);
        bus.log.clear();
        FUZZ_CHECK(NcDetectVerifyCfg(handle, written) == NO_ERROR);
        FUZZ_CHECK(bus.log.empty());
    }
    FUZZ_CHECK(NcDetectCloseHandle(handle) == NO_ERROR);
    return 0;
}

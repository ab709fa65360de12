// The queries that need no hardware, with fuzzed identifiers, names and sizes: NcDetectIdentify,
// NcDetectQueryMask, NcDetectParamRange and NcDetectQueryParameterName.  Names sit in heap
// blocks of exactly their length with the terminator; buffers and value arrays are exactly as
// long as the size, or as the longest answer when the size is larger.  Every answer is checked
// against a table built here: the status, the text or values, and an untouched buffer after a
// refusal.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "tarqdet.h"
#include "tarqdet/ncdetect.h"

using tarqdet_fuzz::ByteSource;

namespace {

// No expected text contains this character, so a refused buffer that still holds it everywhere was
// not written.
constexpr char16_t kPattern = 0xA5A5;
constexpr int32_t kValuePattern = 0x5A5A5A5A;

// Kinds below 0xA0 (160 of 256) pick a listed identifier, kind 16 giving 16 % 15 = 1, the second
// entry. The list sits on the edges of the ranges tested below, so those branches are reached
// often; other kinds take a free 32-bit value.
int32_t Identifier(ByteSource& in) {
    static const int32_t kInteresting[] = {0,    1,    2,    999,  1000, 1001, 1003, 1099,
                                           1100, 1103, 1199, 1200, 1300, -1,   -1000};
    const uint8_t kind = in.U8();
    if (kind < 0xA0) {
        return kInteresting[kind % (sizeof(kInteresting) / sizeof(kInteresting[0]))];
    }
    return in.I32();
}

// Known names and near misses such as "irq" come from the table; other kinds build 0 to 11
// arbitrary characters.
std::u16string Name(ByteSource& in) {
    static const char16_t* const kNames[] = {u"IRQ", u"DMA", u"IOADDR", u"", u"DMA Level", u"irq"};
    const uint8_t kind = in.U8();
    if (kind < 0x60) {
        return kNames[kind % 6];
    }
    std::u16string name;
    for (size_t n = in.U8() % 12; n > 0; n--) {
        // A zero inside the name would end it early for the module while Values and Known compare
        // the full string, so it becomes '?'.
        const char16_t c = static_cast<char16_t>(in.U16());
        name.push_back(c == 0 ? u'?' : c);
    }
    return name;
}

// The sign is tested before the cast, since a negative size would turn into a huge size_t. With
// most = 11, size -1 gives 0, size 5 gives 5 and INT32_MAX gives 11, which keeps the allocation
// small.
size_t Room(int32_t size, size_t most) {
    return size <= 0 ? 0 : std::min(static_cast<size_t>(size), most);
}

// The module's catalogue, as the host sees it.
const std::u16string kMask = std::u16string(
    u"IOADDR\0"
    u"1\0"
    u"100\0"
    u"IRQ\0"
    u"1\0"
    u"100\0"
    u"DMA\0"
    u"1\0"
    u"100\0\0",
    34);

// Order counts, because the answer is compared element by element. An empty result stands for an
// identifier or name without a list.
std::vector<int32_t> Values(int32_t id, const std::u16string& name) {
    if (id == 1000) {
        if (name == u"IRQ")
            return {2, 3, 5, 7, 10, 11, 12, 13};
        if (name == u"DMA")
            return {5, 6, 7, 0};
        if (name == u"IOADDR")
            return {0xA20, 0xA24, 0xA50, 0xA54};
    }
    if (id == 1100) {
        if (name == u"IRQ")
            return {2, 3, 5, 10, 11, 14, 15, 7};
        if (name == u"DMA")
            return {7, 6, 5, 3, 1, 0};
        if (name == u"IOADDR") {
            return {0xA20, 0xA24, 0xA50, 0xA54, 0x1A20, 0x1A24, 0x1A50, 0x1A54};
        }
    }
    return {};
}

bool Known(const std::u16string& name) {
    return name == u"IRQ" || name == u"DMA" || name == u"IOADDR";
}

// Routing of identifiers outside NcDetectIdentify: only 1000 and 1100 reach the family.
bool Routed(int32_t id) {
    return id == 1000 || id == 1100;
}

// The smallest accepted size is passed apart from the answer, as some queries ask for more than
// they write. It must be at least answer.size(), or the comparison would read past the block. The
// answer includes its terminator.
void CheckText(uint32_t status, const char16_t* buffer, size_t room, int32_t size, int64_t smallest,
               const std::u16string& answer, uint32_t refusal) {
    if (size >= smallest) {
        FUZZ_CHECK(status == NO_ERROR, std::to_string(status));
        FUZZ_CHECK(std::u16string(buffer, answer.size()) == answer);
    } else {
        FUZZ_CHECK(status == refusal, std::to_string(status) + " size " + std::to_string(size));
        FUZZ_CHECK(std::all_of(buffer, buffer + room, [](char16_t c) { return c == kPattern; }));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Attach once, as the loader does for the shipped module: it converts the masks.
    static const bool attached = NcDetectInitialInit(nullptr, 1, nullptr);
    FUZZ_CHECK(attached);
    ByteSource in(data, size);
    const uint8_t which = in.U8() % 4;
    const int32_t id = Identifier(in);
    const std::u16string name = Name(in);
    const int32_t buffer_size = in.Size();

    std::unique_ptr<char16_t[]> name_block(new char16_t[name.size() + 1]);
    std::copy(name.begin(), name.end(), name_block.get());
    name_block[name.size()] = 0;

    // Above every int32_t, so size >= smallest is false and CheckText expects a refusal at any
    // size.
    constexpr int64_t kNever = INT64_MAX;
    if (which == 0) {
        // The longest answer is "0x10940506", 10 characters and a terminator.
        const size_t room = Room(buffer_size, 11);
        std::unique_ptr<char16_t[]> buffer(new char16_t[room]);
        std::fill(buffer.get(), buffer.get() + room, kPattern);
        const uint32_t status = NcDetectIdentify(id, buffer.get(), buffer_size);
        // 1103 splits into item 3 and base 1100. A negative identifier gives a negative or zero
        // item, but id < 1000 catches it before item or base is used.
        const int32_t item = id % 100;
        const int32_t base = id - item;
        if (id == 0) {
            CheckText(status, buffer.get(), room, buffer_size, 4, std::u16string(u"0x0", 4),
                      ERROR_NOT_ENOUGH_MEMORY);
        } else if (id == 1) {
            // Size 11 is refused although the 11 characters written would fit.
            CheckText(status, buffer.get(), room, buffer_size, 12,
                      std::u16string(u"0x10940506", 11), ERROR_NOT_ENOUGH_MEMORY);
        } else if (id < 1000) {
            CheckText(status, buffer.get(), room, buffer_size, kNever, u"",
                      ERROR_INVALID_PARAMETER);
        } else if (base >= 1200) {
            CheckText(status, buffer.get(), room, buffer_size, kNever, u"", ERROR_NO_MORE_ITEMS);
        } else if (item == 0) {
            // Only bases 1000 and 1100 get this far, so the two-way choice of name is enough.
            CheckText(status, buffer.get(), room, buffer_size, 7,
                      std::u16string(base == 1000 ? u"DOZE16" : u"VODU32", 7),
                      ERROR_INSUFFICIENT_BUFFER);
        } else if (item == 3) {
            // Asks for 5 and writes 4, so size 4 is a refusal.
            CheckText(status, buffer.get(), room, buffer_size, 5, std::u16string(u"500", 4),
                      ERROR_INSUFFICIENT_BUFFER);
        } else {
            CheckText(status, buffer.get(), room, buffer_size, kNever, u"",
                      ERROR_INVALID_PARAMETER);
        }
    } else if (which == 1) {
        const size_t room = Room(buffer_size, kMask.size());
        std::unique_ptr<char16_t[]> buffer(new char16_t[room]);
        std::fill(buffer.get(), buffer.get() + room, kPattern);
        const uint32_t status = NcDetectQueryMask(id, buffer.get(), buffer_size);
        // 34 is 13 characters for the IOADDR triple, 10 each for IRQ and DMA, and the closing
        // zero.
        CheckText(status, buffer.get(), room, buffer_size, Routed(id) ? 34 : kNever, kMask,
                  Routed(id) ? ERROR_INSUFFICIENT_BUFFER : ERROR_INVALID_PARAMETER);
    } else if (which == 2) {
        const std::vector<int32_t> expected = Values(id, name);
        const size_t room = Room(buffer_size, 8);
        std::unique_ptr<int32_t[]> values(new int32_t[room]);
        std::fill(values.get(), values.get() + room, kValuePattern);
        // Carries the capacity in and the number of values out; buffer_size keeps the original for
        // comparison.
        int32_t count = buffer_size;
        const uint32_t status = NcDetectParamRange(id, name_block.get(), values.get(), &count);
        const bool untouched = std::all_of(values.get(), values.get() + room,
                                           [](int32_t v) { return v == kValuePattern; });
        if (!Routed(id) || !Known(name)) {
            FUZZ_CHECK(status == ERROR_INVALID_PARAMETER);
            FUZZ_CHECK(count == buffer_size && untouched);
        } else if (buffer_size < static_cast<int32_t>(expected.size())) {
            // The size was compared as signed, so negative sizes land here too, and the count
            // drops to 0 instead of keeping its input.
            FUZZ_CHECK(status == ERROR_INSUFFICIENT_BUFFER);
            FUZZ_CHECK(count == 0 && untouched);
        } else {
            FUZZ_CHECK(status == NO_ERROR);
            FUZZ_CHECK(count == static_cast<int32_t>(expected.size()));
            FUZZ_CHECK(std::equal(expected.begin(), expected.end(), values.get()));
        }
    } else {
        const size_t room = Room(buffer_size, 10);
        std::unique_ptr<char16_t[]> buffer(new char16_t[room]);
        std::fill(buffer.get(), buffer.get() + room, kPattern);
        const uint32_t status =
            NcDetectQueryParameterName(name_block.get(), buffer.get(), buffer_size);
        // The threshold is the answer's 20 bytes, not its 10 characters: sizes 10 to 19 are
        // refused, with the same status as an unknown name.
        CheckText(status, buffer.get(), room, buffer_size, name == u"DMA" ? 20 : kNever,
                  std::u16string(u"DMA Level", 10), ERROR_INVALID_PARAMETER);
    }
    return 0;
}

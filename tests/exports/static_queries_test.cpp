// Parameter masks, value ranges and display names through the exports.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "loaded_module.h"
#include "wide_text.h"

using tarqdet_test::LoadedModule;
using tarqdet_test::multi_string;
using tarqdet_test::show;

namespace {
constexpr char16_t kUntouched = u'#';
// The value lists contain 0, so a zero-filled array could not tell a written 0 from an untouched
// slot. This value is in none of them.
constexpr int32_t kSentinel = -7777;
}  // namespace

// The 34 characters are the nine strings with their terminators, 13 for the IOADDR triple and 10
// each for IRQ and DMA, plus the one that closes the list. A buffer of 33 is refused whole, with
// nothing written.
TEST(QueryMask, BothTypesGiveTheNineStringMultiString) {
    LoadedModule m;
    const std::u16string expected =
        multi_string({u"IOADDR", u"1", u"100", u"IRQ", u"1", u"100", u"DMA", u"1", u"100"});
    ASSERT_EQ(expected.size(), 34u);
    for (int32_t id : {1000, 1100}) {
        for (int32_t size : {-1, 0, 1, 33, 34, 35, 64, INT32_MIN, INT32_MAX}) {
            std::vector<char16_t> buffer(64, kUntouched);
            // INT32_MAX is cut to the 64 characters that really exist, so the call is never
            // promised more than the vector holds. Negative sizes pass through unchanged.
            const int32_t room = std::min(size, 64);
            uint32_t status = m.QueryMask(id, buffer.data(), room);
            if (size >= 34) {
                EXPECT_EQ(status, NO_ERROR) << id << "/" << size;
                EXPECT_EQ(std::u16string(buffer.data(), 34), expected) << show({buffer.data(), 34});
                EXPECT_TRUE(std::all_of(buffer.begin() + 34, buffer.end(),
                                        [](char16_t c) { return c == kUntouched; }));
            } else {
                EXPECT_EQ(status, ERROR_INSUFFICIENT_BUFFER) << id << "/" << size;
                EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(),
                                        [](char16_t c) { return c == kUntouched; }));
            }
        }
    }
}

// The count is room on entry and result on return. Success sets it to the number of values
// written, too little room sets it to 0, and an unknown name leaves it alone. For 1000 and IOADDR,
// a room of 10 comes back as 4. Names must match exactly, so other case, a trailing space or the
// display name is refused. The order of the values is part of the check: the IRQ list of 1100 ends
// with 7.
TEST(ParamRange, ValueListsAndRoomTests) {
    LoadedModule m;
    struct Case {
        int32_t id;
        const char16_t* name;
        int32_t room;
        uint32_t status;
        std::vector<int32_t> values;  // what is written; count expected = values.size()
        int32_t count_after;
    } cases[] = {
        {1000, u"IRQ", 8, NO_ERROR, {2, 3, 5, 7, 10, 11, 12, 13}, 8},
        {1100, u"IRQ", 8, NO_ERROR, {2, 3, 5, 10, 11, 14, 15, 7}, 8},
        {1100, u"IRQ", 7, ERROR_INSUFFICIENT_BUFFER, {}, 0},
        {1000, u"IRQ", -1, ERROR_INSUFFICIENT_BUFFER, {}, 0},
        {1000, u"IRQ", INT32_MIN, ERROR_INSUFFICIENT_BUFFER, {}, 0},
        {1000, u"DMA", 4, NO_ERROR, {5, 6, 7, 0}, 4},
        {1000, u"DMA", 3, ERROR_INSUFFICIENT_BUFFER, {}, 0},
        {1100, u"DMA", 6, NO_ERROR, {7, 6, 5, 3, 1, 0}, 6},
        {1100, u"DMA", 5, ERROR_INSUFFICIENT_BUFFER, {}, 0},
        {1000, u"IOADDR", 10, NO_ERROR, {0xA20, 0xA24, 0xA50, 0xA54}, 4},
        {1100,
         u"IOADDR",
         8,
         NO_ERROR,
         {0xA20, 0xA24, 0xA50, 0xA54, 0x1A20, 0x1A24, 0x1A50, 0x1A54},
         8},
        {1100, u"IOADDR", 7, ERROR_INSUFFICIENT_BUFFER, {}, 0},
        {1000, u"irq", 8, ERROR_INVALID_PARAMETER, {}, 8},
        {1000, u"DMA Level", 8, ERROR_INVALID_PARAMETER, {}, 8},
        {1000, u"IRQ ", 8, ERROR_INVALID_PARAMETER, {}, 8},
        {1000, u"", 8, ERROR_INVALID_PARAMETER, {}, 8},
    };
    for (const Case& c : cases) {
        // 16 slots exceed the largest room in the table, 10, so a write beyond the room given
        // lands in the vector and is noticed.
        std::vector<int32_t> values(16, kSentinel);
        int32_t count = c.room;
        EXPECT_EQ(m.ParamRange(c.id, c.name, values.data(), &count), c.status)
            << c.id << " " << show(c.name) << " " << c.room;
        EXPECT_EQ(count, c.count_after) << c.id << " " << show(c.name) << " " << c.room;
        for (size_t i = 0; i < values.size(); i++) {
            // Slots past the expected list must keep the sentinel. For refused calls the list is
            // empty, which makes that all 16.
            const int32_t expected = i < c.values.size() ? c.values[i] : kSentinel;
            EXPECT_EQ(values[i], expected) << c.id << " " << show(c.name) << " [" << i << "]";
        }
    }
}

// The display name takes 9 characters and a terminator, 10 in all, hence 20 bytes. A size of 10,
// enough if it counted characters, is refused, and so is 19. A short buffer gives
// ERROR_INVALID_PARAMETER here, the same status as a name without a display name.
TEST(QueryParameterName, OnlyDmaHasADisplayNameAndTheSizeCountsBytes) {
    LoadedModule m;
    struct Case {
        const char16_t* name;
        int32_t size;
        uint32_t status;
    } cases[] = {
        {u"DMA", 20, NO_ERROR},
        {u"DMA", 64, NO_ERROR},
        {u"DMA", 19, ERROR_INVALID_PARAMETER},
        {u"DMA", 10, ERROR_INVALID_PARAMETER},
        {u"DMA", 0, ERROR_INVALID_PARAMETER},
        {u"DMA", INT32_MIN, ERROR_INVALID_PARAMETER},
        {u"IRQ", 64, ERROR_INVALID_PARAMETER},
        {u"IOADDR", 64, ERROR_INVALID_PARAMETER},
        {u"dma", 64, ERROR_INVALID_PARAMETER},
        {u"DMA Level", 64, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        std::vector<char16_t> buffer(64, kUntouched);
        EXPECT_EQ(m.QueryParameterName(c.name, buffer.data(), c.size), c.status)
            << show(c.name) << "/" << c.size;
        if (c.status == NO_ERROR) {
            // The length of 10 includes the terminator in the comparison, and the check for
            // untouched characters begins right after it.
            EXPECT_EQ(std::u16string(buffer.data(), 10), std::u16string(u"DMA Level", 10));
            EXPECT_TRUE(std::all_of(buffer.begin() + 10, buffer.end(),
                                    [](char16_t ch) { return ch == kUntouched; }));
        } else {
            EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(),
                                    [](char16_t ch) { return ch == kUntouched; }));
        }
    }
}

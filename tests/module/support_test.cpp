// The string, number, formatting and memory routines that the whole module shares.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tarqdet.h"
#include "wide_text.h"

using tarqdet_test::multi_string;
using tarqdet_test::show;

TEST(UnicodeStrLen, CountsCharactersBeforeTheTerminator) {
    EXPECT_EQ(UnicodeStrLen(u""), 0);
    EXPECT_EQ(UnicodeStrLen(u"IOADDR"), 6);
    const char16_t embedded[] = u"ab\0cd";
    EXPECT_EQ(UnicodeStrLen(embedded), 2);
}

// A match is the address of the entry inside the list, so the expected values are pointers into
// the list and not copies of the text. The zero after each entry counts too: IOADDR takes 7 units,
// 0x300 takes 6 and IRQ takes 4, which puts the entries at 0, 7, 13 and 17.
TEST(FindParameterString, MatchesWholeEntriesExactly) {
    const std::u16string list = multi_string({u"IOADDR", u"0x300", u"IRQ", u"5"});
    const char16_t* entries[] = {list.data(), list.data() + 7, list.data() + 13, list.data() + 17};
    struct Case {
        const char16_t* name;
        const char16_t* expected;
    } cases[] = {
        {u"IRQ", entries[2]}, {u"IOADDR", entries[0]}, {u"0x300", entries[1]}, {u"5", entries[3]},
        {u"IR", nullptr},     {u"IRQ5", nullptr},      {u"irq", nullptr},      {u"", nullptr},
        {u" IRQ", nullptr},   {u"IOADDR ", nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindParameterString(list.c_str(), c.name), c.expected) << show(c.name);
    }
}

// An empty entry marks the end of such a list, so a zero in first place ends it before IRQ is
// reached.
TEST(FindParameterString, ListWithEmptyFirstEntryHoldsNothing) {
    const char16_t list[] = u"\0IRQ\0\0";
    EXPECT_EQ(FindParameterString(list, u"IRQ"), nullptr);
    EXPECT_EQ(FindParameterString(list, u""), nullptr);
}

// Only a prefix with a small x selects hex, while the digits after it may be of either case: 0X2A
// stops at the X and gives 0. Too large a number keeps its low 32 bits and still counts as found,
// so 4294967296 gives 0.
TEST(ScanForNumber, ReadsDecimalAndLowerCaseHex) {
    struct Case {
        const char16_t* text;
        uint32_t value;
        uint8_t found;
    } cases[] = {
        {u"  0x2A", 42, 1},
        {u"0x", 0, 1},
        {u"0X2A", 0, 1},
        {u"12abc", 12, 1},
        {u"0x1fZ", 31, 1},
        {u"abc", 0, 0},
        {u"-3", 0, 0},
        {u"", 0, 0},
        {u"\t5", 0, 0},
        {u"4294967296", 0, 1},
        {u"4294967295", 0xFFFFFFFFu, 1},
        {u"0x1A2B3C4D5", 0xA2B3C4D5u, 1},
        {u"2592", 0xA20, 1},
        {u"0xa20", 0xA20, 1},
        {u"007", 7, 1},
        {u"   ", 0, 0},
        {u"+5", 0, 0},
    };
    for (const Case& c : cases) {
        // Neither starting value is an expected result, so the cases that find no number also show
        // that both outputs are written.
        uint32_t value = 0xDEADBEEF;
        uint8_t found = 0x55;
        ScanForNumber(c.text, &value, &found);
        EXPECT_EQ(value, c.value) << show(c.text);
        EXPECT_EQ(found, c.found) << show(c.text);
    }
}

TEST(DetectAllocateHeap, GivesZeroFilledBlocks) {
    auto* block = static_cast<unsigned char*>(DetectAllocateHeap(8));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(block[i], 0) << i;
    }
    DetectFreeHeap(block);
    DetectFreeHeap(nullptr);
}

TEST(DetectAllocateHeap, FailedAllocationGivesNull) {
    // The hook is shared by the whole process. It must be cleared again below, or later
    // allocations would fail as well.
    DetectAllocationHook = [](uint32_t) { return false; };
    EXPECT_EQ(DetectAllocateHeap(8), nullptr);
    DetectAllocationHook = nullptr;
}

TEST(DetectFormat, WritesOnlyWhatFits) {
    struct Case {
        const char16_t* format;
        uint32_t value;
        std::u16string text;
    } cases[] = {
        {u"0x%x", 0, u"0x0"},
        {u"0x%x", 0xA20, u"0xa20"},
        {u"0x%x", 0xFFFFFFFFu, u"0xffffffff"},
        {u"%d", 0, u"0"},
        {u"%d", 255, u"255"},
        {u"%d", 500, u"500"},
        {u"%d", static_cast<uint32_t>(-42), u"-42"},
        {u"%d", 0x80000000u, u"-2147483648"},
        {u"0x10940506", 0, u"0x10940506"},
    };
    for (const Case& c : cases) {
        const auto length = static_cast<int32_t>(c.text.size());
        EXPECT_EQ(DetectFormatLength(c.format, c.value), length) << show(c.text);
        // The longest text, -2147483648, has 11 characters. With its terminator it fills 12 units,
        // which leaves room for the guard character checked behind it.
        char16_t buffer[16];
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        // One character too few: nothing is written.
        EXPECT_EQ(DetectFormat(buffer, length, c.format, c.value), -1) << show(c.text);
        EXPECT_EQ(buffer[0], u'#');
        // The size counts the terminator, so 0xa20 needs 6 units while the result is 5.
        EXPECT_EQ(DetectFormat(buffer, length + 1, c.format, c.value), length);
        EXPECT_EQ(std::u16string(buffer, length + 1), c.text + u'\0');
        EXPECT_EQ(buffer[length + 1], u'#');
    }
    char16_t buffer[4] = {u'#', u'#', u'#', u'#'};
    EXPECT_EQ(DetectFormat(buffer, 0, u"%d", 1), -1);
    EXPECT_EQ(DetectFormat(buffer, -5, u"%d", 1), -1);
    // Subtracting one from this size to make room for the terminator would overflow.
    EXPECT_EQ(DetectFormat(buffer, INT32_MIN, u"%d", 1), -1);
    EXPECT_EQ(buffer[0], u'#');
}

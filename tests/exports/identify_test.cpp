// Identification and routing by netcard identifier.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>

#include "loaded_module.h"
#include "wide_text.h"

using tarqdet_test::LoadedModule;
using tarqdet_test::show;

namespace {

// This fill character occurs in none of the expected texts, so a position that still holds it
// after a call counts as not written.
constexpr char16_t kUntouched = u'#';

// The 64 characters start without any terminator. Reading the array as a C string is therefore
// valid only after a call has succeeded and written one.
struct Buffer {
    char16_t chars[64];
    Buffer() { std::fill(std::begin(chars), std::end(chars), kUntouched); }
    bool untouched() const {
        return std::all_of(std::begin(chars), std::end(chars),
                           [](char16_t c) { return c == kUntouched; });
    }
    // Nothing at or beyond `size` was written.
    bool clean_from(int32_t size) const {
        // A negative size is raised to 0, which keeps the start pointer inside the array and
        // checks the whole buffer. Sizes above 64 would start past the end, so callers must stay
        // within 64.
        return std::all_of(chars + std::max(size, 0), std::end(chars),
                           [](char16_t c) { return c == kUntouched; });
    }
};

}  // namespace

// Items 0 and 1 answer a short buffer with ERROR_NOT_ENOUGH_MEMORY, unlike the identifiers from
// 1000 up. Item 0 needs exactly its three characters and terminator. Item 1 writes 11 characters,
// terminator included, but is refused at size 11 and granted only at 12.
TEST(Identify, ModuleItemsNeedTheirFullSize) {
    LoadedModule m;
    struct Case {
        int32_t index;
        int32_t size;
        uint32_t status;
        std::u16string text;
    } cases[] = {
        {0, 3, ERROR_NOT_ENOUGH_MEMORY, u""},
        {0, 4, NO_ERROR, std::u16string(u"0x0", 4)},
        {0, 0, ERROR_NOT_ENOUGH_MEMORY, u""},
        {0, -1, ERROR_NOT_ENOUGH_MEMORY, u""},
        {0, INT32_MIN, ERROR_NOT_ENOUGH_MEMORY, u""},
        {1, 11, ERROR_NOT_ENOUGH_MEMORY, u""},
        {1, 12, NO_ERROR, std::u16string(u"0x10940506", 11)},
        {1, 64, NO_ERROR, std::u16string(u"0x10940506", 11)},
    };
    for (const Case& c : cases) {
        Buffer b;
        EXPECT_EQ(m.Identify(c.index, b.chars, c.size), c.status) << c.index << "/" << c.size;
        if (c.status == NO_ERROR) {
            // The expected texts are built with an explicit length that takes in the terminator,
            // so this comparison checks it too. For item 1 the next line then demands that
            // chars[11] is still the fill, although a size of 12 was required.
            EXPECT_EQ(std::u16string(b.chars, c.text.size()), c.text);
            EXPECT_TRUE(b.clean_from(static_cast<int32_t>(c.text.size())));
        } else {
            EXPECT_TRUE(b.untouched());
        }
    }
}

// Identifiers step by 100 per type from 1000, with the item in the last two digits: 1103 is item 3
// of the second type. Items 0 and 3 have texts, while the others tried here are invalid. From 1200
// up the answer is ERROR_NO_MORE_ITEMS, and below 1000, negatives included,
// ERROR_INVALID_PARAMETER. Item 3 writes 4 characters but needs a size of 5.
TEST(Identify, TypesAndItems) {
    LoadedModule m;
    struct Case {
        int32_t id;
        int32_t size;
        uint32_t status;
        std::u16string text;  // with terminator
    } cases[] = {
        {1000, 7, NO_ERROR, std::u16string(u"DOZE16", 7)},
        {1000, 6, ERROR_INSUFFICIENT_BUFFER, u""},
        {1000, 0, ERROR_INSUFFICIENT_BUFFER, u""},
        {1000, INT32_MIN, ERROR_INSUFFICIENT_BUFFER, u""},
        {1100, 7, NO_ERROR, std::u16string(u"VODU32", 7)},
        {1100, 64, NO_ERROR, std::u16string(u"VODU32", 7)},
        {1003, 5, NO_ERROR, std::u16string(u"500", 4)},
        {1103, 5, NO_ERROR, std::u16string(u"500", 4)},
        {1103, 4, ERROR_INSUFFICIENT_BUFFER, u""},
        {1001, 64, ERROR_INVALID_PARAMETER, u""},
        {1002, 64, ERROR_INVALID_PARAMETER, u""},
        {1099, 64, ERROR_INVALID_PARAMETER, u""},
        {1199, 64, ERROR_INVALID_PARAMETER, u""},
        {1200, 64, ERROR_NO_MORE_ITEMS, u""},
        {1203, 64, ERROR_NO_MORE_ITEMS, u""},
        {INT32_MAX, 64, ERROR_NO_MORE_ITEMS, u""},
        {999, 64, ERROR_INVALID_PARAMETER, u""},
        {2, 64, ERROR_INVALID_PARAMETER, u""},
        {-1, 64, ERROR_INVALID_PARAMETER, u""},
        {-1000, 64, ERROR_INVALID_PARAMETER, u""},
        {INT32_MIN, 64, ERROR_INVALID_PARAMETER, u""},
    };
    for (const Case& c : cases) {
        Buffer b;
        EXPECT_EQ(m.Identify(c.id, b.chars, c.size), c.status) << c.id << "/" << c.size;
        if (c.status == NO_ERROR) {
            EXPECT_EQ(std::u16string(b.chars, c.text.size()), c.text) << c.id;
            EXPECT_TRUE(b.clean_from(static_cast<int32_t>(c.text.size()))) << c.id;
        } else {
            EXPECT_TRUE(b.untouched()) << c.id;
        }
    }
}

TEST(Identify, HostWalkFindsTwoTypes) {
    LoadedModule m;
    std::vector<std::string> names;
    // Steps of 100 visit item 0 of each type: 1000 and 1100 give names, and 1200 ends the walk.
    for (int32_t id = 1000;; id += 100) {
        Buffer b;
        uint32_t status = m.Identify(id, b.chars, 64);
        if (status == ERROR_NO_MORE_ITEMS) {
            break;
        }
        // This must stop the test before the name is read, because the view below looks for a
        // terminator that an unwritten buffer lacks.
        ASSERT_EQ(status, NO_ERROR);
        names.push_back(show(std::u16string_view(b.chars)));
        // Bounds the walk, which would otherwise run on if ERROR_NO_MORE_ITEMS never came.
        ASSERT_LT(names.size(), 10u);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"DOZE16", "VODU32"}));
}

// These calls accept just the bare type identifiers. 0, 1 and 1003 are valid for Identify but
// rejected here, and 1200 gives ERROR_INVALID_PARAMETER instead of ending a walk.
TEST(Routing, RejectedIdentifiersReachNoFamilyAndLeaveVariablesAlone) {
    LoadedModule m;
    const int32_t bad_ids[] = {0,    1,    2,    999,  -1,   INT32_MIN, 1001,
                               1003, 1099, 1101, 1200, 1300, INT32_MAX};
    for (int32_t id : bad_ids) {
        uint32_t token = 0x12345678;
        uint32_t confidence = 77;
        EXPECT_EQ(m.FirstNext(id, 1, 0, 1, &token, &confidence), ERROR_INVALID_PARAMETER) << id;
        EXPECT_EQ(token, 0x12345678u) << id;
        EXPECT_EQ(confidence, 77u) << id;

        // A non-null start value shows that a rejected identifier leaves the handle as it was,
        // where setting it to null would fail the test.
        void* handle = &token;
        EXPECT_EQ(m.CreateHandle(id, 1, 0, &handle), ERROR_INVALID_PARAMETER) << id;
        EXPECT_EQ(handle, &token) << id;

        Buffer b;
        EXPECT_EQ(m.QueryMask(id, b.chars, 64), ERROR_INVALID_PARAMETER) << id;
        EXPECT_TRUE(b.untouched()) << id;

        int32_t values[16] = {};
        // With room for 16 values the count cannot be the reason for the refusal, and a count
        // reset to 0 would show.
        int32_t count = 16;
        EXPECT_EQ(m.ParamRange(id, u"IRQ", values, &count), ERROR_INVALID_PARAMETER) << id;
        EXPECT_EQ(count, 16) << id;
    }
}

TEST(Routing, NullPointersWhereTheCallWouldWriteAreRefused) {
    LoadedModule m;
    uint32_t confidence = 0;
    uint32_t token = 0;
    EXPECT_EQ(m.Identify(0, nullptr, 4), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(m.Identify(1000, nullptr, 64), ERROR_INVALID_PARAMETER);
    // With no room the size answer wins over the null pointer, since nothing would be written. The
    // same null with a size of 64 is an invalid parameter.
    EXPECT_EQ(m.Identify(1000, nullptr, 0), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(m.FirstNext(1000, 1, 0, 1, nullptr, &confidence), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(m.FirstNext(1000, 1, 0, 1, &token, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(m.QueryMask(1000, nullptr, 64), ERROR_INVALID_PARAMETER);
    // 8 is exactly the room the IRQ list of 1000 needs, so only the null array stands in the way
    // of a write.
    int32_t count = 8;
    EXPECT_EQ(m.ParamRange(1000, u"IRQ", nullptr, &count), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(m.ParamRange(1000, u"IRQ", nullptr, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(m.ParamRange(1000, nullptr, nullptr, &count), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(m.QueryParameterName(nullptr, nullptr, 0), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(m.QueryParameterName(u"DMA", nullptr, 64), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(m.OpenHandle(0, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(m.CreateHandle(1000, 1, 0, nullptr), ERROR_INVALID_PARAMETER);
}

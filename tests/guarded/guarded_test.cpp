// Every export that writes into the caller's memory, with the caller's buffer ending right
// before an inaccessible page: for every size from -1 to 64 and the two extremes, the module
// answers as documented, writes only inside the size it was given and only as much as its
// answer needs, and leaves every refused buffer as it was.  Strings and lists the module reads
// end at the page end too, so a read past a terminator or an end marker faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fake_adapter.h"
#include "guard_page.h"
#include "loaded_module.h"
#include "wide_text.h"

namespace {

using tarqdet_test::FakeAdapterBus;
using tarqdet_test::Guarded;
using tarqdet_test::GuardedText;
using tarqdet_test::LoadedModule;
using tarqdet_test::multi_string;
using tarqdet_test::show;

constexpr char16_t kCharPattern = 0xA5A5;
constexpr int32_t kValuePattern = 0x5A5A5A5A;
constexpr int64_t kNever = INT64_MAX;

std::vector<int32_t> AllSizes() {
    std::vector<int32_t> sizes;
    for (int32_t size = -1; size <= 64; size++) {
        sizes.push_back(size);
    }
    sizes.push_back(INT32_MIN);
    sizes.push_back(INT32_MAX);
    return sizes;
}

// How much of a buffer of the given size the module may legitimately touch when its longest
// answer is `most` elements: never more than the size, never more than the answer.
size_t Room(int32_t size, size_t most) {
    return size <= 0 ? 0 : std::min(static_cast<size_t>(size), most);
}

template <typename T>
bool AllAre(const T* data, size_t count, T value) {
    return std::all_of(data, data + count, [value](T v) { return v == value; });
}

// One text answer: the call, the smallest size it accepts (kNever: it always refuses), the text
// it writes (terminators included), and the status of a refusal.
struct TextCase {
    std::string what;
    std::function<uint32_t(char16_t*, int32_t)> call;
    int64_t smallest;
    std::u16string answer;
    uint32_t refusal;
};

void CheckTextCase(const TextCase& c) {
    SCOPED_TRACE(c.what);
    for (int32_t size : AllSizes()) {
        SCOPED_TRACE("size " + std::to_string(size));
        Guarded<char16_t> buffer(Room(size, c.answer.size()));
        buffer.fill(kCharPattern);
        const uint32_t status = c.call(buffer.data(), size);
        if (size >= c.smallest) {
            ASSERT_EQ(status, NO_ERROR);
            EXPECT_EQ(show(std::u16string(buffer.data(), c.answer.size())), show(c.answer));
        } else {
            ASSERT_EQ(status, c.refusal);
            EXPECT_TRUE(AllAre(buffer.data(), buffer.size(), kCharPattern))
                << "refused, yet written";
        }
    }
}

class Guard : public ::testing::Test {
  protected:
    LoadedModule module;
    FakeAdapterBus bus;  // a VODU32 at pair 0 (0xA20/0xA30) with IRQ 10 and DMA 1

    // A handle on the adapter that a search finds at pair 0.
    void* OpenFound() {
        uint32_t token = 0xFFFFFFFF;
        uint32_t confidence = 0;
        EXPECT_EQ(module.FirstNext(1100, 1, 0, 1, &token, &confidence), NO_ERROR);
        EXPECT_EQ(confidence, 100u);
        EXPECT_EQ(token, 0u);
        void* handle = nullptr;
        EXPECT_EQ(module.OpenHandle(token, &handle), NO_ERROR);
        return handle;
    }
    void* Create(int32_t type = 1100) {
        void* handle = nullptr;
        EXPECT_EQ(module.CreateHandle(type, 1, 0, &handle), NO_ERROR);
        return handle;
    }
};

TEST_F(Guard, IdentifyWritesOnlyItsAnswerAndOnlyWhenItFits) {
    auto identify = [this](int32_t index) {
        return [this, index](char16_t* buffer, int32_t size) {
            return module.Identify(index, buffer, size);
        };
    };
    const std::vector<TextCase> cases = {
        // The module's own items answer a small buffer with ERROR_NOT_ENOUGH_MEMORY; item 1
        // needs room for 12 characters although it writes 11.
        {"item 0", identify(0), 4, std::u16string(u"0x0", 4), ERROR_NOT_ENOUGH_MEMORY},
        {"item 1", identify(1), 12, std::u16string(u"0x10940506", 11), ERROR_NOT_ENOUGH_MEMORY},
        {"1000", identify(1000), 7, std::u16string(u"DOZE16", 7), ERROR_INSUFFICIENT_BUFFER},
        {"1100", identify(1100), 7, std::u16string(u"VODU32", 7), ERROR_INSUFFICIENT_BUFFER},
        // Item 3 asks for 5 characters and writes 4.
        {"1003", identify(1003), 5, std::u16string(u"500", 4), ERROR_INSUFFICIENT_BUFFER},
        {"1103", identify(1103), 5, std::u16string(u"500", 4), ERROR_INSUFFICIENT_BUFFER},
        {"1001", identify(1001), kNever, std::u16string(16, u'?'), ERROR_INVALID_PARAMETER},
        {"1200", identify(1200), kNever, std::u16string(16, u'?'), ERROR_NO_MORE_ITEMS},
        {"999", identify(999), kNever, std::u16string(16, u'?'), ERROR_INVALID_PARAMETER},
    };
    for (const TextCase& c : cases) {
        CheckTextCase(c);
    }
}

TEST_F(Guard, QueryMaskWritesTheWholeMaskOrNothing) {
    const std::u16string mask =
        multi_string({u"IOADDR", u"1", u"100", u"IRQ", u"1", u"100", u"DMA", u"1", u"100"});
    ASSERT_EQ(mask.size(), 34u);
    auto query = [this](int32_t id) {
        return [this, id](char16_t* buffer, int32_t size) {
            return module.QueryMask(id, buffer, size);
        };
    };
    const std::vector<TextCase> cases = {
        {"1000", query(1000), 34, mask, ERROR_INSUFFICIENT_BUFFER},
        {"1100", query(1100), 34, mask, ERROR_INSUFFICIENT_BUFFER},
        {"1003", query(1003), kNever, mask, ERROR_INVALID_PARAMETER},
        {"1200", query(1200), kNever, mask, ERROR_INVALID_PARAMETER},
    };
    for (const TextCase& c : cases) {
        CheckTextCase(c);
    }
}

TEST_F(Guard, ParameterNameComparesTheSizeWithBytesAndReadsTheNameNoFurther) {
    // The name itself ends with its terminator at a page end.
    for (std::u16string_view name :
         {u"DMA", u"IRQ", u"IOADDR", u"", u"DM", u"DMAX", u"dma", u"DMA Level"}) {
        std::u16string text(name);
        text.push_back(0);
        const bool known = name == u"DMA";
        auto call = [this, text](char16_t* buffer, int32_t size) {
            GuardedText guarded(text);
            return module.QueryParameterName(guarded.get(), buffer, size);
        };
        // A buffer of 10 to 19 characters holds the answer, but the size is held against the
        // answer's 20 bytes; every refusal comes back as ERROR_INVALID_PARAMETER.
        CheckTextCase({"name " + show(text), call, known ? 20 : kNever,
                       std::u16string(u"DMA Level", 10), ERROR_INVALID_PARAMETER});
    }
}

TEST_F(Guard, ParamRangeWritesTheWholeListOrNothingAndTheCountAsDocumented) {
    struct RangeCase {
        int32_t type;
        std::u16string_view name;
        std::vector<int32_t> values;  // empty: the name is unknown
    };
    const std::vector<RangeCase> cases = {
        {1000, u"IRQ", {2, 3, 5, 7, 10, 11, 12, 13}},
        {1100, u"IRQ", {2, 3, 5, 10, 11, 14, 15, 7}},
        {1000, u"DMA", {5, 6, 7, 0}},
        {1100, u"DMA", {7, 6, 5, 3, 1, 0}},
        {1000, u"IOADDR", {0xA20, 0xA24, 0xA50, 0xA54}},
        {1100, u"IOADDR", {0xA20, 0xA24, 0xA50, 0xA54, 0x1A20, 0x1A24, 0x1A50, 0x1A54}},
        {1000, u"irq", {}},
        {1100, u"DMA Level", {}},
        {1100, u"IOADD", {}},
        {1000, u"", {}},
    };
    for (const RangeCase& c : cases) {
        std::u16string text(c.name);
        text.push_back(0);
        SCOPED_TRACE(std::to_string(c.type) + " " + show(text));
        for (int32_t room : AllSizes()) {
            SCOPED_TRACE("count " + std::to_string(room));
            GuardedText name(text);
            Guarded<int32_t> values(Room(room, c.values.empty() ? 8 : c.values.size()));
            values.fill(kValuePattern);
            Guarded<int32_t> count(1);
            *count.data() = room;
            const uint32_t status =
                module.ParamRange(c.type, name.get(), values.data(), count.data());
            const bool refused_write = status != NO_ERROR;
            if (c.values.empty()) {
                ASSERT_EQ(status, ERROR_INVALID_PARAMETER);
                EXPECT_EQ(*count.data(), room) << "an unknown name keeps the count";
            } else if (room < static_cast<int32_t>(c.values.size())) {
                ASSERT_EQ(status, ERROR_INSUFFICIENT_BUFFER);
                EXPECT_EQ(*count.data(), 0);
            } else {
                ASSERT_EQ(status, NO_ERROR);
                EXPECT_EQ(*count.data(), static_cast<int32_t>(c.values.size()));
                EXPECT_EQ(std::vector<int32_t>(values.data(), values.data() + c.values.size()),
                          c.values);
            }
            if (refused_write) {
                EXPECT_TRUE(AllAre(values.data(), values.size(), kValuePattern));
            }
        }
    }
}

// What the query writes for a buffer of the given size: the strings that pass their tests,
// in order (a name needs its own length with terminator, a value at least `least` and its own
// length, the end marker 1), and whether the whole list fits.
std::u16string ExpectedCfgPrefix(const std::vector<std::u16string>& strings, int32_t size,
                                 bool* complete) {
    static const int32_t least[] = {7, 6, 4, 3, 4, 3};
    std::u16string out;
    int64_t room = size;
    for (size_t i = 0; i < strings.size(); i++) {
        const int64_t need = static_cast<int64_t>(strings[i].size()) + 1;
        if (room < least[i] || room < need) {
            *complete = false;
            return out;
        }
        out.append(strings[i]);
        out.push_back(0);
        room -= need;
    }
    if (room < 1) {
        *complete = false;
        return out;
    }
    out.push_back(0);
    *complete = true;
    return out;
}

void CheckQueryCfg(LoadedModule& module, void* handle, const std::vector<std::u16string>& strings) {
    bool complete = false;
    const std::u16string whole = ExpectedCfgPrefix(strings, INT32_MAX, &complete);
    ASSERT_TRUE(complete);
    for (int32_t size : AllSizes()) {
        SCOPED_TRACE("size " + std::to_string(size));
        Guarded<char16_t> buffer(Room(size, whole.size()));
        buffer.fill(kCharPattern);
        const uint32_t status = module.QueryCfg(handle, buffer.data(), size);
        const std::u16string prefix = ExpectedCfgPrefix(strings, size, &complete);
        ASSERT_EQ(status, complete ? NO_ERROR : ERROR_INSUFFICIENT_BUFFER);
        EXPECT_EQ(show(std::u16string(buffer.data(), prefix.size())), show(prefix));
        EXPECT_TRUE(
            AllAre(buffer.data() + prefix.size(), buffer.size() - prefix.size(), kCharPattern))
            << "written past the strings that passed their tests";
    }
}

TEST_F(Guard, QueryCfgOnAnOpenedHandleWritesWhatPassedItsTestAndNoMore) {
    void* handle = OpenFound();
    // "IOADDR" "0xa20" "IRQ" "10" "DMA" "1" and the end marker: 27 characters.
    CheckQueryCfg(module, handle, {u"IOADDR", u"0xa20", u"IRQ", u"10", u"DMA", u"1"});
    EXPECT_EQ(module.CloseHandle(handle), NO_ERROR);
}

TEST_F(Guard, QueryCfgOnACreatedHandleWritesWhatPassedItsTestAndNoMore) {
    void* handle = Create();
    // Nothing probed yet: 24 characters.
    CheckQueryCfg(module, handle, {u"IOADDR", u"0x0", u"IRQ", u"0", u"DMA", u"0"});
    EXPECT_EQ(module.CloseHandle(handle), NO_ERROR);
}

TEST_F(Guard, SearchAndHandleVariablesAreWrittenOnlyWhereDocumented) {
    Guarded<uint32_t> token(1);
    Guarded<uint32_t> confidence(1);
    *token.data() = 0xDEADBEEF;
    *confidence.data() = 0xDEADBEEF;
    EXPECT_EQ(module.FirstNext(1200, 1, 0, 1, token.data(), confidence.data()),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(*token.data(), 0xDEADBEEFu);
    EXPECT_EQ(*confidence.data(), 0xDEADBEEFu);

    EXPECT_EQ(module.FirstNext(1100, 0, 0, 1, token.data(), confidence.data()), NO_ERROR);
    EXPECT_EQ(*token.data(), 0xDEADBEEFu) << "an unsupported bus leaves the token alone";
    EXPECT_EQ(*confidence.data(), 0u);

    EXPECT_EQ(module.FirstNext(1100, 1, 0, 1, token.data(), confidence.data()), NO_ERROR);
    EXPECT_EQ(*token.data(), 0u);
    EXPECT_EQ(*confidence.data(), 100u);
    *token.data() = 7;
    EXPECT_EQ(module.FirstNext(1100, 1, 0, 0, token.data(), confidence.data()), NO_ERROR);
    EXPECT_EQ(*confidence.data(), 0u);
    EXPECT_EQ(*token.data(), 7u) << "no further adapter: the token is not written";

    Guarded<void*> handle(1);
    *handle.data() = &handle;
    EXPECT_EQ(module.CreateHandle(999, 1, 0, handle.data()), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(*handle.data(), &handle) << "a rejected identifier reaches no family";
    EXPECT_EQ(module.CreateHandle(1100, 7, 0, handle.data()), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(*handle.data(), nullptr);
    ASSERT_EQ(module.OpenHandle(0, handle.data()), NO_ERROR);
    EXPECT_EQ(module.CloseHandle(*handle.data()), NO_ERROR);
}

TEST_F(Guard, VerifyReadsNoFurtherThanTheListsEndMarker) {
    struct ListCase {
        std::vector<std::u16string_view> strings;
        uint32_t on_opened;   // handle of the search: IoBase 0xA20, IRQ 10, DMA 1
        uint32_t on_created;  // created handle, probed at the named base over the fake bus
    };
    const std::vector<ListCase> cases = {
        {{u"IOADDR", u"0xa20", u"IRQ", u"10", u"DMA", u"1"}, NO_ERROR, NO_ERROR},
        {{u"IRQ", u"10", u"IOADDR", u"2592"}, NO_ERROR, NO_ERROR},
        {{u"IOADDR", u"0xa20", u"IRQ", u"266", u"DMA", u"257"},
         ERROR_INVALID_DATA,
         ERROR_INVALID_DATA},
        {{u"IOADDR", u"0xa20", u"IRQ", u"10", u"DMA", u"0x01"}, NO_ERROR, NO_ERROR},
        {{u"IOADDR", u"  0xa20zz", u"IRQ", u"10 "}, NO_ERROR, NO_ERROR},
        {{u"IOADDR", u"0xa20", u"IRQ", u"10", u"DMA"}, ERROR_INVALID_DATA, ERROR_INVALID_DATA},
        {{u"IOADDR", u"0xa20", u"IRQ"}, ERROR_INVALID_DATA, ERROR_INVALID_DATA},
        {{u"IOADDR", u"0xa20", u"IRQ", u"0"}, ERROR_INVALID_DATA, ERROR_INVALID_DATA},
        {{u"IOADDR", u"0x", u"IRQ", u"10"}, ERROR_INVALID_DATA, ERROR_INVALID_DATA},
        {{u"IOADDR", u"0"}, ERROR_INVALID_DATA, ERROR_INVALID_DATA},
        {{u"IOADDR"}, ERROR_INVALID_DATA, ERROR_INVALID_DATA},
        {{u"IOADD", u"0xa20", u"IRQ", u"10"}, ERROR_INVALID_DATA, ERROR_INVALID_DATA},
        {{u"IOADDRX", u"0xa20", u"IRQ", u"10"}, ERROR_INVALID_DATA, ERROR_INVALID_DATA},
        {{u"IOADDR", u"0xa20", u"irq", u"10"}, ERROR_INVALID_DATA, ERROR_INVALID_DATA},
        {{u"IOADDR", u"0xa24", u"IRQ", u"10"}, ERROR_INVALID_DATA, ERROR_INVALID_DATA},
        {{u"IOADDR", u"0x300", u"IRQ", u"10"}, ERROR_INVALID_DATA, ERROR_INVALID_DATA},
        {{}, ERROR_INVALID_DATA, ERROR_INVALID_DATA},
    };
    void* opened = OpenFound();
    for (const ListCase& c : cases) {
        // The list and every shorter list made of its first strings, each ending with its end
        // marker at a page end.
        for (size_t keep = c.strings.size() + 1; keep-- > 0;) {
            std::u16string list;
            for (size_t i = 0; i < keep; i++) {
                list.append(c.strings[i]);
                list.push_back(0);
            }
            list.push_back(0);
            SCOPED_TRACE(show(list));
            GuardedText guarded(list);
            const uint32_t on_opened = module.VerifyCfg(opened, guarded.get());
            void* created = Create();
            const uint32_t on_created = module.VerifyCfg(created, guarded.get());
            EXPECT_EQ(module.CloseHandle(created), NO_ERROR);
            if (keep == c.strings.size()) {
                EXPECT_EQ(on_opened, c.on_opened);
                EXPECT_EQ(on_created, c.on_created);
            } else {
                EXPECT_TRUE(on_opened == NO_ERROR || on_opened == ERROR_INVALID_DATA);
                EXPECT_TRUE(on_created == NO_ERROR || on_created == ERROR_INVALID_DATA);
            }
        }
    }
    // A single empty list, the end marker alone at the page end.
    GuardedText empty(std::u16string(1, 0));
    EXPECT_EQ(module.VerifyCfg(opened, empty.get()), ERROR_INVALID_DATA);
    EXPECT_EQ(module.CloseHandle(opened), NO_ERROR);
}

}  // namespace

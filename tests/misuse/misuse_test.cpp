// What the module answers to calls its callers should never make.  The exports are not meant
// to test their arguments, but the module still must not crash, write through a pointer it did
// not hand out, or touch a handle it has already given back: every row here names the call,
// the answer it gets, and what stays untouched.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "fake_adapter.h"
#include "loaded_module.h"
#include "wide_text.h"

namespace {

using tarqdet_test::FakeAdapterBus;
using tarqdet_test::LoadedModule;
using tarqdet_test::multi_string;

// Calls the module's exports with bad arguments taken from a table. Each row holds the call as a
// function of a Scene, the code it must return and, where the caller's memory matters, a check to
// run afterwards. SetUp makes one open, one created and one already closed handle; the table test
// then runs the rows in order on that same scene, refilling the scratch fields before each.
// TearDown uses and closes the live handles, so a row must never succeed in closing them. A
// separate test covers a handle on a record that no search filled.
const std::u16string kList = multi_string({u"IOADDR", u"0xa20", u"IRQ", u"10", u"DMA", u"1"});

// Looks like the module's wrapper (family handle, family index), but the module never made it.
struct LookAlike {
    // Must stay the first member: the row that closes the family handle inside a wrapper reads
    // this same slot through the real open handle. In the look-alikes it points at Scene::info, so
    // a module that followed it would find believable data and might accept the handle.
    void* family_handle;
    // 0 in look_alike and 5 in far_family, so the rows cover both a plausible index and one from
    // another family.
    uint32_t family_index;
    void* next;
};

// An aggregate whose first member is the module reference, so Scene{module} sets that and leaves
// the rest at the defaults below. SetUp fills in the handles and the look-alikes.
struct Scene {
    LoadedModule& module;
    void* open = nullptr;     // a live handle on the found adapter
    void* closed = nullptr;   // a handle already closed
    void* created = nullptr;  // a live created handle
    LookAlike look_alike{};
    LookAlike far_family{};
    // Plausible contents behind a forged handle: 1100, 1 and 0 as passed to CreateHandle in the
    // table, then the address, IRQ and DMA values of kList.
    uint32_t info[6] = {1100, 1, 0, 0xA20, 10, 1};
    char16_t buffer[64] = {};
    int32_t values[16] = {};
    int32_t count = 8;
    uint32_t token = 0xCAFE;
    uint32_t confidence = 0xCAFE;
    // A marker that is neither null nor a real handle. It lets a check tell an output the module
    // cleared from one it never wrote.
    void* handle = reinterpret_cast<void*>(0x5A5A);
};

struct Row {
    const char* call;
    // Takes the scene as an argument instead of capturing it, so one static table can serve any
    // fixture object.
    std::function<uint32_t(Scene&)> run;
    uint32_t answer;
    std::function<bool(Scene&)> after = nullptr;  // what must hold afterwards
};

// Means something only if the buffer was filled with '#' just before the call. It looks at all 64
// characters, so a stray terminator or a partial copy is caught too.
bool BufferUntouched(Scene& s) {
    for (char16_t c : s.buffer) {
        if (c != u'#') {
            return false;
        }
    }
    return true;
}
// For calls that clear the output before they refuse. OpenHandle does so for each bad token in the
// table, and CreateHandle does for 1100 with 0xFFFFFFFF as its second argument.
bool HandleNull(Scene& s) {
    return s.handle == nullptr;
}
// For a refusal that comes before the output is touched: CreateHandle with INT32_MAX as identifier
// leaves the marker in place.
bool HandleKept(Scene& s) {
    return s.handle == reinterpret_cast<void*>(0x5A5A);
}
// Both outputs must survive, even when only one of the two pointers passed was bad.
bool TokenKept(Scene& s) {
    return s.token == 0xCAFE && s.confidence == 0xCAFE;
}

// A token carries the family in its upper 16 bits and the record in its lower 16: 0x00070003 is
// family 7, record 3. The eight records are 0 to 7, so 8 is the first token past them and 0xFFFF
// the last that still names family 0.
const std::vector<Row>& Table() {
    // The null buffer rows also pin the order of the checks: Identify(1000, null, 0) and
    // QueryCfg(open handle, null, 0) answer ERROR_INSUFFICIENT_BUFFER, so the length is judged
    // before the pointer. With enough room, 7 and 64 in the same calls, the null itself is refused
    // with ERROR_INVALID_PARAMETER. A row without a fourth element leaves after empty.
    static const std::vector<Row> rows = {
        // Stale handles: closed once already.
        {"CloseHandle(closed handle), the second close",
         [](Scene& s) { return s.module.CloseHandle(s.closed); }, ERROR_INVALID_PARAMETER},
        {"QueryCfg(closed handle, buffer, 64)",
         [](Scene& s) { return s.module.QueryCfg(s.closed, s.buffer, 64); },
         ERROR_INVALID_PARAMETER, BufferUntouched},
        {"VerifyCfg(closed handle, list)",
         [](Scene& s) { return s.module.VerifyCfg(s.closed, kList.c_str()); },
         ERROR_INVALID_PARAMETER},
        // Foreign handles: never handed out by this module.
        {"CloseHandle(null)", [](Scene& s) { return s.module.CloseHandle(nullptr); },
         ERROR_INVALID_PARAMETER},
        {"QueryCfg(null, buffer, 64)",
         [](Scene& s) { return s.module.QueryCfg(nullptr, s.buffer, 64); }, ERROR_INVALID_PARAMETER,
         BufferUntouched},
        {"VerifyCfg(null, list)",
         [](Scene& s) { return s.module.VerifyCfg(nullptr, kList.c_str()); },
         ERROR_INVALID_PARAMETER},
        {"CloseHandle(caller's look-alike wrapper)",
         [](Scene& s) { return s.module.CloseHandle(&s.look_alike); }, ERROR_INVALID_PARAMETER},
        {"QueryCfg(look-alike wrapper, buffer, 64)",
         [](Scene& s) { return s.module.QueryCfg(&s.look_alike, s.buffer, 64); },
         ERROR_INVALID_PARAMETER, BufferUntouched},
        {"VerifyCfg(look-alike of family 5, list)",
         [](Scene& s) { return s.module.VerifyCfg(&s.far_family, kList.c_str()); },
         ERROR_INVALID_PARAMETER},
        {"CloseHandle(address of the handle variable)",
         [](Scene& s) { return s.module.CloseHandle(&s.open); }, ERROR_INVALID_PARAMETER},
        {"CloseHandle(family handle inside a wrapper)",
         [](Scene& s) { return s.module.CloseHandle(*static_cast<void**>(s.open)); },
         ERROR_INVALID_PARAMETER},
        // Tokens of other families, and family tokens past the eight records.
        {"OpenHandle(0x00010000: family 1, token 0)",
         [](Scene& s) { return s.module.OpenHandle(0x00010000u, &s.handle); },
         ERROR_INVALID_PARAMETER, HandleNull},
        {"OpenHandle(0xFFFF0000)",
         [](Scene& s) { return s.module.OpenHandle(0xFFFF0000u, &s.handle); },
         ERROR_INVALID_PARAMETER, HandleNull},
        {"OpenHandle(0x00070003: family 7, token 3)",
         [](Scene& s) { return s.module.OpenHandle(0x00070003u, &s.handle); },
         ERROR_INVALID_PARAMETER, HandleNull},
        {"OpenHandle(8)", [](Scene& s) { return s.module.OpenHandle(8, &s.handle); },
         ERROR_INVALID_PARAMETER, HandleNull},
        {"OpenHandle(0xFFFF)", [](Scene& s) { return s.module.OpenHandle(0xFFFF, &s.handle); },
         ERROR_INVALID_PARAMETER, HandleNull},
        {"OpenHandle(0xFFFFFFFF)",
         [](Scene& s) { return s.module.OpenHandle(0xFFFFFFFFu, &s.handle); },
         ERROR_INVALID_PARAMETER, HandleNull},
        // Identifiers far outside the numbering.
        {"Identify(INT32_MIN, buffer, 64)",
         [](Scene& s) { return s.module.Identify(INT32_MIN, s.buffer, 64); },
         ERROR_INVALID_PARAMETER, BufferUntouched},
        {"Identify(INT32_MAX, buffer, 64)",
         [](Scene& s) { return s.module.Identify(INT32_MAX, s.buffer, 64); }, ERROR_NO_MORE_ITEMS,
         BufferUntouched},
        {"Identify(-1000, buffer, 64)",
         [](Scene& s) { return s.module.Identify(-1000, s.buffer, 64); }, ERROR_INVALID_PARAMETER,
         BufferUntouched},
        {"FirstNext(INT32_MIN, 1, 0, 1, token, confidence)",
         [](Scene& s) { return s.module.FirstNext(INT32_MIN, 1, 0, 1, &s.token, &s.confidence); },
         ERROR_INVALID_PARAMETER, TokenKept},
        {"FirstNext(1150, 1, 0, 1, token, confidence)",
         [](Scene& s) { return s.module.FirstNext(1150, 1, 0, 1, &s.token, &s.confidence); },
         ERROR_INVALID_PARAMETER, TokenKept},
        {"CreateHandle(INT32_MAX, 1, 0, handle)",
         [](Scene& s) { return s.module.CreateHandle(INT32_MAX, 1, 0, &s.handle); },
         ERROR_INVALID_PARAMETER, HandleKept},
        {"CreateHandle(1100, 0xFFFFFFFF, 0, handle)",
         [](Scene& s) { return s.module.CreateHandle(1100, 0xFFFFFFFFu, 0, &s.handle); },
         ERROR_INVALID_PARAMETER, HandleNull},
        {"QueryMask(INT32_MIN, buffer, 64)",
         [](Scene& s) { return s.module.QueryMask(INT32_MIN, s.buffer, 64); },
         ERROR_INVALID_PARAMETER, BufferUntouched},
        {"ParamRange(INT32_MAX, \"IRQ\", values, count)",
         [](Scene& s) { return s.module.ParamRange(INT32_MAX, u"IRQ", s.values, &s.count); },
         ERROR_INVALID_PARAMETER, [](Scene& s) { return s.count == 8; }},
        // Null pointers where the module would write or read.
        {"Identify(1000, null, 7)", [](Scene& s) { return s.module.Identify(1000, nullptr, 7); },
         ERROR_INVALID_PARAMETER},
        {"Identify(1000, null, 0)", [](Scene& s) { return s.module.Identify(1000, nullptr, 0); },
         ERROR_INSUFFICIENT_BUFFER},
        {"Identify(1, null, 12)", [](Scene& s) { return s.module.Identify(1, nullptr, 12); },
         ERROR_INVALID_PARAMETER},
        {"Identify(0, null, 3)", [](Scene& s) { return s.module.Identify(0, nullptr, 3); },
         ERROR_NOT_ENOUGH_MEMORY},
        {"FirstNext(1100, 1, 0, 1, null, confidence)",
         [](Scene& s) { return s.module.FirstNext(1100, 1, 0, 1, nullptr, &s.confidence); },
         ERROR_INVALID_PARAMETER},
        {"FirstNext(1100, 1, 0, 1, token, null)",
         [](Scene& s) { return s.module.FirstNext(1100, 1, 0, 1, &s.token, nullptr); },
         ERROR_INVALID_PARAMETER, TokenKept},
        {"OpenHandle(0, null)", [](Scene& s) { return s.module.OpenHandle(0, nullptr); },
         ERROR_INVALID_PARAMETER},
        {"CreateHandle(1100, 1, 0, null)",
         [](Scene& s) { return s.module.CreateHandle(1100, 1, 0, nullptr); },
         ERROR_INVALID_PARAMETER},
        {"QueryCfg(open handle, null, 64)",
         [](Scene& s) { return s.module.QueryCfg(s.open, nullptr, 64); }, ERROR_INVALID_PARAMETER},
        {"QueryCfg(open handle, null, 0)",
         [](Scene& s) { return s.module.QueryCfg(s.open, nullptr, 0); }, ERROR_INSUFFICIENT_BUFFER},
        {"VerifyCfg(open handle, null)",
         [](Scene& s) { return s.module.VerifyCfg(s.open, nullptr); }, ERROR_INVALID_PARAMETER},
        {"VerifyCfg(created handle, null)",
         [](Scene& s) { return s.module.VerifyCfg(s.created, nullptr); }, ERROR_INVALID_PARAMETER},
        {"QueryMask(1000, null, 34)",
         [](Scene& s) { return s.module.QueryMask(1000, nullptr, 34); }, ERROR_INVALID_PARAMETER},
        {"ParamRange(1000, null, values, count)",
         [](Scene& s) { return s.module.ParamRange(1000, nullptr, s.values, &s.count); },
         ERROR_INVALID_PARAMETER, [](Scene& s) { return s.count == 8; }},
        {"ParamRange(1000, \"IRQ\", values, null)",
         [](Scene& s) { return s.module.ParamRange(1000, u"IRQ", s.values, nullptr); },
         ERROR_INVALID_PARAMETER},
        {"ParamRange(1000, \"IRQ\", null, count 8)",
         [](Scene& s) { return s.module.ParamRange(1000, u"IRQ", nullptr, &s.count); },
         ERROR_INVALID_PARAMETER, [](Scene& s) { return s.count == 8; }},
        {"QueryParameterName(null, buffer, 64)",
         [](Scene& s) { return s.module.QueryParameterName(nullptr, s.buffer, 64); },
         ERROR_INVALID_PARAMETER, BufferUntouched},
        {"QueryParameterName(\"DMA\", null, 20)",
         [](Scene& s) { return s.module.QueryParameterName(u"DMA", nullptr, 20); },
         ERROR_INVALID_PARAMETER},
    };
    return rows;
}

class Misuse : public ::testing::Test {
  protected:
    LoadedModule module;
    FakeAdapterBus bus;  // a VODU32 at pair 0
    // Declared after module because it binds a reference to it; members are built in the order
    // they are declared.
    Scene scene{module};

    void SetUp() override {
        uint32_t token = 0;
        uint32_t confidence = 0;
        // The search has to come before the open: it fills the record that the token names, and a
        // query on an unfilled record is refused, as the last test shows.
        ASSERT_EQ(module.FirstNext(1100, 1, 0, 1, &token, &confidence), NO_ERROR);
        ASSERT_EQ(confidence, 100u);
        ASSERT_EQ(module.OpenHandle(token, &scene.open), NO_ERROR);
        // Made straight from an identifier, without a search, so the rows meet both kinds of live
        // handle.
        ASSERT_EQ(module.CreateHandle(1000, 1, 0, &scene.created), NO_ERROR);
        // Closed last: no allocation follows that could hand its address out again (a
        // recycled address is a live handle once more, and no module can tell it apart).
        ASSERT_EQ(module.OpenHandle(token, &scene.closed), NO_ERROR);
        ASSERT_EQ(module.CloseHandle(scene.closed), NO_ERROR);
        scene.look_alike = {scene.info, 0, nullptr};
        scene.far_family = {scene.info, 5, nullptr};
    }
    void TearDown() override {
        // The live handles still work after every misuse, and close normally.
        char16_t buffer[64] = {};
        EXPECT_EQ(module.QueryCfg(scene.open, buffer, 64), NO_ERROR);
        // The explicit length matters: the list holds nulls between its strings, and a conversion
        // that stopped at the first one would compare only "IOADDR".
        EXPECT_EQ(std::u16string(buffer, kList.size()), kList);
        // NO_ERROR here also proves that no row closed this handle behind the test's back.
        EXPECT_EQ(module.CloseHandle(scene.open), NO_ERROR);
        EXPECT_EQ(module.CloseHandle(scene.created), NO_ERROR);
    }
};

TEST_F(Misuse, EveryRowGetsItsAnswer) {
    for (const Row& row : Table()) {
        SCOPED_TRACE(row.call);
        // Each row starts from the same markers, because some calls do write. The OpenHandle rows
        // leave handle null, and without the reset the later row that expects 0x5A5A would fail
        // for no fault of its own.
        std::fill(std::begin(scene.buffer), std::end(scene.buffer), u'#');
        scene.count = 8;
        scene.token = 0xCAFE;
        scene.confidence = 0xCAFE;
        scene.handle = reinterpret_cast<void*>(0x5A5A);
        // An expectation, not an assertion, so one wrong answer does not hide the rows after it.
        // The call must run before the check below, which reads what it left behind.
        EXPECT_EQ(row.run(scene), row.answer);
        // Rows without a memory check hold an empty function, and calling that would throw.
        if (row.after) {
            EXPECT_TRUE(row.after(scene)) << "the caller's memory changed";
        }
        std::cout << "  " << row.call << " -> " << row.answer << "\n";
    }
}

TEST_F(Misuse, AHandleOnARecordNoSearchFilled) {
    // Token 3 names a record no search has touched: the handle is all zeros, and its bus
    // type 0 makes the query and the verification refuse it.
    void* handle = nullptr;
    // Opening checks only that the token is in range, not that its record holds anything: 3 is
    // below eight and its upper half is 0.
    ASSERT_EQ(module.OpenHandle(3, &handle), NO_ERROR);
    char16_t buffer[64];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    // The same empty record is refused with two different codes, ERROR_INVALID_PARAMETER by the
    // query and ERROR_INVALID_DATA by the verification. Callers can tell them apart, so both are
    // pinned.
    EXPECT_EQ(module.QueryCfg(handle, buffer, 64), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(buffer[0], u'#');
    EXPECT_EQ(module.VerifyCfg(handle, kList.c_str()), ERROR_INVALID_DATA);
    EXPECT_EQ(module.CloseHandle(handle), NO_ERROR);
    // Nothing is allocated between the two closes, so the address cannot have become a live handle
    // again and the second close has to be refused.
    EXPECT_EQ(module.CloseHandle(handle), ERROR_INVALID_PARAMETER);
}

}  // namespace

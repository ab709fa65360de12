// Tokens and handles as the dispatcher hands them out and takes them back, and what it does
// with tokens and handles it never handed out.
#include <gtest/gtest.h>

#include <vector>

#include "search_helpers.h"
#include "wide_text.h"

using namespace tarqdet_test;

namespace {
// Follows tokens and handles through their life: a search gives a token, opening it copies a
// record into a handle, and query, verify and close accept that handle until it is closed. A token
// holds the family in its upper half and the pair index in its lower half. The tests feed in
// values outside this path, such as foreign tokens, closed handles and stray pointers, and check
// that they are refused with ports and buffers untouched. The constant marks output variables so
// that a null written by a call can be told from one left alone.
void* const kNotNull = reinterpret_cast<void*>(0x5A5A);
}

// The variable starts with its upper half set, so the result 7 shows that a hit overwrites the
// whole token. The second search continues past pair 7, has nothing left and writes nothing.
TEST(Tokens, FamilyZeroTokensAreThePairIndex) {
    LoadedModule m;
    RegisterBus bus;
    mount_adapter(bus, kPairs[7], 5, 11, 7);
    SearchResult r = search(m, bus, 1100, 1, 2, 0xFFFF0000u);
    EXPECT_EQ(r.token, 7u) << "the upper half holds family 0";
    // A search that finds nothing leaves the token variable as it was (family 0 ORs nothing in).
    r = search(m, bus, 1100, 0, 1, 0xFFFF0003u);
    EXPECT_EQ(r.confidence, 0u);
    EXPECT_EQ(r.token, 0xFFFF0003u);
}

// Several tokens have 2 in the lower half, the record just filled, so only the upper half can be
// the reason for refusing them. Values from 8 up in family 0 lie past the eight records. Token 2
// itself opens afterwards as the counterpart.
TEST(Tokens, TokensOfUnknownFamiliesOrPastTheRecordsAreRefused) {
    LoadedModule m;
    RegisterBus bus;
    mount_adapter(bus, kPairs[2], 4, 10, 5);
    ASSERT_EQ(search(m, bus, 1000, 1).token, 2u);
    for (uint32_t token :
         {0x00010002u, 0xFFFF0002u, 0x00020000u, 8u, 9u, 0x7FFFu, 0xFFFFu, 0x0001FFFFu}) {
        void* handle = kNotNull;
        EXPECT_EQ(m.OpenHandle(token, &handle), ERROR_INVALID_PARAMETER) << std::hex << token;
        EXPECT_EQ(handle, nullptr) << std::hex << token;
    }
    void* handle = nullptr;
    EXPECT_EQ(m.OpenHandle(2, &handle), NO_ERROR);
    EXPECT_EQ(m.CloseHandle(handle), NO_ERROR);
    EXPECT_EQ(m.OpenHandle(2, nullptr), ERROR_INVALID_PARAMETER);
}

// The module is new, so record 3 still has bus type 0. The query rejects that as a parameter,
// whereas verification reports bad data, and does so before probing although 0xa54 is a candidate
// base.
TEST(Tokens, OpeningARecordNoSearchTouchedGivesAZeroHandle) {
    LoadedModule m;
    RegisterBus bus;
    void* handle = nullptr;
    ASSERT_EQ(m.OpenHandle(3, &handle), NO_ERROR);
    char16_t buffer[40] = {};
    EXPECT_EQ(m.QueryCfg(handle, buffer, 40), ERROR_INVALID_PARAMETER) << "bus type 0";
    const std::u16string list = multi_string({u"IOADDR", u"0xa54", u"IRQ", u"10"});
    EXPECT_EQ(m.VerifyCfg(handle, list.c_str()), ERROR_INVALID_DATA);
    EXPECT_TRUE(bus.log().empty());
    EXPECT_EQ(m.CloseHandle(handle), NO_ERROR);
}

// Refusals differ in what happens to the output variable: an unsupported bus sets it to null,
// while an unknown type leaves it as it was.
TEST(Handles, CreateGivesAnUnprobedHandleOnSupportedBusesOnly) {
    LoadedModule m;
    RegisterBus bus;
    for (auto [type, interface_type] : {std::pair{1000, 1u}, std::pair{1100, 2u}}) {
        void* handle = nullptr;
        ASSERT_EQ(m.CreateHandle(type, interface_type, 0, &handle), NO_ERROR);
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(query_list(m, handle),
                  multi_string({u"IOADDR", u"0x0", u"IRQ", u"0", u"DMA", u"0"}));
        // 7 + 4 + 4 + 2 + 4 + 2 characters for the six strings, plus 1 for the end of the list.
        EXPECT_EQ(query_list(m, handle).size(), 24u);
        EXPECT_EQ(m.CloseHandle(handle), NO_ERROR);
    }
    for (uint32_t interface_type : {0u, 3u, 5u}) {
        void* handle = kNotNull;
        EXPECT_EQ(m.CreateHandle(1000, interface_type, 0, &handle), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(handle, nullptr);
    }
    for (int32_t type : {999, 1001, 1200, -1000}) {
        void* handle = kNotNull;
        EXPECT_EQ(m.CreateHandle(type, 1, 0, &handle), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(handle, kNotNull) << "a rejected identifier leaves the variable alone";
    }
    EXPECT_EQ(m.CreateHandle(1000, 1, 0, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(bus.log().empty());
}

TEST(Handles, HandlesTheModuleDoesNotKnowAreRefusedByEveryCall) {
    LoadedModule m;
    RegisterBus bus;
    mount_adapter(bus, kPairs[0], 4, 10, 5);
    ASSERT_EQ(search(m, bus, 1000, 1).token, 0u);

    void* opened = nullptr;
    void* created = nullptr;
    ASSERT_EQ(m.OpenHandle(0, &opened), NO_ERROR);
    ASSERT_EQ(m.CreateHandle(1100, 1, 0, &created), NO_ERROR);
    // Opened last and closed while the other two are live, so its address cannot be that of a
    // valid handle. Nothing may be opened between this close and the loop, or the address could be
    // reused.
    void* closed = nullptr;
    ASSERT_EQ(m.OpenHandle(0, &closed), NO_ERROR);
    ASSERT_EQ(m.CloseHandle(closed), NO_ERROR);

    int on_the_stack = 0;
    const std::u16string list = multi_string({u"IOADDR", u"0xa20", u"IRQ", u"10", u"DMA", u"5"});
    // A closed handle, a stack address, null and an arbitrary address. The last cannot be read, so
    // a handle must be recognised by its value before anything behind it is used.
    for (void* handle :
         {closed, static_cast<void*>(&on_the_stack), static_cast<void*>(nullptr), kNotNull}) {
        char16_t buffer[40];
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        EXPECT_EQ(m.QueryCfg(handle, buffer, 40), ERROR_INVALID_PARAMETER);
        // Refusal comes before the first write, so the marker is still there.
        EXPECT_EQ(buffer[0], u'#');
        EXPECT_EQ(m.VerifyCfg(handle, list.c_str()), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(m.CloseHandle(handle), ERROR_INVALID_PARAMETER);
    }
    // The live handles are unaffected, in either order of closing.
    EXPECT_EQ(m.VerifyCfg(opened, list.c_str()), NO_ERROR);
    EXPECT_EQ(m.CloseHandle(opened), NO_ERROR);
    EXPECT_EQ(m.CloseHandle(opened), ERROR_INVALID_PARAMETER) << "second close";
    uint32_t status = 0;
    // Only the status counts here: `created` must still answer after a neighbour was closed.
    query_list(m, created, &status);
    EXPECT_EQ(status, NO_ERROR);
    EXPECT_EQ(m.CloseHandle(created), NO_ERROR);
    EXPECT_EQ(m.CloseHandle(created), ERROR_INVALID_PARAMETER);
}

// Creates 20 handles of alternating type and closes some from the middle, the front and the back,
// to show that removing one does not lose the others.
TEST(Handles, ManyHandlesCloseInAnyOrder) {
    LoadedModule m;
    RegisterBus bus;
    std::vector<void*> handles;
    for (int i = 0; i < 20; ++i) {
        void* h = nullptr;
        ASSERT_EQ(m.CreateHandle(i % 2 ? 1100 : 1000, 1, static_cast<uint32_t>(i), &h), NO_ERROR);
        handles.push_back(h);
    }
    for (size_t i : {5u, 0u, 19u, 10u}) {
        EXPECT_EQ(m.CloseHandle(handles[i]), NO_ERROR);
        // Repeated at once, before another handle is created that could get the same address.
        EXPECT_EQ(m.CloseHandle(handles[i]), ERROR_INVALID_PARAMETER);
        // Marks the entry as closed, so the final loop skips it and closes each of the remaining
        // 16 once.
        handles[i] = nullptr;
    }
    for (void* h : handles) {
        if (h != nullptr) {
            uint32_t status = 0;
            query_list(m, h, &status);
            EXPECT_EQ(status, NO_ERROR);
            EXPECT_EQ(m.CloseHandle(h), NO_ERROR);
        }
    }
}

// The output pointers are checked before the search starts, as the empty log shows. The handle
// calls use a valid handle, so the null buffer or list is the only reason to refuse.
TEST(Handles, NullPointersWhereACallWouldReadOrWrite) {
    LoadedModule m;
    RegisterBus bus;
    uint32_t token = 7, confidence = 7;
    EXPECT_EQ(m.FirstNext(1000, 1, 0, 1, nullptr, &confidence), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(m.FirstNext(1000, 1, 0, 1, &token, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(bus.log().empty());
    void* handle = nullptr;
    ASSERT_EQ(m.CreateHandle(1000, 1, 0, &handle), NO_ERROR);
    EXPECT_EQ(m.QueryCfg(handle, nullptr, 40), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(m.VerifyCfg(handle, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(m.CloseHandle(handle), NO_ERROR);
}

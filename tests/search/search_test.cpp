// The search over the candidate pairs with the cursor both types share, and the tokens it
// hands out, through the shipped module.
#include <gtest/gtest.h>

#include <vector>

#include "search_helpers.h"
#include "wide_text.h"

using namespace tarqdet_test;
using V = std::vector<int>;

// Walks the candidate pairs through FirstNext and checks which pairs were probed, what was found
// and what the tokens open. A single cursor in the module serves both types: the first flag sends
// it back to pair 0, a hit leaves it just after the found pair, and a call without the flag goes
// on from there. Type 1000 stops after pair 3, type 1100 after pair 7. Results are kept in one
// record per pair, which OpenHandle copies, so the order of searches and opens decides what a
// handle shows.
TEST(Search, OneAdapterIsFoundOpenedAndQueried) {
    LoadedModule m;
    RegisterBus bus;
    mount_adapter(bus, kPairs[6], 5, 10, 1);

    SearchResult r = search(m, bus, 1100, 1);
    EXPECT_EQ(r.status, NO_ERROR);
    EXPECT_EQ(r.confidence, 100u);
    EXPECT_EQ(r.token, 6u);
    EXPECT_EQ(r.probed, (V{0, 1, 2, 3, 4, 5, 6}));

    void* handle = nullptr;
    ASSERT_EQ(m.OpenHandle(r.token, &handle), NO_ERROR);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(query_list(m, handle),
              multi_string({u"IOADDR", u"0x1a50", u"IRQ", u"10", u"DMA", u"1"}));
    EXPECT_EQ(m.CloseHandle(handle), NO_ERROR);

    // Without the first flag the search resumes after pair 6, so only pair 7 is left to probe.
    r = search(m, bus, 1100, 0);
    EXPECT_EQ(r.confidence, 0u);
    EXPECT_EQ(r.token, 0xABCDu) << "no token is stored when nothing is found";
    EXPECT_EQ(r.probed, (V{7}));

    // The same adapter is not a type 1000 adapter.
    r = search(m, bus, 1000, 1);
    EXPECT_EQ(r.status, NO_ERROR);
    EXPECT_EQ(r.confidence, 0u);
    // Type 1000 ends at pair 3 and never reaches the adapter at pair 6.
    EXPECT_EQ(r.probed, (V{0, 1, 2, 3}));
}

// Pairs 0 and 3 belong to type 1000, pairs 1 and 4 to type 1100. The adapters at pairs 5 and 7 are
// type 1000 hardware above pair 3 and must appear in neither result.
TEST(Search, SeveralAdaptersOfBothTypes) {
    LoadedModule m;
    RegisterBus bus;
    mount_adapter(bus, kPairs[0], 1, 9, 5);
    mount_adapter(bus, kPairs[1], 5, 3, 0);
    mount_adapter(bus, kPairs[3], 4, 12, 7);
    mount_adapter(bus, kPairs[4], 5, 15, 255);
    mount_adapter(bus, kPairs[5], 2, 11, 0);  // type 1000 hardware where only 1100 is sought
    mount_adapter(bus, kPairs[7], 3, 10, 0);

    struct Expected {
        uint32_t token;
        std::u16string list;
    };
    const std::vector<Expected> doze = {
        {0, multi_string({u"IOADDR", u"0xa20", u"IRQ", u"9", u"DMA", u"5"})},
        {3, multi_string({u"IOADDR", u"0xa54", u"IRQ", u"12", u"DMA", u"7"})}};
    const std::vector<Expected> vodu = {
        {1, multi_string({u"IOADDR", u"0xa24", u"IRQ", u"3", u"DMA", u"0"})},
        {4, multi_string({u"IOADDR", u"0x1a20", u"IRQ", u"15", u"DMA", u"255"})}};

    for (auto [type, expected] : {std::pair{1000, doze}, std::pair{1100, vodu}}) {
        std::vector<uint32_t> tokens;
        // Needed for each type: the type 1000 pass leaves the cursor at pair 4, and without a
        // reset the type 1100 pass would miss pair 1.
        uint32_t first = 1;
        for (;;) {
            SearchResult r = search(m, bus, type, first);
            first = 0;
            ASSERT_EQ(r.status, NO_ERROR);
            if (r.confidence == 0) {
                break;
            }
            EXPECT_EQ(r.confidence, 100u);
            tokens.push_back(r.token);
        }
        // Must stop the test on a mismatch, because the loop below indexes `expected` by the
        // number of tokens found.
        ASSERT_EQ(tokens.size(), expected.size()) << type;
        for (size_t i = 0; i < tokens.size(); ++i) {
            EXPECT_EQ(tokens[i], expected[i].token);
            void* handle = nullptr;
            // The tokens are opened only after the search has run out, so each record must outlast
            // the probes of later pairs.
            ASSERT_EQ(m.OpenHandle(tokens[i], &handle), NO_ERROR);
            EXPECT_EQ(query_list(m, handle), expected[i].list) << show(expected[i].list);
            EXPECT_EQ(m.CloseHandle(handle), NO_ERROR);
        }
    }
}

TEST(Search, CursorIsSharedByBothTypes) {
    LoadedModule m;
    RegisterBus bus;
    mount_adapter(bus, kPairs[2], 4, 10, 5);

    // Finds pair 2 and leaves the cursor at 3. The next call probes pair 3 alone, and the one
    // after that has nothing left for type 1000.
    SearchResult r = search(m, bus, 1000, 1);
    EXPECT_EQ(r.confidence, 100u);
    EXPECT_EQ(r.token, 2u);
    EXPECT_EQ(r.probed, (V{0, 1, 2}));

    r = search(m, bus, 1000, 0);
    EXPECT_EQ(r.confidence, 0u);
    EXPECT_EQ(r.probed, (V{3}));

    r = search(m, bus, 1000, 0);
    EXPECT_EQ(r.confidence, 0u);
    EXPECT_EQ(r.probed, V{}) << "a search that has run out probes nothing";
    EXPECT_TRUE(bus.log().empty());

    // Type 1100 without the first flag goes on from pair 4.
    r = search(m, bus, 1100, 0);
    EXPECT_EQ(r.confidence, 0u);
    EXPECT_EQ(r.probed, (V{4, 5, 6, 7}));

    // The flag resets the cursor for type 1100 as well. Pair 2 is probed again, but its adapter is
    // of the other type, so the result stays empty.
    r = search(m, bus, 1100, 1);
    EXPECT_EQ(r.confidence, 0u);
    EXPECT_EQ(r.probed, (V{0, 1, 2, 3, 4, 5, 6, 7}));

    // The token of pair 2 still opens the adapter found there.
    void* handle = nullptr;
    ASSERT_EQ(m.OpenHandle(2, &handle), NO_ERROR);
    EXPECT_EQ(query_list(m, handle),
              multi_string({u"IOADDR", u"0xa50", u"IRQ", u"10", u"DMA", u"5"}));
    m.CloseHandle(handle);
}

// After the hit at pair 5 the cursor is at 6, beyond the type 1000 range. That call must return
// without moving the cursor, or type 1100 would not resume at pair 6.
TEST(Search, Type1000AfterType1100WentPastPair3AnswersAtOnce) {
    LoadedModule m;
    RegisterBus bus;
    mount_adapter(bus, kPairs[5], 5, 7, 3);
    SearchResult r = search(m, bus, 1100, 1);
    EXPECT_EQ(r.token, 5u);
    EXPECT_EQ(r.probed, (V{0, 1, 2, 3, 4, 5}));
    r = search(m, bus, 1000, 0);
    EXPECT_EQ(r.status, NO_ERROR);
    EXPECT_EQ(r.confidence, 0u);
    EXPECT_TRUE(bus.log().empty());
    // And type 1100 carries on after pair 5.
    r = search(m, bus, 1100, 0);
    EXPECT_EQ(r.probed, (V{6, 7}));
}

// Two adapters are mounted so that a shifted cursor shows: a reset would find token 0 again, and
// an advance would miss token 1.
TEST(Search, UnsupportedBusTypesFindNothingAndKeepTheCursor) {
    LoadedModule m;
    RegisterBus bus;
    mount_adapter(bus, kPairs[0], 4, 10, 5);
    mount_adapter(bus, kPairs[1], 4, 11, 6);
    SearchResult r = search(m, bus, 1000, 1);
    ASSERT_EQ(r.token, 0u);
    for (uint32_t interface_type : {0u, 5u, 3u, 0xFFFFFFFFu}) {
        // Even with the first flag set, an unsupported bus must not reset the cursor, so the bus
        // is judged before the flag takes effect.
        for (uint32_t first : {0u, 1u}) {
            r = search(m, bus, 1000, first, interface_type, 0x1234);
            EXPECT_EQ(r.status, NO_ERROR);
            EXPECT_EQ(r.confidence, 0u);
            EXPECT_EQ(r.token, 0x1234u) << "token variable unwritten";
            EXPECT_TRUE(bus.log().empty());
        }
    }
    // Neither reset nor advanced: the next search goes on at pair 1.
    r = search(m, bus, 1000, 0);
    EXPECT_EQ(r.token, 1u);
    EXPECT_EQ(r.probed, (V{1}));
}

// Uses interface type 2 and bus number 4, which differ from the helper's defaults of 1 and 0, so a
// value lost on the way would be noticed in the log.
TEST(Search, BusValuesReachEveryPlatformCallAndTheRecords) {
    LoadedModule m;
    RegisterBus bus;
    mount_adapter(bus, kPairs[1], 5, 9, 5);
    SearchResult r = search(m, bus, 1100, 1, 2, 0, 4);
    ASSERT_EQ(r.confidence, 100u);
    for (const Access& a : bus.log()) {
        EXPECT_EQ(a.interface_type, 2u) << a;
        EXPECT_EQ(a.bus_number, 4u) << a;
    }
    // Pair 0 was probed on bus 2/4 and failed: its record got the bus values, but no adapter.
    void* handle = nullptr;
    ASSERT_EQ(m.OpenHandle(0, &handle), NO_ERROR);
    // The query answers with zeros here, whereas it refuses a record with bus type 0. That
    // difference shows that the failed probe stored the bus values.
    EXPECT_EQ(query_list(m, handle), multi_string({u"IOADDR", u"0x0", u"IRQ", u"0", u"DMA", u"0"}));
    m.CloseHandle(handle);
}

// The module outlives three separate buses, so each search meets different hardware while the
// records persist.
TEST(Search, OpenHandleIsACopyOfTheRecordAtTheTimeOfTheCall) {
    LoadedModule m;
    {
        RegisterBus bus;
        mount_adapter(bus, kPairs[0], 4, 10, 5);
        ASSERT_EQ(search(m, bus, 1000, 1).token, 0u);
    }
    void* before = nullptr;
    ASSERT_EQ(m.OpenHandle(0, &before), NO_ERROR);
    {
        // Another adapter at the same pair, found by a later search, rewrites the record.
        RegisterBus bus;
        mount_adapter(bus, kPairs[0], 5, 14, 6);
        ASSERT_EQ(search(m, bus, 1100, 1).token, 0u);
    }
    void* after = nullptr;
    ASSERT_EQ(m.OpenHandle(0, &after), NO_ERROR);
    // `before` still shows IRQ 10 although its record now holds 14, so the handle does not point
    // into the record.
    EXPECT_EQ(query_list(m, before),
              multi_string({u"IOADDR", u"0xa20", u"IRQ", u"10", u"DMA", u"5"}));
    EXPECT_EQ(query_list(m, after),
              multi_string({u"IOADDR", u"0xa20", u"IRQ", u"14", u"DMA", u"6"}));
    {
        // A failed probe of the pair leaves the record's adapter in place.
        RegisterBus bus;
        EXPECT_EQ(search(m, bus, 1100, 1).confidence, 0u);
    }
    void* kept = nullptr;
    ASSERT_EQ(m.OpenHandle(0, &kept), NO_ERROR);
    // The last search probed pair 0 on an empty bus. Equality with `after` shows that the miss did
    // not clear the record.
    EXPECT_EQ(query_list(m, kept), query_list(m, after));
    for (void* h : {before, after, kept}) {
        EXPECT_EQ(m.CloseHandle(h), NO_ERROR);
    }
}

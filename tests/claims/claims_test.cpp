// The registry of claimed resources: the module's own conflict test, growth by 32 records,
// the whole set handed to the platform on every call, and the outcomes of its answers.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "register_bus.h"
#include "tarqdet.h"
#include "tarqdet/ncdetect.h"

using namespace tarqdet_test;

namespace {

constexpr uint32_t kPortKind = 1;

// The defaults give claims the same interface, bus and kind, so they can conflict by range. A case
// changes one of these three to show that a difference in it alone rules a conflict out.
struct Claim {
    uint32_t interface_type = 1, bus_number = 0, kind = kPortKind, start = 0, length = 0,
             attributes = 0;
};

// With `keep` 0 the claim is only tried: it is stated to the platform and then given up, and the
// registry keeps its count.
uint32_t claim(const Claim& c, uint32_t keep = 1) {
    return NcDetectResourceClaim(c.interface_type, c.bus_number, c.kind, c.start, c.length,
                                 c.attributes, keep);
}

// Compares all six fields, so a field lost or swapped on the way to the platform shows up.
bool same(const NdResourceRecord& r, const Claim& c) {
    return r.InterfaceType == c.interface_type && r.BusNumber == c.bus_number &&
           r.ResourceKind == c.kind && r.Start == c.start && r.Length == c.length &&
           r.Attributes == c.attributes;
}

// The attributes are derived from the start (0x300 gives 0xA6A5), so records with different starts
// also differ here, and a record copied to the wrong place or only in part fails same().
Claim port_range(uint32_t start, uint32_t length) {
    Claim c;
    c.start = start;
    c.length = length;
    c.attributes = start ^ 0xA5A5;
    return c;
}

// Back to an empty registry between cases: detach frees the block and resets it.
void reset_registry() {
    NcDetectInitialInit(nullptr, 0, nullptr);
}

// Records the module's allocations and frees through its two hooks for as long as the object
// lives. The hook lambdas capture nothing, so their data is in static members; two watches at once
// would share it and the first to end would remove the hooks of both.
struct HeapWatch {
    static inline std::vector<uint32_t> sizes;
    static inline std::vector<void*> freed;
    static inline bool refuse = false;
    HeapWatch() {
        // Static members outlive the object, so entries and a refusal left by an earlier test must
        // be cleared before the hooks are set.
        sizes.clear();
        freed.clear();
        refuse = false;
        // The size is recorded before the answer, so a refused request appears in `sizes` too.
        // Returning false makes the allocation fail.
        DetectAllocationHook = [](uint32_t size) {
            sizes.push_back(size);
            return !refuse;
        };
        // A free of null is recorded as well, and the tests tell it apart from no free at all. The
        // addresses are only compared, as the blocks are gone.
        DetectFreeHook = [](void* block) { freed.push_back(block); };
    }
    // Hooks left in place would go on recording in later tests and, with `refuse` still set, make
    // their claims fail.
    ~HeapWatch() {
        DetectAllocationHook = nullptr;
        DetectFreeHook = nullptr;
    }
    static size_t non_null_frees() {
        size_t n = 0;
        for (void* b : freed) {
            n += b != nullptr ? 1 : 0;
        }
        return n;
    }
};

// Every test starts and ends with an empty registry, also when the tests share a process.
class ResourceClaim : public ::testing::Test {
  protected:
    void SetUp() override { reset_registry(); }
    // Runs after the test body's own objects are destroyed, so a HeapWatch declared there does not
    // see this free.
    void TearDown() override { reset_registry(); }
};
using Detach = ResourceClaim;

}  // namespace

// The block sizes expected below rest on this: 32 records of 24 bytes are 768. The offsets fix six
// 32-bit fields without padding.
static_assert(sizeof(ResourceRecord) == 24);
static_assert(offsetof(ResourceRecord, InterfaceType) == 0);
static_assert(offsetof(ResourceRecord, BusNumber) == 4);
static_assert(offsetof(ResourceRecord, ResourceKind) == 8);
static_assert(offsetof(ResourceRecord, Start) == 12);
static_assert(offsetof(ResourceRecord, Length) == 16);
static_assert(offsetof(ResourceRecord, Attributes) == 20);
static_assert(sizeof(ResourceRecord[3]) == 72, "records lie end to end");

// Within one interface, bus and kind, a range covers its start up to but not including start +
// length. Equal starts conflict whatever the lengths, even when both are 0.
TEST_F(ResourceClaim, ConflictRules) {
    struct Case {
        const char* what;
        std::vector<Claim> kept;
        Claim candidate;
        uint32_t status;
    };
    Claim other_kind = port_range(0x300, 0x10);
    other_kind.kind = 2;
    Claim other_interface = port_range(0x300, 0x10);
    other_interface.interface_type = 2;
    Claim other_bus = port_range(0x300, 0x10);
    other_bus.bus_number = 1;
    const std::vector<Claim> one = {port_range(0x300, 0x10)};
    // A kept record of length 0 still holds its start: 0x3F0 + 0x11 ends at 0x401 and crosses
    // 0x400, while 0x3F0 + 0x10 ends at 0x400 and only touches it.
    const std::vector<Claim> empty_range = {port_range(0x400, 0)};
    // The kept range ends at 0x310. So 0x310 is free, 0x30F is not, and 0x2F0 with length 0x11
    // ends at 0x301 and reaches one unit into it.
    const Case cases[] = {
        {"same range", one, port_range(0x300, 0x10), ERROR_SHARING_VIOLATION},
        {"starts where the kept one ends", one, port_range(0x310, 4), NO_ERROR},
        {"ends where the kept one starts", one, port_range(0x2F0, 0x10), NO_ERROR},
        {"runs one unit into it from below", one, port_range(0x2F0, 0x11), ERROR_SHARING_VIOLATION},
        {"covers it from below", one, port_range(0x200, 0x200), ERROR_SHARING_VIOLATION},
        {"starts inside it", one, port_range(0x30F, 0x100), ERROR_SHARING_VIOLATION},
        {"lies inside it", one, port_range(0x305, 1), ERROR_SHARING_VIOLATION},
        {"same start, length 0", one, port_range(0x300, 0), ERROR_SHARING_VIOLATION},
        {"same start, longer", one, port_range(0x300, 0x1000), ERROR_SHARING_VIOLATION},
        {"length 0 strictly inside", one, port_range(0x305, 0), ERROR_SHARING_VIOLATION},
        {"length 0 below", one, port_range(0x2FF, 0), NO_ERROR},
        {"length 0 at its end", one, port_range(0x310, 0), NO_ERROR},
        {"kept length 0, same start", empty_range, port_range(0x400, 0), ERROR_SHARING_VIOLATION},
        {"kept length 0, same start, longer", empty_range, port_range(0x400, 8),
         ERROR_SHARING_VIOLATION},
        {"kept length 0, crossed from below", empty_range, port_range(0x3F0, 0x11),
         ERROR_SHARING_VIOLATION},
        {"kept length 0, touched from below", empty_range, port_range(0x3F0, 0x10), NO_ERROR},
        {"kept length 0, just above", empty_range, port_range(0x401, 4), NO_ERROR},
        {"other resource kind", one, other_kind, NO_ERROR},
        {"other interface type", one, other_interface, NO_ERROR},
        {"other bus number", one, other_bus, NO_ERROR},
        {"second of two kept",
         {port_range(0x100, 8), port_range(0x300, 0x10)},
         port_range(0x308, 2),
         ERROR_SHARING_VIOLATION},
        {"between two kept",
         {port_range(0x100, 8), port_range(0x300, 0x10)},
         port_range(0x108, 0x1F8),
         NO_ERROR},
    };
    RegisterBus bus;
    for (const Case& c : cases) {
        // The registry is global to the process, so kept claims of the previous case would
        // otherwise decide this one.
        reset_registry();
        for (const Claim& k : c.kept) {
            ASSERT_EQ(claim(k), NO_ERROR) << c.what;
        }
        // Drops the calls made for the kept claims, so what is logged afterwards belongs to the
        // candidate.
        bus.clear_log();
        EXPECT_EQ(claim(c.candidate), c.status) << c.what;
        // The module's own test comes first: on a conflict it returns before the platform is
        // called and before the count changes.
        if (c.status == ERROR_SHARING_VIOLATION) {
            EXPECT_TRUE(bus.claims.empty()) << c.what << ": the platform is not asked";
            EXPECT_EQ(NumberOfResources, c.kept.size()) << c.what;
        } else {
            ASSERT_EQ(bus.claims.size(), 1u) << c.what;
            EXPECT_EQ(bus.claims[0].size(), c.kept.size() + 1) << c.what;
            // The candidate is placed behind the kept records, so it is the last one stated.
            EXPECT_TRUE(same(bus.claims[0].back(), c.candidate)) << c.what;
            EXPECT_EQ(NumberOfResources, c.kept.size() + 1) << c.what;
        }
    }
    reset_registry();
}

// Ends must be worked out in more than 32 bits. 0xFFFFFFF0 + 0x20 would wrap to 0x10, which lies
// below 0xFFFFFFF8, and the overlap would be missed. The part beyond 2^32 does not come round to
// low addresses either: 0xFFFFFFF0 with length 0x30 leaves a range at 0x10 alone.
TEST_F(ResourceClaim, RangesNearTheTopDoNotWrapPastAnOverlap) {
    struct Case {
        Claim kept, candidate;
        uint32_t status;
    } cases[] = {
        // The kept range's end lies beyond 2^32.
        {port_range(0xFFFFFFF0u, 0x20), port_range(0xFFFFFFF8u, 1), ERROR_SHARING_VIOLATION},
        // The new range's end lies beyond 2^32.
        {port_range(0xFFFFFFF8u, 4), port_range(0xFFFFFFF0u, 0x20), ERROR_SHARING_VIOLATION},
        {port_range(0xFFFFFFFFu, 1), port_range(0x10, 0xFFFFFFFFu), ERROR_SHARING_VIOLATION},
        // Ranges that stay below the top behave as before.
        {port_range(0xFFFFFFF0u, 0x10), port_range(0x0, 0x10), NO_ERROR},
        {port_range(0x10, 0x10), port_range(0xFFFFFFF0u, 0x30), NO_ERROR},
        {port_range(0xFFFFFFF0u, 0x8), port_range(0xFFFFFFF8u, 0x8), NO_ERROR},
    };
    RegisterBus bus;
    for (const Case& c : cases) {
        reset_registry();
        ASSERT_EQ(claim(c.kept), NO_ERROR);
        EXPECT_EQ(claim(c.candidate), c.status)
            << std::hex << c.kept.start << "+" << c.kept.length << " / " << c.candidate.start << "+"
            << c.candidate.length;
    }
    reset_registry();
}

TEST_F(ResourceClaim, FirstClaimTakesThirtyTwoRecordsAndStatesOne) {
    RegisterBus bus;
    HeapWatch watch;
    // The null entry expected in `freed` and the single allocation hold only if no block exists
    // yet.
    ASSERT_EQ(ResourceList, nullptr);
    const Claim c = port_range(0x300, 0x10);
    ASSERT_EQ(claim(c), NO_ERROR);
    EXPECT_EQ(HeapWatch::sizes, (std::vector<uint32_t>{768}));
    // Growth releases the previous block without testing for one, so the first growth passes null
    // to the free hook once.
    EXPECT_EQ(HeapWatch::freed, (std::vector<void*>{nullptr})) << "the missing old block";
    EXPECT_EQ(NumberOfAllocatedResourceSlots, 32u);
    EXPECT_EQ(NumberOfResources, 1u);
    ASSERT_EQ(bus.claims.size(), 1u);
    ASSERT_EQ(bus.claims[0].size(), 1u);
    EXPECT_TRUE(same(bus.claims[0][0], c));
}

// Growth happens only when the slots are used up: 32 claims fit the first block, and the next one
// needs 64 slots, 64 * 24 = 1536 bytes.
TEST_F(ResourceClaim, GrowthAtTheThirtyThirdKeptClaimKeepsEveryRecord) {
    RegisterBus bus;
    HeapWatch watch;
    std::vector<Claim> kept;
    for (uint32_t i = 0; i < 32; ++i) {
        kept.push_back(port_range(0x1000 + 0x10 * i, 0x10));
        ASSERT_EQ(claim(kept.back()), NO_ERROR);
    }
    EXPECT_EQ(HeapWatch::sizes.size(), 1u);
    // Kept for its address only; the block is freed by the growth below and must not be read
    // afterwards.
    const ResourceRecord* old_block = ResourceList;
    bus.clear_log();
    kept.push_back(port_range(0x5000, 4));
    ASSERT_EQ(claim(kept.back()), NO_ERROR);
    EXPECT_EQ(HeapWatch::sizes, (std::vector<uint32_t>{768, 1536}));
    EXPECT_EQ(HeapWatch::freed.back(), old_block);
    // The new block is obtained while the old one still exists, so the two addresses must differ.
    EXPECT_NE(ResourceList, old_block);
    EXPECT_EQ(NumberOfAllocatedResourceSlots, 64u);
    EXPECT_EQ(NumberOfResources, 33u);
    ASSERT_EQ(bus.claims.size(), 1u);
    ASSERT_EQ(bus.claims[0].size(), 33u);
    // The order must survive the move along with the contents, since each record is compared with
    // the claim made at the same position.
    for (size_t i = 0; i < kept.size(); ++i) {
        EXPECT_TRUE(same(bus.claims[0][i], kept[i])) << i;
    }
    // No further growth until the 65th.
    for (uint32_t i = 33; i < 64; ++i) {
        // These 31 claims fill the block to 64. Their starts run from 0x6210 to 0x63F0, clear of
        // the earlier ranges and of the 0x9000 used next, so none is refused as a conflict.
        ASSERT_EQ(claim(port_range(0x6000 + 0x10 * i, 0x10)), NO_ERROR);
    }
    EXPECT_EQ(HeapWatch::sizes.size(), 2u);
    ASSERT_EQ(claim(port_range(0x9000, 1)), NO_ERROR);
    EXPECT_EQ(HeapWatch::sizes.back(), 96u * 24u);
}

TEST_F(ResourceClaim, TestOnlyClaimIsStatedAndGivenUpAgain) {
    RegisterBus bus;
    const Claim a = port_range(0x300, 0x10);
    const Claim b = port_range(0x400, 0x10);
    ASSERT_EQ(claim(a), NO_ERROR);
    bus.clear_log();
    EXPECT_EQ(claim(b, 0), NO_ERROR);
    EXPECT_EQ(NumberOfResources, 1u);
    // The platform is told of a withdrawal by a second call with the set that remains: first a and
    // b, then a alone.
    ASSERT_EQ(bus.claims.size(), 2u);
    ASSERT_EQ(bus.claims[0].size(), 2u);
    EXPECT_TRUE(same(bus.claims[0][0], a));
    EXPECT_TRUE(same(bus.claims[0][1], b));
    ASSERT_EQ(bus.claims[1].size(), 1u);
    EXPECT_TRUE(same(bus.claims[1][0], a));
    // Not kept, so the module's own test does not refuse it later.
    EXPECT_EQ(claim(b), NO_ERROR);
    EXPECT_EQ(NumberOfResources, 2u);
}

TEST_F(ResourceClaim, TestOnlyClaimOnAnEmptyRegistryStatesAnEmptySet) {
    RegisterBus bus;
    EXPECT_EQ(claim(port_range(0x300, 8), 0), NO_ERROR);
    // The second call is made even when nothing remains, with zero records; without it the
    // platform would still have the tried claim as its latest set.
    ASSERT_EQ(bus.claims.size(), 2u);
    EXPECT_EQ(bus.claims[0].size(), 1u);
    EXPECT_EQ(bus.claims[1].size(), 0u);
    EXPECT_EQ(NumberOfResources, 0u);
}

TEST_F(ResourceClaim, PlatformRefusals) {
    // `calls` tells two kinds of refusal apart. After an address conflict the kept set is stated
    // again, hence 2. Another nonzero answer is reported as lack of memory with no restatement,
    // hence 1; that includes the value 1, whose high bits do not mark an error.
    struct Case {
        uint32_t platform;
        uint32_t status;
        size_t calls;
    } cases[] = {
        {STATUS_CONFLICTING_ADDRESSES, ERROR_SHARING_VIOLATION, 2},
        {0xC000009Au, ERROR_NOT_ENOUGH_MEMORY, 1},
        {1u, ERROR_NOT_ENOUGH_MEMORY, 1},
    };
    for (const Case& c : cases) {
        // Refusals must have the same outcome whether the claim was to be kept or only tried.
        for (uint32_t keep : {1u, 0u}) {
            reset_registry();
            RegisterBus bus;
            const Claim a = port_range(0x300, 0x10);
            ASSERT_EQ(claim(a), NO_ERROR);
            bus.clear_log();
            // Refuses only the set that includes the new record, so the first claim and a
            // restatement of one record are accepted.
            bus.claim = [&c](std::span<const NdResourceRecord> records) {
                return records.size() == 2 ? c.platform : 0u;
            };
            const Claim refused = port_range(0x500, 0x10);
            EXPECT_EQ(claim(refused, keep), c.status) << std::hex << c.platform;
            EXPECT_EQ(NumberOfResources, 1u);
            ASSERT_EQ(bus.claims.size(), c.calls) << std::hex << c.platform;
            EXPECT_EQ(bus.claims[0].size(), 2u);
            EXPECT_TRUE(same(bus.claims[0][1], refused));
            if (c.calls == 2) {
                ASSERT_EQ(bus.claims[1].size(), 1u);
                EXPECT_TRUE(same(bus.claims[1][0], a));
            }
            // The refused record counts for nothing: the next claim takes its slot.
            bus.claim = nullptr;
            bus.clear_log();
            // Starts where the refused claim did, so the module's own test would reject it if that
            // record still counted. The shorter length shows that the slot was overwritten.
            const Claim next = port_range(0x500, 4);
            EXPECT_EQ(claim(next), NO_ERROR);
            ASSERT_EQ(bus.claims.size(), 1u);
            ASSERT_EQ(bus.claims[0].size(), 2u);
            EXPECT_TRUE(same(bus.claims[0][1], next));
        }
    }
    reset_registry();
}

TEST_F(ResourceClaim, FailedGrowthLeavesTheRegistryAsItWas) {
    RegisterBus bus;
    HeapWatch watch;
    // With no block yet.
    HeapWatch::refuse = true;
    EXPECT_EQ(claim(port_range(0x300, 8)), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(ResourceList, nullptr);
    EXPECT_EQ(NumberOfResources, 0u);
    EXPECT_EQ(NumberOfAllocatedResourceSlots, 0u);
    EXPECT_TRUE(bus.claims.empty());
    // Not even a null free is logged: the old block is released only after the new one has been
    // obtained, so a failure leaves it in use.
    EXPECT_TRUE(HeapWatch::freed.empty());

    // With a full block.
    HeapWatch::refuse = false;
    std::vector<Claim> kept;
    for (uint32_t i = 0; i < 32; ++i) {
        kept.push_back(port_range(0x1000 + 0x10 * i, 0x10));
        ASSERT_EQ(claim(kept.back()), NO_ERROR);
    }
    const ResourceRecord* block = ResourceList;
    // Taken before the refusal, because the first growth has already logged its null free.
    const size_t frees = HeapWatch::freed.size();
    bus.clear_log();
    HeapWatch::refuse = true;
    EXPECT_EQ(claim(port_range(0x5000, 4)), ERROR_NOT_ENOUGH_MEMORY);
    // A claim that is only tried needs a slot too, as its record is placed behind the kept ones,
    // so with a full block it fails in the same way.
    EXPECT_EQ(claim(port_range(0x5000, 4), 0), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_TRUE(bus.claims.empty()) << "the platform is not called";
    EXPECT_EQ(ResourceList, block);
    EXPECT_EQ(NumberOfResources, 32u);
    EXPECT_EQ(NumberOfAllocatedResourceSlots, 32u);
    EXPECT_EQ(HeapWatch::freed.size(), frees);
    // Reads the block directly, since no platform call was made whose log could show the records.
    for (size_t i = 0; i < kept.size(); ++i) {
        const ResourceRecord& r = ResourceList[i];
        EXPECT_EQ(r.Start, kept[i].start);
        EXPECT_EQ(r.Length, kept[i].length);
        EXPECT_EQ(r.Attributes, kept[i].attributes);
    }
    // A conflict is still found without any memory.
    EXPECT_EQ(claim(port_range(0x1000, 1)), ERROR_SHARING_VIOLATION);
    // And the registry grows once memory is back.
    HeapWatch::refuse = false;
    // The conflict test runs before the growth, which is why the overlap above was found with
    // memory refused. The failed attempts left no record at 0x5000, so the same range is accepted
    // now.
    EXPECT_EQ(claim(port_range(0x5000, 4)), NO_ERROR);
    EXPECT_EQ(NumberOfResources, 33u);
}

// The block is obtained before the platform is asked. A refusal drops the record but not the
// memory: 32 slots stay with none in use, so a later claim needs no new allocation.
TEST_F(ResourceClaim, GrowthKeptWhenTheClaimIsThenRefused) {
    RegisterBus bus;
    bus.claim = [](std::span<const NdResourceRecord>) { return 0xC0000001u; };
    EXPECT_EQ(claim(port_range(0x300, 8)), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_NE(ResourceList, nullptr);
    EXPECT_EQ(NumberOfAllocatedResourceSlots, 32u);
    EXPECT_EQ(NumberOfResources, 0u);
}

TEST_F(Detach, FreesTheRegistryOnceAndLeavesItEmpty) {
    RegisterBus bus;
    HeapWatch watch;
    ASSERT_EQ(claim(port_range(0x300, 8)), NO_ERROR);
    const void* block = ResourceList;
    // Removes the null free of the first growth, so the list holds only what detach releases.
    HeapWatch::freed.clear();
    EXPECT_TRUE(NcDetectInitialInit(nullptr, 0, nullptr));
    EXPECT_EQ(HeapWatch::freed, (std::vector<void*>{const_cast<void*>(block)}));
    EXPECT_EQ(ResourceList, nullptr);
    EXPECT_EQ(NumberOfResources, 0u);
    EXPECT_EQ(NumberOfAllocatedResourceSlots, 0u);
    EXPECT_TRUE(NcDetectInitialInit(nullptr, 0, nullptr));
    EXPECT_EQ(HeapWatch::non_null_frees(), 1u) << "a second detach frees nothing";
    // The non-null count alone would miss a free of null; the plain size shows that the second
    // detach does not call free at all.
    EXPECT_EQ(HeapWatch::freed.size(), 1u);
}

// With no block to release, detach skips the free call, unlike the first growth, which passes
// null.
TEST_F(Detach, WithoutClaimsReleasesNothing) {
    HeapWatch watch;
    EXPECT_TRUE(NcDetectInitialInit(nullptr, 0, nullptr));
    EXPECT_TRUE(HeapWatch::freed.empty());
}

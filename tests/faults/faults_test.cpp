// Failed allocations, one point at a time: every sequence runs again and again with its N-th
// allocation failing, for N = 1, 2, 3 ... until a run gets through without a failure.  Each
// failure must give ERROR_NOT_ENOUGH_MEMORY, leave the caller's variables as documented and
// the module's memory as it was, and the very next call must work.  After every run the module
// holds no memory at all.
#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "fake_adapter.h"
#include "kavadp.h"
#include "tarqdet.h"
#include "tarqdet/ncdetect.h"
#include "wide_text.h"

namespace {

using tarqdet_test::FakeAdapterBus;
using tarqdet_test::multi_string;
using tarqdet_test::show;

// Counts the module's allocations and frees, and fails the one allocation it is armed for.
struct AllocationCounter {
    uint64_t asked = 0;    // allocations asked for in this run
    uint64_t granted = 0;  // allocations let through
    uint64_t freed = 0;    // non-null blocks given back
    uint64_t fail_at = 0;  // 0: fail none
    bool fired = false;    // the armed allocation has been failed (cleared by TakeFired)
    uint32_t failed_size = 0;

    int64_t Live() const { return static_cast<int64_t>(granted) - static_cast<int64_t>(freed); }
    bool TakeFired() {
        const bool was = fired;
        fired = false;
        return was;
    }
};
AllocationCounter counter;

bool CountingAllocationHook(uint32_t size) {
    counter.asked++;
    if (counter.asked == counter.fail_at) {
        counter.fired = true;
        counter.failed_size = size;
        return false;
    }
    counter.granted++;
    return true;
}

void CountingFreeHook(void* block) {
    if (block != nullptr) {
        counter.freed++;
    }
}

// The registry as it was before a call, to show that a failed growth changed nothing.
struct RegistrySnapshot {
    ResourceRecord* list = ResourceList;
    uint32_t kept = NumberOfResources;
    uint32_t slots = NumberOfAllocatedResourceSlots;
    std::vector<ResourceRecord> records{ResourceList, ResourceList + NumberOfResources};

    bool Same() const {
        if (list != ResourceList || kept != NumberOfResources ||
            slots != NumberOfAllocatedResourceSlots) {
            return false;
        }
        for (uint32_t i = 0; i < kept; i++) {
            const ResourceRecord& a = records[i];
            const ResourceRecord& b = ResourceList[i];
            if (a.InterfaceType != b.InterfaceType || a.BusNumber != b.BusNumber ||
                a.ResourceKind != b.ResourceKind || a.Start != b.Start || a.Length != b.Length ||
                a.Attributes != b.Attributes) {
                return false;
            }
        }
        return true;
    }
};

class Faults : public ::testing::Test {
  protected:
    FakeAdapterBus bus;  // a VODU32 at pair 0 with IRQ 10 and DMA 1; claims granted

    void SetUp() override {
        DetectAllocationHook = CountingAllocationHook;
        DetectFreeHook = CountingFreeHook;
    }
    void TearDown() override {
        DetectAllocationHook = nullptr;
        DetectFreeHook = nullptr;
    }

    // Gives the registry back as detach does and starts it empty again.
    static void EmptyRegistry() {
        NcDetectInitialInit(nullptr, 0, nullptr);
        ResourceList = nullptr;
        NumberOfResources = 0;
        NumberOfAllocatedResourceSlots = 0;
    }

    // Runs the sequence with its N-th allocation failing for N = 1, 2, ... until a run has no
    // failure; prints and returns the number of failure points.
    template <typename Sequence>
    int EveryFailurePoint(const char* name, Sequence sequence) {
        std::string sizes;
        int points = 0;
        for (uint64_t n = 1;; n++) {
            SCOPED_TRACE(std::string(name) + ": allocation " + std::to_string(n) + " fails");
            counter = AllocationCounter{};
            counter.fail_at = n;
            sequence();
            const bool failed_one = counter.asked >= n;
            EXPECT_EQ(counter.fired, false) << "a failed allocation went unchecked";
            EXPECT_EQ(counter.Live(), 0) << "memory held after the run";
            if (::testing::Test::HasFailure() || !failed_one) {
                break;
            }
            points++;
            sizes += " " + std::to_string(counter.failed_size);
        }
        std::cout << "[ faults ] " << name << ": " << points
                  << " allocation-failure points covered (block sizes:" << sizes << ")\n";
        RecordProperty("allocation_failure_points", points);
        return points;
    }
};

// Searches for the VODU32 of the fake bus; its token is 0.
uint32_t FindAdapter() {
    uint32_t token = 0xFFFF;
    uint32_t confidence = 0;
    EXPECT_EQ(NcDetectFirstNext(1100, 1, 0, 1, &token, &confidence), NO_ERROR);
    EXPECT_EQ(confidence, 100u);
    return token;
}

// Opens, or creates, a handle; a failed allocation must leave a null handle and no memory
// behind, and the same call must then succeed.
template <typename Call>
void* GetHandle(Call call) {
    void* handle = reinterpret_cast<void*>(0x1);
    const int64_t live = counter.Live();
    uint32_t status = call(&handle);
    if (counter.TakeFired()) {
        EXPECT_EQ(status, ERROR_NOT_ENOUGH_MEMORY);
        EXPECT_EQ(handle, nullptr);
        EXPECT_EQ(counter.Live(), live) << "a failed open or create left memory behind";
        handle = reinterpret_cast<void*>(0x1);
        status = call(&handle);
        EXPECT_FALSE(counter.TakeFired());
    }
    EXPECT_EQ(status, NO_ERROR);
    return status == NO_ERROR ? handle : nullptr;
}

const std::u16string kFoundList = multi_string({u"IOADDR", u"0xa20", u"IRQ", u"10", u"DMA", u"1"});

void ExpectWorkingHandle(void* handle) {
    ASSERT_NE(handle, nullptr);
    char16_t buffer[64] = {};
    EXPECT_EQ(NcDetectVerifyCfg(handle, kFoundList.c_str()), NO_ERROR);
    EXPECT_EQ(NcDetectQueryCfg(handle, buffer, 64), NO_ERROR);
    EXPECT_EQ(show(std::u16string(buffer, kFoundList.size())), show(kFoundList));
}

TEST_F(Faults, OpenOnAFoundToken) {
    // Point 1: the family's handle; point 2: the wrapper, whose failure closes the family's
    // handle again.
    const int points = EveryFailurePoint("open on a found token", [] {
        const uint32_t token = FindAdapter();
        void* handle = GetHandle([token](void** out) { return NcDetectOpenHandle(token, out); });
        ExpectWorkingHandle(handle);
        EXPECT_EQ(NcDetectCloseHandle(handle), NO_ERROR);
    });
    EXPECT_EQ(points, 2);
}

TEST_F(Faults, CreateAndVerify) {
    const int points = EveryFailurePoint("create, then verify over the bus", [] {
        void* handle = GetHandle([](void** out) { return NcDetectCreateHandle(1000, 2, 0, out); });
        ExpectWorkingHandle(handle);
        EXPECT_EQ(NcDetectCloseHandle(handle), NO_ERROR);
    });
    EXPECT_EQ(points, 2);
}

TEST_F(Faults, WrapperFailureClosesTheFamilyHandle) {
    // The wrapper is the second allocation of an open; fail just that one.
    const uint32_t token = FindAdapter();
    counter = AllocationCounter{};
    counter.fail_at = 2;
    void* handle = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(NcDetectOpenHandle(token, &handle), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_TRUE(counter.TakeFired());
    EXPECT_EQ(counter.failed_size, sizeof(DetectHandle));
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(counter.granted, 1u);
    EXPECT_EQ(counter.freed, 1u) << "the family's handle must be given back";
    // A stale pointer to nothing: the module refuses it without following it.
    EXPECT_EQ(NcDetectCloseHandle(handle), ERROR_INVALID_PARAMETER);
}

// 65 kept claims and one test claim: the registry grows at the 1st, 33rd and 65th kept claim.
void ClaimSequence(FakeAdapterBus& bus) {
    for (uint32_t i = 0; i < 66; i++) {
        const uint32_t start = 0x1000 + 0x10 * i;
        const uint32_t keep = i == 40 ? 0 : 1;
        const RegistrySnapshot before;
        const uint32_t claims_before = bus.claims;
        const int64_t live = counter.Live();
        uint32_t status = NcDetectResourceClaim(1, 0, 1, start, 0x10, i, keep);
        if (counter.TakeFired()) {
            EXPECT_EQ(status, ERROR_NOT_ENOUGH_MEMORY);
            EXPECT_TRUE(before.Same()) << "a failed growth changed the registry";
            EXPECT_EQ(bus.claims, claims_before) << "the platform was called without a block";
            EXPECT_EQ(counter.Live(), live);
            status = NcDetectResourceClaim(1, 0, 1, start, 0x10, i, keep);
            EXPECT_FALSE(counter.TakeFired());
        }
        ASSERT_EQ(status, NO_ERROR) << "claim " << i;
    }
    EXPECT_EQ(NumberOfResources, 65u);
    EXPECT_EQ(NumberOfAllocatedResourceSlots, 96u);
    EXPECT_EQ(bus.last_claim_count, 65u);
    for (uint32_t i = 0, kept = 0; i < 66; i++) {
        if (i == 40) {
            continue;
        }
        EXPECT_EQ(ResourceList[kept].Start, 0x1000 + 0x10 * i);
        EXPECT_EQ(ResourceList[kept].Attributes, i);
        kept++;
    }
}

TEST_F(Faults, ClaimsGrowingPast32And64Records) {
    FakeAdapterBus& fake = bus;
    const int points = EveryFailurePoint("claims growing past 32 and 64 records", [&fake] {
        ClaimSequence(fake);
        EmptyRegistry();
    });
    EXPECT_EQ(points, 3);
}

TEST_F(Faults, AWholeSession) {
    FakeAdapterBus& fake = bus;
    const int points = EveryFailurePoint("a whole session", [&fake] {
        const uint32_t token = FindAdapter();
        void* opened = GetHandle([token](void** out) { return NcDetectOpenHandle(token, out); });
        void* created = GetHandle([](void** out) { return NcDetectCreateHandle(1100, 1, 0, out); });
        void* second = GetHandle([token](void** out) { return NcDetectOpenHandle(token, out); });
        ExpectWorkingHandle(opened);
        ExpectWorkingHandle(created);
        EXPECT_EQ(NcDetectCloseHandle(second), NO_ERROR);
        ClaimSequence(fake);
        ExpectWorkingHandle(opened);
        EXPECT_EQ(NcDetectCloseHandle(created), NO_ERROR);
        EXPECT_EQ(NcDetectCloseHandle(opened), NO_ERROR);
        EmptyRegistry();
    });
    EXPECT_EQ(points, 9);
}

}  // namespace

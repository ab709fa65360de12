// The allocations behind a handle: exactly the family's record and the wrapper, and nothing
// left behind when the wrapper cannot be had.
#include <gtest/gtest.h>

#include <vector>

#include "kavadp.h"
#include "tarqdet.h"
#include "tarqdet/ncdetect.h"

namespace {

// Counts the allocations and frees behind handles and can make a chosen allocation fail. The
// constructor clears the shared counters and installs both hooks, and the destructor removes them,
// so a watch must exist before the calls it measures and only one may be active at a time.
// `fail_at` has to be set after construction, which resets it to -1, an index no allocation has.
// The tests then compare the sizes asked for, in order, with the blocks still live, to show that
// opening and creating take two blocks and that failure or closing leaves none.
struct HeapWatch {
    static inline std::vector<uint32_t> sizes;  // every allocation asked for
    static inline int fail_at = -1;             // index of the allocation that fails
    static inline int granted = 0;
    static inline int freed = 0;

    HeapWatch() {
        sizes.clear();
        fail_at = -1;
        granted = freed = 0;
        DetectAllocationHook = [](uint32_t size) {
            const bool fail = static_cast<int>(sizes.size()) == fail_at;
            sizes.push_back(size);
            granted += fail ? 0 : 1;
            return !fail;
        };
        DetectFreeHook = [](void* block) { freed += block != nullptr ? 1 : 0; };
    }
    ~HeapWatch() {
        DetectAllocationHook = nullptr;
        DetectFreeHook = nullptr;
    }
    static int live() { return granted - freed; }
};

// Start value for output variables. A null result then proves that the call wrote the variable;
// the address is never read through.
void* const kNotNull = reinterpret_cast<void*>(0x5A5A);

}  // namespace

// Two handles of two blocks each give 4 live blocks. The order of sizes matters: the record is
// requested before the wrapper that points to it.
TEST(HandleMemory, OpenAndCreateTakeTheRecordThenTheWrapper) {
    HeapWatch watch;
    void* opened = nullptr;
    void* created = nullptr;
    ASSERT_EQ(NcDetectOpenHandle(0, &opened), NO_ERROR);
    ASSERT_EQ(NcDetectCreateHandle(1100, 2, 0, &created), NO_ERROR);
    EXPECT_EQ(HeapWatch::sizes, (std::vector<uint32_t>{sizeof(AdapterInfo), sizeof(DetectHandle),
                                                       sizeof(AdapterInfo), sizeof(DetectHandle)}));
    EXPECT_EQ(HeapWatch::live(), 4);
    // The wrapper's FamilyHandle is the record itself. It is read before the handles are closed,
    // since closing frees both blocks.
    const AdapterInfo* info =
        static_cast<const AdapterInfo*>(static_cast<DetectHandle*>(created)->FamilyHandle);
    EXPECT_EQ(info->TypeCode, 1100u);
    EXPECT_EQ(info->InterfaceType, 2u);
    EXPECT_EQ(info->BusNumber, 0u);
    EXPECT_EQ(info->IoBase, 0u);
    EXPECT_EQ(info->Irq, 0);
    EXPECT_EQ(info->Dma, 0);
    EXPECT_EQ(static_cast<DetectHandle*>(created)->FamilyIndex, 0u);
    EXPECT_EQ(NcDetectCloseHandle(opened), NO_ERROR);
    EXPECT_EQ(NcDetectCloseHandle(created), NO_ERROR);
    EXPECT_EQ(HeapWatch::live(), 0);
    // The closed handle is refused by its value alone, and the count stays at 4.
    EXPECT_EQ(NcDetectCloseHandle(created), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(HeapWatch::freed, 4) << "a second close frees nothing";
}

TEST(HandleMemory, FailedWrapperLeavesNoFamilyHandleBehind) {
    for (bool open : {true, false}) {
        HeapWatch watch;
        // Index 1 is the second request. One block is granted and must be freed again, so live()
        // returns to 1 - 1 = 0.
        HeapWatch::fail_at = 1;  // the family record is granted, the wrapper is not
        void* handle = kNotNull;
        const uint32_t status =
            open ? NcDetectOpenHandle(3, &handle) : NcDetectCreateHandle(1000, 1, 0, &handle);
        EXPECT_EQ(status, ERROR_NOT_ENOUGH_MEMORY);
        EXPECT_EQ(handle, nullptr);
        EXPECT_EQ(HeapWatch::sizes.size(), 2u);
        EXPECT_EQ(HeapWatch::live(), 0) << (open ? "open" : "create");
    }
}

TEST(HandleMemory, FailedFamilyRecordTakesNoWrapper) {
    for (bool open : {true, false}) {
        HeapWatch watch;
        // The very first request fails, so a second entry in `sizes` would mean that the wrapper
        // was requested without a record.
        HeapWatch::fail_at = 0;
        void* handle = kNotNull;
        const uint32_t status =
            open ? NcDetectOpenHandle(3, &handle) : NcDetectCreateHandle(1000, 1, 0, &handle);
        EXPECT_EQ(status, ERROR_NOT_ENOUGH_MEMORY);
        EXPECT_EQ(handle, nullptr);
        EXPECT_EQ(HeapWatch::sizes.size(), 1u);
        EXPECT_EQ(HeapWatch::live(), 0);
    }
}

// Arguments are checked before memory is taken: 8 is past the eight records, 0x10000 names family
// 1, interface type 0 is unsupported and 1200 is no known type.
TEST(HandleMemory, RefusedCallsAllocateNothing) {
    HeapWatch watch;
    void* handle = nullptr;
    EXPECT_EQ(NcDetectOpenHandle(8, &handle), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(NcDetectOpenHandle(0x10000, &handle), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(NcDetectCreateHandle(1000, 0, 0, &handle), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(NcDetectCreateHandle(1200, 1, 0, &handle), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(HeapWatch::sizes.empty());
}

// The claim export of the shipped module: what the platform receives for a short sequence.
#include <gtest/gtest.h>

#include "loaded_module.h"
#include "register_bus.h"

using namespace tarqdet_test;

// The first call states one record. The second overlaps it (0xA22 lies below 0xA24), so the module
// refuses it without asking the platform. The third has keep 0 and is stated and then withdrawn,
// which takes two calls.
TEST(ResourceClaimExport, KeptClaimsAreRestatedWithEveryCall) {
    LoadedModule m;
    RegisterBus bus;
    EXPECT_EQ(m.ResourceClaim(1, 0, 1, 0xA20, 4, 7, 1), NO_ERROR);
    EXPECT_EQ(m.ResourceClaim(1, 0, 1, 0xA22, 4, 7, 1), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(m.ResourceClaim(1, 0, 1, 0xA30, 16, 8, 0), NO_ERROR);
    // Only a set of two is refused, so the restatement of the single kept record still succeeds.
    // The refused claim thus adds the last two of the five calls.
    bus.claim = [](std::span<const NdResourceRecord> r) {
        return r.size() == 2 ? STATUS_CONFLICTING_ADDRESSES : 0u;
    };
    EXPECT_EQ(m.ResourceClaim(1, 0, 1, 0x1A20, 4, 9, 1), ERROR_SHARING_VIOLATION);
    ASSERT_EQ(bus.claims.size(), 5u);
    const size_t sizes[] = {1, 2, 1, 2, 1};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(bus.claims[i].size(), sizes[i]) << i;
        EXPECT_EQ(bus.claims[i][0].Start, 0xA20u) << i;
    }
    EXPECT_EQ(bus.claims[1][1].Start, 0xA30u);
    EXPECT_EQ(bus.claims[1][1].Length, 16u);
    EXPECT_EQ(bus.claims[1][1].Attributes, 8u);
    EXPECT_EQ(bus.claims[3][1].Start, 0x1A20u);
}

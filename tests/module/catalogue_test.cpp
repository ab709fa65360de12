// The catalogue's one-time conversion of the parameter masks, and the type count on attach.
// These run on the module's sources directly, where no loader has attached the module yet.
#include <gtest/gtest.h>

#include <string>

#include "fresh_process.h"
#include "kavadp.h"
#include "tarqdet/ncdetect.h"
#include "wide_text.h"

using tarqdet_test::show;

// The conversion is made once per load and never undone, so the masks as stored are seen only
// in a process where no identification call has run yet: a fresh one.
TEST(Catalogue, MaskBeforeAnyIdentificationIsTheStoredText) {
    tarqdet_test::in_fresh_process([] {
        ASSERT_TRUE(KavAdpFirstTime);
        char16_t buffer[40] = {};
        ASSERT_EQ(NcDetectQueryMask(1000, buffer, 34), NO_ERROR);
        const std::u16string stored(u"IOADDR 1 100 IRQ 1 100 DMA 1 100\0", 34);
        EXPECT_EQ(std::u16string(buffer, 34), stored) << show({buffer, 34});
        EXPECT_TRUE(KavAdpFirstTime);
    });
}

TEST(Catalogue, FirstIdentificationConvertsMasksWhateverItAnswers) {
    char16_t buffer[40] = {};
    EXPECT_EQ(KavAdpIdentifyHandler(1200, buffer, 0), ERROR_NO_MORE_ITEMS);
    EXPECT_FALSE(KavAdpFirstTime);
    for (const AdapterTypeEntry& type : AdapterTypeTable) {
        EXPECT_EQ(std::u16string(type.ParameterMask, 34), std::u16string(u"IOADDR\0"
                                                                         u"1\0"
                                                                         u"100\0"
                                                                         u"IRQ\0"
                                                                         u"1\0"
                                                                         u"100\0"
                                                                         u"DMA\0"
                                                                         u"1\0"
                                                                         u"100\0",
                                                                         34));
    }
    // Later calls leave the converted masks alone.
    EXPECT_EQ(KavAdpIdentifyHandler(1000, buffer, 7), NO_ERROR);
    EXPECT_EQ(UnicodeStrLen(AdapterTypeTable[1].ParameterMask), 6);
}

TEST(Attach, CountsTwoTypesAndDetachWithoutClaimsFreesNothing) {
    DetectAdapters[0].TypeCount = 0;
    EXPECT_TRUE(NcDetectInitialInit(nullptr, 1, nullptr));
    EXPECT_EQ(DetectAdapters[0].TypeCount, 2);
    EXPECT_EQ(NumberOfAllocatedResourceSlots, 0u);
    EXPECT_TRUE(NcDetectInitialInit(nullptr, 0, nullptr));
    EXPECT_EQ(ResourceList, nullptr);
}

TEST(Routing, UsesTheCountsTheTableHolds) {
    // Routing works from the table's counts whether or not attach ran.
    DetectAdapters[0].TypeCount = 1;
    char16_t buffer[16] = {};
    EXPECT_EQ(NcDetectIdentify(1100, buffer, 16), ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(NcDetectIdentify(1000, buffer, 16), NO_ERROR);
    DetectAdapters[0].TypeCount = 2;
    EXPECT_EQ(NcDetectIdentify(1100, buffer, 16), NO_ERROR);
}

// The verification against values that do not fit their field: an "IOADDR" number above
// 0xFFFFFFFF, an "IRQ" or "DMA" number above 255.  The number reader keeps only the low 32
// bits, and the fields keep 8, so without a bound such a list would pass for a configuration
// the adapter cannot have.  The handler is called directly, so that a handle can hold any base.
#include <gtest/gtest.h>

#include <string>

#include "adapter_fakes.h"
#include "kavadp.h"
#include "register_bus.h"
#include "tarqdet.h"
#include "tarqdet/ncdetect.h"
#include "wide_text.h"

using namespace tarqdet_test;

namespace {

// The adapter on the bus: a Variant 5 controller at pair 0 with IRQ 10 and DMA 255, the
// reserved setting of the type 1100 adapter.
constexpr unsigned kIrq = 10;
constexpr unsigned kDma = 255;

}  // namespace

TEST(VerifyBounds, ANumberThatDoesNotFitFailsBeforeAnyProbe) {
    struct Case {
        std::u16string list;
        uint32_t base;        // of the filled handle: IRQ 10, DMA 255
        uint32_t on_filled;   // compared without port access
        uint32_t on_created;  // I/O base 0, probed at the named base
        bool probed;
    };
    constexpr uint32_t kOk = NO_ERROR;
    constexpr uint32_t kBad = ERROR_INVALID_DATA;
    const auto list = [](std::u16string_view io, std::u16string_view irq, std::u16string_view dma) {
        return dma.empty() ? multi_string({u"IOADDR", io, u"IRQ", irq})
                           : multi_string({u"IOADDR", io, u"IRQ", irq, u"DMA", dma});
    };
    const Case cases[] = {
        // IRQ and DMA: 255 is the largest, whatever the low 8 bits of a larger number.
        {list(u"0xa20", u"10", u"255"), 0xA20, kOk, kOk, true},
        {list(u"0xa20", u"10", u"0xff"), 0xA20, kOk, kOk, true},
        {list(u"0xa20", u"10", u"256"), 0xA20, kBad, kBad, false},
        {list(u"0xa20", u"10", u"511"), 0xA20, kBad, kBad, false},
        {list(u"0xa20", u"255", u""), 0xA20, kBad, kBad, true},  // read; only unequal
        {list(u"0xa20", u"256", u""), 0xA20, kBad, kBad, false},
        {list(u"0xa20", u"266", u"255"), 0xA20, kBad, kBad, false},
        {list(u"0xa20", u"0x10a", u""), 0xA20, kBad, kBad, false},
        {list(u"0xa20", u"4294967306", u""), 0xA20, kBad, kBad, false},  // 2^32 + 10
        // IOADDR: 0xFFFFFFFF is the largest; it reads, and is only no candidate base.
        {list(u"4294967295", u"10", u""), 0xFFFFFFFF, kOk, kBad, false},
        {list(u"0xffffffff", u"10", u""), 0xFFFFFFFF, kOk, kBad, false},
        {list(u"4294967296", u"10", u""), 0xA20, kBad, kBad, false},
        {list(u"0x100000000", u"10", u""), 0xA20, kBad, kBad, false},
        {list(u"4294969888", u"10", u""), 0xA20, kBad, kBad, false},  // 2^32 + 0xA20
        {list(u"0x100000a20", u"10", u"255"), 0xA20, kBad, kBad, false},
        {list(u"99999999999999999999", u"10", u""), 0xA20, kBad, kBad, false},
        // Leading zeros are no part of the number's size; text after it is still ignored.
        {list(u"0x0000000a20", u"10", u""), 0xA20, kOk, kOk, true},
        {list(u"0002592", u"10", u""), 0xA20, kOk, kOk, true},
        {list(u"  0x0000000000000000a20zz", u"000000000000000010", u"0x00ff "), 0xA20, kOk, kOk,
         true},
    };
    RegisterBus bus;
    mount_adapter(bus, kPairs[0], 5, kIrq, kDma);
    for (const Case& c : cases) {
        SCOPED_TRACE(show(c.list));
        bus.clear_log();
        AdapterInfo filled = {1100, 1, 0, c.base, kIrq, kDma};
        EXPECT_EQ(KavAdpVerifyCfgHandler(&filled, c.list.c_str()), c.on_filled);
        EXPECT_TRUE(bus.log().empty());
        AdapterInfo created = {1100, 1, 0, 0, 0, 0};
        EXPECT_EQ(KavAdpVerifyCfgHandler(&created, c.list.c_str()), c.on_created);
        EXPECT_EQ(!bus.log().empty(), c.probed);
    }
}

// The configuration writer: NcDetectQueryCfg with fuzzed handle fields and a fuzzed buffer
// size, into a heap block of exactly as many characters as the module may write (the size, or
// the whole list when the size is larger), so a write past either is caught.  The status, the
// strings written and the untouched rest follow from the size alone; a complete list of a
// handle with an I/O base verifies on that handle.
#include <algorithm>
#include <cstdint>
#include <memory>

#include "cfg_text.h"
#include "fuzz_support.h"
#include "tarqdet.h"
#include "tarqdet/ncdetect.h"

using tarqdet_fuzz::ByteSource;
using tarqdet_fuzz::FuzzBus;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteSource in(data, size);
    const uint8_t shape = in.U8();
    static const uint32_t kBuses[] = {1, 2, 0, 3};
    const uint32_t interface_type = (shape & 0x80) != 0 ? in.U32() : kBuses[shape & 3];
    const uint32_t io_base = (shape & 0x04) != 0 ? in.U16() : in.U32();
    const uint8_t irq = in.U8();
    const uint8_t dma = in.U8();
    const int32_t buffer_size = in.Size();

    FuzzBus::Get().Reset(nullptr, 0, {});
    void* handle = nullptr;
    FUZZ_CHECK(NcDetectCreateHandle(1100, 1, 0, &handle) == NO_ERROR);
    AdapterInfo* info = static_cast<AdapterInfo*>(static_cast<DetectHandle*>(handle)->FamilyHandle);
    info->InterfaceType = interface_type;
    info->IoBase = io_base;
    info->Irq = irq;
    info->Dma = dma;

    const std::vector<std::u16string> strings = tarqdet_fuzz::CfgStrings(io_base, irq, dma);
    bool complete = false;
    const std::u16string whole = tarqdet_fuzz::CfgPrefix(strings, INT32_MAX, &complete);
    const size_t room =
        buffer_size <= 0 ? 0 : std::min(static_cast<size_t>(buffer_size), whole.size());
    std::unique_ptr<char16_t[]> buffer(new char16_t[room]);
    std::fill(buffer.get(), buffer.get() + room, u'#');

    const uint32_t status = NcDetectQueryCfg(handle, buffer.get(), buffer_size);
    if (interface_type != 1 && interface_type != 2) {
        FUZZ_CHECK(status == ERROR_INVALID_PARAMETER);
        FUZZ_CHECK(
            std::all_of(buffer.get(), buffer.get() + room, [](char16_t c) { return c == u'#'; }));
    } else {
        const std::u16string prefix = tarqdet_fuzz::CfgPrefix(strings, buffer_size, &complete);
        FUZZ_CHECK(status == (complete ? NO_ERROR : ERROR_INSUFFICIENT_BUFFER),
                   std::to_string(status) + " for size " + std::to_string(buffer_size));
        FUZZ_CHECK(std::u16string(buffer.get(), prefix.size()) == prefix, "strings written");
        FUZZ_CHECK(std::all_of(buffer.get() + prefix.size(), buffer.get() + room,
                               [](char16_t c) { return c == u'#'; }),
                   "written past what passed its test");
        if (complete && io_base != 0) {
            FuzzBus::Get().log.clear();
            FUZZ_CHECK(NcDetectVerifyCfg(handle, buffer.get()) == NO_ERROR);
            FUZZ_CHECK(FuzzBus::Get().log.empty());
        }
    }
    FUZZ_CHECK(NcDetectCloseHandle(handle) == NO_ERROR);
    return 0;
}

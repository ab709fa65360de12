// The module's binary interface at run time, on whichever width this build has: the claim
// records as the platform library receives their bytes, the handle wrapper's fields, and the
// exports called by a caller whose default calling convention is another one.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "control.h"
#include "convention_calls.h"
#include "loaded_module.h"
#include "tarqdet.h"

using namespace tarqdet_test;

namespace {

uint32_t field(const std::vector<unsigned char>& bytes, size_t offset) {
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// A bus that keeps the bytes of the last list of claims it was handed.
struct ClaimBytes {
    std::vector<unsigned char> bytes;
    uint32_t count = 0;

    ClaimBytes() {
        static const NdBusOps ops = {"claim bytes", nullptr, nullptr, nullptr, &claim, nullptr};
        NdInstallBus(&ops, this);
    }
    ~ClaimBytes() { NdUseBuiltinMachine(); }
    ClaimBytes(const ClaimBytes&) = delete;
    ClaimBytes& operator=(const ClaimBytes&) = delete;

    static uint32_t claim(void* context, uint32_t count, const NdResourceRecord* records) {
        auto* self = static_cast<ClaimBytes*>(context);
        const auto* first = reinterpret_cast<const unsigned char*>(records);
        self->count = count;
        self->bytes.assign(first, first + size_t{count} * 24);
        return 0;
    }
};

}  // namespace

// The platform library's view of a claim record is the module's, field for field.
static_assert(sizeof(NdResourceRecord) == sizeof(ResourceRecord));
static_assert(offsetof(NdResourceRecord, BusNumber) == offsetof(ResourceRecord, BusNumber));
static_assert(offsetof(NdResourceRecord, Start) == offsetof(ResourceRecord, Start));
static_assert(offsetof(NdResourceRecord, Attributes) == offsetof(ResourceRecord, Attributes));

// A holder crosses the DLL boundary as four 32-bit fields and two character arrays, without
// padding, whatever the width of a pointer: the 32-bit and the 64-bit builds agree.
static_assert(sizeof(NdHeldResource) == 4 * 4 + 128 + 256);
static_assert(offsetof(NdHeldResource, Depth) == 12);
static_assert(offsetof(NdHeldResource, Owner) == 16);
static_assert(offsetof(NdHeldResource, Source) == 16 + 128);

// Six 32-bit fields per record, in their order, records end to end every 24 bytes, whatever
// the width of a pointer.
TEST(Abi, ClaimRecordsReachThePlatformAsTwentyFourByteRecords) {
    LoadedModule m;
    ClaimBytes bus;
    ASSERT_EQ(m.ResourceClaim(NCDETECT_BUS_ISA, 3, 1, 0xA20, 4, 0x11, 1), NO_ERROR);
    ASSERT_EQ(m.ResourceClaim(NCDETECT_BUS_EISA, 5, 2, 0x1A30, 16, 0x22, 1), NO_ERROR);
    ASSERT_EQ(bus.count, 2u);
    const uint32_t expected[2][6] = {{NCDETECT_BUS_ISA, 3, 1, 0xA20, 4, 0x11},
                                     {NCDETECT_BUS_EISA, 5, 2, 0x1A30, 16, 0x22}};
    for (size_t record = 0; record < 2; ++record) {
        for (size_t f = 0; f < 6; ++f) {
            EXPECT_EQ(field(bus.bytes, record * 24 + f * 4), expected[record][f])
                << "record " << record << ", field " << f;
        }
    }
}

// The wrapper holds the family's handle first and the family's row right after it, at the
// width of a pointer.
TEST(Abi, HandleWrapperHoldsTheFamilyHandleThenItsRow) {
    void* handle = nullptr;
    ASSERT_EQ(NcDetectCreateHandle(NCDETECT_TYPE_VODU32, NCDETECT_BUS_ISA, 0, &handle), NO_ERROR);
    unsigned char bytes[sizeof(DetectHandle)];
    std::memcpy(bytes, handle, sizeof bytes);
    void* family_handle = nullptr;
    uint32_t family_index = 0xFFFFFFFF;
    std::memcpy(&family_handle, bytes, sizeof family_handle);
    std::memcpy(&family_index, bytes + sizeof(void*), sizeof family_index);
    EXPECT_EQ(family_index, 0u);
    ASSERT_NE(family_handle, nullptr);
    const auto* info = static_cast<const AdapterInfo*>(family_handle);
    EXPECT_EQ(info->TypeCode, 1100u);
    EXPECT_EQ(info->InterfaceType, NCDETECT_BUS_ISA);
    EXPECT_EQ(NcDetectCloseHandle(handle), NO_ERROR);
}

// Every export called from a file whose default convention is another one (on 32-bit x86;
// elsewhere there is only one convention and this is a plain run of every export).
TEST(Abi, ExportsCallRightFromAnotherDefaultConvention) {
    NdUseBuiltinMachine();
    LoadedModule m;
    const ExportPointers pointers = {
        m.Identify,  m.FirstNext, m.OpenHandle, m.CreateHandle,       m.CloseHandle,  m.QueryCfg,
        m.VerifyCfg, m.QueryMask, m.ParamRange, m.QueryParameterName, m.ResourceClaim};
    EXPECT_EQ(CallEveryExport(&pointers, 50, 1), 0u);
}

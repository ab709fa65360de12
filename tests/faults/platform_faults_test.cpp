// Failures inside the platform library: the module is built without exceptions, so nothing
// thrown inside netdtect (std::bad_alloc while the trace grows or a claim's records are copied,
// a bus that throws) may reach it.  Each of the four routines must answer with the platform's
// failure status instead, keep the reason for the host, and work again at the next call; the
// untraced fast path allocates nothing at all.
//
// The allocation-failure hook is this program's own operator new, which netdtect's allocations
// reach too (a shared library's calls bind to the program's definitions first).
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "control.h"
#include "loaded_module.h"

namespace {
bool fail_allocations = false;
uint64_t allocations = 0;
}  // namespace

void* operator new(std::size_t size) {
    if (fail_allocations) {
        throw std::bad_alloc();
    }
    ++allocations;
    if (void* block = std::malloc(size == 0 ? 1 : size)) {
        return block;
    }
    throw std::bad_alloc();
}
// The matching delete: blocks come from malloc, so they go back to free (GCC cannot see that
// the two replacements belong together).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

constexpr uint32_t kIsa = NCDETECT_BUS_ISA;
constexpr uint32_t kErrorGenFailure = 31;

// Every allocation fails while one of these lives.
struct FailingAllocations {
    FailingAllocations() { fail_allocations = true; }
    ~FailingAllocations() { fail_allocations = false; }
    FailingAllocations(const FailingAllocations&) = delete;
    FailingAllocations& operator=(const FailingAllocations&) = delete;
};

std::string platform_failure() {
    char text[256] = {};
    NdPlatformFailure(text, sizeof text);
    return text;
}

NdResourceRecord port_record(uint32_t start) {
    return {kIsa, 0, 1, start, 4, 0};
}

struct RoutineCase {
    const char* routine;
    // One call of the routine; *byte is what a read delivered (0 for the others).
    std::function<uint32_t(uint8_t* byte)> call;
};

const RoutineCase kRoutines[] = {
    {"DetectReadPortUchar",
     [](uint8_t* byte) {
         *byte = 0x5A;
         return DetectReadPortUchar(kIsa, 0, 0xA30, byte);
     }},
    {"DetectWritePortUchar",
     [](uint8_t* byte) {
         *byte = 0;
         return DetectWritePortUchar(kIsa, 0, 0xA22, 0x06);
     }},
    {"DetectCheckPortUsage",
     [](uint8_t* byte) {
         *byte = 0;
         return DetectCheckPortUsage(kIsa, 0, 0xA20, 4);
     }},
    {"DetectClaimResource",
     [](uint8_t* byte) {
         *byte = 0;
         NdResourceRecord records[2] = {port_record(0xA20), port_record(0xA30)};
         return DetectClaimResource(2, records);
     }},
};

class PlatformFaults : public testing::TestWithParam<RoutineCase> {
  protected:
    void SetUp() override {
        NdUseBuiltinMachine();
        NdTraceClear();
    }
    void TearDown() override {
        NdTraceEnable(0);
        NdTraceClear();
        NdUseBuiltinMachine();
    }
};

// With the trace on, every call adds to it; once its storage must grow and cannot, the call
// fails with ERROR_NOT_ENOUGH_MEMORY, a read delivers 0xFF, and the reason names the routine.
TEST_P(PlatformFaults, OutOfMemoryIsAStatusAndTheNextCallWorks) {
    const RoutineCase& c = GetParam();
    NdTraceEnable(1);
    uint32_t status = 0;
    uint8_t byte = 0;
    int calls = 0;
    {
        FailingAllocations failing;
        while (status == 0 && calls < 1 << 20) {
            status = c.call(&byte);
            ++calls;
        }
    }
    ASSERT_EQ(status, ERROR_NOT_ENOUGH_MEMORY) << "after " << calls << " calls";
    if (std::string(c.routine) == "DetectReadPortUchar") {
        EXPECT_EQ(byte, 0xFF) << "a failed read delivers what an empty bus gives";
    }
    EXPECT_EQ(platform_failure(), std::string(c.routine) + ": out of memory");
    EXPECT_EQ(c.call(&byte), 0u) << "the library must work again once memory is there";
}

// A bus of the caller's own that throws something else: the general failure status.
TEST_P(PlatformFaults, AnyOtherExceptionIsTheGeneralFailure) {
    const RoutineCase& c = GetParam();
    static const NdBusOps throwing = {
        "throwing",
        [](void*, uint32_t, uint32_t, uint32_t, uint8_t*) -> uint32_t {
            throw std::runtime_error("the bus caught fire");
        },
        [](void*, uint32_t, uint32_t, uint32_t, uint8_t) -> uint32_t {
            throw std::runtime_error("the bus caught fire");
        },
        [](void*, uint32_t, uint32_t, uint32_t, uint32_t) -> uint32_t { throw 42; },
        [](void*, uint32_t, const NdResourceRecord*) -> uint32_t {
            throw std::runtime_error("the bus caught fire");
        },
        nullptr,
    };
    NdInstallBus(&throwing, nullptr);
    EXPECT_EQ(platform_failure(), "") << "a newly installed bus starts without a failure";
    uint8_t byte = 0;
    EXPECT_EQ(c.call(&byte), kErrorGenFailure);
    const std::string reason = std::string(c.routine) == "DetectCheckPortUsage"
                                   ? "an unknown exception"
                                   : "the bus caught fire";
    EXPECT_EQ(platform_failure(), std::string(c.routine) + ": " + reason);
}

INSTANTIATE_TEST_SUITE_P(FourRoutines, PlatformFaults, testing::ValuesIn(kRoutines),
                         [](const testing::TestParamInfo<RoutineCase>& info) {
                             return std::string(info.param.routine);
                         });

// The claim's records are copied by the simulated machine even with the trace off.
TEST(PlatformFaults, AClaimThatCannotCopyItsRecordsFailsUntraced) {
    NdUseBuiltinMachine();
    NdResourceRecord records[3] = {port_record(0xA20), port_record(0xA30), port_record(0xA40)};
    uint32_t status = 0;
    {
        FailingAllocations failing;
        status = DetectClaimResource(3, records);
    }
    EXPECT_EQ(status, ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(platform_failure(), "DetectClaimResource: out of memory");
    EXPECT_EQ(DetectClaimResource(3, records), 0u);
}

// What the module sees: a claim the platform could not take is the module's out-of-memory
// answer, and the process goes on.
TEST(PlatformFaults, TheModuleGetsAStatusNotAnException) {
    NdUseBuiltinMachine();
    tarqdet_test::LoadedModule module;
    uint32_t status = 0;
    {
        FailingAllocations failing;
        status = module.ResourceClaim(kIsa, 0, 1, 0xA20, 4, 0, 1);
    }
    EXPECT_EQ(status, ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(module.ResourceClaim(kIsa, 0, 1, 0xA20, 4, 0, 1), 0u);
}

// The fast path: untraced reads and writes on the simulated machine allocate nothing, so they
// cannot run out of memory.
TEST(PlatformFaults, TheUntracedFastPathNeverAllocates) {
    NdUseBuiltinMachine();
    uint8_t byte = 0;
    DetectReadPortUchar(kIsa, 0, 0xA30, &byte);  // the bus is set up by now
    const uint64_t before = allocations;
    uint32_t failures = 0;
    {
        FailingAllocations failing;
        for (uint32_t port = 0xA20; port < 0xA80; ++port) {
            for (int i = 0; i < 100; ++i) {
                failures += DetectReadPortUchar(kIsa, 0, port, &byte) != 0;
                failures += DetectWritePortUchar(kIsa, 0, port, byte) != 0;
            }
        }
    }
    EXPECT_EQ(failures, 0u);
    EXPECT_EQ(allocations, before);
    EXPECT_EQ(platform_failure(), "");
}

}  // namespace

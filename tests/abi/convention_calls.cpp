// Compiled, on 32-bit x86, with the callee-pops convention (stdcall) as this file's default, as
// a host built that way is.  Every call below must still leave the popping of its arguments to
// this caller, because the header names the exports' convention: a call made with the wrong
// one leaves the stack pointer off by the size of the arguments at every call, and the loop
// below then reads its locals from the wrong place or returns to a wrong address.
//
// Nothing else is included: a declaration from a system header without a named convention
// would take this file's default too.
#include "convention_calls.h"

namespace {

bool same_text(const NcDetectChar* text, const char* expected) {
    for (;; ++text, ++expected) {
        if (*text != static_cast<unsigned char>(*expected)) {
            return false;
        }
        if (*expected == 0) {
            return true;
        }
    }
}

// One round through the given functions (the pointers, or the declarations themselves).
template <typename Exports>
uint32_t one_round(const Exports& e) {
    uint32_t failures = 0;
    auto check = [&failures](bool ok) { failures += ok ? 0 : 1; };
    NcDetectChar text[64];
    NcDetectChar dma[] = {'D', 'M', 'A', 0};
    NcDetectChar irq[] = {'I', 'R', 'Q', 0};

    check(e.Identify(1000, text, 64) == NO_ERROR && same_text(text, "DOZE16"));
    check(e.QueryMask(1100, text, 64) == NO_ERROR && same_text(text, "IOADDR"));
    int32_t values[16];
    int32_t count = 16;
    check(e.ParamRange(1000, irq, values, &count) == NO_ERROR && count == 8 && values[0] == 2);
    check(e.QueryParameterName(dma, text, 64) == NO_ERROR && same_text(text, "DMA Level"));

    uint32_t token = 0xFFFFFFFF;
    uint32_t confidence = 0;
    check(e.FirstNext(1000, NCDETECT_BUS_ISA, 0, 1, &token, &confidence) == NO_ERROR &&
          confidence == 100 && token == 0);
    void* handle = nullptr;
    check(e.OpenHandle(token, &handle) == NO_ERROR && handle != nullptr);
    check(e.QueryCfg(handle, text, 64) == NO_ERROR && same_text(text, "IOADDR"));
    check(e.VerifyCfg(handle, text) == NO_ERROR);
    check(e.CloseHandle(handle) == NO_ERROR);

    check(e.CreateHandle(1100, NCDETECT_BUS_ISA, 0, &handle) == NO_ERROR && handle != nullptr);
    check(e.CloseHandle(handle) == NO_ERROR);
    // A test claim of a free range: granted and given up again; seven arguments, the most of any
    // export.
    check(e.ResourceClaim(NCDETECT_BUS_ISA, 0, 1, 0x320, 16, 0, 0) == NO_ERROR);
    return failures;
}

// The header's declarations, in the shape of ExportPointers.
struct Declared {
    decltype(&NcDetectIdentify) Identify = NcDetectIdentify;
    decltype(&NcDetectFirstNext) FirstNext = NcDetectFirstNext;
    decltype(&NcDetectOpenHandle) OpenHandle = NcDetectOpenHandle;
    decltype(&NcDetectCreateHandle) CreateHandle = NcDetectCreateHandle;
    decltype(&NcDetectCloseHandle) CloseHandle = NcDetectCloseHandle;
    decltype(&NcDetectQueryCfg) QueryCfg = NcDetectQueryCfg;
    decltype(&NcDetectVerifyCfg) VerifyCfg = NcDetectVerifyCfg;
    decltype(&NcDetectQueryMask) QueryMask = NcDetectQueryMask;
    decltype(&NcDetectParamRange) ParamRange = NcDetectParamRange;
    decltype(&NcDetectQueryParameterName) QueryParameterName = NcDetectQueryParameterName;
    decltype(&NcDetectResourceClaim) ResourceClaim = NcDetectResourceClaim;
};

}  // namespace

// The pointer types name the same convention as the declarations, so a host may keep the
// address of an export in one.
static_assert(__is_same(decltype(&NcDetectIdentify), NcDetectIdentifyFn));
static_assert(__is_same(decltype(&NcDetectFirstNext), NcDetectFirstNextFn));
static_assert(__is_same(decltype(&NcDetectResourceClaim), NcDetectResourceClaimFn));
static_assert(__is_same(decltype(&NcDetectQueryParameterName), NcDetectQueryParameterNameFn));

extern "C" uint32_t NCDETECT_CALL CallEveryExport(const ExportPointers* Exports, uint32_t Rounds,
                                                  uint32_t Direct) {
    uint32_t failures = 0;
    for (uint32_t round = 0; round < Rounds; ++round) {
        failures += one_round(*Exports);
        if (Direct != 0) {
            failures += one_round(Declared{});
        }
    }
    return failures;
}

// A module that speaks ten of the eleven exports.  A host must refuse it as a whole, naming the
// export it lacks, before it calls any of the others.  Which export is missing is chosen where
// the stub is built: STUB_LACKS_VERIFY_CFG or STUB_LACKS_RESOURCE_CLAIM.
#include <cstdint>

#if defined(_WIN32)
#define STUB_API extern "C" __declspec(dllexport)
#else
#define STUB_API extern "C" __attribute__((visibility("default")))
#endif

STUB_API uint32_t NcDetectIdentify(int32_t, char16_t*, int32_t) {
    return 87;
}
STUB_API uint32_t NcDetectFirstNext(int32_t, uint32_t, uint32_t, uint32_t, uint32_t*, uint32_t*) {
    return 87;
}
STUB_API uint32_t NcDetectOpenHandle(uint32_t, void**) {
    return 87;
}
STUB_API uint32_t NcDetectCreateHandle(int32_t, uint32_t, uint32_t, void**) {
    return 87;
}
STUB_API uint32_t NcDetectCloseHandle(void*) {
    return 87;
}
STUB_API uint32_t NcDetectQueryCfg(void*, char16_t*, int32_t) {
    return 87;
}
#if !defined(STUB_LACKS_VERIFY_CFG)
STUB_API uint32_t NcDetectVerifyCfg(void*, const char16_t*) {
    return 87;
}
#endif
STUB_API uint32_t NcDetectQueryMask(int32_t, char16_t*, int32_t) {
    return 87;
}
STUB_API uint32_t NcDetectParamRange(int32_t, const char16_t*, int32_t*, int32_t*) {
    return 87;
}
STUB_API uint32_t NcDetectQueryParameterName(const char16_t*, char16_t*, int32_t) {
    return 87;
}
#if !defined(STUB_LACKS_RESOURCE_CLAIM)
STUB_API uint32_t NcDetectResourceClaim(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                        uint32_t) {
    return 87;
}
#endif

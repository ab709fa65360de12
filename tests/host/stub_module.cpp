// A module that speaks ten of the eleven exports: NcDetectVerifyCfg is missing.  The host must
// refuse it as a whole and name the export, whichever one it is, before calling any other.
#include <cstdint>

#define STUB_API extern "C" __attribute__((visibility("default")))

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
STUB_API uint32_t NcDetectQueryMask(int32_t, char16_t*, int32_t) {
    return 87;
}
STUB_API uint32_t NcDetectParamRange(int32_t, const char16_t*, int32_t*, int32_t*) {
    return 87;
}
STUB_API uint32_t NcDetectQueryParameterName(const char16_t*, char16_t*, int32_t) {
    return 87;
}
STUB_API uint32_t NcDetectResourceClaim(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                        uint32_t) {
    return 87;
}

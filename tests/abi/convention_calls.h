// The exports as a host built with another default calling convention sees them: the calls of
// convention_calls.cpp, a file compiled with the callee-pops convention as its default.
#pragma once

#include "tarqdet/ncdetect.h"

extern "C" {

// The exports as a host that loads the module at run time has them.
struct ExportPointers {
    NcDetectIdentifyFn Identify;
    NcDetectFirstNextFn FirstNext;
    NcDetectOpenHandleFn OpenHandle;
    NcDetectCreateHandleFn CreateHandle;
    NcDetectCloseHandleFn CloseHandle;
    NcDetectQueryCfgFn QueryCfg;
    NcDetectVerifyCfgFn VerifyCfg;
    NcDetectQueryMaskFn QueryMask;
    NcDetectParamRangeFn ParamRange;
    NcDetectQueryParameterNameFn QueryParameterName;
    NcDetectResourceClaimFn ResourceClaim;
};

// Calls every export Rounds times on the built-in machine, through the pointers and, when
// Direct is non-zero, also through the header's declarations; answers the number of results
// that were not what the built-in machine gives.
uint32_t NCDETECT_CALL CallEveryExport(const ExportPointers* Exports, uint32_t Rounds,
                                       uint32_t Direct);
}

// The detection module as the host sees it: a library loaded at run time whose eleven exports
// are found by name.  Nothing else of the module is used.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "tarqdet/ncdetect.h"

namespace tarqdet {

struct ModuleExports {
    NcDetectIdentifyFn Identify = nullptr;
    NcDetectFirstNextFn FirstNext = nullptr;
    NcDetectOpenHandleFn OpenHandle = nullptr;
    NcDetectCreateHandleFn CreateHandle = nullptr;
    NcDetectCloseHandleFn CloseHandle = nullptr;
    NcDetectQueryCfgFn QueryCfg = nullptr;
    NcDetectVerifyCfgFn VerifyCfg = nullptr;
    NcDetectQueryMaskFn QueryMask = nullptr;
    NcDetectParamRangeFn ParamRange = nullptr;
    NcDetectQueryParameterNameFn QueryParameterName = nullptr;
    NcDetectResourceClaimFn ResourceClaim = nullptr;
};

class Module {
  public:
    // Loads the module at path; on failure returns nothing and says why in one line.
    static std::unique_ptr<Module> load(const std::string& path, std::string& error);
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    const ModuleExports& api() const { return exports_; }

  private:
    explicit Module(void* library) : library_(library) {}
    void* library_;
    ModuleExports exports_;
};

// Where the module sits beside the host: lib/ next to bin/ in a build or install tree.
std::string default_module_path();

}  // namespace tarqdet

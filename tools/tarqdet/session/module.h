// The detection module as the host sees it: a library loaded at run time whose eleven exports
// are found by name.  Nothing else of the module is used.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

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

// Hands visit each export's name and its slot in exports, in the order ncdetect.h declares them:
// the one list of the names by which a module's exports are found (the tests load the module
// by it too).
template <typename Visit>
void for_each_export(ModuleExports& exports, Visit visit) {
    visit("NcDetectIdentify", exports.Identify);
    visit("NcDetectFirstNext", exports.FirstNext);
    visit("NcDetectOpenHandle", exports.OpenHandle);
    visit("NcDetectCreateHandle", exports.CreateHandle);
    visit("NcDetectCloseHandle", exports.CloseHandle);
    visit("NcDetectQueryCfg", exports.QueryCfg);
    visit("NcDetectVerifyCfg", exports.VerifyCfg);
    visit("NcDetectQueryMask", exports.QueryMask);
    visit("NcDetectParamRange", exports.ParamRange);
    visit("NcDetectQueryParameterName", exports.QueryParameterName);
    visit("NcDetectResourceClaim", exports.ResourceClaim);
}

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

// The files this process runs from, which nothing it writes may replace: the program itself and
// the platform library it is linked with (as the loader found them).  Empty entries where a file
// cannot be found out.
std::vector<std::string> program_files();

}  // namespace tarqdet

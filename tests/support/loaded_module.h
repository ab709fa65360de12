// The shipped module, loaded afresh for each test exactly as a host loads it, so that every
// test starts from the module's load-time state.
#pragma once

#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include "tarqdet/ncdetect.h"

namespace tarqdet_test {

class LoadedModule {
  public:
    explicit LoadedModule(const char* path = TARQDET_MODULE_PATH) {
        library_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (library_ == nullptr) {
            throw std::runtime_error(std::string("cannot load module: ") + dlerror());
        }
        bind("NcDetectIdentify", Identify);
        bind("NcDetectFirstNext", FirstNext);
        bind("NcDetectOpenHandle", OpenHandle);
        bind("NcDetectCreateHandle", CreateHandle);
        bind("NcDetectCloseHandle", CloseHandle);
        bind("NcDetectQueryCfg", QueryCfg);
        bind("NcDetectVerifyCfg", VerifyCfg);
        bind("NcDetectQueryMask", QueryMask);
        bind("NcDetectParamRange", ParamRange);
        bind("NcDetectQueryParameterName", QueryParameterName);
        bind("NcDetectResourceClaim", ResourceClaim);
    }
    ~LoadedModule() { dlclose(library_); }
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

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

  private:
    template <typename Fn>
    void bind(const char* name, Fn& slot) {
        slot = reinterpret_cast<Fn>(dlsym(library_, name));
        if (slot == nullptr) {
            throw std::runtime_error(std::string("module lacks ") + name);
        }
    }
    void* library_ = nullptr;
};

}  // namespace tarqdet_test

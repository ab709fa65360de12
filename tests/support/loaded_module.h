// The shipped module, loaded afresh for each test exactly as a host loads it, so that every
// test starts from the module's load-time state.
#pragma once

#include <stdexcept>
#include <string>

#include "tarqdet/ncdetect.h"
// The exports' slots and names as the host has them, so that the tests find the exports by the
// same list.
#include "../../tools/tarqdet/session/module.h"

// <windows.h> comes after the module's header: it defines the same status codes (same values),
// and only a system header may redefine what the other defined first.
#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX  // std::min and std::max stay usable in the tests
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace tarqdet_test {

class LoadedModule : public tarqdet::ModuleExports {
  public:
    explicit LoadedModule(const char* path = TARQDET_MODULE_PATH) {
#if defined(_WIN32)
        library_ = reinterpret_cast<void*>(LoadLibraryA(path));
        if (library_ == nullptr) {
            throw std::runtime_error(std::string("cannot load module: ") + path + ": error " +
                                     std::to_string(GetLastError()));
        }
#else
        library_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (library_ == nullptr) {
            throw std::runtime_error(std::string("cannot load module: ") + dlerror());
        }
#endif
        tarqdet::for_each_export(*this, [this](const char* name, auto& slot) { bind(name, slot); });
    }
    ~LoadedModule() {
#if defined(_WIN32)
        FreeLibrary(static_cast<HMODULE>(library_));
#else
        dlclose(library_);
#endif
    }
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

  private:
    template <typename Fn>
    void bind(const char* name, Fn& slot) {
#if defined(_WIN32)
        slot = reinterpret_cast<Fn>(
            reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library_), name)));
#else
        slot = reinterpret_cast<Fn>(dlsym(library_, name));
#endif
        if (slot == nullptr) {
            throw std::runtime_error(std::string("module lacks ") + name);
        }
    }
    void* library_ = nullptr;
};

}  // namespace tarqdet_test

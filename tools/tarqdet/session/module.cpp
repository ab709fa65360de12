// Loading the detection module at run time and finding its exports by name.
#include "session/module.h"

#include <filesystem>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

#include "control.h"

namespace tarqdet {

namespace {

#if defined(_WIN32)
void* open_library(const std::string& path, std::string& error) {
    HMODULE library = LoadLibraryA(path.c_str());
    if (library == nullptr) {
        error = "cannot load module " + path + ": error " + std::to_string(GetLastError());
    }
    return reinterpret_cast<void*>(library);
}
void* find_symbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}
void close_library(void* library) {
    FreeLibrary(static_cast<HMODULE>(library));
}
#else
void* open_library(const std::string& path, std::string& error) {
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = dlerror();
        error = "cannot load module " + path + ": " + (reason ? reason : "unknown error");
    }
    return library;
}
void* find_symbol(void* library, const char* name) {
    return dlsym(library, name);
}
void close_library(void* library) {
    dlclose(library);
}
#endif

// What a file that is no regular file is instead, as the other inputs' messages name it; null for
// a regular file and for one that does not exist (the loader says why it cannot load that).
const char* not_a_library(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    switch (fs::status(path, ec).type()) {
        case fs::file_type::directory:
            return "a directory";
        case fs::file_type::fifo:
            return "a FIFO, not a regular file";
        case fs::file_type::socket:
            return "a socket, not a regular file";
        case fs::file_type::character:
            return "a character device, not a regular file";
        case fs::file_type::block:
            return "a block device, not a regular file";
        default:
            return nullptr;
    }
}

template <typename Fn>
bool bind(void* library, const char* name, Fn& slot, std::string& missing) {
    slot = reinterpret_cast<Fn>(find_symbol(library, name));
    if (slot == nullptr && missing.empty()) {
        missing = name;
    }
    return slot != nullptr;
}

}  // namespace

std::unique_ptr<Module> Module::load(const std::string& path, std::string& error) {
    // The loader would wait on a FIFO for ever and read a device without end.
    if (const char* kind = not_a_library(path)) {
        error = "cannot load module " + path + ": it is " + kind;
        return nullptr;
    }
    void* library = open_library(path, error);
    if (library == nullptr) {
        return nullptr;
    }
    std::unique_ptr<Module> module(new Module(library));
    std::string missing;
    for_each_export(module->exports_,
                    [&](const char* name, auto& slot) { bind(library, name, slot, missing); });
    if (!missing.empty()) {
        error = "module " + path + " lacks the export " + missing;
        return nullptr;
    }
    return module;
}

Module::~Module() {
    close_library(library_);
}

std::string default_module_path() {
    namespace fs = std::filesystem;
#if defined(_WIN32)
    char buffer[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
    fs::path exe(std::string(buffer, n));
    return (exe.parent_path() / "tarqdet.dll").string();
#else
    // The build fixes the library directory relative to the program directory and the module's
    // file name under its soname; in the build tree the libraries sit in lib/ beside bin/, which
    // is the same place unless the library directory is deeper (lib/x86_64-linux-gnu).
#ifndef TARQDET_LIBDIR_FROM_BINDIR
#define TARQDET_LIBDIR_FROM_BINDIR "../lib"
#endif
#ifndef TARQDET_MODULE_FILE_NAME
#define TARQDET_MODULE_FILE_NAME "libtarqdet.so"
#endif
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return TARQDET_MODULE_FILE_NAME;
    }
    fs::path installed = (exe.parent_path() / TARQDET_LIBDIR_FROM_BINDIR / TARQDET_MODULE_FILE_NAME)
                             .lexically_normal();
    fs::path built = exe.parent_path().parent_path() / "lib" / TARQDET_MODULE_FILE_NAME;
    if (!fs::exists(installed, ec) && fs::exists(built, ec)) {
        return built.string();
    }
    return installed.string();
#endif
}

std::vector<std::string> program_files() {
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    // Any routine of the platform library tells which file the loader mapped it from.
    const auto in_library = reinterpret_cast<const void*>(&NdTraceCount);
#if defined(_WIN32)
    char buffer[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
    files.emplace_back(buffer, n);
    HMODULE library = nullptr;
    if (GetModuleHandleExA(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<LPCSTR>(in_library), &library) != 0) {
        n = GetModuleFileNameA(library, buffer, MAX_PATH);
        files.emplace_back(buffer, n);
    }
#else
    // The kernel's link to the program's own file, which stays right when the program was
    // started through a symbolic link or a relative name.
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    files.push_back(ec ? "/proc/self/exe" : exe.string());
    Dl_info info{};
    if (dladdr(in_library, &info) != 0 && info.dli_fname != nullptr) {
        files.emplace_back(info.dli_fname);
    }
#endif
    return files;
}

}  // namespace tarqdet

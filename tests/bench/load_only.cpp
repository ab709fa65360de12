// The floor of a host's process time: load the detection module, as a host does, and exit.
// Usage: tarqdet_load_only [MODULE]
#include <dlfcn.h>

#include <cstdio>

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : TARQDET_MODULE_PATH;
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        std::fprintf(stderr, "tarqdet_load_only: %s\n", dlerror());
        return 1;
    }
    if (dlsym(module, "NcDetectFirstNext") == nullptr) {
        std::fprintf(stderr, "tarqdet_load_only: %s lacks NcDetectFirstNext\n", path);
        return 1;
    }
    dlclose(module);
    return 0;
}

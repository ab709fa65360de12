// How the loader attaches the module: the attach routine runs when the library is loaded and
// the detach routine when it is unloaded.
#include "tarqdet.h"

#if defined(_WIN32)
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE Instance, DWORD Reason, LPVOID Reserved) {
    if (Reason == DLL_PROCESS_ATTACH) {
        return NcDetectInitialInit(Instance, 1, Reserved) ? TRUE : FALSE;
    }
    if (Reason == DLL_PROCESS_DETACH) {
        NcDetectInitialInit(Instance, 0, Reserved);
    }
    return TRUE;
}
#else
__attribute__((constructor)) static void TarqdetAttach() {
    NcDetectInitialInit(nullptr, 1, nullptr);
}

__attribute__((destructor)) static void TarqdetDetach() {
    NcDetectInitialInit(nullptr, 0, nullptr);
}
#endif

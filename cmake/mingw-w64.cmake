# What the cross builds for Windows share, 64-bit (mingw-w64-x86_64.cmake) and 32-bit
# (mingw-w64-i686.cmake); those set CMAKE_SYSTEM_PROCESSOR and TARQDET_MINGW_TRIPLE and include
# this file.  Programs and tests run under Wine.  The posix-thread variant of the compiler is
# the one whose C++ library has std::mutex and std::thread, which GoogleTest needs.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${TARQDET_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TARQDET_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TARQDET_MINGW_TRIPLE}-windres)

# Headers and libraries come from the cross sysroot only: the build machine's /usr/include would
# bring glibc's headers in.  Programs (windres, objdump, wine) are the build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/${TARQDET_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The GCC, C++ and thread runtimes are linked in statically, so that every DLL and program we
# build needs nothing beside it but our own DLLs and the system's (KERNEL32.dll, msvcrt.dll):
# the network setup loads tarqdet.dll from wherever it was installed, with no MinGW runtime
# DLL in reach.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Stand-ins for the header-only and source packages the build machine has (CLI11,
# nlohmann-json, GoogleTest), found without the build machine's include directory.
list(APPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR}/cross)

# Test programs run under Wine, in a Wine prefix of the build tree's own.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    set(CMAKE_CROSSCOMPILING_EMULATOR
        ${CMAKE_CURRENT_LIST_DIR}/windows/wine-run.sh ${CMAKE_BINARY_DIR}/wine ${CMAKE_BINARY_DIR}/bin)
endif()

# 32-bit Linux (i386) build on an x86-64 Debian machine, with the multilib compilers (Debian:
# gcc-multilib g++-multilib).  The build machine's own libraries are 64-bit, so GoogleTest is
# compiled with the project from /usr/src/googletest; CLI11 and nlohmann-json are header-only
# and serve any width.  Programs and tests run natively.
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT "-m32")
set(CMAKE_CXX_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
# Stand-ins for the packages the build machine has only for its own width: GoogleTest compiled
# from its sources, the header-only ones seen through a directory of their own.
list(APPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR}/cross)

# Cross build for 32-bit Windows with MinGW-w64 (Debian: g++-mingw-w64-i686-posix), the DLL
# that a 32-bit network setup loads; programs and tests run under 32-bit Wine (wine32).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TARQDET_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

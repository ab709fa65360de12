# CLI11 for the cross and 32-bit builds: the build machine's header-only package
# (/usr/include/CLI), seen through a directory of the build tree that holds nothing else, so
# that no other header of the build machine's /usr/include reaches a cross compiler.
include(${CMAKE_CURRENT_LIST_DIR}/HeaderOnlyPackage.cmake)
tarqdet_header_only_package(CLI11 CLI11::CLI11 CLI CLI/CLI.hpp)

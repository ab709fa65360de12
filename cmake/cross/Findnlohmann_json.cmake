# nlohmann-json for the cross and 32-bit builds: the build machine's header-only package
# (/usr/include/nlohmann), seen through a directory of the build tree that holds nothing else.
include(${CMAKE_CURRENT_LIST_DIR}/HeaderOnlyPackage.cmake)
tarqdet_header_only_package(nlohmann_json nlohmann_json::nlohmann_json nlohmann nlohmann/json.hpp)

// Statuses by name, with the number beside the name: the module answers with the Win32 error
// codes of the network setup (NO_ERROR, ERROR_INVALID_DATA, ...), the platform library with the
// kernel's status codes (STATUS_SUCCESS, STATUS_CONFLICTING_ADDRESSES, ...).
#pragma once

#include <cstdint>
#include <string>

namespace tarqdet {

// "ERROR_INVALID_DATA"; a code without a name is "unknown".
std::string module_status_name(uint32_t status);
std::string platform_status_name(uint32_t status);

// For text: "ERROR_INVALID_DATA (13)", the number in decimal as the Win32 codes are written.
std::string module_status_text(uint32_t status);

}  // namespace tarqdet

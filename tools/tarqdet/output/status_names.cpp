// The names of the module's and the platform's statuses.
#include "output/status_names.h"

#include <iterator>

#include "tarqdet/ncdetect.h"

namespace tarqdet {

namespace {

struct StatusName {
    uint32_t code;
    const char* name;
};

// Every code the module returns.
constexpr StatusName kModuleStatuses[] = {
    {NO_ERROR, "NO_ERROR"},
    {ERROR_NOT_ENOUGH_MEMORY, "ERROR_NOT_ENOUGH_MEMORY"},
    {ERROR_INVALID_DATA, "ERROR_INVALID_DATA"},
    {ERROR_SHARING_VIOLATION, "ERROR_SHARING_VIOLATION"},
    {ERROR_INVALID_PARAMETER, "ERROR_INVALID_PARAMETER"},
    {ERROR_INSUFFICIENT_BUFFER, "ERROR_INSUFFICIENT_BUFFER"},
    {ERROR_NO_MORE_ITEMS, "ERROR_NO_MORE_ITEMS"},
};

// The codes the platform routines return: success, a range somebody holds, and the general
// failure (a replay that has stopped, a refused claim), with the few others a real platform
// library answers; and the codes of netdtect's own (the real ports: a port in a range somebody
// holds, a port device that refused a read or a write, a table that could not be read, a bus or
// port outside what the ports reach; any bus: memory that ran out, another fault of the
// library itself).
constexpr StatusName kPlatformStatuses[] = {
    {0x00000000, "STATUS_SUCCESS"},
    {0xC0000001, "STATUS_UNSUCCESSFUL"},
    {0xC0000008, "STATUS_INVALID_HANDLE"},
    {0xC000000D, "STATUS_INVALID_PARAMETER"},
    {0xC0000017, "STATUS_NO_MEMORY"},
    {0xC0000018, "STATUS_CONFLICTING_ADDRESSES"},
    {0xC0000022, "STATUS_ACCESS_DENIED"},
    {5, "ERROR_ACCESS_DENIED"},
    {8, "ERROR_NOT_ENOUGH_MEMORY"},
    {13, "ERROR_INVALID_DATA"},
    {29, "ERROR_WRITE_FAULT"},
    {30, "ERROR_READ_FAULT"},
    {31, "ERROR_GEN_FAILURE"},
    {87, "ERROR_INVALID_PARAMETER"},
};

template <size_t N>
std::string find_name(const StatusName (&table)[N], uint32_t status) {
    for (const StatusName& entry : table) {
        if (entry.code == status) {
            return entry.name;
        }
    }
    return "unknown";
}

}  // namespace

std::string module_status_name(uint32_t status) {
    return find_name(kModuleStatuses, status);
}

std::string platform_status_name(uint32_t status) {
    return find_name(kPlatformStatuses, status);
}

std::string module_status_text(uint32_t status) {
    return module_status_name(status) + " (" + std::to_string(status) + ")";
}

}  // namespace tarqdet

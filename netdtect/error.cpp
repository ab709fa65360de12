// The failure of the latest control routine, kept in its parts for hosts.
#define NETDTECT_BUILDING_LIBRARY 1
#include "error.h"

#include <optional>

#include "control.h"
#include "text_out.h"

namespace netdtect {

namespace {

// The kinds cross the C interface as their numbers.
static_assert(static_cast<int>(ErrorKind::Unreadable) == ND_ERROR_UNREADABLE &&
              static_cast<int>(ErrorKind::Content) == ND_ERROR_CONTENT &&
              static_cast<int>(ErrorKind::Device) == ND_ERROR_DEVICE &&
              static_cast<int>(ErrorKind::Other) == ND_ERROR_OTHER);

// Empty after a routine that succeeded, and before any has run.
std::optional<ErrorParts>& last_error() {
    static std::optional<ErrorParts> error;
    return error;
}

}  // namespace

int report_failure(const Error& error, char* buffer, size_t size) {
    last_error() = error.parts();
    copy_out(error.what(), buffer, size);
    return 1;
}

int report_success(char* buffer, size_t size) {
    last_error().reset();
    copy_out("", buffer, size);
    return 0;
}

}  // namespace netdtect

extern "C" {

NETDTECT_API NdErrorKind NdLastError(void) {
    const auto& error = netdtect::last_error();
    return error ? static_cast<NdErrorKind>(error->kind) : ND_ERROR_NONE;
}

NETDTECT_API size_t NdLastErrorPart(NdErrorPart part, char* buffer, size_t size) {
    const auto& error = netdtect::last_error();
    if (!error) {
        return netdtect::copy_out("", buffer, size);
    }
    switch (part) {
        case ND_ERROR_PATH:
            return netdtect::copy_out(error->path, buffer, size);
        case ND_ERROR_REASON:
            return netdtect::copy_out(error->reason, buffer, size);
        case ND_ERROR_LEAD:
            return netdtect::copy_out(netdtect::split_message(*error).lead, buffer, size);
        case ND_ERROR_TAIL:
            return netdtect::copy_out(netdtect::split_message(*error).tail, buffer, size);
    }
    return netdtect::copy_out("", buffer, size);
}

}  // extern "C"

// The one error of the platform library, and the one way its C++ parts fail.
//
// The convention:
//   - A C++ function that can fail throws netdtect::Error: the machine file, recording, kernel
//     table or device it concerns, what kind of fault it is, and the reason.  Every file a
//     person names is read through read_file() (read_file.h), which throws the Error of a file
//     that cannot be read; the readers throw the Error of a file that holds something wrong.
//     (The simulated machine's own checks of a built machine throw std::invalid_argument;
//     load_machine_text turns that into the Error of the file.)
//   - std::optional in a result means that there is none (a line that is not a range, a bus
//     that answers every bus alike), never that something failed.
//   - A bus refuses an access with a status, never an exception (bus.h).
//   - The C routines of control.h catch at the boundary: they answer 0 or non-zero, the one-line
//     message in the caller's buffer and its parts through NdLastError and NdLastErrorPart.
//     The four platform routines catch every exception and answer with statuses only.
#ifndef NETDTECT_ERROR_H
#define NETDTECT_ERROR_H

#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>

namespace netdtect {

// Numbered as NdErrorKind in control.h.
enum class ErrorKind {
    // The file could not be read: it cannot be opened or read, it is not a regular file, or it
    // is larger than the library reads (read_file.h's FileError).
    Unreadable = 1,
    // The file was read and holds something wrong: not JSON, not a recording, no port ranges.
    Content = 2,
    // A device cannot be opened (the port device).
    Device = 3,
    // Anything else: nothing was named, this system has no such bus, the library itself failed.
    Other = 4,
};

// How the reason of a Content error follows the path: after a colon ("bad.json: not JSON"), or
// as what is said of the file ("/proc/ioports lists no I/O port ranges").
enum class ReasonJoin { Colon, Statement };

struct ErrorParts {
    ErrorKind kind = ErrorKind::Other;
    // The file or device the fault concerns; may be empty.
    std::string path{};
    // What is wrong, without the path: "it is a directory", "not JSON: ...".
    std::string reason{};
    // Unreadable and Other: the sort of file, named before the path ("machine file",
    // "recording"); empty for the kernel's tables, whose paths speak for themselves.
    std::string file_sort{};
    // Content: the 1-based line of the file the fault is on, 0 when it is not one line's.
    size_t line = 0;
    ReasonJoin join = ReasonJoin::Colon;
};

// The one-line message, cut where the path stands: lead + path + tail.
struct MessageAroundPath {
    std::string lead;
    std::string tail;
};

// Every message of the library's errors is made here.
//   Unreadable  cannot read [SORT ]PATH: REASON
//   Content     PATH[:LINE]: REASON, or PATH REASON (a statement)
//   Device      cannot open PATH: REASON
//   Other       REASON, or cannot load [SORT ]PATH: REASON when it concerns a file
inline MessageAroundPath split_message(const ErrorParts& error) {
    const std::string sort = error.file_sort.empty() ? "" : error.file_sort + " ";
    switch (error.kind) {
        case ErrorKind::Unreadable:
            return {"cannot read " + sort, ": " + error.reason};
        case ErrorKind::Content: {
            const std::string line = error.line == 0 ? "" : ":" + std::to_string(error.line);
            return {"", line + (error.join == ReasonJoin::Statement ? " " : ": ") + error.reason};
        }
        case ErrorKind::Device:
            return {"cannot open ", ": " + error.reason};
        case ErrorKind::Other:
            break;
    }
    if (error.path.empty()) {
        return {"", error.reason};
    }
    return {"cannot load " + sort, ": " + error.reason};
}

inline std::string message(const ErrorParts& error) {
    MessageAroundPath around = split_message(error);
    return std::move(around.lead) + error.path + around.tail;
}

class Error : public std::runtime_error {
  public:
    explicit Error(ErrorParts parts)
        : std::runtime_error(message(parts)), parts_(std::move(parts)) {}

    ErrorKind kind() const { return parts_.kind; }
    const std::string& path() const { return parts_.path; }
    const std::string& reason() const { return parts_.reason; }
    const ErrorParts& parts() const { return parts_; }

  private:
    ErrorParts parts_;
};

// The end of a control routine of control.h that failed: the error is kept for NdLastError and
// NdLastErrorPart, its message goes into the caller's buffer, and the routine answers 1.
int report_failure(const Error& error, char* buffer, size_t size);
// The end of one that succeeded: no error kept, an empty message, 0.
int report_success(char* buffer, size_t size);

// A control routine's whole answer: runs work(), and reports success when it returns, the
// Error it throws, or any other exception (the library's own failure, such as running out of
// memory) as the Error that unexpected(what) makes of it.  Nothing is thrown past it.
template <typename Work, typename Unexpected>
int answer_control_call(Work work, Unexpected unexpected, char* buffer, size_t size) {
    try {
        work();
    } catch (const Error& failure) {
        return report_failure(failure, buffer, size);
    } catch (const std::exception& failure) {
        return report_failure(unexpected(failure.what()), buffer, size);
    }
    return report_success(buffer, size);
}

}  // namespace netdtect

#endif  // NETDTECT_ERROR_H

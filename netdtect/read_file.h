// The one way the library reads a file a person names: machine files, recordings and the
// kernel's tables of I/O ranges, interrupts and DMA channels.  Each is read whole, but never more
// than a cap far above any real file, and only from a regular file: a FIFO would block the run
// (or, opened twice, lose what the first reader took), a directory holds no text, and a device
// such as /dev/zero never ends.  The file is opened once, and what was opened is what is
// examined and read.  A file that cannot be read is refused with the one error of the library
// (error.h).
#ifndef NETDTECT_READ_FILE_H
#define NETDTECT_READ_FILE_H

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "error.h"

#if defined(_WIN32)
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace netdtect {

// The caps.  A real machine file or recording is a few kilobytes, a real /proc/ioports a few.
inline constexpr size_t kMachineFileLimit = size_t{16} << 20;
inline constexpr size_t kRecordingLimit = size_t{16} << 20;
inline constexpr size_t kIoportsTableLimit = size_t{1} << 20;

// Why a file could not be read.
struct FileError {
    enum class Kind {
        Open,        // number: the errno of the open
        Read,        // number: the errno of the read
        NotRegular,  // kind_name: what it is instead ("a directory", "a FIFO", ...)
        TooLarge,    // size: its size, or (size_known false) how much was read before giving up
    };
    Kind kind;
    int number = 0;
    const char* kind_name = "";
    uint64_t size = 0;
    bool size_known = false;
    size_t limit = 0;
};

// "16 MiB" for a cap that is a whole number of mebibytes, else the bytes.
inline std::string describe_limit(size_t limit) {
    if (limit >= (size_t{1} << 20) && limit % (size_t{1} << 20) == 0) {
        return std::to_string(limit >> 20) + " MiB";
    }
    return std::to_string(limit) + " bytes";
}

// The reason as people read it, without the file's name: "No such file or directory", "it is a
// FIFO, not a regular file", "it is 20971520 bytes, more than the limit of 16 MiB".
inline std::string describe(const FileError& error) {
    switch (error.kind) {
        case FileError::Kind::Open:
        case FileError::Kind::Read:
            return std::strerror(error.number);
        case FileError::Kind::NotRegular:
            // A directory is plainly no file of text; anything else is not one of the kind read.
            return std::string("it is ") + error.kind_name +
                   (std::strcmp(error.kind_name, "a directory") == 0 ? "" : ", not a regular file");
        case FileError::Kind::TooLarge:
            return std::string("it is ") + (error.size_known ? "" : "more than ") +
                   std::to_string(error.size) + " bytes, more than the limit of " +
                   describe_limit(error.limit);
    }
    return "cannot be read";
}

#if !defined(_WIN32)
inline const char* file_kind_name(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "a directory";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    if (S_ISCHR(mode)) {
        return "a character device";
    }
    if (S_ISBLK(mode)) {
        return "a block device";
    }
    return "not a file";
}
#endif

// The whole content of the regular file at path, at most limit bytes.  Throws the Error of kind
// Unreadable, its reason describe()'s, for a file that cannot be read; file_sort names the sort
// of file in the message ("cannot read machine file PATH: ...").  Files under /proc report a
// size of 0, so the size is checked both before and while reading.
inline std::string read_file(const std::string& path, size_t limit,
                             std::string_view file_sort = {}) {
    FileError error{};
    error.limit = limit;
    const auto refuse = [&] {
        return Error({.kind = ErrorKind::Unreadable,
                      .path = path,
                      .reason = describe(error),
                      .file_sort = std::string(file_sort)});
    };
    std::string text;
#if defined(_WIN32)
    // Checked before the open: opening a device such as CON would wait for the keyboard.
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        error.kind = FileError::Kind::NotRegular;
        error.kind_name =
            std::filesystem::is_directory(status) ? "a directory" : "a device or another non-file";
        throw refuse();
    }
    if (const auto size = std::filesystem::file_size(path, ec); !ec && size > limit) {
        error.kind = FileError::Kind::TooLarge;
        error.size = size;
        error.size_known = true;
        throw refuse();
    }
    struct Close {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    const std::unique_ptr<std::FILE, Close> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        error.kind = FileError::Kind::Open;
        error.number = errno;
        throw refuse();
    }
    char chunk[4096];
    while (const size_t n = std::fread(chunk, 1, sizeof chunk, file.get())) {
        text.append(chunk, n);
        if (text.size() > limit) {
            break;
        }
    }
    if (std::ferror(file.get())) {
        error.kind = FileError::Kind::Read;
        error.number = errno != 0 ? errno : EIO;
        throw refuse();
    }
#else
    struct Descriptor {
        int fd;
        ~Descriptor() {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    };
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
    if (file.fd < 0) {
        error.kind = FileError::Kind::Open;
        error.number = errno;
        throw refuse();
    }
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) {
        error.kind = FileError::Kind::Read;
        error.number = errno;
        throw refuse();
    }
    if (!S_ISREG(info.st_mode)) {
        error.kind = FileError::Kind::NotRegular;
        error.kind_name = file_kind_name(info.st_mode);
        throw refuse();
    }
    if (static_cast<uint64_t>(info.st_size) > limit) {
        error.kind = FileError::Kind::TooLarge;
        error.size = static_cast<uint64_t>(info.st_size);
        error.size_known = true;
        throw refuse();
    }
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(file.fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            error.kind = FileError::Kind::Read;
            error.number = errno;
            throw refuse();
        }
        if (n == 0) {
            break;
        }
        text.append(chunk, static_cast<size_t>(n));
        if (text.size() > limit) {
            break;
        }
    }
#endif
    if (text.size() > limit) {
        error.kind = FileError::Kind::TooLarge;
        error.size = limit;
        throw refuse();
    }
    return text;
}

}  // namespace netdtect

#endif  // NETDTECT_READ_FILE_H

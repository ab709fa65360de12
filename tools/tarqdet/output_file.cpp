/*
 * Replaces a file as a whole or leaves it as it was. The constructor checks the path, resolves it
 * to the file to replace and opens a temporary file in the same folder; commit writes the text
 * there, closes it and renames it over the target. Every failure before the rename succeeds goes
 * through discard, which closes and removes the temporary file, and ends in a Failure. The
 * destructor discards too, so an object dropped without a commit does not touch the target.
 */
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#else
#include <unistd.h>
#endif

#include "failure.h"

namespace tarqdet {

namespace fs = std::filesystem;

namespace {

#if defined(_WIN32)
int create_temporary(std::string& name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate =
            name + std::to_string(_getpid()) + "-" + std::to_string(attempt);
        const int fd = _open(candidate.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY,
                             _S_IREAD | _S_IWRITE);
        // Only a name already taken is worth another attempt; any other error is returned at once,
        // with errno left for the caller.
        if (fd >= 0 || errno != EEXIST) {
            name = candidate;
            return fd;
        }
    }
    return -1;
}
int write_some(int fd, const char* data, size_t size) {
    return _write(fd, data, static_cast<unsigned>(size));
}
int close_file(int fd) {
    return _close(fd);
}
#else
int create_temporary(std::string& name) {
    name += "XXXXXX";
    // mkstemp writes the characters it chose over the X's, so name holds the real path afterwards.
    const int fd = ::mkstemp(name.data());
    if (fd >= 0) {
        // mkstemp makes the file private; the output gets the mode a new file would get, or
        // the mode of the file it replaces.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
    return fd;
}
ssize_t write_some(int fd, const char* data, size_t size) {
    return ::write(fd, data, size);
}
int close_file(int fd) {
    return ::close(fd);
}
#endif

}  // namespace

OutputFile::OutputFile(std::string what, std::string path, const std::vector<std::string>& inputs)
    : what_(std::move(what)), path_(std::move(path)) {
    std::error_code ec;
    for (const std::string& input : inputs) {
        // When the output does not exist yet, the comparison sets ec and yields false, so a new
        // file passes.
        if (!input.empty() && fs::equivalent(path_, input, ec)) {
            fail("it is the same file as the input " + input);
        }
    }
    const fs::file_status status = fs::status(path_, ec);
    if (fs::is_directory(status)) {
        fail("it is a directory");
    }
    target_ = path_;
    if (fs::exists(status)) {
        if (!fs::is_regular_file(status)) {
            fail("it is not a regular file, and only a regular file is replaced");
        }
        // A symbolic link stays; the file it names is the one replaced.
        target_ = fs::canonical(path_, ec).string();
        if (ec) {
            target_ = path_;
        }
    }
    // The same folder keeps the rename within one file system. For "out/page.html" the name starts
    // "out/.page.html.tmp-".
    const fs::path folder = fs::path(target_).parent_path();
    temp_ = (folder / ("." + fs::path(target_).filename().string() + ".tmp-")).string();
    fd_ = create_temporary(temp_);
    if (fd_ < 0) {
        const int error = errno;
        // No file was made, so there is no name left to remove.
        temp_.clear();
        fail(std::strerror(error));
    }
#if !defined(_WIN32)
    struct stat old {};
    if (::stat(target_.c_str(), &old) == 0) {
        ::fchmod(fd_, old.st_mode & 07777);
    }
#endif
}

OutputFile::~OutputFile() {
    discard();
}

void OutputFile::discard() {
    if (fd_ >= 0) {
        close_file(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        std::error_code ignored;
        fs::remove(temp_, ignored);
        temp_.clear();
    }
}

void OutputFile::fail(const std::string& reason) const {
    throw Failure("cannot write " + what_ + " " + path_ + ": " + reason);
}

void OutputFile::commit(std::string_view text) {
    while (!text.empty()) {
        const auto n = write_some(fd_, text.data(), text.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // errno is saved first because discard may change it; a write of zero bytes sets none,
            // hence EIO.
            const int error = n < 0 ? errno : EIO;
            discard();
            fail(std::strerror(error));
        }
        text.remove_prefix(static_cast<size_t>(n));
    }
#if !defined(_WIN32)
    // EINVAL means the file does not support syncing, which is no reason to give up the output.
    if (::fsync(fd_) != 0 && errno != EINVAL) {
        const int error = errno;
        discard();
        fail(std::strerror(error));
    }
#endif
    const int closed = close_file(fd_);
    // Cleared before the result is checked, so that discard does not close the descriptor a second
    // time.
    fd_ = -1;
    if (closed != 0) {
        const int error = errno;
        discard();
        fail(std::strerror(error));
    }
    std::error_code ec;
    fs::rename(temp_, target_, ec);
    if (ec) {
        discard();
        fail(ec.message());
    }
    // The temporary name no longer exists, and the destructor must not try to remove it.
    temp_.clear();
}

}  // namespace tarqdet

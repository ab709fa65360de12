// Files the program writes, made beside their destination and published whole.
#include "session/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <system_error>

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#else
#include <unistd.h>
#endif

#include "session/failure.h"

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

// The temporary of the output being made, for the signal handler: a person's Ctrl-C (or a
// kill) ends the run, and the half-made file must not stay behind in the person's folder.
// A fixed buffer, as the handler may only call what is safe in a signal.
char g_temporary[4096];
// The signals that end a run from outside: Ctrl-C, kill, and (POSIX) a closed terminal or a
// reader of the report that went away.
#if defined(_WIN32)
constexpr int kEndingSignals[] = {SIGINT, SIGTERM};
#else
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
#endif
using Handler = void (*)(int);
Handler g_old_handlers[std::size(kEndingSignals)];

void remove_temporary_and_end(int signal) {
    if (g_temporary[0] != '\0') {
#if defined(_WIN32)
        _unlink(g_temporary);
#else
        ::unlink(g_temporary);
#endif
        g_temporary[0] = '\0';
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void note_temporary(const std::string& name) {
    if (name.size() >= sizeof g_temporary) {
        return;
    }
    std::memcpy(g_temporary, name.c_str(), name.size() + 1);
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
        g_old_handlers[i] = std::signal(kEndingSignals[i], remove_temporary_and_end);
    }
}

void forget_temporary() {
    if (g_temporary[0] == '\0') {
        return;
    }
    g_temporary[0] = '\0';
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
        std::signal(kEndingSignals[i], g_old_handlers[i]);
    }
}

// The longest file name most file systems take; the temporary's name must fit it too.
constexpr size_t kLongestName = 255;
constexpr std::string_view kTemporaryMark = ".tmp-";
constexpr size_t kUniqueSuffix = 6;  // mkstemp's XXXXXX (and the Windows counter)

}  // namespace

OutputFile::OutputFile(std::string what, std::string path, const std::vector<std::string>& inputs)
    : what_(std::move(what)), path_(std::move(path)) {
    std::error_code ec;
    for (const std::string& input : inputs) {
        if (!input.empty() && fs::equivalent(path_, input, ec)) {
            fail("it is the same file as the input " + input);
        }
    }
    // A symbolic link that names no file would be replaced by a regular file: the link the
    // person made would be lost, and the file it names never written.
    if (fs::is_symlink(fs::symlink_status(path_, ec)) && !fs::exists(fs::status(path_, ec))) {
        fail("it is a symbolic link to " + fs::read_symlink(path_, ec).string() +
             ", which does not exist; name the file itself");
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
    const fs::path folder = fs::path(target_).parent_path();
    // ".NAME.tmp-XXXXXX" beside the target; a name near the longest a folder takes is cut so
    // that its temporary fits too.
    std::string stem = fs::path(target_).filename().string();
    stem.resize(std::min(stem.size(), kLongestName - 1 - kTemporaryMark.size() - kUniqueSuffix));
    temp_ = (folder / ("." + stem + std::string(kTemporaryMark))).string();
    fd_ = create_temporary(temp_);
    if (fd_ < 0) {
        const int error = errno;
        temp_.clear();
        // A folder that exists but takes no new file (/proc) says "No such file or directory",
        // which would point at the file named.
        const fs::path shown = folder.empty() ? fs::path(".") : folder;
        if (error == ENOENT && fs::is_directory(shown, ec)) {
            fail("cannot create a new file in its folder " + shown.string() + " (" +
                 std::strerror(error) + ")");
        }
        fail(std::strerror(error));
    }
    note_temporary(temp_);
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
    forget_temporary();
}

void OutputFile::fail(const std::string& reason) const {
    throw Failure("cannot write " + what_ + " " + path_ + ": " + reason);
}

void OutputFile::write(std::string_view text) {
    while (!text.empty()) {
        const auto n = write_some(fd_, text.data(), text.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            discard();
            fail(std::strerror(error));
        }
        text.remove_prefix(static_cast<size_t>(n));
    }
#if !defined(_WIN32)
    if (::fsync(fd_) != 0 && errno != EINVAL) {
        const int error = errno;
        discard();
        fail(std::strerror(error));
    }
#endif
    const int closed = close_file(fd_);
    fd_ = -1;
    if (closed != 0) {
        const int error = errno;
        discard();
        fail(std::strerror(error));
    }
    written_ = true;
}

void OutputFile::publish() {
    if (!written_) {
        discard();
        return;
    }
    std::error_code ec;
    fs::rename(temp_, target_, ec);
    if (ec) {
        discard();
        fail(ec.message());
    }
    temp_.clear();
    forget_temporary();
}

}  // namespace tarqdet

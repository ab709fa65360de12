// Whole files read for the library's loaders (machine files, recordings).
#ifndef NETDTECT_READ_FILE_H
#define NETDTECT_READ_FILE_H

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

namespace netdtect {

// Why a file could not be read: the errno, and whether opening it failed or reading it did.  A
// directory counts as a file that cannot be opened (EISDIR): on Linux it opens and then fails
// to read, on Windows it does not open, and neither holds text.
struct FileError {
    bool at_open;
    int number;
};

// Puts the whole content of the file at path into *text, or returns why it cannot.
inline std::optional<FileError> read_file(const std::string& path, std::string* text) {
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) {
        return FileError{true, EISDIR};
    }
    struct Close {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    const std::unique_ptr<std::FILE, Close> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        return FileError{true, errno};
    }
    text->clear();
    char chunk[4096];
    while (const size_t n = std::fread(chunk, 1, sizeof chunk, file.get())) {
        text->append(chunk, n);
    }
    if (std::ferror(file.get())) {
        return FileError{false, errno != 0 ? errno : EIO};
    }
    return std::nullopt;
}

}  // namespace netdtect

#endif  // NETDTECT_READ_FILE_H

// Files for tests: whole-file reads and writes, and a temporary directory of the test's own that
// goes away with everything in it.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>

namespace tarqdet_test {

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

class TempDir {
  public:
    TempDir() {
        const auto base = std::filesystem::temp_directory_path();
        // Names drawn afresh in every process: an unseeded rand() gives every test process the
        // same hundred names, so a hundred folders left by killed runs stopped every later test.
        std::random_device entropy;
        for (int attempt = 0; attempt < 100; ++attempt) {
            auto candidate = base / ("tarqdet-test-" + std::to_string(entropy()) + "-" +
                                     std::to_string(entropy()));
            if (std::filesystem::create_directory(candidate)) {
                path_ = candidate;
                return;
            }
        }
        throw std::runtime_error("cannot make a temporary directory");
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The path of a file in this directory.
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    // Writes text into a file of this directory and returns its path.
    std::string put(const std::string& name, const std::string& text) const {
        const std::string path = file(name);
        write_file(path, text);
        return path;
    }
    // Copies a file into this directory under its own name and returns the copy's path.
    std::string copy(const std::string& source) const {
        const std::string target = file(std::filesystem::path(source).filename().string());
        std::filesystem::copy_file(source, target,
                                   std::filesystem::copy_options::overwrite_existing);
        return target;
    }

  private:
    std::filesystem::path path_;
};

}  // namespace tarqdet_test

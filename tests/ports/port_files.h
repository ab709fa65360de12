// Files that stand in for the machine in the real-ports tests: a 64 KiB file in place of the port
// device (byte N is port N) and copies of kernel tables of I/O ranges.  Nothing here opens the
// real port device or depends on the running machine's table.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "temp_files.h"

namespace ports_test {

inline std::string fixture(const std::string& name) {
    return std::string(PORTS_FIXTURES) + "/" + name;
}

using tarqdet_test::read_file;
using tarqdet_test::TempDir;
using tarqdet_test::write_file;

// The byte that a fresh port file holds at a port: varies with both bytes of the port number, so
// a read at the wrong offset shows.
inline uint8_t pattern_byte(uint32_t port) {
    return static_cast<uint8_t>((port * 7u) ^ (port >> 8) ^ 0x5Au);
}

inline constexpr size_t kPortFileSize = 0x10000;

// A 64 KiB file in place of the port device.
class PortFile {
  public:
    explicit PortFile(const TempDir& dir) : path_(dir.file("port")) {
        std::string bytes(kPortFileSize, '\0');
        for (uint32_t port = 0; port < kPortFileSize; ++port) {
            bytes[port] = static_cast<char>(pattern_byte(port));
        }
        write_file(path_, bytes);
    }
    const std::string& path() const { return path_; }
    std::vector<uint8_t> bytes() const {
        const std::string text = read_file(path_);
        return std::vector<uint8_t>(text.begin(), text.end());
    }
    // Sets one byte of the file, as a device behind the port would hold it.
    void poke(uint32_t port, uint8_t value) const {
        std::fstream file(path_, std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(port);
        file.put(static_cast<char>(value));
    }
    static std::vector<uint8_t> fresh_bytes() {
        std::vector<uint8_t> bytes(kPortFileSize);
        for (uint32_t port = 0; port < kPortFileSize; ++port) {
            bytes[port] = pattern_byte(port);
        }
        return bytes;
    }

  private:
    std::string path_;
};

}  // namespace ports_test

// The card behind QEMU's isa-port-forward device: a simulated machine of the platform library
// that answers, one at a time, the port accesses a guest makes.
//
// Usage: kernel_port_server --socket PATH --log FILE MACHINE_FILE...
//
// Listens on PATH and takes one connection (QEMU's, shared by every instance of the device).
// Each request is four bytes: 'R' or 'W', the port (low byte first), the value written; the
// answer is one byte, the value read or 0 for a write.  Every access goes through the platform
// routines DetectReadPortUchar and DetectWritePortUchar on the machine loaded from the file, so
// the guest sees exactly the bytes the module sees on the host.
//
// One port, the control port (0x2a0), is the guest's way to steer the run; its writes are
// logged but never reach the machine:
//   0x01 + K  load machine file K afresh (every register as at power-on); K counts from 0
//   0x40      dump every controller register into the log
//   0x41      answer the next read of any other port wrong (bit 0 flipped): a fault the
//             leg must catch
//   0xf0/0xf1 a run begins/ends
// Machine file 0 is loaded at the start.  The log holds one line per access ("R 0a34 00",
// "W 0a22 3f"), per control write ("machine 1", "mark start", "mark end", "wrong next read")
// and per dumped controller ("dump io_base=0a20 variant=4 ports=...").  When QEMU hangs up, the
// server dumps the registers once more, to standard output, and exits 0.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "control.h"
#include "platform.h"
#include "sim/controllers.h"
#include "sim/machine.h"

namespace {

constexpr uint32_t kControlPort = 0x2a0;
constexpr uint8_t kDump = 0x40;
constexpr uint8_t kWrongNextRead = 0x41;
constexpr uint8_t kMarkStart = 0xf0;
constexpr uint8_t kMarkEnd = 0xf1;

std::string hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*x", digits, value);
    return text;
}

// Owns a file descriptor.
class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }

  private:
    int fd_;
};

// The simulated machine in use, loaded from one of the files.
class Card {
  public:
    explicit Card(std::vector<std::string> files) : files_(std::move(files)) {}

    bool load(size_t index, std::string& error) {
        if (index >= files_.size()) {
            error = "no machine file " + std::to_string(index);
            return false;
        }
        char message[512];
        if (NdLoadMachineFile(files_[index].c_str(), message, sizeof message) != 0) {
            error = message;
            return false;
        }
        if (NdBusHome(&interface_type_, &bus_number_) != 0) {
            error = "the machine names no bus";
            return false;
        }
        return true;
    }

    uint8_t read(uint32_t port) const {
        uint8_t value = 0;
        DetectReadPortUchar(interface_type_, bus_number_, port, &value);
        return value;
    }
    void write(uint32_t port, uint8_t value) const {
        DetectWritePortUchar(interface_type_, bus_number_, port, value);
    }

    // One line per controller: its four ports as a read would find them (without a read's
    // side effects), and for Variant 4 the selected index and its sixteen registers.
    std::vector<std::string> dump() const {
        std::vector<std::string> lines;
        auto& machine = dynamic_cast<netdtect::sim::Machine&>(netdtect::active_bus());
        for (size_t i = 0; i < machine.spec().adapters.size(); ++i) {
            const netdtect::sim::Controller& controller = machine.controller(i);
            std::string line = "dump io_base=" + hex(machine.spec().adapters[i].io_base, 4) +
                               " variant=" + std::to_string(controller.variant()) + " ports=";
            for (uint32_t offset = 0; offset < netdtect::sim::Controller::kPorts; ++offset) {
                line += (offset ? "," : "") + hex(controller.peek(offset), 2);
            }
            if (const auto* indexed =
                    dynamic_cast<const netdtect::sim::IndexedController*>(&controller)) {
                line += " index=" + std::to_string(indexed->selected_index()) + " registers=";
                for (uint32_t r = 0; r < 16; ++r) {
                    line += (r ? "," : "") + hex(indexed->indexed_register(r), 2);
                }
            }
            lines.push_back(std::move(line));
        }
        return lines;
    }

  private:
    std::vector<std::string> files_;
    uint32_t interface_type_ = ND_INTERFACE_ISA;
    uint32_t bus_number_ = 0;
};

bool read_all(int fd, uint8_t* buffer, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::recv(fd, buffer + done, size - done, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

int usage() {
    std::cerr << "usage: kernel_port_server --socket PATH --log FILE MACHINE_FILE...\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string socket_path, log_path;
    std::vector<std::string> files;
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    for (size_t i = 0; i < args.size(); ++i) {
        if ((args[i] == "--socket" || args[i] == "--log") && i + 1 < args.size()) {
            (args[i] == "--socket" ? socket_path : log_path) = args[i + 1];
            ++i;
        } else if (args[i].starts_with("--")) {
            return usage();
        } else {
            files.emplace_back(args[i]);
        }
    }
    if (socket_path.empty() || log_path.empty() || files.empty()) {
        return usage();
    }
    Card card(files);
    std::string error;
    if (!card.load(0, error)) {
        std::cerr << "kernel_port_server: " << error << "\n";
        return 2;
    }
    std::ofstream log(log_path);
    if (!log) {
        std::cerr << "kernel_port_server: cannot write " << log_path << "\n";
        return 2;
    }

    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socket_path.size() >= sizeof address.sun_path) {
        std::cerr << "kernel_port_server: socket path too long: " << socket_path << "\n";
        return 2;
    }
    std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
    const Descriptor listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ::unlink(socket_path.c_str());  // a socket left by an earlier run of the same boot
    if (listener.get() < 0 ||
        ::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.get(), 1) != 0) {
        std::cerr << "kernel_port_server: cannot listen on " << socket_path << ": "
                  << std::strerror(errno) << "\n";
        return 2;
    }
    // The leg starts QEMU once this line is out.
    std::cout << "listening on " << socket_path << std::endl;
    const Descriptor connection(::accept(listener.get(), nullptr, nullptr));
    ::unlink(socket_path.c_str());
    if (connection.get() < 0) {
        std::cerr << "kernel_port_server: accept: " << std::strerror(errno) << "\n";
        return 2;
    }

    bool wrong_next_read = false;
    uint8_t request[4];
    while (read_all(connection.get(), request, sizeof request)) {
        const uint32_t port = request[1] | (request[2] << 8);
        const bool write = request[0] == 'W';
        uint8_t answer = 0;
        if (port == kControlPort) {
            if (!write) {
                answer = 0xff;
                log << "control read\n";
            } else if (request[3] >= 0x01 && request[3] < kDump) {
                if (!card.load(request[3] - 1u, error)) {
                    std::cerr << "kernel_port_server: " << error << "\n";
                    return 1;
                }
                log << "machine " << request[3] - 1 << "\n";
            } else if (request[3] == kDump) {
                for (const std::string& line : card.dump()) {
                    log << line << "\n";
                }
            } else if (request[3] == kWrongNextRead) {
                wrong_next_read = true;
                log << "wrong next read\n";
            } else if (request[3] == kMarkStart || request[3] == kMarkEnd) {
                log << (request[3] == kMarkStart ? "mark start\n" : "mark end\n");
            } else {
                log << "control " << hex(request[3], 2) << "\n";
            }
        } else if (write) {
            card.write(port, request[3]);
            log << "W " << hex(port, 4) << " " << hex(request[3], 2) << "\n";
        } else {
            answer = card.read(port);
            if (wrong_next_read) {
                answer ^= 0x01;
                wrong_next_read = false;
            }
            log << "R " << hex(port, 4) << " " << hex(answer, 2) << "\n";
        }
        // Flushed before the answer: whoever reads the log after QEMU is gone finds every
        // access the guest saw.
        log.flush();
        if (::send(connection.get(), &answer, 1, MSG_NOSIGNAL) != 1) {
            std::cerr << "kernel_port_server: QEMU went away in the middle of an access\n";
            return 1;
        }
    }
    for (const std::string& line : card.dump()) {
        std::cout << line << "\n";
    }
    return 0;
}

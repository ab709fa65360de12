// kernel_port_server on its own: the answers QEMU's device would get, without QEMU.  Each test
// starts the server on a socket of its own and speaks the device's four-byte protocol to it.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "control.h"
#include "temp_files.h"

// Runs the port server as a child process and checks that it answers, byte for byte, as
// DetectReadPortUchar and DetectWritePortUchar do when called in this process on the same machine
// file. A Server object spawns the child, waits for its first line of output and only then
// connects; exchange sends one request and blocks for one answer, which keeps the accesses in
// order. The tests hang up before they call finish, because finish reads the child's output to its
// end and the child goes on serving while the connection is open. Output, exit status and log are
// examined after that.
extern char** environ;

namespace {

const std::string kDemo = TARQDET_EXAMPLES_DIR "/demo.json";
const std::string kSixVariants = KERNEL_DIR "/six-variants.json";
// Writes to this port are commands to the server itself. In the tests below 0x01 and 0x02 load
// machine 0 and machine 1, 0x40 asks for a dump, 0x41 spoils the next read, and 0xf0 and 0xf1 put
// the start and end marks in the log.
constexpr uint32_t kControl = 0x2a0;

struct Access {
    char direction;
    uint32_t port;
    uint8_t value;
};

// The server as a child process, connected.
class Server {
  public:
    // A failure here only leaves status_ nonzero, so a test has to check started() before its
    // first exchange.
    Server(const tarqdet_test::TempDir& dir, const std::vector<std::string>& files)
        : log_(dir.file("server.log")) {
        const std::string socket_path = dir.file("card.socket");
        std::vector<std::string> words = {SERVER_PROGRAM, "--socket", socket_path, "--log", log_};
        words.insert(words.end(), files.begin(), files.end());
        status_ = run(words);
        if (status_ != 0) {
            return;
        }
        // The first line is the sign that the socket can be connected to; connecting earlier would
        // race with the child. A child that exits without printing gives end of file, hence null,
        // instead of a hang.
        char line[256] = {};
        if (std::fgets(line, sizeof line, out_) == nullptr) {
            status_ = -1;
            return;
        }
        fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            status_ = -1;
        }
    }
    ~Server() {
        // Hanging up has to come first, or finish could wait for a child that is still serving.
        // Both calls do nothing the second time, so this also cleans up after a test that left
        // early on a failed ASSERT.
        hang_up();
        finish();
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    bool started() const { return status_ == 0; }

    uint8_t exchange(char direction, uint32_t port, uint8_t value = 0) {
        // The port goes low byte first: a read of 0x0a34 is sent as 'R', 0x34, 0x0a, 0.
        const uint8_t request[4] = {static_cast<uint8_t>(direction), static_cast<uint8_t>(port),
                                    static_cast<uint8_t>(port >> 8), value};
        // Returned unchanged if no answer arrives, in which case the recv expectation fails as
        // well.
        uint8_t answer = 0xee;
        EXPECT_EQ(::send(fd_, request, sizeof request, 0), 4);
        EXPECT_EQ(::recv(fd_, &answer, 1, MSG_WAITALL), 1);
        return answer;
    }
    uint8_t read(uint32_t port) { return exchange('R', port); }
    // The acknowledgement is dropped but still waited for, so a following read sees the effect of
    // this write and does not take its answer byte.
    void write(uint32_t port, uint8_t value) { exchange('W', port, value); }

    void hang_up() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    // Standard output and exit status once the server is done.
    int finish() {
        if (pid_ > 0) {
            char buffer[4096];
            size_t n;
            // Drain the pipe before waitpid: a child blocked on a full pipe would never exit. The
            // line the constructor read is not part of output_.
            while ((n = std::fread(buffer, 1, sizeof buffer, out_)) > 0) {
                output_.append(buffer, n);
            }
            int status = 0;
            ::waitpid(pid_, &status, 0);
            // A child ended by a signal has no exit status and is reported as -1.
            exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            pid_ = -1;
            std::fclose(out_);
        }
        return exit_status_;
    }
    const std::string& output() const { return output_; }
    std::string log() const { return tarqdet_test::read_file(log_); }

  private:
    // Returns 0 once the child is spawned, otherwise an error value that becomes status_.
    int run(const std::vector<std::string>& words) {
        int pipe_fds[2];
        if (::pipe(pipe_fds) != 0) {
            return -1;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
        std::vector<char*> argv;
        for (const std::string& w : words) {
            // posix_spawn wants non-const pointers. They point into the strings of words, which
            // outlive the call.
            argv.push_back(const_cast<char*>(w.c_str()));
        }
        argv.push_back(nullptr);
        const int failed =
            posix_spawn(&pid_, SERVER_PROGRAM, &actions, nullptr, argv.data(), environ);
        // The parent's write end is closed next, so that the child's exit brings end of file on
        // out_. Left open, it would make the reads in the constructor and in finish wait forever.
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipe_fds[1]);
        out_ = ::fdopen(pipe_fds[0], "r");
        return failed;
    }

    std::string log_;
    pid_t pid_ = -1;
    FILE* out_ = nullptr;
    int fd_ = -1;
    int status_ = -1;
    int exit_status_ = -1;
    std::string output_;
};

std::string hex(uint32_t value, int digits) {
    char text[16];
    // Pads with zeros to the given width, as the log does: hex(0xa34, 4) gives "0a34".
    std::snprintf(text, sizeof text, "%0*x", digits, value);
    return text;
}

// What the platform routines answer in this process for the same accesses on a fresh machine.
std::vector<uint8_t> reference(const std::string& file, const std::vector<Access>& accesses) {
    char error[256];
    EXPECT_EQ(NdLoadMachineFile(file.c_str(), error, sizeof error), 0) << error;
    std::vector<uint8_t> answers;
    for (const Access& a : accesses) {
        // A write leaves this at 0 and still adds an entry, which keeps answers in step with
        // accesses. The server is thus expected to acknowledge a write with 0.
        uint8_t value = 0;
        if (a.direction == 'R') {
            DetectReadPortUchar(ND_INTERFACE_ISA, 0, a.port, &value);
        } else {
            DetectWritePortUchar(ND_INTERFACE_ISA, 0, a.port, a.value);
        }
        answers.push_back(value);
    }
    return answers;
}

// The window test at pair 0, Variant 4's identification and its index/data dialogue, a port
// nothing decodes, and the window of a Variant 5 controller.
const std::vector<Access> kDialogue = {
    {'R', 0xa34, 0}, {'R', 0xa35, 0}, {'R', 0xa32, 0}, {'R', 0xa33, 0}, {'R', 0xa34, 0},
    {'R', 0xa35, 0}, {'R', 0xa3a, 0}, {'R', 0xa3b, 0}, {'R', 0xa22, 0}, {'R', 0xa22, 0},
    {'R', 0xa22, 0}, {'R', 0xa22, 0}, {'W', 0xa22, 6}, {'R', 0xa23, 0}, {'W', 0xa23, 0x20},
    {'W', 0xa22, 5}, {'R', 0xa23, 0}, {'R', 0xa28, 0}, {'R', 0x300, 0}, {'R', 0xa25, 0},
    {'R', 0xa27, 0}, {'R', 0xa44, 0}, {'R', 0xa45, 0},
};

TEST(PortServer, AnswersEveryAccessAsThePlatformRoutinesAndLogsIt) {
    tarqdet_test::TempDir dir;
    Server server(dir, {kDemo});
    ASSERT_TRUE(server.started());
    const std::vector<uint8_t> want = reference(kDemo, kDialogue);
    std::string log;
    for (size_t i = 0; i < kDialogue.size(); ++i) {
        const Access& a = kDialogue[i];
        const uint8_t got = server.exchange(a.direction, a.port, a.value);
        EXPECT_EQ(got, want[i]) << "access " << i + 1 << " at port " << hex(a.port, 4);
        // A read is logged with the answer received, a write with the value sent: {'W', 0xa22, 6}
        // becomes "W 0a22 06".
        log += std::string(1, a.direction) + " " + hex(a.port, 4) + " " +
               hex(a.direction == 'R' ? got : a.value, 2) + "\n";
    }
    server.hang_up();
    EXPECT_EQ(server.finish(), 0);
    EXPECT_EQ(server.log(), log);
}

TEST(PortServer, ControlPortLoadsMachinesAfreshAndNeverReachesThem) {
    tarqdet_test::TempDir dir;
    Server server(dir, {kDemo, kSixVariants});
    ASSERT_TRUE(server.started());
    const uint8_t first = server.read(0xa34);
    EXPECT_NE(server.read(0xa34), first);  // the window's counter has moved on
    server.write(kControl, 0x01);          // machine 0 afresh: the counter starts again
    EXPECT_EQ(server.read(0xa34), first);
    // Machine 1 (the six variants): Variant 1 at pair 1, whose IRQ field answers at 0xa26.
    server.write(kControl, 0x02);
    const std::vector<uint8_t> six = reference(kSixVariants, {{'R', 0xa26, 0}, {'R', 0xa51, 0}});
    EXPECT_EQ(server.read(0xa26), six[0]);
    EXPECT_EQ(server.read(0xa51), six[1]);
    // Only the next read is answered wrong, by bit 0.
    server.write(kControl, 0x01);
    server.write(kControl, 0x41);
    const std::vector<uint8_t> demo = reference(kDemo, {{'R', 0xa34, 0}, {'R', 0xa34, 0}});
    EXPECT_EQ(server.read(0xa34), demo[0] ^ 0x01);
    // The spoiled read still advanced the counter, so this one gets the second reference value,
    // not the first again.
    EXPECT_EQ(server.read(0xa34), demo[1]);
    server.write(kControl, 0xf0);
    server.write(kControl, 0xf1);
    EXPECT_EQ(server.read(kControl), 0xff);
    server.hang_up();
    EXPECT_EQ(server.finish(), 0);
    const std::string log = server.log();
    EXPECT_NE(log.find("machine 0\nR 0a34 " + hex(first, 2) + "\nmachine 1\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("wrong next read\n"), std::string::npos);
    EXPECT_NE(log.find("mark start\nmark end\ncontrol read\n"), std::string::npos);
    // Commands appear in the log under their own words, never as port writes, which shows that
    // they did not reach the machine.
    EXPECT_EQ(log.find("W 02a0"), std::string::npos);
}

TEST(PortServer, DumpsEveryControllerOnRequestAndAtTheEnd) {
    tarqdet_test::TempDir dir;
    Server server(dir, {kDemo});
    ASSERT_TRUE(server.started());
    // Taken before the register write, so the log shows index 0 and register 6 as 00, while the
    // dump at exit shows index 6 and 20 in the seventh place.
    server.write(kControl, 0x40);
    // Register 6 of the Variant 4 controller at 0xa20, through its index and data ports.
    server.write(0xa22, 6);
    server.write(0xa23, 0x20);
    server.hang_up();
    EXPECT_EQ(server.finish(), 0);
    const std::string& out = server.output();
    // The demo machine's seven controllers, one line each.
    size_t lines = 0;
    for (size_t at = out.find("dump io_base="); at != std::string::npos;
         at = out.find("dump io_base=", at + 1)) {
        ++lines;
    }
    // Seven lines, not fourteen: the requested dump goes to the log and only the final one to
    // standard output.
    EXPECT_EQ(lines, 7u) << out;
    EXPECT_NE(out.find("dump io_base=0a20 variant=4 ports="), std::string::npos) << out;
    EXPECT_NE(out.find(" index=6 registers=08,5a,01,a5,00,01,20,"), std::string::npos) << out;
    EXPECT_NE(server.log().find(" index=0 registers=08,5a,01,a5,00,01,00,"), std::string::npos)
        << server.log();
}

TEST(PortServer, RefusesAMachineFileItCannotLoad) {
    tarqdet_test::TempDir dir;
    const std::string bad = dir.put("bad.json", R"({"adapters": [{"pair": 0, "irq": 12,
        "variant": 1}]})");
    // Whether it started is not asserted; the exit status alone decides. Without a socket, hang_up
    // does nothing.
    Server server(dir, {bad});
    server.hang_up();
    EXPECT_EQ(server.finish(), 2);
}

}  // namespace

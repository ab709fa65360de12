// Runs the built tarqdet as a person would, and hands back what it printed and its status.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

extern char** environ;

namespace host_test {

struct Result {
    int status = -1;
    std::string out;
    std::string err;

    nlohmann::json json() const { return nlohmann::json::parse(out); }
    // An error is one line on standard error and nothing on standard output.
    bool one_error_line() const {
        return out.empty() && err.rfind("tarqdet: ", 0) == 0 && err.find('\n') == err.size() - 1;
    }
};

inline std::string machine(const std::string& name) {
    return std::string(TARQDET_MACHINES) + "/" + name;
}

// A file of the test's own in a fresh directory, removed with it.
class TempFile {
  public:
    explicit TempFile(const std::string& contents) {
        char pattern[] = "/tmp/tarqdet_host_test_XXXXXX";
        const int fd = mkstemp(pattern);
        if (fd < 0) {
            throw std::runtime_error("mkstemp failed");
        }
        path_ = pattern;
        const ssize_t n = write(fd, contents.data(), contents.size());
        close(fd);
        if (n != static_cast<ssize_t>(contents.size())) {
            throw std::runtime_error("cannot write " + path_);
        }
    }
    ~TempFile() { unlink(path_.c_str()); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Where the program's standard output goes: a file the test reads, a full device, or nowhere
// (closed).
enum class Stdout { File, Full, Closed };

// Runs the program in folder cwd (empty: the test's own), its output sent as asked; environment:
// more NAME=VALUE entries, in front of the test's own environment.
inline Result run_in(const std::string& cwd, const std::vector<std::string>& arguments,
                     Stdout out_to = Stdout::File,
                     const std::vector<std::string>& environment = {}) {
    TempFile out("");
    TempFile err("");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (out_to == Stdout::File) {
        posix_spawn_file_actions_addopen(&actions, 1, out.path().c_str(), O_WRONLY | O_TRUNC, 0);
    } else if (out_to == Stdout::Full) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
    } else {
        posix_spawn_file_actions_addclose(&actions, 1);
    }
    if (!cwd.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    }
    posix_spawn_file_actions_addopen(&actions, 2, err.path().c_str(), O_WRONLY | O_TRUNC, 0);
    std::vector<std::string> words = {TARQDET_HOST_PATH};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> variables = environment;
    std::vector<char*> envp;
    for (std::string& variable : variables) {
        envp.push_back(variable.data());
    }
    for (char** each = environ; *each != nullptr; ++each) {
        envp.push_back(*each);
    }
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, TARQDET_HOST_PATH, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        throw std::runtime_error("cannot start " + std::string(TARQDET_HOST_PATH));
    }
    int wait_status = 0;
    waitpid(pid, &wait_status, 0);
    Result result;
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    result.out = slurp(out.path());
    result.err = slurp(err.path());
    return result;
}

inline Result run(const std::vector<std::string>& arguments,
                  const std::vector<std::string>& environment = {}) {
    return run_in("", arguments, Stdout::File, environment);
}

// The commands tarqdet --help lists under "Subcommands:", in its order: each name two columns
// in, its wrapped summary lines further in.
inline std::vector<std::string> listed_commands() {
    std::istringstream help(run({"--help"}).out);
    std::vector<std::string> commands;
    bool listing = false;
    for (std::string line; std::getline(help, line);) {
        if (line == "Subcommands:") {
            listing = true;
        } else if (listing && line.empty()) {
            break;
        } else if (listing && line.starts_with("  ") && line[2] != ' ') {
            commands.push_back(line.substr(2, line.find(' ', 2) - 2));
        }
    }
    return commands;
}

// For failure messages: the command and what it printed.
inline std::string show(const Result& r) {
    return "status " + std::to_string(r.status) + "\nstdout:\n" + r.out + "stderr:\n" + r.err;
}

}  // namespace host_test

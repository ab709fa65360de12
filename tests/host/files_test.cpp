// The files around a run, as a careless script would use them: an output that is one of the
// inputs, an output that cannot be written, inputs that are no regular files or too large,
// empty option values, a bare module name, names with control characters, and help to a
// standard output that takes nothing.
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>

#include <filesystem>

#include "run_host.h"
#include "temp_files.h"

namespace host_test {
namespace {

using tarqdet_test::TempDir;
namespace fs = std::filesystem;

std::string command_of(const std::vector<std::string>& arguments) {
    std::string command;
    for (const std::string& word : arguments) {
        command += " " + word;
    }
    return command;
}

void expect_error(const Result& r, const std::vector<std::string>& arguments,
                  const std::string& message) {
    EXPECT_EQ(r.status, 2) << command_of(arguments) << "\n" << show(r);
    EXPECT_TRUE(r.one_error_line()) << command_of(arguments) << "\n" << show(r);
    EXPECT_EQ(r.err, "tarqdet: " + message + "\n") << command_of(arguments);
}

// The names in the folder, to see that no temporary file is left behind.
std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Every way of naming an input as the output is refused before the input is touched.
TEST(OutputFiles, AnOutputThatIsAnInputIsRefusedAndTheInputStays) {
    TempDir dir;
    const std::string rec = dir.file("p.rec");
    ASSERT_EQ(run({"detect", "--record", rec}).status, 0);
    const std::string recording = slurp(rec);
    ASSERT_FALSE(recording.empty());
    const std::string machine_file = dir.copy(machine("busy.json"));
    const std::string machine_text = slurp(machine_file);
    fs::create_hard_link(rec, dir.file("hard.rec"));
    fs::create_symlink(rec, dir.file("link.rec"));
    const std::string dotted = dir.file(".") + "/p.rec";

    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{"claim", "--replay", rec, "--record", rec},
         "cannot write recording " + rec + ": it is the same file as the input " + rec},
        {{"detect", "--replay", rec, "--record", dotted},
         "cannot write recording " + dotted + ": it is the same file as the input " + rec},
        {{"detect", "--replay", dir.file("hard.rec"), "--record", rec},
         "cannot write recording " + rec + ": it is the same file as the input " +
             dir.file("hard.rec")},
        {{"detect", "--replay", rec, "--record", dir.file("link.rec")},
         "cannot write recording " + dir.file("link.rec") + ": it is the same file as the input " +
             rec},
        {{"detect", "--machine", machine_file, "--record", machine_file},
         "cannot write recording " + machine_file + ": it is the same file as the input " +
             machine_file},
        {{"detect", "--record", TARQDET_STUB_MODULE, "--module", TARQDET_STUB_MODULE},
         "cannot write recording " TARQDET_STUB_MODULE
         ": it is the same file as the input " TARQDET_STUB_MODULE},
    };
    for (const auto& c : cases) {
        expect_error(run(c.arguments), c.arguments, c.message);
    }
    // The machine file that NETDTECT_MACHINE names is an input as --machine's is.
    const std::vector<std::string> by_environment = {"detect", "--record", machine_file};
    expect_error(run(by_environment, {"NETDTECT_MACHINE=" + machine_file}), by_environment,
                 "cannot write recording " + machine_file + ": it is the same file as the input " +
                     machine_file);
    EXPECT_EQ(slurp(rec), recording);
    EXPECT_EQ(slurp(machine_file), machine_text);
    EXPECT_TRUE(fs::is_symlink(dir.file("link.rec")));
    EXPECT_EQ(names_in(dir.file(".")),
              (std::vector<std::string>{"busy.json", "hard.rec", "link.rec", "p.rec"}));
}

// An output that cannot be written is refused before the run: nothing is printed, the trace
// never starts.
TEST(OutputFiles, AnUnwritableOutputIsRefusedBeforeTheRun) {
    TempDir dir;
    const std::string missing = dir.file("no-such-folder") + "/x.rec";
    std::vector<std::pair<std::string, std::string>> cases = {
        {missing, "No such file or directory"},
        {dir.file("."), "it is a directory"},
        {"/dev/null", "it is not a regular file, and only a regular file is replaced"},
    };
    const std::string locked = dir.file("locked");
    fs::create_directory(locked);
    chmod(locked.c_str(), 0500);
    if (geteuid() != 0) {
        cases.emplace_back(locked + "/x.rec", "Permission denied");
    }
    for (const auto& [path, reason] : cases) {
        const std::vector<std::string> arguments = {"detect", "--trace", "--record", path};
        expect_error(run(arguments), arguments, "cannot write recording " + path + ": " + reason);
    }
}

// A run that fails once the output is set up leaves the old file whole and no temporary.
TEST(OutputFiles, AFailedRunLeavesTheOldFileWhole) {
    TempDir dir;
    const std::string out = dir.put("out.rec", "the old recording\n");
    const std::string broken = dir.put("broken.rec", "not a recording\n");
    const std::vector<std::string> arguments = {"detect", "--replay", broken, "--record", out};
    const Result r = run(arguments);
    EXPECT_EQ(r.status, 2) << show(r);
    EXPECT_EQ(slurp(out), "the old recording\n");
    EXPECT_EQ(names_in(dir.file(".")), (std::vector<std::string>{"broken.rec", "out.rec"}));

    // A write that fails part way: the program may write no file larger than 4 KiB, and a
    // recording of the built-in machine is far larger.
    struct rlimit old_limit {};
    getrlimit(RLIMIT_FSIZE, &old_limit);
    struct rlimit small = old_limit;
    small.rlim_cur = 4096;
    const auto old_handler = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    const Result cut = run({"detect", "--record", out});
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);
    EXPECT_EQ(cut.status, 2) << show(cut);
    EXPECT_EQ(cut.err, "tarqdet: cannot write recording " + out + ": File too large\n");
    EXPECT_EQ(slurp(out), "the old recording\n");
    EXPECT_EQ(names_in(dir.file(".")), (std::vector<std::string>{"broken.rec", "out.rec"}));
}

// A good run replaces the file in one step, through a symbolic link the link stays, and the
// mode of the file it replaces is kept.
TEST(OutputFiles, AGoodRunReplacesTheFileTheLinkNames) {
    TempDir dir;
    const std::string target = dir.put("target.rec", "old\n");
    chmod(target.c_str(), 0640);
    const std::string link = dir.file("link.rec");
    fs::create_symlink(target, link);
    const Result r = run({"detect", "--record", link});
    ASSERT_EQ(r.status, 0) << show(r);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(slurp(target).rfind("tarqdet-recording ", 0), 0u);
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(names_in(dir.file(".")), (std::vector<std::string>{"link.rec", "target.rec"}));
    EXPECT_EQ(run({"detect", "--replay", link}).status, 0);
}

// Inputs that are no regular file, or too large, are refused at once: no wait on a FIFO, no
// gigabytes read from a device.
TEST(InputFiles, OnlyRegularFilesWithinTheCapAreRead) {
    TempDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string port = dir.put("port", std::string(0x10000, '\xff'));
    const std::string large = dir.file("large.rec");
    fs::resize_file(dir.put("large.rec", ""), (uintmax_t{16} << 20) + 1);
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{"detect", "--machine", fifo},
         "cannot read machine file " + fifo + ": it is a FIFO, not a regular file"},
        {{"detect", "--replay", fifo},
         "cannot read recording " + fifo + ": it is a FIFO, not a regular file"},
        {{"detect", "--bus-backend=ports", "--real-hardware", "--port-device", port, "--ioports",
          fifo},
         "cannot use the real I/O ports: cannot read " + fifo +
             ": it is a FIFO, not a regular file"},
        {{"detect", "--machine", "/dev/zero"},
         "cannot read machine file /dev/zero: it is a character device, not a regular file"},
        {{"types", "--module", fifo},
         "cannot load module " + fifo + ": it is a FIFO, not a regular file"},
        {{"types", "--module", "/dev/zero"},
         "cannot load module /dev/zero: it is a character device, not a regular file"},
        {{"detect", "--replay", large},
         "cannot read recording " + large +
             ": it is 16777217 bytes, more than the limit of 16 MiB"},
    };
    for (const auto& c : cases) {
        expect_error(run(c.arguments), c.arguments, c.message);
    }
}

TEST(OptionValues, AnEmptyValueIsRefused) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"detect", "--machine", ""}, "--machine"},
        {{"detect", "--bus-backend=ports", "--real-hardware", "--port-device", ""},
         "--port-device"},
        {{"detect", "--bus-backend=ports", "--real-hardware", "--ioports", ""}, "--ioports"},
        {{"--module", "", "types"}, "--module"},
        {{"types", "--module", ""}, "--module"},
        {{"detect", "--type", ""}, "--type"},
        {{"claim", "--type", ""}, "--type"},
        {{"detect", "--record", ""}, "--record"},
        {{"verify", "DOZE16", "IOADDR=0xa20", "IRQ=10", "--replay", ""}, "--replay"},
        {{"detect", "--bus-number", ""}, "--bus-number"},
        {{"--replay", "x.rec", "--bus-number", ""}, "--bus-number"},
    };
    for (const auto& [arguments, option] : cases) {
        expect_error(run(arguments), arguments, option + " needs a value");
    }
}

// A bare module name is a file in the current folder, never a library the loader looks up.
TEST(OptionValues, ABareModuleNameIsAFileInTheCurrentFolder) {
    TempDir dir;
    // The built module sits on the program's own library path: found there, it would load.
    const std::vector<std::string> search = {"--module", "libtarqdet.so", "types"};
    const Result r = run_in(dir.file("."), search);
    EXPECT_EQ(r.status, 2) << show(r);
    EXPECT_TRUE(r.err.starts_with("tarqdet: cannot load module ./libtarqdet.so: ")) << r.err;

    const std::string name = fs::path(TARQDET_STUB_MODULE).filename().string();
    dir.copy(TARQDET_STUB_MODULE);
    const std::vector<std::string> here = {"--module", name, "types"};
    expect_error(run_in(dir.file("."), here), here,
                 "module ./" + name + " lacks the export NcDetectVerifyCfg");
    const Result help = run({"types", "--help"});
    EXPECT_NE(help.out.find("current folder"), std::string::npos) << help.out;
}

// Control characters in an echoed name are escaped: one error stays one line, and a machine's
// name cannot forge lines of the report.
TEST(Echoes, ControlCharactersAreEscaped) {
    TempDir dir;
    const std::string odd = dir.file("odd\nname\x1b.json");
    const std::vector<std::string> arguments = {"detect", "--machine", odd};
    expect_error(run(arguments), arguments,
                 "cannot read machine file " + dir.file("odd\\x0aname\\x1b.json") +
                     ": No such file or directory");

    const std::string named =
        dir.put("named.json", R"({"name": "two\nlines\u007f", "bus": {"type": "isa"}})");
    const Result r = run({"detect", "--machine", named});
    ASSERT_EQ(r.status, 0) << show(r);
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
              "Machine: simulated machine two\\x0alines\\x7f (" + named + "), searching ISA bus 0");
}

// Names from outside (a machine's holders and its name) are shown escaped on standard output
// too, in every report and trace that prints them: no escape sequence reaches the terminal and
// no name forges a line.
TEST(Echoes, OutsideTextIsEscapedOnStandardOutput) {
    TempDir dir;
    const std::string odd = dir.put("odd.json", R"({
        "name": "odd\u001b[2J",
        "ports_in_use": [{"start": "0xa20", "length": 4, "owner": "a\u001b[31mred\nline"}],
        "resources_held": [{"interface_type": 1, "bus_number": 0, "kind": 1,
                            "start": "0x300", "length": 16, "owner": "x\u001by\nz"}]})");
    const struct {
        std::vector<std::string> arguments;
        std::string shown;  // a piece of the report
    } cases[] = {
        {{"detect", "-v", "--trace"}, "0xa20-0xa23 held by a\\x1b[31mred\\x0aline"},
        {{"detect"}, "0xa20/0xa30 held by a\\x1b[31mred\\x0aline"},
        {{"claim", "0x300:4", "--trace"}, "conflict: held by x\\x1by\\x0az on ISA bus 0"},
        {{"claim"}, "held by a\\x1b[31mred\\x0aline"},
        {{"verify", "DOZE16", "IOADDR=0xa20", "IRQ=5"}, "held by a\\x1b[31mred\\x0aline"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"--machine", odd});
        const Result r = run(arguments);
        EXPECT_NE(r.out.find(c.shown), std::string::npos) << command_of(arguments) << "\n" << r.out;
        EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << command_of(arguments) << "\n" << r.out;
        EXPECT_EQ(r.out.find("\nline"), std::string::npos) << command_of(arguments);
        EXPECT_EQ(r.out.find("\nz"), std::string::npos) << command_of(arguments);
    }
}

// Help and version that cannot be written are no success.
TEST(HelpAndVersion, AStandardOutputThatTakesNothingFails) {
    const std::vector<std::vector<std::string>> commands = {
        {"--help"}, {"--version"}, {"detect", "--help"}};
    for (const auto& arguments : commands) {
        for (const Stdout out : {Stdout::Full, Stdout::Closed}) {
            const Result r = run_in("", arguments, out);
            EXPECT_EQ(r.status, 2) << command_of(arguments) << "\n" << show(r);
            EXPECT_EQ(r.err, "tarqdet: cannot write to standard output\n") << command_of(arguments);
        }
    }
}

// A run that does not end as it should (a replay that went otherwise, exit 4; a report that
// could not be written, exit 2) leaves the older recording whole; one that ends 0, 1 or 3
// replaces it.
TEST(OutputFiles, OnlyARunThatSucceedsReplacesTheRecording) {
    TempDir dir;
    const std::string good = dir.file("good.rec");
    ASSERT_EQ(run({"detect", "--record", good}).status, 0);
    std::string text = slurp(good);
    // The header names ISA bus 1, the calls ISA bus 0.
    const std::string other_bus =
        dir.put("other-bus.rec", text.replace(text.find("bus 1/0"), 7, "bus 1/1"));
    const std::string all_in_use =
        dir.put("all-in-use.json", R"({"ports_in_use": [{"start": "0xa20", "length": 96},
                                                 {"start": "0x1a20", "length": 96}]})");
    const struct {
        std::vector<std::string> arguments;
        Stdout out_to;
        int status;
        bool replaced;
    } cases[] = {
        {{"detect", "--replay", other_bus}, Stdout::File, 4, false},
        {{"detect"}, Stdout::Closed, 2, false},
        {{"detect", "--json"}, Stdout::Full, 2, false},
        {{"detect"}, Stdout::File, 0, true},
        {{"verify", "DOZE16", "IOADDR=0xa20", "IRQ=9"}, Stdout::File, 1, true},
        {{"detect", "--machine", all_in_use}, Stdout::File, 3, true},
    };
    for (const auto& c : cases) {
        const std::string out = dir.put("out.rec", "the older recording\n");
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"--record", out});
        const Result r = run_in("", arguments, c.out_to);
        EXPECT_EQ(r.status, c.status) << command_of(arguments) << "\n" << show(r);
        EXPECT_EQ(slurp(out) != "the older recording\n", c.replaced) << command_of(arguments);
        EXPECT_EQ(names_in(dir.file(".")), (std::vector<std::string>{"all-in-use.json", "good.rec",
                                                                     "other-bus.rec", "out.rec"}))
            << command_of(arguments);
    }
}

// The files the process runs from are inputs too: the program and the platform library (found
// as the loader mapped them) and the module, each compared by device and inode, so that a
// recording can replace none of them.  Run on a copy of the tree, which a failure may spoil.
TEST(OutputFiles, TheFilesTheProgramRunsFromAreNeverReplaced) {
    TempDir dir;
    const fs::path built = fs::path(TARQDET_HOST_PATH).parent_path().parent_path();
    fs::create_directories(dir.file("bin"));
    fs::create_directories(dir.file("lib"));
    const std::string program = dir.file("bin/tarqdet");
    fs::copy_file(TARQDET_HOST_PATH, program);
    for (const auto& entry : fs::directory_iterator(built / "lib")) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("libnetdtect.so") || name.starts_with("libtarqdet.so")) {
            fs::copy(entry.path(), dir.file("lib/" + name), fs::copy_options::copy_symlinks);
        }
    }
    const std::string names[] = {"bin/tarqdet", "lib/libnetdtect.so.1", "lib/libnetdtect.so",
                                 "lib/libtarqdet.so"};
    for (const std::string& name : names) {
        const std::string before = slurp(program) + slurp(dir.file("lib/libnetdtect.so.1"));
        // Run by its relative name from the tree, as in an installed tree.
        const std::string command =
            "cd " + dir.file(".") + " && bin/tarqdet detect -q --record " + name + " 2>err.txt";
        const int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << name;
        EXPECT_TRUE(slurp(dir.file("err.txt"))
                        .starts_with("tarqdet: cannot write recording " + name +
                                     ": it is the same file as the input "))
            << slurp(dir.file("err.txt"));
        EXPECT_EQ(slurp(program) + slurp(dir.file("lib/libnetdtect.so.1")), before) << name;
        const std::string again = "cd " + dir.file(".") + " && bin/tarqdet detect -q";
        EXPECT_EQ(std::system(again.c_str()), 0) << name;
    }
}

// A recording's name is taken as a person means it: a name of up to 255 bytes, whose
// temporary must fit beside it; a symbolic link that names no file is refused, not replaced by
// a file; a folder that takes no new file is named as the fault.
TEST(OutputFiles, TheRecordingsNameIsTakenAsMeant) {
    TempDir dir;
    const std::string longest = dir.file(std::string(251, 'r') + ".rec");
    const Result r = run({"detect", "-q", "--record", longest});
    EXPECT_EQ(r.status, 0) << show(r);
    EXPECT_TRUE(slurp(longest).starts_with("tarqdet-recording ")) << show(r);
    fs::remove(longest);
    fs::create_symlink("nowhere/x.rec", dir.file("dangling.rec"));
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        {dir.file("dangling.rec"),
         "it is a symbolic link to nowhere/x.rec, which does not exist; name the file itself"},
        {"/proc/version",
         "cannot create a new file in its folder /proc (No such file or directory)"},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> arguments = {"detect", "--record", c.path};
        expect_error(run(arguments), arguments,
                     "cannot write recording " + c.path + ": " + c.reason);
    }
    EXPECT_TRUE(fs::is_symlink(dir.file("dangling.rec")));
    EXPECT_EQ(names_in(dir.file(".")), (std::vector<std::string>{"dangling.rec"}));
}

// A run ended from outside (Ctrl-C, kill, a reader that went away) leaves no temporary: the
// run is held up writing a long report into a pipe nobody reads, then ended.
TEST(OutputFiles, ARunEndedBySignalLeavesNoTemporary) {
    std::vector<std::string> ranges;
    for (int i = 0; i < 200; ++i) {
        ranges.push_back(std::to_string(0x400 + i) + ":1");
    }
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        TempDir dir;
        int pipe_ends[2];
        ASSERT_EQ(pipe(pipe_ends), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
        std::vector<std::string> words = {TARQDET_HOST_PATH, "claim", "--trace", "--record",
                                          dir.file("out.rec")};
        words.insert(words.end(), ranges.begin(), ranges.end());
        std::vector<char*> argv;
        for (std::string& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, TARQDET_HOST_PATH, &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(pipe_ends[1]);
        // The first bytes of the report: the recording's temporary is written by then.
        char first[1];
        ASSERT_EQ(read(pipe_ends[0], first, 1), 1);
        kill(pid, signal_number);
        int status = 0;
        waitpid(pid, &status, 0);
        close(pipe_ends[0]);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << signal_number;
        EXPECT_TRUE(names_in(dir.file(".")).empty()) << signal_number;
    }
}

}  // namespace
}  // namespace host_test

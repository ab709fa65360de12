// Bad input of every kind: one line on standard error that names the fault, nothing on standard
// output, and exit status 2.
#include <sys/stat.h>

#include "run_host.h"

namespace host_test {
namespace {

// Runs the host program with faulty arguments and checks how it refuses them. Most tests fill a
// table of BadCase rows and hand each to expect_refused, which runs the command once and expects
// exit status 2, a single error line and a given fragment in it. Those checks are non-fatal, so
// one failing row does not hide the rows after it. Tests that need the JSON document or the exact
// error text call run directly and inspect the result themselves. The rows go from plain usage
// errors through settings, port ranges, machine files and modules to the guards on real ports.
struct BadCase {
    std::vector<std::string> arguments;
    std::string names;  // a piece of the one error line
};

// The rebuilt command goes into every failure message, because the rows of a table share one loop
// and the assertion's own location would not tell which row failed.
void expect_refused(const BadCase& c) {
    const Result r = run(c.arguments);
    std::string command;
    for (const std::string& word : c.arguments) {
        // Words are joined without quoting, so an argument that is empty or contains spaces is not
        // visible as such in the message.
        command += " " + word;
    }
    EXPECT_EQ(r.status, 2) << command << "\n" << show(r);
    EXPECT_TRUE(r.one_error_line()) << command << "\n" << show(r);
    // This is a substring search, so a row can pin the whole message or just the telling part. An
    // empty fragment would match any text and check nothing.
    EXPECT_NE(r.err.find(c.names), std::string::npos) << command << "\n" << show(r);
}

TEST(BadUsage, CommandsOptionsAndNumbers) {
    // 4294967296 is 2^32, one past the largest bus number, and 0x is a prefix without digits.
    // Adapter type names are matched with their case, so doze16 is refused. Position matters for
    // options: --bus after types is unknown to that command, while --bus before it is recognised
    // and refused as belonging to other commands.
    const std::vector<BadCase> cases = {
        {{},
         "no command given (the commands are types, detect, verify, claim and explain); see "
         "tarqdet "
         "--help"},
        {{"frob"}, "unknown command 'frob'"},
        {{"-q", "detcet"}, "unknown command 'detcet'"},
        {{"detect", "--frob"}, "unknown option --frob; see tarqdet detect --help"},
        {{"detect", "--frob=1"}, "unknown option --frob; see tarqdet detect --help"},
        {{"detect", "extra"}, "unexpected argument 'extra'; see tarqdet detect --help"},
        {{"detect", "--bus", "pci"},
         "--bus: 'pci' is not one of isa|eisa; see tarqdet detect --help"},
        {{"detect", "--bus-number", "abc"}, "--bus-number: 'abc' is not a number"},
        {{"detect", "--bus-number", "0x"}, "'0x' is not a number"},
        {{"detect", "--bus-number", "4294967296"},
         "--bus-number must be 0 to 4294967295, got 4294967296"},
        {{"detect", "--type", "DOZE99"},
         "unknown adapter type 'DOZE99' (the module knows DOZE16, "
         "VODU32)"},
        {{"detect", "--type", "doze16"}, "unknown adapter type 'doze16'"},
        {{"detect", "--machine"}, "option --machine needs a value; see tarqdet detect --help"},
        {{"types", "--bus", "isa"}, "unknown option --bus; see tarqdet types --help"},
        {{"--replay", "x.rec", "types"}, "--replay goes with detect, verify and claim"},
        {{"--record", "x.rec", "types"}, "--record goes with detect, verify and claim"},
        {{"--bus", "isa", "types"}, "--bus goes with detect, verify and claim"},
    };
    for (const BadCase& c : cases) {
        expect_refused(c);
    }
}

// Each message names what is actually wrong, not a neighbour of it.
TEST(BadUsage, MessagesSayWhatIsWrong) {
    // The file must outlive the loop below, since the program opens it by path. Its 10.0 equals a
    // whole number and is refused for the way it is written.
    const TempFile fraction(R"({"adapters": [{"pair": 0, "variant": 4, "irq": 10.0}]})");
    // A length of 4294967296 is 2^32, which 32-bit arithmetic would turn into 0, so these rows
    // demand the message about running past the last port and not one about an empty range. In the
    // rows for real ports the text follows the command: claiming irq:5 only consults kernel
    // tables, while claim without arguments would read and write ports.
    const std::vector<BadCase> cases = {
        {{"detect", "--type", "DOZE16", "--type", "VODU32"},
         "option --type may be given only once; see tarqdet detect --help"},
        {{"claim", "0x400:4294967296"},
         "'0x400:4294967296': the range runs past port 0xffff, where I/O ports end"},
        {{"claim", "0x400:0x100000000"},
         "'0x400:0x100000000': the range runs past port 0xffff, where I/O ports end"},
        {{"claim", "0x400:4x"}, "'0x400:4x': LENGTH: '4x' is not a number"},
        {{"detect", "--machine", fraction.path()},
         "/adapters/0/irq: must be a whole number, 0 to 255, written without a decimal point, "
         "got 10.0"},
        {{"detect", "--bus-backend=ports", "--real-hardware", "--bus-number", "1"},
         "--bus-backend=ports reaches this computer's own port space, ISA or EISA bus 0; "
         "--bus-number 1 names no bus it has"},
        {{"claim", "irq:5", "--bus-backend=ports"},
         "--bus-backend=ports would claim on this computer, against the kernel's tables of the "
         "I/O ports, interrupts and DMA channels in use (no port is read or written); add "
         "--real-hardware to go ahead"},
        {{"claim", "--bus-backend=ports"},
         "--bus-backend=ports would read and write this computer's I/O ports 0xA20-0xA7F and "
         "0x1A20-0x1A7F"},
    };
    for (const BadCase& c : cases) {
        expect_refused(c);
    }
}

TEST(BadUsage, VerifySettings) {
    // IRQ= has a name and so counts as NAME=VALUE, then fails as an empty number, while =10 has no
    // name and fails earlier. Setting names ignore case, so irq=11 repeats IRQ. The limits are
    // tried one past the end: 16 for IRQ, 8 for DMA, 0x10000 for IOADDR. 99999999999 does not fit
    // in 32 bits either, and must be echoed as typed instead of wrapping to some other address.
    const std::vector<BadCase> cases = {
        {{"verify"}, "verify needs an adapter type and its settings"},
        {{"verify", "DOZE16"}, "verify needs IOADDR=... and IRQ=..."},
        {{"verify", "DOZE17", "IOADDR=0xa20", "IRQ=10"}, "unknown adapter type 'DOZE17'"},
        {{"verify", "DOZE16", "IRQ10", "IOADDR=0xa20"}, "'IRQ10' is not NAME=VALUE"},
        {{"verify", "DOZE16", "=10", "IOADDR=0xa20"}, "'=10' is not NAME=VALUE"},
        {{"verify", "DOZE16", "IOADDR=0xa20", "IRQ=ten"}, "IRQ: 'ten' is not a number"},
        {{"verify", "DOZE16", "IOADDR=0xa20", "IRQ="}, "'' is not a number"},
        {{"verify", "DOZE16", "IOADDR=0x1g", "IRQ=10"}, "'0x1g' is not a number"},
        {{"verify", "DOZE16", "IOADDR=99999999999", "IRQ=10"},
         "IOADDR must be 0x0 to 0xffff, got 99999999999"},
        {{"verify", "DOZE16", "IOADDR=0x10000", "IRQ=10"},
         "IOADDR must be 0x0 to 0xffff, got 0x10000"},
        {{"verify", "DOZE16", "IOADDR=0xa20", "IRQ=16"}, "IRQ must be 0 to 15, got 16"},
        {{"verify", "DOZE16", "IOADDR=0xa20", "IRQ=10", "DMA=8"},
         "DMA must be 0 to 7, none, or 255 (a reserved setting), got 8"},
        {{"verify", "DOZE16", "IOADDR=0xa20", "IRQ=10", "DMA=nothing"},
         "DMA: 'nothing' is not a number"},
        {{"verify", "DOZE16", "IOADDR=0xa20"}, "needs IOADDR=... and IRQ=..."},
        {{"verify", "DOZE16", "IRQ=10", "DMA=5"}, "needs IOADDR=... and IRQ=..."},
        {{"verify", "DOZE16", "IOADDR=0xa20", "IRQ=10", "irq=11"}, "IRQ is given twice"},
        {{"verify", "DOZE16", "IOADDR=0xa20", "IRQ=10", "SPEED=10"}, "unknown setting 'SPEED'"},
    };
    for (const BadCase& c : cases) {
        expect_refused(c);
    }
}

TEST(BadUsage, ClaimRanges) {
    // The text is split at the first colon, so 0x300:32:1 leaves 32:1 as LENGTH. The last port is
    // START + LENGTH - 1: 0xffff:2 would end at 0x10000, one past the top, and 65535+2 is the same
    // range in decimal with the other separator. A length of zero is refused in both forms.
    const std::vector<BadCase> cases = {
        {{"claim", "0x300"}, "'0x300' is not a range START-END, START:LENGTH or START+LENGTH"},
        {{"claim", "0x300:"}, "'0x300:': LENGTH: '' is not a number"},
        {{"claim", ":4"}, "':4': START: '' is not a number"},
        {{"claim", "x:4"}, "'x:4': START: 'x' is not a number"},
        {{"claim", "0x300:32:1"}, "'0x300:32:1': LENGTH: '32:1' is not a number"},
        {{"claim", "0x10000:1"}, "'0x10000:1': START must be 0x0 to 0xffff, got 0x10000"},
        {{"claim", "0x31f-0x300"}, "'0x31f-0x300': the end 0x300 lies before the start 0x31f"},
        {{"claim", "0x300+0"}, "at least one port"},
        {{"claim", "0x300:0"}, "at least one port"},
        {{"claim", "0xffff:2"}, "the range runs past port 0xffff"},
        {{"claim", "65535+2"}, "the range runs past port 0xffff"},
        {{"claim", "0xa20:4", "0x300"}, "'0x300' is not a range"},
        {{"claim", "--type", "DOZE16", "0x300:4"}, "--type"},
    };
    for (const BadCase& c : cases) {
        expect_refused(c);
    }
    // A bad range stops the command before any claim is made, good ranges before it included.
    const Result r = run({"claim", "--trace", "0xa20:4", "0x300"});
    EXPECT_EQ(r.out, "");
}

TEST(BadMachineFile, UnreadableAndInvalidFilesAreRefused) {
    // Kept in a variable because the same path is both an argument and part of the expected
    // message.
    const std::string missing = machine("no_such_machine.json");
    // The directory row joins TARQDET_MACHINES to the text after it by literal concatenation,
    // which compiles only while that macro is a string literal. The verify and claim rows show
    // that a bad machine file stops those commands as well as detect.
    const std::vector<BadCase> cases = {
        {{"detect", "--machine", missing},
         "cannot read machine file " + missing + ": No such file or directory"},
        {{"detect", "--machine", machine("broken_syntax.json")}, "broken_syntax.json"},
        {{"detect", "--machine", machine("type_disagrees.json")}, "type_disagrees.json"},
        {{"detect", "--machine", TARQDET_MACHINES}, TARQDET_MACHINES ": it is a directory"},
        {{"verify", "DOZE16", "IOADDR=0xa20", "IRQ=10", "--machine", missing}, missing},
        {{"claim", "--machine", machine("broken_syntax.json")}, "broken_syntax.json"},
    };
    for (const BadCase& c : cases) {
        expect_refused(c);
    }
}

TEST(BadMachineFile, UnreadablePermissionsAreRefused) {
    // An effective user id of 0 bypasses the file mode, so the chmod below would not stop the
    // program from reading the file and the expected error would not appear.
    if (geteuid() == 0) {
        GTEST_SKIP() << "root reads every file";
    }
    TempFile file("{}");
    // Mode 0 takes read permission from the owner too, so the refusal comes from opening the file
    // and not from its contents.
    chmod(file.path().c_str(), 0);
    expect_refused({{"detect", "--machine", file.path()}, "Permission denied"});
}

TEST(BadModule, NotAModuleOrLackingAnExport) {
    // This file exists and can be read, so loading fails on its contents, whereas the /nonexistent
    // row fails on the path.
    TempFile text("this is not a shared library\n");
    // --module is accepted before the command and after it. The stub gets past loading and is
    // refused for the export it lacks, so its rows cover a later step than the first two.
    const std::vector<BadCase> cases = {
        {{"--module", "/nonexistent/libtarqdet.so", "types"},
         "cannot load module /nonexistent/libtarqdet.so"},
        {{"detect", "--module", text.path()}, "cannot load module " + text.path()},
        {{"--module", TARQDET_STUB_MODULE, "detect"},
         "module " TARQDET_STUB_MODULE " lacks the export NcDetectVerifyCfg"},
        {{"verify", "DOZE16", "IOADDR=0xa20", "IRQ=10", "--module", TARQDET_STUB_MODULE},
         "lacks the export NcDetectVerifyCfg"},
    };
    for (const BadCase& c : cases) {
        expect_refused(c);
    }
    // Even types, which verifies nothing, is refused when the verify export is absent. The whole
    // of standard error is compared here, including the program's prefix and the closing newline,
    // where the rows above match only a fragment.
    const Result r = run({"--module", TARQDET_STUB_MODULE, "types"});
    EXPECT_EQ(r.err,
              "tarqdet: module " TARQDET_STUB_MODULE " lacks the export NcDetectVerifyCfg\n");
}

TEST(RealHardware, RefusedWithoutTheExplicitFlag) {
    const Result r = run({"detect", "--bus-backend=ports"});
    EXPECT_EQ(r.status, 2) << show(r);
    ASSERT_TRUE(r.one_error_line()) << show(r);
    // The refusal has to tell the user which ports would be touched and through which device;
    // /dev/port is the one named when no --port-device is given.
    EXPECT_NE(r.err.find("0xA20-0xA7F and 0x1A20-0x1A7F through /dev/port"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("--real-hardware"), std::string::npos) << r.err;
    // With --port-device the message names that path in place of the default. The semicolon in the
    // fragment pins where the path ends.
    expect_refused({{"detect", "--bus-backend", "ports", "--port-device", "/tmp/port-file"},
                    "through /tmp/port-file;"});
}

TEST(RealHardware, OptionsThatContradictEachOther) {
    // The row with --machine already passes --real-hardware, so its refusal is about the
    // combination and not about the absent flag. --real-hardware alone does not select the ports
    // backend.
    const std::vector<BadCase> cases = {
        {{"detect", "--real-hardware"}, "--real-hardware needs --bus-backend=ports"},
        {{"detect", "--port-device", "/tmp/x"}, "need --bus-backend=ports"},
        {{"detect", "--ioports", "/tmp/x"}, "need --bus-backend=ports"},
        {{"detect", "--bus-backend=ports", "--real-hardware", "--machine", machine("busy.json")},
         "cannot be used with --bus-backend=ports"},
        {{"detect", "--bus-backend=serial"}, "serial"},
    };
    for (const BadCase& c : cases) {
        expect_refused(c);
    }
}

TEST(RealHardware, APortDeviceThatCannotBeOpenedIsOneLineAndNoFallback) {
    // Never the real port device: both paths lead nowhere.
    const Result r = run({"detect", "--bus-backend=ports", "--real-hardware", "--port-device",
                          "/nonexistent/port", "--ioports", "/nonexistent/ioports", "--json"});
    // The flag is present this time, so the command gets as far as opening the device. Status 2
    // shows that it stops there and does not carry on with a simulated machine.
    EXPECT_EQ(r.status, 2) << show(r);
    EXPECT_NE(r.err.find("cannot use the real I/O ports: "), std::string::npos) << r.err;
    // With --json the error is also the document on standard output, and nothing else is.
    const auto doc = r.json();
    // The three members are format_version, command and error.
    EXPECT_EQ(doc.size(), 3u) << r.out;
    EXPECT_EQ(doc["command"], "detect");
    EXPECT_EQ(doc["error"]["exit_status"], 2);
    // The document carries the bare message, while standard error adds the program's prefix and a
    // newline. Rebuilding one from the other keeps the two from drifting apart.
    EXPECT_EQ("tarqdet: " + doc["error"]["message"].get<std::string>() + "\n", r.err);
}

// The error document of --json: format_version first, the command (null when none was read),
// and the message that standard error shows.
TEST(JsonError, TheErrorDocumentNamesTheMessageAndTheStatus) {
    const Result none = run({"--json", "detcet"});
    EXPECT_EQ(none.status, 2) << show(none);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. It works on the raw text because member order and indentation are part of what is
    // checked.
    EXPECT_EQ(none.out.rfind("{\n  \"format_version\": 2,\n  \"command\": null,\n", 0), 0u)
        << none.out;
    const Result bad = run({"verify", "DOZE16", "IOADDR=0xa20", "IRQ=99", "--json"});
    EXPECT_EQ(bad.status, 2) << show(bad);
    EXPECT_EQ(bad.json()["command"], "verify");
    // The message is compared whole, without the prefix that standard error puts before it.
    EXPECT_EQ(bad.json()["error"]["message"], "IRQ must be 0 to 15, got 99");
    // -q keeps standard output empty also then.
    const Result quiet = run({"verify", "DOZE16", "IOADDR=0xa20", "IRQ=99", "--json", "-q"});
    EXPECT_TRUE(quiet.one_error_line()) << show(quiet);
}

}  // namespace
}  // namespace host_test

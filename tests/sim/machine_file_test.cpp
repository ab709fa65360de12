// Machine description files: every kind of bad file is refused with a message that names the
// file, the place in it and the reason, and leaves the machine in use exactly as it was.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "control.h"
#include "fresh_process.h"
#include "sim/machine_file.h"
#include "temp_files.h"

namespace {

// An empty value means unset on both platforms: the POSIX branch calls unsetenv, and _putenv_s
// removes a variable given an empty string. Callers can pass "" to clear a setting inherited from
// the shell.
void set_variable(const char* name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    if (value.empty()) {
        unsetenv(name);
    } else {
        setenv(name, value.c_str(), 1);
    }
#endif
}

// The text passes through a fixed 256-byte buffer, so a description compared here, file path
// included, has to fit in 255 characters. This is also a platform call: with no bus installed it
// makes the default one, which the DefaultBus tests rely on.
std::string bus_description() {
    char text[256];
    NdBusDescription(text, sizeof text);
    return text;
}

// Reads one byte from bus 0 of interface type 1 and drops the call's status. The value starts at
// 0, which differs from both bytes expected below (0x3C and 0xFF), so a read that stored nothing
// fails the check instead of passing by luck.
uint8_t isa_in(uint32_t port) {
    uint8_t value = 0;
    DetectReadPortUchar(1, 0, port, &value);
    return value;
}

// Returns the loader's status, 0 for success, and overwrites *error even after a good load. The
// buffer begins as "untouched", so a refusal that wrote no message shows up as that word in the
// comparison. Text goes in as pointer and length, which lets the empty description be passed like
// any other.
int load_text(const std::string& text, const char* origin, std::string* error) {
    char buffer[512] = "untouched";
    const int status = NdLoadMachineText(text.data(), text.size(), origin, buffer, sizeof buffer);
    *error = buffer;
    return status;
}

// Holds plain pointers, so a row must be built from string literals or other text that lives until
// the last case has run.
struct BadFile {
    const char* text;
    const char* message;  // the whole message, or its start when it ends in "..."
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in BadFile's namespace. It
// makes a failed case show the description that caused it.
void PrintTo(const BadFile& bad, std::ostream* os) {
    *os << bad.text;
}

class BadMachineFile : public testing::TestWithParam<BadFile> {};

// Loads a good machine, tries the bad text over it, then checks the message and that the first
// machine still answers. The last part looks at both the description and the registers, since a
// loader could keep the name while having already swapped the adapters.
TEST_P(BadMachineFile, IsRefusedWithPlaceAndReasonAndTheOldMachineStays) {
    std::string error;
    ASSERT_EQ(load_text(R"({"name": "first", "adapters": [{"pair": 2, "variant": 2}]})",
                        "first.json", &error),
              0)
        << error;
    ASSERT_EQ(bus_description(), "simulated machine first (first.json)");

    EXPECT_NE(load_text(GetParam().text, "bad.json", &error), 0);
    std::string expected = GetParam().message;
    // A trailing "..." turns the row into a prefix check: "bad.json: not JSON: ..." loses its last
    // 3 characters, and the error must begin with what is left. Rows use it where the rest is the
    // parser's own wording or a long list of keys. Without the dots the whole message must match.
    if (expected.ends_with("...")) {
        expected.resize(expected.size() - 3);
        EXPECT_TRUE(error.starts_with(expected)) << error;
    } else {
        EXPECT_EQ(error, expected);
    }

    EXPECT_EQ(bus_description(), "simulated machine first (first.json)");
    // Still the first machine's Variant 2 register at 0xA51, not half of the bad one.
    DetectWritePortUchar(1, 0, 0xA51, 0x3C);
    // The byte written to 0xA51, the adapter's base plus 1, must read back. 0xA21 is the same
    // position for pair 0, where the first machine has nothing and many rows of the table put an
    // adapter, so 0xFF there shows that none was added.
    EXPECT_EQ(isa_in(0xA51), 0x3C);
    EXPECT_EQ(isa_in(0xA21), 0xFF);
}

// A message about a value gives the origin, a JSON pointer counting adapters from 0, and the
// reason. Some rows turn on arithmetic. A window is 16 ports long, so window_base 0xa3c runs to
// 0xa4b and shares 0xa3c-0xa3f with pair 0's window. 18446744073709551616 and 0x10000000000000000
// are both 2^64, one more than 64 bits hold, and must be refused, not wrapped to 0. A type without
// a variant is checked as variant 4 (DOZE16) or 5 (VODU32). Escaped quotes and a colon inside a
// string value must not be taken for a key.
INSTANTIATE_TEST_SUITE_P(
    Table, BadMachineFile,
    testing::Values(
        BadFile{"{\"adapters\": [", "bad.json: not JSON: parse error at line 1, column 15..."},
        BadFile{"", "bad.json: not JSON: ..."},
        BadFile{"[]", "bad.json: top level: expected an object, got array"},
        BadFile{R"({"adapter": []})", "bad.json: /adapter: unknown key \"adapter\" (allowed: ..."},
        BadFile{R"({"adapters": {}})", "bad.json: /adapters: expected an array, got object"},
        BadFile{R"({"adapters": [{"pair": 0, "variant": 7}]})",
                "bad.json: /adapters/0/variant: unknown variant 7 (allowed: 0, 1, 2, 3, 4, 5)"},
        BadFile{R"({"adapters": [{"pair": 0, "type": "DOZE32"}]})",
                "bad.json: /adapters/0/type: unknown value \"DOZE32\" (allowed: DOZE16, VODU32)"},
        BadFile{R"({"adapters": [{"pair": 0, "type": "DOZE16", "variant": 5}]})",
                "bad.json: /adapters/0/variant: type DOZE16 is built on variants 1-4, not "
                "variant 5"},
        BadFile{R"({"adapters": [{"pair": 0, "type": "VODU32", "variant": 0}]})",
                "bad.json: /adapters/0/variant: type VODU32 is built on variant 5 only, not "
                "variant 0"},
        BadFile{R"({"adapters": [{"pair": 0}]})",
                "bad.json: /adapters/0: give a \"type\" (DOZE16, VODU32) or a \"variant\" (0-5)"},
        BadFile{R"({"adapters": [{"pair": 1, "variant": 1, "irq": 12}]})",
                "bad.json: /adapters/0/irq: variant 1 cannot report IRQ 12 (allowed: 3, 9, 10, "
                "11)"},
        BadFile{R"({"adapters": [{"pair": 1, "variant": 1, "dma": 3}]})",
                "bad.json: /adapters/0/dma: variant 1 cannot report DMA 3 (allowed: 0, 5, 6, 7)"},
        BadFile{R"({"adapters": [{"pair": 1, "variant": 3, "dma": 5}]})",
                "bad.json: /adapters/0/dma: variant 3 cannot report DMA 5 (allowed: 0)"},
        BadFile{R"({"adapters": [{"pair": 1, "type": "DOZE16", "dma": 255}]})",
                "bad.json: /adapters/0/dma: variant 4 cannot report DMA 255 (allowed: 0, 1, 3, "
                "5, 6, 7)"},
        BadFile{R"({"adapters": [{"pair": 1, "type": "VODU32", "irq": 12}]})",
                "bad.json: /adapters/0/irq: variant 5 cannot report IRQ 12 (allowed: 3, 5, 7, 9, "
                "10, 11, 14, 15)"},
        BadFile{R"({"adapters": [{"pair": 1, "variant": 0, "irq": 3}]})",
                "bad.json: /adapters/0/irq: variant 0 reports no IRQ (leave irq out)"},
        BadFile{R"({"adapters": [{"pair": 1, "variant": 4, "irq": "ten"}]})",
                "bad.json: /adapters/0/irq: \"ten\" is not a number (decimal, or hexadecimal "
                "\"0x...\")"},
        BadFile{R"({"adapters": [{"pair": 1, "variant": 4, "irq": 300}]})",
                "bad.json: /adapters/0/irq: must be 0 to 255, got 300"},
        BadFile{R"({"adapters": [{"pair": 8, "variant": 4}]})",
                "bad.json: /adapters/0/pair: must be 0 to 7, got 8"},
        // However a number out of range is written, it is refused in the one form.
        BadFile{R"({"adapters": [{"pair": 1, "variant": 4, "irq": 1e400}]})",
                "bad.json: /adapters/0/irq: must be 0 to 255, got 1e400"},
        BadFile{R"({"adapters": [{"pair": 1, "variant": 4, "irq": -1e400}]})",
                "bad.json: /adapters/0/irq: must be 0 to 255, got -1e400"},
        BadFile{R"({"adapters": [{"pair": 1, "variant": 4, "dma": 18446744073709551616}]})",
                "bad.json: /adapters/0/dma: must be 0 to 255, got 18446744073709551616"},
        // A number with a decimal point is no whole number, even when its value is one.
        BadFile{R"({"adapters": [{"pair": 1, "variant": 4, "irq": 10.5}]})",
                "bad.json: /adapters/0/irq: must be a whole number, 0 to 255, written without a "
                "decimal point, got 10.5"},
        BadFile{R"({"adapters": [{"pair": 1, "variant": 4, "irq": 10.0}]})",
                "bad.json: /adapters/0/irq: must be a whole number, 0 to 255, written without a "
                "decimal point, got 10.0"},
        BadFile{R"({"ports_in_use": [{"start": 1.5e3, "length": 1}]})",
                "bad.json: /ports_in_use/0/start: must be a whole number, 0 to 0xffffffff, "
                "written without a decimal point, got 1.5e3"},
        BadFile{R"({"ports_in_use": [{"start": -1, "length": 1}]})",
                "bad.json: /ports_in_use/0/start: must be 0 to 0xffffffff, got -1"},
        BadFile{R"({"ports_in_use": [{"start": "0x10000000000000000", "length": 1}]})",
                "bad.json: /ports_in_use/0/start: must be 0 to 0xffffffff, got "
                "0x10000000000000000"},
        BadFile{R"({"ports_in_use": [{"start": "99999999999999999999", "length": 1}]})",
                "bad.json: /ports_in_use/0/start: must be 0 to 0xffffffff, got "
                "99999999999999999999"},
        BadFile{R"({"bus": {"number": 1e400}, "description": "1e400"})",
                "bad.json: /bus/number: must be 0 to 0xffffffff, got 1e400"},
        BadFile{R"({"name": 1e400})", "bad.json: /name: expected a string, got number"},
        // A key given twice in one object, named with its line.
        BadFile{R"({"name": "a", "name": "b"})",
                "bad.json: line 1: key \"name\" is given twice in one object"},
        BadFile{"{\"adapters\": [\n  {\"pair\": 1, \"variant\": 4,\n   \"irq\": 5, \"irq\": 3}]}",
                "bad.json: line 3: key \"irq\" is given twice in one object"},
        BadFile{"{\"description\": \"a \\\"quoted\\\": name\",\n \"description\": \"\"}",
                "bad.json: line 2: key \"description\" is given twice in one object"},
        BadFile{R"({"adapters": [{"pair": 1, "variant": 4, "irg": 3}]})",
                "bad.json: /adapters/0/irg: unknown key \"irg\" (allowed: pair, io_base, ..."},
        BadFile{R"({"adapters": [{"variant": 4}]})",
                "bad.json: /adapters/0: give either \"pair\" (0-7) or \"io_base\", not neither"},
        BadFile{R"({"adapters": [{"pair": 0, "io_base": "0xa20", "variant": 4}]})",
                "bad.json: /adapters/0: give either \"pair\" (0-7) or \"io_base\", not both"},
        BadFile{R"({"adapters": [{"io_base": "0x300", "variant": 4}]})",
                "bad.json: /adapters/0/io_base: 0x300 is no candidate first base (0xa20, "
                "0xa24, 0xa50, 0xa54, 0x1a20, 0x1a24, 0x1a50, 0x1a54); give \"window_base\" "
                "as well"},
        BadFile{R"({"adapters": [{"pair": 0, "variant": 4}, {"io_base": "0xa20", "variant": 5}]})",
                "bad.json: /adapters/1: ports 0xa20-0xa23 (controller of adapter 1) overlap "
                "ports 0xa20-0xa23 (controller of adapter 0)"},
        BadFile{R"({"adapters": [{"pair": 0, "variant": 4},
                                 {"io_base": "0x300", "window_base": "0xa3c", "variant": 5}]})",
                "bad.json: /adapters/1: ports 0xa3c-0xa4b (window of adapter 1) overlap ports "
                "0xa30-0xa3f (window of adapter 0)"},
        BadFile{R"({"adapters": [{"pair": 0, "variant": 4, "window_base": "0xa22"}]})",
                "bad.json: /adapters/0: ports 0xa22-0xa31 (window of adapter 0) overlap ports "
                "0xa20-0xa23 (controller of adapter 0)"},
        BadFile{R"({"adapters": [{"pair": 0, "variant": 2, "dma_disabled_by_window": true}]})",
                "bad.json: /adapters/0/dma_disabled_by_window: only variant 1 takes its DMA "
                "channel off through the window, not variant 2"},
        BadFile{R"({"adapters": [{"pair": 0, "variant": 1, "dma_disabled_by_window": true,
                                  "dma": 6}]})",
                "bad.json: /adapters/0/dma: a DMA channel disabled through the window reports "
                "DMA 0, not 6"},
        BadFile{R"({"adapters": [{"pair": 0, "variant": 5, "config_select": "register0"}]})",
                "bad.json: /adapters/0/config_select: only variant 4 has \"config_select\", not "
                "variant 5"},
        BadFile{R"({"bus": {"type": "pci"}})",
                "bad.json: /bus/type: unknown value \"pci\" (allowed: isa, eisa)"},
        BadFile{R"({"ports_in_use": [{"start": "0xa20", "length": 0}]})",
                "bad.json: /ports_in_use/0/length: a range in use needs a length of 1 or more"},
        BadFile{R"({"resources_held": [{"kind": 1, "start": "0x300"}]})",
                "bad.json: /resources_held/0: no \"length\" given"},
        BadFile{R"({"claims": {"refuse_status": 0}})",
                "bad.json: /claims/refuse_status: 0 is the status of a granted claim; leave "
                "refuse_status out"}));

TEST(MachineFile, MissingFileNamesThePathAndKeepsTheMachine) {
    // Installed first so that the description has a known value to be compared with after the
    // refusal.
    NdUseBuiltinMachine();
    char error[256];
    EXPECT_NE(NdLoadMachineFile("/no/such/machine.json", error, sizeof error), 0);
    // The reason after the path is the system's text for ENOENT as Linux words it; a platform with
    // other wording would fail this comparison.
    EXPECT_STREQ(error,
                 "cannot read machine file /no/such/machine.json: No such file or directory");
    EXPECT_EQ(bus_description(), "simulated machine builtin");
}

// A directory opens on Linux and then fails to read; it must not pass for an empty description.
TEST(MachineFile, DirectoryIsRefusedAsADirectoryAndKeepsTheMachine) {
    NdUseBuiltinMachine();
    char error[512];
    EXPECT_NE(NdLoadMachineFile(TARQDET_EXAMPLES_DIR, error, sizeof error), 0);
    EXPECT_EQ(std::string(error), "cannot read machine file " + std::string(TARQDET_EXAMPLES_DIR) +
                                      ": it is a directory");
    EXPECT_EQ(bus_description(), "simulated machine builtin");
}

// The same key in two objects is no repetition.
TEST(MachineFile, TheSameKeyInTwoObjectsIsAllowed) {
    std::string error;
    // Three objects here each hold a "comment": the top level and both adapters. The repetition
    // check must therefore keep an outer object's keys apart from those of the objects inside it,
    // and start afresh for each adapter.
    EXPECT_EQ(load_text(R"({"comment": "x", "adapters": [{"pair": 1, "variant": 4, "comment": "y"},
                           {"pair": 2, "variant": 4, "comment": "z"}]})",
                        "two.json", &error),
              0)
        << error;
}

#if !defined(_WIN32)
// Only a regular file of at most 16 MiB is read: a FIFO is refused at once, not waited on.
TEST(MachineFile, OnlyRegularFilesWithinTheCapAreRead) {
    tarqdet_test::TempDir dir;
    const std::string fifo = dir.file("fifo.json");
    // Nobody opens this FIFO for writing, so a loader that opened it in the ordinary blocking way
    // would wait forever: the failure would be a hanging test, not a failed comparison.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The wrapping adds 19 bytes to 16777216 x's, giving 16777235 bytes, just over the cap. The
    // text is valid JSON with an allowed key, so size alone can be the ground for refusal.
    std::string large_text = R"({"description": ")" + std::string(size_t{16} << 20, 'x') + "\"}";
    const std::string large = dir.put("large.json", large_text);
    // /dev/zero never reaches end of file, and Linux gives its size as 0, so a check of the
    // reported size alone would let it through and the read would not end.
    const struct {
        std::string path;
        std::string message;
    } cases[] = {
        {fifo, "cannot read machine file " + fifo + ": it is a FIFO, not a regular file"},
        {large, "cannot read machine file " + large + ": it is " +
                    std::to_string(large_text.size()) + " bytes, more than the limit of 16 MiB"},
        {"/dev/zero",
         "cannot read machine file /dev/zero: it is a character device, not a "
         "regular file"},
    };
    for (const auto& c : cases) {
        // Reinstalled for each case, so a case that wrongly replaced the machine cannot make the
        // next one fail as well.
        NdUseBuiltinMachine();
        char message[512];
        EXPECT_NE(NdLoadMachineFile(c.path.c_str(), message, sizeof message), 0);
        EXPECT_EQ(std::string(message), c.message);
        EXPECT_EQ(bus_description(), "simulated machine builtin");
    }
}
#endif

TEST(MachineFile, NumbersMayBeHexOrDecimalStrings) {
    // Checks the parsed values themselves, with no port access. A string may hold hexadecimal with
    // 0x, capital digits included, or decimal: "12" is 12 and "0x10" is 16. The bare JSON number
    // 2640 is decimal, the same port as 0xA50.
    const auto spec = netdtect::sim::parse_machine(
        R"({"adapters": [{"io_base": "0x1A54", "variant": 4, "irq": "12", "dma": 1}],
            "ports_in_use": [{"start": 2640, "length": "0x10"}]})",
        "numbers");
    ASSERT_EQ(spec.adapters.size(), 1u);
    EXPECT_EQ(spec.adapters[0].io_base, 0x1A54u);
    // No window_base was given. Since 0x1A54 is one of the candidate first bases, the parser fills
    // in the window that goes with it.
    EXPECT_EQ(spec.adapters[0].window_base, 0x1A70u) << "the window of the candidate pair";
    EXPECT_EQ(spec.adapters[0].controller.irq, 12u);
    EXPECT_EQ(spec.ports_in_use[0].start, 2640u);
    EXPECT_EQ(spec.ports_in_use[0].length, 16u);
}

TEST(MachineFile, EveryExampleLoads) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(TARQDET_EXAMPLES_DIR)) {
        if (entry.path().extension() != ".json") {
            continue;
        }
        char error[512];
        const std::string path = entry.path().string();
        EXPECT_EQ(NdLoadMachineFile(path.c_str(), error, sizeof error), 0) << error;
        const std::string name = entry.path().stem().string();
        // The name inside the JSON has to equal the file's stem: eisa.json must carry the name
        // "eisa". The DefaultBus test that loads that example depends on this too.
        EXPECT_EQ(bus_description(), "simulated machine " + name + " (" + path + ")")
            << "an example's name should be its file name";
        ++count;
    }
    // Guards against an empty or wrong examples directory, where the loop would check nothing and
    // the test would pass.
    EXPECT_GE(count, 4);
}

// The built-in machine, as the shared machine-file agreement lists it.
TEST(BuiltinMachine, IsTheAgreedMachine) {
    const auto machine = netdtect::sim::make_builtin_machine();
    const auto& spec = machine->spec();
    EXPECT_EQ(machine->description(), "simulated machine builtin");
    EXPECT_EQ(spec.interface_type, 1u);
    EXPECT_EQ(spec.bus_number, 0u);
    struct Expected {
        uint32_t io_base, window_base;
        int variant;
        uint32_t irq, dma;
    };
    // Rows follow the order of the description's adapters, which are pairs 0, 1, 3 and 6. Index i
    // must address the same adapter in spec.adapters and in controller(i): the loop takes the
    // addresses from the one and variant, IRQ and DMA from the other.
    const Expected expected[] = {{0xA20, 0xA30, 4, 10, 5},
                                 {0xA24, 0xA40, 5, 11, 3},
                                 {0xA54, 0xA70, 1, 3, 6},
                                 {0x1A50, 0x1A60, 5, 15, 255}};
    ASSERT_EQ(spec.adapters.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(spec.adapters[i].io_base, expected[i].io_base) << i;
        EXPECT_EQ(spec.adapters[i].window_base, expected[i].window_base) << i;
        auto& controller = const_cast<netdtect::sim::Machine&>(*machine).controller(i);
        EXPECT_EQ(controller.variant(), expected[i].variant) << i;
        EXPECT_EQ(controller.irq(), expected[i].irq) << i;
        EXPECT_EQ(controller.dma(), expected[i].dma) << i;
    }
    // 0x1A70 to 0x1A7F is the window that goes with first base 0x1A54, a pair with no adapter in
    // the table above. The probe test for this machine expects that pair to stay silent.
    ASSERT_EQ(spec.ports_in_use.size(), 1u);
    EXPECT_EQ(spec.ports_in_use[0].start, 0x1A70u);
    EXPECT_EQ(spec.ports_in_use[0].length, 16u);
    EXPECT_EQ(spec.ports_in_use[0].owner, "another driver");
    ASSERT_EQ(spec.resources_held.size(), 1u);
    const auto& held = spec.resources_held[0];
    EXPECT_EQ(held.interface_type, 1u);
    EXPECT_EQ(held.bus_number, 0u);
    EXPECT_EQ(held.kind, 1u);
    EXPECT_EQ(held.start, 0x300u);
    EXPECT_EQ(held.length, 32u);
    EXPECT_EQ(held.owner, "another driver");
    EXPECT_FALSE(spec.refuse_status);
}

// ---- The default bus and NETDTECT_MACHINE.  The default bus is made once per process, by the
// first platform call that finds no bus installed, and nothing undoes it; so each test runs in a
// fresh process, where its own call is the first.

TEST(DefaultBus, IsTheBuiltinMachineWithoutTheVariable) {
    tarqdet_test::in_fresh_process([] {
        // Clears any value from the environment the tests were started in. The next line is then
        // the first platform call and settles the bus.
        set_variable("NETDTECT_MACHINE", "");
        EXPECT_EQ(bus_description(), "simulated machine builtin");
    });
}

TEST(DefaultBus, IsTheNamedMachineFile) {
    tarqdet_test::in_fresh_process([] {
        const std::string path = std::string(TARQDET_EXAMPLES_DIR) + "/eisa.json";
        // The variable must be set before the first platform call; once the default bus exists, a
        // later change would have no effect.
        set_variable("NETDTECT_MACHINE", path);
        EXPECT_EQ(bus_description(), "simulated machine eisa (" + path + ")");
    });
}

TEST(DefaultBus, IsEmptyWithOneLineOnStderrWhenTheFileIsBad) {
    tarqdet_test::in_fresh_process([] {
        const tarqdet_test::TempDir dir;
        const std::string path =
            dir.put("netdtect-bad-machine.json", R"({"adapters": [{"pair": 0, "variant": 9}]})");
        set_variable("NETDTECT_MACHINE", path);
        // Capture has to start before bus_description, because that call is what loads the file
        // and prints the complaint. Comparing the whole captured text then proves that one line
        // was printed and nothing else.
        testing::internal::CaptureStderr();
        const std::string description = bus_description();
        const std::string printed = testing::internal::GetCapturedStderr();
        // A bad file does not fall back to the built-in machine, so a mistyped setting cannot make
        // adapters appear that nobody asked for.
        EXPECT_EQ(description, "empty bus");
        EXPECT_EQ(printed, "netdtect: NETDTECT_MACHINE: " + path +
                               ": /adapters/0/variant: unknown variant 9 (allowed: 0, 1, 2, 3, "
                               "4, 5); using an empty bus\n");
    });
}

}  // namespace

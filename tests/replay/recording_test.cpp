// The reader of recordings: what it reads back from the trace's own lines, and the one line it
// gives, with the line number, for every way a recording can be damaged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recording.h"
#include "trace.h"

using netdtect::parse_recording;
using netdtect::RecordedCall;
using netdtect::Recording;
using netdtect::Trace;

namespace {

// Returns the message of the netdtect::Error that parsing must raise, after checking that its kind
// is Content and that it carries the name given to the parser. The caller compares the full
// message, so a text refused for a different reason still fails the test. An exception of another
// type is not caught here.
std::string parse_error(const std::string& text) {
    try {
        parse_recording(text, "x.rec");
    } catch (const netdtect::Error& error) {
        EXPECT_EQ(error.kind(), netdtect::ErrorKind::Content) << text;
        EXPECT_EQ(error.path(), "x.rec") << text;
        return error.what();
    }
    // Reached only when nothing was thrown. A function that returns a value cannot use the fatal
    // ASSERT macros, so the failure is recorded and "unset" is returned, which equals none of the
    // expected messages and makes the caller's comparison fail as well.
    ADD_FAILURE() << "read as a recording: " << text;
    return "unset";
}

// Parses a text that must be good. On an error it records a failure with the parser's message and
// returns an empty Recording, so the test goes on; a caller must assert a list's size before it
// indexes into it.
Recording parse_ok(const std::string& text) {
    try {
        return parse_recording(text, "x.rec");
    } catch (const netdtect::Error& error) {
        ADD_FAILURE() << error.what();
        return Recording{};
    }
}

constexpr const char* kHeader = "tarqdet-recording 1 bus 1/0 producer test\n";

}  // namespace

// Every kind of call goes through the trace's text and comes back with the same fields, so that
// a trace with a header in front is a recording.
TEST(Recording, ReadsBackWhatTheTraceWrites) {
    Trace trace;
    // The arguments are kind, interface type, bus number, port, value and status. For a usage
    // check the value is the length of the range, for a read or write it is the byte.
    trace.add(ND_CALL_USAGE, 1, 0, 0x0A20, 4, 0);
    trace.add(ND_CALL_USAGE, 2, 0x1F, 0x1A70, 16, 0xC0000018);
    // A holder belongs to the entry added just before it, here index 1, so this call must directly
    // follow the refused usage check. The name has a '#' and brackets on purpose, since both mean
    // something elsewhere in a recording line.
    trace.hold({0x1A70, 0x1A7F, "a sound card #2 [left]"});
    trace.add(ND_CALL_READ, 1, 0, 0x0A30, 0xA5, 0);
    // The highest port a 32-bit field can hold, with a failing status. A failed read still keeps
    // its byte, so value and status have to survive independently of each other.
    trace.add(ND_CALL_READ, 1, 0, 0xFFFFFFFF, 0xFF, 0x1E);
    trace.add(ND_CALL_WRITE, 1, 0, 0x0A31, 0x00, 0);
    // The two records differ in bus, start, length and attributes, so a reader that mixed up
    // records or fields would be noticed.
    const NdResourceRecord records[] = {{1, 0, 1, 0x0A20, 4, 0}, {2, 3, 1, 0x1A30, 0x10, 0x7}};
    trace.add_claim(records, 0xC0000018);
    trace.hold({0x1A30, 0x1A3F, "tab\there"});
    // A claim of no records is a valid call and must come back as one with an empty list, not be
    // dropped.
    trace.add_claim({}, 0);

    // The header comes without a newline, so one is added before the first call. Its bus, 2/0x1f,
    // differs from the 1/0 of most calls: the header's bus and a call's bus are read separately
    // and need not agree.
    const Recording r =
        parse_ok(netdtect::format_recording_header(2, 0x1F, "tarqdet  on machine X") + "\n" +
                 trace.format());
    EXPECT_EQ(r.interface_type, 2u);
    EXPECT_EQ(r.bus_number, 0x1Fu);
    EXPECT_EQ(r.producer, "tarqdet  on machine X");
    // This has to be fatal: after a failed parse the list of calls is empty and the loop and the
    // indexed checks below would read past its end.
    ASSERT_EQ(r.calls.size(), trace.entries().size());
    EXPECT_EQ(r.end_line, 9u);
    for (size_t i = 0; i < r.calls.size(); ++i) {
        const NdTraceEntry& e = trace.entries()[i];
        const RecordedCall& c = r.calls[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(c.line, i + 2);
        EXPECT_EQ(c.kind, e.Kind);
        EXPECT_EQ(c.status, e.Status);
        EXPECT_EQ(c.value, e.Value);
        // A claim line gives a bus for each record and none for the call, and it has no port, so
        // these three fields are compared for the other kinds only.
        if (e.Kind != ND_CALL_CLAIM) {
            EXPECT_EQ(c.interface_type, e.InterfaceType);
            EXPECT_EQ(c.bus_number, e.BusNumber);
            EXPECT_EQ(c.port, e.Port);
        }
        // The line reads back to the very same text.
        EXPECT_EQ(netdtect::format_recorded_line(c),
                  Trace::format_entry(e, trace.records(), trace.holder_at(i)));
        EXPECT_EQ(c.holder.has_value(), trace.holder_at(i) != nullptr);
    }
    // A holder's name is the rest of the line, with what a recording cannot hold replaced.
    ASSERT_TRUE(r.calls[1].holder);
    EXPECT_EQ(r.calls[1].holder->first, 0x1A70u);
    EXPECT_EQ(r.calls[1].holder->last, 0x1A7Fu);
    // The '#' would start a comment when read back, so it becomes '_'; brackets are harmless in
    // the last field and stay. This replacement loses the original character, unlike the escapes
    // used for the producer.
    EXPECT_EQ(r.calls[1].holder->owner, "a sound card _2 [left]");
    ASSERT_TRUE(r.calls[5].holder);
    EXPECT_EQ(r.calls[5].holder->owner, "tab_here");
    ASSERT_EQ(r.calls[5].records.size(), 2u);
    EXPECT_EQ(r.calls[5].records[1].BusNumber, 3u);
    EXPECT_EQ(r.calls[5].records[1].Start, 0x1A30u);
    EXPECT_EQ(r.calls[5].records[1].Attributes, 7u);
    EXPECT_TRUE(r.calls[6].records.empty());
}

// Pins the exact text, which the round trip above cannot do, since writer and reader could change
// together. "read" is followed by two spaces to line up with "usage" and "write", a call's port is
// padded to four digits, and a claim's start is not.
TEST(Recording, TraceLinesAreMeantForPeopleToo) {
    Trace trace;
    trace.add(ND_CALL_USAGE, 1, 0, 0x0A20, 4, 0);
    trace.add(ND_CALL_READ, 1, 0, 0x0A30, 0x5A, 0);
    trace.add(ND_CALL_WRITE, 1, 0, 0x0A31, 0x07, 0);
    const NdResourceRecord record{1, 0, 1, 0x0A20, 4, 0};
    trace.add_claim({&record, 1}, 0);
    EXPECT_EQ(trace.format(),
              "usage bus 1/0 port 0x0a20 length 0x4 -> free status 0x0\n"
              "read  bus 1/0 port 0x0a30 -> 0x5a status 0x0\n"
              "write bus 1/0 port 0x0a31 <- 0x07 status 0x0\n"
              "claim records 0x1 [1/0 kind 0x1 start 0xa20 length 0x4 attr 0x0] status 0x0\n"
              "end calls 0x4\n");
}

// Numbers are hexadecimal with or without a prefix in either case, so "A20" is 0x0a20. Tabs
// separate words and a carriage return before the newline is ignored.
TEST(Recording, TakesCommentsBlankLinesAndLooseSpelling) {
    const Recording r = parse_ok(
        "# sent in by a user\n"
        "\n"
        "tarqdet-recording 0x1 bus 1/0 producer a b  c   # trailing comment\r\n"
        "   # indented comment\n"
        "usage bus 1/0 port A20 length 4 -> free status 0\r\n"
        "read\tbus 0x1/0x0 port 0X0A30 -> 0XfF status 0  # the window floats\n"
        "end calls 2\n"
        "# after the end\n");
    // Spaces inside the producer are kept, both of them between b and c, while those before the
    // trailing comment are cut off with it.
    EXPECT_EQ(r.producer, "a b  c");
    ASSERT_EQ(r.calls.size(), 2u);
    EXPECT_EQ(r.calls[0].line, 5u);
    EXPECT_EQ(r.calls[0].port, 0x0A20u);
    EXPECT_EQ(r.calls[1].line, 6u);
    EXPECT_EQ(r.calls[1].value, 0xFFu);
    EXPECT_EQ(r.end_line, 7u);
}

// The text after "producer" may be empty, but the word itself may not be missing; the damaged
// recordings below include a header without it.
TEST(Recording, AHeaderWithoutProducerTextAndNoCalls) {
    const Recording r = parse_ok("tarqdet-recording 1 bus 2/0 producer\nend calls 0\n");
    EXPECT_EQ(r.producer, "");
    EXPECT_TRUE(r.calls.empty());
}

// What the header line cannot hold as itself is written escaped, and read back exactly.
TEST(Recording, TheProducerRoundTripsExactly) {
    // Each producer with the form it must take in the header. An escape is exactly two hexadecimal
    // digits, so "#3" becomes "\x233" and the last 3 is plain text. Backslashes are doubled, or
    // the "\x41" of a file name would read back as the letter A. Spaces at the ends are escaped
    // because the reader trims the line's text.
    const struct {
        std::string producer;
        std::string written;
    } cases[] = {
        {"file #3\tnew\nline", "file \\x233\\x09new\\x0aline"},
        {"del\x7f and cr\r", "del\\x7f and cr\\x0d"},
        {"C:\\machines\\x41.json", "C:\\\\machines\\\\x41.json"},
        {" spaces at the ends ", "\\x20spaces at the ends\\x20"},
        {std::string("nul\0inside", 10), "nul\\x00inside"},
        {"plain", "plain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        const std::string header = netdtect::format_recording_header(1, 0, c.producer);
        EXPECT_EQ(header, "tarqdet-recording 1 bus 1/0 producer " + c.written);
        // Checked in both directions: the written form above against the fixed text, then the
        // parsed form against the original.
        EXPECT_EQ(parse_ok(header + "\nend calls 0\n").producer, c.producer);
    }
    // A backslash that starts no escape, as older recordings wrote it, stays as it stands.
    EXPECT_EQ(parse_ok("tarqdet-recording 1 bus 1/0 producer C:\\tmp\\xyz\nend calls 0\n").producer,
              "C:\\tmp\\xyz");
}

// Version 2: the program and the command that ran, which a replay repeats by itself.
TEST(Recording, VersionTwoNamesTheProgramAndTheCommand) {
    // Giving a program and a command makes the header version 2, where the shorter call above
    // wrote version 1. The spaces around the program text are trimmed, not escaped.
    const std::string header = netdtect::format_recording_header(
        2, 0, "simulated machine eisa", " tarqdet 1.0.0 ",
        {"verify", "DOZE16", "IOADDR=0xa20", "IRQ=1 0", "", "#x", "[a\\b]"});
    // A word keeps its spaces, '#', brackets and backslashes escaped, and reads back as it was;
    // an empty word, which the line cannot hold, is written "_".
    EXPECT_EQ(header,
              "tarqdet-recording 2 bus 2/0 producer simulated machine eisa\n"
              "program tarqdet 1.0.0\n"
              "command verify DOZE16 IOADDR=0xa20 IRQ=1\\x200 _ \\x23x \\x5ba\\\\b\\x5d");
    const Recording r = parse_ok(header + "\n# a comment\nend calls 0\n");
    EXPECT_EQ(r.version, 2u);
    EXPECT_EQ(r.interface_type, 2u);
    EXPECT_EQ(r.program, "tarqdet 1.0.0");
    // The empty word comes back as "_", so a replay cannot tell it from a word that really was
    // "_". The other words are restored exactly.
    EXPECT_EQ(r.command, (std::vector<std::string>{"verify", "DOZE16", "IOADDR=0xa20", "IRQ=1 0",
                                                   "_", "#x", "[a\\b]"}));
    // Version 1 has neither.
    const Recording old = parse_ok("tarqdet-recording 1 bus 1/0 producer x\nend calls 0\n");
    EXPECT_EQ(old.version, 1u);
    EXPECT_TRUE(old.program.empty());
    EXPECT_TRUE(old.command.empty());
}

// Version 3: what the bus knew to be held, which a replay checks the adapters against.  Owners
// and sources with spaces, '#' and backslashes read back exactly; a kind the lines do not name
// (memory) is left out.
TEST(Recording, VersionThreeCarriesTheHolders) {
    // The fields are kind, first, last, depth, owner and source. The entry of a kind that is not
    // written stands last, so that the three read back keep the same indexes as in this list.
    const std::vector<netdtect::HeldResource> held = {
        {ND_HELD_INTERRUPT, 10, 10, 0, "eth0", "/proc/interrupts"},
        {ND_HELD_DMA, 3, 3, 0, "parport0 #1 \\x", "/proc/my dma"},
        {ND_HELD_PORTS, 0x1A54, 0x1A57, 1, "pnp 00:05", "/proc/ioports"},
        {3, 0xD0000, 0xD0FFF, 0, "memory is not written", "x"},
    };
    // A list of holders raises the version to 3. The source is a single word followed by "by", so
    // its spaces are escaped as "\x20"; the owner runs to the end of the line and keeps its
    // spaces.
    const std::string header =
        netdtect::format_recording_header(1, 0, "m", "tarqdet 1.0.0", {"detect"}, held);
    EXPECT_EQ(header,
              "tarqdet-recording 3 bus 1/0 producer m\nprogram tarqdet 1.0.0\ncommand detect\n"
              "held irq 0xa-0xa depth 0x0 source /proc/interrupts by eth0\n"
              "held dma 0x3-0x3 depth 0x0 source /proc/my\\x20dma by parport0 \\x231 \\\\x\n"
              "held ports 0x1a54-0x1a57 depth 0x1 source /proc/ioports by pnp 00:05");
    const Recording r = parse_ok(header + "\nend calls 0\n");
    EXPECT_EQ(r.version, 3u);
    ASSERT_EQ(r.held.size(), 3u);
    for (size_t i = 0; i < r.held.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.held[i].kind, held[i].kind);
        EXPECT_EQ(r.held[i].first, held[i].first);
        EXPECT_EQ(r.held[i].last, held[i].last);
        EXPECT_EQ(r.held[i].depth, held[i].depth);
        EXPECT_EQ(r.held[i].owner, held[i].owner);
        EXPECT_EQ(r.held[i].source, held[i].source);
    }
    // Versions 1 and 2 carry none, and have no such lines.
    EXPECT_TRUE(parse_ok("tarqdet-recording 2 bus 1/0 producer x\ncommand detect\nend calls 0\n")
                    .held.empty());
    const std::string v3 = "tarqdet-recording 3 bus 1/0 producer x\ncommand detect\n";
    struct Case {
        std::string text;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"tarqdet-recording 2 bus 1/0 producer x\ncommand detect\nheld irq 0x9-0x9 depth 0x0 "
         "source s by y\nend calls 0\n",
         "x.rec:3: unknown call `held` (expected read, write, usage, claim or end)"},
        {v3 + "held memory 0x9-0x9 depth 0x0 source s by y\nend calls 0\n",
         "x.rec:3: expected ports, irq or dma, found `memory` (form: `held ports|irq|dma "
         "FIRST-LAST depth DEPTH source SOURCE by OWNER`)"},
        {v3 + "held irq 0x9-0x8 depth 0x0 source s by y\nend calls 0\n",
         "x.rec:3: the range held 0x9-0x8 ends before it starts"},
        {v3 + "held irq 0x9-0x9 depth 0x0 source s by \nend calls 0\n",
         "x.rec:3: `held` names no owner after `by` (form: `held ports|irq|dma FIRST-LAST depth "
         "DEPTH source SOURCE by OWNER`)"},
        {v3 + "usage bus 1/0 port 0x0a20 length 0x4 -> free status 0x0\nheld irq 0x9-0x9 depth "
              "0x0 source s by y\nend calls 1\n",
         "x.rec:4: unknown call `held` (expected read, write, usage, claim or end)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_error(c.text), c.message);
    }
}

// Each damaged recording, and the one line that names the file, the line and the fault.
TEST(Recording, RefusesDamagedRecordingsWithTheLine) {
    // A std::string rather than the plain pointer, so that the cases can join it to string
    // literals with +.
    const std::string h = kHeader;
    const std::string u = "usage bus 1/0 port 0x0a20 length 0x4 -> free status 0x0\n";
    struct Case {
        std::string text;
        // An empty message marks a text that must be accepted.
        std::string message;
    };
    // Many cases sit just past a limit: 0x100 for a byte, 0x100000000 for a port. Bus number
    // 123456789 is refused because it is read as hexadecimal, and nine such digits exceed 32 bits.
    // Others come in pairs that differ only in the final newline: a bare "0x" at the very end may
    // be a number cut short and is called truncated, while the same "0x" in a finished line is
    // simply not a number.
    const std::vector<Case> cases = {
        {"", "x.rec:1: empty: no recording header"},
        {"# only a comment\n\n", "x.rec:2: empty: no recording header"},
        {"usage bus 1/0 port 0x0a20 length 0x4 -> free status 0x0\n",
         "x.rec:1: not a recording: expected the header `tarqdet-recording VERSION bus "
         "TYPE/NUMBER producer TEXT`, found `usage`"},
        {"tarqdet-recording 4 bus 1/0 producer x\nend calls 0\n",
         "x.rec:1: unknown recording format version 0x4 (this build reads versions 0x1, 0x2 and "
         "0x3)"},
        // Version 2 names its command before the first call, once; version 1 has no such lines.
        {"tarqdet-recording 2 bus 1/0 producer x\n" + u + "end calls 1\n",
         "x.rec:2: a recording of version 0x2 names its command before the first call (form: "
         "`command WORD...`)"},
        {"tarqdet-recording 2 bus 1/0 producer x\ncommand detect\ncommand detect\nend calls 0\n",
         "x.rec:3: a second `command` line"},
        {"tarqdet-recording 2 bus 1/0 producer x\ncommand detect\nmachine none\nmachine 1/0\n"
         "end calls 0\n",
         "x.rec:4: a second `machine` line"},
        {"tarqdet-recording 2 bus 1/0 producer x\ncommand detect\nmachine isa\nend calls 0\n",
         "x.rec:3: expected the bus as TYPE/NUMBER, found `isa` (form: `machine "
         "TYPE/NUMBER|none`)"},
        {"tarqdet-recording 2 bus 1/0 producer x\ncommand detect\nmachine none 1/0\n"
         "end calls 0\n",
         "x.rec:3: unexpected `1/0` (form: `machine TYPE/NUMBER|none`)"},
        {"tarqdet-recording 2 bus 1/0 producer x\ncommand\nend calls 0\n",
         "x.rec:2: the `command` line names no command (form: `command WORD...`)"},
        {"tarqdet-recording 2 bus 1/0 producer x\nprogram tarqdet 1.0.0\n",
         "x.rec:2: truncated: the recording stops in its header"},
        {"tarqdet-recording 2 bus 1/0 producer x\ncommand detect\n" + u +
             "program tarqdet\nend calls 1\n",
         "x.rec:4: unknown call `program` (expected read, write, usage, claim or end)"},
        {h + "command detect\nend calls 0\n",
         "x.rec:2: unknown call `command` (expected read, write, usage, claim or end)"},
        {"tarqdet-recording 1 bus 1 producer x\n",
         "x.rec:1: expected the bus as TYPE/NUMBER, found `1` (form: `tarqdet-recording "
         "VERSION bus TYPE/NUMBER producer TEXT`)"},
        {"tarqdet-recording 1 bus 1/0\n",
         "x.rec:1: expected `producer` at the end of the line (form: `tarqdet-recording "
         "VERSION bus TYPE/NUMBER producer TEXT`)"},
        // Truncated: cut after a whole line, or in the middle of one.
        {h + u, "x.rec:2: truncated: the recording stops without its `end calls COUNT` line"},
        {h + u + "read  bus 1/0 port 0x0a",
         "x.rec:3: truncated in the middle of the line: expected `->` at the end of the line "
         "(form: `read bus TYPE/NUMBER port PORT -> BYTE status STATUS`)"},
        // A last line without its newline reads as if it had one: whole, it is taken or
        // refused for what it says; only one that stops short is called truncated.
        {h + u + "end calls 1", ""},
        {h + u + "peek bus 1/0 port 0x10 -> 0x1 status 0",
         "x.rec:3: unknown call `peek` (expected read, write, usage, claim or end)"},
        {h + u + "read  bus 1/0 port 0xa30 -> 0x1 status 0x0 extra",
         "x.rec:3: unexpected `extra` (form: `read bus TYPE/NUMBER port PORT -> BYTE "
         "status STATUS`)"},
        {h + u + "read  bus 1/0 port 0xa30 -> 0x1 status 0x",
         "x.rec:3: truncated in the middle of the line: status `0x` is not a hexadecimal "
         "number (form: `read bus TYPE/NUMBER port PORT -> BYTE status STATUS`)"},
        {h + u + "read  bus 1/0 port 0x0a30 -> \n",
         "x.rec:3: expected byte at the end of the line (form: `read bus TYPE/NUMBER port "
         "PORT -> BYTE status STATUS`)"},
        {h + u + "end calls 0x2\n",
         "x.rec:3: the end line counts 0x2 calls but the recording has "
         "0x1"},
        {h + "end calls 0\n" + u, "x.rec:3: `usage` after the end line (line 2)"},
        {h + "peek bus 1/0 port 0x10 -> 0x1 status 0\n",
         "x.rec:2: unknown call `peek` (expected read, write, usage, claim or end)"},
        {h + "read  bus 1/0 port 0x0a30 -> 0x100 status 0x0\nend calls 1\n",
         "x.rec:2: byte 0x100 is out of range (at most 0xff)"},
        {h + "write bus 1/0 port 0x0a30 <- 0x1ff status 0x0\nend calls 1\n",
         "x.rec:2: byte 0x1ff is out of range (at most 0xff)"},
        {h + "read  bus 1/0 port 0x100000000 -> 0x1 status 0x0\nend calls 1\n",
         "x.rec:2: port 0x100000000 is out of range (at most 0xffffffff)"},
        {h + "read  bus 1/0 port 0x00000000000000000a30 -> 0x1 status 0x0\nend calls 1\n", ""},
        {h + "read  bus 1/123456789 port 0xa30 -> 0x1 status 0x0\nend calls 1\n",
         "x.rec:2: bus number 123456789 is out of range (at most 0xffffffff)"},
        {h + "read  bus 1/0 port 0xa3g -> 0x1 status 0x0\nend calls 1\n",
         "x.rec:2: port `0xa3g` is not a hexadecimal number (form: `read bus TYPE/NUMBER "
         "port PORT -> BYTE status STATUS`)"},
        {h + "read  bus 1/0 port 0x -> 0x1 status 0x0\nend calls 1\n",
         "x.rec:2: port `0x` is not a hexadecimal number (form: `read bus TYPE/NUMBER "
         "port PORT -> BYTE status STATUS`)"},
        {h + "write bus 1/0 port 0xa30 -> 0x1 status 0x0\nend calls 1\n",
         "x.rec:2: expected `<-`, found `->` (form: `write bus TYPE/NUMBER port PORT <- "
         "BYTE status STATUS`)"},
        {h + "read  bus 1/0 port 0xa30 -> 0x1 status 0x0 extra\nend calls 1\n",
         "x.rec:2: unexpected `extra` (form: `read bus TYPE/NUMBER port PORT -> BYTE "
         "status STATUS`)"},
        {h + "usage bus 1/0 port 0x0a20 length 0x4 -> free status 0xc0000018\nend calls 1\n",
         "x.rec:2: the usage check answers free but its status is 0xc0000018 (free goes with "
         "status 0x0 only)"},
        {h + "usage bus 1/0 port 0x0a20 length 0x4 -> in-use status 0x0\nend calls 1\n",
         "x.rec:2: the usage check answers in-use but its status is 0x0 (free goes with status "
         "0x0 only)"},
        {h + "usage bus 1/0 port 0x0a20 length 0x4 -> busy status 0x1\nend calls 1\n",
         "x.rec:2: expected free or in-use, found `busy` (form: `usage bus TYPE/NUMBER "
         "port PORT length LENGTH -> free|in-use status STATUS [held FIRST-LAST by OWNER]`)"},
        {h + "claim records 0x2 [1/0 kind 0x1 start 0xa20 length 0x4 attr 0x0] status 0x0\n"
             "end calls 1\n",
         "x.rec:2: the claim counts 0x2 records but lists 0x1"},
        {h + "claim records 0x1 [1/0 kind 0x1 start 0xa20 length 0x4] status 0x0\nend calls 1\n",
         "x.rec:2: expected `attr`, found `]` (form: `claim records COUNT [TYPE/NUMBER "
         "kind KIND start START length LENGTH attr ATTRIBUTES]... status STATUS [held "
         "FIRST-LAST by OWNER]`)"},
        {h + "usage bus 1/0 port 0xa20 length 0x4 -> free status 0x0 held 0xa20-0xa23 by x\n"
             "end calls 1\n",
         "x.rec:2: a call that went through names no holder"},
        {h + "usage bus 1/0 port 0xa20 length 0x4 -> in-use status 0x5 held 0xa20 by x\n"
             "end calls 1\n",
         "x.rec:2: expected the range held as FIRST-LAST, found `0xa20`"},
        {h + "claim records 0x0 status 0xc0000018 held 0x1-0x1 by   \nend calls 1\n",
         "x.rec:2: `held` names no owner after `by`"},
        {h + "end 0\n", "x.rec:2: expected `calls`, found `0` (form: `end calls COUNT`)"},
        {h + std::string("read  bus 1/0 port 0xa30 -> 0x1 \x01status 0x0\nend calls 1\n"),
         "x.rec:2: control character 0x1 in the line"},
    };
    for (const Case& c : cases) {
        // Two cases come this way: the recording whose end line lacks its newline, and the port
        // written with many leading zeros. For them parse_ok reports the failure if the parser
        // throws.
        if (c.message.empty()) {
            parse_ok(c.text);  // many leading zeros are still a small number
            continue;
        }
        EXPECT_EQ(parse_error(c.text), c.message) << c.text;
    }
}

// The reader of recordings.  Strict on purpose: a recording is evidence of what a machine
// answered, so a line that does not read back exactly as the trace writes it is refused with its
// line number rather than guessed at.
#include "recording.h"

#include <cctype>
#include <cstdio>
#include <limits>

#include "text_out.h"
#include "trace.h"

namespace netdtect {

namespace {

// Carries a refusal from where it is found up to parse_recording, whose catch turns it into the
// Error of kind Content that callers see and adds the origin. Words::fail throws it with the
// number of its own line, so the parse functions need not pass line numbers along. parse_recording
// throws it directly for faults that no single word causes, such as a control character or a
// missing end line.
struct ParseError {
    size_t line;
    std::string message;
    // The fault was found at the end of the line: what should have come next is missing, or
    // the last word is bad.  On a last line without its newline, that is a line cut short.
    bool at_line_end = false;
};

// Newline and carriage return are left out on purpose of the cutting into lines: parse_recording
// splits at the newline and drops one carriage return before it, so one left inside the content is
// refused as a control character.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

// The result is a view into the same characters, so it lives only as long as they do. Text of
// nothing but spaces comes back empty.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_space(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// One line without its comment, cut into words; '[' and ']' are words of their own.
class Words {
  public:
    // The words are views into text, not copies, so the text must outlive this object, and rest()
    // relies on them pointing into it. Because brackets stand alone, `[0/1 kind` and `[ 0/1 kind`
    // both give `[`, `0/1`, `kind`.
    Words(std::string_view text, size_t line) : text_(text), line_(line) {
        size_t i = 0;
        while (i < text.size()) {
            if (is_space(text[i])) {
                ++i;
            } else if (text[i] == '[' || text[i] == ']') {
                words_.emplace_back(text.substr(i, 1));
                ++i;
            } else {
                const size_t start = i;
                while (i < text.size() && !is_space(text[i]) && text[i] != '[' && text[i] != ']') {
                    ++i;
                }
                words_.emplace_back(text.substr(start, i - start));
            }
        }
    }

    bool empty() const { return words_.empty(); }
    bool done() const { return next_ == words_.size(); }
    // At the end of the line this gives an empty view. No stored word is ever empty, so callers
    // can compare the result with a keyword without asking done() first.
    std::string_view peek() const { return done() ? std::string_view() : words_[next_]; }

    // done() is read at the moment of failure. take() has already stepped past the word it handed
    // out, so a bad number that is the last word counts as a fault at the end of the line, which
    // parse_recording uses to tell a line cut short.
    [[noreturn]] void fail(const std::string& message) const {
        throw ParseError{line_, message, done()};
    }

    // The next word, which must be `word`; `shape` tells people what the line should look like.
    void expect(std::string_view word, std::string_view shape) {
        // On a mismatch next_ stays on the wrong word, so that fail_here can quote it.
        if (done() || words_[next_] != word) {
            fail_here("expected `" + std::string(word) + "`", shape);
        }
        ++next_;
    }
    std::string_view take(std::string_view what, std::string_view shape) {
        if (done()) {
            fail_here("expected " + std::string(what), shape);
        }
        return words_[next_++];
    }
    // A hexadecimal number of at most `max`, named `what` in messages.
    uint32_t number(std::string_view what, uint32_t max, std::string_view shape) {
        return to_number(take(what, shape), what, max, shape);
    }
    // A hexadecimal number given as part of a word.
    uint32_t hex_word(std::string_view word, std::string_view what, std::string_view shape) const {
        // For a word that was already taken and split by the caller, as held_range does; next_
        // does not move.
        return to_number(word, what, kMax32, shape);
    }
    // TYPE/NUMBER.
    void bus(uint32_t* interface_type, uint32_t* bus_number, std::string_view shape) {
        const std::string_view word = take("the bus TYPE/NUMBER", shape);
        // The split is at the first slash: `0/1` gives type 0 and number 1, while `0/1/2` leaves
        // `1/2` as the number, which to_number refuses.
        const size_t slash = word.find('/');
        if (slash == std::string_view::npos) {
            fail_shape("expected the bus as TYPE/NUMBER, found `" + std::string(word) + "`", shape);
        }
        *interface_type = to_number(word.substr(0, slash), "bus type", kMax32, shape);
        *bus_number = to_number(word.substr(slash + 1), "bus number", kMax32, shape);
    }
    // FIRST-LAST, the range a holder holds; returns the word as written.
    std::string_view held_range(uint64_t* first, uint64_t* last, std::string_view shape) {
        // Both ends are stored in 64 bits but read as at most 32 bits each. The word is handed
        // back so that parse_held can quote it as written when it refuses the range.
        const std::string_view range = take("the range held FIRST-LAST", shape);
        const size_t dash = range.find('-');
        if (dash == std::string_view::npos) {
            fail("expected the range held as FIRST-LAST, found `" + std::string(range) + "`");
        }
        *first = hex_word(range.substr(0, dash), "first held", shape);
        *last = hex_word(range.substr(dash + 1), "last held", shape);
        return range;
    }
    // The raw text after the words taken so far, spaces inside it kept; ends the line.
    std::string_view rest() {
        // The tail starts right after the last word taken, found by subtracting the start of text_
        // from that word's address. It still has its leading space, so callers trim it. Moving
        // next_ to the end makes a later fail() count as a fault at the end of the line, and with
        // no word taken yet the tail is empty.
        std::string_view tail;
        if (next_ > 0) {
            const std::string_view last = words_[next_ - 1];
            tail = text_.substr(static_cast<size_t>(last.data() - text_.data()) + last.size());
        }
        next_ = words_.size();
        return tail;
    }
    // Called once a line has all its parts, so that extra words are refused instead of silently
    // dropped.
    void finish(std::string_view shape) {
        if (!done()) {
            fail_shape("unexpected `" + std::string(peek()) + "`", shape);
        }
    }

    static constexpr uint32_t kMax32 = std::numeric_limits<uint32_t>::max();

  private:
    [[noreturn]] void fail_shape(const std::string& what, std::string_view shape) const {
        fail(what + " (form: `" + std::string(shape) + "`)");
    }
    // What was expected and what stands at the current word instead.
    [[noreturn]] void fail_here(const std::string& what, std::string_view shape) const {
        // words_[next_] is read only when done() is false; at the end there is no word to quote.
        fail_shape(what + (done() ? " at the end of the line"
                                  : ", found `" + std::string(words_[next_]) + "`"),
                   shape);
    }

    uint32_t to_number(std::string_view word, std::string_view what, uint32_t max,
                       std::string_view shape) const {
        // The prefix is optional and every number is hexadecimal: `0x1F`, `1f` and `1F` all give
        // 31, and `10` gives 16. A bare `0x` has no digits left and is refused below.
        std::string_view digits = word;
        if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
            digits.remove_prefix(2);
        }
        if (digits.empty()) {
            fail_shape(
                std::string(what) + " `" + std::string(word) + "` is not a hexadecimal number",
                shape);
        }
        // Value never exceeds max between rounds, and max fits in 32 bits, so value * 16 + 15 fits
        // in 64. With max 0xFF, `1FF` goes 0x1, 0x1F, 0x1FF and is then capped and marked. The
        // loop still runs on, so `1FFz` is refused as not hexadecimal rather than as out of range.
        uint64_t value = 0;
        bool too_big = false;
        for (char c : digits) {
            // The casts matter: the <cctype> functions are undefined for a negative char, which a
            // byte above 0x7F can be.
            if (!std::isxdigit(static_cast<unsigned char>(c))) {
                fail_shape(
                    std::string(what) + " `" + std::string(word) + "` is not a hexadecimal number",
                    shape);
            }
            const int digit = std::isdigit(static_cast<unsigned char>(c))
                                  ? c - '0'
                                  : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
            value = value * 16 + static_cast<uint64_t>(digit);
            if (value > max) {
                too_big = true;
                value = max;  // keeps the sum from overflowing; the word is refused anyway
            }
        }
        if (too_big) {
            fail(std::string(what) + " " + std::string(word) + " is out of range (at most " +
                 hex(max) + ")");
        }
        return static_cast<uint32_t>(value);
    }

    std::string_view text_;
    std::vector<std::string_view> words_;
    size_t next_ = 0;
    size_t line_;
};

// These forms only appear in error messages. The parse functions spell out the expected words
// themselves, so a change to a line's format has to be made in both places.
constexpr std::string_view kHeaderShape = "tarqdet-recording VERSION bus TYPE/NUMBER producer TEXT";
constexpr std::string_view kProgramShape = "program TEXT";
constexpr std::string_view kCommandShape = "command WORD...";
constexpr std::string_view kMachineShape = "machine TYPE/NUMBER|none";
constexpr std::string_view kReadShape = "read bus TYPE/NUMBER port PORT -> BYTE status STATUS";
constexpr std::string_view kWriteShape = "write bus TYPE/NUMBER port PORT <- BYTE status STATUS";
constexpr std::string_view kUsageShape =
    "usage bus TYPE/NUMBER port PORT length LENGTH -> free|in-use status STATUS "
    "[held FIRST-LAST by OWNER]";
constexpr std::string_view kClaimShape =
    "claim records COUNT [TYPE/NUMBER kind KIND start START length LENGTH attr ATTRIBUTES]... "
    "status STATUS [held FIRST-LAST by OWNER]";
constexpr std::string_view kHeldShape =
    "held ports|irq|dma FIRST-LAST depth DEPTH source SOURCE by OWNER";
constexpr std::string_view kEndShape = "end calls COUNT";
constexpr std::string_view kCallShape = "read|write|usage|claim|end ...";

constexpr uint32_t kMaxByte = 0xFF;

// What ends a refused usage check or claim when the machine named the holder: "held FIRST-LAST
// by OWNER", the owner being the rest of the line.
void parse_holder(Words& w, RecordedCall& call, std::string_view shape) {
    // The holder is optional even on a refused call. Without the word `held` the line must end
    // here.
    if (w.peek() != "held") {
        w.finish(shape);
        return;
    }
    w.expect("held", shape);
    // The status must already be stored in the call, so callers read it before they come here.
    if (call.status == 0) {
        w.fail("a call that went through names no holder");
    }
    Holder holder;
    w.held_range(&holder.first, &holder.last, shape);
    w.expect("by", shape);
    std::string_view owner = w.rest();
    while (!owner.empty() && is_space(owner.front())) {
        owner.remove_prefix(1);
    }
    while (!owner.empty() && is_space(owner.back())) {
        owner.remove_suffix(1);
    }
    if (owner.empty()) {
        w.fail("`held` names no owner after `by`");
    }
    holder.owner = std::string(owner);
    call.holder = std::move(holder);
}

// Reads everything after the first word, which parse_recording has already taken to choose the
// kind. The bus and port are common to all three kinds. Read and write then share the status and
// the end of the line after the switch, while a usage check finishes inside it because a holder
// may follow its status. The value field holds the byte for a read or write and the length for a
// usage check.
RecordedCall parse_port_call(Words& w, uint32_t kind, std::string_view shape) {
    RecordedCall call;
    call.kind = kind;
    w.expect("bus", shape);
    w.bus(&call.interface_type, &call.bus_number, shape);
    w.expect("port", shape);
    call.port = w.number("port", Words::kMax32, shape);
    switch (kind) {
        case ND_CALL_READ:
            w.expect("->", shape);
            call.value = w.number("byte", kMaxByte, shape);
            break;
        case ND_CALL_WRITE:
            w.expect("<-", shape);
            call.value = w.number("byte", kMaxByte, shape);
            break;
        default: {
            w.expect("length", shape);
            call.value = w.number("length", Words::kMax32, shape);
            w.expect("->", shape);
            const std::string_view answer = w.take("free or in-use", shape);
            if (answer != "free" && answer != "in-use") {
                w.fail("expected free or in-use, found `" + std::string(answer) + "` (form: `" +
                       std::string(shape) + "`)");
            }
            w.expect("status", shape);
            call.status = w.number("status", Words::kMax32, shape);
            // The answer and the status say the same thing twice and must agree: `free status 0x5`
            // and `in-use status 0x0` are both refused.
            if ((answer == "free") != (call.status == 0)) {
                w.fail("the usage check answers " + std::string(answer) + " but its status is " +
                       hex(call.status) + " (free goes with status 0x0 only)");
            }
            parse_holder(w, call, shape);
            return call;
        }
    }
    w.expect("status", shape);
    call.status = w.number("status", Words::kMax32, shape);
    w.finish(shape);
    return call;
}

// Reads a claim line after its first word: the count, one bracketed group for each record, the
// status, and perhaps a holder.
RecordedCall parse_claim(Words& w) {
    const std::string_view shape = kClaimShape;
    RecordedCall call;
    call.kind = ND_CALL_CLAIM;
    w.expect("records", shape);
    const uint32_t count = w.number("record count", Words::kMax32, shape);
    // The loop follows the brackets, not the count, so a huge count costs no work. `records 2`
    // followed by a single group leaves the loop with one record and is refused by the comparison
    // below.
    while (w.peek() == "[") {
        w.expect("[", shape);
        NdResourceRecord r{};
        w.bus(&r.InterfaceType, &r.BusNumber, shape);
        w.expect("kind", shape);
        r.ResourceKind = w.number("kind", Words::kMax32, shape);
        w.expect("start", shape);
        r.Start = w.number("start", Words::kMax32, shape);
        w.expect("length", shape);
        r.Length = w.number("length", Words::kMax32, shape);
        w.expect("attr", shape);
        r.Attributes = w.number("attributes", Words::kMax32, shape);
        w.expect("]", shape);
        call.records.push_back(r);
    }
    if (call.records.size() != count) {
        w.fail("the claim counts " + hex(count) + " records but lists " + hex(call.records.size()));
    }
    w.expect("status", shape);
    call.status = w.number("status", Words::kMax32, shape);
    parse_holder(w, call, shape);
    // The count is kept as the call's value too, and as_entry passes it on when the line is
    // written again.
    call.value = count;
    return call;
}

// The producer and the program are free text on a header line, and the command's words are
// words of one, so what the line cannot hold as itself is written "\xHH": control characters
// and DEL, '#' (which starts a comment), spaces at either end (trimmed when read), in a word
// every space and '[' or ']' (which would split it), and '\' (written "\\").  The reader
// turns these back; any other '\' is kept as it stands, as older recordings wrote it.
std::string escape_text(std::string_view producer, bool word = false) {
    std::string text;
    for (size_t i = 0; i < producer.size(); ++i) {
        const char c = producer[i];
        // Through the unsigned type, bytes from 0x80 up are large numbers rather than negative
        // ones, so UTF-8 text is not taken for control characters and passes unchanged.
        const auto u = static_cast<unsigned char>(c);
        const bool at_edge = i == 0 || i + 1 == producer.size();
        // As free text, `a b` stays as it is; as a word it becomes `a\x20b`, since Words would
        // otherwise cut it in two.
        const bool splits = word && (is_space(c) || c == '[' || c == ']');
        // Doubling the backslash keeps text that happens to look like an escape: a literal `\x41`
        // is written `\\x41` and reads back as those four characters, not as `A`.
        if (c == '\\') {
            text += "\\\\";
        } else if (c == '#' || u < 0x20 || u == 0x7F || (c == ' ' && at_edge) || splits) {
            // An escape is four characters and the terminating null, which fits in the eight.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", u);
            text += escaped;
        } else {
            text += c;
        }
    }
    return text;
}

// Gives -1 for a character that is no hexadecimal digit, which unescape_text uses as its test
// before it combines two digits.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    const int lower = std::tolower(static_cast<unsigned char>(c));
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

// Undoes escape_text in a single pass from left to right. Taking a doubled backslash first stops
// its second half from starting an escape of its own.
std::string unescape_text(std::string_view text) {
    std::string producer;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
            producer += '\\';
            // Steps over the second character here and, for `\xHH`, over three more; the loop's
            // own increment covers the first. An escape cut short, such as `\x2` at the end, fails
            // the length test and is kept literally.
            ++i;
        } else if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' &&
                   hex_digit(text[i + 2]) >= 0 && hex_digit(text[i + 3]) >= 0) {
            producer += static_cast<char>(hex_digit(text[i + 2]) * 16 + hex_digit(text[i + 3]));
            i += 3;
        } else {
            producer += text[i];
        }
    }
    return producer;
}

void parse_header(Words& w, Recording* recording) {
    const std::string_view shape = kHeaderShape;
    // Looked at before it is expected, so that a file of another sort gets a message saying it is
    // no recording, not just that a word is missing.
    if (w.peek() != kRecordingMagic) {
        w.fail("not a recording: expected the header `" + std::string(shape) + "`, found `" +
               std::string(w.peek()) + "`");
    }
    w.expect(kRecordingMagic, shape);
    recording->version = w.number("format version", Words::kMax32, shape);
    if (recording->version != kRecordingVersion1 && recording->version != kRecordingVersion2 &&
        recording->version != kRecordingVersion) {
        w.fail("unknown recording format version " + hex(recording->version) +
               " (this build reads versions " + hex(kRecordingVersion1) + ", " +
               hex(kRecordingVersion2) + " and " + hex(kRecordingVersion) + ")");
    }
    w.expect("bus", shape);
    w.bus(&recording->interface_type, &recording->bus_number, shape);
    w.expect("producer", shape);
    // The producer is the rest of the line, spaces and all.
    const std::string_view producer = w.rest();
    // Trimming must come before unescaping: a space written `\x20` at an edge belongs to the
    // producer and would be lost the other way round. The program and the owner on a `held` line
    // are read in the same order.
    recording->producer = unescape_text(trimmed(producer));
}

// The lines of a version 2 header after the first: `program TEXT`, `command WORD...` and
// `machine TYPE/NUMBER|none`, each once, all before the first call (`machine` may be left out).
// Returns false for a line that is neither.
bool parse_run_line(Words& w, Recording* recording, bool* have_program) {
    // Each kind of line is recognised by peek() alone, so when this returns false no word has been
    // taken and parse_recording can try the line as something else.
    if (w.peek() == "program") {
        if (*have_program) {
            w.fail("a second `program` line");
        }
        w.expect("program", kProgramShape);
        recording->program = unescape_text(trimmed(w.rest()));
        if (recording->program.empty()) {
            w.fail("the `program` line names no program (form: `" + std::string(kProgramShape) +
                   "`)");
        }
        *have_program = true;
        return true;
    }
    if (w.peek() == "machine") {
        // A separate flag is needed because `machine none` leaves recording->machine as it was,
        // yet still counts as the one `machine` line allowed.
        if (recording->machine_named) {
            w.fail("a second `machine` line");
        }
        w.expect("machine", kMachineShape);
        if (w.peek() == "none") {
            w.expect("none", kMachineShape);
        } else {
            Bus::Home home{};
            w.bus(&home.interface_type, &home.bus_number, kMachineShape);
            recording->machine = home;
        }
        w.finish(kMachineShape);
        recording->machine_named = true;
        return true;
    }
    if (w.peek() == "command") {
        // A command that is not empty means the line was seen. That holds because a `command` line
        // without words is refused below.
        if (!recording->command.empty()) {
            w.fail("a second `command` line");
        }
        w.expect("command", kCommandShape);
        while (!w.done()) {
            recording->command.push_back(unescape_text(w.take("a word", kCommandShape)));
        }
        if (recording->command.empty()) {
            w.fail("the `command` line names no command (form: `" + std::string(kCommandShape) +
                   "`)");
        }
        return true;
    }
    return false;
}

// The names of the kinds a `held` line gives, by the claim's resource kind.
constexpr std::pair<uint32_t, std::string_view> kHeldKinds[] = {
    {ND_HELD_PORTS, "ports"}, {ND_HELD_INTERRUPT, "irq"}, {ND_HELD_DMA, "dma"}};

// A version 3 header line `held KIND FIRST-LAST depth DEPTH source SOURCE by OWNER`.
void parse_held(Words& w, Recording* recording) {
    const std::string_view shape = kHeldShape;
    w.expect("held", shape);
    HeldResource held;
    const std::string_view kind = w.take("ports, irq or dma", shape);
    bool known = false;
    for (const auto& [number, name] : kHeldKinds) {
        if (kind == name) {
            held.kind = number;
            known = true;
        }
    }
    // The loop over kHeldKinds sets known only for an exact match, so a kind added to that table
    // is accepted here and written by format_held_lines, but the messages and kHeldShape list the
    // names separately.
    if (!known) {
        w.fail("expected ports, irq or dma, found `" + std::string(kind) + "` (form: `" +
               std::string(shape) + "`)");
    }
    const std::string_view range = w.held_range(&held.first, &held.last, shape);
    // Equal ends are allowed, since a single interrupt or channel is a range of one: `5-5` passes
    // and `6-5` is refused.
    if (held.last < held.first) {
        w.fail("the range held " + std::string(range) + " ends before it starts");
    }
    w.expect("depth", shape);
    held.depth = w.number("depth", Words::kMax32, shape);
    w.expect("source", shape);
    // The source is a single word, so its spaces arrive escaped; the owner comes last because it
    // may hold plain spaces and takes the rest of the line.
    held.source = unescape_text(w.take("the source", shape));
    w.expect("by", shape);
    held.owner = unescape_text(trimmed(w.rest()));
    if (held.owner.empty()) {
        w.fail("`held` names no owner after `by` (form: `" + std::string(shape) + "`)");
    }
    recording->held.push_back(std::move(held));
}

}  // namespace

// Goes through the text once, line by line. Each line is cleaned, cut into Words and then tried in
// a fixed order: the header, the run lines, the held resources, and last the calls and the end
// line. Which of these are still allowed follows from the version, whether a call has been read
// and whether the end line has. Blank lines and lines of only a comment are skipped but still
// counted, so reported line numbers match the file.
Recording parse_recording(std::string_view text, std::string_view origin) {
    Recording recording;
    bool have_header = false;
    bool have_program = false;
    bool have_end = false;
    size_t line = 0;
    try {
        size_t at = 0;
        while (at < text.size()) {
            ++line;
            size_t stop = text.find('\n', at);
            // A last line without a newline is read like any other; setting at one past its end
            // then stops the loop.
            if (stop == std::string_view::npos) {
                stop = text.size();
            }
            std::string_view content = text.substr(at, stop - at);
            at = stop + 1;
            if (!content.empty() && content.back() == '\r') {
                content.remove_suffix(1);
            }
            // The comment is cut before the check for control characters, so a comment may hold
            // any bytes. It is cut at every '#', even inside an owner or a program name, which is
            // why escape_text never writes one as itself.
            if (const size_t hash = content.find('#'); hash != std::string_view::npos) {
                content = content.substr(0, hash);
            }
            for (char c : content) {
                if (static_cast<unsigned char>(c) < 0x20 && !is_space(c)) {
                    throw ParseError{line, "control character " +
                                               hex(static_cast<unsigned char>(c)) + " in the line"};
                }
            }
            Words w(content, line);
            if (w.empty()) {
                continue;
            }
            if (!have_header) {
                parse_header(w, &recording);
                have_header = true;
                continue;
            }
            // Lines of the run are taken only until the first call. The have_end test matters for
            // a recording of zero calls: there calls is still empty after the end line, and a late
            // `program` line must reach the refusal below.
            const bool has_run_lines = recording.version != kRecordingVersion1;
            if (has_run_lines && recording.calls.empty() && !have_end &&
                parse_run_line(w, &recording, &have_program)) {
                continue;
            }
            // In other versions `held` is not a header line and falls through to the checks below,
            // where it is refused.
            if (recording.version == kRecordingVersion && recording.calls.empty() && !have_end &&
                w.peek() == "held") {
                parse_held(w, &recording);
                continue;
            }
            // Reached by the first line that is not part of the header, which may be a call or the
            // end line, so neither can come before the command.
            if (has_run_lines && recording.command.empty()) {
                w.fail("a recording of version " + hex(recording.version) +
                       " names its command before the first call (form: `" +
                       std::string(kCommandShape) + "`)");
            }
            if (have_end) {
                w.fail("`" + std::string(w.peek()) + "` after the end line (line " +
                       std::to_string(recording.end_line) + ")");
            }
            const std::string_view kind = w.take("a call", kCallShape);
            RecordedCall call;
            if (kind == "read") {
                call = parse_port_call(w, ND_CALL_READ, kReadShape);
            } else if (kind == "write") {
                call = parse_port_call(w, ND_CALL_WRITE, kWriteShape);
            } else if (kind == "usage") {
                call = parse_port_call(w, ND_CALL_USAGE, kUsageShape);
            } else if (kind == "claim") {
                call = parse_claim(w);
            } else if (kind == "end") {
                w.expect("calls", kEndShape);
                const uint32_t count = w.number("call count", Words::kMax32, kEndShape);
                w.finish(kEndShape);
                // The count catches calls lost from the middle or the end: with three calls read,
                // `end calls 2` and `end calls 4` are both refused.
                if (count != recording.calls.size()) {
                    w.fail("the end line counts " + hex(count) + " calls but the recording has " +
                           hex(recording.calls.size()));
                }
                have_end = true;
                recording.end_line = line;
                continue;
            } else {
                w.fail("unknown call `" + std::string(kind) +
                       "` (expected read, write, usage, claim or end)");
            }
            // Set here for every kind of call, as the parse functions see only the words and not
            // the line number.
            call.line = line;
            recording.calls.push_back(std::move(call));
        }
        if (!have_header) {
            throw ParseError{line == 0 ? 1 : line, "empty: no recording header"};
        }
        // An end line without a command was already refused in the loop, so here the end line is
        // missing as well. Testing this first gives the more exact message.
        if (recording.version != kRecordingVersion1 && recording.command.empty()) {
            throw ParseError{line, "truncated: the recording stops in its header"};
        }
        if (!have_end) {
            throw ParseError{line,
                             "truncated: the recording stops without its `end calls COUNT` "
                             "line"};
        }
    } catch (const ParseError& failure) {
        // A last line without its newline reads as if it had one; it was cut off on its way
        // here only when it stops short of what it must say.
        const bool cut = failure.at_line_end && failure.line == line && !text.empty() &&
                         text.back() != '\n' && failure.message.rfind("truncated", 0) != 0;
        // For example, a text that ends in `read bus 0/0 port 3` without a newline fails at the
        // missing `->` and is reported as cut in the middle of the line. With a newline after it
        // the line is complete but wrong, and the message stands alone.
        throw Error(
            {.kind = ErrorKind::Content,
             .path = std::string(origin),
             .reason = (cut ? "truncated in the middle of the line: " : "") + failure.message,
             .line = failure.line});
    }
    return recording;
}

namespace {

std::string header_line(uint32_t version, uint32_t interface_type, uint32_t bus_number,
                        std::string_view producer) {
    // Escaping keeps a newline or '#' in the producer from ending the header early or starting a
    // comment.
    const std::string clean = escape_text(producer);
    char head[96];
    // The magic is a string_view with no promised terminating null, so its length is passed as the
    // precision. Numbers are written without `0x`, which to_number accepts.
    std::snprintf(head, sizeof head, "%.*s %x bus %x/%x producer",
                  static_cast<int>(kRecordingMagic.size()), kRecordingMagic.data(), version,
                  interface_type, bus_number);
    // An empty producer leaves no trailing space; the header then ends at the word and reads back
    // with an empty producer.
    return clean.empty() ? std::string(head) : std::string(head) + " " + clean;
}

}  // namespace

// Like the other forms of this function, returns its text without a newline at the end, which is
// left to the caller. This one gives the single line of version 1.
std::string format_recording_header(uint32_t interface_type, uint32_t bus_number,
                                    std::string_view producer) {
    return header_line(kRecordingVersion1, interface_type, bus_number, producer);
}

namespace {

std::string run_header(uint32_t version, uint32_t interface_type, uint32_t bus_number,
                       std::string_view producer, std::string_view program,
                       const std::vector<std::string>& command) {
    std::string text = header_line(version, interface_type, bus_number, producer);
    // Spaces around the name are dropped, not escaped. A name that is empty after that becomes
    // `unknown`, because parse_run_line refuses a `program` line without one.
    const std::string name = escape_text(trimmed(program));
    text += "\nprogram " + (name.empty() ? std::string("unknown") : name);
    text += "\ncommand";
    for (const std::string& word : command) {
        const std::string clean = escape_text(word, true);
        // An empty word would vanish between the spaces and shift the words after it, so `_` holds
        // its place; it reads back as `_`, not as empty.
        text += " " + (clean.empty() ? std::string("_") : clean);
    }
    // The reader refuses a command line without words, so a missing command is written as `_` too.
    if (command.empty()) {
        text += " _";
    }
    return text;
}

}  // namespace

std::string format_recording_header(uint32_t interface_type, uint32_t bus_number,
                                    std::string_view producer, std::string_view program,
                                    const std::vector<std::string>& command) {
    return run_header(kRecordingVersion2, interface_type, bus_number, producer, program, command);
}

std::string format_recording_header(uint32_t interface_type, uint32_t bus_number,
                                    std::string_view producer, std::string_view program,
                                    const std::vector<std::string>& command,
                                    const std::vector<HeldResource>& held) {
    std::string text =
        run_header(kRecordingVersion, interface_type, bus_number, producer, program, command);
    const std::string lines = format_held_lines(held);
    if (!lines.empty()) {
        // format_held_lines ends each line with a newline. The last one is dropped so that this
        // header, like the others, ends without one.
        text += "\n" + lines.substr(0, lines.size() - 1);
    }
    return text;
}

std::string format_held_lines(const std::vector<HeldResource>& held) {
    std::string text;
    for (const HeldResource& each : held) {
        // The table is searched by number to find the name, the reverse of parse_held. A kind that
        // is not in it gives no line.
        for (const auto& [number, name] : kHeldKinds) {
            if (each.kind != number) {
                continue;
            }
            const std::string source = escape_text(each.source, true);
            const std::string owner = escape_text(trimmed(each.owner));
            text += "held " + std::string(name) + " " + hex(static_cast<uint32_t>(each.first)) +
                    "-" + hex(static_cast<uint32_t>(each.last)) + " depth " + hex(each.depth) +
                    " source " + (source.empty() ? std::string("_") : source) + " by " +
                    (owner.empty() ? std::string(kUnnamedHolder) : owner) + "\n";
        }
    }
    return text;
}

std::string format_recording_machine(const std::optional<Bus::Home>& machine) {
    // `none` is written out rather than the line being left out, so the reader can tell a run
    // known to have no machine from one that says nothing about it.
    if (!machine) {
        return "machine none";
    }
    char line[48];
    // Two numbers of at most eight digits, with the word, the slash and the null, need 26
    // characters of the 48.
    std::snprintf(line, sizeof line, "machine %x/%x", machine->interface_type, machine->bus_number);
    return line;
}

namespace {
// The fields are given by position, so their order here must follow that of NdTraceEntry. Records
// and holder do not fit in the entry and are passed beside it.
NdTraceEntry as_entry(const RecordedCall& call) {
    return {call.kind, call.interface_type, call.bus_number, call.port, call.value, call.status, 0};
}
}  // namespace

std::string format_recorded_line(const RecordedCall& call) {
    // The holder is passed as a pointer into the call, null when there is none. Using the trace's
    // own formatter keeps a recorded line in the same form as a traced one.
    return Trace::format_entry(as_entry(call), call.records, call.holder ? &*call.holder : nullptr);
}

// Unlike format_recorded_line, this passes no holder, since that belongs to the answer and not to
// the arguments.
std::string format_recorded_arguments(const RecordedCall& call) {
    return Trace::format_call(as_entry(call), call.records);
}

}  // namespace netdtect

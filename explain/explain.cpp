// The decoder of the port dialogue (see the contract in explain.h): a cursor over the calls that
// knows, at every point of a probe, which call the dialogue makes next, and a table of step kinds.
#include "explain.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace explain {

namespace {

// step_kind() uses the enumerator's numeric value as the index into this table, so the rows must
// stand in the order of StepKind. A new kind needs its row at the matching position and a larger
// array size.
constexpr std::array<StepKindInfo, 13> kStepKinds = {{
    {StepKind::Usage, "usage", "port-usage checks"},
    {StepKind::Window, "window", "window test"},
    {StepKind::Identification, "identification", "identification sequence at B+2"},
    {StepKind::ThreeBitHigh, "three-bit-b3", "three-bit test at B+3"},
    {StepKind::SixBit, "six-bit-b2", "six-bit test at B+2"},
    {StepKind::Stability, "stability", "stability test at B+3"},
    {StepKind::ThreeBitLow, "three-bit-b1", "three-bit test at B+1"},
    {StepKind::Toggle, "toggle-b1", "bit-6 toggle test at B+1"},
    {StepKind::Recognition, "recognition", "recognition outcome"},
    {StepKind::Readout, "readout", "configuration readout"},
    {StepKind::Comparison, "comparison", "comparison with the configuration list"},
    {StepKind::Claim, "claim", "resource claim"},
    {StepKind::NotFollowed, "not-followed", "calls off the dialogue"},
}};

// The identification value the four high nibbles must form, at one of its rotations.
constexpr uint32_t kIdentification = 0x9246;
// The window counter must rise by this much from one reading to the next, eight times.
constexpr uint32_t kWindowStep = 2;
constexpr uint32_t kWindowIterations = 8;
// The stability test reads the status byte once and then this many times more.
constexpr uint32_t kStabilityRereads = 10;
// The toggle step's outcome texts spell this 8 out, so a change here needs those strings changed
// as well. The count is even, so the last write of a passing test carries the saved byte itself.
constexpr uint32_t kToggleIterations = 8;
// Serves two tests: the bit toggled at B+1, and the bit of register 6 that turns DMA off in
// readout_v4.
constexpr uint8_t kBit6 = 0x40;

// The readout tables, index order.
constexpr std::array<uint32_t, 4> kIrq16 = {9, 3, 10, 11};
// Indexed by the low three bits of the configuration byte, so all eight entries can be reached and
// no bounds check is needed.
constexpr std::array<uint32_t, 8> kIrqV4 = {9, 10, 11, 12, 15, 3, 5, 7};
// Indexed by bits 3-5 of the configuration byte. Both 0 (index 3) and 255 (indexes 6 and 7) mean
// that there is no channel; readout_v4 turns 255 into 0 but words the two reasons differently.
constexpr std::array<uint32_t, 8> kDmaV4 = {5, 6, 7, 0, 1, 3, 255, 255};
constexpr std::array<uint32_t, 8> kIrq32 = {3, 5, 7, 9, 10, 11, 14, 15};
// Indexed like kDmaV4, but here the no-channel entry 0 is at index 0, and readout32 reports an
// entry of 255 unchanged.
constexpr std::array<uint32_t, 8> kDma32 = {0, 1, 3, 5, 6, 7, 255, 255};

// The digits argument is a minimum width: 5 with two digits gives 0x05, while 0x1234 with two
// digits still gives 0x1234. The longest result is the prefix, 16 digits and the terminator, 19
// characters, so the buffer cannot cut it off.
std::string hex(uint64_t value, int digits = 1) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%0*llx", digits, static_cast<unsigned long long>(value));
    return text;
}
std::string byte_hex(uint32_t value) {
    return hex(value & 0xFF, 2);
}
std::string word_hex(uint32_t value) {
    return hex(value, 4);
}
std::string num(uint64_t value) {
    return std::to_string(value);
}

// The meaning of call.value depends on the kind: the byte for a write, a number of ports for a
// usage check, a number of records for a claim. The value of a read is left out because only its
// port matters in the messages.
std::string describe(const Call& call) {
    const std::string bus = " on bus " + num(call.interface_type) + "/" + num(call.bus_number);
    switch (call.kind) {
        case kRead:
            return "a read of " + hex(call.port) + bus;
        case kWrite:
            return "a write of " + byte_hex(call.value) + " to " + hex(call.port) + bus;
        case kUsage:
            return "a usage check of " + num(call.value) + " ports at " + hex(call.port) + bus;
        case kClaim:
            return "a claim of " + num(call.value) + " records";
        default:
            return "a call of unknown kind " + num(call.kind);
    }
}

// Where a call is not the one the dialogue makes.
struct Leave {
    // An index into the whole list of calls, not into the run being decoded. It equals the run's
    // end when the calls stop too early, so it must be checked before it is used to fetch a call.
    size_t call;
    std::string what;
};

// A Value carries either a number or a text. number() leaves the text empty and text() leaves the
// number unset, so a reader can tell a numeric zero from no number at all.
Value number(std::string name, int64_t value) {
    return Value{std::move(name), value, {}};
}
Value text(std::string name, std::string value) {
    return Value{std::move(name), std::nullopt, std::move(value)};
}

// The calls of one export call (or of a stretch that no label places), read one by one as the
// dialogue asks for them.
class Cursor {
  public:
    // begin and end are positions in the full list and end is exclusive. Keeping absolute
    // positions lets the steps store at() directly as their first and last call.
    Cursor(std::span<const Call> calls, size_t begin, size_t end)
        : calls_(calls), at_(begin), end_(end) {}

    size_t at() const { return at_; }
    size_t end() const { return end_; }
    bool done() const { return at_ >= end_; }
    const Call& call(size_t index) const { return calls_[index]; }
    const Call* next() const { return done() ? nullptr : &calls_[at_]; }
    void skip_to(size_t index) { at_ = index; }
    void take() { ++at_; }
    // Every later read and write is held to this bus through on_bus(). usage() sets it anew from
    // the opening call of each probe, so one run may hold probes on different buses.
    void set_bus(uint32_t interface_type, uint32_t bus_number) {
        interface_type_ = interface_type;
        bus_number_ = bus_number;
    }
    bool on_bus(const Call& call) const {
        return call.interface_type == interface_type_ && call.bus_number == bus_number_;
    }

    // Takes the next call only when its kind, port, bus and value all fit. On a mismatch it throws
    // before moving on, so at_ still names the offending call and resume_at() can look at that
    // call again.
    uint8_t read(uint32_t port, const std::string& why) {
        const Call& call = expect("a read of " + hex(port) + " (" + why + ")");
        if (call.kind != kRead || call.port != port || !on_bus(call)) {
            throw Leave{at_, "the dialogue reads " + hex(port) + " (" + why +
                                 ") here, but the call is " + describe(call)};
        }
        if (call.value > 0xFF) {
            throw Leave{at_,
                        "a read delivers one byte, but the call says it read " + hex(call.value)};
        }
        ++at_;
        return static_cast<uint8_t>(call.value);
    }
    void write(uint32_t port, uint8_t byte, const std::string& why) {
        const Call& call =
            expect("a write of " + byte_hex(byte) + " to " + hex(port) + " (" + why + ")");
        if (call.kind != kWrite || call.port != port || !on_bus(call)) {
            throw Leave{at_, "the dialogue writes " + byte_hex(byte) + " to " + hex(port) + " (" +
                                 why + ") here, but the call is " + describe(call)};
        }
        // The two conditions together demand exact equality: for byte 0x06 a call value of 0x106
        // has the right low byte but is still refused.
        if ((call.value & 0xFF) != byte || call.value > 0xFF) {
            throw Leave{at_, "the dialogue writes " + byte_hex(byte) + " to " + hex(port) + " (" +
                                 why + "), but the call writes " + byte_hex(call.value)};
        }
        ++at_;
    }
    // Whether the next call is a read of port, or a write of byte to port, on the probe's bus.
    bool next_is(uint32_t kind, uint32_t port) const {
        const Call* call = next();
        return call != nullptr && call->kind == kind && call->port == port && on_bus(*call);
    }

  private:
    // The limit is the end of this run, not of the whole list, so a probe that was cut short
    // cannot use up the calls of the next export.
    const Call& expect(const std::string& what) const {
        if (done()) {
            throw Leave{at_, "the calls of the export end here, where the dialogue makes " + what};
        }
        return calls_[at_];
    }

    std::span<const Call> calls_;
    size_t at_;
    size_t end_;
    uint32_t interface_type_ = 0;
    uint32_t bus_number_ = 0;
};

// The decoding of one probe: its steps as they complete.
class ProbeDecoder {
  public:
    // Both references are kept, so the cursor and the probe must outlive the decoder, and the
    // probe must not be moved away while decoding is still going on.
    ProbeDecoder(Cursor& cursor, Probe& probe) : cursor_(cursor), probe_(probe) {}

    // Decodes the probe that begins at the cursor (a usage check); throws Leave.
    void run();
    // The first call that no finished step covers yet. After a Leave, decode_run starts the
    // not-followed step here, so the calls of the half-done step are not lost.
    size_t step_start() const { return step_start_; }

  private:
    // Gives the step all the calls taken since the previous finish(), then starts the next stretch
    // at the cursor. Steps therefore join without gaps or overlaps. A step that took no call, such
    // as the recognition outcome, keeps its call range unset.
    Step& finish(Step step) {
        if (cursor_.at() > step_start_) {
            step.first_call = step_start_;
            step.last_call = cursor_.at() - 1;
        }
        step_start_ = cursor_.at();
        probe_.steps.push_back(std::move(step));
        return probe_.steps.back();
    }
    // Only records the result and does not stop the decoding, so each caller has to return after
    // it without asking the cursor for more calls.
    void end(Verdict verdict, std::string sentence) {
        probe_.verdict = verdict;
        probe_.sentence = std::move(sentence);
    }

    bool usage();
    bool window();
    void recognise();
    bool count_down(StepKind kind, uint32_t port, uint32_t iterations, bool six_bit,
                    uint8_t& saved);
    void outcome(uint32_t variant, uint32_t flag, uint32_t io_base, std::string how);
    void readout(uint32_t variant, uint32_t flag, uint32_t io_base);
    void readout16(uint32_t variant, uint32_t flag, uint32_t io_base);
    void readout_v4(uint32_t io_base);
    void readout32(uint32_t io_base);

    Cursor& cursor_;
    Probe& probe_;
    size_t step_start_ = 0;
    std::string recognised_;  // how recognition ended, for the verdict's sentence
    std::string left_;        // what recognition left changed, for the verdict's sentence
};

Step step_of(StepKind kind, bool passed = false) {
    Step step;
    step.kind = kind;
    step.passed = passed;
    return step;
}

// The sum is widened to 64 bits so that a port near the top of the 32-bit range does not wrap. The
// end is inclusive: 0x300 with length 4 gives 0x300-0x303. The length must be at least 1.
std::string range_text(uint32_t first, uint32_t length) {
    return hex(first) + "-" + hex(static_cast<uint64_t>(first) + length - 1);
}

// Expects the cursor to stand on a usage check, which decode_run has tested before calling run().
// Returns true only when both ranges are free, and false when the probe has already been given its
// in-use verdict.
bool ProbeDecoder::usage() {
    step_start_ = cursor_.at();
    const Call& first = cursor_.call(cursor_.at());
    cursor_.set_bus(first.interface_type, first.bus_number);
    const auto pair = std::find_if(kPairs.begin(), kPairs.end(),
                                   [&](const Pair& p) { return p.io_base == first.port; });
    if (pair == kPairs.end()) {
        throw Leave{cursor_.at(),
                    "a probe opens with the usage check of a candidate pair's "
                    "first base, but the call is " +
                        describe(first)};
    }
    // The pair is stored before the checks that follow, so a probe that leaves the dialogue later
    // still has one. decode_run then counts it and uses it to judge the order of the next probes.
    probe_.pair = static_cast<size_t>(pair - kPairs.begin());
    probe_.io_base = pair->io_base;
    probe_.window_base = pair->window_base;
    if (first.value != 4) {
        throw Leave{cursor_.at(),
                    "the first usage check is of the controller's 4 ports, but the "
                    "call is " +
                        describe(first)};
    }
    cursor_.take();
    Step step = step_of(StepKind::Usage);
    step.values.push_back(text("io_range", range_text(pair->io_base, 4)));
    // Shared ending for either refused check. It closes the step, sets the verdict and returns
    // false, so that run() goes no further: a pair in use gets no port access.
    const auto refused = [&](const Call& call, uint32_t length, const char* what,
                             const char* verb) {
        const std::string held = call.holder.empty() ? "" : " (held by " + call.holder + ")";
        step.outcome = std::string(what) + " " + range_text(call.port, length) +
                       " in use, status " + hex(call.status) + held;
        step.values.push_back(text("held_by", call.holder));
        finish(std::move(step));
        end(Verdict::InUse, std::string("left alone: the ") + what + " " +
                                range_text(call.port, length) + " " + verb + " in use" + held +
                                ", so no port of the pair was touched");
        return false;
    };
    // Status 0 means the range is free. When the first check is refused the dialogue does not ask
    // about the window, so no second usage check is expected here.
    if (first.status != 0) {
        return refused(first, 4, "controller's ports", "are");
    }
    step.values.push_back(text("window_range", range_text(pair->window_base, 16)));
    const Call* second = cursor_.next();
    if (second == nullptr) {
        throw Leave{cursor_.at(),
                    "the calls of the export end here, where the dialogue "
                    "checks the usage of the window " +
                        range_text(pair->window_base, 16)};
    }
    // Kind, port, length and bus must all fit. The length of 16 covers the window offsets 0 to 11
    // that the tests and the readout use.
    if (second->kind != kUsage || second->port != pair->window_base || second->value != 16 ||
        !cursor_.on_bus(*second)) {
        throw Leave{cursor_.at(), "the dialogue checks the usage of the window " +
                                      range_text(pair->window_base, 16) +
                                      " here, but the call is " + describe(*second)};
    }
    cursor_.take();
    if (second->status != 0) {
        return refused(*second, 16, "window", "is");
    }
    step.passed = true;
    step.outcome =
        "both free: " + range_text(pair->io_base, 4) + " and " + range_text(pair->window_base, 16);
    finish(std::move(step));
    return true;
}

// Reads W(4) and W(2) once, then W(4), W(10), W(0) and W(2) in each of the eight rounds. A passing
// test is thus 34 words or 68 byte reads, and the first broken rule ends it without further reads.
bool ProbeDecoder::window() {
    const uint32_t base = probe_.window_base;
    Step step = step_of(StepKind::Window);
    // A word is two byte reads, low byte first: 0x34 and then 0x12 make 0x1234. The index of the
    // low byte's read is kept with the word, so that a value can be traced back to its calls.
    const auto word = [&](uint32_t n) {
        const size_t first = cursor_.at();
        const std::string name = "W(" + num(n) + ")";
        const uint32_t low = cursor_.read(base + n, name + " low byte");
        const uint32_t high = cursor_.read(base + n + 1, name + " high byte");
        const uint32_t value = low | (high << 8);
        step.words.push_back({n, value, first});
        return value;
    };
    const auto failed = [&](const std::string& why) {
        step.outcome = why;
        step.values.push_back(text("rule", why));
        finish(std::move(step));
        end(Verdict::WindowFailed, "nothing of ours here: " + why);
        return false;
    };
    const uint32_t start = word(4);
    step.values.push_back(number("w4_first", start));
    // Steps of 2 keep the counter even, so an odd start already rules the window out, and the
    // dialogue gives up before it reads W(2).
    if ((start & 1) != 0) {
        return failed("the window's counter W(4) = " + word_hex(start) + " is odd");
    }
    // The value is not compared with anything here, but the dialogue makes the read. Without
    // taking it, the first W(4) of the loop would meet the calls for W(2) and the probe would
    // count as not followed.
    word(2);
    uint32_t previous = start;
    for (uint32_t k = 1; k <= kWindowIterations; ++k) {
        const std::string at = " (iteration " + num(k) + " of " + num(kWindowIterations) + ")";
        const uint32_t x = word(4);
        // The counter is a free-running 16-bit register: its step is measured in 16 bits, so
        // 0xfffe to 0x0000 is a step of 2 like any other.
        const uint32_t step_taken = (x - previous) & 0xFFFF;
        if (step_taken != kWindowStep) {
            std::string how;
            // The branches choose only the wording, as the test has failed already. From 0xfffe to
            // 0x0005 the 16-bit step is 7, so the counter wrapped; from 0x1000 to 0x0ffc it is
            // 0xfffc, at least 0x8000, so it is told as a fall.
            if (x == previous) {
                how = "W(4) stayed at " + word_hex(x) + " instead of rising by 2";
            } else if (x > previous) {
                how = "W(4) rose from " + word_hex(previous) + " to " + word_hex(x) + ", not by 2";
            } else if (step_taken < 0x8000) {
                how = "W(4) wrapped from " + word_hex(previous) + " to " + word_hex(x) +
                      ", a step of " + num(step_taken) + ", not 2";
            } else {
                how = "W(4) fell from " + word_hex(previous) + " to " + word_hex(x);
            }
            return failed(how + at);
        }
        const uint32_t y = word(10);
        if (y != x) {
            return failed("W(10) " + word_hex(y) + " ≠ W(4) " + word_hex(x) + at);
        }
        previous = y;
        const uint32_t z = word(0);
        const uint32_t u = word(2);
        if (z != u) {
            return failed("W(0) " + word_hex(z) + " ≠ W(2) " + word_hex(u) + at);
        }
    }
    // Eight steps of 2 add up to 16, so a counter that began at 0x0100 ends at 0x0110.
    step.passed = true;
    step.outcome = "passed: W(4) rose " + word_hex(start) + " → " + word_hex(previous) + " in " +
                   num(kWindowIterations) + " steps of 2";
    step.values.push_back(number("w4_last", previous));
    finish(std::move(step));
    return true;
}

// The count-down write-back test at port: saved byte, iterations, restoring write.
bool ProbeDecoder::count_down(StepKind kind, uint32_t port, uint32_t iterations, bool six_bit,
                              uint8_t& saved) {
    Step step = step_of(kind);
    // The three-bit tests ignore bit 6 of the read-back, while the six-bit test compares the whole
    // byte.
    const uint32_t compared = six_bit ? 0xFF : 0xBF;
    saved = cursor_.read(port, "the saved byte");
    // The six-bit test clears bits 6 and 7 before it starts, so its starting byte may differ from
    // what the port holds and has to be written first. The three-bit tests start from the byte as
    // it was read and need no such write.
    const uint8_t start = six_bit ? (saved & 0x3F) : saved;
    uint8_t reference = start;
    if (six_bit) {
        cursor_.write(port, reference, "the starting byte");
    }
    uint32_t failed_at = 0;
    // The mask counts down to 1 and doubles as the pattern to flip. With saved byte 0xa5 and 7
    // iterations, the first write is 0xa5 ^ 7 = 0xa2; if that reads back, the reference is 0xa5
    // again and the next write is 0xa5 ^ 6 = 0xa3.
    for (uint32_t mask = iterations; mask >= 1; --mask) {
        const uint32_t index = iterations - mask + 1;
        const size_t first = cursor_.at();
        const auto written = static_cast<uint8_t>(reference ^ mask);
        cursor_.write(port, written, "iteration " + num(index) + ", mask " + hex(mask));
        const uint8_t read = cursor_.read(port, "iteration " + num(index) + "'s read-back");
        // The next write is built from the byte read, not from the starting byte, so a change in
        // the ignored bit 6 carries over. Saved 0x05: write 0x02, read 0x42, reference 0x45, which
        // passes under 0xbf, and the next write is 0x45 ^ 6 = 0x43. Using the starting byte would
        // expect 0x03 instead.
        reference = static_cast<uint8_t>(read ^ mask);
        const bool ok = ((reference ^ start) & compared) == 0;
        step.iterations.push_back({index, mask, written, read, compared, ok, first});
        if (!ok) {
            failed_at = index;
            break;
        }
    }
    // The dialogue restores the byte after a failure too, so this write is expected whichever way
    // the loop ended. It puts back the full saved byte, including the bits that the six-bit test
    // cleared.
    cursor_.write(port, saved, "the restoring write of the saved byte");
    step.values = {number("port", port), number("saved", saved), number("compared", compared),
                   number("iterations", iterations)};
    step.passed = failed_at == 0;
    if (step.passed) {
        step.outcome = "passed " + num(iterations) + " iterations; saved byte " + byte_hex(saved) +
                       " written back";
    } else {
        // A failing iteration is recorded before the loop breaks, so the last entry is the one
        // that failed.
        const Iteration& it = step.iterations.back();
        step.values.push_back(number("failed_iteration", failed_at));
        step.outcome = "failed at iteration " + num(failed_at) + " of " + num(iterations) +
                       ": wrote " + byte_hex(it.written) + ", read " + byte_hex(it.read) +
                       ", bits " + byte_hex(compared) + " compared; saved byte " + byte_hex(saved) +
                       " written back";
    }
    finish(std::move(step));
    return failed_at == 0;
}

// Records which variant answered and goes straight on to the readout. io_base may be the moved
// base B+2, and the readout counts its ports from there, while probe_.io_base stays the pair's own
// base, which compare() needs.
void ProbeDecoder::outcome(uint32_t variant, uint32_t flag, uint32_t io_base, std::string how) {
    Step step = step_of(StepKind::Recognition, true);
    step.values = {number("variant", variant), number("flag", flag), number("io_base", io_base)};
    step.outcome = "Variant " + num(variant) + " (flag " + num(flag) + ")" +
                   (io_base != probe_.io_base ? ", base moved to " + hex(io_base) : "") + ": " +
                   how;
    // Must be set before readout() runs, because the sentence of each verdict given there quotes
    // it.
    recognised_ = how;
    probe_.variant = variant;
    finish(std::move(step));
    readout(variant, flag, io_base);
}

// Tries the variants in a fixed order and stops at the first that answers: identification gives 4,
// the three-bit test at B+3 gives 1, the stable status byte gives 5 or 0, and the toggle test
// gives 2 or 3. A failed six-bit test skips the status byte and goes on to B+1, as does a status
// byte with only bit 1 of bits 1 and 2 set.
void ProbeDecoder::recognise() {
    const uint32_t b = probe_.io_base;
    // Identification sequence.
    {
        Step step = step_of(StepKind::Identification);
        uint32_t value = 0;
        std::string nibbles;
        for (int i = 0; i < 4; ++i) {
            const uint8_t byte = cursor_.read(b + 2, "identification read " + num(i + 1));
            // The high nibble of each read is shifted in from the right, so bytes with high
            // nibbles 2, 4, 6 and 9 give 0x2469.
            value = (value << 4) | (byte >> 4);
            nibbles += (i == 0 ? "" : " ") + hex(byte >> 4).substr(2);
        }
        bool match = false;
        uint32_t rotated = value;
        // The device may be at any point of its cycle when the reads begin, so all four rotations
        // are tried. 0x2469 turns into 0x4692, 0x6924 and then 0x9246, which matches on the last
        // try.
        for (int r = 0; r < 4 && !match; ++r) {
            match = rotated == kIdentification;
            rotated = ((rotated << 4) | (rotated >> 12)) & 0xFFFF;
        }
        step.values = {text("nibbles", nibbles), number("value", value)};
        step.passed = match;
        step.outcome = "nibbles " + nibbles +
                       (match ? ": the cycle 9, 2, 4, 6" : ": not the cycle 9, 2, 4, 6");
        finish(std::move(step));
        if (match) {
            outcome(4, 0, b + 2, "identification nibbles " + nibbles);
            return;
        }
    }
    uint8_t saved = 0;
    if (count_down(StepKind::ThreeBitHigh, b + 3, 7, false, saved)) {
        outcome(1, 0, b + 2, "the three-bit test at " + hex(b + 3) + " passed");
        return;
    }
    // Kept for the not-recognised sentence further down, and replaced when the six-bit test passes
    // and the status byte is what leads on to B+1.
    std::string via = "the six-bit test at " + hex(b + 2) + " failed";
    if (count_down(StepKind::SixBit, b + 2, 63, true, saved)) {
        Step step = step_of(StepKind::Stability);
        const uint8_t s = cursor_.read(b + 3, "the status byte S");
        std::optional<std::pair<uint32_t, uint8_t>> differs;
        // There is no early exit: the dialogue makes all ten rereads even when one has already
        // differed, and stopping would leave the others behind as stray calls. Only the first
        // difference is kept.
        for (uint32_t i = 0; i < kStabilityRereads; ++i) {
            const uint8_t again = cursor_.read(b + 3, "reread " + num(i + 1) + " of S");
            if (again != s && !differs) {
                // Reads are numbered with the first reading of S as number 1, so the reread at i =
                // 0 is read 2 and the last one is read 11. The total of 11 in the texts is 1 +
                // kStabilityRereads.
                differs = std::pair<uint32_t, uint8_t>(i + 2, again);
            }
        }
        step.values = {number("s", s)};
        if (differs) {
            step.outcome = "not stable: " + hex(b + 3) + " read " + byte_hex(s) + ", then " +
                           byte_hex(differs->second) + " at read " + num(differs->first) + " of 11";
            step.values.push_back(number("differing_read", differs->first));
            finish(std::move(step));
            end(Verdict::NotRecognised,
                "the window passed, but no controller variant answered: the status byte at " +
                    hex(b + 3) + " is not stable (" + byte_hex(s) + ", then " +
                    byte_hex(differs->second) + " at read " + num(differs->first) + " of 11)");
            return;
        }
        step.passed = true;
        // Bits 1 and 2 of S decide: 0x81 has both clear and gives Variant 5, 0x04 and 0x06 have
        // bit 2 set and give Variant 0, and 0x02 leaves the question to the tests at B+1.
        if ((s & 0x06) == 0) {
            step.values.push_back(text("class", "S & 0x06 = 0"));
            step.outcome = "S = " + byte_hex(s) + " stable, S & 0x06 = 0";
            finish(std::move(step));
            outcome(5, 1, b, "status byte " + byte_hex(s) + " with bits 1 and 2 clear");
            return;
        }
        if ((s & 0x04) != 0) {
            step.values.push_back(text("class", "bit 2 set"));
            step.outcome = "S = " + byte_hex(s) + " stable, bit 2 set";
            finish(std::move(step));
            outcome(0, 0, b, "status byte " + byte_hex(s) + " with bit 2 set");
            return;
        }
        step.values.push_back(text("class", "S & 0x06 = 0x02"));
        step.outcome = "S = " + byte_hex(s) + " stable, S & 0x06 = 0x02: on to " + hex(b + 1);
        finish(std::move(step));
        via = "status byte " + byte_hex(s) + " sent recognition on to " + hex(b + 1);
    }
    uint8_t saved1 = 0;
    // The last way to be recognised: once this test passes, the toggle test only chooses between
    // Variants 2 and 3, and both are accepted.
    if (!count_down(StepKind::ThreeBitLow, b + 1, 7, false, saved1)) {
        end(Verdict::NotRecognised,
            "the window passed, but no controller variant answered: " + via +
                ", and the three-bit test at " + hex(b + 1) + " failed");
        return;
    }
    Step step = step_of(StepKind::Toggle);
    // Each write flips bit 6 of the byte last read. For a saved byte of 0x12 the writes are 0x52,
    // 0x12, 0x52 and so on.
    uint8_t written = saved1 ^ kBit6;
    uint32_t failed_at = 0;
    for (uint32_t k = 1; k <= kToggleIterations; ++k) {
        const size_t first = cursor_.at();
        cursor_.write(b + 1, written, "toggle iteration " + num(k));
        const uint8_t read = cursor_.read(b + 1, "toggle iteration " + num(k) + "'s read-back");
        // Odd iterations must read the saved byte with bit 6 flipped and even ones the saved byte
        // itself. The whole byte is compared, so a change in any other bit fails the test as well.
        const uint8_t expected = (k % 2 == 1) ? (saved1 ^ kBit6) : saved1;
        const bool ok = read == expected;
        step.iterations.push_back({k, kBit6, written, read, 0xFF, ok, first});
        if (!ok) {
            failed_at = k;
            break;
        }
        written = read ^ kBit6;
    }
    // Expected after success and failure alike. After a failure the dialogue makes one more write
    // to the same port.
    cursor_.write(b + 1, saved1, "the restoring write of the saved byte");
    step.values = {number("port", b + 1), number("saved", saved1)};
    if (failed_at == 0) {
        step.passed = true;
        step.outcome = "passed 8 iterations; saved byte " + byte_hex(saved1) + " written back";
        finish(std::move(step));
        outcome(2, 1, b, "bit 6 of " + hex(b + 1) + " toggles");
        return;
    }
    // For a saved byte of 0x52 the port is left at 0x12, so the probe changes the device here. If
    // bit 6 was clear from the start, the write repeats the saved byte.
    const auto cleared = static_cast<uint8_t>(saved1 & ~kBit6);
    cursor_.write(b + 1, cleared, "the saved byte with bit 6 cleared, not undone");
    // Has to be filled in before outcome() is called, since the readout it starts appends this
    // text to the verdict's sentence.
    left_ = "; " + hex(b + 1) + " is left " + byte_hex(cleared) + " (bit 6 cleared)";
    const Iteration& it = step.iterations.back();
    step.values.push_back(number("failed_iteration", failed_at));
    step.values.push_back(text("left_changed", hex(b + 1) + " = " + byte_hex(cleared)));
    step.outcome = "failed at iteration " + num(failed_at) + " of 8: wrote " +
                   byte_hex(it.written) + ", read " + byte_hex(it.read) + "; saved byte " +
                   byte_hex(saved1) + " written back, then " + byte_hex(cleared) +
                   " (bit 6 cleared, left so)";
    finish(std::move(step));
    // The flag of 2 matters in readout16, where any flag other than 0 means no DMA channel and no
    // reads of W(8).
    outcome(3, 2, b, "bit 6 of " + hex(b + 1) + " does not toggle");
}

// Decides whether a readout follows. DOZE16 takes Variants 1 to 4, VODU32 takes Variant 5, and
// Variant 0 is taken by neither. If the type searched for does not take the variant, the probe
// ends here with a verdict and no further calls.
void ProbeDecoder::readout(uint32_t variant, uint32_t flag, uint32_t io_base) {
    const bool accepts16 = variant >= 1 && variant <= 4;
    const bool accepts32 = variant == 5;
    bool runs = false;
    if (probe_.type == ProbeType::Unknown) {
        // No label says which type was searched: the next call tells whether a readout ran.
        if (accepts16) {
            // The first call of each readout tells it apart: Variant 4 begins with a write to the
            // index port, Variants 1 to 3 with a read of the base, and Variant 5 with a read of
            // the base plus 1.
            runs =
                variant == 4 ? cursor_.next_is(kWrite, io_base) : cursor_.next_is(kRead, io_base);
        } else if (accepts32) {
            runs = cursor_.next_is(kRead, io_base + 1);
        }
        probe_.type_inferred = true;
        // When no readout follows, the search must have been for the other type: Variant 2 with no
        // read after it means that VODU32 was wanted. For Variant 0 neither answer can be drawn,
        // so the type stays Unknown.
        probe_.type = runs ? (accepts16 ? ProbeType::Doze16 : ProbeType::Vodu32)
                           : (accepts16   ? ProbeType::Vodu32
                              : accepts32 ? ProbeType::Doze16
                                          : ProbeType::Unknown);
    } else {
        runs = probe_.type == ProbeType::Doze16 ? accepts16 : accepts32;
    }
    if (!runs) {
        if (variant == 0) {
            end(Verdict::NeitherType, "Variant 0 recognised (" + recognised_ +
                                          "): a controller that neither DOZE16 nor VODU32 "
                                          "accepts, so no readout");
        } else {
            // Variant 0 has been dealt with above, so a variant that is not a 16-bit one can only
            // be 5 here.
            const std::string_view own = accepts16 ? "DOZE16" : "VODU32";
            end(Verdict::WrongType, "Variant " + num(variant) + " recognised (" + recognised_ +
                                        "), a " + std::string(own) +
                                        " controller, but this probe looked for " +
                                        std::string(probe_type_name(probe_.type)) +
                                        (probe_.type_inferred ? " (no readout followed)" : "") +
                                        ", so no readout" + left_);
        }
        return;
    }
    if (variant == 4) {
        readout_v4(io_base);
    } else if (variant == 5) {
        readout32(io_base);
    } else {
        readout16(variant, flag, io_base);
    }
}

// Reads the IRQ from bits 0-1 of S0 and the DMA channel from bits 4-5 of S1. S0 = 0x02 gives index
// 2 and IRQ 10; S1 = 0x10 gives field 1 and DMA 6, unless the flag or W(8) rules the channel out.
// A DMA of 0 in the result means none.
void ProbeDecoder::readout16(uint32_t variant, uint32_t flag, uint32_t io) {
    Step step = step_of(StepKind::Readout, true);
    const uint8_t s0 = cursor_.read(io, "S0, the IRQ field");
    const uint8_t s1 = cursor_.read(io + 1, "S1");
    const uint32_t irq = kIrq16[s0 & 3];
    step.values = {number("s0", s0), number("s1", s1), text("irq_table", "Variants 1-3"),
                   number("irq_index", s0 & 3), number("irq", irq)};
    uint32_t dma = 0;
    std::string reason;
    if (flag != 0) {
        reason = "Variant " + num(variant) + " reports no DMA channel";
    } else {
        // Fields 0 to 2 stand for channels 5 to 7. Field 3 gives 8, which serves as the mark for
        // no channel and is turned into 0 below.
        dma = ((s1 >> 4) & 3) + 5;
        step.values.push_back(number("dma_field", (s1 >> 4) & 3));
        const uint32_t wb = probe_.window_base;
        // Both bytes of W(8) are read even when the DMA field has already ruled a channel out, so
        // the reads come before the decision. Only bit 1 of the low byte has an effect; the high
        // byte is just reported.
        const uint8_t low = cursor_.read(wb + 8, "W(8) low byte, the DMA-off bit");
        const uint8_t high = cursor_.read(wb + 9, "W(8) high byte");
        step.values.push_back(number("w8", low | (high << 8)));
        if (dma == 8) {
            reason = "the DMA field in bits 4-5 of S1 is 3";
            dma = 0;
        } else if ((low & 2) != 0) {
            reason = "bit 1 of W(8) is set";
            dma = 0;
        } else {
            reason = "DMA field " + num((s1 >> 4) & 3) + " + 5";
        }
    }
    step.values.push_back(number("dma", dma));
    step.values.push_back(text("dma_reason", reason));
    step.outcome = "IRQ " + num(irq) + " from bits 0-1 of " + byte_hex(s0) + " at " + hex(io) +
                   " (index " + num(s0 & 3) + "), DMA " + num(dma) + " (" + reason + ")";
    finish(std::move(step));
    probe_.irq = irq;
    probe_.dma = dma;
    end(Verdict::Found, "Variant " + num(variant) + " recognised (" + recognised_ +
                            "), read as DOZE16 at IRQ " + num(irq) + " from bits 0-1 of the byte " +
                            byte_hex(s0) + " at " + hex(io) + ", DMA " + num(dma) + " (" + reason +
                            ")" + left_);
}

// Works through an index port at io and a data port at io + 1: a register number is written to the
// first, then its byte is read or written at the second. Register 6, and register 5 when needed,
// select which register holds the configuration byte.
void ProbeDecoder::readout_v4(uint32_t io) {
    Step step = step_of(StepKind::Readout, true);
    cursor_.write(io, 6, "select register 6");
    const uint8_t r6 = cursor_.read(io + 1, "register 6");
    const auto r6_set = static_cast<uint8_t>(r6 | 0x20);
    // The write goes to register 6 because the index still selects it, so it has to come before
    // the next index write. The tests below use r6 as it was read, without the added bit 5.
    cursor_.write(io + 1, r6_set, "register 6 with bit 5 set, not undone");
    uint32_t k = 2;
    std::string chosen = "bit 7 of register 6 is set";
    step.values = {number("r6", r6)};
    // Register 5 is consulted only when bit 7 of register 6 is clear. Either bit leads to register
    // 2; with both clear the configuration is in register 0.
    if ((r6 & 0x80) == 0) {
        cursor_.write(io, 5, "select register 5");
        const uint8_t r5 = cursor_.read(io + 1, "register 5");
        step.values.push_back(number("r5", r5));
        k = (r5 & 1) != 0 ? 2 : 0;
        chosen = (r5 & 1) != 0 ? "bit 0 of register 5 is set"
                               : "bits 7 of register 6 and 0 of "
                                 "register 5 are clear";
    }
    cursor_.write(io, static_cast<uint8_t>(k), "select the configuration register");
    const uint8_t cb = cursor_.read(io + 1, "the configuration byte");
    // A configuration byte of 0x0a has index 2 in its low bits, IRQ 11, and index 1 in bits 3-5,
    // DMA 6.
    const uint32_t irq = kIrqV4[cb & 7];
    uint32_t dma = kDmaV4[(cb >> 3) & 7];
    std::string reason = "DMA field " + num((cb >> 3) & 7);
    // All three cases end with DMA 0, so the order affects only the reason given: an unusable
    // table entry comes first, then the switch-off bit, then the table's own 0.
    if (dma == 255) {
        reason = "DMA field " + num((cb >> 3) & 7) + " gives 255, read as no channel";
        dma = 0;
    } else if ((r6 & kBit6) != 0) {
        reason = "bit 6 of register 6 is set";
        dma = 0;
    } else if (dma == 0) {
        reason = "DMA field 3 means no channel";
    }
    cursor_.write(io, static_cast<uint8_t>(k + 1), "select register k + 1");
    // The byte is not used, but the read belongs to the dialogue. Left in place, it would be taken
    // for the start of the next probe and reported as not followed. The index port stays at k + 1,
    // which is 3 or 1.
    cursor_.read(io + 1, "register k + 1, unused");
    step.values.insert(
        step.values.end(),
        {number("register", k), number("cb", cb), text("irq_table", "Variant 4"),
         number("irq_index", cb & 7), number("irq", irq), number("dma_index", (cb >> 3) & 7),
         number("dma", dma), text("dma_reason", reason),
         text("left_changed",
              "register 6 = " + byte_hex(r6_set) + " (bit 5 set); index port last " + num(k + 1))});
    step.outcome = "register " + num(k) + " (" + chosen + ") holds " + byte_hex(cb) + ": IRQ " +
                   num(irq) + " (index " + num(cb & 7) + "), DMA " + num(dma) + " (" + reason +
                   "); register 6 left " + byte_hex(r6_set);
    finish(std::move(step));
    probe_.irq = irq;
    probe_.dma = dma;
    end(Verdict::Found, "Variant 4 recognised (" + recognised_ + "), read as DOZE16 at IRQ " +
                            num(irq) + " and DMA " + num(dma) + " from the configuration byte " +
                            byte_hex(cb) + " of register " + num(k) + " behind " + hex(io));
}

// Needs one byte for the result: 0x13 has index 3 in its low bits, IRQ 9, and index 2 in bits 3-5,
// DMA 3. A table entry of 255 is kept as the DMA value, unlike in readout_v4.
void ProbeDecoder::readout32(uint32_t io) {
    Step step = step_of(StepKind::Readout, true);
    const uint8_t cb = cursor_.read(io + 1, "the configuration byte");
    // Taken only to keep the cursor in step with the dialogue; its value has no effect on the
    // result.
    cursor_.read(io + 3, "the status byte, unused");
    const uint32_t irq = kIrq32[cb & 7];
    const uint32_t dma = kDma32[(cb >> 3) & 7];
    const std::string reason = dma == 255 ? "DMA field " + num((cb >> 3) & 7) + " gives 255"
                               : dma == 0 ? "DMA field 0 means no channel"
                                          : "DMA field " + num((cb >> 3) & 7);
    step.values = {
        number("cb", cb),          text("irq_table", "32-bit"),        number("irq_index", cb & 7),
        number("irq", irq),        number("dma_index", (cb >> 3) & 7), number("dma", dma),
        text("dma_reason", reason)};
    step.outcome = "configuration byte " + byte_hex(cb) + " at " + hex(io + 1) + ": IRQ " +
                   num(irq) + " (index " + num(cb & 7) + "), DMA " + num(dma) + " (" + reason + ")";
    finish(std::move(step));
    probe_.irq = irq;
    probe_.dma = dma;
    end(Verdict::Found, "Variant 5 recognised (" + recognised_ + "), read as VODU32 at IRQ " +
                            num(irq) + " and DMA " + num(dma) + " from the configuration byte " +
                            byte_hex(cb) + " at " + hex(io + 1));
}

// usage() and window() set the verdict themselves when they return false, so nothing remains to be
// done here in that case.
void ProbeDecoder::run() {
    if (usage() && window()) {
        recognise();
    }
}

// Where the dialogue is picked up again after it was left at call `left`: the next call that
// can open a probe or is a claim.
size_t resume_at(const Cursor& cursor, size_t left, size_t probe_start) {
    // At least the probe's opening call is passed over, or decode_run would decode the same call
    // forever. A probe that starts and fails at call 12 resumes no earlier than 13; one that
    // starts at 12 and fails at 20 looks from 20 on.
    size_t at = std::max(left, probe_start + 1);
    if (left > probe_start && left < cursor.end() && cursor.call(left).kind == kUsage) {
        return left;
    }
    // Reads and writes cannot open a probe, so the rest of a broken one is skipped as a whole
    // instead of being reported call by call.
    while (at < cursor.end() && cursor.call(at).kind != kUsage && cursor.call(at).kind != kClaim) {
        ++at;
    }
    return at;
}

void not_followed(Probe& probe, Cursor& cursor, size_t step_start, const Leave& leave,
                  size_t probe_start, Explanation& out) {
    // The not-followed step runs from the end of the last finished step to just before the resume
    // point, so it also covers the skipped calls. The steps finished earlier stay in the probe.
    const size_t resume = resume_at(cursor, leave.call, probe_start);
    Step step = step_of(StepKind::NotFollowed);
    // Nothing is left to cover when the calls end exactly where a new step would begin; the range
    // then stays unset, which also avoids a last call before the first.
    if (resume > step_start) {
        step.first_call = step_start;
        step.last_call = resume - 1;
    }
    step.outcome = "does not follow the dialogue at call " + num(leave.call) + ": " + leave.what;
    probe.steps.push_back(std::move(step));
    probe.verdict = Verdict::NotFollowed;
    probe.sentence = probe.steps.back().outcome;
    probe.not_followed_at = leave.call;
    out.not_followed.push_back(leave.call);
    cursor.skip_to(resume);
}

// Marks a probe whose own calls follow the dialogue but that the search or the verification
// would not have made here.
void misplaced(Probe& probe, size_t call, const std::string& why, Explanation& out) {
    // Only the verdict and its sentence change; the decoded steps stay. As Found is overwritten,
    // the probe is neither compared with the list nor taken as the end of the search by the probe
    // after it.
    probe.verdict = Verdict::NotFollowed;
    probe.sentence = "does not follow the dialogue at call " + num(call) + ": " + why;
    probe.not_followed_at = call;
    out.not_followed.push_back(call);
}

std::string pair_name(size_t pair) {
    return "pair " + num(pair) + " (" + hex(kPairs[pair].io_base) + ")";
}

// The comparison of a verification with the caller's list, after the probe that found.
void compare(Probe& probe, const Expected& expected) {
    // The probe must have the verdict Found: the readouts set irq and dma before they give it, and
    // both are dereferenced here without a check.
    Step step = step_of(StepKind::Comparison);
    step.values = {number("io_base", probe.io_base), number("irq", *probe.irq),
                   number("dma", *probe.dma), number("list_io_base", expected.io_base),
                   number("list_irq", expected.irq)};
    // Holds the first difference only, in the order base, IRQ, DMA, and stays empty when all
    // agree. The DMA is compared only if the list names one, and just the low 8 bits of the IRQ
    // and DMA take part.
    std::string differs;
    if (probe.io_base != expected.io_base) {
        differs =
            "I/O base " + hex(probe.io_base) + " found, the list says " + hex(expected.io_base);
    } else if ((*probe.irq & 0xFF) != expected.irq) {
        differs = "IRQ " + num(*probe.irq) + " found, the list says " + num(expected.irq);
    } else if (expected.dma && (*probe.dma & 0xFF) != *expected.dma) {
        differs = "DMA " + num(*probe.dma) + " found, the list says " + num(*expected.dma);
    }
    if (expected.dma) {
        step.values.push_back(number("list_dma", *expected.dma));
    }
    step.passed = differs.empty();
    const std::string listed = "IOADDR " + hex(expected.io_base) + ", IRQ " + num(expected.irq) +
                               (expected.dma ? ", DMA " + num(*expected.dma) : ", no DMA named");
    step.outcome = step.passed ? "matches the list (" + listed + ")" : "differs: " + differs;
    probe.steps.push_back(step);
    probe.verdict = step.passed ? Verdict::Match : Verdict::Mismatch;
    // The new sentence is put in front of the one from the readout, so how the adapter was found
    // stays readable after the result of the comparison.
    probe.sentence = (step.passed ? "the list matches: " : "the list does not match: ") +
                     (step.passed ? listed : differs) + "; " + probe.sentence;
}

// One export call's calls (or an unlabelled stretch): its probes and claims in order.
void decode_run(const Input& input, size_t begin, size_t end, uint32_t label, Explanation& out) {
    ExportCall group;
    group.export_label = label;
    // A label beyond the list of exports is treated like no label, so everything below may rely on
    // a non-null pointer being a valid entry.
    const Export* exported =
        label != kNoLabel && label < input.exports.size() ? &input.exports[label] : nullptr;
    const bool search = exported != nullptr && exported->name == "NcDetectFirstNext";
    const bool verify = exported != nullptr && exported->name == "NcDetectVerifyCfg";
    // Claims are accepted in unlabelled calls and in the claim export. A claim inside a search or
    // verification falls through to the usage check test and is reported as not followed.
    const bool claims = exported == nullptr || exported->name == "NcDetectResourceClaim";
    Cursor cursor(input.calls, begin, end);
    while (!cursor.done()) {
        const size_t start = cursor.at();
        const Call& first = cursor.call(start);
        Probe probe;
        // A claim is a single call and forms an entry of its own with no pair, which is why the
        // counting and ordering below look only at entries that have one.
        if (first.kind == kClaim && claims) {
            Step step = step_of(StepKind::Claim);
            step.first_call = start;
            step.last_call = start;
            step.passed = first.status == 0;
            step.values = {number("records", first.value), number("status", first.status),
                           text("held_by", first.holder)};
            step.outcome =
                "claim of " + num(first.value) + (first.value == 1 ? " record: " : " records: ") +
                (step.passed ? "granted"
                             : "refused, status " + hex(first.status) +
                                   (first.holder.empty() ? "" : " (held by " + first.holder + ")"));
            probe.verdict = Verdict::Claim;
            probe.sentence = step.outcome;
            probe.steps.push_back(step);
            cursor.take();
            group.probes.push_back(std::move(probe));
            continue;
        }
        // What the probe looks for, when the export says.
        const size_t probes_so_far =
            static_cast<size_t>(std::count_if(group.probes.begin(), group.probes.end(),
                                              [](const Probe& p) { return p.pair.has_value(); }));
        if (search && exported->netcard == 1000) {
            probe.type = ProbeType::Doze16;
        } else if (search && exported->netcard == 1100) {
            probe.type = ProbeType::Vodu32;
        } else if (verify) {
            // A verification tries its pair as VODU32 first and as DOZE16 second, so the number of
            // earlier probes tells which type this one looks for.
            probe.type = probes_so_far == 0 ? ProbeType::Vodu32 : ProbeType::Doze16;
        }
        ProbeDecoder decoder(cursor, probe);
        try {
            if (first.kind != kUsage) {
                throw Leave{start, std::string(exported != nullptr && !search && !verify
                                                   ? exported->name + " makes no such call"
                                                   : "a probe opens with a usage check") +
                                       ", but the call is " + describe(first)};
            }
            decoder.run();
        } catch (const Leave& leave) {
            // The decoder's step start is still 0 if the throw came before run(), so it is raised
            // to the start of this probe. The decoder is declared outside the try block to be
            // readable here.
            not_followed(probe, cursor, std::max(decoder.step_start(), start), leave, start, out);
            group.probes.push_back(std::move(probe));
            continue;
        }
        // The order of the probes within the export.
        const Probe* previous = nullptr;
        // Looks backwards for the latest entry with a pair, passing over the others. The pointer
        // leads into group.probes, so it must not be used after the push_back below.
        for (auto it = group.probes.rbegin(); it != group.probes.rend(); ++it) {
            if (it->pair) {
                previous = &*it;
                break;
            }
        }
        if (search) {
            // A search for 1000 covers only the first four pairs, any other search all of them.
            // The first probe of an export may be at any pair within the limit, since nothing
            // before it fixes the order; after pair 1, only pair 2 may follow.
            const size_t limit = exported->netcard == 1000 ? 4 : kPairs.size();
            if (previous != nullptr && previous->verdict == Verdict::Found) {
                misplaced(probe, start,
                          "the search ends at the pair it found, but goes on with " +
                              pair_name(*probe.pair),
                          out);
            } else if (previous != nullptr && *probe.pair != *previous->pair + 1) {
                misplaced(probe, start,
                          "the search probes the pairs in order, but after " +
                              pair_name(*previous->pair) + " comes " + pair_name(*probe.pair),
                          out);
            } else if (*probe.pair >= limit) {
                misplaced(probe, start,
                          "a search for " + num(exported->netcard) + " probes pairs 0 to " +
                              num(limit - 1) + " only, but this probe is at " +
                              pair_name(*probe.pair),
                          out);
            }
        } else if (verify) {
            if (input.verify && kPairs[*probe.pair].io_base != input.verify->io_base) {
                misplaced(probe, start,
                          "the verification probes the pair of IOADDR " +
                              hex(input.verify->io_base) + ", but this probe is at " +
                              pair_name(*probe.pair),
                          out);
            } else if (probes_so_far >= 2 ||
                       (previous != nullptr &&
                        (previous->verdict == Verdict::Found || *previous->pair != *probe.pair ||
                         *probe.pair >= 4))) {
                misplaced(probe, start,
                          "the verification probes its pair as VODU32 and then, at pairs 0 to 3 "
                          "only, as DOZE16; this probe at " +
                              pair_name(*probe.pair) + " is not one of those",
                          out);
            }
        }
        group.probes.push_back(std::move(probe));
    }
    // The comparison waits until the loop is over because it replaces Found with Match or
    // Mismatch, and the order checks above need to see Found. Only the last entry can qualify, as
    // a verification ends with the probe that finds.
    if (verify && input.verify && !group.probes.empty()) {
        Probe& last = group.probes.back();
        if (last.verdict == Verdict::Found) {
            compare(last, *input.verify);
        }
    } else if (exported == nullptr && input.verify) {
        // Calls no label places, of a verification (a recording of one): its probes of the
        // list's pair come first, as VODU32 and then (pairs 0 to 3) as DOZE16.
        for (size_t i = 0; i < group.probes.size() && i < 2; ++i) {
            Probe& probe = group.probes[i];
            if (!probe.pair || kPairs[*probe.pair].io_base != input.verify->io_base) {
                break;
            }
            if (probe.verdict == Verdict::Found) {
                compare(probe, *input.verify);
                break;
            }
        }
    }
    out.exports.push_back(std::move(group));
}

}  // namespace

std::span<const StepKindInfo> step_kinds() {
    return kStepKinds;
}

const StepKindInfo& step_kind(StepKind kind) {
    // There is no range check: kind has to be one of the enumerators that have a row in the table.
    return kStepKinds[static_cast<size_t>(kind)];
}

std::string_view verdict_word(Verdict verdict) {
    switch (verdict) {
        case Verdict::Found:
            return "found";
        case Verdict::InUse:
            return "in-use";
        case Verdict::WindowFailed:
            return "window-failed";
        case Verdict::NotRecognised:
            return "not-recognised";
        case Verdict::WrongType:
            return "wrong-type";
        case Verdict::NeitherType:
            return "neither-type";
        case Verdict::Match:
            return "match";
        case Verdict::Mismatch:
            return "mismatch";
        case Verdict::NotFollowed:
            return "not-followed";
        case Verdict::Claim:
            return "claim";
    }
    // Reached only for a value outside the cases above; it is answered as a probe that could not
    // be followed.
    return "not-followed";
}

std::string_view probe_type_name(ProbeType type) {
    switch (type) {
        case ProbeType::Doze16:
            return "DOZE16";
        case ProbeType::Vodu32:
            return "VODU32";
        case ProbeType::Unknown:
            break;
    }
    return "either type";
}

// Cuts the calls into runs of neighbours with the same label and decodes each run by itself.
// Labels 0, 0, 1, 0 give three groups, since a label that comes back later starts a new one. An
// empty input gives no groups.
Explanation explain(const Input& input) {
    Explanation out;
    // Set before decoding starts, so the total is right even if the work below is cut short by an
    // exception.
    out.calls = input.calls.size();
    try {
        size_t begin = 0;
        while (begin < input.calls.size()) {
            const uint32_t label = input.calls[begin].export_label;
            size_t end = begin + 1;
            while (end < input.calls.size() && input.calls[end].export_label == label) {
                ++end;
            }
            decode_run(input, begin, end, label, out);
            begin = end;
        }
    } catch (...) {
        // Out of memory while building the text: what was decoded so far stands.
    }
    return out;
}

}  // namespace explain

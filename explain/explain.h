// The decoder of the adapters' port dialogue: it reads the platform calls of a run and names each
// one by the step of the dialogue it belongs to, the way a protocol analyser annotates a capture.
//
// CONTRACT
//
// Input: the calls of one run in the order they were made (Input::calls), each a Call of this
// file: its kind (read, write, usage check, claim; any other number is a call the dialogue
// never makes), the bus it was made for (interface type and number), the port read or written
// or the first port of a usage check, the byte read or written or the length checked (for a
// claim, the number of records), the status it returned, the holder a refused check named, and
// two labels the caller may set: the export of the module that made the call (an index into
// Input::exports) and the candidate pair the caller put it in (shown, never used: the decoder
// works the pair out from the usage check that opens each probe).  A caller that knows the
// export names them in Input::exports; one with a recording alone leaves every label kNoLabel
// and every call is explained as one stretch.  Input::verify holds the caller's configuration
// list, for the comparison of the calls made by NcDetectVerifyCfg (in calls without labels, of
// the first probes when they are at the list's pair, as in a recording of a verification).
//
// Output (explain()): the calls grouped by export call (a run of consecutive calls with one
// export label), and in each group one Probe per probe of a candidate pair, in order, with its
// ordered steps: the two usage checks; the window test with each window word read and the rule
// it was held to; recognition (the identification nibbles, each count-down test iteration by
// iteration with its restoring write, the stability test, the bit-6 toggle test, the outcome);
// the readout of IRQ and DMA; for a verification, the comparison with the caller's list.  Each
// step covers a contiguous run of calls (first_call..last_call, indices into Input::calls) or
// none (the outcome of recognition, the comparison); every call lies in exactly one step of one
// probe (a claim, which probes no pair, gets an entry of its own).  Each probe ends with a
// verdict: a stable word (verdict_word) and one sentence.
//
// The decoder replays the dialogue on the bytes the calls answered: it works out each byte the
// dialogue writes and each port it reads next, and holds the calls to them.  Where a call is not
// the one the dialogue makes there (another kind, port, bus or byte, or a call missing), the
// probe's verdict is Verdict::NotFollowed and its sentence says "does not follow the dialogue at
// call N: ..."; the decoder then picks the dialogue up again at the next usage check that can
// open a probe.  With export labels, the probes of an export call are held to the search's and
// the verification's order too (a search probes consecutive pairs within its type's range and
// stops at the pair it finds; a verification probes its list's pair as VODU32, then at pairs 0
// to 3 as DOZE16).  Every run of the module follows the dialogue.  The window counter's step is
// measured in 16 bits: 0xfffe to 0x0000 is a step of 2.
//
// It shares nothing with the module: it knows the controllers from their description alone,
// so that it checks the module rather than repeating it.  Memory: proportional to the number of
// calls.  No exceptions leave explain().
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace explain {

inline constexpr uint32_t kNoLabel = 0xFFFFFFFF;

// The platform calls, by the numbers the platform library's trace gives them.
enum CallKind : uint32_t { kRead = 1, kWrite = 2, kUsage = 3, kClaim = 4 };

struct Call {
    uint32_t kind = 0;
    uint32_t interface_type = 0;
    uint32_t bus_number = 0;
    uint32_t port = 0;    // read, write: the port; usage: the first port; claim: unused
    uint32_t value = 0;   // read, write: the byte; usage: the length; claim: records
    uint32_t status = 0;  // 0 success; a usage check: non-zero means in use
    std::string holder;   // who holds what a refused check or claim ran into, "" if not named
    uint32_t export_label = kNoLabel;
    uint32_t pair_label = kNoLabel;
};

// An export call of the module, as the caller labelled it.
struct Export {
    std::string name;      // "NcDetectFirstNext", "NcDetectVerifyCfg", ...
    std::string detail;    // what it was asked, for people ("netcard 1000, first")
    uint32_t netcard = 0;  // FirstNext: the type searched (1000, 1100), 0 when not known
};

// The caller's configuration list, as the verification reads it.
struct Expected {
    uint32_t io_base = 0;
    uint8_t irq = 0;
    std::optional<uint8_t> dma;  // none: the list names no DMA, and none is compared
};

struct Input {
    std::span<const Call> calls;
    std::vector<Export> exports;     // what the calls' export labels index
    std::optional<Expected> verify;  // for the calls of NcDetectVerifyCfg
};

// The step kinds, one table (as a protocol decoder's annotation rows): id for machines, title
// for people.
enum class StepKind {
    Usage,
    Window,
    Identification,
    ThreeBitHigh,  // the three-bit test at B+3
    SixBit,        // the six-bit test at B+2
    Stability,
    ThreeBitLow,  // the three-bit test at B+1
    Toggle,
    Recognition,
    Readout,
    Comparison,
    Claim,
    NotFollowed,
};
struct StepKindInfo {
    StepKind kind;
    std::string_view id;
    std::string_view title;
};
std::span<const StepKindInfo> step_kinds();
const StepKindInfo& step_kind(StepKind kind);

// One value a step is about: a number or a text.
struct Value {
    std::string name;
    std::optional<int64_t> number;  // else text
    std::string text;
};

// One iteration of a count-down or toggle test.
struct Iteration {
    uint32_t index = 0;  // 1-based
    uint32_t mask = 0;   // the count-down mask (the toggle test: 0x40)
    uint32_t written = 0;
    uint32_t read = 0;
    uint32_t compared = 0;  // the bits compared
    bool passed = false;
    size_t first_call = 0;  // its write; the read follows
};

// One window word W(n) as read.
struct Word {
    uint32_t offset = 0;  // n
    uint32_t value = 0;
    size_t first_call = 0;  // the low byte's read; the high byte's follows
};

struct Step {
    StepKind kind = StepKind::NotFollowed;
    std::optional<size_t> first_call;  // none for a step that made no call
    std::optional<size_t> last_call;
    bool passed = false;
    std::string outcome;  // one line for people
    std::vector<Value> values;
    std::vector<Word> words;
    std::vector<Iteration> iterations;
};

enum class Verdict {
    Found,
    InUse,
    WindowFailed,
    NotRecognised,
    WrongType,
    NeitherType,
    Match,
    Mismatch,
    NotFollowed,
    Claim,
};
std::string_view verdict_word(Verdict verdict);

// What a probe looked for: the readout it ran (or, when no label says, the one its calls show).
enum class ProbeType { Unknown, Doze16, Vodu32 };
std::string_view probe_type_name(ProbeType type);

struct Probe {
    std::optional<size_t> pair;  // candidate pair 0-7; none for a claim or a stray call
    uint32_t io_base = 0;
    uint32_t window_base = 0;
    ProbeType type = ProbeType::Unknown;
    bool type_inferred = false;  // no label said which type was searched
    std::vector<Step> steps;
    Verdict verdict = Verdict::NotFollowed;
    std::string sentence;
    std::optional<uint32_t> variant;
    std::optional<uint32_t> irq;
    std::optional<uint32_t> dma;
    std::optional<size_t> not_followed_at;  // the call where the dialogue was left
};

struct ExportCall {
    uint32_t export_label = kNoLabel;  // kNoLabel: calls no label placed
    std::vector<Probe> probes;
};

struct Explanation {
    std::vector<ExportCall> exports;
    size_t calls = 0;
    // The calls where the dialogue was left, in order.
    std::vector<size_t> not_followed;
};

Explanation explain(const Input& input);

// The candidate pairs the dialogue probes, as the adapters' jumpers set them.
struct Pair {
    uint32_t io_base;
    uint32_t window_base;
};
inline constexpr std::array<Pair, 8> kPairs = {{{0x0A20, 0x0A30},
                                                {0x0A24, 0x0A40},
                                                {0x0A50, 0x0A60},
                                                {0x0A54, 0x0A70},
                                                {0x1A20, 0x1A30},
                                                {0x1A24, 0x1A40},
                                                {0x1A50, 0x1A60},
                                                {0x1A54, 0x1A70}}};

}  // namespace explain

// The resource page of a detection or a verification, filled from the command's report.
#include "commands/page_from_report.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "session/failure.h"
#include "session/pairs.h"

namespace tarqdet {

namespace {

// Turns a finished detection or verification report into the ResourcePage that the HTML output
// draws. detect_page and verify_page both start from page_header, then fill pairs, adapters, held
// ranges and conflicts through the same small converters; verify_page first rebuilds the pair
// states from the traced calls, since its report holds at most one pair. The only state kept
// between calls is the static word list returned here: note_typed_command refills it and
// typed_command reads it, so the words must be noted before a page is built, or its command line
// is empty.
std::vector<std::string>& typed_words() {
    static std::vector<std::string> words;
    return words;
}

// A word as a shell reads it back: as it stands when it holds nothing the shell treats apart,
// else in single quotes.
std::string shell_word(const std::string& word) {
    // An empty word fails the first test and comes out as '', so it still counts as an argument
    // when pasted back.
    if (!word.empty() &&
        word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                               "0123456789-_=+:,./@%") == std::string::npos) {
        return word;
    }
    std::string quoted = "'";
    for (const char c : word) {
        // Nothing can be escaped inside single quotes, so a quote in the word closes the string,
        // adds an escaped quote and opens it again: it's becomes 'it'\''s'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// When the page was made: SOURCE_DATE_EPOCH when set (a reproducible page, as for the README's
// picture), else now; in UTC.
std::string page_time() {
    std::time_t when = std::time(nullptr);
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr && *epoch != '\0') {
        char* end = nullptr;
        const long long seconds = std::strtoll(epoch, &end, 10);
        // The value counts only when strtoll consumed all of it and it is not negative; "12x" or
        // "-5" leaves the current time in place.
        if (end != nullptr && *end == '\0' && seconds >= 0) {
            when = static_cast<std::time_t>(seconds);
        }
    }
    // The program runs one thread; std::gmtime's shared result is read at once.
    const std::tm* utc = std::gmtime(&when);
    // Stays "unknown" when gmtime returns null for a time it cannot convert.
    char text[32] = "unknown";
    if (utc != nullptr) {
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", utc);
    }
    return text;
}

std::string machine_title(const MachineInfo& machine) {
    // The file is added only when the description does not contain it already, so it is not named
    // twice.
    if (!machine.file.empty() && machine.description.find(machine.file) == std::string::npos) {
        return machine.description + " (from " + machine.file + ")";
    }
    return machine.description;
}

// Fills what both pages share; the outcome, pairs, adapters, held ranges and conflicts are left to
// the caller.
ResourcePage page_header(const std::string& command, const MachineInfo& machine) {
    ResourcePage page;
    page.command = command;
    page.typed = typed_command();
    page.description = machine_title(machine);
    page.bus = machine.address.name() + (machine.backend == "replay" ? " (a replay)" : "");
    page.version = std::string("tarqdet ") + TARQDET_VERSION;
    page.time = page_time();
    for (const auto& [first, last] : candidate_blocks()) {
        page.blocks.push_back({first, last});
    }
    return page;
}

std::vector<PagePair> page_pairs(const std::vector<PairReport>& reports) {
    std::vector<PagePair> pairs;
    for (size_t index = 0; index < reports.size(); ++index) {
        const PairReport& report = reports[index];
        // The first field is the report's position, counted from 0, so reordering the reports
        // renumbers the pairs on the page.
        pairs.push_back({static_cast<uint32_t>(index), report.pair.io_base, report.pair.window_base,
                         pair_state_name(report.state), pair_detail(report), std::nullopt});
    }
    return pairs;
}

PageAdapter page_adapter(const Adapter& adapter, bool with_token) {
    // An absent DMA becomes 0, the same value an adapter without DMA has.
    PageAdapter page{adapter.type, adapter.configuration.io_base, adapter.configuration.irq,
                     adapter.configuration.dma.value_or(0), std::nullopt};
    if (with_token) {
        page.token = adapter.token;
    }
    return page;
}

// What the bus knows to be held, and the holders the usage checks of the run named that it does
// not list (a recording of an older format carries only those).
std::vector<PageHeld> page_held(const std::vector<HeldRange>& held,
                                const std::vector<PairReport>& pairs) {
    std::vector<PageHeld> page;
    for (const HeldRange& range : held) {
        const bool root =
            range.kind == ND_HELD_PORTS && range.depth == 0 && range.owner.starts_with("PCI Bus ");
        page.push_back(
            {range.kind, range.first, range.last, range.depth, root, range.owner, range.source});
    }
    for (const PairReport& pair : pairs) {
        if (pair.state != PairState::kInUse) {
            continue;
        }
        const uint32_t first = pair.held ? pair.held->first : pair.in_use_start;
        // Both ends are inclusive, hence the minus one: a start of 0x300 and a length of 0x20 give
        // 0x31f as the last port.
        const uint32_t last =
            pair.held ? pair.held->last : pair.in_use_start + pair.in_use_length - 1;
        bool listed = false;
        // The search also covers rows added for earlier pairs, so two pairs blocked by the same
        // range give one row. A root window does not count as listing the range: it may enclose
        // it, but does not name the holder the usage check found.
        for (const PageHeld& each : page) {
            listed = listed || (each.kind == ND_HELD_PORTS && each.first <= first &&
                                last <= each.last && !each.root_window);
        }
        if (!listed) {
            page.push_back({ND_HELD_PORTS, first, last, 0, false, pair.owner,
                            "the usage check of pair " + pair_name(pair.pair)});
        }
    }
    return page;
}

std::vector<PageConflict> page_conflicts(const std::vector<Conflict>& conflicts) {
    std::vector<PageConflict> page;
    for (const Conflict& conflict : conflicts) {
        // Passing a list of one gives the text of this conflict alone; its final newline is
        // dropped because the page stores it as a line.
        std::string line = conflicts_text({conflict});
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
        }
        page.push_back({conflict.type, conflict.io_base, conflict.resource, conflict.number,
                        conflict.holder, conflict.source, line});
    }
    return page;
}

}  // namespace

// Clears first, so a second call replaces the words instead of adding to them. Only the program's
// own word is cut to its file name: /opt/bin/tarqdet detect is kept as tarqdet detect.
void note_typed_command(int argc, char** argv) {
    typed_words().clear();
    for (int i = 0; i < argc; ++i) {
        std::string word = argv[i];
        if (i == 0) {
            word = std::filesystem::path(word).filename().string();
        }
        typed_words().push_back(word);
    }
}

std::string typed_command() {
    std::string text;
    for (const std::string& word : typed_words()) {
        text += (text.empty() ? "" : " ") + shell_word(word);
    }
    return text;
}

void check_html_request(const std::string& command, const std::string& html,
                        const std::string& record) {
    if (html.empty()) {
        return;
    }
    if (command != "detect" && command != "verify") {
        throw Failure("--html goes with detect and verify; " + command + " draws no picture");
    }
    std::error_code ec;
    // Comparing the strings catches equal names even when neither file exists yet; equivalent
    // catches two spellings of, or links to, one existing file. With the error code passed, a
    // missing file gives false instead of an exception.
    if (html == record || (!record.empty() && std::filesystem::equivalent(html, record, ec))) {
        throw Failure("--html and --record name the same file " + html);
    }
}

ResourcePage detect_page(const DetectReport& report) {
    ResourcePage page = page_header("detect", report.machine);
    std::string searched;
    for (const std::string& type : report.types_searched) {
        searched += (searched.empty() ? "" : ", ") + type;
    }
    const size_t n = report.adapters.size();
    // With two adapters, one conflict and both types searched this reads "2 adapters found
    // (searched for DOZE16, VODU32), 1 conflict."; without conflicts the sentence ends after the
    // parenthesis.
    page.outcome = (n == 0 ? std::string("No adapters")
                           : std::to_string(n) + (n == 1 ? " adapter" : " adapters")) +
                   " found (searched for " + searched + ")" +
                   (report.conflicts.empty()
                        ? std::string(".")
                        : ", " + std::to_string(report.conflicts.size()) +
                              (report.conflicts.size() == 1 ? " conflict." : " conflicts."));
    page.pairs = page_pairs(report.pairs);
    for (const Adapter& adapter : report.adapters) {
        page.adapters.push_back(page_adapter(adapter, true));
    }
    page.held = page_held(report.held, report.pairs);
    page.conflicts = page_conflicts(report.conflicts);
    return page;
}

ResourcePage verify_page(const VerifyReport& report, const std::vector<TraceEntry>& calls) {
    ResourcePage page = page_header("verify", report.machine);
    // The report's own words, after the machine's line: the verdict and what answers.
    std::istringstream text(format_verify_text(report));
    std::string line;
    std::getline(text, line);  // the machine
    while (std::getline(text, line)) {
        // Conflicts have their own list on the page, so their lines are left out here. The prefix
        // "Note: this" is deliberately longer than "Note: ", so the note that the adapter answers
        // as another type is kept. The remaining lines are joined by spaces into one paragraph.
        if (!line.empty() && !line.starts_with("Conflict: ") && !line.starts_with("Note: this")) {
            page.outcome += (page.outcome.empty() ? "" : " ") + line;
        }
    }
    std::vector<Adapter> answering;
    // At most one adapter is added, and none when nothing answered; the uses of front() below
    // therefore test for empty first.
    if (report.answer) {
        Adapter adapter;
        adapter.type =
            report.found.empty() ? report.request.type.option_name : report.found.front().type;
        adapter.configuration = *report.answer;
        answering.push_back(adapter);
    }
    // The pairs must be complete before page_pairs and page_held read them, so the report's own
    // pair is merged in first.
    std::vector<PairReport> pairs = pair_reports(calls, report.machine.address, answering);
    if (report.pair) {
        // The verified pair as the report has it (found when the verification's probe read an
        // adapter there).
        for (PairReport& pair : pairs) {
            if (pair.pair.io_base == report.pair->pair.io_base) {
                pair = *report.pair;
                // add_pair_report can raise a pair to found without giving it a type, so the type
                // is taken from the answering adapter.
                if (pair.state == PairState::kFound && pair.type.empty() && !answering.empty()) {
                    pair.type = answering.front().type;
                }
            }
        }
    }
    page.pairs = page_pairs(pairs);
    for (PagePair& pair : page.pairs) {
        // Matching the I/O base keeps this wording to the verified pair; other pairs that the
        // --identify search found keep their own detail.
        if (pair.state == "found" && !answering.empty() &&
            pair.io_base == answering.front().configuration.io_base) {
            pair.detail = answering.front().type + " answers the verification's probe";
        }
    }
    for (const Adapter& adapter : answering) {
        // No token is passed on: this adapter was put together above from a type and a
        // configuration only.
        page.adapters.push_back(page_adapter(adapter, false));
    }
    page.held = page_held(report.held, pairs);
    page.conflicts = page_conflicts(report.conflicts);
    return page;
}

}  // namespace tarqdet

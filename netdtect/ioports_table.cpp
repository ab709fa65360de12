// Parser of the kernel's table of claimed I/O port ranges.
//
// The kernel writes "%*s%0*llx-%0*llx : %s" with two spaces of indent for each level of nesting,
// but tables pass through people, scripts and other kernels, so the parser takes any run of
// spaces or tabs as indent and around the separators, either case of hex digit, CR-LF line ends
// and a missing holder name.  Nesting is read from the indent alone: an entry's parent is the
// nearest entry above it with less indent, so an odd indent still nests sensibly.
#include "ioports_table.h"

#include "error.h"
#include "read_file.h"

namespace netdtect {

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

void skip_blanks(std::string_view text, size_t& at) {
    while (at < text.size() && is_blank(text[at])) {
        ++at;
    }
}

// At least one hex digit; false on none or on a value that does not fit in 64 bits.
bool read_hex(std::string_view text, size_t& at, uint64_t& value) {
    const size_t start = at;
    value = 0;
    while (at < text.size()) {
        const int digit = hex_value(text[at]);
        if (digit < 0) {
            break;
        }
        if (value > (UINT64_MAX >> 4)) {
            return false;
        }
        value = (value << 4) | static_cast<uint64_t>(digit);
        ++at;
    }
    return at > start;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (is_blank(text.front()) || text.front() == '\r')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (is_blank(text.back()) || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// The last port of [first, first + length), saturating at the top of 64 bits.  length > 0.
uint64_t last_of(uint64_t first, uint64_t length) {
    return first > UINT64_MAX - (length - 1) ? UINT64_MAX : first + (length - 1);
}

bool shares_a_port(const IoportsEntry& entry, uint64_t first, uint64_t last) {
    return first <= entry.last && entry.first <= last;
}

// A decimal number followed by a colon at the start of a line: "  4:" gives 4.
std::optional<uint32_t> leading_number(std::string_view line, size_t& at) {
    skip_blanks(line, at);
    const size_t start = at;
    uint64_t value = 0;
    while (at < line.size() && line[at] >= '0' && line[at] <= '9') {
        value = value * 10 + static_cast<uint64_t>(line[at] - '0');
        if (value > UINT32_MAX) {
            return std::nullopt;
        }
        ++at;
    }
    if (at == start || at >= line.size() || line[at] != ':') {
        return std::nullopt;
    }
    ++at;
    return static_cast<uint32_t>(value);
}

std::vector<std::string_view> words_of(std::string_view text) {
    std::vector<std::string_view> words;
    size_t at = 0;
    for (;;) {
        skip_blanks(text, at);
        if (at >= text.size()) {
            return words;
        }
        const size_t start = at;
        while (at < text.size() && !is_blank(text[at])) {
            ++at;
        }
        words.push_back(text.substr(start, at - start));
    }
}

bool all_digits(std::string_view word) {
    return !word.empty() && word.find_first_not_of("0123456789") == std::string_view::npos;
}

// The trigger column of /proc/interrupts: "1-edge", "9-fasteoi", or, from older kernels, the
// chip and trigger in one word, "IO-APIC-edge".
bool is_trigger(std::string_view word) {
    for (const std::string_view end : {"-edge", "-level", "-fasteoi"}) {
        if (word.ends_with(end)) {
            return true;
        }
    }
    return false;
}

// Calls take(line) for every line of text, its line end removed.
template <typename Take>
void for_each_line(std::string_view text, Take take) {
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        take(line);
    }
}

}  // namespace

bool is_root_window(const IoportsEntry& entry) {
    return entry.depth == 0 && std::string_view(entry.name).starts_with("PCI Bus ");
}

std::optional<IoportsEntry> parse_ioports_line(std::string_view line) {
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    IoportsEntry entry;
    size_t at = 0;
    skip_blanks(line, at);
    entry.indent = at;
    if (!read_hex(line, at, entry.first)) {
        return std::nullopt;
    }
    skip_blanks(line, at);
    if (at >= line.size() || line[at] != '-') {
        return std::nullopt;
    }
    ++at;
    skip_blanks(line, at);
    if (!read_hex(line, at, entry.last)) {
        return std::nullopt;
    }
    if (entry.last < entry.first) {
        return std::nullopt;
    }
    // The bound must end at a separator: "0070-0077x" is not a range with holder "x".
    if (at < line.size() && !is_blank(line[at]) && line[at] != ':') {
        return std::nullopt;
    }
    skip_blanks(line, at);
    // The holder's name follows the colon.  A line that has lost its colon still names a
    // claimed range, and keeping it errs on the side of leaving the ports alone.
    if (at < line.size() && line[at] == ':') {
        ++at;
    }
    entry.name = std::string(trim(line.substr(at)));
    return entry;
}

IoportsTable IoportsTable::parse(std::string_view text) {
    IoportsTable table;
    // Indent and index of the entries that may still get children, outermost first.
    std::vector<std::pair<size_t, size_t>> open;
    size_t line_number = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++line_number;
        if (trim(line).empty()) {
            continue;
        }
        std::optional<IoportsEntry> entry = parse_ioports_line(line);
        if (!entry) {
            table.skipped_.push_back(line_number);
            continue;
        }
        entry->line = line_number;
        while (!open.empty() && open.back().first >= entry->indent) {
            open.pop_back();
        }
        if (!open.empty()) {
            entry->parent = open.back().second;
        }
        entry->depth = open.size();
        open.emplace_back(entry->indent, table.entries_.size());
        table.entries_.push_back(std::move(*entry));
    }
    return table;
}

const IoportsEntry* IoportsTable::holder(uint64_t first, uint64_t length) const {
    if (length == 0) {
        return nullptr;
    }
    const uint64_t last = last_of(first, length);
    for (size_t top = 0; top < entries_.size(); ++top) {
        const IoportsEntry& entry = entries_[top];
        if (entry.depth != 0) {
            continue;
        }
        const bool window = is_root_window(entry);
        if (shares_a_port(entry, first, last)) {
            // A device or a reserved range, or a window that the range leaves on one side.
            if (!window || first < entry.first || last > entry.last) {
                return &entry;
            }
        }
        // What lies below: in use wherever it overlaps, also where a malformed table puts a
        // child outside its parent.  The entries below a top-level one follow it up to the next
        // top-level entry; the holder named is the one directly below the window, the level at
        // which the rule decides.
        for (size_t below = top + 1; below < entries_.size() && entries_[below].depth > 0;
             ++below) {
            if (shares_a_port(entries_[below], first, last)) {
                size_t child = below;
                while (entries_[child].parent && *entries_[child].parent != top) {
                    child = *entries_[child].parent;
                }
                return &entries_[child];
            }
        }
    }
    return nullptr;
}

bool IoportsTable::addresses_hidden() const {
    if (entries_.empty()) {
        return false;
    }
    for (const IoportsEntry& entry : entries_) {
        if (entry.first != 0 || entry.last != 0) {
            return false;
        }
    }
    return true;
}

IoportsTable load_ioports_table(const std::string& path) {
    // Files under /proc report a size of 0; the reader reads to the end, up to the cap.
    IoportsTable table = IoportsTable::parse(read_file(path, kIoportsTableLimit));
    // What is said of the table: "/proc/ioports lists no I/O port ranges".
    const auto refuse = [&](std::string statement) {
        return Error({.kind = ErrorKind::Content,
                      .path = path,
                      .reason = std::move(statement),
                      .join = ReasonJoin::Statement});
    };
    if (table.entries().empty()) {
        std::string statement = "lists no I/O port ranges";
        if (!table.skipped_lines().empty()) {
            statement += " (" + std::to_string(table.skipped_lines().size()) + " malformed lines)";
        }
        throw refuse(std::move(statement));
    }
    if (table.addresses_hidden()) {
        throw refuse("shows every range as 0000-0000 (run as root)");
    }
    return table;
}

std::vector<NumberHolder> parse_interrupts(std::string_view text) {
    std::vector<NumberHolder> listed;
    for_each_line(text, [&](std::string_view line) {
        size_t at = 0;
        const std::optional<uint32_t> number = leading_number(line, at);
        if (!number) {
            return;
        }
        std::vector<std::string_view> words = words_of(line.substr(at));
        size_t next = 0;
        while (next < words.size() && all_digits(words[next])) {
            ++next;  // one count per CPU
        }
        // The chip, then (on current kernels) the trigger as a word of its own.
        if (next < words.size() && !is_trigger(words[next])) {
            ++next;
        }
        if (next < words.size() && is_trigger(words[next])) {
            ++next;
        }
        NumberHolder holder{*number, {}};
        for (; next < words.size(); ++next) {
            holder.name += (holder.name.empty() ? "" : " ") + std::string(words[next]);
        }
        listed.push_back(std::move(holder));
    });
    return listed;
}

std::vector<NumberHolder> parse_dma_channels(std::string_view text) {
    std::vector<NumberHolder> listed;
    for_each_line(text, [&](std::string_view line) {
        size_t at = 0;
        if (const std::optional<uint32_t> number = leading_number(line, at)) {
            listed.push_back({*number, std::string(trim(line.substr(at)))});
        }
    });
    return listed;
}

// /proc/interrupts and /proc/dma are smaller than the port table; the same cap serves.
std::vector<NumberHolder> load_interrupts(const std::string& path) {
    return parse_interrupts(read_file(path, kIoportsTableLimit));
}

std::vector<NumberHolder> load_dma_channels(const std::string& path) {
    return parse_dma_channels(read_file(path, kIoportsTableLimit));
}

}  // namespace netdtect

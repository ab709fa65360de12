// Parser of the kernel's table of claimed I/O port ranges.
//
// The kernel writes "%*s%0*llx-%0*llx : %s" with two spaces of indent for each level of nesting,
// but tables pass through people, scripts and other kernels, so the parser takes any run of
// spaces or tabs as indent and around the separators, either case of hex digit, CR-LF line ends
// and a missing holder name.  Nesting is read from the indent alone: an entry's parent is the
// nearest entry above it with less indent, so an odd indent still nests sensibly.
#include "ioports_table.h"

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

}  // namespace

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

const IoportsEntry* IoportsTable::find_overlap(uint64_t first, uint64_t length) const {
    if (length == 0) {
        return nullptr;
    }
    const uint64_t last = first > UINT64_MAX - (length - 1) ? UINT64_MAX : first + (length - 1);
    for (const IoportsEntry& entry : entries_) {
        if (first <= entry.last && entry.first <= last) {
            return &entry;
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

std::optional<IoportsTable> load_ioports_table(const std::string& path, std::string* error) {
    auto fail = [&](std::string message) -> std::optional<IoportsTable> {
        if (error != nullptr) {
            *error = std::move(message);
        }
        return std::nullopt;
    };
    // Files under /proc report a size of 0; the reader reads to the end, up to the cap.
    std::string text;
    if (const auto failure = read_file(path, &text, kIoportsTableLimit)) {
        return fail("cannot read " + path + ": " + describe(*failure));
    }
    IoportsTable table = IoportsTable::parse(text);
    if (table.entries().empty()) {
        std::string message = path + " lists no I/O port ranges";
        if (!table.skipped_lines().empty()) {
            message += " (" + std::to_string(table.skipped_lines().size()) + " malformed lines)";
        }
        return fail(message);
    }
    if (table.addresses_hidden()) {
        return fail(path + " shows every range as 0000-0000 (run as root)");
    }
    return table;
}

}  // namespace netdtect

#include "strict_json.h"

#include <cmath>
#include <cstdlib>
#include <set>
#include <vector>

#include "../error.h"

namespace netdtect::sim {

namespace {

using nlohmann::json;

bool is_json_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool is_number_char(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// What the parser's events cannot tell: where each key stands and how each number was written.
// Both are listed in document order, the order in which the parser reports them, so the n-th key
// event is the n-th key here.  Only strings need care: outside them a number is a run of number
// characters, and a key is a string followed by a colon.
struct Tokens {
    std::vector<std::string_view> numbers;
    std::vector<size_t> key_lines;
};

Tokens scan(std::string_view text) {
    Tokens tokens;
    size_t line = 1;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"') {
            const size_t start_line = line;
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] == '\\') {
                    ++i;
                } else if (text[i] == '\n') {
                    ++line;
                }
            }
            ++i;
            size_t next = i;
            while (next < text.size() && is_json_space(text[next])) {
                ++next;
            }
            if (next < text.size() && text[next] == ':') {
                tokens.key_lines.push_back(start_line);
            }
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            const size_t start = i;
            while (i < text.size() && is_number_char(text[i])) {
                ++i;
            }
            tokens.numbers.push_back(text.substr(start, i - start));
        } else {
            line += c == '\n' ? 1 : 0;
            ++i;
        }
    }
    return tokens;
}

// A number so large that the parser refuses it outright instead of reporting it.
bool overflows(std::string_view number) {
    return !std::isfinite(std::strtod(std::string(number).c_str(), nullptr));
}

// Builds the document as the library's own reader does, checking keys and keeping numbers.
class Builder {
  public:
    Builder(json& root, const Tokens& tokens, const std::set<size_t>& replaced)
        : dom_(root, false), tokens_(tokens), replaced_(replaced) {}

    bool null() { return dom_.null(); }
    bool boolean(bool value) { return dom_.boolean(value); }
    bool number_integer(json::number_integer_t value) {
        return whole_number() ? dom_.number_integer(value) : kept();
    }
    bool number_unsigned(json::number_unsigned_t value) {
        return whole_number() ? dom_.number_unsigned(value) : kept();
    }
    bool number_float(json::number_float_t, const std::string&) {
        whole_number();
        return kept();
    }
    bool string(std::string& value) { return dom_.string(value); }
    bool binary(json::binary_t& value) { return dom_.binary(value); }
    bool start_object(size_t size) {
        keys_.emplace_back();
        return dom_.start_object(size);
    }
    bool key(std::string& name) {
        const size_t index = key_index_++;
        if (!keys_.back().insert(name).second) {
            const size_t line = index < tokens_.key_lines.size() ? tokens_.key_lines[index] : 0;
            error_ = "line " + std::to_string(line) + ": key \"" + name +
                     "\" is given twice in one object";
            return false;
        }
        return dom_.key(name);
    }
    bool end_object() {
        keys_.pop_back();
        return dom_.end_object();
    }
    bool start_array(size_t size) { return dom_.start_array(size); }
    bool end_array() { return dom_.end_array(); }
    bool parse_error(size_t, const std::string&, const nlohmann::detail::exception& problem) {
        std::string what = problem.what();
        if (const auto end = what.find("] ");
            what.starts_with("[json.exception") && end != std::string::npos) {
            what.erase(0, end + 2);
        }
        error_ = "not JSON: " + what;
        return false;
    }

    const std::string& error() const { return error_; }

  private:
    // Moves past the current number; true when the parser's value is the number as written.
    bool whole_number() {
        current_ = number_index_++;
        return replaced_.count(current_) == 0;
    }
    bool kept() {
        const std::string_view text =
            current_ < tokens_.numbers.size() ? tokens_.numbers[current_] : "?";
        json::binary_t bytes(std::vector<uint8_t>(text.begin(), text.end()));
        return dom_.binary(bytes);
    }

    nlohmann::detail::json_sax_dom_parser<json> dom_;
    const Tokens& tokens_;
    const std::set<size_t>& replaced_;
    std::vector<std::set<std::string>> keys_;
    size_t key_index_ = 0;
    size_t number_index_ = 0;
    size_t current_ = 0;
    std::string error_;
};

}  // namespace

json parse_strict_json(std::string_view text, std::string_view origin) {
    const Tokens tokens = scan(text);
    // The parser stops at a number beyond the range of a double; such a number is handed to it
    // as a 0 padded to the same width, so that lines and columns stay as written, and reported
    // from the text.
    std::set<size_t> replaced;
    std::string patched;
    for (size_t index = 0; index < tokens.numbers.size(); ++index) {
        const std::string_view number = tokens.numbers[index];
        if (!overflows(number)) {
            continue;
        }
        if (patched.empty()) {
            patched = std::string(text);
        }
        const size_t at = static_cast<size_t>(number.data() - text.data());
        patched.replace(at, number.size(), "0" + std::string(number.size() - 1, ' '));
        replaced.insert(index);
    }
    const std::string_view input = replaced.empty() ? text : std::string_view(patched);
    json document;
    Builder builder(document, tokens, replaced);
    if (!json::sax_parse(input.begin(), input.end(), &builder)) {
        throw Error(
            {.kind = ErrorKind::Content, .path = std::string(origin), .reason = builder.error()});
    }
    return document;
}

std::optional<std::string> unrepresented_number(const json& value) {
    if (!value.is_binary()) {
        return std::nullopt;
    }
    const json::binary_t& bytes = value.get_binary();
    return std::string(bytes.begin(), bytes.end());
}

const char* json_kind(const json& value) {
    return value.is_binary() ? "number" : value.type_name();
}

}  // namespace netdtect::sim

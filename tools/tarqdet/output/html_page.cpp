// The HTML page of the machine's resources: the port blocks, interrupt lines, DMA channels and
// the pairs, drawn as inline SVG.
#include "output/html_page.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "control.h"

#include "output/dma.h"

namespace tarqdet {

namespace {

// Row number of the last interrupt line in the table of number_rows, inclusive, so 15 gives 16
// rows. A holder or an adapter on a higher line gets no row there.
constexpr uint32_t kLastIrq = 15;
constexpr uint32_t kLastDma = 7;
// One past the highest port, so it does not fit in 16 bits. port_space_strip runs its ticks up to
// and including it, and labels the last one kPortSpace - 1, which is 0xffff.
constexpr uint32_t kPortSpace = 0x10000;
// pair_at_port also takes it as the length of a window. Two places write the same size out as
// plain numbers and must change with it: the viewBox of row_cells, 161 units for 16 cells of 10
// with half a unit at each edge, and row_words, which ends a window at start + 15.
constexpr uint32_t kRowPorts = 16;  // one row of a block: 16 ports, the size of a window

// The longest result is "0xffffffff", ten characters and the terminator, so the buffer holds any
// value. There is no padding: 0 gives "0x0".
std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

// The result holds digits, letters and an en dash but no markup character, so callers may put it
// in the page without escape. Where it does pass through escape, in the strip's titles,
// utf8_length recognises the dash and it comes out unchanged.
std::string range_text(uint32_t first, uint32_t last) {
    return first == last ? hex(first) : hex(first) + "\u2013" + hex(last);
}

// The length of the well-formed UTF-8 sequence at text[at] (a character XML allows), or 0.
size_t utf8_length(const std::string& text, size_t at) {
    // The cast matters where char is signed: a byte such as 0xE2 would be negative there and miss
    // the range tests below. The caller must pass an index inside the text.
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    size_t length = 0;
    uint32_t code = 0;
    // 0x80 to 0xBF are continuation bytes, 0xC0 and 0xC1 could start nothing but overlong forms of
    // ASCII, and leads above 0xF4 would pass 0x10FFFF, so they all end in the last branch. The
    // mask keeps the lead's payload bits.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    // Tested before the loop reads on, so a sequence cut off by the end of the text gives 0
    // instead of a read past it.
    if (at + length > text.size()) {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            return 0;
        }
        // Each continuation byte adds six bits. For E2 80 93 the lead leaves 2, then (2 << 6) | 0
        // is 0x80, then (0x80 << 6) | 0x13 is 0x2013, the en dash.
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    // Indexed by the length; entries 0 and 1 just fill the places before it. The minimum turns
    // away overlong forms: E0 80 AF decodes to 0x2F, below 0x800, and gives 0. ED A0 80 decodes to
    // 0xD800 and falls to the surrogate test.
    const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    const bool allowed = code >= smallest[length] && code <= 0x10FFFF &&
                         !(code >= 0xD800 && code <= 0xDFFF) && code != 0xFFFE && code != 0xFFFF;
    return allowed ? length : 0;
}

// Text and attribute values: the five characters XML gives a meaning, and control characters and
// bytes that are no UTF-8 (a kernel's list may hold any byte), which no XML document may hold,
// shown as the program's text output shows them, "\xHH".
std::string escape(const std::string& text) {
    // Meant for raw text, once: a second pass would turn "&amp;" into "&amp;amp;". Markup built by
    // the other functions must therefore not be passed in, only the values that go into it.
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80) {
            const size_t length = utf8_length(text, at);
            // Just the one bad byte is replaced, and the next one is looked at afresh. The bytes
            // C3 41 give "\xc3" followed by a plain "A".
            if (length == 0) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\x%02x", u);
                out += escaped;
            } else {
                out += text.substr(at, length);
                // The loop's own ++at steps over the last byte of the sequence, hence the - 1.
                at += length - 1;
            }
            continue;
        }
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                // Tab and line breaks fall in here too, so a newline in a value comes out as
                // "\x0a" and the value stays on one line. Four characters and the terminator fit
                // in the buffer.
                if (u < 0x20 || u == 0x7F) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\x%02x", u);
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
    return out;
}

// The number 255 is written out in the text, so it has to follow kDmaReserved if that changes.
// Other values, also ones above kLastDma, are shown as plain numbers.
std::string dma_text(uint32_t dma) {
    if (dma == 0) {
        return "none";
    }
    return dma == kDmaReserved ? "255 (reserved: no channel)" : std::to_string(dma);
}

// The words of a state, as the legend and the tables say them.
std::string state_words(const std::string& state) {
    // Other states, "found" and "probed" among them, pass through unchanged. Callers put the
    // result in the page without escape, so a state must be a plain word free of markup
    // characters.
    if (state == "in-use") {
        return "in use";
    }
    if (state == "not-searched") {
        return "not searched";
    }
    return state;
}

// A colour-blind-safe palette (Okabe and Ito) for the four states, each with a pattern as well,
// so that print in black and white and every reader still tell them apart.
constexpr const char* kStyle = R"(
:root { --found: #009E73; --probed: #56B4E9; --inuse: #E69F00; --none: #DDDDDD;
        --conflict: #D55E00; --ink: #1a1a1a; --muted: #555555; }
* { box-sizing: border-box; }
html { -webkit-text-size-adjust: 100%; }
body { margin: 0 auto; padding: 0.75rem; max-width: 64rem; color: var(--ink); background: #ffffff;
       font: 15px/1.45 "DejaVu Sans", "Helvetica Neue", Arial, sans-serif;
       overflow-wrap: anywhere; -webkit-print-color-adjust: exact; print-color-adjust: exact; }
h1 { font-size: 1.4rem; margin: 0.2rem 0 0.5rem; }
h2 { font-size: 1.15rem; margin: 1.4rem 0 0.4rem; border-bottom: 2px solid var(--ink); }
h3 { font-size: 1rem; margin: 1rem 0 0.3rem; }
dl.about { display: grid; grid-template-columns: max-content 1fr; gap: 0.1rem 0.8rem; margin: 0; }
dl.about dt { font-weight: bold; }
dl.about dd { margin: 0; }
code, .mono { font-family: "DejaVu Sans Mono", Menlo, Consolas, monospace; }
table { border-collapse: collapse; width: 100%; margin: 0.3rem 0; }
th, td { border: 1px solid #999999; padding: 0.2rem 0.4rem; text-align: left; vertical-align: top; }
th { background: #eeeeee; }
.outcome { font-weight: bold; }
.conflicts { list-style: none; padding: 0; margin: 0.5rem 0; }
.conflicts li, tr.conflict td { border: 3px solid var(--conflict); background: #fbe3d6; }
.conflicts li { padding: 0.3rem 0.5rem; margin: 0.3rem 0; }
.mark { font-weight: bold; color: #8a2f00; white-space: nowrap; }
.none-found { color: var(--muted); }
svg { display: block; width: 100%; height: auto; }
svg text { font-family: "DejaVu Sans", Arial, sans-serif; }
.strip { max-width: 64rem; }
.block { max-width: 40rem; }
.legend { display: flex; flex-wrap: wrap; gap: 0.4rem 1rem; padding: 0; margin: 0.4rem 0;
          list-style: none; }
.legend li { display: flex; align-items: center; gap: 0.3rem; }
svg.swatch { display: inline-block; width: 1.6rem; height: 1rem; flex: none;
             vertical-align: middle; }
td.block { width: 45%; min-width: 9rem; }
figure { margin: 0.5rem 0; }
.rows th.port { white-space: nowrap; }
.state-found { background: #c9ecdf; }
.state-probed { background: #d9eefa; }
.state-in-use { background: #f8e3b8; }
.state-not-searched { background: #f0f0f0; }
details summary { cursor: pointer; font-weight: bold; }
footer { margin-top: 1.5rem; color: var(--muted); font-size: 0.85rem; }
@media (max-width: 40rem) {
  body { font-size: 14px; padding: 0.5rem; }
  dl.about { grid-template-columns: 1fr; }
  td.block { width: auto; }
  dl.about dd { margin-bottom: 0.3rem; }
  table.stack, table.stack tbody, table.stack tr, table.stack td, table.stack th { display: block; }
  table.stack thead { display: none; }
  table.stack tr { border: 1px solid #999999; margin: 0 0 0.4rem; }
  table.stack td, table.stack th { border: none; }
  table.stack td[data-label]::before { content: attr(data-label) ": "; font-weight: bold; }
}
@media print {
  body { max-width: none; font-size: 11pt; }
  section, figure, tr, li { break-inside: avoid; }
  h2 { break-after: avoid; }
}
)";

// The fill and the pattern of each state; patterns are drawn inside the document (url(#...)).
struct StateLook {
    // Matched exactly against the state of a PagePair. The same word also ends a class name in
    // pairs_section, so a new state needs a "state-" rule in kStyle as well as an entry in kLooks.
    const char* state;
    // Used for the cells and swatches drawn as SVG. The paler tints of the rows in the pairs table
    // are set separately in kStyle and do not follow a change here.
    const char* fill;
    const char* pattern;  // id of the pattern drawn over the fill, or ""
};
// The order counts twice: the legend lists the states in it, and look_of falls back on the entry
// at index 3.
constexpr std::array<StateLook, 4> kLooks = {
    StateLook{"found", "#009E73", ""},
    StateLook{"probed", "#56B4E9", "dots"},
    StateLook{"in-use", "#E69F00", "stripes"},
    StateLook{"not-searched", "#DDDDDD", "cross"},
};

// A state that is not in the table gets the look of "not-searched", so callers always have a fill
// and a pattern to draw with. The reference is to static data and stays valid.
const StateLook& look_of(const std::string& state) {
    for (const StateLook& look : kLooks) {
        if (state == look.state) {
            return look;
        }
    }
    return kLooks[3];
}

// The patterns, defined once in a hidden SVG at the top of the body; every drawing refers to
// them by their ids inside this document.
constexpr const char* kPatterns =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="0" height="0" style="position:absolute" )"
    R"(aria-hidden="true" focusable="false"><defs>)"
    R"(<pattern id="dots" width="4" height="4" patternUnits="userSpaceOnUse">)"
    R"(<circle cx="2" cy="2" r="0.8" fill="#1a1a1a"/></pattern>)"
    R"(<pattern id="stripes" width="4" height="4" patternUnits="userSpaceOnUse" )"
    R"~(patternTransform="rotate(45)"><rect width="1.2" height="4" fill="#1a1a1a"/></pattern>)~"
    R"(<pattern id="cross" width="5" height="5" patternUnits="userSpaceOnUse">)"
    R"(<path d="M0 0L5 5M5 0L0 5" stroke="#777777" stroke-width="0.5"/></pattern>)"
    R"(<pattern id="held" width="3" height="3" patternUnits="userSpaceOnUse" )"
    R"~(patternTransform="rotate(-45)"><rect width="1.4" height="3" fill="#000000"/></pattern>)~"
    R"(</defs></svg>)";

// Draws the fill first and the pattern as a second rectangle over it, since the patterns paint
// just their dots or lines and leave the rest clear. The drawing is hidden from screen readers;
// callers put the state's words beside it.
std::string swatch(const std::string& state) {
    const StateLook& look = look_of(state);
    std::string svg =
        R"(<svg xmlns="http://www.w3.org/2000/svg" class="swatch" )"
        R"(viewBox="0 0 16 10" aria-hidden="true"><rect width="16" height="10" fill=")" +
        std::string(look.fill) + R"(" stroke="#1a1a1a" stroke-width="0.6"/>)";
    // "found" has no pattern, and without this test it would refer to an empty id. The other names
    // must match the ids defined in kPatterns.
    if (look.pattern[0] != '\0') {
        svg += R"~(<rect width="16" height="10" fill="url(#)~" + std::string(look.pattern) +
               R"~()"/>)~";
    }
    return svg + "</svg>";
}

std::string held_swatch() {
    return R"(<svg xmlns="http://www.w3.org/2000/svg" class="swatch" viewBox="0 0 16 10" )"
           R"(aria-hidden="true">)"
           R"(<rect width="16" height="10" fill="#ffffff" stroke="#000000" stroke-width="1.5"/>)"
           R"~(<rect width="16" height="10" fill="url(#held)"/></svg>)~";
}

std::string legend() {
    std::string text = R"(<ul class="legend" aria-label="Legend">)";
    for (const StateLook& look : kLooks) {
        text += "<li>" + swatch(look.state) + "<span>" + state_words(look.state) + "</span></li>";
    }
    text += "<li>" + held_swatch() + "<span>held by another driver</span></li>";
    // The warning sign is given as a numeric reference because XML without a DTD knows just five
    // named ones; a name from HTML would make the page unreadable as XML.
    text += R"(<li><span class="mark">&#9888; CONFLICT</span></li></ul>)";
    return text;
}

// A root bus window spans a range without using it. Were it counted, one window lying over a
// candidate block would hatch each cell of that block and be named as the holder in each row's
// words. port_space_strip does show root windows, in grey.
bool is_claim(const PageHeld& held) {
    return held.kind == ND_HELD_PORTS && !held.root_window;
}

// --- header and outcome --------------------------------------------------------------------

std::string header(const ResourcePage& page) {
    std::string text = "<header><h1>Resources of " + escape(page.description) + "</h1>";
    text += R"(<dl class="about">)";
    const std::array<std::pair<const char*, std::string>, 5> rows = {{
        {"Machine", page.description},
        {"Bus", page.bus},
        {"Command", page.typed},
        {"Program", page.version},
        {"Made", page.time},
    }};
    for (const auto& [name, value] : rows) {
        // The label is made a std::string for the comparison because == on two const char pointers
        // compares addresses, not text. The labels are literals from the table above and need no
        // escape; the values do.
        text += "<dt>" + std::string(name) + "</dt><dd" +
                (std::string(name) == "Command" ? R"( class="mono")" : "") + ">" + escape(value) +
                "</dd>";
    }
    return text + "</dl></header>";
}

std::string conflict_list(const ResourcePage& page) {
    std::string text = R"(<section id="conflicts"><h2>Conflicts</h2>)";
    if (page.conflicts.empty()) {
        return text +
               R"(<p class="none-found">No conflict: no adapter found reports an IRQ or DMA )"
               R"(channel that another driver holds or another adapter reports.</p></section>)";
    }
    text += R"(<ul class="conflicts">)";
    for (size_t index = 0; index < page.conflicts.size(); ++index) {
        const PageConflict& c = page.conflicts[index];
        // The index makes the id unique even when one adapter has two conflicts. A resource other
        // than "IRQ" is written as "dma". The leading "Conflict: ", ten characters, is cut from
        // the sentence because the mark before it already says so; a text without it is kept
        // whole.
        text += R"(<li id="conflict-)" + std::to_string(index) + R"(" data-conflict=")" +
                std::to_string(index) + R"(" data-adapter-base=")" + hex(c.io_base) +
                R"(" data-resource=")" + (c.resource == "IRQ" ? "irq" : "dma") +
                R"(" data-number=")" + std::to_string(c.number) +
                R"("><span class="mark">&#9888; CONFLICT</span> )" +
                escape(c.text.starts_with("Conflict: ") ? c.text.substr(10) : c.text) + "</li>";
    }
    return text + "</ul></section>";
}

std::string adapter_table(const ResourcePage& page) {
    std::string text = R"(<section id="adapters"><h2>Adapters found</h2>)";
    if (page.adapters.empty()) {
        return text + R"(<p class="none-found">No adapter found.</p></section>)";
    }
    text += R"(<table class="stack"><thead><tr><th>Type</th><th>I/O base</th><th>IRQ</th>)"
            R"(<th>DMA</th><th>Token</th><th>Conflicts</th></tr></thead><tbody>)";
    for (const PageAdapter& a : page.adapters) {
        // Counts the conflicts recorded under this adapter, matched by base and type together. The
        // count decides both the row's class, which gives it the thick border, and the words in
        // its last cell.
        const auto conflicts = std::count_if(
            page.conflicts.begin(), page.conflicts.end(),
            [&](const PageConflict& c) { return c.io_base == a.io_base && c.type == a.type; });
        text += R"(<tr data-adapter=")" + hex(a.io_base) + R"(" data-type=")" + escape(a.type) +
                R"(")" + (conflicts > 0 ? R"( class="conflict")" : "") + ">";
        text += R"(<td data-label="Type">)" + escape(a.type) + "</td>";
        text += R"(<td data-label="I/O base" class="mono">)" + hex(a.io_base) + "</td>";
        text += R"(<td data-label="IRQ">)" + std::to_string(a.irq) + "</td>";
        text += R"(<td data-label="DMA">)" + dma_text(a.dma) + "</td>";
        // The token is optional: a dash stands for none, while a token of 0 is shown as 0.
        text += R"(<td data-label="Token">)" + (a.token ? std::to_string(*a.token) : "\u2013") +
                "</td>";
        text += R"(<td data-label="Conflicts">)" +
                (conflicts > 0 ? R"(<span class="mark">&#9888; )" + std::to_string(conflicts) +
                                     (conflicts == 1 ? " CONFLICT" : " CONFLICTS") + "</span>"
                               : std::string("none")) +
                "</td></tr>";
    }
    return text + "</tbody></table></section>";
}

// --- the ports -----------------------------------------------------------------------------

// The pair whose controller ports or window hold the port, and which of the two.
struct PortOwner {
    // Points into the page's own list of pairs, so it is good as long as the page lives unchanged.
    // Null means that no pair has the port, and window then says nothing.
    const PagePair* pair = nullptr;
    bool window = false;
};

// A pair has 4 controller ports from io_base and 16 window ports from window_base. With io_base
// 0xa20, ports 0xa20 to 0xa23 are its controller and 0xa24 is not. If ranges overlapped, the first
// pair in the list would win, and within a pair the controller.
PortOwner pair_at_port(const ResourcePage& page, uint32_t port) {
    for (const PagePair& pair : page.pairs) {
        if (port >= pair.io_base && port < pair.io_base + 4) {
            return {&pair, false};
        }
        if (port >= pair.window_base && port < pair.window_base + kRowPorts) {
            return {&pair, true};
        }
    }
    return {};
}

const PageHeld* holder_of_port(const ResourcePage& page, uint32_t port) {
    // The innermost range that holds it says most.
    const PageHeld* found = nullptr;
    // With >= a later range of equal depth replaces an earlier one. For port 0xa25, a claim 0xa00
    // to 0xaff at depth 0 gives way to 0xa20 to 0xa3f at depth 1, wherever the two stand in the
    // list. row_cells asks just whether there is a holder at all.
    for (const PageHeld& held : page.held) {
        if (is_claim(held) && held.first <= port && port <= held.last &&
            (found == nullptr || held.depth >= found->depth)) {
            found = &held;
        }
    }
    return found;
}

// Null when no adapter has that base, which is the usual case for a pair that was not found; the
// caller must test for it.
const PageAdapter* adapter_at(const ResourcePage& page, uint32_t io_base) {
    for (const PageAdapter& adapter : page.adapters) {
        if (adapter.io_base == io_base) {
            return &adapter;
        }
    }
    return nullptr;
}

// The strip of the whole port space: the table's top-level ranges, and where the two candidate
// blocks lie.  64 ports to a unit, 1024 units wide.
std::string port_space_strip(const ResourcePage& page) {
    std::string svg =
        R"(<figure class="strip"><svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1024 68" )"
        R"(role="img" aria-labelledby="strip-title"><title id="strip-title">The whole I/O port )"
        R"(space, 0x0 to 0xffff, with the ranges held at its top level and the two candidate )"
        R"(blocks</title>)";
    svg += R"(<rect x="0" y="14" width="1024" height="20" fill="#ffffff" stroke="#1a1a1a"/>)";
    for (const PageHeld& held : page.held) {
        if (held.kind != ND_HELD_PORTS || held.depth != 0) {
            continue;
        }
        const double x = held.first / 64.0;
        // A short range would be too thin to see, so it is drawn at least one unit wide: 32 ports
        // are 0.5 units and become 1. The x position is not rounded, so 0xa20 lies at 2592 / 64 =
        // 40.50.
        const double width = std::max(1.0, (held.last - held.first + 1) / 64.0);
        char rect[256];
        // The rectangle is left open here so that the title, which browsers show as a tooltip, can
        // go inside it; the next statement closes it. The owner's name is added as a string and
        // not through this fixed buffer, as its length is not known.
        std::snprintf(rect, sizeof rect,
                      R"(<rect x="%.2f" y="15" width="%.2f" height="18" fill="%s"%s>)", x, width,
                      held.root_window ? "#eeeeee" : "url(#held)",
                      held.root_window ? R"( stroke="#777777" stroke-width="0.5")" : "");
        svg += rect;
        svg += "<title>" + escape(range_text(held.first, held.last) + " " + held.owner) +
               "</title></rect>";
    }
    // The blocks lie 64 units apart: each mark gets a leader down to a line of its own.
    for (size_t index = 0; index < page.blocks.size(); ++index) {
        const PortBlock& block = page.blocks[index];
        char mark[640];
        const double x = block.first / 64.0;
        // The first label stands at y 50 and the second at 63, within the drawing's height of 68.
        // A third would land at 76, outside it, so more blocks need a taller viewBox.
        const int y = 50 + 13 * static_cast<int>(index);
        // The leader starts at the middle of the 4-unit mark, runs down to 4 units above the
        // label's baseline and then 118 units to the right, ending just short of the text.
        std::snprintf(mark, sizeof mark,
                      R"(<rect x="%.2f" y="10" width="4" height="28" fill="#0072B2"/>)"
                      R"(<path d="M%.2f 38V%dH%.2f" fill="none" stroke="#0072B2"/>)"
                      R"(<text x="%.2f" y="%d" font-size="12" fill="#1a1a1a">%s</text>)",
                      x, x + 2, y - 4, x + 120, x + 124, y,
                      ("candidate block " + range_text(block.first, block.last)).c_str());
        svg += mark;
    }
    // Five ticks, at x 0, 256, 512, 768 and 1024. The first and last are anchored at their start
    // and end so that their text does not run out of the drawing.
    for (uint32_t tick = 0; tick <= kPortSpace; tick += 0x4000) {
        char label[200];
        std::snprintf(label, sizeof label,
                      R"(<text x="%u" y="10" font-size="10" fill="#555555" text-anchor="%s">)"
                      R"(%s</text>)",
                      tick / 64,
                      tick == 0            ? "start"
                      : tick == kPortSpace ? "end"
                                           : "middle",
                      hex(tick == kPortSpace ? kPortSpace - 1 : tick).c_str());
        svg += label;
    }
    svg +=
        "</svg><figcaption>The whole port space, 0x0\u20130xffff, 64 ports to a unit: ranges "
        "held at the top level of the table (hatched; grey: a root PCI bus window, which holds "
        "nothing itself) and the two candidate blocks (blue marks).</figcaption></figure>";
    // The same in words.
    std::string list;
    // Lists the same ranges that the strip draws, for readers who cannot use the tooltips or make
    // out the thin bars.
    for (const PageHeld& held : page.held) {
        if (held.kind == ND_HELD_PORTS && held.depth == 0) {
            list += R"(<li><span class="mono">)" + range_text(held.first, held.last) + "</span> " +
                    escape(held.owner) + (held.root_window ? " (a root bus window)" : "") + "</li>";
        }
    }
    if (!list.empty()) {
        svg += "<details><summary>Top-level ranges held</summary><ul>" + list + "</ul></details>";
    }
    return svg;
}

// The 16 cells of one row of a block: each port in the colour and pattern of its pair's state,
// hatched where another driver holds it; the pair's number in its range.
std::string row_cells(const ResourcePage& page, uint32_t first) {
    std::string svg =
        R"(<svg xmlns="http://www.w3.org/2000/svg" class="cells" viewBox="0 0 161 15" )"
        R"(role="img" aria-label="ports )" +
        range_text(first, first + kRowPorts - 1) + R"(">)";
    for (uint32_t offset = 0; offset < kRowPorts; ++offset) {
        const uint32_t port = first + offset;
        const PortOwner owner = pair_at_port(page, port);
        // Left empty for a port of no pair; the uses below test owner.pair before they look the
        // state up, so the empty one never takes the fallback look.
        const std::string state = owner.pair ? owner.pair->state : "";
        char cell[512];
        // Cells start at 0.5, 10.5 and so on to 150.5, so that the outline is not cut off at the
        // left edge and the last cell ends at 160.5.
        std::snprintf(cell, sizeof cell,
                      R"(<rect x="%u.5" y="0.5" width="10" height="14" fill="%s" stroke="#1a1a1a" )"
                      R"(stroke-width="0.4">)",
                      offset * 10, owner.pair ? look_of(state).fill : "#ffffff");
        svg += cell;
        svg += "<title>" + hex(port) +
               (owner.pair ? ": pair " + std::to_string(owner.pair->index) +
                                 (owner.window ? " window, " : " controller, ") + state_words(state)
                           : std::string(": no candidate pair")) +
               "</title></rect>";
        if (owner.pair && look_of(state).pattern[0] != '\0') {
            std::snprintf(cell, sizeof cell,
                          R"~(<rect x="%u.5" y="0.5" width="10" height="14" fill="url(#%s)"/>)~",
                          offset * 10, look_of(state).pattern);
            svg += cell;
        }
        // The hatched band covers just the lower part of the cell, from 9 down to 14.5, so the
        // pair's colour still shows above it and both facts can be read at once.
        if (holder_of_port(page, port) != nullptr) {
            std::snprintf(cell, sizeof cell,
                          R"~(<rect x="%u.5" y="9" width="10" height="5.5" fill="url(#held)" )~"
                          R"(stroke="#000000" stroke-width="0.8"/>)",
                          offset * 10);
            svg += cell;
        }
    }
    // The pair's number at the start of each of its ranges in the row.
    for (uint32_t offset = 0; offset < kRowPorts; ++offset) {
        const PortOwner owner = pair_at_port(page, first + offset);
        const PortOwner before = offset == 0 ? PortOwner{} : pair_at_port(page, first + offset - 1);
        // A label is due where the pair changes or where the controller gives way to the window of
        // the same pair. Offset 0 compares with an empty owner, so a range continued from the row
        // above is labelled again.
        if (owner.pair && (before.pair != owner.pair || before.window != owner.window)) {
            char label[200];
            std::snprintf(label, sizeof label,
                          R"(<text x="%u" y="8" font-size="7" font-weight="bold" )"
                          R"(fill="#000000" stroke="#ffffff" stroke-width="1.6" )"
                          R"(paint-order="stroke">P%u</text>)",
                          offset * 10 + 2, owner.pair->index);
            svg += label;
        }
    }
    return svg + "</svg>";
}

// What a row of a block holds, in words: each pair range with its state and, for a found
// adapter, its type, I/O base, IRQ and DMA; each range held with its holder.
std::string row_words(const ResourcePage& page, uint32_t first) {
    std::vector<std::string> parts;
    const PagePair* last_pair = nullptr;
    bool last_window = false;
    for (uint32_t offset = 0; offset < kRowPorts; ++offset) {
        const PortOwner owner = pair_at_port(page, first + offset);
        // Ports of one range follow each other, so comparing with the last range seen gives one
        // entry for each range. The window flag is part of the test, as a pair's controller and
        // window are separate entries.
        if (!owner.pair || (owner.pair == last_pair && owner.window == last_window)) {
            continue;
        }
        last_pair = owner.pair;
        last_window = owner.window;
        const PagePair& pair = *owner.pair;
        // Taken from the pair and not from the offset, so the whole range is named even if it
        // begins before this row. The ends are start + 3 for the controller's 4 ports and start +
        // 15 for the window's 16.
        const uint32_t start = owner.window ? pair.window_base : pair.io_base;
        std::string part = "<strong>P" + std::to_string(pair.index) + "</strong> " +
                           (owner.window ? "window " : "controller ") + R"(<span class="mono">)" +
                           range_text(start, start + (owner.window ? 15 : 3)) +
                           "</span>: " + state_words(pair.state);
        // Adapters are found by the pair's I/O base, also when the range is a window. The details
        // are added to the controller's entry alone, so that they are not said twice.
        if (const PageAdapter* adapter = adapter_at(page, pair.io_base);
            adapter != nullptr && !owner.window) {
            part += " \u2014 " + escape(adapter->type) + " at " + hex(adapter->io_base) + ", IRQ " +
                    std::to_string(adapter->irq) + ", DMA " + dma_text(adapter->dma);
        }
        parts.push_back(part);
    }
    for (const PageHeld& held : page.held) {
        // Two ranges overlap when each begins no later than the other ends. Unlike holder_of_port
        // this keeps each claim that touches the row, outer and nested ones alike, and names it by
        // its full range.
        if (is_claim(held) && held.first <= first + kRowPorts - 1 && held.last >= first) {
            parts.push_back(R"(held <span class="mono">)" + range_text(held.first, held.last) +
                            "</span> by " + escape(held.owner) + " (" + escape(held.source) + ")");
        }
    }
    if (parts.empty()) {
        return "no candidate pair";
    }
    std::string text;
    for (const std::string& part : parts) {
        text += (text.empty() ? "" : "; ") + part;
    }
    return text;
}

std::string port_blocks(const ResourcePage& page) {
    std::string text = R"(<section id="ports"><h2>I/O ports</h2>)" + port_space_strip(page);
    text += legend();
    for (const PortBlock& block : page.blocks) {
        text += "<h3>Candidate block " + range_text(block.first, block.last) +
                R"(</h3><table class="rows stack block-table" data-block=")" + hex(block.first) +
                R"("><thead><tr><th>Ports</th><th>One cell per port</th><th>What is there</th>)"
                R"(</tr></thead><tbody>)";
        // Each step draws a full 16 ports, so a block should be a multiple of 16 long or its last
        // row would run past the end. A block 0x100 to 0x1ff gives 16 rows.
        for (uint32_t row = block.first; row <= block.last; row += kRowPorts) {
            text += R"(<tr><th class="port mono" scope="row">)" +
                    range_text(row, row + kRowPorts - 1) + R"(</th><td class="block">)" +
                    row_cells(page, row) + R"(</td><td data-label="There">)" +
                    row_words(page, row) + "</td></tr>";
        }
        text += "</tbody></table>";
    }
    return text + "</section>";
}

// --- interrupt lines and DMA channels ------------------------------------------------------

std::string number_rows(const ResourcePage& page, uint32_t kind, uint32_t last, const char* name) {
    // Must be spelled as in the conflicts, which are matched against it below. A kind other than
    // ND_HELD_INTERRUPT is treated as DMA.
    const std::string resource = kind == ND_HELD_INTERRUPT ? "IRQ" : "DMA";
    std::string text = R"(<table class="stack numbers" data-resource=")" +
                       std::string(kind == ND_HELD_INTERRUPT ? "irq" : "dma") +
                       R"("><thead><tr><th>)" + name +
                       R"(</th><th>Held by</th><th>Adapters found</th><th>State</th></tr>)"
                       R"(</thead><tbody>)";
    for (uint32_t number = 0; number <= last; ++number) {
        std::string holders;
        for (const PageHeld& held : page.held) {
            // A held entry may span several numbers and then appears in the row of each. Several
            // holders of one number are joined with semicolons, so a shared interrupt line names
            // them all.
            if (held.kind == kind && held.first <= number && number <= held.last) {
                holders += (holders.empty() ? "" : "; ") + escape(held.owner) + " (" +
                           escape(held.source) + ")";
            }
        }
        std::string adapters;
        size_t users = 0;
        for (const PageAdapter& adapter : page.adapters) {
            const bool uses = kind == ND_HELD_INTERRUPT ? adapter.irq == number
                                                        : adapter.dma == number && number != 0;
            if (uses) {
                adapters += (adapters.empty() ? "" : "; ") + escape(adapter.type) + " at " +
                            hex(adapter.io_base);
                ++users;
            }
        }
        const bool conflict = std::any_of(
            page.conflicts.begin(), page.conflicts.end(),
            [&](const PageConflict& c) { return c.resource == resource && c.number == number; });
        // DMA 0 is no channel: no adapter counts as its user, so it is never in conflict.
        const std::string state = conflict    ? R"(<span class="mark">&#9888; CONFLICT</span>)"
                                  : users > 0 ? "used by an adapter found"
                                  : !holders.empty() ? "held"
                                                     : "free as far as the bus knows";
        text += "<tr" + std::string(conflict ? R"( class="conflict")" : "") + R"( data-number=")" +
                std::to_string(number) + R"("><th scope="row">)" + resource + " " +
                std::to_string(number) + R"(</th><td data-label="Held by">)" +
                (holders.empty() ? "\u2013" : holders) + R"(</td><td data-label="Adapters">)" +
                (adapters.empty() ? "\u2013" : adapters) + R"(</td><td data-label="State">)" +
                state + "</td></tr>";
    }
    return text + "</tbody></table>";
}

std::string numbers_section(const ResourcePage& page) {
    std::string text = R"(<section id="irq-dma"><h2>Interrupt lines and DMA channels</h2>)";
    text += "<h3>Interrupt lines</h3>" + number_rows(page, ND_HELD_INTERRUPT, kLastIrq, "IRQ");
    text += "<h3>DMA channels</h3>" + number_rows(page, ND_HELD_DMA, kLastDma, "DMA");
    // A setting of 255 lies beyond kLastDma and so appears in no row of the table. The note is
    // given once, however many adapters report it.
    bool reserved = false;
    for (const PageAdapter& adapter : page.adapters) {
        reserved = reserved || adapter.dma == kDmaReserved;
    }
    if (reserved) {
        text += std::string("<p>") + kDma255Note + " It conflicts with nothing.</p>";
    }
    return text + "</section>";
}

// --- the pairs -----------------------------------------------------------------------------

std::string pairs_section(const ResourcePage& page) {
    std::string text =
        R"(<section id="pairs"><h2>The eight candidate pairs</h2>)"
        R"(<table class="stack pairs"><thead><tr><th>Pair</th><th>I/O base</th><th>Window</th>)"
        R"(<th>State</th><th>Detail</th></tr></thead><tbody>)";
    for (const PagePair& pair : page.pairs) {
        // The state goes into the attribute and the class name as it stands, because the "state-"
        // rules of kStyle match it literally; it must be free of spaces and quotes.
        text += R"(<tr id="pair-)" + std::to_string(pair.index) + R"(" data-pair=")" +
                std::to_string(pair.index) + R"(" data-state=")" + pair.state +
                R"(" class="state-)" + pair.state + R"(">)";
        text += R"(<th scope="row">)" + std::to_string(pair.index) + "</th>";
        text += R"(<td data-label="I/O base" class="mono">)" + hex(pair.io_base) + "</td>";
        text += R"(<td data-label="Window" class="mono">)" + hex(pair.window_base) + "</td>";
        text += R"(<td data-label="State">)" + swatch(pair.state) + " " + state_words(pair.state) +
                "</td>";
        text += R"(<td data-label="Detail">)" + escape(pair.detail);
        // The steps go in an ordered list because they are read in sequence. The element starts
        // closed, with just the verdict showing, and needs no script to open.
        if (pair.explanation) {
            text += R"(<details class="explanation"><summary>)" +
                    escape(pair.explanation->verdict) + "</summary><ol>";
            for (const std::string& step : pair.explanation->steps) {
                text += "<li>" + escape(step) + "</li>";
            }
            text += "</ol></details>";
        }
        text += "</td></tr>";
    }
    return text + "</tbody></table></section>";
}

}  // namespace

// Builds the page as one string, each section function reading the same unchanged page and
// returning finished markup. The result needs no other file: style, patterns and drawings are all
// inside it. The conflicts come ready made in the page and are not worked out here, so the list,
// the adapter table and the number tables agree as long as the page does.
std::string render_resource_page(const ResourcePage& page) {
    std::string text = "<!DOCTYPE html>\n";
    // The namespace, the self-closed meta elements and the quoted attributes let the page be read
    // as XML as well as HTML. New markup has to keep to both, with each element closed.
    text += R"(<html xmlns="http://www.w3.org/1999/xhtml" lang="en" xml:lang="en">)";
    text += R"(<head><meta charset="utf-8"/>)"
            R"(<meta name="viewport" content="width=device-width, initial-scale=1"/>)";
    // kStyle goes in without escape, since HTML does not decode references inside a style element.
    // It must therefore stay free of "<" and "&", or the page would no longer parse as XML.
    text += "<title>tarqdet " + escape(page.command) + ": " + escape(page.description) +
            "</title><style>" + kStyle + "</style></head>\n<body>";
    // The swatches and cells of the later sections refer to these patterns by id, so they must be
    // in the same document, and once, as ids have to be unique.
    text += kPatterns;
    text += header(page);
    text += "<main>";
    text += R"(<p class="outcome" id="outcome">)" + escape(page.outcome) + "</p>";
    text += conflict_list(page);
    text += adapter_table(page);
    text += port_blocks(page);
    text += numbers_section(page);
    text += pairs_section(page);
    text += "</main><footer>Made by " + escape(page.version) +
            ". What the bus knows to be held comes from " +
            "the kernel's tables on the real ports, the machine file's ports_in_use and "
            "resources_held on a simulated machine, and the recording in a replay.</footer>";
    return text + "</body></html>\n";
}

}  // namespace tarqdet

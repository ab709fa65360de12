// The machine's resources at a glance: one self-contained HTML document (inline SVG and CSS, no
// script, nothing fetched) that draws the candidate port blocks to scale with the ranges others
// hold, the interrupt lines and DMA channels with every conflict marked, and the table of the
// eight pairs.  The page is made from the plain model below, which the commands fill from their
// reports (commands/page_from_report.h); rendering knows nothing of the commands.
//
// The document is well-formed XML as well as HTML (XHTML-compatible: every element closed, every
// attribute quoted, only the five XML entities and numeric references), so that a strict parser
// can check it, and every element the browser tests look for carries a data- attribute:
// data-pair and data-state on each pair's row, data-adapter on each adapter, data-conflict on
// each conflict.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarqdet {

// What explains the outcome at one pair, when a decoder of the port dialogue has one: a verdict
// and the steps that led to it, shown under a <details> element.  Absent until one is filled in.
struct PairExplanation {
    std::string verdict;
    std::vector<std::string> steps;
};

struct PagePair {
    uint32_t index = 0;
    uint32_t io_base = 0;
    uint32_t window_base = 0;
    std::string state;   // "found", "probed", "in-use", "not-searched"
    std::string detail;  // the DETAIL column of detect -v
    std::optional<PairExplanation> explanation;
};

struct PageAdapter {
    std::string type;
    uint32_t io_base = 0;
    uint32_t irq = 0;
    uint32_t dma = 0;  // 0 none, 255 the VODU32's reserved setting
    std::optional<uint32_t> token;
};

// Something another driver holds: kind 1 ports, 2 an interrupt line, 4 a DMA channel (the
// resource kinds of a claim).
struct PageHeld {
    uint32_t kind = 0;
    uint32_t first = 0;
    uint32_t last = 0;
    uint32_t depth = 0;        // ports: the nesting in the kernel's table
    bool root_window = false;  // ports: a root PCI bus window, which claims nothing itself
    std::string owner;
    std::string source;
};

struct PageConflict {
    std::string type;
    uint32_t io_base = 0;
    std::string resource;  // "IRQ" or "DMA"
    uint32_t number = 0;
    std::string holder;
    std::string source;
    std::string text;  // the line the text report prints
};

// A block of ports the candidate pairs lie in, drawn one cell per port (first and last port).
struct PortBlock {
    uint32_t first = 0;
    uint32_t last = 0;
};

struct ResourcePage {
    std::string command;      // "detect", "verify"
    std::string typed;        // the command line as typed
    std::string description;  // the machine, as the report names it
    std::string bus;          // the bus searched, "ISA bus 0"
    std::string version;      // "tarqdet 1.0.0"
    std::string time;         // when the page was made, ISO 8601 UTC
    std::string outcome;      // one sentence: "4 adapters found (searched for DOZE16, VODU32)."
    std::vector<PortBlock> blocks;  // in order of their ports
    std::vector<PagePair> pairs;
    std::vector<PageAdapter> adapters;
    std::vector<PageHeld> held;
    std::vector<PageConflict> conflicts;
};

// The whole document.
std::string render_resource_page(const ResourcePage& page);

}  // namespace tarqdet

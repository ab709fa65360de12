// Writes a resource page from a model of its own to the file named on the command line: every
// pair with an explanation (a verdict and its steps) but pair 7, whose explanation is absent, as
// a page shows it once the decoder of the port dialogue fills them in; texts that must be
// escaped; and a conflict of each kind.
#include <cstdio>
#include <fstream>
#include <string>

#include "output/html_page.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: html_page_sample FILE\n");
        return 2;
    }
    using tarqdet::PageHeld;
    tarqdet::ResourcePage page;
    page.command = "detect";
    page.typed = "tarqdet detect --machine 'a <b> & c.json' --html page.html";
    page.description = "simulated machine <sample> & \"quotes\"";
    page.bus = "ISA bus 0";
    page.version = "tarqdet 1.0.0";
    page.time = "2026-01-01T00:00:00Z";
    page.outcome = "2 adapters found (searched for DOZE16, VODU32), 2 conflicts.";
    page.blocks = {{0xA20, 0xA7F}, {0x1A20, 0x1A7F}};
    const char* states[] = {"found", "probed", "in-use", "not-searched",
                            "found", "probed", "in-use", "not-searched"};
    const uint32_t bases[][2] = {{0xA20, 0xA30},   {0xA24, 0xA40},   {0xA50, 0xA60},
                                 {0xA54, 0xA70},   {0x1A20, 0x1A30}, {0x1A24, 0x1A40},
                                 {0x1A50, 0x1A60}, {0x1A54, 0x1A70}};
    for (uint32_t index = 0; index < 8; ++index) {
        tarqdet::PagePair pair{index,
                               bases[index][0],
                               bases[index][1],
                               states[index],
                               "detail of pair " + std::to_string(index),
                               std::nullopt};
        if (index != 7) {
            pair.explanation = tarqdet::PairExplanation{
                "verdict <" + std::to_string(index) + ">",
                {"step one & more", "step two", "step " + std::to_string(index + 3)}};
        }
        page.pairs.push_back(pair);
    }
    page.adapters = {{"DOZE16", 0xA20, 10, 5, 0}, {"VODU32", 0x1A20, 10, 255, 4}};
    page.held = {
        PageHeld{1, 0x0000, 0x0CF7, 0, true, "PCI Bus 0000:00", "/proc/ioports"},
        PageHeld{1, 0x0A50, 0x0A53, 1, false, "a <sound> card", "/proc/ioports"},
        PageHeld{1, 0x1A50, 0x1A6F, 0, false, "reserved", "/proc/ioports"},
        PageHeld{2, 10, 10, 0, false, "eth0", "/proc/interrupts"},
        PageHeld{4, 5, 5, 0, false, "snd & co", "/proc/dma"},
    };
    page.conflicts = {
        {"DOZE16", 0xA20, "IRQ", 10, "eth0", "/proc/interrupts",
         "Conflict: DOZE16 at 0xa20 reports IRQ 10, which eth0 holds (/proc/interrupts)."},
        {"VODU32", 0x1A20, "IRQ", 10, "DOZE16 at 0xa20", "adapters found",
         "Conflict: VODU32 at 0x1a20 reports IRQ 10, which DOZE16 at 0xa20 reports too."},
    };
    std::ofstream out(argv[1], std::ios::binary);
    out << tarqdet::render_resource_page(page);
    out.close();
    return out ? 0 : 1;
}

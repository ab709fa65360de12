// The decoder of the port dialogue over any sequence of calls.  Whatever the calls: it returns,
// every call lies in exactly one step, the steps come in call order, a probe that left the
// dialogue names a call of the sequence, and what it hands back grows with the calls alone
// (a bounded number of steps, iterations and words per call).
//
// Input: four bytes of header (which export labels exist and what they searched, the
// verification's list), then eight bytes per call: kind, port (two bytes, little-endian), byte
// or length, status (0 or in use), bus (interface type in the low nibble, number in the high),
// export label (0xFF none), a holder's name or not.
#include <cstdint>
#include <string>
#include <vector>

#include "explain.h"
#include "fuzz_support.h"

using tarqdet_fuzz::ByteSource;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteSource in(data, size);
    const uint8_t labels = in.U8();
    const uint8_t verify_pair = in.U8();
    const uint8_t verify_irq = in.U8();
    const uint8_t verify_dma = in.U8();

    explain::Input input;
    static constexpr const char* kNames[] = {"NcDetectFirstNext", "NcDetectVerifyCfg",
                                             "NcDetectResourceClaim", "NcDetectOpenHandle"};
    for (int i = 0; i < (labels & 3) + 1; ++i) {
        const uint32_t which = (labels >> (2 + i)) & 3;
        input.exports.push_back({kNames[which], "", (labels & 0x80) != 0 ? 1000u : 1100u});
    }
    if ((verify_pair & 0x80) != 0) {
        input.verify = explain::Expected{
            .io_base = explain::kPairs[verify_pair & 7].io_base,
            .irq = verify_irq,
            .dma = (verify_pair & 0x40) != 0 ? std::optional<uint8_t>(verify_dma) : std::nullopt};
    }
    std::vector<explain::Call> calls;
    while (in.Left() >= 8) {
        explain::Call call;
        call.kind = in.U8() % 6;
        call.port = in.U16();
        call.value = in.U8();
        call.status = in.U8() != 0 ? 0xC0000018u : 0;
        const uint8_t bus = in.U8();
        call.interface_type = bus & 0x0F;
        call.bus_number = bus >> 4;
        const uint8_t label = in.U8();
        call.export_label = label == 0xFF ? explain::kNoLabel : label % 5;
        call.holder = (in.U8() & 1) != 0 ? "another driver" : "";
        calls.push_back(std::move(call));
    }
    input.calls = calls;

    const explain::Explanation out = explain::explain(input);
    FUZZ_CHECK(out.calls == calls.size());
    std::vector<uint8_t> covered(calls.size(), 0);
    size_t steps = 0;
    size_t items = 0;
    size_t next = 0;
    for (const explain::ExportCall& group : out.exports) {
        for (const explain::Probe& probe : group.probes) {
            if (probe.not_followed_at) {
                FUZZ_CHECK(*probe.not_followed_at <= calls.size());
            }
            for (const explain::Step& step : probe.steps) {
                ++steps;
                items += step.iterations.size() + step.words.size() + step.values.size();
                FUZZ_CHECK(step.first_call.has_value() == step.last_call.has_value());
                if (!step.first_call) {
                    continue;
                }
                FUZZ_CHECK(*step.first_call == next, std::to_string(*step.first_call));
                FUZZ_CHECK(*step.last_call < calls.size());
                for (size_t i = *step.first_call; i <= *step.last_call; ++i) {
                    FUZZ_CHECK(covered[i]++ == 0, "call " + std::to_string(i));
                }
                next = *step.last_call + 1;
            }
        }
    }
    FUZZ_CHECK(next == calls.size(), std::to_string(next));
    // Each call opens at most a few steps (a probe's usage check: its outcome, its readout,
    // its comparison) and carries at most a few values.
    FUZZ_CHECK(steps <= 4 * calls.size() + 1, std::to_string(steps));
    FUZZ_CHECK(items <= 16 * (calls.size() + steps) + 16, std::to_string(items));
    for (const size_t at : out.not_followed) {
        FUZZ_CHECK(at <= calls.size());
    }
    return 0;
}

// Over many randomly behaving machines, a probe stays inside the pair it was asked about: it
// reads and writes only the pair's 4-port range and 16-port window, and touches nothing of a
// pair whose usage check failed.  Runs the probe alone, whole searches of both types, and the
// verification of created handles.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <sstream>
#include <vector>

#include "adapter_fakes.h"
#include "kavadp.h"
#include "register_bus.h"
#include "wide_text.h"

using namespace tarqdet_test;

namespace {

using Rng = std::mt19937;

// Gives the ports of one pair random behaviour: sometimes a real adapter (so that the deep
// paths run), then random registers of several kinds over part of its ports.
void randomise_pair(RegisterBus& bus, const BasePair& pair, Rng& rng,
                    const std::shared_ptr<Rng>& noise, bool* first_busy, bool* window_busy) {
    std::uniform_int_distribution<int> percent(0, 99);
    if (percent(rng) < 60) {
        static const struct {
            int variant;
            unsigned irq, dma;
        } adapters[] = {{0, 3, 0}, {1, 9, 5}, {2, 10, 0}, {3, 11, 0}, {4, 12, 7}, {5, 15, 255}};
        const auto& a = adapters[std::uniform_int_distribution<int>(0, 5)(rng)];
        mount_window(bus, pair.window_base,
                     static_cast<uint16_t>(std::uniform_int_distribution<int>(0, 0x7FFF)(rng) * 2));
        mount_controller(bus, pair.io_base, a.variant, a.irq, a.dma);
    }
    std::vector<uint32_t> ports;
    for (uint32_t p = 0; p < 4; ++p) {
        ports.push_back(pair.io_base + p);
    }
    for (uint32_t p = 0; p < 16; ++p) {
        ports.push_back(pair.window_base + p);
    }
    for (uint32_t port : ports) {
        const int kind = percent(rng);
        if (kind < 92) {
            continue;  // keep what is there (adapter, or empty bus)
        }
        const uint8_t initial = static_cast<uint8_t>(rng());
        Register& r = bus.reg(port);
        r.on_read = nullptr;
        r.on_write = nullptr;
        r.value = initial;
        if (kind < 94) {
            r.writable = static_cast<uint8_t>(rng());
        } else if (kind < 97) {
            r.on_read = [noise](uint8_t) { return static_cast<uint8_t>((*noise)()); };
        } else {
            const uint8_t drift = static_cast<uint8_t>(1u << (rng() % 8));
            r.on_read = [noise, drift](uint8_t value) {
                return static_cast<uint8_t>((*noise)() % 2 ? value ^ drift : value);
            };
        }
    }
    *first_busy = percent(rng) < 15;
    *window_busy = percent(rng) < 15;
    if (*first_busy) {
        bus.busy(pair.io_base, 4, static_cast<uint32_t>(rng() | 1));
    }
    if (*window_busy) {
        bus.busy(pair.window_base, 16, static_cast<uint32_t>(rng() | 1));
    }
}

// Walks the log: every port access must belong to the pair whose usage checks came last, and
// both of those checks must have found the ranges free.
void check_log(const RegisterBus& bus, const std::vector<bool>& first_busy,
               const std::vector<bool>& window_busy, const std::string& context) {
    int pair = -1;
    bool free_to_touch = false;
    for (size_t i = 0; i < bus.log().size(); ++i) {
        const Access& a = bus.log()[i];
        if (a.kind == ND_CALL_USAGE && a.value == 4) {
            pair = -1;
            for (int p = 0; p < 8; ++p) {
                pair = kPairs[p].io_base == a.port ? p : pair;
            }
            ASSERT_GE(pair, 0) << context << ": usage check of an unknown range " << a;
            free_to_touch = false;
            if (first_busy[pair]) {
                // The window must not be asked about after a busy 4-port range.
                ASSERT_TRUE(i + 1 == bus.log().size() || bus.log()[i + 1].kind != ND_CALL_USAGE ||
                            bus.log()[i + 1].value != 16 ||
                            bus.log()[i + 1].port != kPairs[pair].window_base)
                    << context;
            }
        } else if (a.kind == ND_CALL_USAGE) {
            ASSERT_GE(pair, 0) << context;
            ASSERT_EQ(a.port, kPairs[pair].window_base) << context;
            ASSERT_EQ(a.value, 16u) << context;
            ASSERT_FALSE(first_busy[pair]) << context;
            free_to_touch = !window_busy[pair];
        } else if (a.kind == ND_CALL_CLAIM) {
            FAIL() << context << ": a probe claimed resources";
        } else {
            ASSERT_GE(pair, 0) << context << ": port access before any usage check " << a;
            ASSERT_TRUE(free_to_touch) << context << ": touched busy pair " << pair << " " << a;
            const BasePair& bp = kPairs[pair];
            const bool in_range = a.port >= bp.io_base && a.port < bp.io_base + 4;
            const bool in_window = a.port >= bp.window_base && a.port < bp.window_base + 16;
            ASSERT_TRUE(in_range || in_window) << context << ": pair " << pair << " " << a;
        }
    }
}

}  // namespace

TEST(ProbeProperty, RandomMachinesAreTouchedOnlyWithinThePairProbed) {
    Rng rng(20240611);
    auto noise = std::make_shared<Rng>(7);
    int found = 0;
    for (int run = 0; run < 5000; ++run) {
        RegisterBus bus;
        std::vector<bool> first_busy(8), window_busy(8);
        // Ports around the pairs answer too, so that a stray access would not go unseen.
        for (uint32_t port = 0x0A00; port < 0x0A80; ++port) {
            bus.reg(port, static_cast<uint8_t>(rng()));
        }
        for (uint32_t port = 0x1A00; port < 0x1A80; ++port) {
            bus.reg(port, static_cast<uint8_t>(rng()));
        }
        for (int p = 0; p < 8; ++p) {
            bool first = false, window = false;
            randomise_pair(bus, kPairs[p], rng, noise, &first, &window);
            first_busy[p] = first;
            window_busy[p] = window;
        }

        std::ostringstream context;
        context << "run " << run;
        const int mode = run % 4;
        if (mode == 0) {
            const int p = static_cast<int>(rng() % 8);
            AdapterInfo info{};
            info.InterfaceType = 1;
            found += KavCheckAdapterAt(&info, kPairs[p].io_base, kPairs[p].window_base, rng() % 2)
                         ? 1
                         : 0;
        } else if (mode == 1 || mode == 2) {
            uint32_t token = 0, confidence = 100;
            auto search = mode == 1 ? DOZE16FirstNext : VODU32FirstNext;
            uint32_t first = 1;
            for (int call = 0; call < 9 && confidence != 0; ++call, first = 0) {
                ASSERT_EQ(search(0, 1, 0, first, &token, &confidence), NO_ERROR);
                found += confidence != 0 ? 1 : 0;
            }
        } else {
            AdapterInfo info{};
            info.InterfaceType = 1;
            const int p = static_cast<int>(rng() % 8);
            std::u16string base = u"0x";
            const char16_t* digits = u"0123456789abcdef";
            for (int shift = 12; shift >= 0; shift -= 4) {
                base.push_back(digits[(kPairs[p].io_base >> shift) & 0xF]);
            }
            const std::u16string list = multi_string({u"IOADDR", base, u"IRQ", u"10"});
            KavAdpVerifyCfgHandler(&info, list.c_str());
        }
        check_log(bus, first_busy, window_busy, context.str());
        if (HasFatalFailure()) {
            return;
        }
    }
    EXPECT_GT(found, 500) << "the random machines should hold findable adapters";
}

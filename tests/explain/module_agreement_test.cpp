// The decoder against the shipped module: on every example machine, on a few hundred generated
// machines and on buses that answer at random, the decoder's verdict for each probe agrees with
// what the module answered (found or not, IRQ and DMA, the verification's match), every call
// lies in exactly one step, and nothing is off the dialogue.  The generated machines and buses
// are seeded: a failure names its seed.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "control.h"
#include "explain.h"
#include "explain_checks.h"
#include "loaded_module.h"
#include "wide_text.h"

namespace {

using explain::Verdict;

// How often each verdict, and each way the window test ended, came up: the generated machines
// and random buses must reach every one, or they test less than they claim.
std::map<std::string, int>& tally() {
    // One map for the whole process, created at first use. Every check adds to it, so a test that
    // judges the counts has to clear it first, or the runs of earlier tests would count for its
    // own.
    static std::map<std::string, int> counts;
    return counts;
}
// Adds one decoded run to the tally: each probe under the word of its verdict, each failed window
// test under the rule that ended it, each recognition under its variant.
void count(const explain::Explanation& out) {
    for (const explain::ExportCall& group : out.exports) {
        for (const explain::Probe& probe : group.probes) {
            ++tally()[std::string(explain::verdict_word(probe.verdict))];
            for (const explain::Step& step : probe.steps) {
                if (step.kind == explain::StepKind::Window && !step.passed) {
                    const std::string& o = step.outcome;
                    // The rule is told from the wording of the outcome: `odd` anywhere in the text
                    // goes first, then the start of the text decides, and anything else, such as a
                    // text that begins with W(3), counts as a wrong step. Rewording these outcomes
                    // in the decoder moves the counts to other keys.
                    ++tally()[o.find("odd") != std::string::npos ? "window: odd"
                              : o.find("W(10)") == 0             ? "window: W(10)"
                              : o.find("W(0)") == 0              ? "window: W(0)"
                                                                 : "window: step"];
                }
                if (step.kind == explain::StepKind::Recognition) {
                    ++tally()["variant " + std::to_string(*probe.variant)];
                }
            }
        }
    }
}
void expect_all_reached(const std::vector<std::string>& names) {
    // Looking up a name that never came up inserts it with 0, which fails the check; the loop goes
    // on, so one run lists all names that are missing.
    for (const std::string& name : names) {
        EXPECT_GT(tally()[name], 0) << name << " never came up";
    }
}

// The bus type given to every search and created handle, always with bus number 0, and the one an
// example machine must be on to be checked.
constexpr uint32_t kIsa = 1;

// The calls of the trace, labelled with the export call that made them.
class LabelledRun {
  public:
    // The trace belongs to the library, not to this object, so two runs must not overlap. Clearing
    // it first makes the call indices of this run start at 0.
    explicit LabelledRun(tarqdet_test::LoadedModule& module) : module_(module) {
        NdTraceClear();
        NdTraceEnable(1);
    }
    ~LabelledRun() { NdTraceEnable(0); }

    // One FirstNext; the token when an adapter was found.
    std::optional<uint32_t> first_next(int32_t netcard, bool first) {
        uint32_t token = 0;
        uint32_t confidence = 0;
        // The count before and the count after the export call, taken in note(), enclose exactly
        // the bus calls that it made.
        const size_t begin = NdTraceCount();
        module_.FirstNext(netcard, kIsa, 0, first ? 1 : 0, &token, &confidence);
        note({"NcDetectFirstNext", "", static_cast<uint32_t>(netcard)}, begin);
        // Confidence 0 is what tells that nothing was found; the token has no meaning then and is
        // not handed out.
        if (confidence == 0) {
            return std::nullopt;
        }
        return token;
    }

    uint32_t verify(void* handle, const std::u16string& list) {
        const size_t begin = NdTraceCount();
        const uint32_t status = module_.VerifyCfg(handle, list.c_str());
        note({"NcDetectVerifyCfg", "", 0}, begin);
        return status;
    }

    // The calls as the platform library hands them over, with the labels set on them.
    std::vector<explain::Call> calls() const {
        // Reads the labels back from the trace, so it has to come after the last note(); a call
        // recorded but not yet noted would go to the decoder without its label.
        std::vector<explain::Call> out;
        for (size_t i = 0; i < NdTraceCount(); ++i) {
            NdCallRecord record{};
            NdTraceCall(i, &record);
            out.push_back({.kind = record.Kind,
                           .interface_type = record.InterfaceType,
                           .bus_number = record.BusNumber,
                           .port = record.Port,
                           .value = record.Value,
                           .status = record.Status,
                           .holder = record.HasHolder != 0 ? record.Holder.Owner : "",
                           .export_label = record.ExportLabel,
                           .pair_label = record.PairLabel});
        }
        return out;
    }
    const std::vector<explain::Export>& exports() const { return exports_; }
    // The span index of each export call that made calls, by the order of note(); -1 for none.
    const std::vector<int>& label_of_call() const { return label_of_call_; }

  private:
    // Labels the calls in [begin, end) with the index their export call is about to get in
    // exports_. An export call that touched no port gets no entry there, but still a place in
    // label_of_call_: three searches that make 5, 0 and 7 calls give the labels 0, -1, 1 and two
    // entries in exports_.
    void note(explain::Export exported, size_t begin) {
        const size_t end = NdTraceCount();
        if (end > begin) {
            label_of_call_.push_back(static_cast<int>(exports_.size()));
            // Must come before the push_back, while the size of exports_ is still the index of the
            // new entry. No pair label is set, so the decoder has to tell the candidate pairs
            // apart from the calls alone.
            NdTraceSetLabels(begin, end, static_cast<uint32_t>(exports_.size()), ND_NO_LABEL);
            exports_.push_back(std::move(exported));
        } else {
            label_of_call_.push_back(-1);
        }
    }

    // Held by reference: the module has to be declared before the run and outlive it.
    tarqdet_test::LoadedModule& module_;
    std::vector<explain::Export> exports_;
    std::vector<int> label_of_call_;
};

// Finds the decoder's group for one export call by its label, not by its position. Returns null
// when no group carries the label, which callers have to test before they look at probes.
const explain::ExportCall* group_of(const explain::Explanation& out, int label) {
    for (const explain::ExportCall& group : out.exports) {
        if (static_cast<int>(group.export_label) == label) {
            return &group;
        }
    }
    return nullptr;
}

// Widens byte by byte, which is right for 7-bit text only; config_list passes nothing else.
std::u16string ascii(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// Builds the list of names and values that the verification takes, each string ended by a null and
// the whole by one more. For 0x530, IRQ 10 and DMA 1 it is IOADDR, 0x530, IRQ, 10, DMA, 1: the
// address in hexadecimal, the other two in decimal. Without a DMA channel the name DMA is left out
// as well, not given an empty value.
std::u16string config_list(uint32_t io_base, uint32_t irq, std::optional<uint32_t> dma) {
    std::u16string list;
    const auto add = [&](const std::string& s) {
        list += ascii(s);
        list.push_back(0);
    };
    char base[16];
    std::snprintf(base, sizeof base, "0x%x", io_base);
    add("IOADDR");
    add(base);
    add("IRQ");
    add(std::to_string(irq));
    if (dma) {
        add("DMA");
        add(std::to_string(*dma));
    }
    // The list is handed over as a bare pointer, so this second null in a row is the only mark of
    // its end.
    list.push_back(0);
    return list;
}

// Runs what `tarqdet detect` runs (a search of each type, each adapter found opened), then one
// verification of a created handle, on the bus installed now, and holds the decoder to the
// module's answers.
void check_against_module(const std::string& what, std::mt19937& random) {
    // A fresh module for each check, so nothing it remembers from an earlier bus or search can
    // reach this one. The bus under test has to be installed before.
    tarqdet_test::LoadedModule module;
    LabelledRun run(module);
    struct Found {
        int call;  // which note() of the run
        uint32_t token;
        void* handle;
    };
    std::vector<Found> found;
    std::vector<int> empty_searches;
    // Counts the export calls made through `run` in step with label_of_call_. A further call
    // through `run` without this increment would make the later lookups compare the answers with
    // the wrong group.
    int note = 0;
    for (const int32_t netcard : {1000, 1100}) {
        // The first round starts the search and the later ones continue it, until one finds
        // nothing. So each type ends in exactly one empty search, also when it has no adapter at
        // all.
        for (bool first = true;; first = false) {
            const auto token = run.first_next(netcard, first);
            const int this_call = note++;
            if (!token) {
                empty_searches.push_back(this_call);
                break;
            }
            void* handle = nullptr;
            ASSERT_EQ(module.OpenHandle(*token, &handle), NO_ERROR) << what;
            // The low 16 bits of the token are the index of the candidate pair; they serve below
            // as an index into kPairs and are compared with the pair the decoder names.
            found.push_back({this_call, *token & 0xFFFF, handle});
        }
    }
    // A verification at a random candidate pair, or at a found adapter with the values the
    // module found there half the time.
    size_t pair = random() % explain::kPairs.size();
    std::optional<uint32_t> list_dma;
    // Three runs in four name a DMA channel from 0 to 7, the fourth leaves it out. The IRQ drawn
    // next lies between 3 and 15.
    if (random() % 4 != 0) {
        list_dma = static_cast<uint32_t>(random() % 8);
    }
    uint32_t list_irq = 3 + static_cast<uint32_t>(random() % 13);
    // With nothing found the second draw does not happen. Values drawn blindly would seldom match,
    // so half of the runs with an adapter take over what the module reports for it.
    if (!found.empty() && random() % 2 == 0) {
        const Found& chosen = found[random() % found.size()];
        pair = chosen.token;
        std::array<NcDetectChar, 64> buffer{};
        ASSERT_EQ(module.QueryCfg(chosen.handle, buffer.data(), buffer.size()), NO_ERROR);
        std::vector<std::string> strings(1);
        // Splits the list the module returns: a single null starts the next string, two in a row
        // end the list. The bound on i + 1 keeps the look at the following character inside the
        // buffer.
        for (size_t i = 0; i + 1 < buffer.size() && !(buffer[i] == 0 && buffer[i + 1] == 0); ++i) {
            if (buffer[i] == 0) {
                strings.emplace_back();
            } else {
                strings.back().push_back(static_cast<char>(buffer[i]));
            }
        }
        // Three names, each with its value, are six strings; the IRQ is then at index 3 and the
        // DMA channel at index 5.
        ASSERT_EQ(strings.size(), 6u);
        list_irq = static_cast<uint32_t>(std::stoul(strings[3]));
        // Replaced only if a channel was to be named, so that lists without DMA are also tried
        // where an adapter is known to be.
        if (list_dma) {
            list_dma = static_cast<uint32_t>(std::stoul(strings[5]));
        }
    }
    const uint32_t io_base = explain::kPairs[pair].io_base;
    void* created = nullptr;
    // Not one of the handles found above: those compare with what they hold and touch no port,
    // while this one has to make the module probe, which gives the decoder something to judge.
    ASSERT_EQ(module.CreateHandle(1000, kIsa, 0, &created), NO_ERROR);
    const std::u16string list = config_list(io_base, list_irq, list_dma);
    const uint32_t verify_status = run.verify(created, list);
    const int verify_call = note++;

    // Taken once, after the last labelled call. The verifications of the found handles further
    // down go to the module directly and are not part of the run that is decoded.
    const std::vector<explain::Call> calls = run.calls();
    // The decoder gets the same address, IRQ and DMA as the module got in the list, so that both
    // judge the match against the same values.
    explain::Input input{
        .calls = calls,
        .exports = run.exports(),
        .verify = explain::Expected{
            .io_base = io_base, .irq = static_cast<uint8_t>(list_irq), .dma = list_dma}};
    const explain::Explanation out = explain::explain(input);
    explain_test::expect_every_call_once(out, what);
    explain_test::expect_followed(out, what);
    count(out);

    for (const Found& each : found) {
        const explain::ExportCall* group = group_of(out, run.label_of_call()[each.call]);
        ASSERT_NE(group, nullptr) << what;
        ASSERT_FALSE(group->probes.empty()) << what;
        // A search stops at the adapter it reports, so only the last probe of its group may be
        // Found; the loop below holds the ones before it to that.
        const explain::Probe& last = group->probes.back();
        ASSERT_EQ(last.verdict, Verdict::Found) << what << ": " << last.sentence;
        EXPECT_EQ(last.pair, each.token) << what;
        for (size_t i = 0; i + 1 < group->probes.size(); ++i) {
            EXPECT_NE(group->probes[i].verdict, Verdict::Found) << what;
        }
        // The handle holds what the module read: its verification with the decoder's values
        // compares without touching a port.
        const std::u16string decoded = config_list(last.io_base, *last.irq, *last.dma);
        EXPECT_EQ(module.VerifyCfg(each.handle, decoded.c_str()), NO_ERROR)
            << what << ": the module read otherwise than " << last.sentence;
        module.CloseHandle(each.handle);
    }
    for (const int call : empty_searches) {
        const explain::ExportCall* group = group_of(out, run.label_of_call()[call]);
        if (group == nullptr) {
            continue;  // a search that probed nothing
        }
        for (const explain::Probe& probe : group->probes) {
            EXPECT_NE(probe.verdict, Verdict::Found) << what << ": " << probe.sentence;
        }
    }
    const int verify_label = run.label_of_call()[verify_call];
    const explain::ExportCall* verified = group_of(out, verify_label);
    const bool decoded_match = verified != nullptr && !verified->probes.empty() &&
                               verified->probes.back().verdict == Verdict::Match;
    // Compared both ways: a match the decoder misses fails as well as one it invents. A
    // verification that made no calls, or whose group has no probes, counts as no match, so the
    // module must have refused it too.
    EXPECT_EQ(decoded_match, verify_status == NO_ERROR)
        << what << ": the module answered " << verify_status << " to the verification at "
        << std::hex << io_base;
    module.CloseHandle(created);
}

TEST(ExplainAgreesWithModule, OnTheBuiltinMachine) {
    NdUseBuiltinMachine();
    std::mt19937 random(1);
    check_against_module("builtin", random);
}

TEST(ExplainAgreesWithModule, OnEveryExampleMachine) {
    for (const char* name : {"busy", "demo", "eisa", "odd-controllers", "refuse-claims"}) {
        const std::string path = std::string(TARQDET_SOURCE_DIR) + "/examples/" + name + ".json";
        char error[512];
        ASSERT_EQ(NdLoadMachineFile(path.c_str(), error, sizeof error), 0) << error;
        // The machines on another bus are searched on their own.
        uint32_t type = 0;
        uint32_t number = 0;
        // Asked after the load, because it tells of the bus installed at that moment. A machine
        // for which the query fails is checked like one on ISA.
        if (NdBusHome(&type, &number) == 0 && type != kIsa) {
            continue;
        }
        // The seeds vary the verification alone: pair, IRQ and DMA. The machine is loaded once, so
        // each run meets it as the run before left it.
        for (uint32_t seed = 0; seed < 8; ++seed) {
            std::mt19937 random(seed);
            check_against_module(std::string(name) + " seed " + std::to_string(seed), random);
        }
    }
}

// --- Generated machines -----------------------------------------------------------------

template <typename T, size_t N>
T pick(std::mt19937& random, const std::array<T, N>& from) {
    return from[random() % N];
}

// A machine file with random adapters at random pairs, windows that fail the window test at
// each of its rules the machine can model, unstable status bytes and ranges in use.
std::string generated_machine(uint32_t seed) {
    // The same seed gives the same text, so a failure can be replayed from its number. The draws
    // use % rather than a standard distribution, whose results may differ between libraries. One
    // more draw anywhere changes the rest of the machine for every seed.
    std::mt19937 random(seed);
    std::string adapters;
    std::string in_use;
    for (int pair = 0; pair < 8; ++pair) {
        if (random() % 5 == 0) {
            const auto& p = explain::kPairs[static_cast<size_t>(pair)];
            // A single port in use, either the first of the pair's own ports or one of the 16 in
            // its window. It is drawn before the choice to leave the pair empty, so a pair without
            // an adapter can have ports in use as well.
            const uint32_t start = random() % 2 == 0 ? p.io_base : p.window_base + random() % 16;
            char range[96];
            std::snprintf(range, sizeof range, R"({"start": "0x%x", "length": 1})", start);
            in_use += std::string(in_use.empty() ? "" : ", ") + range;
        }
        if (random() % 3 == 0) {
            continue;
        }
        const uint32_t variant = random() % 6;
        std::string adapter =
            R"({"pair": )" + std::to_string(pair) + R"(, "variant": )" + std::to_string(variant);
        // The value goes into the JSON as it stands, so one that is a string has to bring its own
        // quotes, as those of config_select do.
        const auto add = [&](const std::string& key, const std::string& value) {
            adapter += ", \"" + key + "\": " + value;
        };
        // The choices of each variant have to be ones the machine file accepts, since the tests
        // count a machine that does not load as a failure. Variant 0 takes no keys here.
        switch (variant) {
            case 1: {
                add("irq", std::to_string(pick(random, std::array{3, 9, 10, 11})));
                if (random() % 3 == 0) {
                    add("dma_disabled_by_window", "true");
                } else {
                    add("dma", std::to_string(pick(random, std::array{0, 5, 6, 7})));
                }
                break;
            }
            case 2:
            case 3:
                add("irq", std::to_string(pick(random, std::array{3, 9, 10, 11})));
                break;
            case 4: {
                add("irq", std::to_string(pick(random, std::array{3, 5, 7, 9, 10, 11, 12, 15})));
                add("id_phase", std::to_string(random() % 4));
                add("config_select",
                    pick(random, std::array<std::string, 3>{"\"register5\"", "\"register6\"",
                                                            "\"register0\""}));
                if (random() % 3 == 0) {
                    add("dma_off",
                        pick(random, std::array<std::string, 4>{"\"field3\"", "\"field6\"",
                                                                "\"field7\"", "\"register6\""}));
                    add("dma", "0");
                } else {
                    add("dma", std::to_string(pick(random, std::array{0, 1, 3, 5, 6, 7})));
                }
                break;
            }
            case 5:
                add("irq", std::to_string(pick(random, std::array{3, 5, 7, 9, 10, 11, 14, 15})));
                add("dma", std::to_string(pick(random, std::array{0, 1, 3, 5, 6, 7, 255})));
                break;
            default:
                break;
        }
        if ((variant == 0 || variant == 5) && random() % 4 == 0) {
            add("status_flicker", "true");
        }
        // Half of the adapters, those that draw 4 to 7, keep the window they have by default; the
        // others get one changed start or step.
        switch (random() % 8) {
            case 0:
                add("window_start", std::to_string((random() % 0x10000) | 1));  // odd
                break;
            case 1:
                // Any step but 2, the one the window test expects, so the counter misses from one
                // read to the next.
                add("window_step", std::to_string(pick(random, std::array{0, 1, 3, 4})));
                break;
            case 2:
                // Even starts from 0xFFE0 to 0xFFFE: by steps of 2 the counter passes the end of
                // 16 bits after at most 16 of them, as 0xFFE0 + 32 is 0x10000, which reads as 0.
                add("window_start", std::to_string(0xFFE0 + 2 * (random() % 16)));  // wraps
                break;
            case 3:
                add("window_start", std::to_string(2 * (random() % 0x8000)));
                break;
            default:
                break;
        }
        adapters += std::string(adapters.empty() ? "" : ", ") + adapter + "}";
    }
    return R"({"name": "generated-)" + std::to_string(seed) + R"(", "adapters": [)" + adapters +
           R"(], "ports_in_use": [)" + in_use + "]}";
}

TEST(ExplainAgreesWithModule, OnGeneratedMachines) {
    int loaded = 0;
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        const std::string text = generated_machine(seed);
        char error[512];
        if (NdLoadMachineText(text.c_str(), text.size(), "generated", error, sizeof error) != 0) {
            // Reports the seed with its text and goes on, so that one refused machine does not
            // hide the others.
            ADD_FAILURE() << "seed " << seed << ": " << error << "\n" << text;
            continue;
        }
        ++loaded;
        std::mt19937 random(seed);
        check_against_module("generated machine seed " + std::to_string(seed), random);
    }
    EXPECT_EQ(loaded, 300);
}

// The generated machines reach every verdict, every way the window test can fail that a machine
// file can ask for, and every variant: else they would test less than they claim.
TEST(ExplainAgreesWithModule, GeneratedRunsReachEveryVerdict) {
    // Without this the counts of the tests that ran before would be taken for those of these 60
    // seeds.
    tally().clear();
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        const std::string text = generated_machine(seed);
        char error[512];
        ASSERT_EQ(NdLoadMachineText(text.c_str(), text.size(), "generated", error, sizeof error), 0)
            << error;
        std::mt19937 random(seed);
        check_against_module("generated machine seed " + std::to_string(seed), random);
    }
    // The window tests that end at W(10) or W(0) are not asked for here; the random buses have to
    // reach those.
    expect_all_reached({"found", "in-use", "window-failed", "not-recognised", "wrong-type",
                        "neither-type", "match", "mismatch", "window: odd", "window: step",
                        "variant 0", "variant 1", "variant 2", "variant 3", "variant 4",
                        "variant 5"});
}

// --- Buses that answer at random ---------------------------------------------------------

// Ports that hold what is written, some bits stuck or toggling on every read, now and then a
// byte of noise; a window counter that mostly counts by 2 and now and then misses.  Whatever
// such a bus answers, module and decoder must read it alike.
class RandomBus {
  public:
    explicit RandomBus(uint32_t seed) : random_(seed) {
        // Drawn once for each bus, from 1 to 40 in a thousand, so some buses are nearly steady and
        // others fail often.
        fault_rate_ = 1 + random_() % 40;
        for (const auto& pair : explain::kPairs) {
            // The cleared low bit makes every counter start even, so an odd value comes from a
            // fault and not from the start.
            counter_[pair.window_base] = static_cast<uint16_t>(random_() & 0xFFFE);
        }
    }

    static uint32_t read(void* context, uint32_t, uint32_t, uint32_t port, uint8_t* value) {
        *value = static_cast<RandomBus*>(context)->answer(port);
        return 0;
    }
    static uint32_t write(void* context, uint32_t, uint32_t, uint32_t port, uint8_t value) {
        // A write to a port of a window is stored as well, but answer() never looks at cells for
        // those ports, so it does not change what they read.
        static_cast<RandomBus*>(context)->cell(port).stored = value;
        return 0;
    }
    static uint32_t usage(void* context, uint32_t, uint32_t, uint32_t port, uint32_t) {
        auto* bus = static_cast<RandomBus*>(context);
        // Decided at the first question, one port in ten being in use, and kept from then on:
        // asking again about the same port gives the same answer. The length asked for plays no
        // part.
        if (!bus->in_use_.contains(port)) {
            bus->in_use_[port] = bus->random_() % 10 == 0;
        }
        return bus->in_use_[port] ? 0xC0000018 : 0;
    }

  private:
    // Bits in stuck_mask read from stuck_value whatever was written; bits in toggle flip in the
    // stored byte before each read.
    struct Cell {
        uint8_t stored;
        uint8_t stuck_mask;
        uint8_t stuck_value;
        uint8_t toggle;
    };
    // Makes up the port when it is first read or written: one kind in four has stuck bits, one has
    // a single toggling bit, two simply hold what is written. The braces fix the order of the
    // draws from left to right, which keeps a seed repeatable.
    Cell& cell(uint32_t port) {
        if (!cells_.contains(port)) {
            const uint32_t kind = random_() % 4;
            cells_[port] = Cell{static_cast<uint8_t>(random_()),
                                static_cast<uint8_t>(kind == 1 ? random_() : 0),
                                static_cast<uint8_t>(random_()),
                                static_cast<uint8_t>(kind == 2 ? 1u << (random_() % 8) : 0)};
        }
        return cells_[port];
    }
    bool fault() { return random_() % 1000 < fault_rate_; }

    uint8_t answer(uint32_t port) {
        for (const auto& pair : explain::kPairs) {
            if (port >= pair.window_base && port < pair.window_base + 16) {
                return window(pair.window_base, port - pair.window_base);
            }
        }
        Cell& c = cell(port);
        // The flip stays in the stored byte, so reads alternate: 0x81 with toggle 0x01 reads 0x80,
        // then 0x81 again.
        c.stored ^= c.toggle;
        // Stuck bits win over stored ones: stored 0xA5 with mask 0x0F and stuck value 0x03 reads
        // 0xA3. Noise below replaces this one answer and leaves the cell as it is.
        uint8_t value =
            static_cast<uint8_t>((c.stored & ~c.stuck_mask) | (c.stuck_value & c.stuck_mask));
        if (fault()) {
            value = static_cast<uint8_t>(random_());
        }
        return value;
    }
    uint8_t window(uint32_t base, uint32_t offset) {
        uint16_t& counter = counter_[base];
        uint16_t& latched = latched_[base];
        uint16_t word = latched;
        switch (offset) {
            case 4:
                // Only a read at offset 4 moves the counter, and it latches the new word, so that
                // offset 5 gives the high byte of the same count. From 0x01FE the two reads give
                // 0x00 and 0x02. A fault adds 0 to 3 instead of 2, which now and then is 2 after
                // all.
                counter = static_cast<uint16_t>(counter + (fault() ? random_() % 4 : 2));
                latched = counter;
                word = latched;
                break;
            case 0:
            case 2:
                word = shared_[base];
                break;
            case 1:
            case 3:
                word = shared_[base];
                break;
            case 8:
            case 9:
                return static_cast<uint8_t>(random_());
            default:
                break;
        }
        // Garbles one byte of the answer; counter and latched word stay whole, so the next read
        // can be right again.
        if (fault()) {
            return static_cast<uint8_t>(random_());
        }
        return (offset % 2 == 0) ? static_cast<uint8_t>(word) : static_cast<uint8_t>(word >> 8);
    }

    // Drawn from in the order of the accesses, so the answers of a seed repeat only as long as the
    // module makes the same calls in the same order.
    std::mt19937 random_;
    uint32_t fault_rate_ = 0;
    std::map<uint32_t, Cell> cells_;
    std::map<uint32_t, bool> in_use_;
    // Counter and latched word are kept by window base, so the windows of different pairs count
    // apart from one another. A window whose offset 4 was never read has 0 latched.
    std::map<uint32_t, uint16_t> counter_;
    std::map<uint32_t, uint16_t> latched_;
    std::map<uint32_t, uint16_t> shared_;
};

TEST(ExplainAgreesWithModule, OnBusesThatAnswerAtRandom) {
    tally().clear();
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        RandomBus bus(seed);
        const NdBusOps ops{.name = "random",
                           .read = RandomBus::read,
                           .write = RandomBus::write,
                           .check_usage = RandomBus::usage,
                           .claim = nullptr,
                           .destroy = nullptr};
        NdInstallBus(&ops, &bus);
        // Apart from the generator inside the bus, though with the same seed: choosing the
        // verification does not shift what the ports answer.
        std::mt19937 random(seed);
        check_against_module("random bus seed " + std::to_string(seed), random);
        // Has to come before `bus` goes out of scope, since the installed callbacks get its
        // address as their context. A fatal check inside check_against_module returns from that
        // function only, so this line is reached even then.
        NdUseEmptyBus();
    }
    expect_all_reached({"window: W(10)", "window: W(0)", "not-recognised"});
}

}  // namespace

// Configuration lists: what the query writes for each buffer size, and how the verification
// reads a caller's list and probes a created handle.
#include <gtest/gtest.h>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "search_helpers.h"
#include "wide_text.h"

using namespace tarqdet_test;

namespace {

// Drives the module's QueryCfg and VerifyCfg calls through adapters mounted on a simulated
// register bus. The query tests replay a small model of the writer against each buffer size and
// compare status, written prefix and untouched tail, which `kUntouched` marks. The verification
// tests hand in lists that end at an inaccessible page and use the bus log to tell a comparison of
// stored values from a real probe. A handle from a search already holds its adapter; a created one
// starts with zeros and is filled by its first successful probe. The bus must be mounted before
// the search or verification that should find it.
constexpr char16_t kUntouched = u'#';

// A handle opened on an adapter found at `pair`.
void* open_found(LoadedModule& m, RegisterBus& bus, int type, int pair) {
    // The first call resets the cursor and later calls continue from it, so adapters at lower
    // pairs are stepped over until the token equals `pair`. The loop ends because a search that
    // has run out reports confidence 0. Callers must check for the null that is returned then.
    uint32_t first = 1;
    for (;;) {
        SearchResult r = search(m, bus, type, first);
        first = 0;
        if (r.confidence == 0) {
            ADD_FAILURE() << "no adapter at pair " << pair;
            return nullptr;
        }
        if (r.token == static_cast<uint32_t>(pair)) {
            void* handle = nullptr;
            EXPECT_EQ(m.OpenHandle(r.token, &handle), NO_ERROR);
            return handle;
        }
    }
}

// Each string of a list with the room its step asks for before writing it.
struct Step {
    std::u16string text;
    int least;
};

// The prefix the query leaves for each buffer size, from the steps of the list.
void check_every_size(LoadedModule& m, void* handle, const std::vector<Step>& steps) {
    // Starts at 1 for the null that ends the list as a whole; each string then adds its length and
    // its own null. The first list gives 1 + 7 + 6 + 4 + 3 + 4 + 2 = 27.
    int full = 1;
    for (const Step& s : steps) {
        full += static_cast<int>(s.text.size()) + 1;
    }
    // Negative sizes must count as no room at all. The last one is negative too, yet doubled to
    // bytes in 32 bits it wraps to 80, which would look like a usable buffer.
    std::vector<int32_t> sizes = {INT32_MIN, -1, static_cast<int32_t>(0x80000000u + 40)};
    for (int32_t size = 0; size <= full + 2; ++size) {
        sizes.push_back(size);
    }
    for (int32_t size : sizes) {
        char16_t buffer[64];
        std::fill(std::begin(buffer), std::end(buffer), kUntouched);
        const uint32_t status = m.QueryCfg(handle, buffer, size);
        // What ought to be there.
        std::u16string expected;
        // Signed on purpose: a negative size fails the first comparison below, so nothing is
        // expected in the buffer.
        int room = size;
        bool complete = true;
        for (const Step& s : steps) {
            // The room asked for can exceed the room used. "5" takes 2 characters but asks for 3,
            // so with 2 left it is not written; "255" takes 4, which outweighs its least of 3.
            const int need = std::max(s.least, static_cast<int>(s.text.size()) + 1);
            if (room < need) {
                complete = false;
                break;
            }
            expected.append(s.text);
            expected.push_back(0);
            room -= static_cast<int>(s.text.size()) + 1;
        }
        // The strings may all fit while the closing null does not. With the 30 character list and
        // size 29, "255" uses the last 4 characters, leaving room 0 and an insufficient buffer
        // status.
        if (complete && room >= 1) {
            expected.push_back(0);
        } else {
            complete = false;
        }
        EXPECT_EQ(status, complete ? NO_ERROR : ERROR_INSUFFICIENT_BUFFER) << "size " << size;
        // Checks the model against the plain length sum, independently of the module, so a wrong
        // `least` in a step table shows up here.
        EXPECT_EQ(complete, size >= full) << "size " << size;
        EXPECT_EQ(std::u16string(buffer, expected.size()), expected)
            << "size " << size << ": " << show(std::u16string(buffer, 40));
        // Whatever lies past the expected prefix must still hold the marker. This covers both
        // writes beyond `size` and partial strings left behind by a step that did not fit.
        for (size_t i = expected.size(); i < 64; ++i) {
            ASSERT_EQ(buffer[i], kUntouched) << "size " << size << " wrote at " << i;
        }
    }
}

// A copy of a list that ends exactly where a page without access begins, so that any read
// past the list's end marker faults.
class GuardedList {
  public:
    // Takes two pages and closes the second. The list must include its end marker and fit in one
    // page, since it is placed in the first page only.
    explicit GuardedList(const std::u16string& list) {
#if defined(_WIN32)
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        page_ = info.dwPageSize;
        base_ = static_cast<char*>(
            VirtualAlloc(nullptr, 2 * page_, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        DWORD previous = 0;
        VirtualProtect(base_ + page_, page_, PAGE_NOACCESS, &previous);
#else
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        base_ = static_cast<char*>(
            mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        mprotect(base_ + page_, page_, PROT_NONE);
#endif
        // Placing the data by its byte count puts its last character directly before the closed
        // page. The count is even, so the pointer stays aligned for char16_t.
        const size_t bytes = list.size() * sizeof(char16_t);
        data_ = reinterpret_cast<char16_t*>(base_ + page_ - bytes);
        std::memcpy(data_, list.data(), bytes);
    }
    ~GuardedList() {
#if defined(_WIN32)
        // MEM_RELEASE requires a size of 0 and gives back the whole reservation, both pages at
        // once.
        VirtualFree(base_, 0, MEM_RELEASE);
#else
        munmap(base_, 2 * page_);
#endif
    }
    // The destructor releases the pages, so a copy would release them twice.
    GuardedList(const GuardedList&) = delete;
    GuardedList& operator=(const GuardedList&) = delete;
    const char16_t* get() const {
        return data_;
    }

  private:
    size_t page_ = 0;
    char* base_ = nullptr;
    char16_t* data_ = nullptr;
};

// Builds the digits from the lowest up, inserting each in front. The do loop runs once even for 0,
// so 0 becomes "0" and not an empty string.
std::u16string decimal(unsigned value) {
    std::u16string out;
    do {
        out.insert(out.begin(), static_cast<char16_t>(u'0' + value % 10));
        value /= 10;
    } while (value != 0);
    return out;
}

// Lower-case digits without padding, the form the query writes: 0xA20 yields 0, 2, a from the low
// end and becomes "0xa20". The text has to match exactly because it is later compared with a
// queried list.
std::u16string hex(uint32_t value) {
    const char16_t* digits = u"0123456789abcdef";
    std::u16string out;
    do {
        out.insert(out.begin(), digits[value % 16]);
        value /= 16;
    } while (value != 0);
    return u"0x" + out;
}

}  // namespace

// The size assertion comes first and counts both closing nulls, so it pins the length that the
// step table must add up to. The last value has one digit: at size 26 two characters remain, and
// it is left out although it would fit with its own null.
TEST(QueryCfg, TheTwentySevenCharacterListAtEveryBufferSize) {
    LoadedModule m;
    RegisterBus bus;
    mount_adapter(bus, kPairs[0], 1, 10, 5);
    void* handle = open_found(m, bus, 1000, 0);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(query_list(m, handle).size(), 27u);
    check_every_size(
        m, handle,
        {{u"IOADDR", 7}, {u"0xa20", 6}, {u"IRQ", 4}, {u"10", 3}, {u"DMA", 4}, {u"5", 3}});
    m.CloseHandle(handle);
}

// The longest values here: a four digit base and a three digit DMA. The base needs 7 characters,
// more than its least of 6, so size 13 holds only "IOADDR".
TEST(QueryCfg, TheThirtyCharacterListAtEveryBufferSize) {
    LoadedModule m;
    RegisterBus bus;
    mount_adapter(bus, kPairs[7], 5, 15, 255);
    void* handle = open_found(m, bus, 1100, 7);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(query_list(m, handle).size(), 30u);
    check_every_size(
        m, handle,
        {{u"IOADDR", 7}, {u"0x1a54", 6}, {u"IRQ", 4}, {u"15", 3}, {u"DMA", 4}, {u"255", 3}});
    m.CloseHandle(handle);
}

// After the base and "IRQ", 17 characters are used. At size 19 the remaining 2 could hold "3" and
// its null, but the step asks for 3, so the value first appears at size 20.
TEST(QueryCfg, ShortValuesStillNeedTheirLeastRoom) {
    LoadedModule m;
    RegisterBus bus;
    mount_adapter(bus, kPairs[1], 5, 3, 0);  // IRQ and DMA of one digit
    void* handle = open_found(m, bus, 1100, 1);
    ASSERT_NE(handle, nullptr);
    check_every_size(
        m, handle, {{u"IOADDR", 7}, {u"0xa24", 6}, {u"IRQ", 4}, {u"3", 3}, {u"DMA", 4}, {u"0", 3}});
    m.CloseHandle(handle);
}

// The handle comes from a search and holds base 0xA20, IRQ 10 and DMA 5, so each result depends
// only on how the list is read and compared.
TEST(VerifyCfg, ReadingRules) {
    LoadedModule m;
    RegisterBus bus;
    mount_adapter(bus, kPairs[0], 4, 10, 5);
    void* handle = open_found(m, bus, 1000, 0);
    ASSERT_NE(handle, nullptr);
    // Names match whole strings and case counts, except that an unrecognised name is skipped.
    // Numbers may be decimal or 0x hex, may follow spaces but not a tab, and stop at the first
    // foreign character, so "10abc" is 10. Base and IRQ are required; DMA may be absent, but once
    // named it needs a readable, matching value. Oversized numbers must not be cut down: 266 is
    // 256 + 10 and 261 is 256 + 5, which would match in 8 bits.
    struct Case {
        std::vector<std::u16string_view> list;
        uint32_t status;
    } cases[] = {
        {{u"IOADDR", u"0xa20", u"IRQ", u"10", u"DMA", u"5"}, NO_ERROR},
        {{u"IRQ", u"10", u"IOADDR", u"2592"}, NO_ERROR},
        {{u"DMA", u"5", u"IRQ", u"10", u"IOADDR", u"0xA20"}, NO_ERROR},
        {{u"x", u"y", u"IOADDR", u"  0xa20", u"IRQ", u"  10abc", u"junk"}, NO_ERROR},
        {{u"IOADDR", u"0xa20zz", u"IRQ", u"10", u"DMA", u"5"}, NO_ERROR},
        {{u"IOADDR", u"0xa20zz", u"IRQ", u"266", u"DMA", u"261"}, ERROR_INVALID_DATA},
        {{u"IOADDR", u"4294969888", u"IRQ", u"10"}, ERROR_INVALID_DATA},  // 2^32 + 0xA20
        {{u"IOADDR", u"0x100000a20", u"IRQ", u"0x0a"}, ERROR_INVALID_DATA},
        {{u"IOADDR", u"0xa20", u"IRQ", u"10", u"IRQ", u"11"}, NO_ERROR},  // first one counts
        {{u"irq", u"10", u"IOADDR", u"0xa20"}, ERROR_INVALID_DATA},
        {{u"IRQ", u"10", u"ioaddr", u"0xa20"}, ERROR_INVALID_DATA},
        {{u"Dma", u"7", u"IRQ", u"10", u"IOADDR", u"0xa20"}, NO_ERROR},  // not the DMA name
        {{u"IOADDR", u"0xa20", u"IRQ"}, ERROR_INVALID_DATA},             // name as last string
        {{u"IOADDR", u"0xa20", u"IRQ", u"10", u"DMA"}, ERROR_INVALID_DATA},
        {{u"IRQ", u"10", u"IOADDR"}, ERROR_INVALID_DATA},
        {{u"IOADDR", u"0X0A20", u"IRQ", u"10"}, ERROR_INVALID_DATA},
        {{u"IOADDR", u"0x", u"IRQ", u"10"}, ERROR_INVALID_DATA},
        {{u"IOADDR", u"-2592", u"IRQ", u"10"}, ERROR_INVALID_DATA},
        {{u"IOADDR", u"0xa20", u"IRQ", u"\t10"}, ERROR_INVALID_DATA},
        {{u"IOADDR", u"0xa20", u"IRQ", u"ten"}, ERROR_INVALID_DATA},
        {{u"IOADDR", u"0xa20", u"IRQ", u"10", u"DMA", u"none"}, ERROR_INVALID_DATA},
        {{u"IOADDR", u"0xa20", u"IRQ", u"11"}, ERROR_INVALID_DATA},
        {{u"IOADDR", u"0xa24", u"IRQ", u"10"}, ERROR_INVALID_DATA},
        {{u"IOADDR", u"0xa20", u"IRQ", u"10", u"DMA", u"6"}, ERROR_INVALID_DATA},
        {{u"IOADDR", u"0xa20", u"IRQ", u"10", u"DMA", u"0"}, ERROR_INVALID_DATA},
        {{u"IRQ", u"10"}, ERROR_INVALID_DATA},
        {{u"IOADDR", u"0xa20"}, ERROR_INVALID_DATA},
        {{u"IOADDR", u"IRQ", u"IRQ", u"10"}, ERROR_INVALID_DATA},  // value position is searched
        {{u"IOADDR ", u"0xa20", u"IRQ", u"10"}, ERROR_INVALID_DATA},
        {{}, ERROR_INVALID_DATA},
    };
    // The search inside open_found left its probes in the log; without this the check after the
    // loop would see them.
    bus.clear_log();
    for (const Case& c : cases) {
        std::u16string list;
        for (std::u16string_view entry : c.list) {
            list.append(entry);
            list.push_back(0);
        }
        // Closes the list with one more null. The empty case therefore consists of a single null
        // and nothing else.
        list.push_back(0);
        // Lists that stop after a name, such as "IRQ" with no value, make a reader that looks for
        // the value run into the closed page instead of passing unnoticed.
        GuardedList guarded(list);
        EXPECT_EQ(m.VerifyCfg(handle, guarded.get()), c.status) << show(list);
    }
    EXPECT_TRUE(bus.log().empty()) << "a handle from a search is compared without port access";
    m.CloseHandle(handle);
}

// Covers both kinds of handle with their own query output: the searched one verifies, while the
// created one does not.
TEST(VerifyCfg, TheQueriedListVerifiesOnItsOwnHandle) {
    LoadedModule m;
    RegisterBus bus;
    mount_adapter(bus, kPairs[6], 5, 5, 255);
    void* handle = open_found(m, bus, 1100, 6);
    ASSERT_NE(handle, nullptr);
    const std::u16string list = query_list(m, handle);
    EXPECT_EQ(m.VerifyCfg(handle, list.c_str()), NO_ERROR) << show(list);
    m.CloseHandle(handle);

    void* created = nullptr;
    ASSERT_EQ(m.CreateHandle(1100, 1, 0, &created), NO_ERROR);
    bus.clear_log();
    // The list repeats the zeros the handle holds, yet verification fails. An unprobed handle is
    // therefore not compared with its stored values; base 0 is turned down before a port is
    // touched.
    const std::u16string unprobed = query_list(m, created);
    EXPECT_EQ(m.VerifyCfg(created, unprobed.c_str()), ERROR_INVALID_DATA) << "0x0 is no base";
    EXPECT_TRUE(bus.log().empty());
    m.CloseHandle(created);
}

// Runs eight pairs, three adapters and two creation types, with a new module and bus each time so
// that no record or cursor carries over.
TEST(VerifyCfg, CreatedHandlesAreProbedAtEveryCandidateBase) {
    struct Adapter {
        int variant;
        unsigned irq, dma;
        // What the mounted hardware is, not what the handle was created as. The outcome follows
        // this flag and the pair; `created_as` appears in no expectation.
        bool type1000;
    };
    const Adapter adapters[] = {{5, 9, 3, false}, {4, 11, 1, true}, {1, 3, 7, true}};
    for (int pair = 0; pair < 8; ++pair) {
        for (const Adapter& a : adapters) {
            for (int32_t created_as : {1000, 1100}) {
                LoadedModule m;
                RegisterBus bus;
                mount_adapter(bus, kPairs[pair], a.variant, a.irq, a.dma);
                void* handle = nullptr;
                ASSERT_EQ(m.CreateHandle(created_as, 1, 0, &handle), NO_ERROR);
                const std::u16string base = hex(kPairs[pair].io_base);
                // Same order and spelling as the query output, which lets the list double as the
                // expected query result below.
                const std::u16string list =
                    multi_string({u"IOADDR", base, u"IRQ", decimal(a.irq), u"DMA", decimal(a.dma)});
                bus.clear_log();
                // Type 1000 hardware is recognised only at pairs 0 to 3; the other kind is found
                // at all eight.
                const bool found = !a.type1000 || pair < 4;
                EXPECT_EQ(m.VerifyCfg(handle, list.c_str()), found ? NO_ERROR : ERROR_INVALID_DATA)
                    << "pair " << pair << " variant " << a.variant;
                // Type flag true first; false only at pairs 0 to 3, and only after a miss.
                const std::vector<int> expected_probes =
                    a.type1000 && pair < 4 ? std::vector<int>{pair, pair} : std::vector<int>{pair};
                EXPECT_EQ(probed_pairs(bus), expected_probes)
                    << "pair " << pair << " variant " << a.variant;
                // A probe may touch only the 4 ports at the base and the 16 at the window of the
                // pair named in the list. For base 0xA20 the first range is 0xA20 to 0xA23.
                for (const Access& a2 : bus.log()) {
                    const BasePair& bp = kPairs[pair];
                    EXPECT_TRUE((a2.port >= bp.io_base && a2.port < bp.io_base + 4) ||
                                (a2.port >= bp.window_base && a2.port < bp.window_base + 16))
                        << a2;
                }
                // A successful probe fills the handle, so the query now gives the adapter's
                // values. A miss leaves the zeros it was created with.
                if (found) {
                    EXPECT_EQ(query_list(m, handle), list);
                } else {
                    EXPECT_EQ(query_list(m, handle),
                              multi_string({u"IOADDR", u"0x0", u"IRQ", u"0", u"DMA", u"0"}));
                }
                m.CloseHandle(handle);
            }
        }
    }
}

// An adapter is mounted at 0xA20, so a base that was rounded or cut to that value would be found
// and the test would fail.
TEST(VerifyCfg, BasesThatAreNoCandidateFailWithoutPortAccess) {
    LoadedModule m;
    RegisterBus bus;
    mount_adapter(bus, kPairs[0], 5, 9, 3);
    void* handle = nullptr;
    ASSERT_EQ(m.CreateHandle(1000, 1, 0, &handle), NO_ERROR);
    // 0xa21 lies inside the port range of a candidate but is not its base. 0x10a20 has 0xA20 in
    // its low 16 bits, so it would match if the value were narrowed before the comparison.
    for (const char16_t* base : {u"0x300", u"0xa30", u"0x0", u"0xa21", u"0x10a20"}) {
        bus.clear_log();
        const std::u16string list = multi_string({u"IOADDR", base, u"IRQ", u"9"});
        EXPECT_EQ(m.VerifyCfg(handle, list.c_str()), ERROR_INVALID_DATA) << show(base);
        EXPECT_TRUE(bus.log().empty()) << show(base);
    }
    m.CloseHandle(handle);
}

// CreateHandle refuses such a bus, so the handle has to come from a record that a search has
// marked with bus type 7.
TEST(VerifyCfg, UnsupportedBusOfACreatedHandleIsInvalidData) {
    LoadedModule m;
    RegisterBus bus;
    mount_adapter(bus, kPairs[0], 5, 9, 3);
    // A failed search on bus 7 puts bus type 7 into record 0; the handle opened on it has it.
    uint32_t token = 0, confidence = 0;
    ASSERT_EQ(m.FirstNext(1100, 7, 0, 1, &token, &confidence), NO_ERROR);
    EXPECT_EQ(confidence, 0u);
    void* handle = nullptr;
    ASSERT_EQ(m.OpenHandle(0, &handle), NO_ERROR);
    // Names the adapter that is really mounted, which leaves the bus type as the reason for the
    // failure.
    const std::u16string list = multi_string({u"IOADDR", u"0xa20", u"IRQ", u"9"});
    EXPECT_EQ(m.VerifyCfg(handle, list.c_str()), ERROR_INVALID_DATA);
    m.CloseHandle(handle);
}

// Separates the two halves of verification: the probe stores what it found, and the comparison
// with the list follows. A mismatch in the second does not undo the first.
TEST(VerifyCfg, ProbeIsKeptAfterAFailedComparison) {
    LoadedModule m;
    void* handle = nullptr;
    ASSERT_EQ(m.CreateHandle(1000, 1, 0, &handle), NO_ERROR);
    {
        RegisterBus bus;
        mount_adapter(bus, kPairs[2], 4, 12, 6);
        // Only the IRQ differs, 11 against the mounted 12, so the probe succeeds and the
        // comparison fails.
        const std::u16string wrong =
            multi_string({u"IOADDR", u"0xa50", u"IRQ", u"11", u"DMA", u"6"});
        EXPECT_EQ(m.VerifyCfg(handle, wrong.c_str()), ERROR_INVALID_DATA);
        EXPECT_FALSE(bus.log().empty());
    }
    // The adapter is gone, but the handle holds what the probe found and is not probed again.
    RegisterBus empty;
    const std::u16string right = multi_string({u"IOADDR", u"0xa50", u"IRQ", u"12", u"DMA", u"6"});
    EXPECT_EQ(m.VerifyCfg(handle, right.c_str()), NO_ERROR);
    // 2640 is 0xA50 in decimal. Order and notation do not matter, and the missing DMA is not
    // compared.
    const std::u16string no_dma = multi_string({u"IRQ", u"12", u"IOADDR", u"2640"});
    EXPECT_EQ(m.VerifyCfg(handle, no_dma.c_str()), NO_ERROR);
    // 0xA20 is a candidate base, but a handle that already has an adapter is compared with it and
    // does not go looking at the new base.
    const std::u16string other_base = multi_string({u"IOADDR", u"0xa20", u"IRQ", u"12"});
    EXPECT_EQ(m.VerifyCfg(handle, other_base.c_str()), ERROR_INVALID_DATA);
    EXPECT_TRUE(empty.log().empty());
    EXPECT_EQ(query_list(m, handle), right);
    m.CloseHandle(handle);
}

// One probe is expected, not two: the second attempt, for type 1000, is not made above pair 3,
// even though the handle itself was created as type 1000.
TEST(VerifyCfg, AType1000AdapterAtAnUpperPairIsNotFound) {
    LoadedModule m;
    RegisterBus bus;
    mount_adapter(bus, kPairs[4], 2, 10, 0);
    void* handle = nullptr;
    ASSERT_EQ(m.CreateHandle(1000, 1, 0, &handle), NO_ERROR);
    const std::u16string list = multi_string({u"IOADDR", u"0x1a20", u"IRQ", u"10", u"DMA", u"0"});
    EXPECT_EQ(m.VerifyCfg(handle, list.c_str()), ERROR_INVALID_DATA);
    EXPECT_EQ(probed_pairs(bus), std::vector<int>{4});
    m.CloseHandle(handle);
}

// The stored Dma is 0, the value a careless reader would produce for text it cannot parse, so a
// match here must come from a real zero.
TEST(VerifyCfg, UnreadableDmaFailsEvenWhereItWouldReadAsZero) {
    LoadedModule m;
    RegisterBus bus;
    mount_adapter(bus, kPairs[3], 2, 11, 0);  // no DMA channel: Dma 0
    void* handle = open_found(m, bus, 1000, 3);
    ASSERT_NE(handle, nullptr);
    // 256 has a zero low byte and would match if cut to 8 bits, so it must fail. "0x" counts as
    // readable and gives 0, hence it passes for DMA, whereas the same text fails as a base.
    const struct {
        std::u16string list;
        uint32_t status;
    } cases[] = {
        {multi_string({u"IOADDR", u"0xa54", u"IRQ", u"11", u"DMA", u"0"}), NO_ERROR},
        {multi_string({u"IOADDR", u"0xa54", u"IRQ", u"11", u"DMA", u"256"}), ERROR_INVALID_DATA},
        {multi_string({u"IOADDR", u"0xa54", u"IRQ", u"11", u"DMA", u"none"}), ERROR_INVALID_DATA},
        {multi_string({u"IOADDR", u"0xa54", u"IRQ", u"11", u"DMA", u""}), ERROR_INVALID_DATA},
        {multi_string({u"IOADDR", u"0xa54", u"IRQ", u"11", u"DMA"}), ERROR_INVALID_DATA},
        {multi_string({u"IOADDR", u"0xa54", u"IRQ", u"11", u"DMA", u"0x"}), NO_ERROR},
    };
    for (const auto& c : cases) {
        GuardedList guarded(c.list);
        EXPECT_EQ(m.VerifyCfg(handle, guarded.get()), c.status) << show(c.list);
    }
    m.CloseHandle(handle);
}

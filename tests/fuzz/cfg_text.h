// The configuration list a handle's query writes, built independently of the module, and what
// a buffer of a given size receives of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarqdet_fuzz {

inline std::u16string Hex(uint32_t value) {
    static const char16_t digits[] = u"0123456789abcdef";
    std::u16string out;
    do {
        out.insert(out.begin(), digits[value % 16]);
        value /= 16;
    } while (value != 0);
    return u"0x" + out;
}

inline std::u16string Decimal(uint32_t value) {
    std::u16string out;
    do {
        out.insert(out.begin(), static_cast<char16_t>(u'0' + value % 10));
        value /= 10;
    } while (value != 0);
    return out;
}

inline std::vector<std::u16string> CfgStrings(uint32_t io_base, uint8_t irq, uint8_t dma) {
    return {u"IOADDR", Hex(io_base), u"IRQ", Decimal(irq), u"DMA", Decimal(dma)};
}

// The strings that pass their tests for the given size, each with its terminator, plus the
// end marker when everything fits (*complete).
inline std::u16string CfgPrefix(const std::vector<std::u16string>& strings, int32_t size,
                                bool* complete) {
    static const int64_t least[] = {7, 6, 4, 3, 4, 3};
    std::u16string out;
    int64_t room = size;
    *complete = false;
    for (size_t i = 0; i < strings.size(); i++) {
        const int64_t need = static_cast<int64_t>(strings[i].size()) + 1;
        if (room < least[i] || room < need) {
            return out;
        }
        out.append(strings[i]);
        out.push_back(0);
        room -= need;
    }
    if (room < 1) {
        return out;
    }
    out.push_back(0);
    *complete = true;
    return out;
}

}  // namespace tarqdet_fuzz

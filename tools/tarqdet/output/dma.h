// The DMA setting a VODU32 reports for its reserved settings, and the note every form of a
// report gives for it.
#pragma once

#include <cstdint>

namespace tarqdet {

// The DMA setting the VODU32 reports for its reserved settings: no channel at all.
inline constexpr uint32_t kDmaReserved = 255;
inline constexpr const char* kDma255Note =
    "DMA 255: the VODU32 controller's DMA field holds a reserved setting; no usable channel.";

}  // namespace tarqdet

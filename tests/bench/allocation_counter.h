// Counts every heap allocation of the process (malloc, calloc, realloc and whatever is built on
// them, such as operator new), so that a benchmark can show a stretch of work allocates nothing.
#pragma once

#include <cstdint>

namespace tarqdet_bench {

uint64_t allocation_count();

}  // namespace tarqdet_bench

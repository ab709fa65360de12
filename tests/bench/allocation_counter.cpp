// The program's own malloc, calloc and realloc: they count the call and hand it to the C
// library's allocator.  The executable's definitions come first in symbol lookup, so the
// module, netdtect and the C++ runtime all allocate through them.
#include "allocation_counter.h"

#include <cstddef>

extern "C" {
void* __libc_malloc(size_t size) noexcept;
void* __libc_calloc(size_t count, size_t size) noexcept;
void* __libc_realloc(void* block, size_t size) noexcept;
}

namespace {
uint64_t allocations = 0;
}

namespace tarqdet_bench {
uint64_t allocation_count() {
    return allocations;
}
}  // namespace tarqdet_bench

extern "C" {

void* malloc(size_t size) noexcept {
    ++allocations;
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) noexcept {
    ++allocations;
    return __libc_calloc(count, size);
}

void* realloc(void* block, size_t size) noexcept {
    ++allocations;
    return __libc_realloc(block, size);
}

}  // extern "C"

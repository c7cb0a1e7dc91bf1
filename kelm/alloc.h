// The shell's own memory allocator, a power-of-two bucket allocator over the data-segment break,
// exported under the C library's names (malloc, free, calloc, realloc and the aligned forms), so
// that every allocation of the process comes from it. Blocks carry a 16-byte header; freed blocks
// stay in their bucket for reuse. The sanitizer build keeps the system allocator.
#pragma once

#include <cstddef>

namespace kelm {

constexpr int ALLOC_BUCKETS = 30;

// Statistics for the alloc builtin and the tests.
struct alloc_stats {
    int free_count[ALLOC_BUCKETS];
    unsigned used_count[ALLOC_BUCKETS];
    unsigned long membot, memtop, brk_now;
    bool active;  // false when the system allocator is in use
};
void get_alloc_stats(alloc_stats &out);
// Bucket of the block at address (a malloc result), -1 when not ours.
int alloc_bucket_of(const void *address);

}  // namespace kelm

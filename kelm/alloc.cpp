// The shell's memory allocator: 30 power-of-two buckets over the data-segment break, a 16-byte
// header on every block (so that addresses stay 16-byte aligned), checks on free, a realloc that
// tolerates blocks already freed, and the alloc builtin that prints the statistics. Memory only
// grows. It is exported under the C library's names, the aligned forms included, so that no block
// of the C library's own allocator ever reaches our free. The sanitizer build keeps the system
// allocator, whose checks are the point of that build.
#include "alloc.h"

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <malloc.h>
#include <unistd.h>

#include "err.h"
#include "kelm.h"
#include "print.h"

namespace kelm {

#ifndef SUITE_SANITIZE

namespace {

constexpr std::uint8_t MAGIC_IN_USE = 0xFD;
constexpr std::uint8_t MAGIC_ALIGNED = 0xFE;  // a header in front of an over-aligned address
constexpr std::size_t HEADER = 16;
constexpr std::size_t MAX_REQUEST = (static_cast<std::size_t>(1) << 31) - HEADER;

struct alloc_header {
    std::uint8_t magic;
    std::uint8_t bucket;
    std::uint8_t spare[6];
    std::uint64_t offset;  // aligned headers: distance back to the real block's address
};
static_assert(sizeof(alloc_header) == HEADER);

// While a block is free its first 8 bytes link the bucket's free list (which also wipes the magic,
// so a second free of the same block is caught).
struct free_block {
    free_block *next;
};

free_block *free_lists[ALLOC_BUCKETS];
unsigned used_counts[ALLOC_BUCKETS];
std::uintptr_t membot = 0;
std::uintptr_t memtop = 0;

std::size_t bucket_size(int index) { return static_cast<std::size_t>(1) << (index + 3); }

// The smallest bucket whose blocks hold size bytes after the header (bucket 1 for size 0).
// Every allocation asks this, so it is a bit count rather than a walk up the sizes.
int bucket_for(std::size_t size) {
    std::size_t need = size + HEADER;
    int index = static_cast<int>(std::bit_width(need - 1)) - 3;
    return index < 1 ? 1 : index;
}

[[noreturn, gnu::cold, gnu::noinline]] void out_of_memory() {
    is_child = 1;
    raise_error(e_out_of_memory);
}

// Kept out of line so that the path of every allocation that finds a free block stays short.
[[gnu::noinline]] void refill(int index) {
    std::uintptr_t brk_now = reinterpret_cast<std::uintptr_t>(sbrk(0));
    memtop = brk_now;
    if (membot == 0) membot = brk_now;
    if (brk_now % 1024 != 0) {
        std::uintptr_t want = 1024 - brk_now % 1024;
        if (sbrk(static_cast<intptr_t>(want)) == reinterpret_cast<void *>(-1)) return;
        brk_now += want;
        memtop = brk_now;
    }
    std::size_t size = bucket_size(index);
    std::size_t amount = index < 9 ? 2048 : size;
    void *area = sbrk(static_cast<intptr_t>(amount));
    if (area == reinterpret_cast<void *>(-1)) return;
    std::uintptr_t start = reinterpret_cast<std::uintptr_t>(area);
    memtop = start + amount;
    std::uintptr_t first = (start + 15) & ~static_cast<std::uintptr_t>(15);
    std::size_t count = amount / size;
    if (first != start) --count;
    free_block **link = &free_lists[index];
    for (std::size_t i = 0; i < count; ++i) {
        auto *b = reinterpret_cast<free_block *>(first + i * size);
        *link = b;
        link = &b->next;
    }
    *link = nullptr;
}

alloc_header *header_of(void *address) {
    return reinterpret_cast<alloc_header *>(static_cast<char *>(address) - HEADER);
}

[[gnu::cold, gnu::noinline]] void report_bad_free(const char *text, void *address) {
    print_formatted(text, reinterpret_cast<unsigned long>(address));
    print_formatted("memtop = %lx membot = %lx.\n", static_cast<unsigned long>(memtop),
                    static_cast<unsigned long>(membot));
    flush_output();
}

void *allocate(std::size_t size) {
    if (size > MAX_REQUEST) out_of_memory();
    int index = bucket_for(size);
    if (!free_lists[index]) refill(index);
    free_block *b = free_lists[index];
    if (!b) out_of_memory();
    free_lists[index] = b->next;
    auto *h = reinterpret_cast<alloc_header *>(b);
    std::memset(h, 0, HEADER);
    h->magic = MAGIC_IN_USE;
    h->bucket = static_cast<std::uint8_t>(index);
    ++used_counts[index];
    return reinterpret_cast<char *>(h) + HEADER;
}

void release(void *address) {
    if (!address) return;
    std::uintptr_t a = reinterpret_cast<std::uintptr_t>(address);
    if (membot == 0) return report_bad_free("free(%lx) called before any allocations.", address);
    if (a > memtop || a < membot + HEADER) return report_bad_free("free(%lx) above top of memory.", address);
    alloc_header *h = header_of(address);
    if (h->magic == MAGIC_ALIGNED && h->offset >= HEADER && h->offset <= a - membot) {
        // An over-aligned address: free the block it was cut from.
        std::uint64_t offset = h->offset;
        h->magic = 0;
        return release(reinterpret_cast<void *>(a - offset));
    }
    if (h->magic != MAGIC_IN_USE) return report_bad_free("free(%lx) bad block.", address);
    int index = h->bucket;
    if (index >= ALLOC_BUCKETS) return report_bad_free("free(%lx) bad block index.", address);
    auto *b = reinterpret_cast<free_block *>(h);
    b->next = free_lists[index];
    free_lists[index] = b;
    if (used_counts[index] > 0) --used_counts[index];
}

// The bucket of a block that is no longer in use: looked for among the first block of every free
// list, then among the first four; 0 when it is not found.
int find_freed_bucket(alloc_header *h) {
    for (int depth = 1; depth <= 4; depth += 3)
        for (int i = 0; i < ALLOC_BUCKETS; ++i) {
            free_block *b = free_lists[i];
            for (int k = 0; k < depth && b; ++k, b = b->next)
                if (reinterpret_cast<alloc_header *>(b) == h) return i;
        }
    return 0;
}

std::size_t usable_size(void *address) {
    alloc_header *h = header_of(address);
    if (h->magic == MAGIC_ALIGNED) {
        std::uintptr_t real = reinterpret_cast<std::uintptr_t>(address) - h->offset;
        return usable_size(reinterpret_cast<void *>(real)) - h->offset;
    }
    if (h->magic != MAGIC_IN_USE || h->bucket >= ALLOC_BUCKETS) return 0;
    return bucket_size(h->bucket) - HEADER;
}

void *reallocate(void *address, std::size_t size) {
    if (!address) return allocate(size);
    if (size > MAX_REQUEST) out_of_memory();
    alloc_header *h = header_of(address);
    if (h->magic == MAGIC_ALIGNED) {
        std::size_t old = usable_size(address);
        void *fresh = allocate(size);
        std::memmove(fresh, address, old < size ? old : size);
        release(address);
        return fresh;
    }
    bool in_use = h->magic == MAGIC_IN_USE && h->bucket < ALLOC_BUCKETS;
    int index = in_use ? h->bucket : find_freed_bucket(h);
    if (in_use && bucket_for(size) == index) return address;
    std::size_t room = bucket_size(index) > HEADER ? bucket_size(index) - HEADER : 0;
    void *fresh = allocate(size);
    std::memmove(fresh, address, room < size ? room : size);
    if (in_use) release(address);
    return fresh;
}

void *allocate_aligned(std::size_t alignment, std::size_t size) {
    if (alignment <= HEADER) return allocate(size);
    if (size > MAX_REQUEST || alignment > MAX_REQUEST - size) out_of_memory();
    void *p = allocate(size + alignment);
    std::uintptr_t a = reinterpret_cast<std::uintptr_t>(p);
    std::uintptr_t q = (a + HEADER + alignment - 1) & ~(static_cast<std::uintptr_t>(alignment) - 1);
    auto *h = reinterpret_cast<alloc_header *>(q - HEADER);
    std::memset(h, 0, HEADER);
    h->magic = MAGIC_ALIGNED;
    h->offset = q - a;
    return reinterpret_cast<void *>(q);
}

bool power_of_two(std::size_t n) { return n != 0 && (n & (n - 1)) == 0; }

}  // namespace

void get_alloc_stats(alloc_stats &out) {
    for (int i = 0; i < ALLOC_BUCKETS; ++i) {
        int n = 0;
        for (free_block *b = free_lists[i]; b; b = b->next) ++n;
        out.free_count[i] = n;
        out.used_count[i] = used_counts[i];
    }
    out.membot = membot;
    out.memtop = memtop;
    out.brk_now = reinterpret_cast<unsigned long>(sbrk(0));
    out.active = true;
}

int alloc_bucket_of(const void *address) {
    auto *h = reinterpret_cast<const alloc_header *>(static_cast<const char *>(address) - HEADER);
    if (h->magic != MAGIC_IN_USE) return -1;
    return h->bucket;
}

#else  // SUITE_SANITIZE

void get_alloc_stats(alloc_stats &out) {
    out = alloc_stats{};
    out.active = false;
}

int alloc_bucket_of(const void *) { return -1; }

#endif

void bi_alloc(qchar **, cmd_node *) {
    alloc_stats s{};
    get_alloc_stats(s);
    long in_use = 0, free_bytes = 0;
    print_formatted("%s", "kelm current memory allocation:\nfree:\t");
    for (int i = 0; i < ALLOC_BUCKETS; ++i) {
        print_formatted(" %4d", s.free_count[i]);
        free_bytes += static_cast<long>(s.free_count[i]) << (i + 3);
    }
    print_formatted("%s", "\nused:\t");
    for (int i = 0; i < ALLOC_BUCKETS; ++i) {
        print_formatted(" %4u", s.used_count[i]);
        in_use += static_cast<long>(s.used_count[i]) << (i + 3);
    }
    print_formatted("\n\tTotal in use: %d, total free: %d\n", static_cast<int>(in_use),
                    static_cast<int>(free_bytes));
    print_formatted("\tAllocated memory from 0x%lx to 0x%lx.  Real top at 0x%lx\n",
                    s.membot, s.memtop, s.brk_now);
}

}  // namespace kelm

#ifndef SUITE_SANITIZE

// The C library's names. They must not throw: a failure ends the shell through raise_error with
// is_child set, which exits at once.
extern "C" {

void *malloc(std::size_t size) noexcept { return kelm::allocate(size); }

void free(void *address) noexcept { kelm::release(address); }

void *calloc(std::size_t count, std::size_t size) noexcept {
    if (size != 0 && count > static_cast<std::size_t>(-1) / size) kelm::out_of_memory();
    void *p = kelm::allocate(count * size);
    std::memset(p, 0, count * size);
    return p;
}

void *realloc(void *address, std::size_t size) noexcept { return kelm::reallocate(address, size); }

void *aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
    if (!kelm::power_of_two(alignment)) {
        errno = EINVAL;
        return nullptr;
    }
    return kelm::allocate_aligned(alignment, size);
}

void *memalign(std::size_t alignment, std::size_t size) noexcept { return aligned_alloc(alignment, size); }

int posix_memalign(void **out, std::size_t alignment, std::size_t size) noexcept {
    if (!kelm::power_of_two(alignment) || alignment % sizeof(void *) != 0) return EINVAL;
    *out = kelm::allocate_aligned(alignment, size);
    return 0;
}

void *valloc(std::size_t size) noexcept { return kelm::allocate_aligned(static_cast<std::size_t>(getpagesize()), size); }

void *pvalloc(std::size_t size) noexcept {
    std::size_t page = static_cast<std::size_t>(getpagesize());
    if (size > kelm::MAX_REQUEST) kelm::out_of_memory();
    return kelm::allocate_aligned(page, (size + page - 1) & ~(page - 1));
}

std::size_t malloc_usable_size(void *address) noexcept { return address ? kelm::usable_size(address) : 0; }

}  // extern "C"

#endif

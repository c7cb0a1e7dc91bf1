// Unit tests of the shell's allocator, which this test program uses for all of its memory: bucket
// sizes, 16-byte alignment, realloc in place and by moving, the checks on free, the aligned entry
// points and the statistics the alloc builtin prints. Skipped where the system allocator is in use.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sh.h"
#include "sh.print.h"
#include "output_capture.h"
#include "vn.alloc.h"

using namespace vorn;

namespace {

// The struct starts zeroed, so active reads false unless get_alloc_stats sets it.
bool allocator_active() {
    alloc_stats s{};
    get_alloc_stats(s);
    return s.active;
}

// GTEST_SKIP returns from the function it is expanded in, so this must stand in the test body
// itself, before the first allocation; inside a helper it would end only the helper.
#define REQUIRE_ALLOCATOR() \
    if (!allocator_active()) GTEST_SKIP() << "system allocator in use"

// Calls through a volatile pointer so that the compiler cannot pair or drop the calls.
void *(*volatile do_malloc)(std::size_t) = std::malloc;
void (*volatile do_free)(void *) = std::free;
void *(*volatile do_realloc)(void *, std::size_t) = std::realloc;
void *(*volatile do_calloc)(std::size_t, std::size_t) = std::calloc;
// 2^40, which needs a 64-bit size_t. It is volatile so that the compiler cannot work out the
// product or the result of the call beforehand.
volatile std::size_t huge = static_cast<std::size_t>(1) << 40;

}  // namespace

// Bucket n holds blocks of 1 << (n + 3) bytes, 16 of which are not usable by the caller: bucket 3
// has blocks of 64 bytes and 48 usable ones.
struct bucket_case {
    std::size_t size;
    int bucket;
};

class AllocBuckets : public ::testing::TestWithParam<bucket_case> {};

TEST_P(AllocBuckets, SmallestBucketThatHoldsTheSizeAndTheHeader) {
    REQUIRE_ALLOCATOR();
    void *p = do_malloc(GetParam().size);
    EXPECT_EQ(alloc_bucket_of(p), GetParam().bucket) << "size " << GetParam().size;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u);
    // The usable size is that of the whole block, not the size asked for: a request for 17 bytes
    // gets bucket 3 and reports 64 - 16 = 48.
    EXPECT_EQ(malloc_usable_size(p), (static_cast<std::size_t>(1) << (GetParam().bucket + 3)) - 16);
    do_free(p);
}

// The sizes sit on both sides of a bucket's limit: 16 + 16 fills a 32-byte block exactly, while 17
// + 16 needs 64 bytes. Size 0 still gets a block, the 16-byte one. 100000 + 16 is above 65536, so
// it takes 131072 bytes, bucket 14.
INSTANTIATE_TEST_SUITE_P(Table, AllocBuckets,
                         ::testing::Values(bucket_case{0, 1}, bucket_case{1, 2}, bucket_case{16, 2},
                                           bucket_case{17, 3}, bucket_case{48, 3}, bucket_case{49, 4},
                                           bucket_case{2032, 8}, bucket_case{2033, 9},
                                           bucket_case{100000, 14}));

TEST(Alloc, ReallocStaysWhenTheBucketFitsAndMovesOtherwise) {
    REQUIRE_ALLOCATOR();
    char *p = static_cast<char *>(do_malloc(20));  // bucket of 64 bytes
    // The literal has 19 characters, so the 20 bytes copied include its terminator.
    std::memcpy(p, "0123456789abcdefghi", 20);
    EXPECT_EQ(do_realloc(p, 40), p);  // still the 64-byte bucket
    char *q = static_cast<char *>(do_realloc(p, 8));  // the 32-byte bucket: moved
    EXPECT_NE(q, p);
    EXPECT_EQ(alloc_bucket_of(q), 2);
    EXPECT_EQ(std::memcmp(q, "01234567", 8), 0);
    // 5000 + 16 needs a block of 8192 bytes, so the data moves a second time, now upwards, and the
    // first 8 bytes must come along.
    char *r = static_cast<char *>(do_realloc(q, 5000));
    EXPECT_EQ(std::memcmp(r, "01234567", 8), 0);
    do_free(r);
}

// The old block (40 + 16, so 64 bytes) is on the free list when realloc gets it. The text must
// survive the free, be copied to the new block of 256 bytes (200 + 16, bucket 5), and the old
// block must not be put on the list a second time.
TEST(Alloc, ReallocToleratesABlockAlreadyFreed) {
    REQUIRE_ALLOCATOR();
    char *p = static_cast<char *>(do_malloc(40));
    std::memcpy(p, "kept", 5);
    do_free(p);
    captured_output out;
    char *q = static_cast<char *>(do_realloc(p, 200));
    EXPECT_EQ(out.flushed(), "");  // not reported as a bad block
    EXPECT_STREQ(q, "kept");
    EXPECT_EQ(alloc_bucket_of(q), 5);
    void *again = do_malloc(40);  // the freed block is still on its list, once
    EXPECT_EQ(again, p);
    do_free(again);
    do_free(q);
}

TEST(Alloc, ReallocOfNullAllocates) {
    REQUIRE_ALLOCATOR();
    void *p = do_realloc(nullptr, 10);
    EXPECT_EQ(alloc_bucket_of(p), 2);
    do_free(p);
}

// 100 + 16 and 90 + 16 both round up to 128, so the second request must take the block just freed.
TEST(Alloc, FreedBlocksAreReusedForTheSameSizeClass) {
    REQUIRE_ALLOCATOR();
    void *p = do_malloc(100);
    do_free(p);
    void *q = do_malloc(90);
    EXPECT_EQ(p, q);
    do_free(q);
}

TEST(Alloc, FreeOfAnAddressThatWasNotAllocatedIsABadBlock) {
    REQUIRE_ALLOCATOR();
    char *p = static_cast<char *>(do_malloc(200));
    // Clearing the block gives the bytes around p + 64 a known content; leftovers of an earlier
    // use could otherwise look like the header of an allocated block.
    std::memset(p, 0, 200);
    captured_output out;
    do_free(p + 64);
    std::string text = out.flushed();
    char expected[64];
    std::snprintf(expected, sizeof expected, "free(%lx) bad block. (memtop = ", reinterpret_cast<unsigned long>(p + 64));
    // rfind with position 0 can match only at the start, so this is a prefix test; the addresses
    // that follow differ from run to run.
    EXPECT_EQ(text.rfind(expected, 0), 0u) << text;
    EXPECT_NE(text.find("membot = "), std::string::npos);
    do_free(p);
}

TEST(Alloc, FreeingTwiceReportsABadBlockTheSecondTime) {
    REQUIRE_ALLOCATOR();
    void *p = do_malloc(300);
    do_free(p);
    captured_output out;
    do_free(p);
    std::string text = out.flushed();
    EXPECT_NE(text.find("bad block."), std::string::npos) << text;
    void *again = do_malloc(300);  // the list was not corrupted by the second free
    EXPECT_EQ(again, p);
    do_free(again);
}

// The address lies in static storage, and whether that is below or above the heap depends on the
// memory layout, so either message passes. The offset of 32 keeps a look at the 16 bytes before
// the address inside the array.
TEST(Alloc, FreeOutsideTheHeapIsReported) {
    REQUIRE_ALLOCATOR();
    static char outside[64];
    captured_output out;
    do_free(outside + 32);
    std::string text = out.flushed();
    EXPECT_TRUE(text.find("below bottom of memory.") != std::string::npos ||
                text.find("above top of memory.") != std::string::npos)
        << text;
}

TEST(Alloc, StatisticsCountBlocksInUseAndFree) {
    REQUIRE_ALLOCATOR();
    // The test program itself uses this allocator, so the counts are compared with a snapshot and
    // not with fixed numbers. No other bucket 7 block may be taken or released for good between
    // the snapshots.
    alloc_stats before{};
    get_alloc_stats(before);
    void *blocks[50];
    for (auto &b : blocks) b = do_malloc(1000);  // bucket 7 (1024 bytes)
    alloc_stats during{};
    get_alloc_stats(during);
    EXPECT_EQ(during.used_count[7], before.used_count[7] + 50);
    for (auto &b : blocks) do_free(b);
    alloc_stats after{};
    get_alloc_stats(after);
    EXPECT_EQ(after.used_count[7], before.used_count[7]);
    // A lower bound only, because earlier tests may have left free blocks in this bucket.
    EXPECT_GE(after.free_count[7], 50);
    EXPECT_LE(after.membot, after.memtop);
    EXPECT_LE(after.memtop, after.brk_now);
}

TEST(Alloc, CallocZeroesReusedMemory) {
    REQUIRE_ALLOCATOR();
    char *p = static_cast<char *>(do_malloc(500));
    std::memset(p, 0x5a, 500);
    do_free(p);
    // 50 * 10 asks for the same 500 bytes, hence the same bucket as the block just filled with
    // 0x5a; without clearing, the old bytes would show.
    char *q = static_cast<char *>(std::calloc(50, 10));
    for (int i = 0; i < 500; ++i) ASSERT_EQ(q[i], 0);
    std::free(q);
}

TEST(Alloc, AlignedEntryPointsGiveAlignedBlocksThatFreeCleanly) {
    REQUIRE_ALLOCATOR();
    for (std::size_t alignment : {16u, 32u, 64u, 256u, 4096u}) {
        void *p = aligned_alloc(alignment, 100);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignment, 0u);
        EXPECT_GE(malloc_usable_size(p), 100u);
        std::memset(p, 1, 100);
        // realloc must accept a pointer from an aligned entry point and keep its contents; byte 99
        // is the last one written.
        void *q = std::realloc(p, 300);
        EXPECT_EQ(static_cast<unsigned char *>(q)[99], 1);
        // The capture starts after the realloc, so the check covers the messages of the free
        // alone.
        captured_output out;
        std::free(q);
        EXPECT_EQ(out.flushed(), "");
    }
    void *m = nullptr;
    EXPECT_EQ(posix_memalign(&m, 128, 10), 0);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(m) % 128, 0u);
    std::free(m);
    // 24 is not a power of two, so the call must fail with EINVAL. m still holds the address freed
    // above and is not freed again.
    EXPECT_EQ(posix_memalign(&m, 24, 10), EINVAL);
    void *page = valloc(10);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(page) % static_cast<std::uintptr_t>(getpagesize()), 0u);
    std::free(page);
}

// 2^40 * 2^40 is 2^80, which wraps to 0 in 64 bits, so a calloc that did not check the product
// would succeed with a tiny block. The death test reads the child's standard error, hence the dup2
// that makes the shell's diagnostic descriptor a copy of it. If the call returned, the statement
// would run to its end and the test would fail.
TEST(AllocDeathTest, CallocOverflowIsOutOfMemory) {
    REQUIRE_ALLOCATOR();
    EXPECT_EXIT(
        {
            dup2(2, FD_SHELL_DIAG);
            shell_diag = FD_SHELL_DIAG;
            void *p = do_calloc(huge, huge);
            std::printf("%p\n", p);
        },
        ::testing::ExitedWithCode(1), "Out of memory\\.");
}

// Here nothing wraps: the request is a valid number of 2^40 bytes, and the failure must come from
// not getting the memory.
TEST(AllocDeathTest, AHugeRequestIsOutOfMemory) {
    REQUIRE_ALLOCATOR();
    EXPECT_EXIT(
        {
            dup2(2, FD_SHELL_DIAG);
            shell_diag = FD_SHELL_DIAG;
            void *p = do_malloc(huge);
            std::printf("%p\n", p);
        },
        ::testing::ExitedWithCode(1), "Out of memory\\.");
}

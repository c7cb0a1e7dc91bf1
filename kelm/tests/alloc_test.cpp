// Unit tests of kelm's allocator as the test program itself uses it: bucket choice and 16-byte
// alignment, realloc in place and by moving, the diagnostics of a bad free, and the statistics.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "alloc.h"
#include "capture.h"
#include "kelm.h"

using namespace kelm;

namespace {

bool allocator_active() {
    alloc_stats s{};
    get_alloc_stats(s);
    return s.active;
}

// This has to be a macro, because GTEST_SKIP returns from the function it stands in; inside a
// helper it would leave only the helper and the test body would run on.
#define REQUIRE_ALLOCATOR() \
    if (!allocator_active()) GTEST_SKIP() << "system allocator in use"

// Calls through volatile pointers so that the compiler cannot pair or drop them.
void *(*volatile do_malloc)(std::size_t) = std::malloc;
void (*volatile do_free)(void *) = std::free;
void *(*volatile do_realloc)(void *, std::size_t) = std::realloc;

}  // namespace

// Bucket b holds blocks of 8 << b bytes, 16 of them taken by the header. A size of 16 needs 32
// bytes (bucket 2), while 17 needs 33 and goes to 64 (bucket 3); 2032 exactly fills 2048 (bucket
// 8), and 1 << 20 plus 16 spills over into 2 MiB (bucket 18).
struct bucket_case {
    std::size_t size;
    int bucket;
};

class AllocBuckets : public ::testing::TestWithParam<bucket_case> {};

TEST_P(AllocBuckets, PowerOfTwoBucketHoldingSizeAndHeader) {
    REQUIRE_ALLOCATOR();
    void *p = do_malloc(GetParam().size);
    EXPECT_EQ(alloc_bucket_of(p), GetParam().bucket) << GetParam().size;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u);
    EXPECT_GE(malloc_usable_size(p), GetParam().size);
    do_free(p);
}

INSTANTIATE_TEST_SUITE_P(Table, AllocBuckets,
                         ::testing::Values(bucket_case{0, 1}, bucket_case{16, 2}, bucket_case{17, 3},
                                           bucket_case{2032, 8}, bucket_case{2033, 9}, bucket_case{1 << 20, 18}));

TEST(Alloc, GrowingWithinTheBucketKeepsTheBlockShrinkingBelowHalfMovesIt) {
    REQUIRE_ALLOCATOR();
    char *p = static_cast<char *>(do_malloc(100));  // 128-byte bucket
    // Nine bytes with the terminator, so they fit in the 10 bytes that the shrink below asks for
    // and must survive the move whole.
    std::memcpy(p, "contents", 9);
    // 110 + 16 = 126 still fits in 128, so the address must stay. The later 10 + 16 = 26 fits in
    // 32, less than half of 128, so that call must move the block.
    EXPECT_EQ(do_realloc(p, 110), p);
    char *moved = static_cast<char *>(do_realloc(p, 10));
    EXPECT_NE(moved, p);
    EXPECT_STREQ(moved, "contents");
    do_free(moved);
}

TEST(Alloc, BadFreeIsReportedAndChangesNothing) {
    REQUIRE_ALLOCATOR();
    char *p = static_cast<char *>(do_malloc(200));
    // Gives the bytes around p + 64 known values, so that what free finds there is not left over
    // from an earlier block.
    std::memset(p, 0, 200);
    captured_output out;
    do_free(p + 64);
    std::string text = out.flushed();
    char expected[64];
    std::snprintf(expected, sizeof expected, "free(%lx) bad block.memtop = ", reinterpret_cast<unsigned long>(p + 64));
    // Only the prefix is compared, since the memtop value after it varies from run to run.
    EXPECT_EQ(text.rfind(expected, 0), 0u) << text;
    EXPECT_EQ(text.back(), '\n');
    static char outside[64];
    do_free(outside + 32);
    EXPECT_NE(out.flushed().find("above top of memory.memtop = "), std::string::npos);
    // 200 + 16 = 216 falls in the same 256-byte bucket as p, so this draws on the list that a
    // wrongly accepted p + 64 would have joined.
    void *again = do_malloc(200);  // the free list was left alone
    do_free(p);
    do_free(again);
}

TEST(Alloc, StatisticsCountUsedAndFreeBlocks) {
    REQUIRE_ALLOCATOR();
    alloc_stats before{};
    get_alloc_stats(before);
    void *blocks[20];
    for (auto &b : blocks) b = do_malloc(1000);  // 1024-byte bucket
    alloc_stats during{};
    get_alloc_stats(during);
    // Exact equality needs every other user of 1024-byte blocks to stay quiet between the
    // snapshots, so nothing is checked or printed in between.
    EXPECT_EQ(during.used_count[7], before.used_count[7] + 20);
    for (auto &b : blocks) do_free(b);
    alloc_stats after{};
    get_alloc_stats(after);
    EXPECT_EQ(after.used_count[7], before.used_count[7]);
    EXPECT_LE(after.membot, after.memtop);
}

TEST(Alloc, BuiltinPrintsThirtyBucketsAndTheTotals) {
    REQUIRE_ALLOCATOR();
    void *held = do_malloc(300);
    captured_output out;
    bi_alloc(nullptr, nullptr);
    std::string text = out.flushed();
    // Freed before the first ASSERT, which returns from the test on failure and would leave the
    // block in use.
    do_free(held);
    ASSERT_EQ(text.rfind("kelm current memory allocation:\nfree:\t", 0), 0u) << text;
    std::size_t used_at = text.find("\nused:\t");
    ASSERT_NE(used_at, std::string::npos);
    std::string free_row = text.substr(std::strlen("kelm current memory allocation:\nfree:\t"),
                                       used_at - std::strlen("kelm current memory allocation:\nfree:\t"));
    EXPECT_EQ(free_row.size(), 30u * 5) << free_row;
    int in_use = -1, total_free = -1;
    std::size_t totals = text.find("\n\tTotal in use: ");
    ASSERT_NE(totals, std::string::npos);
    EXPECT_EQ(std::sscanf(text.c_str() + totals, "\n\tTotal in use: %d, total free: %d\n", &in_use, &total_free), 2);
    EXPECT_GT(in_use, 0);
    EXPECT_NE(text.find("\tAllocated memory from 0x"), std::string::npos);
    EXPECT_NE(text.find(".  Real top at 0x"), std::string::npos);
}

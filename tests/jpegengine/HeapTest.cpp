// The work-buffer heap and utilities, checked on both builds (jpeg engine and
// object eraser), which are the same source compiled under two prefixes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "JioHeap.h"
#include "ObjerHeap.h"

namespace {

// Gives one build's C functions fixed static names so each typed test below runs unchanged on both
// prefixes.
struct JioBuild {
    using Heap = hlq_jio_Heap;
    static void construct(Heap* h, void* b, uint32_t n) { hlq_jio_construct_Heap(h, b, n); }
    static void* malloc(Heap* h, uint64_t n) { return hlq_jio_Heap_malloc(h, n); }
    static int32_t free(Heap* h, void* p) { return hlq_jio_Heap_free(h, p); }
    static uint32_t maxUsed(Heap* h) { return hlq_jio_Heap_getMaxUsedSize(h); }
    static int32_t checks(Heap* h) { return hlq_jio_Heap_checks(h); }
};

// The same mapping for the objer build.
struct ObjerBuild {
    using Heap = hlq_objer_Heap;
    static void construct(Heap* h, void* b, uint32_t n) { hlq_objer_construct_Heap(h, b, n); }
    static void* malloc(Heap* h, uint64_t n) { return hlq_objer_Heap_malloc(h, n); }
    static int32_t free(Heap* h, void* p) { return hlq_objer_Heap_free(h, p); }
    static uint32_t maxUsed(Heap* h) { return hlq_objer_Heap_getMaxUsedSize(h); }
    static int32_t checks(Heap* h) { return hlq_objer_Heap_checks(h); }
};

// Each test starts with a fresh 4096-byte heap in a vector; tests that loop call SetUp again so
// every case starts from an empty heap.
template <typename B>
class HeapTest : public ::testing::Test {
protected:
    void SetUp() override {
        // 64 bytes of slack let the start move forward up to 15 bytes and still leave 4096; the
        // 0xEE fill marks bytes the heap never wrote.
        buffer_.assign(4096 + 64, 0xEE);
        // A 4-aligned start so that base is the buffer itself.
        start_ = buffer_.data() + (16 - reinterpret_cast<uintptr_t>(buffer_.data()) % 16) % 16;
        // The heap manages exactly the 4096 bytes from start_, so its first block's data begins at
        // base() + 16.
        B::construct(&heap_, start_, 4096);
    }
    uint8_t* base() { return start_; }
    // A copy of the managed area, compared before and after refused frees.
    std::vector<uint8_t> snapshot() { return std::vector<uint8_t>(start_, start_ + 4096); }

    std::vector<uint8_t> buffer_;
    uint8_t* start_ = nullptr;
    typename B::Heap heap_{};
};

using Builds = ::testing::Types<JioBuild, ObjerBuild>;
TYPED_TEST_SUITE(HeapTest, Builds);

TYPED_TEST(HeapTest, FirstBlockLandsAfterOneHeaderAndSizesRoundToWords) {
    using B = TypeParam;
    // A zero-byte request yields null, and freeing null succeeds.
    EXPECT_EQ(B::malloc(&this->heap_, 0), nullptr);
    EXPECT_EQ(B::free(&this->heap_, nullptr), HALCYX_RESULT_OK);

    // The first pointer lies 16 bytes past base, the size of one block header.
    uint8_t* a = static_cast<uint8_t*>(B::malloc(&this->heap_, 1));
    ASSERT_EQ(a, this->base() + 16);
    uint8_t* b = static_cast<uint8_t*>(B::malloc(&this->heap_, 5));
    EXPECT_EQ(b, a + 20);  // 1 byte took a 20-byte block
    uint8_t* c = static_cast<uint8_t*>(B::malloc(&this->heap_, 8));
    EXPECT_EQ(c, b + 24);  // 5 bytes round up to 8 plus the header
    // The peak counts whole blocks with headers: 1 rounded to 4 plus 16 is 20, then 8 + 16 twice.
    EXPECT_EQ(B::maxUsed(&this->heap_), 20u + 24u + 24u);
    // checks answers 1 while the block links are consistent.
    EXPECT_EQ(B::checks(&this->heap_), 1);
}

TYPED_TEST(HeapTest, SplitsOnlyWhenTwentyBytesRemain) {
    using B = TypeParam;
    // Carve a free hole of a chosen size between two live blocks.
    struct Case {
        uint64_t hole, request;
        bool split;
    } cases[] = {
        {64, 64 - 16 - 20, true},   // 20 bytes left over: split
        {64, 64 - 16 - 19, false},  // block only 16 bytes over the rounded need: whole
        {64, 48, false},
    };
    for (const Case& k : cases) {
        this->SetUp();
        // hole - 16 bytes make a block of exactly hole bytes; guard keeps it from merging with the
        // free space behind it.
        void* first = B::malloc(&this->heap_, k.hole - 16);
        void* guard = B::malloc(&this->heap_, 4);
        ASSERT_TRUE(first && guard);
        ASSERT_EQ(B::free(&this->heap_, first), HALCYX_RESULT_OK);
        uint8_t* p = static_cast<uint8_t*>(B::malloc(&this->heap_, k.request));
        // First fit puts the request in the freed hole at the start of the area.
        ASSERT_EQ(p, this->base() + 16);
        // A tiny request lands in the remainder only if the hole was split.
        uint8_t* q = static_cast<uint8_t*>(B::malloc(&this->heap_, 4));
        if (k.split) {
            // A split remainder lies between p and guard; without a split q has to go past guard.
            EXPECT_LT(q, static_cast<uint8_t*>(guard)) << k.request;
        } else {
            EXPECT_GT(q, static_cast<uint8_t*>(guard)) << k.request;
        }
        EXPECT_EQ(B::checks(&this->heap_), 1);
    }
}

TYPED_TEST(HeapTest, FreeingInAnyOrderCoalescesToOneBlock) {
    using B = TypeParam;
    // The orders free blocks whose neighbours are already free on the left, the right, both sides
    // or neither, so each merge case occurs.
    const int orders[][4] = {{0, 2, 1, 3}, {3, 2, 1, 0}, {1, 3, 0, 2}, {2, 0, 3, 1}};
    for (const auto& order : orders) {
        this->SetUp();
        void* p[4];
        // Requests of 100, 107, 114 and 121 bytes round to 100, 108, 116 and 124.
        for (int i = 0; i < 4; ++i) p[i] = B::malloc(&this->heap_, 100 + 7 * i);
        const uint32_t peak = B::maxUsed(&this->heap_);
        for (int i : order) {
            ASSERT_EQ(B::free(&this->heap_, p[i]), HALCYX_RESULT_OK);
            ASSERT_EQ(B::checks(&this->heap_), 1);
        }
        // One free block again: the whole area is available from base + 16.
        uint8_t* all = static_cast<uint8_t*>(B::malloc(&this->heap_, 4096 - 16));
        EXPECT_EQ(all, this->base() + 16);
        EXPECT_EQ(B::free(&this->heap_, all), HALCYX_RESULT_OK);
        // One byte more rounds to 4084, beyond the 4080 available.
        EXPECT_EQ(B::malloc(&this->heap_, 4096 - 15), nullptr);
        // The peak is a high-water mark that frees never lower.
        EXPECT_GE(B::maxUsed(&this->heap_), peak);
    }
}

TYPED_TEST(HeapTest, DoubleAndForeignFreesAreRefusedAndChangeNothing) {
    using B = TypeParam;
    void* a = B::malloc(&this->heap_, 32);
    void* b = B::malloc(&this->heap_, 32);
    ASSERT_EQ(B::free(&this->heap_, a), HALCYX_RESULT_OK);
    const auto before = this->snapshot();
    const auto heapBefore = this->heap_;
    // Each refused free must leave the area and the heap struct byte for byte as they were: a
    // second free of a, an address outside the area, an address inside b past its start, and a
    // misaligned address near base.
    EXPECT_EQ(B::free(&this->heap_, a), HALCYX_RESULT_GENERAL_FAILURE);
    int outside = 0;
    EXPECT_EQ(B::free(&this->heap_, &outside), HALCYX_RESULT_GENERAL_FAILURE);
    EXPECT_EQ(B::free(&this->heap_, static_cast<uint8_t*>(b) + 4), HALCYX_RESULT_GENERAL_FAILURE);
    EXPECT_EQ(B::free(&this->heap_, this->base() + 2), HALCYX_RESULT_GENERAL_FAILURE);
    EXPECT_EQ(this->snapshot(), before);
    EXPECT_EQ(std::memcmp(&heapBefore, &this->heap_, sizeof(heapBefore)), 0);
    // b is still live and frees normally after the refusals.
    EXPECT_EQ(B::free(&this->heap_, b), HALCYX_RESULT_OK);
    EXPECT_EQ(B::checks(&this->heap_), 1);
}

TYPED_TEST(HeapTest, PeakIsKeptAndFreedSpaceIsReusedFirstFit) {
    using B = TypeParam;
    void* a = B::malloc(&this->heap_, 1000);
    void* b = B::malloc(&this->heap_, 1000);
    const uint32_t peak = B::maxUsed(&this->heap_);
    // Each block is 1000 bytes plus a 16-byte header.
    EXPECT_EQ(peak, 2u * 1016u);
    B::free(&this->heap_, a);
    B::free(&this->heap_, b);
    EXPECT_EQ(B::maxUsed(&this->heap_), peak);
    // With both blocks freed, the lowest address is handed out again.
    EXPECT_EQ(B::malloc(&this->heap_, 10), this->base() + 16);
}

TYPED_TEST(HeapTest, HugeAndOverflowingRequestsYieldNull) {
    using B = TypeParam;
    // 4096 exceeds the 4080 bytes one block can hold; 0xFFFFFFFF - 18 rounds to 0xFFFFFFF0 and
    // with the 16-byte header reaches exactly 2^32; the last three do not fit in 32 bits.
    const uint64_t sizes[] = {4096,           0xFFFFFFFFull, 0xFFFFFFFFull - 18,
                              0x100000000ull, ~0ull,         static_cast<uint64_t>(static_cast<int64_t>(-8))};
    for (uint64_t s : sizes) EXPECT_EQ(B::malloc(&this->heap_, s), nullptr) << s;
    EXPECT_EQ(B::checks(&this->heap_), 1);
    // Refused requests leave the peak at zero.
    EXPECT_EQ(B::maxUsed(&this->heap_), 0u);
}

TYPED_TEST(HeapTest, TinyAndNullBuffersGiveOnlyNullsAndWriteNothing) {
    using B = TypeParam;
    // 0, 8 and 15 bytes cannot hold a header; 18 holds one header but less than the 20-byte
    // smallest block.
    for (uint32_t size : {0u, 8u, 15u, 18u}) {
        std::vector<uint8_t> guard(64, 0xA5);
        typename B::Heap heap{};
        B::construct(&heap, guard.data() + 24, size);
        EXPECT_EQ(B::malloc(&heap, 1), nullptr);
        // A pointer into the guard bytes is not a block of this heap.
        EXPECT_EQ(B::free(&heap, guard.data() + 40), HALCYX_RESULT_GENERAL_FAILURE);
        EXPECT_EQ(B::checks(&heap), 1);
        for (size_t i = 0; i < guard.size(); ++i) {
            if (i < 24 || i >= 24 + size) {
                EXPECT_EQ(guard[i], 0xA5) << size << " at " << i;
            }
        }
        // Below 16 bytes nothing may be written at all, even inside the given range.
        if (size < 16) {
            EXPECT_EQ(guard, std::vector<uint8_t>(64, 0xA5)) << size;
        }
    }
    typename B::Heap empty{};
    // A null buffer gives a heap that hands out nothing.
    B::construct(&empty, nullptr, 4096);
    EXPECT_EQ(B::malloc(&empty, 1), nullptr);
}

TYPED_TEST(HeapTest, ChecksNoticeACorruptedHeader) {
    using B = TypeParam;
    uint8_t* a = static_cast<uint8_t*>(B::malloc(&this->heap_, 40));
    B::malloc(&this->heap_, 40);
    ASSERT_EQ(B::checks(&this->heap_), 1);
    // A link far outside the 4096-byte area.
    uint32_t bogus = 0x0FFFFFF0u;
    std::memcpy(a - 4, &bogus, 4);  // next-physical link of the first block
    // checks answers 0 once a header points outside the area.
    EXPECT_EQ(B::checks(&this->heap_), 0);
}

TEST(HeapRandom, RandomAllocationsKeepTheHeapConsistent) {
    // A 64 KiB area worked by 4000 random steps.
    std::vector<uint8_t> buffer(1 << 16);
    hlq_jio_Heap heap;
    hlq_jio_construct_Heap(&heap, buffer.data(), static_cast<uint32_t>(buffer.size()));
    std::vector<std::pair<uint8_t*, uint32_t>> live;
    uint32_t seed = 12345;
    // Linear congruential step; the top 24 bits are answered because the low bits of such a
    // generator repeat quickly.
    auto rnd = [&seed]() { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    for (int i = 0; i < 4000; ++i) {
        // About two steps in three allocate, so the heap fills and allocations start to fail.
        if (live.empty() || rnd() % 3 != 0) {
            const uint32_t n = 1 + rnd() % 700;
            uint8_t* p = static_cast<uint8_t*>(hlq_jio_Heap_malloc(&heap, n));
            // A full heap answers null, and the step is skipped.
            if (!p) continue;
            ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % 4, 0u);
            // Each block holds the low byte of its size and is checked before it is freed, so
            // overlapping blocks would show up as changed bytes.
            std::memset(p, static_cast<int>(n & 0xFF), n);
            live.emplace_back(p, n);
        } else {
            const size_t k = rnd() % live.size();
            for (uint32_t j = 0; j < live[k].second; ++j) {
                ASSERT_EQ(live[k].first[j], live[k].second & 0xFF);
            }
            ASSERT_EQ(hlq_jio_Heap_free(&heap, live[k].first), HALCYX_RESULT_OK);
            live.erase(live.begin() + static_cast<long>(k));
        }
        // The links must stay consistent after every single step.
        ASSERT_EQ(hlq_jio_Heap_checks(&heap), 1);
    }
}

TEST(HeapEnvironment, SwapMovesTheHeapAndCallbacksWhole) {
    std::vector<uint8_t> buffer(1024);
    hlq_jio_Environment a, b;
    hlq_jio_construct_Environment(&a, buffer.data(), 1024);
    hlq_jio_construct_Environment(&b, nullptr, 0);
    // Construction leaves every reserved callback slot null.
    for (size_t i = 0; i < sizeof(a.callbacks.reserved) / sizeof(void*); ++i) {
        EXPECT_EQ(a.callbacks.reserved[i], nullptr);
    }
    void* p = hlq_jio_Heap_malloc(&a.heap, 10);
    // The swap exchanges the heaps, so a now holds the empty heap and b owns the buffer and p.
    hlq_jio_swap_Environment(&a, &b);
    EXPECT_EQ(hlq_jio_Heap_malloc(&a.heap, 1), nullptr);
    EXPECT_EQ(hlq_jio_Heap_free(&b.heap, p), HALCYX_RESULT_OK);
    EXPECT_EQ(hlq_jio_Heap_checks(&b.heap), 1);
}

TEST(HeapAligned, AlignedBlocksHonourTheAlignmentAndFreeCleanly) {
    std::vector<uint8_t> buffer(8192);
    hlq_objer_Environment env;
    // The area starts one byte past the vector data, so aligned blocks cannot rely on the buffer's
    // own alignment.
    hlq_objer_construct_Environment(&env, buffer.data() + 1, 8000);
    for (uint32_t align : {0u, 1u, 3u, 4u, 8u, 16u, 24u, 64u, 256u}) {
        uint8_t* p = static_cast<uint8_t*>(hlq_objer_Env_mallocAlignment(&env, 100, align));
        ASSERT_NE(p, nullptr);
        uint32_t a = 4;
        while (a < align) a <<= 1;
        // The alignment checked is the smallest power of two that is at least 4 and at least
        // align: 0, 1 and 3 give 4, and 24 gives 32.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % a, 0u) << align;
        std::memset(p, 0x5A, 100);
        // freeAlignment takes the aligned pointer itself, and the heap must be consistent
        // afterwards.
        EXPECT_EQ(hlq_objer_Env_freeAlignment(&env, p), HALCYX_RESULT_OK);
        EXPECT_EQ(hlq_objer_Heap_checks(&env.heap), 1);
    }
    // Both requests are too large for the 8000-byte area and yield null.
    EXPECT_EQ(hlq_objer_Env_mallocAlignment(&env, 9000, 16), nullptr);
    EXPECT_EQ(hlq_objer_Env_mallocAlignment(&env, 0xFFFFFFF0ull, 16), nullptr);
}

TEST(HeapUtilities, StringsCompareAndSearchAsBytes) {
    EXPECT_EQ(hlq_jio_custom_stricmp("ABC", "abc"), 0);
    // 0x5B and 0x7B differ by 0x20 like a case pair but are not letters, so they must not compare
    // equal.
    EXPECT_NE(hlq_jio_custom_stricmp("\x5B", "\x7B"), 0);
    // strcmp answers exactly -1, 0 or 1.
    EXPECT_EQ(hlq_jio_custom_strcmp("abc", "abd"), -1);
    // Bytes compare as unsigned, so 0xFF sorts after 'a'.
    EXPECT_EQ(hlq_jio_custom_strcmp("\xFF", "a"), 1);
    // A null string has length 0.
    EXPECT_EQ(hlq_jio_custom_strlen(nullptr), 0);
    EXPECT_EQ(hlq_jio_custom_strlen("abcd"), 4);
    const char* s = "abca";
    // Searching for the zero byte answers nullptr rather than the terminator.
    EXPECT_EQ(hlq_jio_custom_strchr(s, 0), nullptr);
    EXPECT_EQ(hlq_jio_custom_strchr("", 'a'), nullptr);
    EXPECT_EQ(hlq_jio_custom_strchr(s, 'c'), s + 2);
    EXPECT_EQ(hlq_jio_custom_strrchr(s, 'a'), s + 3);
    EXPECT_EQ(hlq_objer_custom_strrchr(s, 'z'), nullptr);
    const uint8_t x[] = {1, 2, 0x80}, y[] = {1, 2, 0x7F};
    EXPECT_EQ(hlq_jio_custom_memcmp(x, y, 3), 1);
    EXPECT_EQ(hlq_jio_custom_memcmp(x, y, 2), 0);
    // A negative length compares nothing and answers 0.
    EXPECT_EQ(hlq_jio_custom_memcmp(x, y, -1), 0);
    char buf[8];
    EXPECT_EQ(hlq_jio_custom_strcpy(buf, "hey"), buf);
    EXPECT_STREQ(buf, "hey");
}

TEST(HeapUtilities, SquareRootsAndByteSwaps) {
    const int32_t in[] = {0, 1, 2, 3, 4, 8, 15, 16, 99, 100, 2147483647};
    // Floor square roots; 46340 squared is 2147395600, while 46341 squared exceeds INT32_MAX.
    const int32_t out[] = {0, 1, 1, 1, 2, 2, 3, 4, 9, 10, 46340};
    for (size_t i = 0; i < sizeof(in) / sizeof(in[0]); ++i) {
        EXPECT_EQ(hlq_jio_isqrt(in[i]), out[i]) << in[i];
        EXPECT_EQ(hlq_objer_isqrt(in[i]), out[i]) << in[i];
    }
    for (int32_t a = 0; a < 70000; a += 7) {
        const int32_t r = hlq_jio_isqrt(a);
        // r must be the floor root: r squared is at most a and (r + 1) squared is above it.
        ASSERT_TRUE(static_cast<int64_t>(r) * r <= a && static_cast<int64_t>(r + 1) * (r + 1) > a) << a;
    }
    uint8_t b4[4] = {1, 2, 3, 4};
    // Byte swaps reverse their buffer in place and answer OK.
    EXPECT_EQ(hlq_jio_swapbo4(b4), HALCYX_RESULT_OK);
    EXPECT_EQ(b4[0], 4);
    EXPECT_EQ(b4[3], 1);
    uint8_t b8[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    hlq_objer_swapbo8(b8);
    EXPECT_EQ(b8[0], 8);
    EXPECT_EQ(b8[7], 1);
    uint8_t b2[2] = {1, 2};
    hlq_jio_swapbo2(b2);
    EXPECT_EQ(b2[0], 2);
    // A null buffer is refused with BAD_PARAMETER for each width.
    EXPECT_EQ(hlq_jio_swapbo2(nullptr), HALCYX_RESULT_BAD_PARAMETER);
    EXPECT_EQ(hlq_objer_swapbo4(nullptr), HALCYX_RESULT_BAD_PARAMETER);
    EXPECT_EQ(hlq_jio_swapbo8(nullptr), HALCYX_RESULT_BAD_PARAMETER);
}

}  // namespace

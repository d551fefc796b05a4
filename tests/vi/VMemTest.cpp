// Allocator, counted arrays and the two exported pools.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "vos/VAllocData.h"
#include "vos/VAllocFault.h"
#include "vos/VMem.h"
#include "vos/VMemData.h"

using namespace _tamsu_vi;

namespace {

// Records construction and destruction order.
std::vector<std::string> g_events;

struct Tracked {
    static int s_next;
    int id;
    Tracked() : id(s_next++) { g_events.push_back("ctor" + std::to_string(id)); }
    virtual ~Tracked() { g_events.push_back("dtor" + std::to_string(id)); }
};
int Tracked::s_next = 0;

// Reads the field the constructor does not touch, to see VNew's zero fill.
struct ZeroSeen {
    int32_t before;
    ZeroSeen() {}
};

}  // namespace

TEST(VMem, VNewKeepsCountWordAndZeroFills) {
    unsigned short* empty = VNew<unsigned short>(0, __FILE__, __LINE__);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(VCountedBlockCount(static_cast<const void*>(empty)), 0);
    VDelete(empty);

    unsigned short* units = VNew<unsigned short>(3, __FILE__, __LINE__);
    ASSERT_NE(units, nullptr);
    int32_t count;
    std::memcpy(&count, reinterpret_cast<char*>(units) - 4, 4);
    EXPECT_EQ(count, 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(units[i], 0);
    VDelete(units);

    ZeroSeen* z = VNew<ZeroSeen>(4, __FILE__, __LINE__);
    ASSERT_NE(z, nullptr);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(z[i].before, 0);
    VDelete(z);

    EXPECT_EQ(VNew<int>(-1, __FILE__, __LINE__), nullptr);
    VDelete<int>(nullptr);
}

TEST(VMem, VNewConstructsAndVDeleteDestroysInOrder) {
    g_events.clear();
    Tracked::s_next = 0;
    Tracked* t = VNew<Tracked>(3, __FILE__, __LINE__);
    ASSERT_NE(t, nullptr);
    VDelete(t);
    EXPECT_EQ(g_events, (std::vector<std::string>{"ctor0", "ctor1", "ctor2", "dtor0", "dtor1", "dtor2"}));
}

TEST(VMem, CountedBlocksStayAlignedForAnyType) {
    for (int n : {0, 1, 3, 17, 100}) {
        double* d = VNew<double>(n, __FILE__, __LINE__);
        long double* ld = VNew<long double>(n, __FILE__, __LINE__);
        ASSERT_NE(d, nullptr);
        ASSERT_NE(ld, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(d) % alignof(std::max_align_t), 0u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(ld) % alignof(std::max_align_t), 0u);
        VDelete(d);
        VDelete(ld);
    }
    void* block = VAllocCountedBlock(10, 7, __FILE__, __LINE__);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(VCountedBlockCount(block), 7);
    VFreeCountedBlock(block);
    VFreeCountedBlock(nullptr);
}

TEST(VMem, PlainAllocatorAndUnattachedGlobalHeap) {
    void* p = CVMem::Allocate(16, __FILE__, __LINE__);
    ASSERT_NE(p, nullptr);
    p = CVMem::Reallocate(p, 4096);
    ASSERT_NE(p, nullptr);
    CVMem::Deallocate(p);
    CVMem::Deallocate(nullptr);
    EXPECT_EQ(CVMem::m_pAllocData, nullptr);
    EXPECT_EQ(CVMem::GlobalAllocate(32), nullptr);
}

TEST(VMemData, SizeClassesAndReuse) {
    CVMemData pool;
    // 256 bytes come from the small class 256: freed and asked again, the
    // same block comes back.
    void* a = pool._Allocate(256);
    ASSERT_NE(a, nullptr);
    pool._Deallocate(a, 256);
    EXPECT_EQ(pool._Allocate(256), a);
    pool._Deallocate(a, 256);

    // 257 bytes come from the medium class 288: a refill carves two 288-byte
    // blocks, the second of which answers the next 288-byte request.
    char* b = static_cast<char*>(pool._Allocate(257));
    ASSERT_NE(b, nullptr);
    char* c = static_cast<char*>(pool._Allocate(288));
    EXPECT_EQ(c, b + 288);
    pool._Deallocate(b, 257);
    pool._Deallocate(c, 288);

    // Above 2048 bytes the system heap serves.
    void* big = pool._Allocate(2049);
    ASSERT_NE(big, nullptr);
    std::memset(big, 0x5A, 2049);
    pool._Deallocate(big, 2049);

    // Small refills hand out runs of four adjacent blocks.
    char* s1 = static_cast<char*>(pool._Allocate(24));
    char* s2 = static_cast<char*>(pool._Allocate(24));
    char* s3 = static_cast<char*>(pool._Allocate(17));
    EXPECT_EQ(s2, s1 + 24);
    EXPECT_EQ(s3, s1 + 48);
}

TEST(VMemData, ChunkCarvingLowersTheCount) {
    CVMemData pool;
    int n = 3;
    char* run = static_cast<char*>(pool.SmallChunkAlloc(64, n));
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(n, 3);
    // 4096 - 192 bytes are left: asking for 100 blocks of 64 gives the 61 that fit.
    n = 100;
    char* more = static_cast<char*>(pool.SmallChunkAlloc(64, n));
    EXPECT_EQ(n, 61);
    EXPECT_EQ(more, run + 192);
    // The chunk is used up: the next run starts a new one.
    n = 2;
    EXPECT_NE(pool.SmallChunkAlloc(64, n), nullptr);
    EXPECT_EQ(n, 2);
}

TEST(VMemData, ManyBlocksOfEverySizeDoNotOverlap) {
    CVMemData pool;
    std::vector<std::pair<unsigned char*, unsigned long>> blocks;
    for (unsigned long size = 1; size <= 2100; size += 37) {
        for (int k = 0; k < 3; ++k) {
            auto* p = static_cast<unsigned char*>(pool._Allocate(size));
            ASSERT_NE(p, nullptr);
            std::memset(p, static_cast<int>(blocks.size() & 0xFF), size);
            blocks.emplace_back(p, size);
        }
    }
    for (size_t i = 0; i < blocks.size(); ++i) {
        for (unsigned long j = 0; j < blocks[i].second; ++j)
            ASSERT_EQ(blocks[i].first[j], static_cast<unsigned char>(i & 0xFF));
    }
    for (auto& b : blocks) pool._Deallocate(b.first, b.second);
}

class VAllocDataTest : public ::testing::Test {
protected:
    static const unsigned kH = CVAllocData::kHeaderSize;
    static const unsigned kA = CVAllocData::kAlign;
    alignas(std::max_align_t) unsigned char memory[4096];
    CVAllocData heap;
    void SetUp() override { heap.AttachMemory(memory, sizeof memory); }
};

TEST_F(VAllocDataTest, HeaderedAllocationSplitsAndMerges) {
    char* a = static_cast<char*>(heap.HeapAllocateEx(100));
    char* b = static_cast<char*>(heap.HeapAllocateEx(100));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    unsigned rounded = (100 + kA - 1) / kA * kA;
    EXPECT_EQ(a, reinterpret_cast<char*>(memory) + kH);
    EXPECT_EQ(b, a + rounded + kH);
    // Freed in any order, the blocks merge back into one that fits the whole.
    heap.HeapDeallocateEx(a);
    heap.HeapDeallocateEx(b);
    void* all = heap.HeapAllocateEx(4096 - 2 * kH);
    EXPECT_EQ(all, a);
    heap.HeapDeallocateEx(all);
    EXPECT_EQ(heap.HeapAllocateEx(4096), nullptr);
}

TEST_F(VAllocDataTest, GlobalAllocateCarvesFromTheHighEnd) {
    char* g = static_cast<char*>(heap.GlobalAllocate(64));
    ASSERT_NE(g, nullptr);
    unsigned n = (64 + kA - 1) / kA * kA;
    EXPECT_EQ(g, reinterpret_cast<char*>(memory) + sizeof memory - n);
    CVAllocData::tagFreeBlock header;
    std::memcpy(&header, g, sizeof header);
    EXPECT_EQ(header.size, n);
    // The low end still serves ordinary requests, and freeing the high block
    // merges it back.
    char* a = static_cast<char*>(heap.HeapAllocate(kH * 2));
    EXPECT_EQ(a, reinterpret_cast<char*>(memory));
    heap.HeapDeallocate(g);
    heap.HeapDeallocate(a);
    EXPECT_NE(heap.HeapAllocateEx(4096 - 2 * kH), nullptr);
}

TEST_F(VAllocDataTest, DetachedHeapAnswersNull) {
    heap.DetachMemory();
    EXPECT_EQ(heap.HeapAllocateEx(8), nullptr);
    EXPECT_EQ(heap.HeapAllocate(8), nullptr);
    EXPECT_EQ(heap.GlobalAllocate(8), nullptr);
    heap.HeapDeallocate(memory);  // not owned any more: ignored
}

TEST_F(VAllocDataTest, CVMemRoutesGlobalAllocateToAnAttachedHeap) {
    CVMem::m_pAllocData = &heap;
    void* p = CVMem::GlobalAllocate(32);
    CVMem::m_pAllocData = nullptr;
    EXPECT_GE(static_cast<unsigned char*>(p), memory);
    EXPECT_LT(static_cast<unsigned char*>(p), memory + sizeof memory);
}

// The hook fails exactly the armed allocation, counts every allocation of the
// arming thread, leaves other threads alone unless told, and is silent once
// disarmed.
TEST(VAllocFault, FailsExactlyTheNthAllocationAndCounts) {
    for (uint32_t nth = 1; nth <= 4; ++nth) {
        VAllocFault::Arm(nth);
        void* blocks[4];
        for (uint32_t i = 0; i < 4; ++i) blocks[i] = CVMem::Allocate(16, __FILE__, __LINE__);
        EXPECT_EQ(VAllocFault::Count(), 4u);
        EXPECT_TRUE(VAllocFault::Fired());
        VAllocFault::Disarm();
        for (uint32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(blocks[i] == nullptr, i + 1 == nth) << "nth " << nth << " allocation " << i + 1;
            CVMem::Deallocate(blocks[i]);
        }
    }

    // A failed reallocation keeps the old block; a counted block answers null.
    void* old = CVMem::Allocate(8, __FILE__, __LINE__);
    ASSERT_NE(old, nullptr);
    std::memcpy(old, "1234567", 8);
    VAllocFault::Arm(1);
    EXPECT_EQ(CVMem::Reallocate(old, 4096), nullptr);
    VAllocFault::Arm(1);
    EXPECT_EQ(VNew<int>(3, __FILE__, __LINE__), nullptr);
    VAllocFault::Disarm();
    EXPECT_STREQ(static_cast<char*>(old), "1234567");
    CVMem::Deallocate(old);

    // Counting only (nth 0), then nothing once disarmed.
    VAllocFault::Arm(0);
    VDelete(VNew<int>(2, __FILE__, __LINE__));
    EXPECT_EQ(VAllocFault::Count(), 1u);
    EXPECT_FALSE(VAllocFault::Fired());
    VAllocFault::Disarm();
    VDelete(VNew<int>(2, __FILE__, __LINE__));
    EXPECT_EQ(VAllocFault::Count(), 1u);
}

TEST(VAllocFault, OtherThreadsCountOnlyWhenAsked) {
    for (bool allThreads : {false, true}) {
        VAllocFault::Arm(1, allThreads);
        void* theirs = nullptr;
        std::thread([&] { theirs = CVMem::Allocate(32, __FILE__, __LINE__); }).join();
        EXPECT_EQ(theirs == nullptr, allThreads);
        EXPECT_EQ(VAllocFault::Count(), allThreads ? 1u : 0u);
        VAllocFault::Disarm();
        CVMem::Deallocate(theirs);
    }
}

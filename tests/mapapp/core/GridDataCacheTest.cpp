// The memory cache alone and in front of a file cache: capacity, recency,
// no overwriting, misses filled from the files, and key listing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CoreTestFiles.h"
#include "core/GridDataCache.h"
#include "vos/VMem.h"

namespace {

using namespace _tamsu_framework;
using namespace coretest;

// Put is true only when AddToGridDataCache returns 1. A writeThrough of 0 stores in memory only,
// which the key-listing test relies on.
bool Put(CGridDataCache& c, const char* key, const std::vector<uint8_t>& v, int writeThrough = 1) {
    CVString k = S(key);
    return c.AddToGridDataCache(k, const_cast<uint8_t*>(v.data()), static_cast<int>(v.size()), writeThrough) == 1;
}

// The value under key, or an empty vector on a miss.
std::vector<uint8_t> Get(CGridDataCache& c, const char* key) {
    // AskForGridDataCache hands back a buffer the caller frees with CVMem::Deallocate, or on a
    // miss a null pointer with the length set to 0.
    CVString k = S(key);
    int n = -1;
    unsigned char* p = c.AskForGridDataCache(k, n);
    std::vector<uint8_t> out;
    if (p != nullptr)
        out.assign(p, p + n);
    else
        EXPECT_EQ(0, n);
    _tamsu_vi::CVMem::Deallocate(p);
    return out;
}

bool Has(CGridDataCache& c, const char* key) {
    CVString k = S(key);
    return c.IsExistGridDataCache(k) == 1;
}

// Keys are narrowed one UTF-16 unit per char, which suits the one-letter ASCII keys here. result
// receives GetGridKey's return value.
std::vector<std::string> Keys(CGridDataCache& c, CVArray<CVString>& keys, int* result = nullptr) {
    int r = c.GetGridKey(keys);
    if (result != nullptr) *result = r;
    std::vector<std::string> out;
    for (int i = 0; i < keys.GetSize(); ++i) {
        std::u16string u = Units(keys[i]);
        out.emplace_back(u.begin(), u.end());
    }
    return out;
}

// Empty file paths and a zero file count and size set up memory alone.
bool InitMemory(CGridDataCache& c, int count) {
    CVString none;
    return c.InitGridDataCache(none, none, count, 0, 0) == 1;
}

// Counts 0, 1 and 2 all hold exactly two entries: a third insert evicts the oldest, A. A count of
// -1 fails to start, and a cache that never started refuses puts.
TEST(GridDataCacheTest, CountsBelowTwoHoldTwoEntries) {
    for (int count : {0, 1, 2}) {
        CGridDataCache c;
        ASSERT_TRUE(InitMemory(c, count));
        ASSERT_TRUE(Put(c, "A", Value(10, 1)));
        ASSERT_TRUE(Put(c, "B", Value(10, 2)));
        EXPECT_EQ(Value(10, 1), Get(c, "A")) << count;
        EXPECT_EQ(Value(10, 2), Get(c, "B")) << count;
        ASSERT_TRUE(Put(c, "C", Value(10, 3)));
        EXPECT_FALSE(Has(c, "A")) << count;
    }
    CGridDataCache c;
    CVString none;
    EXPECT_EQ(0, c.InitGridDataCache(none, none, -1, 0, 0));
    EXPECT_FALSE(Put(c, "A", Value(10, 1))) << "not initialised";
}

// Reading A makes B the least recent, so adding C evicts B, and B then misses.
TEST(GridDataCacheTest, AReadKeepsAnEntryAndTheLeastRecentIsEvicted) {
    CGridDataCache c;
    ASSERT_TRUE(InitMemory(c, 2));
    ASSERT_TRUE(Put(c, "A", Value(10, 1)));
    ASSERT_TRUE(Put(c, "B", Value(10, 2)));
    EXPECT_EQ(Value(10, 1), Get(c, "A"));
    ASSERT_TRUE(Put(c, "C", Value(10, 3)));
    EXPECT_TRUE(Has(c, "A"));
    EXPECT_FALSE(Has(c, "B"));
    EXPECT_TRUE(Has(c, "C"));
    EXPECT_TRUE(Get(c, "B").empty());
}

// Adding a key already present still reports success but keeps the old value, with and without
// files. Only after RemoveAtGridData with 1 does the new value go in.
TEST(GridDataCacheTest, AddingAnExistingKeyKeepsTheOldValue) {
    TempDir dir("memcache");
    for (bool withFiles : {false, true}) {
        CGridDataCache c;
        CVString idx = S(dir.File("m.idx")), dat = S(dir.File("m.dat"));
        ASSERT_EQ(1, withFiles ? c.InitGridDataCache(idx, dat, 4, 4, 1 << 20) : InitMemory(c, 4));
        ASSERT_TRUE(Put(c, "A", Value(10, 1)));
        EXPECT_TRUE(Put(c, "A", Value(20, 2)));
        EXPECT_EQ(Value(10, 1), Get(c, "A"));
        CVString a = S("A");
        c.RemoveAtGridData(a, 1);
        ASSERT_TRUE(Put(c, "A", Value(20, 2)));
        EXPECT_EQ(Value(20, 2), Get(c, "A"));
    }
}

TEST(GridDataCacheTest, AKeyTheFilesLetGoKeepsMemorysValueWhenAddedAgain) {
    TempDir dir("memcache");
    CVString idx = S(dir.File("m.idx")), dat = S(dir.File("m.dat"));
    CGridDataCache c;
    // Memory holds 4 and the files 2, so C pushes A out of the files alone. Re-adding A keeps
    // memory's old value and puts that value back into the files, and that is what is read once
    // RemoveAtGridData with 0 has run.
    ASSERT_EQ(1, c.InitGridDataCache(idx, dat, 4, 2, 1 << 20));
    ASSERT_TRUE(Put(c, "A", Value(10, 1)));
    ASSERT_TRUE(Put(c, "B", Value(10, 2)));
    ASSERT_TRUE(Put(c, "C", Value(10, 3)));  // the files let A go, memory keeps it
    EXPECT_TRUE(Put(c, "A", Value(20, 9)));
    CVString a = S("A");
    c.RemoveAtGridData(a, 0);
    EXPECT_EQ(Value(10, 1), Get(c, "A")) << "the files hold what memory held";
}

TEST(GridDataCacheTest, AKeyOnlyTheFilesHoldKeepsItsValueWhenAddedAgain) {
    TempDir dir("memcache");
    CVString idx = S(dir.File("m.idx")), dat = S(dir.File("m.dat"));
    CGridDataCache c;
    // Here memory holds 2 and the files 8, so memory drops A. Re-adding A reports success, yet the
    // value read back is still the original held in the files.
    ASSERT_EQ(1, c.InitGridDataCache(idx, dat, 2, 8, 1 << 20));
    ASSERT_TRUE(Put(c, "A", Value(10, 1)));
    ASSERT_TRUE(Put(c, "B", Value(10, 2)));
    ASSERT_TRUE(Put(c, "C", Value(10, 3)));  // memory lets A go, the files keep it
    EXPECT_TRUE(Put(c, "A", Value(20, 9))) << "present already";
    EXPECT_EQ(Value(10, 1), Get(c, "A"));
    CVString a = S("A");
    c.RemoveAtGridData(a, 0);
    EXPECT_EQ(Value(10, 1), Get(c, "A")) << "memory and the files agree";
}

TEST(GridDataCacheTest, AFileHitIsAMemoryHitTheSecondTime) {
    TempDir dir("memcache");
    CVString idx = S(dir.File("m.idx")), dat = S(dir.File("m.dat"));
    {
        CGridDataCache c;
        ASSERT_EQ(1, c.InitGridDataCache(idx, dat, 4, 8, 1 << 20));
        ASSERT_TRUE(Put(c, "A", Value(3000, 1)));
        ASSERT_TRUE(Put(c, "B", Value(10, 2)));
    }
    // A new cache starts with empty memory; the file cache's recency order,
    // which key listing shows, changes only when the file cache answers.
    CGridDataCache c;
    ASSERT_EQ(1, c.InitGridDataCache(idx, dat, 4, 8, 1 << 20));
    CVArray<CVString> keys;
    // Listing shows the file cache's order, most recent first: B, then A.
    EXPECT_EQ((std::vector<std::string>{"B", "A"}), Keys(c, keys));
    // This read of A comes from the files and moves A to the front there. The next read of B does
    // the same for B, and the second read of A is answered by memory, so the file order stays B,
    // A.
    EXPECT_EQ(Value(3000, 1), Get(c, "A"));
    CVArray<CVString> afterA;
    EXPECT_EQ((std::vector<std::string>{"A", "B"}), Keys(c, afterA)) << "the first read came from the files";
    EXPECT_EQ(Value(10, 2), Get(c, "B"));
    EXPECT_EQ(Value(3000, 1), Get(c, "A"));
    CVArray<CVString> afterSecond;
    EXPECT_EQ((std::vector<std::string>{"B", "A"}), Keys(c, afterSecond)) << "the second read of A came from memory";
}

TEST(GridDataCacheTest, KeyListingPutsFileKeysFirstAndNeedsAnEmptyArrayForThem) {
    TempDir dir("memcache");
    CVString idx = S(dir.File("m.idx")), dat = S(dir.File("m.dat"));
    CGridDataCache c;
    ASSERT_EQ(1, c.InitGridDataCache(idx, dat, 2, 8, 1 << 20));
    ASSERT_TRUE(Put(c, "A", Value(10, 1)));
    ASSERT_TRUE(Put(c, "B", Value(10, 2)));
    ASSERT_TRUE(Put(c, "C", Value(10, 3)));     // A leaves memory, stays in the files
    ASSERT_TRUE(Put(c, "M", Value(10, 4), 0));  // memory only; evicts B from memory
    CVArray<CVString> keys;
    int result = 0;
    // Memory holds 2, so C evicts A and M evicts B, leaving C and M. With an empty array the
    // files' keys come first, most recent first, then M, which only memory holds.
    EXPECT_EQ((std::vector<std::string>{"C", "B", "A", "M"}), Keys(c, keys, &result));
    EXPECT_EQ(1, result);

    CVArray<CVString> taken;
    taken.Add(S("x"));
    // With a non-empty array no file keys are added. C, held in memory and in the files, is not
    // listed either, only M, and the result is still 1.
    EXPECT_EQ((std::vector<std::string>{"x", "M"}), Keys(c, taken, &result))
        << "nothing from the file cache, memory keys it lacks still listed";
    EXPECT_EQ(1, result);
}

TEST(GridDataCacheTest, AFileCacheThatCannotOpenFailsTheStart) {
    TempDir dir("memcache");
    CVString idx = S(dir.File("missing/m.idx")), dat = S(dir.File("missing/m.dat"));
    CGridDataCache c;
    // A folder that does not exist makes the start fail, and puts are then refused.
    EXPECT_EQ(0, c.InitGridDataCache(idx, dat, 4, 8, 1 << 20));
    EXPECT_FALSE(Put(c, "A", Value(10, 1)));
}

}  // namespace

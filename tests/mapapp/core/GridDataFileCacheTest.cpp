// The block file cache on real files: blocks per value, what survives a
// release, eviction at the data file's limit, cleaning, and damaged index and
// data files, which must give misses or an empty store and never a value
// holding another entry's bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CoreTestFiles.h"
#include "core/GridDataFileCache.h"
#include "vos/VMem.h"

namespace {

using namespace _tamsu_framework;
using namespace coretest;

// The cache behind a small interface of plain values.
class FileCache {
public:
    // The wrapper gives plain-value calls over CGridDataFileCache, with the index and data files
    // fixed inside the test's folder. The paths and the cache are public so tests can read and
    // damage the raw files.
    explicit FileCache(const TempDir& dir) : idx_(dir.File("grid.idx")), dat_(dir.File("grid.dat")) {}
    // count is the index's entry capacity and bytes the data file's size limit.
    bool Init(int count, int bytes) {
        CVString idx = S(idx_), dat = S(dat_);
        return cache_.InitGridDataCache(idx, dat, count, bytes) == 1;
    }
    void UnInit() { cache_.UnInitGridDataCache(); }
    // The entry only points at the vector's bytes. Put succeeds when AddGridMemData returns 1.
    bool Put(const char* key, const std::vector<uint8_t>& v) {
        tagMemIndex value{};
        value.pData = const_cast<uint8_t*>(v.data());
        value.nLength = static_cast<int32_t>(v.size());
        CVString k = S(key);
        return cache_.AddGridMemData(k, &value) == 1;
    }
    // AskForGridMemData returns an entry whose data buffer the caller owns: it is copied, freed
    // and its pointer cleared. A null entry is a miss.
    bool Get(const char* key, std::vector<uint8_t>& out) {
        CVString k = S(key);
        tagMemIndex* e = cache_.AskForGridMemData(k);
        out.clear();
        if (e == nullptr) return false;
        out.assign(e->pData, e->pData + e->nLength);
        _tamsu_vi::CVMem::Deallocate(e->pData);
        e->pData = nullptr;
        return true;
    }
    bool Has(const char* key) {
        CVString k = S(key);
        return cache_.IsExistGridDataCache(k) == 1;
    }
    void Remove(const char* key) {
        CVString k = S(key);
        cache_.RemoveAtGridData(k);
    }
    // Keys come most recent first.
    std::vector<std::string> Keys() {
        CVArray<CVString> keys;
        cache_.GetGridKey(keys);
        std::vector<std::string> out;
        for (int i = 0; i < keys.GetSize(); ++i) {
            std::u16string u = Units(keys[i]);
            out.emplace_back(u.begin(), u.end());
        }
        return out;
    }
    long DatSize() const { return FileSize(dat_); }

    std::string idx_, dat_;
    CGridDataFileCache cache_;
};

// A value's first block holds 4 bytes of length, 4 of link and a 64-byte key before 1976 bytes of
// data, and each later block holds 8 bytes of header and 2040 of data. So 1977 bytes take 2
// blocks, 4017 = 1976 + 2040 + 1 take 3, and 6057 = 1976 + 2 * 2040 + 1 take 4.
TEST(GridDataFileCacheTest, ValuesTakeTheirBlocksAndReadBack) {
    struct Case {
        size_t length;
        long blocks;
    } cases[] = {{1, 1}, {1976, 1}, {1977, 2}, {4016, 2}, {4017, 3}, {6057, 4}};
    for (const Case& c : cases) {
        TempDir dir("filecache");
        FileCache fc(dir);
        ASSERT_TRUE(fc.Init(8, 1 << 20));
        EXPECT_EQ(2048, fc.DatSize()) << "a new data file holds the reserved block only";
        std::vector<uint8_t> v = Value(c.length, 3), got;
        ASSERT_TRUE(fc.Put("key", v)) << c.length;
        // Block 0 is reserved, so the file is one block plus the value's blocks.
        EXPECT_EQ((1 + c.blocks) * 2048, fc.DatSize()) << c.length;
        ASSERT_TRUE(fc.Get("key", got)) << c.length;
        EXPECT_EQ(v, got) << c.length;
        // The first block carries the length and the key.
        std::vector<uint8_t> dat = ReadAll(fc.dat_);
        fc.UnInit();
        dat = ReadAll(fc.dat_);
        // Block 1 starts at byte 2048 with the length, and the key's first unit, 'k', is at byte 8
        // of the block.
        EXPECT_EQ(static_cast<int32_t>(c.length), GetLE32(dat, 2048));
        EXPECT_EQ('k', dat[2048 + 8]);
    }
}

TEST(GridDataFileCacheTest, ReleaseKeepsEntriesInRecencyOrderAndTheFreeList) {
    TempDir dir("filecache");
    FileCache fc(dir);
    ASSERT_TRUE(fc.Init(8, 1 << 20));
    // A takes blocks 1 and 2, B block 3 and C block 4, 5 blocks in all. Removing B frees block 3,
    // and reading A makes it the most recent.
    std::vector<uint8_t> a = Value(3000, 1), b = Value(100, 2), c = Value(100, 3), got;
    ASSERT_TRUE(fc.Put("A", a));
    ASSERT_TRUE(fc.Put("B", b));
    ASSERT_TRUE(fc.Put("C", c));
    ASSERT_TRUE(fc.Get("A", got));
    fc.Remove("B");
    EXPECT_EQ((std::vector<std::string>{"A", "C"}), fc.Keys());
    long size = fc.DatSize();
    EXPECT_EQ(5 * 2048, size);
    fc.UnInit();

    std::vector<uint8_t> idx = ReadAll(fc.idx_);
    // After release the index header has 1010 at byte 4 and the entry count 2 at byte 8. Entries
    // of 84 bytes follow the 64-byte header, and the free-block count comes right after them, at
    // 64 + 2 * 84.
    EXPECT_EQ(1010, GetLE32(idx, 4));
    EXPECT_EQ(2, GetLE32(idx, 8));
    EXPECT_EQ(1, GetLE32(idx, 64 + 2 * 84)) << "one free block";

    ASSERT_TRUE(fc.Init(8, 1 << 20));
    // While the cache is open the state word is 0, so a store never released reads as unreleased
    // at the next start.
    EXPECT_EQ(0, GetLE32(ReadAll(fc.idx_), 4)) << "in use until released";
    EXPECT_EQ((std::vector<std::string>{"A", "C"}), fc.Keys());
    ASSERT_TRUE(fc.Get("C", got));
    EXPECT_EQ(c, got);
    ASSERT_TRUE(fc.Get("A", got));
    EXPECT_EQ(a, got);
    // B's block is reused rather than the file growing.
    ASSERT_TRUE(fc.Put("D", Value(100, 4)));
    // D fits B's freed block 3, so the file keeps its size and D goes to the front.
    EXPECT_EQ(size, fc.DatSize());
    EXPECT_EQ((std::vector<std::string>{"D", "A", "C"}), fc.Keys());
}

TEST(GridDataFileCacheTest, AnIndexNotReleasedStartsEmpty) {
    TempDir dir("filecache");
    FileCache fc(dir);
    ASSERT_TRUE(fc.Init(4, 1 << 20));
    ASSERT_TRUE(fc.Put("A", Value(100, 1)));
    fc.UnInit();
    // A state word of 0 at start makes the cache discard everything: no keys, the data file back
    // to block 0 alone, and the index rewritten at 64 + 4 * 84 bytes for capacity 4.
    PatchLE32(fc.idx_, 4, 0);
    ASSERT_TRUE(fc.Init(4, 1 << 20));
    EXPECT_FALSE(fc.Has("A"));
    EXPECT_TRUE(fc.Keys().empty());
    EXPECT_EQ(2048, fc.DatSize());
    EXPECT_EQ(64 + 4 * 84, FileSize(fc.idx_));
}

TEST(GridDataFileCacheTest, AChainHoldingBlockZeroIsAMissAndTheEntryGoes) {
    TempDir dir("filecache");
    FileCache fc(dir);
    ASSERT_TRUE(fc.Init(4, 1 << 20));
    std::vector<uint8_t> b = Value(100, 2), got;
    ASSERT_TRUE(fc.Put("A", Value(4017, 1)));  // blocks 1, 2, 3
    ASSERT_TRUE(fc.Put("B", b));               // block 4
    fc.UnInit();
    // Byte 4 of block 2 is the link out of A's second block, and 0 points the chain at the
    // reserved block. Has still answers from the index, but the read fails and drops A, while B is
    // unharmed.
    PatchLE32(fc.dat_, 2048 * 2 + 4, 0);
    ASSERT_TRUE(fc.Init(4, 1 << 20));
    EXPECT_TRUE(fc.Has("A"));
    EXPECT_FALSE(fc.Get("A", got));
    EXPECT_FALSE(fc.Has("A"));
    ASSERT_TRUE(fc.Get("B", got));
    EXPECT_EQ(b, got);
}

TEST(GridDataFileCacheTest, AFullDataFileEvictsTheLeastRecentlyUsedFirst) {
    TempDir dir("filecache");
    FileCache fc(dir);
    // A limit of 5 blocks leaves blocks 1 to 4 for values, so the four puts fill the file.
    ASSERT_TRUE(fc.Init(10, 5 * 2048));  // blocks 1 to 4 hold values
    for (const char* k : {"A", "B", "C", "D"}) ASSERT_TRUE(fc.Put(k, Value(100, static_cast<uint8_t>(k[0]))));
    EXPECT_EQ(5 * 2048, fc.DatSize());
    std::vector<uint8_t> got;
    ASSERT_TRUE(fc.Get("A", got));
    // Reading A leaves B least recent, so E takes B's block: the order is E, A, D, C.
    ASSERT_TRUE(fc.Put("E", Value(100, 'E')));
    EXPECT_EQ((std::vector<std::string>{"E", "A", "D", "C"}), fc.Keys());
    // A value of two blocks takes the two least recent.
    ASSERT_TRUE(fc.Put("F", Value(3000, 'F')));
    // Here the two least recent are C and D, so only F, E and A remain and the file stays at 5
    // blocks.
    EXPECT_EQ((std::vector<std::string>{"F", "E", "A"}), fc.Keys());
    EXPECT_EQ(5 * 2048, fc.DatSize());
    for (const char* k : {"F", "E", "A"}) {
        ASSERT_TRUE(fc.Get(k, got)) << k;
        EXPECT_EQ(Value(k[0] == 'F' ? 3000 : 100, static_cast<uint8_t>(k[0])), got) << k;
    }
    // More than the whole file can hold is refused and evicts nothing.
    EXPECT_FALSE(fc.Put("G", Value(4 * 2040, 'G')));
    EXPECT_EQ(3u, fc.Keys().size());
}

TEST(GridDataFileCacheTest, CleaningLeavesBlockZeroAndNewValuesStartAtBlockOne) {
    TempDir dir("filecache");
    FileCache fc(dir);
    ASSERT_TRUE(fc.Init(4, 1 << 20));
    ASSERT_TRUE(fc.Put("A", Value(3000, 1)));
    ASSERT_TRUE(fc.Put("B", Value(100, 2)));
    // CleanGridData returns 1, cuts the data file back to block 0 and empties the index.
    EXPECT_EQ(1, fc.cache_.CleanGridData());
    EXPECT_EQ(2048, fc.DatSize());
    EXPECT_TRUE(fc.Keys().empty());
    EXPECT_FALSE(fc.Has("A"));
    ASSERT_TRUE(fc.Put("C", Value(100, 3)));
    EXPECT_EQ(2 * 2048, fc.DatSize());
    fc.UnInit();
    std::vector<uint8_t> idx = ReadAll(fc.idx_);
    // The index holds one entry whose first block, at entry offset 64, is 1, and the free count
    // after it, at 64 + 84, is 0.
    EXPECT_EQ(1, GetLE32(idx, 8));
    EXPECT_EQ(1, GetLE32(idx, 64 + 64)) << "first block of C";
    EXPECT_EQ(0, GetLE32(idx, 64 + 84)) << "no free block";
}

TEST(GridDataFileCacheTest, AnIndexOfMoreEntriesThanTheTableKeepsTheMostRecentAndItsFreeList) {
    TempDir dir("filecache");
    FileCache fc(dir);
    ASSERT_TRUE(fc.Init(4, 1 << 20));
    for (const char* k : {"A", "B", "C", "D"}) ASSERT_TRUE(fc.Put(k, Value(100, static_cast<uint8_t>(k[0]))));
    // The four values take blocks 1 to 4, and removing A frees block 1.
    fc.Remove("A");  // block 1 is free
    fc.UnInit();
    // Reopening with room for 2 keeps the two most recent, D and C, though the index on disk lists
    // three entries, so the free list has to be read after the third.
    ASSERT_TRUE(fc.Init(2, 1 << 20));
    EXPECT_EQ((std::vector<std::string>{"D", "C"}), fc.Keys());
    long size = fc.DatSize();
    // Block 1 comes from the free list found after all three entries.
    ASSERT_TRUE(fc.Put("E", Value(100, 'E')));
    // E reuses block 1, so the size is unchanged.
    EXPECT_EQ(size, fc.DatSize());
    std::vector<uint8_t> got;
    for (const char* k : {"E", "D"}) {
        ASSERT_TRUE(fc.Get(k, got)) << k;
        EXPECT_EQ(Value(100, static_cast<uint8_t>(k[0])), got) << k;
    }
}

// Damage done to a released pair. The pair holds B (most recent; blocks 4 to
// 6) and A (blocks 1 to 3), and block 7 is free.
struct Damage {
    // what names the damage in failure messages; apply gets the index and data paths.
    const char* what;
    void (*apply)(const std::string& idx, const std::string& dat);
};

// Entries follow the 64-byte header most recent first, so B is at 64 and A at 148, and the free
// count comes after both at 232. Inside an entry the key fills bytes 0 to 63, the first block is
// at 64 and the length at 72.
constexpr size_t kEntryB = 64, kEntryA = 64 + 84, kFreeCount = 64 + 2 * 84;

// Values of 5000 bytes take 3 blocks each, so A holds 1 to 3 and B 4 to 6, and the removed
// 100-byte C leaves block 7 free. A data patch at 2048 * n + 4 rewrites block n's link: block 5 is
// B's second, block 2 A's second, and 2048 * 1 is A's stored length.
const Damage kDamages[] = {
    {"state word 0", [](const std::string& idx, const std::string&) { PatchLE32(idx, 4, 0); }},
    {"N far above the capacity", [](const std::string& idx, const std::string&) { PatchLE32(idx, 8, 1000000); }},
    {"N negative", [](const std::string& idx, const std::string&) { PatchLE32(idx, 8, -1); }},
    {"index cut inside the entries",
     [](const std::string& idx, const std::string&) {
         std::vector<uint8_t> b = ReadAll(idx);
         // 100 bytes end partway through B's entry.
         b.resize(100);
         WriteAll(idx, b);
     }},
    {"free count cut off",
     [](const std::string& idx, const std::string&) {
         std::vector<uint8_t> b = ReadAll(idx);
         // Only 2 of the free count's 4 bytes remain.
         b.resize(kFreeCount + 2);
         WriteAll(idx, b);
     }},
    {"free number outside the file",
     [](const std::string& idx, const std::string&) { PatchLE32(idx, kFreeCount + 4, 99); }},
    {"free numbers repeated and out of range",
     [](const std::string& idx, const std::string&) {
         // Five free numbers: 7 three times, then 0 and -3.
         PatchLE32(idx, kFreeCount, 5);
         for (int i = 0; i < 5; ++i) PatchLE32(idx, kFreeCount + 4 + 4 * i, i < 3 ? 7 : (i == 3 ? 0 : -3));
     }},
    {"free count huge", [](const std::string& idx, const std::string&) { PatchLE32(idx, kFreeCount, 0x7FFFFFFF); }},
    {"a first block listed free",
     [](const std::string& idx, const std::string&) { PatchLE32(idx, kFreeCount + 4, 1); }},
    {"a first block shared", [](const std::string& idx, const std::string&) { PatchLE32(idx, kEntryB + 64, 1); }},
    {"a first block past the file",
     [](const std::string& idx, const std::string&) { PatchLE32(idx, kEntryB + 64, 50); }},
    {"a first block negative", [](const std::string& idx, const std::string&) { PatchLE32(idx, kEntryA + 64, -2); }},
    {"a length the file cannot hold",
     [](const std::string& idx, const std::string&) { PatchLE32(idx, kEntryA + 72, 1 << 30); }},
    {"a length below 1", [](const std::string& idx, const std::string&) { PatchLE32(idx, kEntryA + 72, 0); }},
    {"a length shorter than stored",
     [](const std::string& idx, const std::string&) { PatchLE32(idx, kEntryA + 72, 10); }},
    {"a length longer than stored",
     [](const std::string& idx, const std::string&) { PatchLE32(idx, kEntryA + 72, 6100); }},
    {"a key without terminator",
     [](const std::string& idx, const std::string&) {
         // All 16 words of B's key are filled with nonzero units, leaving no terminator.
         for (int i = 0; i < 16; ++i) PatchLE32(idx, kEntryB + 4 * i, 0x00780078);
     }},
    {"two entries with one key", [](const std::string& idx, const std::string&) { PatchLE32(idx, kEntryB, 'A'); }},
    {"a chain holding block 0", [](const std::string&, const std::string& dat) { PatchLE32(dat, 2048 * 5 + 4, 0); }},
    {"a chain that loops", [](const std::string&, const std::string& dat) { PatchLE32(dat, 2048 * 5 + 4, 4); }},
    {"a chain ending early", [](const std::string&, const std::string& dat) { PatchLE32(dat, 2048 * 2 + 4, -1); }},
    {"a chain into free blocks", [](const std::string&, const std::string& dat) { PatchLE32(dat, 2048 * 2 + 4, 7); }},
    {"a chain past the file", [](const std::string&, const std::string& dat) { PatchLE32(dat, 2048 * 2 + 4, 4000); }},
    {"a chain into another first block",
     [](const std::string&, const std::string& dat) { PatchLE32(dat, 2048 * 2 + 4, 4); }},
    {"a first block naming another length",
     [](const std::string&, const std::string& dat) { PatchLE32(dat, 2048 * 1, 77); }},
    {"data file cut short",
     [](const std::string&, const std::string& dat) {
         std::vector<uint8_t> b = ReadAll(dat);
         // Three blocks and 100 bytes leave A's third block partial and B's blocks gone.
         b.resize(2048 * 3 + 100);
         WriteAll(dat, b);
     }},
    {"data file missing", [](const std::string&, const std::string& dat) { std::remove(dat.c_str()); }},
    {"index missing", [](const std::string& idx, const std::string&) { std::remove(idx.c_str()); }},
};

// Every read gives the value that was stored under the key, or a miss.
void ExpectOnlyOwnValues(FileCache& fc, const std::vector<std::pair<const char*, std::vector<uint8_t>>>& stored,
                         const char* what) {
    // A miss passes; only a hit is checked against the stored value.
    for (const auto& [key, value] : stored) {
        std::vector<uint8_t> got;
        if (fc.Get(key, got)) {
            EXPECT_EQ(value, got) << what << ": " << key;
        }
    }
}

TEST(GridDataFileCacheTest, DamagedFilesGiveMissesOrAnEmptyStoreNeverAnotherEntrysBytes) {
    for (const Damage& d : kDamages) {
        TempDir dir("filecache");
        FileCache fc(dir);
        // Each damage runs on a fresh pair, with 4 entries and a 64-block limit.
        ASSERT_TRUE(fc.Init(4, 64 * 2048));
        std::vector<std::pair<const char*, std::vector<uint8_t>>> stored = {{"A", Value(5000, 1)},
                                                                            {"B", Value(5000, 2)}};
        ASSERT_TRUE(fc.Put("A", stored[0].second));
        ASSERT_TRUE(fc.Put("B", stored[1].second));
        ASSERT_TRUE(fc.Put("C", Value(100, 3)));
        fc.Remove("C");
        fc.UnInit();
        // These asserts confirm the layout the damages assume: two entries, and block 7 first on
        // the free list.
        ASSERT_EQ(2, GetLE32(ReadAll(fc.idx_), 8));
        ASSERT_EQ(7, GetLE32(ReadAll(fc.idx_), kFreeCount + 4));

        d.apply(fc.idx_, fc.dat_);
        // Whatever the damage, the start must succeed.
        ASSERT_TRUE(fc.Init(4, 64 * 2048)) << d.what;
        ExpectOnlyOwnValues(fc, stored, d.what);
        // New values never share blocks with what is left.
        stored.push_back({"D", Value(5000, 4)});
        stored.push_back({"E", Value(2500, 5)});
        // D at 5000 bytes needs 3 blocks and E at 2500 needs 2, and both must be stored and read
        // back whole beside whatever survived.
        EXPECT_TRUE(fc.Put("D", stored[2].second)) << d.what;
        EXPECT_TRUE(fc.Put("E", stored[3].second)) << d.what;
        ExpectOnlyOwnValues(fc, stored, d.what);
        std::vector<uint8_t> got;
        EXPECT_TRUE(fc.Get("D", got)) << d.what;
        EXPECT_TRUE(fc.Get("E", got)) << d.what;
        // And the same after another release.
        fc.UnInit();
        // A second release and start must keep D and E readable and every hit still matching its
        // key.
        ASSERT_TRUE(fc.Init(4, 64 * 2048)) << d.what;
        ExpectOnlyOwnValues(fc, stored, d.what);
        EXPECT_TRUE(fc.Get("D", got)) << d.what;
        EXPECT_TRUE(fc.Get("E", got)) << d.what;
    }
}

}  // namespace

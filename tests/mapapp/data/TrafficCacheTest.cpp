// The caches of the traffic, street-view and street-grid data parts: entity
// caches that own what they hold (an object pushed twice is freed once) and
// the street-view description cache of texts.
#include <gtest/gtest.h>

#include "data/BVIDCache.h"
#include "vos/VMem.h"

namespace {

using namespace _tamsu_framework;
using _tamsu_vi::CVString;

// Counts its own destructions in an int the test owns, so each test can read how many times a
// cache freed the object; the int must outlive every Tracked that points at it.
class Tracked : public CBVDBBase {
public:
    explicit Tracked(int* deaths) : m_deaths(deaths) {}
    ~Tracked() override { ++*m_deaths; }
    int* m_deaths;
};

Tracked* NewTracked(int* deaths) {
    // The object is built with placement new inside a block from the framework's counted
    // allocator, the same kind of block that _tamsu_vi::VDelete releases at the end of
    // CapacityZeroRefusesAndTheCallerKeeps.
    Tracked* t = static_cast<Tracked*>(_tamsu_vi::VAllocCountedBlock(sizeof(Tracked), 1, __FILE__, __LINE__));
    return new (t) Tracked(deaths);
}

// Ids built here differ only in column, so Tile(1) and Tile(2) are distinct keys and two Tile(1)
// calls give equal ones; m_describe is 16, the value the traffic tiles in TrafficDataTest also
// carry.
CBVDBID Tile(int col) {
    CBVDBID id;
    id.m_describe = 16;
    id.m_col = col;
    return id;
}

template <class Cache>
class EntityCache : public ::testing::Test {};
using EntityCaches = ::testing::Types<CBVIDCache, CBVSDCache, CBVSGCache>;
// Each typed test below runs once for each of the three entity caches.
TYPED_TEST_SUITE(EntityCache, EntityCaches);

TYPED_TEST(EntityCache, SameIdTwiceKeepsBothAndFindsTheNewer) {
    int deaths = 0;
    TypeParam cache;
    cache.Init(4);
    Tracked* older = NewTracked(&deaths);
    Tracked* newer = NewTracked(&deaths);
    EXPECT_EQ(1, cache.Push(Tile(1), older));
    // The second push of the same id is accepted as well, rather than replacing the first entry.
    EXPECT_EQ(1, cache.Push(Tile(1), newer));
    EXPECT_EQ(2, cache.GetCacheSize());
    EXPECT_EQ(newer, cache.Query(Tile(1)));
    EXPECT_EQ(nullptr, cache.Query(Tile(2)));
    cache.Release();
    // Release frees both objects, so the older one, which Query no longer reaches, is freed all
    // the same.
    EXPECT_EQ(2, deaths);
}

TYPED_TEST(EntityCache, CapacityOneFreesEachObjectOnce) {
    int deathsA = 0;
    int deathsB = 0;
    TypeParam cache;
    cache.Init(1);
    Tracked* a = NewTracked(&deathsA);
    Tracked* b = NewTracked(&deathsB);
    EXPECT_EQ(1, cache.Push(Tile(1), a));
    // With capacity 1, pushing b drops the only element, so a is freed right away while b stays
    // alive.
    EXPECT_EQ(1, cache.Push(Tile(2), b));
    EXPECT_EQ(1, deathsA);
    EXPECT_EQ(0, deathsB);
    // Pushed again after itself: the pushed object is never the one freed.
    EXPECT_EQ(1, cache.Push(Tile(3), b));
    EXPECT_EQ(0, deathsB);
    cache.Release();
    EXPECT_EQ(1, deathsB) << "held by two elements, freed once";
    EXPECT_EQ(0, cache.GetCacheSize());
}

TYPED_TEST(EntityCache, CapacityZeroRefusesAndTheCallerKeeps) {
    int deaths = 0;
    Tracked* a = NewTracked(&deaths);
    TypeParam cache;
    // Push before Init returns 0 and leaves the object with the caller.
    EXPECT_EQ(0, cache.Push(Tile(1), a));
    cache.Init(0);
    EXPECT_EQ(0, cache.Push(Tile(1), a));
    cache.Release();
    EXPECT_EQ(0, deaths);
    // Tracked's destructor overrides a virtual one, so deleting through the base pointer still
    // runs it and bumps the count.
    _tamsu_vi::VDelete(static_cast<CBVDBBase*>(a));
    EXPECT_EQ(1, deaths);
}

TEST(DescriptionCache, OldestStaysWhenItSharesKeyOrText) {
    CBVSDDesCache cache;
    cache.Init(2);
    EXPECT_EQ(1, cache.Push(CVString("key A"), CVString("text A")));
    EXPECT_EQ(1, cache.Push(CVString("key B"), CVString("text B")));
    // Capacity is 2, yet the third pair is added without dropping key A, because that oldest pair
    // shares its text with the new one; the size then stands at 3, one above the capacity.
    EXPECT_EQ(1, cache.Push(CVString("key C"), CVString("text A")));
    EXPECT_EQ(3, cache.GetCacheSize());
    EXPECT_EQ(0, cache.Query(CVString("key A")).Compare("text A"));
    EXPECT_EQ(0, cache.Query(CVString("key C")).Compare("text A"));
    // A key never pushed yields an empty text rather than an error.
    EXPECT_EQ(1, cache.Query(CVString("key never")).IsEmpty());
    // Now the oldest is key B: a pair sharing neither drops it.
    EXPECT_EQ(1, cache.Push(CVString("key D"), CVString("text D")));
    EXPECT_EQ(3, cache.GetCacheSize());
    EXPECT_EQ(1, cache.Query(CVString("key B")).IsEmpty());
    // Newer pairs of the same key win.
    EXPECT_EQ(1, cache.Push(CVString("key D"), CVString("text E")));
    EXPECT_EQ(0, cache.Query(CVString("key D")).Compare("text E"));
}

TEST(DescriptionCache, RefusesEmptyTextsAndCapacityZero) {
    CBVSDDesCache cache;
    EXPECT_EQ(0, cache.Push(CVString("k"), CVString("v")));
    cache.Init(1);
    // An empty text is refused even after Init(1), and nothing is stored.
    EXPECT_EQ(0, cache.Push(CVString("k"), CVString("")));
    EXPECT_EQ(0, cache.GetCacheSize());
}

}  // namespace

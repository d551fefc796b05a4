// CVArray, CVList, CVMap and the fixed maps.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "VTestText.h"
#include "vos/VMaps.h"
#include "vos/VTempl.h"

using namespace _tamsu_vi;
using vitest_vos::U;
using vitest_vos::W;

namespace {

// Exposes what the containers keep inside.
template <class T, class A = const T&>
struct ArrayProbe : CVArray<T, A> {
    // The capacity comes from the protected m_nMaxSize, which stays apart from GetSize(). This is
    // how the tests see when the array reallocates and when it frees its block.
    int Capacity() const { return this->m_nMaxSize; }
    const T* Data() const { return this->m_pData; }
};

// Derives from the map under test and inherits its constructors, so a probe can be built with the
// same arguments as the map. The members below then read its protected table and node-block
// pointers.
template <class M>
struct MapProbe : M {
    using M::M;
    bool HasTable() const { return this->m_pHashTable != nullptr; }
    bool HasBlocks() const { return this->m_pBlocks != nullptr; }
    int TableWord() const { return VCountedBlockCount(static_cast<const void*>(this->m_pHashTable)); }
};

}  // namespace

// Each case starts from an array sized exactly by SetSize and appends one element. The expected
// capacities fit a step of size/8, kept between 4 and 1024: 1+4=5, 16+4=20, 100+12=112, and
// 10000+1024=11024. An empty array grows to exactly 1.
TEST(VArray, GrowthRule) {
    struct Case {
        int size;      // elements before the append
        int capacity;  // capacity after it
    } cases[] = {{0, 1}, {1, 5}, {16, 20}, {100, 112}, {10000, 11024}};
    for (const Case& c : cases) {
        ArrayProbe<int> a;
        if (c.size > 0) a.SetSize(c.size);
        a.Add(1);
        EXPECT_EQ(a.Capacity(), c.capacity) << "from " << c.size;
        EXPECT_EQ(a.GetSize(), c.size + 1);
    }
    ArrayProbe<int> stepped;
    // The second argument sets the step to 50, which replaces the computed one: 10+50=60.
    stepped.SetSize(10, 50);
    stepped.Add(1);
    EXPECT_EQ(stepped.Capacity(), 60);
    ArrayProbe<int> jump;
    jump.SetSize(3);
    // From a capacity of 3 the computed step would reach 7. A request past that is met exactly
    // rather than rounded up.
    jump.SetSize(500);  // beyond one step: exactly what is asked
    EXPECT_EQ(jump.Capacity(), 500);
}

TEST(VArray, SizeChangesKeepOrFreeTheBlock) {
    ArrayProbe<int> a;
    EXPECT_EQ(a.Data(), nullptr);
    a.SetSize(5);
    EXPECT_EQ(a.Capacity(), 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(a[i], 0);
    for (int i = 0; i < 5; ++i) a[i] = i;
    // Removes the elements at indexes 1 and 2 and shifts the tail down, so 0,1,2,3,4 becomes
    // 0,3,4. Shrinking keeps the block, and the capacity stays 5.
    a.RemoveAt(1, 2);
    EXPECT_EQ(a.GetSize(), 3);
    EXPECT_EQ(a.Capacity(), 5);
    EXPECT_EQ(a[1], 3);
    a.SetSize(4);
    EXPECT_EQ(a[3], 0);  // new elements start zeroed
    a.RemoveAll();
    EXPECT_EQ(a.Capacity(), 0);
    EXPECT_EQ(a.Data(), nullptr);
}

TEST(VArray, InsertAppendCopyWithStrings) {
    CVArray<CVString, CVString&> a;
    CVString x("x");
    CVString y("y");
    a.Add(x);
    a.Add(y);
    // Inserts two copies of x at index 1, giving x,x,x,y. The next insert at index 6 is two past
    // the end, so indexes 4 and 5 are filled with default strings.
    a.InsertAt(1, x, 2);
    a.InsertAt(6, y);  // past the end: the gap is empty strings
    ASSERT_EQ(a.GetSize(), 7);
    const char16_t* expect[] = {u"x", u"x", u"x", u"y", u"", u"", u"y"};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(U(a[i]), expect[i]) << i;

    // Adding an element of the array itself survives the move of the block.
    for (int i = 0; i < 40; ++i) a.Add(a[0]);
    // 7 elements plus 40 appended copies gives 47, so index 46 is the last copy of a[0].
    EXPECT_EQ(U(a[46]), u"x");

    CVArray<CVString, CVString&> b(a);
    EXPECT_EQ(b.GetSize(), a.GetSize());
    // Distinct buffers show that the copy constructor copies each string, not the array block.
    EXPECT_NE(b[0].GetBuffer(0), a[0].GetBuffer(0));
    // b already holds 47 elements, so the old size of b and the number appended are both 47 here.
    // Afterwards b holds 94.
    EXPECT_EQ(b.Append(a), a.GetSize());
    EXPECT_EQ(b.GetSize(), 2 * a.GetSize());
    // Index 100 lies past the end of 94 elements, so the array grows to 101 and stores y last.
    b.SetAtGrow(100, y);
    EXPECT_EQ(b.GetSize(), 101);
    EXPECT_EQ(U(b[100]), u"y");
    // Removing the first 100 of 101 elements leaves only the y stored at index 100.
    b.RemoveAt(0, 100);
    EXPECT_EQ(b.GetSize(), 1);
    // Assignment replaces the contents of b with a's 47 elements. Index 3 is the y from the first
    // insert.
    b = a;
    EXPECT_EQ(b.GetSize(), a.GetSize());
    EXPECT_EQ(U(b.GetAt(3)), u"y");
}

TEST(VList, NodesComeFromBlocksInOrder) {
    CVList<int> list;
    VPOSITION p0 = list.AddTail(0);
    VPOSITION p1 = list.AddTail(1);
    // The first node of a block is handed out first.
    EXPECT_GT(static_cast<char*>(p1), static_cast<char*>(p0));
    // Traced: 0,1 becomes 0,5,1. Inserting before a null position puts 9 at the head, and AddHead
    // then gives 8,9,0,5,1.
    list.InsertBefore(p1, 5);
    list.InsertBefore(nullptr, 9);
    list.AddHead(8);
    std::vector<int> seen;
    for (VPOSITION pos = list.GetHeadPosition(); pos != nullptr;) seen.push_back(list.GetNext(pos));
    EXPECT_EQ(seen, (std::vector<int>{8, 9, 0, 5, 1}));
    EXPECT_EQ(list.GetCount(), 5);
    EXPECT_EQ(list.GetAt(list.FindIndex(3)), 5);
    // Index 5 equals the count, and like a negative index it yields no position.
    EXPECT_EQ(list.FindIndex(5), nullptr);
    EXPECT_EQ(list.FindIndex(-1), nullptr);
    // Removes 8, leaving 9,0,5,1. RemoveHead then returns 9, leaving 0,5,1, so 25 more appends
    // bring the count to 28.
    list.RemoveAt(list.FindIndex(0));
    EXPECT_EQ(list.RemoveHead(), 9);
    EXPECT_EQ(list.GetHead(), 0);
    EXPECT_EQ(list.GetTail(), 1);
    for (int i = 0; i < 25; ++i) list.AddTail(i);  // several blocks
    EXPECT_EQ(list.GetCount(), 28);
    while (!list.IsEmpty()) list.RemoveAt(list.GetTailPosition());
    EXPECT_EQ(list.GetHeadPosition(), nullptr);
}

TEST(VList, StringElementsAreDestroyed) {
    CVList<CVString> list(3);
    for (int i = 0; i < 7; ++i) list.AddTail(CVString("text"));
    // Index 2 is the third string. Removing it from the middle must destroy only that element.
    list.RemoveAt(list.FindIndex(2));
    EXPECT_EQ(list.GetCount(), 6);
    list.RemoveAll();  // leaks would show in the sanitizer run
    // A list emptied by RemoveAll must accept new elements again.
    list.AddTail(CVString("again"));
    EXPECT_EQ(U(list.GetHead()), u"again");
}

TEST(VMaps, TableIsMadeOnFirstUseAndFreedWithTheLastKey) {
    MapProbe<CVMapPtrToPtr> m;
    EXPECT_FALSE(m.HasTable());
    EXPECT_EQ(m.GetStartPosition(), nullptr);
    m[reinterpret_cast<void*>(0x10)] = reinterpret_cast<void*>(1);
    ASSERT_TRUE(m.HasTable());
    EXPECT_EQ(m.TableWord(), 17);
    EXPECT_EQ(m.GetHashTableSize(), 17u);
    // Removing an absent key answers 0 and leaves the table in place.
    EXPECT_EQ(m.RemoveKey(reinterpret_cast<void*>(0x99)), 0);
    // Removing the last key frees both the table and the node blocks, so the map returns to its
    // never-used state.
    EXPECT_EQ(m.RemoveKey(reinterpret_cast<void*>(0x10)), 1);
    EXPECT_FALSE(m.HasTable());
    EXPECT_FALSE(m.HasBlocks());
    EXPECT_EQ(m.GetCount(), 0);
}

TEST(VMaps, BucketsAndIterationOrder) {
    CVMapPtrToPtr m;
    void* k10 = reinterpret_cast<void*>(0x10);
    void* k120 = reinterpret_cast<void*>(0x120);
    void* k110 = reinterpret_cast<void*>(0x110);
    m.SetAt(k10, k10);
    m.SetAt(k120, k120);
    // The expected buckets match the key shifted right by four, modulo 17. 0x110 gives 17%17=0,
    // 0x10 gives 1, and 0x120 gives 18%17=1. Iteration walks buckets from 0 upward.
    m.SetAt(k110, k110);
    // 0x110 is in bucket 0; 0x10 and 0x120 share bucket 1, newest first.
    std::vector<void*> order;
    VPOSITION pos = m.GetStartPosition();
    while (pos != nullptr) {
        void* key;
        void* value;
        m.GetNextAssoc(pos, key, value);
        EXPECT_EQ(key, value);
        order.push_back(key);
    }
    EXPECT_EQ(order, (std::vector<void*>{k110, k120, k10}));
    EXPECT_EQ(m.GetValueAt(k120), k120);
    // An absent key answers a null value rather than failing.
    EXPECT_EQ(m.GetValueAt(reinterpret_cast<void*>(0x130)), nullptr);

    EXPECT_EQ(CVMapStringToPtr::HashKey(W(u"ab")), 3299u);
    CVMapStringToPtr s;
    s.SetAt(W(u"ab"), k10);       // bucket 3299 % 17 = 1
    s.SetAt(W(u"a"), k110);       // 97 % 17 = 12
    s.SetAt(W(u"\x0011"), k120);  // 17 % 17 = 0
    std::vector<std::u16string> keys;
    pos = s.GetStartPosition();
    while (pos != nullptr) {
        CVString key;
        void* value;
        s.GetNextAssoc(pos, key, value);
        keys.push_back(U(key));
    }
    EXPECT_EQ(keys, (std::vector<std::u16string>{u"\x0011", u"ab", u"a"}));

    CVMapWordToPtr w;
    // The same rule gives 0x25>>4=2 and 0x05>>4=0, so 0x05 comes first and iteration then ends.
    w[0x25] = k10;   // bucket 2
    w[0x05] = k110;  // bucket 0
    unsigned short wk;
    void* wv;
    pos = w.GetStartPosition();
    w.GetNextAssoc(pos, wk, wv);
    EXPECT_EQ(wk, 0x05);
    w.GetNextAssoc(pos, wk, wv);
    EXPECT_EQ(wk, 0x25);
    EXPECT_EQ(pos, nullptr);
}

TEST(VMaps, StringKeys) {
    CVMapStringToPtr m;
    int a = 1;
    int b = 2;
    void* v = nullptr;
    EXPECT_EQ(m.Lookup(nullptr, v), 0);
    m.SetAt(nullptr, &a);  // ignored
    EXPECT_EQ(m.GetCount(), 0);
    m.SetAt(W(u"key"), &a);
    m[W(u"other")] = &b;
    m.SetAt(W(u"key"), &b);  // replaces
    EXPECT_EQ(m.GetCount(), 2);
    ASSERT_EQ(m.Lookup(W(u"key"), v), 1);
    EXPECT_EQ(v, &b);
    const unsigned short* stored = nullptr;
    ASSERT_EQ(m.LookupKey(CVString("other"), stored), 1);
    EXPECT_EQ(U(stored, 5), u"other");
    // Lookup is case-sensitive.
    EXPECT_EQ(m.Lookup(W(u"KEY"), v), 0);

    m[W(u"")] = &a;  // an empty key is stored, but not copied
    // m holds three keys including the empty one. The copy holds two because the empty key is
    // skipped when copying.
    CVMapStringToPtr copy(m);
    EXPECT_EQ(copy.GetCount(), 2);
    EXPECT_EQ(copy.Lookup(W(u"other"), v), 1);
    CVMapStringToPtr assigned(5);
    assigned.InitHashTable(31, 0);
    assigned.SetAt(W(u"gone"), &a);
    // Assignment drops "gone" but keeps the target's own 31-bucket table instead of taking m's
    // size. The empty key is skipped here too.
    assigned = m;
    EXPECT_EQ(assigned.GetCount(), 2);
    EXPECT_EQ(assigned.GetHashTableSize(), 31u);
    EXPECT_EQ(assigned.Lookup(W(u"gone"), v), 0);
    EXPECT_EQ(assigned.RemoveKey(W(u"key")), 1);
    EXPECT_EQ(assigned.RemoveKey(nullptr), 0);
}

TEST(VMaps, StringValues) {
    CVMapStringToString ss;
    ss.SetAt(W(u"k"), CVString("v1"));
    ss[W(u"k2")] = CVString("v2");
    CVString value;
    ASSERT_EQ(ss.Lookup(W(u"k"), value), 1);
    EXPECT_EQ(U(value), u"v1");
    EXPECT_EQ(ss.Lookup(nullptr, value), 0);
    EXPECT_EQ(ss.RemoveKey(W(u"k")), 1);
    EXPECT_EQ(ss.GetCount(), 1);

    MapProbe<CVMapDWordToString> ds;
    // A key above 0x7FFFFFFF checks that the full unsigned range of the key type is stored and
    // found.
    ds[0xFFFFFFF0ul] = CVString("big");
    ds.SetAt(7, CVString("seven"));
    unsigned long storedKey = 0;
    ASSERT_EQ(ds.LookupKey(7, storedKey), 1);
    EXPECT_EQ(storedKey, 7ul);
    ASSERT_EQ(ds.Lookup(0xFFFFFFF0ul, value), 1);
    EXPECT_EQ(U(value), u"big");
    // RemoveAll frees the table as removing the last key does, and later lookups answer 0.
    ds.RemoveAll();
    EXPECT_FALSE(ds.HasTable());
    EXPECT_EQ(ds.Lookup(7, value), 0);
}

TEST(VMaps, TemplateMapWithIntegerKeys) {
    MapProbe<CVMap<int, int, CVString, CVString&>> m;
    EXPECT_FALSE(m.HasTable());
    m[0x10] = CVString("a");
    m[0x120] = CVString("b");
    CVString b("b2");
    // SetAt on an existing key replaces the value, so the count stays 2.
    m.SetAt(0x120, b);
    EXPECT_EQ(m.GetCount(), 2);
    CVString value;
    ASSERT_EQ(m.Lookup(0x120, value), 1);
    EXPECT_EQ(U(value), u"b2");
    VPOSITION pos = m.GetStartPosition();
    int key;
    m.GetNextAssoc(pos, key, value);
    // 0x10>>4=1 and 0x120>>4=18, and both fall in bucket 1 of 17.
    EXPECT_EQ(key, 0x120);  // same bucket, newest first
    m.GetNextAssoc(pos, key, value);
    EXPECT_EQ(key, 0x10);
    EXPECT_EQ(pos, nullptr);
    EXPECT_EQ(m.RemoveKey(0x10), 1);
    EXPECT_EQ(m.RemoveKey(0x120), 1);
    EXPECT_FALSE(m.HasTable());

    // The table is rebuilt with 5 buckets, as read back from its count word. The 100 keys that
    // follow, all multiples of 16, are then spread over those 5 buckets.
    m.InitHashTable(5, 1);
    EXPECT_EQ(m.TableWord(), 5);
    for (int i = 0; i < 100; ++i) m[i << 4] = CVString("n");
    EXPECT_EQ(m.GetCount(), 100);
}

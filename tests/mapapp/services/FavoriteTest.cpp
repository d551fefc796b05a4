// The favourites over a real SQLite store in a scratch folder: values as JSON
// texts, the update that keeps the old value when the new one cannot be
// stored, the key search, the store's close and reopen; the binary records
// of the older stores read from bytes written by the fixture; and the
// migration of older stores made with the file storage component.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <cstring>
#include <string>
#include <vector>

#include "FavouriteRecords.h"
#include "SearchTestSupport.h"
#include "AllocFaultSweep.h"
#include "core/VComServer.h"
#include "core/VDataStorageInterface.h"
#include "services/favorite/FavRecords.h"
#include "services/favorite/VFavAdapter.h"
#include "services/favorite/VFavriteInterface.h"
#include "vos/VFile.h"
#include "vos/VTime.h"

using namespace _tamsu_framework;
using _tamsu_vi::CVArray;
using _tamsu_vi::CVBundle;
using _tamsu_vi::CVString;
using searchtest::Narrow;
using vitest::FavouriteRecords;

namespace {

using Bytes = FavouriteRecords::Bytes;

// True when the path exists, whatever kind of entry it is.
bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Narrows each key in the array's order.
std::vector<std::string> Keys(const CVArray<CVString>& keys) {
    std::vector<std::string> out;
    for (int i = 0; i < keys.GetSize(); ++i) out.push_back(Narrow(keys[i]));
    return out;
}

// Each test gets a fresh scratch folder from mkdtemp. TearDown releases the component before the
// folder is removed with rm -rf.
class FavoriteTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(searchtest::RegisterSearchComponents());
        // mkdtemp replaces the X's in place, so the pattern must be a writable array rather than a
        // literal.
        char pattern[] = "/tmp/vi-fav-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        // The trailing slash lets store paths be built as dir plus a file name.
        dir = std::string(pattern) + "/";
    }
    void TearDown() override {
        Drop();
        // The folder is quoted for the shell.
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(0, system(cmd.c_str()));
    }
    // Creates a component through the factory with the favourites IID; the caller checks for a
    // null result.
    IVFavriteInterface* Make() {
        void* out = nullptr;
        EXPECT_EQ(V_S_OK, IVFavriteFactory::CreateInstance(CVString(kFavriteIid), &out));
        return static_cast<IVFavriteInterface*>(out);
    }
    // A fresh component on the store "favorite" of the folder.
    void Open(FavDataType type = 0) {
        // Any earlier component is released first, so only one holds the store. The type is set
        // before Load because, as the migration tests show, opening with a type moves that type's
        // older stores.
        Drop();
        fav = Make();
        ASSERT_NE(nullptr, fav);
        fav->SetType(type);
        ASSERT_EQ(1, fav->Load(CVString(dir.c_str()), CVString("favorite"), CVString("fifo"), 0, 100, 0x7fffffff));
    }
    void Drop() {
        if (fav != nullptr) fav->Release();
        fav = nullptr;
    }
    std::vector<std::string> AllKeys() {
        CVArray<CVString> keys;
        fav->GetAll(keys);
        std::vector<std::string> out = Keys(keys);
        // Sorted, so the checks do not depend on the store's listing order.
        std::sort(out.begin(), out.end());
        return out;
    }
    CVBundle Value(const std::string& key) {
        CVBundle b;
        CVString k(key.c_str());
        // A failed read is reported under its key, and an empty bundle is returned.
        EXPECT_TRUE(fav->GetValue(k, b)) << key;
        return b;
    }
    // The interface takes non-const references, so the key and value are copied first.
    bool Add(const char* key, const CVBundle& value) {
        CVString k(key);
        CVBundle v(value);
        return fav->Add(k, v);
    }

    std::string dir;
    IVFavriteInterface* fav = nullptr;
};

// ---- the component ----

TEST_F(FavoriteTest, FactoryLoadAndAMissingStore) {
    // The factory refuses a null out pointer and an unknown IID with V_E_NOTIMPL, and an empty
    // path makes Load answer 0.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(V_E_NOTIMPL, IVFavriteFactory::CreateInstance(CVString(kFavriteIid), nullptr));
    EXPECT_EQ(V_E_NOTIMPL, IVFavriteFactory::CreateInstance(CVString("tamsu_map_favrite_0"), &out));
    IVFavriteInterface* f = Make();
    ASSERT_NE(nullptr, f);
    EXPECT_EQ(0, f->Load(CVString(""), CVString("favorite"), CVString("fifo"), 0, 100, 0x7fffffff));
    f->Release();

    // Without the SQLite factory the component has no store: every
    // operation answers 0.
    ASSERT_EQ(V_S_OK, CVComServer::InitComServer());
    f = Make();
    ASSERT_NE(nullptr, f);
    CVString key("k");
    CVBundle b;
    CVArray<CVString> keys;
    EXPECT_EQ(0, f->Load(CVString(dir.c_str()), CVString("favorite"), CVString("fifo"), 0, 100, 0x7fffffff));
    EXPECT_FALSE(f->Add(key, b));
    EXPECT_FALSE(f->Update(key, b));
    EXPECT_FALSE(f->GetValue(key, b));
    EXPECT_FALSE(f->GetAll(keys));
    EXPECT_FALSE(f->IsExist(key));
    EXPECT_FALSE(f->Remove(key));
    EXPECT_FALSE(f->Clear());
    EXPECT_FALSE(f->Delete());
    EXPECT_EQ(0, f->GetLength());
    EXPECT_EQ(0, f->GetRelations(key, keys, 3));
    EXPECT_EQ(0, f->CloseCache());
    EXPECT_EQ(0, f->ResumeCache());
    EXPECT_EQ(0, f->SaveCache());
    f->Release();
}

TEST_F(FavoriteTest, ValuesUpdatesAndTheStoresCloseAndReopen) {
    Open();
    CVBundle place, pt;
    pt.SetDouble(CVString("x"), 116.25);
    place.SetBundle(CVString("pt"), pt);
    place.SetString(CVString("name"), CVString("home"));
    ASSERT_TRUE(Add("a", place));
    EXPECT_FALSE(Add("a", CVBundle())) << "a key is never overwritten";
    // The nested bundle and the double 116.25 come back exactly from the stored JSON text.
    CVBundle back = Value("a");
    ASSERT_NE(nullptr, back.GetBundle(CVString("pt")));
    EXPECT_EQ(116.25, back.GetBundle(CVString("pt"))->GetDouble(CVString("x")));
    EXPECT_EQ("home", Narrow(back.GetString(CVString("name"))));

    CVString missing("nothere");
    CVBundle other;
    other.SetInt(CVString("n"), 2);
    // Update on a missing key fails and does not create the key.
    EXPECT_FALSE(fav->Update(missing, other));
    EXPECT_FALSE(fav->IsExist(missing));
    CVString a("a");
    ASSERT_TRUE(fav->Update(a, other));
    EXPECT_EQ(2, Value("a").GetInt(CVString("n")));

    // Close, write a text that is not JSON through a store of its own, and
    // resume: the values survive, the bad text does not read as a value.
    EXPECT_EQ(1, fav->SaveCache());
    EXPECT_EQ(1, fav->CloseCache());
    {
        void* out = nullptr;
        ASSERT_EQ(V_S_OK, CVComServer::ComCreateInstance(CVString(VI_DATASTORAGE_SQLITE_CLSID),
                                                         CVString(VI_DATASTORAGE_SQLITE_IID), &out));
        auto* raw = static_cast<IVDataStorageInterface*>(out);
        ASSERT_EQ(1, raw->Open(CVString(dir.c_str()), CVString("favorite"), CVString("fifo"), 0, 100, 0x7fffffff));
        CVString k("bad"), v("{not json");
        ASSERT_EQ(1, raw->SetKey(k, v));
        raw->Close();
        raw->Release();
    }
    EXPECT_EQ(1, fav->ResumeCache());
    EXPECT_EQ(2, Value("a").GetInt(CVString("n")));
    CVString bad("bad");
    CVBundle ignored;
    // "bad" exists as a key, but GetValue refuses it because its text cannot be read as a bundle.
    EXPECT_TRUE(fav->IsExist(bad));
    EXPECT_FALSE(fav->GetValue(bad, ignored));
    EXPECT_GT(fav->GetLength(), 0);
    EXPECT_TRUE(fav->Remove(bad));
    // Clear removes the entries, "a" included.
    EXPECT_TRUE(fav->Clear());
    EXPECT_FALSE(fav->IsExist(a));
}

// Each round puts "u" back with the old value, then updates it to a longer one while the sweep
// makes one allocation fail.
TEST_F(FavoriteTest, AnUpdateThatCannotStoreKeepsTheOldValue) {
    Open();
    CVBundle old, next;
    old.SetString(CVString("v"), CVString("old"));
    next.SetString(CVString("v"), CVString("new"));
    next.SetString(CVString("more"), CVString("a longer value than before"));
    vitest::AllocFaultSweep sweep;
    sweep.name = "favourite update";
    sweep.setup = [&] {
        CVString k("u");
        fav->Remove(k);
        ASSERT_TRUE(Add("u", old));
    };
    sweep.run = [&] {
        CVString k("u");
        return fav->Update(k, next);
    };
    // With a failure injected, the stored value must be wholly old or wholly new, never a mix;
    // without one, the update must have taken.
    sweep.verify = [&](bool injected) {
        CVBundle now = Value("u");
        std::string v = Narrow(now.GetString(CVString("v")));
        if (injected) {
            EXPECT_TRUE(v == "old" || v == "new") << v;
        } else {
            EXPECT_EQ("new", v);
        }
    };
    // An allocation whose failure the update can absorb may still end in success, so a good result
    // in a faulted round is accepted.
    sweep.mayRecover = true;
    EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 0u);
}

// GetRelations gives the keys that start with the text, newest first, at most max of them, and
// returns how many. With "12" and max 2, the prefix matches 12, 1234 and 129, and the two newest,
// 129 and 1234, are kept. An empty text puts no limit on the prefix.
TEST_F(FavoriteTest, RelationsAreNewestFirstByPrefix) {
    Open();
    // Stored in the order the store lists them (by key).
    for (const char* k : {"12", "1234", "129", "4123", "5"}) ASSERT_TRUE(Add(k, CVBundle()));
    const struct {
        const char* text;
        int max;
        std::vector<std::string> keys;
    } kCases[] = {
        {"", 3, {"5", "4123", "129"}},
        {"12", 10, {"129", "1234", "12"}},
        {"12", 2, {"129", "1234"}},
        {"4", 10, {"4123"}},
        {"7", 10, {}},
        {"", 0, {}},
        {"", -1, {}},
    };
    for (const auto& c : kCases) {
        CVArray<CVString> out;
        // The stale entry shows the output array is replaced rather than appended to. For max 0 or
        // -1 only the count is checked.
        out.Add(CVString("stale"));
        CVString text(c.text);
        EXPECT_EQ(static_cast<int>(c.keys.size()), fav->GetRelations(text, out, c.max)) << c.text << " " << c.max;
        if (c.max > 0) {
            EXPECT_EQ(c.keys, Keys(out)) << c.text << " " << c.max;
        }
    }
}

// ---- records ----

FavouriteRecords::Route SampleRoute() {
    // Every field gets a distinct value, with two pass nodes and a negative end x, so the layout
    // and bundle checks can tell the fields apart.
    FavouriteRecords::Route r;
    r.nid = 7;
    r.start = {u"Start", 131, 116.9, 39.2, u"s-uid", 1};
    r.end = {u"End", 132, -0.5, 40.7, u"e-uid", 2};
    r.passCount = 2;
    r.pass = {{116.5, 40.0, u"via one"}, {1.26, -2.24, u"via two"}};
    r.name = u"Commute";
    r.pathType = 3;
    r.planKind = 4;
    r.curCityId = 131;
    r.busIndex = 5;
    r.dataVersion = 6;
    r.isSync = 1;
    r.actionType = 8;
    return r;
}

// Each record reader answers 0 for one byte less than its fixed size and the size itself for
// exactly that many bytes.
TEST(FavRecordsTest, ReadersTakeTheirSizeAndNothingLess) {
    FavouriteRecords::Place place;
    place.nid = 9;
    Bytes poi = FavouriteRecords::PoiInfo(place);
    Bytes node = FavouriteRecords::FavNode({u"n", 1, 2, 3, u"u", 4});
    Bytes pass = FavouriteRecords::FavPassNode({1, 2, u"p"});
    Bytes list = FavouriteRecords::FavPassNodeList(1, {{1, 2, u"p"}});
    FavouriteRecords::Route route = SampleRoute();
    Bytes gen = FavouriteRecords::PathInfo(route);
    Bytes old = FavouriteRecords::OldPathInfo(route);
    struct Case {
        const char* name;
        const Bytes& bytes;
        int size;
        std::function<int(const char*, int)> read;
    };
    tagFavPoiInfo p;
    tagFavNode n;
    tagFavPassNode pn;
    tagFavPassNodeList pl;
    tagFavPathInfo r;
    const Case kCases[] = {
        {"place", poi, 264, [&](const char* d, int l) { return p.Read(d, l); }},
        {"node", node, 288, [&](const char* d, int l) { return n.Read(d, l); }},
        {"pass node", pass, 56, [&](const char* d, int l) { return pn.Read(d, l); }},
        {"pass list", list, 564, [&](const char* d, int l) { return pl.Read(d, l); }},
        {"route", gen, 1292, [&](const char* d, int l) { return r.ReadGen(d, l); }},
        {"old route", old, 728, [&](const char* d, int l) { return r.ReadOld(d, l); }},
    };
    for (const auto& c : kCases) {
        // The fixture's bytes must already have the record's size, or the short read would prove
        // nothing.
        ASSERT_EQ(static_cast<size_t>(c.size), c.bytes.size()) << c.name;
        const char* data = reinterpret_cast<const char*>(c.bytes.data());
        // One byte short (in a buffer of exactly that size, so a read past it shows).
        std::vector<char> shortCopy(data, data + c.size - 1);
        EXPECT_EQ(0, c.read(shortCopy.data(), c.size - 1)) << c.name;
        EXPECT_EQ(c.size, c.read(data, c.size)) << c.name;
    }
    // The successful place read set nid to 9.
    EXPECT_EQ(9, p.nid);
    // Nothing read when too short: the record is as it was.
    tagFavPathInfo untouched;
    EXPECT_EQ(0, untouched.ReadGen(reinterpret_cast<const char*>(gen.data()), 1291));
    EXPECT_EQ(0, untouched.nid);
}

// Write refuses a buffer one byte short, writes exactly 1292 bytes matching the fixture's layout,
// and leaves the byte after untouched.
TEST(FavRecordsTest, WriteGivesTheLayoutByteForByte) {
    FavouriteRecords::Route route = SampleRoute();
    Bytes expected = FavouriteRecords::PathInfo(route);
    tagFavPathInfo r;
    ASSERT_EQ(1292, r.ReadGen(reinterpret_cast<const char*>(expected.data()), 1292));
    ASSERT_EQ(1292, r.GetSize());
    // Eight spare 'z' bytes after the record show whether Write runs past its size.
    std::vector<char> out(1292 + 8, 'z');
    EXPECT_EQ(0, r.Write(out.data(), 1291));
    ASSERT_EQ(1292, r.Write(out.data(), 1292));
    EXPECT_EQ(0, std::memcmp(out.data(), expected.data(), 1292));
    EXPECT_EQ('z', out[1292]);

    route.textFlag = 1;
    route.text = "abc";
    expected = FavouriteRecords::PathInfo(route);
    // A text adds its bytes plus a 0 after the fixed part: "abc" gives 1292 + 4 = 1296.
    ASSERT_TRUE(r.SetText("abc"));
    r.textFlag = 1;
    ASSERT_EQ(1296, r.GetSize());
    out.assign(1300, 'z');
    ASSERT_EQ(1296, r.Write(out.data(), 1296));
    EXPECT_EQ(0, std::memcmp(out.data(), expected.data(), 1296));
    // The four bytes after the fixed part are "abc" and its 0.
    EXPECT_EQ(std::string("abc", 4), std::string(out.data() + 1292, 4));

    // The old layout with its text, rewritten in the current layout.
    Bytes old = FavouriteRecords::OldPathInfo(route);
    tagFavPathInfo fromOld;
    // ReadOld consumes 728 bytes, while GetSizeOld counts 732, which is 728 plus the four bytes of
    // "abc" and its 0.
    ASSERT_EQ(728, fromOld.ReadOld(reinterpret_cast<const char*>(old.data()), static_cast<int>(old.size())));
    EXPECT_EQ(732, fromOld.GetSizeOld());
    // The rewrite carries no pass nodes, so the expected bytes are made with none.
    route.passCount = 0;
    route.pass.clear();
    expected = FavouriteRecords::PathInfo(route);
    out.assign(1296, 0);
    ASSERT_EQ(1296, fromOld.Write(out.data(), 1296));
    EXPECT_EQ(0, std::memcmp(out.data(), expected.data(), 1296));

    // A text that lacks its 0 byte ends with the bytes given.
    old.pop_back();
    tagFavPathInfo cut;
    ASSERT_EQ(728, cut.ReadOld(reinterpret_cast<const char*>(old.data()), static_cast<int>(old.size())));
    EXPECT_STREQ("abc", cut.GetText());
}

TEST(FavRecordsTest, BundleForms) {
    FavouriteRecords::Place place;
    place.nid = 3;
    place.name = u"Cafe";
    place.x = 116.25;
    place.y = 39.5;
    place.content = u"corner";
    place.poiStyle = 4;
    place.cityId = 131;
    place.uid = std::u16string(40, u'u');  // fills its field: no 0 unit
    place.poiType = 5;
    place.version = 6;
    place.isSync = 7;
    place.actionType = 8;
    Bytes poiBytes = FavouriteRecords::PoiInfo(place);
    tagFavPoiInfo poi;
    ASSERT_EQ(264, poi.ReadGen(reinterpret_cast<const char*>(poiBytes.data()), 264));
    CVBundle b;
    poi.GetGenBundle(b);
    EXPECT_EQ(3, b.GetInt(CVString("nid")));
    EXPECT_EQ("Cafe", Narrow(b.GetString(CVString("uspoiname"))));
    ASSERT_NE(nullptr, b.GetBundle(CVString("pt")));
    EXPECT_EQ(116.25, b.GetBundle(CVString("pt"))->GetDouble(CVString("x")));
    EXPECT_EQ(39.5, b.GetBundle(CVString("pt"))->GetDouble(CVString("y")));
    EXPECT_EQ("corner", Narrow(b.GetString(CVString("uscontent"))));
    // The 40-unit uid, with no 0 in its field, comes back as its first 32 units.
    EXPECT_EQ(std::string(32, 'u'), Narrow(b.GetString(CVString("uspoiuid"))));
    EXPECT_EQ(_tamsu_vi::CVBundleValue::kBool, b.GetType(CVString("bissync")));
    // isSync 7 is stored as a bool and reads back as 1.
    EXPECT_EQ(1, b.GetBool(CVString("bissync")));
    for (const auto& kv : std::vector<std::pair<const char*, int>>{
             {"npoistyle", 4}, {"ncityid", 131}, {"npoitype", 5}, {"nversion", 6}, {"nactiontype", 8}}) {
        EXPECT_EQ(kv.second, b.GetInt(CVString(kv.first))) << kv.first;
    }

    FavouriteRecords::Route route = SampleRoute();
    Bytes routeBytes = FavouriteRecords::PathInfo(route);
    tagFavPathInfo r;
    ASSERT_EQ(1292, r.ReadGen(reinterpret_cast<const char*>(routeBytes.data()), 1292));
    CVBundle rb;
    r.GetGenBundle(rb);
    CVBundle* start = rb.GetBundle(CVString("startnode"));
    ASSERT_NE(nullptr, start);
    // The start's x 116.9 and y 39.2 come back as the integers 116 and 39, and the end's -0.5 as
    // 0, the fraction dropped toward zero.
    EXPECT_EQ(116, start->GetInt(CVString("x")));
    EXPECT_EQ(39, start->GetInt(CVString("y")));
    EXPECT_EQ("Start", Narrow(start->GetString(CVString("usname"))));
    EXPECT_EQ("s-uid", Narrow(start->GetString(CVString("uid"))));
    EXPECT_EQ(131, start->GetInt(CVString("ncityid")));
    EXPECT_EQ(1, start->GetInt(CVString("type")));
    ASSERT_NE(nullptr, rb.GetBundle(CVString("endnode")));
    EXPECT_EQ(0, rb.GetBundle(CVString("endnode"))->GetInt(CVString("x")));
    EXPECT_EQ("Commute", Narrow(rb.GetString(CVString("uspathname"))));
    for (const auto& kv : std::vector<std::pair<const char*, int>>{{"nid", 7},
                                                                   {"epathtype", 3},
                                                                   {"eplankind", 4},
                                                                   {"ncurcityid", 131},
                                                                   {"nbusidx", 5},
                                                                   {"ndataversion", 6},
                                                                   {"nactiontype", 8}}) {
        EXPECT_EQ(kv.second, rb.GetInt(CVString(kv.first))) << kv.first;
    }
    CVArray<CVBundle>* wp = rb.GetBundleArray(CVString("wp"));
    ASSERT_NE(nullptr, wp);
    ASSERT_EQ(2, wp->GetSize());
    // Each pass node becomes "x,y" with one decimal: 1.26 and -2.24 give "1.3,-2.2".
    EXPECT_EQ("116.5,40.0", Narrow((*wp)[0].GetString(CVString("p"))));
    EXPECT_EQ("via one", Narrow((*wp)[0].GetString(CVString("n"))));
    EXPECT_EQ("1.3,-2.2", Narrow((*wp)[1].GetString(CVString("p"))));

    // The pass-node count against the ten slots.
    const struct {
        int32_t count;
        int nodes;  // -1: no "wp"
    } kCounts[] = {{0, -1}, {-3, -1}, {2, 2}, {10, 10}, {11, 10}, {0x7fffffff, 10}};
    // A count of 0 or below gives no "wp". A count up to 10 gives that many nodes, and anything
    // above, up to the largest int, is held at the ten slots.
    for (const auto& c : kCounts) {
        Bytes list = FavouriteRecords::FavPassNodeList(c.count, std::vector<FavouriteRecords::PassNode>(10));
        tagFavPassNodeList l;
        ASSERT_EQ(564, l.Read(reinterpret_cast<const char*>(list.data()), 564));
        CVBundle lb;
        l.GetBundle(lb);
        CVArray<CVBundle>* a = lb.GetBundleArray(CVString("wp"));
        EXPECT_EQ(c.nodes < 0, !lb.ContainsKey(CVString("wp"))) << c.count;
        EXPECT_EQ(c.nodes < 0 ? 0 : c.nodes, a != nullptr ? a->GetSize() : 0) << c.count;
    }
}

// ---- migration ----

class FavMigrationTest : public FavoriteTest {
protected:
    // Path of an old store file in the scratch folder.
    std::string File(const std::string& name) { return dir + name; }
    // The migrated values whose key falls within [from, to] plus a slack of
    // the record count, by key.
    void ExpectKeysFromTicks(unsigned from, unsigned to, size_t count) {
        std::vector<std::string> keys = AllKeys();
        ASSERT_EQ(count, keys.size());
        for (const std::string& k : keys) {
            // stoul throws on a key that is not a number, which fails the test.
            unsigned long v = std::stoul(k);
            EXPECT_GE(v, from) << k;
            EXPECT_LE(v, to + count) << k;
        }
    }
};

// Two places sit in an old binary store. Opening with type 1 moves each under a key taken from the
// tick count and removes the old store's files.
TEST_F(FavMigrationTest, OldPlacesMoveUnderTickKeysAndTheirStoreGoes) {
    FavouriteRecords::Place a, b;
    a.nid = 1;
    a.name = u"A";
    b.nid = 2;
    b.name = u"B";
    ASSERT_TRUE(FavouriteRecords::MakeBinaryStore(
        dir, "favpoicache", {{"k1", FavouriteRecords::PoiInfo(a)}, {"k2", FavouriteRecords::PoiInfo(b)}}));
    unsigned before = V_GetTickCount();
    Open(1);
    unsigned after = V_GetTickCount();
    std::vector<std::string> keys = AllKeys();
    ASSERT_EQ(2u, keys.size());
    std::vector<std::string> names;
    std::vector<unsigned long> offsets;
    for (const std::string& k : keys) {
        CVBundle v = Value(k);
        // Each migrated value has Fav_Type 1, an empty Fav_Content and the place under Fav_Sync,
        // whose addtimesec repeats the value's key.
        EXPECT_EQ(1, v.GetInt(CVString("Fav_Type")));
        EXPECT_EQ("", Narrow(v.GetString(CVString("Fav_Content"))));
        CVBundle* sync = v.GetBundle(CVString("Fav_Sync"));
        ASSERT_NE(nullptr, sync);
        EXPECT_EQ(k, Narrow(sync->GetString(CVString("addtimesec"))));
        names.push_back(Narrow(sync->GetString(CVString("uspoiname"))));
        // B's key may be one above A's tick, so one is taken off it before the range check. The
        // range also allows one tick of slack after Open.
        offsets.push_back(std::stoul(k) - (names.back() == "A" ? 0 : 1));
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::string>{"A", "B"}), names);
    for (unsigned long tick : offsets) {
        EXPECT_GE(tick, before);
        EXPECT_LE(tick, after + 1);
    }
    // The two keys differ even when both places fall in the same tick.
    EXPECT_NE(keys[0], keys[1]);
    EXPECT_FALSE(Exists(File("favpoicache.idx")));
    EXPECT_FALSE(Exists(File("favpoicache.dat")));
}

// TransData rewrites an old-layout route store in place: the record takes the current layout, and
// a "dataformat_version" record marks the store. A second call then changes nothing.
TEST_F(FavMigrationTest, OldRoutesAreRewrittenOnceAndMigratedWithTheirKind) {
    FavouriteRecords::Route route = SampleRoute();
    route.textFlag = 1;
    route.text = "note";
    ASSERT_TRUE(FavouriteRecords::MakeBinaryStore(dir, "favpathcache", {{"r1", FavouriteRecords::OldPathInfo(route)}}));
    CVFavAdapter adapter;
    ASSERT_EQ(1, adapter.TransData(CVString(dir.c_str())));
    // The rewrite keeps the text but no pass nodes, so the expected bytes are made without them.
    route.passCount = 0;
    route.pass.clear();
    Bytes rewritten = FavouriteRecords::PathInfo(route);
    auto stored = FavouriteRecords::ReadBinaryStore(dir, "favpathcache");
    std::sort(stored.begin(), stored.end());
    // Three records after sorting; the format marker sorts second and r1 third.
    ASSERT_EQ(3u, stored.size());
    EXPECT_EQ("dataformat_version", stored[1].first);
    EXPECT_EQ((Bytes{0xBA, 0x0B, 0, 0}), stored[1].second);  // 3002
    EXPECT_EQ("r1", stored[2].first);
    EXPECT_EQ(rewritten, stored[2].second);
    // Marked: a second conversion changes nothing.
    ASSERT_EQ(1, adapter.TransData(CVString(dir.c_str())));
    auto again = FavouriteRecords::ReadBinaryStore(dir, "favpathcache");
    std::sort(again.begin(), again.end());
    EXPECT_EQ(stored, again);

    // Opening with type 2 migrates the rewritten route into the favourites.
    Open(2);
    std::vector<std::string> keys = AllKeys();
    ASSERT_EQ(1u, keys.size());
    CVBundle v = Value(keys[0]);
    EXPECT_EQ(4 + 3, v.GetInt(CVString("Fav_Type")));
    ASSERT_NE(nullptr, v.GetBundle(CVString("Fav_Sync")));
    EXPECT_EQ("Commute", Narrow(v.GetBundle(CVString("Fav_Sync"))->GetString(CVString("uspathname"))));
    // The old store's index is gone after the move.
    EXPECT_FALSE(Exists(File("favpathcache.idx")));
}

TEST_F(FavMigrationTest, StoresMarkedCurrentRenamedOrIncompleteAreHandledAsTheyStand) {
    FavouriteRecords::Route route = SampleRoute();
    Bytes current = FavouriteRecords::PathInfo(route);
    // Marked current: left unchanged by the conversion.
    ASSERT_TRUE(FavouriteRecords::MakeBinaryStore(dir, "favpathcache", {{"r", current}}, 3002));
    auto before = FavouriteRecords::ReadBinaryStore(dir, "favpathcache");
    std::sort(before.begin(), before.end());
    CVFavAdapter adapter;
    EXPECT_EQ(1, adapter.TransData(CVString(dir.c_str())));
    auto after = FavouriteRecords::ReadBinaryStore(dir, "favpathcache");
    std::sort(after.begin(), after.end());
    EXPECT_EQ(before, after);

    // An index under its older name is taken as the store's ".idx".
    ASSERT_EQ(0, rename(File("favpathcache.idx").c_str(), File("favpathcache.Index").c_str()));
    EXPECT_EQ(1, adapter.TransData(CVString(dir.c_str())));
    EXPECT_TRUE(Exists(File("favpathcache.idx")));
    EXPECT_FALSE(Exists(File("favpathcache.Index")));

    // Without its ".dat" a store is left alone by both steps.
    ASSERT_EQ(0, unlink(File("favpathcache.dat").c_str()));
    // TransData then answers 0, and a type 2 Open finds nothing to move and leaves the index in
    // place.
    EXPECT_EQ(0, adapter.TransData(CVString(dir.c_str())));
    Open(2);
    EXPECT_TRUE(AllKeys().empty());
    EXPECT_TRUE(Exists(File("favpathcache.idx")));

    // Other types migrate nothing.
    FavouriteRecords::Place place;
    // A place store is made, but type 3 moves nothing and its data file stays.
    ASSERT_TRUE(FavouriteRecords::MakeBinaryStore(dir, "favpoicache", {{"p", FavouriteRecords::PoiInfo(place)}}));
    Open(3);
    EXPECT_TRUE(AllKeys().empty());
    EXPECT_TRUE(Exists(File("favpoicache.dat")));
    // An empty path runs no migration.
    Drop();
    IVFavriteInterface* f = Make();
    f->SetType(1);
    // Load on an empty path answers 0, and the place store is still there afterwards.
    EXPECT_EQ(0, f->Load(CVString(""), CVString("favorite"), CVString("fifo"), 0, 100, 0x7fffffff));
    f->Release();
    EXPECT_TRUE(Exists(File("favpoicache.dat")));
}

// With type 1, both the binary place store and the JSON store "fav_poi" move into the favourites.
// The record that is not JSON is dropped, so four values arrive.
TEST_F(FavMigrationTest, JsonStoresMoveUnderNewKeysBesideTheBinaryOnes) {
    FavouriteRecords::Place a, b;
    a.name = u"A";
    b.name = u"B";
    ASSERT_TRUE(FavouriteRecords::MakeBinaryStore(
        dir, "favpoicache", {{"k1", FavouriteRecords::PoiInfo(a)}, {"k2", FavouriteRecords::PoiInfo(b)}}));
    ASSERT_TRUE(FavouriteRecords::MakeJsonStore(
        dir, "fav_poi",
        {{"j1", R"({"Fav_Sync":{"addtimesec":"1","uspoiname":"C"},"Fav_Content":"x","Fav_Type":1})"},
         {"j2", R"({"Fav_Sync":{"addtimesec":"2","uspoiname":"D"},"Fav_Content":"y","Fav_Type":1})"},
         {"j3", "not json"}}));
    ASSERT_TRUE(FavouriteRecords::MakeJsonStore(
        dir, "fav_route", {{"r1", R"({"Fav_Sync":{"addtimesec":"9","uspathname":"R"},"Fav_Type":5})"}}));
    unsigned before = V_GetTickCount();
    Open(1);
    unsigned after = V_GetTickCount();
    // The keys of the two passes may meet: each takes the next free number.
    ExpectKeysFromTicks(before, after, 4);
    std::vector<std::string> names;
    for (const std::string& k : AllKeys()) {
        CVBundle v = Value(k);
        CVBundle* sync = v.GetBundle(CVString("Fav_Sync"));
        ASSERT_NE(nullptr, sync);
        // The JSON values' own addtimesec ("1", "2") is replaced by the new key, as for the binary
        // ones.
        EXPECT_EQ(k, Narrow(sync->GetString(CVString("addtimesec"))));
        names.push_back(Narrow(sync->GetString(CVString("uspoiname"))));
        if (names.back() == "C") {
            // The rest of a JSON value, such as Fav_Content, is carried over.
            EXPECT_EQ("x", Narrow(v.GetString(CVString("Fav_Content"))));
        }
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::string>{"A", "B", "C", "D"}), names);
    EXPECT_FALSE(Exists(File("fav_poi.idx")));
    // Type 1 leaves the route store "fav_route" in place.
    EXPECT_TRUE(Exists(File("fav_route.idx")));

    Drop();
    // A separate subfolder holds only a route store, so type 2 migration is checked on its own.
    std::string routes = dir + "routes/";
    ASSERT_TRUE(FavouriteRecords::MakeJsonStore(
        routes, "fav_route", {{"r1", R"({"Fav_Sync":{"addtimesec":"9","uspathname":"R"},"Fav_Type":5})"}}));
    fav = Make();
    fav->SetType(2);
    ASSERT_EQ(1, fav->Load(CVString(routes.c_str()), CVString("favorite"), CVString("fifo"), 0, 100, 0x7fffffff));
    std::vector<std::string> keys = AllKeys();
    ASSERT_EQ(1u, keys.size());
    CVBundle v = Value(keys[0]);
    // The JSON route keeps its Fav_Type 5, gets the new key as addtimesec, and its data file is
    // removed.
    EXPECT_EQ(5, v.GetInt(CVString("Fav_Type")));
    EXPECT_EQ(keys[0], Narrow(v.GetBundle(CVString("Fav_Sync"))->GetString(CVString("addtimesec"))));
    EXPECT_FALSE(Exists(routes + "fav_route.dat"));
}

// The favourites as a map in memory whose Add fails from a given call on.
struct MemoryFavourites final : IVFavriteInterface {
    // Maps each narrowed key to the narrowed serialised text of its value.
    std::map<std::string, std::string> values;
    int addsLeft = -1;  // -1: never fails
    // Reference counting does nothing; the object lives on the test's stack.
    int Release() override { return 0; }
    int AddRef() override { return 0; }
    bool Add(CVString& key, CVBundle& value) override {
        // Once the count reaches 0 every Add fails; above 0, each Add uses one.
        if (addsLeft == 0) return false;
        if (addsLeft > 0) --addsLeft;
        CVString text;
        // A failed serialisation or a key already present is refused too, so a record added twice
        // cannot count twice.
        if (!value.SerializeToString(text) || values.count(Narrow(key)) != 0) return false;
        values[Narrow(key)] = Narrow(text);
        return true;
    }
    bool IsExist(CVString& key) override { return values.count(Narrow(key)) != 0; }
    bool Remove(CVString& key) override { return values.erase(Narrow(key)) != 0; }
};

// A store moves whole or not at all: when an Add fails, what the store added
// is taken back and the store stays for the next Load, which moves it.
TEST_F(FavMigrationTest, AFailedAddKeepsTheStoreAndTakesBackWhatItAdded) {
    FavouriteRecords::Place a, b;
    a.name = u"A";
    b.name = u"B";
    const struct {
        const char* store;
        int addsBeforeFailure;
        size_t keptFromEarlierStores;
    } kCases[] = {{"favpoicache", 0, 0}, {"favpoicache", 1, 0}, {"fav_poi", 0, 2}, {"fav_poi", 1, 2}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.store) + " " + std::to_string(c.addsBeforeFailure));
        // Both stores are made afresh each round, because the previous round's second pass removed
        // them.
        ASSERT_TRUE(FavouriteRecords::MakeBinaryStore(
            dir, "favpoicache", {{"k1", FavouriteRecords::PoiInfo(a)}, {"k2", FavouriteRecords::PoiInfo(b)}}));
        ASSERT_TRUE(FavouriteRecords::MakeJsonStore(dir, "fav_poi",
                                                    {{"j1", R"({"Fav_Sync":{"uspoiname":"C"},"Fav_Type":1})"},
                                                     {"j2", R"({"Fav_Sync":{"uspoiname":"D"},"Fav_Type":1})"}}));
        MemoryFavourites memory;
        // Every add from the earlier stores is allowed, plus addsBeforeFailure more. For "fav_poi"
        // with 1 that is 2 + 1 = 3: both binary places and one JSON record are added, and the next
        // Add fails. That JSON record is then taken back, leaving the two.
        memory.addsLeft = static_cast<int>(c.keptFromEarlierStores) + c.addsBeforeFailure;
        CVFavAdapter adapter;
        // Init points the adapter at the in-memory favourites rather than a component.
        ASSERT_EQ(1, adapter.Init(&memory));
        // The failed pass answers 0, keeps the failing store's files and keeps only the earlier
        // stores' records.
        EXPECT_EQ(0, adapter.FavPOIAdapter(CVString(dir.c_str())));
        EXPECT_EQ(c.keptFromEarlierStores, memory.values.size());
        EXPECT_TRUE(Exists(File(std::string(c.store) + ".idx")));
        EXPECT_TRUE(Exists(File(std::string(c.store) + ".dat")));
        // The next attempt moves what is left, each record once.
        memory.addsLeft = -1;
        // With no limit, the second pass answers 1, ends with four values and removes both old
        // stores' index files.
        EXPECT_EQ(1, adapter.FavPOIAdapter(CVString(dir.c_str())));
        EXPECT_EQ(4u, memory.values.size());
        EXPECT_FALSE(Exists(File("favpoicache.idx")));
        EXPECT_FALSE(Exists(File("fav_poi.idx")));
    }
}

// Out of memory, a record's bundle form is reported incomplete rather than
// migrated with fields missing.
TEST(FavRecordsTest, BundleFormsReportMissingFields) {
    FavouriteRecords::Place place;
    place.name = u"Cafe";
    place.uid = u"uid";
    Bytes bytes = FavouriteRecords::PoiInfo(place);
    tagFavPoiInfo r;
    ASSERT_EQ(264, r.ReadGen(reinterpret_cast<const char*>(bytes.data()), 264));
    // The whole form is serialised once with no faults, to compare each faulted round against.
    std::string whole;
    {
        CVBundle b;
        ASSERT_TRUE(r.GetGenBundle(b));
        CVString s;
        ASSERT_TRUE(b.SerializeToString(s));
        whole = Narrow(s);
    }
    CVBundle made;
    vitest::AllocFaultSweep sweep;
    sweep.name = "place bundle form";
    // made is cleared before each round so an earlier round's fields cannot pass for this one's.
    sweep.setup = [&] { made.Clear(); };
    bool reported = false;
    sweep.run = [&] { return reported = r.GetGenBundle(made); };
    // An allocation whose failure changes nothing may still report success:
    // then the form must be whole.
    sweep.mayRecover = true;
    sweep.verify = [&](bool) {
        // A round that reports failure is accepted as it stands; only a reported success is
        // compared.
        if (!reported) return;
        CVString s;
        ASSERT_TRUE(made.SerializeToString(s));
        EXPECT_EQ(whole, Narrow(s));
    };
    sweep.teardown = [&] { made.Clear(); };
    EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 0u);
}

}  // namespace

// City directory and hot-city list: loading, lookup, search, the kind and
// level queries, missions and replacement by a download.
#include <gtest/gtest.h>

#include "ConfigWriter.h"
#include "DataTestSupport.h"
#include "SyntheticCity.h"
#include "data/BVDCDirectory.h"

using namespace _tamsu_framework;
using datatest::FileExists;
using datatest::FreshDir;
using datatest::Narrow;
using datatest::ReadFile;
using datatest::S;
using datatest::WriteFile;
using vitest::mapdata::CityFileJson;
using vitest::mapdata::CityRecord;

namespace {

// Builds a record at tree level 2 with its bound given as left, top, right, bottom; in these tests
// top is numerically above bottom.
CityRecord City(int32_t id, const char* name, const char* file, int32_t left, int32_t top, int32_t right,
                int32_t bottom) {
    CityRecord r;
    r.id = id;
    r.name = name;
    r.file = file;
    r.treeLevel = 2;
    r.left = left;
    r.top = top;
    r.right = right;
    r.bottom = bottom;
    return r;
}

// Country 1 over (0,10000)-(10000,0) with two provinces; cities with traffic
// and satellite flags set as the query tests need.
std::vector<CityRecord> Country() {
    CityRecord north = City(10, "North", "north", 0, 10000, 10000, 5000);
    north.treeLevel = 1;
    CityRecord alpha = City(131, "Alpha", "alpha_131", 1000, 9000, 3000, 7000);
    alpha.its = 3;
    alpha.dom = 1;
    alpha.search = "capital";
    CityRecord beta = City(132, "Beta", "beta_132", 4000, 9000, 6000, 7000);
    beta.its = 2;
    beta.bak = 7;
    north.children = {alpha, beta};
    CityRecord south = City(20, "South", "south", 0, 5000, 10000, 0);
    south.treeLevel = 1;
    CityRecord gamma = City(257, "Gamma", "gamma_257", 1000, 4000, 3000, 2000);
    CityRecord broken = City(258, "Broken", "broken", 5000, 4000, 6000, 3000);
    // Broken, Mistyped and Escape are the three records the load test expects to be dropped, each
    // spoiled in a different way.
    broken.omit = {"s"};
    CityRecord mistyped = City(259, "Mistyped", "mistyped", 5000, 4000, 6000, 3000);
    mistyped.asText = {"i"};
    CityRecord escaping = City(260, "Escape", "../escape", 5000, 4000, 6000, 3000);
    south.children = {gamma, broken, mistyped, escaping};
    CityRecord country = City(1, "Country", "country", 0, 10000, 10000, 0);
    country.treeLevel = 0;
    country.its = 1;
    country.dom = 1;
    country.children = {north, south};
    return {country};
}

// The directory file is written with file version 1 and data version 33, the numbers the load,
// mission and update tests check.
std::string LoadedDir(const char* tag) {
    std::string dir = FreshDir(tag);
    WriteFile(dir + "DVDirectory.cfg", CityFileJson(1, 33, Country()));
    return dir;
}

TEST(DirectoryTest, LoadsTheTreeAndDropsBrokenRecords) {
    std::string dir = LoadedDir("dir_load");
    CBVDCDirectory d;
    // Init answers 1 when the file loads; only the country sits at the top level, with provinces
    // and cities below it.
    ASSERT_EQ(1, d.Init(S(dir.c_str())));
    EXPECT_EQ(33, d.GetDataVersion());
    ASSERT_EQ(1, d.GetData().GetSize());
    CBVDCDirectoryRecord* south = d.GetAt(20);
    ASSERT_NE(nullptr, south);
    ASSERT_EQ(1, south->m_arrChildren.GetSize());  // the broken, mistyped and escaping cities are dropped
    EXPECT_EQ(257, south->m_arrChildren[0]->m_nId);
    for (int id : {258, 259, 260}) EXPECT_EQ(nullptr, d.GetAt(id)) << id;

    // Lookup by file name needs the whole name: "beta" alone finds nothing.
    CBVDCDirectoryRecord* beta = d.GetAt(S("beta_132"));
    ASSERT_NE(nullptr, beta);
    EXPECT_EQ(beta, d.GetAt(132));
    EXPECT_EQ(7, beta->m_nBakVersion);
    EXPECT_EQ(0, d.GetAt(131)->m_nBakVersion);  // no "vbak"
    // The size is expected to read -1.
    EXPECT_EQ(-1, beta->m_nSize);
    EXPECT_EQ(4000, beta->m_rcBound.left);
    EXPECT_EQ(9000, beta->m_rcBound.top);
    EXPECT_EQ(6000, beta->m_rcBound.right);
    EXPECT_EQ(7000, beta->m_rcBound.bottom);
    EXPECT_EQ(nullptr, d.GetAt(S("beta")));

    CVArray<CBVDCDirectoryRecord*> leaves;
    // Port gathers the leaf cities depth-first: Alpha and Beta under North, then Gamma under
    // South, three in all once the spoiled ones are gone.
    d.GetAt(1)->Port(&leaves);
    ASSERT_EQ(3, leaves.GetSize());
    EXPECT_EQ(131, leaves[0]->m_nId);
    EXPECT_EQ(257, leaves[2]->m_nId);

    CBVDCDirectoryRecord copy;
    // CopyFrom makes a deep copy, so the copy's children and names are still readable after the
    // source directory is released.
    ASSERT_EQ(1, copy.CopyFrom(*d.GetAt(1)));
    d.Release();
    ASSERT_NE(nullptr, copy.GetAt(132));
    EXPECT_EQ("Beta", Narrow(copy.GetAt(132)->m_strName));
}

// A missing file is not an error (answer 1, empty directory), while every unusable file answers 0;
// the one-byte file is also deleted, but the other bad files are left on disk.
TEST(DirectoryTest, UnusableFilesLeaveTheDirectoryEmpty) {
    struct Case {
        const char* what;
        const char* bytes;  // null: no file
        int answer;
        bool kept;
    } cases[] = {
        {"missing file", nullptr, 1, false},
        {"one byte", "{", 0, false},
        {"file version 2", "{\"fver\":2,\"dver\":3,\"cities\":[]}", 0, true},
        {"version as text", "{\"fver\":\"1\",\"dver\":3,\"cities\":[]}", 0, true},
        {"no cities", "{\"fver\":1,\"dver\":3}", 0, true},
        {"cities not an array", "{\"fver\":1,\"dver\":3,\"cities\":{}}", 0, true},
        {"an array", "[1,2]", 0, true},
        {"truncated", "{\"fver\":1,\"dver\":3,\"cities\":[{\"i\":1,", 0, true},
    };
    for (const Case& c : cases) {
        std::string dir = FreshDir("dir_bad");
        if (c.bytes != nullptr) WriteFile(dir + "DVDirectory.cfg", c.bytes);
        CBVDCDirectory d;
        EXPECT_EQ(c.answer, d.Init(S(dir.c_str()))) << c.what;
        EXPECT_EQ(0, d.GetData().GetSize()) << c.what;
        EXPECT_EQ(c.kept, FileExists(dir + "DVDirectory.cfg")) << c.what;
    }
}

TEST(DirectoryTest, SearchMatchesNamesSearchTextAndFileNamePrefixes) {
    std::string dir = LoadedDir("dir_find");
    CBVDCDirectory d;
    ASSERT_EQ(1, d.Init(S(dir.c_str())));
    // Empty search text returns the directory's own top-level array rather than a search result.
    EXPECT_EQ(&d.GetData(), d.Find(S("")));
    struct Case {
        const char* text;
        std::vector<int> ids;
    } cases[] = {
        {"GAMMA", {257}},       {"alpha_1", {131}},  // begins the file name only
        {"_132", {}},                                // inside the file name, not at its start
        {"capit", {131}},                            // search text
        {"country", {1}},                            // a matching record is taken without its children
        {"a", {131, 132, 257}}, {"n", {1}},         {"zzz", {}},
    };
    // Matching ignores case, and a record that matches is taken without searching its children. So
    // "a" misses Country, North and South but finds Alpha, Beta and Gamma, while "n" stops at
    // Country.
    for (const Case& c : cases) {
        const CVArray<CBVDCDirectoryRecord*>* found = d.Find(S(c.text));
        ASSERT_NE(nullptr, found);
        ASSERT_EQ(static_cast<int>(c.ids.size()), found->GetSize()) << c.text;
        for (size_t i = 0; i < c.ids.size(); ++i) EXPECT_EQ(c.ids[i], (*found)[i]->m_nId) << c.text;
    }
    // Find hands back the same array on each call, so the pointer from "beta" shows the later
    // "Beta" result.
    const CVArray<CBVDCDirectoryRecord*>* first = d.Find(S("beta"));
    EXPECT_EQ(first, d.Find(S("Beta")));
    EXPECT_EQ(1, first->GetSize());
}

// Each kind switches from the country to the city at its own level: ITS gives the country at 6 to
// 9 and the city from 10, nothing at 5 or 21; MAP gives the country at 3 to 10 and the city from
// 11; satellite switches between 13 and 14.
TEST(DirectoryTest, QueriesAnswerTheCountryBelowTheThresholdAndCitiesAbove) {
    std::string dir = LoadedDir("dir_query");
    CBVDCDirectory d;
    ASSERT_EQ(1, d.Init(S(dir.c_str())));
    const CVRect overAlpha(1500, 8500, 2500, 7500);
    const CVRect overBeta(4500, 8500, 5500, 7500);
    const CVRect touchingAlpha(3000, 8500, 3500, 7500);  // left edge on Alpha's right edge
    const CVRect outside(20000, 30000, 30000, 20000);
    struct Case {
        int32_t kind;
        uint16_t level;
        const CVRect* rect;
        std::vector<int> ids;
    } cases[] = {
        {EBVDE_QUERY_ITS, 5, &overAlpha, {}},
        {EBVDE_QUERY_ITS, 6, &overAlpha, {1}},
        {EBVDE_QUERY_ITS, 9, &overAlpha, {1}},
        {EBVDE_QUERY_ITS, 10, &overAlpha, {131}},
        {EBVDE_QUERY_ITS, 21, &overAlpha, {}},
        {EBVDE_QUERY_MAP, 2, &overAlpha, {}},
        {EBVDE_QUERY_MAP, 3, &overAlpha, {1}},
        {EBVDE_QUERY_MAP, 10, &overAlpha, {1}},
        {EBVDE_QUERY_MAP, 11, &overAlpha, {131}},
        {EBVDE_QUERY_MAP, 20, &overBeta, {132}},
        {EBVDE_QUERY_MAP, 11, &touchingAlpha, {}},
        {EBVDE_QUERY_MAP, 11, &outside, {}},
        {EBVDE_QUERY_MAP, 10, &outside, {}},
        {EBVDE_QUERY_SATELLITE, 13, &overAlpha, {1}},
        {EBVDE_QUERY_SATELLITE, 14, &overAlpha, {131}},
        {2, 11, &overAlpha, {}},
        {EBVDE_QUERY_MAP, 11, nullptr, {}},
    };
    for (const Case& c : cases) {
        CVArray<CBVDCDirectoryRecord*> out;
        // Query answers 1 exactly when it put at least one record in out.
        EXPECT_EQ(c.ids.empty() ? 0 : 1, d.Query(c.kind, c.level, c.rect, out)) << c.kind << "@" << c.level;
        ASSERT_EQ(static_cast<int>(c.ids.size()), out.GetSize()) << c.kind << "@" << c.level;
        for (size_t i = 0; i < c.ids.size(); ++i) EXPECT_EQ(c.ids[i], out[i]->m_nId);
    }
    // The IsHas checks follow the same levels and look at bit 0 of the record's flag, falling back
    // to the country below the city threshold.
    EXPECT_EQ(1, d.IsHasMap(11, &overBeta));
    EXPECT_EQ(0, d.IsHasMap(11, &outside));
    EXPECT_EQ(1, d.IsHasITS(12, &overAlpha));  // "its" 3
    EXPECT_EQ(0, d.IsHasITS(12, &overBeta));   // "its" 2: bit 0 clear
    EXPECT_EQ(1, d.IsHasITS(8, &overBeta));    // the country's "its" 1
    EXPECT_EQ(1, d.IsHasDOM(14, &overAlpha));
    EXPECT_EQ(0, d.IsHasDOM(14, &overBeta));
}

// The directory and the hot-city list each produce a mission whose type, name and URL carry their
// own file kind and the loaded data version (33 and 45 here) with file version 1.
TEST(DirectoryTest, MissionsNameTheFileAndTheDataVersion) {
    std::string dir = LoadedDir("dir_mission");
    // The hot-city file holds one record and data version 45.
    WriteFile(dir + "DVHotcity.cfg", CityFileJson(1, 45, {City(131, "Alpha", "alpha_131", 0, 1, 1, 0)}));
    CBVDCDirectory d;
    CBVDCHotcity h;
    ASSERT_EQ(1, d.Init(S(dir.c_str())));
    ASSERT_EQ(1, h.Init(S(dir.c_str())));
    ASSERT_EQ(1, h.GetData().GetSize());
    CBVDBMission m;
    ASSERT_EQ(1, d.GetMission(m));
    EXPECT_EQ(2, m.m_eType);
    EXPECT_EQ("DVDirectory", Narrow(m.m_strName));
    EXPECT_NE(std::string::npos, Narrow(m.m_strUrl).find("?qt=vFile&c=cityidx&v=33&fv=1")) << Narrow(m.m_strUrl);
    ASSERT_EQ(1, h.GetMission(m));
    EXPECT_EQ(3, m.m_eType);
    EXPECT_EQ("DVHotcity", Narrow(m.m_strName));
    EXPECT_NE(std::string::npos, Narrow(m.m_strUrl).find("?qt=vFile&c=hotcity&v=45&fv=1")) << Narrow(m.m_strUrl);
}

// A download lies beside the file with the "_svc" suffix. A good one replaces the file and is
// removed. A one-byte one is removed with answer 0. One that parses badly or has the wrong file
// version stays on disk with answer 0. In each failing case, version 33 and the old bytes remain.
TEST(DirectoryTest, UpdateReplacesOnlyWithALoadableDownload) {
    const std::string good = CityFileJson(1, 34, {City(5, "Five", "five", 0, 1, 1, 0)});
    struct Case {
        const char* what;
        const char* download;  // null: none
        int answer;
        bool downloadLeft;
        int32_t version;  // data version held afterwards
    } cases[] = {
        {"no download", nullptr, 1, false, 33},
        {"one byte", "x", 0, false, 33},
        {"file version 2", "{\"fver\":2,\"dver\":34,\"cities\":[]}", 0, true, 33},
        {"not JSON", "garbage", 0, true, 33},
        {"good", good.c_str(), 1, false, 34},
    };
    for (const Case& c : cases) {
        std::string dir = LoadedDir("dir_update");
        const std::string old = ReadFile(dir + "DVDirectory.cfg");
        if (c.download != nullptr) WriteFile(dir + "DVDirectory.cfg_svc", c.download);
        CBVDCDirectory d;
        ASSERT_EQ(1, d.Init(S(dir.c_str())));
        EXPECT_EQ(c.answer, d.Update()) << c.what;
        EXPECT_EQ(c.downloadLeft, FileExists(dir + "DVDirectory.cfg_svc")) << c.what;
        EXPECT_EQ(c.version, d.GetDataVersion()) << c.what;
        // The stored file must be byte-for-byte the download after a good update, and untouched
        // otherwise.
        EXPECT_EQ(c.version == 34 ? good : old, ReadFile(dir + "DVDirectory.cfg")) << c.what;
        if (c.version == 34) {
            EXPECT_NE(nullptr, d.GetAt(5));
        }
    }
    // A hot-city list with no file still initialises (answer 1, empty), and Update then loads the
    // pending download.
    std::string dir = FreshDir("hot_update");
    WriteFile(dir + "DVHotcity.cfg_svc", good);
    CBVDCHotcity h;
    ASSERT_EQ(1, h.Init(S(dir.c_str())));
    EXPECT_EQ(0, h.GetData().GetSize());
    EXPECT_EQ(1, h.Update());
    EXPECT_EQ(1, h.GetData().GetSize());
    EXPECT_EQ(34, h.GetDataVersion());
}

TEST(DirectoryTest, TheSyntheticCityIsInItsDirectory) {
    std::string dir = FreshDir("dir_synthetic");
    WriteFile(dir + "DVDirectory.cfg", mapdata::SyntheticCity::DirectoryFile(3));
    WriteFile(dir + "DVHotcity.cfg", mapdata::SyntheticCity::HotcityFile(3));
    CBVDCDirectory d;
    CBVDCHotcity h;
    ASSERT_EQ(1, d.Init(S(dir.c_str())));
    ASSERT_EQ(1, h.Init(S(dir.c_str())));
    ASSERT_EQ(1, h.GetData().GetSize());
    EXPECT_EQ(mapdata::SyntheticCity::kCityId, h.GetData()[0]->m_nId);
    const int32_t l = mapdata::SyntheticCity::kLeft, b = mapdata::SyntheticCity::kBottom;
    // A box 100 to 200 units right of kLeft and above kBottom, inside the synthetic city's bound.
    const CVRect inside(l + 100, b + 200, l + 200, b + 100);
    CVArray<CBVDCDirectoryRecord*> out;
    ASSERT_EQ(1, d.Query(EBVDE_QUERY_MAP, 18, &inside, out));
    ASSERT_EQ(1, out.GetSize());
    EXPECT_EQ(mapdata::SyntheticCity::kCityId, out[0]->m_nId);
    // For this directory, map data is already reported at level 5, ITS at 12 and DOM at 16.
    EXPECT_EQ(1, d.IsHasMap(5, &inside));
    EXPECT_EQ(1, d.IsHasITS(12, &inside));
    EXPECT_EQ(1, d.IsHasDOM(16, &inside));
    // The same box moved left of kLeft falls outside the city.
    const CVRect beside(l - 200, b + 200, l - 100, b + 100);
    EXPECT_EQ(0, d.IsHasMap(18, &beside));
}

}  // namespace

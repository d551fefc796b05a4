// User city records: the exact file text, loading with defaults, derived
// fields, start-up settling, lookups by tile query, missions and removal.
#include <gtest/gtest.h>

#include "DataTestSupport.h"
#include "data/BVDCUserdat.h"

using namespace _tamsu_framework;
using datatest::FileExists;
using datatest::FreshDir;
using datatest::Narrow;
using datatest::ReadFile;
using datatest::S;
using datatest::WriteFile;

namespace {

// A record whose every field differs, so the text shows each one's place.
CBVDCUserdatRecord Record(int32_t id, const char* file, int32_t format) {
    // Builds one record for the save and load tests. Local fields take 1 to 16 and server fields
    // take 101 to 116 (b is 0 or 100), so each number in the text shows both its field and its
    // side. The bound rect 1000, 2000, 3000, 500 comes out as bl, bt, br and bb.
    CBVDCUserdatRecord r;
    r.m_nFormat = format;
    CBVDCUserdatElement* sides[2] = {&r.m_local, &r.m_server};
    for (int s = 0; s < 2; ++s) {
        CBVDCUserdatElement& e = *sides[s];
        const int32_t b = s * 100;
        e.m_nId = id;
        e.m_strName = "Name";
        e.m_strFile = file;
        e.m_strSearch = "hint";
        e.m_nKind = b + 1;
        e.m_nX = b + 2;
        e.m_nY = b + 3;
        e.m_nVersion = b + 4;
        e.m_nSize = b + 5;
        e.m_nRatio = b + 6;
        e.m_nUpdate = b + 7;
        e.m_nState = b + 8;
        e.m_nBakVersion = b + 9;
        e.m_nBakSize = b + 10;
        e.m_nBakUpdate = b + 11;
        e.m_nBakState = b + 12;
        e.m_nLabVersion = b + 13;
        e.m_nLabSize = b + 14;
        e.m_nLabUpdate = b + 15;
        e.m_nLabState = b + 16;
    }
    r.m_rcBound.SetRect(1000, 2000, 3000, 500);
    return r;
}

// Format 1000 text holds only the main fields of each side and no fm key.
const char kText1000[] =
    "{\"ln\":\"Name\",\"lp\":\"c131\",\"lh\":\"hint\",\"li\":131,\"ll\":1,\"lx\":2,\"ly\":3,\"lv\":4,\"ls\":5,\"lr\":6,"
    "\"lu\":7,\"ld\":8,\"sn\":\"Name\",\"sp\":\"c131\",\"sh\":\"hint\",\"si\":131,\"sl\":101,\"sx\":102,\"sy\":103,"
    "\"sv\":104,\"ss\":105,\"sr\":106,\"su\":107,\"sd\":108,\"bl\":1000,\"bt\":2000,\"br\":3000,\"bb\":500 }";
// Format 2000 text adds the four bak and four lab fields per side, and then fm:2000 after the
// bound. Note the space before that comma.
const char kText2000[] =
    "{\"ln\":\"Name\",\"lp\":\"c289\",\"lh\":\"hint\",\"li\":289,\"ll\":1,\"lx\":2,\"ly\":3,\"lv\":4,\"ls\":5,\"lr\":6,"
    "\"lu\":7,\"ld\":8,\"lbv\":9,\"lbs\":10,\"lbu\":11,\"lbd\":12,\"llv\":13,\"lls\":14,\"llu\":15,\"lld\":16,"
    "\"sn\":\"Name\",\"sp\":\"c289\",\"sh\":\"hint\",\"si\":289,\"sl\":101,\"sx\":102,\"sy\":103,\"sv\":104,"
    "\"ss\":105,\"sr\":106,\"su\":107,\"sd\":108,\"sbv\":109,\"sbs\":110,\"sbu\":111,\"sbd\":112,\"slv\":113,"
    "\"sls\":114,\"slu\":115,\"sld\":116,\"bl\":1000,\"bt\":2000,\"br\":3000,\"bb\":500 ,\"fm\":2000}";

// Reads the list file that Save writes in the given directory.
std::string Saved(const std::string& dir) { return ReadFile(dir + "DVUserdat.cfg"); }

TEST(UserdatTest, SavesTheExactText) {
    std::string dir = FreshDir("userdat_save");
    CBVDCUserdat list;
    ASSERT_EQ(1, list.Init(S(dir.c_str())));
    ASSERT_EQ(1, list.Save());
    // An empty list saves as "[", CRLF, "]" and a trailing NUL byte. The explicit length 5 keeps
    // the NUL in the expected string.
    EXPECT_EQ(std::string("[\r\n]\0", 5), Saved(dir));
    ASSERT_EQ(1, list.Add(Record(131, "c131", 1000)));
    ASSERT_EQ(1, list.Add(Record(289, "c289", 2000)));
    ASSERT_EQ(1, list.Add(Record(300, "c300", 3000)));
    ASSERT_EQ(1, list.Save());
    // A record of another format has no layout: it is left out, so the file
    // stays readable and the other cities come back.
    EXPECT_EQ("[\r\n" + std::string(kText1000) + ",\r\n" + kText2000 + "\r\n]" + std::string(1, '\0'), Saved(dir));
    // Save leaves no _tmp file behind once it has written the list.
    EXPECT_FALSE(FileExists(dir + "DVUserdat.cfg_tmp"));
    CBVDCUserdat back;
    ASSERT_EQ(1, back.Init(S(dir.c_str())));
    EXPECT_EQ(2, back.GetSize());
    // Read from a file, such a record is skipped like a broken one.
    WriteFile(dir + "DVUserdat.cfg",
              "[\r\n" + std::string(kText2000).replace(std::string(kText2000).rfind("2000"), 4, "2200") + ",\r\n" +
                  kText1000 + "\r\n]");
    ASSERT_EQ(1, back.Init(S(dir.c_str())));
    ASSERT_EQ(1, back.GetSize());
    EXPECT_NE(nullptr, back.GetAt(131));

    CBVDCUserdat none;
    // A list that was never given a directory cannot save.
    EXPECT_EQ(0, none.Save());  // no directory
}

TEST(UserdatTest, QuotesNamesHoldingQuotesAndBackslashesAndReadsThemBack) {
    std::string dir = FreshDir("userdat_quote");
    CBVDCUserdat list;
    ASSERT_EQ(1, list.Init(S(dir.c_str())));
    CBVDCUserdatRecord r = Record(131, "c131", 1000);
    r.m_local.m_strName = "say \"hi\" \\ there";
    ASSERT_EQ(1, list.Add(r));
    ASSERT_EQ(1, list.Save());
    // In the file, both the quote and the backslash are escaped with a backslash, and loading the
    // list back restores the original name.
    EXPECT_NE(std::string::npos, Saved(dir).find("\"ln\":\"say \\\"hi\\\" \\\\ there\""));
    CBVDCUserdat back;
    ASSERT_EQ(1, back.Init(S(dir.c_str())));
    ASSERT_EQ(1, back.GetSize());
    EXPECT_EQ("say \"hi\" \\ there", Narrow(back.GetAt(131)->m_local.m_strName));
}

TEST(UserdatTest, LoadsEachRecordFromTheDefaults) {
    std::string dir = FreshDir("userdat_load");
    std::string noLi = kText1000;
    // Of the four records written, the one missing li and the one whose file name is "../x" are
    // dropped, leaving 289 and 131.
    noLi.replace(noLi.find("\"li\":131,"), 9, "");
    std::string escaping = kText1000;
    escaping.replace(escaping.find("\"lp\":\"c131\""), 11, "\"lp\":\"../x\"");
    WriteFile(dir + "DVUserdat.cfg", "[\r\n" + std::string(kText2000) + ",\r\n" + kText1000 + ",\r\n" + noLi + ",\r\n" +
                                         escaping + "\r\n]" + std::string(1, '\0'));
    CBVDCUserdat list;
    ASSERT_EQ(1, list.Init(S(dir.c_str())));
    ASSERT_EQ(2, list.GetSize());
    CBVDCUserdatRecord* second = list.GetAt(S("c131"));
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(1000, second->m_nFormat);
    // A format 1000 record loads with bak and lab defaults: versions 0, local states -1 and server
    // sizes -1.
    EXPECT_EQ(0, second->m_local.m_nBakVersion);
    EXPECT_EQ(-1, second->m_local.m_nBakState);
    EXPECT_EQ(0, second->m_local.m_nLabVersion);
    EXPECT_EQ(-1, second->m_local.m_nLabState);
    EXPECT_EQ(-1, second->m_server.m_nBakSize);
    EXPECT_EQ(2000, list.GetAt(289)->m_nFormat);
    EXPECT_EQ(16, list.GetAt(289)->m_local.m_nLabState);
    EXPECT_EQ(500, second->m_rcBound.bottom);

    struct Case {
        const char* what;
        const char* bytes;
        int answer;
        bool kept;
    } cases[] = {
        {"one byte", "[", 0, false},
        {"not an array", "{\"a\":1}", 0, true},
        {"truncated", "[\r\n{\"ln\":\"x\",", 0, true},
    };
    // A one-byte file answers 0 and is deleted. A file that is not an array, or one that is
    // truncated, also answers 0 but is kept on disk.
    for (const Case& c : cases) {
        std::string bad = FreshDir("userdat_bad");
        WriteFile(bad + "DVUserdat.cfg", c.bytes);
        CBVDCUserdat l;
        EXPECT_EQ(c.answer, l.Init(S(bad.c_str()))) << c.what;
        EXPECT_EQ(0, l.GetSize()) << c.what;
        EXPECT_EQ(c.kept, FileExists(bad + "DVUserdat.cfg")) << c.what;
    }
}

TEST(UserdatTest, UpdateDerivesProgressAndFlags) {
    // Field order in each row: format, the three sizes, the bak, lab and main states, then the
    // three local and server version pairs, then the expected ratio, state and three update flags.
    struct Case {
        const char* what;
        int32_t format, size, bakSize, labSize, bakState, labState, state;
        int32_t bakV, serverBakV, labV, serverLabV, v, serverV;
        int32_t ratio, stateAfter, update, bakUpdate, labUpdate;
    } cases[] = {
        {"half", 2000, 1000, 300, 200, 2, 3, 2, 1, 1, 1, 1, 0, 0, 50, 2, 0, 0, 0},
        {"sum above size", 2000, 400, 300, 200, 2, 3, 2, 1, 2, 1, 1, 0, 0, 100, 2, 1, 1, 0},
        {"both parts done", 2000, 1000, 0, 0, 4, 4, 2, 1, 1, 1, 2, 0, 0, 100, 4, 1, 0, 1},
        {"size 0", 2000, 0, 0, 0, 2, 2, 2, 1, 1, 1, 1, 0, 0, 0, 2, 0, 0, 0},
        {"size unknown", 2000, -1, -1, 0, 2, 2, 2, 1, 1, 1, 1, 0, 0, 0, 2, 0, 0, 0},
        {"size -1 below the sum 0", 2000, -1, 0, 0, 2, 2, 2, 1, 1, 1, 1, 0, 0, 100, 2, 0, 0, 0},
        {"1000 done", 1000, 10, 0, 0, -1, -1, 4, 0, 0, 0, 0, 3, 3, 100, 4, 0, 0, 0},
        {"1000 newer", 1000, 10, 0, 0, -1, -1, 2, 0, 0, 0, 0, 3, 4, 0, 2, 1, 0, 0},
    };
    // Ratio is the parts' sum against m_nSize in percent, capped at 100. For example, (300 + 200)
    // * 100 / 1000 is 50, while 500 against 400 gives 100. A size of 0, or -1 with a sum of -1,
    // gives 0. An update flag is set only where the server version is newer: bak 2 over 1 sets bak
    // and main update.
    for (const Case& c : cases) {
        CBVDCUserdatRecord r;
        r.m_nFormat = c.format;
        r.m_local.m_nSize = c.size;
        r.m_local.m_nBakSize = c.bakSize;
        r.m_local.m_nLabSize = c.labSize;
        r.m_local.m_nBakState = c.bakState;
        r.m_local.m_nLabState = c.labState;
        r.m_local.m_nState = c.state;
        r.m_local.m_nBakVersion = c.bakV;
        r.m_server.m_nBakVersion = c.serverBakV;
        r.m_local.m_nLabVersion = c.labV;
        r.m_server.m_nLabVersion = c.serverLabV;
        r.m_local.m_nVersion = c.v;
        r.m_server.m_nVersion = c.serverV;
        r.Update();
        EXPECT_EQ(c.ratio, r.m_local.m_nRatio) << c.what;
        EXPECT_EQ(c.stateAfter, r.m_local.m_nState) << c.what;
        EXPECT_EQ(c.update, r.m_local.m_nUpdate) << c.what;
        EXPECT_EQ(c.bakUpdate, r.m_local.m_nBakUpdate) << c.what;
        EXPECT_EQ(c.labUpdate, r.m_local.m_nLabUpdate) << c.what;
    }
}

// Record a stops mid-download (state 1) and b's bak part is at state 2. ChkMission moves both to
// 3, leaves states of 4 alone and saves the list, so "lbd":3 reaches the file. A second call finds
// nothing to settle and answers 0.
TEST(UserdatTest, ChkMissionSettlesInterruptedDownloadsAndSaves) {
    std::string dir = FreshDir("userdat_chk");
    CBVDCUserdat list;
    ASSERT_EQ(1, list.Init(S(dir.c_str())));
    CBVDCUserdatRecord a = Record(131, "c131", 1000);
    a.m_local.m_nState = 1;
    CBVDCUserdatRecord b = Record(289, "c289", 2000);
    b.m_local.m_nState = 4;
    b.m_local.m_nBakState = 2;
    b.m_local.m_nLabState = 4;
    ASSERT_EQ(1, list.Add(a));
    ASSERT_EQ(1, list.Add(b));
    EXPECT_EQ(1, list.ChkMission());
    EXPECT_EQ(3, list.GetAt(131)->m_local.m_nState);
    EXPECT_EQ(4, list.GetAt(289)->m_local.m_nState);
    EXPECT_EQ(3, list.GetAt(289)->m_local.m_nBakState);
    EXPECT_EQ(4, list.GetAt(289)->m_local.m_nLabState);
    EXPECT_NE(std::string::npos, Saved(dir).find("\"lbd\":3"));
    EXPECT_EQ(0, list.ChkMission());
}

// At level 10 only the country package matches the rect. At level 11 cities match by kind: 1 for a
// unit record, 16 for a bak part in state 4. A lab part in state 2, a rect that only touches the
// bound at x 3000, and a null rect all match nothing.
TEST(UserdatTest, QueryNamesTheCountryPackageUpToLevelTenAndCitiesAbove) {
    std::string dir = FreshDir("userdat_query");
    CBVDCUserdat list;
    ASSERT_EQ(1, list.Init(S(dir.c_str())));
    CBVDCUserdatRecord country = Record(1, "quanguo", 1000);
    country.m_rcBound.SetRect(0, 10000, 10000, 0);
    CBVDCUserdatRecord unit = Record(131, "c131", 1000);  // state 8: still downloading
    CBVDCUserdatRecord parts = Record(289, "c289", 2000);
    parts.m_local.m_nBakState = 4;
    parts.m_local.m_nLabState = 2;
    for (const CBVDCUserdatRecord* r : {&country, &unit, &parts}) ASSERT_EQ(1, list.Add(*r));
    const CVRect over(1500, 1500, 2500, 1000);
    const CVRect touching(3000, 1500, 3500, 1000);
    struct Case {
        uint16_t level;
        const CVRect* rect;
        int32_t kind;
        std::vector<std::string> files;
    } cases[] = {
        {10, &over, 1, {"quanguo"}}, {11, &over, 1, {"c131"}}, {11, &over, 16, {"c289"}}, {11, &over, 256, {}},
        {11, &touching, 1, {}},      {11, nullptr, 1, {}},     {10, &over, 16, {}},
    };
    for (const Case& c : cases) {
        CVArray<CVString> files;
        EXPECT_EQ(c.files.empty() ? 0 : 1, list.Query(c.level, c.rect, c.kind, files)) << c.level << "/" << c.kind;
        ASSERT_EQ(static_cast<int>(c.files.size()), files.GetSize()) << c.level << "/" << c.kind;
        for (size_t i = 0; i < c.files.size(); ++i) EXPECT_EQ(c.files[i], Narrow(files[i]));
    }
    CVString ids, versions, baks, labs;
    // Ids and versions list all three records. Bak and lab versions come only from 289, the one
    // format 2000 record.
    EXPECT_EQ(1, list.GetDataCIDV(ids, versions, baks, labs));
    EXPECT_EQ("1,131,289", Narrow(ids));
    EXPECT_EQ("4,4,4", Narrow(versions));
    EXPECT_EQ("9", Narrow(baks));
    EXPECT_EQ("13", Narrow(labs));
}

// The mission type depends on format and kind, as the cases show. Kind 1 under format 2000, kind
// 16 under 1000, and the unknown format 3000 give no mission.
TEST(UserdatTest, MissionsAndRemovalOfPackages) {
    CBVDCUserdatRecord r = Record(289, "c289", 2000);
    r.m_local.m_nUpdate = 1;
    r.m_local.m_nBakUpdate = 0;
    r.m_local.m_nLabUpdate = 1;
    struct Case {
        unsigned long format;
        int32_t kind;
        int32_t type;  // 0: none
        const char* version;
    } cases[] = {
        {1000, 1, 8, "&v=4"}, {2000, 16, 9, "&v=0"}, {2000, 256, 10, "&v=13"},
        {2000, 1, 0, ""},     {1000, 16, 0, ""},     {3000, 1, 0, ""},
    };
    for (const Case& c : cases) {
        CBVDBMission m;
        EXPECT_EQ(c.type != 0 ? 1 : 0, r.GetMission(m, c.format, c.kind)) << c.format << "/" << c.kind;
        if (c.type == 0) continue;
        EXPECT_EQ(c.type, m.m_eType);
        EXPECT_EQ("c289", Narrow(m.m_strName));
        EXPECT_NE(std::string::npos, Narrow(m.m_strUrl).find(c.version)) << Narrow(m.m_strUrl);
    }
    CVArray<CBVDBMission> all;
    EXPECT_EQ(1, r.GetMission(all));
    EXPECT_EQ(2, all.GetSize());

    std::string dir = FreshDir("userdat_remove");
    const char* files[] = {"c289.dat", "c289.dat_seg", "c289.dat_svc", "c289.b", "c289.b_seg", "c289.p", "c289.p_svc"};
    for (const char* f : files) WriteFile(dir + f, "x");
    // Removal answers 0 for an empty directory. Kind 16 deletes only the .b files, kind 1 under
    // format 1000 deletes the .dat files, and kind 0 deletes the rest, including .p_svc.
    EXPECT_EQ(0, r.Remove(S(""), 2000, 0));
    EXPECT_EQ(1, r.Remove(S(dir.c_str()), 2000, 16));
    EXPECT_FALSE(FileExists(dir + "c289.b"));
    EXPECT_FALSE(FileExists(dir + "c289.b_seg"));
    EXPECT_TRUE(FileExists(dir + "c289.p"));
    EXPECT_EQ(1, r.Remove(S(dir.c_str()), 1000, 1));
    EXPECT_FALSE(FileExists(dir + "c289.dat"));
    EXPECT_FALSE(FileExists(dir + "c289.dat_svc"));
    EXPECT_TRUE(FileExists(dir + "c289.p_svc"));
    EXPECT_EQ(1, r.Remove(S(dir.c_str()), 2000, 0));
    EXPECT_FALSE(FileExists(dir + "c289.p_svc"));
    CBVDCUserdatRecord unnamed;
    // A record with no file name has nothing to remove and answers 0.
    EXPECT_EQ(0, unnamed.Remove(S(dir.c_str()), 1000, 1));

    CBVDCUserdat list;
    ASSERT_EQ(1, list.Init(S(dir.c_str())));
    ASSERT_EQ(1, list.Add(r));
    ASSERT_EQ(1, list.Add(Record(131, "c131", 1000)));
    WriteFile(dir + "c131.dat", "x");
    // RemoveAt answers 0 for a name not in the list. Removing by id deletes that city's files too,
    // and removing the last record leaves the empty list text in the file.
    EXPECT_EQ(0, list.RemoveAt(S("nothing"), 1));
    EXPECT_EQ(1, list.RemoveAt(131, 1));
    EXPECT_FALSE(FileExists(dir + "c131.dat"));
    EXPECT_EQ(1, list.GetSize());
    EXPECT_EQ(1, list.RemoveAt(S("c289"), 0));
    EXPECT_EQ(std::string("[\r\n]\0", 5), Saved(dir));
}

}  // namespace

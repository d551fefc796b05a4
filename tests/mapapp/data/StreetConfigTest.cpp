// Street configuration loading, search, queries and replacement by a
// download; the Wi-Fi city list and its file; the screen type.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "DataTestSupport.h"
#include "data/BVDCPhone.h"
#include "data/BVDCStreetCfg.h"

using namespace _tamsu_framework;
using datatest::FileExists;
using datatest::FreshDir;
using datatest::Narrow;
using datatest::ReadFile;
using datatest::S;
using datatest::WriteFile;

namespace {

// Five city records, of which the tests expect three to load: 300 has no bounds and 301 gives its
// id as text, so both are skipped while 131, 289 and 257 remain. Bounds are bl, bt, br, bb, with
// the top above the bottom, as Xuhui's 1900 and 1200 show.
const char kStreet[] =
    "{\"fver\":2,\"dver\":17,\"cities\":["
    "{\"i\":131,\"n\":\"Haidian\",\"bl\":100,\"bt\":900,\"br\":600,\"bb\":200},"
    "{\"i\":289,\"n\":\"Xuhui\",\"bl\":1000,\"bt\":1900,\"br\":1600,\"bb\":1200},"
    "{\"i\":300,\"n\":\"no bounds\"},"
    "{\"i\":\"301\",\"n\":\"id as text\",\"bl\":0,\"bt\":1,\"br\":1,\"bb\":0},"
    "{\"i\":257,\"n\":\"Tianhe\",\"bl\":5000,\"bt\":5900,\"br\":5600,\"bb\":5200}]}";

// Init reads DVStreet.cfg from the given directory. Records are looked up by number and by name,
// and the failed lookups show that a name must match exactly, case included.
TEST(StreetConfigTest, LoadsRecordsAndSkipsBrokenOnes) {
    std::string dir = FreshDir("street");
    WriteFile(dir + "DVStreet.cfg", kStreet);
    CBVDCStreetCfg cfg;
    ASSERT_EQ(1, cfg.Init(S(dir.c_str())));
    EXPECT_EQ(2, cfg.GetFileVersion());
    EXPECT_EQ(17, cfg.GetDataVersion());
    ASSERT_EQ(3, cfg.GetSize());
    const CBVDCStreetCfgRecord* r = cfg.GetAt(289);
    ASSERT_NE(nullptr, r);
    EXPECT_EQ("Xuhui", Narrow(r->m_strName));
    EXPECT_EQ(1000, r->m_rcBound.left);
    EXPECT_EQ(1900, r->m_rcBound.top);
    EXPECT_EQ(1600, r->m_rcBound.right);
    EXPECT_EQ(1200, r->m_rcBound.bottom);
    EXPECT_EQ(r, cfg.GetAt(S("Xuhui")));
    EXPECT_EQ(nullptr, cfg.GetAt(300));
    EXPECT_EQ(nullptr, cfg.GetAt(S("xuhui")));

    // Find with empty text returns every record. "HE" matches Tianhe alone, and "he" returns the
    // very same array pointer, so the search ignores case and the result is an array the
    // configuration keeps and hands back again.
    const CVArray<CBVDCStreetCfgRecord>* all = cfg.Find(S(""));
    EXPECT_EQ(3, all->GetSize());
    const CVArray<CBVDCStreetCfgRecord>* found = cfg.Find(S("HE"));
    ASSERT_EQ(1, found->GetSize());
    EXPECT_EQ(257, (*found)[0].m_nId);
    EXPECT_EQ(found, cfg.Find(S("he")));
}

// A record is found only when the rectangle overlaps its bounds with positive area and the level
// is 3 to 20. For example, x 300..400, y 400..500 lies inside Haidian's 100..600, 200..900, while
// a rectangle starting at Haidian's right edge, 600, finds nothing. In found, 0 means none, 2
// means two records, and larger values are the one expected id.
TEST(StreetConfigTest, QueriesOverlapStrictlyAndOnlyAtLevelsThreeToTwenty) {
    std::string dir = FreshDir("street_query");
    WriteFile(dir + "DVStreet.cfg", kStreet);
    CBVDCStreetCfg cfg;
    ASSERT_EQ(1, cfg.Init(S(dir.c_str())));
    struct Case {
        const char* what;
        uint16_t level;
        CVRect rect;
        int found;
    } cases[] = {
        {"inside Haidian", 12, CVRect(300, 500, 400, 400), 131},
        {"over Haidian and Xuhui", 3, CVRect(500, 1300, 1100, 800), 2},
        {"touching Haidian's right edge", 20, CVRect(600, 500, 700, 400), 0},
        {"level 2 inside a city", 2, CVRect(300, 500, 400, 400), 0},
        {"level 21 inside a city", 21, CVRect(300, 500, 400, 400), 0},
        {"nowhere", 12, CVRect(-500, -100, -400, -200), 0},
    };
    for (const Case& c : cases) {
        CVArray<CBVDCStreetCfgRecord*> out;
        int any = cfg.Query(c.level, &c.rect, out);
        // Query answers 1 when it found any record, and IsHasStreet must give the same answer for
        // the same level and rectangle.
        EXPECT_EQ(c.found != 0 ? 1 : 0, any) << c.what;
        EXPECT_EQ(any, cfg.IsHasStreet(c.level, &c.rect)) << c.what;
        if (c.found > 2) {
            ASSERT_EQ(1, out.GetSize()) << c.what;
            EXPECT_EQ(c.found, out[0]->m_nId) << c.what;
        } else if (c.found == 2) {
            EXPECT_EQ(2, out.GetSize()) << c.what;
        }
    }
    CVArray<CBVDCStreetCfgRecord*> out;
    // A null rectangle finds nothing rather than everything.
    EXPECT_EQ(0, cfg.Query(12, nullptr, out));
}

// Each unusable file leaves the list empty and makes Init return 0. A file of one byte is also
// deleted, while the others are kept. A missing file is not an error: Init gives 1 with no
// records.
TEST(StreetConfigTest, FilesThatCannotBeUsed) {
    struct Case {
        const char* what;
        const char* bytes;
        int result;
        bool kept;
    } cases[] = {
        {"one byte: deleted", "{", 0, false},
        {"not JSON", "fver=2", 0, true},
        {"fver as text", "{\"fver\":\"2\",\"dver\":1,\"cities\":[]}", 0, true},
        {"no dver", "{\"fver\":2,\"cities\":[]}", 0, true},
        {"cities not an array", "{\"fver\":2,\"dver\":1,\"cities\":{}}", 0, true},
        {"not UTF-8", "{\"fver\":2,\"dver\":1,\"cities\":[{\"n\":\"\xff\xfe\"}]}", 0, true},
    };
    for (const Case& c : cases) {
        std::string dir = FreshDir("street_bad");
        WriteFile(dir + "DVStreet.cfg", c.bytes);
        CBVDCStreetCfg cfg;
        EXPECT_EQ(c.result, cfg.Init(S(dir.c_str()))) << c.what;
        EXPECT_EQ(0, cfg.GetSize()) << c.what;
        EXPECT_EQ(c.kept, FileExists(dir + "DVStreet.cfg")) << c.what;
    }
    CBVDCStreetCfg cfg;
    EXPECT_EQ(1, cfg.Init(S(FreshDir("street_none").c_str()))) << "absent: an empty list";
    EXPECT_EQ(0, cfg.GetSize());
}

// Update looks for a downloaded DVStreet.cfg_svc beside the file, and none means nothing to do and
// 1. A download that does not load returns 0 and keeps the old file and records, and bytes that
// are not JSON are deleted as well. A download that loads replaces the file byte for byte and
// disappears, and its records and data version take over.
TEST(StreetConfigTest, DownloadReplacesTheFileOnlyWhenItLoads) {
    std::string dir = FreshDir("street_update");
    WriteFile(dir + "DVStreet.cfg", kStreet);
    CBVDCStreetCfg cfg;
    ASSERT_EQ(1, cfg.Init(S(dir.c_str())));
    EXPECT_EQ(1, cfg.Update()) << "no download";

    WriteFile(dir + "DVStreet.cfg_svc", "{\"fver\":\"3\",\"dver\":18,\"cities\":[]}");
    EXPECT_EQ(0, cfg.Update());
    EXPECT_EQ(kStreet, ReadFile(dir + "DVStreet.cfg")) << "the old file stays in use";
    EXPECT_EQ(3, cfg.GetSize());

    WriteFile(dir + "DVStreet.cfg_svc", "x");
    EXPECT_EQ(0, cfg.Update());
    EXPECT_FALSE(FileExists(dir + "DVStreet.cfg_svc"));

    const std::string next =
        "{\"fver\":3,\"dver\":18,\"cities\":[{\"i\":7,\"n\":\"New\",\"bl\":0,\"bt\":10,\"br\":10,\"bb\":0}]}";
    WriteFile(dir + "DVStreet.cfg_svc", next);
    EXPECT_EQ(1, cfg.Update());
    EXPECT_EQ(next, ReadFile(dir + "DVStreet.cfg"));
    EXPECT_FALSE(FileExists(dir + "DVStreet.cfg_svc"));
    EXPECT_EQ(18, cfg.GetDataVersion());
    ASSERT_EQ(1, cfg.GetSize());
    EXPECT_NE(nullptr, cfg.GetAt(7));
}

// The mission for a new download has type 18, and its URL carries the data version held now, 17.
TEST(StreetConfigTest, MissionAsksForTheHeldDataVersion) {
    std::string dir = FreshDir("street_mission");
    WriteFile(dir + "DVStreet.cfg", kStreet);
    CBVDCStreetCfg cfg;
    ASSERT_EQ(1, cfg.Init(S(dir.c_str())));
    CBVDBMission m;
    ASSERT_EQ(1, cfg.GetMission(m));
    EXPECT_EQ(18, m.m_eType);
    EXPECT_EQ("DVStreet", Narrow(m.m_strName));
    const std::string url = Narrow(m.m_strUrl);
    EXPECT_NE(std::string::npos, url.find("/scape/?qt=vcfg&v=17")) << url;
}

// Add answers 1 and then 2 for the two new records, the list's size after each, and 0 for an id
// already held; after RemoveAll the next Add answers 1 again. Each save writes the records as a
// CRLF-separated JSON array through DVWifilog.cfg_tmp, which is gone afterwards.
TEST(WifiLogTest, AddAnswersAndTheFileFormat) {
    std::string dir = FreshDir("wifi");
    CBVDCWifilog log;
    ASSERT_EQ(1, log.Init(S(dir.c_str())));
    EXPECT_EQ(1, log.Add(CBVDCWifilogRecord(131)));
    EXPECT_EQ(0, log.Add(CBVDCWifilogRecord(131)));
    EXPECT_EQ(2, log.Add(CBVDCWifilogRecord(-4)));
    const char expected[] = "[\r\n{\"i\":131},\r\n{\"i\":-4}\r\n]";
    // The zero byte at the end of the file is the literal's terminator.
    EXPECT_EQ(std::string(expected, sizeof expected), ReadFile(dir + "DVWifilog.cfg"));
    EXPECT_FALSE(FileExists(dir + "DVWifilog.cfg_tmp"));

    // A second log reads the file back, so the duplicate check also covers records loaded from
    // disk.
    CBVDCWifilog again;
    ASSERT_EQ(1, again.Init(S(dir.c_str())));
    EXPECT_EQ(2, again.GetSize());
    EXPECT_EQ(0, again.Add(CBVDCWifilogRecord(-4)));
    EXPECT_EQ(1, again.RemoveAll());
    const char empty[] = "[\r\n\r\n]";
    EXPECT_EQ(std::string(empty, sizeof empty), ReadFile(dir + "DVWifilog.cfg"));
    EXPECT_EQ(1, again.Add(CBVDCWifilogRecord(5)));
}

// A file that is not a whole JSON array fails to load and is deleted. Of the four elements written
// next, {"x":4}, 7 and the text "5" are dropped and {"i":3} is kept.
TEST(WifiLogTest, DamagedOrUnwritableFiles) {
    std::string dir = FreshDir("wifi_bad");
    WriteFile(dir + "DVWifilog.cfg", "[");
    CBVDCWifilog log;
    EXPECT_EQ(0, log.Init(S(dir.c_str())));
    EXPECT_FALSE(FileExists(dir + "DVWifilog.cfg"));

    WriteFile(dir + "DVWifilog.cfg", "[{\"i\":3},{\"x\":4},7,{\"i\":\"5\"}]");
    ASSERT_EQ(1, log.Init(S(dir.c_str())));
    EXPECT_EQ(1, log.GetSize()) << "only elements with a number \"i\"";

    // A save that cannot write leaves the old file and the list as they were.
    const std::string before = ReadFile(dir + "DVWifilog.cfg");
    // A directory at the temporary path makes the save fail.
    ASSERT_EQ(0, mkdir((dir + "DVWifilog.cfg_tmp").c_str(), 0700));
    EXPECT_EQ(0, log.Add(CBVDCWifilogRecord(9)));
    EXPECT_EQ(1, log.GetSize());
    EXPECT_EQ(before, ReadFile(dir + "DVWifilog.cfg"));
}

// The screen type is held per process, not per object. Setting it answers 1, and the test sets it
// back to 1 for later tests.
TEST(PhoneTest, ScreenTypeIsOneProcessWideValue) {
    EXPECT_EQ(1, CBVDCPhone::SetScreenType(2));
    EXPECT_EQ(2, CBVDCPhone::GetScreenType());
    CBVDCPhone::SetScreenType(1);
    EXPECT_EQ(1, CBVDCPhone::GetScreenType());
}

}  // namespace

// Data version table: the file text, loading, the three version-check
// answers and the style match test.
#include <gtest/gtest.h>

#include <cstring>

#include "DataTestSupport.h"
#include "data/BVDCVersion.h"

using namespace _tamsu_framework;
using datatest::FileExists;
using datatest::FreshDir;
using datatest::Narrow;
using datatest::ReadFile;
using datatest::S;
using datatest::WriteFile;

namespace {

// Every key carries the number of its value slot plus one, so this text pins both the key name of
// each slot and the order Save writes them in, which is not slot order: slot 6, "h", comes last.
const char kNumbered[] =
    "{\"d\":1,\"didm\":2,\"bak\":3,\"lab\":4,\"note\":5,\"maps\":11,\"itss\":12,\"doms\":13,\"idms\":15,\"stc\":8,"
    "\"stg\":9,\"std\":10,\"c\":6,\"v_rsc\":14,\"navdaymstyle\":16,\"navdayistyle\":17,\"navdaysstyle\":18,"
    "\"navnightmstyle\":19,\"navnightistyle\":20,\"navnightsstyle\":21,\"h\":7}";

// The length is passed explicitly, so the body needs no terminating NUL and may be cut anywhere,
// as the truncated case does.
int Parse(CBVDCVersion& v, const std::string& body, CVArray<CBVDCUserdatElement>& elements) {
    return v.RstParse(body.data(), static_cast<unsigned>(body.size()), elements);
}

// The answer is result.error, then a content object, then any extra top-level members such as
// "extend" appended after content.
std::string MapAnswer(const std::string& content, const std::string& extra = "", int error = 0) {
    return "{\"result\":{\"error\":" + std::to_string(error) + "},\"content\":{" + content + "}" + extra + "}";
}

// The five content members a map answer must carry; "v_dat" is not among them and reads as 0 when
// absent.
const char kRequired[] = "\"v_msty\":11,\"v_isty\":12,\"v_ssty\":13,\"v_cdx\":6,\"v_hot\":7";

TEST(VersionTableTest, SavesEveryKeyInOrderAndLoadsItBack) {
    std::string dir = FreshDir("version_save");
    CBVDCVersion v;
    ASSERT_EQ(1, v.Init(S(dir.c_str())));  // absent: the defaults are saved
    for (int i = 0; i < EBVDC_VER_COUNT; ++i) v.m_local.m_values[i] = i + 1;
    ASSERT_EQ(1, v.Save());
    // Save writes the JSON followed by one NUL byte, which the expected text includes.
    EXPECT_EQ(std::string(kNumbered) + std::string(1, '\0'), ReadFile(dir + "DVVersion.cfg"));

    CBVDCVersion back;
    ASSERT_EQ(1, back.Init(S(dir.c_str())));
    for (int i = 0; i < EBVDC_VER_COUNT; ++i) EXPECT_EQ(i + 1, back.m_local.m_values[i]) << i;
    // After a load, the map group of the server side already equals the local one.
    EXPECT_TRUE(back.m_server.EqualsGroupA(back.m_local));
    EXPECT_EQ(0, back.m_server.m_values[EBVDC_VER_STREET_CONFIG]);  // group B waits for its check
    EXPECT_EQ(0, back.m_server.m_values[EBVDC_VER_IDM_STYLE]);

    CBVDCVersion fresh;
    std::string empty = FreshDir("version_default");
    ASSERT_EQ(1, fresh.Init(S(empty.c_str())));
    std::string text = ReadFile(empty + "DVVersion.cfg");
    // A fresh default file holds 0 in every slot, in the same key order, and ends with the NUL
    // byte too.
    EXPECT_EQ(0, text.back());
    EXPECT_EQ(0u, text.find("{\"d\":0,\"didm\":0,"));
    EXPECT_NE(std::string::npos, text.find(",\"h\":0}"));
}

TEST(VersionTableTest, UnusableFilesAnswerZero) {
    struct Case {
        const char* what;
        const char* bytes;
        bool kept;
    } cases[] = {{"one byte", "{", false}, {"not JSON", "xyz", true}, {"an array", "[1]", true}};
    // Init returns 0 for each unusable file; only the one-byte file is removed, while text that is
    // not a JSON object stays on disk.
    for (const Case& c : cases) {
        std::string dir = FreshDir("version_bad");
        WriteFile(dir + "DVVersion.cfg", c.bytes);
        CBVDCVersion v;
        EXPECT_EQ(0, v.Init(S(dir.c_str()))) << c.what;
        EXPECT_EQ(c.kept, FileExists(dir + "DVVersion.cfg")) << c.what;
    }
}

TEST(VersionTableTest, MapCheckFillsTheServerSideOrChangesNothing) {
    CBVDCVersion v;
    CVArray<CBVDCUserdatElement> elements;
    // Seeded with 99 so the failing answers below can be seen to leave the server side untouched.
    v.m_server.m_values[EBVDC_VER_MAP_DATA] = 99;
    struct Bad {
        const char* what;
        std::string body;
    } bad[] = {
        {"no v_hot", MapAnswer("\"v_msty\":11,\"v_isty\":12,\"v_ssty\":13,\"v_cdx\":6")},
        {"v_hot as text", MapAnswer("\"v_msty\":11,\"v_isty\":12,\"v_ssty\":13,\"v_cdx\":6,\"v_hot\":\"7\"")},
        {"error 1", MapAnswer(kRequired, "", 1)},
        {"no result", "{\"content\":{" + std::string(kRequired) + "}}"},
        {"empty", ""},
        {"truncated", MapAnswer(kRequired).substr(0, 30)},
    };
    for (const Bad& b : bad) {
        EXPECT_EQ(-1, Parse(v, b.body, elements)) << b.what;
        EXPECT_EQ(99, v.m_server.m_values[EBVDC_VER_MAP_DATA]) << b.what;
        EXPECT_EQ(0, elements.GetSize()) << b.what;
    }
    // Four entries: a full one for 131; one whose cityid is text and a bare number, both skipped;
    // and 257 with only its cityid, which takes default values.
    const std::string extend =
        ",\"extend\":[{\"cityid\":131,\"ver\":5,\"size\":900,\"bakver\":3,\"baksize\":300,\"labver\":4,"
        "\"labsize\":200},{\"cityid\":\"289\",\"ver\":1},7,{\"cityid\":257}]";
    ASSERT_EQ(0, Parse(v, MapAnswer(std::string(kRequired) + ",\"v_rsc\":14,\"v_date\":-5", extend), elements));
    EXPECT_EQ(0, v.m_server.m_values[EBVDC_VER_MAP_DATA]);  // no "v_dat"
    EXPECT_EQ(11, v.m_server.m_values[EBVDC_VER_MAP_STYLE]);
    EXPECT_EQ(14, v.m_server.m_values[EBVDC_VER_RESOURCE]);
    EXPECT_EQ(7, v.m_server.m_values[EBVDC_VER_HOT_CITY]);
    EXPECT_EQ(0u, v.m_server.m_nDate);  // a negative date is taken as 0
    ASSERT_EQ(2, elements.GetSize());
    EXPECT_EQ(131, elements[0].m_nId);
    EXPECT_EQ(5, elements[0].m_nVersion);
    EXPECT_EQ(900, elements[0].m_nSize);
    EXPECT_EQ(300, elements[0].m_nBakSize);
    EXPECT_EQ(4, elements[0].m_nLabVersion);
    EXPECT_EQ(257, elements[1].m_nId);
    EXPECT_EQ(0, elements[1].m_nVersion);  // from the defaults, not the entry before
    EXPECT_EQ(-1, elements[1].m_nSize);
    EXPECT_EQ(-1, elements[1].m_nBakSize);

    // The date must fit in 32 unsigned bits: 4294967295 is kept, while one more, or 1e300, reads
    // as 0, and the parse still returns 0.
    struct Date {
        const char* text;
        uint32_t value;
    } dates[] = {{"20140301", 20140301u}, {"4294967295", 4294967295u}, {"4294967296", 0}, {"1e300", 0}};
    for (const Date& d : dates) {
        ASSERT_EQ(0, Parse(v, MapAnswer(std::string(kRequired) + ",\"v_date\":" + d.text), elements));
        EXPECT_EQ(d.value, v.m_server.m_nDate) << d.text;
    }
}

// Indoor answers need both "v_dat" and "v_idsty", and street answers need all of "cver", "rver"
// and "ssd"; a partial one returns -1 and sets nothing.
TEST(VersionTableTest, IndoorAndStreetChecksSetTheirOwnValues) {
    CBVDCVersion v;
    CVArray<CBVDCUserdatElement> elements;
    const std::string indoorBad = MapAnswer("\"v_dat\":3");
    EXPECT_EQ(-1, v.IDMRstParse(indoorBad.data(), static_cast<unsigned>(indoorBad.size()), elements));
    const std::string indoor = MapAnswer("\"v_dat\":3,\"v_idsty\":4");
    EXPECT_EQ(0, v.IDMRstParse(indoor.data(), static_cast<unsigned>(indoor.size()), elements));
    EXPECT_EQ(3, v.m_server.m_values[EBVDC_VER_IDM_DATA]);
    EXPECT_EQ(4, v.m_server.m_values[EBVDC_VER_IDM_STYLE]);
    // An indoor answer leaves the map data value alone.
    EXPECT_EQ(0, v.m_server.m_values[EBVDC_VER_MAP_DATA]);
    const std::string streetBad = MapAnswer("\"cver\":1,\"rver\":2");
    EXPECT_EQ(-1, v.StreetVerRstParse(streetBad.data(), static_cast<unsigned>(streetBad.size())));
    EXPECT_EQ(0, v.m_server.m_values[EBVDC_VER_STREET_CONFIG]);
    const std::string street = MapAnswer("\"cver\":1,\"rver\":2,\"ssd\":3");
    EXPECT_EQ(0, v.StreetVerRstParse(street.data(), static_cast<unsigned>(street.size())));
    EXPECT_EQ(1, v.m_server.m_values[EBVDC_VER_STREET_CONFIG]);
    EXPECT_EQ(2, v.m_server.m_values[EBVDC_VER_STREET_GRID]);
    EXPECT_EQ(3, v.m_server.m_values[EBVDC_VER_STREET_DATA]);
}

TEST(VersionTableTest, MissionsAndStyleMatch) {
    CBVDCVersion v;
    CBVDBMission m;
    // The mission URL carries the vVer query and the first argument's city list; the kinds are 1
    // for map, 15 for indoor and 20 for street, all under the same name.
    ASSERT_EQ(1, v.GetMission(m, S("1,131"), S("4,5"), S("9"), S("13")));
    EXPECT_EQ(1, m.m_eType);
    EXPECT_EQ("DVVersion", Narrow(m.m_strName));
    EXPECT_NE(std::string::npos, Narrow(m.m_strUrl).find("?qt=vVer")) << Narrow(m.m_strUrl);
    EXPECT_NE(std::string::npos, Narrow(m.m_strUrl).find("1,131")) << Narrow(m.m_strUrl);
    ASSERT_EQ(1, v.GetIDMMission(m));
    EXPECT_EQ(15, m.m_eType);
    EXPECT_EQ("DVVersion", Narrow(m.m_strName));
    ASSERT_EQ(1, v.GetStreetVerMission(m));
    EXPECT_EQ(20, m.m_eType);
    EXPECT_EQ("DVVersion", Narrow(m.m_strName));

    // IsMatch returns 1 when both style and resource equal the local values, and with 1000 as
    // first argument it returns 1 even for 9 and 9; with 2000, one difference gives 0.
    v.m_local.m_values[EBVDC_VER_MAP_STYLE] = 5;
    v.m_local.m_values[EBVDC_VER_RESOURCE] = 7;
    EXPECT_EQ(1, v.IsMatch(1000, 9, 9));
    EXPECT_EQ(1, v.IsMatch(2000, 5, 7));
    EXPECT_EQ(0, v.IsMatch(2000, 6, 7));
    EXPECT_EQ(0, v.IsMatch(2000, 5, 8));
}

}  // namespace

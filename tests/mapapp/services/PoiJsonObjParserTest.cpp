// The place search's answer parsers, each answer given as UTF-8 JSON text
// converted to code page 0 as the search front hands it over.
#include <gtest/gtest.h>

#include <string>

#include "com/util/spatial/ComplexPt.h"
#include "services/search/PoiJsonObjParser.h"
#include "SearchTestSupport.h"
#include "vos/VCMMap.h"
#include "vos/VMem.h"

using namespace _tamsu_framework;
using _tamsu_vi::cJSON;
using _tamsu_vi::CVBundle;
using _tamsu_vi::CVString;

namespace {

using searchtest::Answer;
using searchtest::Narrow;

class PoiJsonObjParserTest : public ::testing::Test {
protected:
    // Runs the map library's global setup once for the suite, before any test builds a CVString or
    // converts text through CVCMMap.
    static void SetUpTestSuite() { _tamsu_vi::CVCMMap::GlobalInit(); }
    // Result bundle for one test; gtest builds a new fixture object per test, so it starts empty
    // each time, and steps that need a clean bundle use a local one.
    CVBundle out;
};

// ParsePoiListRst needs a "result" object, and with op_addr 1 it also needs an "addrs" list;
// "count" counts every content element while the stored list keeps object elements only.
TEST_F(PoiJsonObjParserTest, PoiListSucceedsAsItsMembersAllow) {
    struct Case {
        const char* json;
        int answer;
        int count;
    };
    // Each case gives the expected return and the expected "count", where -1 skips the count check
    // for the failing parses. For example, the fifth case has three content elements, one of them
    // the number 3, so count is 3.
    const Case cases[] = {
        {R"({"result":{"op_addr":0},"content":[]})", 1, 0},
        {R"({"result":{"op_addr":1},"addrs":[{"addr":"A","precise":1}]})", 1, 0},
        {R"({"result":{"op_addr":1}})", 0, -1},
        {R"({"result":{"op_addr":0}})", 1, 0},
        {R"({"result":{},"content":[{"name":"x"},3,{"name":"y"}]})", 1, 3},
        {R"({"content":[]})", 0, -1},
    };
    for (const Case& c : cases) {
        // A fresh bundle per case keeps keys left by one case from being read by the next.
        CVBundle b;
        Answer a(c.json);
        EXPECT_EQ(c.answer, CPoiJsonObjParser::ParsePoiListRst(a.get(), b)) << c.json;
        if (c.count >= 0) {
            EXPECT_EQ(c.count, b.GetInt(CVString("count"))) << c.json;
        }
    }
    // One answer with both "addrs" and "content": addrinfo's address comes from the first addrs
    // entry, and "pois" is checked apart from "count", which for this content would be 3.
    Answer a(R"({"result":{"op_addr":1},"addrs":[{"addr":"A","precise":1}],"content":[{"name":"x"},3,{"name":"y"}]})");
    ASSERT_EQ(1, CPoiJsonObjParser::ParsePoiListRst(a.get(), out));
    ASSERT_NE(nullptr, out.GetBundle(CVString("addrinfo")));
    EXPECT_EQ("A", Narrow(out.GetBundle(CVString("addrinfo"))->GetString(CVString("address"))));
    ASSERT_NE(nullptr, out.GetBundleArray(CVString("pois")));
    EXPECT_EQ(2, out.GetBundleArray(CVString("pois"))->GetSize()) << "object elements only";
}

// Without "psrs", the suggest_query list fills both the py_correct and the suggest_query bundles;
// num counts both entries, including the one whose query is the number 5.
TEST_F(PoiJsonObjParserTest, SuggestionsStandInForAMissingCorrection) {
    Answer a(R"({"result":{},"suggest_query":[{"query":"q1"},{"query":5}]})");
    ASSERT_EQ(1, CPoiJsonObjParser::ParsePoiListRst(a.get(), out));
    for (const char* key : {"py_correct", "suggest_query"}) {
        const CVBundle* b = out.GetBundle(CVString(key));
        ASSERT_NE(nullptr, b) << key;
        EXPECT_EQ(2, b->GetInt(CVString("num"))) << key;
        const auto* result = b->GetStringArray(CVString("result"));
        ASSERT_NE(nullptr, result) << key;
        ASSERT_EQ(1, result->GetSize()) << "a query that is not a text is left out";
        EXPECT_EQ("q1", Narrow(&result->GetData()[0]));
    }
    CVBundle corrected;
    // With "psrs" present, py_correct is built from SENum and SEResult (num 1, result "c") instead
    // of from the suggestions.
    Answer b(R"({"result":{},"psrs":{"SENum":1,"SEResult":["c"]},"suggest_query":[{"query":"q1"}]})");
    ASSERT_EQ(1, CPoiJsonObjParser::ParsePoiListRst(b.get(), corrected));
    EXPECT_EQ(1, corrected.GetBundle(CVString("py_correct"))->GetInt(CVString("num")));
    EXPECT_EQ("c",
              Narrow(&corrected.GetBundle(CVString("py_correct"))->GetStringArray(CVString("result"))->GetData()[0]));
}

// GetPoiContentFromJson maps one place object: dis becomes distance, detail a bool, show is copied
// as a bundle, and the ext fields land in a "place" bundle where a numeric flag such as
// groupon_flag 2 is stored as the text "2" and book_info is copied with its nesting.
TEST_F(PoiJsonObjParserTest, PoiRecordFields) {
    // A 100-digit phone number, longer than the parser keeps for tel.
    const std::string tel(100, '7');
    Answer a(R"({"name":"n","dis":12,"tel":")" + tel + R"(","poiType":9,"detail":1,"show":{"image":1},)" +
             R"("ext":{"src_name":"s","detail_info":{"price":"","tag":"t","groupon_flag":2,)" +
             R"("book_info":{"tel":{"title":"T"}}}}})");
    ASSERT_EQ(1, CPoiJsonObjParser::GetPoiContentFromJson(a.get(), out));
    EXPECT_EQ(12, out.GetInt(CVString("distance")));
    EXPECT_EQ(79u, Narrow(out.GetString(CVString("tel"))).size()) << "tel cut at 79 bytes";
    EXPECT_EQ(0, out.GetInt(CVString("type"))) << "poiType 9 is not a known type";
    EXPECT_EQ(1, out.GetBool(CVString("detail")));
    EXPECT_EQ(1, out.GetBundle(CVString("show"))->GetInt(CVString("image")));
    const CVBundle* place = out.GetBundle(CVString("place"));
    ASSERT_NE(nullptr, place);
    EXPECT_EQ("s", Narrow(place->GetString(CVString("src_name"))));
    EXPECT_EQ("0", Narrow(place->GetString(CVString("premium_flag")))) << "a missing flag reads 0";
    EXPECT_EQ("2", Narrow(place->GetString(CVString("groupon_flag"))));
    EXPECT_EQ("t", Narrow(place->GetString(CVString("tag"))));
    EXPECT_FALSE(place->ContainsKey(CVString("price"))) << "empty texts are left out";
    EXPECT_EQ(
        "T", Narrow(place->GetBundle(CVString("book_info"))->GetBundle(CVString("tel"))->GetString(CVString("title"))));
    // A JSON array instead of an object makes the parse return 0.
    Answer notObject("[1]");
    EXPECT_EQ(0, CPoiJsonObjParser::GetPoiContentFromJson(notObject.get(), out));
}

// With a "center" holding a "poi" list the nearby parse succeeds and stores center_points even for
// an empty content list; without one it returns 0, yet count and total are already written, so a
// caller must not read the bundle as untouched after a 0.
TEST_F(PoiJsonObjParserTest, NearbyNeedsItsCentre) {
    Answer with(R"({"result":{},"content":[],"center":{"poi":[{"name":"c"}]}})");
    ASSERT_EQ(1, CPoiJsonObjParser::ParseCircumSearchRst(with.get(), out));
    EXPECT_EQ(0, out.GetInt(CVString("count")));
    ASSERT_NE(nullptr, out.GetBundleArray(CVString("center_points")));
    CVBundle without;
    Answer a(R"({"result":{"total":2},"content":[{"name":"x"}]})");
    EXPECT_EQ(0, CPoiJsonObjParser::ParseCircumSearchRst(a.get(), without));
    EXPECT_EQ(1, without.GetInt(CVString("count"))) << "filled before it fails";
    EXPECT_EQ(2, without.GetInt(CVString("total")));
}

// The level follows city_type: type 2 with no level gives 12, type 0 with level 0 gives 4, type 3
// keeps the given level 15, and type 7 leaves 0.
TEST_F(PoiJsonObjParserTest, CityQueryLevelFollowsTheCityType) {
    const struct {
        const char* json;
        int level;
    } cases[] = {
        {R"({"content":{"city_type":2}})", 12},
        {R"({"content":{"city_type":0,"level":0}})", 4},
        {R"({"content":{"city_type":3,"level":15}})", 15},
        {R"({"content":{"city_type":7}})", 0},
    };
    for (const auto& c : cases) {
        CVBundle b;
        Answer a(c.json);
        ASSERT_EQ(1, CPoiJsonObjParser::ParseCityQueryRst(a.get(), b)) << c.json;
        EXPECT_EQ(c.level, b.GetInt(CVString("level"))) << c.json;
    }
    // An answer without "content" makes the city query parse return 0.
    Answer none(R"({"result":{}})");
    EXPECT_EQ(0, CPoiJsonObjParser::ParseCityQueryRst(none.get(), out));
}

// With one start entry and two end entries, have_stprio is set, st_count is 1, en_count is 2, the
// end entries go to endcitys and have_enprio stays false.
TEST_F(PoiJsonObjParserTest, OneStartPointHasPriority) {
    Answer a(R"({"result":{"city_list":[0,1],"prio_flag":[0,0],"s_wd":"a"},)"
             R"("content":{"start":[{"uid":"u","name":"s"}],"end":[{"code":1,"name":"c1"},{"code":2,"name":"c2"}]}})");
    ASSERT_EQ(1, CPoiJsonObjParser::ParseRouteAddrRst(a.get(), out));
    const CVBundle* info = out.GetBundle(CVString("address_info"));
    ASSERT_NE(nullptr, info);
    EXPECT_EQ(1, info->GetBool(CVString("have_stprio")));
    EXPECT_EQ(1, info->GetInt(CVString("st_count")));
    EXPECT_EQ(2, info->GetInt(CVString("en_count")));
    ASSERT_NE(nullptr, info->GetBundleArray(CVString("endcitys")));
    EXPECT_EQ(0, info->GetBool(CVString("have_enprio")));
}

// content[0] must be a text "x,y" split at the comma and content[1] a text level; a space
// separator, a numeric level, a missing level or a numeric point make the parse return 0. The
// second case's 23-digit x reads as 1234567890123456789 while y is still 4.
TEST_F(PoiJsonObjParserTest, SpecialQueryReadsItsPointText) {
    const struct {
        const char* json;
        int answer;
        double x, y;
    } cases[] = {
        {R"({"content":["1.5,2.5","11"]})", 1, 1.5, 2.5},
        {R"({"content":["12345678901234567890123,4","11"]})", 1, 1234567890123456789.0, 4},
        {R"({"content":["1.5 2.5","11"]})", 0, 0, 0},
        {R"({"content":["1.5,2.5",11]})", 0, 0, 0},
        {R"({"content":["1.5,2.5"]})", 0, 0, 0},
        {R"({"content":[1,"11"]})", 0, 0, 0},
    };
    for (const auto& c : cases) {
        CVBundle b;
        Answer a(c.json);
        ASSERT_EQ(c.answer, CPoiJsonObjParser::ParseEspecialQueryRst(a.get(), b)) << c.json;
        if (c.answer == 0) continue;
        EXPECT_EQ(c.x, b.GetDouble(CVString("x"))) << "at most 19 characters of x: " << c.json;
        EXPECT_EQ(c.y, b.GetDouble(CVString("y")));
        EXPECT_EQ(11, b.GetInt(CVString("level")));
    }
}

// The geo text is built by CComplexPt from one point so it is in the form the parser decodes; the
// expected x and y are the point's coordinates divided by 100 with the fraction dropped toward
// zero: 1295987 gives 12959 and -48249 gives -482.
TEST_F(PoiJsonObjParserTest, DistrictTakesTheFirstPointAndTheCitysLevel) {
    _tamsu_vi::_VPoint p;
    p.x = 1295987;
    p.y = -48249;
    CComplexPt shape(p);
    CVString geo;
    ASSERT_GT(shape.ComplexPtToJson(&geo), 0);
    std::string geoText = Narrow(&geo);
    // The level is read from current_city, not from the content entry.
    Answer a(R"({"result":{},"current_city":{"level":13},"content":[{"geo":")" + geoText + R"("}]})");
    ASSERT_EQ(1, CPoiJsonObjParser::ParseDistrictRst(a.get(), out));
    EXPECT_EQ(12959.0, out.GetDouble(CVString("x")));
    EXPECT_EQ(-482.0, out.GetDouble(CVString("y")));
    EXPECT_EQ(13, out.GetInt(CVString("level")));
    // A content entry without "geo" makes the district parse return 0.
    CVBundle noGeo;
    Answer b(R"({"result":{},"content":[{"name":"x"}]})");
    EXPECT_EQ(0, CPoiJsonObjParser::ParseDistrictRst(b.get(), noGeo));
}

// A text tileid "15_100_200" is split at "_" into level 15, indexX 100 and indexY 200. Of the four
// tiles here, the numeric id 5 and "1_2" are dropped, and the last tile's empty uids list leaves
// it without a "data" array.
TEST_F(PoiJsonObjParserTest, BackgroundTilesAndTheirAbandonment) {
    Answer a(R"({"result":{"count":2,"error":0,"wd":"k"},"content":[)"
             R"({"tileid":"15_100_200","uids":[{"x":1,"y":2,"uid":"u","ext":{"src_name":"s","detail_info":{}}}]},)"
             R"({"tileid":5},{"tileid":"1_2"},)"
             R"({"tileid":"15_101_200","uids":[]}]})");
    ASSERT_EQ(1, CPoiJsonObjParser::ParsePoiBkgDataRst(a.get(), out));
    const auto* tiles = out.GetBundleArray(CVString("dataelem"));
    ASSERT_NE(nullptr, tiles);
    ASSERT_EQ(2, tiles->GetSize()) << "tiles without a text id or two \"_\" are skipped";
    const CVBundle& first = tiles->GetData()[0];
    EXPECT_EQ(15, first.GetInt(CVString("level")));
    EXPECT_EQ(100, first.GetInt(CVString("indexX")));
    EXPECT_EQ(200, first.GetInt(CVString("indexY")));
    const auto* data = first.GetBundleArray(CVString("data"));
    ASSERT_NE(nullptr, data);
    // The place bundle of a background entry also reads "0" for its missing premium_flag, as in
    // GetPoiContentFromJson.
    EXPECT_EQ("0", Narrow(data->GetData()[0].GetBundle(CVString("place"))->GetString(CVString("premium_flag"))));
    EXPECT_EQ(nullptr, tiles->GetData()[1].GetBundleArray(CVString("data")));

    // With error 1 in result, count, error and the keyword from "wd" are still copied but no tile
    // is read, even though content holds two tiles.
    CVBundle abandoned;
    Answer b(
        R"({"result":{"count":2,"error":1,"wd":"k"},"content":[{"tileid":"1_2_3","uids":[]},{"tileid":"1_2_4"}]})");
    ASSERT_EQ(1, CPoiJsonObjParser::ParsePoiBkgDataRst(b.get(), abandoned));
    EXPECT_EQ(2, abandoned.GetInt(CVString("count")));
    EXPECT_EQ(1, abandoned.GetInt(CVString("error")));
    EXPECT_EQ("k", Narrow(abandoned.GetString(CVString("keyword"))));
    EXPECT_FALSE(abandoned.ContainsKey(CVString("dataelem")));
}

// ParseCityList counts object entries only, so the text "x" is not counted and count is 1;
// ParseAreaSearchRst copies "from" and, with no "wd", sets no keyword.
TEST_F(PoiJsonObjParserTest, CityListAndAreaAnswers) {
    Answer list(R"({"result":{"current_null":1},"content":[{"code":1,"name":"a","num":3},"x"]})");
    ASSERT_EQ(1, CPoiJsonObjParser::ParseCityList(list.get(), out));
    EXPECT_EQ(1, out.GetBool(CVString("current_null")));
    EXPECT_EQ(1, out.GetInt(CVString("count")));
    CVBundle area;
    Answer a(R"({"result":{"from":"f","op_addr":0},"content":[]})");
    ASSERT_EQ(1, CPoiJsonObjParser::ParseAreaSearchRst(a.get(), area));
    EXPECT_EQ("f", Narrow(area.GetString(CVString("from"))));
    EXPECT_EQ(0, area.GetInt(CVString("count")));
    EXPECT_FALSE(area.ContainsKey(CVString("keyword")));
}

}  // namespace

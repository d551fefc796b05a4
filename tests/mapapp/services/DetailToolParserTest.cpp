// The answer parsers of the detail, suggestion and tool searches, each answer
// given as UTF-8 JSON text converted to code page 0 as the search front
// hands it over.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "SearchTestSupport.h"
#include "services/search/CommonToolJsonPharser.h"
#include "services/search/DetailJsonObjParser.h"
#include "services/search/SugSearchJsonObjParser.h"
#include "vos/VCMMap.h"

using namespace _tamsu_framework;
using _tamsu_vi::CVBundle;
using _tamsu_vi::CVString;

namespace {

using searchtest::Answer;
using searchtest::Narrow;

// Converts a UTF-8 literal to CVString so expected texts can be compared with what the parsers
// store. The length comes from strlen, so the text must end with a 0 byte.
CVString Utf8(const char* text) {
    return _tamsu_vi::CVCMMap::Utf8ToUnicode(text, static_cast<unsigned>(std::strlen(text)));
}

class DetailToolParserTest : public ::testing::Test {
protected:
    // CVCMMap is initialised once for the whole suite, before any test converts text.
    static void SetUpTestSuite() { _tamsu_vi::CVCMMap::GlobalInit(); }
};

TEST_F(DetailToolParserTest, PoiDetailBaseInfoAndBusLines) {
    CVBundle out;
    Answer noLines(R"({"poiType":1,"name":"stop"})");
    // A poiType of 1 with no "blinfo" is refused with 0.
    EXPECT_EQ(0, CDetailJsonObjParser::ParsePoiDetail(noLines.get(), out)) << "a bus stop needs its lines";
    // A null JSON node is refused the same way.
    EXPECT_EQ(0, CDetailJsonObjParser::ParsePoiDetail(nullptr, out));

    // The answer exercises the cleanups: the address "0101;0101;0102" keeps its repeated part
    // once, the 100-digit phone number is cut, the blinfo entry "a;a" reads "a", and the plain
    // number 7 in blinfo is skipped.
    Answer a(R"({"poiType":3,"city_id":131,"uid":"u","addr":"0101;0101;0102","tel":")" + std::string(100, '9') +
             R"(","blinfo":[{"addr":"a;a","name":"L1","uid":"l","rt_info":{"next_vehicle":{"remain_time":60}}},7],
               "ext":{"src_name":"dt_stop","line_info":[{"line_name":"1","first_time":"5:00"}],
                      "around_info":[[{"exit_name":"A","exit_round":"r"}],{"exit_name":"B"},{"title":"t"}]}})");
    CVBundle detail;
    ASSERT_EQ(1, CDetailJsonObjParser::ParsePoiDetail(a.get(), detail));
    const CVBundle* base = detail.GetBundle(CVString("baseinfo"));
    ASSERT_NE(nullptr, base);
    EXPECT_EQ(3, base->GetInt(CVString("type")));
    EXPECT_EQ(131, base->GetInt(CVString("cityid")));
    EXPECT_EQ("0101;0102", Narrow(base->GetString(CVString("address"))));
    // The 100 digits are cut to 79 units.
    EXPECT_EQ(79, base->GetString(CVString("tel"))->GetLength());
    const auto* lines = base->GetBundleArray(CVString("buslines"));
    ASSERT_NE(nullptr, lines);
    // Only the object entry of "blinfo" is kept; the number 7 is not.
    ASSERT_EQ(1, lines->GetSize());
    EXPECT_EQ("a", Narrow((*lines)[0].GetString(CVString("addr"))));
    EXPECT_EQ(60, (*lines)[0]
                      .GetBundle(CVString("rt_info"))
                      ->GetBundle(CVString("next_vehicle"))
                      ->GetInt(CVString("remain_time")));

    const CVBundle* deep = detail.GetBundle(CVString("deepdetail"));
    ASSERT_NE(nullptr, deep);
    // src_name "dt_stop" gives the deep detail type 5, with line_info under "lines" and first_time
    // renamed "firsttime".
    EXPECT_EQ(5, deep->GetInt(CVString("type")));
    ASSERT_NE(nullptr, deep->GetBundleArray(CVString("lines")));
    EXPECT_EQ("5:00", Narrow((*deep->GetBundleArray(CVString("lines")))[0].GetString(CVString("firsttime"))));
    const auto* around = deep->GetBundleArray(CVString("aroundinfos"));
    ASSERT_NE(nullptr, around);
    // In around_info, the nested array's first object takes a slot and the object B takes the
    // next. The entry holding only a title is dropped.
    ASSERT_EQ(2, around->GetSize()) << "nested entries in place, others skipped";
    EXPECT_EQ("A", Narrow((*around)[0].GetString(CVString("exitname"))));
    EXPECT_EQ("r", Narrow((*around)[0].GetString(CVString("exitround"))));
    EXPECT_EQ("B", Narrow((*around)[1].GetString(CVString("exitname"))));
    EXPECT_FALSE(deep->ContainsKey(CVString("housearos")));
}

// Each ext is wrapped into a poiType 0 answer, and its src_name picks the deep detail type and the
// keys that appear. "ctrip_hotel" gives 0 with "housearos" and "place" but none of the stop or
// listing keys. "dianping" gives 2 with "detailinfos". A missing or unknown src_name gives -1.
TEST_F(DetailToolParserTest, PoiDetailExtensionByKind) {
    struct Case {
        const char* ext;
        int type;
        std::vector<const char*> present;
        std::vector<const char*> absent;
    };
    // The third case shows that even an empty "pic" array yields "piclinks".
    const Case cases[] = {
        {R"({"src_name":"ctrip_hotel","around_info":[{"title":"t","info":"i"}],"detail_info":{"price":"9"}})",
         0,
         {"housearos", "place"},
         {"aroundinfos", "lines", "detailinfos"}},
        {R"({"src_name":"dianping","detail_info":[{"title":"t","info":"i"}]})", 2, {"detailinfos"}, {"place"}},
        {R"({"detail_info":{"price":"9"},"pic":[]})", -1, {"piclinks"}, {"place"}},
        {R"({"src_name":"x","title_link":[{"title":"t","link":"l"}]})", -1, {"titlelinks"}, {"place"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ext);
        Answer a(std::string(R"({"poiType":0,"ext":)") + c.ext + "}");
        CVBundle detail;
        ASSERT_EQ(1, CDetailJsonObjParser::ParsePoiDetail(a.get(), detail));
        const CVBundle* deep = detail.GetBundle(CVString("deepdetail"));
        ASSERT_NE(nullptr, deep);
        EXPECT_EQ(c.type, deep->GetInt(CVString("type")));
        for (const char* key : c.present) EXPECT_TRUE(deep->ContainsKey(CVString(key))) << key;
        for (const char* key : c.absent) EXPECT_FALSE(deep->ContainsKey(CVString(key))) << key;
    }
    // In the hotel's "place", an empty price is left out and the number premium_flag 2 is stored
    // as the text "2".
    Answer place(R"({"poiType":0,"ext":{"src_name":"ctrip_hotel","detail_info":{"price":"","premium_flag":2}}})");
    CVBundle detail;
    ASSERT_EQ(1, CDetailJsonObjParser::ParsePoiDetail(place.get(), detail));
    const CVBundle* p = detail.GetBundle(CVString("deepdetail"))->GetBundle(CVString("place"));
    EXPECT_FALSE(p->ContainsKey(CVString("price"))) << "empty texts are left out";
    EXPECT_EQ("2", Narrow(p->GetString(CVString("premium_flag"))));
}

// An answer without "result" is refused. With it, total comes from result.total and count is 2 for
// the two content entries, though only the line with stations reaches "details".
TEST_F(DetailToolParserTest, BusLineDetail) {
    CVBundle out;
    Answer noResult(R"({"content":[]})");
    EXPECT_EQ(0, CDetailJsonObjParser::ParseBusLineDetail(noResult.get(), out));
    Answer a(R"({"result":{"total":2},"current_city":{"code":131},"content":[
        {"name":"L","isMonTicket":1,"maxPrice":3,"stations":[{"name":"S","rt_info":{}}]},{"name":"no stations"}]})");
    CVBundle lines;
    ASSERT_EQ(1, CDetailJsonObjParser::ParseBusLineDetail(a.get(), lines));
    EXPECT_EQ(2, lines.GetInt(CVString("total")));
    EXPECT_EQ(2, lines.GetInt(CVString("count")));
    EXPECT_EQ(131, lines.GetBundle(CVString("current_city"))->GetInt(CVString("code")));
    const auto* details = lines.GetBundleArray(CVString("details"));
    ASSERT_NE(nullptr, details);
    ASSERT_EQ(1, details->GetSize()) << "a line without stations is left out";
    // The number isMonTicket 1 reads back as a true bool.
    EXPECT_EQ(1, (*details)[0].GetBool(CVString("ismonticket")));
    EXPECT_EQ(3, (*details)[0].GetInt(CVString("maxprice")));
    // An empty rt_info object is not copied to the station.
    EXPECT_FALSE((*details)[0].GetBundleArray(CVString("stations"))->GetAt(0).ContainsKey(CVString("rt_info")));
}

// Each element is a '$'-separated suggestion. The field holding the keyword starts the name, which
// runs through the fourth field; the fields before it form the address; the last non-empty field
// gives the city id. In "a$b$c$d$e$2$" with keyword "c", the name is "cd", the address "ab" and
// the city "2". A keyword found nowhere, as "q", leaves the fourth field alone as the name. Too
// few fields, or an empty fourth field, gives no name.
TEST_F(DetailToolParserTest, SuggestionsSplitByWhereTheKeywordIs) {
    struct Case {
        const char* keyword;
        const char* element;
        const char* name;  // null: no suggestion
        const char* addr;
        const char* cityId;  // null: no city id either
    };
    const Case cases[] = {
        {"海", "北京$海淀区$中关村大街$$131$", "海淀区中关村大街", "北京", "131"},
        {"大厦", "北京$$$某大厦$131$", "某大厦", "北京", "131"},
        {"x", "a$b$c$", nullptr, nullptr, nullptr},
        {"x", "a$b$c$$9$", nullptr, nullptr, "9"},
        {"a", "a$b$c$d$1$", "abcd", "", "1"},
        {"c", "a$b$c$d$e$2$", "cd", "ab", "2"},
        {"q", "a$b$c$d$3$", "d", "abc", "3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        // The answer is {"q":keyword,"p":1,"t":2,"s":[element,5]}. Here p and t come back as
        // "ispinyin" and "type", and only the first suggestion is checked.
        Answer a(std::string(R"({"q":")") + c.keyword + R"(","p":1,"t":2,"s":[")" + c.element + R"(",5]})");
        CVBundle out;
        ASSERT_EQ(1, CSugSearchJsonObjParser::ParseSuggestRst(a.get(), out));
        EXPECT_EQ(1, out.GetInt(CVString("ispinyin")));
        EXPECT_EQ(2, out.GetInt(CVString("type")));
        EXPECT_TRUE(*out.GetString(CVString("keyword")) == Utf8(c.keyword));
        const auto* names = out.GetStringArray(CVString("poiname"));
        const auto* ids = out.GetStringArray(CVString("cityid"));
        if (c.name == nullptr) {
            EXPECT_EQ(nullptr, names);
        } else {
            ASSERT_NE(nullptr, names);
            EXPECT_TRUE((*names)[0] == Utf8(c.name));
            EXPECT_TRUE((*out.GetStringArray(CVString("poiaddr")))[0] == Utf8(c.addr));
        }
        if (c.cityId == nullptr) {
            EXPECT_EQ(nullptr, ids);
        } else {
            ASSERT_NE(nullptr, ids);
            EXPECT_EQ(c.cityId, Narrow((*ids)[0]));
        }
    }
    // A top-level array instead of an object is refused with 0.
    Answer notObject("[1]");
    CVBundle out;
    EXPECT_EQ(0, CSugSearchJsonObjParser::ParseSuggestRst(notObject.get(), out));
}

// Each parser is first run for its 1 or 0 on the table's JSON, then selected answers are read back
// field by field.
TEST_F(DetailToolParserTest, ToolAnswers) {
    const std::string poi = R"({"name":"n","addr":"a","tel":"t","zip":"z","uid":"u","distance":"12.7",)"
                            R"("point":{"x":"1.5","y":"2"}})";
    const std::string content = R"("content":{"address":"addr","point":{"x":"12958175.9","y":"4825923"},)";
    struct Case {
        int (*parse)(_tamsu_vi::cJSON*, CVBundle&);
        std::string json;
        int answer;
    };
    const Case cases[] = {
        {CCommonToolJsonPharser::ParseRGCRst,
         R"({"result":{"error":0},)" + content + R"("surround_poi":[)" + poi + "]}}", 1},
        {CCommonToolJsonPharser::ParseRGCRst, R"({"result":{"error":1},)" + content + R"("surround_poi":[]}})", 0},
        {CCommonToolJsonPharser::ParseRGCRst, R"({"result":{},)" + content + R"("surround_poi":[{"name":"n"}]}})", 0},
        {CCommonToolJsonPharser::ParseRGCRst, R"({"result":{},)" + content + "}}", 0},
        {CCommonToolJsonPharser::ParsePoiRGCInfo, R"({"content":{"point":"12.9|34","title":"T"}})", 1},
        {CCommonToolJsonPharser::ParsePoiRGCInfo, R"({"content":{"point":"1234"}})", 0},
        {CCommonToolJsonPharser::ParsePoiRGCInfo, R"({"content":{"point":"12345678901234567890|1"}})", 0},
        {CCommonToolJsonPharser::ParseCurrentCityResult, R"({"content":{"uid":131,"sup_bus":1}})", 1},
        {CCommonToolJsonPharser::ParseCurrentCityResult, R"({"current_city":{}})", 0},
        {CCommonToolJsonPharser::ParseRecommandLinkResult,
         R"([{"name":"n","url":"u","summary":"s"},{"name":1,"url":"u","summary":"s"}])", 1},
        {CCommonToolJsonPharser::ParseRecommandLinkResult, R"({"name":"n","url":"u","summary":"s"})", 0},
    };
    // Read from the table: reverse geocoding is refused for error 1, for a surround_poi entry
    // holding only a name, and for a missing surround_poi. The POI point must be two numbers split
    // by '|', and the 20-digit x is refused. The city answer needs content, and recommended links
    // must come as an array.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        Answer a(c.json);
        CVBundle out;
        EXPECT_EQ(c.answer, c.parse(a.get(), out));
    }

    Answer geocoding(R"({"result":{},)" + content + R"("surround_poi":[)" + poi + "]}}");
    CVBundle out;
    ASSERT_EQ(1, CCommonToolJsonPharser::ParseRGCRst(geocoding.get(), out));
    // "12958175.9" is stored as the integer 12958175, the fraction dropped.
    EXPECT_EQ(12958175, out.GetBundle(CVString("point"))->GetInt(CVString("x")));
    const CVBundle& around = (*out.GetBundleArray(CVString("surround_poi")))[0];
    // The distance text "12.7" comes back as 12.0, while the point's "1.5" keeps its fraction.
    EXPECT_EQ(12.0, around.GetDouble(CVString("distance")));
    EXPECT_EQ(1.5, around.GetBundle(CVString("point"))->GetDouble(CVString("x")));

    Answer shared(R"({"content":{"point":"12.9|34","title":"T","content":"C"}})");
    CVBundle poiOut;
    ASSERT_EQ(1, CCommonToolJsonPharser::ParsePoiRGCInfo(shared.get(), poiOut));
    // "12.9|34" splits at the bar into x 12 and y 34.
    EXPECT_EQ(12, poiOut.GetInt(CVString("x")));
    EXPECT_EQ(34, poiOut.GetInt(CVString("y")));
    EXPECT_EQ("T", Narrow(poiOut.GetString(CVString("name"))));
    // The answer's title becomes "name" and its content field becomes "address".
    EXPECT_EQ("C", Narrow(poiOut.GetString(CVString("address"))));

    Answer city(R"({"content":{"uid":131,"name":"B"},"current_city":{"code":2}})");
    CVBundle cityOut;
    ASSERT_EQ(1, CCommonToolJsonPharser::ParseCurrentCityResult(city.get(), cityOut));
    // content.uid becomes "code", and current_city is copied as its own bundle.
    EXPECT_EQ(131, cityOut.GetInt(CVString("code")));
    EXPECT_EQ(2, cityOut.GetBundle(CVString("current_city"))->GetInt(CVString("code")));

    Answer links(R"([{"name":"n","url":"u","summary":"s"},{"name":1,"url":"u","summary":"s"}])");
    CVBundle linkOut;
    ASSERT_EQ(1, CCommonToolJsonPharser::ParseRecommandLinkResult(links.get(), linkOut));
    EXPECT_EQ(1, linkOut.GetBundleArray(CVString("recommend_link"))->GetSize()) << "a non-string name is skipped";

    struct UrlCase {
        const char* json;
        int answer;
    };
    // A short URL is taken only when state is "success" and url is present; the text is checked
    // only in that case.
    for (const UrlCase& c :
         {UrlCase{R"({"state":"success","url":"http://s/x"})", 1}, UrlCase{R"({"state":"fail","url":"http://s/x"})", 0},
          UrlCase{R"({"state":"success"})", 0}}) {
        Answer a(c.json);
        CVString url;
        EXPECT_EQ(c.answer, CCommonToolJsonPharser::ParseShortUrl(a.get(), url)) << c.json;
        if (c.answer == 1) {
            EXPECT_EQ("http://s/x", Narrow(url));
        }
    }
}

}  // namespace

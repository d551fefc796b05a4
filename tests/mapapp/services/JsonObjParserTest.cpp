// The search result helpers: typed readers and copiers of cJSON members, the
// answer-level helpers, the query fragments, the code tables, the address
// list de-duplication and the time field cut from a URL.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "SearchTestSupport.h"
#include "services/search/JsonObjParser.h"
#include "vos/VCMMap.h"

using namespace _tamsu_framework;
using _tamsu_vi::cJSON;
using _tamsu_vi::CVBundle;
using _tamsu_vi::CVString;

namespace {

using searchtest::Narrow;

// A parsed JSON text, deleted with the holder.
class Json {
public:
    // Owns the tree from cJSON_Parse, which is null for text that does not parse.
    explicit Json(const char* text) : m_root(_tamsu_vi::cJSON_Parse(text)) {}
    ~Json() { _tamsu_vi::cJSON_Delete(m_root); }
    // Copying is forbidden so the same root is never deleted twice.
    Json(const Json&) = delete;
    Json& operator=(const Json&) = delete;
    cJSON* get() const { return m_root; }

private:
    cJSON* m_root;
};

class JsonObjParserTest : public ::testing::Test {
protected:
    // Runs once for the suite, before any test.
    static void SetUpTestSuite() { _tamsu_vi::CVCMMap::GlobalInit(); }
};

// GetResultType returns 1 and writes type only when result.type is a JSON number; a string "11"
// returns 0 and leaves the earlier 5. GetErrNo resets error to 0 before looking, so a missing
// result.error gives 0 both as answer and value.
TEST_F(JsonObjParserTest, ResultTypeAndErrorNumber) {
    EN_APP_RESULT_TYPE type = static_cast<EN_APP_RESULT_TYPE>(5);
    Json text(R"({"result":{"type":"11"}})");
    EXPECT_EQ(0, CJsonObjParser::GetResultType(text.get(), type));
    EXPECT_EQ(5, type) << "a string type leaves it unchanged";
    Json number(R"({"result":{"type":11,"error":4}})");
    EXPECT_EQ(1, CJsonObjParser::GetResultType(number.get(), type));
    EXPECT_EQ(11, type);
    EXPECT_EQ(0, CJsonObjParser::GetResultType(nullptr, type));
    int error = 9;
    EXPECT_EQ(1, CJsonObjParser::GetErrNo(number.get(), error));
    EXPECT_EQ(4, error);
    error = 9;
    EXPECT_EQ(0, CJsonObjParser::GetErrNo(text.get(), error));
    EXPECT_EQ(0, error) << "set to 0 first";
}

// Number readers over one table of values: the 32-bit target saturates and
// makes NaN 0.
TEST_F(JsonObjParserTest, NumberReadersTruncateAndSaturate) {
    // One row per JSON value, with what the long, unsigned long and double readers must give for
    // it.
    struct Case {
        const char* json;
        long asLong;
        unsigned long asUnsigned;
        double asDouble;
    };
    // For example 3e10 passes 2^31 - 1, so the long reader gives 2147483647, while the unsigned
    // and double readers both stop at 4294967295; negatives become 0 for those two, and fractions
    // are cut toward zero, 12.9 to 12.
    const Case cases[] = {
        {R"({"v":12.9})", 12, 12, 12},
        {R"({"v":-12.9})", -12, 0, 0},
        {R"({"v":3e10})", 2147483647L, 4294967295UL, 4294967295.0},
        {R"({"v":-3e10})", -2147483647L - 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        Json json(c.json);
        long l = 99;
        unsigned long u = 99;
        double d = 99;
        EXPECT_EQ(1, CJsonObjParser::GetJsonItem(json.get(), "v", l));
        EXPECT_EQ(c.asLong, l);
        EXPECT_EQ(1, CJsonObjParser::GetJsonItem(json.get(), "v", u));
        EXPECT_EQ(c.asUnsigned, u);
        EXPECT_EQ(1, CJsonObjParser::GetJsonItem(json.get(), "v", d));
        EXPECT_EQ(c.asDouble, d);
    }
    // NaN cannot be written in JSON; a node is given it directly.
    Json json(R"({"v":1})");
    // The NaN is written into the parsed node, as JSON text cannot carry one.
    _tamsu_vi::cJSON_GetObjectItem(json.get(), "v")->valuedouble = std::numeric_limits<double>::quiet_NaN();
    long l = 99;
    unsigned long u = 99;
    double d = 99;
    CJsonObjParser::GetJsonItem(json.get(), "v", l);
    CJsonObjParser::GetJsonItem(json.get(), "v", u);
    CJsonObjParser::GetJsonItem(json.get(), "v", d);
    EXPECT_EQ(0, l);
    EXPECT_EQ(0u, u);
    EXPECT_EQ(0.0, d);
    // The int reader clears its output before the lookup, so a missing key leaves 0 rather than
    // 99.
    int i = 99;
    EXPECT_EQ(0, CJsonObjParser::GetJsonItem(json.get(), "missing", i));
    EXPECT_EQ(0, i) << "set to 0 first";
    // An array root has no named members, so GetJsonItem gives 0, while GetJsonArrayItem reads
    // index 1 as 2; given an object, the index reader returns 0.
    Json notObject("[1,2]");
    EXPECT_EQ(0, CJsonObjParser::GetJsonItem(notObject.get(), "v", i));
    EXPECT_EQ(1, CJsonObjParser::GetJsonArrayItem(notObject.get(), 1, i));
    EXPECT_EQ(2, i);
    EXPECT_EQ(0, CJsonObjParser::GetJsonArrayItem(json.get(), 0, i)) << "an object is not an array";
}

TEST_F(JsonObjParserTest, TheTextReaderAlwaysTerminatesWithinItsField) {
    Json json(R"({"tel":"0123456789","addr":"A;A;B"})");
    char field[6];
    // Filling with 'x' means the terminator seen afterwards was written by the reader, not left
    // over.
    std::memset(field, 'x', sizeof field);
    // With a 6-byte field, "0123456789" keeps 5 characters and a NUL.
    EXPECT_EQ(1, CJsonObjParser::GetJsonItem(json.get(), "tel", field, sizeof field, 0));
    EXPECT_STREQ("01234", field) << "cut at dstLen - 1 and terminated";
    char big[32];
    // The last argument 1 drops repeated address parts, turning "A;A;B" into "A;B".
    EXPECT_EQ(1, CJsonObjParser::GetJsonItem(json.get(), "addr", big, sizeof big, 1));
    EXPECT_STREQ("A;B", big);
    // A one-byte field has no room for any character, and a null field has nowhere to write; both
    // return 0.
    EXPECT_EQ(0, CJsonObjParser::GetJsonItem(json.get(), "tel", big, 1, 0));
    EXPECT_EQ(0, CJsonObjParser::GetJsonItem(json.get(), "tel", nullptr, 8, 0));
    CVString s;
    EXPECT_EQ(1, CJsonObjParser::GetJsonItem(json.get(), "tel", s));
    EXPECT_EQ("0123456789", Narrow(s));
}

TEST_F(JsonObjParserTest, CopiersStoreOnlyWhatHasTheirType) {
    Json json(R"({"flag":true,"two":2,"zero":0,"n":3.5,"s":"x;x;y","list":[],"mixed":[1,"a",{},"b"],"nums":[1,2]})");
    CVBundle b;
    // The bool copier takes numbers only: JSON true is refused and nothing is stored, while 2 is
    // stored as true and 0 as false.
    EXPECT_EQ(0, CJsonObjParser::GetJsonBoolItem(json.get(), "flag", CVString("flag"), b)) << "JSON true is not read";
    EXPECT_FALSE(b.ContainsKey(CVString("flag")));
    EXPECT_EQ(1, CJsonObjParser::GetJsonBoolItem(json.get(), "two", CVString("two"), b));
    EXPECT_EQ(1, b.GetType(CVString("two")));
    EXPECT_EQ(1, b.GetBool(CVString("two")));
    EXPECT_EQ(1, CJsonObjParser::GetJsonBoolItem(json.get(), "zero", CVString("zero"), b));
    EXPECT_EQ(0, b.GetBool(CVString("zero")));
    EXPECT_EQ(1, CJsonObjParser::GetJsonDoubleItem(json.get(), "n", CVString("n"), b));
    EXPECT_EQ(3.5, b.GetDouble(CVString("n")));
    // The int copier cuts 3.5 to 3 and refuses a string value.
    EXPECT_EQ(1, CJsonObjParser::GetJsonIntItem(json.get(), "n", CVString("i"), b));
    EXPECT_EQ(3, b.GetInt(CVString("i")));
    EXPECT_EQ(0, CJsonObjParser::GetJsonIntItem(json.get(), "s", CVString("bad"), b));
    // The string copier's last argument chooses between the raw text and the text with repeated
    // parts removed.
    EXPECT_EQ(1, CJsonObjParser::GetJsonStringItem(json.get(), "s", CVString("raw"), b, 0));
    EXPECT_EQ("x;x;y", Narrow(*b.GetString(CVString("raw"))));
    EXPECT_EQ(1, CJsonObjParser::GetJsonStringItem(json.get(), "s", CVString("dedup"), b, 1));
    EXPECT_EQ("x;y", Narrow(*b.GetString(CVString("dedup"))));

    // An empty array, an array of numbers only, or a missing key returns 0 and stores nothing;
    // "mixed" keeps its strings in order and skips the number and the object.
    EXPECT_EQ(0, CJsonObjParser::GetJsonStringArray(json.get(), "list", b));
    EXPECT_EQ(0, CJsonObjParser::GetJsonStringArray(json.get(), "nums", b));
    EXPECT_EQ(0, CJsonObjParser::GetJsonStringArray(json.get(), "missing", b));
    EXPECT_FALSE(b.ContainsKey(CVString("list")) || b.ContainsKey(CVString("nums")));
    EXPECT_EQ(1, CJsonObjParser::GetJsonStringArray(json.get(), "mixed", b));
    const auto* mixed = b.GetStringArray(CVString("mixed"));
    ASSERT_NE(nullptr, mixed);
    ASSERT_EQ(2, mixed->GetSize());
    EXPECT_EQ("a", Narrow(mixed->GetData()[0]));
    EXPECT_EQ("b", Narrow(mixed->GetData()[1]));
}

TEST_F(JsonObjParserTest, CurrentCityCopiesOnlyThePresentKeys) {
    // "sup_subway" and "level" are strings here, so they are not copied; "geo", "sup_lukuang" and
    // "type" are absent from the input.
    Json json(R"({"code":131,"name":"city","sup_bus":1,"sup_subway":"1","level":"12"})");
    CVBundle b;
    EXPECT_EQ(1, CJsonObjParser::GetCurrentCityFromJson(json.get(), b));
    EXPECT_EQ(131, b.GetInt(CVString("code")));
    EXPECT_EQ("city", Narrow(*b.GetString(CVString("name"))));
    EXPECT_EQ(1, b.GetBool(CVString("sup_bus")));
    for (const char* absent : {"geo", "level", "sup_subway", "sup_lukuang", "type"}) {
        EXPECT_FALSE(b.ContainsKey(CVString(absent))) << absent;
    }
    // A null root gives 0.
    EXPECT_EQ(0, CJsonObjParser::GetCurrentCityFromJson(nullptr, b));
}

TEST_F(JsonObjParserTest, QueryFragments) {
    CVBundle b;
    b.SetInt(CVString("level"), 15);
    b.SetDouble(CVString("ll_x"), 1295.87);
    b.SetDouble(CVString("ll_y"), 482.2);
    b.SetDouble(CVString("ru_x"), 1296.99);
    b.SetDouble(CVString("ru_y"), -482.9);
    // Each coordinate is cut toward zero before formatting: 1295.87 gives 1295 and -482.9 gives
    // -482, after the level as "&l=15".
    EXPECT_EQ("&l=15&b=(1295,482;1296,-482)", Narrow(CJsonObjParser::GetMapBoundUrl(b)));
    b.SetDouble(CVString("loc_x"), 12.7);
    b.SetDouble(CVString("loc_y"), -3.2);
    EXPECT_EQ("&loc=(12,-3)", Narrow(CJsonObjParser::GetLocationUrl(b)));
}

// RemoveCTMFromURL returns 1 when it removes a "&ctm=" parameter, up to the next '&' or the end,
// and 0 when there is none.
TEST_F(JsonObjParserTest, TheTimeFieldIsCutOnlyAsAParameter) {
    struct Case {
        const char* url;
        int answer;
        const char* after;
    };
    const Case cases[] = {
        {"?qt=s&ctm=123&wd=x", 1, "?qt=s&wd=x"},
        {"?qt=s&ctm=123", 1, "?qt=s"},
        {"?qt=s", 0, "?qt=s"},
        // A keyword holding "ctm" is not the time field.
        {"?qt=s&wd=actm=1&ctm=5", 1, "?qt=s&wd=actm=1"},
        {"?qt=s&wd=ctmx", 0, "?qt=s&wd=ctmx"},
    };
    for (const Case& c : cases) {
        CVString url(c.url);
        EXPECT_EQ(c.answer, CJsonObjParser::RemoveCTMFromURL(url)) << c.url;
        EXPECT_EQ(c.after, Narrow(url)) << c.url;
    }
}

// A part is dropped only when it equals the part just before it: "A;A;B;B;A" keeps the last A
// because a B comes before it.
TEST_F(JsonObjParserTest, RepeatedAddressPartsAreDropped) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"0101;0101;0102", "0101;0102"},
        {";a", "a"},
        {"A;A;B;B;A", "A;B;A"},
        {"a;;b", "a;;b"},
        {"same", "same"},
        {"", ""},
    };
    for (const Case& c : cases) {
        char text[32];
        std::strcpy(text, c.in);
        CJsonObjParser::DeleteSameStringInAddr(text);
        EXPECT_STREQ(c.out, text) << c.in;
    }
    // Null input must return without a crash.
    CJsonObjParser::DeleteSameStringInAddr(nullptr);
}

TEST_F(JsonObjParserTest, CodeTables) {
    // Known extension names map to fixed codes; an unknown name or null gives -1.
    EXPECT_EQ(2, CJsonObjParser::String2ExtType("dianping"));
    EXPECT_EQ(7, CJsonObjParser::String2ExtType("biaozhu_data"));
    EXPECT_EQ(-1, CJsonObjParser::String2ExtType("other"));
    EXPECT_EQ(-1, CJsonObjParser::String2ExtType(nullptr));
    // Each row is traffic kind, input value and the plan code expected for them, with -1 where the
    // table has no plan.
    const struct {
        int kind, value, plan;
    } plans[] = {{0, 0, 0}, {0, 2, 2}, {0, 3, -1}, {0, 9, 3}, {1, 0, 3},
                 {1, 1, 3}, {1, 2, 4}, {1, 4, 6},  {1, 5, 3}, {2, 0, 3}};
    for (const auto& p : plans) {
        EXPECT_EQ(p.plan, CJsonObjParser::int2PlanKind(static_cast<EN_TRAFFIC_KIND>(p.kind), p.value))
            << p.kind << "," << p.value;
    }
    // int2PoiType keeps 4 but maps 5 and 0 to 0.
    EXPECT_EQ(4, CJsonObjParser::int2PoiType(4));
    EXPECT_EQ(0, CJsonObjParser::int2PoiType(5));
    EXPECT_EQ(0, CJsonObjParser::int2PoiType(0));
    char tel[] = "12345";
    // For "12345" ProcessTelNum returns 5.
    EXPECT_EQ(5, CJsonObjParser::ProcessTelNum(tel));
}

}  // namespace

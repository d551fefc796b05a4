// The JSON module: what the parser builds, the printer's exact text, and
// print -> parse -> print over random trees of double-byte text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "com/util/json/cJSON.h"
#include "vos/VMem.h"

namespace {

using namespace _tamsu_vi;

// Owns a parsed root or printed text for the length of a test.
struct Tree {
    // Frees the root through cJSON_Delete when the test scope ends, including after an early
    // ASSERT return.
    cJSON* root;
    explicit Tree(cJSON* r) : root(r) {}
    ~Tree() { cJSON_Delete(root); }
};

// Copies the printed text and releases the buffer with CVMem::Deallocate. A failed print becomes
// "<null>", so comparisons fail readably.
std::string PrintToString(cJSON* item) {
    char* text = cJSON_Print(item);
    if (text == nullptr) return "<null>";
    std::string s(text);
    CVMem::Deallocate(text);
    return s;
}

// A compact picture of a tree: numbers as double/int, strings with their
// non-printable bytes in hex.
std::string Describe(const cJSON* item) {
    char buf[64];
    switch (item->type) {
        case cJSON_False:
            return "false";
        case cJSON_True:
            return "true";
        case cJSON_NULL:
            return "null";
        case cJSON_Number:
            // Both fields are shown so tests see how valueint truncates valuedouble, for example
            // 2.5/2 and -2.7/-2.
            std::snprintf(buf, sizeof buf, "%g/%d", item->valuedouble, item->valueint);
            return buf;
        case cJSON_String: {
            std::string s = "\"";
            for (const unsigned char* p = reinterpret_cast<const unsigned char*>(item->valuestring); *p; ++p) {
                // Bytes outside printable ASCII appear as <XX>, so UTF-8 and double-byte output
                // compare as plain text.
                if (*p >= 0x20 && *p < 0x7F) {
                    s += static_cast<char>(*p);
                } else {
                    std::snprintf(buf, sizeof buf, "<%02X>", *p);
                    s += buf;
                }
            }
            return s + "\"";
        }
        case cJSON_Array:
        case cJSON_Object: {
            bool object = item->type == cJSON_Object;
            std::string s = object ? "{" : "[";
            for (const cJSON* c = item->child; c != nullptr; c = c->next) {
                // Commas go only between children, and each object member is prefixed with its
                // name.
                if (c != item->child) s += ",";
                if (object) s += std::string(c->string) + ":";
                s += Describe(c);
            }
            return s + (object ? "}" : "]");
        }
        default:
            return "?";
    }
}

TEST(JsonParseTest, TableOfTexts) {
    const struct {
        const char* text;
        const char* tree;  // null: the parse fails
    } cases[] = {
        {" \r\n\t{\"Name\": 1}", "{Name:1/1}"},
        {"[1, 2.5, -3e2, \"s\"]", "[1/1,2.5/2,-300/-300,\"s\"]"},
        {"[-2.7, 0.25e1, 1E+2, 5e-1, 0, -0, 0123]", "[-2.7/-2,2.5/2,100/100,0.5/0,0/0,-0/0,123/123]"},
        {"\"a\\u4E2Db\"", "\"a<E4><B8><AD>b\""},
        {"\"\\u00e9\\u0041\\u07FF\"", "\"<C3><A9>A<DF><BF>\""},
        {"\"\\b\\f\\n\\r\\t\\\"\\\\\\/\\q\"", "\"<08><0C><0A><0D><09>\"\\/q\""},
        {"\"\xB5\x5C\"", "\"<B5>\\\""},  // trail byte 0x5C stays part of its character
        {"\"\xD6\x22\"", "\"<D6>\"\""},  // and so does a trail byte that is a quote
        {"{\"a\":{\"b\":[{}, []]}, \"c\":null}", "{a:{b:[{},[]]},c:null}"},
        {"[true,false,null]", "[true,false,null]"},
        {"{} and text after the root", "{}"},
        {"nullify", "null"},
        {"[1,]", nullptr},
        {"[1 2]", nullptr},
        {"{\"a\" 1}", nullptr},
        {"{\"a\":1,}", nullptr},
        {"{\"a\":}", nullptr},
        {"{1:2}", nullptr},
        {"[", nullptr},
        {"tru", nullptr},
        {"\"unterminated", nullptr},
        {"\"lead byte at the end \xB5", nullptr},
        {"\"\\u12\"", nullptr},
        {"\"\\uzzzz\"", nullptr},
        {"", nullptr},
        {" \t\n ", nullptr},
    };
    for (const auto& c : cases) {
        Tree t(cJSON_Parse(c.text));
        if (c.tree == nullptr) {
            EXPECT_EQ(t.root, nullptr) << c.text;
        } else if (t.root == nullptr) {
            ADD_FAILURE() << "parse failed: " << c.text;
        } else {
            EXPECT_EQ(Describe(t.root), c.tree) << c.text;
        }
    }
}

TEST(JsonParseTest, MemberLookupIgnoresCaseAndIndexesStayInRange) {
    Tree t(cJSON_Parse("{\"Name\": \"x\", \"CITY\": {\"Code\": 131}, \"list\": [10, 20, 30]}"));
    ASSERT_NE(t.root, nullptr);
    // Names match without regard to case on either side: "name" finds "Name", "City" finds "CITY"
    // and "CODE" finds "Code".
    EXPECT_NE(cJSON_GetObjectItem(t.root, "name"), nullptr);
    cJSON* city = cJSON_GetObjectItem(t.root, "City");
    ASSERT_NE(city, nullptr);
    cJSON* code = cJSON_GetObjectItem(city, "CODE");
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->valueint, 131);
    EXPECT_EQ(cJSON_GetObjectItem(t.root, "missing"), nullptr);

    cJSON* list = cJSON_GetObjectItem(t.root, "list");
    EXPECT_EQ(cJSON_GetArraySize(list), 3);
    EXPECT_EQ(cJSON_GetArrayItem(list, 2)->valueint, 30);
    // Indexes at or past the size, and negative indexes, give nullptr. The prev links lead back to
    // the first element, whose prev is null.
    EXPECT_EQ(cJSON_GetArrayItem(list, 3), nullptr);
    EXPECT_EQ(cJSON_GetArrayItem(list, -1), nullptr);
    EXPECT_EQ(cJSON_GetArrayItem(list, 0)->prev, nullptr);
    EXPECT_EQ(cJSON_GetArrayItem(list, 1)->prev, cJSON_GetArrayItem(list, 0));
}

TEST(JsonParseTest, HostileNestingFailsWithoutExhaustingTheStack) {
    // 200000 open brackets and 100000 nested object openings must fail by returning nullptr rather
    // than recursing until the stack runs out.
    std::string deep(200000, '[');
    EXPECT_EQ(cJSON_Parse(deep.c_str()), nullptr);
    std::string objects;
    for (int i = 0; i < 100000; ++i) objects += "{\"a\":";
    EXPECT_EQ(cJSON_Parse(objects.c_str()), nullptr);
    // Depths that answers actually have parse.
    std::string fine = std::string(64, '[') + std::string(64, ']');
    Tree t(cJSON_Parse(fine.c_str()));
    EXPECT_NE(t.root, nullptr);
}

TEST(JsonPrintTest, Numbers) {
    // Whole values that fit an int print as integers, including 2147483647. Values as small as
    // 1e-7 or as large as 1e10 or -3e9 use exponent form with six digits, and the rest print with
    // six fixed decimals.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.5, "0.500000"},
        {1e-7, "1.000000e-07"},
        {-12, "-12"},
        {2.5, "2.500000"},
        {7, "7"},
        {1e10, "1.000000e+10"},
        {-3e9, "-3.000000e+09"},
        {0, "0"},
        {1e-6, "0.000001"},
        {2147483647.0, "2147483647"},
        // No JSON form beyond the double range: written as null.
        {HUGE_VAL, "null"},
        {-HUGE_VAL, "null"},
        {std::nan(""), "null"},
    };
    for (const auto& c : cases) {
        Tree t(cJSON_CreateNumber(c.value));
        EXPECT_EQ(PrintToString(t.root), c.text) << c.value;
    }
    Tree parsed(cJSON_Parse("[1e999, -1e999, 1e-999]"));
    ASSERT_NE(parsed.root, nullptr);
    // Parsed values that overflow to infinity print as null, and one that underflows prints 0.
    EXPECT_EQ(PrintToString(parsed.root), "[null, null, 0]");
}

TEST(JsonPrintTest, FixedNotationMatchesTheCLibrary) {
    // A fixed seed keeps all 20000 samples the same on every run.
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> magnitude(-9.0, 9.0);
    for (int i = 0; i < 20000; ++i) {
        double d = std::pow(10.0, magnitude(rng)) * (rng() % 2 ? -1 : 1);
        // Every fourth sample is rounded to six decimals and then shifted by 0, 5e-7 or 1e-6. Many
        // samples thus land on a rounding tie, where the printer must agree with snprintf "%f".
        if (i % 4 == 0) d = std::round(d * 1e6) / 1e6 + (rng() % 3) * 5e-7;  // near rounding ties
        // Samples outside the fixed-notation band, and whole numbers that print as integers, are
        // skipped.
        if (std::fabs(d) < 1e-6 || std::fabs(d) > 1e9 || d == std::trunc(d)) continue;
        char expected[64];
        std::snprintf(expected, sizeof expected, "%f", d);
        Tree t(cJSON_CreateNumber(d));
        ASSERT_EQ(PrintToString(t.root), expected) << d;
    }
}

TEST(JsonPrintTest, NestedObjectsAndArraysUseTabsAndLineFeeds) {
    Tree t(cJSON_CreateObject());
    int values[] = {1, 2};
    cJSON_AddItemToObject(t.root, "a", cJSON_CreateIntArray(values, 2));
    cJSON_AddItemToObject(t.root, "b", cJSON_CreateObject());
    // Objects put each member on its own line, indented one tab per level, with a tab after the
    // colon. Arrays stay on one line with ", " between items. An empty object prints "{\n}", but
    // an empty array prints "[]".
    EXPECT_EQ(PrintToString(t.root), "{\n\t\"a\":\t[1, 2],\n\t\"b\":\t{\n\t}\n}");

    Tree empty(cJSON_CreateObject());
    EXPECT_EQ(PrintToString(empty.root), "{\n}");
    Tree emptyArray(cJSON_CreateArray());
    EXPECT_EQ(PrintToString(emptyArray.root), "[]");

    Tree nested(cJSON_Parse("{\"o\":{\"p\":[true,null,{\"q\":\"r\"}]}}"));
    ASSERT_NE(nested.root, nullptr);
    // The object inside the array at depth two puts its member at four tabs and its closing brace
    // at three.
    EXPECT_EQ(PrintToString(nested.root),
              "{\n\t\"o\":\t{\n\t\t\"p\":\t[true, null, {\n\t\t\t\t\"q\":\t\"r\"\n\t\t\t}]\n\t}\n}");
}

TEST(JsonPrintTest, StringsEscapeWhatJsonNeedsAndKeepDoubleByteCharacters) {
    const struct {
        const char* text;
        const char* printed;
    } cases[] = {
        {"say \"hi\" \\o/", "\"say \\\"hi\\\" \\\\o/\""},
        {"line\nfeed\ttab\r\b\f", "\"line\\nfeed\\ttab\\r\\b\\f\""},
        {"\x01\x1F", "\"\\u0001\\u001f\""},
        {"\xB5\x5C\xD6\xD0", "\"\xB5\x5C\xD6\xD0\""},  // pairs copied unescaped
        {"end \xB5", "\"end ?\""},                     // a lead byte with no partner
        {"", "\"\""},
    };
    for (const auto& c : cases) {
        Tree t(cJSON_CreateString(c.text));
        std::string printed = PrintToString(t.root);
        EXPECT_EQ(printed, c.printed) << c.text;
        // The engine's own parser reads every printed string back.
        Tree back(cJSON_Parse(printed.c_str()));
        ASSERT_NE(back.root, nullptr) << printed;
        // The "?" case cannot give back its input, so only the other cases compare the parsed
        // string with the original.
        if (std::strchr(c.printed, '?') == nullptr) {
            EXPECT_STREQ(back.root->valuestring, c.text);
        }
    }
}

TEST(JsonBuildTest, CreatedArraysHoldTheirValuesInOrder) {
    const double doubles[] = {1.5, -2};
    const float floats[] = {0.25f};
    const char* texts[] = {"a", "b\"c"};
    Tree d(cJSON_CreateDoubleArray(doubles, 2));
    Tree f(cJSON_CreateFloatArray(floats, 1));
    Tree s(cJSON_CreateStringArray(texts, 2));
    // A null array with a negative count still yields an empty array rather than null.
    Tree none(cJSON_CreateIntArray(nullptr, -1));
    EXPECT_EQ(Describe(d.root), "[1.5/1,-2/-2]");
    EXPECT_EQ(Describe(f.root), "[0.25/0]");
    EXPECT_EQ(Describe(s.root), "[\"a\",\"b\"c\"]");
    EXPECT_EQ(Describe(none.root), "[]");

    // Adding under a name releases the name an item already had.
    Tree o(cJSON_CreateObject());
    cJSON* item = cJSON_CreateTrue();
    cJSON_AddItemToObject(o.root, "first", item);
    EXPECT_STREQ(item->string, "first");
    cJSON* named = cJSON_CreateNull();
    named->string = static_cast<char*>(CVMem::Allocate(4, __FILE__, __LINE__));
    std::strcpy(named->string, "old");
    cJSON_AddItemToObject(o.root, "renamed", named);
    // The new name has replaced "old".
    EXPECT_EQ(Describe(o.root), "{first:true,renamed:null}");
    EXPECT_EQ(IsEscapedQuotes('"') + IsEscapedQuotes('n') + IsEscapedQuotes('t'), 3);
    EXPECT_EQ(IsEscapedQuotes('u') + IsEscapedQuotes('\\') + IsEscapedQuotes('x'), 0);
}

// Allocation hooks that count calls and can be told to fail.
int g_allocations = 0;
bool g_failReallocate = false;
// Counts each allocation and serves it from malloc, while FailingReallocate fails whenever
// g_failReallocate is set.
void* CountingAllocate(unsigned long size, const char*, int) {
    ++g_allocations;
    return std::malloc(size);
}
void* FailingReallocate(void* block, unsigned long size) {
    return g_failReallocate ? nullptr : std::realloc(block, size);
}

TEST(JsonHooksTest, HooksReplaceAndRestoreTheAllocator) {
    cJSON_Hooks hooks = {CountingAllocate, FailingReallocate, nullptr};
    // The root is built and deleted while the hooks are installed. cJSON_InitHooks(nullptr) then
    // restores the defaults, so the later parse adds no counted allocations.
    cJSON_InitHooks(&hooks);
    g_allocations = 0;
    cJSON* root = cJSON_Parse("{\"a\":[1,2]}");
    EXPECT_GT(g_allocations, 0);
    g_failReallocate = true;
    EXPECT_EQ(cJSON_Print(root), nullptr);  // printing cannot grow its text
    g_failReallocate = false;
    cJSON_Delete(root);
    cJSON_InitHooks(nullptr);
    g_allocations = 0;
    Tree t(cJSON_Parse("[1]"));
    EXPECT_EQ(g_allocations, 0);
}

// Random trees whose numbers print exactly at the printer's precision and
// whose strings hold ASCII (control bytes, quotes and backslashes included)
// and whole double-byte pairs (trail bytes 0x5C and 0x22 included).
class RandomTree {
public:
    explicit RandomTree(unsigned seed) : rng_(seed) {}

    // Up to depth 3 any of seven kinds can be picked, with arrays twice as likely as objects.
    // Deeper down only scalars are picked, which bounds the tree. Each container gets 0 to 4
    // children.
    cJSON* Make(int depth) {
        int kind = Pick(depth > 3 ? 4 : 7);
        switch (kind) {
            case 0:
                return cJSON_CreateNumber(Number());
            case 1:
                return cJSON_CreateString(Text().c_str());
            case 2:
                return Pick(2) ? cJSON_CreateTrue() : cJSON_CreateFalse();
            case 3:
                return cJSON_CreateNull();
            case 4:
            case 5: {
                cJSON* a = cJSON_CreateArray();
                for (int i = Pick(5); i > 0; --i) cJSON_AddItemToArray(a, Make(depth + 1));
                return a;
            }
            default: {
                cJSON* o = cJSON_CreateObject();
                for (int i = Pick(5); i > 0; --i) cJSON_AddItemToObject(o, Text().c_str(), Make(depth + 1));
                return o;
            }
        }
    }

private:
    // Returns 0 to n-1 by taking the generator output modulo n.
    int Pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }

    // Gives whole numbers up to ±1000000, values below 100000 with exactly six decimals, 1e-8 to
    // 9e-8, or ±1e12 to ±9e12. The last two take the exponent form.
    double Number() {
        switch (Pick(4)) {
            case 0:
                return static_cast<double>(static_cast<int>(rng_() % 2000001) - 1000000);
            case 1:
                return (Pick(2) ? -1 : 1) * (Pick(100000) + (1 + Pick(999999)) / 1e6);
            case 2:
                return (1 + Pick(9)) * 1e-8;
            default:
                return (Pick(2) ? -1 : 1) * (1 + Pick(9)) * 1e12;
        }
    }

    // Builds up to 11 units. About a third are pairs with lead 0x81 to 0xFE and a trail from the
    // list. The rest are single bytes 1 to 127, so no NUL ends the string early.
    std::string Text() {
        std::string s;
        for (int i = Pick(12); i > 0; --i) {
            if (Pick(3) == 0) {
                unsigned char lead = static_cast<unsigned char>(0x81 + Pick(0x7E));
                static const unsigned char trails[] = {0x5C, 0x22, 0x40, 0x7E, 0x80, 0xA1, 0xFE};
                unsigned char trail = trails[Pick(7)];
                s += static_cast<char>(lead);
                s += static_cast<char>(trail);
            } else {
                s += static_cast<char>(1 + Pick(127));
            }
        }
        return s;
    }

    std::mt19937 rng_;
};

TEST(JsonRoundTripTest, PrintParsePrintGivesTheSameText) {
    // 300 fixed seeds are used. The second print is compared with the first, so parse must read
    // back exactly what print wrote.
    for (unsigned seed = 1; seed <= 300; ++seed) {
        RandomTree gen(seed);
        Tree t(gen.Make(0));
        std::string first = PrintToString(t.root);
        ASSERT_NE(first, "<null>");
        Tree back(cJSON_Parse(first.c_str()));
        ASSERT_NE(back.root, nullptr) << "seed " << seed << ": " << first;
        EXPECT_EQ(PrintToString(back.root), first) << "seed " << seed;
    }
}

}  // namespace

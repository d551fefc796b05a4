// CVString: construction, comparison, search, substrings and changes.
#include <gtest/gtest.h>

#include <cstdarg>
#include <functional>
#include <string>

#include "VTestText.h"
#include "vos/VMem.h"
#include "vos/VString.h"

using namespace _tamsu_vi;
using vitest_vos::U;
using vitest_vos::W;

// Registered during static initialization, so the code-page tables are loaded before any test runs
// and the 8-bit conversions below can use them.
static ::testing::Environment* const g_codePages =
    ::testing::AddGlobalTestEnvironment(new vitest_vos::CodePageEnvironment);

// Every way of making an empty string leaves no buffer at all, yet GetAt(0) and operator[] with 0
// still answer 0.
TEST(VString, EmptyStringsHoldNoBuffer) {
    CVString a;
    CVString b("");
    CVString c(static_cast<const char*>(nullptr));
    CVString d(W(u""));
    CVString e(static_cast<const unsigned short*>(nullptr));
    for (CVString* s : {&a, &b, &c, &d, &e}) {
        EXPECT_EQ(s->GetBuffer(0), nullptr);
        EXPECT_EQ(static_cast<const unsigned short*>(*s), nullptr);
        EXPECT_EQ(s->GetLength(), 0);
        EXPECT_EQ(s->IsEmpty(), 1);
        EXPECT_EQ(s->GetAt(0), 0);
        EXPECT_EQ((*s)[0], 0);
    }
    CVString copy(a);
    EXPECT_EQ(copy.GetBuffer(0), nullptr);
}

TEST(VString, CopiesNeverShareABuffer) {
    CVString a("abc");
    CVString b(a);
    CVString c;
    c = a;
    // Copy construction and assignment each allocate their own buffer, so the SetAt and MakeUpper
    // below change only b and c.
    EXPECT_NE(a.GetBuffer(0), b.GetBuffer(0));
    EXPECT_NE(a.GetBuffer(0), c.GetBuffer(0));
    b.SetAt(0, 'x');
    c.MakeUpper();
    EXPECT_EQ(U(a), u"abc");
    EXPECT_EQ(U(b), u"xbc");
    EXPECT_EQ(U(c), u"ABC");
    CVString& self = a;
    a = self;  // self-assignment keeps the text
    EXPECT_EQ(U(a), u"abc");
    // The length word sits in front of the units, a NUL after them.
    EXPECT_EQ(VCountedBlockCount(static_cast<const void*>(a.GetBuffer(0))), 3);
    EXPECT_EQ(a.GetBuffer(0)[3], 0);
}

TEST(VString, BuildsFromCodePageZero) {
    // The 8-bit constructor converts through code page zero: the double-byte pair becomes the
    // single unit 0x4E2D, three units in all.
    CVString s(
        "a\xD6\xD0"
        "b");
    EXPECT_EQ(U(s),
              u"a\x4E2D"
              u"b");
    // A byte pair the table cannot map does not leave a partial string; the whole result is empty.
    CVString unmapped("\xA1\x40");
    EXPECT_TRUE(unmapped.IsEmpty());
    CVString t;
    t = "x";
    t += "\xD6\xD0";
    t += W(u"y");
    t += static_cast<unsigned short>('z');
    EXPECT_EQ(U(t),
              u"x\x4E2D"
              u"yz");
    EXPECT_EQ(U("<" + t + ">"), u"<x\x4E2Dyz>");
    EXPECT_EQ(U(W(u"[") + CVString("a") + W(u"]")), u"[a]");
}

TEST(VString, BufferAccess) {
    CVString s("abc");
    EXPECT_EQ(s.GetBuffer(1)[0], 'b');
    // Growing to 10 units keeps the old text and puts a NUL right after it, at index 3.
    unsigned short* p = s.GetBufferSetLength(10);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(U(p, 4), std::u16string(u"abc\0", 4));
    p[3] = 'd';
    p[4] = 0;
    s.ReleaseBuffer();
    EXPECT_EQ(s.GetLength(), 10);  // the stored length, not the first NUL
    s.GetBufferSetLength(2);
    EXPECT_EQ(U(s), u"ab");
    // A zero length still hands back a buffer, yet the string counts as empty.
    EXPECT_NE(s.GetBufferSetLength(0), nullptr);
    EXPECT_EQ(s.IsEmpty(), 1);
    CVString copy(s);  // an empty buffer copies as no buffer
    EXPECT_EQ(copy.GetBuffer(0), nullptr);
    CVString assigned("q");
    assigned = s;  // assignment keeps a zero-length buffer
    EXPECT_NE(assigned.GetBuffer(0), nullptr);
    EXPECT_EQ(assigned.GetLength(), 0);
}

TEST(VString, ComparisonForms) {
    CVString empty;
    CVString x("x");
    // Against another CVString an empty string sorts first, -1, and two empty strings are equal.
    EXPECT_EQ(empty.Compare(x), -1);
    EXPECT_EQ(x.Compare(empty), 1);
    EXPECT_EQ(empty.Compare(CVString()), 0);
    EXPECT_EQ(empty.Compare(W(u"x")), 1);  // pointer forms put empty last
    EXPECT_EQ(empty.Compare(W(u"")), 0);
    // A null pointer is taken as an empty string, so "x" compares greater, 1.
    EXPECT_EQ(x.Compare(static_cast<const unsigned short*>(nullptr)), 1);
    EXPECT_EQ(x.Compare("x"), 0);
    EXPECT_EQ(x.Compare("y"), -1);
    // Case is folded first, so "abc" against "abd" differs at c < d, -1.
    EXPECT_EQ(CVString("ABC").CompareNoCase(CVString("abd")), -1);
    EXPECT_EQ(CVString("abc").CompareNoCase(W(u"ABC")), 0);
    EXPECT_EQ(CVString("b").CompareNoCase("A"), 1);
    EXPECT_TRUE(CVString("a") == CVString("a"));
    EXPECT_TRUE(CVString("a") != CVString("b"));
    EXPECT_TRUE(CVString() == CVString(""));
}

// The edge cases of the string operations, as one table.
TEST(VString, OperationTable) {
    // One row: op runs on a string built from input, then both the resulting text and op's return
    // value are checked.
    struct Case {
        const char* name;
        std::function<int(CVString&)> op;  // runs on a copy of the input
        const char16_t* input;
        const char16_t* text;  // the string afterwards
        int answer;
    };
    // %s in the 16-bit format takes an 8-bit char* argument, so "ab" and 5 give "ab-5", four
    // units.
    auto fmt = [](CVString& s) {
        s.Format(W(u"%s-%d"), "ab", 5);
        return s.GetLength();
    };
    // Turns a substring into an op that assigns it to s and answers its length; r is captured by
    // value. Mid clamps its count (Mid(1,10) on "abc" gives "bc"), and Right(-2) gives an empty
    // string.
    auto result = [](CVString r) {
        return [r](CVString& s) {
            s = r;
            return s.GetLength();
        };
    };
    // Delete clamps a negative start to 0 and an overlong count to the end, answering the new
    // length: Delete(-1,2) on "abcd" leaves "cd" and 2. Insert puts a far index at the end and a
    // negative one at the front and answers the new length, but 0 on an empty string and -1 for
    // empty or null text, which changes nothing. Find reads a negative start as 0 and answers -1
    // when starting at the end, and only the 16-bit form finds an empty needle at 0.
    Case cases[] = {
        {"Format", fmt, u"", u"ab-5", 4},
        {"Format GBK %s",
         [](CVString& s) {
             // %s converts its 8-bit argument through code page zero, as the constructors do.
             s.Format(W(u"[%s]"), "\xD6\xD0");
             return 0;
         },
         u"", u"[\x4E2D]", 0},
        {"Delete(-1,2)", [](CVString& s) { return s.Delete(-1, 2); }, u"abcd", u"cd", 2},
        {"Delete(1,10)", [](CVString& s) { return s.Delete(1, 10); }, u"abcd", u"a", 1},
        {"Delete(-1,9)", [](CVString& s) { return s.Delete(-1, 9); }, u"abcd", u"", 0},
        {"Delete(4,1)", [](CVString& s) { return s.Delete(4, 1); }, u"abcd", u"abcd", 4},
        {"Delete(0,0)", [](CVString& s) { return s.Delete(0, 0); }, u"abcd", u"abcd", 4},
        {"Delete(0,4)", [](CVString& s) { return s.Delete(0, 4); }, u"abcd", u"", 0},
        {"Insert(5,x)", [](CVString& s) { return s.Insert(5, static_cast<unsigned short>('x')); }, u"abc", u"abcx", 5},
        {"Insert(-2,x)", [](CVString& s) { return s.Insert(-2, static_cast<unsigned short>('x')); }, u"abc", u"xabc",
         5},
        {"Insert on empty", [](CVString& s) { return s.Insert(3, static_cast<unsigned short>('x')); }, u"", u"x", 0},
        {"Insert(1,str)", [](CVString& s) { return s.Insert(1, W(u"XY")); }, u"abc", u"aXYbc", 6},
        {"Insert empty str", [](CVString& s) { return s.Insert(1, W(u"")); }, u"abc", u"abc", -1},
        {"Insert null", [](CVString& s) { return s.Insert(1, static_cast<const unsigned short*>(nullptr)); }, u"abc",
         u"abc", -1},
        {"Find empty wide", [](CVString& s) { return s.Find(W(u""), 0); }, u"abc", u"abc", 0},
        {"Find empty 8-bit", [](CVString& s) { return s.Find("", 0); }, u"abc", u"abc", -1},
        {"Find empty at end", [](CVString& s) { return s.Find(W(u""), 3); }, u"abc", u"abc", -1},
        {"Find bc", [](CVString& s) { return s.Find("bc", -5); }, u"abcbc", u"abcbc", 1},
        {"Find bc from 2", [](CVString& s) { return s.Find(W(u"bc"), 2); }, u"abcbc", u"abcbc", 3},
        {"Find unit", [](CVString& s) { return s.Find('c', 3); }, u"abcbc", u"abcbc", 4},
        {"Find unit at end", [](CVString& s) { return s.Find('c', 5); }, u"abcbc", u"abcbc", -1},
        {"ReverseFind", [](CVString& s) { return s.ReverseFind('b'); }, u"abcbc", u"abcbc", 3},
        {"FindOneOf", [](CVString& s) { return s.FindOneOf(W(u"xc")); }, u"abcbc", u"abcbc", 2},
        {"Compare empty/x", [](CVString& s) { return s.Compare(CVString("x")); }, u"", u"", -1},
        {"Compare empty/x ptr", [](CVString& s) { return s.Compare(W(u"x")); }, u"", u"", 1},
        {"Mid(1,10)", [&](CVString& s) { return result(s.Mid(1, 10))(s); }, u"abc", u"bc", 2},
        {"Mid(3,1)", [&](CVString& s) { return result(s.Mid(3, 1))(s); }, u"abc", u"", 0},
        {"Mid(1)", [&](CVString& s) { return result(s.Mid(1))(s); }, u"abc", u"bc", 2},
        {"Mid(1,0)", [&](CVString& s) { return result(s.Mid(1, 0))(s); }, u"abc", u"", 0},
        {"Left(2)", [&](CVString& s) { return result(s.Left(2))(s); }, u"abc", u"ab", 2},
        {"Right(-2)", [&](CVString& s) { return result(s.Right(-2))(s); }, u"abc", u"", 0},
        {"Right(9)", [&](CVString& s) { return result(s.Right(9))(s); }, u"abc", u"abc", 3},
        {"TrimLeft tab",
         [](CVString& s) {
             s.TrimLeft();
             return s.GetLength();
         },
         u"\tab", u"\tab", 3},
        {"TrimLeft",
         [](CVString& s) {
             s.TrimLeft();
             return s.GetLength();
         },
         u"  ab ", u"ab ", 3},
        {"TrimRight",
         [](CVString& s) {
             s.TrimRight();
             return s.GetLength();
         },
         u" a b  ", u" a b", 4},
        {"TrimRight all",
         [](CVString& s) {
             s.TrimRight();
             return s.GetLength();
         },
         u"   ", u"", 0},
        {"TrimLeft(c)",
         [](CVString& s) {
             s.TrimLeft('x');
             return s.GetLength();
         },
         u"xxaxx", u"axx", 3},
        {"TrimRight(set)",
         [](CVString& s) {
             s.TrimRight(W(u"xy"));
             return s.GetLength();
         },
         u"axyxy", u"a", 1},
        {"TrimLeft(set) empty",
         [](CVString& s) {
             s.TrimLeft(W(u""));
             return s.GetLength();
         },
         u"xa", u"xa", 2},
        {"Replace unit", [](CVString& s) { return s.Replace('a', 'o'); }, u"banana", u"bonono", 3},
        {"Replace same unit", [](CVString& s) { return s.Replace('a', 'a'); }, u"banana", u"banana", 0},
        {"Replace str", [](CVString& s) { return s.Replace(W(u"an"), W(u"AN!")); }, u"banana", u"bAN!AN!a", 2},
        {"Replace overlap", [](CVString& s) { return s.Replace(W(u"aa"), W(u"b")); }, u"aaaaa", u"bba", 2},
        {"Replace remove", [](CVString& s) { return s.Replace(W(u"a"), W(u"")); }, u"banana", u"bnn", 3},
        {"Replace none", [](CVString& s) { return s.Replace(W(u"x"), W(u"y")); }, u"banana", u"banana", 0},
        {"MakeReverse",
         [](CVString& s) {
             // Reversal works on whole units, so the unit 0x4E2D moves as one.
             s.MakeReverse();
             return 0;
         },
         u"ab\x4E2D",
         u"\x4E2D"
         u"ba",
         0},
        {"MakeLower",
         [](CVString& s) {
             // The ASCII letters are lowered while U+00C0 stays as it is.
             s.MakeLower();
             return 0;
         },
         u"AbC\x00C0", u"abc\x00C0", 0},
    };
    // Each row starts from its own fresh string. Replace answers its count of replacements: "aa"
    // in "aaaaa" matches left to right without overlap, twice, leaving "bba".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CVString s(W(c.input));
        int answer = c.op(s);
        EXPECT_EQ(U(s), std::u16string(c.text));
        EXPECT_EQ(answer, c.answer);
        if (std::u16string(c.text).empty()) {
            EXPECT_EQ(s.IsEmpty(), 1);
        }
    }
}

namespace {

// This vswprintf takes unsigned short buffers and no output length, so out must hold the whole
// result; it answers the units written.
int CallFormat(unsigned short* out, const unsigned short* format, ...) {
    va_list args;
    va_start(args, format);
    int n = vswprintf(out, format, args);
    va_end(args);
    return n;
}

}  // namespace

// Format keeps at most 511 bytes: 2000 'x' fill them all, so "|42" never appears.
TEST(VString, FormatKeepsAtMost511Bytes) {
    std::string longText(2000, 'x');
    CVString s;
    s.Format(W(u"%s|%d"), longText.c_str(), 42);
    EXPECT_EQ(s.GetLength(), 511);
    EXPECT_EQ(U(s), std::u16string(511, u'x'));

    // Double-byte text cut in the middle of a character drops the half.
    std::string gbk;
    // 300 pairs make 600 bytes; "a" plus 255 pairs fill exactly 511, so the text becomes 256
    // units, the last one the converted pair.
    for (int i = 0; i < 300; ++i) gbk += "\xD6\xD0";
    s.Format(W(u"a%s"), gbk.c_str());
    EXPECT_EQ(s.GetLength(), 1 + 255);
    EXPECT_EQ(s.GetAt(255), 0x4E2D);

    unsigned short out[512];
    // 12 and 255 format as "12/ff", five units, followed by the NUL that the U(out, 6) check
    // covers.
    EXPECT_EQ(CallFormat(out, W(u"%d/%x"), 12, 255), 5);
    EXPECT_EQ(U(out, 6), std::u16string(u"12/ff\0", 6));
}

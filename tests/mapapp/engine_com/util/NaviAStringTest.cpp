// The engine's 8-bit string: copies, limits, and the operations that read
// texts from server answers and files.
#include <gtest/gtest.h>

#include <string>

#include "util/NMem.h"
#include "vos/VAllocFault.h"
#include "util/NaviAString.h"

namespace {

using navi::CNaviAString;

// An empty CNaviAString holds a null buffer, so it is mapped to "" before building the
// std::string.
std::string Text(const CNaviAString& s) { return s.GetBuffer() != nullptr ? s.GetBuffer() : std::string(); }

TEST(NaviAStringTest, AssignCopyAppendAndEmpty) {
    CNaviAString a("abc");
    CNaviAString b(a);
    // A copy gets its own buffer, so changing b leaves a as "abc".
    EXPECT_NE(a.GetBuffer(), b.GetBuffer());
    b += "de";
    // Appending a string to itself reads the old text before growing, doubling "abcde" into
    // "abcdeabcde".
    b += b;
    EXPECT_EQ("abcdeabcde", Text(b));
    EXPECT_EQ("abc", Text(a));
    // Assigning "" leaves no buffer at all, not an empty one.
    a = "";
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_EQ(nullptr, a.GetBuffer());
    // Appending a null pointer is ignored and the length stays 0.
    a += static_cast<const char*>(nullptr);
    EXPECT_EQ(0, a.GetLength());
    CNaviAString empty;
    CNaviAString copyOfEmpty(empty);
    EXPECT_EQ(nullptr, copyOfEmpty.GetBuffer());
}

TEST(NaviAStringTest, RefusedAssignmentsLeaveTheText) {
    CNaviAString s("keep");
    s = static_cast<const char*>(nullptr);
    EXPECT_EQ("keep", Text(s));
    // 10240001 characters are refused and the old text kept, while 10240000 are accepted, so the
    // limit is 10,240,000 characters.
    std::string huge(10240001, 'x');
    s = huge.c_str();
    EXPECT_EQ("keep", Text(s));
    huge.resize(10240000);
    s = huge.c_str();
    EXPECT_EQ(10240000, s.GetLength());
}

TEST(NaviAStringTest, OutOfMemoryLeavesTheText) {
    CNaviAString s("keep");
    // Arm(1) makes the next allocation fail. Assignment, append and Format then each keep the
    // previous text instead of losing it.
    _tamsu_vi::VAllocFault::Arm(1);
    s = "other";
    EXPECT_EQ("keep", Text(s));
    _tamsu_vi::VAllocFault::Arm(1);
    s += "more";
    EXPECT_EQ("keep", Text(s));
    _tamsu_vi::VAllocFault::Arm(1);
    s.Format("%d", 42);
    EXPECT_EQ("keep", Text(s));
    _tamsu_vi::VAllocFault::Disarm();
}

TEST(NaviAStringTest, FormatCutsAt511Bytes) {
    CNaviAString s;
    s.Format("%s-%d", "id", 7);
    EXPECT_EQ("id-7", Text(s));
    std::string big(600, 'z');
    // Format output is cut to 511 characters, so a 600-character argument leaves exactly 511.
    s.Format("%s", big.c_str());
    EXPECT_EQ(511, s.GetLength());
}

TEST(NaviAStringTest, IndexingAndNullTextOnUntrustedInput) {
    CNaviAString empty;
    CNaviAString text("a,b,null");
    // IsEmpty2 is true for the literal text "null" but false for a string that holds nothing.
    EXPECT_FALSE(empty.IsEmpty2());
    EXPECT_TRUE(CNaviAString("null").IsEmpty2());
    EXPECT_FALSE(text.IsEmpty2());
    // Indexing out of range, on an empty string, at -1 or at the length, returns 0 without reading
    // past the text.
    EXPECT_EQ(0, empty[0]);
    EXPECT_EQ(0, text[-1]);
    EXPECT_EQ(0, text[8]);
    EXPECT_EQ(',', text[1]);
    EXPECT_EQ(-1, empty.RFind(','));
    EXPECT_EQ(3, text.RFind(','));
    EXPECT_EQ(-1, text.RFind('x'));
}

TEST(NaviAStringTest, FindTable) {
    CNaviAString text("a,b,c");
    struct Case {
        int ch;
        int start;
        int expected;
    } cases[] = {{',', 0, 1}, {',', 2, 3}, {',', -5, 1}, {',', 4, -1}, {',', 5, -1}, {'x', 0, -1}};
    // A negative start is treated as 0, so -5 finds the first comma at 1. Starts 4 and 5 lie after
    // the last comma at 3 and give -1.
    for (const Case& c : cases) EXPECT_EQ(c.expected, text.Find(c.ch, c.start)) << c.start;
    EXPECT_EQ(-1, CNaviAString().Find(',', 0));
}

TEST(NaviAStringTest, MidLeftRightTable) {
    CNaviAString text("abcdef");
    struct Case {
        char op;
        int start;
        int count;
        const char* expected;
    } cases[] = {
        {'M', 1, 3, "bcd"}, {'M', 4, 10, "ef"},    {'M', 6, 1, ""},   {'M', 0, 0, ""},  {'M', -2, 3, ""},
        {'L', 0, 2, "ab"},  {'L', 0, 9, "abcdef"}, {'R', 0, 2, "ef"}, {'R', 0, -1, ""}, {'R', 0, 9, "abcdef"},
    };
    // Each output begins as "stale", so cases expecting "" prove it is overwritten. Mid clamps an
    // overlong count (4,10 gives "ef") but gives "" for a negative start. Left and Right clamp
    // counts above the length, and Right gives "" for a negative count.
    for (const Case& c : cases) {
        CNaviAString out("stale");
        if (c.op == 'M') text.Mid(c.start, c.count, out);
        if (c.op == 'L') text.Left(c.count, out);
        if (c.op == 'R') text.Right(c.count, out);
        EXPECT_EQ(c.expected, Text(out)) << c.op << c.start << "," << c.count;
    }
    // The source may also be the output: Mid(2,2) of "abcdef" into itself leaves "cd".
    text.Mid(2, 2, text);
    EXPECT_EQ("cd", Text(text));
}

TEST(NaviAStringTest, CompareTable) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {{"", "", 0}, {"a", "", 1}, {"", "a", -1}, {"abc", "abd", -1}, {"b", "a", 1}, {"x", "x", 0}};
    for (const Case& c : cases) {
        int r = CNaviAString(c.a).Compare(CNaviAString(c.b));
        // Only the sign of Compare is checked, so any magnitude is allowed; the empty string sorts
        // before "a".
        EXPECT_EQ(c.sign, (r > 0) - (r < 0)) << c.a << " vs " << c.b;
    }
}

}  // namespace

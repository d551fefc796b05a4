// 16-bit string helpers, numeric parsing, ticks and dates.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <sys/time.h>
#include <thread>

#include "vos/VTime.h"
#include "vos/VWchar.h"

using namespace _tamsu_vi;

namespace {

// Casts away const because the functions under test take unsigned short*; nothing in this file
// writes through a literal made this way.
unsigned short* W(const char16_t* s) { return const_cast<unsigned short*>(reinterpret_cast<const unsigned short*>(s)); }

}  // namespace

TEST(VWchar, NumberParsing) {
    struct Case {
        const char16_t* text;
        int base;  // 10, 16 or another base for _vcstol
        long value;
        int used;  // units read (-1: end left alone)
    } cases[] = {
        {u"-12ab", 10, -12, 3}, {u" 12", 10, 0, 0},                                    // no white space skipped
        {u"+5", 10, 0, 0},                                                             // no "+"
        {u"007", 10, 7, 3},     {u"-", 10, 0, 1},         {u"4294967297", 10, 1, 10},  // wraps at 32 bits
        {u"1aG", 16, 26, 2},    {u"FFFFFFFF", 16, -1, 8}, {u"-1", 16, 0, 0},           // no sign in base 16
        {u"777", 8, 0, -1},                                                            // other bases answer 0
    };
    // Each row goes through _vcstol; base-10 rows also through _wtol and _wtoi, base-16 rows
    // through V_wtol16. Values wrap at 32 bits: "4294967297" is 2^32 + 1 and reads as 1,
    // "FFFFFFFF" as -1, and "1aG" stops at G after two units, 0x1a = 26.
    for (const Case& c : cases) {
        SCOPED_TRACE(reinterpret_cast<const char*>(c.text));
        unsigned short* end = nullptr;
        EXPECT_EQ(_vcstol(W(c.text), &end, c.base), c.value);
        if (c.used < 0) {
            EXPECT_EQ(end, nullptr);
        } else {
            EXPECT_EQ(end, W(c.text) + c.used);
        }
        // Seeded with -7 so a parser that leaves used alone is caught.
        int used = -7;
        if (c.base == 10) {
            EXPECT_EQ(_wtol(W(c.text), &used), c.value);
            EXPECT_EQ(used, c.used);
            EXPECT_EQ(_wtoi(W(c.text)), static_cast<int>(c.value));
        } else if (c.base == 16) {
            EXPECT_EQ(V_wtol16(W(c.text), &used), c.value);
            EXPECT_EQ(used, c.used);
        }
    }
}

TEST(VWchar, StringFunctions) {
    unsigned short buf[32];
    wcscpy(buf, W(u"ab"));
    wcscat(buf, W(u"cab"));
    EXPECT_EQ(wcscmp(buf, W(u"abcab")), 0);
    EXPECT_EQ(wcslen(buf), 5u);
    EXPECT_EQ(wcscmp(W(u"abc"), W(u"abd")), -1);
    // Units compare as unsigned numbers, and wcscmp answers -1, 0 or 1 in these checks, while
    // V_wcsncmp below answers the difference of the first unequal units.
    EXPECT_EQ(wcscmp(W(u"\xFFFF"), W(u"a")), 1);  // numeric order of units
    EXPECT_EQ(wcscmp(W(u"ab"), W(u"abc")), -1);

    EXPECT_EQ(V_wcsncmp(W(u"abc"), W(u"abd"), 0), 0);
    EXPECT_EQ(V_wcsncmp(W(u"abc"), W(u"abd"), 2), 0);
    EXPECT_EQ(V_wcsncmp(W(u"abc"), W(u"abd"), 3), 'c' - 'd');
    // At n = 5, "ab" ends first, so the difference is 0 - 'c', that is -99.
    EXPECT_EQ(V_wcsncmp(W(u"ab"), W(u"abc"), 5), -'c');

    EXPECT_LT(_wcsicmp(W(u"ABC"), W(u"abd")), 0);
    EXPECT_EQ(_wcsicmp(W(u"abc"), W(u"ABC")), 0);
    // Case folding applies to letters only: '[' and '{' differ by 32 like a letter pair yet stay
    // unequal, answering -32; "ab" against "a" answers 'b' - 0 = 98.
    EXPECT_EQ(_wcsicmp(W(u"a["), W(u"A{")), '[' - '{');
    EXPECT_EQ(_wcsicmp(W(u"ab"), W(u"a")), 'b');

    EXPECT_EQ(wcschr(buf, 'c'), buf + 2);
    EXPECT_EQ(wcschr(buf, 'z'), nullptr);
    EXPECT_EQ(wcsrchr(buf, 'a'), buf + 3);
    EXPECT_EQ(wcsrchr(W(u"abc"), 0), W(u"abc") + 3);
    EXPECT_EQ(wcschr(W(u"abc"), 0), W(u"abc") + 3);
    EXPECT_EQ(wcsstr(buf, W(u"ca")), buf + 2);
    // An empty needle matches at the start of a non-empty string but answers null in an empty one.
    EXPECT_EQ(wcsstr(buf, W(u"")), buf);
    EXPECT_EQ(wcsstr(W(u""), W(u"")), nullptr);
    EXPECT_EQ(wcsstr(buf, W(u"cc")), nullptr);
    EXPECT_EQ(wcspbrk(buf, W(u"xc")), buf + 2);
    EXPECT_EQ(wcspbrk(buf, W(u"xy")), nullptr);

    wcscpy(buf, W(u"aB\x4E2Dz"));
    // Each call changes buf in place and returns it; case changes leave the unit 0x4E2D alone, and
    // reversal moves it as one unit.
    EXPECT_EQ(wcscmp(_wcsupr(buf), W(u"AB\x4E2DZ")), 0);
    EXPECT_EQ(wcscmp(_wcslwr(buf), W(u"ab\x4E2Dz")), 0);
    EXPECT_EQ(wcscmp(_wcsrev(buf), W(u"z\x4E2D"
                                     u"ba")),
              0);

    // Here only the space counts as white space: a tab and the unit 0x3000 do not.
    EXPECT_EQ(iswspace(static_cast<unsigned short>(' ')), 1);
    EXPECT_EQ(iswspace(static_cast<unsigned short>('\t')), 0);
    EXPECT_EQ(VIsSpace(static_cast<unsigned short>(0x3000)), 0);

    char narrow[] = "aZ\xD6\xD0q";
    // Case changes skip the double-byte pair, leaving its bytes as they were.
    EXPECT_STREQ(V_strupr(narrow), "AZ\xD6\xD0Q");
    EXPECT_STREQ(V_strlwr(narrow), "az\xD6\xD0q");
    EXPECT_STREQ(V_strrev(narrow), "q\xD6\xD0za");  // the double-byte pair stays in order
    EXPECT_EQ(V_stricmp("abc", "ABC"), 0);
    EXPECT_EQ(_strnicmp("abcX", "ABCy", 3), 0);
}

TEST(VTime, CompareIgnoresTheSpareBitsButEqualityDoesNot) {
    tagVTime a;
    a.year = 2012;
    a.month = 5;
    a.day = 31;
    a.hour = 23;
    a.minute = 59;
    a.second = 58;
    tagVTime b = a;
    EXPECT_EQ(a == b, 1);
    // Compare goes by the date and time fields only, while == also looks at reserve.
    b.reserve = 5;
    EXPECT_EQ(a.Compare(b), 0);
    EXPECT_EQ(a == b, 0);

    struct Case {
        int field;  // 0 year .. 5 second
        int delta;
        int expect;
    } cases[] = {{0, 1, -1}, {1, 1, -1}, {2, -1, 1}, {3, 1, -1}, {4, -1, 1}, {5, 1, -1}};
    for (const Case& c : cases) {
        tagVTime other = a;
        switch (c.field) {
            case 0:
                other.year += c.delta;
                break;
            case 1:
                other.month += c.delta;
                break;
            case 2:
                other.day += c.delta;
                break;
            case 3:
                // The hour is set to 22 rather than moved by delta, so other comes earlier; the
                // table's -1 is replaced by 1 for this field below.
                other.hour = 22;
                break;
            case 4:
                other.minute += c.delta;
                break;
            default:
                other.second += c.delta;
                break;
        }
        int expect = c.field == 3 ? 1 : c.expect;
        EXPECT_EQ(a.Compare(other), expect) << "field " << c.field;
        EXPECT_EQ(other.Compare(a), -expect) << "field " << c.field;
    }
}

TEST(VTime, DatesFollowTheLocalClock) {
    long secs = 1338508800;  // 2012-06-01 00:00:00 UTC
    time_t t = secs;
    tm local;
    localtime_r(&t, &local);
    // Built from seconds since the epoch, the fields follow the local time zone, matching
    // localtime_r, and reserve is zeroed.
    tagVTime v(secs);
    EXPECT_EQ(v.year, local.tm_year + 1900);
    EXPECT_EQ(static_cast<int>(v.month), local.tm_mon + 1);
    EXPECT_EQ(static_cast<int>(v.day), local.tm_mday);
    EXPECT_EQ(static_cast<int>(v.hour), local.tm_hour);
    EXPECT_EQ(static_cast<int>(v.reserve), 0);

    tagVTime filled;
    filled.reserve = 9;
    EXPECT_EQ(VTime_GetTimeByUTCSecs(static_cast<unsigned long>(secs), &filled), 1);
    EXPECT_EQ(filled.Compare(v), 0);
    EXPECT_EQ(static_cast<int>(filled.reserve), 9);  // kept by the fillers

    tagVTime now;
    EXPECT_EQ(VTime_GetCurrentTime(&now), 1);
    EXPECT_GE(now.year, 2012);
}

TEST(VTime, TickCounts) {
    timeval tv;
    gettimeofday(&tv, nullptr);
    // The product is taken in 64 bits so seconds times 1000 does not overflow before the cut to 32
    // bits.
    unsigned int expected =
        static_cast<unsigned int>(static_cast<unsigned long long>(tv.tv_sec) * 1000u + tv.tv_usec / 1000);
    // The wall-clock tick is the low 32 bits of the millisecond time.
    EXPECT_LT(V_GetTickCount() - expected, 1000u);

    // Differences are taken unsigned, so a wrap between the two reads still gives the small true
    // gap.
    unsigned int m0 = V_GetMsTickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    unsigned int m1 = V_GetMsTickCount();
    EXPECT_GE(m1 - m0, 20u);
    EXPECT_LT(m1 - m0, 5000u);

    tagVTimeStamp stamp;
    // Milliseconds stay below 1000, and the seconds are read before V_GetTimeSecs, so they cannot
    // exceed it.
    EXPECT_EQ(V_GetTimeMilliSecs(&stamp), 1);
    EXPECT_LT(stamp.milliseconds, 1000u);
    EXPECT_LE(static_cast<unsigned long>(stamp.seconds), V_GetTimeSecs());
}

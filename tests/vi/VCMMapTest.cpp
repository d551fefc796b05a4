// Code-page conversion: GBK against ICU's converter, UTF-8 and URL encoding.
#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <cstring>
#include <string>
#include <vector>

#include "VTestText.h"
#include "vos/VCMMap.h"
#include "vos/VMem.h"

using namespace _tamsu_vi;
using vitest_vos::U;
using vitest_vos::W;

// Registers the code-page environment with googletest during static initialization, before any
// test runs.
static ::testing::Environment* const g_codePages =
    ::testing::AddGlobalTestEnvironment(new vitest_vos::CodePageEnvironment);

namespace {

std::u16string ToWide(const std::string& bytes, unsigned page = 0) {
    // One unit per byte plus one is enough, because every unit takes at least one byte.
    std::vector<unsigned short> out(bytes.size() + 1);
    int n = CVCMMap::MultiByteToWideChar(page, bytes.data(), static_cast<int>(bytes.size()), out.data(),
                                         static_cast<int>(out.size()));
    return U(out.data(), n);
}

std::string ToBytes(const std::u16string& text, unsigned page = 0) {
    // Three bytes per unit plus four covers UTF-8's worst case for 16-bit units, with room left
    // over.
    std::vector<char> out(text.size() * 3 + 4);
    int n = CVCMMap::WideCharToMultiByte(page, W(text.c_str()), static_cast<int>(text.size()), out.data(),
                                         static_cast<int>(out.size()));
    if (page != 0 && n > 0) n -= 1;  // the count includes a terminator
    return std::string(out.data(), static_cast<size_t>(n));
}

class IcuGbk {
public:
    // If ucnv_open fails, m_conv stays null; the tests check get() before using it.
    IcuGbk() {
        UErrorCode err = U_ZERO_ERROR;
        m_conv = ucnv_open("GBK", &err);
    }
    ~IcuGbk() { ucnv_close(m_conv); }
    UConverter* get() { return m_conv; }

private:
    UConverter* m_conv;
};

}  // namespace

TEST(VCMMap, TableShapeAndSectionSearch) {
    EXPECT_EQ(CVCMMap::m_HeaderMB2WC.magic, 'M' | ('M' << 8));
    EXPECT_EQ(CVCMMap::m_HeaderWC2MB.magic, 'W' | ('M' << 8));
    EXPECT_EQ(CVCMMap::m_HeaderMB2WC.version, 0x0200);
    ASSERT_EQ(CVCMMap::m_HeaderMB2WC.count, 127);
    int entries = 0;
    // Sums section lengths, requires that no entry is 0xFFFF, and requires sections to be
    // ascending without overlap.
    for (int i = 0; i < CVCMMap::m_HeaderMB2WC.count; ++i) {
        const tagVCMMapSection& s = CVCMMap::m_pSectionMB2WC[i];
        entries += s.length;
        for (int k = 0; k < s.length; ++k) EXPECT_NE(s.entries[k], 0xFFFF);
        if (i > 0) {
            const tagVCMMapSection& prev = CVCMMap::m_pSectionMB2WC[i - 1];
            EXPECT_LE(prev.first + prev.length, s.first);
        }
    }
    EXPECT_EQ(entries, 22175);
    EXPECT_EQ(CVCMMap::m_pSectionWC2MB[0].first, 0x00A2);
    const tagVCMMapSection& lastRev = CVCMMap::m_pSectionWC2MB[CVCMMap::m_HeaderWC2MB.count - 1];
    EXPECT_EQ(lastRev.first + lastRev.length - 1, 0xFFE5);

    // The search finds every code of every section of both tables.
    for (EVConversionType type : {EVConversionMB2WC, EVConversionWC2MB}) {
        const tagVCMMapHeader& h = type == EVConversionMB2WC ? CVCMMap::m_HeaderMB2WC : CVCMMap::m_HeaderWC2MB;
        const tagVCMMapSection* sec = type == EVConversionMB2WC ? CVCMMap::m_pSectionMB2WC : CVCMMap::m_pSectionWC2MB;
        for (int i = 0; i < h.count; ++i) {
            for (int code = sec[i].first; code < sec[i].first + sec[i].length; ++code)
                ASSERT_EQ(CVCMMap::FindSectionIndex(static_cast<unsigned short>(code), type), i);
        }
    }

    const EVConversionType mb = EVConversionMB2WC;
    // Edge cases: 0x8140 is the first code of section 0 and 0x813F lies before it; 0xFEA0 ends
    // section 126 and 0xFEA1 lies past it; 0xA771 falls outside the 10-code section holding
    // 0xA767; an unknown conversion type gives -1.
    EXPECT_EQ(CVCMMap::FindSectionIndex(0x8140, mb), 0);
    EXPECT_EQ(CVCMMap::FindSectionIndex(0x813F, mb), -1);
    EXPECT_EQ(CVCMMap::FindSectionIndex(0xFEA0, mb), 126);
    EXPECT_EQ(CVCMMap::FindSectionIndex(0xFEA1, mb), -1);
    EXPECT_EQ(CVCMMap::FindSectionIndex(0xA1A0, mb), -1);  // between two sections
    int a767 = CVCMMap::FindSectionIndex(0xA767, mb);
    ASSERT_GE(a767, 0);
    EXPECT_EQ(CVCMMap::m_pSectionMB2WC[a767].length, 10);
    EXPECT_EQ(CVCMMap::FindSectionIndex(0xA771, mb), -1);
    EXPECT_EQ(CVCMMap::FindSectionIndex(0xD6D0, static_cast<EVConversionType>(3)), -1);
}

TEST(VCMMap, EveryCodeConvertsAsIcuDoesAndRoundTrips) {
    IcuGbk icu;
    ASSERT_NE(icu.get(), nullptr);
    int checked = 0;
    std::string all;
    for (int i = 0; i < CVCMMap::m_HeaderMB2WC.count; ++i) {
        const tagVCMMapSection& s = CVCMMap::m_pSectionMB2WC[i];
        for (int code = s.first; code < s.first + s.length; ++code) {
            // The code's high byte is the lead byte.
            char bytes[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
            unsigned short unit = 0;
            ASSERT_EQ(CVCMMap::MultiByteToWideChar(0, bytes, 2, &unit, 1), 1) << std::hex << code;
            if ((code & 0xFF) == 0x7F) {
                // One-way: the trail byte 0x7F gives "?", which goes back as "?".
                EXPECT_EQ(unit, '?') << std::hex << code;
                continue;
            }
            UChar expected[4];
            UErrorCode err = U_ZERO_ERROR;
            // The converter is reset, so no state carries from one code to the next.
            ucnv_reset(icu.get());
            int n = ucnv_toUChars(icu.get(), expected, 4, bytes, 2, &err);
            ASSERT_TRUE(U_SUCCESS(err));
            ASSERT_EQ(n, 1);
            ASSERT_EQ(unit, expected[0]) << std::hex << code;
            char back[4] = {0, 0, 0, 0};
            ASSERT_EQ(CVCMMap::WideCharToMultiByte(0, &unit, 1, back, 4), 2) << std::hex << code;
            ASSERT_EQ(std::string(back, 2), std::string(bytes, 2)) << std::hex << code;
            all.append(bytes, 2);
            ++checked;
        }
    }
    // Every section code is visited and only those with trail byte 0x7F skip the count, so 22175 -
    // 22056 = 119 codes end in 0x7F.
    EXPECT_EQ(checked, 22056);

    // The whole text at once, against ICU's conversion of it.
    std::u16string mine = ToWide(all);
    std::vector<UChar> theirs(all.size() + 1);
    UErrorCode err = U_ZERO_ERROR;
    int n = ucnv_toUChars(icu.get(), theirs.data(), static_cast<int32_t>(theirs.size()), all.data(),
                          static_cast<int32_t>(all.size()), &err);
    ASSERT_TRUE(U_SUCCESS(err));
    EXPECT_EQ(mine, std::u16string(reinterpret_cast<const char16_t*>(theirs.data()), static_cast<size_t>(n)));
    EXPECT_EQ(ToBytes(mine), all);
}

TEST(VCMMap, CodePageZeroCases) {
    struct Case {
        const char* bytes;
        std::u16string wide;
    } cases[] = {
        {"\xD6\xD0", u"\x4E2D"},
        {"a\x80z",
         u"a\x20AC"
         u"z"},
        {"\x81\x7F", u"?"},
        {"\xA8\xA4", u"\x00E0"},
        {"x\xFFy", u"xy"},        // 0xFF gives nothing
        {"\xA1\x40q", u"q"},      // a pair no section holds gives nothing
        {"ab\xD6", u"ab"},        // a lead byte at the end ends the text
        {"\xA2\xAB", u"\xE766"},  // private-use extensions
        {"\xA7\x67", u"\xE72D"},
        {"\xFE\x50", u"\xE815"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(ToWide(c.bytes), c.wide);
    }
    // A lead byte followed by the NUL ends the conversion.
    const char withNul[] = {'a', '\xD6', 0, 'b'};
    // The NUL after the lead byte stops the conversion, so the 'b' is never reached.
    EXPECT_EQ(ToWide(std::string(withNul, 4)), u"a");

    struct Back {
        std::u16string wide;
        const char* bytes;
    } backs[] = {
        {u"\x4E2D", "\xD6\xD0"},
        {u"\x20AC", ""},          // the single byte 0x80 is not produced
        {u"\x00C0", "\xA8\xA4"},  // one-way best fits
        {u"\x00A5", "\xA3\xA4"},
        {u"\x00B5", "\xA6\xCC"},
        {u"\x322A", "\xD4\xC2"},
        {u"\xE737", "\xA7\x71"},  // user-defined codes
        {u"\xE765", "\xA7\xA0"},
        {u"\xD800", ""},  // unmapped units are dropped
        {u"a\x4E2D"
         u"b",
         "a\xD6\xD0"
         "b"},
    };
    for (const Back& b : backs) {
        SCOPED_TRACE(b.bytes);
        EXPECT_EQ(ToBytes(b.wide), b.bytes);
    }
}

TEST(VCMMap, CountingAndDestinationLimits) {
    // Count-only: a pair counts one unit whether mapped or not; 0xFF counts nothing.
    EXPECT_EQ(CVCMMap::MultiByteToWideChar(0, "\xA1\x40\xD6\xD0\xFFz", 6, nullptr, 0), 3);
    unsigned short two[2] = {0x7777, 0x7777};
    // With room for one unit, only 'a' is written, and the second slot keeps 0x7777.
    EXPECT_EQ(CVCMMap::MultiByteToWideChar(0, "abc", 3, two, 1), 1);
    EXPECT_EQ(two[1], 0x7777);
    // Zero length and a null source both answer 0.
    EXPECT_EQ(CVCMMap::MultiByteToWideChar(0, "abc", 0, two, 2), 0);
    EXPECT_EQ(CVCMMap::MultiByteToWideChar(0, nullptr, 3, two, 2), 0);

    // Bytes stop before a character that would not fit.
    char out[4] = {'#', '#', '#', '#'};
    // 'a' fits, but the two-byte character would need two more bytes, so the answer is 1 and
    // out[1] is untouched.
    EXPECT_EQ(CVCMMap::WideCharToMultiByte(0, W(u"a\x4E2D"), 2, out, 2), 1);
    EXPECT_EQ(out[1], '#');
    // Length -1 reads to the NUL: 1 + 2 + 1 = 4 bytes on page 0, with no terminator counted.
    EXPECT_EQ(CVCMMap::WideCharToMultiByte(0,
                                           W(u"a\x4E2D"
                                             u"b"),
                                           -1, nullptr, 0),
              4);
    EXPECT_EQ(CVCMMap::WideCharToMultiByte(0, nullptr, -1, nullptr, 0), 0);

    // Without the tables double-byte characters give nothing, but still count.
    CVCMMap::GlobalUnInit();
    unsigned short unit = 0;
    EXPECT_EQ(CVCMMap::MultiByteToWideChar(0, "\xD6\xD0", 2, &unit, 1), 0);
    EXPECT_EQ(CVCMMap::MultiByteToWideChar(0, "\xD6\xD0", 2, nullptr, 0), 1);
    EXPECT_EQ(CVCMMap::FindSectionIndex(0xD6D0, EVConversionMB2WC), -1);
    EXPECT_EQ(CVCMMap::GlobalInit(), 1);
    EXPECT_EQ(CVCMMap::MultiByteToWideChar(0, "\xD6\xD0", 2, &unit, 1), 1);
    EXPECT_EQ(unit, 0x4E2D);
}

TEST(VCMMap, Utf8Decoding) {
    struct Case {
        std::string bytes;
        std::u16string wide;
    } cases[] = {
        {"abc", u"abc"},
        {"\xC3\xA9", u"\x00E9"},
        {"\xE4\xB8\xAD", u"\x4E2D"},
        {"\xF0\x9F\x98\x80", u"\xF600"},        // kept to 16 bits, no surrogates
        {"\x80\xBF", u"\x0080\x00BF"},          // stray continuation bytes
        {"a\xE4\xB8", u"a"},                    // a sequence cut by the end
        {std::string("a\xE4\0\xAD", 4), u"a"},  // a sequence cut by a NUL
        {"\xF8\x80\x81\x82\x83", u"\x1083"},    // five-byte form
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(ToWide(c.bytes, 65001), c.wide);
        // The count-only pass must give as many units as the full conversion.
        EXPECT_EQ(CVCMMap::MultiByteToWideChar(65001, c.bytes.data(), static_cast<int>(c.bytes.size()), nullptr, 0),
                  static_cast<int>(c.wide.size()));
    }

    unsigned short buf[4] = {9, 9, 9, 9};
    // The three bytes of the first character give one unit, then 'a' and 'b': 3 units.
    EXPECT_EQ(CVCMMap::Utf8ToUnicode("\xE4\xB8\xAD"
                                     "ab",
                                     5, nullptr, 0),
              3);
    // Three units of room hold two units and the terminator, so the answer is 2 and buf[3] stays
    // 9.
    EXPECT_EQ(CVCMMap::Utf8ToUnicode("\xE4\xB8\xAD"
                                     "abc",
                                     6, buf, 3),
              2);
    EXPECT_EQ(U(buf, 3), std::u16string(u"\x4E2D"
                                        u"a\0",
                                        3));  // always terminated
    EXPECT_EQ(buf[3], 9);
    // The empty literal's NUL stops decoding, even though 5 bytes are passed.
    EXPECT_EQ(CVCMMap::Utf8ToUnicode("", 5, buf, 3), 0);
    EXPECT_EQ(U(CVCMMap::Utf8ToUnicode("x\xE4\xB8\xAD", 4)), u"x\x4E2D");
    EXPECT_TRUE(CVCMMap::Utf8ToUnicode(nullptr, 4).IsEmpty());
}

TEST(VCMMap, Utf8Encoding) {
    char out[8];
    std::memset(out, '#', sizeof out);
    // The answer 4 counts three bytes plus a terminator, yet out[3] must still be '#'.
    EXPECT_EQ(CVCMMap::WideCharToMultiByte(65001, W(u"abc"), -1, out, 8), 4);
    EXPECT_EQ(std::string(out, 4), "abc#");
    EXPECT_EQ(CVCMMap::WideCharToMultiByte(65001, W(u""), -1, out, 8), 0);
    EXPECT_EQ(ToBytes(u"\x00E9\x4E2D", 65001), "\xC3\xA9\xE4\xB8\xAD");
    // Each surrogate unit is encoded alone as a three-byte sequence.
    EXPECT_EQ(ToBytes(u"\xD83D\xDE00", 65001), "\xED\xA0\xBD\xED\xB8\x80");  // one by one
    // A character that would not fit is not started.
    std::memset(out, '#', sizeof out);
    // out[1] untouched shows that no byte of the three-byte character was written.
    EXPECT_EQ(CVCMMap::WideCharToMultiByte(65001, W(u"a\x4E2D"), -1, out, 3), 2);
    EXPECT_EQ(out[1], '#');

    // UnicodeToUtf8 answers the size with the terminator, or 0 and writes
    // nothing when the buffer is one byte short.
    EXPECT_EQ(CVCMMap::UnicodeToUtf8(W(u"a\x4E2D"), 2, nullptr, 0), 5);
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(CVCMMap::UnicodeToUtf8(W(u"a\x4E2D"), 2, out, 4), 0);
    EXPECT_EQ(std::string(out, 8), "########");
    EXPECT_EQ(CVCMMap::UnicodeToUtf8(W(u"a\x4E2D"), 2, out, 5), 5);
    EXPECT_STREQ(out, "a\xE4\xB8\xAD");
    // "ok" gives 2 bytes plus the terminator; an empty string gives 0.
    EXPECT_EQ(CVCMMap::UnicodeToUtf8(CVString(W(u"ok")), out, 8), 3);
    EXPECT_EQ(CVCMMap::UnicodeToUtf8(CVString(), out, 8), 0);
}

TEST(VCMMap, Utf8ToCodePageZeroBlock) {
    unsigned count = 0;
    char* text = CVCMMap::Utf8ToAnsic("a\xE4\xB8\xAD", 4, count);
    ASSERT_NE(text, nullptr);
    // Three bytes of text plus the terminator give a count of 4, which the counted block also
    // records.
    EXPECT_EQ(count, 4u);
    EXPECT_STREQ(text, "a\xD6\xD0");
    EXPECT_EQ(VCountedBlockCount(static_cast<const void*>(text)), 4);
    VFreeCountedBlock(text);
    // A null source or zero length gives no block at all.
    EXPECT_EQ(CVCMMap::Utf8ToAnsic(nullptr, 3, count), nullptr);
    EXPECT_EQ(CVCMMap::Utf8ToAnsic("abc", 0, count), nullptr);
}

TEST(VCMMap, UrlEncoding) {
    struct Case {
        std::u16string in;
        std::u16string out;
    } cases[] = {
        {u"", u""},
        {u"a b", u"a%20b"},
        {u"\x4E2D"
         u"B",
         u"%E4%B8%AD%42"},  // 0xAD pairs with the "B"
        {u"Az09-_.~", u"Az09%2D%5F%2E%7E"},
        {u"\x00E9", u"%C3%A9"},
    };
    for (const Case& c : cases) {
        // The text is converted to UTF-8 before encoding, so U+00E9 becomes %C3%A9.
        EXPECT_EQ(U(CVCMMap::UrlEncode(CVString(W(c.in.c_str())))), c.out);
    }
}

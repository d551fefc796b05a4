/*
 * Converts between NUL-terminated UTF-8 and the UTF-16 units held in mUnits. The decoder reads one
 * sequence at a time and yields U+FFFD for anything malformed. Code points above U+FFFF become
 * surrogate pairs on the way in and are rejoined on the way out, where a lone surrogate turns into
 * U+FFFD.
 */
#include <utils/String16.h>

#include <cstdint>

namespace android {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at s; advances s past what it consumed and
// answers the code point, or U+FFFD for a malformed sequence.
uint32_t decodeUtf8(const unsigned char*& s) {
    unsigned char c = *s++;
    if (c < 0x80) return c;
    int extra;
    uint32_t cp;
    uint32_t min;
    // The lead byte fixes how many continuation bytes follow and the smallest code point that
    // length may carry; a stray continuation byte or a lead of 0xF8 and above is rejected at once.
    if ((c & 0xE0) == 0xC0) {
        extra = 1;
        cp = c & 0x1Fu;
        min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        extra = 2;
        cp = c & 0x0Fu;
        min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        extra = 3;
        cp = c & 0x07u;
        min = 0x10000;
    } else {
        return kReplacement;
    }
    for (int i = 0; i < extra; ++i) {
        // On a bad continuation s is left on that byte, so the next call decodes it as a fresh
        // lead byte.
        if ((*s & 0xC0) != 0x80) return kReplacement;  // stops at the NUL too
        cp = (cp << 6) | (*s++ & 0x3Fu);
    }
    // Rejects overlong forms, values past U+10FFFF and surrogates: C0 80 builds 0, below the
    // minimum 0x80, so it yields U+FFFD.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacement;
    return cp;
}

}  // namespace

String16::String16(const char* utf8) {
    if (!utf8) return;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(utf8);
    while (*s) {
        uint32_t cp = decodeUtf8(s);
        if (cp >= 0x10000) {
            // U+1F600 gives 0xF600 here, then the units 0xD83D and 0xDE00.
            cp -= 0x10000;
            mUnits.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            mUnits.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            mUnits.push_back(static_cast<char16_t>(cp));
        }
    }
}

String16::String16(const char16_t* units, size_t len) {
    if (units) mUnits.assign(units, len);
}

std::string String16::toUtf8() const {
    std::string out;
    for (size_t i = 0; i < mUnits.size(); ++i) {
        uint32_t cp = mUnits[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < mUnits.size() && mUnits[i + 1] >= 0xDC00 &&
            mUnits[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (mUnits[i + 1] - 0xDC00u);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = kReplacement;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

}  // namespace android

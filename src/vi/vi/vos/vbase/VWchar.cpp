// 16-bit wide-character helpers. Numeric parsing wraps at 32 bits as on the
// phone (computed in unsigned arithmetic, so the wrap is defined).
#include "vos/VWchar.h"

#include <cstdint>

namespace {

// Only ASCII letters have case here; every other code unit is left as it is by the case helpers
// below.
bool IsUpper(unsigned c) { return c >= 'A' && c <= 'Z'; }
bool IsLower(unsigned c) { return c >= 'a' && c <= 'z'; }
bool IsLetter(unsigned c) { return IsUpper(c) || IsLower(c); }

// −1 marks a non-hex unit, which ends V_wtol16's loop.
int HexValue(unsigned short c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// s must not be null; UnitLen in VString.cpp guards that case before calling.
unsigned long wcslen(const unsigned short* s) {
    unsigned long n = 0;
    while (s[n] != 0) ++n;
    return n;
}

unsigned short* wcscpy(unsigned short* d, const unsigned short* s) {
    unsigned short* p = d;
    while ((*p++ = *s++) != 0) {
    }
    return d;
}

// Pads with zeros up to n units; if s has n or more units, d gets no terminator.
unsigned short* wcsncpy(unsigned short* d, const unsigned short* s, unsigned long n) {
    unsigned long i = 0;
    for (; i < n && s[i] != 0; ++i) d[i] = s[i];
    for (; i < n; ++i) d[i] = 0;
    return d;
}

unsigned short* wcscat(unsigned short* d, const unsigned short* s) {
    wcscpy(d + wcslen(d), s);
    return d;
}

// Returns −1, 0 or 1 by unsigned unit value, deciding at the first difference or the shared NUL.
int wcscmp(const unsigned short* a, const unsigned short* b) {
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    if (*a == *b) return 0;
    return *a < *b ? -1 : 1;
}

// Returns the difference of the first differing units, and stops early at a NUL in a.
int V_wcsncmp(const unsigned short* a, const unsigned short* b, int n) {
    for (int i = 0; i < n; ++i) {
        if (a[i] != b[i] || a[i] == 0) return static_cast<int>(a[i]) - static_cast<int>(b[i]);
    }
    return 0;
}

// Only when both units are ASCII letters is ca folded to the case of cb. Example: "a" against "B"
// turns ca into 'A' and returns 'A' − 'B' = −1. Other pairs return their plain difference.
int _wcsicmp(const unsigned short* a, const unsigned short* b) {
    for (;; ++a, ++b) {
        unsigned ca = *a;
        unsigned cb = *b;
        if (ca == 0 || cb == 0) return static_cast<int>(ca) - static_cast<int>(cb);
        if (ca == cb) continue;
        if (IsLetter(ca) && IsLetter(cb)) {
            if (IsUpper(cb) && IsLower(ca)) ca -= 'a' - 'A';
            if (IsLower(cb) && IsUpper(ca)) ca += 'a' - 'A';
            if (ca == cb) continue;
        }
        return static_cast<int>(ca) - static_cast<int>(cb);
    }
}

unsigned short* _wcsupr(unsigned short* s) {
    for (unsigned short* p = s; *p != 0; ++p)
        if (IsLower(*p)) *p = static_cast<unsigned short>(*p - ('a' - 'A'));
    return s;
}

unsigned short* _wcslwr(unsigned short* s) {
    for (unsigned short* p = s; *p != 0; ++p)
        if (IsUpper(*p)) *p = static_cast<unsigned short>(*p + ('a' - 'A'));
    return s;
}

unsigned short* _wcsrev(unsigned short* s) {
    unsigned long n = wcslen(s);
    for (unsigned long i = 0; i < n / 2; ++i) {
        unsigned short t = s[i];
        s[i] = s[n - 1 - i];
        s[n - 1 - i] = t;
    }
    return s;
}

unsigned short* wcschr(const unsigned short* s, unsigned short c) {
    for (;; ++s) {
        if (*s == c) return const_cast<unsigned short*>(s);
        if (*s == 0) return nullptr;
    }
}

unsigned short* wcsrchr(const unsigned short* s, unsigned short c) {
    const unsigned short* found = nullptr;
    for (;; ++s) {
        if (*s == c) found = s;
        if (*s == 0) return const_cast<unsigned short*>(found);
    }
}

// An empty s returns null even when sub is also empty; an empty sub in a non-empty s returns s.
unsigned short* wcsstr(const unsigned short* s, const unsigned short* sub) {
    if (s == nullptr || sub == nullptr || *s == 0) return nullptr;
    if (*sub == 0) return const_cast<unsigned short*>(s);
    for (; *s != 0; ++s) {
        const unsigned short* a = s;
        const unsigned short* b = sub;
        while (*b != 0 && *a == *b) {
            ++a;
            ++b;
        }
        if (*b == 0) return const_cast<unsigned short*>(s);
    }
    return nullptr;
}

unsigned short* wcspbrk(const unsigned short* s, const unsigned short* set) {
    for (; *s != 0; ++s) {
        for (const unsigned short* q = set; *q != 0; ++q)
            if (*q == *s) return const_cast<unsigned short*>(s);
    }
    return nullptr;
}

// Only 0x20 counts as space; tab and newline do not.
int iswspace(unsigned short c) { return c == 0x20 ? 1 : 0; }

int VIsSpace(unsigned short c) { return c == 0x20 ? 1 : 0; }

int _wtoi(const unsigned short* s) { return static_cast<int>(_wtol(s, nullptr)); }

// Accepts one leading '-', with no '+' and no leading spaces; used counts the units consumed, '-'
// included. Example: "-12x" sets used to 3 and returns −12. "4294967296" wraps to 0, and a lone
// "-" gives used 1 and 0.
long _wtol(const unsigned short* s, int* used) {
    int n = 0;
    bool negative = false;
    if (s[0] == '-') {
        negative = true;
        n = 1;
    }
    uint32_t value = 0;
    while (s[n] >= '0' && s[n] <= '9') {
        value = value * 10u + static_cast<uint32_t>(s[n] - '0');
        ++n;
    }
    if (negative) value = 0u - value;
    if (used != nullptr) *used = n;
    return static_cast<int32_t>(value);
}

// Reads hex digits with no prefix: "ff" gives 255, and "FFFFFFFF" becomes −1 after the int32 cast.
long V_wtol16(const unsigned short* s, int* used) {
    int n = 0;
    uint32_t value = 0;
    for (int d; (d = HexValue(s[n])) >= 0; ++n) value = value * 16u + static_cast<uint32_t>(d);
    if (used != nullptr) *used = n;
    return static_cast<int32_t>(value);
}

// Only bases 10 and 16 are handled; any other base returns 0 and leaves end untouched.
long _vcstol(const unsigned short* s, unsigned short** end, int base) {
    int used = 0;
    long value;
    if (base == 10) {
        value = _wtol(s, &used);
    } else if (base == 16) {
        value = V_wtol16(s, &used);
    } else {
        return 0;
    }
    if (end != nullptr) *end = const_cast<unsigned short*>(s) + used;
    return value;
}

char* V_strupr(char* s) {
    for (char* p = s; *p != 0; ++p)
        if (IsLower(static_cast<unsigned char>(*p))) *p = static_cast<char>(*p - ('a' - 'A'));
    return s;
}

char* V_strlwr(char* s) {
    for (char* p = s; *p != 0; ++p)
        if (IsUpper(static_cast<unsigned char>(*p))) *p = static_cast<char>(*p + ('a' - 'A'));
    return s;
}

namespace {

int FoldCase(unsigned char c) { return IsUpper(c) ? c + ('a' - 'A') : c; }

}  // namespace

// Folds both sides to lower case, ASCII only, and stops after n bytes or at a NUL in a.
int _strnicmp(const char* a, const char* b, unsigned long n) {
    for (unsigned long i = 0; i < n; ++i) {
        int ca = FoldCase(static_cast<unsigned char>(a[i]));
        int cb = FoldCase(static_cast<unsigned char>(b[i]));
        if (ca != cb || ca == 0) return ca - cb;
    }
    return 0;
}

int V_stricmp(const char* a, const char* b) {
    for (;; ++a, ++b) {
        int ca = FoldCase(static_cast<unsigned char>(*a));
        int cb = FoldCase(static_cast<unsigned char>(*b));
        if (ca != cb || ca == 0) return ca - cb;
    }
}

// Bytes from 0x81 to 0xFE are treated as lead bytes of a two-byte pair.
char* V_strrev(char* s) {
    unsigned long n = 0;
    while (s[n] != 0) ++n;
    // Reverse the bytes, then put each double-byte pair back in order.
    for (unsigned long i = 0; i < n / 2; ++i) {
        char t = s[i];
        s[i] = s[n - 1 - i];
        s[n - 1 - i] = t;
    }
    // In the reversed text a pair appears as trail, lead; walk the original
    // order (from the end of the reversed text) to find the pairs.
    unsigned long i = n;
    while (i > 0) {
        unsigned char c = static_cast<unsigned char>(s[i - 1]);
        // Example: original "A", lead L, trail T reverses to "TLA". At i = 3, 'A' is not a lead;
        // at i = 2, L is a lead, so s[1] and s[0] swap to give "LTA".
        if (c >= 0x81 && c <= 0xFE && i >= 2) {
            char t = s[i - 1];
            s[i - 1] = s[i - 2];
            s[i - 2] = t;
            i -= 2;
        } else {
            i -= 1;
        }
    }
    return s;
}

// CVString: exact-size UTF-16 buffers, one counted block per string.
#include "vos/VString.h"

#include <cstdio>
#include <cstring>

#include "vos/VCMMap.h"
#include "vos/VMem.h"

namespace _tamsu_vi {

namespace {

// Units of a NUL-terminated string; 0 for null.
int UnitLen(const unsigned short* s) { return s == nullptr ? 0 : static_cast<int>(wcslen(s)); }

// Maps any int to −1, 0 or 1, so the no-case comparisons return the same range as wcscmp.
int Sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// set must be NUL-terminated. A c of 0 never matches, because the loop stops at the terminator.
bool InSet(unsigned short c, const unsigned short* set) {
    for (; *set != 0; ++set)
        if (*set == c) return true;
    return false;
}

}  // namespace

// A null m_pData is the empty state; most methods test it before touching the buffer.
CVString::CVString() : m_pData(nullptr) {}

CVString::CVString(const unsigned short* s) : m_pData(nullptr) { AssignNulTerminated(s); }

// The wide buffer holds srcLen + 3 units, and the conversion is given that capacity. Its return
// count n, not strlen, sets the length, so an n of 0 or less leaves the string empty. Texts longer
// than 0x7FFFFFF0 bytes are refused, which keeps srcLen + 3 within int.
CVString::CVString(const char* s) : m_pData(nullptr) {
    if (s == nullptr || s[0] == 0) return;
    size_t len = std::strlen(s);
    if (len > 0x7FFFFFF0u) return;
    int srcLen = static_cast<int>(len);
    unsigned short* tmp = VNew<unsigned short>(srcLen + 3, __FILE__, __LINE__);
    if (tmp == nullptr) return;
    int n = CVCMMap::MultiByteToWideChar(0, s, srcLen, tmp, srcLen + 3);
    AssignUnits(tmp, n);
    VDelete(tmp);
}

// Copies the number of units counted in o's header, so embedded NULs are kept. An empty o leaves
// this null rather than making a zero-length block.
CVString::CVString(const CVString& o) : m_pData(nullptr) {
    if (!o.IsEmpty()) AssignUnits(o.m_pData, o.GetLength());
}

CVString::~CVString() { ReleaseData(); }

// Reserves n + 1 units and zeroes them, so the unit at index n is always the terminating NUL, and
// stores n as the count that GetLength reads back. Example: n = 3 asks for 8 data bytes. n = 0
// gives a block holding only the NUL. The caller must save and free the previous m_pData itself.
bool CVString::AllocateData(int n) {
    if (n < 0) return false;
    size_t bytes = (static_cast<size_t>(n) + 1) * sizeof(unsigned short);
    void* data = VAllocCountedBlock(bytes, n, __FILE__, __LINE__);
    if (data == nullptr) return false;
    std::memset(data, 0, bytes);
    m_pData = static_cast<unsigned short*>(data);
    return true;
}

// The new block is filled before the old one is freed, so s may point into the current buffer. On
// failure the string keeps its old value and false is returned.
bool CVString::AssignUnits(const unsigned short* s, int n) {
    if (n <= 0) {
        ReleaseData();
        return true;
    }
    unsigned short* old = m_pData;
    m_pData = nullptr;
    if (!AllocateData(n)) {
        m_pData = old;
        return false;
    }
    std::memcpy(m_pData, s, static_cast<size_t>(n) * sizeof(unsigned short));
    VFreeCountedBlock(old);
    return true;
}

void CVString::AssignNulTerminated(const unsigned short* s) { AssignUnits(s, UnitLen(s)); }

// Same allocate-then-free order as AssignUnits: if the allocation fails, the old contents stay.
// Self-assignment returns at once.
CVString& CVString::operator=(const CVString& o) {
    if (this == &o) return *this;
    if (o.m_pData == nullptr) {
        ReleaseData();
        return *this;
    }
    // A zero-length buffer is copied as a zero-length buffer.
    int n = o.GetLength() < 0 ? 0 : o.GetLength();
    unsigned short* old = m_pData;
    m_pData = nullptr;
    if (!AllocateData(n)) {
        m_pData = old;
        return *this;
    }
    if (n > 0) std::memcpy(m_pData, o.m_pData, static_cast<size_t>(n) * sizeof(unsigned short));
    VFreeCountedBlock(old);
    return *this;
}

// If the text converts to nothing, the temporary has no buffer, so this string is emptied.
CVString& CVString::operator=(const char* s) {
    CVString tmp(s);
    return *this = tmp;
}

CVString& CVString::operator=(const unsigned short* s) {
    CVString tmp(s);
    return *this = tmp;
}

// Reads the count stored in front of the buffer, not the position of the first NUL, so a unit set
// to 0 by SetAt is still counted.
int CVString::GetLength() const { return m_pData == nullptr ? 0 : VCountedBlockCount(m_pData); }

int CVString::GetCharCount() const { return GetLength(); }

// True both for a null buffer and for a zero-length block such as GetBufferSetLength(0) leaves.
int CVString::IsEmpty() const { return m_pData == nullptr || GetLength() <= 0 ? 1 : 0; }

void CVString::Empty() { ReleaseData(); }

void CVString::ReleaseData() {
    VFreeCountedBlock(m_pData);
    m_pData = nullptr;
}

// The valid range is [0, length); any other index returns 0, the same value as a NUL unit.
unsigned short CVString::GetAt(int i) const {
    if (IsEmpty() || i < 0 || i >= GetLength()) return 0;
    return m_pData[i];
}

void CVString::SetAt(int i, int c) {
    if (m_pData != nullptr && i >= 0 && i < GetLength()) m_pData[i] = static_cast<unsigned short>(c);
}

unsigned short CVString::operator[](int i) const {
    // Index GetLength() reads the terminating NUL.
    if (m_pData == nullptr || i < 0 || i > GetLength()) return 0;
    return m_pData[i];
}

// n is an offset added to the start of the buffer; GetBuffer(0) is the start. A null buffer
// returns null.
unsigned short* CVString::GetBuffer(int n) const {
    if (m_pData == nullptr) return nullptr;
    return m_pData + n;
}

// Keeps the first min(old length, n) units and zero-fills the rest: "abcde" with n = 3 keeps
// "abc", and with n = 7 gives "abcde" plus two counted NULs. A negative n or a failed allocation
// frees the old block, leaves the string empty and returns null.
unsigned short* CVString::GetBufferSetLength(int n) {
    int keep = GetLength() < n ? GetLength() : n;
    unsigned short* old = m_pData;
    m_pData = nullptr;
    if (n < 0 || !AllocateData(n)) {
        VFreeCountedBlock(old);
        return nullptr;
    }
    if (old != nullptr && keep > 0) std::memcpy(m_pData, old, static_cast<size_t>(keep) * sizeof(unsigned short));
    VFreeCountedBlock(old);
    return m_pData;
}

// The length was already fixed by GetBufferSetLength, so writing into the buffer never changes
// GetLength.
void CVString::ReleaseBuffer() {}

// Comparison

int CVString::Compare(const CVString& o) const {
    // Empty strings, null or zero-length, compare equal to each other and sort before any
    // non-empty one. Otherwise wcscmp decides, and it stops at the first NUL.
    int la = GetLength();
    int lb = o.GetLength();
    if (la <= 0 && lb <= 0) return 0;
    if (la <= 0) return -1;
    if (lb <= 0) return 1;
    return wcscmp(m_pData, o.m_pData);
}

int CVString::CompareNoCase(const CVString& o) const {
    int la = GetLength();
    int lb = o.GetLength();
    if (la <= 0 && lb <= 0) return 0;
    if (la <= 0) return -1;
    if (lb <= 0) return 1;
    return Sign(_wcsicmp(m_pData, o.m_pData));
}

int CVString::Compare(const unsigned short* s) const {
    if (s == nullptr || s[0] == 0) return IsEmpty() ? 0 : 1;
    if (m_pData == nullptr) return 1;
    return wcscmp(m_pData, s);
}

int CVString::CompareNoCase(const unsigned short* s) const {
    if (s == nullptr || s[0] == 0) return IsEmpty() ? 0 : 1;
    if (m_pData == nullptr) return 1;
    return Sign(_wcsicmp(m_pData, s));
}

// The narrow text is converted first. If it converts to nothing, tmp.m_pData is null and the wide
// overload treats it as an empty string.
int CVString::Compare(const char* s) const {
    CVString tmp(s);
    return Compare(tmp.m_pData);
}

int CVString::CompareNoCase(const char* s) const {
    CVString tmp(s);
    return CompareNoCase(tmp.m_pData);
}

// Search

int CVString::Find(int c, int start) const {
    // A start below 0 is clamped to 0, and a start at or past the length gives −1. The scan runs
    // over the counted length, so it looks past embedded NULs.
    int len = GetLength();
    if (IsEmpty() || start >= len) return -1;
    if (start < 0) start = 0;
    for (int i = start; i < len; ++i)
        if (m_pData[i] == static_cast<unsigned short>(c)) return i;
    return -1;
}

// wcsstr stops at the first NUL at or after start. A start equal to the length is let through and
// finds nothing, because wcsstr returns null for an empty haystack.
int CVString::Find(const unsigned short* s, int start) const {
    int len = GetLength();
    if (IsEmpty() || s == nullptr || start > len) return -1;
    if (start < 0) start = 0;
    unsigned short* hit = wcsstr(m_pData + start, s);
    return hit == nullptr ? -1 : static_cast<int>(hit - m_pData);
}

int CVString::Find(const char* s, int start) const {
    CVString tmp(s);
    return Find(tmp.m_pData, start);
}

// Scans the counted units from the end, so it returns the highest index holding c, even one past
// an embedded NUL.
int CVString::ReverseFind(int c) const {
    if (IsEmpty()) return -1;
    for (int i = GetLength() - 1; i >= 0; --i)
        if (m_pData[i] == static_cast<unsigned short>(c)) return i;
    return -1;
}

// wcspbrk stops at the first NUL of the string, and an empty set matches nothing.
int CVString::FindOneOf(const unsigned short* set) const {
    if (IsEmpty() || set == nullptr) return -1;
    unsigned short* hit = wcspbrk(m_pData, set);
    return hit == nullptr ? -1 : static_cast<int>(hit - m_pData);
}

// Substrings

CVString CVString::Mid(int first) const {
    // A negative first is clamped to 0: "abcde" with first 2 gives "cde". A first at or past the
    // end gives an empty string.
    int len = GetLength();
    if (first < 0) first = 0;
    if (IsEmpty() || first >= len) return CVString();
    CVString out;
    out.AssignUnits(m_pData + first, len - first);
    return out;
}

// Here a negative first gives an empty string instead of being clamped. count is cut to what
// remains: "abcde" with first 3 and count 10 gives n = 2, "de".
CVString CVString::Mid(int first, int count) const {
    int len = GetLength();
    if (count <= 0 || first < 0 || first >= len || IsEmpty()) return CVString();
    int n = count < len - first ? count : len - first;
    CVString out;
    out.AssignUnits(m_pData + first, n);
    return out;
}

// Through Mid, an n of 0 or less gives an empty string, and an n above the length gives the whole
// string.
CVString CVString::Left(int n) const { return Mid(0, n); }

// n is clamped into [0, length]: "abcde" with n 2 gives "de", and with n 9 gives the whole string.
CVString CVString::Right(int n) const {
    int len = GetLength();
    if (n < 0) n = 0;
    if (n > len) n = len;
    CVString out;
    if (n > 0) out.AssignUnits(m_pData + len - n, n);
    return out;
}

// Changes

CVString& CVString::operator+=(const CVString& o) {
    // An empty this takes a full copy of o, embedded NULs included. Otherwise o goes through the
    // pointer overload, so only its units up to the first NUL are added.
    if (o.IsEmpty()) return *this;
    if (IsEmpty()) return *this = o;
    return *this += o.m_pData;
}

// Appends exactly one unit even when c is 0, so the length grows by one. If the allocation fails,
// the string is unchanged.
CVString& CVString::operator+=(unsigned short c) {
    int len = GetLength();
    unsigned short* old = m_pData;
    m_pData = nullptr;
    if (!AllocateData(len + 1)) {
        m_pData = old;
        return *this;
    }
    if (len > 0) std::memcpy(m_pData, old, static_cast<size_t>(len) * sizeof(unsigned short));
    m_pData[len] = c;
    VFreeCountedBlock(old);
    return *this;
}

// Example: "ab" += "cd" allocates 4 units, copies 2 and then 2, and frees the old block only after
// both copies.
CVString& CVString::operator+=(const unsigned short* s) {
    if (s == nullptr || s[0] == 0) return *this;
    // Both sides are taken up to their first NUL.
    int la = UnitLen(m_pData);
    int lb = UnitLen(s);
    unsigned short* old = m_pData;
    m_pData = nullptr;
    if (!AllocateData(la + lb)) {
        m_pData = old;
        return *this;
    }
    if (la > 0) std::memcpy(m_pData, old, static_cast<size_t>(la) * sizeof(unsigned short));
    std::memcpy(m_pData + la, s, static_cast<size_t>(lb) * sizeof(unsigned short));
    VFreeCountedBlock(old);
    return *this;
}

CVString& CVString::operator+=(const char* s) {
    if (s == nullptr || s[0] == 0) return *this;
    CVString tmp(s);
    return *this += tmp;
}

// True only when s is empty although text is non-empty and converts to at least one unit. This
// tells a failed conversion or allocation apart from text that maps to no units.
bool VConversionLost(const char* text, const CVString& s) {
    if (!s.IsEmpty() || text == nullptr || text[0] == 0) return false;
    // Whether the text makes at least one unit (characters without a mapping
    // make none), found without allocating.
    unsigned short first = 0;
    return CVCMMap::MultiByteToWideChar(0, text, static_cast<int>(std::strlen(text)), &first, 1) > 0;
}

namespace {

// Whether appending s to out makes a new buffer (the rules of operator+=).
bool AppendChanges(const CVString& out, const CVString& s) {
    // For two CVStrings, operator+= does nothing when s is empty and copies s when out is empty.
    // Otherwise it goes through the pointer overload, which returns early when s begins with NUL.
    return !s.IsEmpty() && (out.IsEmpty() || static_cast<const unsigned short*>(s)[0] != 0);
}
bool AppendChanges(const CVString&, const unsigned short* s) { return s != nullptr && s[0] != 0; }
// A narrow operand counts as a change only when the conversion reports more than zero units for
// it.
bool AppendChanges(const CVString&, const char* s) {
    return s != nullptr && s[0] != 0 &&
           CVCMMap::MultiByteToWideChar(0, s, static_cast<int>(std::strlen(s)), nullptr, 0) > 0;
}

// A copy of a with b appended. When memory runs out the answer is the empty
// string, never a part of the result that could pass for the whole.
template <typename A, typename B>
CVString Concatenate(const A& a, const B& b) {
    // An empty copy of an a that would itself have appended something means a was non-empty and
    // the copy failed.
    CVString out(a);
    if (out.IsEmpty() && AppendChanges(out, a)) return out;  // the copy failed
    if (!AppendChanges(out, b)) return out;
    // Saved so an unchanged pointer shows that += failed. Example: a "ab", b "cd": success puts
    // "abcd" in a new block, while failure leaves "ab" at the same address, which is then emptied.
    const unsigned short* before = out;
    out += b;
    // Every successful append builds a new buffer.
    if (static_cast<const unsigned short*>(out) == before) out.Empty();
    return out;
}

}  // namespace

// All five overloads share Concatenate. A narrow operand that converts to no units leaves the
// result equal to the other operand.
CVString operator+(const CVString& a, const CVString& b) { return Concatenate(a, b); }
CVString operator+(const CVString& a, const char* b) { return Concatenate(a, b); }
CVString operator+(const char* a, const CVString& b) { return Concatenate(a, b); }
CVString operator+(const CVString& a, const unsigned short* b) { return Concatenate(a, b); }
CVString operator+(const unsigned short* a, const CVString& b) { return Concatenate(a, b); }

// Only 'a' to 'z' change, and only up to the first NUL.
void CVString::MakeUpper() {
    if (m_pData != nullptr) _wcsupr(m_pData);
}

void CVString::MakeLower() {
    if (m_pData != nullptr) _wcslwr(m_pData);
}

// Reverses only the units before the first NUL, not the whole counted length.
void CVString::MakeReverse() {
    if (m_pData != nullptr) _wcsrev(m_pData);
}

// Removes a run of units from one end. A unit is removable when it is a space (if spaceOnly), else
// when it is in set (if set is given), else when it equals single. Returns the number of units
// removed, 0 when nothing changes.
int CVString::Trim(bool left, const unsigned short* set, bool spaceOnly, unsigned short single) {
    if (IsEmpty()) return 0;
    auto removable = [&](unsigned short c) {
        if (spaceOnly) return c == 0x20;
        if (set != nullptr) return InSet(c, set);
        return c == single;
    };
    int len = GetLength();
    if (left) {
        int n = 0;
        while (n < len && removable(m_pData[n])) ++n;
        if (n == 0) return 0;
        if (n == len) {
            ReleaseData();
            return n;
        }
        // The remainder is rebuilt from the first kept unit up to the next NUL, so units after an
        // embedded NUL are dropped.
        CVString rest(m_pData + n);
        *this = rest;
        if (rest.IsEmpty()) ReleaseData();
        return n;
    }
    // Walk to the first NUL, remembering where the last removable run began.
    int end = UnitLen(m_pData);
    int cut = -1;
    for (int i = 0; i < end; ++i) {
        if (removable(m_pData[i])) {
            if (cut < 0) cut = i;
        } else {
            cut = -1;
        }
    }
    // Example: "ab  " gives cut 2, so the string becomes "ab" and 2 is returned. A string ending
    // in a kept unit leaves cut at −1, which becomes end.
    if (cut < 0) cut = end;
    // cut equals the length only when nothing at the end is removable. With an embedded NUL, end
    // is below the length, so the units from the NUL on are cut.
    if (cut == len) return 0;
    if (cut == 0) {
        ReleaseData();
        return len;
    }
    unsigned short* old = m_pData;
    m_pData = nullptr;
    if (!AllocateData(cut)) {
        // The string is emptied when its new block cannot be made.
        VFreeCountedBlock(old);
        return len;
    }
    std::memcpy(m_pData, old, static_cast<size_t>(cut) * sizeof(unsigned short));
    VFreeCountedBlock(old);
    return len - cut;
}

void CVString::TrimLeft() { Trim(true, nullptr, true, 0); }
void CVString::TrimRight() { Trim(false, nullptr, true, 0); }
// Only units equal to c, a value from 0 to 255, are removed.
void CVString::TrimLeft(unsigned char c) { Trim(true, nullptr, false, c); }
void CVString::TrimRight(unsigned char c) { Trim(false, nullptr, false, c); }

// A null or empty set does nothing here; passed on, it would make Trim match units equal to
// single, which is 0.
void CVString::TrimLeft(const unsigned short* set) {
    if (set == nullptr || set[0] == 0) return;
    Trim(true, set, false, 0);
}

void CVString::TrimRight(const unsigned short* set) {
    if (set == nullptr || set[0] == 0) return;
    Trim(false, set, false, 0);
}

// Replaces units in place over the counted length, embedded NULs included, and returns how many
// changed; 0 when a equals b.
int CVString::Replace(unsigned short a, unsigned short b) {
    if (IsEmpty() || a == b) return 0;
    int count = 0;
    int len = GetLength();
    for (int i = 0; i < len; ++i) {
        if (m_pData[i] == a) {
            m_pData[i] = b;
            ++count;
        }
    }
    return count;
}

// Example: "aXbXc" with a "X" and b "YY" has 2 hits, so outLen = 5 + 2 × (2 − 1) = 7 and the
// result is "aYYbYYc". The search resumes after each hit, so "aaa" searched for "aa" counts 1.
int CVString::Replace(const unsigned short* a, const unsigned short* b) {
    if (a == nullptr || b == nullptr || IsEmpty() || a[0] == 0) return 0;
    int la = UnitLen(a);
    int lb = UnitLen(b);
    int len = GetLength();
    // Count without overlap, resuming after every embedded NUL.
    int count = 0;
    for (int start = 0; start < len;) {
        const unsigned short* segment = m_pData + start;
        const unsigned short* p = segment;
        for (const unsigned short* hit; (hit = wcsstr(p, a)) != nullptr; p = hit + la) ++count;
        start += UnitLen(segment) + 1;
    }
    if (count == 0) return 0;
    // The result ends at the first NUL, so only the first segment is rebuilt.
    int first = UnitLen(m_pData);
    int hits = 0;
    for (const unsigned short *p = m_pData, *hit; (hit = wcsstr(p, a)) != nullptr; p = hit + la) ++hits;
    long outLen = static_cast<long>(first) + static_cast<long>(hits) * (lb - la);
    unsigned short* out =
        static_cast<unsigned short*>(CVMem::Allocate(static_cast<unsigned long>(outLen + 1) * 2, __FILE__, __LINE__));
    if (out == nullptr) return 0;
    unsigned short* o = out;
    const unsigned short* p = m_pData;
    for (const unsigned short* hit; (hit = wcsstr(p, a)) != nullptr; p = hit + la) {
        std::memcpy(o, p, static_cast<size_t>(hit - p) * sizeof(unsigned short));
        o += hit - p;
        std::memcpy(o, b, static_cast<size_t>(lb) * sizeof(unsigned short));
        o += lb;
    }
    int tail = UnitLen(p);
    std::memcpy(o, p, static_cast<size_t>(tail) * sizeof(unsigned short));
    o[tail] = 0;
    AssignNulTerminated(out);
    CVMem::Deallocate(out);
    return count;
}

// Returns the new length. It returns the unchanged length when count < 1 or index is past the end,
// and −1 when the new block cannot be made, leaving the string as it was. A negative index deletes
// count units from the start, or everything when count exceeds the length. Example: "abcdef" with
// index 1 and count 2 gives "adef" and 4.
int CVString::Delete(int index, int count) {
    if (IsEmpty()) return 0;
    int len = GetLength();
    if (count < 1 || index >= len) return len;
    if (index < 0) {
        if (count > len) {
            ReleaseData();
            return 0;
        }
        index = 0;
    } else if (count > len - index) {
        count = len - index;
    }
    int rest = len - count;
    if (rest == 0) {
        ReleaseData();
        return 0;
    }
    unsigned short* old = m_pData;
    m_pData = nullptr;
    if (!AllocateData(rest)) {
        m_pData = old;
        return -1;
    }
    std::memcpy(m_pData, old, static_cast<size_t>(index) * sizeof(unsigned short));
    std::memcpy(m_pData + index, old + index + count,
                static_cast<size_t>(len - index - count) * sizeof(unsigned short));
    VFreeCountedBlock(old);
    return rest;
}

// An empty string becomes just c, or stays empty when c is 0, and 0 is returned. index is clamped
// to [0, length], so an index of the length appends c.
int CVString::Insert(int index, unsigned short c) {
    if (IsEmpty()) {
        ReleaseData();
        if (c != 0) *this += c;
        return 0;
    }
    int len = GetLength();
    if (index < 0) index = 0;
    if (index > len) index = len;
    unsigned short* old = m_pData;
    m_pData = nullptr;
    if (!AllocateData(len + 1)) {
        m_pData = old;
        return -1;
    }
    std::memcpy(m_pData, old, static_cast<size_t>(index) * sizeof(unsigned short));
    m_pData[index] = c;
    std::memcpy(m_pData + index + 1, old + index, static_cast<size_t>(len - index) * sizeof(unsigned short));
    VFreeCountedBlock(old);
    return len + 2;
}

// A null s returns −1 with no change, and an empty this is replaced by s. s is taken up to its
// first NUL, and an empty s returns −1.
int CVString::Insert(int index, const unsigned short* s) {
    if (s == nullptr) return -1;
    if (IsEmpty()) {
        AssignNulTerminated(s);
        return 0;
    }
    int ls = UnitLen(s);
    if (ls == 0) return -1;
    int len = GetLength();
    if (index < 0) index = 0;
    if (index > len) index = len;
    unsigned short* old = m_pData;
    m_pData = nullptr;
    if (!AllocateData(len + ls)) {
        m_pData = old;
        return -1;
    }
    std::memcpy(m_pData, old, static_cast<size_t>(index) * sizeof(unsigned short));
    std::memcpy(m_pData + index, s, static_cast<size_t>(ls) * sizeof(unsigned short));
    std::memcpy(m_pData + index + ls, old + index, static_cast<size_t>(len - index) * sizeof(unsigned short));
    VFreeCountedBlock(old);
    return len + ls + 1;
}

// 1024 bytes hold 512 units, which is what vswprintf needs: it writes at most 511 units plus a
// NUL.
void CVString::Format(const unsigned short* format, ...) {
    if (format == nullptr) return;
    unsigned short* block = static_cast<unsigned short*>(CVMem::Allocate(1024, __FILE__, __LINE__));
    if (block == nullptr) return;
    va_list args;
    va_start(args, format);
    vswprintf(block, format, args);
    va_end(args);
    AssignNulTerminated(block);
    CVMem::Deallocate(block);
}

}  // namespace _tamsu_vi

// Converts the wide format to narrow text, formats it with vsnprintf into a 512-byte stack buffer,
// then converts the result back into dst. dst must hold at least 512 units. A null dst or format
// returns 0, and dst is emptied first so every failure leaves an empty string.
int vswprintf(unsigned short* dst, const unsigned short* format, va_list args) {
    using _tamsu_vi::CVCMMap;
    using _tamsu_vi::CVMem;
    if (dst == nullptr) return 0;
    dst[0] = 0;
    if (format == nullptr) return 0;
    // The first call, with no output, is used as the narrow byte count; the second fills the
    // buffer. The extra byte holds the terminator written after it.
    int formatBytes = CVCMMap::WideCharToMultiByte(0, format, -1, nullptr, 0);
    char* narrow = static_cast<char*>(CVMem::Allocate(static_cast<unsigned long>(formatBytes) + 1, __FILE__, __LINE__));
    if (narrow == nullptr) return 0;
    CVCMMap::WideCharToMultiByte(0, format, -1, narrow, formatBytes);
    narrow[formatBytes] = 0;
    // Formatted text is bounded by the 512-byte buffer: longer output is cut
    // at 511 bytes rather than written past it.
    char text[512];
    int written = std::vsnprintf(text, sizeof text, narrow, args);
    CVMem::Deallocate(narrow);
    if (written < 0) return 0;
    // vsnprintf returns the length it would have written, so bytes is clamped to 511, the count
    // actually in text.
    int bytes = written < static_cast<int>(sizeof text) ? written : static_cast<int>(sizeof text) - 1;
    int units = CVCMMap::MultiByteToWideChar(0, text, bytes, dst, 511);
    dst[units] = 0;
    return units;
}

/*
 * Keeps the text in one NMalloc block sized to the length plus one, replaced whole on every
 * change. Assign is the common path for copies, Format and substrings, while operator+= builds its
 * own joined block. Because NMalloc zero-fills, copying just the bytes leaves the terminator in
 * place, and the old block is freed only after the new one is filled, so a failure leaves the text
 * untouched.
 */
#include "util/NaviAString.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "util/NMem.h"
#include "vos/VLog.h"

namespace navi {

namespace {

using BaseLog = _tamsu_vi::CVLog;

const char kNoMemory[] = "Navi --- No Enough Memory!";
const char kNoMemoryShort[] = "Navi -- No Enough Memory!";
const size_t kMaxAssign = 10240001;  // texts this long or longer are refused

}  // namespace

CNaviAString::CNaviAString() : m_pData(nullptr) {}

CNaviAString::CNaviAString(const char* text) : m_pData(nullptr) {
    if (text != nullptr) Assign(text, static_cast<int>(std::strlen(text)), kNoMemory);
}

CNaviAString::CNaviAString(const CNaviAString& o) : m_pData(nullptr) { Assign(o.m_pData, o.GetLength(), kNoMemory); }

CNaviAString::~CNaviAString() { NFree(m_pData); }

bool CNaviAString::Assign(const char* text, int n, const char* failureLog) {
    // A zero or negative length empties the string, so empty copies and empty substrings need no
    // allocation.
    if (n <= 0 || text == nullptr) {
        NFree(m_pData);
        m_pData = nullptr;
        return true;
    }
    char* data = static_cast<char*>(NMalloc(static_cast<unsigned int>(n) + 1, __FILE__, __LINE__));
    if (data == nullptr) {
        BaseLog::Log(BaseLog::VLOG_ERROR, failureLog);
        return false;
    }
    // Byte n is already 0 from NMalloc, which ends the text.
    std::memcpy(data, text, static_cast<size_t>(n));
    NFree(m_pData);
    m_pData = data;
    return true;
}

CNaviAString& CNaviAString::operator=(const char* text) {
    // strnlen stops at the limit, so an overlong text is scanned at most 10240001 bytes.
    if (text == nullptr || strnlen(text, kMaxAssign) >= kMaxAssign) {
        BaseLog::Log(BaseLog::VLOG_ERROR, "CNaviAString::operator= In Param Error!");
        return *this;
    }
    Assign(text, static_cast<int>(std::strlen(text)), kNoMemory);
    return *this;
}

CNaviAString& CNaviAString::operator=(const CNaviAString& o) {
    if (this != &o) Assign(o.m_pData, o.GetLength(), kNoMemory);
    return *this;
}

CNaviAString& CNaviAString::operator+=(const char* text) {
    if (text == nullptr || *text == '\0') return *this;
    size_t own = m_pData != nullptr ? std::strlen(m_pData) : 0;
    size_t add = std::strlen(text);
    // Refuses a total that would not fit the int lengths the class reports.
    if (own + add >= 0x7FFFFFFF) return *this;
    char* data = static_cast<char*>(NMalloc(static_cast<unsigned int>(own + add + 1), __FILE__, __LINE__));
    if (data == nullptr) {
        BaseLog::Log(BaseLog::VLOG_ERROR, kNoMemory);
        return *this;
    }
    if (own > 0) std::memcpy(data, m_pData, own);
    std::memcpy(data + own, text, add);
    NFree(m_pData);
    m_pData = data;
    return *this;
}

CNaviAString& CNaviAString::operator+=(const CNaviAString& o) {
    if (this == &o) {
        // Appending a string to itself works from a copy of the text.
        CNaviAString copy(o);
        return *this += copy.m_pData;
    }
    return *this += o.m_pData;
}

char CNaviAString::operator[](int i) const {
    if (i < 0 || i >= GetLength()) return 0;
    return m_pData[i];
}

int CNaviAString::GetLength() const { return m_pData != nullptr ? static_cast<int>(std::strlen(m_pData)) : 0; }

bool CNaviAString::IsEmpty() const { return m_pData == nullptr || m_pData[0] == '\0'; }

bool CNaviAString::IsEmpty2() const { return m_pData != nullptr && std::strcmp(m_pData, "null") == 0; }

void CNaviAString::Format(const char* format, ...) {
    if (format == nullptr) return;
    char buffer[512] = {};
    va_list args;
    va_start(args, format);
    // vsnprintf cuts the result to 511 bytes; the zero-filled buffer keeps it terminated, and its
    // strlen is the length assigned.
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) return;
    Assign(buffer, static_cast<int>(std::strlen(buffer)), kNoMemoryShort);
}

void CNaviAString::Mid(int start, int count, CNaviAString& out) const {
    // Works in a temporary because the Assign below empties out first, which would free this
    // string's own text before it is read.
    if (&out == this) {
        CNaviAString part;
        Mid(start, count, part);
        out = part;
        return;
    }
    out.Assign(nullptr, 0, kNoMemoryShort);
    int len = GetLength();
    if (start < 0 || start >= len || count < 1) return;
    // Clamps count to the bytes left: length 5, start 3 and count 10 copy 2 bytes.
    if (count > len - start) count = len - start;
    out.Assign(m_pData + start, count, kNoMemoryShort);
}

void CNaviAString::Left(int count, CNaviAString& out) const { Mid(0, count, out); }

void CNaviAString::Right(int count, CNaviAString& out) const {
    int len = GetLength();
    if (count < 0) count = 0;
    // With length 5, a count of 7 becomes 5 and takes Mid(0, 5), the whole text.
    if (count > len) count = len;
    Mid(len - count, count, out);
}

int CNaviAString::Find(int ch, int start) const {
    int len = GetLength();
    if (start < 0) start = 0;
    if (len == 0 || start >= len) return -1;
    for (int i = start; i < len; ++i) {
        // ch is compared as a char, so only its low byte counts.
        if (m_pData[i] == static_cast<char>(ch)) return i;
    }
    return -1;
}

int CNaviAString::RFind(int ch) const {
    for (int i = GetLength() - 1; i >= 0; --i) {
        if (m_pData[i] == static_cast<char>(ch)) return i;
    }
    return -1;
}

int CNaviAString::Compare(const CNaviAString& o) const {
    bool mine = IsEmpty();
    bool theirs = o.IsEmpty();
    // Empty, with or without a buffer, sorts before any text.
    if (mine && theirs) return 0;
    if (theirs) return 1;
    if (mine) return -1;
    return std::strcmp(m_pData, o.m_pData);
}

}  // namespace navi

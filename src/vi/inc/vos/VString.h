// The one string type of the map engine: UTF-16 units (unsigned short) with a
// length word in front, built from 8-bit text through code page 0 (GBK).
//
// Plain by design: no sharing, no reference counting and no reserve. Every
// copy owns its buffer, every change builds a new buffer of the exact size,
// and an empty string holds no buffer at all (its character pointer is null,
// so callers test before use). The stored length, not the first NUL, is the
// length. Format formats through the 8-bit C formatter, so "%s" takes 8-bit
// code-page-0 text, and keeps at most 511 bytes of formatted output.
#ifndef VI_VOS_VSTRING_H
#define VI_VOS_VSTRING_H

#include <cstdarg>

#include "vos/VWchar.h"

// UTF-16 text from a string literal: VTEXT("abc") is the literal u"abc" seen
// as the engine's unsigned short units.
#define VTEXT(s) (reinterpret_cast<const unsigned short*>(u"" s))

// Formats into dst (room for 512 units): the format is converted to code page
// 0, formatted by the C library's 8-bit formatter into at most 511 bytes and
// converted back. Answers the number of units written; a NUL follows them.
int vswprintf(unsigned short* dst, const unsigned short* format, va_list args);

namespace _tamsu_vi {

class CVString {
public:
    // Empty, no buffer.
    CVString();
    // A copy of a NUL-terminated UTF-16 string; null or "" gives an empty one.
    CVString(const unsigned short* s);
    // 8-bit text converted through code page 0; null or "" gives an empty one.
    CVString(const char* s);
    CVString(const CVString& o);
    virtual ~CVString();

    CVString& operator=(const CVString& o);
    CVString& operator=(const char* s);
    CVString& operator=(const unsigned short* s);

    // The stored length in units; 0 without a buffer.
    int GetLength() const;
    int GetCharCount() const;
    // 1 without a buffer or with a length of 0.
    int IsEmpty() const;
    // Frees the buffer.
    void Empty();
    void ReleaseData();

    // The unit at i; 0 when i is outside the string.
    unsigned short GetAt(int i) const;
    // Stores c at i when 0 <= i < length.
    void SetAt(int i, int c);
    unsigned short operator[](int i) const;
    // The character pointer; null for a string without a buffer.
    operator const unsigned short*() const { return m_pData; }
    operator unsigned short*() { return m_pData; }

    // The character pointer advanced by n units (null without a buffer).
    unsigned short* GetBuffer(int n = 0) const;
    // Makes a zeroed buffer of length n holding the old units that fit, and
    // answers it; null (and an empty string) when it cannot be allocated.
    unsigned short* GetBufferSetLength(int n);
    // Nothing: the length stays what GetBufferSetLength set.
    void ReleaseBuffer();

    // Empty strings sort first in the CVString form, last in the pointer
    // forms; equality agrees in all forms. Answers -1, 0 or 1.
    int Compare(const CVString& o) const;
    int CompareNoCase(const CVString& o) const;
    int Compare(const unsigned short* s) const;
    int CompareNoCase(const unsigned short* s) const;
    int Compare(const char* s) const;
    int CompareNoCase(const char* s) const;

    // Unit index of the first match at or after start, or -1.
    int Find(int c, int start = 0) const;
    int Find(const unsigned short* s, int start = 0) const;
    int Find(const char* s, int start = 0) const;
    int ReverseFind(int c) const;
    int FindOneOf(const unsigned short* set) const;

    CVString Mid(int first) const;
    CVString Mid(int first, int count) const;
    CVString Left(int n) const;
    CVString Right(int n) const;

    CVString& operator+=(const CVString& o);
    CVString& operator+=(unsigned short c);
    CVString& operator+=(const unsigned short* s);
    CVString& operator+=(const char* s);

    // In place up to the first NUL; ASCII letters only for the case changes.
    void MakeUpper();
    void MakeLower();
    void MakeReverse();

    // Only the space (U+0020) is white space.
    void TrimLeft();
    void TrimRight();
    void TrimLeft(unsigned char c);
    void TrimRight(unsigned char c);
    void TrimLeft(const unsigned short* set);
    void TrimRight(const unsigned short* set);

    // Replace every a by b; answer the number replaced.
    int Replace(unsigned short a, unsigned short b);
    int Replace(const unsigned short* a, const unsigned short* b);
    // Answers the new length (-1 when memory runs out).
    int Delete(int index, int count = 1);
    int Insert(int index, unsigned short c);
    int Insert(int index, const unsigned short* s);

    // printf-style formatting (see the file comment).
    void Format(const unsigned short* format, ...);

private:
    // Makes a zeroed block of n units (plus NUL) without freeing the old one.
    bool AllocateData(int n);
    // Replaces the buffer by a copy of n units of s (empty for n <= 0).
    bool AssignUnits(const unsigned short* s, int n);
    void AssignNulTerminated(const unsigned short* s);
    int Trim(bool left, const unsigned short* set, bool spaceOnly, unsigned short single);

    unsigned short* m_pData;  // first unit of a counted block, or null
};

CVString operator+(const CVString& a, const CVString& b);
CVString operator+(const CVString& a, const char* b);
CVString operator+(const char* a, const CVString& b);
CVString operator+(const CVString& a, const unsigned short* b);
CVString operator+(const unsigned short* a, const CVString& b);

// True when s, made from the 8-bit (code page 0) text, came out empty although
// the text has characters: the conversion ran out of memory.
bool VConversionLost(const char* text, const CVString& s);

inline bool operator==(const CVString& a, const CVString& b) { return a.Compare(b) == 0; }
inline bool operator!=(const CVString& a, const CVString& b) { return a.Compare(b) != 0; }

// A one-word record whose constructor clears it; strings do not use it.
struct CVStringData {
    int nData;
    CVStringData() : nData(0) {}
};

}  // namespace _tamsu_vi

#endif  // VI_VOS_VSTRING_H

// The navigation engine's 8-bit heap string, for URLs, JSON text and
// configuration text. Every change builds a new buffer of the exact size with
// NMalloc and frees the old one; the empty string holds no buffer. When memory
// runs out a change leaves the string as it was. Texts from server answers and
// files reach every operation, so indexes outside the text answer empty
// results instead of reading past it.
#ifndef NAVI_UTIL_NAVIASTRING_H
#define NAVI_UTIL_NAVIASTRING_H

namespace navi {

class CNaviAString {
public:
    CNaviAString();
    // A copy of text (empty for null or "").
    CNaviAString(const char* text);
    // A copy of o's text; empty when o is empty or memory runs out.
    CNaviAString(const CNaviAString& o);
    virtual ~CNaviAString();

    // Replaces the text. A null text or one of 10240001 bytes or more is
    // refused and the string stays.
    CNaviAString& operator=(const char* text);
    CNaviAString& operator=(const CNaviAString& o);
    // Appends; null is ignored.
    CNaviAString& operator+=(const char* text);
    CNaviAString& operator+=(const CNaviAString& o);

    // The byte at i; 0 for an index outside the text.
    char operator[](int i) const;
    int GetLength() const;
    // The text, or null for the empty string.
    char* GetBuffer() const { return m_pData; }
    // True without text or with length 0.
    bool IsEmpty() const;
    // True when the text is exactly "null" (the JSON null written as text);
    // false for the empty string.
    bool IsEmpty2() const;

    // Formats into 512 bytes (a longer result is cut to 511) and assigns it.
    void Format(const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;

    // out becomes the at most count bytes from start; empty when start is
    // negative or not below the length, or count is below 1.
    void Mid(int start, int count, CNaviAString& out) const;
    void Left(int count, CNaviAString& out) const;
    // The last count bytes (a negative count counts as 0, a count beyond the
    // length gives the whole text).
    void Right(int count, CNaviAString& out) const;

    // Index of the first byte ch at or after start (negative: 0); -1 when
    // there is none.
    int Find(int ch, int start = 0) const;
    // Index of the last byte ch; -1 when there is none or the string is empty.
    int RFind(int ch) const;
    // 0 when both are empty; the byte comparison when neither is; 1 when only
    // o is empty, -1 when only this one is.
    int Compare(const CNaviAString& o) const;

private:
    // Replaces the text by n bytes of text (empty for n == 0). False, and
    // nothing changed, when memory runs out.
    bool Assign(const char* text, int n, const char* failureLog);

    char* m_pData;  // NUL-terminated NMalloc block, null when empty
};

}  // namespace navi

#endif  // NAVI_UTIL_NAVIASTRING_H

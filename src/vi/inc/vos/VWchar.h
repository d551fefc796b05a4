// 16-bit versions of the wide-character C string functions. The platform's
// wide functions work on 32-bit characters, while the engine's text is UTF-16
// held in unsigned short units; these overloads take unsigned short pointers
// and keep the standard names, so string code reads as usual. Also a few
// 8-bit helpers. Used by CVString and by every parser of the engine.
#ifndef VI_VOS_VWCHAR_H
#define VI_VOS_VWCHAR_H

// Number of units before the NUL.
unsigned long wcslen(const unsigned short* s);
// Copy s with its NUL to d; answers d.
unsigned short* wcscpy(unsigned short* d, const unsigned short* s);
// Copy at most n units of s to d, padding with NUL units up to n; answers d.
unsigned short* wcsncpy(unsigned short* d, const unsigned short* s, unsigned long n);
// Append s at d's NUL; answers d.
unsigned short* wcscat(unsigned short* d, const unsigned short* s);
// -1, 0 or 1 by the first differing unit (numeric order).
int wcscmp(const unsigned short* a, const unsigned short* b);
// 0 for n 0; else the difference of the units at the first position (within n)
// where they differ or a ends.
int V_wcsncmp(const unsigned short* a, const unsigned short* b, int n);
// Comparison with ASCII letters matched regardless of case; at a mismatch the
// difference of the units, the first brought to the second's case when both
// are letters.
int _wcsicmp(const unsigned short* a, const unsigned short* b);
// In place, ASCII letters only; answer s.
unsigned short* _wcsupr(unsigned short* s);
unsigned short* _wcslwr(unsigned short* s);
// Reverses the units in place; answers s.
unsigned short* _wcsrev(unsigned short* s);
// First (last) unit c, the NUL itself for c 0; null when absent.
unsigned short* wcschr(const unsigned short* s, unsigned short c);
unsigned short* wcsrchr(const unsigned short* s, unsigned short c);
// First occurrence of sub; an empty sub matches at the start of a non-empty s;
// an empty s gives null.
unsigned short* wcsstr(const unsigned short* s, const unsigned short* sub);
// First unit of s that occurs in set; null when none.
unsigned short* wcspbrk(const unsigned short* s, const unsigned short* set);
// 1 only for U+0020: the engine treats only the space as white space.
int iswspace(unsigned short c);
int VIsSpace(unsigned short c);
// Optional "-" then decimal digits up to the first other unit. No white
// space, no "+", values wrap at 32 bits.
int _wtoi(const unsigned short* s);
// The same, also storing the number of units read ("-" included) in used.
long _wtol(const unsigned short* s, int* used);
// Hexadecimal digits up to the first other unit, no sign or prefix; stores the
// number of digits in used.
long V_wtol16(const unsigned short* s, int* used);
// Base 10 through _wtol, base 16 through V_wtol16, storing s plus the units
// read in end; any other base answers 0 and leaves end alone.
long _vcstol(const unsigned short* s, unsigned short** end, int base);

// 8-bit helpers, ASCII letters only, in place; answer s.
char* V_strupr(char* s);
char* V_strlwr(char* s);
// Case-insensitive comparison of ASCII text (at most n bytes for the first).
int _strnicmp(const char* a, const char* b, unsigned long n);
int V_stricmp(const char* a, const char* b);
// Reverses 8-bit text in place, keeping each double-byte character (code
// page 0 lead byte and its trail byte) in order; answers s.
char* V_strrev(char* s);

#endif  // VI_VOS_VWCHAR_H

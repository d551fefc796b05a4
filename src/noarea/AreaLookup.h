// The home-area lookup of libnoarea: a telephone number is reduced to a key,
// a few international keys get fixed answers, fixed-line keys are matched
// against the cities' area codes and mobile keys (seven digits) are walked
// through the cities' digit trees in PhoneNo.dat.
//
// PhoneNo.dat: 2 unused bytes, the data version (uint16 big-endian), the
// index length L (uint32 little-endian), the index, then the digit trees of
// all cities back to back. The index lists provinces (GB2312 name, NUL, city
// entries, an empty name); a city entry is its name, NUL, the area code in
// two bytes of packed BCD (a trailing nibble 0xF for three digits) and the
// cumulative end offset of its tree (uint32 little-endian) counted from 8 + L.
#ifndef NOAREA_AREALOOKUP_H
#define NOAREA_AREALOOKUP_H

#include <cstddef>
#include <cstdint>

// Longest province or city name, in bytes, without its NUL.
constexpr size_t kMaxNameLength = 31;

extern "C" {

// Writes the GB2312 text of the number's home area into destination
// (zero-filled over capacity bytes, the text cut to capacity - 1 bytes): the
// province and city names, a fixed name for a few international prefixes, or
// "unknown city". Answers the length of the text, or -1 for a null argument
// or a capacity below 1.
int getAreaByNum(char* destination, int capacity, const char* number);

}  // extern "C"

namespace noarea {

// Walks one city's digit tree (length bytes of nibbles, level by level) with
// the first keyLength digits of key. Answers true when the walk completes:
// the seventh digit, or the key's last, is found on its level. A non-digit
// key character, a missing node or the tree's end means no match.
bool walkNumberTree(const uint8_t* tree, size_t length, const char* key, size_t keyLength);

// The home area of a UTF-8 number as UTF-8 text, in a block of the C
// allocator that the caller frees: the number is converted to GB2312, looked
// up and the answer converted back, each conversion opening ICU around it.
// Without ICU both conversions give empty text, so the answer is "". Null
// when memory runs out.
char* areaOfUtf8Number(const char* number);

}  // namespace noarea

#endif

// Location string scramble of the coordinate library and the URL-safe text
// encoding it writes.
//
// encode turns a location text into a printable string that carries two check
// bytes and a three-byte random salt; Java reaches it through Jni.a. EA and
// decode_base64 are the text encoding and its inverse; decode_base64 is
// exported for native callers and not used inside the library.
#ifndef GEOCONV_LOCATIONCODEC_H
#define GEOCONV_LOCATIONCODEC_H

#include "GeoconvExport.h"

// Key material mixed into both digests of the scramble.
extern const char kLocationKey[];    // "rulfon"
extern const char kLocationKeyX6[];  // "rulfon" six times (36 characters)

// The 64 characters of the URL-safe alphabet followed by the pad character '.'.
// A 6-bit value d is written as the character at position 63 - d.
extern const char base64_encode_chars[];
// Standard position of each alphabet character by character code, -1 for
// every other code; a character c stands for 63 - base64_decode_chars[c].
extern const int base64_decode_chars[128];

// Scrambles the zero-terminated text into out, which must hold
// 4 * ceil((strlen(text) + 5) / 3) + 1 bytes. Returns null without writing for a
// null text or out; writes the empty text for an empty text or an access number
// other than 604817. Draws its salt from lrand48, which it never seeds.
// Returns null with the empty text written when memory runs out.
GEOCONV_EXPORT char* encode(char* out, const char* text, int access);

// Writes length bytes of data as text into out (4 characters per 3 bytes, '.'
// filling out a short last group) followed by a zero; returns out, or null for
// a null data or out.
GEOCONV_EXPORT char* EA(char* out, const unsigned char* data, unsigned int length);

// Decodes length characters of text written by EA into out (at most
// 3 * length / 4 bytes and a zero) and sets count to the number of bytes.
// Returns out, or null without writing for a null pointer, a length that is not
// a multiple of 4, a character outside the alphabet, or '.' in the first two
// places of a group.
GEOCONV_EXPORT unsigned char* decode_base64(unsigned char* out, const char* text, unsigned int length,
                                            unsigned int& count);

// Value of a hexadecimal digit: '0'-'9' give 0-9, 'a'-'f' 10-15, any other
// character c gives c - 55 (so 'A'-'F' give 10-15).
GEOCONV_EXPORT int hex2int(char digit);
// The byte of two hexadecimal digits, high digit first.
GEOCONV_EXPORT unsigned char hexdec(char high, char low);

#endif  // GEOCONV_LOCATIONCODEC_H

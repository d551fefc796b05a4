// The keyed XOR codec of the map engine, with its checksum-protected and
// hexadecimal forms. A context is derived once from a key string and is
// read-only afterwards, so one context may code on several threads at once.
// The user-id codec builds on it; the context-less functions use one
// process-wide context that fcrypt_init fills (not to be called while other
// threads code with it).
#ifndef VI_COM_UTIL_FCRYPT_H
#define VI_COM_UTIL_FCRYPT_H

#include <cstdint>

namespace _tamsu_vi {

// A codec context: 150 words, read as 300 little-endian 16-bit key words of
// which the first 256 are used.
struct fcrypt_t {
    uint32_t words[150];
};

// State of the additive feedback generator that derives a context: front and
// rear positions (indices into state), 31 state words, generator type,
// degree, separation and end position.
struct random_data {
    int32_t fptr;
    int32_t rptr;
    int32_t state[31];
    int32_t rand_type;
    int32_t rand_deg;
    int32_t rand_sep;
    int32_t end_ptr;
};

// A new context derived from key; null for a null or empty key or when
// memory runs out. Free it with fcrypt_destroy.
fcrypt_t* fcrypt_create(const char* key);
// Frees a context; -1 for null, else 0.
int fcrypt_destroy(fcrypt_t* ctx);
// Derives the process-wide context; -1 for a null or empty key, else 0.
int fcrypt_init(const char* key);

// Codes n bytes of src into dst (which may be src). Answers n, or -1 for a
// null context or dstLen < n.
int fcrypt_encode(const fcrypt_t* ctx, const void* src, int n, void* dst, int dstLen);
int fcrypt_decode(const fcrypt_t* ctx, const void* src, int n, void* dst, int dstLen);
// Codes the n bytes followed by their 4-byte check word; answers n + 4, or -1
// for a null context or when dstLen < n + 4.
int fcrypt_encode_hmac(const fcrypt_t* ctx, const void* src, int n, void* dst, int dstLen);
// Decodes n bytes and checks their trailing check word; answers n - 4, -1 for
// n < 4, a null context or dstLen < n, -2 when the check word does not match.
int fcrypt_decode_hmac(const fcrypt_t* ctx, const void* src, int n, void* dst, int dstLen);
// fcrypt_encode_hmac of the data as lower-case hexadecimal text, 2 * (n + 4)
// characters and a terminator. Answers the character count; -1 for a null
// pointer or no room for the terminator, -3 for n > 1024 or outLen below the
// character count, -2 when coding fails.
int fcrypt_data_2hstr(const fcrypt_t* ctx, const void* src, int n, char* out, int outLen);
// The two words (little-endian, first first) as 24 characters of text.
int fcrypt_id_2hstr(const fcrypt_t* ctx, unsigned int first, unsigned int second, char* out, int outLen);
// Parses hexadecimal text (a final odd digit is ignored) and decodes it with
// fcrypt_decode_hmac. -1 for a null pointer, -3 for more than 2056
// characters, -2 for a character that is not a hexadecimal digit, else the
// result of fcrypt_decode_hmac.
int fcrypt_hstr_2data(const fcrypt_t* ctx, const char* hex, void* out, int outLen);
// Zeroes both words, then decodes text that must hold exactly 8 bytes (else
// -1); answers 8.
int fcrypt_hstr_2id(const fcrypt_t* ctx, const char* hex, unsigned int* first, unsigned int* second);

// The same on the process-wide context; -1 until fcrypt_init has succeeded.
int fcrypt_encode(const void* src, int n, void* dst, int dstLen);
int fcrypt_decode(const void* src, int n, void* dst, int dstLen);
int fcrypt_encode_hmac(const void* src, int n, void* dst, int dstLen);
int fcrypt_decode_hmac(const void* src, int n, void* dst, int dstLen);
int fcrypt_data_2hstr(const void* src, int n, char* out, int outLen);
int fcrypt_id_2hstr(unsigned int first, unsigned int second, char* out, int outLen);
int fcrypt_hstr_2data(const char* hex, void* out, int outLen);
int fcrypt_hstr_2id(const char* hex, unsigned int* first, unsigned int* second);

// Sum of the 16-bit little-endian words of the data, plus a last odd byte.
unsigned int fcrypt_checksum_int(const void* data, unsigned int n);
// The same sum folded into 16 bits.
unsigned short fcrypt_checksum_short(const void* data, unsigned int n);

// Seeds the generator (type 3: degree 31, separation 3) and draws out its
// first 310 outputs; 0, or -1 for null or a type above 4.
int fcrypt_srandom(unsigned int seed, random_data* buf);
// Next output into *out; 0, or -1 for a null argument.
int fcrypt_random(random_data* buf, int* out);

}  // namespace _tamsu_vi

#endif  // VI_COM_UTIL_FCRYPT_H

// MD5 message digest, following the structure of RFC 1321: 64-byte blocks fed
// through MD5Transform, the message padded to 56 modulo 64 and closed by its
// length in bits as a little-endian 64-bit value.
#include "MD5.h"

#include <cstring>

namespace _tamsu_vi {

namespace {

// Per-step additive constants (the integer part of 2^32 * |sin(i + 1)|).
const uint32_t kSineTable[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Left-rotation amounts, four per round.
const unsigned kShifts[4][4] = {
    {7, 12, 17, 22},
    {5, 9, 14, 20},
    {4, 11, 16, 23},
    {6, 10, 15, 21},
};

// The padding block: one 1 bit followed by zeros.
const unsigned char kPadding[64] = {0x80};

// Every caller passes a shift from kShifts (4 to 23), so neither shift reaches 32, which would be
// undefined for a 32-bit value.
inline uint32_t RotateLeft(uint32_t value, unsigned bits) { return (value << bits) | (value >> (32u - bits)); }

}  // namespace

MD5::~MD5() = default;

// Must run before the first MD5Update. MD5Final zeroes the whole context, so a context used again
// after it needs another MD5Init.
void MD5::MD5Init(MD5_CTX* context) {
    context->count[0] = 0;
    context->count[1] = 0;
    context->state[0] = 0x67452301u;
    context->state[1] = 0xefcdab89u;
    context->state[2] = 0x98badcfeu;
    context->state[3] = 0x10325476u;
}

// The byte count in the buffer comes from the bit count. After 70 bytes, count[0] is 560, 560 >> 3
// is 70, and 70 & 63 leaves 6 bytes waiting.
void MD5::MD5Update(MD5_CTX* context, unsigned char* input, unsigned int len) {
    // Bytes already waiting in the buffer.
    unsigned int index = (context->count[0] >> 3) & 0x3Fu;

    // The bit count is 64 bits wide, kept as two words with a manual carry.
    const uint32_t addedBits = static_cast<uint32_t>(len) << 3;
    context->count[0] += addedBits;
    // Unsigned addition wraps, so a sum smaller than what was added means the low word overflowed.
    if (context->count[0] < addedBits) {
        context->count[1]++;
    }
    // These are the top bits of len * 8 that the shift above dropped. For len 2^29, addedBits is 0
    // and the high word gains 1.
    context->count[1] += static_cast<uint32_t>(len) >> 29;

    const unsigned int partLen = 64u - index;
    unsigned int i = 0;
    // The input completes the partial block: that block is transformed, whole blocks are then
    // taken straight from input, and the rest is buffered. With 6 bytes waiting and len 130, bytes
    // 0 to 57 fill the buffer, bytes 58 to 121 form one block, and 8 bytes stay behind.
    if (len >= partLen) {
        MD5_memcpy(&context->buffer[index], input, partLen);
        MD5Transform(context->state, context->buffer);
        // The test i + 63 < len holds only while a full 64 bytes remain.
        for (i = partLen; i + 63u < len; i += 64u) {
            MD5Transform(context->state, &input[i]);
        }
        index = 0;
    }
    // When len is below partLen, i is still 0 and all input is appended after the waiting bytes.
    MD5_memcpy(&context->buffer[index], &input[i], len - i);
}

void MD5::MD5Final(unsigned char digest[16], MD5_CTX* context) {
    unsigned char bits[8];
    // The length is taken before padding, because the padding's own MD5Update raises the count.
    Encode(bits, context->count, 8);

    // Pad to 56 modulo 64, then append the length.
    const unsigned int index = (context->count[0] >> 3) & 0x3Fu;
    // padLen is 1 to 64 bytes and always includes the 0x80 byte. Index 50 gives 6, index 60 gives
    // 60, and 60 + 60 = 120 is 56 modulo 64.
    const unsigned int padLen = (index < 56u) ? (56u - index) : (120u - index);
    // MD5Update only reads its input, so casting away const from the padding is harmless here.
    MD5Update(context, const_cast<unsigned char*>(kPadding), padLen);
    // The eight length bytes bring the message to a multiple of 64, so this call transforms the
    // last block and nothing stays buffered.
    MD5Update(context, bits, 8);

    Encode(digest, context->state, 16);

    // Leave nothing of the message behind in the caller's context.
    MD5_memset(reinterpret_cast<unsigned char*>(context), 0, sizeof(*context));
}

void MD5::MD5Transform(uint32_t state[4], const unsigned char block[64]) {
    uint32_t a = state[0];
    uint32_t b = state[1];
    uint32_t c = state[2];
    uint32_t d = state[3];
    uint32_t x[16];
    Decode(x, block, 64);

    // One loop stands for the 64 steps. step / 16 picks the round function, the message-word order
    // and the row of shifts.
    for (unsigned step = 0; step < 64; ++step) {
        const unsigned round = step / 16;
        uint32_t f;
        unsigned word;
        switch (round) {
            case 0:
                f = (b & c) | (~b & d);
                word = step;
                break;
            case 1:
                f = (b & d) | (c & ~d);
                // Round 1 takes words 5 apart. Step 16 reads (81 & 15) = 1, and step 17 reads 6.
                word = (5u * step + 1u) & 15u;
                break;
            case 2:
                f = b ^ c ^ d;
                word = (3u * step + 5u) & 15u;
                break;
            default:
                f = c ^ (b | ~d);
                word = (7u * step) & 15u;
                break;
        }
        const uint32_t sum = a + f + x[word] + kSineTable[step];
        // The registers shift roles each step: old d becomes a, c becomes d, b becomes c, and the
        // new b is b plus the rotated sum.
        a = d;
        d = c;
        c = b;
        b = b + RotateLeft(sum, kShifts[round][step & 3u]);
    }

    // The block's result is added back into the chaining words, so each block builds on all before
    // it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;

    // The message words are sensitive too.
    MD5_memset(reinterpret_cast<unsigned char*>(x), 0, sizeof(x));
}

// len counts output bytes, four per input word. MD5Final uses 8 for the bit count and 16 for the
// digest.
void MD5::Encode(unsigned char* output, const uint32_t* input, unsigned int len) {
    for (unsigned int i = 0, j = 0; j < len; ++i, j += 4) {
        output[j] = static_cast<unsigned char>(input[i] & 0xFFu);
        output[j + 1] = static_cast<unsigned char>((input[i] >> 8) & 0xFFu);
        output[j + 2] = static_cast<unsigned char>((input[i] >> 16) & 0xFFu);
        output[j + 3] = static_cast<unsigned char>((input[i] >> 24) & 0xFFu);
    }
}

void MD5::Decode(uint32_t* output, const unsigned char* input, unsigned int len) {
    for (unsigned int i = 0, j = 0; j < len; ++i, j += 4) {
        output[i] = static_cast<uint32_t>(input[j]) | (static_cast<uint32_t>(input[j + 1]) << 8) |
                    (static_cast<uint32_t>(input[j + 2]) << 16) | (static_cast<uint32_t>(input[j + 3]) << 24);
    }
}

void MD5::MD5_memcpy(unsigned char* output, const unsigned char* input, unsigned int len) {
    if (len != 0) {
        std::memcpy(output, input, len);
    }
}

void MD5::MD5_memset(unsigned char* output, int value, unsigned int len) {
    if (len != 0) {
        std::memset(output, value, len);
    }
}

void MD5::MD5Check(unsigned char* out, unsigned char* in, unsigned int len) {
    if (out == nullptr || in == nullptr || len == 0) {
        return;
    }
    MD5_CTX context;
    unsigned char digest[16];
    MD5Init(&context);
    MD5Update(&context, in, len);
    MD5Final(digest, &context);

    // Lower-case hexadecimal, as every caller compares against lower-case text.
    static const char kHexDigits[] = "0123456789abcdef";
    // Each byte becomes two characters, high nibble first, so 0x3a gives "3a".
    for (unsigned int i = 0; i < 16; ++i) {
        out[2 * i] = static_cast<unsigned char>(kHexDigits[digest[i] >> 4]);
        out[2 * i + 1] = static_cast<unsigned char>(kHexDigits[digest[i] & 0x0Fu]);
    }
    // out must hold 33 bytes, because the terminator lands at index 32.
    out[32] = 0;
}

}  // namespace _tamsu_vi

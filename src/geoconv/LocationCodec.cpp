// Location string scramble: text and check bytes XOR-ed with the hexadecimal
// digest of a random salt and the key, salt appended in the clear, everything
// written in the URL-safe alphabet.
#include "LocationCodec.h"

#include <cstdlib>
#include <cstring>

#include "GeoConv.h"
#include "MD5.h"
#include "vos/VAllocFault.h"

const char kLocationKey[] = "rulfon";
// Six copies of the key back to back, so kKeyX6Length is 36; the keystream digest is taken over
// the salt followed by this.
const char kLocationKeyX6[] = "rulfonrulfonrulfonrulfonrulfonrulfon";

// Sixty-five characters: the 64 digits, then the pad '.' at index 64, which EncodeSixBits never
// reaches.
const char base64_encode_chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.";

// Indexed by character code below 128; entries of -1 mark characters outside the alphabet, and
// SixBitsOf turns the others into 63 - position.
const int base64_decode_chars[128] = {
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 62, -1, -1, 52, 53, 54, 55,
    56, 57, 58, 59, 60, 61, -1, -1, -1, -1, -1, -1, -1, 0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
    13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, -1, -1, -1, -1, 63, -1, 26, 27, 28, 29, 30, 31, 32,
    33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, -1, -1, -1, -1, -1,
};

namespace {

const unsigned int kKeyLength = sizeof(kLocationKey) - 1;      // 6
const unsigned int kKeyX6Length = sizeof(kLocationKeyX6) - 1;  // 36
const unsigned int kSaltLength = 3;
const unsigned int kCheckLength = 2;
const char kPad = '.';

// Writes value v as the alphabet character at 63 - v, so 0 becomes '_' and 63 becomes 'A'; only
// the low six bits count.
char EncodeSixBits(unsigned int value) { return base64_encode_chars[63u - (value & 63u)]; }

// The 6-bit value of an alphabet character, or -1 for any other character.
int SixBitsOf(char c) {
    // Codes from 128 up, which includes every negative char, lie past the table and are refused.
    const unsigned char code = static_cast<unsigned char>(c);
    if (code >= 128) {
        return -1;
    }
    const int position = base64_decode_chars[code];
    return position < 0 ? -1 : 63 - position;
}

}  // namespace

// Digits and lower-case letters by range; any other character yields its code minus 55, which maps
// 'A' to 'F' onto 10 to 15.
int hex2int(char digit) {
    if (digit >= '0' && digit <= '9') {
        return digit - '0';
    }
    if (digit >= 'a' && digit <= 'f') {
        return digit - 'a' + 10;
    }
    return digit - 55;
}

unsigned char hexdec(char high, char low) {
    // For example '7' and 'f' give 16 * 7 + 15 = 127; the mask keeps a byte whatever the digits.
    const unsigned int value = 16u * static_cast<unsigned int>(hex2int(high)) + static_cast<unsigned int>(hex2int(low));
    return static_cast<unsigned char>(value & 0xFFu);
}

// Writes four characters per three bytes plus a terminator, so out needs 4 * ceil(length / 3) + 1
// bytes; 5 bytes give 8 characters. Null when either pointer is null.
char* EA(char* out, const unsigned char* data, unsigned int length) {
    if (out == nullptr || data == nullptr) {
        return nullptr;
    }
    char* p = out;
    unsigned int i = 0;
    for (; i + 3 <= length; i += 3) {
        const unsigned int b0 = data[i];
        const unsigned int b1 = data[i + 1];
        const unsigned int b2 = data[i + 2];
        *p++ = EncodeSixBits(b0 >> 2);
        *p++ = EncodeSixBits(((b0 & 3u) << 4) | (b1 >> 4));
        *p++ = EncodeSixBits(((b1 & 15u) << 2) | (b2 >> 6));
        *p++ = EncodeSixBits(b2 & 63u);
    }
    const unsigned int rest = length - i;
    // A last group of one or two bytes is filled with zero bits on the right and padded with '.'
    // to four characters; a rest of zero adds nothing.
    if (rest == 2) {
        const unsigned int b0 = data[i];
        const unsigned int b1 = data[i + 1];
        *p++ = EncodeSixBits(b0 >> 2);
        *p++ = EncodeSixBits(((b0 & 3u) << 4) | (b1 >> 4));
        *p++ = EncodeSixBits((b1 & 15u) << 2);
        *p++ = kPad;
    } else if (rest == 1) {
        const unsigned int b0 = data[i];
        *p++ = EncodeSixBits(b0 >> 2);
        *p++ = EncodeSixBits((b0 & 3u) << 4);
        *p++ = kPad;
        *p++ = kPad;
    }
    *p = '\0';
    return out;
}

// Reverses EA: length must be a multiple of four, out needs 3 * length / 4 + 1 bytes, count
// receives the bytes written and a zero follows them; null for a bad length, a null pointer or a
// foreign character.
unsigned char* decode_base64(unsigned char* out, const char* text, unsigned int length, unsigned int& count) {
    if (out == nullptr || text == nullptr || length % 4 != 0) {
        return nullptr;
    }
    // Check the whole text first, so a refused text leaves out untouched.
    for (unsigned int i = 0; i < length; ++i) {
        // '.' is accepted only in the third and fourth place of a group.
        const bool padAllowed = (i % 4) >= 2;
        if (SixBitsOf(text[i]) < 0 && !(padAllowed && text[i] == kPad)) {
            return nullptr;
        }
    }

    unsigned int n = 0;
    for (unsigned int i = 0; i < length; i += 4) {
        const char c2 = text[i + 2];
        const char c3 = text[i + 3];
        const unsigned int w0 = static_cast<unsigned int>(SixBitsOf(text[i]));
        const unsigned int w1 = static_cast<unsigned int>(SixBitsOf(text[i + 1]));
        out[n++] = static_cast<unsigned char>(((w0 << 2) | (w1 >> 4)) & 0xFFu);
        // A pad in the third place ends the group after one byte, one in the fourth after two.
        if (c2 == kPad) {
            continue;
        }
        const unsigned int w2 = static_cast<unsigned int>(SixBitsOf(c2));
        out[n++] = static_cast<unsigned char>((((w1 & 15u) << 4) | (w2 >> 2)) & 0xFFu);
        if (c3 == kPad) {
            continue;
        }
        const unsigned int w3 = static_cast<unsigned int>(SixBitsOf(c3));
        out[n++] = static_cast<unsigned char>((((w2 & 3u) << 6) | w3) & 0xFFu);
    }
    out[n] = 0;
    count = n;
    return out;
}

// Writes the text XOR-ed with the keystream, two check bytes masked likewise, then the three salt
// bytes unmasked; n text bytes give 4 * ceil((n + 5) / 3) characters and a terminator.
char* encode(char* out, const char* text, int access) {
    if (out == nullptr || text == nullptr) {
        return nullptr;
    }
    const size_t textLength = std::strlen(text);
    // Empty text and a wrong access number both leave the empty string in out and return out, not
    // null.
    if (textLength == 0 || access != kGeoconvAccessNumber) {
        out[0] = '\0';
        return out;
    }
    const unsigned int n = static_cast<unsigned int>(textLength);

    // Text, two check bytes, three salt bytes; also holds text + key for the
    // first digest (n + 6 bytes and a zero).
    unsigned char* work = static_cast<unsigned char*>(_tamsu_vi::VFaultMalloc(textLength + 7));
    // On allocation failure out is emptied but null is returned.
    if (work == nullptr) {
        out[0] = '\0';
        return nullptr;
    }
    _tamsu_vi::MD5 md5;

    // Check bytes: two bytes of the digest of text + key.
    unsigned char checkDigest[33];
    // The key's terminator is copied too, so the n + 6 digest input is followed by a zero within
    // the n + 7 bytes.
    std::memcpy(work, text, n);
    std::memcpy(work + n, kLocationKey, kKeyLength + 1);
    md5.MD5Check(checkDigest, work, n + kKeyLength);

    std::memcpy(work, text, n + 1);
    // Digest characters 10-11 and 20-21 are read as hex digit pairs; the two check bytes overwrite
    // the copied terminator and the first key byte.
    work[n] = hexdec(static_cast<char>(checkDigest[10]), static_cast<char>(checkDigest[11]));
    work[n + 1] = hexdec(static_cast<char>(checkDigest[20]), static_cast<char>(checkDigest[21]));

    // Salt bytes 1 ... 255 and the keystream: the hexadecimal digest of salt +
    // key six times, used as characters.
    unsigned char salt[kSaltLength];
    unsigned char saltedKey[kSaltLength + kKeyX6Length];
    for (unsigned int k = 0; k < kSaltLength; ++k) {
        // Each salt byte is 1 to 255, drawn from the process-wide lrand48 sequence, so two
        // scrambles of one text differ.
        salt[k] = static_cast<unsigned char>((lrand48() % 255) + 1);
        saltedKey[k] = salt[k];
    }
    std::memcpy(saltedKey + kSaltLength, kLocationKeyX6, kKeyX6Length);
    unsigned char stream[33];
    md5.MD5Check(stream, saltedKey, kSaltLength + kKeyX6Length);

    for (unsigned int i = 0; i < n + kCheckLength; ++i) {
        // Mask for byte i: keystream character i mod 32 XOR (i mod 7717) mod 255; for i = 300 that
        // is stream[12] XOR 45.
        const unsigned int mask = static_cast<unsigned int>(stream[i % 32]) ^ ((i % 7717u) % 255u);
        work[i] = static_cast<unsigned char>((work[i] ^ mask) & 0xFFu);
    }
    for (unsigned int k = 0; k < kSaltLength; ++k) {
        work[n + kCheckLength + k] = salt[k];
    }
    work[n + kCheckLength + kSaltLength] = 0;

    // EA encodes by the length n + 5, not up to a zero, so masked bytes that happen to be zero are
    // kept.
    char* result = EA(out, work, n + kCheckLength + kSaltLength);
    std::free(work);
    return result;
}

// The cipher of libKrypEngine: an RC4 keystream spread over the array by a
// fixed byte permutation. The natives of com.lumacor.util.KrypEngine key it
// with the calling package's name followed by a string from Java; these
// functions take the assembled key material and are free of JNI.
#ifndef KRYPENGINE_KRYPENGINE_H
#define KRYPENGINE_KRYPENGINE_H

#include <cstddef>
#include <cstdint>

// The RC4 key schedule: S becomes the permutation of 0..255 keyed by the
// length bytes of material (length >= 1).
void KrypEngineKeySchedule(uint8_t S[256], const uint8_t* material, size_t length);

// The next byte of the RC4 generator over S with its indices x and y
// (both 0 at the start of a keystream).
inline uint8_t KrypEngineNextKeystreamByte(uint8_t S[256], uint8_t& x, uint8_t& y) {
    x = static_cast<uint8_t>(x + 1);
    y = static_cast<uint8_t>(y + S[x]);
    const uint8_t sx = S[y];
    S[y] = S[x];
    S[x] = sx;
    return S[static_cast<uint8_t>(S[x] + S[y])];
}

// Transforms n bytes of data in place with the keystream of S (consumed by
// the call). Applying it twice with the same key schedule restores data.
void KrypEngineTransform(uint8_t S[256], uint8_t* data, size_t n);

#endif  // KRYPENGINE_KRYPENGINE_H

#include "KrypEngine.h"

void KrypEngineKeySchedule(uint8_t S[256], const uint8_t* material, size_t length) {
    for (int i = 0; i < 256; ++i) S[i] = static_cast<uint8_t>(i);
    uint8_t j = 0;
    for (size_t i = 0; i < 256; ++i) {
        j = static_cast<uint8_t>(j + S[i] + material[i % length]);
        const uint8_t t = S[i];
        S[i] = S[j];
        S[j] = t;
    }
}

// The transform is defined as: permute, XOR the upper half with S[0], XOR
// the keystream, XOR the upper half with S[0] again, permute again. The two
// masks cancel and the permutation P is an involution, so the result is
// data[i] ^ keystream[P(i)]: keystream byte j lands on position P(j). P
// fixes 0 and maps j to n - j, except that for odd n the middle pair h, h + 1
// (h = n / 2) stays in place. Writing each keystream byte straight to its
// position does the same in one pass over the pinned array.
void KrypEngineTransform(uint8_t S[256], uint8_t* data, size_t n) {
    if (n == 0) return;
    uint8_t x = 0;
    uint8_t y = 0;
    data[0] ^= KrypEngineNextKeystreamByte(S, x, y);
    if (n == 1) return;

    const size_t h = n / 2;
    if (n % 2 == 0) {
        for (size_t j = 1; j < n; ++j) data[n - j] ^= KrypEngineNextKeystreamByte(S, x, y);
        return;
    }
    for (size_t j = 1; j < h; ++j) data[n - j] ^= KrypEngineNextKeystreamByte(S, x, y);
    data[h] ^= KrypEngineNextKeystreamByte(S, x, y);
    data[h + 1] ^= KrypEngineNextKeystreamByte(S, x, y);
    for (size_t j = h + 2; j < n; ++j) data[n - j] ^= KrypEngineNextKeystreamByte(S, x, y);
}

// The byte-array transform written step by step (permute, mask, keystream,
// mask, permute), as the tests' reference for the one-pass version.
#ifndef TESTS_KRYPENGINE_KRYPENGINEREFERENCE_H
#define TESTS_KRYPENGINE_KRYPENGINEREFERENCE_H

#include <cstddef>
#include <cstdint>
#include <utility>

namespace krypenginetest {

inline void ReferencePermute(uint8_t* data, size_t n) {
    for (size_t j = n / 2; j < n; ++j) {
        if (n - j < n) std::swap(data[j], data[n - j]);
    }
}

inline void ReferenceTransform(uint8_t S[256], uint8_t* data, size_t n) {
    const size_t h = n / 2;
    const uint8_t c = S[0];
    ReferencePermute(data, n);
    for (size_t j = h; j < n; ++j) data[j] ^= c;
    unsigned x = 0, y = 0;
    for (size_t j = 0; j < n; ++j) {
        x = (x + 1) % 256;
        y = (y + S[x]) % 256;
        std::swap(S[x], S[y]);
        data[j] ^= S[(S[x] + S[y]) % 256];
    }
    for (size_t j = h; j < n; ++j) data[j] ^= c;
    ReferencePermute(data, n);
}

}  // namespace krypenginetest

#endif  // TESTS_KRYPENGINE_KRYPENGINEREFERENCE_H

// The little-endian 32-bit fields of the files the online services keep
// (older favourite records, the friends file of location sharing), read and
// written byte by byte so that neither alignment nor the host's order
// matters.
#ifndef FRAMEWORK_SERVICES_LITTLEENDIAN_H
#define FRAMEWORK_SERVICES_LITTLEENDIAN_H

#include <cstdint>

namespace _tamsu_framework {

inline int32_t ReadI32LE(const unsigned char* p) {
    return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

inline void WriteI32LE(unsigned char* p, int32_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_SERVICES_LITTLEENDIAN_H

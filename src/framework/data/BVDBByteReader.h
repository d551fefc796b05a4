// Little-endian reads of the unaligned numbers of binary map data, and the
// checked append of a pointer to a container's visible list. Shared by the
// readers of the geo objects, object sets, tiles and packages.
#ifndef VI_FRAMEWORK_DATA_BVDBBYTEREADER_H
#define VI_FRAMEWORK_DATA_BVDBBYTEREADER_H

#include <cstdint>

#include "vos/VTempl.h"

namespace _tamsu_framework {

inline uint16_t BVReadU16(const char* p) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

inline uint32_t BVReadU32(const char* p) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
           (static_cast<uint32_t>(b[3]) << 24);
}

inline int32_t BVReadI32(const char* p) { return static_cast<int32_t>(BVReadU32(p)); }
inline int16_t BVReadI16(const char* p) { return static_cast<int16_t>(BVReadU16(p)); }

// Appends p to list; false when the list could not grow (it is unchanged).
template <class T, class A>
[[nodiscard]] bool BVAppend(_tamsu_vi::CVArray<T, A>& list, const T& p) {
    int before = list.GetSize();
    list.Add(p);
    return list.GetSize() == before + 1;
}

// Length of a UTF-16 name held in a fixed field of units units, which need
// not be terminated.
inline int BVNameLength(const uint16_t* name, int units) {
    int n = 0;
    while (n < units && name[n] != 0) ++n;
    return n;
}

// 1 when two fixed-field names hold the same text (compared within the field).
inline int BVNameEqual(const uint16_t* a, const uint16_t* b, int units) {
    for (int i = 0; i < units; ++i) {
        if (a[i] != b[i]) return 0;
        if (a[i] == 0) return 1;
    }
    return 1;
}

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_DATA_BVDBBYTEREADER_H

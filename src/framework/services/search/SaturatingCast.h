// Doubles of server answers and request bundles made integers as the 32-bit
// target's conversion makes them: truncated toward zero, saturated at the
// range's ends, NaN to 0 (a plain cast is undefined there).
#ifndef FRAMEWORK_SERVICES_SEARCH_SATURATINGCAST_H
#define FRAMEWORK_SERVICES_SEARCH_SATURATINGCAST_H

#include <cmath>
#include <cstdint>

namespace _tamsu_framework {

inline int32_t SaturateToInt32(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

inline uint32_t SaturateToUint32(double v) {
    if (std::isnan(v) || v <= 0) return 0;
    if (v >= 4294967295.0) return UINT32_MAX;
    return static_cast<uint32_t>(v);
}

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_SERVICES_SEARCH_SATURATINGCAST_H

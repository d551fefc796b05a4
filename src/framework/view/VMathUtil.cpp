// Rounding of the map view.
#include "view/VMathUtil.h"

#include <cmath>

namespace _tamsu_framework {

int32_t V_Round(float f) {
    double d = (f < 0.0f) ? static_cast<double>(f) - 0.5 : static_cast<double>(f) + 0.5;
    // Converting an out-of-range double is undefined here; the ARM target
    // saturates, so do the same.
    if (std::isnan(d)) return 0;
    if (d >= 2147483647.0) return INT32_MAX;
    if (d <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(d);
}

}  // namespace _tamsu_framework

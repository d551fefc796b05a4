// Rounding of the map view.
#include "view/VMathUtil.h"

#include <cmath>

namespace _tamsu_framework {

namespace {

// Truncation towards zero as the ARM target converts: out-of-range values
// saturate (the conversion itself is undefined here) and NaN gives 0.
int32_t Truncate(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 2147483647.0) return INT32_MAX;
    if (d <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(d);
}

}  // namespace

int32_t V_Round(float f) { return Truncate((f < 0.0f) ? static_cast<double>(f) - 0.5 : static_cast<double>(f) + 0.5); }

int32_t V_Ceil(float f) {
    const int32_t whole = Truncate(f);
    return static_cast<double>(f) > static_cast<double>(whole) && whole != INT32_MAX ? whole + 1 : whole;
}

}  // namespace _tamsu_framework

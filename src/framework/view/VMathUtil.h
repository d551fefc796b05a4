// Small numeric helpers of the map view, shared with the common layer's GL
// view: screen positions and map levels are rounded the same way everywhere,
// halves away from zero, so a label projected by one part lands on the pixel
// another part expects.
#ifndef VI_FRAMEWORK_VIEW_VMATHUTIL_H
#define VI_FRAMEWORK_VIEW_VMATHUTIL_H

#include <cstdint>

namespace _tamsu_framework {

// The nearest integer to f, halves away from zero: 0.5 is added to a
// non-negative value and subtracted from a negative one (in double), and the
// sum is truncated towards zero. Values beyond the 32-bit range saturate and
// NaN gives 0, as the phone's conversion does.
int32_t V_Round(float f);

// The integer part of f (towards zero), plus 1 when f is greater than it:
// 2.5 gives 3, -2.5 gives -2. Saturates and maps NaN to 0 as V_Round does.
int32_t V_Ceil(float f);

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_VIEW_VMATHUTIL_H

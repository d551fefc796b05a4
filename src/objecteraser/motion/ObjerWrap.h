// 32-bit arithmetic with two's-complement wrap-around for the eraser's
// fixed-point motion code (right shifts of signed values are arithmetic on
// every compiler we build with, so they are written plainly). The motion formulas are defined on 32-bit values
// that may overflow; going through unsigned types keeps that well defined,
// and the integer division helper keeps a zero or overflowing divisor from
// trapping. Callers: the motion models, solvers and detector.
#ifndef OBJECTERASER_OBJER_WRAP_H
#define OBJECTERASER_OBJER_WRAP_H

#include <stdint.h>

inline int32_t hlq_objer_wrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t hlq_objer_wrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t hlq_objer_wrapMul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline int32_t hlq_objer_wrapNeg(int32_t a) { return static_cast<int32_t>(0u - static_cast<uint32_t>(a)); }
// a << n on the bit pattern (n below 32).
inline int32_t hlq_objer_wrapShl(int32_t a, int n) { return static_cast<int32_t>(static_cast<uint32_t>(a) << n); }
// Division truncating toward zero; a zero divisor gives 0 and the one
// overflowing quotient wraps, instead of trapping.
inline int32_t hlq_objer_divTrunc(int32_t a, int32_t b) {
    if (b == 0) return 0;
    if (b == -1) return hlq_objer_wrapNeg(a);
    return a / b;
}

#endif

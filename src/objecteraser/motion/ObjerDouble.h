// The eraser's own double-precision arithmetic, done with integer
// instructions only, so that the least-squares motion fits and the
// double-precision motion algebra give the same bits on every processor.
//
// A value has the IEEE 754 double layout (sign, 11-bit biased exponent,
// 52-bit fraction) held in two 32-bit words, low word first. The arithmetic
// is deliberately cheaper than IEEE 754: products and quotients are formed
// from mantissas rounded to 32 significant bits, sums and differences are
// truncated, underflow gives +0 and overflow gives the library's
// not-a-number (exponent 2047, fraction 1). Exponent-0 operands are read with
// the implicit leading 1 like any other non-zero value.
//
// Callers: the least-squares solvers and the motion records.
#ifndef OBJECTERASER_OBJER_DOUBLE_H
#define OBJECTERASER_OBJER_DOUBLE_H

#include <stdint.h>

struct hlq_objer_Double {
    uint32_t lo;  // fraction bits 0 to 31
    uint32_t hi;  // sign, exponent and fraction bits 32 to 51
};
static_assert(sizeof(hlq_objer_Double) == 8, "one 64-bit value");

// Bit-pattern helpers (not part of the arithmetic).
inline hlq_objer_Double hlq_objer_Double_fromBits(uint64_t bits) {
    hlq_objer_Double d;
    d.lo = static_cast<uint32_t>(bits);
    d.hi = static_cast<uint32_t>(bits >> 32);
    return d;
}
inline uint64_t hlq_objer_Double_bits(hlq_objer_Double d) { return (static_cast<uint64_t>(d.hi) << 32) | d.lo; }

// Conversions. From integers: exact (64-bit values keep their 53 leading
// bits, the rest is truncated). To integers: truncation toward zero; values
// outside the target range wrap and carry no meaning.
hlq_objer_Double hlq_objer_Int32ToDouble(int32_t v);
hlq_objer_Double hlq_objer_Uint32ToDouble(uint32_t v);
hlq_objer_Double hlq_objer_Int64ToDouble(int64_t v);
hlq_objer_Double hlq_objer_Uint64ToDouble(uint64_t v);
int32_t hlq_objer_DoubleToInt32(hlq_objer_Double d);
uint32_t hlq_objer_DoubleToUint32(hlq_objer_Double d);
int64_t hlq_objer_DoubleToInt64(hlq_objer_Double d);
uint64_t hlq_objer_DoubleToUint64(hlq_objer_Double d);

// Q15 fixed point (0x8000 = 1.0) to a double, exactly.
hlq_objer_Double hlq_objer_F32ToDouble(int32_t q);
// d x 32768 truncated toward zero.
int32_t hlq_objer_DoubleToF32(hlq_objer_Double d);

hlq_objer_Double hlq_objer_Double_add(hlq_objer_Double a, hlq_objer_Double b);
hlq_objer_Double hlq_objer_Double_sub(hlq_objer_Double a, hlq_objer_Double b);
hlq_objer_Double hlq_objer_Double_mul(hlq_objer_Double a, hlq_objer_Double b);
hlq_objer_Double hlq_objer_Double_div(hlq_objer_Double a, hlq_objer_Double b);

// 1 when a < b, else 0; -0 is less than +0.
int32_t hlq_objer_Double_isLessThan(hlq_objer_Double a, hlq_objer_Double b);

// a x 2^n by exponent arithmetic; a zero stays zero.
hlq_objer_Double hlq_objer_Double_mul2(hlq_objer_Double a, int32_t n);

// Square root by Newton steps; a negative value gives negative infinity.
hlq_objer_Double hlq_objer_Double_sqrt(hlq_objer_Double a);
// Series with range reduction; exp above 710 gives not-a-number, below -708 zero.
hlq_objer_Double hlq_objer_Double_exp(hlq_objer_Double a);
// Natural logarithm of a positive value (zero gives negative infinity, a
// negative value or not-a-number the library's not-a-number).
hlq_objer_Double hlq_objer_Double_log(hlq_objer_Double a);
// a^b for a >= 0.
hlq_objer_Double hlq_objer_Double_pow(hlq_objer_Double a, hlq_objer_Double b);
hlq_objer_Double hlq_objer_Double_cos(hlq_objer_Double a);
hlq_objer_Double hlq_objer_Double_sin(hlq_objer_Double a);

#endif

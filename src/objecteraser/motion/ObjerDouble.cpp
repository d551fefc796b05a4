// Integer-only double arithmetic of the eraser; see ObjerDouble.h for the
// ways it departs from IEEE 754.
#include "ObjerDouble.h"

namespace {

// Low 52 bits of the pattern, the stored fraction.
const uint64_t kFracMask = (static_cast<uint64_t>(1) << 52) - 1;
// Bit 52, the leading 1 that unpack adds to every mantissa and pack drops again, so a non-zero
// mantissa lies in 2^52 to 2^53 - 1.
const uint64_t kImplicit = static_cast<uint64_t>(1) << 52;
const uint64_t kSignBit = static_cast<uint64_t>(1) << 63;
// Biased exponent shared by infinities and not-a-numbers; results that would reach it are turned
// into one of these.
const int32_t kExpMax = 2047;

// A value taken apart: sign (0 or 1), biased exponent, fraction, and the
// mantissa with its implicit leading 1.
struct Parts {
    uint32_t sign;
    int32_t exp;
    uint64_t frac;
    uint64_t mant;
};

// The implicit bit is set even for exponent 0, so a zero unpacks with mant 2^52; callers test
// isZero before they use mant.
Parts unpack(hlq_objer_Double d) {
    uint64_t bits = hlq_objer_Double_bits(d);
    Parts p;
    p.sign = static_cast<uint32_t>(bits >> 63);
    p.exp = static_cast<int32_t>((bits >> 52) & 0x7FF);
    p.frac = bits & kFracMask;
    p.mant = p.frac | kImplicit;
    return p;
}

// Only the low 52 bits of mant and the low 11 bits of exp are kept, so an exponent outside 0 to
// 2047 wraps instead of saturating; callers check the range first.
hlq_objer_Double pack(uint32_t sign, int32_t exp, uint64_t mant) {
    uint64_t bits = (static_cast<uint64_t>(sign & 1) << 63) |
                    (static_cast<uint64_t>(static_cast<uint32_t>(exp) & 0x7FF) << 52) | (mant & kFracMask);
    return hlq_objer_Double_fromBits(bits);
}

hlq_objer_Double positiveZero() { return hlq_objer_Double_fromBits(0); }
hlq_objer_Double infinity(uint32_t sign) { return pack(sign, kExpMax, 0); }
// The library's own not-a-number: exponent 2047, fraction 1.
hlq_objer_Double notANumber(uint32_t sign) { return pack(sign, kExpMax, 1); }

// Classes are told apart by exponent and fraction only, so -0 counts as zero.
bool isZero(const Parts& p) { return p.exp == 0 && p.frac == 0; }
bool isInf(const Parts& p) { return p.exp == kExpMax && p.frac == 0; }
bool isNaN(const Parts& p) { return p.exp == kExpMax && p.frac != 0; }

// Flips only the sign bit of the high word, so zeros, infinities and not-a-numbers change sign
// too; +0 becomes -0.
hlq_objer_Double negate(hlq_objer_Double d) {
    d.hi ^= 0x80000000u;
    return d;
}

// Plain bit equality, so +0 and -0 differ; sqrt uses it to stop once a step changes nothing.
bool sameBits(hlq_objer_Double a, hlq_objer_Double b) { return a.lo == b.lo && a.hi == b.hi; }

// Binary search that halves the remaining width at each test. Example: 2^52 gives 8 + 2 + 1 = 11.
// Zero gives 63, not 64, so callers handle zero first.
int leadingZeros64(uint64_t v) {
    int n = 0;
    if ((v >> 32) == 0) {
        n += 32;
        v <<= 32;
    }
    if ((v >> 48) == 0) {
        n += 16;
        v <<= 16;
    }
    if ((v >> 56) == 0) {
        n += 8;
        v <<= 8;
    }
    if ((v >> 60) == 0) {
        n += 4;
        v <<= 4;
    }
    if ((v >> 62) == 0) {
        n += 2;
        v <<= 2;
    }
    if ((v >> 63) == 0) {
        n += 1;
    }
    return n;
}

// Non-zero magnitude to a double, keeping the 53 leading bits (truncated).
hlq_objer_Double fromMagnitude(uint32_t sign, uint64_t mag) {
    // Zero is caught here because leadingZeros64(0) would give a wrong top bit.
    if (mag == 0) return positiveZero();
    int top = 63 - leadingZeros64(mag);
    // The highest set bit is moved to bit 52, and above it the low bits fall away. Example: 5 has
    // top 2, mant 5 << 50 and exponent 1025, i.e. 1.25 x 4.
    uint64_t mant = top <= 52 ? mag << (52 - top) : mag >> (top - 52);
    return pack(sign, top + 1023, mant);
}

// The magnitude of d shifted to an integer position (exponent given apart so
// that the Q15 conversion can raise it), wrapping outside 64 bits.
uint64_t toMagnitude(const Parts& p, int32_t exp) {
    if (isZero(p)) return 0;
    // The value is mant x 2^(exp - 1075), 1075 being the bias 1023 plus 52 fraction bits, so a
    // right shift truncates toward zero. Example: 5.0 has exp 1025, shift 50, giving 5.
    int32_t shift = 1075 - exp;
    // Shifts beyond 63 give 0 instead of an undefined shift; exponent 2047 gives shift -972 and so
    // 0.
    if (shift >= 0) return shift > 63 ? 0 : p.mant >> shift;
    return -shift > 63 ? 0 : p.mant << -shift;
}

uint64_t toSignedBits(const Parts& p, int32_t exp) {
    uint64_t mag = toMagnitude(p, exp);
    // A negative value becomes the two's complement of its magnitude; each DoubleTo conversion
    // keeps the low bits it needs, which is where out-of-range values wrap.
    return p.sign ? 0 - mag : mag;
}

// A 53-bit mantissa rounded half up to 32 significant bits; the carry of
// an all-ones mantissa is kept as a 33rd bit (the result is then 2^32).
uint64_t roundTo32(uint64_t mant) { return (mant + (static_cast<uint64_t>(1) << 20)) >> 21; }

}  // namespace

hlq_objer_Double hlq_objer_Int32ToDouble(int32_t v) {
    // Negating in unsigned arithmetic keeps INT32_MIN defined: its magnitude is 2^31.
    uint32_t mag = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
    return fromMagnitude(v < 0 ? 1 : 0, mag);
}

hlq_objer_Double hlq_objer_Uint32ToDouble(uint32_t v) { return fromMagnitude(0, v); }

hlq_objer_Double hlq_objer_Int64ToDouble(int64_t v) {
    // Likewise INT64_MIN gets magnitude 2^63.
    uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    return fromMagnitude(v < 0 ? 1 : 0, mag);
}

hlq_objer_Double hlq_objer_Uint64ToDouble(uint64_t v) { return fromMagnitude(0, v); }

int32_t hlq_objer_DoubleToInt32(hlq_objer_Double d) {
    Parts p = unpack(d);
    return static_cast<int32_t>(static_cast<uint32_t>(toSignedBits(p, p.exp)));
}

uint32_t hlq_objer_DoubleToUint32(hlq_objer_Double d) {
    Parts p = unpack(d);
    return static_cast<uint32_t>(toSignedBits(p, p.exp));
}

int64_t hlq_objer_DoubleToInt64(hlq_objer_Double d) {
    Parts p = unpack(d);
    return static_cast<int64_t>(toSignedBits(p, p.exp));
}

uint64_t hlq_objer_DoubleToUint64(hlq_objer_Double d) {
    Parts p = unpack(d);
    return toSignedBits(p, p.exp);
}

hlq_objer_Double hlq_objer_F32ToDouble(int32_t q) {
    // Needed because +0 has exponent 0, and subtracting 15 would wrap to 2033 in pack.
    if (q == 0) return positiveZero();
    Parts p = unpack(hlq_objer_Int32ToDouble(q));
    // Dividing by 32768 is an exponent decrease of 15, exact since any int32 fits in 53 bits.
    // Example: 0x8000 converts with exponent 1038 and leaves with 1023, i.e. 1.0.
    return pack(p.sign, p.exp - 15, p.mant);
}

int32_t hlq_objer_DoubleToF32(hlq_objer_Double d) {
    Parts p = unpack(d);
    // Raising the exponent by 15 multiplies by 32768 before toMagnitude truncates. Example: 1.5
    // gives shift 1075 - 1038 = 37, and its mantissa shifted by 37 is 49152.
    return static_cast<int32_t>(static_cast<uint32_t>(toSignedBits(p, p.exp + 15)));
}

hlq_objer_Double hlq_objer_Double_add(hlq_objer_Double a, hlq_objer_Double b) {
    Parts pa = unpack(a);
    Parts pb = unpack(b);
    // Mixed signs go to sub with b negated, so the code below sees equal signs; sub sends mixed
    // signs back the same way, and since the pair then agrees in sign the two never loop.
    if (pa.sign != pb.sign) return hlq_objer_Double_sub(a, negate(b));
    // Not-a-number is tested before infinity, so infinity plus not-a-number is not-a-number.
    if (isNaN(pa) || isNaN(pb)) return notANumber(pa.sign);
    if (isInf(pa) || isInf(pb)) return infinity(pa.sign);
    // A zero operand returns the other operand unchanged, sign included.
    if (isZero(pa)) return b;
    if (isZero(pb)) return a;

    // Swap so that only pb, the operand with the smaller or equal exponent, is shifted.
    if (pa.exp < pb.exp) {
        Parts t = pa;
        pa = pb;
        pb = t;
    }
    int32_t diff = pa.exp - pb.exp;
    // Aligning drops the low bits of the smaller mantissa, which is the truncation; shifts past 63
    // give 0.
    uint64_t small = diff > 63 ? 0 : pb.mant >> diff;
    uint64_t sum = pa.mant + small;
    int32_t exp = pa.exp;
    // Two mantissas below 2^53 sum below 2^54; a carry into bit 53 halves the sum, rounding half
    // up, and raises the exponent. Example: 1.5 + 1.5 gives 3 x 2^52, halved to 1.5 x 2^52 at
    // exponent 1024, i.e. 3.0.
    if (sum >= (kImplicit << 1)) {
        sum = (sum + 1) >> 1;
        ++exp;
        if (exp >= kExpMax) return notANumber(pa.sign);
    }
    return pack(pa.sign, exp, sum);
}

hlq_objer_Double hlq_objer_Double_sub(hlq_objer_Double a, hlq_objer_Double b) {
    Parts pa = unpack(a);
    Parts pb = unpack(b);
    if (pa.sign != pb.sign) return hlq_objer_Double_add(a, negate(b));
    if (isNaN(pa) || isNaN(pb)) return notANumber(pa.sign);
    // An infinite a is returned before b is examined; a finite a minus an infinite b of the same
    // sign gives -b.
    if (isInf(pa)) return a;
    if (isInf(pb)) return negate(b);
    // 0 - b returns -b with its sign flipped.
    if (isZero(pa)) return negate(b);
    if (isZero(pb)) return a;

    uint32_t sign = pa.sign;
    // Magnitudes compare by exponent, then mantissa; when b is larger the operands swap and the
    // sign flips. Example: 2 - 5 becomes 5 - 2 with sign 1, i.e. -3.
    bool aLarger = pa.exp > pb.exp || (pa.exp == pb.exp && pa.mant >= pb.mant);
    if (!aLarger) {
        Parts t = pa;
        pa = pb;
        pb = t;
        sign ^= 1;
    }
    // Eleven guard bits below the 53-bit mantissas; what falls below them
    // is lost.
    uint64_t large = pa.mant << 11;
    int32_t diff = pa.exp - pb.exp;
    uint64_t small = diff > 63 ? 0 : (pb.mant << 11) >> diff;
    // large is never below small, so delta cannot wrap; equal magnitudes give +0 whatever the
    // sign.
    uint64_t delta = large - small;
    if (delta == 0) return positiveZero();
    // Leading zeros of delta measure the cancellation, each lowering the exponent by one. Example:
    // 1.5 - 1.0 gives delta 2^62, shift 1, exponent 1022 and mantissa 2^52, i.e. 0.5.
    int shift = leadingZeros64(delta);
    int32_t exp = pa.exp - shift;
    // Negative exponents give +0; exponent 0 itself passes through.
    if (exp < 0) return positiveZero();
    return pack(sign, exp, (delta << shift) >> 11);
}

hlq_objer_Double hlq_objer_Double_mul(hlq_objer_Double a, hlq_objer_Double b) {
    Parts pa = unpack(a);
    Parts pb = unpack(b);
    uint32_t sign = pa.sign ^ pb.sign;
    if (isNaN(pa) || isNaN(pb)) return notANumber(sign);
    if (isInf(pa) || isInf(pb)) return infinity(sign);
    // Infinity is tested before zero, so infinity times zero is infinity; a zero product is +0
    // whatever the signs.
    if (isZero(pa) || isZero(pb)) return positiveZero();

    // roundTo32 yields 2^31 to 2^32, with 2^31 standing for 1.0; 2^32 means the mantissa rounded
    // up to 2.0.
    const uint64_t carry = static_cast<uint64_t>(1) << 32;
    uint64_t ra = roundTo32(pa.mant);
    uint64_t rb = roundTo32(pb.mant);
    uint64_t mant;
    int32_t exp;
    if (ra == carry && rb == carry) {
        // Both mantissas rounded up to 2.0: the product is exactly 4.0 in
        // mantissa units, one bit beyond 64.
        mant = kImplicit;
        // Each factor is 2.0, so the product is 4 x 2^(ea + eb - 2046), biased exponent ea + eb -
        // 1021.
        exp = pa.exp + pb.exp - 1021;
    } else {
        // At most one factor carries, so the exact product stays below 2^64.
        uint64_t product = ra * rb;
        // With 2^62 as 1.0 in the product, bit 63 marks a value of 2 or more: shift by 11, round
        // half up, raise the exponent. Example: 1.5 x 1.5 gives 9 x 2^60, mantissa 1.125 x 2^52,
        // exponent 1024, i.e. 2.25.
        if (product >> 63) {
            mant = (product + (static_cast<uint64_t>(1) << 10)) >> 11;
            exp = pa.exp + pb.exp - 1022;
        } else {
            mant = (product + (static_cast<uint64_t>(1) << 9)) >> 10;
            exp = pa.exp + pb.exp - 1023;
        }
        // Rounding up to 2^53 moves into the next binade.
        if (mant == (kImplicit << 1)) {
            mant = kImplicit;
            ++exp;
        }
    }
    // Unlike sub and div, exponent 0 is also flushed to +0 here.
    if (exp <= 0) return positiveZero();
    if (exp >= kExpMax) return notANumber(sign);
    return pack(sign, exp, mant);
}

hlq_objer_Double hlq_objer_Double_div(hlq_objer_Double a, hlq_objer_Double b) {
    Parts pa = unpack(a);
    Parts pb = unpack(b);
    uint32_t sign = pa.sign ^ pb.sign;
    if (isNaN(pa) || isNaN(pb)) return notANumber(sign);
    if (isInf(pa)) return infinity(sign);
    // A zero divisor is tested before a zero dividend, so 0 / 0 gives infinity.
    if (isZero(pb)) return infinity(sign);
    if (isZero(pa) || isInf(pb)) return positiveZero();

    uint64_t divisor = roundTo32(pb.mant);
    uint64_t quotient = (pa.mant << 11) / divisor;  // 32 or 33 significant bits
    uint64_t mant;
    // The quotient is the mantissa ratio times 2^32, the ratio lying between 0.5 and 2; this
    // exponent fits a ratio below 1 and is raised when the quotient reaches 2^32. Example: 3 / 2
    // gives quotient 1.5 x 2^32, mantissa 1.5 x 2^52, exponent 1023.
    int32_t exp = pa.exp - pb.exp + 1022;
    if (quotient >> 32) {
        // Integer division truncates, and the shift leaves the low 20 or 21 mantissa bits zero.
        mant = quotient << 20;
        ++exp;
    } else {
        mant = quotient << 21;
    }
    if (exp < 0) return positiveZero();
    if (exp >= kExpMax) return notANumber(sign);
    return pack(sign, exp, mant);
}

int32_t hlq_objer_Double_isLessThan(hlq_objer_Double a, hlq_objer_Double b) {
    // Within one sign the 63 low bits order magnitudes as unsigned integers, because the exponent
    // sits above the fraction.
    uint64_t ba = hlq_objer_Double_bits(a);
    uint64_t bb = hlq_objer_Double_bits(b);
    bool na = (ba & kSignBit) != 0;
    bool nb = (bb & kSignBit) != 0;
    if (na != nb) return na ? 1 : 0;
    uint64_t ma = ba & ~kSignBit;
    uint64_t mb = bb & ~kSignBit;
    if (!na) return ma < mb ? 1 : 0;
    // For negatives the larger magnitude is the smaller value.
    return ma > mb ? 1 : 0;
}

hlq_objer_Double hlq_objer_Double_mul2(hlq_objer_Double a, int32_t n) {
    Parts p = unpack(a);
    if (isZero(p)) return a;
    // Summed in 64 bits so that a large n cannot overflow before the range tests.
    int64_t exp = static_cast<int64_t>(p.exp) + n;
    // An infinite or not-a-number a with n >= 0 also lands here.
    if (exp > kExpMax - 1) return notANumber(p.sign);
    // mul2 never produces exponent 0.
    if (exp < 1) return positiveZero();
    return pack(p.sign, static_cast<int32_t>(exp), p.mant);
}

hlq_objer_Double hlq_objer_Double_sqrt(hlq_objer_Double a) {
    Parts p = unpack(a);
    // Zero is tested before the sign, so -0 gives +0.
    if (isZero(p)) return positiveZero();
    if (p.sign) return infinity(1);
    if (isNaN(p) || isInf(p)) return a;

    // First guess: the fraction of a with half its unbiased exponent.
    int32_t unbiased = p.exp - 1023;
    // The unbiased exponent is halved by a right shift and a's mantissa kept. Example: 16 has
    // unbiased exponent 4, so the guess is 4, already the root.
    hlq_objer_Double y = pack(0, (unbiased >> 1) + 1023, p.mant);
    // Newton step y/2 + a/(2y), with the halving and doubling done by mul2; at most 16 steps.
    for (int i = 0; i < 16; ++i) {
        hlq_objer_Double next =
            hlq_objer_Double_add(hlq_objer_Double_mul2(y, -1), hlq_objer_Double_div(a, hlq_objer_Double_mul2(y, 1)));
        if (sameBits(next, y)) break;
        y = next;
    }
    return y;
}

namespace {

// The doubles nearest to e and pi.
hlq_objer_Double constE() { return hlq_objer_Double_fromBits(0x4005BF0A8B145769ull); }
hlq_objer_Double constPi() { return hlq_objer_Double_fromBits(0x400921FB54442D18ull); }

}  // namespace

hlq_objer_Double hlq_objer_Double_exp(hlq_objer_Double a) {
    Parts p = unpack(a);
    if (isNaN(p)) return notANumber(p.sign);
    // +infinity compares above 710 and -infinity below -708.
    if (hlq_objer_Double_isLessThan(hlq_objer_Int32ToDouble(710), a)) return notANumber(0);
    if (hlq_objer_Double_isLessThan(a, hlq_objer_Int32ToDouble(-708))) return positiveZero();

    const hlq_objer_Double e = constE();
    const hlq_objer_Double one = hlq_objer_Int32ToDouble(1);
    const hlq_objer_Double zero = positiveZero();
    hlq_objer_Double factor = one;
    // Steps of 1 are taken off while a exceeds 1, each multiplying factor by e; the next loop adds
    // 1 while a is negative, dividing by e. a ends in 0 to 1. Example: 2.5 leaves 0.5 with factor
    // e^2.
    while (hlq_objer_Double_isLessThan(one, a)) {
        factor = hlq_objer_Double_mul(factor, e);
        a = hlq_objer_Double_sub(a, one);
    }
    while (hlq_objer_Double_isLessThan(a, zero)) {
        factor = hlq_objer_Double_div(factor, e);
        a = hlq_objer_Double_add(a, one);
    }
    hlq_objer_Double sum = one;
    hlq_objer_Double power = one;
    hlq_objer_Double factorial = one;
    // Terms a^k/k! for k = 1 to 7, power and factorial each growing by one factor per step; the
    // last factorial is 5040.
    for (int32_t k = 1; k <= 7; ++k) {
        power = hlq_objer_Double_mul(power, a);
        factorial = hlq_objer_Double_mul(factorial, hlq_objer_Int32ToDouble(k));
        sum = hlq_objer_Double_add(sum, hlq_objer_Double_div(power, factorial));
    }
    return hlq_objer_Double_mul(factor, sum);
}

hlq_objer_Double hlq_objer_Double_log(hlq_objer_Double a) {
    Parts p = unpack(a);
    // Outside the domain the range reduction would not end.
    if (isZero(p)) return infinity(1);
    // Not-a-number or a negative a gives not-a-number with sign 0; zero was tested first, so -0
    // gives -infinity.
    if (isNaN(p) || p.sign) return notANumber(0);
    if (isInf(p)) return a;

    const hlq_objer_Double e = constE();
    const hlq_objer_Double one = hlq_objer_Int32ToDouble(1);
    // y starts at 1, gaining 1 per division of x by e and losing 1 per multiplication, so it ends
    // at most 1 above ln a. Example: 10 is divided twice, leaving x 1.35 and y 3, against ln 10 of
    // 2.30.
    hlq_objer_Double y = one;
    hlq_objer_Double x = a;
    while (hlq_objer_Double_isLessThan(e, x)) {
        y = hlq_objer_Double_add(y, one);
        x = hlq_objer_Double_div(x, e);
    }
    while (hlq_objer_Double_isLessThan(x, one)) {
        y = hlq_objer_Double_sub(y, one);
        x = hlq_objer_Double_mul(x, e);
    }
    // Eight Newton steps on e^y = a, y - 1 + a / e^y, each calling exp; there is no convergence
    // test.
    for (int i = 0; i < 8; ++i) {
        y = hlq_objer_Double_add(hlq_objer_Double_sub(y, one), hlq_objer_Double_div(a, hlq_objer_Double_exp(y)));
    }
    return y;
}

hlq_objer_Double hlq_objer_Double_pow(hlq_objer_Double a, hlq_objer_Double b) {
    // Only the +0 pattern returns early; -0 goes through log. A negative a gets log's
    // not-a-number, which mul and exp pass on.
    if (hlq_objer_Double_bits(a) == 0) return positiveZero();
    // For a finite positive a and b = 0 the product is +0 and exp returns 1.
    return hlq_objer_Double_exp(hlq_objer_Double_mul(b, hlq_objer_Double_log(a)));
}

hlq_objer_Double hlq_objer_Double_cos(hlq_objer_Double a) {
    const hlq_objer_Double pi = constPi();
    // pi/2 and 2 pi differ from pi only in exponent; 3 pi/2 comes from a truncating add.
    const hlq_objer_Double halfPi = hlq_objer_Double_mul2(pi, -1);
    const hlq_objer_Double twoPi = hlq_objer_Double_mul2(pi, 1);
    const hlq_objer_Double threeHalfPi = hlq_objer_Double_add(pi, halfPi);
    const hlq_objer_Double zero = positiveZero();

    hlq_objer_Double magnitude = a;
    magnitude.hi &= 0x7FFFFFFFu;
    // Magnitudes above pi x 2^40, including infinities and not-a-numbers, whose exponent 2047
    // compares above any finite bound, are treated as 0.
    if (hlq_objer_Double_isLessThan(hlq_objer_Double_mul2(pi, 40), magnitude)) a = zero;

    // Reduction by whole multiples of pi x 2^40, 2^30, 2^20, 2^10, then 2 pi.
    for (int32_t k = 40; k >= 10; k -= 10) {
        // Each m is an even multiple of pi, so stepping by it keeps the cosine; after a level |a|
        // is at most m, so the next level, 2^10 times smaller, needs about 2^10 steps each way at
        // most.
        hlq_objer_Double m = hlq_objer_Double_mul2(pi, k);
        hlq_objer_Double minusM = negate(m);
        while (hlq_objer_Double_isLessThan(a, minusM)) a = hlq_objer_Double_add(a, m);
        while (hlq_objer_Double_isLessThan(m, a)) a = hlq_objer_Double_sub(a, m);
    }
    while (hlq_objer_Double_isLessThan(a, zero)) a = hlq_objer_Double_add(a, twoPi);
    while (hlq_objer_Double_isLessThan(twoPi, a)) a = hlq_objer_Double_sub(a, twoPi);

    // Folds into 0 to pi/2 by cosine symmetries: beyond 3 pi/2 use 2 pi - a; beyond pi use a - pi,
    // negated; beyond pi/2 use pi - a, negated. Example: 2 becomes pi - 2, about 1.1416, giving
    // about -0.416.
    bool negative = false;
    if (hlq_objer_Double_isLessThan(threeHalfPi, a)) {
        a = hlq_objer_Double_sub(twoPi, a);
    } else if (hlq_objer_Double_isLessThan(pi, a)) {
        a = hlq_objer_Double_sub(a, pi);
        negative = true;
    } else if (hlq_objer_Double_isLessThan(halfPi, a)) {
        a = hlq_objer_Double_sub(pi, a);
        negative = true;
    }

    // 1 - a^2/2! + a^4/4! - ... + a^12/12!
    const hlq_objer_Double square = hlq_objer_Double_mul(a, a);
    hlq_objer_Double sum = hlq_objer_Int32ToDouble(1);
    hlq_objer_Double power = sum;
    hlq_objer_Double factorial = sum;
    for (int32_t k = 1; k <= 6; ++k) {
        power = hlq_objer_Double_mul(power, square);
        // The factorial grows by (2k - 1)(2k) per step, so 2, 24, 720 and on to 12!; odd k
        // subtract.
        factorial = hlq_objer_Double_mul(factorial, hlq_objer_Int32ToDouble((2 * k - 1) * (2 * k)));
        hlq_objer_Double term = hlq_objer_Double_div(power, factorial);
        sum = (k & 1) ? hlq_objer_Double_sub(sum, term) : hlq_objer_Double_add(sum, term);
    }
    return negative ? negate(sum) : sum;
}

hlq_objer_Double hlq_objer_Double_sin(hlq_objer_Double a) {
    const hlq_objer_Double halfPi = hlq_objer_Double_mul2(constPi(), -1);
    // sin a is cos(a - pi/2), so cos's reduction and large-magnitude rule apply to a - pi/2.
    return hlq_objer_Double_cos(hlq_objer_Double_sub(a, halfPi));
}

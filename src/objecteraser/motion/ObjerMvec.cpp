// Q15 affine and rolling motions of the object eraser.
#include "ObjerMvec.h"

#include "ObjerWrap.h"
#include "halcyx_Common.h"

namespace {

// Short names for the wrapping helpers; every formula below is 32-bit
// arithmetic with wrap-around and arithmetic shifts.
inline int32_t add(int32_t a, int32_t b) { return hlq_objer_wrapAdd(a, b); }
inline int32_t sub(int32_t a, int32_t b) { return hlq_objer_wrapSub(a, b); }
inline int32_t mul(int32_t a, int32_t b) { return hlq_objer_wrapMul(a, b); }
inline int32_t neg(int32_t a) { return hlq_objer_wrapNeg(a); }
inline int32_t shl(int32_t a, int n) { return hlq_objer_wrapShl(a, n); }

typedef hlq_objer_Double D;
inline D dAdd(D a, D b) { return hlq_objer_Double_add(a, b); }
inline D dSub(D a, D b) { return hlq_objer_Double_sub(a, b); }
inline D dMul(D a, D b) { return hlq_objer_Double_mul(a, b); }
inline D dDiv(D a, D b) { return hlq_objer_Double_div(a, b); }
inline D dInt(int32_t v) { return hlq_objer_Int32ToDouble(v); }
inline D dQ15(int32_t v) { return hlq_objer_F32ToDouble(v); }
// Negation flips only bit 31 of the high word, so it is exact and turns a zero into a negative
// zero.
inline D dNeg(D a) {
    a.hi ^= 0x80000000u;
    return a;
}
inline int32_t toQ15(D v) { return hlq_objer_DoubleToF32(v); }
// True for both signed zeros: bit 31 of hi is masked off, and every other bit of both words must
// be clear.
inline bool dIsZero(D v) { return v.lo == 0 && (v.hi & 0x7FFFFFFFu) == 0; }

}  // namespace

// --- Q15 motion ---------------------------------------------------------

hlq_objer_Mvec6F32* hlq_objer_create_Mvec6F32(hlq_objer_Environment* environment) {
    // A null environment gives null without touching any heap; the six fields are left as the heap
    // hands them over, so callers set identity or copy into the record before use.
    if (environment == nullptr) return nullptr;
    return static_cast<hlq_objer_Mvec6F32*>(hlq_objer_Heap_malloc(&environment->heap, sizeof(hlq_objer_Mvec6F32)));
}

// The free needs both pointers; if either is null nothing happens and the answer is the same.
int32_t hlq_objer_destroy_Mvec6F32(hlq_objer_Environment* environment, hlq_objer_Mvec6F32* m) {
    if (m != nullptr && environment != nullptr) hlq_objer_Heap_free(&environment->heap, m);
    return 1;
}

int32_t hlq_objer_Mvec6F32_copy(hlq_objer_Mvec6F32* dst, const hlq_objer_Mvec6F32* src) {
    *dst = *src;
    return HALCYX_RESULT_OK;
}

// The diagonal terms m0 and m4 are 0x8000 (1.0) and every cross term and translation is zero, so
// trans returns each point unchanged.
int32_t hlq_objer_Mvec6F32_setIdentity(hlq_objer_Mvec6F32* m) {
    m->m0 = 0x8000;
    m->m1 = 0;
    m->m2 = 0;
    m->m3 = 0;
    m->m4 = 0x8000;
    m->m5 = 0;
    return HALCYX_RESULT_OK;
}

int32_t hlq_objer_Mvec6F32_setZero(hlq_objer_Mvec6F32* m) {
    m->m0 = m->m1 = m->m2 = m->m3 = m->m4 = m->m5 = 0;
    return HALCYX_RESULT_OK;
}

// dx and dy are whole pixels, shifted into Q15 before they are added; the shift wraps once |dx| or
// |dy| reaches 65536.
int32_t hlq_objer_Mvec6F32_shift(hlq_objer_Mvec6F32* m, int32_t dx, int32_t dy) {
    m->m2 = add(m->m2, shl(dx, 15));
    m->m5 = add(m->m5, shl(dy, 15));
    return HALCYX_RESULT_OK;
}

// A Q15 coefficient times an integer coordinate is Q15 pixels; adding 0x4000 (0.5) before the
// arithmetic shift rounds to the nearest pixel, halves going up. Identity, x = 3: 3 * 0x8000 +
// 0x4000 = 0x1C000, and 0x1C000 >> 15 = 3; x = -3 gives -0x14000 >> 15 = -3.
int32_t hlq_objer_Mvec6F32_trans(const hlq_objer_Mvec6F32* m, int32_t* xOut, int32_t* yOut, int32_t x, int32_t y) {
    *xOut = add(add(add(mul(m->m0, x), mul(m->m1, y)), m->m2), 0x4000) >> 15;
    *yOut = add(add(add(mul(m->m3, x), mul(m->m4, y)), m->m5), 0x4000) >> 15;
    return HALCYX_RESULT_OK;
}

// Expanding m(q + o) - o: the translation gains m0 ox + m1 oy (a Q15 coefficient times whole
// pixels, so Q15) and loses o shifted into Q15. The four coefficients are unchanged, and for an
// identity m the two terms cancel.
int32_t hlq_objer_Mvec6F32_changeOrigin(hlq_objer_Mvec6F32* m, int32_t ox, int32_t oy) {
    m->m2 = sub(add(add(m->m2, mul(m->m0, ox)), mul(m->m1, oy)), shl(ox, 15));
    m->m5 = sub(add(add(m->m5, mul(m->m3, ox)), mul(m->m4, oy)), shl(oy, 15));
    return HALCYX_RESULT_OK;
}

int32_t hlq_objer_Mvec6F32_scale(hlq_objer_Mvec6F32* m, int32_t sx, int32_t sy) {
    // The diagonal is unchanged by an axis scaling; the off-diagonal terms
    // take the ratio of the two factors in Q8 and the translations the
    // factor itself.
    m->m1 = mul(hlq_objer_divTrunc(shl(sx, 8), sy), m->m1) >> 8;
    // (m2 >> 8) * (sx >> 7) is m2 * sx >> 15 split so that the product stays in 32 bits. sx =
    // 0x4000 (0.5) halves the translation: m2 = 0x10000 becomes 0x100 * 0x80 = 0x8000.
    m->m2 = mul(m->m2 >> 8, sx >> 7);
    // The y row's cross term takes sy / sx instead. With equal factors both ratios are 256 (1.0 in
    // Q8), so m1 and m3 come back exactly unchanged.
    m->m3 = mul(hlq_objer_divTrunc(shl(sy, 8), sx), m->m3) >> 8;
    m->m5 = mul(m->m5 >> 8, sy >> 7);
    return HALCYX_RESULT_OK;
}

// In Q10 each product is Q20 and the shift by 5 returns it to Q15, so the sum of two products
// stays below 2^31 while each coefficient is below 32.0 in magnitude. Identity: 0x8000 >> 5 =
// 0x400, 0x400 * 0x400 = 0x100000, and >> 5 gives 0x8000. q's translation also drops to Q10, and
// p's own translation is added at full Q15.
int32_t hlq_objer_Mvec6F32_mult(hlq_objer_Mvec6F32* d, const hlq_objer_Mvec6F32* p, const hlq_objer_Mvec6F32* q) {
    if (d == nullptr || p == nullptr || q == nullptr) return HALCYX_RESULT_BAD_PARAMETER;
    // Both operands reduced to 10 fraction bits so every product fits.
    int32_t P0 = p->m0 >> 5, P1 = p->m1 >> 5, P3 = p->m3 >> 5, P4 = p->m4 >> 5;
    int32_t Q0 = q->m0 >> 5, Q1 = q->m1 >> 5, Q2 = q->m2 >> 5;
    int32_t Q3 = q->m3 >> 5, Q4 = q->m4 >> 5, Q5 = q->m5 >> 5;
    // The result is built in a local record and stored at the end, so p and q are read whole
    // before d, which may be either of them, is written.
    hlq_objer_Mvec6F32 t;
    t.m0 = add(mul(P0, Q0) >> 5, mul(P1, Q3) >> 5);
    t.m1 = add(mul(P0, Q1) >> 5, mul(P1, Q4) >> 5);
    t.m2 = add(add(mul(P0, Q2) >> 5, mul(P1, Q5) >> 5), p->m2);
    t.m3 = add(mul(P3, Q0) >> 5, mul(P4, Q3) >> 5);
    t.m4 = add(mul(P3, Q1) >> 5, mul(P4, Q4) >> 5);
    t.m5 = add(add(mul(P3, Q2) >> 5, mul(P4, Q5) >> 5), p->m5);
    *d = t;
    return HALCYX_RESULT_OK;
}

namespace {

// The coefficient block of p after q with full 32-bit products.
void composeLinear(hlq_objer_Mvec6F32* t, const hlq_objer_Mvec6F32* p, const hlq_objer_Mvec6F32* q) {
    // Q15 times Q15 is Q30. The two products are summed before the single shift back to Q15, which
    // keeps full precision but wraps once the Q30 sum reaches 2^31. Identity after identity:
    // 0x8000 * 0x8000 = 0x40000000, and >> 15 gives 0x8000. m2 and m5 are left for the caller to
    // fill.
    t->m0 = add(mul(p->m0, q->m0), mul(p->m1, q->m3)) >> 15;
    t->m1 = add(mul(p->m0, q->m1), mul(p->m1, q->m4)) >> 15;
    t->m3 = add(mul(p->m3, q->m0), mul(p->m4, q->m3)) >> 15;
    t->m4 = add(mul(p->m3, q->m1), mul(p->m4, q->m4)) >> 15;
}

}  // namespace

int32_t hlq_objer_Mvec6F32_mult2(hlq_objer_Mvec6F32* d, const hlq_objer_Mvec6F32* p, const hlq_objer_Mvec6F32* q) {
    if (d == nullptr || p == nullptr || q == nullptr) return HALCYX_RESULT_BAD_PARAMETER;
    hlq_objer_Mvec6F32 t;
    composeLinear(&t, p, q);
    // The translation is p's translation plus p's linear part applied to q's translation. p0 >> 5
    // is Q10 and q2 >> 10 keeps five fraction bits of q's translation, so their product is Q15. p1
    // times q5 >> 10 is Q20, and the further shift by 5 brings it to Q15.
    t.m2 = add(add(p->m2, mul(p->m0 >> 5, q->m2 >> 10)), mul(p->m1, q->m5 >> 10) >> 5);
    t.m5 = add(add(p->m5, mul(p->m4 >> 5, q->m5 >> 10)), mul(p->m3, q->m2 >> 10) >> 5);
    *d = t;
    return HALCYX_RESULT_OK;
}

int32_t hlq_objer_Mvec6F32_mult3(hlq_objer_Mvec6F32* d, const hlq_objer_Mvec6F32* p, const hlq_objer_Mvec6F32* q) {
    if (d == nullptr || p == nullptr || q == nullptr) return HALCYX_RESULT_BAD_PARAMETER;
    hlq_objer_Mvec6F32 t;
    composeLinear(&t, p, q);
    // This is the same composition as mult2 but keeps more of q's translation. The first product
    // has two Q10 factors (Q20), p1 * q5 is Q30 shifted to Q20, and the Q20 sum is shifted once to
    // Q15 before p's translation is added.
    t.m2 = add(p->m2, add(mul(p->m0 >> 5, q->m2 >> 5), mul(p->m1, q->m5) >> 10) >> 5);
    t.m5 = add(p->m5, add(mul(p->m3, q->m2) >> 10, mul(p->m4 >> 5, q->m5 >> 5)) >> 5);
    *d = t;
    return HALCYX_RESULT_OK;
}

int32_t hlq_objer_Mvec6F32_multDouble(hlq_objer_Mvec6F32* d, const hlq_objer_Mvec6F32* p, const hlq_objer_Mvec6F32* q) {
    if (d == nullptr || p == nullptr || q == nullptr) return HALCYX_RESULT_BAD_PARAMETER;
    // Every entry goes through the eraser's doubles, and each output entry is converted back to
    // Q15 once. p's own translation is then added as a wrapping integer, as in the integer
    // variants.
    D p0 = dQ15(p->m0), p1 = dQ15(p->m1), p3 = dQ15(p->m3), p4 = dQ15(p->m4);
    D q0 = dQ15(q->m0), q1 = dQ15(q->m1), q2 = dQ15(q->m2);
    D q3 = dQ15(q->m3), q4 = dQ15(q->m4), q5 = dQ15(q->m5);
    hlq_objer_Mvec6F32 t;
    t.m0 = toQ15(dAdd(dMul(p0, q0), dMul(p1, q3)));
    t.m1 = toQ15(dAdd(dMul(p0, q1), dMul(p1, q4)));
    t.m3 = toQ15(dAdd(dMul(p3, q0), dMul(p4, q3)));
    t.m4 = toQ15(dAdd(dMul(p3, q1), dMul(p4, q4)));
    t.m2 = add(toQ15(dAdd(dMul(p0, q2), dMul(p1, q5))), p->m2);
    t.m5 = add(toQ15(dAdd(dMul(p3, q2), dMul(p4, q5))), p->m5);
    *d = t;
    return HALCYX_RESULT_OK;
}

int32_t hlq_objer_Mvec6F32_inv(hlq_objer_Mvec6F32* d, const hlq_objer_Mvec6F32* s) {
    if (d == nullptr || s == nullptr) return HALCYX_RESULT_BAD_PARAMETER;
    // Determinant with 21 fraction bits.
    int32_t det = sub(mul(add(s->m0, 4) >> 3, add(s->m4, 4) >> 3), add(mul(s->m1, s->m3), 32) >> 6) >> 3;
    // The test comes before d is written. A determinant that only rounds to zero in Q21 is also
    // treated as singular.
    if (det == 0) return HALCYX_RESULT_GENERAL_FAILURE;
    // k = 2^30 / det is 2^9 divided by the determinant, so m * k >> 9 is m over the determinant in
    // Q15. The identity gives k = 512, and (0x8000 * 512 + 256) >> 9 = 0x8000.
    int32_t k = hlq_objer_divTrunc(0x40000000, det);
    hlq_objer_Mvec6F32 t;
    // These are the adjugate terms: the diagonal swaps and the cross terms change sign. Each is
    // scaled by k and rounded with +256 before the shift.
    t.m0 = add(mul(s->m4, k), 256) >> 9;
    t.m1 = neg(add(mul(s->m1, k), 256) >> 9);
    t.m3 = neg(add(mul(s->m3, k), 256) >> 9);
    t.m4 = add(mul(s->m0, k), 256) >> 9;
    // The translation is inverted in whole pixels.
    int32_t tx = add(s->m2, 0x4000) >> 15;
    int32_t ty = add(s->m5, 0x4000) >> 15;
    // The translation of the inverse is minus the new linear part applied to the rounded old
    // translation.
    t.m2 = neg(add(mul(tx, t.m0), mul(ty, t.m1)));
    t.m5 = neg(add(mul(tx, t.m3), mul(ty, t.m4)));
    *d = t;
    return HALCYX_RESULT_OK;
}

int32_t hlq_objer_Mvec6F32_div(hlq_objer_Mvec6F32* d, const hlq_objer_Mvec6F32* p, const hlq_objer_Mvec6F32* q) {
    if (d == nullptr || p == nullptr || q == nullptr) return HALCYX_RESULT_BAD_PARAMETER;
    hlq_objer_Mvec6F32 inverse;
    // The inverse goes into a local record, so a singular q returns before d is touched. The
    // composition uses mult2's precision.
    int32_t result = hlq_objer_Mvec6F32_inv(&inverse, q);
    if (result != HALCYX_RESULT_OK) return result;
    return hlq_objer_Mvec6F32_mult2(d, p, &inverse);
}

int32_t hlq_objer_Mvec6F32_inv2(hlq_objer_Mvec6F32* d, const hlq_objer_Mvec6F32* s) {
    if (d == nullptr || s == nullptr) return HALCYX_RESULT_BAD_PARAMETER;
    // The inverse is computed in doubles: det = s0 s4 - s1 s3, r is its reciprocal, the adjugate
    // is scaled by r, and the translation is minus the inverse linear part applied to (s2, s5).
    // Unlike inv, the translation keeps its fraction bits.
    D s0 = dQ15(s->m0), s1 = dQ15(s->m1), s2 = dQ15(s->m2);
    D s3 = dQ15(s->m3), s4 = dQ15(s->m4), s5 = dQ15(s->m5);
    D det = dSub(dMul(s0, s4), dMul(s1, s3));
    // A difference of two zero products is a negative zero in this
    // arithmetic; either zero means the motion cannot be inverted.
    if (dIsZero(det)) return HALCYX_RESULT_GENERAL_FAILURE;
    D r = dDiv(dInt(1), det);
    D i0 = dMul(s4, r);
    D i1 = dNeg(dMul(s1, r));
    D i3 = dNeg(dMul(s3, r));
    D i4 = dMul(s0, r);
    D i2 = dNeg(dAdd(dMul(i0, s2), dMul(i1, s5)));
    D i5 = dNeg(dAdd(dMul(i3, s2), dMul(i4, s5)));
    // All six entries are written only after the determinant test, so a failure leaves d as it
    // was.
    d->m0 = toQ15(i0);
    d->m1 = toQ15(i1);
    d->m2 = toQ15(i2);
    d->m3 = toQ15(i3);
    d->m4 = toQ15(i4);
    d->m5 = toQ15(i5);
    return HALCYX_RESULT_OK;
}

// --- Rolling motion -----------------------------------------------------

hlq_objer_MvecRolling* hlq_objer_create_MvecRolling(hlq_objer_Environment* environment) {
    if (environment == nullptr) return nullptr;
    return static_cast<hlq_objer_MvecRolling*>(
        hlq_objer_Heap_malloc(&environment->heap, sizeof(hlq_objer_MvecRolling)));
}

int32_t hlq_objer_destroy_MvecRolling(hlq_objer_Environment* environment, hlq_objer_MvecRolling* m) {
    if (m != nullptr && environment != nullptr) hlq_objer_Heap_free(&environment->heap, m);
    return HALCYX_RESULT_OK;
}

int32_t hlq_objer_MvecRolling_copy(hlq_objer_MvecRolling* dst, const hlq_objer_MvecRolling* src) {
    *dst = *src;
    return HALCYX_RESULT_OK;
}

int32_t hlq_objer_MvecRolling_setZero(hlq_objer_MvecRolling* m) {
    D zero = hlq_objer_Double_fromBits(0);
    m->r0 = m->r1 = m->r2 = m->r3 = m->r4 = m->r5 = zero;
    return HALCYX_RESULT_OK;
}

int32_t hlq_objer_MvecRolling_setIdentity(hlq_objer_MvecRolling* m) {
    // trans always carries x through with coefficient 1, so only the y-row term of y' needs
    // setting for x' = x, y' = y.
    hlq_objer_MvecRolling_setZero(m);
    m->r4 = dInt(1);
    return HALCYX_RESULT_OK;
}

int32_t hlq_objer_MvecRolling_shift(hlq_objer_MvecRolling* m, int32_t dx, int32_t dy) {
    // Whole pixels go straight into the constant terms, with no scaling by 2^15 as in the Q15
    // shift.
    m->r2 = dAdd(m->r2, dInt(dx));
    m->r5 = dAdd(m->r5, dInt(dy));
    return HALCYX_RESULT_OK;
}

int32_t hlq_objer_MvecRolling_trans(const hlq_objer_MvecRolling* m, int32_t* xOut, int32_t* yOut, int32_t x,
                                    int32_t y) {
    // y * y is formed in wrapping 32-bit integers before conversion, so it wraps for |y| above
    // 46340.
    D yy = dInt(mul(y, y));
    D yd = dInt(y);
    // x' starts from x itself, while y' has no x term and does not start from y.
    D xs = dAdd(dAdd(dAdd(dInt(x), dMul(m->r0, yy)), dMul(m->r1, yd)), m->r2);
    D ys = dAdd(dAdd(dMul(m->r3, yy), dMul(m->r4, yd)), m->r5);
    *xOut = hlq_objer_DoubleToInt32(xs);
    *yOut = hlq_objer_DoubleToInt32(ys);
    return HALCYX_RESULT_OK;
}

// Substituting y + oy for y gives x' - x = r0 y^2 + (2 r0 oy + r1) y + (r0 oy^2 + r1 oy + r2). y'
// picks up the same expansion in r3, r4, r5, and the final - oy moves the result into the new
// origin. r0 and r3 are unchanged.
int32_t hlq_objer_MvecRolling_changeOrigin(hlq_objer_MvecRolling* m, int32_t /*ox*/, int32_t oy) {
    D o = dInt(oy);
    D o2 = dInt(mul(oy, oy));
    D two = dInt(2);
    // Writing into a copy keeps every right-hand side reading the old terms, since r1 and r4 are
    // read again after their new values are computed.
    hlq_objer_MvecRolling t = *m;
    t.r1 = dAdd(dMul(dMul(two, m->r0), o), m->r1);
    t.r2 = dAdd(dAdd(dMul(m->r0, o2), dMul(m->r1, o)), m->r2);
    t.r4 = dAdd(dMul(dMul(two, m->r3), o), m->r4);
    t.r5 = dSub(dAdd(dAdd(dMul(m->r3, o2), dMul(m->r4, o)), m->r5), o);
    *m = t;
    return HALCYX_RESULT_OK;
}

// The new coordinates are X = a x and Y = b y. Then X' = X + a r0 (Y/b)^2 + a r1 (Y/b) + a r2 and
// Y' = b r3 (Y/b)^2 + r4 Y + b r5, which gives these five updates; r4 is unchanged by scaling. For
// a = b = 0.5, r0 doubles, r1 stays and r2 halves.
int32_t hlq_objer_MvecRolling_scale(hlq_objer_MvecRolling* m, int32_t sx, int32_t sy) {
    D a = dQ15(sx);
    D b = dQ15(sy);
    m->r0 = dDiv(dMul(m->r0, a), dMul(b, b));
    m->r1 = dDiv(dMul(m->r1, a), b);
    m->r2 = dMul(m->r2, a);
    m->r3 = dDiv(m->r3, b);
    m->r5 = dMul(m->r5, b);
    return HALCYX_RESULT_OK;
}

// It always answers unsupported and touches none of its arguments.
int32_t hlq_objer_MvecRolling_mult(hlq_objer_MvecRolling*, const hlq_objer_MvecRolling*, const hlq_objer_MvecRolling*) {
    return HALCYX_RESULT_UNSUPPORTED;
}

// --- Operation tables ---------------------------------------------------

namespace {

// Only the two specializations below exist. Each adapts one motion kind's functions to the untyped
// table signatures by casting the void pointers back.
template <typename M>
struct Ops;

template <>
struct Ops<hlq_objer_Mvec6F32> {
    typedef hlq_objer_Mvec6F32 M;
    static void* create(hlq_objer_Environment* e) { return hlq_objer_create_Mvec6F32(e); }
    static int32_t destroy(hlq_objer_Environment* e, void* m) {
        return hlq_objer_destroy_Mvec6F32(e, static_cast<M*>(m));
    }
    static int32_t copy(void* d, const void* s) {
        return hlq_objer_Mvec6F32_copy(static_cast<M*>(d), static_cast<const M*>(s));
    }
    static int32_t setIdentity(void* m) { return hlq_objer_Mvec6F32_setIdentity(static_cast<M*>(m)); }
    static int32_t shift(void* m, int32_t dx, int32_t dy) {
        return hlq_objer_Mvec6F32_shift(static_cast<M*>(m), dx, dy);
    }
    static int32_t trans(const void* m, int32_t* xo, int32_t* yo, int32_t x, int32_t y) {
        return hlq_objer_Mvec6F32_trans(static_cast<const M*>(m), xo, yo, x, y);
    }
    static int32_t changeOrigin(void* m, int32_t ox, int32_t oy) {
        return hlq_objer_Mvec6F32_changeOrigin(static_cast<M*>(m), ox, oy);
    }
    static int32_t scale(void* m, int32_t sx, int32_t sy) {
        return hlq_objer_Mvec6F32_scale(static_cast<M*>(m), sx, sy);
    }
};

template <>
struct Ops<hlq_objer_MvecRolling> {
    typedef hlq_objer_MvecRolling M;
    static void* create(hlq_objer_Environment* e) { return hlq_objer_create_MvecRolling(e); }
    static int32_t destroy(hlq_objer_Environment* e, void* m) {
        return hlq_objer_destroy_MvecRolling(e, static_cast<M*>(m));
    }
    static int32_t copy(void* d, const void* s) {
        return hlq_objer_MvecRolling_copy(static_cast<M*>(d), static_cast<const M*>(s));
    }
    static int32_t setIdentity(void* m) { return hlq_objer_MvecRolling_setIdentity(static_cast<M*>(m)); }
    static int32_t shift(void* m, int32_t dx, int32_t dy) {
        return hlq_objer_MvecRolling_shift(static_cast<M*>(m), dx, dy);
    }
    static int32_t trans(const void* m, int32_t* xo, int32_t* yo, int32_t x, int32_t y) {
        return hlq_objer_MvecRolling_trans(static_cast<const M*>(m), xo, yo, x, y);
    }
    static int32_t changeOrigin(void* m, int32_t ox, int32_t oy) {
        return hlq_objer_MvecRolling_changeOrigin(static_cast<M*>(m), ox, oy);
    }
    static int32_t scale(void* m, int32_t sx, int32_t sy) {
        return hlq_objer_MvecRolling_scale(static_cast<M*>(m), sx, sy);
    }
};

}  // namespace

// The initialisers follow the field order of hlq_objer_MvecOps; the two nullptr entries fill
// reserved1 and reserved2.
const hlq_objer_MvecOps hlq_objer_Mvec6F32_ops = {
    Ops<hlq_objer_Mvec6F32>::create,
    Ops<hlq_objer_Mvec6F32>::destroy,
    Ops<hlq_objer_Mvec6F32>::copy,
    Ops<hlq_objer_Mvec6F32>::setIdentity,
    nullptr,
    Ops<hlq_objer_Mvec6F32>::shift,
    nullptr,
    Ops<hlq_objer_Mvec6F32>::trans,
    Ops<hlq_objer_Mvec6F32>::changeOrigin,
    Ops<hlq_objer_Mvec6F32>::scale,
};

// This has the same layout for the rolling motion. setZero and the mult functions of both kinds
// appear in neither table.
const hlq_objer_MvecOps hlq_objer_MvecRolling_ops = {
    Ops<hlq_objer_MvecRolling>::create,
    Ops<hlq_objer_MvecRolling>::destroy,
    Ops<hlq_objer_MvecRolling>::copy,
    Ops<hlq_objer_MvecRolling>::setIdentity,
    nullptr,
    Ops<hlq_objer_MvecRolling>::shift,
    nullptr,
    Ops<hlq_objer_MvecRolling>::trans,
    Ops<hlq_objer_MvecRolling>::changeOrigin,
    Ops<hlq_objer_MvecRolling>::scale,
};

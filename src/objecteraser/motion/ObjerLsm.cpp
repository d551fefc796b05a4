// Least-squares motion solvers of the global motion detector.
#include "ObjerLsm.h"

#include "ObjerWrap.h"
#include "halcyx_Common.h"

namespace {

// Every floating step of the solvers goes through these hlq_objer_Double helpers, never through
// native float or double.
typedef hlq_objer_Double D;
inline D dAdd(D a, D b) { return hlq_objer_Double_add(a, b); }
inline D dSub(D a, D b) { return hlq_objer_Double_sub(a, b); }
inline D dMul(D a, D b) { return hlq_objer_Double_mul(a, b); }
inline D dDiv(D a, D b) { return hlq_objer_Double_div(a, b); }
inline D dInt(int32_t v) { return hlq_objer_Int32ToDouble(v); }
inline D dInt64(int64_t v) { return hlq_objer_Int64ToDouble(v); }
// Flipping the top bit of the high word negates any value, so zero becomes negative zero.
inline D dNeg(D a) {
    a.hi ^= 0x80000000u;
    return a;
}
inline D dZero() { return hlq_objer_Double_fromBits(0); }
// The sign bit is masked off, so +0 and -0 both count as zero.
inline bool dIsZero(D v) { return v.lo == 0 && (v.hi & 0x7FFFFFFFu) == 0; }
// Converts to the int32 form of the motion fields through hlq_objer_DoubleToF32.
inline int32_t toQ15(D v) { return hlq_objer_DoubleToF32(v); }

// 32-bit sums and products wrap on overflow instead of saturating; the solvers convert whatever
// bits remain.
inline int32_t wadd(int32_t a, int32_t b) { return hlq_objer_wrapAdd(a, b); }
inline int32_t wsub(int32_t a, int32_t b) { return hlq_objer_wrapSub(a, b); }
inline int32_t wmul(int32_t a, int32_t b) { return hlq_objer_wrapMul(a, b); }
// The arithmetic runs on uint64_t, where overflow is defined to wrap modulo 2^64, and the result
// is cast back.
inline int64_t wadd64(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
inline int64_t wmul64(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

// The pivot band (-1/256, +1/256).
D bandLow() { return dNeg(hlq_objer_Double_mul2(dInt(1), -8)); }
// 1 scaled by 2^-8, that is 1/256; bandLow is its negation.
D bandHigh() { return hlq_objer_Double_mul2(dInt(1), -8); }

// Decides whether a pivot is too small to divide by, either by a symmetric band or by exact zero.
struct PivotTest {
    bool band;  // true: refuse pivots strictly inside (lo, hi); false: refuse zero
    D lo;
    D hi;
    // The band comparisons are strict, so pivots of exactly ±1/256 pass; 0.003 is refused, 0.004
    // is accepted.
    bool refuses(D pivot) const {
        if (!band) return dIsZero(pivot);
        return hlq_objer_Double_isLessThan(lo, pivot) && hlq_objer_Double_isLessThan(pivot, hi);
    }
};

// Gaussian elimination without row exchanges of the n x n system A (row
// major) with r right-hand sides v (n x r, row major) into p (n x r). Every
// pivot is tested in both passes; false when one is refused.
bool eliminate(D* A, int n, D* v, int r, const PivotTest& test, D* p) {
    // Forward pass: clears column k below the diagonal, applying each row operation to every
    // right-hand side as well.
    for (int k = 0; k < n; ++k) {
        D pivot = A[k * n + k];
        if (test.refuses(pivot)) return false;
        // The last row has no rows below it, but its pivot has already been tested.
        if (k == n - 1) break;
        for (int i = k + 1; i < n; ++i) {
            // With A = [[2,1],[1,3]] and v = [3,4]: f = 0.5, A[1][1] becomes 2.5 and v[1] becomes
            // 2.5.
            D f = dDiv(A[i * n + k], pivot);
            // The eliminated entry is set to zero directly rather than computed, and it is never
            // read again.
            A[i * n + k] = dZero();
            for (int j = k + 1; j < n; ++j) A[i * n + j] = dSub(A[i * n + j], dMul(A[k * n + j], f));
            for (int c = 0; c < r; ++c) v[i * r + c] = dSub(v[i * r + c], dMul(v[k * r + c], f));
        }
    }
    // Back substitution from the last row. In the example, p1 = 2.5 / 2.5 = 1, v0 = 3 - 1 * 1 = 2,
    // p0 = 1.
    for (int k = n - 1; k >= 0; --k) {
        D pivot = A[k * n + k];
        if (test.refuses(pivot)) return false;
        for (int c = 0; c < r; ++c) {
            p[k * r + c] = dDiv(v[k * r + c], pivot);
            // Removes the solved unknown's share from every row above, so row k - 1 is left with
            // one unknown.
            for (int i = 0; i < k; ++i) v[i * r + c] = dSub(v[i * r + c], dMul(A[i * n + k], p[k * r + c]));
        }
    }
    return true;
}

// The eight similarity sums shared by Lsm3R, Lsm3S and Lsm4.
void addSimilarity(int32_t S[8], int32_t x, int32_t y, int32_t w, int32_t xp, int32_t yp) {
    // Adds w(x² + y²) with 32-bit wrapping; x = 3, y = 4, w = 2 adds 50.
    S[0] = wadd(S[0], wmul(w, wadd(wmul(x, x), wmul(y, y))));
    S[1] = wadd(S[1], wmul(w, x));
    S[2] = wadd(S[2], wmul(w, y));
    S[3] = wadd(S[3], w);
    S[4] = wadd(S[4], wmul(w, wadd(wmul(x, xp), wmul(y, yp))));
    // The cross term that only the rotation coefficient b depends on.
    S[5] = wadd(S[5], wmul(w, wsub(wmul(y, xp), wmul(x, yp))));
    S[6] = wadd(S[6], wmul(w, xp));
    S[7] = wadd(S[7], wmul(w, yp));
}

// Weighted mean displacement of the similarity sums; the identity when no
// weight was added.
void similarityTranslation(const int32_t S[8], hlq_objer_Mvec6F32* m) {
    // The identity is written first, so a zero weight sum leaves it in place.
    hlq_objer_Mvec6F32_setIdentity(m);
    // S[3] includes zero and negative weights, so opposite weights that cancel also lead here.
    if (S[3] == 0) return;
    D sw = dInt(S[3]);
    // tx = (Σw x' - Σw x) / Σw: with x = 0 → 2 and x = 10 → 14, both of weight 1, (16 - 10) / 2 =
    // 3.
    m->m2 = toQ15(dDiv(dSub(dInt(S[6]), dInt(S[1])), sw));
    m->m5 = toQ15(dDiv(dSub(dInt(S[7]), dInt(S[2])), sw));
}

// Solves the similarity normal equations into (a, b, tx, ty).
bool solveSimilarity(const int32_t S[8], D lo, D hi, D p[4]) {
    // Rows are the derivatives of the weighted squared error with respect to a, b, tx and ty; the
    // Σw x y terms cancel in the a and b rows, which leaves the zeros.
    D s0 = dInt(S[0]), s1 = dInt(S[1]), s2 = dInt(S[2]), s3 = dInt(S[3]);
    D z = dZero();
    D A[16] = {
        s0, z, s1, s2, z, s0, s2, dInt(hlq_objer_wrapNeg(S[1])), s1, s2, s3, z, s2, dInt(hlq_objer_wrapNeg(S[1])),
        z,  s3};
    D v[4] = {dInt(S[4]), dInt(S[5]), dInt(S[6]), dInt(S[7])};
    // Every similarity solver refuses pivots inside its stored band.
    PivotTest test = {true, lo, hi};
    return eliminate(A, 4, v, 1, test, p);
}

}  // namespace

// --- Lsm0 ---------------------------------------------------------------

int32_t hlq_objer_Lsm0_init(hlq_objer_Lsm0*) { return 0; }
// Matches are ignored, and both solves give the identity.
int32_t hlq_objer_Lsm0_add(hlq_objer_Lsm0*, int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }
int32_t hlq_objer_Lsm0_solve(hlq_objer_Lsm0*, hlq_objer_Mvec6F32* m) { return hlq_objer_Mvec6F32_setIdentity(m); }
int32_t hlq_objer_Lsm0_solveLowerDOF(hlq_objer_Lsm0*, hlq_objer_Mvec6F32* m) {
    return hlq_objer_Mvec6F32_setIdentity(m);
}

// --- Lsm2 ---------------------------------------------------------------

int32_t hlq_objer_Lsm2_init(hlq_objer_Lsm2* s) {
    s->sumW = s->sumWX = s->sumWY = s->sumWXp = s->sumWYp = 0;
    return 0;
}

int32_t hlq_objer_Lsm2_add(hlq_objer_Lsm2* s, int32_t x, int32_t y, int32_t w, int32_t xp, int32_t yp) {
    // Every sum wraps at 32 bits.
    s->sumW = wadd(s->sumW, w);
    s->sumWX = wadd(s->sumWX, wmul(w, x));
    s->sumWY = wadd(s->sumWY, wmul(w, y));
    s->sumWXp = wadd(s->sumWXp, wmul(w, xp));
    s->sumWYp = wadd(s->sumWYp, wmul(w, yp));
    return 0;
}

int32_t hlq_objer_Lsm2_solve(hlq_objer_Lsm2* s, hlq_objer_Mvec6F32* m) {
    hlq_objer_Mvec6F32_setIdentity(m);
    // A zero weight sum yields the identity.
    if (s->sumW == 0) return 0;
    D sw = dInt(s->sumW);
    // Each difference is taken in wrapping 32 bits before it is converted and divided.
    m->m2 = toQ15(dDiv(dInt(wsub(s->sumWXp, s->sumWX)), sw));
    m->m5 = toQ15(dDiv(dInt(wsub(s->sumWYp, s->sumWY)), sw));
    return 0;
}

// The lower model of translation is the identity, not a mean displacement.
int32_t hlq_objer_Lsm2_solveLowerDOF(hlq_objer_Lsm2*, hlq_objer_Mvec6F32* m) {
    return hlq_objer_Mvec6F32_setIdentity(m);
}

// --- Lsm4 ---------------------------------------------------------------

int32_t hlq_objer_Lsm4_init(hlq_objer_Lsm4* s) {
    for (int i = 0; i < 8; ++i) s->S[i] = 0;
    s->n = 0;
    s->lo = bandLow();
    s->hi = bandHigh();
    return 0;
}

int32_t hlq_objer_Lsm4_add(hlq_objer_Lsm4* s, int32_t x, int32_t y, int32_t w, int32_t xp, int32_t yp) {
    addSimilarity(s->S, x, y, w, xp, yp);
    // n counts only positive weights, but zero and negative weights still enter the sums.
    if (w > 0) ++s->n;
    return 0;
}

int32_t hlq_objer_Lsm4_solveLowerDOF(hlq_objer_Lsm4* s, hlq_objer_Mvec6F32* m) {
    similarityTranslation(s->S, m);
    return 0;
}

int32_t hlq_objer_Lsm4_solve(hlq_objer_Lsm4* s, hlq_objer_Mvec6F32* m) {
    D p[4];
    // With fewer than five positive-weight matches, or a refused pivot, the answer is the weighted
    // mean translation.
    if (s->n < 5 || !solveSimilarity(s->S, s->lo, s->hi, p)) return hlq_objer_Lsm4_solveLowerDOF(s, m);
    m->m0 = toQ15(p[0]);
    m->m1 = toQ15(p[1]);
    m->m2 = toQ15(p[2]);
    // The layout is x' = m0 x + m1 y + m2 and y' = m3 x + m4 y + m5, so the similarity sets m3 =
    // -b and m4 = a.
    m->m3 = hlq_objer_wrapNeg(m->m1);
    m->m4 = m->m0;
    m->m5 = toQ15(p[3]);
    return 0;
}

// --- Lsm3R --------------------------------------------------------------

int32_t hlq_objer_Lsm3R_init(hlq_objer_Lsm3R* s) {
    for (int i = 0; i < 8; ++i) s->S[i] = 0;
    s->sumX = s->sumY = s->n = 0;
    s->lo = bandLow();
    s->hi = bandHigh();
    return 0;
}

int32_t hlq_objer_Lsm3R_add(hlq_objer_Lsm3R* s, int32_t x, int32_t y, int32_t w, int32_t xp, int32_t yp) {
    addSimilarity(s->S, x, y, w, xp, yp);
    if (w > 0) {
        // The centroid sums are unweighted and skip matches with w ≤ 0, so they agree with n.
        s->sumX = wadd(s->sumX, x);
        s->sumY = wadd(s->sumY, y);
        ++s->n;
    }
    return 0;
}

int32_t hlq_objer_Lsm3R_solveLowerDOF(hlq_objer_Lsm3R* s, hlq_objer_Mvec6F32* m) {
    similarityTranslation(s->S, m);
    return 0;
}

int32_t hlq_objer_Lsm3R_solveRotation(const hlq_objer_Lsm3R* s, hlq_objer_Double params[4]) {
    D p[4];
    // The same fallback conditions as Lsm4.
    if (s->n < 5 || !solveSimilarity(s->S, s->lo, s->hi, p)) return -1;
    D a = p[0], b = p[1], tx = p[2], ty = p[3];
    D n = dInt(s->n);
    D cx = dDiv(dInt(s->sumX), n);
    D cy = dDiv(dInt(s->sumY), n);
    // Where the similarity moves the centroid.
    D Tx = dSub(dAdd(dAdd(tx, dMul(a, cx)), dMul(b, cy)), cx);
    D Ty = dSub(dAdd(dSub(ty, dMul(b, cx)), dMul(a, cy)), cy);
    // A similarity without a linear part has no rotation to keep: the
    // translation is all that can be said.
    D r = hlq_objer_Double_sqrt(dAdd(dMul(a, a), dMul(b, b)));
    if (dIsZero(r)) return -1;
    D ar = dDiv(a, r);
    D br = dDiv(b, r);
    params[0] = ar;
    params[1] = br;
    // The translation is chosen so the rotation moves the centroid where the similarity did. With
    // a = 2, b = 0, tx = 0 and centroid (10, 0): Tx = 10, (a', b') = (1, 0), tx' = 10, so 10 still
    // maps to 20.
    params[2] = dAdd(dSub(dSub(Tx, dMul(ar, cx)), dMul(br, cy)), cx);
    params[3] = dAdd(dSub(dAdd(Ty, dMul(br, cx)), dMul(ar, cy)), cy);
    return 0;
}

int32_t hlq_objer_Lsm3R_solve(hlq_objer_Lsm3R* s, hlq_objer_Mvec6F32* m) {
    D p[4];
    // On -1 the translation fallback is used, including the case of a zero linear part.
    if (hlq_objer_Lsm3R_solveRotation(s, p) != 0) return hlq_objer_Lsm3R_solveLowerDOF(s, m);
    m->m0 = toQ15(p[0]);
    m->m1 = toQ15(p[1]);
    m->m2 = toQ15(p[2]);
    m->m3 = hlq_objer_wrapNeg(m->m1);
    m->m4 = m->m0;
    m->m5 = toQ15(p[3]);
    return 0;
}

// --- Lsm3S --------------------------------------------------------------

int32_t hlq_objer_Lsm3S_init(hlq_objer_Lsm3S* s) {
    for (int i = 0; i < 8; ++i) s->S[i] = 0;
    s->n = 0;
    s->lo = bandLow();
    s->hi = bandHigh();
    return 0;
}

int32_t hlq_objer_Lsm3S_add(hlq_objer_Lsm3S* s, int32_t x, int32_t y, int32_t w, int32_t xp, int32_t yp) {
    addSimilarity(s->S, x, y, w, xp, yp);
    if (w > 0) ++s->n;
    return 0;
}

int32_t hlq_objer_Lsm3S_solveLowerDOF(hlq_objer_Lsm3S* s, hlq_objer_Mvec6F32* m) {
    similarityTranslation(s->S, m);
    return 0;
}

int32_t hlq_objer_Lsm3S_solve(hlq_objer_Lsm3S* s, hlq_objer_Mvec6F32* m) {
    // Fewer than five positive-weight matches give the mean translation.
    if (s->n < 5) return hlq_objer_Lsm3S_solveLowerDOF(s, m);
    D s0 = dInt(s->S[0]), s1 = dInt(s->S[1]), s2 = dInt(s->S[2]), s3 = dInt(s->S[3]);
    D z = dZero();
    // Normal equations of x' = s x + tx and y' = s y + ty with unknowns (s, tx, ty); S[5] plays no
    // part in this model.
    D A[9] = {s0, s1, s2, s1, s3, z, s2, z, s3};
    D v[3] = {dInt(s->S[4]), dInt(s->S[6]), dInt(s->S[7])};
    D p[3];
    PivotTest test = {true, s->lo, s->hi};
    if (!eliminate(A, 3, v, 1, test, p)) return hlq_objer_Lsm3S_solveLowerDOF(s, m);
    // One scale serves both axes, and the rotation entries are zeroed.
    m->m0 = m->m4 = toQ15(p[0]);
    m->m1 = m->m3 = 0;
    m->m2 = toQ15(p[1]);
    m->m5 = toQ15(p[2]);
    return 0;
}

// --- Lsm6 ---------------------------------------------------------------

namespace {
// Slot order of S, the same as the header's list.
enum { kSxx, kSyy, kSw, kSxy, kSy, kSx, kSxxp, kSyxp, kSxp, kSxyp, kSyyp, kSyp };
}

int32_t hlq_objer_Lsm6_init(hlq_objer_Lsm6* s) {
    for (int i = 0; i < 12; ++i) s->S[i] = 0;
    s->lo = bandLow();
    s->hi = bandHigh();
    return 0;
}

int32_t hlq_objer_Lsm6_add(hlq_objer_Lsm6* s, int32_t x, int32_t y, int32_t w, int32_t xp, int32_t yp) {
    // Each product is formed in 32 bits and sign-extended into its sum.
    int32_t wx = wmul(w, x);
    int32_t wy = wmul(w, y);
    s->S[kSxx] = wadd64(s->S[kSxx], wmul(wx, x));
    s->S[kSyy] = wadd64(s->S[kSyy], wmul(wy, y));
    s->S[kSw] = wadd64(s->S[kSw], w);
    s->S[kSxy] = wadd64(s->S[kSxy], wmul(wx, y));
    s->S[kSy] = wadd64(s->S[kSy], wy);
    s->S[kSx] = wadd64(s->S[kSx], wx);
    s->S[kSxxp] = wadd64(s->S[kSxxp], wmul(wx, xp));
    s->S[kSyxp] = wadd64(s->S[kSyxp], wmul(wy, xp));
    s->S[kSxp] = wadd64(s->S[kSxp], wmul(w, xp));
    s->S[kSxyp] = wadd64(s->S[kSxyp], wmul(wx, yp));
    s->S[kSyyp] = wadd64(s->S[kSyyp], wmul(wy, yp));
    s->S[kSyp] = wadd64(s->S[kSyp], wmul(w, yp));
    return 0;
}

int32_t hlq_objer_Lsm6_solveLowerDOF(hlq_objer_Lsm6* s, hlq_objer_Mvec6F32* m) {
    hlq_objer_Mvec6F32_setIdentity(m);
    // The zero test reads the full 64-bit weight sum, while the division below uses only its low
    // 32 bits.
    if (s->S[kSw] == 0) return 0;
    // The differences are taken from the low 32 bits of the sums.
    D sw = dInt(static_cast<int32_t>(static_cast<uint32_t>(s->S[kSw])));
    int32_t dx = wsub(static_cast<int32_t>(static_cast<uint32_t>(s->S[kSxp])),
                      static_cast<int32_t>(static_cast<uint32_t>(s->S[kSx])));
    int32_t dy = wsub(static_cast<int32_t>(static_cast<uint32_t>(s->S[kSyp])),
                      static_cast<int32_t>(static_cast<uint32_t>(s->S[kSy])));
    m->m2 = toQ15(dDiv(dInt(dx), sw));
    m->m5 = toQ15(dDiv(dInt(dy), sw));
    return 0;
}

int32_t hlq_objer_Lsm6_solve(hlq_objer_Lsm6* s, hlq_objer_Mvec6F32* m) {
    // The symmetric matrix over (x, y, 1) is shared by both coordinates. The two columns of v (x'
    // and y') are solved in one elimination. No minimum match count is checked, only the pivot
    // band.
    D A[9] = {dInt64(s->S[kSxx]), dInt64(s->S[kSxy]), dInt64(s->S[kSx]), dInt64(s->S[kSxy]), dInt64(s->S[kSyy]),
              dInt64(s->S[kSy]),  dInt64(s->S[kSx]),  dInt64(s->S[kSy]), dInt64(s->S[kSw])};
    D v[6] = {dInt64(s->S[kSxxp]), dInt64(s->S[kSxyp]), dInt64(s->S[kSyxp]),
              dInt64(s->S[kSyyp]), dInt64(s->S[kSxp]),  dInt64(s->S[kSyp])};
    D p[6];
    PivotTest test = {true, s->lo, s->hi};
    // p is 3 x 2 row major: row 0 holds the x coefficients, row 1 the y coefficients and row 2 the
    // constants, each as (x', y').
    if (!eliminate(A, 3, v, 2, test, p)) return hlq_objer_Lsm6_solveLowerDOF(s, m);
    m->m0 = toQ15(p[0]);
    m->m3 = toQ15(p[1]);
    m->m1 = toQ15(p[2]);
    m->m4 = toQ15(p[3]);
    m->m2 = toQ15(p[4]);
    m->m5 = toQ15(p[5]);
    return 0;
}

// --- LsmRolling ---------------------------------------------------------

namespace {
// Slot order of S, the same as the header's list.
enum { kS4, kS3, kS2, kS1, kS0, kT2, kT1, kT0, kU2, kU1, kU0 };
}

int32_t hlq_objer_LsmRolling_init(hlq_objer_LsmRolling* s) {
    for (int i = 0; i < 11; ++i) s->S[i] = 0;
    return 0;
}

// The fit is d = r0 y² + r1 y + r2 and y' = r3 y² + r4 y + r5 over (y², y, 1), so x enters only
// through d.
int32_t hlq_objer_LsmRolling_add(hlq_objer_LsmRolling* s, int32_t x, int32_t y, int32_t w, int32_t xp, int32_t yp) {
    int32_t d = wsub(xp, x);
    // w y, w d and w y' in 32 bits, then multiplied by y in 64 bits.
    int64_t wy = wmul(w, y);
    int64_t wd = wmul(w, d);
    int64_t wyp = wmul(w, yp);
    int64_t y64 = y;
    // Sums w y⁴, built from the 32-bit w y and then in wrapping 64 bits; y = 100 with w = 1 adds
    // 10^8.
    s->S[kS4] = wadd64(s->S[kS4], wmul64(wmul64(wmul64(wy, y64), y64), y64));
    s->S[kS3] = wadd64(s->S[kS3], wmul64(wmul64(wy, y64), y64));
    s->S[kS2] = wadd64(s->S[kS2], wmul64(wy, y64));
    s->S[kS1] = wadd64(s->S[kS1], wy);
    s->S[kS0] = wadd64(s->S[kS0], w);
    s->S[kT2] = wadd64(s->S[kT2], wmul64(wmul64(wd, y64), y64));
    s->S[kT1] = wadd64(s->S[kT1], wmul64(wd, y64));
    s->S[kT0] = wadd64(s->S[kT0], wd);
    s->S[kU2] = wadd64(s->S[kU2], wmul64(wmul64(wyp, y64), y64));
    s->S[kU1] = wadd64(s->S[kU1], wmul64(wyp, y64));
    s->S[kU0] = wadd64(s->S[kU0], wyp);
    return 0;
}

int32_t hlq_objer_LsmRolling_solveLowerDOF(hlq_objer_LsmRolling* s, hlq_objer_MvecRolling* m) {
    hlq_objer_MvecRolling_setIdentity(m);
    // A zero weight sum yields only the identity.
    if (s->S[kS0] == 0) return 0;
    D s0 = dInt64(s->S[kS0]);
    // r2 is the mean horizontal displacement, Σw d / Σw.
    m->r2 = dDiv(dInt64(s->S[kT0]), s0);
    // r5 is the mean vertical displacement, (Σw y' - Σw y) / Σw.
    m->r5 = dDiv(dSub(dInt64(s->S[kU0]), dInt64(s->S[kS1])), s0);
    return 0;
}

int32_t hlq_objer_LsmRolling_solve(hlq_objer_LsmRolling* s, hlq_objer_MvecRolling* m) {
    D A[9] = {dInt64(s->S[kS4]), dInt64(s->S[kS3]), dInt64(s->S[kS2]), dInt64(s->S[kS3]), dInt64(s->S[kS2]),
              dInt64(s->S[kS1]), dInt64(s->S[kS2]), dInt64(s->S[kS1]), dInt64(s->S[kS0])};
    D v[6] = {dInt64(s->S[kT2]), dInt64(s->S[kU2]), dInt64(s->S[kT1]),
              dInt64(s->S[kU1]), dInt64(s->S[kT0]), dInt64(s->S[kU0])};
    D p[6];
    // Only an exactly zero pivot (of either sign) falls back.
    PivotTest test = {false, dZero(), dZero()};
    // There is no minimum match count; only an exactly zero pivot leads to the fallback.
    if (!eliminate(A, 3, v, 2, test, p)) return hlq_objer_LsmRolling_solveLowerDOF(s, m);
    // p is mapped as in Lsm6: row 0 gives r0 and r3, row 1 gives r1 and r4, and row 2 gives r2 and
    // r5.
    m->r0 = p[0];
    m->r3 = p[1];
    m->r1 = p[2];
    m->r4 = p[3];
    m->r2 = p[4];
    m->r5 = p[5];
    return 0;
}

// --- Operation tables ---------------------------------------------------

namespace {

// Builds untyped wrappers that cast the void pointers back to the solver's own state and motion
// types before forwarding.
template <typename S, typename M, int32_t (*Init)(S*), int32_t (*Add)(S*, int32_t, int32_t, int32_t, int32_t, int32_t),
          int32_t (*Solve)(S*, M*), int32_t (*Lower)(S*, M*)>
struct Bind {
    static int32_t init(void* s) { return Init(static_cast<S*>(s)); }
    static int32_t add(void* s, int32_t x, int32_t y, int32_t w, int32_t xp, int32_t yp) {
        return Add(static_cast<S*>(s), x, y, w, xp, yp);
    }
    static int32_t solve(void* s, void* m) { return Solve(static_cast<S*>(s), static_cast<M*>(m)); }
    static int32_t lower(void* s, void* m) { return Lower(static_cast<S*>(s), static_cast<M*>(m)); }
};

// Brace-initialises an hlq_objer_LsmOps in field order (init, add, solve, solveLowerDOF) from one
// Bind instantiation per solver.
#define HLQ_OBJER_LSM_BIND(Name, Motion)                                                                              \
    {                                                                                                                 \
        Bind<hlq_objer_##Name, Motion, hlq_objer_##Name##_init, hlq_objer_##Name##_add, hlq_objer_##Name##_solve,     \
             hlq_objer_##Name##_solveLowerDOF>::init,                                                                 \
            Bind<hlq_objer_##Name, Motion, hlq_objer_##Name##_init, hlq_objer_##Name##_add, hlq_objer_##Name##_solve, \
                 hlq_objer_##Name##_solveLowerDOF>::add,                                                              \
            Bind<hlq_objer_##Name, Motion, hlq_objer_##Name##_init, hlq_objer_##Name##_add, hlq_objer_##Name##_solve, \
                 hlq_objer_##Name##_solveLowerDOF>::solve,                                                            \
            Bind<hlq_objer_##Name, Motion, hlq_objer_##Name##_init, hlq_objer_##Name##_add, hlq_objer_##Name##_solve, \
                 hlq_objer_##Name##_solveLowerDOF>::lower                                                             \
    }

}  // namespace

const hlq_objer_LsmOps hlq_objer_Lsm0_ops = HLQ_OBJER_LSM_BIND(Lsm0, hlq_objer_Mvec6F32);
const hlq_objer_LsmOps hlq_objer_Lsm2_ops = HLQ_OBJER_LSM_BIND(Lsm2, hlq_objer_Mvec6F32);
const hlq_objer_LsmOps hlq_objer_Lsm3R_ops = HLQ_OBJER_LSM_BIND(Lsm3R, hlq_objer_Mvec6F32);
const hlq_objer_LsmOps hlq_objer_Lsm3S_ops = HLQ_OBJER_LSM_BIND(Lsm3S, hlq_objer_Mvec6F32);
const hlq_objer_LsmOps hlq_objer_Lsm4_ops = HLQ_OBJER_LSM_BIND(Lsm4, hlq_objer_Mvec6F32);
const hlq_objer_LsmOps hlq_objer_Lsm6_ops = HLQ_OBJER_LSM_BIND(Lsm6, hlq_objer_Mvec6F32);
// The motion pointer passed to this table's solve and solveLowerDOF must be an
// hlq_objer_MvecRolling; every other table casts to hlq_objer_Mvec6F32.
const hlq_objer_LsmOps hlq_objer_LsmRolling_ops = HLQ_OBJER_LSM_BIND(LsmRolling, hlq_objer_MvecRolling);

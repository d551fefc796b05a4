// Weighted least-squares motion fits of the global motion detector.
//
// One solver per motion model. add accumulates integer moment sums as
// matches (x, y) -> (x', y') of weight w arrive; solve builds the normal
// equations in the eraser's software doubles, eliminates without row
// exchanges and writes the motion; a too small or ill-conditioned system
// gives the lower model instead (solveLowerDOF, in practice the weighted mean
// displacement). The detector reaches a solver only through its
// hlq_objer_LsmOps table. The sums wrap at their stated widths, and solve
// converts them as they stand.
#ifndef OBJECTERASER_OBJER_LSM_H
#define OBJECTERASER_OBJER_LSM_H

#include <stdint.h>

#include "ObjerDouble.h"
#include "ObjerMvec.h"

// Model 0: always the identity.
struct hlq_objer_Lsm0 {
    int32_t unused;
};

// Model 2: translation.
struct hlq_objer_Lsm2 {
    int32_t sumW;
    int32_t sumWX;
    int32_t sumWY;
    int32_t sumWXp;  // sum of w x'
    int32_t sumWYp;  // sum of w y'
};

// Model 4: similarity x' = a x + b y + tx, y' = -b x + a y + ty.
struct hlq_objer_Lsm4 {
    // S0 w(x^2 + y^2), S1 w x, S2 w y, S3 w, S4 w(x x' + y y'),
    // S5 w(y x' - x y'), S6 w x', S7 w y'.
    int32_t S[8];
    int32_t n;            // matches added with w > 0
    hlq_objer_Double lo;  // pivot band: pivots strictly inside (lo, hi)
    hlq_objer_Double hi;  // fall back to the lower model
};

// Model 3: rotation and translation (the similarity projected onto a
// rotation about the matches' centroid).
struct hlq_objer_Lsm3R {
    int32_t S[8];
    int32_t sumX;  // unweighted, over matches with w > 0
    int32_t sumY;
    int32_t n;
    hlq_objer_Double lo;
    hlq_objer_Double hi;
};

// Model -3: uniform scale and translation.
struct hlq_objer_Lsm3S {
    int32_t S[8];
    int32_t n;
    hlq_objer_Double lo;
    hlq_objer_Double hi;
};

// Model 6: affine. Sums in this order: Sxx, Syy, Sw, Sxy, Sy, Sx, Sxx',
// Syx', Sx', Sxy', Syy', Sy' (32-bit products summed in 64 bits).
struct hlq_objer_Lsm6 {
    int64_t S[12];
    hlq_objer_Double lo;
    hlq_objer_Double hi;
};

// Model 7: rolling. With d = x' - x, sums in this order: S4 w y^4, S3 w y^3,
// S2 w y^2, S1 w y, S0 w, T2 w y^2 d, T1 w y d, T0 w d, U2 w y^2 y',
// U1 w y y', U0 w y'.
struct hlq_objer_LsmRolling {
    int64_t S[11];
};

// Each solver: init zeroes the sums (and sets the pivot band); add takes one
// match; solve and solveLowerDOF overwrite the whole motion. Their answers
// carry no meaning.
int32_t hlq_objer_Lsm0_init(hlq_objer_Lsm0* s);
int32_t hlq_objer_Lsm0_add(hlq_objer_Lsm0* s, int32_t x, int32_t y, int32_t w, int32_t xp, int32_t yp);
int32_t hlq_objer_Lsm0_solve(hlq_objer_Lsm0* s, hlq_objer_Mvec6F32* m);
int32_t hlq_objer_Lsm0_solveLowerDOF(hlq_objer_Lsm0* s, hlq_objer_Mvec6F32* m);

int32_t hlq_objer_Lsm2_init(hlq_objer_Lsm2* s);
int32_t hlq_objer_Lsm2_add(hlq_objer_Lsm2* s, int32_t x, int32_t y, int32_t w, int32_t xp, int32_t yp);
int32_t hlq_objer_Lsm2_solve(hlq_objer_Lsm2* s, hlq_objer_Mvec6F32* m);
int32_t hlq_objer_Lsm2_solveLowerDOF(hlq_objer_Lsm2* s, hlq_objer_Mvec6F32* m);

int32_t hlq_objer_Lsm3R_init(hlq_objer_Lsm3R* s);
int32_t hlq_objer_Lsm3R_add(hlq_objer_Lsm3R* s, int32_t x, int32_t y, int32_t w, int32_t xp, int32_t yp);
int32_t hlq_objer_Lsm3R_solve(hlq_objer_Lsm3R* s, hlq_objer_Mvec6F32* m);
int32_t hlq_objer_Lsm3R_solveLowerDOF(hlq_objer_Lsm3R* s, hlq_objer_Mvec6F32* m);
// The rotation fit before its conversion to Q15: (a', b', tx', ty') with
// a'^2 + b'^2 = 1. Answers 0, or -1 when the lower model applies.
int32_t hlq_objer_Lsm3R_solveRotation(const hlq_objer_Lsm3R* s, hlq_objer_Double params[4]);

int32_t hlq_objer_Lsm3S_init(hlq_objer_Lsm3S* s);
int32_t hlq_objer_Lsm3S_add(hlq_objer_Lsm3S* s, int32_t x, int32_t y, int32_t w, int32_t xp, int32_t yp);
int32_t hlq_objer_Lsm3S_solve(hlq_objer_Lsm3S* s, hlq_objer_Mvec6F32* m);
int32_t hlq_objer_Lsm3S_solveLowerDOF(hlq_objer_Lsm3S* s, hlq_objer_Mvec6F32* m);

int32_t hlq_objer_Lsm4_init(hlq_objer_Lsm4* s);
int32_t hlq_objer_Lsm4_add(hlq_objer_Lsm4* s, int32_t x, int32_t y, int32_t w, int32_t xp, int32_t yp);
int32_t hlq_objer_Lsm4_solve(hlq_objer_Lsm4* s, hlq_objer_Mvec6F32* m);
int32_t hlq_objer_Lsm4_solveLowerDOF(hlq_objer_Lsm4* s, hlq_objer_Mvec6F32* m);

int32_t hlq_objer_Lsm6_init(hlq_objer_Lsm6* s);
int32_t hlq_objer_Lsm6_add(hlq_objer_Lsm6* s, int32_t x, int32_t y, int32_t w, int32_t xp, int32_t yp);
int32_t hlq_objer_Lsm6_solve(hlq_objer_Lsm6* s, hlq_objer_Mvec6F32* m);
int32_t hlq_objer_Lsm6_solveLowerDOF(hlq_objer_Lsm6* s, hlq_objer_Mvec6F32* m);

int32_t hlq_objer_LsmRolling_init(hlq_objer_LsmRolling* s);
int32_t hlq_objer_LsmRolling_add(hlq_objer_LsmRolling* s, int32_t x, int32_t y, int32_t w, int32_t xp, int32_t yp);
int32_t hlq_objer_LsmRolling_solve(hlq_objer_LsmRolling* s, hlq_objer_MvecRolling* m);
int32_t hlq_objer_LsmRolling_solveLowerDOF(hlq_objer_LsmRolling* s, hlq_objer_MvecRolling* m);

// The four operations as the detector binds them; state and motion untyped.
struct hlq_objer_LsmOps {
    int32_t (*init)(void* state);
    int32_t (*add)(void* state, int32_t x, int32_t y, int32_t w, int32_t xp, int32_t yp);
    int32_t (*solve)(void* state, void* motion);
    int32_t (*solveLowerDOF)(void* state, void* motion);
};

extern const hlq_objer_LsmOps hlq_objer_Lsm0_ops;
extern const hlq_objer_LsmOps hlq_objer_Lsm2_ops;
extern const hlq_objer_LsmOps hlq_objer_Lsm3R_ops;
extern const hlq_objer_LsmOps hlq_objer_Lsm3S_ops;
extern const hlq_objer_LsmOps hlq_objer_Lsm4_ops;
extern const hlq_objer_LsmOps hlq_objer_Lsm6_ops;
extern const hlq_objer_LsmOps hlq_objer_LsmRolling_ops;

#endif

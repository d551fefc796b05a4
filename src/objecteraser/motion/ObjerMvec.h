// Motions of the object eraser: where a point of one frame lies in another.
//
// hlq_objer_Mvec6F32 is a six-parameter affine motion in Q15 (0x8000 = 1.0);
// it is the result of the global motion detector and the per-frame motion
// record of the eraser core. hlq_objer_MvecRolling moves each row by a
// quadratic function of the row (a rolling-shutter model) and is held in the
// eraser's software doubles. Both kinds offer the operations that the motion
// detector binds as a table (hlq_objer_MvecOps); the Q15 kind also carries
// composition and inversion for callers that need them.
#ifndef OBJECTERASER_OBJER_MVEC_H
#define OBJECTERASER_OBJER_MVEC_H

#include <stdint.h>

#include "ObjerDouble.h"
#include "ObjerHeap.h"

// Maps (x, y) to x' = (m0 x + m1 y + m2 + 0x4000) >> 15 and
// y' = (m3 x + m4 y + m5 + 0x4000) >> 15, in 32-bit arithmetic that wraps.
struct hlq_objer_Mvec6F32 {
    int32_t m0;  // x' coefficient of x
    int32_t m1;  // x' coefficient of y
    int32_t m2;  // x' translation, Q15 pixels
    int32_t m3;  // y' coefficient of x
    int32_t m4;  // y' coefficient of y
    int32_t m5;  // y' translation, Q15 pixels
};
static_assert(sizeof(hlq_objer_Mvec6F32) == 24, "six int32");

// Maps (x, y) to x' = x + r0 y^2 + r1 y + r2 and y' = r3 y^2 + r4 y + r5,
// each truncated toward zero.
struct hlq_objer_MvecRolling {
    hlq_objer_Double r0;
    hlq_objer_Double r1;
    hlq_objer_Double r2;
    hlq_objer_Double r3;
    hlq_objer_Double r4;
    hlq_objer_Double r5;
};
static_assert(sizeof(hlq_objer_MvecRolling) == 48, "six doubles");

// --- Q15 motion ---------------------------------------------------------
// A motion record from the environment's heap (uninitialised), or null when
// the heap is exhausted.
hlq_objer_Mvec6F32* hlq_objer_create_Mvec6F32(hlq_objer_Environment* environment);
// Frees m unless it is null. Answers 1.
int32_t hlq_objer_destroy_Mvec6F32(hlq_objer_Environment* environment, hlq_objer_Mvec6F32* m);
int32_t hlq_objer_Mvec6F32_copy(hlq_objer_Mvec6F32* dst, const hlq_objer_Mvec6F32* src);
int32_t hlq_objer_Mvec6F32_setIdentity(hlq_objer_Mvec6F32* m);
int32_t hlq_objer_Mvec6F32_setZero(hlq_objer_Mvec6F32* m);
// Adds a translation of whole pixels to the motion's result.
int32_t hlq_objer_Mvec6F32_shift(hlq_objer_Mvec6F32* m, int32_t dx, int32_t dy);
// Maps (x, y) into (*xOut, *yOut), rounding to the nearest pixel, halves up.
int32_t hlq_objer_Mvec6F32_trans(const hlq_objer_Mvec6F32* m, int32_t* xOut, int32_t* yOut, int32_t x, int32_t y);
// Re-expresses the motion in coordinates whose origin is (ox, oy) of the old
// ones: the new motion maps q to m(q + o) - o.
int32_t hlq_objer_Mvec6F32_changeOrigin(hlq_objer_Mvec6F32* m, int32_t ox, int32_t oy);
// Re-expresses the motion in coordinates scaled by the Q15 factors sx, sy.
int32_t hlq_objer_Mvec6F32_scale(hlq_objer_Mvec6F32* m, int32_t sx, int32_t sy);

// d = p after q (d(x) = p(q(x))) at four precisions; d may be p or q. The
// first three answer HALCYX_RESULT_BAD_PARAMETER for a null argument.
int32_t hlq_objer_Mvec6F32_mult(hlq_objer_Mvec6F32* d, const hlq_objer_Mvec6F32* p, const hlq_objer_Mvec6F32* q);
int32_t hlq_objer_Mvec6F32_mult2(hlq_objer_Mvec6F32* d, const hlq_objer_Mvec6F32* p, const hlq_objer_Mvec6F32* q);
int32_t hlq_objer_Mvec6F32_mult3(hlq_objer_Mvec6F32* d, const hlq_objer_Mvec6F32* p, const hlq_objer_Mvec6F32* q);
int32_t hlq_objer_Mvec6F32_multDouble(hlq_objer_Mvec6F32* d, const hlq_objer_Mvec6F32* p, const hlq_objer_Mvec6F32* q);
// d = the inverse of s in integer arithmetic. HALCYX_RESULT_GENERAL_FAILURE
// for a singular s, leaving d unchanged.
int32_t hlq_objer_Mvec6F32_inv(hlq_objer_Mvec6F32* d, const hlq_objer_Mvec6F32* s);
// d = p after the inverse of q; a singular q answers as inv and leaves d.
int32_t hlq_objer_Mvec6F32_div(hlq_objer_Mvec6F32* d, const hlq_objer_Mvec6F32* p, const hlq_objer_Mvec6F32* q);
// The inverse in the eraser's double arithmetic; a zero determinant answers
// HALCYX_RESULT_GENERAL_FAILURE and leaves d unchanged.
int32_t hlq_objer_Mvec6F32_inv2(hlq_objer_Mvec6F32* d, const hlq_objer_Mvec6F32* s);

// --- Rolling motion -----------------------------------------------------
hlq_objer_MvecRolling* hlq_objer_create_MvecRolling(hlq_objer_Environment* environment);
// Frees m (null is ignored). Answers 0.
int32_t hlq_objer_destroy_MvecRolling(hlq_objer_Environment* environment, hlq_objer_MvecRolling* m);
int32_t hlq_objer_MvecRolling_copy(hlq_objer_MvecRolling* dst, const hlq_objer_MvecRolling* src);
int32_t hlq_objer_MvecRolling_setIdentity(hlq_objer_MvecRolling* m);
int32_t hlq_objer_MvecRolling_setZero(hlq_objer_MvecRolling* m);
int32_t hlq_objer_MvecRolling_shift(hlq_objer_MvecRolling* m, int32_t dx, int32_t dy);
int32_t hlq_objer_MvecRolling_trans(const hlq_objer_MvecRolling* m, int32_t* xOut, int32_t* yOut, int32_t x, int32_t y);
// Only oy matters: a horizontal origin shift cancels in x' - x.
int32_t hlq_objer_MvecRolling_changeOrigin(hlq_objer_MvecRolling* m, int32_t ox, int32_t oy);
int32_t hlq_objer_MvecRolling_scale(hlq_objer_MvecRolling* m, int32_t sx, int32_t sy);
// Composition of rolling motions is not supported: HALCYX_RESULT_UNSUPPORTED.
int32_t hlq_objer_MvecRolling_mult(hlq_objer_MvecRolling* d, const hlq_objer_MvecRolling* p,
                                   const hlq_objer_MvecRolling* q);

// --- Operation table ----------------------------------------------------
// The operations the motion detector binds for its model; motions are
// passed untyped so that one detector serves both kinds. The two reserved
// slots stay empty.
struct hlq_objer_MvecOps {
    void* (*create)(hlq_objer_Environment* environment);
    int32_t (*destroy)(hlq_objer_Environment* environment, void* m);
    int32_t (*copy)(void* dst, const void* src);
    int32_t (*setIdentity)(void* m);
    void* reserved1;
    int32_t (*shift)(void* m, int32_t dx, int32_t dy);
    void* reserved2;
    int32_t (*trans)(const void* m, int32_t* xOut, int32_t* yOut, int32_t x, int32_t y);
    int32_t (*changeOrigin)(void* m, int32_t ox, int32_t oy);
    int32_t (*scale)(void* m, int32_t sx, int32_t sy);
};

extern const hlq_objer_MvecOps hlq_objer_Mvec6F32_ops;
extern const hlq_objer_MvecOps hlq_objer_MvecRolling_ops;

#endif

/* The engine's math: scalar helpers, float vectors, 3x3 and 4x4 matrices and
 * a few geometric constructions. Its conventions bind every module of the
 * engine and its host:
 *  - vectors are float arrays (x, y, z[, w]); a plane is (a, b, c, d) with
 *    a x + b y + c z + d = 0;
 *  - a 4x4 matrix is 16 floats, column-major, with column vectors
 *    (p' = M x p) and the translation in elements 12-14;
 *  - QelvMatrix_Multiply(out, a, b) stores a x b (so T x R x S applies S
 *    first) and out may be a or b;
 *  - space is right-handed and cameras look along -Z;
 *  - the rotation builders take degrees; fields of view, Euler angles,
 *    quaternions and the inverse trigonometric helpers use radians;
 *  - the perspective matrix has every element divided by far, so depth runs
 *    from 0 at the near plane to 1 at the far plane after the divide.
 * Nothing here allocates or reports errors: degenerate input (zero vectors,
 * equal near and far) gives infinities or NaNs, except QelvMatrix_Inverse,
 * which detects a singular matrix. */
#ifndef QELV_MATH_H
#define QELV_MATH_H

#include "QelvDefs.h"

QELV_BEGIN_DECLS

#define QELV_PI 3.141592653589793

/* ---- scalars ---- */

/* 1 above 1e-7, -1 below -1e-7, else 0. */
QELV_API float Qelv_Sign(float x);
/* Newton's square root; 0 for x <= 0. */
QELV_API float Qelv_Sqrt(float x);
/* Arc tangent in radians, (-pi/2, pi/2). */
QELV_API float Qelv_ArcTan(float x);
/* Angle of the point (x, y) in [0, 2 pi); -pi/2 for x = 0 and y < 0. */
QELV_API float Qelv_ArcTan2(float x, float y);
QELV_API float Qelv_ArcSin(float x);
QELV_API float Qelv_ArcCos(float x);
/* x clamped between a and b, whichever is smaller being the lower bound. */
QELV_API float QelvMath_ClampFloat(float x, float a, float b);

/* ---- vectors ---- */

QELV_API void QelvVec2_Set(float* v, float x, float y);
QELV_API void QelvVec3_Set(float* v, float x, float y, float z);
QELV_API void QelvVec4_Set(float* v, float x, float y, float z, float w);
QELV_API void QelvVec3_Add(float* out, const float* a, const float* b);
QELV_API void QelvVec3_Subtract(float* out, const float* a, const float* b);
QELV_API float* QelvVec3_Scale(float* out, const float* v, float s);
QELV_API float QelvVec3_DotProduct(const float* a, const float* b);
QELV_API float QelvVec4_DotProduct(const float* a, const float* b);
/* out = a x b; out may be a or b. */
QELV_API void QelvVec3_CrossProduct(float* out, const float* a, const float* b);
QELV_API float* QelvVec3_Normalize(float* out, const float* v);
QELV_API void QelvVec3_Lerp(float* out, const float* a, const float* b, float t);

/* ---- 3x3 matrices (9 floats, column-major) ---- */

QELV_API void QelvMatrix3_ConstructorFromMatrix(float* out3, const float* m4);
QELV_API void QelvMatrix3_Inverse(float* out, const float* m);
QELV_API void QelvMatrix3_Transpose(float* out, const float* m);
QELV_API void QelvMatrix_TransformVec3(const float* m3, const float* v, float* out);

/* ---- 4x4 builders (each answers out) ---- */

QELV_API extern const float g_sMatIdentity[16];

QELV_API float* QelvMatrix_Identity(float* out);
QELV_API float* QelvMatrix_Translate(float* out, float x, float y, float z);
QELV_API float* QelvMatrix_Scale(float* out, float x, float y, float z);
QELV_API float* QelvMatrixRotateX(float* out, float degrees);
QELV_API float* QelvMatrix_RotateY(float* out, float degrees);
QELV_API float* QelvMatrixRotateZ(float* out, float degrees);
/* Rz(z) x Ry(y) x Rx(x): X is applied first. */
QELV_API float* QelvMatrix_RotateXYZ(float* out, float x, float y, float z);
/* Rotation about the normalised axis (x, y, z). */
QELV_API float* QeLvMatrix_RotateAngelAxis(float* out, float degrees, float x, float y, float z);
/* fov across the width in radians, aspect = width / height. */
QELV_API float* QelvMatrix_Perspective(float* out, float fov, float aspect, float nearPlane, float farPlane);
QELV_API float* QelvMatrix_Orthographic(float* out, float left, float right, float bottom, float top, float nearPlane,
                                        float farPlane);
/* Orientation of a camera looking along direction. */
QELV_API float* QelvMatrix_LookUp(float* out, const float* direction, const float* up);
/* View matrix of a camera at eye looking at target. */
QELV_API float* QelvMatrix_LookAtRH(float* out, const float* eye, const float* target, const float* up);
/* Mirror in the plane through point with the given normal. */
QELV_API float* QelvMatrix_CreateReflectionMatrix(const float* point, const float* normal, float* out);
/* Rotation that turns direction from into direction to (identity below
 * 0.01 radian). */
QELV_API float* QelvMatrix_GetRotation(float* out, const float* from, const float* to);

/* ---- 4x4 operations ---- */

/* out = a x b, reading both inputs whole before writing. */
QELV_API float* QelvMatrix_Multiply(float* out, const float* a, const float* b);
/* Transposes m in place. */
QELV_API void QelvMatrix_Transpose(float* m);
/* out = m x v (vec4). */
QELV_API void QelvMatrix_TransformVec4(const float* m, const float* v, float* out);
/* out = transpose(m) x v. */
QELV_API void QelvMatrix_TransformVec4Raw(const float* m, const float* v, float* out);
/* (X, Y, Z, W) = m x (v, w); out = (X, Y, Z) / W; answers Z / W. */
QELV_API float QelvMatrix_TransformHomoVec3(const float* m, const float* v, float* out, float w);
/* As above with w = 1 for count points every stride bytes (w is not read). */
QELV_API void QelvMatrix_TransformHomoVec3Array(const float* m, const void* in, void* out, float w, int count,
                                                int stride);
/* xyz of m x (p, w) for count points every stride bytes, no divide. */
QELV_API void QelvMatrix_TransformVec3Array(const float* m, const void* in, void* out, float w, int count, int stride);
/* Inverse of an affine matrix; NULL (out untouched) when it is singular. */
QELV_API float* QelvMatrix_Inverse(float* out, const float* m);
/* Inverse of any matrix by solving four linear systems; no singularity check. */
QELV_API float* QelvMatrix_InverseEx(float* out, const float* m);
QELV_API void QelvMatrix_GetPerpendicularVector(float* out, const float* v);
/* Euler angles (radians) of m = Rz x Ry x Rx. */
QELV_API void QelvMatrix_ToEulerAnglesXYZ(const float* m, float* out);
/* Prints the four rows through QelvSystem_Printf. */
QELV_API void QelvMatrixPrint(const float* m);

/* Decomposition; each answers 1, or 0 without writing when a pointer is NULL. */
QELV_API int GetTranslationFromMatrix(const float* m, float* out);
QELV_API int GetTranslationMatrixFromMatrix(const float* m, float* out);
QELV_API int GetScaleFromMatrix(const float* m, float* out);
QELV_API int GetScaleMatrixFromMatrix(const float* m, float* out);
QELV_API int GetRotationMatrixFromMatrix(const float* m, float* out);
/* Both (x, y, z) angle solutions in degrees; answers 1 when the first is
 * the smaller rotation, else 2 (0 when a pointer is NULL). */
QELV_API int GetRotationXYZFromRotationMatrix(const float* m, float* first, float* second);
QELV_API int GetRotationXYZFromTransformMatrix(const float* m, float* first, float* second);

/* ---- geometry ---- */

/* Solves n equations; rows[i] points at n + 1 floats: the constant, then the
 * coefficients of unknowns 1 to n. The rows are changed in place. */
QELV_API void QelvMath_LinearEqSolve(float* result, float** rows, int n);
/* Intersection of the line through p0 and p1 with the plane. */
QELV_API void QelvMath_CalcIntersectionLinePlane(float* out, const float* plane, const float* p0, const float* p1);
/* The polygon of an infinite plane that a camera sees, as up to five points
 * written stride bytes apart; answers their number (0 when the eye is
 * below the plane). */
QELV_API int QelvMath_CalculateInfinitePlane(void* out, int stride, const float* plane,
                                             const float* inverseViewProjection, const float* eye, float farPlane);

QELV_END_DECLS

#endif

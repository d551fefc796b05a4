// Scalars, vectors, matrices and geometric constructions of the engine.
// See QelvMath.h for the conventions (column-major, column vectors,
// right-handed, degrees for rotation builders).
#include "QelvMath.h"

#include <cmath>
#include <cstring>

#include "QelvLog.h"

namespace {

constexpr double kPi = QELV_PI;
constexpr double kDegToRad = kPi / 180.0;
constexpr float kSqrt3 = 1.7320508f;
constexpr float kPiOver6 = 0.5235988f;
constexpr float kHalfPi = static_cast<float>(kPi / 2.0);
constexpr float kTwoPi = static_cast<float>(kPi * 2.0);

// Euclidean length of a 3-vector, with the squares summed in double so that components whose float
// squares would overflow still give a finite length.
float length3(const float* v) {
    return static_cast<float>(std::sqrt(static_cast<double>(v[0]) * v[0] + static_cast<double>(v[1]) * v[1] +
                                        static_cast<double>(v[2]) * v[2]));
}

}  // namespace

extern "C" {

const float g_sMatIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// ---- scalars ----

float Qelv_Sign(float x) {
    if (x > 1e-7f) return 1.0f;
    if (x < -1e-7f) return -1.0f;
    return 0.0f;
}

float Qelv_Sqrt(float x) {
    // Negative input answers 0 rather than NaN, and the exact root of 1 skips the loop.
    if (x <= 0.0f) return 0.0f;
    if (x == 1.0f) return 1.0f;
    // Newton's iteration until the step falls to 1e-6. For large arguments
    // float steps never get that small (they stall at a few ulps, possibly
    // swinging between two neighbours), so a step that no longer shrinks
    // ends the iteration as well.
    float g = x / 2.0f;
    // Infinity lets the first step pass the shrinking test. For x = 4 the first guess 2 is already
    // exact: next = 1 + 1 = 2, the step is 0 and the loop ends.
    float lastStep = INFINITY;
    for (int i = 0; i < 128; ++i) {
        float next = g / 2.0f + x / (2.0f * g);
        float step = std::fabs(next - g);
        g = next;
        // Written as !(step > 1e-6) so that a NaN step also stops the loop.
        if (!(step > 1e-6f) || step >= lastStep) break;
        lastStep = step;
    }
    return g;
}

float Qelv_ArcTan(float x) {
    // The reduction below assumes a non-negative argument; arc tangent is odd.
    if (std::signbit(x)) return -Qelv_ArcTan(-x);
    bool inverted = false;
    float r = x;
    // Above 1, atan(r) = pi/2 - atan(1/r) keeps the series argument at or below 1, and the result
    // is mirrored back at the end.
    if (r > 1.0f) {
        r = 1.0f / r;
        inverted = true;
    }
    float offset = 0.0f;
    // Here (r sqrt3 - 1) / (r + sqrt3) = tan(atan r - pi/6), which maps [0.268, 1] into [-0.268,
    // 0.268], and pi/6 is added back. For r = 1 the reduced value is 0.732 / 2.732 = 0.268, its
    // series about 0.2619, plus 0.5236 gives 0.7855, close to pi/4.
    if (r > 0.268f) {
        r = (r * kSqrt3 - 1.0f) / (r + kSqrt3);
        offset = kPiOver6;
    }
    float r3 = r * r * r;
    // Three terms of the arc tangent series, r - r^3/3 + r^5/5, plus the pi/6 offset when the
    // argument was shifted.
    float a = offset + r - r3 / 3.0f + r3 * r * r / 5.0f;
    return inverted ? kHalfPi - a : a;
}

float Qelv_ArcTan2(float x, float y) {
    if (x == 0.0f) {
        if (y > 0.0f) return kHalfPi;
        if (y < 0.0f) return -kHalfPi;
        return 0.0f;
    }
    // The magnitude of the slope gives a first-quadrant angle, and the signs of x and y place it
    // in its quadrant after the series. The series has one term more than Qelv_ArcTan, r^7/7.
    float r = std::fabs(y / x);
    bool inverted = false;
    if (r > 1.0f) {
        r = 1.0f / r;
        inverted = true;
    }
    float offset = 0.0f;
    if (r > 0.268f) {
        r = (r * kSqrt3 - 1.0f) / (r + kSqrt3);
        offset = kPiOver6;
    }
    float r2 = r * r;
    float r3 = r2 * r;
    float r5 = r3 * r2;
    float a = offset + r - r3 / 3.0f + r5 / 5.0f - r5 * r2 / 7.0f;
    if (inverted) a = kHalfPi - a;
    // Points on the negative x axis (y = 0) belong to the half turn.
    if (x < 0.0f && y >= 0.0f) {
        // For (x, y) = (-1, 1) the slope is 1, a is about pi/4, and this second-quadrant point
        // gets pi - pi/4 = 3pi/4.
        a = static_cast<float>(kPi) - a;
    } else if (x < 0.0f && y < 0.0f) {
        a = static_cast<float>(kPi) + a;
    } else if (x > 0.0f && y < 0.0f) {
        a = kTwoPi - a;
    }
    if (a < 0.0f) a += kTwoPi;
    if (a >= kTwoPi) a -= kTwoPi;
    return a;
}

float Qelv_ArcSin(float x) {
    if (std::signbit(x)) return -Qelv_ArcSin(-x);
    // Uses asin(x) = atan(x / sqrt(1 - x^2)), the root taken in double. At x = 1 the quotient is
    // +infinity, which Qelv_ArcTan inverts to 0 and answers pi/2.
    return Qelv_ArcTan(x / static_cast<float>(std::sqrt(1.0 - static_cast<double>(x) * x)));
}

float Qelv_ArcCos(float x) {
    // atan(sqrt(1 - x^2) / x) is right only for x > 0: the other half comes
    // from arccos(x) = pi - arccos(-x); both zeros give pi/2.
    if (x == 0.0f) return kHalfPi;
    if (std::signbit(x)) return static_cast<float>(kPi) - Qelv_ArcCos(-x);
    // For x = 1 the root is 0 and the answer 0; for x = 0.5 it is atan(0.866 / 0.5) = atan(1.732),
    // about pi/3.
    return Qelv_ArcTan(static_cast<float>(std::sqrt(1.0 - static_cast<double>(x) * x)) / x);
}

float QelvMath_ClampFloat(float x, float a, float b) {
    // The bounds may come in either order: clamping 5 between 3 and 1 answers 3.
    float lo = a < b ? a : b;
    float hi = a < b ? b : a;
    if (x < lo) return lo;
    if (x > hi) return hi;
    return x;
}

// ---- vectors ----

void QelvVec2_Set(float* v, float x, float y) {
    v[0] = x;
    v[1] = y;
}

void QelvVec3_Set(float* v, float x, float y, float z) {
    v[0] = x;
    v[1] = y;
    v[2] = z;
}

void QelvVec4_Set(float* v, float x, float y, float z, float w) {
    v[0] = x;
    v[1] = y;
    v[2] = z;
    v[3] = w;
}

void QelvVec3_Add(float* out, const float* a, const float* b) {
    out[0] = a[0] + b[0];
    out[1] = a[1] + b[1];
    out[2] = a[2] + b[2];
}

void QelvVec3_Subtract(float* out, const float* a, const float* b) {
    out[0] = a[0] - b[0];
    out[1] = a[1] - b[1];
    out[2] = a[2] - b[2];
}

float* QelvVec3_Scale(float* out, const float* v, float s) {
    out[0] = v[0] * s;
    out[1] = v[1] * s;
    out[2] = v[2] * s;
    return out;
}

float QelvVec3_DotProduct(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

float QelvVec4_DotProduct(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
}

// Components go to locals first so that writing out cannot change an input still being read.
void QelvVec3_CrossProduct(float* out, const float* a, const float* b) {
    float x = a[1] * b[2] - a[2] * b[1];
    float y = a[2] * b[0] - a[0] * b[2];
    float z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

float* QelvVec3_Normalize(float* out, const float* v) {
    float len = length3(v);
    out[0] = v[0] / len;
    out[1] = v[1] / len;
    out[2] = v[2] / len;
    return out;
}

// t is not clamped: 0 gives a, 1 gives b, other values extrapolate along the line.
void QelvVec3_Lerp(float* out, const float* a, const float* b, float t) {
    out[0] = a[0] + (b[0] - a[0]) * t;
    out[1] = a[1] + (b[1] - a[1]) * t;
    out[2] = a[2] + (b[2] - a[2]) * t;
}

// ---- 3x3 ----

void QelvMatrix3_ConstructorFromMatrix(float* out3, const float* m4) {
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 3; ++r) out3[c * 3 + r] = m4[c * 4 + r];
    }
}

void QelvMatrix3_Inverse(float* out, const float* m) {
    // Element (row r, column c) is m[c * 3 + r].
    float a = m[0], b = m[3], c = m[6];
    float d = m[1], e = m[4], f = m[7];
    float g = m[2], h = m[5], i = m[8];
    // Cofactors of the first row, used both for the determinant by expansion along that row and as
    // the first column of the inverse.
    float A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    float det = a * A + b * B + c * C;
    float inv = 1.0f / det;
    float r[9];
    // Inverse (row, column) = cofactor (column, row) / det.
    r[0] = A * inv;
    r[1] = B * inv;
    r[2] = C * inv;
    r[3] = -(b * i - c * h) * inv;
    r[4] = (a * i - c * g) * inv;
    r[5] = -(a * h - b * g) * inv;
    r[6] = (b * f - c * e) * inv;
    r[7] = -(a * f - c * d) * inv;
    r[8] = (a * e - b * d) * inv;
    // Results are built in r and copied at the end, so out may be m.
    std::memcpy(out, r, sizeof(r));
}

void QelvMatrix3_Transpose(float* out, const float* m) {
    float r[9];
    for (int c = 0; c < 3; ++c) {
        for (int row = 0; row < 3; ++row) r[row * 3 + c] = m[c * 3 + row];
    }
    std::memcpy(out, r, sizeof(r));
}

void QelvMatrix_TransformVec3(const float* m3, const float* v, float* out) {
    float x = m3[0] * v[0] + m3[3] * v[1] + m3[6] * v[2];
    float y = m3[1] * v[0] + m3[4] * v[1] + m3[7] * v[2];
    float z = m3[2] * v[0] + m3[5] * v[1] + m3[8] * v[2];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

// ---- 4x4 builders ----

float* QelvMatrix_Identity(float* out) {
    std::memcpy(out, g_sMatIdentity, sizeof(g_sMatIdentity));
    return out;
}

float* QelvMatrix_Translate(float* out, float x, float y, float z) {
    QelvMatrix_Identity(out);
    out[12] = x;
    out[13] = y;
    out[14] = z;
    return out;
}

float* QelvMatrix_Scale(float* out, float x, float y, float z) {
    QelvMatrix_Identity(out);
    out[0] = x;
    out[5] = y;
    out[10] = z;
    return out;
}

float* QelvMatrixRotateX(float* out, float degrees) {
    double a = degrees * kDegToRad;
    float c = static_cast<float>(std::cos(a)), s = static_cast<float>(std::sin(a));
    QelvMatrix_Identity(out);
    // With column vectors a positive angle turns +y toward +z: at 90 degrees column 1 becomes (0,
    // 0, 1).
    out[5] = c;
    out[6] = s;
    out[9] = -s;
    out[10] = c;
    return out;
}

float* QelvMatrix_RotateY(float* out, float degrees) {
    double a = degrees * kDegToRad;
    float c = static_cast<float>(std::cos(a)), s = static_cast<float>(std::sin(a));
    QelvMatrix_Identity(out);
    out[0] = c;
    out[2] = -s;
    out[8] = s;
    out[10] = c;
    return out;
}

float* QelvMatrixRotateZ(float* out, float degrees) {
    double a = degrees * kDegToRad;
    float c = static_cast<float>(std::cos(a)), s = static_cast<float>(std::sin(a));
    QelvMatrix_Identity(out);
    out[0] = c;
    out[1] = s;
    out[4] = -s;
    out[5] = c;
    return out;
}

float* QelvMatrix_RotateXYZ(float* out, float x, float y, float z) {
    float rx[16], ry[16], rz[16];
    QelvMatrixRotateX(rx, x);
    QelvMatrix_RotateY(ry, y);
    QelvMatrixRotateZ(rz, z);
    // ry x rx first, then rz times that product in place; this relies on QelvMatrix_Multiply
    // reading both inputs whole before writing.
    QelvMatrix_Multiply(out, ry, rx);
    return QelvMatrix_Multiply(out, rz, out);
}

float* QeLvMatrix_RotateAngelAxis(float* out, float degrees, float x, float y, float z) {
    double a = degrees * kDegToRad;
    float c = static_cast<float>(std::cos(a)), s = static_cast<float>(std::sin(a));
    float axis[3] = {x, y, z};
    // The axis is normalised here, so any length works: a 90 degree turn about (0, 0, 5) matches
    // QelvMatrixRotateZ(90).
    QelvVec3_Normalize(axis, axis);
    x = axis[0];
    y = axis[1];
    z = axis[2];
    float t = 1.0f - c;
    // c I + s [axis]x + (1 - c) axis axis^T, column by column.
    out[0] = c + t * x * x;
    out[1] = s * z + t * x * y;
    out[2] = -s * y + t * x * z;
    out[3] = 0.0f;
    out[4] = -s * z + t * x * y;
    out[5] = c + t * y * y;
    out[6] = s * x + t * y * z;
    out[7] = 0.0f;
    out[8] = s * y + t * x * z;
    out[9] = -s * x + t * y * z;
    out[10] = c + t * z * z;
    out[11] = 0.0f;
    out[12] = 0.0f;
    out[13] = 0.0f;
    out[14] = 0.0f;
    out[15] = 1.0f;
    return out;
}

float* QelvMatrix_Perspective(float* out, float fov, float aspect, float nearPlane, float farPlane) {
    // The usual perspective matrix with every element divided by far, so that
    // w = -z / far and depth runs from 0 (near) to 1 (far).
    float f = static_cast<float>(1.0 / std::tan(fov / 2.0));
    float ratio = nearPlane / farPlane;
    QelvMatrix_Identity(out);
    out[0] = f / farPlane;
    out[5] = out[0] * aspect;
    // With near 1 and far 100: ratio = 0.01 and out[10] = out[14] = 0.01 / -0.99. A point at z =
    // -1 gets z' = 0 and w = 0.01, depth 0; at z = -100, z' = 1 and w = 1, depth 1.
    out[10] = (1.0f / farPlane) / (ratio - 1.0f);
    out[11] = -1.0f / farPlane;
    out[14] = ratio / (ratio - 1.0f);
    out[15] = 0.0f;
    return out;
}

float* QelvMatrix_Orthographic(float* out, float left, float right, float bottom, float top, float nearPlane,
                               float farPlane) {
    QelvMatrix_Identity(out);
    out[0] = 2.0f / (right - left);
    out[12] = -(right + left) / (right - left);
    out[5] = 2.0f / (top - bottom);
    out[13] = -(top + bottom) / (top - bottom);
    // z maps +near to -1 and +far to +1: with near 1 and far 3, out[10] = 1 and out[14] = -2, so z
    // = 1 gives -1 and z = 3 gives 1.
    out[10] = 2.0f / (farPlane - nearPlane);
    out[14] = -(farPlane + nearPlane) / (farPlane - nearPlane);
    return out;
}

float* QelvMatrix_LookUp(float* out, const float* direction, const float* up) {
    float z[3], y[3], x[3];
    float back[3] = {-direction[0], -direction[1], -direction[2]};
    QelvVec3_Normalize(z, back);
    float d = QelvVec3_DotProduct(z, up);
    // Removing the part of up along z leaves its component perpendicular to the view, so up need
    // not be exactly perpendicular or of unit length.
    float upOrtho[3] = {up[0] - d * z[0], up[1] - d * z[1], up[2] - d * z[2]};
    QelvVec3_Normalize(y, upOrtho);
    // x = y cross z completes a right-handed basis.
    QelvVec3_CrossProduct(x, y, z);
    // The three axes are the rows of the rotation.
    out[0] = x[0];
    out[4] = x[1];
    out[8] = x[2];
    out[1] = y[0];
    out[5] = y[1];
    out[9] = y[2];
    out[2] = z[0];
    out[6] = z[1];
    out[10] = z[2];
    out[3] = out[7] = out[11] = 0.0f;
    out[12] = out[13] = out[14] = 0.0f;
    out[15] = 1.0f;
    return out;
}

float* QelvMatrix_LookAtRH(float* out, const float* eye, const float* target, const float* up) {
    float direction[3];
    QelvVec3_Subtract(direction, target, eye);
    float rotation[16], translation[16];
    QelvMatrix_LookUp(rotation, direction, up);
    // The translation moves the eye to the origin and acts first, since the product is rotation x
    // translation.
    QelvMatrix_Translate(translation, -eye[0], -eye[1], -eye[2]);
    return QelvMatrix_Multiply(out, rotation, translation);
}

float* QelvMatrix_CreateReflectionMatrix(const float* point, const float* normal, float* out) {
    float n[3];
    QelvVec3_Normalize(n, normal);
    const float up[3] = {0.0f, 1.0f, 0.0f};
    // Angle between +y and the normal; the clamp keeps acos inside its domain.
    double angle = std::acos(static_cast<double>(QelvMath_ClampFloat(QelvVec3_DotProduct(up, n), -1.0f, 1.0f)));
    float axis[3];
    QelvVec3_CrossProduct(axis, up, n);
    // A normal along the y axis (up or straight down) gives no cross product;
    // any horizontal axis then turns up into it, so take z.
    if (axis[0] == 0.0f && axis[1] == 0.0f && axis[2] == 0.0f) QelvVec3_Set(axis, 0.0f, 0.0f, 1.0f);
    float degrees = static_cast<float>(angle / kDegToRad);
    float t[16], r[16], s[16], rInv[16], tInv[16];
    QelvMatrix_Translate(t, point[0], point[1], point[2]);
    QeLvMatrix_RotateAngelAxis(r, degrees, axis[0], axis[1], axis[2]);
    QelvMatrix_Scale(s, 1.0f, -1.0f, 1.0f);
    QeLvMatrix_RotateAngelAxis(rInv, -degrees, axis[0], axis[1], axis[2]);
    QelvMatrix_Translate(tInv, -point[0], -point[1], -point[2]);
    // Read right to left: move point to the origin, rotate by -angle so the normal lies along +y,
    // flip y to mirror in the xz plane, then rotate and move back.
    float m[16];
    QelvMatrix_Multiply(m, t, r);
    QelvMatrix_Multiply(m, m, s);
    QelvMatrix_Multiply(m, m, rInv);
    QelvMatrix_Multiply(out, m, tInv);
    return out;
}

float* QelvMatrix_GetRotation(float* out, const float* from, const float* to) {
    float f[3], t[3];
    QelvVec3_Normalize(f, from);
    QelvVec3_Normalize(t, to);
    // Rounding may push the dot product of unit vectors past 1.
    double angle = std::acos(static_cast<double>(QelvMath_ClampFloat(QelvVec3_DotProduct(t, f), -1.0f, 1.0f)));
    if (std::fabs(angle) < 0.01) return QelvMatrix_Identity(out);
    float axis[3];
    // The axis is to x from and the angle is negated below; a negative turn about to x from is a
    // positive turn about from x to, which carries from onto to.
    QelvVec3_CrossProduct(axis, t, f);
    // Opposite directions have no cross product: any axis perpendicular to
    // from makes the half turn.
    if (length3(axis) == 0.0f) QelvMatrix_GetPerpendicularVector(axis, f);
    return QeLvMatrix_RotateAngelAxis(out, static_cast<float>(-angle / kDegToRad), axis[0], axis[1], axis[2]);
}

// ---- 4x4 operations ----

float* QelvMatrix_Multiply(float* out, const float* a, const float* b) {
    // Element out[c*4 + r] is row r of a dotted with column c of b, so columns of a step by 4.
    const float a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3];
    const float a4 = a[4], a5 = a[5], a6 = a[6], a7 = a[7];
    const float a8 = a[8], a9 = a[9], a10 = a[10], a11 = a[11];
    const float a12 = a[12], a13 = a[13], a14 = a[14], a15 = a[15];
    const float b0 = b[0], b1 = b[1], b2 = b[2], b3 = b[3];
    const float b4 = b[4], b5 = b[5], b6 = b[6], b7 = b[7];
    const float b8 = b[8], b9 = b[9], b10 = b[10], b11 = b[11];
    const float b12 = b[12], b13 = b[13], b14 = b[14], b15 = b[15];
    out[0] = a0 * b0 + a4 * b1 + a8 * b2 + a12 * b3;
    out[1] = a1 * b0 + a5 * b1 + a9 * b2 + a13 * b3;
    out[2] = a2 * b0 + a6 * b1 + a10 * b2 + a14 * b3;
    out[3] = a3 * b0 + a7 * b1 + a11 * b2 + a15 * b3;
    out[4] = a0 * b4 + a4 * b5 + a8 * b6 + a12 * b7;
    out[5] = a1 * b4 + a5 * b5 + a9 * b6 + a13 * b7;
    out[6] = a2 * b4 + a6 * b5 + a10 * b6 + a14 * b7;
    out[7] = a3 * b4 + a7 * b5 + a11 * b6 + a15 * b7;
    out[8] = a0 * b8 + a4 * b9 + a8 * b10 + a12 * b11;
    out[9] = a1 * b8 + a5 * b9 + a9 * b10 + a13 * b11;
    out[10] = a2 * b8 + a6 * b9 + a10 * b10 + a14 * b11;
    out[11] = a3 * b8 + a7 * b9 + a11 * b10 + a15 * b11;
    out[12] = a0 * b12 + a4 * b13 + a8 * b14 + a12 * b15;
    out[13] = a1 * b12 + a5 * b13 + a9 * b14 + a13 * b15;
    out[14] = a2 * b12 + a6 * b13 + a10 * b14 + a14 * b15;
    out[15] = a3 * b12 + a7 * b13 + a11 * b14 + a15 * b15;
    return out;
}

void QelvMatrix_Transpose(float* m) {
    for (int r = 0; r < 4; ++r) {
        for (int c = r + 1; c < 4; ++c) {
            float t = m[c * 4 + r];
            m[c * 4 + r] = m[r * 4 + c];
            m[r * 4 + c] = t;
        }
    }
}

void QelvMatrix_TransformVec4(const float* m, const float* v, float* out) {
    float x = v[0], y = v[1], z = v[2], w = v[3];
    for (int r = 0; r < 4; ++r) out[r] = m[r] * x + m[4 + r] * y + m[8 + r] * z + m[12 + r] * w;
}

void QelvMatrix_TransformVec4Raw(const float* m, const float* v, float* out) {
    float x = v[0], y = v[1], z = v[2], w = v[3];
    for (int i = 0; i < 4; ++i) out[i] = m[4 * i] * x + m[4 * i + 1] * y + m[4 * i + 2] * z + m[4 * i + 3] * w;
}

float QelvMatrix_TransformHomoVec3(const float* m, const float* v, float* out, float w) {
    float p[4] = {v[0], v[1], v[2], w};
    float r[4];
    QelvMatrix_TransformVec4(m, p, r);
    // A result with W = 0, such as a point on the camera plane under a perspective matrix, divides
    // by zero.
    out[0] = r[0] / r[3];
    out[1] = r[1] / r[3];
    out[2] = r[2] / r[3];
    return r[2] / r[3];
}

// The unnamed float parameter is ignored and w is always 1. Each point is copied to a local first,
// so in and out may be one buffer sharing the stride.
void QelvMatrix_TransformHomoVec3Array(const float* m, const void* in, void* out, float, int count, int stride) {
    const uint8_t* src = static_cast<const uint8_t*>(in);
    uint8_t* dst = static_cast<uint8_t*>(out);
    for (int i = 0; i < count; ++i) {
        float p[3];
        std::memcpy(p, src + static_cast<ptrdiff_t>(i) * stride, sizeof(p));
        float r[3];
        QelvMatrix_TransformHomoVec3(m, p, r, 1.0f);
        std::memcpy(dst + static_cast<ptrdiff_t>(i) * stride, r, sizeof(r));
    }
}

void QelvMatrix_TransformVec3Array(const float* m, const void* in, void* out, float w, int count, int stride) {
    const uint8_t* src = static_cast<const uint8_t*>(in);
    uint8_t* dst = static_cast<uint8_t*>(out);
    for (int i = 0; i < count; ++i) {
        float p[4];
        // Only the first three floats of each record are read and written. w = 0 moves directions
        // without translation, w = 1 moves points.
        std::memcpy(p, src + static_cast<ptrdiff_t>(i) * stride, 3 * sizeof(float));
        p[3] = w;
        float r[4];
        QelvMatrix_TransformVec4(m, p, r);
        std::memcpy(dst + static_cast<ptrdiff_t>(i) * stride, r, 3 * sizeof(float));
    }
}

float* QelvMatrix_Inverse(float* out, const float* m) {
    // Determinant of the upper-left 3x3, its positive and negative products
    // summed apart so that a determinant lost in rounding counts as zero.
    double pos = 0.0, neg = 0.0, t;
    t = static_cast<double>(m[0]) * m[5] * m[10];
    (t >= 0.0 ? pos : neg) += t;
    t = static_cast<double>(m[4]) * m[9] * m[2];
    (t >= 0.0 ? pos : neg) += t;
    t = static_cast<double>(m[8]) * m[1] * m[6];
    (t >= 0.0 ? pos : neg) += t;
    t = -static_cast<double>(m[8]) * m[5] * m[2];
    (t >= 0.0 ? pos : neg) += t;
    t = -static_cast<double>(m[4]) * m[1] * m[10];
    (t >= 0.0 ? pos : neg) += t;
    t = -static_cast<double>(m[0]) * m[9] * m[6];
    (t >= 0.0 ? pos : neg) += t;
    double det = pos + neg;
    // pos - neg is the sum of the terms' magnitudes; a determinant below 1e-15 of that is
    // cancellation noise. The identity gives pos = 1, neg = 0 and passes.
    if (det == 0.0 || std::fabs(det / (pos - neg)) < 1e-15) return nullptr;

    float inv = static_cast<float>(1.0 / det);
    float r[16];
    // Adjugate of the upper-left 3x3 over its determinant; the bottom row of m is never read and
    // the result takes it as (0, 0, 0, 1).
    r[0] = (m[5] * m[10] - m[9] * m[6]) * inv;
    r[1] = -(m[1] * m[10] - m[9] * m[2]) * inv;
    r[2] = (m[1] * m[6] - m[5] * m[2]) * inv;
    r[4] = -(m[4] * m[10] - m[8] * m[6]) * inv;
    r[5] = (m[0] * m[10] - m[8] * m[2]) * inv;
    r[6] = -(m[0] * m[6] - m[4] * m[2]) * inv;
    r[8] = (m[4] * m[9] - m[8] * m[5]) * inv;
    r[9] = -(m[0] * m[9] - m[8] * m[1]) * inv;
    r[10] = (m[0] * m[5] - m[4] * m[1]) * inv;
    r[3] = r[7] = r[11] = 0.0f;
    r[15] = 1.0f;
    float tx = m[12], ty = m[13], tz = m[14];
    // The inverse translation is -(R^-1 t): for QelvMatrix_Translate(2, 3, 4) it gives (-2, -3,
    // -4).
    r[12] = -(tx * r[0] + ty * r[4] + tz * r[8]);
    r[13] = -(tx * r[1] + ty * r[5] + tz * r[9]);
    r[14] = -(tx * r[2] + ty * r[6] + tz * r[10]);
    std::memcpy(out, r, sizeof(r));
    return out;
}

float* QelvMatrix_InverseEx(float* out, const float* m) {
    float r[16];
    for (int i = 0; i < 4; ++i) {
        // Rebuilt for each column because QelvMath_LinearEqSolve overwrites the rows. Row j pairs
        // the constant of e_i with m[4j..4j+3], column j of m, so the system is transpose(m) x =
        // e_i.
        float storage[4][5];
        float* rows[4];
        for (int j = 0; j < 4; ++j) {
            storage[j][0] = g_sMatIdentity[4 * j + i];
            for (int k = 0; k < 4; ++k) storage[j][k + 1] = m[4 * j + k];
            rows[j] = storage[j];
        }
        float solution[4];
        QelvMath_LinearEqSolve(solution, rows, 4);
        // The solution of transpose(m) x = e_i is row i of the inverse, hence the stride of 4 when
        // storing it.
        for (int k = 0; k < 4; ++k) r[i + 4 * k] = solution[k];
    }
    std::memcpy(out, r, sizeof(r));
    return out;
}

void QelvMatrix_GetPerpendicularVector(float* out, const float* v) {
    // (y, -x, 0) has dot product xy - yx = 0 with v; for a vector along z that would be zero, so
    // (1, 0, 0) is used. The result is not normalised.
    if (v[0] == 0.0f && v[1] == 0.0f) {
        QelvVec3_Set(out, 1.0f, 0.0f, 0.0f);
    } else {
        float x = v[1], y = -v[0];
        QelvVec3_Set(out, x, y, 0.0f);
    }
}

void QelvMatrix_ToEulerAnglesXYZ(const float* m, float* out) {
    // For Rz x Ry x Rx, element m[2] (row 2, column 0) is -sin y.
    double y = -std::asin(static_cast<double>(m[2]));
    double x, z;
    // Written as !(y < pi/2) so NaN from asin also lands here. At gimbal lock x and z cannot be
    // told apart, so z is 0 and x comes from column 1.
    if (!(y < kPi / 2.0)) {
        z = 0.0;
        x = -std::atan2(m[4], m[5]);
    } else if (y > -kPi / 2.0) {
        x = std::atan2(m[6], m[10]);
        z = std::atan2(m[1], m[0]);
    } else {
        z = 0.0;
        x = std::atan2(m[4], m[5]);
    }
    out[0] = static_cast<float>(x);
    out[1] = static_cast<float>(y);
    out[2] = static_cast<float>(z);
}

void QelvMatrixPrint(const float* m) {
    QelvSystem_Printf("\n");
    // Elements m[r], m[r+4], m[r+8], m[r+12] form row r of the column-major matrix, so the rows
    // print as on paper, one decimal each.
    for (int r = 0; r < 4; ++r) {
        QelvSystem_Printf("%.1f\t%.1f\t%.1f\t%.1f\t\n", static_cast<double>(m[r]), static_cast<double>(m[r + 4]),
                          static_cast<double>(m[r + 8]), static_cast<double>(m[r + 12]));
    }
    QelvSystem_Printf("\n");
}

int GetTranslationFromMatrix(const float* m, float* out) {
    if (!m || !out) return 0;
    QelvVec3_Set(out, m[12], m[13], m[14]);
    return 1;
}

int GetTranslationMatrixFromMatrix(const float* m, float* out) {
    if (!m || !out) return 0;
    float x = m[12], y = m[13], z = m[14];
    QelvMatrix_Translate(out, x, y, z);
    return 1;
}

int GetScaleFromMatrix(const float* m, float* out) {
    if (!m || !out) return 0;
    // Scale is the length of each of the first three columns; lengths are never negative, so a
    // mirrored axis shows as positive scale.
    float sx = length3(m), sy = length3(m + 4), sz = length3(m + 8);
    QelvVec3_Set(out, sx, sy, sz);
    return 1;
}

int GetScaleMatrixFromMatrix(const float* m, float* out) {
    if (!m || !out) return 0;
    float s[3];
    GetScaleFromMatrix(m, s);
    QelvMatrix_Scale(out, s[0], s[1], s[2]);
    return 1;
}

int GetRotationMatrixFromMatrix(const float* m, float* out) {
    if (!m || !out) return 0;
    float r[16];
    std::memcpy(r, m, sizeof(r));
    for (int c = 0; c < 3; ++c) {
        float len = length3(m + 4 * c);
        r[4 * c + 0] /= len;
        r[4 * c + 1] /= len;
        r[4 * c + 2] /= len;
    }
    r[3] = r[7] = r[11] = 0.0f;
    r[12] = r[13] = r[14] = 0.0f;
    r[15] = 1.0f;
    std::memcpy(out, r, sizeof(r));
    return 1;
}

int GetRotationXYZFromRotationMatrix(const float* m, float* first, float* second) {
    if (!m || !first || !second) return 0;
    double s1[3], s2[3];
    // Away from gimbal lock y has two solutions, y1 and pi - y1, with the same sine; dividing by
    // cos y, whose sign differs between them, gives each its matching x and z.
    if (m[2] != 1.0f && m[2] != -1.0f) {
        double y1 = -std::asin(static_cast<double>(m[2]));
        double y2 = kPi - y1;
        double c1 = std::cos(y1), c2 = std::cos(y2);
        s1[0] = std::atan2(m[6] / c1, m[10] / c1);
        s1[1] = y1;
        s1[2] = std::atan2(m[1] / c1, m[0] / c1);
        s2[0] = std::atan2(m[6] / c2, m[10] / c2);
        s2[1] = y2;
        s2[2] = std::atan2(m[1] / c2, m[0] / c2);
    } else if (m[2] == -1.0f) {
        s1[0] = std::atan2(m[4], m[8]);
        s1[1] = kPi / 2.0;
        s1[2] = 0.0;
        std::memcpy(s2, s1, sizeof(s1));
    } else {
        s1[0] = std::atan2(-m[4], -m[8]);
        s1[1] = -kPi / 2.0;
        s1[2] = 0.0;
        std::memcpy(s2, s1, sizeof(s1));
    }
    double sum1 = 0.0, sum2 = 0.0;
    for (int i = 0; i < 3; ++i) {
        sum1 += s1[i] * s1[i];
        sum2 += s2[i] * s2[i];
        first[i] = static_cast<float>(s1[i] * 180.0 / kPi);
        second[i] = static_cast<float>(s2[i] * 180.0 / kPi);
    }
    // The solution with the smaller sum of squared angles wins. For the identity first is (0, 0,
    // 0) and, since 0 / cos(pi) is -0, second is (-180, 180, -180); the answer is 1.
    return sum1 < sum2 ? 1 : 2;
}

int GetRotationXYZFromTransformMatrix(const float* m, float* first, float* second) {
    if (!m || !first || !second) return 0;
    float r[16];
    // Scale and translation are stripped first so the angle formulas see a pure rotation.
    GetRotationMatrixFromMatrix(m, r);
    return GetRotationXYZFromRotationMatrix(r, first, second);
}

// ---- geometry ----

void QelvMath_LinearEqSolve(float* result, float** rows, int n) {
    if (n <= 0) return;
    // Base case: the row {6, 2} means 2 x = 6 and gives 3.
    if (n == 1) {
        result[0] = rows[0][0] / rows[0][1];
        return;
    }
    // Pivot: the last row whose coefficient of unknown n is not 0. When every
    // row has 0 there, the system is singular and row n-1 is used as it is;
    // the division below then gives infinities, as the rest of the math does.
    int pivot = n - 1;
    for (int i = n - 1; i >= 0; --i) {
        if (rows[i][n] != 0.0f) {
            pivot = i;
            break;
        }
    }
    if (pivot != n - 1) {
        for (int k = 0; k <= n; ++k) {
            float t = rows[pivot][k];
            rows[pivot][k] = rows[n - 1][k];
            rows[n - 1][k] = t;
        }
    }
    // Eliminates unknown n from rows 0 to n-2. Column n of those rows is left as is, since the
    // recursive call reads only columns 0 to n-1.
    float* last = rows[n - 1];
    for (int i = 0; i < n - 1; ++i) {
        float factor = rows[i][n] / last[n];
        for (int k = 0; k < n; ++k) rows[i][k] -= factor * last[k];
    }
    QelvMath_LinearEqSolve(result, rows, n - 1);
    float sum = last[0];
    // Back-substitution in the pivot row: the constant minus the known terms, over its own
    // coefficient.
    for (int k = 1; k < n; ++k) sum -= last[k] * result[k - 1];
    result[n - 1] = sum / last[n];
}

void QelvMath_CalcIntersectionLinePlane(float* out, const float* plane, const float* p0, const float* p1) {
    float d[3];
    QelvVec3_Subtract(d, p1, p0);
    // t runs along p0 + t (p1 - p0), 0 at p0 and 1 at p1. For plane y = 0, p0 = (0, 2, 0) and p1 =
    // (0, 1, 0): t = -2 / -1 = 2, the origin. A line parallel to the plane divides by zero.
    float t = -(QelvVec3_DotProduct(plane, p0) + plane[3]) / QelvVec3_DotProduct(plane, d);
    float x = p0[0] + t * d[0], y = p0[1] + t * d[1], z = p0[2] + t * d[2];
    QelvVec3_Set(out, x, y, z);
}

int QelvMath_CalculateInfinitePlane(void* out, int stride, const float* plane, const float* inverseViewProjection,
                                    const float* eye, float farPlane) {
    const float a = plane[0], b = plane[1], c = plane[2], d = plane[3];
    // side(q) = q.n + d |n|^2; its sign tells the side of the plane, and it equals the plane
    // equation when the normal has unit length.
    auto side = [&](const float* q) { return (q[0] + a * d) * a + (q[1] + b * d) * b + (q[2] + c * d) * c; };
    if (side(eye) < 0.0f) return 0;

    const float* m = inverseViewProjection;
    static const float kCorners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    float w[5][3];
    for (int k = 0; k < 4; ++k) {
        float u = kCorners[k][0], v = kCorners[k][1];
        for (int axis = 0; axis < 3; ++axis) {
            // Each corner is the xyz of inverseViewProjection x (u, v, 1, 1), with no divide by w,
            // scaled by farPlane.
            w[k][axis] = (u * m[axis] + v * m[4 + axis] + m[8 + axis] + m[12 + axis]) * farPlane;
        }
    }
    // Corner 4 repeats corner 0 so that k running from 4 down to 0 visits all four edges, the
    // first being corner 0 to corner 3.
    std::memcpy(w[4], w[0], sizeof(w[0]));

    uint8_t* dst = static_cast<uint8_t*>(out);
    int count = 0;
    auto emit = [&](const float* p0, const float* p1) {
        float point[3];
        QelvMath_CalcIntersectionLinePlane(point, plane, p0, p1);
        std::memcpy(dst + static_cast<ptrdiff_t>(count) * stride, point, sizeof(point));
        ++count;
    };
    bool clip = false;
    // clip is true while the previous corner was on the eye's side. Crossing beyond the plane
    // emits the edge's hit, each corner beyond emits its ray's hit from the eye, and crossing back
    // emits the edge's hit. Corner 0 is corner 4 again, so its ray is skipped at k = 0.
    for (int k = 4; k >= 0; --k) {
        if (side(w[k]) < 0.0f) {
            // This corner's ray meets the plane.
            if (clip) {
                clip = false;
                emit(w[k + 1], w[k]);
            }
            if (k == 0) break;
            emit(eye, w[k]);
        } else if (!clip) {
            if (k != 4) emit(w[k + 1], w[k]);
            clip = true;
        }
    }
    return count;
}

}  // extern "C"

// The engine's math: scalar helpers, matrices, quaternions, random numbers
// and float animations, on the cases that callers depend on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "QelvFloatAnimation.h"
#include "QelvMath.h"
#include "QelvQuaternion.h"
#include "QelvRandom.h"

namespace {

// Checks the engine's scalar helpers, 4x4 float matrices, quaternions, random numbers and
// keyframed float animations against the C library or against hand-worked cases. Most tests are
// tables of cases run in a loop, and each case streams its own label so a failure names it.
// Matrices are plain 16-float arrays, and transformPoint passes a point with w = 1 through
// QelvMatrix_TransformVec4 so that results read as positions. The animation fixture builds a key
// sequence and an animation that writes into a fixture-owned array, and every animation test must
// call prepare before calling Animate.
const float kPi = static_cast<float>(QELV_PI);

// Compares all 16 elements separately, so a failure reports which element differs; a tolerance of
// 0 demands bit-equal results.
void expectMatrixNear(const float* expected, const float* actual, float tolerance) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(expected[i], actual[i], tolerance) << "element " << i;
}

// The point gets w = 1 so that the matrix's translation applies; out gets four floats, and
// projection tests divide by out[3] themselves.
void transformPoint(const float* m, float x, float y, float z, float* out) {
    const float p[4] = {x, y, z, 1.0f};
    QelvMatrix_TransformVec4(m, p, out);
}

// ---- scalars ----

struct ScalarCase {
    const char* name;
    // One signature for every one-argument helper, so arc tangent, arc sine, arc cosine, square
    // root and sign cases can share the table.
    float (*fn)(float);
    float x;
    float expected;
    // Zero for results that must be exact, as with sqrt 1, sqrt 0 and the sign cases.
    float tolerance;
};

TEST(QelvMathScalar, InverseTrigonometryMatchesTheLibraryOnBothSigns) {
    // The approximations are held to 2e-4 of the library. The table also pins the edge cases: a
    // negative argument to Qelv_Sqrt yields 0, not NaN, and Qelv_Sign returns 0 for 5e-8, so
    // values that small count as zero.
    const ScalarCase cases[] = {
        {"atan 0", Qelv_ArcTan, 0.0f, 0.0f, 1e-6f},
        {"atan 0.2", Qelv_ArcTan, 0.2f, std::atan(0.2f), 2e-4f},
        {"atan 0.5", Qelv_ArcTan, 0.5f, std::atan(0.5f), 2e-4f},
        {"atan 1", Qelv_ArcTan, 1.0f, kPi / 4, 2e-4f},
        {"atan 2", Qelv_ArcTan, 2.0f, std::atan(2.0f), 2e-4f},
        {"atan 100", Qelv_ArcTan, 100.0f, std::atan(100.0f), 2e-4f},
        // Negative arguments once fell outside the range entirely (-2 gave
        // about -5.7).
        {"atan -0.5", Qelv_ArcTan, -0.5f, std::atan(-0.5f), 2e-4f},
        {"atan -2", Qelv_ArcTan, -2.0f, std::atan(-2.0f), 2e-4f},
        {"atan -100", Qelv_ArcTan, -100.0f, std::atan(-100.0f), 2e-4f},
        {"asin 0.5", Qelv_ArcSin, 0.5f, std::asin(0.5f), 2e-4f},
        {"asin -0.5", Qelv_ArcSin, -0.5f, std::asin(-0.5f), 2e-4f},
        {"asin -0.9", Qelv_ArcSin, -0.9f, std::asin(-0.9f), 2e-4f},
        {"asin 1", Qelv_ArcSin, 1.0f, kPi / 2, 2e-4f},
        {"asin -1", Qelv_ArcSin, -1.0f, -kPi / 2, 2e-4f},
        {"acos 0.5", Qelv_ArcCos, 0.5f, std::acos(0.5f), 2e-4f},
        {"acos 0.9", Qelv_ArcCos, 0.9f, std::acos(0.9f), 2e-4f},
        {"acos -0.5", Qelv_ArcCos, -0.5f, std::acos(-0.5f), 2e-4f},
        {"acos -0.9", Qelv_ArcCos, -0.9f, std::acos(-0.9f), 2e-4f},
        {"acos -1", Qelv_ArcCos, -1.0f, kPi, 2e-4f},
        {"acos 1", Qelv_ArcCos, 1.0f, 0.0f, 2e-4f},
        {"acos +0", Qelv_ArcCos, 0.0f, kPi / 2, 1e-6f},
        {"acos -0", Qelv_ArcCos, -0.0f, kPi / 2, 1e-6f},
        {"sqrt 2", Qelv_Sqrt, 2.0f, std::sqrt(2.0f), 1e-5f},
        {"sqrt 1", Qelv_Sqrt, 1.0f, 1.0f, 0.0f},
        {"sqrt 0.25", Qelv_Sqrt, 0.25f, 0.5f, 1e-5f},
        {"sqrt 0", Qelv_Sqrt, 0.0f, 0.0f, 0.0f},
        {"sqrt -4", Qelv_Sqrt, -4.0f, 0.0f, 0.0f},
        // Float steps never fall to 1e-6 here; the iteration still ends.
        {"sqrt 1e12", Qelv_Sqrt, 1e12f, 1e6f, 1.0f},
        {"sqrt 3e37", Qelv_Sqrt, 3e37f, std::sqrt(3e37f), 1e13f},
        {"sign 0.5", Qelv_Sign, 0.5f, 1.0f, 0.0f},
        {"sign -0.5", Qelv_Sign, -0.5f, -1.0f, 0.0f},
        {"sign 5e-8", Qelv_Sign, 5e-8f, 0.0f, 0.0f},
    };
    for (const ScalarCase& c : cases) EXPECT_NEAR(c.fn(c.x), c.expected, c.tolerance) << c.name;
}

// Qelv_ArcTan2 takes x first and y second, the reverse of std::atan2's argument order.
TEST(QelvMathScalar, ArcTan2CoversTheFullTurn) {
    struct Case {
        float x, y, expected;
    };
    // Results in the lower half-plane come back shifted into [pi, 2pi): (1, -1) gives 7pi/4, not
    // -pi/4, and the last case adds 2pi to std::atan2 for the same reason.
    const Case cases[] = {
        {1, 1, kPi / 4},
        {-1, 1, 3 * kPi / 4},
        {-1, -1, 5 * kPi / 4},
        {1, -1, 7 * kPi / 4},
        {1, 0, 0},
        {-1, 0, kPi},
        {0, 1, kPi / 2},
        {0, -1, -kPi / 2},
        {0, 0, 0},
        {2, 0.5f, std::atan2(0.5f, 2.0f)},
        {-3, 0.2f, std::atan2(0.2f, -3.0f)},
        {0.1f, -4, std::atan2(-4.0f, 0.1f) + 2 * kPi},
    };
    for (const Case& c : cases) EXPECT_NEAR(Qelv_ArcTan2(c.x, c.y), c.expected, 2e-4f) << c.x << ", " << c.y;
}

// The bounds may come in either order: with (1, 0), 5 still clamps to 1 and -5 clamps to 0.
TEST(QelvMathScalar, ClampTakesTheSmallerBoundAsLower) {
    EXPECT_EQ(QelvMath_ClampFloat(5, 0, 1), 1);
    EXPECT_EQ(QelvMath_ClampFloat(5, 1, 0), 1);
    EXPECT_EQ(QelvMath_ClampFloat(-5, 1, 0), 0);
    EXPECT_EQ(QelvMath_ClampFloat(0.5f, 1, 0), 0.5f);
}

// ---- matrices ----

TEST(QelvMatrix, MultiplyMayWriteOverEitherInput) {
    // The translation element set by hand keeps the product from being a pure rotation. Each
    // product written over one of its own inputs must equal, bit for bit, the same product written
    // to a separate buffer.
    float m[16], t[16], r[16], separate[16];
    QelvMatrix_RotateXYZ(m, 10, 20, 30);
    m[12] = 1;
    QelvMatrix_Translate(t, 4, 5, 6);
    QelvMatrix_Multiply(separate, m, t);
    std::memcpy(r, m, sizeof(m));
    QelvMatrix_Multiply(r, r, t);
    expectMatrixNear(separate, r, 0);
    QelvMatrix_Multiply(separate, t, m);
    std::memcpy(r, m, sizeof(m));
    QelvMatrix_Multiply(r, t, r);
    expectMatrixNear(separate, r, 0);
}

// Multiply(ts, t, s) applies s first, then t: (1, 1, 1) scales to (2, 2, 2) and then moves by 1 in
// x to (3, 2, 2).
TEST(QelvMatrix, MultiplyAppliesTheRightOperandFirst) {
    float t[16], s[16], ts[16], p[4];
    QelvMatrix_Translate(t, 1, 0, 0);
    QelvMatrix_Scale(s, 2, 2, 2);
    QelvMatrix_Multiply(ts, t, s);
    transformPoint(ts, 1, 1, 1, p);
    EXPECT_FLOAT_EQ(p[0], 3);
    EXPECT_FLOAT_EQ(p[1], 2);
}

TEST(QelvMatrix, RotationsTurnCounterclockwiseInDegrees) {
    struct Case {
        const char* name;
        float* (*build)(float*, float);
        float degrees;
        float in[3];
        float out[3];
    };
    // Angles are in degrees. A positive angle turns x toward y about z, y toward z about x, and z
    // toward x about y; -90 about z takes y to x.
    const Case cases[] = {
        {"z 90", QelvMatrixRotateZ, 90, {1, 0, 0}, {0, 1, 0}},
        {"x 90", QelvMatrixRotateX, 90, {0, 1, 0}, {0, 0, 1}},
        {"y 90", QelvMatrix_RotateY, 90, {0, 0, 1}, {1, 0, 0}},
        {"z -90", QelvMatrixRotateZ, -90, {0, 1, 0}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        float m[16], p[4];
        // The builders return their output pointer, which other tests use to nest calls.
        c.build(m, c.degrees);
        transformPoint(m, c.in[0], c.in[1], c.in[2], p);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(p[i], c.out[i], 1e-6f) << c.name;
    }
}

TEST(QelvMatrix, RotateXYZAppliesXFirstAndMatchesTheAxisBuilders) {
    float xyz[16], x[16];
    QelvMatrix_RotateXYZ(xyz, 90, 0, 0);
    QelvMatrixRotateX(x, 90);
    // With only an x angle, RotateXYZ must reproduce the single-axis builder.
    expectMatrixNear(x, xyz, 1e-7f);

    float rx[16], ry[16], rz[16], chain[16];
    QelvMatrixRotateX(rx, 30);
    QelvMatrix_RotateY(ry, 40);
    QelvMatrixRotateZ(rz, 50);
    // The inner call returns chain, so the outer call writes over its own right operand; this is
    // safe only because Multiply allows aliasing. The result is rz x ry x rx, which applies x
    // first.
    QelvMatrix_Multiply(chain, rz, QelvMatrix_Multiply(chain, ry, rx));
    QelvMatrix_RotateXYZ(xyz, 30, 40, 50);
    expectMatrixNear(chain, xyz, 1e-6f);

    float axis[16];
    QeLvMatrix_RotateAngelAxis(axis, 90, 0, 0, 5);  // the axis is normalised
    // The axis (0, 0, 5) has length 5, and matching a plain 90 degree z turn shows it is scaled to
    // unit length.
    QelvMatrixRotateZ(rz, 90);
    expectMatrixNear(rz, axis, 1e-6f);
}

TEST(QelvMatrix, PerspectiveDepthRunsFromZeroAtNearToOneAtFar) {
    float m[16], p[4];
    // The arguments are a field of view of pi/2, an aspect of 1.5, near 1 and far 100. Depth is
    // checked as z/w after projection.
    QelvMatrix_Perspective(m, kPi / 2, 1.5f, 1, 100);
    transformPoint(m, 0, 0, -1, p);
    EXPECT_NEAR(p[2] / p[3], 0.0f, 1e-6f);
    transformPoint(m, 0, 0, -100, p);
    EXPECT_NEAR(p[2] / p[3], 1.0f, 1e-6f);
    transformPoint(m, 0, 0, -10, p);
    EXPECT_GT(p[2] / p[3], 0.0f);
    EXPECT_LT(p[2] / p[3], 1.0f);
    // fov spans the width: a point at 45 degrees to the right lands on the
    // right edge; the vertical scale is f x aspect.
    transformPoint(m, 10, 0, -10, p);
    EXPECT_NEAR(p[0] / p[3], 1.0f, 1e-5f);
    // The edge height at distance 10 is 10 / 1.5, because the vertical scale carries the aspect
    // factor.
    transformPoint(m, 0, 10 / 1.5f, -10, p);
    EXPECT_NEAR(p[1] / p[3], 1.0f, 1e-5f);
    // The w row is scaled: m[11] holds -1/far, not -1, and m[15] is exactly 0.
    EXPECT_FLOAT_EQ(m[11], -1.0f / 100);
    EXPECT_EQ(m[15], 0.0f);
}

TEST(QelvMatrix, OrthographicKeepsItsPositiveDepthScale) {
    float m[16];
    // The bounds are x 0..4, y 0..2 and z 1..3, giving m[0] = 2/4 = 0.5, m[12] = -(4+0)/4 = -1,
    // m[5] = 2/2 = 1, m[13] = -1, m[10] = 2/(3-1) = +1 and m[14] = -(3+1)/2 = -2.
    QelvMatrix_Orthographic(m, 0, 4, 0, 2, 1, 3);
    EXPECT_FLOAT_EQ(m[0], 0.5f);
    EXPECT_FLOAT_EQ(m[12], -1.0f);
    EXPECT_FLOAT_EQ(m[5], 1.0f);
    EXPECT_FLOAT_EQ(m[13], -1.0f);
    EXPECT_FLOAT_EQ(m[10], 1.0f);
    EXPECT_FLOAT_EQ(m[14], -2.0f);
}

TEST(QelvMatrix, AffineInverseDetectsSingularMatricesAndLeavesTheOutputAlone) {
    float m[16], out[16];
    QelvMatrix_Scale(m, 2, 0, 3);  // zero column
    // The 7s act as markers that show whether the failed call wrote anything.
    for (float& f : out) f = 7.0f;
    EXPECT_EQ(QelvMatrix_Inverse(out, m), nullptr);
    for (float f : out) EXPECT_EQ(f, 7.0f);

    float rotation[16], transposed[16];
    QelvMatrix_RotateXYZ(rotation, 15, 25, 35);
    std::memcpy(transposed, rotation, sizeof(rotation));
    QelvMatrix_Transpose(transposed);
    // For a pure rotation the inverse is the transpose, and on success Inverse returns its output
    // pointer.
    ASSERT_EQ(QelvMatrix_Inverse(out, rotation), out);
    expectMatrixNear(transposed, out, 1e-6f);

    float t[16], s[16], a[16], inv[16], product[16];
    QelvMatrix_Translate(t, 3, -2, 5);
    QelvMatrix_Scale(s, 2, 4, 0.5f);
    // Builds a = t x rotation x s, a full affine transform, using the same aliasing as the earlier
    // nested multiply.
    QelvMatrix_Multiply(a, t, QelvMatrix_Multiply(a, rotation, s));
    std::memcpy(inv, a, sizeof(a));
    ASSERT_EQ(QelvMatrix_Inverse(inv, inv), inv);  // in place
    expectMatrixNear(g_sMatIdentity, QelvMatrix_Multiply(product, a, inv), 1e-5f);
}

TEST(QelvMatrix, GeneralInverseHandlesProjections) {
    float p[16], inv[16], product[16];
    QelvMatrix_Perspective(p, 1.0f, 1.3f, 0.5f, 50.0f);
    // A projection's bottom row is not (0, 0, 0, 1), so the general InverseEx is used here; p x
    // inv must come back to the identity within 1e-4.
    QelvMatrix_InverseEx(inv, p);
    expectMatrixNear(g_sMatIdentity, QelvMatrix_Multiply(product, p, inv), 1e-4f);
}

TEST(QelvMatrix, LinearEquationsSolveWithRowSwaps) {
    // x + y = 3, 2x = 2 (no y in the last row: the pivot search swaps rows).
    float r0[3] = {3, 1, 1};
    float r1[3] = {2, 2, 0};
    // Each row holds its constant first and then the coefficients of x and y, so r0 reads 3 = x +
    // y. Solving gives x = 1 from 2x = 2, and then y = 2.
    float* rows[2] = {r0, r1};
    float result[2];
    QelvMath_LinearEqSolve(result, rows, 2);
    EXPECT_FLOAT_EQ(result[0], 1);
    EXPECT_FLOAT_EQ(result[1], 2);
}

TEST(QelvMatrix, GetRotationTurnsFromIntoTo) {
    float m[16], p[4];
    const float x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
    // GetRotation(out, from, to) takes the output first and returns it. A quarter turn from x to y
    // equals RotateZ(90).
    QelvMatrix_GetRotation(m, x, y);
    transformPoint(m, 1, 0, 0, p);
    EXPECT_NEAR(p[0], 0, 1e-6f);
    EXPECT_NEAR(p[1], 1, 1e-6f);
    float rz[16];
    expectMatrixNear(QelvMatrixRotateZ(rz, 90), m, 1e-6f);

    const float close[3] = {std::cos(0.005f), std::sin(0.005f), 0};
    // Directions 0.005 radians apart give the identity exactly (tolerance 0), so turns that small
    // are dropped.
    expectMatrixNear(g_sMatIdentity, QelvMatrix_GetRotation(m, x, close), 0);

    // Opposite directions have no cross product; the result is still a half turn.
    const float minusX[3] = {-2, 0, 0};
    QelvMatrix_GetRotation(m, x, minusX);
    transformPoint(m, 1, 0, 0, p);
    EXPECT_NEAR(p[0], -1, 1e-6f);
    EXPECT_NEAR(p[1], 0, 1e-6f);
    EXPECT_NEAR(p[2], 0, 1e-6f);
}

TEST(QelvMatrix, LookAtPutsTheTargetOnTheNegativeZAxis) {
    float view[16], p[4];
    const float eye[3] = {0, 0, 10}, target[3] = {0, 0, 0}, up[3] = {0, 1, 0};
    // The view matrix moves the eye to the origin: a target 10 units ahead lands at z = -10, and
    // from (5, 5, 5) it lands at -sqrt(75), about -8.66.
    QelvMatrix_LookAtRH(view, eye, target, up);
    transformPoint(view, 0, 0, 0, p);
    EXPECT_NEAR(p[0], 0, 1e-6f);
    EXPECT_NEAR(p[1], 0, 1e-6f);
    EXPECT_NEAR(p[2], -10, 1e-5f);
    const float eye2[3] = {5, 5, 5};
    QelvMatrix_LookAtRH(view, eye2, target, up);
    transformPoint(view, 0, 0, 0, p);
    EXPECT_NEAR(p[0], 0, 1e-5f);
    EXPECT_NEAR(p[1], 0, 1e-5f);
    EXPECT_NEAR(p[2], -std::sqrt(75.0f), 1e-5f);
}

TEST(QelvMatrix, ReflectionMirrorsInThePlane) {
    struct Case {
        float point[3], normal[3], in[3], out[3];
    };
    // Plane y = 2 mirrors y = 5 to 2*2 - 5 = -1 whichever way the normal points. The normal (1, 1,
    // 0) is not unit length, and reflecting through that plane maps x to -y.
    const Case cases[] = {
        {{0, 2, 0}, {0, 1, 0}, {1, 5, 1}, {1, -1, 1}},
        {{0, 2, 0}, {0, -1, 0}, {1, 5, 1}, {1, -1, 1}},  // straight down: no rotation axis
        {{1, 0, 0}, {1, 0, 0}, {3, 1, 2}, {-1, 1, 2}},
        {{0, 0, 0}, {1, 1, 0}, {1, 0, 0}, {0, -1, 0}},
    };
    for (const Case& c : cases) {
        float m[16], p[4];
        // This call takes its output last, unlike the matrix builders.
        QelvMatrix_CreateReflectionMatrix(c.point, c.normal, m);
        transformPoint(m, c.in[0], c.in[1], c.in[2], p);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(p[i], c.out[i], 1e-5f) << "normal " << c.normal[0] << c.normal[1];
    }
}

TEST(QelvMatrix, EulerAnglesAndTheirTwoSolutions) {
    float m[16], angles[3];
    QelvMatrix_RotateXYZ(m, 20, 30, 40);
    // ToEulerAnglesXYZ returns radians even though RotateXYZ takes degrees.
    QelvMatrix_ToEulerAnglesXYZ(m, angles);
    EXPECT_NEAR(angles[0], 20 * kPi / 180, 1e-5f);
    EXPECT_NEAR(angles[1], 30 * kPi / 180, 1e-5f);
    EXPECT_NEAR(angles[2], 40 * kPi / 180, 1e-5f);

    float first[3], second[3], s[16], scaled[16];
    QelvMatrix_Scale(s, 3, 3, 3);
    QelvMatrix_Multiply(scaled, m, s);
    // The scale by 3 and a translation show that the transform variant ignores both. It returns 1
    // and gives degrees, with the second solution's y angle at 180 - 30 = 150.
    scaled[12] = 9;
    EXPECT_EQ(GetRotationXYZFromTransformMatrix(scaled, first, second), 1);
    EXPECT_NEAR(first[0], 20, 1e-3f);
    EXPECT_NEAR(first[1], 30, 1e-3f);
    EXPECT_NEAR(first[2], 40, 1e-3f);
    EXPECT_NEAR(second[1], 150, 1e-3f);
    // A null first output makes the call fail with 0.
    EXPECT_EQ(GetRotationXYZFromRotationMatrix(m, nullptr, second), 0);
}

TEST(QelvMatrix, DecompositionOfATransform) {
    float t[16], r[16], s[16], m[16], out[16], v[3];
    QelvMatrix_Translate(t, 1, 2, 3);
    QelvMatrixRotateZ(r, 30);
    QelvMatrix_Scale(s, 2, 3, 4);
    // m = t x r x s, so translation, scale and rotation can each be read back separately. Every
    // getter returns 1 on success.
    QelvMatrix_Multiply(m, t, QelvMatrix_Multiply(m, r, s));
    ASSERT_EQ(GetTranslationFromMatrix(m, v), 1);
    EXPECT_FLOAT_EQ(v[2], 3);
    ASSERT_EQ(GetScaleFromMatrix(m, v), 1);
    EXPECT_NEAR(v[0], 2, 1e-5f);
    EXPECT_NEAR(v[1], 3, 1e-5f);
    EXPECT_NEAR(v[2], 4, 1e-5f);
    ASSERT_EQ(GetRotationMatrixFromMatrix(m, out), 1);
    expectMatrixNear(r, out, 1e-6f);
    // A null input matrix returns 0.
    EXPECT_EQ(GetScaleMatrixFromMatrix(nullptr, out), 0);
}

TEST(QelvMatrix, InfinitePlaneVisiblePart) {
    // Camera 5 above the ground plane y = 0, looking at the horizon.
    float view[16], projection[16], vp[16], inverse[16];
    const float eye[3] = {0, 5, 0}, target[3] = {0, 5, -10}, up[3] = {0, 1, 0};
    QelvMatrix_LookAtRH(view, eye, target, up);
    QelvMatrix_Perspective(projection, 1.0f, 1.0f, 1, 1000);
    QelvMatrix_Multiply(vp, projection, view);
    // The plane query works from the inverse of projection x view, which needs the general
    // inverse.
    QelvMatrix_InverseEx(inverse, vp);
    const float ground[4] = {0, 1, 0, 0};
    float points[8][3];
    // The row stride is passed as a byte count, here three packed floats per point. The plane (0,
    // 1, 0, 0) is y = 0, and 1000 limits the distance. The count returned is the number of points
    // written.
    int count = QelvMath_CalculateInfinitePlane(points, sizeof(points[0]), ground, inverse, eye, 1000);
    EXPECT_GE(count, 4);
    EXPECT_LE(count, 5);
    for (int i = 0; i < count; ++i) EXPECT_NEAR(points[i][1], 0.0f, 1e-2f) << "point " << i;

    const float below[3] = {0, -5, 0};
    // Seen from an eye below the plane, the query finds no points.
    EXPECT_EQ(QelvMath_CalculateInfinitePlane(points, sizeof(points[0]), ground, inverse, below, 1000), 0);
}

// ---- quaternions ----

TEST(QelvQuaternion, AxisAngleRoundTrip) {
    const float axis[3] = {0, 0, 1};
    float q[4], outAxis[3], angle = 0;
    // The quaternion builder takes radians: pi/2 here matches RotateZ(90).
    QelvQuaternion_RotationAxis(q, axis, 1.0f);
    QelvQuaternion_ToAxisAngle(q, outAxis, &angle);
    EXPECT_NEAR(angle, 1.0f, 1e-5f);
    EXPECT_NEAR(outAxis[2], 1.0f, 1e-5f);

    float m[16], rz[16];
    QelvQuaternion_RotationAxis(q, axis, kPi / 2);
    QelvQuaternion_ToRotationMatrix(m, q);
    expectMatrixNear(QelvMatrixRotateZ(rz, 90), m, 1e-6f);

    // Identity: no angle, and a w rounded past 1 does not make NaNs.
    const float overOne[4] = {0, 0, 0, 1.0000001f};
    QelvQuaternion_ToAxisAngle(overOne, outAxis, &angle);
    // Exact equality: w just past 1 must produce exactly 0, not a small angle.
    EXPECT_EQ(angle, 0.0f);
}

TEST(QelvQuaternion, MultiplyComposesRotations) {
    const float z[3] = {0, 0, 1};
    float a[4], b[4], ab[4], m[16], rz[16];
    QelvQuaternion_RotationAxis(a, z, kPi / 6);
    QelvQuaternion_RotationAxis(b, z, kPi / 3);
    // Turns of pi/6 and pi/3 about the same axis compose to pi/2, which is 90 degrees about z.
    QelvQuaternion_Multiply(ab, a, b);
    QelvQuaternion_ToRotationMatrix(m, ab);
    expectMatrixNear(QelvMatrixRotateZ(rz, 90), m, 1e-6f);
    // The output may alias the first input.
    QelvQuaternion_Multiply(a, a, b);  // in place
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(a[i], ab[i]);
}

TEST(QelvQuaternion, Slerp) {
    const float z[3] = {0, 0, 1};
    float a[4], b[4], out[4], expected[4];
    QelvQuaternion_RotationAxis(a, z, 0.2f);
    QelvQuaternion_RotationAxis(b, z, 1.0f);
    // A t outside [0, 1] gives the identity quaternion (w = 1, no axis part), not a clamped
    // endpoint; the same holds below 0.
    QelvQuaternion_Slerp(out, a, b, 1.5f);
    EXPECT_EQ(out[3], 1.0f);
    EXPECT_EQ(out[0] + out[1] + out[2], 0.0f);
    QelvQuaternion_Slerp(out, a, b, -0.1f);
    EXPECT_EQ(out[3], 1.0f);
    QelvQuaternion_Slerp(out, a, a, 0.3f);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(out[i], a[i]);
    // Halfway between turns of 0.2 and 1.0 about z is a turn of 0.6.
    QelvQuaternion_Slerp(out, a, b, 0.5f);
    QelvQuaternion_RotationAxis(expected, z, 0.6f);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i], expected[i], 1e-6f);
    // The shorter way round: -b is the same rotation.
    const float negB[4] = {-b[0], -b[1], -b[2], -b[3]};
    QelvQuaternion_Slerp(out, a, negB, 0.5f);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i], expected[i], 1e-6f);
}

// ---- random numbers ----

TEST(QelvRandom, RangesAreKept) {
    std::set<int> seen;
    // 2000 draws give each bound and each value in 0..9 a chance to appear.
    for (int i = 0; i < 2000; ++i) {
        EXPECT_EQ(GetRandomInt(3, 3), 3);
        int v = GetRandomInt(0, 9);
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 9);
        seen.insert(v);
        // Negative ranges stay inside too (truncation toward zero used to give
        // max + 1 here).
        int n = GetRandomInt(-5, -3);
        ASSERT_GE(n, -5);
        ASSERT_LE(n, -3);
        float f = GetRandomFloat();
        ASSERT_GE(f, 0.0f);
        ASSERT_LT(f, 1.0f);
        float r = GetRandomFloatByRange(-2.0f, 2.0f);
        ASSERT_GE(r, -2.0f);
        ASSERT_LT(r, 2.0f);
        int32_t raw = GetRandomNumber();
        ASSERT_GE(raw, 0);
    }
    // All ten values must have appeared, which shows that both ends of the range are included.
    EXPECT_EQ(seen.size(), 10u);
}

// ---- float animation ----

class QelvFloatAnimationTest : public ::testing::Test {
protected:
    // Each key is a time followed by values floats, so {0, 0, 2, 10} with values = 1 is value 0 at
    // time 0 and value 10 at time 2. A loops value of 0 repeats for ever. The keys are copied into
    // keys_ first, so the pointer handed to the sequence refers to storage owned by the fixture.
    // endMode is set after Setup and before Start.
    void prepare(const std::vector<float>& keys, uint32_t keyCount, uint32_t values, uint32_t loops, int endMode = 0) {
        keys_ = keys;
        QelvFloatKeyFrameSequence_Setup(&sequence_, keyCount, values, sizeof(float), keys_.data());
        ASSERT_EQ(QelvFloatAnimation_Setup(&animation_, output_, &sequence_, 0, loops), 0);
        animation_.endMode = endMode;
        EXPECT_EQ(animation_.state, QELV_FLOAT_ANIMATION_STOPPED);
        EXPECT_EQ(QelvFloatAnimation_Start(&animation_), 1);
    }
    std::vector<float> keys_;
    QelvFloatKeyFrameSequence sequence_{};
    QelvFloatAnimation animation_{};
    // Starting at -1 shows whether Animate wrote an element.
    float output_[4] = {-1, -1, -1, -1};
};

TEST_F(QelvFloatAnimationTest, OneLoopEndsOnTheFirstOrLastKeyByEndMode) {
    struct Case {
        int endMode;
        float end;
    };
    for (Case c : {Case{0, 0.0f}, Case{2, 10.0f}}) {
        // At time 1, halfway between keys 0 and 10, the output is 5. A step to 2.5 runs past the
        // end at 2, so Animate returns 0 and leaves the first key (end mode 0) or the last key
        // (end mode 2).
        prepare({0, 0.0f, 2, 10.0f}, 2, 1, 1, c.endMode);
        EXPECT_EQ(QelvFloatAnimation_Animate(&animation_, 1.0f), 1);
        EXPECT_FLOAT_EQ(output_[0], 5.0f);
        EXPECT_EQ(QelvFloatAnimation_Animate(&animation_, 1.5f), 0);
        EXPECT_FLOAT_EQ(output_[0], c.end) << "end mode " << c.endMode;
        output_[0] = -1;
        EXPECT_EQ(QelvFloatAnimation_Animate(&animation_, 1.0f), 0);  // stopped: writes nothing
        EXPECT_EQ(output_[0], -1);
    }
}

TEST_F(QelvFloatAnimationTest, InterpolatesBetweenTheKeysAroundTheTime) {
    // Three keys with two values each: time 0 gives (0, 100), time 1 gives (10, 110), time 3 gives
    // (30, 130). Time 2 is halfway through the last span, so the output is (20, 120); time 2.5
    // gives 10 + 0.75 x 20 = 25.
    prepare({0, 0, 100, 1, 10, 110, 3, 30, 130}, 3, 2, 1);
    EXPECT_EQ(QelvFloatAnimation_Animate(&animation_, 2.0f), 1);
    EXPECT_FLOAT_EQ(output_[0], 20.0f);
    EXPECT_FLOAT_EQ(output_[1], 120.0f);
    EXPECT_EQ(QelvFloatAnimation_Animate(&animation_, 0.5f), 1);
    EXPECT_FLOAT_EQ(output_[0], 25.0f);
}

TEST_F(QelvFloatAnimationTest, LoopsCarryTheOvershootIntoTheNextPass) {
    prepare({0, 0, 2, 10}, 2, 1, 0);  // for ever
    EXPECT_EQ(QelvFloatAnimation_Animate(&animation_, 1.0f), 1);
    EXPECT_EQ(QelvFloatAnimation_Animate(&animation_, 1.5f), 1);  // 2.5 = 0.5 into the second pass
    EXPECT_FLOAT_EQ(output_[0], 2.5f);
    // A step of many passes (or an absurd one) neither hangs nor stops it.
    EXPECT_EQ(QelvFloatAnimation_Animate(&animation_, 2e6f + 1.0f), 1);
    // 2.5 + 2e6 + 1 leaves 1.5 into a two-unit pass, since 2e6 is a whole number of passes, so the
    // value is 1.5 / 2 x 10 = 7.5.
    EXPECT_FLOAT_EQ(output_[0], 7.5f);
    EXPECT_EQ(QelvFloatAnimation_Animate(&animation_, INFINITY), 1);

    prepare({0, 0, 2, 10}, 2, 1, 3);
    // A time of 5 is two whole passes of 2 plus 1, which gives the value 5 in the third pass. The
    // next step reaches 2.5 into that last pass and stops.
    EXPECT_EQ(QelvFloatAnimation_Animate(&animation_, 5.0f), 1);  // third pass, 1 in
    EXPECT_FLOAT_EQ(output_[0], 5.0f);
    EXPECT_EQ(QelvFloatAnimation_Animate(&animation_, 1.5f), 0);
    prepare({0, 0, 2, 10}, 2, 1, 3);
    EXPECT_EQ(QelvFloatAnimation_Animate(&animation_, 1e9f), 0);
    // A single huge step ends the animation outright, leaving the first key as end mode 0
    // requires.
    EXPECT_FLOAT_EQ(output_[0], 0.0f);
}

TEST_F(QelvFloatAnimationTest, ASequenceWithoutDurationHoldsItsValues) {
    prepare({0, 4}, 1, 1, 0);
    // A single key has no duration; the animation keeps running (returns 1) and holds the key's
    // value.
    EXPECT_EQ(QelvFloatAnimation_Animate(&animation_, 1.0f), 1);
    EXPECT_FLOAT_EQ(output_[0], 4.0f);
}

}  // namespace

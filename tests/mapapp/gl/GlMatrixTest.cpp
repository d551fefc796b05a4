// Matrix products, inversion, projection round trips and edge shading.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "com/gdi/bgl/BGLMatrix.h"

using namespace _tamsu_vi;

namespace {

void identity(float* m) {
    std::memset(m, 0, 16 * sizeof(float));
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

void translation(float* m, float x, float y, float z) {
    identity(m);
    m[12] = x;
    m[13] = y;
    m[14] = z;
}

// Rotation by a degrees about z, column-major.
void rotationZ(float* m, double degrees) {
    identity(m);
    double r = degrees * M_PI / 180.0;
    m[0] = static_cast<float>(std::cos(r));
    m[1] = static_cast<float>(std::sin(r));
    m[4] = -m[1];
    m[5] = m[0];
}

// A general well-conditioned matrix: a rotation about x and z, scaled and
// moved.
void general(float* m) {
    const float a[16] = {0.8f,  0.6f,   0.0f, 0.0f, -0.3f, 0.4f,  0.866f, 0.0f,
                         0.52f, -0.69f, 0.5f, 0.0f, 12.0f, -7.0f, 3.5f,   1.0f};
    std::memcpy(m, a, sizeof(a));
}

// A glFrustumf matrix.
void frustum(float* m, float l, float r, float b, float t, float n, float f) {
    std::memset(m, 0, 16 * sizeof(float));
    m[0] = 2 * n / (r - l);
    m[5] = 2 * n / (t - b);
    m[8] = (r + l) / (r - l);
    m[9] = (t + b) / (t - b);
    m[10] = -(f + n) / (f - n);
    m[11] = -1;
    m[14] = -2 * f * n / (f - n);
}

}  // namespace

TEST(GlMatrix, ProductsFollowOpenGLOrder) {
    float id[16], m[16], out[16];
    identity(id);
    general(m);
    MultiplyMatrices4by4OpenGL_FLOAT(out, id, m);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(out[i], m[i]) << i;
    MultiplyMatrices4by4OpenGL_FLOAT(out, m, id);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(out[i], m[i]) << i;

    // T * R turns the point first, then moves it; R * T moves it first and
    // then turns the moved point.
    float t[16], r[16], tr[16], rt[16];
    translation(t, 10, 0, 0);
    rotationZ(r, 90);
    MultiplyMatrices4by4OpenGL_FLOAT(tr, t, r);
    MultiplyMatrices4by4OpenGL_FLOAT(rt, r, t);
    const float p[4] = {1, 0, 0, 1};
    float a[4], b[4];
    MultiplyMatrixByVector4by4OpenGL_FLOAT(a, tr, p);
    MultiplyMatrixByVector4by4OpenGL_FLOAT(b, rt, p);
    EXPECT_NEAR(a[0], 10, 1e-5);
    EXPECT_NEAR(a[1], 1, 1e-5);
    EXPECT_NEAR(b[0], 0, 1e-5);
    EXPECT_NEAR(b[1], 11, 1e-5);
    EXPECT_FLOAT_EQ(a[3], 1);

    // Null pointers leave the result alone.
    float keep[16];
    general(keep);
    MultiplyMatrices4by4OpenGL_FLOAT(keep, nullptr, m);
    MultiplyMatrixByVector4by4OpenGL_FLOAT(keep, m, nullptr);
    EXPECT_FLOAT_EQ(keep[12], 12.0f);
}

TEST(GlMatrix, InversionOfRegularAndSingularMatrices) {
    // A rotation's inverse is its transpose.
    float r[16], inv[16];
    rotationZ(r, 37);
    ASSERT_EQ(BGLInvertMatrixf2(r, inv), 1);
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) EXPECT_NEAR(inv[4 * col + row], r[4 * row + col], 1e-6) << row << "," << col;

    // A general matrix times its inverse is the identity; the pivot search
    // has to swap rows here (column 0 is largest in row 0 only after swaps).
    float m[16], prod[16];
    general(m);
    ASSERT_EQ(BGLInvertMatrixf2(m, inv), 1);
    MultiplyMatrices4by4OpenGL_FLOAT(prod, m, inv);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(prod[i], (i % 5 == 0) ? 1.0f : 0.0f, 1e-5) << i;
    const float swapped[16] = {0, 0, 3, 0, 2, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 7};
    ASSERT_EQ(BGLInvertMatrixf2(swapped, inv), 1);
    MultiplyMatrices4by4OpenGL_FLOAT(prod, swapped, inv);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(prod[i], (i % 5 == 0) ? 1.0f : 0.0f, 1e-6) << i;

    // Singular: first column zero, or two equal rows; the output stays.
    float zeroColumn[16];
    general(zeroColumn);
    zeroColumn[0] = zeroColumn[1] = zeroColumn[2] = zeroColumn[3] = 0;
    float equalRows[16];
    identity(equalRows);
    equalRows[1] = 1;  // row 1 = row 0 = (1, 0, 0, 0)
    equalRows[5] = 0;
    for (const float* singular : {static_cast<const float*>(zeroColumn), static_cast<const float*>(equalRows)}) {
        float out[16];
        for (float& v : out) v = 42.0f;
        EXPECT_EQ(BGLInvertMatrixf2(singular, out), 0);
        for (float v : out) EXPECT_EQ(v, 42.0f);
    }
    EXPECT_EQ(BGLInvertMatrixf2(nullptr, inv), 0);
}

// A tilted, turned camera 1000 units above the plane looking through the
// given frustum: every ground point projected and cast back comes home.
void expectGroundRoundTrip(float nearPlane, float farPlane, float halfWidth, float halfHeight, double tolerance) {
    float mv[16], proj[16], r[16], t[16], tmp[16], tilt[16];
    rotationZ(r, 25);
    translation(t, 30, -20, -1000);
    identity(tilt);
    const double a = -40 * M_PI / 180;
    tilt[5] = static_cast<float>(std::cos(a));
    tilt[6] = static_cast<float>(std::sin(a));
    tilt[9] = -tilt[6];
    tilt[10] = tilt[5];
    MultiplyMatrices4by4OpenGL_FLOAT(tmp, tilt, r);
    MultiplyMatrices4by4OpenGL_FLOAT(mv, t, tmp);
    frustum(proj, -halfWidth, halfWidth, -halfHeight, halfHeight, nearPlane, farPlane);
    const int32_t viewport[4] = {0, 0, 480, 800};

    const float points[][2] = {{0, 0}, {150, -90}, {-200, 310}, {75.5f, 12.25f}};
    for (const auto& p : points) {
        float wx = 0, wy = 0, wz = 0;
        ASSERT_EQ(BGLProjectf(p[0], p[1], 0, mv, proj, viewport, &wx, &wy, &wz), 1);
        float ox = 0, oy = 0, oz = 0;
        ASSERT_EQ(BGLUnProjectf(wx, wy, mv, proj, viewport, &ox, &oy, &oz), 1);
        EXPECT_NEAR(ox, p[0], tolerance) << p[0] << "," << p[1] << " near " << nearPlane;
        EXPECT_NEAR(oy, p[1], tolerance) << p[0] << "," << p[1] << " near " << nearPlane;
        EXPECT_NEAR(oz, 0, tolerance);
    }
}

TEST(GlMatrix, ProjectionAndGroundPlaneRoundTrip) {
    // A moderate frustum gives the point back to float precision (a hundredth
    // of the 2.5 units a pixel covers here); the map's own deep frustum (near
    // 0.058, far 999999) in single precision to within a pixel (1.7 units).
    expectGroundRoundTrip(1.0f, 5000.0f, 0.6f, 1.0f, 0.05);
    expectGroundRoundTrip(0.0579411f, 999999.0f, 0.024f, 0.04f, 1.5);

    // Straight down from 1000 units: the centre pixel is the point under the
    // eye and the projection lands on the viewport's centre.
    float proj[16];
    frustum(proj, -0.024f, 0.024f, -0.04f, 0.04f, 0.0579411f, 999999.0f);
    const int32_t viewport[4] = {0, 0, 480, 800};
    float id[16];
    translation(id, 0, 0, -1000);
    float wx = 0, wy = 0, wz = 0;
    ASSERT_EQ(BGLProjectf(0, 0, 0, id, proj, viewport, &wx, &wy, &wz), 1);
    EXPECT_FLOAT_EQ(wx, 240);
    EXPECT_FLOAT_EQ(wy, 400);
    EXPECT_GT(wz, 0);
    EXPECT_LT(wz, 1);
}

TEST(GlMatrix, ProjectionFailures) {
    float mv[16], proj[16];
    identity(mv);
    frustum(proj, -1, 1, -1, 1, 1, 100);
    const int32_t viewport[4] = {0, 0, 100, 100};

    // In the eye plane: 0 and nothing written.
    float wx = 7, wy = 8, wz = 9;
    EXPECT_EQ(BGLProjectf(3, 4, 0, mv, proj, viewport, &wx, &wy, &wz), 0);
    EXPECT_EQ(wx, 7);
    EXPECT_EQ(wy, 8);
    EXPECT_EQ(wz, 9);

    // Behind the eye and beyond the far plane: 0 with the outputs written.
    EXPECT_EQ(BGLProjectf(0, 0, 5, mv, proj, viewport, &wx, &wy, &wz), 0);
    EXPECT_GT(wz, 1);
    wz = 9;
    EXPECT_EQ(BGLProjectf(0, 0, -500, mv, proj, viewport, &wx, &wy, &wz), 0);
    EXPECT_GT(wz, 1);
    EXPECT_FLOAT_EQ(wx, 50);

    // A singular model-view cannot be unprojected.
    float flat[16];
    identity(flat);
    flat[10] = 0;
    flat[0] = 0;
    float ox = 1, oy = 2, oz = 3;
    EXPECT_EQ(BGLUnProjectf(10, 10, flat, proj, viewport, &ox, &oy, &oz), 0);
    EXPECT_EQ(ox, 1);
    EXPECT_EQ(oy, 2);
    EXPECT_EQ(oz, 3);
}

TEST(GlMatrix, EdgeShadingOfASquare) {
    const _VPointS3 square[4] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
    uint8_t shades[4] = {99, 99, 99, 99};
    // v = 0, -255, 0, 255: faces turned away give 0.4 of |v|, lit ones 0.8.
    EXPECT_EQ(BGLGetLighttingValue(square, shades, 4, 0.0f), 204);
    EXPECT_EQ(shades[0], 0);
    EXPECT_EQ(shades[1], 102);
    EXPECT_EQ(shades[2], 0);
    EXPECT_EQ(shades[3], 204);

    // Light from 90 degrees turns the pattern by one edge.
    EXPECT_EQ(BGLGetLighttingValue(square, shades, 4, 90.0f), 0);
    EXPECT_EQ(shades[0], 204);
    EXPECT_EQ(shades[1], 0);
    EXPECT_EQ(shades[2], 102);
    EXPECT_EQ(shades[3], 0);

    // No points: nothing written.
    uint8_t untouched = 77;
    EXPECT_EQ(BGLGetLighttingValue(square, &untouched, 0, 0.0f), 0);
    EXPECT_EQ(untouched, 77);
}

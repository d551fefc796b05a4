// Boxes and the look-at camera.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>

#include "QelvBoundingBox.h"
#include "QelvCamera.h"
#include "QelvMath.h"

namespace {

// Bit 2 of the corner index picks the x maximum, bit 1 the y maximum and bit 0 the z maximum. For
// example, corner 6 (binary 110) is (x1, y1, z0) and corner 7 is all maxima.
QelvBoundingBox boxOf(float x0, float y0, float z0, float x1, float y1, float z1) {
    QelvBoundingBox b;
    std::memset(&b, 0, sizeof(b));
    for (int c = 0; c < 8; ++c) {
        b.corners[c][0] = (c & 4) ? x1 : x0;
        b.corners[c][1] = (c & 2) ? y1 : y0;
        b.corners[c][2] = (c & 1) ? z1 : z0;
    }
    return b;
}

QelvAABB aabbOf(float x0, float y0, float z0, float x1, float y1, float z1) {
    return QelvAABB{{x0, y0, z0}, {x1, y1, z1}};
}

// InitAABB sets the minima to FLT_MAX and the maxima to -FLT_MAX, so a union with any box yields
// exactly that box. memcmp checks this bit for bit.
TEST(QelvBoundingBox, EmptyBoxIsTheNeutralOfUnion) {
    QelvAABB empty, b = aabbOf(-1, 2, -3, 4, 5, 6), out;
    QelvBoundingBox_InitAABB(&empty);
    EXPECT_EQ(empty.minimum[0], FLT_MAX);
    EXPECT_EQ(empty.maximum[2], -FLT_MAX);
    QelvBoundingBox_UnionAAABB(&out, &empty, &b);
    EXPECT_EQ(std::memcmp(&out, &b, sizeof(b)), 0);
}

TEST(QelvBoundingBox, IntersectionAndTheXYOverlapTest) {
    struct Case {
        const char* name;
        QelvAABB a, b;
        int overlapsXY;
    };
    // Boxes that only share the face x = 1 count as not overlapping, so the XY test is strict.
    const Case cases[] = {
        {"overlap", aabbOf(0, 0, 0, 2, 2, 2), aabbOf(1, 1, 5, 3, 3, 6), 1},  // z is ignored
        {"touching face", aabbOf(0, 0, 0, 1, 1, 1), aabbOf(1, 0, 0, 2, 1, 1), 0},
        {"apart", aabbOf(0, 0, 0, 1, 1, 1), aabbOf(3, 0, 0, 4, 1, 1), 0},
        {"apart in y", aabbOf(0, 0, 0, 1, 1, 1), aabbOf(0, 2, 0, 1, 3, 1), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(QelvBoundingBox_isAABBIntersectedXY(&c.a, &c.b), c.overlapsXY) << c.name;

    QelvAABB out;
    // The touching boxes intersect with minimum and maximum both 1 in x.
    QelvBoundingBox_IntersectionAABB(&out, &cases[1].a, &cases[1].b);
    EXPECT_EQ(out.minimum[0], 1.0f);
    EXPECT_EQ(out.maximum[0], 1.0f);  // zero extent in x
    QelvBoundingBox_IntersectionAABB(&out, &cases[2].a, &cases[2].b);
    // For the boxes apart in x, the intersection has minimum 3 and maximum 1.
    EXPECT_GT(out.minimum[0], out.maximum[0]);  // inverted when apart
}

TEST(QelvBoundingBox, CornerBoxesToMinMax) {
    QelvBoundingBox b = boxOf(-1, -2, -3, 1, 2, 3);
    float r[16];
    // A 90-degree turn about z maps (x, y) to (-y, x). The y range [-2, 2] becomes the x range and
    // [-1, 1] becomes the y range, while z keeps [-3, 3]. Source and destination are the same box.
    QelvMatrixRotateZ(r, 90);
    QelvBoundingBox_TransformBoundingBox(r, &b, &b);  // in place
    QelvAABB aabb;
    QelvBoundingBox_GetAABB(&b, &aabb);
    EXPECT_NEAR(aabb.minimum[0], -2, 1e-6f);
    EXPECT_NEAR(aabb.maximum[1], 1, 1e-6f);
    EXPECT_NEAR(aabb.maximum[2], 3, 1e-6f);
}

TEST(QelvBoundingBox, TransformDividesByW) {
    QelvBoundingBox b = boxOf(0, 0, -2, 1, 1, -1), out;
    float m[16];
    QelvMatrix_Identity(m);
    m[11] = -1;  // w = -z
    m[15] = 0;
    // Corner 7 is (1, 1, -1) with w = 1. Corner 6 is (1, 1, -2) with w = 2, which gives x 0.5 and
    // z -1.
    QelvBoundingBox_TransformBoundingBoxNative(m, &b, &out);
    EXPECT_FLOAT_EQ(out.corners[7][0], 1.0f);  // (1, 1, -1) / 1
    EXPECT_FLOAT_EQ(out.corners[6][0], 0.5f);  // (1, 1, -2) / 2
    EXPECT_FLOAT_EQ(out.corners[6][2], -1.0f);
}

// The overlap on each axis is the shared length. In x, [0, 1] and [0.5, 1.5] give 0.5; in y,
// [0.25, 1.25] gives 0.75; in z, [0.1, 1.1] gives 0.9.
TEST(QelvBoundingBox, OverlapDepthPerAxis) {
    QelvBoundingBox a = boxOf(0, 0, 0, 1, 1, 1);
    QelvBoundingBox b = boxOf(0.5f, 0.25f, 0.1f, 1.5f, 1.25f, 1.1f);
    float depth[3] = {9, 9, 9};
    EXPECT_EQ(QelvBoundingBox_TestBBoxBBox(&a, &b, depth), 1);
    EXPECT_FLOAT_EQ(depth[0], 0.5f);
    EXPECT_FLOAT_EQ(depth[1], 0.75f);
    EXPECT_FLOAT_EQ(depth[2], 0.9f);

    QelvBoundingBox apart = boxOf(1.5f, 0.25f, 0.1f, 2.5f, 1.25f, 1.1f);
    // Separation in x, the first axis, zeroes all three depths.
    EXPECT_EQ(QelvBoundingBox_TestBBoxBBox(&a, &apart, depth), 0);
    EXPECT_EQ(depth[0], 0.0f);
    EXPECT_EQ(depth[1], 0.0f);
    EXPECT_EQ(depth[2], 0.0f);
    // Apart in z after x and y overlapped: those depths stay.
    QelvBoundingBox apartZ = boxOf(0.5f, 0.25f, 3, 1.5f, 1.25f, 4);
    EXPECT_EQ(QelvBoundingBox_TestBBoxBBox(&a, &apartZ, depth), 0);
    EXPECT_FLOAT_EQ(depth[0], 0.5f);
    EXPECT_FLOAT_EQ(depth[1], 0.75f);
    EXPECT_EQ(depth[2], 0.0f);
    // A null depth array is accepted and still returns the overlap result.
    EXPECT_EQ(QelvBoundingBox_TestBBoxBBox(&a, &b, nullptr), 1);
}

class QelvCameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(QelvCamera_Create(&camera_, 7), 0);
        const float position[3] = {0, 0, 10}, target[3] = {0, 0, 0}, up[3] = {0, 1, 0};
        QelvCamera_LookAt(&camera_, position, target, up);
        // The camera gets an angle of 1 radian, aspect 1, near plane 1 and far plane 100.
        QelvCamera_Project(&camera_, 1.0f, 1.0f, 1.0f, 100.0f);
    }
    QelvCamera camera_;
};

TEST_F(QelvCameraTest, ViewAndProjection) {
    EXPECT_EQ(camera_.tag, 7u);
    float model[16], mvp[16], p[4];
    QelvMatrix_Identity(model);
    const float origin[4] = {0, 0, 0, 1};
    QelvMatrix_TransformVec4(camera_.view, origin, p);
    // From the eye at z = 10 looking at the origin, the origin lies 10 units ahead, at view z -10.
    EXPECT_NEAR(p[2], -10, 1e-5f);
    QelvCamera_BuildMVPMatrix(&camera_, mvp, model);
    // BuildMVPMatrix stores view times model in modelView. With an identity model, that equals the
    // view.
    EXPECT_EQ(std::memcmp(camera_.modelView, camera_.view, sizeof(camera_.view)), 0);
    QelvMatrix_TransformVec4(mvp, origin, p);
    EXPECT_NEAR(p[0], 0, 1e-6f);
    EXPECT_NEAR(p[3], 0.1f, 1e-6f);  // w = -z / far
    // The projected depth of the origin lies strictly between the near plane and the far plane.
    EXPECT_GT(p[2] / p[3], 0.0f);
    EXPECT_LT(p[2] / p[3], 1.0f);
}

TEST_F(QelvCameraTest, NullVectorsOfLookAt) {
    // Null position and target keep the stored ones, while a null up becomes (0, 1.0001, 0). The
    // view must match an explicit LookAtRH built from those values.
    QelvCamera_LookAt(&camera_, nullptr, nullptr, nullptr);
    EXPECT_EQ(camera_.up[0], 0.0f);
    EXPECT_EQ(camera_.up[1], 1.0001f);
    EXPECT_EQ(camera_.position[2], 10.0f);  // kept
    float expected[16];
    const float position[3] = {0, 0, 10}, target[3] = {0, 0, 0}, up[3] = {0, 1.0001f, 0};
    QelvMatrix_LookAtRH(expected, position, target, up);
    EXPECT_EQ(std::memcmp(expected, camera_.view, sizeof(expected)), 0);
}

TEST_F(QelvCameraTest, FrustumTestAgainstTheCamera) {
    float model[16], mvp[16];
    QelvMatrix_Identity(model);
    QelvCamera_BuildMVPMatrix(&camera_, mvp, model);
    struct Case {
        const char* name;
        QelvBoundingBox box;
        int visible;
        int clip;
    };
    // The near plane sits at z 9, one unit ahead of the eye. The box from 8 to 9.5 crosses it and
    // reports clip 1. The box from z 11 to 12 lies behind the eye.
    const Case cases[] = {
        {"in front", boxOf(-1, -1, -1, 1, 1, 1), 1, 0},
        {"behind the camera", boxOf(-1, -1, 11, 1, 1, 12), 0, 0},
        {"straddling the near plane", boxOf(-0.1f, -0.1f, 8, 0.1f, 0.1f, 9.5f), 1, 1},
        {"far to the side", boxOf(50, -1, -1, 52, 1, 1), 0, 0},
    };
    for (const Case& c : cases) {
        // clip starts at 5 so each case shows that the call overwrites it.
        int clip = 5;
        EXPECT_EQ(QelvBoundingBox_IsVisibleFromZAxis(&c.box, mvp, &clip), c.visible) << c.name;
        EXPECT_EQ(clip, c.clip) << c.name;
    }
}

TEST_F(QelvCameraTest, FrustumCornersUseTheWholeAngle) {
    float corners[8][3];
    QelvCamera_GetFrustumVerticesInObjectSpace(&camera_, &corners[0][0]);
    // Corners scale with the tangent of the whole angle, not half of it. Corner 0 at the near
    // plane has x = tan(1), and corner 6 at the far plane has x and y = -100 tan(1).
    float t = std::tan(1.0f);
    EXPECT_NEAR(corners[0][0], t * 1, 1e-5f);
    EXPECT_EQ(corners[0][2], -1.0f);
    EXPECT_NEAR(corners[6][0], -t * 100, 1e-3f);
    EXPECT_NEAR(corners[6][1], -t * 100, 1e-3f);
    EXPECT_EQ(corners[6][2], -100.0f);
    // Release zeroes the tag and the far plane.
    QelvCamera_Release(&camera_);
    EXPECT_EQ(camera_.tag, 0u);
    EXPECT_EQ(camera_.farPlane, 0.0f);
}

}  // namespace

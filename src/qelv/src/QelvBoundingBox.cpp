// Min/max and corner boxes: union, intersection, overlap and frustum tests.
#include "QelvBoundingBox.h"

#include <cfloat>
#include <cstring>

#include "QelvMath.h"

namespace {

// Corners that hold the maximum of x, y and z (the minimum is corner 0).
constexpr int kMaxCorner[3] = {4, 2, 3};

}  // namespace

extern "C" {

// Marks the box empty: the first point or box folded in through the min/max comparisons replaces
// both bounds, and a union with an empty box leaves the other box as it is.
void QelvBoundingBox_InitAABB(QelvAABB* aabb) {
    for (int i = 0; i < 3; ++i) {
        aabb->minimum[i] = FLT_MAX;
        aabb->maximum[i] = -FLT_MAX;
    }
}

// Scans all eight corners rather than reading corners 0 and 7, so the result is still the
// enclosing box after a rotation has moved the minimum away from corner 0.
void QelvBoundingBox_GetAABBNative(const QelvBoundingBox* box, QelvAABB* aabb) {
    QelvAABB r;
    QelvBoundingBox_InitAABB(&r);
    for (int c = 0; c < 8; ++c) {
        for (int i = 0; i < 3; ++i) {
            float v = box->corners[c][i];
            if (v < r.minimum[i]) r.minimum[i] = v;
            if (v > r.maximum[i]) r.maximum[i] = v;
        }
    }
    *aabb = r;
}

void QelvBoundingBox_GetAABB(const QelvBoundingBox* box, QelvAABB* aabb) { QelvBoundingBox_GetAABBNative(box, aabb); }

void QelvBoundingBox_UnionAAABB(QelvAABB* out, const QelvAABB* a, const QelvAABB* b) {
    QelvAABB r;
    for (int i = 0; i < 3; ++i) {
        r.minimum[i] = a->minimum[i] < b->minimum[i] ? a->minimum[i] : b->minimum[i];
        r.maximum[i] = a->maximum[i] > b->maximum[i] ? a->maximum[i] : b->maximum[i];
    }
    *out = r;
}

void QelvBoundingBox_IntersectionAABB(QelvAABB* out, const QelvAABB* a, const QelvAABB* b) {
    QelvAABB r;
    for (int i = 0; i < 3; ++i) {
        r.minimum[i] = a->minimum[i] > b->minimum[i] ? a->minimum[i] : b->minimum[i];
        r.maximum[i] = a->maximum[i] < b->maximum[i] ? a->maximum[i] : b->maximum[i];
    }
    *out = r;
}

// The test is strict, so boxes that only touch along an edge (zero-width overlap) count as apart;
// z is ignored entirely.
int QelvBoundingBox_isAABBIntersectedXY(const QelvAABB* a, const QelvAABB* b) {
    QelvAABB r;
    QelvBoundingBox_IntersectionAABB(&r, a, b);
    return (r.maximum[0] > r.minimum[0] && r.maximum[1] > r.minimum[1]) ? 1 : 0;
}

int QelvBoundingBox_IsVisibleFromZAxis(const QelvBoundingBox* box, const float* matrix, int* needsZClip) {
    // Each counter starts at 8 and loses one per corner outside its plane; a counter at 0 means
    // all eight corners lie beyond that same plane, e.g. every x < -w empties left and culls the
    // box, while corners split between left and right keep it.
    int left = 8, right = 8, bottom = 8, top = 8, nearCount = 8;
    for (int c = 7; c >= 0; --c) {
        const float p[4] = {box->corners[c][0], box->corners[c][1], box->corners[c][2], 1.0f};
        float q[4];
        QelvMatrix_TransformVec4(matrix, p, q);
        const float x = q[0], y = q[1], z = q[2], w = q[3];
        if (x < -w) {
            --left;
        } else if (x > w) {
            --right;
        }
        if (y < -w) {
            --bottom;
        } else if (y > w) {
            --top;
        }
        if (z < 0.0f) --nearCount;
    }
    int clip = 0;
    int visible = 1;
    if (nearCount == 0 || left == 0 || right == 0 || bottom == 0 || top == 0) {
        visible = 0;
    } else {
        // needsZClip is set only for a visible box, when between one and seven corners have
        // negative z.
        clip = nearCount == 8 ? 0 : 1;
    }
    if (needsZClip) *needsZClip = clip;
    return visible;
}

int QelvBoundingBox_TestBBoxBBox(const QelvBoundingBox* a, const QelvBoundingBox* b, float* depth) {
    if (depth) depth[0] = depth[1] = depth[2] = 0.0f;
    for (int axis = 0; axis < 3; ++axis) {
        // Minimum from corner 0 and maximum from kMaxCorner hold only while the corners keep the
        // untransformed min/max numbering; for x, corner 4 (+,-,-) holds the maximum.
        float aMin = a->corners[0][axis], aMax = a->corners[kMaxCorner[axis]][axis];
        float bMin = b->corners[0][axis], bMax = b->corners[kMaxCorner[axis]][axis];
        // Unlike the XY test, boxes that merely touch count as overlapping here.
        if (aMin > bMax || aMax < bMin) return 0;
        // The depth is one-sided: a x [0,2] with b x [1,5] gives 1, but a x [3,5] with b x [1,4]
        // gives 4.
        if (depth) depth[axis] = aMax - bMin;
    }
    return 1;
}

void QelvBoundingBox_TransformBoundingBoxNative(const float* matrix, const QelvBoundingBox* in, QelvBoundingBox* out) {
    for (int c = 0; c < 8; ++c) {
        float p[3];
        // The corner is copied first so that out may be the same box as in.
        std::memcpy(p, in->corners[c], sizeof(p));
        QelvMatrix_TransformHomoVec3(matrix, p, out->corners[c], 1.0f);
    }
}

void QelvBoundingBox_TransformBoundingBox(const float* matrix, const QelvBoundingBox* in, QelvBoundingBox* out) {
    QelvBoundingBox_TransformBoundingBoxNative(matrix, in, out);
}

}  // extern "C"

/* Axis-aligned boxes in two forms, a min/max box and a box by its eight
 * corners, with the union, intersection, overlap and frustum tests that the
 * model module uses for mesh bounds, shadows and picking. */
#ifndef QELV_BOUNDING_BOX_H
#define QELV_BOUNDING_BOX_H

#include "QelvDefs.h"

QELV_BEGIN_DECLS

/* The empty box has every minimum at the largest float and every maximum
 * at its negative. */
typedef struct QelvAABB {
    float minimum[3];
    float maximum[3];
} QelvAABB;

/* Corners in the order (x, y, z) = min/max: 0 (-,-,-), 1 (-,-,+), 2 (-,+,-),
 * 3 (-,+,+), 4 (+,-,-), 5 (+,-,+), 6 (+,+,-), 7 (+,+,+); after a transform
 * the numbering stays. The functions here read and write the corners only. */
typedef struct QelvBoundingBox {
    float corners[8][3];
    float centre[3];
    float halfExtents[3];
} QelvBoundingBox;

QELV_API void QelvBoundingBox_InitAABB(QelvAABB* aabb);
QELV_API void QelvBoundingBox_GetAABBNative(const QelvBoundingBox* box, QelvAABB* aabb);
QELV_API void QelvBoundingBox_GetAABB(const QelvBoundingBox* box, QelvAABB* aabb);
QELV_API void QelvBoundingBox_UnionAAABB(QelvAABB* out, const QelvAABB* a, const QelvAABB* b);
/* May leave out inverted (minimum above maximum) when the boxes are apart. */
QELV_API void QelvBoundingBox_IntersectionAABB(QelvAABB* out, const QelvAABB* a, const QelvAABB* b);
/* 1 when the boxes overlap with a positive extent in x and in y. */
QELV_API int QelvBoundingBox_isAABBIntersectedXY(const QelvAABB* a, const QelvAABB* b);
/* Frustum test in clip space: 0 when every corner lies behind the near
 * plane or beyond one side; otherwise 1, with *needsZClip 1 when some
 * corner lies behind the near plane. */
QELV_API int QelvBoundingBox_IsVisibleFromZAxis(const QelvBoundingBox* box, const float* matrix, int* needsZClip);
/* 1 when a and b overlap on all three axes, with the overlap depth per axis
 * (a's maximum minus b's minimum) in depth when it is not NULL. */
QELV_API int QelvBoundingBox_TestBBoxBBox(const QelvBoundingBox* a, const QelvBoundingBox* b, float* depth);
/* Each corner times matrix, divided by w; out may be in. */
QELV_API void QelvBoundingBox_TransformBoundingBoxNative(const float* matrix, const QelvBoundingBox* in,
                                                         QelvBoundingBox* out);
QELV_API void QelvBoundingBox_TransformBoundingBox(const float* matrix, const QelvBoundingBox* in,
                                                   QelvBoundingBox* out);

QELV_END_DECLS

QELV_TARGET_SIZE(QelvAABB, 24);
QELV_TARGET_SIZE(QelvBoundingBox, 120);

#endif

/* Quaternions (x, y, z, w), w the scalar part, for node rotations and
 * their interpolation. Angles are in radians. */
#ifndef QELV_QUATERNION_H
#define QELV_QUATERNION_H

#include "QelvDefs.h"

QELV_BEGIN_DECLS

QELV_API void QelvQuaternion_Identity(float* q);
/* Unchanged when its length is 0. */
QELV_API void QelvQuaternion_Normalize(float* q);
/* Normalised Hamilton product a b; out may be a or b. */
QELV_API void QelvQuaternion_Multiply(float* out, const float* a, const float* b);
QELV_API void QelvQuaternion_RotationAxis(float* out, const float* axis, float angle);
QELV_API void QelvQuaternion_ToRotationMatrix(float* out, const float* q);
QELV_API void QelvQuaternion_ToAxisAngle(const float* q, float* axis, float* angle);
/* Spherical interpolation; t outside [0, 1] gives the identity. */
QELV_API void QelvQuaternion_Slerp(float* out, const float* a, const float* b, float t);

QELV_END_DECLS

#endif

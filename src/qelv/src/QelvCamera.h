/* A look-at camera with its perspective projection, allocated by the host
 * (the wallpaper keeps three) and read by the model renderer, the billboards
 * and the shadow code. */
#ifndef QELV_CAMERA_H
#define QELV_CAMERA_H

#include "QelvDefs.h"

QELV_BEGIN_DECLS

typedef struct QelvCamera {
    uint32_t tag; /* stored by Create, not interpreted */
    float position[3];
    float target[3];
    float up[3];
    float fov; /* radians, across the width */
    float nearPlane;
    float farPlane;
    float aspect; /* width / height */
    float view[16];
    float projection[16];
    float modelView[16]; /* view x model of the last BuildMVPMatrix */
} QelvCamera;

/* Clears the record and stores tag; answers 0 (-1 for NULL). */
QELV_API int QelvCamera_Create(QelvCamera* camera, uint32_t tag);
QELV_API void QelvCamera_Release(QelvCamera* camera);
/* Stores each vector that is not NULL (a NULL up stores (0, 1.0001, 0)) and
 * rebuilds the view matrix. */
QELV_API void QelvCamera_LookAt(QelvCamera* camera, const float* position, const float* target, const float* up);
/* Stores the four values and rebuilds the projection matrix. */
QELV_API void QelvCamera_Project(QelvCamera* camera, float fov, float aspect, float nearPlane, float farPlane);
/* modelView = view x model; out = projection x modelView; answers out. */
QELV_API float* QelvCamera_BuildMVPMatrix(QelvCamera* camera, float* out, const float* model);
/* Eight frustum corners (24 floats) in camera space, near plane first. */
QELV_API void QelvCamera_GetFrustumVerticesInObjectSpace(const QelvCamera* camera, float* corners);

QELV_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(QelvCamera) == 248, "QelvCamera is 248 bytes");
#endif

#endif

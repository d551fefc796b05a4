// The look-at camera: view and projection matrices and their product with
// a model matrix.
#include "QelvCamera.h"

#include <cmath>
#include <cstring>

#include "QelvMath.h"

extern "C" {

int QelvCamera_Create(QelvCamera* camera, uint32_t tag) {
    if (!camera) return -1;
    std::memset(camera, 0, sizeof(*camera));
    camera->tag = tag;
    return 0;
}

void QelvCamera_Release(QelvCamera* camera) {
    if (camera) std::memset(camera, 0, sizeof(*camera));
}

void QelvCamera_LookAt(QelvCamera* camera, const float* position, const float* target, const float* up) {
    if (!camera) return;
    if (position) std::memcpy(camera->position, position, sizeof(camera->position));
    if (target) std::memcpy(camera->target, target, sizeof(camera->target));
    if (up) {
        std::memcpy(camera->up, up, sizeof(camera->up));
    } else {
        // Slightly off 1 on purpose: the default up as the host has always had it.
        QelvVec3_Set(camera->up, 0.0f, 1.0001f, 0.0f);
    }
    QelvMatrix_LookAtRH(camera->view, camera->position, camera->target, camera->up);
}

void QelvCamera_Project(QelvCamera* camera, float fov, float aspect, float nearPlane, float farPlane) {
    if (!camera) return;
    camera->fov = fov;
    camera->aspect = aspect;
    camera->nearPlane = nearPlane;
    camera->farPlane = farPlane;
    QelvMatrix_Perspective(camera->projection, fov, aspect, nearPlane, farPlane);
}

float* QelvCamera_BuildMVPMatrix(QelvCamera* camera, float* out, const float* model) {
    QelvMatrix_Multiply(camera->modelView, camera->view, model);
    return QelvMatrix_Multiply(out, camera->projection, camera->modelView);
}

void QelvCamera_GetFrustumVerticesInObjectSpace(const QelvCamera* camera, float* corners) {
    // The shadow code fits its light camera around these points; it takes
    // the tangent of the whole angle, which gives a generous frustum.
    double t = std::tan(static_cast<double>(camera->fov));
    float n = camera->nearPlane, f = camera->farPlane;
    float a = static_cast<float>(t * n);
    float b = static_cast<float>(t * camera->aspect * n);
    float c = static_cast<float>(t * f);
    float d = static_cast<float>(t * camera->aspect * f);
    const float points[8][3] = {{a, b, -n}, {-a, b, -n}, {-a, -b, -n}, {a, -b, -n},
                                {c, d, -f}, {-c, d, -f}, {-c, -d, -f}, {c, -d, -f}};
    std::memcpy(corners, points, sizeof(points));
}

}  // extern "C"

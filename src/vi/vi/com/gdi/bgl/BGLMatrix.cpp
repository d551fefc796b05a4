// Matrix products, inversion, projection and edge shading for the GL view.
#include "com/gdi/bgl/BGLMatrix.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace _tamsu_vi {

void MultiplyMatrices4by4OpenGL_FLOAT(float* result, const float* a, const float* b) {
    if (result == nullptr || a == nullptr || b == nullptr) return;
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            result[4 * c + r] =
                a[r] * b[4 * c] + a[4 + r] * b[4 * c + 1] + a[8 + r] * b[4 * c + 2] + a[12 + r] * b[4 * c + 3];
        }
    }
}

void MultiplyMatrixByVector4by4OpenGL_FLOAT(float* result, const float* m, const float* v) {
    if (result == nullptr || m == nullptr || v == nullptr) return;
    for (int r = 0; r < 4; ++r) {
        result[r] = m[r] * v[0] + m[4 + r] * v[1] + m[8 + r] * v[2] + m[12 + r] * v[3];
    }
}

int BGLInvertMatrixf2(const float* m, float* out) {
    if (m == nullptr || out == nullptr) return 0;

    // The augmented rows [M | I]; rows are swapped by swapping pointers.
    float rows[4][8];
    float* r[4] = {rows[0], rows[1], rows[2], rows[3]};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            r[i][j] = m[4 * j + i];
            r[i][4 + j] = (i == j) ? 1.0f : 0.0f;
        }
    }

    // Forward elimination of columns 0 to 2. The pivot row is found by
    // comparing neighbours from the bottom up, so equal values keep their
    // order.
    for (int c = 0; c < 3; ++c) {
        for (int i = 3; i > c; --i) {
            if (std::fabs(r[i][c]) > std::fabs(r[i - 1][c])) std::swap(r[i], r[i - 1]);
        }
        float pivot = r[c][c];
        if (pivot == 0.0f) return 0;
        for (int i = c + 1; i < 4; ++i) {
            float f = r[i][c] / pivot;
            for (int j = c + 1; j < 4; ++j) r[i][j] -= f * r[c][j];
            for (int j = 4; j < 8; ++j) {
                float s = r[c][j];
                if (s != 0.0f) r[i][j] -= f * s;
            }
        }
    }
    if (r[3][3] == 0.0f) return 0;

    // Back substitution from the last row up; each row's right-hand side is
    // scaled by its pivot once the rows below have been taken out.
    for (int k = 3; k >= 0; --k) {
        float s = 1.0f / r[k][k];
        for (int j = 4; j < 8; ++j) r[k][j] *= s;
        for (int i = 0; i < k; ++i) {
            float f = r[i][k];
            for (int j = 4; j < 8; ++j) r[i][j] -= r[k][j] * f;
        }
    }

    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) out[4 * j + i] = r[i][4 + j];
    }
    return 1;
}

int BGLProjectf(float x, float y, float z, const float* modelview, const float* projection, const int32_t* viewport,
                float* winx, float* winy, float* winz) {
    if (modelview == nullptr || projection == nullptr || viewport == nullptr || winx == nullptr || winy == nullptr ||
        winz == nullptr) {
        return 0;
    }
    const float in[4] = {x, y, z, 1.0f};
    float eye[4];
    MultiplyMatrixByVector4by4OpenGL_FLOAT(eye, modelview, in);

    // For any perspective frustum the clip w is -eye z, so it is not computed.
    float w = -eye[2];
    if (w == 0.0f) return 0;
    float clip[3];
    for (int row = 0; row < 3; ++row) {
        clip[row] = projection[row] * eye[0] + projection[4 + row] * eye[1] + projection[8 + row] * eye[2] +
                    projection[12 + row] * eye[3];
    }
    float nx = clip[0] / w;
    float ny = clip[1] / w;
    float nz = clip[2] / w;
    *winx = static_cast<float>((nx * 0.5 + 0.5) * viewport[2] + viewport[0]);
    *winy = static_cast<float>((ny * 0.5 + 0.5) * viewport[3] + viewport[1]);
    *winz = (nz + 1.0f) * 0.5f;
    return (*winz >= 0.0f && *winz <= 1.0f) ? 1 : 0;
}

int BGLUnProjectf(float winx, float winy, const float* modelview, const float* projection, const int32_t* viewport,
                  float* objx, float* objy, float* objz) {
    if (modelview == nullptr || projection == nullptr || viewport == nullptr || objx == nullptr || objy == nullptr ||
        objz == nullptr) {
        return 0;
    }
    float a[16];
    float inv[16];
    MultiplyMatrices4by4OpenGL_FLOAT(a, projection, modelview);
    if (!BGLInvertMatrixf2(a, inv)) return 0;

    float in[4];
    in[0] =
        static_cast<float>(((winx - static_cast<float>(viewport[0])) / static_cast<float>(viewport[2])) * 2.0 - 1.0);
    in[1] =
        static_cast<float>(((winy - static_cast<float>(viewport[1])) / static_cast<float>(viewport[3])) * 2.0 - 1.0);
    // The depth at which the window ray meets the object plane z = 0.
    in[2] = -(in[0] * inv[2] + in[1] * inv[6] + inv[14]) / inv[10];
    in[3] = 1.0f;

    float o[4];
    MultiplyMatrixByVector4by4OpenGL_FLOAT(o, inv, in);
    if (o[3] == 0.0f) return 0;
    float s = 1.0f / o[3];
    *objx = o[0] * s;
    *objy = o[1] * s;
    *objz = o[2] * s;
    return 1;
}

uint8_t BGLGetLighttingValue(const _VPointS3* points, uint8_t* shades, int count, float light) {
    if (points == nullptr || shades == nullptr || count < 1) return 0;
    const float lightRad = light * 3.1415927f / 180.0f;
    uint8_t shade = 0;
    for (int i = 0; i < count; ++i) {
        const _VPointS3& from = points[i];
        const _VPointS3& to = points[(i + 1 < count) ? i + 1 : 0];
        int dx = to.x - from.x;
        int dy = to.y - from.y;
        float edge = static_cast<float>(std::atan2(static_cast<double>(dy), static_cast<double>(dx)));
        // The edge's outward normal, turned into the light's frame.
        float a = edge + 1.5707964f - lightRad;
        // Single-precision cosine: a face square to the light gives exactly
        // +-255.
        int16_t v = static_cast<int16_t>(static_cast<double>(std::cos(a)) * 255.0);
        shade = (v > 0) ? static_cast<uint8_t>(v * 0.8) : static_cast<uint8_t>(-v * 0.4);
        shades[i] = shade;
    }
    return shade;
}

}  // namespace _tamsu_vi

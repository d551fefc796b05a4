// Quaternions (x, y, z, w) for node rotations.
#include "QelvQuaternion.h"

#include <cmath>
#include <cstring>

extern "C" {

void QelvQuaternion_Identity(float* q) {
    q[0] = q[1] = q[2] = 0.0f;
    q[3] = 1.0f;
}

// Divides each component by the Euclidean length, summed in double so the four squares keep their
// precision. For example (0, 0, 3, 4) has length 5 and becomes (0, 0, 0.6, 0.8).
void QelvQuaternion_Normalize(float* q) {
    double len = std::sqrt(static_cast<double>(q[0]) * q[0] + static_cast<double>(q[1]) * q[1] +
                           static_cast<double>(q[2]) * q[2] + static_cast<double>(q[3]) * q[3]);
    if (len == 0.0) return;
    for (int i = 0; i < 4; ++i) q[i] = static_cast<float>(q[i] / len);
}

// Builds the product in the local r and copies it out at the end. Because of that, out may be the
// same array as a or b without corrupting inputs that are still being read.
void QelvQuaternion_Multiply(float* out, const float* a, const float* b) {
    float r[4];
    // w = a.w b.w - a.v . b.v; v = a.w b.v + b.w a.v + a.v x b.v
    r[3] = a[3] * b[3] - (a[0] * b[0] + a[1] * b[1] + a[2] * b[2]);
    r[0] = a[3] * b[0] + b[3] * a[0] + (a[1] * b[2] - a[2] * b[1]);
    r[1] = a[3] * b[1] + b[3] * a[1] + (a[2] * b[0] - a[0] * b[2]);
    r[2] = a[3] * b[2] + b[3] * a[2] + (a[0] * b[1] - a[1] * b[0]);
    QelvQuaternion_Normalize(r);
    std::memcpy(out, r, sizeof(r));
}

// The result is normalised whatever the length of axis. For axis (0, 0, 1) and angle pi/2, half is
// pi/4 and s is about 0.7071, giving (0, 0, 0.7071, 0.7071).
void QelvQuaternion_RotationAxis(float* out, const float* axis, float angle) {
    double half = angle / 2.0;
    float s = static_cast<float>(std::sin(half));
    float r[4] = {axis[0] * s, axis[1] * s, axis[2] * s, static_cast<float>(std::cos(half))};
    QelvQuaternion_Normalize(r);
    std::memcpy(out, r, sizeof(r));
}

// Writes a column-major 4x4 matrix and assumes q is unit length. For (0, 0, 0.7071, 0.7071),
// out[0] = 0, out[1] = 1, out[4] = -1 and out[5] = 0, so the x axis turns onto y.
void QelvQuaternion_ToRotationMatrix(float* out, const float* q) {
    float x = q[0], y = q[1], z = q[2], w = q[3];
    out[0] = 1.0f - 2.0f * y * y - 2.0f * z * z;
    out[1] = 2.0f * x * y + 2.0f * z * w;
    out[2] = 2.0f * x * z - 2.0f * y * w;
    out[3] = 0.0f;
    out[4] = 2.0f * x * y - 2.0f * z * w;
    out[5] = 1.0f - 2.0f * x * x - 2.0f * z * z;
    out[6] = 2.0f * y * z + 2.0f * x * w;
    out[7] = 0.0f;
    out[8] = 2.0f * x * z + 2.0f * y * w;
    out[9] = 2.0f * y * z - 2.0f * x * w;
    out[10] = 1.0f - 2.0f * x * x - 2.0f * y * y;
    out[11] = 0.0f;
    out[12] = out[13] = out[14] = 0.0f;
    out[15] = 1.0f;
}

void QelvQuaternion_ToAxisAngle(const float* q, float* axis, float* angle) {
    // A normalised float quaternion can carry |w| a rounding step above 1.
    double w = q[3] > 1.0f ? 1.0 : (q[3] < -1.0f ? -1.0 : static_cast<double>(q[3]));
    *angle = static_cast<float>(2.0 * std::acos(w));
    // s is sin(angle / 2). Near angle 0 it is replaced by 1, so the axis is the vector part
    // unscaled rather than a division by almost zero. For w = 1 the angle is 0 and the axis is (x,
    // y, z) as given.
    double s = std::sqrt(1.0 - w * w);
    if (std::fabs(s) < 0.0005) s = 1.0;
    axis[0] = static_cast<float>(q[0] / s);
    axis[1] = static_cast<float>(q[1] / s);
    axis[2] = static_cast<float>(q[2] / s);
}

void QelvQuaternion_Slerp(float* out, const float* a, const float* b, float t) {
    if (t < 0.0f || t > 1.0f) {
        QelvQuaternion_Identity(out);
        return;
    }
    float d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    // A negative dot product means b lies on the far side of the sphere. Interpolating towards -b,
    // which is the same rotation, takes the shorter arc. The negated dot is positive, so the
    // recursion ends after one step.
    if (d < 0.0f) {
        const float negated[4] = {-b[0], -b[1], -b[2], -b[3]};
        QelvQuaternion_Slerp(out, a, negated, t);
        return;
    }
    double theta = d >= 1.0f ? 0.0 : std::acos(static_cast<double>(d));
    // Equal or nearly equal inputs make sin(theta) zero, so a is copied instead of dividing.
    // memmove is used because out may be a.
    if (theta == 0.0) {
        std::memmove(out, a, 4 * sizeof(float));
        return;
    }
    double st = std::sin(theta);
    // For a = identity, b = (0, 0, 0.7071, 0.7071) and t = 0.5: d = 0.7071, theta = pi/4, and wa =
    // wb ≈ 0.5412. r is (0, 0, 0.3827, 0.9239), an eighth turn about z.
    double wa = std::sin((1.0 - t) * theta) / st;
    double wb = std::sin(t * theta) / st;
    float r[4];
    for (int i = 0; i < 4; ++i) r[i] = static_cast<float>(a[i] * wa + b[i] * wb);
    QelvQuaternion_Normalize(r);
    std::memcpy(out, r, sizeof(r));
}

}  // extern "C"

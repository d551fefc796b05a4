// The GL view: surface set-up, frame entry, camera and screen transforms.
#include "com/gdi/bgl/VBGL.h"

#include <GLES/gl.h>

#include <cmath>
#include <cstring>

#include "com/gdi/bgl/BGLMatrix.h"
#include "view/VMathUtil.h"

namespace _tamsu_vi {

using _tamsu_framework::V_Round;

// Defaults to 0; VBGLInit replaces it with the result of BGLDecideVBOSupport for the current
// driver.
int32_t CVBGL::m_bIsSupportedVBO = 0;
VBGLRenderCallBack CVBGL::m_pCallBackFunc = nullptr;
int32_t CVBGL::m_bOneView = 0;
// The pi / 4 field of view that VBGLResize uses before SaveMatrix has chosen a camera.
float CVBGL::m_fAngle = 0.7853982f;
float CVBGL::m_fNear = 0.0f;
float CVBGL::m_fFar = 0.0f;
float CVBGL::m_fMid = 0.0f;
float CVBGL::m_fScale = 0.0f;
float CVBGL::m_projection[16] = {};
float CVBGL::m_modelview[16] = {};
int32_t CVBGL::m_viewport[4] = {};

namespace {

constexpr float kPi = 3.1415927f;
// The far plane, also used as the far distance of the saved projection.
constexpr float kFar = 999999.0f;
// tan(3 pi / 8): the near distance per unit of half width for a pi / 4 view.
constexpr double kNearPerHalfWidth = 2.4142135827301394;

// Half extents of the frustum of a surface: one ten-thousandth of the pixel
// size, so frame space maps one unit to one pixel whatever the surface.
struct Frustum {
    float left, right, bottom, top;
    // With width 1080, left and right are -0.054 and 0.054. Only the ratio to the near plane
    // matters, so the tiny extents keep the near plane small without changing the image.
    explicit Frustum(int width, int height)
        : left(-static_cast<float>(width) / 20000.0f),
          right(static_cast<float>(width) / 20000.0f),
          bottom(-static_cast<float>(height) / 20000.0f),
          top(static_cast<float>(height) / 20000.0f) {}
};

// The matrix glFrustumf makes of the same values, column-major.
void FrustumMatrix(const Frustum& f, float nearPlane, float farPlane, float* m) {
    // The frustum is symmetric (left = -right, bottom = -top), so the off-centre terms m[8] and
    // m[9] that glFrustumf would add are zero and stay unset.
    std::memset(m, 0, 16 * sizeof(float));
    m[0] = 2.0f * nearPlane / (f.right - f.left);
    m[5] = 2.0f * nearPlane / (f.top - f.bottom);
    m[10] = -(farPlane + nearPlane) / (farPlane - nearPlane);
    m[11] = -1.0f;
    m[14] = -2.0f * farPlane * nearPlane / (farPlane - nearPlane);
}

// tan((pi - angle) / 2) is the cotangent of angle / 2, so right is seen at half the field of view.
// For angle pi / 4 the factor is 2.4142, the same as kNearPerHalfWidth.
float NearFromAngle(float angle, float right) {
    return static_cast<float>(std::tan(static_cast<double>((kPi - angle) * 0.5f)) * static_cast<double>(right));
}

void Identity(float* m) {
    std::memset(m, 0, 16 * sizeof(float));
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

float Radians(float degrees) { return degrees * kPi / 180.0f; }

// Window point of a screen pixel onto world z = 0 with the saved matrices.
int ScreenToPlane(int x, int y, float* wx, float* wy, float* wz) {
    // Screen y runs down and GL window y runs up, so y is flipped against the viewport height
    // before unprojecting.
    return BGLUnProjectf(static_cast<float>(x), static_cast<float>(CVBGL::m_viewport[3]) - static_cast<float>(y),
                         CVBGL::m_modelview, CVBGL::m_projection, CVBGL::m_viewport, wx, wy, wz);
}

// Screen point (y down) of a world point with the saved matrices.
int WorldToScreen(float x, float y, float z, float* sx, float* sy) {
    float winx = 0.0f, winy = 0.0f, winz = 0.0f;
    if (!BGLProjectf(x, y, z, CVBGL::m_modelview, CVBGL::m_projection, CVBGL::m_viewport, &winx, &winy, &winz)) {
        return 0;
    }
    *sx = winx;
    *sy = static_cast<float>(CVBGL::m_viewport[3]) - winy;
    return 1;
}

// A screen point stored as pixels (rounded) or as it came.
void StoreScreenPoint(_VPoint& out, float fx, float fy) {
    out.x = V_Round(fx);
    out.y = V_Round(fy);
}
void StoreScreenPoint(_VPointF2& out, float fx, float fy) {
    out.x = fx;
    out.y = fy;
}

// Screen points of in[0..count) taken relative to ref; 0 at the first point
// that does not project (those before it are already written).
template <class Out, class In>
int WorldToScreenRelative(Out* out, const In* in, int count, const _VDPoint3& ref) {
    // A count of zero or less writes nothing and answers 1.
    if (out == nullptr || in == nullptr) return 0;
    for (int i = 0; i < count; ++i) {
        float fx = 0.0f, fy = 0.0f;
        // ref is a double point, so each difference is taken in double before narrowing to float.
        // Large absolute world coordinates therefore keep their precision near ref.
        if (!WorldToScreen(static_cast<float>(in[i].x - ref.x), static_cast<float>(in[i].y - ref.y),
                           static_cast<float>(in[i].z - ref.z), &fx, &fy)) {
            return 0;
        }
        StoreScreenPoint(out[i], fx, fy);
    }
    return 1;
}

// Half away from zero, in double, as the screen conversions round.
int32_t RoundDouble(double d) {
    // 2.4 becomes 2.9 and truncates to 2; -2.5 becomes -3.0 and truncates to -3.
    d = (d < 0.0) ? d - 0.5 : d + 0.5;
    // Out-of-range conversions saturate, as on the phone.
    if (std::isnan(d)) return 0;
    if (d >= 2147483647.0) return INT32_MAX;
    if (d <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(d);
}

}  // namespace

int32_t BGLDecideVBOSupport(const char* version, const char* renderer, int32_t previous) {
    int32_t flag = previous;
    // "OpenGL ES-CM 1.1" gives 1 and "OpenGL ES-CM 1.0" gives 0; the renderer check below can
    // still clear it.
    if (version != nullptr) flag = (std::strstr(version, "1.0") == nullptr) ? 1 : 0;
    if (renderer != nullptr &&
        (std::strstr(renderer, "Mali-400") != nullptr || std::strstr(renderer, "FIMG-3DSE") != nullptr)) {
        flag = 0;
    }
    return flag;
}

void CVBGL::VBGLInit(void* /*unused*/) {
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    // Passing the old flag means a driver that reports no version string keeps the earlier
    // decision.
    m_bIsSupportedVBO = BGLDecideVBOSupport(version, renderer, m_bIsSupportedVBO);

    glClearColor(0.96f, 0.95f, 0.94f, 1.0f);
    glEnable(GL_SCISSOR_TEST);
    glShadeModel(GL_FLAT);
    glFrontFace(GL_CW);
}

void CVBGL::VBGLResize(int width, int height, int /*unused1*/, int /*unused2*/, int /*unused3*/) {
    // A zero side would make the near plane zero, and m_fScale and the projection would divide by
    // it.
    if (width == 0 || height == 0) return;
    Frustum f(width, height);
    m_fNear = NearFromAngle(m_fAngle, f.right);
    m_fFar = kFar;
    // mid is the eye's distance to the ground plane in frustum units. For 1080 x 1920, near is
    // 0.13037 and bottom is -0.096, so mid is 0.22637, m_fMid is 2263.7 and m_fScale is 1.7364.
    // After translating by -m_fMid and scaling by m_fScale, x on z = 0 maps to x / (width / 2) in
    // normalised coordinates, which is one unit per pixel.
    float mid = m_fNear - f.bottom;
    m_fMid = mid * 10000.0f;
    m_fScale = mid / m_fNear;

    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustumf(f.left, f.right, f.bottom, f.top, m_fNear, m_fFar);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glScissor(0, 0, width, height);

    m_viewport[0] = 0;
    m_viewport[1] = 0;
    m_viewport[2] = width;
    m_viewport[3] = height;
    // The same projection, kept as plain floats for the Screen2World / World2Screen families.
    FrustumMatrix(f, m_fNear, m_fFar, m_projection);
}

void CVBGL::VGBLUnInit() {}

void CVBGL::VBGLSetRender(VBGLRenderCallBack callback) { m_pCallBackFunc = callback; }

void CVBGL::RenderThread(void* handle) {
    if (handle == nullptr) return;
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    // The first-person camera draws straight from eye space, without the frame-space translation
    // and scale.
    if (!m_bOneView) {
        glTranslatef(0.0f, 0.0f, -m_fMid);
        glScalef(m_fScale, m_fScale, m_fScale);
    }
    if (m_pCallBackFunc != nullptr) m_pCallBackFunc(handle);
}

int CVBGL::IsSupportedVBO() { return m_bIsSupportedVBO; }

void CVBGL::SaveMatrix(CVPoint& offset, int width, int height, float overlook, float rotation, float scale,
                       int oneView) {
    Frustum f(width, height);
    float nearPlane;
    if (oneView == 0) {
        // For the map camera the field of view is pinned at pi / 4, so nearPlane equals what
        // NearFromAngle would give.
        m_fAngle = 0.7853982f;
        nearPlane = static_cast<float>(static_cast<double>(f.right) * kNearPerHalfWidth);
        m_fFar = kFar;
        float mid = nearPlane - f.bottom;
        m_fMid = mid * 10000.0f;
        m_fScale = mid / nearPlane;
    } else {
        // scale acts as a fraction of pi / 3 here. For scale 1 the field of view is 60 degrees and
        // nearPlane is right * 1.732. The eye sits in eye space, so there is no frame shift
        // (m_fMid 0, scale 1).
        m_fAngle = scale * 1.0471976f;
        nearPlane = NearFromAngle(m_fAngle, f.right);
        m_fFar = kFar;
        m_fMid = 0.0f;
        m_fScale = 1.0f;
    }

    const float ox = static_cast<float>(offset.x);
    const float oy = static_cast<float>(offset.y);
    float t[16], rx[16], rz[16];
    Identity(t);
    // Column-major: the translation lives in elements 12 and 13.
    t[12] = ox;
    t[13] = oy;
    Identity(rx);
    float tilt = Radians(overlook);
    // Rotation about x by the overlook: the column-major layout puts cos in 5 and 10, sin in 6 and
    // -sin in 9.
    rx[5] = static_cast<float>(std::cos(static_cast<double>(tilt)));
    rx[6] = static_cast<float>(std::sin(static_cast<double>(tilt)));
    rx[9] = -rx[6];
    rx[10] = rx[5];
    Identity(rz);
    float turn = Radians(rotation);
    // Rotation about z by the map rotation, in the same layout.
    rz[0] = static_cast<float>(std::cos(static_cast<double>(turn)));
    rz[1] = static_cast<float>(std::sin(static_cast<double>(turn)));
    rz[4] = -rz[1];
    rz[5] = rz[0];

    float modelview[16];
    float a[16], b[16];
    if (oneView == 0) {
        float u[16], frame[16];
        Identity(u);
        u[0] = u[5] = u[10] = scale;
        std::memset(frame, 0, sizeof(frame));
        frame[0] = frame[5] = frame[10] = m_fScale;
        frame[14] = -m_fMid;
        frame[15] = 1.0f;
        // The product is frame * t * rx * rz * u. A point is scaled, turned, tilted, moved by the
        // screen offset and then put into frame space, in that order.
        MultiplyMatrices4by4OpenGL_FLOAT(a, rz, u);
        MultiplyMatrices4by4OpenGL_FLOAT(b, rx, a);
        MultiplyMatrices4by4OpenGL_FLOAT(a, t, b);
        MultiplyMatrices4by4OpenGL_FLOAT(modelview, frame, a);
    } else {
        // The first-person camera has no scale and no frame matrix: t * rx * rz only.
        MultiplyMatrices4by4OpenGL_FLOAT(a, rx, rz);
        MultiplyMatrices4by4OpenGL_FLOAT(modelview, t, a);
    }

    // Exact float comparison: the GL projection and GL model-view are reloaded only when the mode
    // or near plane differs, while m_modelview is replaced on every call.
    if (oneView != m_bOneView || nearPlane != m_fNear) {
        m_bOneView = oneView;
        m_fNear = nearPlane;
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glFrustumf(f.left, f.right, f.bottom, f.top, m_fNear, m_fFar);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        if (oneView == 0) {
            glTranslatef(0.0f, 0.0f, -m_fMid);
            glScalef(m_fScale, m_fScale, m_fScale);
        }
        // Only the frame transform and the offset go into the GL model-view here; the rotations
        // reach GL only through m_modelview.
        glTranslatef(ox, oy, 0.0f);
        FrustumMatrix(f, m_fNear, m_fFar, m_projection);
    }
    std::memcpy(m_modelview, modelview, sizeof(m_modelview));
}

int CVBGL::Screen2World(int x, int y, double* wx, double* wy) {
    if (wx == nullptr || wy == nullptr) return 0;
    float px = 0.0f, py = 0.0f, pz = 0.0f;
    // The unprojected z is dropped; only x and y are stored.
    if (!ScreenToPlane(x, y, &px, &py, &pz)) return 0;
    *wx = px;
    *wy = py;
    return 1;
}

int CVBGL::Screen2WorldEx(_VPoint3* out, const _VPoint* in, int count, const _VDPoint3& ref) {
    if (out == nullptr || in == nullptr) return 0;
    for (int i = 0; i < count; ++i) {
        float px = 0.0f, py = 0.0f, pz = 0.0f;
        if (!ScreenToPlane(in[i].x, in[i].y, &px, &py, &pz)) return 0;
        // The float point plus the double reference is summed in double before rounding.
        out[i].x = RoundDouble(px + ref.x);
        out[i].y = RoundDouble(py + ref.y);
        out[i].z = RoundDouble(pz + ref.z);
    }
    return 1;
}

int CVBGL::Screen2WorldExF(_VPointF3* out, const _VPoint* in, int count, const _VDPoint3& ref) {
    if (out == nullptr || in == nullptr) return 0;
    for (int i = 0; i < count; ++i) {
        float px = 0.0f, py = 0.0f, pz = 0.0f;
        if (!ScreenToPlane(in[i].x, in[i].y, &px, &py, &pz)) return 0;
        out[i].x = static_cast<float>(px + ref.x);
        out[i].y = static_cast<float>(py + ref.y);
        out[i].z = static_cast<float>(pz + ref.z);
    }
    return 1;
}

int CVBGL::Screen2WorldExD(_VDPoint3* out, const _VPoint* in, int count, const _VDPoint3& ref) {
    if (out == nullptr || in == nullptr) return 0;
    for (int i = 0; i < count; ++i) {
        float px = 0.0f, py = 0.0f, pz = 0.0f;
        if (!ScreenToPlane(in[i].x, in[i].y, &px, &py, &pz)) return 0;
        out[i].x = px + ref.x;
        out[i].y = py + ref.y;
        out[i].z = pz + ref.z;
    }
    return 1;
}

int CVBGL::World2Screen(int x, int y, int z, int* sx, int* sy) {
    if (sx == nullptr || sy == nullptr) return 0;
    float fx = 0.0f, fy = 0.0f;
    if (!WorldToScreen(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), &fx, &fy)) return 0;
    *sx = V_Round(fx);
    *sy = V_Round(fy);
    return 1;
}

int CVBGL::World2ScreenF(int x, int y, int z, float* sx, float* sy) {
    if (sx == nullptr || sy == nullptr) return 0;
    return WorldToScreen(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), sx, sy);
}

int CVBGL::World2ScreenFF(float x, float y, float z, float* sx, float* sy) {
    if (sx == nullptr || sy == nullptr) return 0;
    return WorldToScreen(x, y, z, sx, sy);
}

int CVBGL::World2ScreenEx(_VPoint* out, const _VPoint3* in, int count, const _VDPoint3& ref) {
    return WorldToScreenRelative(out, in, count, ref);
}

int CVBGL::World2ScreenExF(_VPoint* out, const _VPointF3* in, int count, const _VDPoint3& ref) {
    return WorldToScreenRelative(out, in, count, ref);
}

int CVBGL::World2ScreenExFF(_VPointF2* out, const _VPoint3* in, int count, const _VDPoint3& ref) {
    return WorldToScreenRelative(out, in, count, ref);
}

float CVBGL::Get2DScale(const _VPoint& pt, float overlook) {
    _VPointF2 f;
    f.x = static_cast<float>(pt.x);
    f.y = static_cast<float>(pt.y);
    return Get2DScaleF(f, overlook);
}

float CVBGL::Get2DScaleF(const _VPointF2& pt, float overlook) {
    if (overlook > -0.00001 && overlook < 0.00001) return 1.0f;
    // d is the row's distance in pixels from the centre row, which comes from integer half height.
    // With height 1920, pt.y 1460 and overlook -30, d is 500. With m_fMid 2263.7 the factor is (2
    // * 500 * 0.577 + 2263.7) / 2263.7, about 1.255.
    float d = pt.y - static_cast<float>(m_viewport[3] / 2);
    double t = std::tan(static_cast<double>(-overlook * kPi / 180.0f));
    float numerator = static_cast<float>(2.0 * d * t + m_fMid);
    return numerator / m_fMid;
}

void CVBGL::Enter2D() {
    // Saves the caller's GL model-view and rebuilds the frame space that RenderThread loads,
    // without the camera's rotation, tilt or offset.
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(0.0f, 0.0f, -m_fMid);
    glScalef(m_fScale, m_fScale, m_fScale);
}

void CVBGL::Exit2D() { glPopMatrix(); }

}  // namespace _tamsu_vi

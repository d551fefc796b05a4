// The map renderer natives and the gesture interpreter of the map controller.
#include "MapController.h"

#include <cstdlib>

#include "JNIEngine.h"
#include "com/gdi/bgl/VBGL.h"
#include "view/VMapControl.h"
#include "view/VMapbaseInterface.h"
#include "vos/VJavaHandle.h"
#include "vos/VMsg.h"

using _tamsu_framework::_MOCTO_MAP_MAX_X_;
using _tamsu_framework::_MOCTO_MAP_MAX_Y_;
using _tamsu_framework::_MOCTO_MAP_MIN_X_;
using _tamsu_framework::_MOCTO_MAP_MIN_Y_;
using _tamsu_framework::_MOCTO_MAX_LEVEL_;
using _tamsu_framework::_MOCTO_MIN_LEVEL_;
using _tamsu_framework::CMapStatus;
using _tamsu_framework::IVMapbaseInterface;
using _tamsu_vi::CVBGL;
using _tamsu_vi::CVPoint;
using _tamsu_vi::VJavaHandle;

namespace {

// Gesture state of the current touch; touched only on the UI thread.
struct GesturePoint {
    int x;
    int y;
    // Compared against kNoPoint to tell whether a move or a fling start is pending.
    bool operator==(const GesturePoint& o) const { return x == o.x && y == o.y; }
};
// Sentinel for "no point": g_move holds it from a touch down until the first move, and g_flingfrom
// holds it once a fling has used it.
constexpr GesturePoint kNoPoint = {-1, -1};

// Nonzero between a touch down and the next touch up; moves drag the map only while it is set.
int32_t g_bdown = 0;
// Point of the last touch down; the first move of a gesture drags from here.
GesturePoint g_dwon = {0, 0};
GesturePoint g_up = {0, 0};
// Previous move point, where the next drag step starts.
GesturePoint g_move = {0, 0};
// Start of the drag a fling makes: first the down point, later the point before the latest move.
GesturePoint g_flingfrom = {0, 0};
float g_level = -1.0f;  // level at the start of a zoom gesture, -1 when none

constexpr int kStreetMode = 3;
// Duration passed with every status change and drag step.
constexpr unsigned long kStepMs = 300;
// Duration of the drag that a fling starts.
constexpr unsigned long kFlingMs = 500;
constexpr unsigned int kRedrawMessage = 39;

// x in the low 16 bits, y in the high 16 bits, both signed.
GesturePoint Unpack(int32_t packed) {
    // Works on the unsigned bits so the right shift is logical; the int16_t casts restore each
    // sign. Example: 0xFFFE0010 gives x 16 and y -2.
    uint32_t bits = static_cast<uint32_t>(packed);
    return {static_cast<int16_t>(bits & 0xFFFFu), static_cast<int16_t>(bits >> 16)};
}

CVPoint ToScreen(const GesturePoint& p) {
    CVPoint out;
    out.x = p.x;
    out.y = p.y;
    return out;
}

float ClampLevel(float level) {
    // The bounds are loaded on each call, so a change of the level range applies to the next
    // clamp.
    float lo = static_cast<float>(_MOCTO_MIN_LEVEL_.load());
    float hi = static_cast<float>(_MOCTO_MAX_LEVEL_.load());
    if (level < lo) return lo;
    if (level > hi) return hi;
    return level;
}

double Clamp(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

void SetAtOnce(IVMapbaseInterface* map, CMapStatus& s) { map->SetMapStatus(s, 0, kStepMs); }
void Animate(IVMapbaseInterface* map, CMapStatus& s) { map->SetMapStatus(s, 1, kStepMs); }

bool IsStreetMode(IVMapbaseInterface* map) { return map->GetMapControlMode() == kStreetMode; }

// What each arrow and turn key does to the status.
struct KeyStepDef {
    int32_t key;
    double dx, dy;
    float turn, tilt;
};
constexpr KeyStepDef kKeySteps[] = {
    {16, 100, 0, 5, 0}, {17, 0, -100, 0, 0}, {18, -100, 0, -5, 0}, {19, 0, 100, 0, 0},
    {65, 0, 0, -5, 0},  {68, 0, 0, 5, 0},    {83, 0, 0, 0, -2.5f}, {87, 0, 0, 0, 5},
};

void KeyStep(IVMapbaseInterface* map, int32_t key) {
    const KeyStepDef* step = nullptr;
    // A key with no entry leaves the status untouched. Example: key 16 shifts the center x by 100
    // and turns the map by 5 degrees.
    for (const KeyStepDef& k : kKeySteps) {
        if (k.key == key) step = &k;
    }
    if (step == nullptr) return;
    double dx = step->dx, dy = step->dy;
    float turn = step->turn, tilt = step->tilt;
    // Each step is added to the current status, so repeated presses accumulate; the change is
    // applied without animation.
    CMapStatus s = map->GetMapStatus();
    s.centerptx += dx;
    s.centerpty += dy;
    s.rotation += turn;
    s.overlooking += tilt;
    SetAtOnce(map, s);
}

// Zoom by one whole level (step +1 or -1); wParam -1 sets the status as it is.
void ZoomStep(IVMapbaseInterface* map, int32_t wParam, int step) {
    CMapStatus s = map->GetMapStatus();
    if (wParam == -1) {
        SetAtOnce(map, s);
        return;
    }
    // Rounds to the nearest whole level before stepping. Example: level 12.6 gives int(13.1) = 13,
    // plus 1 gives 14, which is then clamped to the level range.
    s.level = ClampLevel(static_cast<float>(static_cast<int>(s.level + 0.5f) + step));
    Animate(map, s);
}

void Gesture(IVMapbaseInterface* map, int32_t kind, int32_t value) {
    CMapStatus s = map->GetMapStatus();
    switch (kind) {
        case 1: {
            // Kind 1 rotates by value degrees. A turn larger than 19 degrees in one message is
            // ignored, and the sum is wrapped into [0, 360). Example: rotation 350 with value 15
            // gives 365, stored as 5.
            int angle = value % 360;
            if (std::abs(angle) > 19) return;
            float rotation = s.rotation + static_cast<float>(angle);
            if (rotation < 0) rotation += 360;
            if (rotation >= 360) rotation -= 360;
            s.rotation = rotation;
            SetAtOnce(map, s);
            return;
        }
        case 2:
        case 3:
            // Kinds 2 and 3 set the level relative to the level captured at the first zoom message
            // of the gesture, so each value is a running total. Example: start level 12 with value
            // 5000 gives 12.5. Kind 3 skips the clamp.
            if (g_level == -1.0f) g_level = s.level;
            s.level = g_level + static_cast<float>(value) / 10000.0f;
            if (kind == 2) s.level = ClampLevel(s.level);
            SetAtOnce(map, s);
            return;
        case 4:
            // Kind 4 zooms out one level with animation and is ignored in street mode.
            if (IsStreetMode(map)) return;
            if (g_level == -1.0f) g_level = s.level;
            s.level -= 1;
            Animate(map, s);
            return;
        default:
            return;
    }
}

void ZoomOnPoints(IVMapbaseInterface* map, int32_t packedA, int32_t packedB) {
    CMapStatus s = map->GetMapStatus();
    // Zooms in one level. In street mode a level of 21 or more falls back to 18, and no pan is
    // made.
    if (g_level == -1.0f) g_level = s.level;
    s.level += 1;
    if (IsStreetMode(map)) {
        if (s.level >= 21) s.level = 18;
        Animate(map, s);
        return;
    }
    GesturePoint a = Unpack(packedA), b = Unpack(packedB);
    double ax = 0, ay = 0, bx = 0, by = 0;
    // The center moves by the world distance from point b back to point a, kept inside the map
    // bounds. If either point fails to convert, the map still zooms but does not pan, and the
    // captured level is kept.
    if (CVBGL::Screen2World(a.x, a.y, &ax, &ay) && CVBGL::Screen2World(b.x, b.y, &bx, &by)) {
        s.centerptx = Clamp(s.centerptx - (bx - ax), _MOCTO_MAP_MIN_X_.load(), _MOCTO_MAP_MAX_X_.load());
        s.centerpty = Clamp(s.centerpty - (by - ay), _MOCTO_MAP_MIN_Y_.load(), _MOCTO_MAP_MAX_Y_.load());
        g_level = -1.0f;
    }
    Animate(map, s);
}

void TouchDown(IVMapbaseInterface* map, GesturePoint p) {
    g_bdown = 1;
    // The fling start is the down point, so a fling without any move drags from where the finger
    // went down.
    g_dwon = p;
    g_move = kNoPoint;
    g_flingfrom = p;
    if (IsStreetMode(map)) map->MouseEvent(g_dwon.x, g_dwon.y, 4);
}

void TouchMove(IVMapbaseInterface* map, GesturePoint p) {
    if (g_bdown) {
        // The first move of a gesture drags from the down point.
        if (g_move == kNoPoint) g_move = g_dwon;
        map->DragMap(ToScreen(g_move), ToScreen(p), 0, kStepMs);
        // The fling start lags one move behind the finger, at the point the last drag began from.
        g_flingfrom = g_move;
        if (IsStreetMode(map)) map->MouseEvent(p.x, p.y, 3);
    }
    // Stored even when no touch is down.
    g_move = p;
}

void TouchUp(IVMapbaseInterface* map, GesturePoint p) {
    // Ends any zoom gesture, so the next one captures a fresh start level.
    g_level = -1.0f;
    g_bdown = 0;
    g_up = p;
    if (IsStreetMode(map)) map->MouseEvent(g_up.x, g_up.y, 5);
    _tamsu_vi::CVMsg::PostMessage(kRedrawMessage, 100, 0);
}

void Fling(IVMapbaseInterface* map, uint32_t speed, GesturePoint p) {
    // Only one fling per gesture, because the start is cleared after use. Outside street mode,
    // speeds below 300 are dropped.
    if (g_flingfrom == kNoPoint) return;
    if (speed < 300 && !IsStreetMode(map)) return;
    map->DragMap(ToScreen(g_flingfrom), ToScreen(p), speed, kFlingMs);
    g_flingfrom = kNoPoint;
}

bool IsGestureId(int32_t id) {
    // Ids 4101, 4106, 4109, 4111, 4112 and 4113 pass this filter but reach the default case of
    // MapControllerProc.
    switch (id) {
        case 1:
        case 3:
        case 4:
        case 5:
        case 34:
        case 81:
        case 4096:
        case 4097:
        case 4101:
        case 4106:
        case 4109:
        case 4111:
        case 4112:
        case 4113:
        case 4118:
        case 8193:
        case 8195:
        case 20737:
        case 20738:
        case 20739:
            return true;
        default:
            return false;
    }
}

}  // namespace

void GLRenderThread(void* data) {
    // Null data draws nothing.
    if (data != nullptr) static_cast<IVMapbaseInterface*>(data)->Draw();
}

void MoveTo(int32_t handle, int x1, int y1, int x2, int y2) {
    auto* map = VJavaHandle::ResolveAs<IVMapbaseInterface>(handle);
    if (map == nullptr) return;
    _tamsu_vi::_VDPoint from, to;
    CVPoint a, b;
    a.x = x1, a.y = y1, b.x = x2, b.y = y2;
    // A point without a map point would pan from (0, 0), throwing the map far
    // away: leave the map where it is instead.
    if (!map->ScrPtToGeoPoint(a, from) || !map->ScrPtToGeoPoint(b, to)) return;
    // The center moves against the map distance from the first point to the second. Example:
    // from.x 1000 and to.x 1200 move the center x by -200, which puts the map point from under the
    // first screen point under the second.
    CMapStatus s = map->GetMapStatus();
    s.centerptx -= to.x - from.x;
    s.centerpty -= to.y - from.y;
    SetAtOnce(map, s);
}

int MapControllerProc(void* /*ignored*/, int32_t handle, int32_t id, int32_t wParam, int32_t lParam) {
    auto* map = VJavaHandle::ResolveAs<IVMapbaseInterface>(handle);
    if (map == nullptr) return 0;
    // lParam is unpacked for every id, even ids such as 8193 and 8195 that use it raw.
    GesturePoint point = Unpack(lParam);
    switch (id) {
        case 1:
            KeyStep(map, wParam);
            break;
        case 3:
            TouchMove(map, point);
            break;
        case 4:
            TouchDown(map, point);
            break;
        case 5:
            TouchUp(map, point);
            break;
        case 34:
            Fling(map, static_cast<uint32_t>(wParam), point);
            break;
        case 81: {
            // For id 81, wParam carries the start point, packed the same way as lParam.
            GesturePoint start = Unpack(wParam);
            MoveTo(handle, start.x, start.y, point.x, point.y);
            break;
        }
        case 4096:
            ZoomStep(map, wParam, 1);
            break;
        case 4097:
            ZoomStep(map, wParam, -1);
            break;
        case 4118: {
            CMapStatus s = map->GetMapStatus();
            // wParam is read as unsigned, so a negative value becomes a very large level that the
            // clamp turns into the maximum. Example: -1 becomes 4294967295 and then the top level.
            s.level = ClampLevel(static_cast<float>(static_cast<uint32_t>(wParam)));
            Animate(map, s);
            break;
        }
        case 8193:
            Gesture(map, wParam, lParam);
            break;
        case 8195:
            ZoomOnPoints(map, wParam, lParam);
            break;
        case 20737:
        case 20738:
            // The message id itself is passed as the touch event type.
            if (IsStreetMode(map)) map->MouseEvent(point.x, point.y, id);
            break;
        case 20739:
            if (IsStreetMode(map)) map->MouseEvent(0, 0, 20739);
            break;
        default:  // 4101, 4106, 4109, 4111, 4112, 4113: handled by no one
            break;
    }
    return 0;
}

int UIWndProc(void* ignored, int32_t handle, int32_t id, int32_t wParam, int32_t lParam) {
    // Id 6 clears g_gpsrun. After that, nativeRender draws nothing and MapProc answers 0 for every
    // message.
    if (id == 6) {
        g_gpsrun = 0;
        return 0;
    }
    if (!IsGestureId(id)) return 0;
    return MapControllerProc(ignored, handle, id, wParam, lParam);
}

extern "C" JNIEXPORT jint JNICALL Java_com_tamsu_platform_comapi_map_MapRenderer_nativeInit(JNIEnv*, jclass) {
    CVBGL::VBGLInit(nullptr);
    return 1;
}

extern "C" JNIEXPORT jint JNICALL Java_com_tamsu_platform_comapi_map_MapRenderer_nativeResize(JNIEnv*, jclass,
                                                                                              jint width, jint height,
                                                                                              jint a, jint b, jint c) {
    CVBGL::VBGLResize(width, height, a, b, c);
    return 1;
}

extern "C" JNIEXPORT jint JNICALL Java_com_tamsu_platform_comapi_map_MapRenderer_nativeDone(JNIEnv*, jclass) {
    CVBGL::VGBLUnInit();
    return 1;
}

extern "C" JNIEXPORT void JNICALL Java_com_tamsu_platform_comapi_map_MapRenderer_nativeRender(JNIEnv*, jclass,
                                                                                              jint handle) {
    // Handle 0 is skipped before it is resolved.
    if (handle == 0 || !g_gpsrun) return;
    CVBGL::RenderThread(VJavaHandle::Resolve(handle));
}

extern "C" JNIEXPORT jint JNICALL Java_com_tamsu_platform_comapi_map_MapController_MapProc(JNIEnv*, jclass, jint handle,
                                                                                           jint id, jint wParam,
                                                                                           jint lParam) {
    if (!g_gpsrun) return 0;
    return UIWndProc(nullptr, handle, id, wParam, lParam);
}

// The map engine's one OpenGL ES 1.x view. The application bridge's renderer
// natives drive it on Java's GL thread: VBGLInit when the surface is created,
// VBGLResize when its size is known, RenderThread once per frame (which hands
// the frame to the registered map callback) and VGBLUnInit when the surface
// goes. The map control sets the camera of each view it draws with
// SaveMatrix; layers then convert between screen pixels and world
// coordinates with the Screen2World / World2Screen families and switch to
// screen-aligned drawing with Enter2D / Exit2D.
//
// Everything is class-static, process-wide state; no object is ever made.
// Nothing is locked: the transforms may be called from other threads and
// then see whatever camera the GL thread saved last.
//
// Screen coordinates are pixels from the surface's top-left corner, y down.
// In frame space (what RenderThread loads before the callback) one unit is
// one pixel on the plane z = 0, origin at the viewport centre, y up.
#ifndef VI_COM_GDI_BGL_VBGL_H
#define VI_COM_GDI_BGL_VBGL_H

#include <cstdint>

#include "com/util/spatial/ComplexPt.h"
#include "vos/VGeometry.h"

namespace _tamsu_vi {

// The per-frame map callback; receives the handle given to RenderThread.
typedef void (*VBGLRenderCallBack)(void* handle);

class CVBGL {
public:
    CVBGL() = delete;

    // Surface created: decides m_bIsSupportedVBO from the driver's version
    // and renderer strings and sets the fixed GL state (clear colour,
    // scissor test, flat shading, clockwise front faces).
    static void VBGLInit(void* unused);
    // Surface of width x height pixels: viewport, scissor, projection and the
    // frame-space constants. A zero width or height changes nothing.
    static void VBGLResize(int width, int height, int unused1, int unused2, int unused3);
    // Surface gone: nothing to release.
    static void VGBLUnInit();
    // Registers the frame callback, replacing any earlier one (null allowed).
    static void VBGLSetRender(VBGLRenderCallBack callback);
    // One frame: clear colour and depth, load frame space, call the
    // callback with handle. A null handle does nothing at all.
    static void RenderThread(void* handle);
    // 1 when layers may use vertex buffer objects.
    static int IsSupportedVBO();

    // Computes the camera of a view: screen offset (pixels), surface size,
    // overlook and rotation (degrees), scale (pixels per world unit; in the
    // one-view camera a field-of-view factor) and the camera mode. Stores the
    // full model-view in m_modelview and reloads the GL projection only when
    // the camera mode or the near plane changed.
    static void SaveMatrix(CVPoint& offset, int width, int height, float overlook, float rotation, float scale,
                           int oneView);

    // The world point on the plane z = 0 under screen pixel (x, y): 1, or 0
    // with the outputs untouched.
    static int Screen2World(int x, int y, double* wx, double* wy);
    // Batch forms: each screen point unprojected and the reference added.
    // Answer 1, or 0 at the first failing point (earlier outputs written).
    // Screen2WorldEx rounds half away from zero.
    static int Screen2WorldEx(_VPoint3* out, const _VPoint* in, int count, const _VDPoint3& ref);
    static int Screen2WorldExF(_VPointF3* out, const _VPoint* in, int count, const _VDPoint3& ref);
    static int Screen2WorldExD(_VDPoint3* out, const _VPoint* in, int count, const _VDPoint3& ref);

    // The screen point of a world point: 1, or 0 (in the eye plane, behind
    // the eye or beyond the far plane) with the outputs untouched.
    // World2Screen rounds half away from zero; the F forms keep floats.
    static int World2Screen(int x, int y, int z, int* sx, int* sy);
    static int World2ScreenF(int x, int y, int z, float* sx, float* sy);
    static int World2ScreenFF(float x, float y, float z, float* sx, float* sy);
    // Batch forms: the reference is subtracted before projecting. Answer 1,
    // or 0 at the first failing point (earlier outputs written).
    static int World2ScreenEx(_VPoint* out, const _VPoint3* in, int count, const _VDPoint3& ref);
    static int World2ScreenExF(_VPoint* out, const _VPointF3* in, int count, const _VDPoint3& ref);
    static int World2ScreenExFF(_VPointF2* out, const _VPoint3* in, int count, const _VDPoint3& ref);

    // Perspective size factor of the screen row of pt under the given
    // overlook (degrees): icons and labels drawn there are scaled by it.
    static float Get2DScale(const _VPoint& pt, float overlook);
    static float Get2DScaleF(const _VPointF2& pt, float overlook);

    // Pushes the GL model-view and loads frame space (unrotated, untilted);
    // Exit2D pops it again.
    static void Enter2D();
    static void Exit2D();

    static int32_t m_bIsSupportedVBO;           // 1 when vertex buffer objects may be used
    static VBGLRenderCallBack m_pCallBackFunc;  // the frame callback, or null
    static int32_t m_bOneView;                  // 1 while the first-person camera is set
    static float m_fAngle;                      // horizontal field of view, radians
    static float m_fNear;                       // near plane of the current frustum
    static float m_fFar;                        // far plane (always 999999 once computed)
    static float m_fMid;                        // eye to ground-plane distance in frame space
    static float m_fScale;                      // uniform scale after the m_fMid translation
    static float m_projection[16];              // the GL projection, column-major
    static float m_modelview[16];               // the current view's model-view, column-major
    static int32_t m_viewport[4];               // 0, 0, width, height
};

// The vertex-buffer decision of VBGLInit from the driver's version and
// renderer strings: a null version keeps previous, any other 1 unless it
// names a 1.0 driver; renderers known to mishandle vertex buffers give 0
// whatever the version.
int32_t BGLDecideVBOSupport(const char* version, const char* renderer, int32_t previous);

}  // namespace _tamsu_vi

#endif  // VI_COM_GDI_BGL_VBGL_H

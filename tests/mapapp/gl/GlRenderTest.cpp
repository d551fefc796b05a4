// A map frame through the real GL ES 1.1 driver: the view's frame entry and
// camera, strip-built polylines drawn with a texture and with caps, and a
// halo; read-back pixels must lie where the geometry and the view's own
// world-to-screen transform say. The frame is written as a PNG.
#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Gles1Test.h"
#include "com/gdi/bgl/BGLPolyLine.h"
#include "com/gdi/bgl/BGLTexture.h"
#include "com/gdi/bgl/VBGL.h"

using namespace _tamsu_vi;

namespace {

// The view centre in map units; layers draw relative to it.
constexpr int kCentreX = 1000000;
constexpr int kCentreY = 2000000;
constexpr float kHalfWidth = 10.0f;

const _VPoint3 kRoute[4] = {{kCentreX - 150, kCentreY - 200, 0},
                            {kCentreX + 50, kCentreY - 200, 0},
                            {kCentreX + 50, kCentreY + 100, 0},
                            {kCentreX + 150, kCentreY + 250, 0}};
const _VPoint3 kRoad[2] = {{kCentreX - 120, kCentreY + 150, 0}, {kCentreX, kCentreY + 150, 0}};
const _VPointS3 kHalo[2] = {{-200, -330, 0}, {200, -330, 0}};  // frame space, pixels

struct Frame {
    unsigned int texture = 0;
    BGLVertexArray routeV, roadV;
    BGLTexCoordArray routeUV, roadUV;
    BGLIndexArray routeIdx, roadIdx;
};

// Draws vertices relative to their reference vertex with the saved camera.
void drawRelative(const BGLVertexArray& v, const BGLIndexArray& idx) {
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(CVBGL::m_modelview);
    glTranslatef(v.GetAt(0).x - static_cast<float>(kCentreX), v.GetAt(0).y - static_cast<float>(kCentreY), 0.0f);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, v.GetData());
    glDrawElements(GL_TRIANGLES, idx.GetSize(), GL_UNSIGNED_SHORT, idx.GetData());
    glDisableClientState(GL_VERTEX_ARRAY);
}

// The map's frame callback: a textured route, a plain capped road and a halo.
void drawFrame(void* handle) {
    Frame* f = static_cast<Frame*>(handle);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, f->texture);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, 0, f->routeUV.GetData());
    glColor4f(1, 1, 1, 1);
    drawRelative(f->routeV, f->routeIdx);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisable(GL_TEXTURE_2D);

    glColor4f(0, 0.6f, 0, 1);
    drawRelative(f->roadV, f->roadIdx);
    glColor4f(1, 1, 1, 1);

    CVBGL::Enter2D();
    DrawHaloLines(kHalo, 2, 12, 16, 0, 0, 0, 255);
    CVBGL::Exit2D();
}

class GlRender : public vitest::Gles1Test {
protected:
    // The window pixel under a world point given relative to the centre.
    vitest::Rgba at(double wx, double wy) {
        float sx = 0, sy = 0;
        EXPECT_EQ(CVBGL::World2ScreenFF(static_cast<float>(wx), static_cast<float>(wy), 0, &sx, &sy), 1);
        return gl_.pixel(static_cast<int>(std::floor(sx)), kHeight - 1 - static_cast<int>(std::floor(sy)));
    }
};

const vitest::Rgba kBackground{245, 242, 240, 255};
const vitest::Rgba kRed{255, 0, 0, 255};
const vitest::Rgba kBlue{0, 0, 255, 255};
const vitest::Rgba kGreen{0, 153, 0, 255};

}  // namespace

TEST_F(GlRender, StripBuiltLinesLandWhereTheGeometrySays) {
    CVBGL::VBGLInit(nullptr);
    CVBGL::VBGLResize(kWidth, kHeight, 0, 0, 0);
    CVPoint offset(0, 0);
    CVBGL::SaveMatrix(offset, kWidth, kHeight, 0.0f, 30.0f, 1.0f, 0);

    // A two-texel line texture: u 0 (the right-hand edge) red, u 1 blue.
    const uint8_t texels[8] = {255, 0, 0, 255, 0, 0, 255, 255};
    Frame frame;
    ASSERT_NE(CreateTextrue(frame.texture, 2, 1, 32, texels), 0u);
    CreatePolyLineTextrueFixedListS(frame.routeV, frame.routeUV, frame.routeIdx, kRoute, 4, 64.0f, kHalfWidth);
    BGLCreatePolyLineCropFixedList(frame.roadV, frame.roadUV, frame.roadIdx, kRoad, 2, 0, 2 * kHalfWidth, 1);

    CVBGL::VBGLSetRender(drawFrame);
    CVBGL::RenderThread(&frame);
    glFinish();
    const std::string png = gl_.writePng("mapapp_gl_polylines");
    EXPECT_FALSE(png.empty());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // Along every segment of the route: red 7 units right of the centre line,
    // blue 7 units left of it, background 16 units out on either side.
    for (int s = 0; s < 3; ++s) {
        const double ax = kRoute[s].x - kCentreX, ay = kRoute[s].y - kCentreY;
        const double bx = kRoute[s + 1].x - kCentreX, by = kRoute[s + 1].y - kCentreY;
        const double len = std::hypot(bx - ax, by - ay);
        const double nx = -(by - ay) / len, ny = (bx - ax) / len;  // left normal
        for (double t : {0.3, 0.5, 0.7}) {
            const double mx = ax + (bx - ax) * t, my = ay + (by - ay) * t;
            EXPECT_TRUE(vitest::closeTo(at(mx - 7 * nx, my - 7 * ny), kRed, 8))
                << "segment " << s << " t " << t << " " << at(mx - 7 * nx, my - 7 * ny);
            EXPECT_TRUE(vitest::closeTo(at(mx + 7 * nx, my + 7 * ny), kBlue, 8)) << "segment " << s << " t " << t;
            EXPECT_TRUE(vitest::closeTo(at(mx - 16 * nx, my - 16 * ny), kBackground, 2)) << "segment " << s;
            EXPECT_TRUE(vitest::closeTo(at(mx + 16 * nx, my + 16 * ny), kBackground, 2)) << "segment " << s;
        }
    }

    // The capped road: green on its ends' caps, background past them.
    const double rx0 = kRoad[0].x - kCentreX, rx1 = kRoad[1].x - kCentreX, ry = kRoad[0].y - kCentreY;
    EXPECT_TRUE(vitest::closeTo(at((rx0 + rx1) / 2, ry), kGreen, 2));
    EXPECT_TRUE(vitest::closeTo(at(rx0 - 5, ry), kGreen, 2));
    EXPECT_TRUE(vitest::closeTo(at(rx1 + 5, ry), kGreen, 2));
    EXPECT_TRUE(vitest::closeTo(at(rx0 - 15, ry), kBackground, 2));
    EXPECT_TRUE(vitest::closeTo(at(rx1 + 15, ry), kBackground, 2));
    EXPECT_TRUE(vitest::closeTo(at((rx0 + rx1) / 2, ry + 15), kBackground, 2));

    // The halo in frame space (y = -330 is 330 pixels below the centre): dark
    // at its inner edge, background on the centre line inside it and beyond
    // its outer edge.
    const int haloRow = kHeight / 2 - 330;
    const vitest::Rgba inner = gl_.pixel(kWidth / 2, haloRow + 6);
    EXPECT_LT(inner.r, 120) << inner;
    EXPECT_TRUE(vitest::closeTo(gl_.pixel(kWidth / 2, haloRow), kBackground, 2)) << gl_.pixel(kWidth / 2, haloRow);
    EXPECT_TRUE(vitest::closeTo(gl_.pixel(kWidth / 2, haloRow + 16), kBackground, 2));

    CVBGL::VBGLSetRender(nullptr);
    ReleaseTextrue(frame.texture);
}

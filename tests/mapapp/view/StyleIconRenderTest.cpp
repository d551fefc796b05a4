// An icon from the style engine drawn on GL ES 1.1: LoadIconImage's buffer,
// uploaded as a texture of its power-of-two size and drawn with texture
// coordinates up to the picture's share of it, shows each of the four
// coloured quarters in its place. A wrong row stride would shear them.
#include <GLES/gl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "Gles1Test.h"
#include "StyleWriter.h"
#include "view/VStyleData.h"
#include "vos/VMem.h"

namespace {

using namespace _tamsu_framework;

class StyleIconRenderTest : public vitest::Gles1SizedTest<200, 120> {};

TEST_F(StyleIconRenderTest, QuartersLandInTheirCorners) {
    std::string dir = "/tmp/vstylegl-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(&dir[0]));
    dir += "/";
    vitest::mapview::WriteStyleDirectory(dir);
    CVStyleData data;
    _tamsu_vi::CVString cdir(dir.c_str());
    ASSERT_EQ(1, data.InitResPackFile(cdir));
    tagMapDisIconStyle icon;
    icon.fileName = "MapRes/abc.png";
    ASSERT_EQ(1, data.LoadIconImage(&icon));
    ASSERT_EQ(32u, icon.bitsPerPixel);

    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(icon.textureWidth),
                 static_cast<GLsizei>(icon.textureHeight), 0, GL_RGBA, GL_UNSIGNED_BYTE, icon.pixels);
    glViewport(0, 0, kWidth, kHeight);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrthof(0, 1, 0, 1, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_TEXTURE_2D);
    const GLfloat u = 100.0f / 128.0f;
    const GLfloat v = 60.0f / 64.0f;
    // The picture's top row is the texture's first row: it goes to the top.
    const GLfloat vertices[] = {0, 0, 1, 0, 0, 1, 1, 1};
    const GLfloat coords[] = {0, v, u, v, 0, 0, u, 0};
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, vertices);
    glTexCoordPointer(2, GL_FLOAT, 0, coords);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glFinish();
    gl_.writePng("style_icon_quarters");

    struct Probe {
        int x, y;  // GL pixel, (0, 0) bottom left
        vitest::Rgba want;
    };
    const Probe probes[] = {
        {10, 110, {255, 0, 0, 255}},     {190, 110, {0, 255, 0, 255}},    {10, 10, {0, 0, 255, 255}},
        {190, 10, {255, 255, 255, 255}}, {90, 70, {255, 0, 0, 255}},      {110, 70, {0, 255, 0, 255}},
        {90, 50, {0, 0, 255, 255}},      {110, 50, {255, 255, 255, 255}},
    };
    for (const Probe& p : probes) {
        const vitest::Rgba got = gl_.pixel(p.x, p.y);
        EXPECT_EQ(p.want, got) << p.x << "," << p.y << " got " << int(got.r) << " " << int(got.g) << " " << int(got.b);
    }
    glDeleteTextures(1, &texture);
    _tamsu_vi::CVMem::Deallocate(icon.pixels);
    std::string command = "rm -rf '" + dir + "'";
    ASSERT_EQ(0, std::system(command.c_str()));
}

}  // namespace

// Records the GL ES 1.x calls that show what the map's GL helpers did:
// texture names made and bound, images uploaded (with a copy of their
// bytes), projections loaded and colours set; and, in call order, every call
// the map view draws with (draws, buffers, textures, state, matrices). Linking this object into a
// test executable puts recording definitions of those entry points in front
// of the driver's; each records, then forwards to the driver, so drawing
// still happens for real.
#ifndef VI_TESTS_SUPPORT_GLES1_CALL_RECORDER_H
#define VI_TESTS_SUPPORT_GLES1_CALL_RECORDER_H

#include <cstdint>
#include <string>
#include <vector>

namespace vitest {

struct Gles1TexImage {
    int level = 0;
    int internalFormat = 0;
    int width = 0;
    int height = 0;
    unsigned format = 0;
    unsigned type = 0;
    int unpackAlignment = 0;
    bool hasPixels = false;
    std::vector<uint8_t> bytes;  // the rows as GL reads them, tightly packed
};

// One logged call: the entry point's name without "gl" and its arguments
// as numbers (enums and names as their values; names made by glGen... and
// deleted by glDelete... one entry per name).
struct Gles1Call {
    std::string name;
    std::vector<double> args;
};

struct Gles1Calls {
    int genTextures = 0;
    int bindTexture = 0;
    int frustum = 0;
    int color4f = 0;
    std::vector<Gles1TexImage> texImages;
    // In call order: DrawArrays (mode, first, count), DrawElements (mode,
    // count, type), GenBuffers (name), BindBuffer, BufferData (target, size,
    // usage), DeleteBuffers (name), GenTextures (name), BindTexture,
    // DeleteTextures (name), Color4f, LineWidth, Enable, Disable, ColorMask,
    // CullFace, PolygonOffset, DepthFunc, TexParameteri, TexParameterf,
    // MatrixMode, LoadIdentity, PushMatrix, PopMatrix, Translatef, Rotatef,
    // Scalef, LoadMatrixf (no arguments), MultMatrixf (none), Orthof,
    // Frustumf.
    std::vector<Gles1Call> log;
    // The logged calls of one name.
    int count(const std::string& name) const {
        int n = 0;
        for (const Gles1Call& c : log) n += c.name == name ? 1 : 0;
        return n;
    }
    // Total of the calls above: 0 means the code under test made none of them.
    int total() const { return genTextures + bindTexture + frustum + color4f + static_cast<int>(texImages.size()); }
};

// What was recorded since the last reset (calls on any thread).
Gles1Calls gles1Calls();
void resetGles1Calls();
// While set, glGenBuffers yields name 0 (as a driver out of memory would)
// without asking the driver.
void setGles1GenBuffersFail(bool fail);

}  // namespace vitest

#endif

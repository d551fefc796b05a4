// Records the GL ES 1.x calls that show what the map's GL helpers did:
// texture names made and bound, images uploaded (with a copy of their
// bytes), projections loaded and colours set. Linking this object into a
// test executable puts recording definitions of those entry points in front
// of the driver's; each records, then forwards to the driver, so drawing
// still happens for real.
#ifndef VI_TESTS_SUPPORT_GLES1_CALL_RECORDER_H
#define VI_TESTS_SUPPORT_GLES1_CALL_RECORDER_H

#include <cstdint>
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

struct Gles1Calls {
    int genTextures = 0;
    int bindTexture = 0;
    int frustum = 0;
    int color4f = 0;
    std::vector<Gles1TexImage> texImages;
    // Total of the calls above: 0 means the code under test made none of them.
    int total() const { return genTextures + bindTexture + frustum + color4f + static_cast<int>(texImages.size()); }
};

// What was recorded since the last reset (calls on any thread).
Gles1Calls gles1Calls();
void resetGles1Calls();

}  // namespace vitest

#endif

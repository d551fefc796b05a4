// JPEG fixtures made with the system libjpeg, and libjpeg's own decoding of
// them (raw component planes, coefficients) as the oracle the engine's decoder
// is held against. Test-only: libjpeg never links into a deliverable.
#ifndef TESTS_JPEGENGINE_JPEG_FIXTURE_H
#define TESTS_JPEGENGINE_JPEG_FIXTURE_H

#include <cstdint>
#include <string>
#include <vector>

#include "JioHeap.h"

namespace jpegfix {

struct Spec {
    int width = 32;
    int height = 32;
    int components = 3;    // 1 (grey) or 3 (YCbCr)
    int h[3] = {2, 1, 1};  // sampling factors
    int v[3] = {2, 1, 1};
    int quality = 90;
    bool progressive = false;
    bool separateScans = false;  // sequential, one scan per component
    int restartInterval = 0;     // in MCUs
    unsigned seed = 1;
};

// A photo-like picture: gradients, a few edges and a little noise.
std::vector<uint8_t> makePixels(const Spec& spec);
std::vector<uint8_t> makeJpeg(const Spec& spec);
std::vector<uint8_t> makeJpegFromPixels(const Spec& spec, const std::vector<uint8_t>& pixels);

// libjpeg's component planes (no upsampling), cropped to each component's size.
struct Planes {
    int components = 0;
    int hmax = 1, vmax = 1;
    int h[3] = {1, 1, 1}, v[3] = {1, 1, 1};
    int width[3] = {0, 0, 0}, height[3] = {0, 0, 0};
    std::vector<uint8_t> plane[3];
    int at(int c, int x, int y) const { return plane[c][static_cast<size_t>(y) * width[c] + x]; }
};
Planes decodeRaw(const std::vector<uint8_t>& jpeg);

// Quantised coefficients of one block (natural order) and its quantiser.
struct Block {
    int coef[64];
    int quant[64];
};
Block readBlock(const std::vector<uint8_t>& jpeg, int component, int bx, int by);

// A work buffer with its environment.
struct Work {
    explicit Work(uint32_t size = 8u << 20) : buffer(size) { hlq_jio_construct_Environment(&env, buffer.data(), size); }
    std::vector<uint8_t> buffer;
    hlq_jio_Environment env;
};

}  // namespace jpegfix

#endif

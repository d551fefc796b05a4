// Helpers for the tests of the jpeg engine's encoder, map, scalers, drawer and
// C interface: libjpeg's RGB decoding as the oracle, PSNR, test pictures in
// every engine format, an in-memory file system behind a callback table, and
// the engine's own encoder run into memory.
#ifndef TESTS_JPEGENGINE_ENGINE_SUPPORT_H
#define TESTS_JPEGENGINE_ENGINE_SUPPORT_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "JioImage.h"
#include "halcyx_JpegIoCallbacks.h"

namespace enginetest {

// A picture as packed RGB.
struct Rgb {
    int width = 0, height = 0;
    std::vector<uint8_t> px;  // 3 bytes a pixel
    int at(int x, int y, int c) const { return px[(static_cast<size_t>(y) * width + x) * 3 + c]; }
};

// libjpeg's decode to RGB (grey files as R = G = B); throws on failure.
Rgb decodeWithLibjpeg(const std::vector<uint8_t>& jpeg);
// A JPEG made by libjpeg from RGB pixels (4:2:0, baseline).
std::vector<uint8_t> encodeWithLibjpeg(const Rgb& rgb, int quality, bool progressive = false);

double psnr(const Rgb& a, const Rgb& b);

// A smooth picture with a little texture: gradients in all three channels.
Rgb gradient(int width, int height);
// A photo-like picture (gradients, edges, noise) of any size.
Rgb photo(int width, int height, unsigned seed = 1);

// The engine's conversion of one YUV pixel to RGB (the decoder's writers).
void yuvToRgb(int y, int u, int v, uint8_t* rgb);
void rgbToYuv(int r, int g, int b, uint8_t* yuv);

// A picture held in one engine format, planes back to back in one block.
struct FormatImage {
    int32_t format = 255;
    int width = 0, height = 0;
    std::vector<uint8_t> bytes;
    int64_t offset[3] = {0, 0, 0};
    // An hlq_jio_Image over the bytes (caller planes).
    void bind(hlq_jio_Image* image, hlq_jio_Environment* env);
};
FormatImage toFormat(const Rgb& rgb, int32_t format);
// Back to RGB through the YUV formulas (nearest chroma).
Rgb fromFormat(const FormatImage& image);

// Files kept in memory, reached through a halcyx_JpegIoCallbacks table.
struct MemoryFiles {
    std::map<std::string, std::vector<uint8_t>> files;
    int opens = 0;
    int cellsAllocated = 0;
    int cellsFreed = 0;
    halcyx_JpegIoCallbacks callbacks();
};

// The engine's encoder run over a whole image into memory.
std::vector<uint8_t> encodeImage(const FormatImage& image, int mcuWidth, int mcuHeight, int components, int quality,
                                 std::vector<uint8_t>* mapOut = nullptr);

}  // namespace enginetest

#endif

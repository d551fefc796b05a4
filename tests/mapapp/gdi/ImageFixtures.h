// Small JPEG and PNG images made with the system libjpeg and libpng, for the
// converter tests and the fuzz seeds.
#ifndef TESTS_MAPAPP_GDI_IMAGEFIXTURES_H
#define TESTS_MAPAPP_GDI_IMAGEFIXTURES_H

#include <cstdint>
#include <vector>

namespace gditest {

enum class JpegKind { kBaseline, kProgressive, kGray, kExifOnly };

// A w x h JPEG of the given kind; pixel (x, y) has the colour rgb(x, y)
// (R, G, B bytes; grey images take R). Quality 95.
std::vector<uint8_t> MakeJpeg(int w, int h, JpegKind kind, void (*rgb)(int x, int y, uint8_t out[3]));

struct PngSpec {
    int width = 4;
    int height = 4;
    int colourType = 2;  // PNG colour type
    int bitDepth = 8;
    bool interlaced = false;
    std::vector<uint8_t> palette;  // R, G, B triples for palette images
};

// A PNG whose rows are given packed as libpng writes them (bit depth x
// channels bits per pixel, high bits first).
std::vector<uint8_t> MakePng(const PngSpec& spec, const std::vector<std::vector<uint8_t>>& rows);

}  // namespace gditest

#endif  // TESTS_MAPAPP_GDI_IMAGEFIXTURES_H

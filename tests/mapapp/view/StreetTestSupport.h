// Fixtures of the street-view layer tests: a unit's tile record holding one
// image, made as a real PNG so the engine's own reader and decoder take it.
#ifndef VI_TESTS_MAPAPP_VIEW_STREETTESTSUPPORT_H
#define VI_TESTS_MAPAPP_VIEW_STREETTESTSUPPORT_H

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "EglContext.h"
#include "MapDataWriter.h"

namespace vitest {
namespace street {

// The tile record of one RGBA image of w x h pixels, pixel (x, y) (y from
// the top) coloured colour(x, y) with red in the lowest byte.
template <typename Colour>
std::string ImageUnitRecord(int w, int h, Colour colour) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int b = 0; b < 4; ++b)
                px[(static_cast<size_t>(y) * w + x) * 4 + b] = static_cast<uint8_t>(colour(x, y) >> (8 * b));
    const std::string path = testOutputDir() + "/street_unit_fixture.png";
    if (!writeRgbaPng(path, w, h, px.data(), false)) return std::string();
    std::ifstream in(path, std::ios::binary);
    const mapdata::Bytes png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    mapdata::TileWriter writer;
    const int images = writer.AddLayer(mapdata::kImage);
    writer.AddObject(images, writer.AddSet(images, 0), mapdata::Image(0x08, 0, 0, 1, png));
    const mapdata::Bytes b = writer.Build();
    return std::string(b.begin(), b.end());
}

}  // namespace street
}  // namespace vitest

#endif  // VI_TESTS_MAPAPP_VIEW_STREETTESTSUPPORT_H

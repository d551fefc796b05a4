// Feeds fuzzed bytes to the TGA header and size check that the loader runs
// before any GL call, then, for images the check passes, copies and swaps
// the pixels as the loader does.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "QelvTexture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QelvTGAInfo info;
    if (QelvTGA_Check(data, size, 512, &info) != 0) return 0;
    const size_t bytes = static_cast<size_t>(info.width) * info.bytesPerPixel * static_cast<size_t>(info.height);
    std::vector<uint8_t> pixels(data + 18, data + 18 + bytes);
    for (size_t i = 0; i + info.bytesPerPixel <= pixels.size(); i += info.bytesPerPixel) {
        uint8_t t = pixels[i];
        pixels[i] = pixels[i + 2];
        pixels[i + 2] = t;
    }
    return 0;
}

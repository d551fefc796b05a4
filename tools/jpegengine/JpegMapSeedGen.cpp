// Writes the seed corpora of the map fuzz targets: JPM1 maps that the engine's
// encoder writes for a few small pictures, and the same maps joined with their
// JPEGs in the layout of the interface fuzz target (settings byte, format
// byte, two-byte map length, map, JPEG).
//   jpeg_map_seed_gen <jpm1 seed folder> <interface seed folder>
#include <cmath>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "halcyx_JpegEngine.h"

namespace {

// Each case gets its own seed, so the pictures differ; r >> 28 adds 0 to 15 to red.
std::vector<uint8_t> picture(int w, int h, unsigned seed) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 3);
    unsigned r = seed * 2654435761u + 1;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            r = r * 1103515245u + 12345u;
            uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 3];
            // The divisor falls back to 1 for a width or height of 1.
            p[0] = static_cast<uint8_t>(40 + 150 * x / (w > 1 ? w - 1 : 1) + (r >> 28));
            p[1] = static_cast<uint8_t>(200 - 120 * y / (h > 1 ? h - 1 : 1));
            p[2] = static_cast<uint8_t>(100 + 60 * std::sin(x * 0.3 + y * 0.2));
        }
    }
    return px;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <jpm1 seed folder> <interface seed folder>\n", argv[0]);
        return 2;
    }
    // mkdir results are ignored, so an existing folder is fine; a folder that can't be made shows
    // up as a failed writeFile.
    mkdir(argv[1], 0755);
    mkdir(argv[2], 0755);
    struct Case {
        int w, h, mcuW, mcuH, components;
    } cases[] = {{40, 24, 16, 16, 3}, {33, 17, 8, 8, 3}, {64, 48, 16, 8, 1}, {120, 90, 16, 16, 3}};
    int n = 0;
    for (const Case& c : cases) {
        std::vector<uint8_t> px = picture(c.w, c.h, static_cast<unsigned>(n + 1));
        std::vector<uint8_t> buffer(static_cast<size_t>(
            halcyx_JpegEngine_getBufferSize("RGB888", c.w, c.h, c.w, c.h, HALCYX_JPEG_ENCODE_WITH_MAP)));
        void* cell = nullptr;
        // No callbacks are given, as input and output here are memory.
        if (halcyx_JpegEngine_initialize(&cell, buffer.data(), static_cast<int32_t>(buffer.size()), nullptr) != 0)
            return 1;
        halcyx_ImageDesc desc{c.w, c.h, px.data(), nullptr, nullptr};
        // Output buffers of the raw size plus 4096 and 64 KiB for the map; the real sizes are read
        // back after the run.
        std::vector<uint8_t> jpeg(px.size() + 4096), map(65536);
        halcyx_JpegEncodeSettings es{c.mcuW, c.mcuH, c.components, 200, 0};
        int32_t r = halcyx_JpegEngine_setEncodeParam(&cell, &es);
        r |= halcyx_JpegEngine_setFunction(&cell, HALCYX_JPEG_ENCODE_WITH_MAP);
        r |= halcyx_JpegEngine_setInputImage(&cell, &desc);
        r |= halcyx_JpegEngine_setOutputData(&cell, jpeg.data(), static_cast<int32_t>(jpeg.size()));
        r |= halcyx_JpegEngine_setOutputMapData(&cell, map.data(), static_cast<int32_t>(map.size()));
        r |= halcyx_JpegEngine_start(&cell);
        int32_t progress;
        // A single process call; an answer of 1, more work to do, counts as failure below.
        if (r == 0) r = halcyx_JpegEngine_process(&cell, &progress);
        int32_t jpegSize = 0, mapSize = 0;
        halcyx_JpegEngine_getOutputSize(&cell, &jpegSize);
        halcyx_JpegEngine_getOutputMapSize(&cell, &mapSize);
        halcyx_JpegEngine_stop(&cell);
        halcyx_JpegEngine_finalize(&cell);
        if (r != 0 || mapSize <= 0) return 1;
        jpeg.resize(static_cast<size_t>(jpegSize));
        map.resize(static_cast<size_t>(mapSize));
        const std::string name = "seed_" + std::to_string(n);
        if (!writeFile(std::string(argv[1]) + "/" + name + ".jpm", map)) return 1;
        // Each map gets four seeds, one per settings byte; the format byte is n * 9 and the map
        // length follows high byte first, so a 300-byte map writes 0x01 then 0x2C.
        for (uint8_t settings : {0x01, 0x05, 0x1A, 0x2E}) {
            std::vector<uint8_t> joined = {settings, static_cast<uint8_t>(n * 9), static_cast<uint8_t>(mapSize >> 8),
                                           static_cast<uint8_t>(mapSize)};
            joined.insert(joined.end(), map.begin(), map.end());
            joined.insert(joined.end(), jpeg.begin(), jpeg.end());
            // The name ends in the settings byte in decimal, e.g. seed_0_26 for 0x1A.
            if (!writeFile(std::string(argv[2]) + "/" + name + "_" + std::to_string(settings), joined)) return 1;
        }
        ++n;
    }
    return 0;
}

// Runs the engine's decoder over a JPEG held in memory, as the engine's own
// processing does: header, scan positioning, begin, every MCU row, end.
#ifndef TESTS_JPEGENGINE_JPEG_DECODE_HELPER_H
#define TESTS_JPEGENGINE_JPEG_DECODE_HELPER_H

#include <cstdint>
#include <vector>

#include "JpegDec.h"
#include "JpegFixture.h"

namespace jpegfix {

struct Decoded {
    int32_t result = -1;  // first failing step's code, or 0
    int32_t width = 0, height = 0;
    int32_t format = 255;
    std::vector<uint8_t> bytes;  // the whole output block, planes back to back
    int64_t planeOffset[3] = {0, 0, 0};
    int32_t paddedWidth = 0;
    uint32_t peakHeap = 0;
};

// Decodes to the format at the scale; the output image is allocated from the
// work heap at the decoder's scaled size.
Decoded decode(const std::vector<uint8_t>& jpeg, int32_t format, int32_t scale = 0, uint32_t workSize = 8u << 20);

}  // namespace jpegfix

#endif

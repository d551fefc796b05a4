// Fuzzes a decode through the jpeg engine's C interface with a map: the input
// is a settings byte, a format byte, a two-byte map length, the map and the
// JPEG. The run goes through start, sliced process calls and stop; whatever
// the bytes, it must end with a result code inside the work buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "halcyx_JpegEngine.h"

namespace {

const char* const kFormats[] = {"RGB888",   "YUV420_SEMIPLANAR", "YUV444_YUV",    "RGB565",
                                "BGRA8888", "YUV422_PLANAR",     "YUV420_PLANAR", "YUV422_YUYV"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const uint8_t settings = data[0], pick = data[1];
    const size_t mapLength = (static_cast<size_t>(data[2]) << 8) | data[3];
    data += 4;
    size -= 4;
    if (mapLength > size) return 0;
    const uint8_t* map = data;
    const uint8_t* jpeg = data + mapLength;
    const size_t jpegSize = size - mapLength;
    const char* format = kFormats[pick % (sizeof(kFormats) / sizeof(kFormats[0]))];

    static std::vector<uint8_t> buffer(4u << 20);
    void* cell = nullptr;
    if (halcyx_JpegEngine_initialize(&cell, buffer.data(), static_cast<int32_t>(buffer.size()), nullptr) != 0) abort();
    halcyx_JpegDecodeSettings ds{settings % 3, (settings >> 2) & 3, (settings >> 4) & 1};
    halcyx_JpegEngine_setImageFormat(&cell, format);
    halcyx_JpegEngine_setDecodeParam(&cell, &ds);
    halcyx_JpegEngine_setFunction(&cell, mapLength ? HALCYX_JPEG_DECODE_WITH_MAP : HALCYX_JPEG_DECODE);
    halcyx_JpegEngine_setInputData(&cell, jpeg, static_cast<int32_t>(jpegSize));
    if (mapLength) halcyx_JpegEngine_setInputMapData(&cell, map, static_cast<int32_t>(mapLength));
    halcyx_JpegEngine_setDivisionNum(&cell, (pick >> 3) & 7);
    if (settings & 0x20) {
        const int32_t rect[4] = {pick & 7, (pick >> 3) & 7, 24 + (settings & 15), 20 + (pick & 15)};
        halcyx_JpegEngine_setTargetRect(&cell, rect);
    }
    const int32_t started = halcyx_JpegEngine_start(&cell);
    int32_t w = 0, h = 0;
    halcyx_JpegEngine_getImageSize(&cell, &w, &h);
    // Pictures of more than a few megapixels cost the fuzzer time, not coverage.
    if (static_cast<int64_t>(w) * h <= (4 << 20)) {
        const bool turned = ds.rotation == 1 || ds.rotation == 3;
        const int32_t ow = (settings & 0x40) ? 37 : 64, oh = (settings & 0x80) ? 29 : 48;
        std::vector<uint8_t> pixels(static_cast<size_t>(ow) * oh * 4 + 64);
        halcyx_ImageDesc out{turned ? oh : ow, turned ? ow : oh, pixels.data(), nullptr, nullptr};
        const int64_t y = static_cast<int64_t>((out.width + 1) & ~1) * ((out.height + 1) & ~1);
        out.plane1 = pixels.data() + y;
        out.plane2 = pixels.data() + y + y / 2;
        halcyx_JpegEngine_setOutputImage(&cell, &out);
        int32_t progress = 0, calls = 0, r;
        do {
            r = halcyx_JpegEngine_process(&cell, &progress);
        } while (r == 1 && ++calls < 100000);
        (void)started;
    }
    halcyx_JpegEngine_stop(&cell);
    if (halcyx_JpegEngine_finalize(&cell) != 0) abort();
    return 0;
}

// Picture buffers of the demo application's natives.
#include "VistorinFrame.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "vos/VAllocFault.h"

namespace vistorin {

namespace {

// The midpoint of a chroma byte: argbOf subtracts 128 from both U and V, so this value adds no
// colour.
constexpr uint8_t kNeutralChroma = 128;

bool representable(int64_t bytes) { return bytes > 0 && bytes <= INT32_MAX; }

// The second byte of the chroma pair that holds column x in a row of width
// bytes; for an odd width the last pair has lost it, so the one of the
// pair before stands in.
inline uint8_t secondOfPair(const uint8_t* row, int32_t x, int32_t width) {
    // Rounds x down to its pair's first column and steps one on. For width 5 and x 4 that is 5,
    // past the row, so row[3], the second byte of the pair at 2 and 3, is used instead. For width
    // 1 there is no earlier pair, so neutral chroma is used.
    const int32_t at = (x & ~1) + 1;
    if (at < width) return row[at];
    return width >= 3 ? row[width - 2] : kNeutralChroma;
}

// argbOf's products carry 10 fraction bits, so clamping to 0..0x3FFFF keeps each channel within
// bits 10 to 17, the 8 bits its shifts extract.
inline int32_t clamp18(int32_t v) { return v < 0 ? 0 : v > 0x3FFFF ? 0x3FFFF : v; }

}  // namespace

int64_t eraserFrameBytes(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return -1;
    // The Y plane plus one chroma row of width bytes for every two picture rows, rounded up: 5 x 3
    // gives 15 + 5 x 2 = 25.
    const int64_t bytes = int64_t{width} * height + int64_t{width} * ((int64_t{height} + 1) / 2);
    return representable(bytes) ? bytes : -1;
}

int64_t rawFileBytes(int32_t width, int32_t height) {
    if (eraserFrameBytes(width, height) < 0) return -1;
    // Applies the same checks, then takes the floor of half the product. For 5 x 3 that is 45 / 2
    // = 22, three bytes short of the 25-byte frame; for even heights the two counts agree.
    return int64_t{width} * height * 3 / 2;
}

halcyx_ImageDesc frameDesc(uint8_t* block, int32_t width, int32_t height) {
    halcyx_ImageDesc d;
    d.width = width;
    d.height = height;
    d.plane0 = block;
    // Chroma starts straight after the width x height Y bytes, as in eraserFrameBytes' layout.
    d.plane1 = block + int64_t{width} * height;
    d.plane2 = nullptr;
    return d;
}

int32_t readRawFrame(const char* path, int32_t width, int32_t height, Block* frame) {
    const int64_t bytes = eraserFrameBytes(width, height);
    const int64_t fileBytes = rawFileBytes(width, height);
    if (!path || bytes < 0) return HALCYX_RESULT_BAD_PARAMETER;
    FILE* file = std::fopen(path, "rb");
    if (!file) return HALCYX_RESULT_FILE_ERROR;
    // An existing block is reused as it is, so it must already hold eraserFrameBytes for this
    // size.
    if (!*frame) frame->reset(static_cast<uint8_t*>(_tamsu_vi::VFaultMalloc(static_cast<size_t>(bytes))));
    if (!*frame) {
        std::fclose(file);
        return HALCYX_RESULT_NO_MEMORY;
    }
    // A short file would leave part of the frame undefined: it is an error.
    const bool whole = std::fread(frame->get(), static_cast<size_t>(fileBytes), 1, file) == 1;
    std::fclose(file);
    if (!whole) return HALCYX_RESULT_FILE_ERROR;
    // Fills the chroma the file lacks with neutral bytes, so the last chroma row shows no colour
    // instead of leftover data. That is 3 bytes in the 5 x 3 example and none for even heights.
    std::memset(frame->get() + fileBytes, kNeutralChroma, static_cast<size_t>(bytes - fileBytes));
    return HALCYX_RESULT_OK;
}

uint32_t argbOf(int32_t y, int32_t v, int32_t u) {
    // Luma below 16 counts as 16, the darkest level.
    const int32_t luma = (y > 16 ? y - 16 : 0) * 1192;
    v -= 128;
    u -= 128;
    const int32_t r = clamp18(luma + 1634 * v);
    const int32_t g = clamp18(luma - 833 * v - 400 * u);
    const int32_t b = clamp18(luma + 2066 * u);
    // Bits 10 to 17 of each channel become its byte of the pixel: red shifts up 6 into bits
    // 16..23, green down 2 into 8..15, blue down 10 into 0..7. Y 235 with neutral chroma gives 219
    // x 1192 = 261048, which is 254 in each channel.
    return 0xFF000000u | ((static_cast<uint32_t>(r) << 6) & 0xFF0000u) | ((static_cast<uint32_t>(g) >> 2) & 0xFF00u) |
           ((static_cast<uint32_t>(b) >> 10) & 0xFFu);
}

void toArgb(const uint8_t* frame, int32_t width, int32_t height, bool vFirst, int32_t* argb) {
    const uint8_t* chroma = frame + int64_t{width} * height;
    for (int32_t i = 0; i < height; ++i) {
        const uint8_t* yRow = frame + int64_t{i} * width;
        // Each chroma row serves two picture rows, so picture row i reads chroma row i / 2.
        const uint8_t* cRow = chroma + int64_t{i / 2} * width;
        int32_t* out = argb + int64_t{i} * width;
        for (int32_t j = 0; j < width; ++j) {
            const int32_t first = cRow[j & ~1];
            const int32_t second = secondOfPair(cRow, j, width);
            const int32_t v = vFirst ? first : second;
            const int32_t u = vFirst ? second : first;
            out[j] = static_cast<int32_t>(argbOf(yRow[j], v, u));
        }
    }
}

void sampleMask(const int32_t* grid, int32_t maskWidth, int32_t maskHeight, int32_t width, int32_t height,
                uint8_t* mask) {
    // Integer cell sizes, at least 1 because the caller keeps the grid no larger than the picture.
    // Width 10 over 3 cells gives 3, so column 9 maps to cell 3 and is clamped to cell 2.
    const int32_t fx = width / maskWidth;
    const int32_t fy = height / maskHeight;
    for (int32_t y = 0; y < height; ++y) {
        int32_t gy = y / fy;
        if (gy >= maskHeight) gy = maskHeight - 1;
        const int32_t* gridRow = grid + int64_t{gy} * maskWidth;
        uint8_t* out = mask + int64_t{y} * width;
        for (int32_t x = 0; x < width; ++x) {
            int32_t gx = x / fx;
            if (gx >= maskWidth) gx = maskWidth - 1;
            out[x] = gridRow[gx] != 0 ? 0 : 255;
        }
    }
}

bool needsRepack(int32_t width, int32_t height) { return (width & 1) != 0 || (height & 1) != 0; }

int64_t jpegFrameBytes(int32_t width, int32_t height) {
    // Width and height rounded up to even: 5 x 3 becomes 6 x 4, which is 24 Y bytes plus 12 chroma
    // bytes, 36 in all.
    const int64_t w2 = (int64_t{width} + 1) & ~int64_t{1};
    const int64_t h2 = (int64_t{height} + 1) & ~int64_t{1};
    return w2 * h2 + w2 * h2 / 2;
}

void jpegToEraser(const uint8_t* jpeg, int32_t width, int32_t height, uint8_t* eraser) {
    const int64_t w2 = (int64_t{width} + 1) & ~int64_t{1};
    const int64_t h2 = (int64_t{height} + 1) & ~int64_t{1};
    const int64_t chromaRows = (int64_t{height} + 1) / 2;
    // Drops the padding column of each Y row; the padding row past height is not copied.
    for (int64_t r = 0; r < height; ++r) std::memcpy(eraser + r * width, jpeg + r * w2, static_cast<size_t>(width));
    const uint8_t* jc = jpeg + w2 * h2;
    uint8_t* ec = eraser + int64_t{width} * height;
    // (height + 1) / 2 equals h2 / 2, so every chroma row of the jpeg layout is copied, each cut
    // to width bytes.
    for (int64_t r = 0; r < chromaRows; ++r) std::memcpy(ec + r * width, jc + r * w2, static_cast<size_t>(width));
}

void eraserToJpeg(const uint8_t* eraser, int32_t width, int32_t height, uint8_t* jpeg) {
    const int64_t w2 = (int64_t{width} + 1) & ~int64_t{1};
    const int64_t h2 = (int64_t{height} + 1) & ~int64_t{1};
    const int64_t chromaRows = (int64_t{height} + 1) / 2;
    for (int64_t r = 0; r < h2; ++r) {
        // Past the last picture row, the padding row repeats that last row; height must therefore
        // be positive.
        const uint8_t* src = eraser + (r < height ? r : height - 1) * width;
        uint8_t* dst = jpeg + r * w2;
        std::memcpy(dst, src, static_cast<size_t>(width));
        if (w2 > width) dst[width] = src[width - 1];
    }
    const uint8_t* ec = eraser + int64_t{width} * height;
    uint8_t* jc = jpeg + w2 * h2;
    for (int64_t r = 0; r < chromaRows; ++r) {
        const uint8_t* src = ec + r * width;
        uint8_t* dst = jc + r * w2;
        std::memcpy(dst, src, static_cast<size_t>(width));
        // For an odd width, the padding byte completes the last pair. Called at column width - 1,
        // secondOfPair answers with the previous pair's second byte.
        if (w2 > width) dst[width] = secondOfPair(src, width - 1, width);
    }
}

}  // namespace vistorin

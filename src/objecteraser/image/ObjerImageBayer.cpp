// Bayer mosaics to RGB and back.
#include "ObjerImageBayer.h"

#include "ObjerHeap.h"
#include "ObjerImageConvert.h"
#include "halcyx_Common.h"

namespace {

// The values also serve as byte positions in a pixel and as the index of the per-colour lookup
// tables.
enum Colour { kRed = 0, kGreen = 1, kBlue = 2 };

// Colours of the top-left 2 x 2 block, per mosaic order (RGGB, GRBG, GBRG,
// BGGR), indexed [row parity][column parity].
const uint8_t kPattern[4][2][2] = {
    {{kRed, kGreen}, {kGreen, kBlue}},
    {{kGreen, kRed}, {kBlue, kGreen}},
    {{kGreen, kBlue}, {kRed, kGreen}},
    {{kBlue, kGreen}, {kGreen, kRed}},
};

// Order index 0 to 3 of a mosaic format, -1 for any other format.
int32_t mosaicOrder(int32_t format) {
    // Subtracting a group's first format gives an order 0 to 3 that matches the rows of kPattern,
    // because each group's four formats come in RGGB, GRBG, GBRG, BGGR order.
    if (hlq_objer_Image_isBayer8(format)) return format - HLQ_OBJER_FMT_BAYER8_RGGB;
    if (hlq_objer_Image_isBayer10Unpacked(format)) return format - HLQ_OBJER_FMT_BAYER10_UNPACKED_RGGB;
    if (hlq_objer_Image_isBayer12Unpacked(format)) return format - HLQ_OBJER_FMT_BAYER12_UNPACKED_RGGB;
    if (hlq_objer_Image_isBayer16(format)) return format - HLQ_OBJER_FMT_BAYER16_RGGB;
    return -1;
}

// Mirror an index about the first or last sample, staying inside even for
// one-sample rows or columns.
inline int32_t mirror(int32_t i, int32_t n) {
    // Reflects without repeating the edge sample, so -1 gives 1 and n gives n-2. That keeps the
    // parity, and with it the mosaic colour of the real neighbour. Only one step beyond either end
    // is handled.
    if (i < 0) return n > 1 ? 1 : 0;
    if (i >= n) return n > 1 ? n - 2 : 0;
    return i;
}

// Any format of three bytes per pixel, whose bytes 0, 1 and 2 are then taken as colours 0, 1 and 2
// exactly as stored.
inline bool threeBytePixels(int32_t format) {
    return format == HLQ_OBJER_FMT_RGB888 || format == HLQ_OBJER_FMT_BGR888 ||
           hlq_objer_Image_isYuv444Interleaved(format);
}

inline uint8_t* rowOf(const hlq_objer_Image* image, int32_t y) {
    return image->plane0 + static_cast<intptr_t>(y) * image->pitch0;
}

// Samples are little-endian 16-bit values.
inline int32_t load16(const uint8_t* p) { return p[0] | (p[1] << 8); }
inline void store16(uint8_t* p, int32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Bilinear demosaicing with mirrored borders. read(x, y) gives a sample,
// emit(x, y, r, g, b) takes the three estimates of a site. smoothGreen
// replaces a green site's own sample by a weighted mean with its diagonals.
template <typename Read, typename Emit>
void demosaic(int32_t w, int32_t h, int32_t order, bool smoothGreen, Read read, Emit emit) {
    for (int32_t y = 0; y < h; ++y) {
        const int32_t ya = mirror(y - 1, h), yb = mirror(y + 1, h);
        const uint8_t* pattern = kPattern[order][y & 1];
        // On a green site, this decides whether red comes from the horizontal or the vertical
        // neighbours.
        const bool rowHasRed = pattern[0] == kRed || pattern[1] == kRed;
        for (int32_t x = 0; x < w; ++x) {
            const int32_t xl = mirror(x - 1, w), xr = mirror(x + 1, w);
            const int32_t C = read(x, y);
            const int32_t cross = read(x, ya) + read(x, yb) + read(xl, y) + read(xr, y);
            const int32_t diagonal = read(xl, ya) + read(xr, ya) + read(xl, yb) + read(xr, yb);
            int32_t r, g, b;
            switch (pattern[x & 1]) {
                case kRed:
                    r = C;
                    // At a red site the four orthogonal neighbours are green and the four
                    // diagonals blue; each is averaged with rounding (+2 >> 2).
                    g = (cross + 2) >> 2;
                    b = (diagonal + 2) >> 2;
                    break;
                case kBlue:
                    r = (diagonal + 2) >> 2;
                    g = (cross + 2) >> 2;
                    b = C;
                    break;
                default: {
                    const int32_t horizontal = (read(xl, y) + read(xr, y) + 1) >> 1;
                    const int32_t vertical = (read(x, ya) + read(x, yb) + 1) >> 1;
                    r = rowHasRed ? horizontal : vertical;
                    b = rowHasRed ? vertical : horizontal;
                    // Weights the site's own sample by one half and each diagonal by one eighth,
                    // e.g. C=100 with diagonals of 80 gives (400+320+4)>>3 = 90.
                    g = smoothGreen ? (4 * C + diagonal + 4) >> 3 : C;
                    break;
                }
            }
            emit(x, y, r, g, b);
        }
    }
}

// Makes dst a mosaic of its own format (of the expected group) at src's size
// rounded down to even, then lets take(x, y, colour) give each site's value.
template <typename Take, typename Store>
int32_t toMosaic(hlq_objer_Image* dst, const hlq_objer_Image* src, Take take, Store store) {
    // Rounded down to whole 2x2 cells, e.g. 7x5 gives 6x4; the last odd column or row is dropped.
    const int32_t w = src->width & ~1, h = src->height & ~1;
    // The order is read before Image_init, which keeps dst's format.
    const int32_t order = mosaicOrder(dst->format);
    int32_t result = hlq_objer_Image_init(dst, w, h, nullptr, dst->format);
    if (result != HALCYX_RESULT_OK) return result;
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* out = rowOf(dst, y);
        const uint8_t* in = rowOf(src, y);
        // take receives the source pixel at three bytes per pixel, so callers must have checked
        // for a three-byte source format.
        for (int32_t x = 0; x < w; ++x) store(out, x, take(in + 3 * x, kPattern[order][y & 1][x & 1]));
    }
    return HALCYX_RESULT_OK;
}

}  // namespace

// Gains and matrix are Q15 (32768 stands for 1.0). Indices 0, 4 and 8 form the diagonal, so the
// default matrix is the identity.
int32_t hlq_objer_ImageBayer16ConvParam_init(hlq_objer_ImageBayer16ConvParam* param) {
    for (int32_t i = 0; i < 3; ++i) {
        param->black[i] = 0;
        param->gain[i] = 32768;
        param->gain2[i] = 32768;
    }
    for (int32_t i = 0; i < 9; ++i) param->matrix[i] = (i % 4 == 0) ? 32768 : 0;
    return HALCYX_RESULT_OK;
}

int32_t hlq_objer_ImageBayer16_toRgb888WithParam(hlq_objer_Image* dst, const hlq_objer_Image* src,
                                                 const hlq_objer_ImageBayer16ConvParam* param) {
    if (dst == nullptr || src == nullptr || dst == src || !hlq_objer_Image_isBayerUnpacked(src->format)) {
        return HALCYX_RESULT_BAD_PARAMETER;
    }
    hlq_objer_ImageBayer16ConvParam p;
    if (param != nullptr) {
        p = *param;
    } else {
        hlq_objer_ImageBayer16ConvParam_init(&p);
    }
    // N is the number of sample values at the source depth and the length of each lookup table.
    const int32_t N = hlq_objer_Image_isBayer10Unpacked(src->format)   ? 1024
                      : hlq_objer_Image_isBayer12Unpacked(src->format) ? 4096
                                                                       : 65536;
    const int32_t w = src->width, h = src->height;
    int32_t result = hlq_objer_Image_init(dst, w, h, nullptr, HLQ_OBJER_FMT_RGB888);
    if (result != HALCYX_RESULT_OK) return result;
    if (w == 0 || h == 0) return HALCYX_RESULT_OK;
    // The tables come from dst's heap: three tables of N words, 786432 bytes for 16-bit sources.
    // Without an environment the call reports NO_MEMORY.
    hlq_objer_Heap* heap = dst->environment != nullptr ? &dst->environment->heap : nullptr;
    int32_t* tables = heap ? static_cast<int32_t*>(hlq_objer_Heap_malloc(heap, 3ull * N * sizeof(int32_t))) : nullptr;
    if (tables == nullptr) return HALCYX_RESULT_NO_MEMORY;

    // Black level, gain and the scaling of every bit depth onto 0 to 1023,
    // once per call. Formed in 64 bits, so that a gain beyond the depth's
    // range saturates instead of wrapping.
    for (int32_t c = 0; c < 3; ++c) {
        int32_t* table = tables + c * N;
        const int64_t black = p.black[c] >> 15;
        for (int32_t i = 0; i < N; ++i) {
            // With the defaults a 10-bit entry equals i, and a 12-bit entry is i/4, e.g. 4095
            // gives 1023. The black level is Q15 as well.
            int64_t t = (static_cast<int64_t>(p.gain[c]) * (i - black)) >> 15;
            if (t < 0) t = 0;
            int64_t entry = t * 1024 / N;
            table[i] = static_cast<int32_t>(entry > INT32_MAX ? INT32_MAX : entry);
        }
    }
    const int32_t top = N - 1;
    auto read = [&](int32_t x, int32_t y) {
        const int32_t v = load16(rowOf(src, y) + 2 * x);
        // Clamping keeps every index inside the table; demosaiced averages of clamped samples stay
        // at or below top too.
        return v > top ? top : v;
    };
    auto emit = [&](int32_t x, int32_t y, int32_t r, int32_t g, int32_t b) {
        const int64_t rgb[3] = {tables[r], tables[N + g], tables[2 * N + b]};
        uint8_t* out = rowOf(dst, y) + 3 * x;
        for (int32_t k = 0; k < 3; ++k) {
            // A Q15 matrix times 0 to 1023, shifted by 17, lands on 0 to 255: entry 512 gives 128,
            // and 1023 saturates to 255 because 1023*32768 exceeds 255<<17.
            const int64_t v = p.matrix[3 * k] * rgb[0] + p.matrix[3 * k + 1] * rgb[1] + p.matrix[3 * k + 2] * rgb[2];
            out[k] = static_cast<uint8_t>(v < 0 ? 0 : v >= (255ll << 17) ? 255 : v >> 17);
        }
    };
    demosaic(w, h, mosaicOrder(src->format), true, read, emit);
    hlq_objer_Heap_free(heap, tables);
    return HALCYX_RESULT_OK;
}

int32_t hlq_objer_ImageBayer16_toRgb888(hlq_objer_Image* dst, const hlq_objer_Image* src) {
    return hlq_objer_ImageBayer16_toRgb888WithParam(dst, src, nullptr);
}

int32_t hlq_objer_ImageBayer8_toRgb888(hlq_objer_Image* dst, const hlq_objer_Image* src) {
    if (dst == nullptr || src == nullptr || dst == src || !hlq_objer_Image_isBayer8(src->format)) {
        return HALCYX_RESULT_BAD_PARAMETER;
    }
    const int32_t w = src->width, h = src->height;
    // Three bytes a pixel go only into an "RGB888" image of this size.
    if (dst->width != w || dst->height != h || dst->format != HLQ_OBJER_FMT_RGB888 || dst->plane0 == nullptr ||
        dst->pitch0 < 3 * w) {
        int32_t result = hlq_objer_Image_init(dst, w, h, nullptr, HLQ_OBJER_FMT_RGB888);
        if (result != HALCYX_RESULT_OK) return result;
    }
    if (w == 0 || h == 0) return HALCYX_RESULT_OK;
    // 8-bit samples go straight into the demosaic without tables or green smoothing; averages of
    // bytes fit a byte.
    auto read = [&](int32_t x, int32_t y) { return static_cast<int32_t>(rowOf(src, y)[x]); };
    auto emit = [&](int32_t x, int32_t y, int32_t r, int32_t g, int32_t b) {
        uint8_t* out = rowOf(dst, y) + 3 * x;
        out[0] = static_cast<uint8_t>(r);
        out[1] = static_cast<uint8_t>(g);
        out[2] = static_cast<uint8_t>(b);
    };
    demosaic(w, h, mosaicOrder(src->format), false, read, emit);
    return HALCYX_RESULT_OK;
}

int32_t hlq_objer_Image_conv_Rgb888ToBayer16(hlq_objer_Image* dst, const hlq_objer_Image* src) {
    if (dst == nullptr || src == nullptr || !hlq_objer_Image_isBayer16(dst->format)) {
        return HALCYX_RESULT_BAD_PARAMETER;
    }
    if (dst == src || !threeBytePixels(src->format)) return HALCYX_RESULT_BAD_PARAMETER;
    // Byte position equals colour, scaled to 16 bits, e.g. 200 gives 51200; for BGR888 byte 0 is
    // taken as red.
    return toMosaic(
        dst, src, [](const uint8_t* px, int32_t colour) { return px[colour] << 8; },
        [](uint8_t* row, int32_t x, int32_t v) { store16(row + 2 * x, v); });
}

int32_t hlq_objer_ImageRgb888_toBayer16(hlq_objer_Image* dst, const hlq_objer_Image* src) {
    if (dst == nullptr || src == nullptr || !hlq_objer_Image_isBayer16(dst->format)) {
        return HALCYX_RESULT_BAD_PARAMETER;
    }
    int32_t index[3];
    // Channel bytes are located by hlq_objer_ImageRgb888_getRgbIndex; values are stored unscaled
    // (0 to 255) in the 16-bit samples, unlike Conv_Rgb888ToBayer16.
    if (dst == src || hlq_objer_ImageRgb888_getRgbIndex(src, &index[0], &index[1], &index[2]) != HALCYX_RESULT_OK) {
        return HALCYX_RESULT_BAD_PARAMETER;
    }
    return toMosaic(
        dst, src, [&](const uint8_t* px, int32_t colour) { return static_cast<int32_t>(px[index[colour]]); },
        [](uint8_t* row, int32_t x, int32_t v) { store16(row + 2 * x, v); });
}

int32_t hlq_objer_ImageRgb888_toBayer8(hlq_objer_Image* dst, const hlq_objer_Image* src) {
    if (dst == nullptr || src == nullptr || !hlq_objer_Image_isBayer8(dst->format)) {
        return HALCYX_RESULT_BAD_PARAMETER;
    }
    int32_t index[3];
    if (dst == src || hlq_objer_ImageRgb888_getRgbIndex(src, &index[0], &index[1], &index[2]) != HALCYX_RESULT_OK) {
        return HALCYX_RESULT_BAD_PARAMETER;
    }
    return toMosaic(
        dst, src, [&](const uint8_t* px, int32_t colour) { return static_cast<int32_t>(px[index[colour]]); },
        [](uint8_t* row, int32_t x, int32_t v) { row[x] = static_cast<uint8_t>(v); });
}

int32_t hlq_objer_ImageYuv444Interleaved_toBayer8(hlq_objer_Image* dst, const hlq_objer_Image* src) {
    if (dst == nullptr || src == nullptr || !hlq_objer_Image_isBayer8(dst->format)) {
        return HALCYX_RESULT_BAD_PARAMETER;
    }
    if (dst == src || !threeBytePixels(src->format)) return HALCYX_RESULT_BAD_PARAMETER;
    // The YUV bytes 0, 1 and 2 fill the red, green and blue sites as stored.
    return toMosaic(
        dst, src, [](const uint8_t* px, int32_t colour) { return static_cast<int32_t>(px[colour]); },
        [](uint8_t* row, int32_t x, int32_t v) { row[x] = static_cast<uint8_t>(v); });
}

int32_t hlq_objer_ImageBayerUnpacked_clear(hlq_objer_Image* image, int32_t value) {
    if (image == nullptr) return HALCYX_RESULT_BAD_PARAMETER;
    // Only images of two-byte samples have two bytes per sample to clear.
    if (!hlq_objer_Image_isBayerUnpacked(image->format) && image->format != HLQ_OBJER_FMT_UINT16) {
        return HALCYX_RESULT_BAD_PARAMETER;
    }
    for (int32_t y = 0; y < image->height; ++y) {
        uint8_t* row = rowOf(image, y);
        // Only the low 16 bits of value are stored, low byte first; pitch padding is left
        // untouched.
        for (int32_t x = 0; x < image->width; ++x) store16(row + 2 * x, value);
    }
    return HALCYX_RESULT_OK;
}

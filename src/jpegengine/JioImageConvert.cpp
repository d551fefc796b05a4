/*
 * Converts pixels between the engine's formats: packed RGB888 or BGR888 into BGRA, RGB565, 4:2:2
 * and 4:2:0 YUV layouts and Bayer8; interleaved 4:2:2 YUV back into RGB888; and either kind into a
 * smaller one-byte luminance image. All colour arithmetic is fixed point with a 15-bit shift, or a
 * 16-bit shift when two pixels are averaged. Most converters write into destination planes that
 * must already be allocated in the right format and size. The shrink functions and
 * hlq_jio_ImageRgb888_toBayer8 instead reinitialise the destination through hlq_jio_Image_init.
 * Several converters take byte positions within a pixel or a group from directRgbIndex or
 * hlq_jio_ImageYuv422Interleaved_getYuvIndex.
 */
#include "JioImageConvert.h"

namespace {

// Keeps the RGB results of yuvToRgb within 0 to 255.
inline int32_t clamp255(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }
// Adds the 128 chroma offset. The cap at 127 keeps the result at most 255, and the most negative
// value the formulas give, -128, maps to 0.
inline uint8_t chromaByte(int32_t v) { return static_cast<uint8_t>((v > 127 ? 127 : v) + 128); }
// The three weights add up to 32768, so a grey pixel keeps its level: r = g = b = 200 gives (200 x
// 32768) >> 15 = 200.
inline uint8_t lumaOf(int32_t r, int32_t g, int32_t b) {
    return static_cast<uint8_t>((9798 * r + 19235 * g + 3735 * b) >> 15);
}
// Chroma of a single pixel. uSum and vSum take channel sums of two pixels and shift one bit
// further, which gives the pair's mean: with blue 255 in both pixels, 16384 x 510 >> 16 = 127,
// which becomes byte 255.
inline uint8_t uOf(int32_t r, int32_t g, int32_t b) { return chromaByte((16384 * b - 5538 * r - 10846 * g) >> 15); }
inline uint8_t vOf(int32_t r, int32_t g, int32_t b) { return chromaByte((16384 * r - 13730 * g - 2654 * b) >> 15); }
inline uint8_t uSum(int32_t r, int32_t g, int32_t b) { return chromaByte((16384 * b - 5538 * r - 10846 * g) >> 16); }
inline uint8_t vSum(int32_t r, int32_t g, int32_t b) { return chromaByte((16384 * r - 13730 * g - 2654 * b) >> 16); }

// Positions by format 1 or 2 directly; any other format reads byte 0 for all.
void directRgbIndex(int32_t format, int32_t* r, int32_t* g, int32_t* b) {
    if (format == HLQ_JIO_FMT_RGB888) {
        *r = 0, *g = 1, *b = 2;
    } else if (format == HLQ_JIO_FMT_BGR888) {
        *r = 2, *g = 1, *b = 0;
    } else {
        *r = *g = *b = 0;
    }
}

// Computed in 64 bits so width times height cannot overflow.
inline int64_t pixels(const hlq_jio_Image* im) { return static_cast<int64_t>(im->width) * im->height; }

// The 4:2:2 planar and semi-planar members treat the image as one stream of
// pixel pairs in reading order.
enum class Stream422 { Planar, UV, VU };
// Reads packed bytes in r, g, b order and writes two luma bytes and one chroma pair for each pixel
// pair. The image is walked as one stream with no row padding, so with an odd width a pair crosses
// a row end, and with an odd pixel count the last pixel is not written. Planar puts one U and one
// V per pair into plane1 and plane2; the semi-planar kinds put both into plane1 in UV or VU order.
int32_t rgbTo422Stream(hlq_jio_Image* dst, const hlq_jio_Image* src, Stream422 kind) {
    const uint8_t* in = src->plane0;
    const int64_t pairs = pixels(src) / 2;
    for (int64_t i = 0; i < pairs; ++i, in += 6) {
        const int32_t r0 = in[0], g0 = in[1], b0 = in[2], r1 = in[3], g1 = in[4], b1 = in[5];
        dst->plane0[2 * i] = lumaOf(r0, g0, b0);
        dst->plane0[2 * i + 1] = lumaOf(r1, g1, b1);
        const uint8_t u = uSum(r0 + r1, g0 + g1, b0 + b1);
        const uint8_t v = vSum(r0 + r1, g0 + g1, b0 + b1);
        if (kind == Stream422::Planar) {
            dst->plane1[i] = u;
            dst->plane2[i] = v;
        } else {
            dst->plane1[2 * i] = kind == Stream422::UV ? u : v;
            dst->plane1[2 * i + 1] = kind == Stream422::UV ? v : u;
        }
    }
    return HALCYX_RESULT_OK;
}

enum class Layout420 { Planar, UV, VU };
// Luma rows start every paddedWidth bytes. Chroma is taken only on even rows, from horizontal
// pairs in that row, so the odd row below adds luma alone. Planar chroma rows are paddedWidth / 2
// bytes wide and interleaved ones paddedWidth. With width 5 and paddedWidth 6, row 0 handles the
// pairs at x = 0 and 2 and the single pixel at 4; rows 0 and 1 share chroma row 0.
int32_t rgbTo420(hlq_jio_Image* dst, const hlq_jio_Image* src, Layout420 kind) {
    const int32_t w = src->width, h = src->height;
    const int64_t pw = dst->paddedWidth;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* in = src->plane0 + static_cast<int64_t>(y) * w * 3;
        uint8_t* yRow = dst->plane0 + pw * y;
        const bool chroma = (y & 1) == 0;
        uint8_t* c1 = kind == Layout420::Planar ? dst->plane1 + (pw >> 1) * (y >> 1) : dst->plane1 + pw * (y >> 1);
        uint8_t* c2 = kind == Layout420::Planar ? dst->plane2 + (pw >> 1) * (y >> 1) : nullptr;
        int32_t x = 0;
        for (; x + 1 < w; x += 2) {
            const uint8_t* p = in + 3 * x;
            yRow[x] = lumaOf(p[0], p[1], p[2]);
            yRow[x + 1] = lumaOf(p[3], p[4], p[5]);
            if (!chroma) continue;
            const uint8_t u = uSum(p[0] + p[3], p[1] + p[4], p[2] + p[5]);
            const uint8_t v = vSum(p[0] + p[3], p[1] + p[4], p[2] + p[5]);
            if (kind == Layout420::Planar) {
                c1[x >> 1] = u;
                c2[x >> 1] = v;
            } else {
                c1[x] = kind == Layout420::UV ? u : v;
                c1[x + 1] = kind == Layout420::UV ? v : u;
            }
        }
        // The single last pixel of an odd width gets chroma of its own from uOf and vOf, since it
        // has no partner to average with.
        if (x < w) {
            const uint8_t* p = in + 3 * x;
            yRow[x] = lumaOf(p[0], p[1], p[2]);
            // This is the last step of the row, so continue moves on to the next row after the
            // luma byte.
            if (!chroma) continue;
            const uint8_t u = uOf(p[0], p[1], p[2]);
            const uint8_t v = vOf(p[0], p[1], p[2]);
            if (kind == Layout420::Planar) {
                c1[x >> 1] = u;
                c2[x >> 1] = v;
            } else {
                c1[x] = kind == Layout420::UV ? u : v;
                c1[x + 1] = kind == Layout420::UV ? v : u;
            }
        }
    }
    return HALCYX_RESULT_OK;
}

// Fixed point with a 15-bit shift. Each constant term is the chroma weight times the 128 offset
// (45941 x 128 = 5880448), so u = v = 128 gives r = g = b = y.
inline void yuvToRgb(int32_t y, int32_t u, int32_t v, uint8_t* out) {
    out[0] = static_cast<uint8_t>(clamp255(y + ((45941 * v - 5880448) >> 15)));
    out[1] = static_cast<uint8_t>(clamp255(y - ((11272 * u + 23396 * v - 4437504) >> 15)));
    out[2] = static_cast<uint8_t>(clamp255(y + ((58065 * u - 7432320) >> 15)));
}

// Step patterns of the luminance shrink; lum(row, column) counts from the
// rectangle's top-left corner.
template <typename Lum>
void shrinkRows(hlq_jio_Image* dst, int32_t step, Lum lum) {
    for (int32_t y = 0; y < dst->height; ++y) {
        uint8_t* out = dst->plane0 + static_cast<int64_t>(y) * dst->width;
        const int32_t sy = step * y;
        for (int32_t x = 0; x < dst->width; ++x) {
            const int32_t sx = step * x;
            int32_t v;
            // Step 1 copies, step 2 averages two diagonal neighbours, steps 3 and 4 average the
            // four corners of a 3 x 3 square, and any larger step takes only the top-left sample.
            switch (step) {
                case 1:
                    v = lum(sy, sx);
                    break;
                case 2:
                    v = (lum(sy, sx) + lum(sy + 1, sx + 1)) >> 1;
                    break;
                case 3:
                case 4:
                    v = (lum(sy, sx) + lum(sy, sx + 2) + lum(sy + 2, sx) + lum(sy + 2, sx + 2)) >> 2;
                    break;
                default:
                    v = lum(sy, sx);
                    break;
            }
            out[x] = static_cast<uint8_t>(v);
        }
    }
}

// rect holds left, top, right and bottom; right and bottom are exclusive and must lie within the
// source. The destination becomes a UINT8 image of the rectangle divided by the step and rounded
// down, so a 10-wide rectangle at step 3 gives 3 columns. An empty result allocates nothing and
// returns NO_MEMORY.
int32_t prepareShrink(hlq_jio_Image* dst, const hlq_jio_Image* src, const int32_t* rect, int32_t step) {
    if (!dst || !src || !rect || step <= 0 || !src->plane0) return HALCYX_RESULT_BAD_PARAMETER;
    if (rect[0] < 0 || rect[1] < 0 || rect[2] < rect[0] || rect[3] < rect[1] || rect[2] > src->width ||
        rect[3] > src->height) {
        return HALCYX_RESULT_BAD_PARAMETER;
    }
    const int32_t r =
        hlq_jio_Image_init(dst, (rect[2] - rect[0]) / step, (rect[3] - rect[1]) / step, nullptr, HLQ_JIO_FMT_UINT8);
    if (r != HALCYX_RESULT_OK) return r;
    return dst->plane0 ? HALCYX_RESULT_OK : HALCYX_RESULT_NO_MEMORY;
}

}  // namespace

// One row per format 4 to 11, in table order, giving the byte offsets of the first Y, second Y, U
// and V inside a 4-byte group of two pixels: format 4 (YUYV) gives 0, 2, 1, 3 and format 9 (UYVY)
// gives 1, 3, 0, 2. Any other format returns 0 and leaves the outputs untouched.
int32_t hlq_jio_ImageYuv422Interleaved_getYuvIndex(int32_t* y0, int32_t* y1, int32_t* u, int32_t* v, int32_t format) {
    static const int8_t kPositions[8][4] = {
        {0, 2, 1, 3}, {0, 2, 3, 1}, {0, 1, 2, 3}, {0, 1, 3, 2}, {1, 3, 2, 0}, {1, 3, 0, 2}, {2, 3, 1, 0}, {2, 3, 0, 1},
    };
    if (format < 4 || format > 11) return 0;
    const int8_t* p = kPositions[format - 4];
    *y0 = p[0];
    *y1 = p[1];
    *u = p[2];
    *v = p[3];
    return 1;
}

// The outputs are zeroed first, so they hold defined values even when UNSUPPORTED is returned.
int32_t hlq_jio_ImageRgb888_getRgbIndex(const hlq_jio_Image* image, int32_t* r, int32_t* g, int32_t* b) {
    *r = *g = *b = 0;
    if (image->format != HLQ_JIO_FMT_RGB888 && image->format != HLQ_JIO_FMT_BGR888) {
        return HALCYX_RESULT_UNSUPPORTED;
    }
    directRgbIndex(image->format, r, g, b);
    return HALCYX_RESULT_OK;
}

// Writes the four bytes, as given, into width x height / 2 groups of two pixels each, with no row
// padding.
int32_t hlq_jio_ImageYuv422Interleaved_clear_sub(hlq_jio_Image* image, int32_t c0, int32_t c1, int32_t c2, int32_t c3) {
    const int64_t groups = (2 * pixels(image)) / 4;
    uint8_t* p = image->plane0;
    for (int64_t i = 0; i < groups; ++i, p += 4) {
        p[0] = static_cast<uint8_t>(c0);
        p[1] = static_cast<uint8_t>(c1);
        p[2] = static_cast<uint8_t>(c2);
        p[3] = static_cast<uint8_t>(c3);
    }
    return HALCYX_RESULT_OK;
}

// Writes each channel at its position from directRgbIndex over width x height packed 3-byte
// pixels.
int32_t hlq_jio_ImageRgb888_clear(hlq_jio_Image* image, int32_t r, int32_t g, int32_t b) {
    int32_t ri, gi, bi;
    directRgbIndex(image->format, &ri, &gi, &bi);
    uint8_t* p = image->plane0;
    for (int64_t i = 0; i < pixels(image); ++i, p += 3) {
        p[ri] = static_cast<uint8_t>(r);
        p[gi] = static_cast<uint8_t>(g);
        p[bi] = static_cast<uint8_t>(b);
    }
    return HALCYX_RESULT_OK;
}

// Source rows are paddedWidth x 2 bytes apart, and output rows are packed width x 3 bytes in r, g,
// b order. Pixel x reads group x / 2 and picks its first or second Y by parity, sharing that
// group's U and V: x = 5 uses the group at byte 8 and its second Y.
int32_t hlq_jio_ImageYuv422Interleaved_toRgb888(hlq_jio_Image* dst, const hlq_jio_Image* src) {
    int32_t y0, y1, u, v;
    if (!hlq_jio_ImageYuv422Interleaved_getYuvIndex(&y0, &y1, &u, &v, src->format)) return HALCYX_RESULT_UNSUPPORTED;
    for (int32_t y = 0; y < src->height; ++y) {
        const uint8_t* row = src->plane0 + static_cast<int64_t>(src->paddedWidth) * 2 * y;
        uint8_t* out = dst->plane0 + static_cast<int64_t>(src->width) * 3 * y;
        for (int32_t x = 0; x < src->width; ++x, out += 3) {
            const uint8_t* g = row + 4 * (x >> 1);
            yuvToRgb((x & 1) ? g[y1] : g[y0], g[u], g[v], out);
        }
    }
    return HALCYX_RESULT_OK;
}

// The destination is reinitialised before the source format is checked, so a source that is not
// 4:2:2 returns BAD_PARAMETER after dst has already been resized.
int32_t hlq_jio_ImageYuv422Interleaved_toYUint8Shrink(hlq_jio_Image* dst, const hlq_jio_Image* src, const int32_t* rect,
                                                      int32_t step) {
    int32_t r = prepareShrink(dst, src, rect, step);
    if (r != HALCYX_RESULT_OK) return r;
    int32_t y0, y1, u, v;
    if (!hlq_jio_ImageYuv422Interleaved_getYuvIndex(&y0, &y1, &u, &v, src->format)) return HALCYX_RESULT_BAD_PARAMETER;
    const int64_t pw = src->paddedWidth;
    const int32_t left = rect[0], top = rect[1];
    shrinkRows(dst, step, [&](int32_t sy, int32_t sx) {
        const uint8_t* row = src->plane0 + ((pw * (top + sy) + left) >> 1) * 4;
        // Column sx picks group sx / 2 and its first or second Y by parity.
        return static_cast<int32_t>(row[4 * (sx >> 1) + ((sx & 1) ? y1 : y0)]);
    });
    return HALCYX_RESULT_OK;
}

// Takes the byte at offset 1, green, of each RGB888 or BGR888 pixel as the sample, and byte 0 for
// other formats; source rows are width x 3 bytes apart.
int32_t hlq_jio_ImageRgb888_toYUint8Shrink(hlq_jio_Image* dst, const hlq_jio_Image* src, const int32_t* rect,
                                           int32_t step) {
    int32_t r = prepareShrink(dst, src, rect, step);
    if (r != HALCYX_RESULT_OK) return r;
    const int32_t gi = (src->format == HLQ_JIO_FMT_RGB888 || src->format == HLQ_JIO_FMT_BGR888) ? 1 : 0;
    const int64_t w = src->width;
    const int32_t left = rect[0], top = rect[1];
    shrinkRows(dst, step, [&](int32_t sy, int32_t sx) {
        return static_cast<int32_t>(src->plane0[((top + sy) * w + left + sx) * 3 + gi]);
    });
    return HALCYX_RESULT_OK;
}

// Reverses the three bytes and adds alpha 255, so an RGB888 pixel 10, 20, 30 becomes 30, 20, 10,
// 255.
int32_t hlq_jio_ImageRgb888_toBgra8888(hlq_jio_Image* dst, const hlq_jio_Image* src) {
    const uint8_t* in = src->plane0;
    uint8_t* out = dst->plane0;
    for (int64_t i = 0; i < pixels(src); ++i, in += 3, out += 4) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        out[3] = 255;
    }
    return HALCYX_RESULT_OK;
}

// Packs the top 5, 6 and 5 bits of the first, second and third byte and stores the 16-bit word low
// byte first: 255, 0, 0 gives 0xF800, stored as 0x00, 0xF8.
int32_t hlq_jio_ImageRgb888_toRgb565(hlq_jio_Image* dst, const hlq_jio_Image* src) {
    const uint8_t* in = src->plane0;
    uint8_t* out = dst->plane0;
    for (int64_t i = 0; i < pixels(src); ++i, in += 3, out += 2) {
        const uint32_t v = ((in[0] >> 3) << 11) | ((in[1] >> 2) << 5) | (in[2] >> 3);
        out[0] = static_cast<uint8_t>(v);
        out[1] = static_cast<uint8_t>(v >> 8);
    }
    return HALCYX_RESULT_OK;
}

int32_t hlq_jio_ImageRgb888_toYuv422Planar(hlq_jio_Image* dst, const hlq_jio_Image* src) {
    return rgbTo422Stream(dst, src, Stream422::Planar);
}
int32_t hlq_jio_ImageRgb888_toYuv422Semiplanar(hlq_jio_Image* dst, const hlq_jio_Image* src) {
    return rgbTo422Stream(dst, src, Stream422::UV);
}
int32_t hlq_jio_ImageRgb888_toYvu422Semiplanar(hlq_jio_Image* dst, const hlq_jio_Image* src) {
    return rgbTo422Stream(dst, src, Stream422::VU);
}
int32_t hlq_jio_ImageRgb888_toYuv420Planar(hlq_jio_Image* dst, const hlq_jio_Image* src) {
    return rgbTo420(dst, src, Layout420::Planar);
}
int32_t hlq_jio_ImageRgb888_toYuv420Semiplanar(hlq_jio_Image* dst, const hlq_jio_Image* src) {
    return rgbTo420(dst, src, Layout420::UV);
}
int32_t hlq_jio_ImageRgb888_toYvu420Semiplanar(hlq_jio_Image* dst, const hlq_jio_Image* src) {
    return rgbTo420(dst, src, Layout420::VU);
}

// rect is optional, with null meaning the whole image, and its right and bottom are exclusive.
// Output groups are written back to back with no row padding, one per pixel pair, so each row of a
// 5-wide rectangle gives 3 groups, and the third repeats pixel 4.
int32_t hlq_jio_ImageRgb888_toYuv422Interleaved(hlq_jio_Image* dst, const hlq_jio_Image* src, const int32_t* rect) {
    int32_t y0i, y1i, ui, vi;
    if (!hlq_jio_ImageYuv422Interleaved_getYuvIndex(&y0i, &y1i, &ui, &vi, dst->format)) {
        return HALCYX_RESULT_UNSUPPORTED;
    }
    int32_t ri, gi, bi;
    directRgbIndex(src->format, &ri, &gi, &bi);
    const int32_t left = rect ? rect[0] : 0, top = rect ? rect[1] : 0;
    const int32_t right = rect ? rect[2] : src->width, bottom = rect ? rect[3] : src->height;
    uint8_t* out = dst->plane0;
    for (int32_t y = top; y < bottom; ++y) {
        const uint8_t* row = src->plane0 + static_cast<int64_t>(y) * src->width * 3;
        for (int32_t x = left; x < right; x += 2, out += 4) {
            const uint8_t* p0 = row + 3 * x;
            // A pair cut by the right edge repeats its first pixel.
            const uint8_t* p1 = x + 1 < right ? p0 + 3 : p0;
            const int32_t r0 = p0[ri], g0 = p0[gi], b0 = p0[bi];
            const int32_t r1 = p1[ri], g1 = p1[gi], b1 = p1[bi];
            out[y0i] = lumaOf(r0, g0, b0);
            out[y1i] = lumaOf(r1, g1, b1);
            out[ui] = uSum(r0 + r1, g0 + g1, b0 + b1);
            out[vi] = vSum(r0 + r1, g0 + g1, b0 + b1);
        }
    }
    return HALCYX_RESULT_OK;
}

// The destination format must already be a Bayer8 number. The destination is reinitialised at the
// source size rounded down to even, so 5 x 3 becomes 4 x 2, and each site copies one channel of
// the source pixel at the same place. The pattern index is (y & 1) << 1 | (x & 1): for RGGB, site
// (1, 1) gives index 3, blue.
int32_t hlq_jio_ImageRgb888_toBayer8(hlq_jio_Image* dst, const hlq_jio_Image* src) {
    if (!hlq_jio_Image_isBayer8(dst->format)) return HALCYX_RESULT_BAD_PARAMETER;
    // Colour of the four sites of a 2 x 2 cell, row by row: 0 red, 1 green, 2 blue.
    static const int8_t kPattern[4][4] = {{0, 1, 1, 2}, {1, 0, 2, 1}, {1, 2, 0, 1}, {2, 1, 1, 0}};
    const int8_t* pattern = kPattern[dst->format - HLQ_JIO_FMT_BAYER8_RGGB];
    const int32_t r = hlq_jio_Image_init(dst, src->width & ~1, src->height & ~1, nullptr, dst->format);
    if (r != HALCYX_RESULT_OK) return r;
    int32_t pos[3];
    directRgbIndex(src->format, &pos[0], &pos[1], &pos[2]);
    for (int32_t y = 0; y < dst->height; ++y) {
        const uint8_t* in = src->plane0 + static_cast<int64_t>(y) * src->width * 3;
        uint8_t* out = dst->plane0 + static_cast<int64_t>(y) * dst->width;
        for (int32_t x = 0; x < dst->width; ++x) {
            out[x] = in[3 * x + pos[pattern[((y & 1) << 1) | (x & 1)]]];
        }
    }
    return HALCYX_RESULT_OK;
}

/*
 * Converts between the image layer's pixel layouts: four-byte RGB orders, "RGB888"/"BGR888",
 * "RGB565", and YUV in planar, semi-planar and interleaved 4:2:2 or 4:4:4 forms, with clears and
 * 8/16-bit sample changes beside them. Readers (RgbReader, Yuv422Reader and small lambdas) hide
 * the source layout and hand out R, G, B per pixel. Writer templates walk the destination, pull
 * pixels from a reader and apply the Q15 colour formulas defined further down. Byte positions
 * inside a pixel or group come from lookups keyed by the format number. Width and height are taken
 * from the source, and the destination's planes must already be large enough, since nothing here
 * allocates.
 */
#include "ObjerImageConvert.h"

namespace {

inline int32_t clamp255(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }
// Adds the 128 offset to a signed chroma value after capping it at 127, so +127 and above give 255
// and 0 gives 128.
inline uint8_t chromaByte(int32_t v) { return static_cast<uint8_t>((v > 127 ? 127 : v) + 128); }

// The image argument is not used. The row offset is formed in 64 bits so that y times pitch cannot
// overflow int32 on large images.
inline uint8_t* rowOf(const hlq_objer_Image* image, uint8_t* plane, int32_t pitch, int32_t y) {
    (void)image;
    return plane + static_cast<int64_t>(y) * pitch;
}

// Reads R, G, B of a pixel of a packed RGB source (3 or 4 bytes a pixel).
struct RgbReader {
    // Start of plane 0; rows are found from here by pitch.
    const uint8_t* plane;
    // Row stride in bytes: either the image's pitch0 or, for callers that ask for packed rows,
    // bytes per pixel times width.
    int64_t pitch;
    int32_t bpp;
    // Byte offsets of red, green and blue inside one pixel.
    int32_t ri, gi, bi;

    // pitch is int64_t, so y is widened before the multiply.
    const uint8_t* row(int32_t y) const { return plane + y * pitch; }
    void get(const uint8_t* row, int32_t x, int32_t* r, int32_t* g, int32_t* b) const {
        const uint8_t* p = row + static_cast<int64_t>(x) * bpp;
        *r = p[ri];
        *g = p[gi];
        *b = p[bi];
    }
};

// A four-byte source read through its layout; rows packed when asked.
RgbReader uint8888Reader(const hlq_objer_Image* src, bool packedRows) {
    // These defaults survive when the format is outside 3..14, because the index lookup then
    // returns without writing its outputs.
    int32_t b = 0, g = 1, r = 2, a = 3;
    hlq_objer_ImageUint8888_getUint8888Index(&b, &g, &r, &a, src->format);
    // Packed rows are asked for by the 4:2:0 planar, 4:2:0 semi-planar (U first) and 4:4:4 planar
    // callers; the others step by pitch0.
    RgbReader rd{src->plane0, packedRows ? 4LL * src->width : src->pitch0, 4, r, g, b};
    return rd;
}

// An "RGB888" source read as bytes R, G, B.
RgbReader rgb888Reader(const hlq_objer_Image* src, bool packedRows) {
    // Red, green and blue are fixed at bytes 0, 1 and 2, whatever the source's format says.
    RgbReader rd{src->plane0, packedRows ? 3LL * src->width : src->pitch0, 3, 0, 1, 2};
    return rd;
}

// An RGB source read at the positions getRgbIndex answers.
RgbReader rgb888IndexReader(const hlq_objer_Image* src) {
    // getRgbIndex zeroes all three first, so a format other than "RGB888" or "BGR888" reads byte 0
    // for each channel.
    int32_t r = 0, g = 0, b = 0;
    hlq_objer_ImageRgb888_getRgbIndex(src, &r, &g, &b);
    RgbReader rd{src->plane0, src->pitch0, 3, r, g, b};
    return rd;
}

// Chooses separate U and V planes or one interleaved chroma plane, and chroma per row (4:2:2) or
// every second row (4:2:0).
enum class ChromaLayout { Planar422, Semi422, Planar420, Semi420 };

// RGB to planar or semi-planar YUV with chroma from horizontal pairs. For 4:2:0
// only even rows produce chroma. A trailing odd pixel gets its own chroma,
// written only where it lies inside the chroma row's pitch.
void rgbToYuvChroma(hlq_objer_Image* dst, const RgbReader& rd, int32_t w, int32_t h, ChromaLayout layout, bool vFirst) {
    // For 4:2:0, chroma rows are half as many, so luma row y maps to chroma row y >> 1 and only
    // even rows write it; row 5, for example, writes luma only.
    const bool is420 = layout == ChromaLayout::Planar420 || layout == ChromaLayout::Semi420;
    const bool semi = layout == ChromaLayout::Semi422 || layout == ChromaLayout::Semi420;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* src = rd.row(y);
        // Luma is always written for every pixel; only chroma depends on the row.
        uint8_t* yRow = rowOf(dst, dst->plane0, dst->pitch0, y);
        const bool chromaRow = !is420 || (y & 1) == 0;
        const int32_t cy = is420 ? (y >> 1) : y;
        uint8_t* c1 = rowOf(dst, dst->plane1, dst->pitch1, cy);
        // Semi-planar output keeps U and V together in plane 1, so plane 2 is never touched.
        uint8_t* c2 = semi ? nullptr : rowOf(dst, dst->plane2, dst->pitch2, cy);
        int32_t x = 0;
        // Each pixel pair shares one chroma sample. With width 5, pairs start at x = 0 and 2, and
        // x = 4 is left for the trailing branch.
        for (; x + 1 < w; x += 2) {
            int32_t r0, g0, b0, r1, g1, b1;
            rd.get(src, x, &r0, &g0, &b0);
            rd.get(src, x + 1, &r1, &g1, &b1);
            yRow[x] = static_cast<uint8_t>(hlq_objer_rgbToY(r0, g0, b0));
            yRow[x + 1] = static_cast<uint8_t>(hlq_objer_rgbToY(r1, g1, b1));
            // Odd 4:2:0 rows skip only chroma; luma for the pair was already stored.
            if (!chromaRow) continue;
            // The Sum variants take the pair's channel sums and shift one bit further, so the
            // chroma is that of the pair's average colour.
            const uint8_t u = static_cast<uint8_t>(hlq_objer_rgbSumToU(r0 + r1, g0 + g1, b0 + b1));
            const uint8_t v = static_cast<uint8_t>(hlq_objer_rgbSumToV(r0 + r1, g0 + g1, b0 + b1));
            if (semi) {
                // Interleaved chroma occupies two bytes per pair at the pair's own x, U then V, or
                // V then U when vFirst is set.
                c1[x] = vFirst ? v : u;
                c1[x + 1] = vFirst ? u : v;
            } else {
                // Planar chroma is half width: pair x lands at x >> 1, so pair x = 2 writes index
                // 1.
                c1[x >> 1] = u;
                c2[x >> 1] = v;
            }
        }
        // Handles the last pixel of an odd width, whose chroma comes from that pixel alone.
        if (x < w) {
            int32_t r0, g0, b0;
            rd.get(src, x, &r0, &g0, &b0);
            yRow[x] = static_cast<uint8_t>(hlq_objer_rgbToY(r0, g0, b0));
            // This continue ends the row, since the trailing pixel is the last work in it.
            if (!chromaRow) continue;
            const uint8_t u = static_cast<uint8_t>(hlq_objer_rgbToU(r0, g0, b0));
            const uint8_t v = static_cast<uint8_t>(hlq_objer_rgbToV(r0, g0, b0));
            if (semi) {
                // Each chroma byte is bounded by the chroma pitch, so a plane sized for width
                // rounded down to even is not written past its row.
                if (x < dst->pitch1) c1[x] = vFirst ? v : u;
                if (x + 1 < dst->pitch1) c1[x + 1] = vFirst ? u : v;
            } else {
                if ((x >> 1) < dst->pitch1) c1[x >> 1] = u;
                if ((x >> 1) < dst->pitch2) c2[x >> 1] = v;
            }
        }
    }
}

// RGB to three 4:4:4 planes with rows packed on both sides.
void rgbToYuv444Planar(hlq_objer_Image* dst, const RgbReader& rd, int32_t w, int32_t h) {
    // Destination planes are indexed as y * w + x, so their pitches are ignored and each plane
    // must be at least w * h bytes; source rows follow the reader's stride.
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* src = rd.row(y);
        const int64_t o = static_cast<int64_t>(y) * w;
        for (int32_t x = 0; x < w; ++x) {
            int32_t r, g, b;
            rd.get(src, x, &r, &g, &b);
            dst->plane0[o + x] = static_cast<uint8_t>(hlq_objer_rgbToY(r, g, b));
            dst->plane1[o + x] = static_cast<uint8_t>(hlq_objer_rgbToU(r, g, b));
            dst->plane2[o + x] = static_cast<uint8_t>(hlq_objer_rgbToV(r, g, b));
        }
    }
}

// RGB to packed 3-byte 4:4:4 pixels from plane 0's start.
int32_t rgbToYuv444Interleaved(hlq_objer_Image* dst, const RgbReader& rd, int32_t w, int32_t h) {
    int32_t yi, ui, vi;
    // An unknown interleaved 4:4:4 format is refused before anything is written.
    if (!hlq_objer_ImageYuv444Interleaved_getYuvIndex(&yi, &ui, &vi, dst->format)) {
        return HALCYX_RESULT_UNSUPPORTED;
    }
    // Output runs on continuously at 3 bytes a pixel, so the destination's pitch0 is not used and
    // rows are assumed packed.
    uint8_t* out = dst->plane0;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* src = rd.row(y);
        for (int32_t x = 0; x < w; ++x, out += 3) {
            int32_t r, g, b;
            rd.get(src, x, &r, &g, &b);
            out[yi] = static_cast<uint8_t>(hlq_objer_rgbToY(r, g, b));
            out[ui] = static_cast<uint8_t>(hlq_objer_rgbToU(r, g, b));
            out[vi] = static_cast<uint8_t>(hlq_objer_rgbToV(r, g, b));
        }
    }
    return HALCYX_RESULT_OK;
}

// RGB pixel pairs to packed 4-byte 4:2:2 groups written one after another from
// plane 0's start. A pair whose second pixel falls at or past the rectangle's
// right edge repeats its first pixel. With repeatLast, each row's last group is
// written once more (the "RGB565" rule for odd source widths).
template <typename GetPixel>
int32_t rgbToYuv422Interleaved(hlq_objer_Image* dst, int32_t left, int32_t top, int32_t right, int32_t bottom,
                               bool repeatLast, GetPixel get) {
    // Index lookups for interleaved formats answer 1 or 0 instead of result codes, hence the
    // logical test.
    int32_t y0i, y1i, ui, vi;
    if (!hlq_objer_ImageYuv422Interleaved_getYuvIndex(&y0i, &y1i, &ui, &vi, dst->format)) {
        return HALCYX_RESULT_UNSUPPORTED;
    }
    // Groups are written back to back regardless of pitch; each row of the rectangle yields
    // ceil((right - left) / 2) groups, plus one with repeatLast.
    uint8_t* out = dst->plane0;
    for (int32_t y = top; y < bottom; ++y) {
        uint8_t* last = nullptr;
        // left, top, right and bottom bound a half-open rectangle. With left 0 and right 5, groups
        // start at x = 0, 2 and 4; the third group's second pixel is a copy of x = 4.
        for (int32_t x = left; x < right; x += 2) {
            int32_t r0, g0, b0, r1, g1, b1;
            get(x, y, &r0, &g0, &b0);
            if (x + 1 < right) {
                get(x + 1, y, &r1, &g1, &b1);
            } else {
                r1 = r0;
                g1 = g0;
                b1 = b0;
            }
            out[y0i] = static_cast<uint8_t>(hlq_objer_rgbToY(r0, g0, b0));
            out[y1i] = static_cast<uint8_t>(hlq_objer_rgbToY(r1, g1, b1));
            out[ui] = static_cast<uint8_t>(hlq_objer_rgbSumToU(r0 + r1, g0 + g1, b0 + b1));
            out[vi] = static_cast<uint8_t>(hlq_objer_rgbSumToV(r0 + r1, g0 + g1, b0 + b1));
            last = out;
            out += 4;
        }
        // Only rows that produced at least one group can repeat; an empty rectangle row leaves
        // last null.
        if (repeatLast && last) {
            for (int i = 0; i < 4; ++i) out[i] = last[i];
            out += 4;
        }
    }
    return HALCYX_RESULT_OK;
}

// Samples are little-endian: byte 0 is low and byte 1 high.
inline uint16_t load16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Bits above 16 are dropped, so value 0x12345 is stored as 0x2345.
inline void store16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Widens fields by shifting only, so the top 5-bit value 31 becomes 248 and the top 6-bit green 63
// becomes 252, never 255.
inline void expand565(uint16_t v, int32_t* r, int32_t* g, int32_t* b) {
    *r = ((v >> 11) & 0x1F) << 3;
    *g = ((v >> 5) & 0x3F) << 2;
    *b = (v & 0x1F) << 3;
}

// Drops the low 3, 2 and 3 bits of red, green and blue; 255 packs back to 31, 63 and 31.
inline uint16_t pack565(int32_t r, int32_t g, int32_t b) {
    return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

// Writes 2 bytes per pixel on rows found through the destination's pitch0.
int32_t rgbToRgb565(hlq_objer_Image* dst, const RgbReader& rd, int32_t w, int32_t h) {
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* src = rd.row(y);
        uint8_t* out = rowOf(dst, dst->plane0, dst->pitch0, y);
        for (int32_t x = 0; x < w; ++x) {
            int32_t r, g, b;
            rd.get(src, x, &r, &g, &b);
            store16(out + 2 * x, pack565(r, g, b));
        }
    }
    return HALCYX_RESULT_OK;
}

// Writes B, G, R and alpha 255 into a four-byte destination by its layout.
template <typename GetPixel>
int32_t toUint8888(hlq_objer_Image* dst, int32_t w, int32_t h, GetPixel get) {
    int32_t bi = 0, gi = 1, ri = 2, ai = 3;
    // A format outside 3..14 stops the conversion before any byte is written.
    if (hlq_objer_ImageUint8888_getUint8888Index(&bi, &gi, &ri, &ai, dst->format) != 0) {
        return HALCYX_RESULT_UNSUPPORTED;
    }
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* out = rowOf(dst, dst->plane0, dst->pitch0, y);
        for (int32_t x = 0; x < w; ++x, out += 4) {
            int32_t r, g, b;
            get(x, y, &r, &g, &b);
            out[bi] = static_cast<uint8_t>(b);
            out[gi] = static_cast<uint8_t>(g);
            out[ri] = static_cast<uint8_t>(r);
            // Alpha is opaque whatever the source, since none of the sources carry alpha.
            out[ai] = 255;
        }
    }
    return HALCYX_RESULT_OK;
}

// Writes bytes R, G, B into an "RGB888" destination.
template <typename GetPixel>
void toRgb888(hlq_objer_Image* dst, int32_t w, int32_t h, GetPixel get) {
    // No format check is made, so the destination is written as "RGB888" even if it claims another
    // layout.
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* out = rowOf(dst, dst->plane0, dst->pitch0, y);
        for (int32_t x = 0; x < w; ++x, out += 3) {
            int32_t r, g, b;
            get(x, y, &r, &g, &b);
            out[0] = static_cast<uint8_t>(r);
            out[1] = static_cast<uint8_t>(g);
            out[2] = static_cast<uint8_t>(b);
        }
    }
}

// Reads an interleaved 4:2:2 source: pixel x uses group x >> 1, Y0 or Y1.
struct Yuv422Reader {
    const hlq_objer_Image* src;
    int32_t y0i, y1i, ui, vi;
    void operator()(int32_t x, int32_t y, int32_t* r, int32_t* g, int32_t* b) const {
        // Pixels x and x + 1 share the group at byte 4 * (x >> 1); x = 5 reads group 2 (bytes 8 to
        // 11) and takes Y1.
        const uint8_t* grp = src->plane0 + static_cast<int64_t>(y) * src->pitch0 + 4LL * (x >> 1);
        hlq_objer_yuvToRgb((x & 1) ? grp[y1i] : grp[y0i], grp[ui], grp[vi], r, g, b);
    }
};

}  // namespace

// The three Q15 weights add up to 32768, so grey stays grey: r = g = b = 255 gives (32768 * 255)
// >> 15 = 255.
int32_t hlq_objer_rgbToY(int32_t r, int32_t g, int32_t b) { return (9798 * r + 19235 * g + 3735 * b) >> 15; }
// Weights add up to zero, so any grey gives 0 and becomes 128. Pure blue 255 gives (16384 * 255)
// >> 15 = 127, so 255.
int32_t hlq_objer_rgbToU(int32_t r, int32_t g, int32_t b) {
    return chromaByte((16384 * b - 5538 * r - 10846 * g) >> 15);
}
int32_t hlq_objer_rgbToV(int32_t r, int32_t g, int32_t b) {
    return chromaByte((16384 * r - 13730 * g - 2654 * b) >> 15);
}
// Takes the sums of two pixels and shifts by 16 rather than 15, which halves them and yields the
// chroma of their mean.
int32_t hlq_objer_rgbSumToU(int32_t r2, int32_t g2, int32_t b2) {
    return chromaByte((16384 * b2 - 5538 * r2 - 10846 * g2) >> 16);
}
int32_t hlq_objer_rgbSumToV(int32_t r2, int32_t g2, int32_t b2) {
    return chromaByte((16384 * r2 - 13730 * g2 - 2654 * b2) >> 16);
}
// Each offset constant equals its coefficient times 128 (45941 * 128 = 5880448), so it takes the
// 128 chroma bias off; with u = v = 128 all three channels equal y.
void hlq_objer_yuvToRgb(int32_t y, int32_t u, int32_t v, int32_t* r, int32_t* g, int32_t* b) {
    *r = clamp255(y + ((45941 * v - 5880448) >> 15));
    *g = clamp255(y - ((11272 * u + 23396 * v - 4437504) >> 15));
    *b = clamp255(y + ((58065 * u - 7432320) >> 15));
}

// Formats 3 to 8 carry alpha at byte 3 and formats 9 to 14 at byte 0; the other three bytes cover
// the six orders of blue, green and red.
int32_t hlq_objer_ImageUint8888_getUint8888Index(int32_t* b, int32_t* g, int32_t* r, int32_t* a, int32_t format) {
    // B, G, R, A positions of formats 3 to 14.
    static const int8_t kPositions[12][4] = {
        {0, 1, 2, 3}, {0, 2, 1, 3}, {1, 0, 2, 3}, {2, 0, 1, 3}, {1, 2, 0, 3}, {2, 1, 0, 3},
        {1, 2, 3, 0}, {1, 3, 2, 0}, {2, 1, 3, 0}, {3, 1, 2, 0}, {2, 3, 1, 0}, {3, 2, 1, 0},
    };
    // Out-of-range formats leave the outputs untouched, which is why callers preset B, G, R, A to
    // 0, 1, 2, 3.
    if (format < 3 || format > 14) return HALCYX_RESULT_UNSUPPORTED;
    const int8_t* p = kPositions[format - 3];
    *b = p[0];
    *g = p[1];
    *r = p[2];
    *a = p[3];
    return HALCYX_RESULT_OK;
}

int32_t hlq_objer_ImageRgb888_getRgbIndex(const hlq_objer_Image* image, int32_t* r, int32_t* g, int32_t* b) {
    *r = 0;
    *g = 0;
    *b = 0;
    if (image->format == HLQ_OBJER_FMT_RGB888) {
        *r = 0;
        *g = 1;
        *b = 2;
        return HALCYX_RESULT_OK;
    }
    if (image->format == HLQ_OBJER_FMT_BGR888) {
        *r = 2;
        *g = 1;
        *b = 0;
        return HALCYX_RESULT_OK;
    }
    return HALCYX_RESULT_UNSUPPORTED;
}

// Serves formats 15 to 22 and answers 1 when found, 0 otherwise, leaving the outputs untouched on
// 0. Y0 always precedes Y1 within a group.
int32_t hlq_objer_ImageYuv422Interleaved_getYuvIndex(int32_t* y0, int32_t* y1, int32_t* u, int32_t* v, int32_t format) {
    static const int8_t kPositions[8][4] = {
        {0, 2, 1, 3}, {0, 2, 3, 1}, {0, 1, 2, 3}, {0, 1, 3, 2}, {1, 3, 2, 0}, {1, 3, 0, 2}, {2, 3, 1, 0}, {2, 3, 0, 1},
    };
    if (format < 15 || format > 22) return 0;
    const int8_t* p = kPositions[format - 15];
    *y0 = p[0];
    *y1 = p[1];
    *u = p[2];
    *v = p[3];
    return 1;
}

// Serves formats 29 to 34, one row per order of Y, U and V; answers 1 or 0 as above.
int32_t hlq_objer_ImageYuv444Interleaved_getYuvIndex(int32_t* y, int32_t* u, int32_t* v, int32_t format) {
    static const int8_t kPositions[6][3] = {
        {0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0},
    };
    if (format < 29 || format > 34) return 0;
    const int8_t* p = kPositions[format - 29];
    *y = p[0];
    *u = p[1];
    *v = p[2];
    return 1;
}

int32_t hlq_objer_ImageUint8_clear(hlq_objer_Image* image, int32_t value) {
    for (int32_t y = 0; y < image->height; ++y) {
        // Each row's first width bytes are passed to the memset helper, so padding past width is
        // not touched.
        hlq_objer_custom_memset(rowOf(image, image->plane0, image->pitch0, y), value, image->width);
    }
    return HALCYX_RESULT_OK;
}

// value is written as a two-byte little-endian sample at every pixel of each row; only its low 16
// bits are kept.
int32_t hlq_objer_ImageUint16_clear(hlq_objer_Image* image, int32_t value) {
    for (int32_t y = 0; y < image->height; ++y) {
        uint8_t* row = rowOf(image, image->plane0, image->pitch0, y);
        for (int32_t x = 0; x < image->width; ++x) store16(row + 2 * x, static_cast<uint32_t>(value));
    }
    return HALCYX_RESULT_OK;
}

// Keeps each sample's high byte, so 0x12AB becomes 0x12; the destination's rows must hold at least
// the source's width.
int32_t hlq_objer_ImageUint16_toUint8(hlq_objer_Image* dst, const hlq_objer_Image* src) {
    for (int32_t y = 0; y < src->height; ++y) {
        const uint8_t* in = rowOf(src, src->plane0, src->pitch0, y);
        uint8_t* out = rowOf(dst, dst->plane0, dst->pitch0, y);
        for (int32_t x = 0; x < src->width; ++x) out[x] = static_cast<uint8_t>(load16(in + 2 * x) >> 8);
    }
    return HALCYX_RESULT_OK;
}

// Puts the byte in the high half, so 0xAB becomes 0xAB00 and a trip back through the 16-to-8
// conversion gives the original bytes.
int32_t hlq_objer_ImageUint8_toUint16(hlq_objer_Image* dst, const hlq_objer_Image* src) {
    for (int32_t y = 0; y < src->height; ++y) {
        const uint8_t* in = rowOf(src, src->plane0, src->pitch0, y);
        uint8_t* out = rowOf(dst, dst->plane0, dst->pitch0, y);
        for (int32_t x = 0; x < src->width; ++x) store16(out + 2 * x, static_cast<uint32_t>(in[x]) << 8);
    }
    return HALCYX_RESULT_OK;
}

// c0 to c3 are blue, green, red and alpha, placed by the format's order; out-of-range formats use
// positions 0 to 3.
int32_t hlq_objer_ImageUint8888_clear(hlq_objer_Image* image, int32_t c0, int32_t c1, int32_t c2, int32_t c3) {
    int32_t b = 0, g = 1, r = 2, a = 3;
    hlq_objer_ImageUint8888_getUint8888Index(&b, &g, &r, &a, image->format);
    for (int32_t y = 0; y < image->height; ++y) {
        uint8_t* p = rowOf(image, image->plane0, image->pitch0, y);
        for (int32_t x = 0; x < image->width; ++x, p += 4) {
            p[b] = static_cast<uint8_t>(c0);
            p[g] = static_cast<uint8_t>(c1);
            p[r] = static_cast<uint8_t>(c2);
            p[a] = static_cast<uint8_t>(c3);
        }
    }
    return HALCYX_RESULT_OK;
}

int32_t hlq_objer_ImageUint8888_toRgb888(hlq_objer_Image* dst, const hlq_objer_Image* src) {
    const RgbReader rd = uint8888Reader(src, false);
    toRgb888(dst, src->width, src->height,
             [&](int32_t x, int32_t y, int32_t* r, int32_t* g, int32_t* b) { rd.get(rd.row(y), x, r, g, b); });
    return HALCYX_RESULT_OK;
}

int32_t hlq_objer_ImageUint8888_toRgb565(hlq_objer_Image* dst, const hlq_objer_Image* src) {
    return rgbToRgb565(dst, uint8888Reader(src, false), src->width, src->height);
}

int32_t hlq_objer_ImageUint8888_toYuv422Planar(hlq_objer_Image* dst, const hlq_objer_Image* src) {
    rgbToYuvChroma(dst, uint8888Reader(src, false), src->width, src->height, ChromaLayout::Planar422, false);
    return HALCYX_RESULT_OK;
}
int32_t hlq_objer_ImageUint8888_toYuv422Semiplanar(hlq_objer_Image* dst, const hlq_objer_Image* src) {
    rgbToYuvChroma(dst, uint8888Reader(src, false), src->width, src->height, ChromaLayout::Semi422, false);
    return HALCYX_RESULT_OK;
}
int32_t hlq_objer_ImageUint8888_toYvu422Semiplanar(hlq_objer_Image* dst, const hlq_objer_Image* src) {
    rgbToYuvChroma(dst, uint8888Reader(src, false), src->width, src->height, ChromaLayout::Semi422, true);
    return HALCYX_RESULT_OK;
}
int32_t hlq_objer_ImageUint8888_toYuv420Planar(hlq_objer_Image* dst, const hlq_objer_Image* src) {
    rgbToYuvChroma(dst, uint8888Reader(src, true), src->width, src->height, ChromaLayout::Planar420, false);
    return HALCYX_RESULT_OK;
}
int32_t hlq_objer_ImageUint8888_toYuv420Semiplanar(hlq_objer_Image* dst, const hlq_objer_Image* src) {
    rgbToYuvChroma(dst, uint8888Reader(src, true), src->width, src->height, ChromaLayout::Semi420, false);
    return HALCYX_RESULT_OK;
}
int32_t hlq_objer_ImageUint8888_toYvu420Semiplanar(hlq_objer_Image* dst, const hlq_objer_Image* src) {
    rgbToYuvChroma(dst, uint8888Reader(src, false), src->width, src->height, ChromaLayout::Semi420, true);
    return HALCYX_RESULT_OK;
}
int32_t hlq_objer_ImageUint8888_toYuv444Planar(hlq_objer_Image* dst, const hlq_objer_Image* src) {
    rgbToYuv444Planar(dst, uint8888Reader(src, true), src->width, src->height);
    return HALCYX_RESULT_OK;
}
int32_t hlq_objer_ImageUint8888_toYuv444Interleaved(hlq_objer_Image* dst, const hlq_objer_Image* src) {
    return rgbToYuv444Interleaved(dst, uint8888Reader(src, false), src->width, src->height);
}
// rect, when given, holds left, top, right and bottom with the far edges exclusive; null means the
// whole source.
int32_t hlq_objer_ImageUint8888_toYuv422Interleaved(hlq_objer_Image* dst, const hlq_objer_Image* src,
                                                    const int32_t* rect) {
    const RgbReader rd = uint8888Reader(src, false);
    const int32_t l = rect ? rect[0] : 0, t = rect ? rect[1] : 0;
    const int32_t r = rect ? rect[2] : src->width, b = rect ? rect[3] : src->height;
    return rgbToYuv422Interleaved(
        dst, l, t, r, b, false,
        [&](int32_t x, int32_t y, int32_t* pr, int32_t* pg, int32_t* pb) { rd.get(rd.row(y), x, pr, pg, pb); });
}

// An "RGB565" pixel is one 16-bit sample, so the packed value is written whole.
int32_t hlq_objer_ImageRgb565_clear(hlq_objer_Image* image, int32_t value) {
    return hlq_objer_ImageUint16_clear(image, value);
}

int32_t hlq_objer_ImageRgb565_toRgb888(hlq_objer_Image* dst, const hlq_objer_Image* src) {
    toRgb888(dst, src->width, src->height, [&](int32_t x, int32_t y, int32_t* r, int32_t* g, int32_t* b) {
        expand565(load16(rowOf(src, src->plane0, src->pitch0, y) + 2 * x), r, g, b);
    });
    return HALCYX_RESULT_OK;
}

int32_t hlq_objer_ImageRgb565_toUint8888(hlq_objer_Image* dst, const hlq_objer_Image* src) {
    return toUint8888(dst, src->width, src->height, [&](int32_t x, int32_t y, int32_t* r, int32_t* g, int32_t* b) {
        expand565(load16(rowOf(src, src->plane0, src->pitch0, y) + 2 * x), r, g, b);
    });
}

int32_t hlq_objer_ImageRgb565_toYuv422Interleaved(hlq_objer_Image* dst, const hlq_objer_Image* src,
                                                  const int32_t* rect) {
    const int32_t l = rect ? rect[0] : 0, t = rect ? rect[1] : 0;
    // Without rect, the right edge is the width rounded down to even, and odd widths set
    // repeatLast. Width 7 gives right 6, groups at x = 0, 2 and 4, then a copy of the third group:
    // four groups, as many as seven pixels need.
    const int32_t r = rect ? rect[2] : (src->width & ~1), b = rect ? rect[3] : src->height;
    return rgbToYuv422Interleaved(dst, l, t, r, b, (src->width & 1) != 0,
                                  [&](int32_t x, int32_t y, int32_t* pr, int32_t* pg, int32_t* pb) {
                                      expand565(load16(rowOf(src, src->plane0, src->pitch0, y) + 2 * x), pr, pg, pb);
                                  });
}

int32_t hlq_objer_ImageRgb888_clear(hlq_objer_Image* image, int32_t r, int32_t g, int32_t b) {
    int32_t ri, gi, bi;
    // Positions come from the format, so "BGR888" stores the bytes in reverse.
    hlq_objer_ImageRgb888_getRgbIndex(image, &ri, &gi, &bi);
    for (int32_t y = 0; y < image->height; ++y) {
        uint8_t* p = rowOf(image, image->plane0, image->pitch0, y);
        for (int32_t x = 0; x < image->width; ++x, p += 3) {
            p[ri] = static_cast<uint8_t>(r);
            p[gi] = static_cast<uint8_t>(g);
            p[bi] = static_cast<uint8_t>(b);
        }
    }
    return HALCYX_RESULT_OK;
}

int32_t hlq_objer_ImageRgb888_toRgb565(hlq_objer_Image* dst, const hlq_objer_Image* src) {
    return rgbToRgb565(dst, rgb888Reader(src, false), src->width, src->height);
}
int32_t hlq_objer_ImageRgb888_toYuv422Planar(hlq_objer_Image* dst, const hlq_objer_Image* src) {
    rgbToYuvChroma(dst, rgb888Reader(src, false), src->width, src->height, ChromaLayout::Planar422, false);
    return HALCYX_RESULT_OK;
}
int32_t hlq_objer_ImageRgb888_toYuv422Semiplanar(hlq_objer_Image* dst, const hlq_objer_Image* src) {
    rgbToYuvChroma(dst, rgb888Reader(src, false), src->width, src->height, ChromaLayout::Semi422, false);
    return HALCYX_RESULT_OK;
}
int32_t hlq_objer_ImageRgb888_toYvu422Semiplanar(hlq_objer_Image* dst, const hlq_objer_Image* src) {
    rgbToYuvChroma(dst, rgb888Reader(src, false), src->width, src->height, ChromaLayout::Semi422, true);
    return HALCYX_RESULT_OK;
}
int32_t hlq_objer_ImageRgb888_toYvu420Semiplanar(hlq_objer_Image* dst, const hlq_objer_Image* src) {
    rgbToYuvChroma(dst, rgb888Reader(src, false), src->width, src->height, ChromaLayout::Semi420, true);
    return HALCYX_RESULT_OK;
}
int32_t hlq_objer_ImageRgb888_toYuv420Planar(hlq_objer_Image* dst, const hlq_objer_Image* src) {
    rgbToYuvChroma(dst, rgb888Reader(src, true), src->width, src->height, ChromaLayout::Planar420, false);
    return HALCYX_RESULT_OK;
}
int32_t hlq_objer_ImageRgb888_toYuv420Semiplanar(hlq_objer_Image* dst, const hlq_objer_Image* src) {
    rgbToYuvChroma(dst, rgb888Reader(src, true), src->width, src->height, ChromaLayout::Semi420, false);
    return HALCYX_RESULT_OK;
}
int32_t hlq_objer_ImageRgb888_toYuv444Planar(hlq_objer_Image* dst, const hlq_objer_Image* src) {
    rgbToYuv444Planar(dst, rgb888Reader(src, true), src->width, src->height);
    return HALCYX_RESULT_OK;
}
int32_t hlq_objer_ImageRgb888_toYuv444Interleaved(hlq_objer_Image* dst, const hlq_objer_Image* src) {
    // Unlike the other "RGB888" paths here, this one reads byte order from the format, so "BGR888"
    // sources convert correctly.
    return rgbToYuv444Interleaved(dst, rgb888IndexReader(src), src->width, src->height);
}
int32_t hlq_objer_ImageRgb888_toYuv422Interleaved(hlq_objer_Image* dst, const hlq_objer_Image* src,
                                                  const int32_t* rect) {
    const RgbReader rd = rgb888IndexReader(src);
    const int32_t l = rect ? rect[0] : 0, t = rect ? rect[1] : 0;
    const int32_t r = rect ? rect[2] : src->width, b = rect ? rect[3] : src->height;
    return rgbToYuv422Interleaved(
        dst, l, t, r, b, false,
        [&](int32_t x, int32_t y, int32_t* pr, int32_t* pg, int32_t* pb) { rd.get(rd.row(y), x, pr, pg, pb); });
}
int32_t hlq_objer_ImageRgb888_toUint8888(hlq_objer_Image* dst, const hlq_objer_Image* src) {
    const RgbReader rd = rgb888Reader(src, false);
    return toUint8888(dst, src->width, src->height,
                      [&](int32_t x, int32_t y, int32_t* r, int32_t* g, int32_t* b) { rd.get(rd.row(y), x, r, g, b); });
}

// c0 to c3 are written in byte order and repeat every four bytes over 2 * width bytes per row;
// width 3 gives c0 c1 c2 c3 c0 c1.
int32_t hlq_objer_ImageYuv422Interleaved_clear_sub(hlq_objer_Image* image, int32_t c0, int32_t c1, int32_t c2,
                                                   int32_t c3) {
    const uint8_t seq[4] = {static_cast<uint8_t>(c0), static_cast<uint8_t>(c1), static_cast<uint8_t>(c2),
                            static_cast<uint8_t>(c3)};
    for (int32_t y = 0; y < image->height; ++y) {
        uint8_t* p = rowOf(image, image->plane0, image->pitch0, y);
        for (int64_t i = 0; i < 2LL * image->width; ++i) p[i] = seq[i & 3];
    }
    return HALCYX_RESULT_OK;
}

int32_t hlq_objer_ImageYuv422Interleaved_toRgb888(hlq_objer_Image* dst, const hlq_objer_Image* src) {
    Yuv422Reader rd{src, 0, 0, 0, 0};
    // The source's group layout is checked before any output is written.
    if (!hlq_objer_ImageYuv422Interleaved_getYuvIndex(&rd.y0i, &rd.y1i, &rd.ui, &rd.vi, src->format)) {
        return HALCYX_RESULT_UNSUPPORTED;
    }
    toRgb888(dst, src->width, src->height, rd);
    return HALCYX_RESULT_OK;
}

int32_t hlq_objer_ImageYuv422Interleaved_toUint8888(hlq_objer_Image* dst, const hlq_objer_Image* src) {
    Yuv422Reader rd{src, 0, 0, 0, 0};
    if (!hlq_objer_ImageYuv422Interleaved_getYuvIndex(&rd.y0i, &rd.y1i, &rd.ui, &rd.vi, src->format)) {
        return HALCYX_RESULT_UNSUPPORTED;
    }
    return toUint8888(dst, src->width, src->height, rd);
}

// c0, c1 and c2 go to bytes 0, 1 and 2 of every pixel, whatever component order the format has.
int32_t hlq_objer_ImageYuv444Interleaved_clear_sub(hlq_objer_Image* image, int32_t c0, int32_t c1, int32_t c2) {
    for (int32_t y = 0; y < image->height; ++y) {
        uint8_t* p = rowOf(image, image->plane0, image->pitch0, y);
        for (int32_t x = 0; x < image->width; ++x, p += 3) {
            p[0] = static_cast<uint8_t>(c0);
            p[1] = static_cast<uint8_t>(c1);
            p[2] = static_cast<uint8_t>(c2);
        }
    }
    return HALCYX_RESULT_OK;
}

int32_t hlq_objer_ImageYuv444Interleaved_toRgb888(hlq_objer_Image* dst, const hlq_objer_Image* src,
                                                  const int32_t* rect) {
    int32_t yi, ui, vi;
    if (!hlq_objer_ImageYuv444Interleaved_getYuvIndex(&yi, &ui, &vi, src->format)) {
        return HALCYX_RESULT_UNSUPPORTED;
    }
    const int32_t l = rect ? rect[0] : 0, t = rect ? rect[1] : 0;
    const int32_t r = rect ? rect[2] : src->width, b = rect ? rect[3] : src->height;
    // Output size is the destination's own size when it has one, else the rectangle's.
    const int64_t w = dst->width ? dst->width : r - l;
    const int64_t h = dst->height ? dst->height : b - t;
    if (w < 1 || h < 1) return HALCYX_RESULT_GENERAL_FAILURE;
    // An empty source is accepted as success with nothing written.
    if (src->width < 1 || src->height < 1) return HALCYX_RESULT_OK;
    // Rows and columns stay inside the destination (when it has a size) and
    // source positions inside the source.
    const int32_t rowEnd = dst->height ? (b - t < dst->height ? b : t + dst->height) : b;
    const int32_t colEnd = dst->width ? (r - l < dst->width ? r : l + dst->width) : r;
    // Negative rectangle starts are clipped to 0, while output rows and columns still sit at y - t
    // and x - l.
    for (int32_t y = t < 0 ? 0 : t; y < rowEnd; ++y) {
        // Nearest-neighbour scaling: source height 100 and output height 50 give sy = 2y; values
        // past the last row are clamped to it.
        int64_t sy = static_cast<int64_t>(y) * src->height / h;
        if (sy >= src->height) sy = src->height - 1;
        const uint8_t* in = src->plane0 + sy * src->pitch0;
        uint8_t* out = dst->plane0 + static_cast<int64_t>(y - t) * dst->pitch0;
        for (int32_t x = l < 0 ? 0 : l; x < colEnd; ++x) {
            // Same mapping across: source width 100, output width 50 gives sx = 2x, and sx is
            // clamped to width - 1.
            int64_t sx = static_cast<int64_t>(x) * src->width / w;
            if (sx >= src->width) sx = src->width - 1;
            const uint8_t* p = in + 3 * sx;
            int32_t cr, cg, cb;
            hlq_objer_yuvToRgb(p[yi], p[ui], p[vi], &cr, &cg, &cb);
            // Output is written as bytes R, G, B at 3 bytes a pixel within the destination row.
            uint8_t* o = out + 3LL * (x - l);
            o[0] = static_cast<uint8_t>(cr);
            o[1] = static_cast<uint8_t>(cg);
            o[2] = static_cast<uint8_t>(cb);
        }
    }
    return HALCYX_RESULT_OK;
}

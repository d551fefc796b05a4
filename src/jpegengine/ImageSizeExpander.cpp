/*
 * Enlarges a rectangle of an image into a destination of the same pixel format by fixed-point
 * factors, optionally turning it by quarter turns. A caller constructs the expander, calls init to
 * pick the nearest or bilinear kernel (the vector bilinear one when the SIMD kernel is enabled),
 * may set validWidth, validHeight and rotation, then calls expand or expand2. These clip the
 * rectangle to the destination and to the scaled source and hand it to the kernel. Factors and
 * offsets are Q15 values, with 32768 standing for one pixel or a factor of 1. Each kernel maps
 * every destination row to source rows and walks the source columns with Walk, writing luma per
 * pixel and, in planar layouts, chroma per pair of pixels.
 */
#include "ImageSizeExpander.h"

#include "JioScaleAccess.h"
#include "JpegSimd.h"

using namespace hlq_jio_scale;

namespace {

inline int64_t maxl(int64_t a, int64_t b) { return a > b ? a : b; }
inline int64_t minl(int64_t a, int64_t b) { return a < b ? a : b; }
inline int32_t mini(int32_t a, int32_t b) { return a < b ? a : b; }

// The column walk: the source column under each destination column's left
// edge, with the distance to the next source column in Q15. No division per
// pixel: only the step and the first position are divided out.
struct Walk {
    // xs is the current source column and may lie outside the image until callers clamp it. rem is
    // the Q15 distance from the position to column xs + 1, always in (0, 32768]. step is the
    // source advance per destination column in Q15.
    int64_t xs;
    int64_t rem;
    int64_t step;
    void advance() {
        rem -= step;
        if (rem <= 0) {
            // k extra columns are crossed when the step exceeds one source pixel. Example: rem
            // 10000 and step 50000 leave -40000, so k is 1, xs moves two columns and rem becomes
            // 25536.
            const int64_t k = (-rem) >> 15;
            xs += k + 1;
            rem += 32768 * (k + 1);
        }
    }
};

Walk startWalk(int32_t xStart, int64_t offsetX, int32_t sx) {
    Walk w;
    // 2^30 / sx is 32768 * 32768 / sx. Example: sx 65536 (a factor of 2) gives 16384, so rem goes
    // 32768, 16384, 0, wraps to 32768, and xs advances every second column.
    w.step = (static_cast<int64_t>(1) << 30) / sx;
    // px is the source position of destination column xStart in Q15, with offsetX removed first.
    // Example: xStart 5, offsetX 0 and sx 65536 give px 81920, so xs is 2 and rem is 16384,
    // position 2.5.
    const int64_t px = ((static_cast<int64_t>(xStart) * 32768 - offsetX) * 32768) / sx;
    w.xs = px >> 15;
    w.rem = 32768 - (px & 32767);
    return w;
}

struct Geometry {
    Layout layout;
    int32_t lastColumn, lastRow;      // last readable luma (or pixel) column and row
    int32_t lastPair, lastChromaRow;  // last readable chroma pair and row
};

Geometry geometryOf(const hlq_jio_Image* src, int32_t validWidth, int32_t validHeight) {
    Geometry g;
    g.layout = layoutOf(src->format);
    // A valid width or height of 0 or less means the whole image, and a larger one is cut to the
    // image. Example: width 640 with validWidth 600 gives lastColumn 599.
    g.lastColumn = mini(src->width, validWidth > 0 ? validWidth : src->width) - 1;
    g.lastRow = mini(src->height, validHeight > 0 ? validHeight : src->height) - 1;
    // Packed layouts have no chroma planes, so their chroma limits are 0 and never read; planar
    // ones are bounded by both the valid width and the chroma plane's own pair count.
    g.lastPair = isPacked(g.layout) ? 0 : mini(g.lastColumn >> 1, chromaPairs(src) - 1);
    g.lastChromaRow = isPacked(g.layout) ? 0 : chromaRows(src, g.layout) - 1;
    return g;
}

// Every source index passes through this clamp to [0, hi], so positions beyond an edge repeat the
// edge pixel.
inline int32_t clampl(int64_t v, int32_t hi) { return static_cast<int32_t>(v < 0 ? 0 : (v > hi ? hi : v)); }

// Bilinear weights in Q22 from the Q15 weights of the left column and upper row.
struct Weights {
    uint32_t tl, tr, bl, br;
    Weights(int64_t wx, int64_t wy) {
        // x is the left column's weight (the walk's rem) and y the upper row's. Each product is at
        // most 2^30 and is shifted to at most 2^22, so four weights times 255 plus rounding fit in
        // 32 bits. Example: x = y = 16384 give each weight 2^20, and mix(10, 20, 30, 40) is (2^20
        // * 100) >> 22 = 25.
        const uint32_t x = static_cast<uint32_t>(wx), y = static_cast<uint32_t>(wy);
        tl = (x * y) >> 8;
        tr = ((32768 - x) * y) >> 8;
        bl = (x * (32768 - y)) >> 8;
        br = ((32768 - x) * (32768 - y)) >> 8;
    }
    uint32_t mix(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t round) const {
        // round 2^21 rounds to the nearest value, and 0 truncates.
        return (tl * a + tr * b + bl * c + br * d + round) >> 22;
    }
};

// Bilinear outputs along a walk through the vector kernel, a chunk at a
// time: taps(left, right, t) fetches the four taps (upper left, upper right,
// lower left, lower right) of every channel for source columns left and right
// (already clamped); put(i, mixed, upperLeft) stores output i. Same results as
// Weights::mix per output.
template <int32_t kChannels, class Taps, class Put>
void mixRow(Walk w, int32_t count, int32_t lastColumn, int64_t wy, uint32_t round, Taps taps, Put put) {
    // Taps are gathered one output at a time into [tap][channel][output] order, so the vector
    // kernel mixes a run of one channel; chunks of at most 64 outputs keep these arrays on the
    // stack.
    constexpr int32_t kChunk = 64;
    uint8_t t[4][kChannels][kChunk];
    uint8_t mixed[kChannels][kChunk];
    int32_t wx[kChunk];
    for (int32_t base = 0; base < count; base += kChunk) {
        const int32_t m = mini(kChunk, count - base);
        for (int32_t i = 0; i < m; ++i) {
            uint32_t one[4][4];
            taps(clampl(w.xs, lastColumn), clampl(w.xs + 1, lastColumn), one);
            for (int32_t q = 0; q < 4; ++q) {
                for (int32_t ch = 0; ch < kChannels; ++ch) t[q][ch][i] = static_cast<uint8_t>(one[q][ch]);
            }
            // The horizontal weight is rem before the advance, as in the scalar paths. w is a
            // copy, so the caller's walk does not move.
            wx[i] = static_cast<int32_t>(w.rem);
            w.advance();
        }
        for (int32_t ch = 0; ch < kChannels; ++ch) {
            hlq_jio_JpegSimd_bilinearMix(mixed[ch], t[0][ch], t[1][ch], t[2][ch], t[3][ch], wx,
                                         static_cast<uint32_t>(wy), round, m);
        }
        for (int32_t i = 0; i < m; ++i) {
            uint32_t values[4] = {0, 0, 0, 0}, upperLeft[4] = {0, 0, 0, 0};
            // Channels beyond kChannels stay 0. upperLeft carries the first tap, from which put
            // can copy alpha.
            for (int32_t ch = 0; ch < kChannels; ++ch) values[ch] = mixed[ch][i], upperLeft[ch] = t[0][ch][i];
            put(base + i, values, upperLeft);
        }
    }
}

}  // namespace

int32_t hlq_jio_construct_ImageSizeExpander(hlq_jio_ImageSizeExpander* e, hlq_jio_Heap* heap) {
    // Format NONE and a null kernel make expand2 reject every non-empty call until init succeeds;
    // validWidth and validHeight 0 mean the whole source.
    e->format = HLQ_JIO_FMT_NONE;
    e->kernel = nullptr;
    e->validWidth = 0;
    e->validHeight = 0;
    e->rotation = 0;
    e->heap = heap;
    return HALCYX_RESULT_OK;
}

int32_t hlq_jio_destruct_ImageSizeExpander(hlq_jio_ImageSizeExpander*) { return HALCYX_RESULT_OK; }

int32_t hlq_jio_ImageSizeExpander_init(hlq_jio_ImageSizeExpander* e, int32_t format, int32_t algorithm) {
    e->format = format;
    // The kernel is cleared before the layout check, so a failed init keeps no kernel from an
    // earlier one.
    e->kernel = nullptr;
    if (layoutOf(format) == kNone) return HALCYX_RESULT_UNSUPPORTED;
    // Algorithm 1 selects bilinear; every other value selects nearest.
    if (algorithm != 1) {
        e->kernel = hlq_jio_ImageSizeExpander_expandNearest;
    } else if (hlq_jio_JpegSimd_enabled()) {
        e->kernel = hlq_jio_ImageSizeExpander_expandBilinearVector;
    } else {
        e->kernel = hlq_jio_ImageSizeExpander_expandBilinear;
    }
    return HALCYX_RESULT_OK;
}

int32_t hlq_jio_ImageSizeExpander_expand2(hlq_jio_ImageSizeExpander* e, hlq_jio_Image* dst, const hlq_jio_Image* src,
                                          const int32_t* rect, int32_t factorA, int32_t factorB, int64_t offsetX,
                                          int64_t offsetY) {
    if (e->rotation < 0 || e->rotation > 3) return HALCYX_RESULT_BAD_PARAMETER;
    if (!dst || !src || !rect) return HALCYX_RESULT_BAD_PARAMETER;
    // With rotation 1 or 3 the rectangle and the walk stay in the unturned frame, so the
    // horizontal factor is factorB and the horizontal limit is the destination height; rotate maps
    // each output afterwards.
    const bool turned = e->rotation == 1 || e->rotation == 3;
    const int32_t sx = turned ? factorB : factorA;
    const int32_t sy = turned ? factorA : factorB;
    if (sx <= 0 || sy <= 0) return HALCYX_RESULT_BAD_PARAMETER;
    const int32_t limitX = turned ? dst->height : dst->width;
    const int32_t limitY = turned ? dst->width : dst->height;
    // offsetX >> 15 is the first destination column the source reaches, and the end rounds the
    // scaled right edge of the source up. Example: offsetX 0, width 100 and sx 65536 allow at most
    // 200 columns.
    const int64_t xStart = maxl(maxl(rect[0], 0), offsetX >> 15);
    const int64_t xEnd = minl(minl(rect[2], limitX), (offsetX + static_cast<int64_t>(src->width) * sx + 32767) >> 15);
    const int64_t yStart = maxl(maxl(rect[1], 0), offsetY >> 15);
    const int64_t yEnd = minl(minl(rect[3], limitY), (offsetY + static_cast<int64_t>(src->height) * sy + 32767) >> 15);
    // An empty clip answers OK before the kernel and formats are checked, even without a
    // successful init.
    if (xStart >= xEnd || yStart >= yEnd) return HALCYX_RESULT_OK;
    // Source, destination and init formats must all match; no conversion takes place.
    if (!e->kernel || e->format != src->format || e->format != dst->format) return HALCYX_RESULT_BAD_PARAMETER;
    const int32_t clipped[4] = {static_cast<int32_t>(xStart), static_cast<int32_t>(yStart), static_cast<int32_t>(xEnd),
                                static_cast<int32_t>(yEnd)};
    return e->kernel(dst, src, clipped, sx, sy, e->validWidth, e->validHeight, e->rotation, offsetX, offsetY);
}

int32_t hlq_jio_ImageSizeExpander_expand(hlq_jio_ImageSizeExpander* e, hlq_jio_Image* dst, const hlq_jio_Image* src,
                                         const int32_t* rect, int32_t factor, int64_t offsetX, int64_t offsetY) {
    // One factor serves both axes.
    return hlq_jio_ImageSizeExpander_expand2(e, dst, src, rect, factor, factor, offsetX, offsetY);
}

int32_t hlq_jio_ImageSizeExpander_expandNearest(hlq_jio_Image* dst, const hlq_jio_Image* src, const int32_t* rect,
                                                int32_t sx, int32_t sy, int32_t validWidth, int32_t validHeight,
                                                int32_t rotation, int64_t offsetX, int64_t offsetY) {
    const Geometry g = geometryOf(src, validWidth, validHeight);
    // With no layout, a missing plane or an empty valid area, the answer is OK and no pixel is
    // written.
    if (g.layout == kNone || !planesPresent(src, g.layout) || !planesPresent(dst, g.layout) || g.lastColumn < 0 ||
        g.lastRow < 0) {
        return HALCYX_RESULT_OK;
    }
    const int32_t xStart = rect[0], yStart = rect[1], xEnd = rect[2], yEnd = rect[3];
    const int32_t n = xEnd - xStart;
    const GroupIndex gs(src->format), gd(dst->format);
    const Walk first = startWalk(xStart, offsetX, sx);
    for (int32_t y = yStart; y < yEnd; ++y) {
        // py is the row's source position in Q15, floored and clamped, so each destination row
        // copies one whole source row. Example: y 5, offsetY 0 and sy 65536 give py 81920 and
        // source row 2.
        const int64_t py = ((static_cast<int64_t>(y) * 32768 - offsetY) * 32768) / sy;
        const int32_t ys = clampl(py >> 15, g.lastRow);
        // Every row restarts from the same first walk, so columns map identically in all rows.
        Walk w = first;
        if (isPacked(g.layout)) {
            const int32_t bpp = g.layout == kPacked565 ? 2 : (g.layout == kPacked3 ? 3 : 4);
            const uint8_t* srow = src->plane0 + static_cast<int64_t>(ys) * src->width * bpp;
            // Without rotation the destination row is contiguous, so the pointer steps by bpp
            // instead of calling rotate for every pixel.
            if (rotation == 0) {
                uint8_t* drow = dst->plane0 + (static_cast<int64_t>(y) * dst->width + xStart) * bpp;
                for (int32_t i = 0; i < n; ++i, drow += bpp) {
                    const uint8_t* s = srow + clampl(w.xs, g.lastColumn) * bpp;
                    for (int32_t k = 0; k < bpp; ++k) drow[k] = s[k];
                    w.advance();
                }
            } else {
                for (int32_t i = 0; i < n; ++i) {
                    const uint8_t* s = srow + clampl(w.xs, g.lastColumn) * bpp;
                    int32_t col, row;
                    rotate(rotation, dst->width, dst->height, xStart + i, y, &col, &row);
                    uint8_t* d = dst->plane0 + (static_cast<int64_t>(row) * dst->width + col) * bpp;
                    for (int32_t k = 0; k < bpp; ++k) d[k] = s[k];
                    w.advance();
                }
            }
            continue;
        }
        for (int32_t i = 0; i < n; ++i) {
            int32_t col, row;
            rotate(rotation, dst->width, dst->height, xStart + i, y, &col, &row);
            *lumaAt(dst, g.layout, gd, col, row) = *lumaAt(src, g.layout, gs, clampl(w.xs, g.lastColumn), ys);
            w.advance();
        }
        // Chroma as a half-width picture at the same factor.
        Walk c = first;
        // Chroma is walked as a half-width picture: the first pair is the first luma column
        // halved, and each pair advances one step. Pair p covers outputs xStart + 2p and the one
        // after it; an odd count makes the last pair pass -1 as its second column.
        c.xs = first.xs >> 1;
        // In 4:2:0 layouts two luma rows share one chroma row, hence ys >> 1, which is then held
        // within the last chroma row.
        const int32_t cr = mini(is420(g.layout) ? ys >> 1 : ys, g.lastChromaRow);
        const int32_t pairs = (n + 1) / 2;
        for (int32_t p = 0; p < pairs; ++p) {
            uint8_t *a, *b;
            chromaAt(src, g.layout, gs, clampl(c.xs, g.lastPair), cr, &a, &b);
            const int32_t x0 = xStart + 2 * p;
            writeChroma(dst, g.layout, gd, rotation, x0, x0 + 1 < xEnd ? x0 + 1 : -1, y, *a, *b);
            c.advance();
        }
    }
    return HALCYX_RESULT_OK;
}

namespace {

template <bool kVector>
int32_t expandBilinear(hlq_jio_Image* dst, const hlq_jio_Image* src, const int32_t* rect, int32_t sx, int32_t sy,
                       int32_t validWidth, int32_t validHeight, int32_t rotation, int64_t offsetX, int64_t offsetY) {
    const Geometry g = geometryOf(src, validWidth, validHeight);
    if (g.layout == kNone || !planesPresent(src, g.layout) || !planesPresent(dst, g.layout) || g.lastColumn < 0 ||
        g.lastRow < 0) {
        return HALCYX_RESULT_OK;
    }
    const int32_t xStart = rect[0], yStart = rect[1], xEnd = rect[2], yEnd = rect[3];
    const int32_t n = xEnd - xStart;
    const GroupIndex gs(src->format), gd(dst->format);
    const Walk first = startWalk(xStart, offsetX, sx);
    for (int32_t y = yStart; y < yEnd; ++y) {
        const int64_t py = ((static_cast<int64_t>(y) * 32768 - offsetY) * 32768) / sy;
        // The pair of rows is centred on the mapped position.
        const int64_t t = py + 16384;
        const int64_t ys1 = t >> 15;
        const int64_t wy = 32768 - (t & 32767);
        // Both rows are clamped, so the top and bottom edges repeat the edge row.
        const int32_t up = clampl(ys1 - 1, g.lastRow), down = clampl(ys1, g.lastRow);
        Walk w = first;
        if (kVector && isPacked(g.layout)) {
            // 565 output rounds to the nearest value and other packed layouts truncate, the same
            // choice as the scalar path.
            const uint32_t round = g.layout == kPacked565 ? (1u << 21) : 0;
            auto taps = [&](int32_t c0, int32_t c1, uint32_t(*t)[4]) {
                readPacked(src, g.layout, c0, up, t[0]);
                readPacked(src, g.layout, c1, up, t[1]);
                readPacked(src, g.layout, c0, down, t[2]);
                readPacked(src, g.layout, c1, down, t[3]);
            };
            auto put = [&](int32_t i, uint32_t* out, const uint32_t* upperLeft) {
                out[3] = upperLeft[3];  // alpha is copied, never interpolated
                int32_t col, row;
                rotate(rotation, dst->width, dst->height, xStart + i, y, &col, &row);
                writePacked(dst, g.layout, col, row, out);
            };
            // Packed layouts with alpha fill four lanes; the others mix three.
            if (packedChannels(g.layout) == 4) {
                mixRow<4>(w, n, g.lastColumn, wy, round, taps, put);
            } else {
                mixRow<3>(w, n, g.lastColumn, wy, round, taps, put);
            }
            continue;
        }
        if (kVector) {
            // In the vector build planar luma is written here, so the scalar luma loop below runs
            // zero times.
            mixRow<1>(
                w, n, g.lastColumn, wy, 0,
                [&](int32_t c0, int32_t c1, uint32_t(*t)[4]) {
                    t[0][0] = *lumaAt(src, g.layout, gs, c0, up);
                    t[1][0] = *lumaAt(src, g.layout, gs, c1, up);
                    t[2][0] = *lumaAt(src, g.layout, gs, c0, down);
                    t[3][0] = *lumaAt(src, g.layout, gs, c1, down);
                },
                [&](int32_t i, uint32_t* out, const uint32_t*) {
                    int32_t col, row;
                    rotate(rotation, dst->width, dst->height, xStart + i, y, &col, &row);
                    *lumaAt(dst, g.layout, gd, col, row) = static_cast<uint8_t>(out[0]);
                });
        }
        if (isPacked(g.layout)) {
            const int32_t nch = packedChannels(g.layout);
            for (int32_t i = 0; i < n; ++i) {
                const int32_t c0 = clampl(w.xs, g.lastColumn), c1 = clampl(w.xs + 1, g.lastColumn);
                uint32_t a[4], b[4], c[4], d[4], out[4];
                readPacked(src, g.layout, c0, up, a);
                readPacked(src, g.layout, c1, up, b);
                readPacked(src, g.layout, c0, down, c);
                readPacked(src, g.layout, c1, down, d);
                // The horizontal weight is rem, the share of the left column c0.
                const Weights k(w.rem, wy);
                const uint32_t round = g.layout == kPacked565 ? (1u << 21) : 0;
                for (int32_t ch = 0; ch < 3; ++ch) out[ch] = k.mix(a[ch], b[ch], c[ch], d[ch], round);
                if (nch == 4) out[3] = a[3];  // alpha is copied, never interpolated
                int32_t col, row;
                rotate(rotation, dst->width, dst->height, xStart + i, y, &col, &row);
                writePacked(dst, g.layout, col, row, out);
                w.advance();
            }
            continue;
        }
        // This loop runs n times only in the scalar build, since the vector build mixed luma
        // above.
        for (int32_t i = 0; i < (kVector ? 0 : n); ++i) {
            const int32_t c0 = clampl(w.xs, g.lastColumn), c1 = clampl(w.xs + 1, g.lastColumn);
            const Weights k(w.rem, wy);
            const uint32_t v = k.mix(*lumaAt(src, g.layout, gs, c0, up), *lumaAt(src, g.layout, gs, c1, up),
                                     *lumaAt(src, g.layout, gs, c0, down), *lumaAt(src, g.layout, gs, c1, down), 0);
            int32_t col, row;
            rotate(rotation, dst->width, dst->height, xStart + i, y, &col, &row);
            *lumaAt(dst, g.layout, gd, col, row) = static_cast<uint8_t>(v);
            w.advance();
        }
        Walk c = first;
        c.xs = first.xs >> 1;
        int32_t cu, cd;
        // In 4:2:0 the chroma rows are the unclamped luma rows halved, with negatives held at 0
        // and the end held at the last chroma row; other planar layouts reuse the clamped up and
        // down rows.
        if (is420(g.layout)) {
            cu = ys1 - 1 < 0 ? 0 : mini(static_cast<int32_t>((ys1 - 1) >> 1), g.lastChromaRow);
            cd = ys1 < 0 ? 0 : mini(static_cast<int32_t>(ys1 >> 1), g.lastChromaRow);
        } else {
            cu = mini(up, g.lastChromaRow);
            cd = mini(down, g.lastChromaRow);
        }
        const int32_t pairs = (n + 1) / 2;
        // Both chroma channels go through mixRow as two lanes, with the luma rows' weight wy and
        // the pair walk's rem.
        if (kVector) {
            mixRow<2>(
                c, pairs, g.lastPair, wy, 0,
                [&](int32_t p0, int32_t p1, uint32_t(*t)[4]) {
                    const int32_t at[4][2] = {{p0, cu}, {p1, cu}, {p0, cd}, {p1, cd}};
                    for (int32_t q = 0; q < 4; ++q) {
                        uint8_t *u, *v;
                        chromaAt(src, g.layout, gs, at[q][0], at[q][1], &u, &v);
                        t[q][0] = *u, t[q][1] = *v;
                    }
                },
                [&](int32_t p, uint32_t* out, const uint32_t*) {
                    const int32_t x0 = xStart + 2 * p;
                    writeChroma(dst, g.layout, gd, rotation, x0, x0 + 1 < xEnd ? x0 + 1 : -1, y, out[0], out[1]);
                });
            continue;
        }
        for (int32_t p = 0; p < pairs; ++p) {
            const int32_t p0 = clampl(c.xs, g.lastPair), p1 = clampl(c.xs + 1, g.lastPair);
            uint8_t *a0, *a1, *b0, *b1, *c0, *c1, *d0, *d1;
            chromaAt(src, g.layout, gs, p0, cu, &a0, &a1);
            chromaAt(src, g.layout, gs, p1, cu, &b0, &b1);
            chromaAt(src, g.layout, gs, p0, cd, &c0, &c1);
            chromaAt(src, g.layout, gs, p1, cd, &d0, &d1);
            // Chroma uses the same vertical weight as luma and the pair walk's own rem as the
            // horizontal weight.
            const Weights k(c.rem, wy);
            const int32_t x0 = xStart + 2 * p;
            writeChroma(dst, g.layout, gd, rotation, x0, x0 + 1 < xEnd ? x0 + 1 : -1, y, k.mix(*a0, *b0, *c0, *d0, 0),
                        k.mix(*a1, *b1, *c1, *d1, 0));
            c.advance();
        }
    }
    return HALCYX_RESULT_OK;
}

}  // namespace

// Scalar bilinear, chosen by init when the SIMD kernel is disabled.
int32_t hlq_jio_ImageSizeExpander_expandBilinear(hlq_jio_Image* dst, const hlq_jio_Image* src, const int32_t* rect,
                                                 int32_t sx, int32_t sy, int32_t validWidth, int32_t validHeight,
                                                 int32_t rotation, int64_t offsetX, int64_t offsetY) {
    return expandBilinear<false>(dst, src, rect, sx, sy, validWidth, validHeight, rotation, offsetX, offsetY);
}

// Vector bilinear, chosen by init when hlq_jio_JpegSimd_enabled answers true.
int32_t hlq_jio_ImageSizeExpander_expandBilinearVector(hlq_jio_Image* dst, const hlq_jio_Image* src,
                                                       const int32_t* rect, int32_t sx, int32_t sy, int32_t validWidth,
                                                       int32_t validHeight, int32_t rotation, int64_t offsetX,
                                                       int64_t offsetY) {
    return expandBilinear<true>(dst, src, rect, sx, sy, validWidth, validHeight, rotation, offsetX, offsetY);
}

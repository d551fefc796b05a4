/*
 * Writes one decoded MCU (a luma block buffer plus Cb and Cr buffers) into a hlq_jio_Image,
 * clipped to a rectangle, for nine output families. There are three paths. toImageAll reads any
 * sampling factors per pixel through Geometry. toImageFast assumes one chroma block per MCU and,
 * when kVector is set and the MCU lies wholly inside the picture, hands it to the JpegSimd
 * kernels. clearImage fills a rectangle with black. Packed results are built from the shared
 * ChromaTerms tables and the caller's range table, and SubStore places luma and chroma bytes for
 * the YUV layouts.
 */
#include "JpegDecImageFunc.h"

#include "JioImageConvert.h"
#include "JpegSimd.h"

namespace {

// Packed families (the first four) keep one plane and index it with img->width; the subsampled YUV
// families index their planes with img->paddedWidth.
enum class Fam { Rgb888, Bgra8888, Rgb565, Yuv444Yuv, Yuv422I, Yuv422P, Yuv422S, Yuv420P, Yuv420S };

// Yuv444Yuv counts as packed because it stores three bytes per pixel in plane0 like Rgb888,
// although it stores Y, Cb, Cr unconverted.
constexpr bool isRgbLike(Fam f) {
    return f == Fam::Rgb888 || f == Fam::Bgra8888 || f == Fam::Rgb565 || f == Fam::Yuv444Yuv;
}

// Maps a sampling factor to its shift: 1 -> 0, 2 -> 1, 4 or more -> 2; 3 and other values below 4
// give 0.
inline int32_t log2f(int32_t f) { return f >= 4 ? 2 : (f == 2 ? 1 : 0); }
inline int32_t maxi(int32_t a, int32_t b) { return a > b ? a : b; }
inline int32_t mini(int32_t a, int32_t b) { return a < b ? a : b; }

// Chroma terms of the YCbCr to RGB conversion, per chroma byte: red and blue
// exactly as shifted, green as the two unshifted products (their sum is
// shifted once per pixel pair).
struct ChromaTerms {
    // Indexed by a chroma byte 0..255, so every lookup is in range for any uint8_t input.
    int32_t red[256], blue[256], greenCr[256], greenCb[256];
    ChromaTerms() {
        for (int32_t c = 0; c < 256; ++c) {
            // Right shift floors, so c = 255 gives (127 * 45941) >> 15 = 178, and c = 0 gives
            // -5880448 >> 15 = -180.
            red[c] = ((c - 128) * 45941) >> 15;
            blue[c] = ((c - 128) * 58065) >> 15;
            // Both green products are summed before the single >> 15, so a pixel's green term is
            // floored once rather than twice.
            greenCr[c] = -(c - 128) * 23396;
            greenCb[c] = -(c - 128) * 11272;
        }
    }
};
// Built once during static initialisation; every RGB conversion in this file reads it.
const ChromaTerms kTerms;

// Stores one pixel of the packed families, converting to RGB where needed.
template <Fam F>
inline void storePacked(hlq_jio_Image* img, int32_t X, int32_t Y, int32_t y, int32_t cb, int32_t cr, const uint8_t* C) {
    // Packed pixels are addressed with img->width as the row length, not paddedWidth.
    const int64_t i = static_cast<int64_t>(img->width) * Y + X;
    if constexpr (F == Fam::Yuv444Yuv) {
        uint8_t* p = img->plane0 + i * 3;
        p[0] = static_cast<uint8_t>(y);
        p[1] = static_cast<uint8_t>(cb);
        p[2] = static_cast<uint8_t>(cr);
    } else {
        // C is indexed with luma plus a signed term. From the tables the indices run from -227
        // (blue, y 0) to 480 (blue, y 255), so C must be readable over that span and clamp each
        // entry to a byte.
        const int32_t r = C[y + kTerms.red[cr]];
        const int32_t g = C[y + ((kTerms.greenCr[cr] + kTerms.greenCb[cb]) >> 15)];
        const int32_t b = C[y + kTerms.blue[cb]];
        if constexpr (F == Fam::Rgb888) {
            uint8_t* p = img->plane0 + i * 3;
            p[0] = static_cast<uint8_t>(r);
            p[1] = static_cast<uint8_t>(g);
            p[2] = static_cast<uint8_t>(b);
        } else if constexpr (F == Fam::Bgra8888) {
            uint8_t* p = img->plane0 + i * 4;
            p[0] = static_cast<uint8_t>(b);
            p[1] = static_cast<uint8_t>(g);
            p[2] = static_cast<uint8_t>(r);
            p[3] = 255;
        } else {
            uint8_t* p = img->plane0 + i * 2;
            // RGB565 keeps the top 5, 6 and 5 bits and is stored low byte first: pure red (255, 0,
            // 0) gives 0xF800, stored as 0x00, 0xF8.
            const uint32_t v = ((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3);
            p[0] = static_cast<uint8_t>(v);
            p[1] = static_cast<uint8_t>(v >> 8);
        }
    }
}

// Same byte layouts as storePacked but at a caller-given pointer, with terms already looked up;
// any F other than Rgb888 or Bgra8888 gets the RGB565 form.
template <Fam F>
inline void putRgb(uint8_t* p, int32_t r, int32_t g, int32_t b) {
    if constexpr (F == Fam::Rgb888) {
        p[0] = static_cast<uint8_t>(r);
        p[1] = static_cast<uint8_t>(g);
        p[2] = static_cast<uint8_t>(b);
    } else if constexpr (F == Fam::Bgra8888) {
        p[0] = static_cast<uint8_t>(b);
        p[1] = static_cast<uint8_t>(g);
        p[2] = static_cast<uint8_t>(r);
        p[3] = 255;
    } else {
        const uint32_t v = ((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3);
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
    }
}

template <Fam F>
constexpr int32_t bytesPerPixel() {
    // Yuv444Yuv also takes 3 bytes, which is why it shares the packed index arithmetic.
    return F == Fam::Bgra8888 ? 4 : (F == Fam::Rgb565 ? 2 : 3);
}

// One clipped row of the fast RGB writers: luma[X - x] and the chroma row
// sampled at (X - left) >> sh; the chroma terms are computed once per chroma
// sample and shared by the pixels it covers.
template <Fam F, bool kVector>
void rgbRow(uint8_t* out, const uint8_t* luma, const uint8_t* cbRow, const uint8_t* crRow, int32_t c0, int32_t c1,
            int32_t x, int32_t left, int32_t sh, const uint8_t* C) {
    // Output pointer out already sits at column c0, so it advances by bpp per pixel from there.
    constexpr int32_t bpp = bytesPerPixel<F>();
    if constexpr (kVector) {
        // A whole block row whose chroma starts on a sample of its own.
        if (c0 == x && c1 - c0 == 8 && (((x - left) & ((1 << sh) - 1)) == 0)) {
            constexpr int32_t layout = F == Fam::Rgb888     ? HLQ_JIO_SIMD_RGB888
                                       : F == Fam::Bgra8888 ? HLQ_JIO_SIMD_BGRA8888
                                                            : HLQ_JIO_SIMD_RGB565;
            const int32_t k = (x - left) >> sh;
            hlq_jio_JpegSimd_yccRow8(out, layout, luma, cbRow + k, crRow + k, sh);
            return;
        }
    }
    // cx = -1 forces the lookup on the first pixel; after that the terms are recomputed only when
    // the chroma index changes, i.e. once per 1 << sh pixels.
    int32_t cx = -1;
    int32_t rt = 0, gt = 0, bt = 0;
    for (int32_t X = c0; X < c1; ++X, out += bpp) {
        const int32_t k = (X - left) >> sh;
        if (k != cx) {
            cx = k;
            const int32_t cb = cbRow[k], cr = crRow[k];
            rt = kTerms.red[cr];
            bt = kTerms.blue[cb];
            gt = (kTerms.greenCr[cr] + kTerms.greenCb[cb]) >> 15;
        }
        // luma is the block row for this output row, indexed from its unclipped start x, so
        // clipping on the left skips X - x samples.
        const int32_t y = luma[X - x];
        putRgb<F>(out, C[y + rt], C[y + gt], C[y + bt]);
    }
}

// Byte positions of an interleaved 4:2:2 image (Y0, Y1, U, V).
struct Yuv422Pos {
    // Defaults are the Y0 U Y1 V byte order; the constructor then asks
    // hlq_jio_ImageYuv422Interleaved_getYuvIndex to set them for the image format.
    int32_t y0 = 0, y1 = 2, u = 1, v = 3;
    explicit Yuv422Pos(int32_t format) { hlq_jio_ImageYuv422Interleaved_getYuvIndex(&y0, &y1, &u, &v, format); }
};

// True for the two semi-planar formats that store V before U in their chroma plane.
inline bool vFirst(int32_t format) {
    return format == HLQ_JIO_FMT_YVU422_SEMIPLANAR || format == HLQ_JIO_FMT_YVU420_SEMIPLANAR;
}

// Luma byte and chroma stores of the subsampled families.
struct SubStore {
    hlq_jio_Image* img;
    // Padded row length in pixels, used as the stride of every non-packed plane.
    int64_t pw;
    Yuv422Pos pos;
    // Set once from the format; flips which chroma byte goes first in the semi-planar plane.
    bool vu;
    explicit SubStore(hlq_jio_Image* i) : img(i), pw(i->paddedWidth), pos(i->format), vu(vFirst(i->format)) {}

    template <Fam F>
    void luma(int32_t X, int32_t Y, int32_t y) const {
        if constexpr (F == Fam::Yuv422I) {
            // Two pixels share one 4-byte group: with pw = 10, Y = 1, X = 3, the group is (13 >>
            // 1) = 6, byte 24, and odd X writes the y1 slot.
            uint8_t* g = img->plane0 + ((pw * Y + X) >> 1) * 4;
            g[(X & 1) ? pos.y1 : pos.y0] = static_cast<uint8_t>(y);
        } else {
            img->plane0[pw * Y + X] = static_cast<uint8_t>(y);
        }
    }
    // U and V of the pair holding column X (4:2:2 interleaved and the planar families).
    template <Fam F>
    void pair(int32_t X, int32_t Y, int32_t u, int32_t v) const {
        if constexpr (F == Fam::Yuv422I) {
            uint8_t* g = img->plane0 + ((pw * Y + X) >> 1) * 4;
            g[pos.u] = static_cast<uint8_t>(u);
            g[pos.v] = static_cast<uint8_t>(v);
        } else if constexpr (F == Fam::Yuv422P) {
            // 4:2:2 planar chroma rows are half the padded width, one per luma row.
            const int64_t o = (pw >> 1) * Y + (X >> 1);
            img->plane1[o] = static_cast<uint8_t>(u);
            img->plane2[o] = static_cast<uint8_t>(v);
        } else if constexpr (F == Fam::Yuv420P) {
            // 4:2:0 planar chroma has one half-width row per two luma rows.
            const int64_t o = (pw >> 1) * (Y >> 1) + (X >> 1);
            img->plane1[o] = static_cast<uint8_t>(u);
            img->plane2[o] = static_cast<uint8_t>(v);
        } else {
            // Semi-planar chroma stores both bytes of a pair side by side, starting at the even
            // column X & ~1.
            uint8_t* c = chromaRow<F>(Y) + (X & ~1);
            c[0] = static_cast<uint8_t>(vu ? v : u);
            c[1] = static_cast<uint8_t>(vu ? u : v);
        }
    }
    // The one chroma byte of the semi-planar families at column X.
    template <Fam F>
    void own(int32_t X, int32_t Y, int32_t cb, int32_t cr) const {
        const bool even = (X & 1) == 0;
        // Even columns take cb and odd columns cr when vu is false; vu swaps them, so each pair
        // reads V U in the V-first formats.
        chromaRow<F>(Y)[X] = static_cast<uint8_t>((even != vu) ? cb : cr);
    }
    template <Fam F>
    uint8_t* chromaRow(int32_t Y) const {
        // Only Yuv420S halves the row; Yuv422S has one chroma row per luma row.
        return img->plane1 + pw * (F == Fam::Yuv420S ? (Y >> 1) : Y);
    }
};

// Sample geometry of one MCU at one scale.
struct Geometry {
    // lstep is log2 of step, the samples per block side at this scale; hmax and vmax are the MCU
    // size in blocks.
    int32_t lstep, step, hmax, vmax;
    int32_t hc[3], sh[3], sv[3];
    Geometry(int32_t h0, int32_t v0, int32_t h1, int32_t v1, int32_t h2, int32_t v2, int32_t scale) {
        // Scale 0..3 gives step 8, 4, 2, 1, so each decoded block covers step x step pixels.
        lstep = 3 - scale;
        step = 1 << lstep;
        // A zero factor is treated as 1, so components with no factors set still give valid
        // shifts.
        const int32_t h[3] = {h0 ? h0 : 1, h1 ? h1 : 1, h2 ? h2 : 1};
        const int32_t v[3] = {v0 ? v0 : 1, v1 ? v1 : 1, v2 ? v2 : 1};
        hmax = maxi(h[0], maxi(h[1], h[2]));
        vmax = maxi(v[0], maxi(v[1], v[2]));
        for (int c = 0; c < 3; ++c) {
            hc[c] = h[c];
            // With luma h = 2 and chroma h = 1, sh is 1 for chroma and 0 for luma, so chroma is
            // read at half the pixel column.
            sh[c] = log2f(hmax) - log2f(h[c]);
            sv[c] = log2f(vmax) - log2f(v[c]);
        }
    }
    int32_t at(const uint8_t* blocks, int c, int32_t px, int32_t py) const {
        const int32_t cx = px >> sh[c];
        const int32_t cy = py >> sv[c];
        const int32_t mask = step - 1;
        // Blocks keep row stride 8 at every scale. Example at scale 1 (step 4) with luma h = 2: px
        // = 5, py = 6 gives block (6 >> 2) * 2 + (5 >> 2) = 3 and offset (6 & 3) * 8 + (5 & 3) =
        // 17.
        return blocks[64 * ((cy >> lstep) * hc[c] + (cx >> lstep)) + (cy & mask) * 8 + (cx & mask)];
    }
};

// Per-pixel writer that honours all three components' factors; slower than toImageFast but makes
// no assumption about chroma layout.
template <Fam F>
int32_t toImageAll(hlq_jio_Image* img, const uint8_t* L, const uint8_t* Cb, const uint8_t* Cr, const int32_t* rect,
                   int32_t h0, int32_t v0, int32_t h1, int32_t v1, int32_t h2, int32_t v2, int32_t scale,
                   const uint8_t* C) {
    const Geometry g(h0, v0, h1, v1, h2, v2, scale);
    const SubStore sub(img);
    const int32_t left = rect[0], top = rect[1], right = rect[2], bottom = rect[3];
    for (int32_t by = 0; by < g.vmax; ++by) {
        for (int32_t bx = 0; bx < g.hmax; ++bx) {
            const int32_t x = left + bx * g.step;
            const int32_t y = top + by * g.step;
            // rect is left, top, right, bottom with right and bottom exclusive, further limited to
            // 0 and the padded size; a fully clipped block leaves empty loops.
            const int32_t r0 = maxi(y, 0), r1 = mini(mini(y + g.step, bottom), img->paddedHeight);
            const int32_t c0 = maxi(x, 0), c1 = mini(mini(x + g.step, right), img->paddedWidth);
            for (int32_t Y = r0; Y < r1; ++Y) {
                for (int32_t X = c0; X < c1; ++X) {
                    const int32_t px = X - left, py = Y - top;
                    const int32_t ys = g.at(L, 0, px, py);
                    const int32_t cb = g.at(Cb, 1, px, py);
                    const int32_t cr = g.at(Cr, 2, px, py);
                    if constexpr (isRgbLike(F)) {
                        storePacked<F>(img, X, Y, ys, cb, cr, C);
                    } else {
                        sub.luma<F>(X, Y, ys);
                        // A pair is written by its even pixel, or by its odd pixel when that is
                        // the first column of the clipped range, so a pair cut by the left edge
                        // still gets chroma.
                        const bool pairOwner = (X & 1) == 0 || X - 1 < c0;
                        if constexpr (F == Fam::Yuv422S || F == Fam::Yuv420S) {
                            // Semi-planar families write one chroma byte per pixel on every row;
                            // for Yuv420S both rows of a pair land in the same chroma row, and the
                            // later write stays.
                            sub.own<F>(X, Y, cb, cr);
                        } else if constexpr (F == Fam::Yuv420P) {
                            if ((Y & 1) == 0 && pairOwner) sub.pair<F>(X, Y, cb, cr);
                        } else {
                            if (pairOwner) sub.pair<F>(X, Y, cb, cr);
                        }
                    }
                }
            }
        }
    }
    return 0;
}

// Scale 3: each luma block is one pixel, the chroma one sample.
template <Fam F>
void fastEighth(hlq_jio_Image* img, const uint8_t* L, const uint8_t* Cb, const uint8_t* Cr, const int32_t* rect,
                int32_t h0, int32_t v0, const uint8_t* C) {
    // At scale 3 each block is a single sample at offset 0, so the MCU becomes h0 x v0 pixels;
    // only luma factors are used.
    const SubStore sub(img);
    const int32_t left = rect[0], top = rect[1];
    // Columns and rows beyond the rectangle width and height are dropped; negative or past-padded
    // positions are skipped per pixel below.
    const int32_t nx = mini(h0, rect[2] - left), ny = mini(v0, rect[3] - top);
    // One chroma value serves the whole MCU, read from the first sample of each chroma buffer.
    const int32_t cb = Cb[0], cr = Cr[0];
    for (int32_t by = 0; by < ny; ++by) {
        const int32_t Y = top + by;
        if (Y < 0 || Y >= img->paddedHeight) continue;
        for (int32_t bx = 0; bx < nx; ++bx) {
            const int32_t X = left + bx;
            if (X < 0 || X >= img->paddedWidth) continue;
            const int32_t ys = L[64 * (by * h0 + bx)];
            if constexpr (isRgbLike(F)) {
                storePacked<F>(img, X, Y, ys, cb, cr, C);
            } else {
                sub.luma<F>(X, Y, ys);
                const bool even = (X & 1) == 0;
                if constexpr (F == Fam::Yuv422I) {
                    uint8_t* grp = img->plane0 + ((sub.pw * Y + X) >> 1) * 4;
                    // The even pixel of a pair writes U and the odd one V, so a pair split between
                    // MCUs takes U from the left MCU and V from the right.
                    if (even) {
                        grp[sub.pos.u] = static_cast<uint8_t>(cb);
                    } else {
                        grp[sub.pos.v] = static_cast<uint8_t>(cr);
                    }
                } else if constexpr (F == Fam::Yuv422P || F == Fam::Yuv420P) {
                    // Only even rows carry 4:2:0 chroma; odd rows are left with their luma only.
                    if (F == Fam::Yuv420P && (Y & 1)) continue;
                    const int64_t o =
                        F == Fam::Yuv422P ? (sub.pw >> 1) * Y + (X >> 1) : (sub.pw >> 1) * (Y >> 1) + (X >> 1);
                    if (even) {
                        img->plane1[o] = static_cast<uint8_t>(cb);
                    } else {
                        img->plane2[o] = static_cast<uint8_t>(cr);
                    }
                } else {
                    if (F == Fam::Yuv420S && (Y & 1)) continue;
                    sub.own<F>(X, Y, cb, cr);
                }
            }
        }
    }
}

// Fast writer for MCUs whose chroma is one block: h1..v2 are ignored and chroma position comes
// only from h0 and v0. Scale 3 goes to fastEighth.
template <Fam F, bool kVector = false>
int32_t toImageFast(hlq_jio_Image* img, const uint8_t* L, const uint8_t* Cb, const uint8_t* Cr, const int32_t* rect,
                    int32_t h0, int32_t v0, int32_t, int32_t, int32_t, int32_t, int32_t scale, const uint8_t* C) {
    if (scale == 3) {
        fastEighth<F>(img, L, Cb, Cr, rect, h0, v0, C);
        return 0;
    }
    const int32_t lstep = 3 - scale;
    const int32_t step = 1 << lstep;
    // A luma factor of exactly 2 halves the chroma coordinate; any other value leaves it unscaled.
    const int32_t sh = h0 == 2 ? 1 : 0, sv = v0 == 2 ? 1 : 0;
    const SubStore sub(img);
    const int32_t left = rect[0], top = rect[1], right = rect[2], bottom = rect[3];
    // Kernel paths for the RGB outputs; Yuv444Yuv is excluded because it needs no conversion.
    if constexpr (kVector && F != Fam::Yuv444Yuv && isRgbLike(F)) {
        // A whole MCU inside the picture at full scale: one kernel call.
        if (scale == 0 && (h0 == 1 || h0 == 2) && (v0 == 1 || v0 == 2) && left >= 0 && top >= 0 &&
            left + 8 * h0 <= mini(right, img->paddedWidth) && top + 8 * v0 <= mini(bottom, img->paddedHeight)) {
            constexpr int32_t layout = F == Fam::Rgb888     ? HLQ_JIO_SIMD_RGB888
                                       : F == Fam::Bgra8888 ? HLQ_JIO_SIMD_BGRA8888
                                                            : HLQ_JIO_SIMD_RGB565;
            // Packed rows are img->width pixels apart, matching storePacked.
            const int64_t stride = static_cast<int64_t>(img->width) * bytesPerPixel<F>();
            hlq_jio_JpegSimd_yccMcu(img->plane0 + stride * top + static_cast<int64_t>(left) * bytesPerPixel<F>(),
                                    static_cast<ptrdiff_t>(stride), layout, L, h0, v0, Cb, Cr);
            return 0;
        }
        // A whole MCU at 1/2 or 1/4: each row of at most eight pixels gathered
        // from its blocks and converted by the row kernel.
        if ((scale == 1 || scale == 2) && (h0 == 1 || h0 == 2) && (v0 == 1 || v0 == 2) && left >= 0 && top >= 0 &&
            left + step * h0 <= mini(right, img->paddedWidth) && top + step * v0 <= mini(bottom, img->paddedHeight)) {
            constexpr int32_t layout = F == Fam::Rgb888     ? HLQ_JIO_SIMD_RGB888
                                       : F == Fam::Bgra8888 ? HLQ_JIO_SIMD_BGRA8888
                                                            : HLQ_JIO_SIMD_RGB565;
            const int64_t stride = static_cast<int64_t>(img->width) * bytesPerPixel<F>();
            uint8_t* out = img->plane0 + stride * top + static_cast<int64_t>(left) * bytesPerPixel<F>();
            // pixels is the MCU width at this scale: step 4 gives 4 or 8, step 2 gives 2 or 4.
            const int32_t pixels = step * h0;
            // Four-pixel rows arise from step 4 with h0 = 1 or step 2 with h0 = 2; step * v0 is
            // always even here, so rows can be paired to fill the kernel's eight lanes.
            if (pixels == 4) {
                // Rows of four pixels, two per kernel call (rows come in pairs
                // here): each pixel's own chroma samples gathered beside it.
                for (int32_t line = 0; line < step * v0; line += 2, out += 2 * stride) {
                    uint8_t luma[8], cbs[8], crs[8];
                    for (int32_t half = 0; half < 2; ++half) {
                        const int32_t l = line + half;
                        // Row l lies in block row l >> lstep at sample row l & (step - 1): with
                        // step 2, h0 = 2, l = 3 gives L + 256 + 8.
                        const uint8_t* row = L + 64 * h0 * (l >> lstep) + 8 * (l & (step - 1));
                        for (int32_t bx = 0; bx < h0; ++bx) {
                            if (step == 2) {
                                __builtin_memcpy(luma + 4 * half + 2 * bx, row + 64 * bx, 2);
                            } else {
                                __builtin_memcpy(luma + 4 * half, row, 4);
                            }
                        }
                        const int32_t crow = (l >> sv) * 8;
                        for (int32_t i = 0; i < 4; ++i) {
                            // Chroma is expanded per pixel here (i >> sh), which is why the kernel
                            // below is called with a shift of 0.
                            cbs[4 * half + i] = Cb[crow + (i >> sh)];
                            crs[4 * half + i] = Cr[crow + (i >> sh)];
                        }
                    }
                    uint8_t converted[8 * 4];
                    // The converted buffer holds eight pixels at up to 4 bytes; the first four
                    // belong to row line, the next four to the row below.
                    hlq_jio_JpegSimd_yccRow8(converted, layout, luma, cbs, crs, 0);
                    __builtin_memcpy(out, converted, 4 * bytesPerPixel<F>());
                    __builtin_memcpy(out + stride, converted + 4 * bytesPerPixel<F>(), 4 * bytesPerPixel<F>());
                }
                return 0;
            }
            for (int32_t line = 0; line < step * v0; ++line, out += stride) {
                // Zeroed so the kernel always reads eight defined bytes when fewer than eight
                // pixels are copied.
                uint8_t luma[8] = {0, 0, 0, 0, 0, 0, 0, 0};
                const uint8_t* row = L + 64 * h0 * (line >> lstep) + 8 * (line & (step - 1));
                // A few bytes per copy, every size known here (step 2 or 4,
                // rows of 2, 4 or 8 pixels): inline moves, not calls.
                for (int32_t bx = 0; bx < h0; ++bx) {
                    if (step == 2) {
                        __builtin_memcpy(luma + 2 * bx, row + 64 * bx, 2);
                    } else {
                        __builtin_memcpy(luma + 4 * bx, row + 64 * bx, 4);
                    }
                }
                const int32_t crow = (line >> sv) * 8;
                if (pixels == 8) {
                    // Eight pixels fill a kernel call, so it writes straight into the image;
                    // shorter rows go through a buffer and copy only their width.
                    hlq_jio_JpegSimd_yccRow8(out, layout, luma, Cb + crow, Cr + crow, sh);
                } else {
                    uint8_t converted[8 * 4];
                    hlq_jio_JpegSimd_yccRow8(converted, layout, luma, Cb + crow, Cr + crow, sh);
                    if (pixels == 4) {
                        __builtin_memcpy(out, converted, 4 * bytesPerPixel<F>());
                    } else {
                        __builtin_memcpy(out, converted, 2 * bytesPerPixel<F>());
                    }
                }
            }
            return 0;
        }
    }
    // Kernel path for the YUV outputs, including Yuv444Yuv.
    if constexpr (kVector && !(isRgbLike(F) && F != Fam::Yuv444Yuv)) {
        // A whole MCU inside the picture at full scale, on even columns and
        // rows (where pairs and 4:2:0 chroma rows start): one kernel call.
        if (scale == 0 && (h0 == 1 || h0 == 2) && (v0 == 1 || v0 == 2) && left >= 0 && top >= 0 &&
            ((left | top) & 1) == 0 && (F != Fam::Yuv422I || (sub.pw & 1) == 0) &&
            left + 8 * h0 <= mini(right, img->paddedWidth) && top + 8 * v0 <= mini(bottom, img->paddedHeight)) {
            // Fills the kernel's output description: luma or packed plane with its stride,
            // optional chroma planes and the interleaved byte positions.
            hlq_jio_JpegSimdYuvOut o;
            const int64_t pw = sub.pw;
            o.vu = sub.vu ? 1 : 0;
            o.pos[0] = sub.pos.y0, o.pos[1] = sub.pos.y1, o.pos[2] = sub.pos.u, o.pos[3] = sub.pos.v;
            o.u = o.v = nullptr;
            o.cStride = 0;
            o.y = img->plane0 + pw * top + left;
            o.yStride = static_cast<ptrdiff_t>(pw);
            if constexpr (F == Fam::Yuv444Yuv) {
                o.layout = HLQ_JIO_SIMD_YUV444;
                // Yuv444Yuv uses the packed layout, img->width * 3 bytes per row, not paddedWidth.
                o.yStride = static_cast<ptrdiff_t>(img->width) * 3;
                o.y = img->plane0 + (static_cast<int64_t>(img->width) * top + left) * 3;
            } else if constexpr (F == Fam::Yuv422I) {
                o.layout = HLQ_JIO_SIMD_YUV422I;
                // A 4:2:2 interleaved row is pw / 2 groups of 4 bytes, i.e. pw * 2 bytes; even pw
                // and even left keep each row on a group boundary.
                o.yStride = static_cast<ptrdiff_t>(pw * 2);
                o.y = img->plane0 + ((pw * top + left) >> 1) * 4;
            } else if constexpr (F == Fam::Yuv422P || F == Fam::Yuv420P) {
                o.layout = F == Fam::Yuv422P ? HLQ_JIO_SIMD_YUV422P : HLQ_JIO_SIMD_YUV420P;
                const int64_t at = (pw >> 1) * (F == Fam::Yuv422P ? top : top >> 1) + (left >> 1);
                o.u = img->plane1 + at;
                o.v = img->plane2 + at;
                o.cStride = static_cast<ptrdiff_t>(pw >> 1);
            } else {
                o.layout = F == Fam::Yuv422S ? HLQ_JIO_SIMD_YUV422SP : HLQ_JIO_SIMD_YUV420SP;
                // Both chroma bytes share plane1, so o.v stays null and the vu flag tells the
                // kernel their order.
                o.u = sub.chromaRow<F>(top) + left;
                o.cStride = static_cast<ptrdiff_t>(pw);
            }
            hlq_jio_JpegSimd_yuvMcu(&o, L, h0, v0, Cb, Cr);
            return 0;
        }
    }
    // Scalar path, used without kVector or when the MCU does not qualify for a kernel: one block
    // at a time, one clipped row at a time.
    for (int32_t by = 0; by < v0; ++by) {
        for (int32_t bx = 0; bx < h0; ++bx) {
            const int32_t x = left + bx * step;
            const int32_t y = top + by * step;
            const int32_t r0 = maxi(y, 0), r1 = mini(mini(y + step, bottom), img->paddedHeight);
            const int32_t c0 = maxi(x, 0), c1 = mini(mini(x + step, right), img->paddedWidth);
            // Blocks entirely outside the rectangle or the picture are skipped.
            if (r0 >= r1 || c0 >= c1) continue;
            const uint8_t* lb = L + 64 * (by * h0 + bx);
            for (int32_t Y = r0; Y < r1; ++Y) {
                const int32_t py = Y - top;
                // lblock is the block's sample row for this output row; the row stride is 8 at
                // every scale.
                const uint8_t* lblock = lb + (py & (step - 1)) * 8;
                auto lrowAt = [lblock, x](int32_t X) { return lblock[X - x]; };
                // Chroma is one block per MCU, so its row is (py >> sv) * 8 from the buffer start.
                const int32_t crow = (py >> sv) * 8;
                const uint8_t* cbrow = Cb + crow;
                const uint8_t* crrow = Cr + crow;
                if constexpr (F == Fam::Yuv444Yuv) {
                    for (int32_t X = c0; X < c1; ++X) {
                        const int32_t cx = (X - left) >> sh;
                        storePacked<F>(img, X, Y, lrowAt(X), cbrow[cx], crrow[cx], C);
                    }
                } else if constexpr (isRgbLike(F)) {
                    uint8_t* out = img->plane0 + (static_cast<int64_t>(img->width) * Y + c0) * bytesPerPixel<F>();
                    rgbRow<F, kVector>(out, lblock, cbrow, crrow, c0, c1, x, left, sh, C);
                } else {
                    if constexpr (F == Fam::Yuv422I) {
                        for (int32_t X = c0; X < c1; ++X) sub.luma<F>(X, Y, lrowAt(X));
                    } else {
                        // Planar and semi-planar luma is contiguous, so the clipped row copies in
                        // one call from offset c0 - x in the block row.
                        hlq_jio_custom_memcpy(img->plane0 + sub.pw * Y + c0, lblock + (c0 - x), c1 - c0);
                    }
                    // Parity is counted from the first clipped row r0, not from absolute Y, so
                    // 4:2:0 chroma comes from rows r0, r0 + 2 and so on.
                    if ((F == Fam::Yuv420P || F == Fam::Yuv420S) && ((Y - r0) & 1)) continue;
                    // An odd start column is handled alone (step 1); from the next even column on,
                    // X moves by whole pairs.
                    for (int32_t X = c0; X < c1; X += ((X & 1) ? 1 : 2)) {
                        // One chroma value per pixel pair; a pair cut by the
                        // range keeps the pixel inside it.
                        const int32_t xa = X;
                        const int32_t xb = ((X & 1) == 0 && X + 1 < c1) ? X + 1 : X;
                        const int32_t ca = (xa - left) >> sh, cbx = (xb - left) >> sh;
                        int32_t u, v;
                        if (sh == 0) {
                            // Without horizontal subsampling each pixel has its own chroma, so the
                            // pair gets their floored mean: cb 100 and 103 give 101.
                            u = (cbrow[ca] + cbrow[cbx]) >> 1;
                            v = (crrow[ca] + crrow[cbx]) >> 1;
                        } else {
                            u = cbrow[ca];
                            v = crrow[ca];
                        }
                        // xb equals xa for a lone pixel at either edge, so the average then
                        // reduces to that pixel's own chroma.
                        sub.pair<F>(X, Y, u, v);
                    }
                }
            }
        }
    }
    return 0;
}

// Fills the rectangle with black: zero RGB or luma and 128 for chroma, alpha 255 for Bgra8888.
template <Fam F>
int32_t clearImage(hlq_jio_Image* img, const int32_t* rect) {
    const int32_t left = rect[0], top = rect[1], right = rect[2], bottom = rect[3];
    // An empty or inverted rectangle writes nothing; the rectangle is not clipped to the image.
    if (right <= left || bottom <= top) return 0;
    const int64_t w = right - left;
    const int64_t pw = img->paddedWidth;
    for (int32_t Y = top; Y < bottom; ++Y) {
        if constexpr (isRgbLike(F)) {
            for (int32_t X = left; X < right; ++X) {
                const int64_t i = static_cast<int64_t>(img->width) * Y + X;
                if constexpr (F == Fam::Rgb888) {
                    uint8_t* p = img->plane0 + 3 * i;
                    p[0] = p[1] = p[2] = 0;
                } else if constexpr (F == Fam::Bgra8888) {
                    uint8_t* p = img->plane0 + 4 * i;
                    p[0] = p[1] = p[2] = 0;
                    p[3] = 255;
                } else if constexpr (F == Fam::Rgb565) {
                    uint8_t* p = img->plane0 + 2 * i;
                    p[0] = p[1] = 0;
                } else {
                    uint8_t* p = img->plane0 + 3 * i;
                    p[0] = 0;
                    // Yuv444Yuv black is Y 0 with neutral Cb and Cr of 128.
                    p[1] = p[2] = 128;
                }
            }
        } else if constexpr (F == Fam::Yuv422I) {
            const Yuv422Pos pos(img->format);
            // Clearing starts at the group holding column left and covers w / 2 groups rounded up,
            // each setting both lumas and both chroma bytes.
            const int64_t first = (pw * Y + left) >> 1;
            const int64_t startByte = first * 4;
            // Every pair that starts within (right - left) x 2 bytes of the first.
            for (int64_t b = startByte; b < startByte + 2 * w; b += 4) {
                uint8_t* grp = img->plane0 + b;
                grp[pos.y0] = grp[pos.y1] = 0;
                grp[pos.u] = grp[pos.v] = 128;
            }
        } else {
            hlq_jio_custom_memset(img->plane0 + pw * Y + left, 0, static_cast<int32_t>(w));
            if constexpr (F == Fam::Yuv422P) {
                const int64_t o = (pw >> 1) * Y + (left >> 1);
                hlq_jio_custom_memset(img->plane1 + o, 128, static_cast<int32_t>(w >> 1));
                hlq_jio_custom_memset(img->plane2 + o, 128, static_cast<int32_t>(w >> 1));
            } else if constexpr (F == Fam::Yuv422S) {
                // Semi-planar chroma starts at the pair boundary left & ~1 and spans w bytes on
                // that row.
                hlq_jio_custom_memset(img->plane1 + pw * Y + (left & ~1), 128, static_cast<int32_t>(w));
            } else if constexpr (F == Fam::Yuv420P) {
                const int64_t o = (pw >> 1) * (Y >> 1) + (left >> 1);
                hlq_jio_custom_memset(img->plane1 + o, 128, static_cast<int32_t>(w >> 1));
                hlq_jio_custom_memset(img->plane2 + o, 128, static_cast<int32_t>(w >> 1));
            } else {
                // 4:2:0 semi-planar chroma rows are cleared once, on the even luma row of each
                // pair.
                if ((Y & 1) == 0) {
                    hlq_jio_custom_memset(img->plane1 + pw * (Y >> 1) + (left & ~1), 128, static_cast<int32_t>(w));
                }
            }
        }
    }
    return 0;
}

}  // namespace

// Each family gets three exported entry points that forward to the templates; the vector variants
// defined below instantiate toImageFast with kVector set.
#define HLQ_JIO_DEFINE_IMAGE_FUNC(Family, F)                                                                           \
    int32_t hlq_jio_JpegDecImageFunc##Family##_toImageAll(                                                             \
        hlq_jio_Image* image, const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, const int32_t* rect,          \
        int32_t h0, int32_t v0, int32_t h1, int32_t v1, int32_t h2, int32_t v2, int32_t scale, const uint8_t* range) { \
        return toImageAll<F>(image, luma, cb, cr, rect, h0, v0, h1, v1, h2, v2, scale, range);                         \
    }                                                                                                                  \
    int32_t hlq_jio_JpegDecImageFunc##Family##_toImageFast(                                                            \
        hlq_jio_Image* image, const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, const int32_t* rect,          \
        int32_t h0, int32_t v0, int32_t h1, int32_t v1, int32_t h2, int32_t v2, int32_t scale, const uint8_t* range) { \
        return toImageFast<F>(image, luma, cb, cr, rect, h0, v0, h1, v1, h2, v2, scale, range);                        \
    }                                                                                                                  \
    int32_t hlq_jio_JpegDecImageFunc##Family##_clearImage(hlq_jio_Image* image, const int32_t* rect) {                 \
        return clearImage<F>(image, rect);                                                                             \
    }

HLQ_JIO_DEFINE_IMAGE_FUNC(Rgb888, Fam::Rgb888)
HLQ_JIO_DEFINE_IMAGE_FUNC(Bgra8888, Fam::Bgra8888)
HLQ_JIO_DEFINE_IMAGE_FUNC(Rgb565, Fam::Rgb565)
HLQ_JIO_DEFINE_IMAGE_FUNC(Yuv444Yuv, Fam::Yuv444Yuv)
HLQ_JIO_DEFINE_IMAGE_FUNC(Yuv422Interleaved, Fam::Yuv422I)
HLQ_JIO_DEFINE_IMAGE_FUNC(Yuv422Planar, Fam::Yuv422P)
HLQ_JIO_DEFINE_IMAGE_FUNC(Yuv422Semiplanar, Fam::Yuv422S)
HLQ_JIO_DEFINE_IMAGE_FUNC(Yuv420Planar, Fam::Yuv420P)
HLQ_JIO_DEFINE_IMAGE_FUNC(Yuv420Semiplanar, Fam::Yuv420S)

#define HLQ_JIO_DEFINE_VECTOR_IMAGE_FUNC(Family, F)                                                                    \
    int32_t hlq_jio_JpegDecImageFunc##Family##_toImageFastVector(                                                      \
        hlq_jio_Image* image, const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, const int32_t* rect,          \
        int32_t h0, int32_t v0, int32_t h1, int32_t v1, int32_t h2, int32_t v2, int32_t scale, const uint8_t* range) { \
        return toImageFast<F, true>(image, luma, cb, cr, rect, h0, v0, h1, v1, h2, v2, scale, range);                  \
    }

HLQ_JIO_DEFINE_VECTOR_IMAGE_FUNC(Rgb888, Fam::Rgb888)
HLQ_JIO_DEFINE_VECTOR_IMAGE_FUNC(Bgra8888, Fam::Bgra8888)
HLQ_JIO_DEFINE_VECTOR_IMAGE_FUNC(Rgb565, Fam::Rgb565)
HLQ_JIO_DEFINE_VECTOR_IMAGE_FUNC(Yuv444Yuv, Fam::Yuv444Yuv)
HLQ_JIO_DEFINE_VECTOR_IMAGE_FUNC(Yuv422Interleaved, Fam::Yuv422I)
HLQ_JIO_DEFINE_VECTOR_IMAGE_FUNC(Yuv422Planar, Fam::Yuv422P)
HLQ_JIO_DEFINE_VECTOR_IMAGE_FUNC(Yuv422Semiplanar, Fam::Yuv422S)
HLQ_JIO_DEFINE_VECTOR_IMAGE_FUNC(Yuv420Planar, Fam::Yuv420P)
HLQ_JIO_DEFINE_VECTOR_IMAGE_FUNC(Yuv420Semiplanar, Fam::Yuv420S)

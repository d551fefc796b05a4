/*
 * Fills the encoder's sample blocks for one MCU from a source image. Packed formats go through
 * readPacked with a per-format pixel policy (get, kYuv, kBytes, kVectorLayout); 4:2:x YUV formats
 * go through readSubsampled with a policy that locates luma and the chroma pair. Both walk the
 * MCU's blocks with blockArea, which clips each block to the limits and to the image, and both
 * place chroma by the block's offset within the MCU. A macro wraps each template instance in a
 * C-named function with the hlq_jio_JpegEncImageFunc signature, and readerFor and vectorReaderFor
 * pick one by format number.
 */
#include "JpegEncImageFunc.h"

#include "JioImageConvert.h"
#include "JpegSimd.h"

namespace {

inline int32_t maxi(int32_t a, int32_t b) { return a > b ? a : b; }
inline int32_t mini(int32_t a, int32_t b) { return a < b ? a : b; }

// BT.601 in Q15; arithmetic shifts round toward minus infinity.
inline uint8_t lumaOf(int32_t r, int32_t g, int32_t b) {
    // The three weights sum to 32768, so white (255, 255, 255) gives 255 * 32768 >> 15 = 255.
    return static_cast<uint8_t>((9798 * r + 19235 * g + 3735 * b) >> 15);
}
inline uint8_t cbOf(int32_t r, int32_t g, int32_t b) {
    // The weights sum to zero, so any grey gives 0 + 128 = 128. For pure blue, 16384 * 255 >> 15 =
    // 127, giving 255.
    return static_cast<uint8_t>(((-5538 * r - 10846 * g + 16384 * b) >> 15) + 128);
}
inline uint8_t crOf(int32_t r, int32_t g, int32_t b) {
    // The weights sum to zero, so greys give 128. Pure red gives 127 + 128 = 255.
    return static_cast<uint8_t>(((16384 * r - 13730 * g - 2654 * b) >> 15) + 128);
}

// One block of the MCU and the part of it that may be read.
struct BlockArea {
    int32_t top, left;    // source position of the block's first line and column
    int32_t r0, r1;       // source rows read, r1 exclusive
    int32_t c0, n;        // first source column read and the column count
    int32_t chromaLine0;  // 8 x block row, 8 x block column: the block's place in
    int32_t chromaCol0;   // MCU pixels, from which chroma positions follow
};

// The block walk shared by every reader: false when the block is left untouched.
bool blockArea(const hlq_jio_Image* image, int32_t rightLimit, int32_t bottomLimit, int32_t x, int32_t y, int32_t br,
               int32_t bc, BlockArea* a) {
    // Clips block (br, bc) to the picture and the limits. For example, x = y = 0, br = bc = 1, a
    // 20 x 12 image and limits 16 / 16 give top = left = 8, rows 8 to 12, columns 8 to 16 (n = 8),
    // and true. With image height 8, r0 = 8 is not below 8, so the result is false and the block
    // is skipped.
    a->top = y + 8 * br;
    a->left = x + 8 * bc;
    a->r0 = maxi(a->top, 0);
    a->r1 = mini(mini(a->top + 8, bottomLimit), image->height);
    a->c0 = maxi(a->left, 0);
    a->n = mini(mini(a->left + 8, rightLimit), image->width) - a->c0;
    a->chromaLine0 = 8 * br;
    a->chromaCol0 = 8 * bc;
    // Every test must hold: a block wholly off the image, beyond a limit, or left of / above zero
    // with no overlap reads nothing.
    return a->r0 < image->height && a->c0 < image->width && a->r1 > a->r0 && a->n > 0;
}

// Packed sources of one, three or four bytes per pixel that either convert
// from RGB or copy YUV.
struct PixelRgb888 {
    static constexpr bool kYuv = false;
    static constexpr int32_t kBytes = 3;
    static constexpr int32_t kVectorLayout = HLQ_JIO_SIMD_READ_RGB888;
    static void get(const hlq_jio_Image* im, int32_t c, int32_t r, int32_t* p) {
        // Packed rows are addressed by width, not paddedWidth, so each row is exactly width * 3
        // bytes.
        const uint8_t* s = im->plane0 + (static_cast<int64_t>(r) * im->width + c) * 3;
        p[0] = s[0], p[1] = s[1], p[2] = s[2];
    }
};
struct PixelBgra8888 {
    static constexpr bool kYuv = false;
    static constexpr int32_t kBytes = 4;
    static constexpr int32_t kVectorLayout = HLQ_JIO_SIMD_READ_BGRA8888;
    static void get(const hlq_jio_Image* im, int32_t c, int32_t r, int32_t* p) {
        const uint8_t* s = im->plane0 + (static_cast<int64_t>(r) * im->width + c) * 4;
        // Bytes are B, G, R, A. The fourth byte is ignored and the rest are reordered to R, G, B.
        p[0] = s[2], p[1] = s[1], p[2] = s[0];
    }
};
struct PixelRgb565 {
    static constexpr bool kYuv = false;
    static constexpr int32_t kBytes = 2;
    static constexpr int32_t kVectorLayout = HLQ_JIO_SIMD_READ_RGB565;
    static void get(const hlq_jio_Image* im, int32_t c, int32_t r, int32_t* p) {
        const uint8_t* s = im->plane0 + (static_cast<int64_t>(r) * im->width + c) * 2;
        // The 16-bit pixel is read little-endian from its two bytes.
        const uint32_t w = static_cast<uint32_t>(s[0]) | (static_cast<uint32_t>(s[1]) << 8);
        // Each field is widened to the middle of its bucket: red 31 becomes 252 and 0 becomes 4;
        // green 63 becomes 254.
        p[0] = static_cast<int32_t>(w >> 11) * 8 + 4;
        p[1] = static_cast<int32_t>((w >> 5) & 63) * 4 + 2;
        p[2] = static_cast<int32_t>(w & 31) * 8 + 4;
    }
};
struct PixelYuv444 {
    static constexpr bool kYuv = true;
    static constexpr int32_t kBytes = 3;
    static constexpr int32_t kVectorLayout = HLQ_JIO_SIMD_READ_YUV444;
    static void get(const hlq_jio_Image* im, int32_t c, int32_t r, int32_t* p) {
        // kYuv is true, so toYcc copies these three bytes straight into Y, Cb and Cr.
        const uint8_t* s = im->plane0 + (static_cast<int64_t>(r) * im->width + c) * 3;
        p[0] = s[0], p[1] = s[1], p[2] = s[2];
    }
};

template <class Px>
inline void toYcc(const int32_t* p, uint8_t* y, uint8_t* cb, uint8_t* cr) {
    // Px::kYuv is a compile-time constant, so only one branch is ever taken for a given format.
    if (Px::kYuv) {
        *y = static_cast<uint8_t>(p[0]), *cb = static_cast<uint8_t>(p[1]), *cr = static_cast<uint8_t>(p[2]);
    } else {
        *y = lumaOf(p[0], p[1], p[2]), *cb = cbOf(p[0], p[1], p[2]), *cr = crOf(p[0], p[1], p[2]);
    }
}

// Writes the chroma of a 2 x 2 group at (line, col) of a block to every
// chroma position its four pixels map to.
inline void putChroma(uint8_t* cbBlock, uint8_t* crBlock, const BlockArea& a, int32_t line, int32_t col, int32_t hs,
                      int32_t vs, uint8_t cb, uint8_t cr) {
    const int32_t l0 = (a.chromaLine0 + line) >> vs, l1 = (a.chromaLine0 + line + 1) >> vs;
    const int32_t k0 = (a.chromaCol0 + col) >> hs, k1 = (a.chromaCol0 + col + 1) >> hs;
    cbBlock[l0 * 8 + k0] = cb, crBlock[l0 * 8 + k0] = cr;
    cbBlock[l0 * 8 + k1] = cb, crBlock[l0 * 8 + k1] = cr;
    cbBlock[l1 * 8 + k0] = cb, crBlock[l1 * 8 + k0] = cr;
    cbBlock[l1 * 8 + k1] = cb, crBlock[l1 * 8 + k1] = cr;
}

template <class Px, bool kVector = false>
int32_t readPacked(uint8_t* yBlocks, uint8_t* cbBlock, uint8_t* crBlock, const hlq_jio_Image* image, int32_t rightLimit,
                   int32_t bottomLimit, int32_t x, int32_t y, int32_t hBlocks, int32_t vBlocks) {
    // With no pixel plane nothing is read and the blocks keep their contents; the result is still
    // OK.
    if (!image->plane0) return HALCYX_RESULT_OK;
    // With hBlocks and vBlocks of 1 or 2, these are 0 or 1.
    const int32_t hs = hBlocks - 1, vs = vBlocks - 1;
    if constexpr (kVector) {
        // A whole 4:2:0 MCU inside the picture and the limits: one kernel call.
        if (hBlocks == 2 && vBlocks == 2 && x >= 0 && y >= 0 && x + 16 <= mini(rightLimit, image->width) &&
            y + 16 <= mini(bottomLimit, image->height)) {
            // Only a whole 16 x 16 MCU with non-negative corner takes this path; any clipping
            // falls back to the per-block loop.
            const int64_t stride = static_cast<int64_t>(image->width) * Px::kBytes;
            hlq_jio_JpegSimd_mcu420(Px::kVectorLayout,
                                    image->plane0 + stride * y + static_cast<int64_t>(x) * Px::kBytes,
                                    static_cast<ptrdiff_t>(stride), yBlocks, cbBlock, crBlock);
            return HALCYX_RESULT_OK;
        }
    }
    for (int32_t br = 0; br < vBlocks; ++br) {
        for (int32_t bc = 0; bc < hBlocks; ++bc) {
            BlockArea a;
            if (!blockArea(image, rightLimit, bottomLimit, x, y, br, bc, &a)) continue;
            // Luma blocks are indexed 2 * br + bc whatever hBlocks is, so an MCU one block wide
            // and two high uses slots 0 and 2.
            uint8_t* yb = yBlocks + 64 * (2 * br + bc);
            const int32_t rows = a.r1 - a.r0;
            // The row kernel needs eight full columns starting at the block's own left edge and an
            // even row count, because it consumes rows in pairs.
            if (kVector && a.n == 8 && a.c0 == a.left && (rows & 1) == 0) {
                // Whole rows of the block, two at a time, through the vector kernel.
                for (int32_t r = a.r0; r < a.r1; r += 2) {
                    const int32_t line = r - a.top;
                    const uint8_t* row0 = image->plane0 + (static_cast<int64_t>(r) * image->width + a.c0) * Px::kBytes;
                    uint8_t cb[4], cr[4];
                    hlq_jio_JpegSimd_pairRows8(Px::kVectorLayout, row0,
                                               row0 + static_cast<int64_t>(image->width) * Px::kBytes, yb + line * 8,
                                               yb + line * 8 + 8, cb, cr);
                    // The kernel returns one Cb and one Cr per 2 x 2 group, four per row pair;
                    // group p starts at column 2p.
                    for (int32_t p = 0; p < 4; ++p) putChroma(cbBlock, crBlock, a, line, 2 * p, hs, vs, cb[p], cr[p]);
                }
            } else if ((a.n & 1) == 0 && (rows & 1) == 0) {
                // Pairs of rows and columns: luma per pixel, chroma once per 2 x 2.
                for (int32_t r = a.r0; r < a.r1; r += 2) {
                    const int32_t line = r - a.top;
                    for (int32_t c = a.c0; c < a.c0 + a.n; c += 2) {
                        const int32_t col = c - a.left;
                        int32_t p[4][3];
                        Px::get(image, c, r, p[0]);
                        Px::get(image, c + 1, r, p[1]);
                        Px::get(image, c, r + 1, p[2]);
                        Px::get(image, c + 1, r + 1, p[3]);
                        uint8_t cb, cr, unused;
                        if (Px::kYuv) {
                            yb[line * 8 + col] = static_cast<uint8_t>(p[0][0]);
                            yb[line * 8 + col + 1] = static_cast<uint8_t>(p[1][0]);
                            yb[line * 8 + col + 8] = static_cast<uint8_t>(p[2][0]);
                            yb[line * 8 + col + 9] = static_cast<uint8_t>(p[3][0]);
                            // YUV chroma is averaged with truncation, while the RGB path below
                            // adds 2 before shifting. Samples 1, 1, 2, 2 give 6 >> 2 = 1 here but
                            // (6 + 2) >> 2 = 2 there.
                            cb = static_cast<uint8_t>((p[0][1] + p[1][1] + p[2][1] + p[3][1]) >> 2);
                            cr = static_cast<uint8_t>((p[0][2] + p[1][2] + p[2][2] + p[3][2]) >> 2);
                        } else {
                            yb[line * 8 + col] = lumaOf(p[0][0], p[0][1], p[0][2]);
                            yb[line * 8 + col + 1] = lumaOf(p[1][0], p[1][1], p[1][2]);
                            yb[line * 8 + col + 8] = lumaOf(p[2][0], p[2][1], p[2][2]);
                            yb[line * 8 + col + 9] = lumaOf(p[3][0], p[3][1], p[3][2]);
                            int32_t avg[3];
                            // Converts the averaged colour once per group; its luma goes to unused
                            // because each pixel's own luma was taken above.
                            for (int32_t k = 0; k < 3; ++k) avg[k] = (p[0][k] + p[1][k] + p[2][k] + p[3][k] + 2) >> 2;
                            toYcc<Px>(avg, &unused, &cb, &cr);
                        }
                        putChroma(cbBlock, crBlock, a, line, col, hs, vs, cb, cr);
                    }
                }
            } else {
                // Pixel by pixel; where several pixels share a chroma position the last wins.
                for (int32_t r = a.r0; r < a.r1; ++r) {
                    const int32_t line = r - a.top;
                    // The chroma row depends only on the row, so it is computed once per row.
                    const int32_t cl = (a.chromaLine0 + line) >> vs;
                    for (int32_t c = a.c0; c < a.c0 + a.n; ++c) {
                        const int32_t col = c - a.left;
                        int32_t p[3];
                        Px::get(image, c, r, p);
                        const int32_t ck = (a.chromaCol0 + col) >> hs;
                        toYcc<Px>(p, &yb[line * 8 + col], &cbBlock[cl * 8 + ck], &crBlock[cl * 8 + ck]);
                    }
                }
            }
        }
    }
    return HALCYX_RESULT_OK;
}

// 4:2:x sources: where a pixel's luma lies and which chroma pair (U, V) holds it.
struct Yuv420Semiplanar {
    static uint8_t luma(const hlq_jio_Image* im, int32_t c, int32_t r) {
        // Planar and semiplanar luma rows are paddedWidth bytes apart, unlike the packed formats.
        return im->plane0[static_cast<int64_t>(r) * im->paddedWidth + c];
    }
    static void chroma(const hlq_jio_Image* im, int32_t c, int32_t r, uint8_t* u, uint8_t* v) {
        // One interleaved chroma row serves two luma rows. c & ~1 finds the pair's first byte, and
        // the two bytes swap for the YVU format.
        const uint8_t* p = im->plane1 + static_cast<int64_t>(r / 2) * im->paddedWidth + (c & ~1);
        const bool vu = im->format == HLQ_JIO_FMT_YVU420_SEMIPLANAR;
        *u = vu ? p[1] : p[0];
        *v = vu ? p[0] : p[1];
    }
};
struct Yuv422Semiplanar {
    static uint8_t luma(const hlq_jio_Image* im, int32_t c, int32_t r) {
        return im->plane0[static_cast<int64_t>(r) * im->paddedWidth + c];
    }
    static void chroma(const hlq_jio_Image* im, int32_t c, int32_t r, uint8_t* u, uint8_t* v) {
        // Same as the 4:2:0 case but with one chroma row per luma row.
        const uint8_t* p = im->plane1 + static_cast<int64_t>(r) * im->paddedWidth + (c & ~1);
        const bool vu = im->format == HLQ_JIO_FMT_YVU422_SEMIPLANAR;
        *u = vu ? p[1] : p[0];
        *v = vu ? p[0] : p[1];
    }
};
struct Yuv420Planar {
    static uint8_t luma(const hlq_jio_Image* im, int32_t c, int32_t r) {
        return im->plane0[static_cast<int64_t>(r) * im->paddedWidth + c];
    }
    static void chroma(const hlq_jio_Image* im, int32_t c, int32_t r, uint8_t* u, uint8_t* v) {
        // Each chroma plane is paddedWidth / 2 wide with one row per two luma rows.
        const int64_t at = static_cast<int64_t>(r / 2) * (im->paddedWidth / 2) + c / 2;
        *u = im->plane1[at];
        *v = im->plane2[at];
    }
};
struct Yuv422Planar {
    static uint8_t luma(const hlq_jio_Image* im, int32_t c, int32_t r) {
        return im->plane0[static_cast<int64_t>(r) * im->paddedWidth + c];
    }
    static void chroma(const hlq_jio_Image* im, int32_t c, int32_t r, uint8_t* u, uint8_t* v) {
        // Half-width chroma planes with one row per luma row.
        const int64_t at = static_cast<int64_t>(r) * (im->paddedWidth / 2) + c / 2;
        *u = im->plane1[at];
        *v = im->plane2[at];
    }
};
struct Yuv422Interleaved {
    static const uint8_t* group(const hlq_jio_Image* im, int32_t c, int32_t r) {
        // Four bytes hold two pixels. For example, c = 5 and r = 0 give byte (5 / 2) * 4 = 8.
        return im->plane0 + ((static_cast<int64_t>(r) * im->paddedWidth + c) / 2) * 4;
    }
    static uint8_t luma(const hlq_jio_Image* im, int32_t c, int32_t r) {
        int32_t y0, y1, u, v;
        // The byte positions of Y0, Y1, U and V within a group come from the format, so one reader
        // serves every interleaved format number.
        hlq_jio_ImageYuv422Interleaved_getYuvIndex(&y0, &y1, &u, &v, im->format);
        return group(im, c, r)[(c & 1) ? y1 : y0];
    }
    static void chroma(const hlq_jio_Image* im, int32_t c, int32_t r, uint8_t* u, uint8_t* v) {
        int32_t y0, y1, iu, iv;
        hlq_jio_ImageYuv422Interleaved_getYuvIndex(&y0, &y1, &iu, &iv, im->format);
        const uint8_t* g = group(im, c, r);
        *u = g[iu];
        *v = g[iv];
    }
};

bool planesPresent(const hlq_jio_Image* im, bool planar, bool semiplanar) {
    // Planar formats need all three planes, semiplanar formats need two, and any other format
    // needs plane0 alone.
    if (!im->plane0) return false;
    if (planar) return im->plane1 && im->plane2;
    if (semiplanar) return im->plane1 != nullptr;
    return true;
}

template <class Src>
int32_t readSubsampled(uint8_t* yBlocks, uint8_t* cbBlock, uint8_t* crBlock, const hlq_jio_Image* image,
                       int32_t rightLimit, int32_t bottomLimit, int32_t x, int32_t y, int32_t hBlocks,
                       int32_t vBlocks) {
    const bool planar = hlq_jio_Image_isYuvPlanar(image->format) != 0;
    const bool semi = hlq_jio_Image_isYuvSemiplanar(image->format) || hlq_jio_Image_isYvuSemiplanar(image->format);
    // A missing plane leaves the blocks unchanged and still returns OK.
    if (!planesPresent(image, planar, semi)) return HALCYX_RESULT_OK;
    const int32_t hs = hBlocks - 1, vs = vBlocks - 1;
    for (int32_t br = 0; br < vBlocks; ++br) {
        for (int32_t bc = 0; bc < hBlocks; ++bc) {
            BlockArea a;
            if (!blockArea(image, rightLimit, bottomLimit, x, y, br, bc, &a)) continue;
            uint8_t* yb = yBlocks + 64 * (2 * br + bc);
            // Columns are taken in pairs, rounding up: n = 5 gives 3 pairs.
            const int32_t pairs = (a.n + 1) / 2;
            for (int32_t r = a.r0; r < a.r1; r += 2) {
                // With an odd row count the last row is used twice.
                const int32_t rr1 = mini(r + 1, a.r1 - 1);
                const int32_t lines[2] = {r - a.top, r + 1 - a.top};
                const int32_t rows[2] = {r, rr1};
                for (int32_t k = 0; k < 2; ++k) {
                    const int32_t line = lines[k];
                    if (line < 0 || line > 7) continue;
                    const int32_t cl = (a.chromaLine0 + line) >> vs;
                    for (int32_t p = 0; p < pairs; ++p) {
                        const int32_t c = a.c0 + 2 * p;
                        const int32_t col = c - a.left;
                        // An odd count takes the pair that also holds the column
                        // just beyond the limit; rows are padded to an even width.
                        yb[line * 8 + col] = Src::luma(image, c, rows[k]);
                        if (col + 1 < 8) yb[line * 8 + col + 1] = Src::luma(image, c + 1, rows[k]);
                        uint8_t u, v;
                        Src::chroma(image, c, rows[k], &u, &v);
                        // For MCUs two blocks wide, chroma is halved across: bc = 1 and col = 4
                        // give column (8 + 4) >> 1 = 6. For one block wide, each chroma sample is
                        // repeated into both columns of its pair.
                        if (hs) {
                            const int32_t ck = (a.chromaCol0 + col) >> 1;
                            cbBlock[cl * 8 + ck] = u, crBlock[cl * 8 + ck] = v;
                        } else {
                            cbBlock[cl * 8 + col] = u, crBlock[cl * 8 + col] = v;
                            if (col + 1 < 8) cbBlock[cl * 8 + col + 1] = u, crBlock[cl * 8 + col + 1] = v;
                        }
                    }
                }
            }
        }
    }
    return HALCYX_RESULT_OK;
}

}  // namespace

// Each wrapper gives a template instance a C name with the hlq_jio_JpegEncImageFunc signature. The
// vector bodies are wrapped in parentheses so the comma in their template arguments does not split
// the macro argument.
#define HLQ_JIO_DEFINE_ENC_READER(Name, Body)                                                                        \
    int32_t hlq_jio_JpegEncFunc_fromImage##Name(uint8_t* yBlocks, uint8_t* cbBlock, uint8_t* crBlock,                \
                                                const hlq_jio_Image* image, int32_t rightLimit, int32_t bottomLimit, \
                                                int32_t x, int32_t y, int32_t hBlocks, int32_t vBlocks) {            \
        return Body(yBlocks, cbBlock, crBlock, image, rightLimit, bottomLimit, x, y, hBlocks, vBlocks);              \
    }

HLQ_JIO_DEFINE_ENC_READER(Rgb565, readPacked<PixelRgb565>)
HLQ_JIO_DEFINE_ENC_READER(Rgb888, readPacked<PixelRgb888>)
HLQ_JIO_DEFINE_ENC_READER(Bgra8888, readPacked<PixelBgra8888>)
HLQ_JIO_DEFINE_ENC_READER(Yuv444Yuv, readPacked<PixelYuv444>)
HLQ_JIO_DEFINE_ENC_READER(Yuv422Interleaved, readSubsampled<Yuv422Interleaved>)
HLQ_JIO_DEFINE_ENC_READER(Yuv422Planar, readSubsampled<Yuv422Planar>)
HLQ_JIO_DEFINE_ENC_READER(Yuv422Semiplanar, readSubsampled<Yuv422Semiplanar>)
HLQ_JIO_DEFINE_ENC_READER(Yuv420Planar, readSubsampled<Yuv420Planar>)
HLQ_JIO_DEFINE_ENC_READER(Yuv420Semiplanar, readSubsampled<Yuv420Semiplanar>)

HLQ_JIO_DEFINE_ENC_READER(Rgb565Vector, (readPacked<PixelRgb565, true>))
HLQ_JIO_DEFINE_ENC_READER(Rgb888Vector, (readPacked<PixelRgb888, true>))
HLQ_JIO_DEFINE_ENC_READER(Bgra8888Vector, (readPacked<PixelBgra8888, true>))
HLQ_JIO_DEFINE_ENC_READER(Yuv444YuvVector, (readPacked<PixelYuv444, true>))

#undef HLQ_JIO_DEFINE_ENC_READER

hlq_jio_JpegEncImageFunc hlq_jio_JpegEncFunc_vectorReaderFor(int32_t format) {
    // Only the four format numbers with a vector reader differ; every other number falls through
    // to readerFor, so null still means no reader.
    switch (format) {
        case 0:
            return hlq_jio_JpegEncFunc_fromImageRgb565Vector;
        case 1:
            return hlq_jio_JpegEncFunc_fromImageRgb888Vector;
        case 3:
            return hlq_jio_JpegEncFunc_fromImageBgra8888Vector;
        case 18:
            return hlq_jio_JpegEncFunc_fromImageYuv444YuvVector;
        default:
            return hlq_jio_JpegEncFunc_readerFor(format);
    }
}

hlq_jio_JpegEncImageFunc hlq_jio_JpegEncFunc_readerFor(int32_t format) {
    // Several numbers share a reader. The interleaved and semiplanar readers tell the variants
    // apart at read time from image->format.
    switch (format) {
        case 0:
            return hlq_jio_JpegEncFunc_fromImageRgb565;
        case 1:
            return hlq_jio_JpegEncFunc_fromImageRgb888;
        case 3:
            return hlq_jio_JpegEncFunc_fromImageBgra8888;
        case 4:
        case 5:
        case 6:
        case 7:
        case 8:
        case 9:
        case 10:
        case 11:
            return hlq_jio_JpegEncFunc_fromImageYuv422Interleaved;
        case 12:
            return hlq_jio_JpegEncFunc_fromImageYuv422Planar;
        case 13:
        case 16:
            return hlq_jio_JpegEncFunc_fromImageYuv422Semiplanar;
        case 14:
            return hlq_jio_JpegEncFunc_fromImageYuv420Planar;
        case 15:
        case 17:
            return hlq_jio_JpegEncFunc_fromImageYuv420Semiplanar;
        case 18:
            return hlq_jio_JpegEncFunc_fromImageYuv444Yuv;
        default:
            return nullptr;
    }
}

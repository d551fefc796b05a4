// Per-format pixel kernels of the object eraser. One template per kernel;
// a small layout record says where the chroma pair of a pixel lives, so the
// four families differ only in that.
#include "ObjerObjEraserKernels.h"

#include "ObjerWrap.h"
#include "halcyx_Common.h"

namespace {

// Pixel rows are reached only through the pitch, so padding at row ends is never read.
inline uint8_t* lumaAt(const hlq_objer_Image* im, int32_t x, int32_t y) {
    return im->plane0 + static_cast<int64_t>(y) * im->pitch0 + x;
}

// Chroma of the pixel at (x, y), x even: the first and the second byte of
// the pair, whatever the byte order calls them.
struct Semiplanar420 {
    // Interleaved chroma with one row per two luma rows; a pair starts at byte x, so x must be
    // even to land on the pair's first byte.
    static uint8_t* first(const hlq_objer_Image* im, int32_t x, int32_t y) {
        return im->plane1 + static_cast<int64_t>(y >> 1) * im->pitch1 + x;
    }
    static uint8_t* second(const hlq_objer_Image* im, int32_t x, int32_t y) { return first(im, x, y) + 1; }
    // Tells blendImage and accumBlock whether each luma row has its own chroma row (true) or
    // shares it with the row below (false).
    static constexpr bool kRowPerLine = false;
};
// Separate half-width, half-height planes: pixel (x, y) reads byte x / 2 of row y / 2 in plane1
// and plane2.
struct Planar420 {
    static uint8_t* first(const hlq_objer_Image* im, int32_t x, int32_t y) {
        return im->plane1 + static_cast<int64_t>(y >> 1) * im->pitch1 + (x >> 1);
    }
    static uint8_t* second(const hlq_objer_Image* im, int32_t x, int32_t y) {
        return im->plane2 + static_cast<int64_t>(y >> 1) * im->pitch2 + (x >> 1);
    }
    static constexpr bool kRowPerLine = false;
};
// The same interleaved pairs as the 4:2:0 layout, but with one chroma row per luma row.
struct Semiplanar422 {
    static uint8_t* first(const hlq_objer_Image* im, int32_t x, int32_t y) {
        return im->plane1 + static_cast<int64_t>(y) * im->pitch1 + x;
    }
    static uint8_t* second(const hlq_objer_Image* im, int32_t x, int32_t y) { return first(im, x, y) + 1; }
    static constexpr bool kRowPerLine = true;
};
// Half-width chroma planes with one row per luma row.
struct Planar422 {
    static uint8_t* first(const hlq_objer_Image* im, int32_t x, int32_t y) {
        return im->plane1 + static_cast<int64_t>(y) * im->pitch1 + (x >> 1);
    }
    static uint8_t* second(const hlq_objer_Image* im, int32_t x, int32_t y) {
        return im->plane2 + static_cast<int64_t>(y) * im->pitch2 + (x >> 1);
    }
    static constexpr bool kRowPerLine = true;
};

// Columns sampled per block row: every fourth for 16 x 16 blocks, else every
// second; the sums are scaled back by step / 2.
inline int32_t sampleStep(int32_t blockSize) { return blockSize == 16 ? 4 : 2; }

// Reads luma and both chroma bytes at every step-th column of each row, so in 4:2:0 each chroma
// row is read twice. col stays even whenever left is, since step is 2 or 4. Blocks of 16, 8 and 4
// give 64, 32 and 8 samples.
template <typename L>
void sumBlock(const hlq_objer_Image* photo, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t step,
              int32_t* sums) {
    int32_t y = 0, c1 = 0, c2 = 0;
    for (int32_t row = top; row < bottom; ++row) {
        const uint8_t* luma = lumaAt(photo, 0, row);
        for (int32_t col = left; col < right; col += step) {
            y += luma[col];
            c1 += *L::first(photo, col, row);
            c2 += *L::second(photo, col, row);
        }
    }
    const int32_t scale = step >> 1;
    sums[0] = y * scale;
    sums[1] = c1 * scale;
    sums[2] = c2 * scale;
}

// One record per block, read at (xs[k], ys[k]), the block's top-left in the photo.
template <typename L>
int32_t calcBlockSums(int32_t* statistics, const hlq_objer_Image* photo, const int32_t* xs, const int32_t* ys,
                      int32_t blocks, int32_t blockSize) {
    const int32_t step = sampleStep(blockSize);
    for (int32_t k = 0; k < blocks; ++k) {
        int32_t* record = statistics + 3 * static_cast<int64_t>(k);
        // Widened so that x + blockSize cannot overflow for positions near the int32 limit.
        const int64_t x = xs[k], y = ys[k];
        // The test is strict: a block must end at least one pixel inside the photo. Example: width
        // 64, blocks of 8, x = 56 gives 64 >= 64, so the block is marked.
        if (x < 0 || x + blockSize >= photo->width || y < 0 || y + blockSize >= photo->height) {
            record[0] = record[1] = record[2] = -1;
            continue;
        }
        // The column is made even so that luma columns line up with chroma pairs.
        const int32_t left = static_cast<int32_t>(x) & ~1;
        sumBlock<L>(photo, left, static_cast<int32_t>(y), left + blockSize, static_cast<int32_t>(y) + blockSize, step,
                    record);
    }
    return HALCYX_RESULT_OK;
}

template <typename L>
int32_t calcBlockSum(int32_t* sumY, int32_t* sumC1, int32_t* sumC2, const hlq_objer_Image* photo, int32_t x, int32_t y,
                     int32_t blockSize) {
    // A block reaching outside is clipped to the photo rather than marked, and its sums cover only
    // the inside part, not scaled up to a full block. Example: x = -3 gives left = -4, so for
    // blocks of 8 the columns 0 to 3 are summed.
    const int64_t left = static_cast<int64_t>(x) & ~static_cast<int64_t>(1);
    const int64_t top = y;
    const int64_t l = left < 0 ? 0 : left;
    const int64_t t = top < 0 ? 0 : top;
    const int64_t r = left + blockSize < photo->width ? left + blockSize : photo->width;
    const int64_t b = top + blockSize < photo->height ? top + blockSize : photo->height;
    int32_t sums[3] = {0, 0, 0};
    // A block wholly outside the photo answers three zeros.
    if (l < r && t < b) {
        sumBlock<L>(photo, static_cast<int32_t>(l), static_cast<int32_t>(t), static_cast<int32_t>(r),
                    static_cast<int32_t>(b), sampleStep(blockSize), sums);
    }
    *sumY = sums[0];
    *sumC1 = sums[1];
    *sumC2 = sums[2];
    return HALCYX_RESULT_OK;
}

// A weighted sum shifted down 8 bits with rounding: a = b = 128 on photo 100 and destination 200
// give (12800 + 25600 + 128) >> 8 = 150.
inline uint8_t mix(int32_t a, int32_t photo, int32_t b, int32_t destination) {
    return static_cast<uint8_t>((a * photo + b * destination + 128) >> 8);
}

template <typename L>
int32_t blendImage(hlq_objer_Image* destination, const hlq_objer_Image* photo, const hlq_objer_Mvec6F32* m, int32_t a,
                   int32_t b) {
    const int32_t width = photo->width < destination->width ? photo->width : destination->width;
    const int32_t height = photo->height < destination->height ? photo->height : destination->height;
    // Each 2 x 2 group's top-left (j, i) is carried by the motion into the photo, rounded (0x4000
    // is half a pixel) and made even. The whole group is blended from there, so one position
    // serves four luma pixels and their chroma.
    for (int32_t i = 0; i < height; i += 2) {
        // The last row of an odd height is a group of one row.
        const int32_t rows = i + 1 < height ? 2 : 1;
        // With an odd width the last column is never blended.
        for (int32_t j = 0; j + 1 < width; j += 2) {
            const int32_t X =
                hlq_objer_wrapAdd(hlq_objer_wrapAdd(hlq_objer_wrapMul(m->m0, j), hlq_objer_wrapMul(m->m1, i)),
                                  hlq_objer_wrapAdd(m->m2, 0x4000));
            const int32_t Y =
                hlq_objer_wrapAdd(hlq_objer_wrapAdd(hlq_objer_wrapMul(m->m3, j), hlq_objer_wrapMul(m->m4, i)),
                                  hlq_objer_wrapAdd(m->m5, 0x4000));
            const int32_t u = (X >> 15) & ~1;
            const int32_t v = (Y >> 15) & ~1;
            // The group must fit inside the photo: u + 1 < width and v + rows - 1 < height. A
            // group that does not fit keeps the destination as it was.
            if (u < 0 || v < 0 || u >= photo->width - 1 || v > photo->height - rows) continue;
            for (int32_t r = 0; r < rows; ++r) {
                uint8_t* d = lumaAt(destination, j, i + r);
                const uint8_t* s = lumaAt(photo, u, v + r);
                d[0] = mix(a, s[0], b, d[0]);
                d[1] = mix(a, s[1], b, d[1]);
                // In 4:2:0 one chroma row serves two luma rows, so chroma is blended once, with
                // the group's upper row.
                if (L::kRowPerLine || r == 0) {
                    uint8_t* d1 = L::first(destination, j, i + r);
                    uint8_t* d2 = L::second(destination, j, i + r);
                    *d1 = mix(a, *L::first(photo, u, v + r), b, *d1);
                    *d2 = mix(a, *L::second(photo, u, v + r), b, *d2);
                }
            }
        }
    }
    return HALCYX_RESULT_OK;
}

// Largest n with 2^n <= blockSize: 4 gives 2, 8 gives 3 and 16 gives 4. accumBlock shifts by twice
// this to divide by B x B.
inline int32_t log2Of(int32_t blockSize) {
    int32_t n = 0;
    while ((1 << (n + 1)) <= blockSize) ++n;
    return n;
}

// Moves the destination toward the photo by c / 256: c = 0 keeps it and c = 256 gives the photo. c
// = 64 from 100 toward 200 gives (19200 + 12800 + 128) >> 8 = 125.
inline uint8_t accumulate(int32_t destination, int32_t photo, int32_t c) {
    return static_cast<uint8_t>((destination * (256 - c) + photo * c + 128) >> 8);
}

template <typename L>
int32_t accumBlock(hlq_objer_Image* destination, int32_t x, int32_t y, const hlq_objer_Image* photo, int32_t sx,
                   int32_t sy, int32_t B, int32_t k0, int32_t k1, int32_t k2, int32_t k3) {
    // Both columns are made even so that luma pairs line up with chroma pairs in each image. Only
    // the destination clips the block; the source position is used as given.
    x &= ~1;
    sx &= ~1;
    // A block past the bottom or right edge is cut short. With y at or past the height, no row is
    // done.
    const int32_t rowsInBlock = destination->height - y < B ? destination->height - y : B;
    const int32_t colsInBlock = destination->width - x < B ? destination->width - x : B;
    const int32_t shift = 2 * log2Of(B);
    for (int32_t i = 0; i < rowsInBlock; i += 2) {
        const int32_t rows = i + 1 < rowsInBlock ? 2 : 1;
        for (int32_t j = 0; j + 1 < colsInBlock; j += 2) {
            // Bilinear weight of the group at its top-left pixel: k0 (top-left), k1 (top-right),
            // k2 (bottom-left), k3 (bottom-right), all times B^2 before the shift. B = 8, k0 = k2
            // = 0, k1 = k3 = 256, j = 4, i = 0 give (8 x 4 x 256) >> 6 = 128. Since j and i stay
            // below B, the right and lower corners are approached but never reached.
            const int32_t c =
                (B * B * k0 + B * j * (k1 - k0) + B * i * (k2 - k0) + i * j * (k0 - k1 - k2 + k3)) >> shift;
            for (int32_t r = 0; r < rows; ++r) {
                uint8_t* d = lumaAt(destination, x + j, y + i + r);
                const uint8_t* s = lumaAt(photo, sx + j, sy + i + r);
                d[0] = accumulate(d[0], s[0], c);
                d[1] = accumulate(d[1], s[1], c);
            }
            // Chroma is read and written at the group's upper row in both images.
            uint8_t* d1 = L::first(destination, x + j, y + i);
            uint8_t* d2 = L::second(destination, x + j, y + i);
            *d1 = accumulate(*d1, *L::first(photo, sx + j, sy + i), c);
            *d2 = accumulate(*d2, *L::second(photo, sx + j, sy + i), c);
            if (L::kRowPerLine && rows == 2) {
                // 4:2:2: the lower row's chroma follows the upper row's result.
                *L::first(destination, x + j, y + i + 1) = *d1;
                *L::second(destination, x + j, y + i + 1) = *d2;
            }
        }
    }
    return HALCYX_RESULT_OK;
}

}  // namespace

#define HLQ_OBJER_DEFINE_ERASER_KERNELS(family, layout)                                                           \
    int32_t hlq_objer_ObjEraser##family##_calcBlockSums(int32_t* statistics, const hlq_objer_Image* photo,        \
                                                        const int32_t* xs, const int32_t* ys, int32_t blocks,     \
                                                        int32_t blockSize) {                                      \
        return calcBlockSums<layout>(statistics, photo, xs, ys, blocks, blockSize);                               \
    }                                                                                                             \
    int32_t hlq_objer_ObjEraser##family##_calcBlockSum(int32_t* sumY, int32_t* sumC1, int32_t* sumC2,             \
                                                       const hlq_objer_Image* photo, int32_t x, int32_t y,        \
                                                       int32_t blockSize) {                                       \
        return calcBlockSum<layout>(sumY, sumC1, sumC2, photo, x, y, blockSize);                                  \
    }                                                                                                             \
    int32_t hlq_objer_ObjEraser##family##_blendImage(hlq_objer_Image* destination, const hlq_objer_Image* photo,  \
                                                     const hlq_objer_Mvec6F32* motion, int32_t a, int32_t b) {    \
        return blendImage<layout>(destination, photo, motion, a, b);                                              \
    }                                                                                                             \
    int32_t hlq_objer_ObjEraser##family##_accumBlock(                                                             \
        hlq_objer_Image* destination, int32_t x, int32_t y, const hlq_objer_Image* photo, int32_t sx, int32_t sy, \
        int32_t blockSize, int32_t k0, int32_t k1, int32_t k2, int32_t k3) {                                      \
        return accumBlock<layout>(destination, x, y, photo, sx, sy, blockSize, k0, k1, k2, k3);                   \
    }

// Defines four families; each family's four exported functions forward to the templates with its
// layout record.
HLQ_OBJER_DEFINE_ERASER_KERNELS(Yuv420Semiplanar, Semiplanar420)
HLQ_OBJER_DEFINE_ERASER_KERNELS(Yuv420Planar, Planar420)
HLQ_OBJER_DEFINE_ERASER_KERNELS(Yuv422Semiplanar, Semiplanar422)
HLQ_OBJER_DEFINE_ERASER_KERNELS(Yuv422Planar, Planar422)

#undef HLQ_OBJER_DEFINE_ERASER_KERNELS

hlq_objer_CalcBlockSumsFunc hlq_objer_ObjEraser_getCalcBlockSumsFunc(int32_t format) {
    // The YVU byte orders share the YUV kernels, because the kernels only handle a pair's first
    // and second byte; which one is V is left to the distance function the difference calculator
    // picks. Other formats answer null, which the calculator's init reports as unsupported.
    switch (format) {
        case HLQ_OBJER_FMT_YUV422_PLANAR:
            return hlq_objer_ObjEraserYuv422Planar_calcBlockSums;
        case HLQ_OBJER_FMT_YUV422_SEMIPLANAR:
        case HLQ_OBJER_FMT_YVU422_SEMIPLANAR:
            return hlq_objer_ObjEraserYuv422Semiplanar_calcBlockSums;
        case HLQ_OBJER_FMT_YUV420_PLANAR:
            return hlq_objer_ObjEraserYuv420Planar_calcBlockSums;
        case HLQ_OBJER_FMT_YUV420_SEMIPLANAR:
        case HLQ_OBJER_FMT_YVU420_SEMIPLANAR:
            return hlq_objer_ObjEraserYuv420Semiplanar_calcBlockSums;
        default:
            return nullptr;
    }
}

hlq_objer_CalcBlockSumFunc hlq_objer_ObjEraser_getCalcBlockSumFunc(int32_t format) {
    // Same format-to-family mapping as the block-sum chooser, with null for other formats.
    switch (format) {
        case HLQ_OBJER_FMT_YUV422_PLANAR:
            return hlq_objer_ObjEraserYuv422Planar_calcBlockSum;
        case HLQ_OBJER_FMT_YUV422_SEMIPLANAR:
        case HLQ_OBJER_FMT_YVU422_SEMIPLANAR:
            return hlq_objer_ObjEraserYuv422Semiplanar_calcBlockSum;
        case HLQ_OBJER_FMT_YUV420_PLANAR:
            return hlq_objer_ObjEraserYuv420Planar_calcBlockSum;
        case HLQ_OBJER_FMT_YUV420_SEMIPLANAR:
        case HLQ_OBJER_FMT_YVU420_SEMIPLANAR:
            return hlq_objer_ObjEraserYuv420Semiplanar_calcBlockSum;
        default:
            return nullptr;
    }
}

hlq_objer_BlendImageFunc hlq_objer_ObjEraser_getBlendImageFunc(int32_t format) {
    // Blending treats both chroma bytes alike, so the YVU orders need no kernels of their own.
    switch (format) {
        case HLQ_OBJER_FMT_YUV422_PLANAR:
            return hlq_objer_ObjEraserYuv422Planar_blendImage;
        case HLQ_OBJER_FMT_YUV422_SEMIPLANAR:
        case HLQ_OBJER_FMT_YVU422_SEMIPLANAR:
            return hlq_objer_ObjEraserYuv422Semiplanar_blendImage;
        case HLQ_OBJER_FMT_YUV420_PLANAR:
            return hlq_objer_ObjEraserYuv420Planar_blendImage;
        case HLQ_OBJER_FMT_YUV420_SEMIPLANAR:
        case HLQ_OBJER_FMT_YVU420_SEMIPLANAR:
            return hlq_objer_ObjEraserYuv420Semiplanar_blendImage;
        default:
            return nullptr;
    }
}

hlq_objer_AccumBlockFunc hlq_objer_ObjEraser_getAccumBlockFunc(int32_t format) {
    // Same mapping again: null for a format outside the six listed.
    switch (format) {
        case HLQ_OBJER_FMT_YUV422_PLANAR:
            return hlq_objer_ObjEraserYuv422Planar_accumBlock;
        case HLQ_OBJER_FMT_YUV422_SEMIPLANAR:
        case HLQ_OBJER_FMT_YVU422_SEMIPLANAR:
            return hlq_objer_ObjEraserYuv422Semiplanar_accumBlock;
        case HLQ_OBJER_FMT_YUV420_PLANAR:
            return hlq_objer_ObjEraserYuv420Planar_accumBlock;
        case HLQ_OBJER_FMT_YUV420_SEMIPLANAR:
        case HLQ_OBJER_FMT_YVU420_SEMIPLANAR:
            return hlq_objer_ObjEraserYuv420Semiplanar_accumBlock;
        default:
            return nullptr;
    }
}

/*
 * Keeps the eraser's image records, where a format number decides how many planes an image has and
 * how many bytes each one holds; sizing goes through totalSize and Image_getSize. Image_init and
 * Image_initWithPitch (re)define a record in one of two ways: over caller-supplied planes, marked
 * external, or over one heap block from the record's environment that holds all planes back to
 * back. releaseOld and freeOwned decide whether an old block is reused or freed. Image_partialCopy
 * moves rectangles plane by plane, each format with its own alignment rules. The IF_ helpers
 * translate format names, display modes and halcyx_ImageDesc descriptors.
 */
#include "ObjerImage.h"

// The position of a name is its format number: IF_getImageFormat returns the index, and the
// HLQ_OBJER_FMT_ constants match these positions, so entries cannot be reordered or inserted.
const char* const hlq_objer_a_format_str[HLQ_OBJER_FMT_COUNT] = {
    "RGB565",
    "RGB888",
    "BGR888",
    "BGRA8888",
    "BRGA8888",
    "GBRA8888",
    "GRBA8888",
    "RBGA8888",
    "RGBA8888",
    "ABGR8888",
    "ABRG8888",
    "AGBR8888",
    "AGRB8888",
    "ARBG8888",
    "ARGB8888",
    "YUV422_YUYV",
    "YUV422_YVYU",
    "YUV422_YYUV",
    "YUV422_YYVU",
    "YUV422_VYUY",
    "YUV422_UYVY",
    "YUV422_VUYY",
    "YUV422_UVYY",
    "YUV422_PLANAR",
    "YUV422_SEMIPLANAR",
    "YUV420_PLANAR",
    "YUV420_SEMIPLANAR",
    "YVU422_SEMIPLANAR",
    "YVU420_SEMIPLANAR",
    "YUV444_YUV",
    "YUV444_YVU",
    "YUV444_UYV",
    "YUV444_VYU",
    "YUV444_UVY",
    "YUV444_VUY",
    "YUV444_PLANAR",
    "BAYER8_RGGB",
    "BAYER8_GRBG",
    "BAYER8_GBRG",
    "BAYER8_BGGR",
    "BAYER10_UNPACKED_RGGB",
    "BAYER10_UNPACKED_GRBG",
    "BAYER10_UNPACKED_GBRG",
    "BAYER10_UNPACKED_BGGR",
    "BAYER10_M8L2PACKED_RGGB",
    "BAYER10_M8L2PACKED_GRBG",
    "BAYER10_M8L2PACKED_GBRG",
    "BAYER10_M8L2PACKED_BGGR",
    "BAYER12_UNPACKED_RGGB",
    "BAYER12_UNPACKED_GRBG",
    "BAYER12_UNPACKED_GBRG",
    "BAYER12_UNPACKED_BGGR",
    "BAYER16_RGGB",
    "BAYER16_GRBG",
    "BAYER16_GBRG",
    "BAYER16_BGGR",
    "UINT8",
    "INT32",
    "HSV",
    "LAB",
    "UINT16",
    "RGB161616",
};

namespace {

// Pixel counts of the display modes 0 to 22, largest first.
const int32_t kDisplayModePixels[23] = {
    33177600, 12000000, 10077696, 7990272, 7680000, 5038848, 3981312, 3145728, 2073600, 1920000, 1470000, 1310720,
    1228800,  1049088,  995328,   921600,  786432,  480000,  307200,  76800,   57600,   25344,   12288,
};

inline bool inRange(int32_t f, int32_t lo, int32_t hi) { return f >= lo && f <= hi; }

// Layout classes: how many planes a format spreads over.
inline bool isPlanar(int32_t f) { return f == 23 || f == 25 || f == 35; }
// Covers both chroma orders (24 and 26 YUV, 27 and 28 YVU), because sizes and copies treat the two
// orders alike; Image_isYuvSemiplanar splits them.
inline bool isSemiplanar(int32_t f) { return f == 24 || f == 26 || f == 27 || f == 28; }

// Bytes of a whole image, with one rule per format group. Formats with no rule here (HSV, LAB,
// RGB161616, none) give 0, and Image_init then accepts them without allocating a block.
int64_t totalSize(int64_t w, int64_t h, int32_t f) {
    // Odd dimensions are rounded up to even so that a trailing odd column or row still gets a full
    // chroma sample, e.g. w=5 gives w2=6.
    const int64_t w2 = (w + 1) & ~static_cast<int64_t>(1);
    const int64_t h2 = (h + 1) & ~static_cast<int64_t>(1);
    if (f == 0) return 2 * w * h;
    if (f == 1 || f == 2) return 3 * w * h;
    if (inRange(f, 3, 14)) return 4 * w * h;
    // 4:2:2 layouts: w luma bytes plus w2 chroma bytes per row, e.g. 5x2 gives 2*(5+6)=22.
    if (inRange(f, 15, 24) || f == 27) return h * (w + w2);
    // 4:2:0 layouts: chroma is half of the rounded-up area, e.g. 5x3 gives 15 + 6*4/2 = 27.
    if (f == 25 || f == 26 || f == 28) return w * h + w2 * h2 / 2;
    if (inRange(f, 29, 35)) return 3 * w * h;
    if (inRange(f, 36, 39)) return w * h;
    if (inRange(f, 40, 43)) return 2 * w * h;
    // Four samples packed into five bytes, e.g. 8x2 gives (5*16)>>2 = 20.
    if (inRange(f, 44, 47)) return (5 * w * h) >> 2;
    if (inRange(f, 48, 55)) return 2 * w * h;
    if (f == 56) return w * h;
    if (f == 57) return 4 * w * h;
    if (f == 60) return 2 * w * h;
    return 0;
}

inline bool fitsInt32(int64_t v) { return v >= 0 && v <= INT32_MAX; }

// Pitches of a freshly laid out image: the size of one row of each plane.
void defaultPitches(hlq_objer_Image* image, int32_t width, int32_t format) {
    image->pitch1 = 0;
    image->pitch2 = 0;
    if (isPlanar(format)) {
        // Row sizes come from Image_getSize with height 1. The luma row is width bytes. The chroma
        // row is width/2 floored for 4:2:2 planar, (width*2)>>2 for 4:2:0 planar (5 gives 2), and
        // width for 4:4:4 planar.
        image->pitch0 = static_cast<int32_t>(hlq_objer_Image_getSize(width, 1, format, 2));
        image->pitch1 = static_cast<int32_t>(hlq_objer_Image_getSize(width, 1, format, 4));
        image->pitch2 = static_cast<int32_t>(hlq_objer_Image_getSize(width, 1, format, 6));
    } else if (isSemiplanar(format)) {
        image->pitch0 = static_cast<int32_t>(hlq_objer_Image_getSize(width, 1, format, 2));
        // For every semi-planar format the interleaved chroma row is width bytes, since
        // (width*2)>>1 equals width.
        image->pitch1 = static_cast<int32_t>(hlq_objer_Image_getSize(width, 1, format, 8));
    } else {
        // One-plane formats get one row's total, e.g. RGB888 of width 10 gives 30; formats without
        // a size rule get 0.
        image->pitch0 = static_cast<int32_t>(hlq_objer_Image_getSize(width, 1, format, 0));
    }
}

void freeOwned(hlq_objer_Image* image) {
    // Only an owned block goes back to the heap. All three pointers are still cleared, because
    // plane1 and plane2 of an owned record point into plane0's block and would dangle.
    if (!image->external && image->plane0) {
        hlq_objer_Heap_free(&image->environment->heap, image->plane0);
    }
    image->plane0 = nullptr;
    image->plane1 = nullptr;
    image->plane2 = nullptr;
}

// Forgets borrowed planes; frees an owned block whose total size changes.
void releaseOld(hlq_objer_Image* image, int64_t newTotal) {
    // Clearing external keeps a caller's buffer from ever reaching Heap_free later.
    if (image->external) {
        image->plane0 = nullptr;
        image->plane1 = nullptr;
        image->plane2 = nullptr;
        image->external = 0;
        return;
    }
    // The old total comes from the record's current fields, so reuse is by byte count alone. For
    // example, 100x100 RGB888 (30000) re-initialised as 150x200 UINT8 (30000) keeps its block, and
    // plane0 stays set for Image_init to reuse.
    const int64_t oldTotal = totalSize(image->width, image->height, image->format);
    if (newTotal != oldTotal && image->plane0) freeOwned(image);
}

// Sizes whose row pitch or total cannot be represented are refused rather
// than wrapped into a small block that would then be overrun.
bool sizeRepresentable(int32_t width, int32_t height, int32_t format) {
    // Formats without a size rule total 0 and pass.
    return fitsInt32(totalSize(width, height, format)) && fitsInt32(totalSize(width, 1, format)) &&
           fitsInt32(totalSize(width, 2, format));
}

// The plane pointers a format does not use are nulled, so values from an earlier layout do not
// survive; external is set for every format.
void takePlanes(hlq_objer_Image* image, int32_t format, void* p0, void* p1, void* p2) {
    image->plane0 = static_cast<uint8_t*>(p0);
    image->plane1 = nullptr;
    image->plane2 = nullptr;
    if (isPlanar(format)) {
        image->plane1 = static_cast<uint8_t*>(p1);
        image->plane2 = static_cast<uint8_t*>(p2);
    } else if (isSemiplanar(format)) {
        image->plane1 = static_cast<uint8_t*>(p1);
    }
    image->external = 1;
}

// Copies rows of one plane, never reaching past a row's pitch on either side.
void copyRows(uint8_t* dst, int32_t dstPitch, int64_t dstByte, int64_t dstRow, const uint8_t* src, int32_t srcPitch,
              int64_t srcByte, int64_t srcRow, int64_t bytes, int64_t rows) {
    // Clamps to what is left of a row after the start byte on each side, e.g. srcPitch 100,
    // srcByte 90 and bytes 20 copy 10 bytes per row. Rows are not checked here; partialCopy has
    // bounded the coordinates.
    if (bytes > srcPitch - srcByte) bytes = srcPitch - srcByte;
    if (bytes > dstPitch - dstByte) bytes = dstPitch - dstByte;
    // A start at or past the row end leaves nothing to copy.
    if (bytes <= 0 || rows <= 0) return;
    for (int64_t r = 0; r < rows; ++r) {
        hlq_objer_custom_memcpy(dst + (dstRow + r) * dstPitch + dstByte, src + (srcRow + r) * srcPitch + srcByte,
                                static_cast<int32_t>(bytes));
    }
}

}  // namespace

// Returns the first exact match; its index is the format number. Null or unmatched names give 255.
int32_t hlq_objer_IF_getImageFormat(const char* name) {
    if (!name) return HLQ_OBJER_FMT_NONE;
    for (int32_t i = 0; i < HLQ_OBJER_FMT_COUNT; ++i) {
        if (hlq_objer_custom_strcmp(name, hlq_objer_a_format_str[i]) == 0) return i;
    }
    return HLQ_OBJER_FMT_NONE;
}

const char* hlq_objer_IF_getImageFormatStr(int32_t number) {
    if (number < 0 || number >= HLQ_OBJER_FMT_COUNT) return nullptr;
    return hlq_objer_a_format_str[number];
}

// Returns the index of the largest mode whose pixel count does not exceed the image: 2,000,000
// pixels skip 2,073,600 and stop at 1,920,000, index 9. Above the first entry gives 24, below the
// last gives 23. The product is formed in 64 bits so it cannot wrap.
int32_t hlq_objer_IF_getDisplayMode(int32_t width, int32_t height) {
    const int64_t pixels = static_cast<int64_t>(width) * height;
    if (pixels > kDisplayModePixels[0]) return 24;
    for (int32_t i = 0; i < 23; ++i) {
        if (kDisplayModePixels[i] <= pixels) return i;
    }
    return 23;
}

// Inverse of the table for modes 0 to 22; 23, 24 and anything else give 0.
int32_t hlq_objer_IF_getPixelSize(int32_t mode) { return (mode >= 0 && mode <= 22) ? kDisplayModePixels[mode] : 0; }

int32_t hlq_objer_IF_initImage(hlq_objer_Image* image, const halcyx_ImageDesc* descriptor, int32_t format) {
    // Only plane0 is checked; plane1 and plane2 are passed on as given.
    if (!image || !descriptor || !descriptor->plane0) return HALCYX_RESULT_BAD_PARAMETER;
    // Image_init reads planes as a pointer array for planar and semi-planar formats and as the
    // pixel pointer otherwise, so the argument is shaped here. The resulting record always borrows
    // its planes.
    if (isPlanar(format)) {
        void* planes[3] = {descriptor->plane0, descriptor->plane1, descriptor->plane2};
        return hlq_objer_Image_init(image, descriptor->width, descriptor->height, planes, format);
    }
    if (isSemiplanar(format)) {
        void* planes[2] = {descriptor->plane0, descriptor->plane1};
        return hlq_objer_Image_init(image, descriptor->width, descriptor->height, planes, format);
    }
    return hlq_objer_Image_init(image, descriptor->width, descriptor->height, descriptor->plane0, format);
}

// Both pointers must be non-null. Copies sizes and plane pointers only; the descriptor's plane
// fields that the format does not use are left as they were, and pitches and format are not
// written.
int32_t hlq_objer_IF_initImageData(halcyx_ImageDesc* descriptor, const hlq_objer_Image* image) {
    descriptor->width = image->width;
    descriptor->height = image->height;
    descriptor->plane0 = image->plane0;
    if (isPlanar(image->format)) {
        descriptor->plane1 = image->plane1;
        descriptor->plane2 = image->plane2;
    } else if (isSemiplanar(image->format)) {
        descriptor->plane1 = image->plane1;
    }
    return HALCYX_RESULT_OK;
}

// An unknown name resolves to 255, so these size queries all return 0 for it.
int64_t hlq_objer_IF_getImageSize(int32_t width, int32_t height, const char* name) {
    return hlq_objer_Image_getSize(width, height, hlq_objer_IF_getImageFormat(name), 0);
}
int64_t hlq_objer_IF_getImageSizeY(int32_t width, int32_t height, const char* name) {
    return hlq_objer_Image_getSize(width, height, hlq_objer_IF_getImageFormat(name), 2);
}
int64_t hlq_objer_IF_getImageSizeU(int32_t width, int32_t height, const char* name) {
    return hlq_objer_Image_getSize(width, height, hlq_objer_IF_getImageFormat(name), 4);
}
int64_t hlq_objer_IF_getImageSizeV(int32_t width, int32_t height, const char* name) {
    return hlq_objer_Image_getSize(width, height, hlq_objer_IF_getImageFormat(name), 6);
}
int64_t hlq_objer_IF_getImageSizeUV(int32_t width, int32_t height, const char* name) {
    return hlq_objer_Image_getSize(width, height, hlq_objer_IF_getImageFormat(name), 8);
}

// The environment is kept for later owned allocations; its heap is the one freeOwned returns
// blocks to.
int32_t hlq_objer_construct_Image(hlq_objer_Image* image, hlq_objer_Environment* environment) {
    image->width = 0;
    image->height = 0;
    image->format = HLQ_OBJER_FMT_NONE;
    image->external = 0;
    image->plane0 = nullptr;
    image->pitch0 = 0;
    image->plane1 = nullptr;
    image->pitch1 = 0;
    image->plane2 = nullptr;
    image->pitch2 = 0;
    image->environment = environment;
    return HALCYX_RESULT_OK;
}

// Plane sizes follow the owned-block layout that Image_init uses: luma, then U, then V. Formats
// without such a plane report 0.
int64_t hlq_objer_Image_getSize(int32_t width, int32_t height, int32_t f, int32_t selector) {
    const int64_t w = width;
    const int64_t h = height;
    const int64_t h2 = (h + 1) & ~static_cast<int64_t>(1);
    const bool halfRows = f == 25 || f == 26 || f == 28;
    switch (selector) {
        case 0:
            return totalSize(w, h, f);
        case 1:
        case 3:
            return h;
        case 2:
            // Y bytes exist only for planar and semi-planar formats (23 to 28, 35).
            return (inRange(f, 23, 28) || f == 35) ? w * h : 0;
        case 4:
        case 6:
            // 4:2:0 planar: each chroma plane is a quarter with rows rounded up, e.g. 6x3 gives
            // 6*4>>2 = 6.
            if (f == 25) return (w * h2) >> 2;
            // 4:2:2 planar: half, floored, e.g. 5x2 gives 5.
            if (f == 23) return (w * h) >> 1;
            if (f == 35) return w * h;
            return 0;
        case 5:
        case 7:
        case 9:
            // For 4:2:0 the chroma rows are halved and rounded up, e.g. 3 gives 2; otherwise
            // chroma has as many rows as luma.
            return halfRows ? (h + 1) >> 1 : h;
        case 8:
            if (f == 24 || f == 27) return w * h;
            // 4:2:0 semi-planar: interleaved chroma of 6x3 is 6*4>>1 = 12 bytes.
            if (f == 26 || f == 28) return (w * h2) >> 1;
            return 0;
        default:
            return 0;
    }
}

int32_t hlq_objer_Image_init(hlq_objer_Image* image, int32_t width, int32_t height, void* planes, int32_t format) {
    // Checked before anything is released, so a refused call leaves the record untouched.
    if (width < 0 || height < 0 || !sizeRepresentable(width, height, format)) {
        return HALCYX_RESULT_BAD_PARAMETER;
    }
    const int64_t total = totalSize(width, height, format);
    releaseOld(image, total);
    if (planes) {
        // A block we own is given back before borrowing, whatever its size.
        freeOwned(image);
        if (isPlanar(format)) {
            void** p = static_cast<void**>(planes);
            takePlanes(image, format, p[0], p[1], p[2]);
        } else if (isSemiplanar(format)) {
            void** p = static_cast<void**>(planes);
            takePlanes(image, format, p[0], p[1], nullptr);
        } else {
            takePlanes(image, format, planes, nullptr, nullptr);
        }
    } else {
        // Allocates only when no block survived releaseOld. A zero total (empty size or unsized
        // format) leaves plane0 null. If the allocation fails, the record has no planes and keeps
        // its old width, height and format.
        if (total != 0 && !image->plane0) {
            image->plane0 =
                static_cast<uint8_t*>(hlq_objer_Heap_malloc(&image->environment->heap, static_cast<uint64_t>(total)));
            if (!image->plane0) return HALCYX_RESULT_NO_MEMORY;
        }
        image->plane1 = nullptr;
        image->plane2 = nullptr;
        if (image->plane0 && (isPlanar(format) || isSemiplanar(format))) {
            // Planes follow each other in the block, e.g. YUV420 planar 4x2: total 12, plane1 at
            // 8, plane2 at 8+2 = 10.
            image->plane1 = image->plane0 + hlq_objer_Image_getSize(width, height, format, 2);
            if (isPlanar(format)) {
                image->plane2 = image->plane1 + hlq_objer_Image_getSize(width, height, format, 4);
            }
        }
    }
    // Pitches are always the packed defaults here, even for borrowed planes; padded rows need
    // Image_initWithPitch.
    defaultPitches(image, width, format);
    image->width = width;
    image->height = height;
    image->format = format;
    return HALCYX_RESULT_OK;
}

int32_t hlq_objer_Image_initWithPitch(hlq_objer_Image* image, int32_t width, int32_t height,
                                      const hlq_objer_ImageLayout* layout, int32_t format) {
    if (width < 0 || height < 0 || !sizeRepresentable(width, height, format)) {
        return HALCYX_RESULT_BAD_PARAMETER;
    }
    releaseOld(image, totalSize(width, height, format));
    if (!layout) return HALCYX_RESULT_BAD_PARAMETER;
    const int planeCount = isPlanar(format) ? 3 : isSemiplanar(format) ? 2 : 1;
    for (int i = 0; i < planeCount; ++i) {
        // Only the pitches of planes the format uses are checked.
        if (layout->pitch[i] < 0) return HALCYX_RESULT_BAD_PARAMETER;
    }
    // Unlike Image_init, an owned block is freed whatever its size, so this path never reuses one.
    freeOwned(image);
    if (layout->plane[0]) {
        takePlanes(image, format, layout->plane[0], layout->plane[1], layout->plane[2]);
    } else {
        // Rows per plane: luma height, and chroma rows from selector 5 or 9, which halve with
        // rounding up for 4:2:0.
        const int64_t rows0 = hlq_objer_Image_getSize(width, height, format, 3);
        const int64_t rows1 = planeCount == 3   ? hlq_objer_Image_getSize(width, height, format, 5)
                              : planeCount == 2 ? hlq_objer_Image_getSize(width, height, format, 9)
                                                : 0;
        const int64_t rows2 = planeCount == 3 ? hlq_objer_Image_getSize(width, height, format, 7) : 0;
        const int64_t bytes0 = rows0 * layout->pitch[0];
        const int64_t bytes1 = planeCount >= 2 ? rows1 * layout->pitch[1] : 0;
        const int64_t bytes2 = planeCount == 3 ? rows2 * layout->pitch[2] : 0;
        // Example: YUV420 planar 6x4 with pitches 8, 4, 4 gives 32+8+8 = 48 bytes, plane1 at 32
        // and plane2 at 40; totalSize is 36, so the block is 48.
        const int64_t bytes = bytes0 + bytes1 + bytes2;
        if (bytes > INT32_MAX) return HALCYX_RESULT_BAD_PARAMETER;
        // Zero bytes (zero pitches or rows) leave the record without a block.
        if (bytes > 0) {
            // Never smaller than the format's total: a later re-initialisation
            // at the same total size reuses this block.
            const int64_t total = totalSize(width, height, format);
            const int64_t blockSize = bytes > total ? bytes : total;
            image->plane0 = static_cast<uint8_t*>(
                hlq_objer_Heap_malloc(&image->environment->heap, static_cast<uint64_t>(blockSize)));
            if (!image->plane0) return HALCYX_RESULT_NO_MEMORY;
            if (planeCount >= 2) image->plane1 = image->plane0 + bytes0;
            if (planeCount == 3) image->plane2 = image->plane1 + bytes1;
        }
    }
    // Pitches come from the layout whether the planes are borrowed or allocated; entries of unused
    // planes become 0.
    image->pitch0 = layout->pitch[0];
    image->pitch1 = planeCount >= 2 ? layout->pitch[1] : 0;
    image->pitch2 = planeCount == 3 ? layout->pitch[2] : 0;
    image->width = width;
    image->height = height;
    image->format = format;
    return HALCYX_RESULT_OK;
}

int32_t hlq_objer_Image_copy(hlq_objer_Image* destination, const hlq_objer_Image* source) {
    if (!destination || !source || destination == source) return HALCYX_RESULT_BAD_PARAMETER;
    const int32_t full[4] = {0, 0, source->width, source->height};
    // Only a size mismatch reallocates. When sizes match the format is left alone, so a different
    // format then fails in partialCopy. A borrowed destination cannot be resized.
    if (destination->width != source->width || destination->height != source->height) {
        if (destination->external) return HALCYX_RESULT_BAD_PARAMETER;
        const int32_t r = hlq_objer_Image_init(destination, source->width, source->height, nullptr, source->format);
        if (r != HALCYX_RESULT_OK) return r;
    }
    return hlq_objer_Image_partialCopy(destination, source, 0, 0, full);
}

int32_t hlq_objer_Image_partialCopy(hlq_objer_Image* d, const hlq_objer_Image* s, int32_t x, int32_t y,
                                    const int32_t rectangle[4]) {
    if (!d || !s || !rectangle || d == s) return HALCYX_RESULT_BAD_PARAMETER;
    // Widened to 64 bits so that x + (r - l) and y + (b - t) cannot overflow.
    const int64_t l = rectangle[0], t = rectangle[1], r = rectangle[2], b = rectangle[3];
    if (r < l || b < t || l < 0 || t < 0 || r > s->width || b > s->height || x < 0 || y < 0 || x + (r - l) > d->width ||
        y + (b - t) > d->height || d->format != s->format) {
        return HALCYX_RESULT_BAD_PARAMETER;
    }
    // An empty rectangle succeeds before the plane pointers are checked.
    if (l == r || t == b) return HALCYX_RESULT_OK;
    const int32_t f = s->format;
    const int64_t w = r - l;
    const int64_t h = b - t;
    const bool planar = isPlanar(f);
    const bool semi = isSemiplanar(f);
    if (!s->plane0 || !d->plane0 || ((planar || semi) && (!s->plane1 || !d->plane1)) ||
        (planar && (!s->plane2 || !d->plane2))) {
        return HALCYX_RESULT_BAD_PARAMETER;
    }

    // One-plane formats with whole bytes per pixel copy bpp*w bytes per row from byte bpp*l. The
    // other formats fall to the layout branches below, and a format matching none of them returns
    // UNSUPPORTED.
    int bpp = 0;
    if (f == 56 || inRange(f, 36, 39))
        bpp = 1;
    else if (f == 0 || inRange(f, 40, 43) || inRange(f, 48, 55))
        bpp = 2;
    else if (f == 1 || f == 2 || inRange(f, 29, 34))
        bpp = 3;
    else if (inRange(f, 3, 14) || f == 57)
        bpp = 4;
    if (bpp) {
        copyRows(d->plane0, d->pitch0, bpp * x, y, s->plane0, s->pitch0, bpp * l, t, bpp * w, h);
        return HALCYX_RESULT_OK;
    }
    // 4:4:4 planar: one byte per pixel in every plane, at the same coordinates.
    if (f == 35) {
        copyRows(d->plane0, d->pitch0, x, y, s->plane0, s->pitch0, l, t, w, h);
        copyRows(d->plane1, d->pitch1, x, y, s->plane1, s->pitch1, l, t, w, h);
        copyRows(d->plane2, d->pitch2, x, y, s->plane2, s->pitch2, l, t, w, h);
        return HALCYX_RESULT_OK;
    }
    // Two pixels share four bytes, so x and l must be even; the width rounds up to whole pairs,
    // e.g. l=4 and w=5 copy 12 bytes from byte 8.
    if (inRange(f, 15, 22)) {
        if ((x & 1) || (l & 1)) return HALCYX_RESULT_BAD_PARAMETER;
        copyRows(d->plane0, d->pitch0, 4 * (x >> 1), y, s->plane0, s->pitch0, 4 * (l >> 1), t, 4 * ((w + 1) >> 1), h);
        return HALCYX_RESULT_OK;
    }
    // 4:2:2 planar: chroma planes have half the width and full height.
    if (f == 23) {
        if ((x & 1) || (l & 1)) return HALCYX_RESULT_BAD_PARAMETER;
        copyRows(d->plane0, d->pitch0, x, y, s->plane0, s->pitch0, l, t, w, h);
        copyRows(d->plane1, d->pitch1, x >> 1, y, s->plane1, s->pitch1, l >> 1, t, (w + 1) >> 1, h);
        copyRows(d->plane2, d->pitch2, x >> 1, y, s->plane2, s->pitch2, l >> 1, t, (w + 1) >> 1, h);
        return HALCYX_RESULT_OK;
    }
    // The interleaved chroma row has one byte pair per two pixels at the same byte offset as luma;
    // the width rounds up to even.
    if (f == 24 || f == 27) {
        if ((x & 1) || (l & 1)) return HALCYX_RESULT_BAD_PARAMETER;
        copyRows(d->plane0, d->pitch0, x, y, s->plane0, s->pitch0, l, t, w, h);
        copyRows(d->plane1, d->pitch1, x, y, s->plane1, s->pitch1, l, t, (w + 1) & ~1LL, h);
        return HALCYX_RESULT_OK;
    }
    // All four coordinates must be even; chroma is halved both ways, e.g. h=3 copies 2 chroma
    // rows.
    if (f == 25) {
        if ((x & 1) || (y & 1) || (l & 1) || (t & 1)) return HALCYX_RESULT_BAD_PARAMETER;
        copyRows(d->plane0, d->pitch0, x, y, s->plane0, s->pitch0, l, t, w, h);
        const int64_t cw = (w + 1) >> 1;
        const int64_t ch = (h + 1) >> 1;
        copyRows(d->plane1, d->pitch1, x >> 1, y >> 1, s->plane1, s->pitch1, l >> 1, t >> 1, cw, ch);
        copyRows(d->plane2, d->pitch2, x >> 1, y >> 1, s->plane2, s->pitch2, l >> 1, t >> 1, cw, ch);
        return HALCYX_RESULT_OK;
    }
    // Luma and chroma both copy the width rounded up to even; chroma rows are halved.
    if (f == 26 || f == 28) {
        if ((x & 1) || (y & 1) || (l & 1) || (t & 1)) return HALCYX_RESULT_BAD_PARAMETER;
        const int64_t bytes = (w + 1) & ~1LL;
        copyRows(d->plane0, d->pitch0, x, y, s->plane0, s->pitch0, l, t, bytes, h);
        copyRows(d->plane1, d->pitch1, x, y >> 1, s->plane1, s->pitch1, l, t >> 1, bytes, (h + 1) >> 1);
        return HALCYX_RESULT_OK;
    }
    // Four pixels take five bytes, so x and l must be multiples of 4 and y and t even. The byte
    // offset is x + x/4, e.g. l=8 starts at byte 10, and w=6 copies 5*2 = 10 bytes.
    if (inRange(f, 44, 47)) {
        if ((x & 3) || (l & 3) || (y & 1) || (t & 1)) return HALCYX_RESULT_BAD_PARAMETER;
        copyRows(d->plane0, d->pitch0, x + x / 4, y, s->plane0, s->pitch0, l + l / 4, t, 5 * ((w + 3) >> 2), h);
        return HALCYX_RESULT_OK;
    }
    return HALCYX_RESULT_UNSUPPORTED;
}

// Needs a valid record of four-byte cells; the format is not checked. Sets width cells per row
// through memcpy and leaves pitch padding untouched; a 0-size image returns at once.
int32_t hlq_objer_ImageInt32_clear(hlq_objer_Image* image, int32_t value) {
    for (int32_t row = 0; row < image->height; ++row) {
        uint8_t* p = image->plane0 + static_cast<int64_t>(row) * image->pitch0;
        for (int32_t col = 0; col < image->width; ++col) {
            hlq_objer_custom_memcpy(p + 4 * static_cast<int64_t>(col), &value, 4);
        }
    }
    return HALCYX_RESULT_OK;
}

int32_t hlq_objer_Image_isRgb(int32_t f) { return inRange(f, 0, 2); }
int32_t hlq_objer_Image_isUint8888(int32_t f) { return inRange(f, 3, 14); }
int32_t hlq_objer_Image_isYuv422Interleaved(int32_t f) { return inRange(f, 15, 22); }
// Includes interleaved, planar and YUV semi-planar 4:2:2 (15 to 24), but not the YVU format 27.
int32_t hlq_objer_Image_isYuv422(int32_t f) { return inRange(f, 15, 24); }
int32_t hlq_objer_Image_isYvu422(int32_t f) { return f == 27; }
int32_t hlq_objer_Image_isYuv420(int32_t f) { return f == 25 || f == 26; }
int32_t hlq_objer_Image_isYvu420(int32_t f) { return f == 28; }
int32_t hlq_objer_Image_isYuv444Interleaved(int32_t f) { return inRange(f, 29, 34); }
int32_t hlq_objer_Image_isYuv444(int32_t f) { return inRange(f, 29, 35); }
int32_t hlq_objer_Image_isYuv(int32_t f) { return inRange(f, 15, 35); }
int32_t hlq_objer_Image_isYuvPlanar(int32_t f) { return isPlanar(f); }
// YUV order only (24, 26); the YVU semi-planar formats are matched by isYvuSemiplanar.
int32_t hlq_objer_Image_isYuvSemiplanar(int32_t f) { return f == 24 || f == 26; }
int32_t hlq_objer_Image_isYvuSemiplanar(int32_t f) { return f == 27 || f == 28; }
int32_t hlq_objer_Image_isBayer8(int32_t f) { return inRange(f, 36, 39); }
int32_t hlq_objer_Image_isBayer10Unpacked(int32_t f) { return inRange(f, 40, 43); }
int32_t hlq_objer_Image_isBayer10M8L2Packed(int32_t f) { return inRange(f, 44, 47); }
int32_t hlq_objer_Image_isBayer12Unpacked(int32_t f) { return inRange(f, 48, 51); }
int32_t hlq_objer_Image_isBayer16(int32_t f) { return inRange(f, 52, 55); }
// Every format here has two bytes per sample: 10-bit and 12-bit unpacked, and 16-bit.
int32_t hlq_objer_Image_isBayerUnpacked(int32_t f) { return inRange(f, 40, 43) || inRange(f, 48, 55); }

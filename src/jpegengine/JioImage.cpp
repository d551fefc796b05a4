/*
 * Maps the engine's format names to numbers and back, sorts a pixel count into a display mode,
 * computes per-plane byte sizes and manages hlq_jio_Image records. hlq_jio_Image_init does most of
 * the work: it checks the size against 32-bit limits, frees the old heap block or keeps it for
 * reuse, then either takes the caller's planes or allocates one block and places the chroma planes
 * inside it at offsets from hlq_jio_Image_getSize. hlq_jio_IF_initImage and hlq_jio_Image_copy
 * both go through it, so a record must first pass through hlq_jio_construct_Image to get null
 * planes and an environment for the heap.
 */
#include "JioImage.h"

// The row index is the format number, so the row order must match the enum in JioImage.h;
// hlq_jio_IF_getImageFormat searches these names and hlq_jio_IF_getImageFormatStr returns one row.
const char hlq_jio_a_format_str[HLQ_JIO_FMT_COUNT][32] = {
    "RGB565",
    "RGB888",
    "BGR888",
    "BGRA8888",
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
};

namespace {

// Pixel counts in descending order; the index is the display mode that hlq_jio_IF_getDisplayMode
// returns and hlq_jio_IF_getPixelSize takes.
const int32_t kResolutions[23] = {
    33177600, 12000000, 10077696, 7990272, 7680000, 5038848, 3981312, 3145728, 2073600, 1920000, 1470000, 1310720,
    1228800,  1049088,  995328,   921600,  786432,  480000,  307200,  76800,   57600,   25344,   12288,
};

inline bool inRange(int32_t f, int32_t lo, int32_t hi) { return f >= lo && f <= hi; }
// Planar formats 12, 14 and 24 have three planes; semi-planar 13, 15, 16 and 17 have two; every
// other number is one packed plane.
inline bool isPlanar(int32_t f) { return f == 12 || f == 14 || f == 24; }
inline bool isSemiplanar(int32_t f) { return inRange(f, 13, 17) && f != 14; }

// Formats 4 to 17 share chroma between horizontal pairs, so the width rounds up to even (5 becomes
// 6); only the 4:2:0 formats 14, 15 and 17 also round the height.
int32_t paddedWidthOf(int32_t w, int32_t f) { return inRange(f, 4, 17) ? ((w + 1) & ~1) : w; }
int32_t paddedHeightOf(int32_t h, int32_t f) { return (f == 14 || f == 15 || f == 17) ? ((h + 1) & ~1) : h; }

}  // namespace

// Linear search over the 49 names by exact string match; a null name or no match gives
// HLQ_JIO_FMT_NONE (255), which hlq_jio_Image_getSize turns into size 0.
int32_t hlq_jio_IF_getImageFormat(const char* name) {
    if (!name) return HLQ_JIO_FMT_NONE;
    for (int32_t i = 0; i < HLQ_JIO_FMT_COUNT; ++i) {
        if (hlq_jio_custom_strcmp(name, hlq_jio_a_format_str[i]) == 0) return i;
    }
    return HLQ_JIO_FMT_NONE;
}

const char* hlq_jio_IF_getImageFormatStr(int32_t number) {
    return (number >= 0 && number < HLQ_JIO_FMT_COUNT) ? hlq_jio_a_format_str[number] : nullptr;
}

// The product is taken in 64 bits so large dimensions cannot overflow. A count above the first
// entry gives 24 and an exact match gives 0; otherwise the first entry not larger than the count
// wins: 1920 x 1080 = 2073600 gives 8, 640 x 480 = 307200 gives 18, and anything below the last
// entry gives 23.
int32_t hlq_jio_IF_getDisplayMode(int32_t width, int32_t height) {
    const int64_t p = static_cast<int64_t>(width) * height;
    if (p > kResolutions[0]) return 24;
    if (p == kResolutions[0]) return 0;
    for (int32_t i = 1; i < 23; ++i) {
        if (kResolutions[i] <= p) return i;
    }
    return 23;
}

// Reverse lookup for modes 0 to 22; modes 23 and 24 from hlq_jio_IF_getDisplayMode, like any other
// value, give 0.
int32_t hlq_jio_IF_getPixelSize(int32_t mode) { return (mode >= 0 && mode <= 22) ? kResolutions[mode] : 0; }

// Builds the planes argument that hlq_jio_Image_init expects for the format: an array of three, an
// array of two, or the pointer itself. Because that argument is never null here, the record always
// ends up external and points at the descriptor's memory.
int32_t hlq_jio_IF_initImage(hlq_jio_Image* image, const halcyx_ImageDesc* descriptor, int32_t format) {
    if (!image || !descriptor || !descriptor->plane0) return HALCYX_RESULT_BAD_PARAMETER;
    if (isPlanar(format)) {
        void* planes[3] = {descriptor->plane0, descriptor->plane1, descriptor->plane2};
        return hlq_jio_Image_init(image, descriptor->width, descriptor->height, planes, format);
    }
    if (isSemiplanar(format)) {
        void* planes[2] = {descriptor->plane0, descriptor->plane1};
        return hlq_jio_Image_init(image, descriptor->width, descriptor->height, planes, format);
    }
    return hlq_jio_Image_init(image, descriptor->width, descriptor->height, descriptor->plane0, format);
}

// Copies only the planes the format uses; for packed formats the descriptor's plane1 and plane2
// keep their old values, and for semi-planar formats plane2 does.
int32_t hlq_jio_IF_initImageData(halcyx_ImageDesc* descriptor, const hlq_jio_Image* image) {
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

// Plane argument 0 is the whole image, 1 Y, 2 U, 3 V and 4 the interleaved chroma; an unknown name
// becomes 255 and so size 0.
int64_t hlq_jio_IF_getImageSize(int32_t w, int32_t h, const char* name) {
    return hlq_jio_Image_getSize(w, h, hlq_jio_IF_getImageFormat(name), 0);
}
int64_t hlq_jio_IF_getImageSizeY(int32_t w, int32_t h, const char* name) {
    return hlq_jio_Image_getSize(w, h, hlq_jio_IF_getImageFormat(name), 1);
}
int64_t hlq_jio_IF_getImageSizeU(int32_t w, int32_t h, const char* name) {
    return hlq_jio_Image_getSize(w, h, hlq_jio_IF_getImageFormat(name), 2);
}
int64_t hlq_jio_IF_getImageSizeV(int32_t w, int32_t h, const char* name) {
    return hlq_jio_Image_getSize(w, h, hlq_jio_IF_getImageFormat(name), 3);
}
int64_t hlq_jio_IF_getImageSizeUV(int32_t w, int32_t h, const char* name) {
    return hlq_jio_Image_getSize(w, h, hlq_jio_IF_getImageFormat(name), 4);
}

// Plain assignment of the whole table; if either pointer is null it returns BAD_PARAMETER and
// leaves the destination untouched.
int32_t hlq_jio_IF_setCallback(halcyx_JpegIoCallbacks* destination, const halcyx_JpegIoCallbacks* source) {
    if (!destination || !source) return HALCYX_RESULT_BAD_PARAMETER;
    *destination = *source;
    return HALCYX_RESULT_OK;
}

// Leaves an empty record with no planes and external 0, so the first hlq_jio_Image_init has
// nothing to free; environment supplies the heap for later allocations.
int32_t hlq_jio_construct_Image(hlq_jio_Image* image, hlq_jio_Environment* environment) {
    image->width = 0;
    image->height = 0;
    image->paddedWidth = 0;
    image->paddedHeight = 0;
    image->format = HLQ_JIO_FMT_NONE;
    image->external = 0;
    image->plane0 = nullptr;
    image->plane1 = nullptr;
    image->plane2 = nullptr;
    image->environment = environment;
    return HALCYX_RESULT_OK;
}

// Sizes are in bytes and 64 bits wide, so callers can compare them with INT32_MAX before
// narrowing. A plane the format does not have is 0, and so is any format number not handled below,
// such as 29 to 44, 47 and 48.
int64_t hlq_jio_Image_getSize(int32_t width, int32_t height, int32_t f, int32_t plane) {
    const int64_t w = width;
    const int64_t h = height;
    // Width and height rounded up to even for the subsampled formats: 5 gives 6 and 6 stays 6.
    const int64_t w2 = (w + 1) & ~static_cast<int64_t>(1);
    const int64_t h2 = (h + 1) & ~static_cast<int64_t>(1);
    if (plane < 0 || plane > 4) return 0;
    if (f == 0) return plane == 0 ? w * h * 2 : 0;
    if (f == 1 || f == 2) return plane == 0 ? w * h * 3 : 0;
    if (f == 3 || f == 46) return plane == 0 ? w * h * 4 : 0;
    // Interleaved 4:2:2 stores two bytes per pixel over the even width: 5 x 3 gives 6 x 3 x 2 =
    // 36.
    if (inRange(f, 4, 11)) return plane == 0 ? w2 * h * 2 : 0;
    if (f == 12) {
        // 4:2:2 planar, for 5 x 2: Y is 6 x 2 = 12, U and V are 6 each, and the whole is 24, twice
        // the Y plane.
        const int64_t sizes[5] = {w2 * h * 2, w2 * h, (w2 * h) / 2, (w2 * h) / 2, 0};
        return sizes[plane];
    }
    if (f == 13 || f == 16) {
        const int64_t sizes[5] = {w2 * h * 2, w2 * h, 0, 0, w2 * h};
        return sizes[plane];
    }
    // 4:2:0 rounds both dimensions, for 5 x 3: Y is 6 x 4 = 24, U and V are 6 each, and the whole
    // is 36.
    if (f == 14) {
        const int64_t sizes[5] = {w2 * h2 + (w2 * h2) / 2, w2 * h2, (w2 * h2) / 4, (w2 * h2) / 4, 0};
        return sizes[plane];
    }
    // Semi-planar 4:2:0 keeps U and V together in plane 4, half the Y size, so planes 2 and 3 are
    // 0.
    if (f == 15 || f == 17) {
        const int64_t sizes[5] = {w2 * h2 + (w2 * h2) / 2, w2 * h2, 0, 0, (w2 * h2) / 2};
        return sizes[plane];
    }
    if (inRange(f, 18, 23)) return plane == 0 ? w * h * 3 : 0;
    if (f == 24) {
        const int64_t sizes[5] = {w * h * 3, w * h, w * h, w * h, 0};
        return sizes[plane];
    }
    // Bayer8 and UINT8 take one byte per pixel; INT32 (46) is counted above with BGRA8888 at four.
    if (inRange(f, 25, 28) || f == 45) return plane == 0 ? w * h : 0;
    return 0;
}

// The steps run in order: validate, release old storage that cannot be kept, attach or allocate,
// and only then record padding, format and size, so a NO_MEMORY return leaves the previous
// dimensions and format in the record.
int32_t hlq_jio_Image_init(hlq_jio_Image* image, int32_t width, int32_t height, void* planes, int32_t format) {
    if (width < 0 || height < 0) return HALCYX_RESULT_BAD_PARAMETER;
    const int64_t size = hlq_jio_Image_getSize(width, height, format, 0);
    // A size that does not fit the engine's 32-bit arithmetic is refused rather
    // than wrapped into a small block.
    if (size > INT32_MAX || hlq_jio_Image_getSize(width, 2, format, 0) > INT32_MAX) {
        return HALCYX_RESULT_BAD_PARAMETER;
    }
    // Caller planes are never freed here, only dropped from the record.
    if (image->external) {
        image->plane0 = image->plane1 = image->plane2 = nullptr;
        image->external = 0;
    } else if (image->plane0 &&
               (planes || hlq_jio_Image_getSize(image->width, image->height, image->format, 0) != size)) {
        // Caller planes replace a block of ours whatever its size, so it is
        // never lost in the heap.
        hlq_jio_Heap_free(&image->environment->heap, image->plane0);
        image->plane0 = image->plane1 = image->plane2 = nullptr;
    }
    if (planes) {
        if (isPlanar(format)) {
            void** p = static_cast<void**>(planes);
            image->plane0 = static_cast<uint8_t*>(p[0]);
            image->plane1 = static_cast<uint8_t*>(p[1]);
            image->plane2 = static_cast<uint8_t*>(p[2]);
        } else if (isSemiplanar(format)) {
            void** p = static_cast<void**>(planes);
            image->plane0 = static_cast<uint8_t*>(p[0]);
            image->plane1 = static_cast<uint8_t*>(p[1]);
            image->plane2 = nullptr;
        } else {
            image->plane0 = static_cast<uint8_t*>(planes);
            image->plane1 = image->plane2 = nullptr;
        }
        image->external = 1;
    } else {
        // A block of the same size survives the branch above and is reused here. Size 0 allocates
        // nothing, so init(0, 0, null, 255) leaves the record empty.
        if (size != 0 && !image->plane0) {
            image->plane0 =
                static_cast<uint8_t*>(hlq_jio_Heap_malloc(&image->environment->heap, static_cast<uint64_t>(size)));
            if (!image->plane0) return HALCYX_RESULT_NO_MEMORY;
        }
        image->plane1 = image->plane2 = nullptr;
        // Chroma planes are offsets into the single block. For 4:2:0 planar 4 x 2, Y takes 8
        // bytes, U starts at 8 and V at 8 + 2 = 10, 12 bytes in all.
        if (image->plane0 && (isPlanar(format) || isSemiplanar(format))) {
            image->plane1 = image->plane0 + hlq_jio_Image_getSize(width, height, format, 1);
            if (isPlanar(format)) {
                image->plane2 = image->plane1 + hlq_jio_Image_getSize(width, height, format, 2);
            }
        }
    }
    // The padded sizes follow the new format; the converters use paddedWidth as the row stride of
    // these planes.
    image->paddedWidth = paddedWidthOf(width, format);
    image->paddedHeight = paddedHeightOf(height, format);
    image->format = format;
    image->width = width;
    image->height = height;
    return HALCYX_RESULT_OK;
}

// Copying an image onto itself is refused. An empty destination is first allocated in the source's
// shape; if the source's size is 0 no block is allocated and NO_MEMORY is returned.
int32_t hlq_jio_Image_copy(hlq_jio_Image* d, const hlq_jio_Image* s) {
    if (!d || !s || d == s) return HALCYX_RESULT_BAD_PARAMETER;
    if (!d->plane0) {
        const int32_t r = hlq_jio_Image_init(d, s->width, s->height, nullptr, s->format);
        if (r != HALCYX_RESULT_OK) return r;
        if (!d->plane0) return HALCYX_RESULT_NO_MEMORY;
    }
    // The destination must hold every byte taken from the source.
    auto fits = [d, s](int32_t plane) {
        return hlq_jio_Image_getSize(d->width, d->height, d->format, plane) >=
               hlq_jio_Image_getSize(s->width, s->height, s->format, plane);
    };
    // A null source plane is skipped, and the destination plane keeps its bytes.
    auto copy = [](uint8_t* to, const uint8_t* from, int64_t n) {
        if (n > 0 && from) hlq_jio_custom_memcpy(to, from, static_cast<int32_t>(n));
    };
    // The branch follows the destination's format. Each plane size is computed from each image's
    // own format, so images of different formats pass when the sizes fit. Planar copies Y, U and
    // V, semi-planar copies Y and the interleaved chroma, and other formats copy the whole plane.
    if (isPlanar(d->format)) {
        if (!d->plane1 || !d->plane2) return HALCYX_RESULT_NO_MEMORY;
        if (!fits(1) || !fits(2) || !fits(3)) return HALCYX_RESULT_BAD_PARAMETER;
        copy(d->plane0, s->plane0, hlq_jio_Image_getSize(s->width, s->height, s->format, 1));
        copy(d->plane1, s->plane1, hlq_jio_Image_getSize(s->width, s->height, s->format, 2));
        copy(d->plane2, s->plane2, hlq_jio_Image_getSize(s->width, s->height, s->format, 3));
    } else if (isSemiplanar(d->format)) {
        if (!d->plane1) return HALCYX_RESULT_NO_MEMORY;
        if (!fits(1) || !fits(4)) return HALCYX_RESULT_BAD_PARAMETER;
        copy(d->plane0, s->plane0, hlq_jio_Image_getSize(s->width, s->height, s->format, 1));
        copy(d->plane1, s->plane1, hlq_jio_Image_getSize(s->width, s->height, s->format, 4));
    } else {
        if (!fits(0)) return HALCYX_RESULT_BAD_PARAMETER;
        copy(d->plane0, s->plane0, hlq_jio_Image_getSize(s->width, s->height, s->format, 0));
    }
    return HALCYX_RESULT_OK;
}

int32_t hlq_jio_Image_isRgb(int32_t) { return 1; }
int32_t hlq_jio_Image_isYuv422Interleaved(int32_t f) { return inRange(f, 4, 11); }
int32_t hlq_jio_Image_isYuv444Interleaved(int32_t f) { return inRange(f, 18, 23); }
int32_t hlq_jio_Image_isYvu422(int32_t f) { return f == 16; }
int32_t hlq_jio_Image_isYuv420(int32_t f) { return f == 14 || f == 15; }
int32_t hlq_jio_Image_isYvu420(int32_t f) { return f == 17; }
int32_t hlq_jio_Image_isYuvPlanar(int32_t f) { return isPlanar(f); }
// Only the UV-order semi-planar formats 13 and 15; the VU-order formats 16 and 17 belong to
// hlq_jio_Image_isYvuSemiplanar.
int32_t hlq_jio_Image_isYuvSemiplanar(int32_t f) { return f == 13 || f == 15; }
int32_t hlq_jio_Image_isYvuSemiplanar(int32_t f) { return f == 16 || f == 17; }
int32_t hlq_jio_Image_isBayer8(int32_t f) { return inRange(f, 25, 28); }
int32_t hlq_jio_Image_isYuv444(int32_t f) { return inRange(f, 18, 24); }
// The range 4 to 13 covers the interleaved, planar and UV semi-planar 4:2:2 formats but not the VU
// one, 16.
int32_t hlq_jio_Image_isYuv422(int32_t f) { return inRange(f, 4, 13); }
// Every YUV or YVU layout from 4 to 24, including 16 and 17.
int32_t hlq_jio_Image_isYuv(int32_t f) { return inRange(f, 4, 24); }

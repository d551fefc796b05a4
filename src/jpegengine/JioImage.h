// The jpeg engine's image record: width, height, a format number of the
// engine's own table of 49 names and up to three planes, lent by the caller
// or allocated from the work-buffer heap. Also the format predicates, the
// plane-size arithmetic, the conversion between the public halcyx_ImageDesc
// and the record, and the copy of the caller's file-callback table. The object
// eraser has its own build of this layer with a larger table; numbers never
// cross between the two, names do.
#ifndef JPEGENGINE_JIO_IMAGE_H
#define JPEGENGINE_JIO_IMAGE_H

#include <stdint.h>

#include "JioHeap.h"
#include "halcyx_Common.h"
#include "halcyx_JpegIoCallbacks.h"

// Format numbers of the engine's table (index in hlq_jio_a_format_str).
enum : int32_t {
    HLQ_JIO_FMT_RGB565 = 0,
    HLQ_JIO_FMT_RGB888 = 1,
    HLQ_JIO_FMT_BGR888 = 2,
    HLQ_JIO_FMT_BGRA8888 = 3,
    HLQ_JIO_FMT_YUV422_YUYV = 4,
    HLQ_JIO_FMT_YUV422_UVYY = 11,
    HLQ_JIO_FMT_YUV422_PLANAR = 12,
    HLQ_JIO_FMT_YUV422_SEMIPLANAR = 13,
    HLQ_JIO_FMT_YUV420_PLANAR = 14,
    HLQ_JIO_FMT_YUV420_SEMIPLANAR = 15,
    HLQ_JIO_FMT_YVU422_SEMIPLANAR = 16,
    HLQ_JIO_FMT_YVU420_SEMIPLANAR = 17,
    HLQ_JIO_FMT_YUV444_YUV = 18,
    HLQ_JIO_FMT_YUV444_VUY = 23,
    HLQ_JIO_FMT_YUV444_PLANAR = 24,
    HLQ_JIO_FMT_BAYER8_RGGB = 25,
    HLQ_JIO_FMT_BAYER8_BGGR = 28,
    HLQ_JIO_FMT_UINT8 = 45,
    HLQ_JIO_FMT_INT32 = 46,
    HLQ_JIO_FMT_HSV = 47,
    HLQ_JIO_FMT_LAB = 48,
    HLQ_JIO_FMT_COUNT = 49,
    HLQ_JIO_FMT_NONE = 255,
};

struct hlq_jio_Image {
    int32_t width;
    int32_t height;
    int32_t paddedWidth;   // width rounded up to even for formats 4 to 17
    int32_t paddedHeight;  // height rounded up to even for formats 14, 15, 17
    int32_t format;        // HLQ_JIO_FMT_NONE: empty record
    int32_t external;      // 1: the planes belong to the caller; 0: plane0 is our heap block
    uint8_t* plane0;
    uint8_t* plane1;
    uint8_t* plane2;
    hlq_jio_Environment* environment;
};
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(hlq_jio_Image) == 40, "image record of the 32-bit target");
#endif

// NUL-padded names in 32-byte slots; the index is the format number.
extern const char hlq_jio_a_format_str[HLQ_JIO_FMT_COUNT][32];

int32_t hlq_jio_IF_getImageFormat(const char* name);       // 255 when unknown
const char* hlq_jio_IF_getImageFormatStr(int32_t number);  // null outside 0..48
int32_t hlq_jio_IF_getDisplayMode(int32_t width, int32_t height);
int32_t hlq_jio_IF_getPixelSize(int32_t mode);
int32_t hlq_jio_IF_initImage(hlq_jio_Image* image, const halcyx_ImageDesc* descriptor, int32_t format);
int32_t hlq_jio_IF_initImageData(halcyx_ImageDesc* descriptor, const hlq_jio_Image* image);
// Plane sizes 0 (whole), 1 (Y), 2 (U), 3 (V), 4 (interleaved chroma) of a named
// format; 0 for an unknown name. Computed in 64 bits so that they never wrap.
int64_t hlq_jio_IF_getImageSize(int32_t width, int32_t height, const char* name);
int64_t hlq_jio_IF_getImageSizeY(int32_t width, int32_t height, const char* name);
int64_t hlq_jio_IF_getImageSizeU(int32_t width, int32_t height, const char* name);
int64_t hlq_jio_IF_getImageSizeV(int32_t width, int32_t height, const char* name);
int64_t hlq_jio_IF_getImageSizeUV(int32_t width, int32_t height, const char* name);
// Copies the caller's whole callback table (58 words).
int32_t hlq_jio_IF_setCallback(halcyx_JpegIoCallbacks* destination, const halcyx_JpegIoCallbacks* source);

int32_t hlq_jio_construct_Image(hlq_jio_Image* image, hlq_jio_Environment* environment);
// (Re)defines the record. planes: null to allocate one block from the heap;
// the pixel pointer itself for packed formats; an array of two (semi-planar)
// or three (planar) plane pointers. Image_init(image, 0, 0, null, 255)
// releases the record.
int32_t hlq_jio_Image_init(hlq_jio_Image* image, int32_t width, int32_t height, void* planes, int32_t format);
int64_t hlq_jio_Image_getSize(int32_t width, int32_t height, int32_t format, int32_t plane);
int32_t hlq_jio_Image_copy(hlq_jio_Image* destination, const hlq_jio_Image* source);

int32_t hlq_jio_Image_isRgb(int32_t format);
int32_t hlq_jio_Image_isYuv422Interleaved(int32_t format);
int32_t hlq_jio_Image_isYuv444Interleaved(int32_t format);
int32_t hlq_jio_Image_isYvu422(int32_t format);
int32_t hlq_jio_Image_isYuv420(int32_t format);
int32_t hlq_jio_Image_isYvu420(int32_t format);
int32_t hlq_jio_Image_isYuvPlanar(int32_t format);
int32_t hlq_jio_Image_isYuvSemiplanar(int32_t format);
int32_t hlq_jio_Image_isYvuSemiplanar(int32_t format);
int32_t hlq_jio_Image_isBayer8(int32_t format);
int32_t hlq_jio_Image_isYuv444(int32_t format);
int32_t hlq_jio_Image_isYuv422(int32_t format);
int32_t hlq_jio_Image_isYuv(int32_t format);

#endif

// The object eraser's image record: a pixel format by number and up to three
// planes, either borrowed from the caller or owned as one block of the
// eraser's work-buffer heap. Every image the eraser touches (the caller's
// frames, the output, masks, block maps, luminance pyramids) is one of these.
// Also the eraser's table of format names and the helpers that turn a public
// halcyx_ImageDesc into a record.
#ifndef OBJECTERASER_OBJER_IMAGE_H
#define OBJECTERASER_OBJER_IMAGE_H

#include <stdint.h>

#include "ObjerHeap.h"
#include "halcyx_Common.h"

// Format numbers of the eraser's build (index in hlq_objer_a_format_str).
enum : int32_t {
    HLQ_OBJER_FMT_RGB565 = 0,
    HLQ_OBJER_FMT_RGB888 = 1,
    HLQ_OBJER_FMT_BGR888 = 2,
    HLQ_OBJER_FMT_BGRA8888 = 3,
    HLQ_OBJER_FMT_ARGB8888 = 14,
    HLQ_OBJER_FMT_YUV422_YUYV = 15,
    HLQ_OBJER_FMT_YUV422_UVYY = 22,
    HLQ_OBJER_FMT_YUV422_PLANAR = 23,
    HLQ_OBJER_FMT_YUV422_SEMIPLANAR = 24,
    HLQ_OBJER_FMT_YUV420_PLANAR = 25,
    HLQ_OBJER_FMT_YUV420_SEMIPLANAR = 26,
    HLQ_OBJER_FMT_YVU422_SEMIPLANAR = 27,
    HLQ_OBJER_FMT_YVU420_SEMIPLANAR = 28,
    HLQ_OBJER_FMT_YUV444_YUV = 29,
    HLQ_OBJER_FMT_YUV444_VUY = 34,
    HLQ_OBJER_FMT_YUV444_PLANAR = 35,
    HLQ_OBJER_FMT_BAYER8_RGGB = 36,
    HLQ_OBJER_FMT_BAYER8_GRBG = 37,
    HLQ_OBJER_FMT_BAYER8_GBRG = 38,
    HLQ_OBJER_FMT_BAYER8_BGGR = 39,
    HLQ_OBJER_FMT_BAYER10_UNPACKED_RGGB = 40,
    HLQ_OBJER_FMT_BAYER10_M8L2PACKED_RGGB = 44,
    HLQ_OBJER_FMT_BAYER12_UNPACKED_RGGB = 48,
    HLQ_OBJER_FMT_BAYER16_RGGB = 52,
    HLQ_OBJER_FMT_UINT8 = 56,
    HLQ_OBJER_FMT_INT32 = 57,
    HLQ_OBJER_FMT_HSV = 58,
    HLQ_OBJER_FMT_LAB = 59,
    HLQ_OBJER_FMT_UINT16 = 60,
    HLQ_OBJER_FMT_RGB161616 = 61,
    HLQ_OBJER_FMT_COUNT = 62,
    HLQ_OBJER_FMT_NONE = 255,
};

struct hlq_objer_Image {
    int32_t width;
    int32_t height;
    int32_t format;    // format number, HLQ_OBJER_FMT_NONE for none
    int32_t external;  // 1: the planes belong to someone else; 0: plane0 is our heap block
    uint8_t* plane0;
    int32_t pitch0;  // bytes from one row to the next
    uint8_t* plane1;
    int32_t pitch1;
    uint8_t* plane2;
    int32_t pitch2;
    hlq_objer_Environment* environment;  // whose heap owned planes come from
};
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(hlq_objer_Image) == 44, "image record of the 32-bit target");
#endif

// Explicit planes and pitches for Image_initWithPitch. Planar formats use all
// three entries, semi-planar formats the first two, others the first; a null
// plane[0] asks for an owned block laid out with the given pitches.
struct hlq_objer_ImageLayout {
    void* plane[3];
    int32_t pitch[3];
};

extern const char* const hlq_objer_a_format_str[HLQ_OBJER_FMT_COUNT];

// Format names and descriptors.
int32_t hlq_objer_IF_getImageFormat(const char* name);       // 255 when unknown
const char* hlq_objer_IF_getImageFormatStr(int32_t number);  // null above 61
int32_t hlq_objer_IF_getDisplayMode(int32_t width, int32_t height);
int32_t hlq_objer_IF_getPixelSize(int32_t mode);
int32_t hlq_objer_IF_initImage(hlq_objer_Image* image, const halcyx_ImageDesc* descriptor, int32_t format);
int32_t hlq_objer_IF_initImageData(halcyx_ImageDesc* descriptor, const hlq_objer_Image* image);
// Sizes for a named format; computed in 64 bits so that huge sizes never wrap.
int64_t hlq_objer_IF_getImageSize(int32_t width, int32_t height, const char* name);
int64_t hlq_objer_IF_getImageSizeY(int32_t width, int32_t height, const char* name);
int64_t hlq_objer_IF_getImageSizeU(int32_t width, int32_t height, const char* name);
int64_t hlq_objer_IF_getImageSizeV(int32_t width, int32_t height, const char* name);
int64_t hlq_objer_IF_getImageSizeUV(int32_t width, int32_t height, const char* name);

// An empty record (0 x 0, format 255, no planes) bound to the environment.
int32_t hlq_objer_construct_Image(hlq_objer_Image* image, hlq_objer_Environment* environment);

// Byte and row counts by selector: 0 total, 1/3 rows of plane 0, 2 Y bytes,
// 4/6 U/V bytes, 5/7 U/V rows, 8 interleaved chroma bytes, 9 chroma rows.
int64_t hlq_objer_Image_getSize(int32_t width, int32_t height, int32_t format, int32_t selector);

// (Re)defines the record. planes: null to own one heap block; for planar and
// semi-planar formats an array of three or two plane pointers; for one-plane
// formats the pixel pointer itself. Image_init(image, 0, 0, null, 255)
// releases whatever the record held.
int32_t hlq_objer_Image_init(hlq_objer_Image* image, int32_t width, int32_t height, void* planes, int32_t format);
int32_t hlq_objer_Image_initWithPitch(hlq_objer_Image* image, int32_t width, int32_t height,
                                      const hlq_objer_ImageLayout* layout, int32_t format);

int32_t hlq_objer_Image_copy(hlq_objer_Image* destination, const hlq_objer_Image* source);
// rectangle: left, top, right, bottom (right and bottom exclusive); (x, y) is
// where its top-left corner lands in the destination.
int32_t hlq_objer_Image_partialCopy(hlq_objer_Image* destination, const hlq_objer_Image* source, int32_t x, int32_t y,
                                    const int32_t rectangle[4]);
int32_t hlq_objer_ImageInt32_clear(hlq_objer_Image* image, int32_t value);

// Format predicates: 1 or 0.
int32_t hlq_objer_Image_isRgb(int32_t format);
int32_t hlq_objer_Image_isUint8888(int32_t format);
int32_t hlq_objer_Image_isYuv422Interleaved(int32_t format);
int32_t hlq_objer_Image_isYuv422(int32_t format);
int32_t hlq_objer_Image_isYvu422(int32_t format);
int32_t hlq_objer_Image_isYuv420(int32_t format);
int32_t hlq_objer_Image_isYvu420(int32_t format);
int32_t hlq_objer_Image_isYuv444Interleaved(int32_t format);
int32_t hlq_objer_Image_isYuv444(int32_t format);
int32_t hlq_objer_Image_isYuv(int32_t format);
int32_t hlq_objer_Image_isYuvPlanar(int32_t format);
int32_t hlq_objer_Image_isYuvSemiplanar(int32_t format);
int32_t hlq_objer_Image_isYvuSemiplanar(int32_t format);
int32_t hlq_objer_Image_isBayer8(int32_t format);
int32_t hlq_objer_Image_isBayer10Unpacked(int32_t format);
int32_t hlq_objer_Image_isBayer10M8L2Packed(int32_t format);
int32_t hlq_objer_Image_isBayer12Unpacked(int32_t format);
int32_t hlq_objer_Image_isBayer16(int32_t format);
int32_t hlq_objer_Image_isBayerUnpacked(int32_t format);

#endif

// MCU-to-image writers of the jpeg decoder. After the inverse DCT the decoder
// holds one MCU as up to four 8 x 8 sample blocks per component; a writer
// copies it into the caller's image in the image's own format: it upsamples
// chroma to the luma grid (nearest neighbour), converts to RGB for the RGB
// formats or repacks and subsamples chroma for the YUV formats, and clips at
// the image's edges. One family per output layout, each with a general writer
// (any sampling), a fast writer (luma at most 2 x 2 and one chroma block) and a
// clear routine that blanks the part of an MCU cell beyond the picture.
#ifndef JPEGENGINE_JPEG_DEC_IMAGE_FUNC_H
#define JPEGENGINE_JPEG_DEC_IMAGE_FUNC_H

#include <stdint.h>

#include "JioImage.h"

// (image, luma, Cb, Cr: four 64-byte blocks each; rect {left, top, right,
// bottom} in image coordinates; H0, V0, H1, V1, H2, V2; scale 0..3; range: the
// centre of the clamp table, valid for indexes -512..511).
using hlq_jio_JpegDecImageFunc = int32_t (*)(hlq_jio_Image* image, const uint8_t* luma, const uint8_t* cb,
                                             const uint8_t* cr, const int32_t* rect, int32_t h0, int32_t v0, int32_t h1,
                                             int32_t v1, int32_t h2, int32_t v2, int32_t scale, const uint8_t* range);
// (image, rectangle already clipped to the image).
using hlq_jio_JpegDecClearFunc = int32_t (*)(hlq_jio_Image* image, const int32_t* rect);

#define HLQ_JIO_DECLARE_IMAGE_FUNC(Family)                                                                            \
    int32_t hlq_jio_JpegDecImageFunc##Family##_toImageAll(                                                            \
        hlq_jio_Image* image, const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, const int32_t* rect,         \
        int32_t h0, int32_t v0, int32_t h1, int32_t v1, int32_t h2, int32_t v2, int32_t scale, const uint8_t* range); \
    int32_t hlq_jio_JpegDecImageFunc##Family##_toImageFast(                                                           \
        hlq_jio_Image* image, const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, const int32_t* rect,         \
        int32_t h0, int32_t v0, int32_t h1, int32_t v1, int32_t h2, int32_t v2, int32_t scale, const uint8_t* range); \
    int32_t hlq_jio_JpegDecImageFunc##Family##_clearImage(hlq_jio_Image* image, const int32_t* rect);

HLQ_JIO_DECLARE_IMAGE_FUNC(Rgb888)
HLQ_JIO_DECLARE_IMAGE_FUNC(Bgra8888)
HLQ_JIO_DECLARE_IMAGE_FUNC(Rgb565)
HLQ_JIO_DECLARE_IMAGE_FUNC(Yuv444Yuv)
HLQ_JIO_DECLARE_IMAGE_FUNC(Yuv422Interleaved)
HLQ_JIO_DECLARE_IMAGE_FUNC(Yuv422Planar)
HLQ_JIO_DECLARE_IMAGE_FUNC(Yuv422Semiplanar)
HLQ_JIO_DECLARE_IMAGE_FUNC(Yuv420Planar)
HLQ_JIO_DECLARE_IMAGE_FUNC(Yuv420Semiplanar)

#undef HLQ_JIO_DECLARE_IMAGE_FUNC

// The fast writers with whole MCUs and rows of eight pixels through the vector
// kernels; the same bytes as toImageFast.
#define HLQ_JIO_DECLARE_VECTOR_IMAGE_FUNC(Family)                                                             \
    int32_t hlq_jio_JpegDecImageFunc##Family##_toImageFastVector(                                             \
        hlq_jio_Image* image, const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, const int32_t* rect, \
        int32_t h0, int32_t v0, int32_t h1, int32_t v1, int32_t h2, int32_t v2, int32_t scale, const uint8_t* range);

HLQ_JIO_DECLARE_VECTOR_IMAGE_FUNC(Rgb888)
HLQ_JIO_DECLARE_VECTOR_IMAGE_FUNC(Bgra8888)
HLQ_JIO_DECLARE_VECTOR_IMAGE_FUNC(Rgb565)
HLQ_JIO_DECLARE_VECTOR_IMAGE_FUNC(Yuv444Yuv)
HLQ_JIO_DECLARE_VECTOR_IMAGE_FUNC(Yuv422Interleaved)
HLQ_JIO_DECLARE_VECTOR_IMAGE_FUNC(Yuv422Planar)
HLQ_JIO_DECLARE_VECTOR_IMAGE_FUNC(Yuv422Semiplanar)
HLQ_JIO_DECLARE_VECTOR_IMAGE_FUNC(Yuv420Planar)
HLQ_JIO_DECLARE_VECTOR_IMAGE_FUNC(Yuv420Semiplanar)

#undef HLQ_JIO_DECLARE_VECTOR_IMAGE_FUNC

#endif

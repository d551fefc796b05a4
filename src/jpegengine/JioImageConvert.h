// Colour conversions of the jpeg engine's image layer: the converters that
// start from "RGB888" and those of the interleaved 4:2:2 layouts, over the
// engine's image record (rows without gaps, padded widths for the subsampled
// layouts). The decoder and encoder use only the two byte-position helpers;
// the converters are part of the layer's interface. The arithmetic is the
// eraser build's: BT.601 weights in Q15, truncating shifts, clamps to 0..255.
#ifndef JPEGENGINE_JIO_IMAGE_CONVERT_H
#define JPEGENGINE_JIO_IMAGE_CONVERT_H

#include <stdint.h>

#include "JioImage.h"

// Positions of Y0, Y1, U, V in a 4-byte pair of formats 4 to 11: 1, or 0.
int32_t hlq_jio_ImageYuv422Interleaved_getYuvIndex(int32_t* y0, int32_t* y1, int32_t* u, int32_t* v, int32_t format);
// Positions of R, G, B for formats 1 (0, 1, 2) and 2 (2, 1, 0): 0; otherwise
// all 0 and HALCYX_RESULT_UNSUPPORTED.
int32_t hlq_jio_ImageRgb888_getRgbIndex(const hlq_jio_Image* image, int32_t* r, int32_t* g, int32_t* b);

int32_t hlq_jio_ImageYuv422Interleaved_clear_sub(hlq_jio_Image* image, int32_t c0, int32_t c1, int32_t c2, int32_t c3);
int32_t hlq_jio_ImageRgb888_clear(hlq_jio_Image* image, int32_t r, int32_t g, int32_t b);
int32_t hlq_jio_ImageYuv422Interleaved_toRgb888(hlq_jio_Image* dst, const hlq_jio_Image* src);
// rect: left, top, right, bottom of the source (right, bottom exclusive).
int32_t hlq_jio_ImageYuv422Interleaved_toYUint8Shrink(hlq_jio_Image* dst, const hlq_jio_Image* src, const int32_t* rect,
                                                      int32_t step);
int32_t hlq_jio_ImageRgb888_toYUint8Shrink(hlq_jio_Image* dst, const hlq_jio_Image* src, const int32_t* rect,
                                           int32_t step);
int32_t hlq_jio_ImageRgb888_toBgra8888(hlq_jio_Image* dst, const hlq_jio_Image* src);
int32_t hlq_jio_ImageRgb888_toRgb565(hlq_jio_Image* dst, const hlq_jio_Image* src);
int32_t hlq_jio_ImageRgb888_toYuv422Planar(hlq_jio_Image* dst, const hlq_jio_Image* src);
int32_t hlq_jio_ImageRgb888_toYuv422Semiplanar(hlq_jio_Image* dst, const hlq_jio_Image* src);
int32_t hlq_jio_ImageRgb888_toYvu422Semiplanar(hlq_jio_Image* dst, const hlq_jio_Image* src);
int32_t hlq_jio_ImageRgb888_toYuv420Planar(hlq_jio_Image* dst, const hlq_jio_Image* src);
int32_t hlq_jio_ImageRgb888_toYuv420Semiplanar(hlq_jio_Image* dst, const hlq_jio_Image* src);
int32_t hlq_jio_ImageRgb888_toYvu420Semiplanar(hlq_jio_Image* dst, const hlq_jio_Image* src);
// rect: null for the whole source.
int32_t hlq_jio_ImageRgb888_toYuv422Interleaved(hlq_jio_Image* dst, const hlq_jio_Image* src, const int32_t* rect);
// Mosaics the source into the destination's Bayer order (formats 25 to 28);
// the destination becomes the source's size rounded down to even.
int32_t hlq_jio_ImageRgb888_toBayer8(hlq_jio_Image* dst, const hlq_jio_Image* src);

#endif

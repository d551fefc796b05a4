// Pixel converters of the eraser's image layer: the four-byte RGB layouts,
// "RGB565", "RGB888", planar, semi-planar and interleaved YUV, and the one- and
// two-byte sample formats. The eraser itself clears its masks and maps with
// these and the luminance shrink asks them for byte positions; the rest serves
// callers that need a conversion. No converter allocates: the destination is
// set up by the caller with the source's width and height.
//
// Colour arithmetic: BT.601 weights in Q15, arithmetic shifts that truncate,
// results clamped to 0..255; chroma of a pixel pair is taken from the pair's
// sums (their average without rounding).
#ifndef OBJECTERASER_OBJER_IMAGE_CONVERT_H
#define OBJECTERASER_OBJER_IMAGE_CONVERT_H

#include <stdint.h>

#include "ObjerImage.h"

// Byte positions of blue, green, red and alpha in a four-byte pixel of formats
// 3 to 14; 0, or HALCYX_RESULT_UNSUPPORTED with nothing written. Callers
// preset 0, 1, 2, 3 so that an unknown layout reads as "BGRA8888".
int32_t hlq_objer_ImageUint8888_getUint8888Index(int32_t* b, int32_t* g, int32_t* r, int32_t* a, int32_t format);
// Positions of R, G, B for "RGB888" (0, 1, 2) and "BGR888" (2, 1, 0); 0, or
// HALCYX_RESULT_UNSUPPORTED with all three at 0.
int32_t hlq_objer_ImageRgb888_getRgbIndex(const hlq_objer_Image* image, int32_t* r, int32_t* g, int32_t* b);
// Positions of Y0, Y1, U, V in a 4-byte pair of formats 15 to 22: 1, or 0.
int32_t hlq_objer_ImageYuv422Interleaved_getYuvIndex(int32_t* y0, int32_t* y1, int32_t* u, int32_t* v, int32_t format);
// Positions of Y, U, V in a 3-byte pixel of formats 29 to 34: 1, or 0.
int32_t hlq_objer_ImageYuv444Interleaved_getYuvIndex(int32_t* y, int32_t* u, int32_t* v, int32_t format);

int32_t hlq_objer_ImageUint8_clear(hlq_objer_Image* image, int32_t value);
int32_t hlq_objer_ImageUint16_clear(hlq_objer_Image* image, int32_t value);
int32_t hlq_objer_ImageUint16_toUint8(hlq_objer_Image* dst, const hlq_objer_Image* src);
int32_t hlq_objer_ImageUint8_toUint16(hlq_objer_Image* dst, const hlq_objer_Image* src);

int32_t hlq_objer_ImageUint8888_clear(hlq_objer_Image* image, int32_t c0, int32_t c1, int32_t c2, int32_t c3);
int32_t hlq_objer_ImageUint8888_toRgb888(hlq_objer_Image* dst, const hlq_objer_Image* src);
int32_t hlq_objer_ImageUint8888_toRgb565(hlq_objer_Image* dst, const hlq_objer_Image* src);
int32_t hlq_objer_ImageUint8888_toYuv422Planar(hlq_objer_Image* dst, const hlq_objer_Image* src);
int32_t hlq_objer_ImageUint8888_toYuv422Semiplanar(hlq_objer_Image* dst, const hlq_objer_Image* src);
int32_t hlq_objer_ImageUint8888_toYvu422Semiplanar(hlq_objer_Image* dst, const hlq_objer_Image* src);
int32_t hlq_objer_ImageUint8888_toYuv420Planar(hlq_objer_Image* dst, const hlq_objer_Image* src);
int32_t hlq_objer_ImageUint8888_toYuv420Semiplanar(hlq_objer_Image* dst, const hlq_objer_Image* src);
int32_t hlq_objer_ImageUint8888_toYvu420Semiplanar(hlq_objer_Image* dst, const hlq_objer_Image* src);
int32_t hlq_objer_ImageUint8888_toYuv444Planar(hlq_objer_Image* dst, const hlq_objer_Image* src);
int32_t hlq_objer_ImageUint8888_toYuv444Interleaved(hlq_objer_Image* dst, const hlq_objer_Image* src);
// rect: left, top, right, bottom (exclusive), or null for the whole source.
int32_t hlq_objer_ImageUint8888_toYuv422Interleaved(hlq_objer_Image* dst, const hlq_objer_Image* src,
                                                    const int32_t* rect);

int32_t hlq_objer_ImageRgb565_clear(hlq_objer_Image* image, int32_t value);
int32_t hlq_objer_ImageRgb565_toRgb888(hlq_objer_Image* dst, const hlq_objer_Image* src);
int32_t hlq_objer_ImageRgb565_toUint8888(hlq_objer_Image* dst, const hlq_objer_Image* src);
int32_t hlq_objer_ImageRgb565_toYuv422Interleaved(hlq_objer_Image* dst, const hlq_objer_Image* src,
                                                  const int32_t* rect);

int32_t hlq_objer_ImageRgb888_clear(hlq_objer_Image* image, int32_t r, int32_t g, int32_t b);
int32_t hlq_objer_ImageRgb888_toRgb565(hlq_objer_Image* dst, const hlq_objer_Image* src);
int32_t hlq_objer_ImageRgb888_toYuv422Planar(hlq_objer_Image* dst, const hlq_objer_Image* src);
int32_t hlq_objer_ImageRgb888_toYuv422Semiplanar(hlq_objer_Image* dst, const hlq_objer_Image* src);
int32_t hlq_objer_ImageRgb888_toYvu422Semiplanar(hlq_objer_Image* dst, const hlq_objer_Image* src);
int32_t hlq_objer_ImageRgb888_toYvu420Semiplanar(hlq_objer_Image* dst, const hlq_objer_Image* src);
int32_t hlq_objer_ImageRgb888_toYuv420Planar(hlq_objer_Image* dst, const hlq_objer_Image* src);
int32_t hlq_objer_ImageRgb888_toYuv420Semiplanar(hlq_objer_Image* dst, const hlq_objer_Image* src);
int32_t hlq_objer_ImageRgb888_toYuv444Planar(hlq_objer_Image* dst, const hlq_objer_Image* src);
int32_t hlq_objer_ImageRgb888_toYuv444Interleaved(hlq_objer_Image* dst, const hlq_objer_Image* src);
int32_t hlq_objer_ImageRgb888_toYuv422Interleaved(hlq_objer_Image* dst, const hlq_objer_Image* src,
                                                  const int32_t* rect);
int32_t hlq_objer_ImageRgb888_toUint8888(hlq_objer_Image* dst, const hlq_objer_Image* src);

int32_t hlq_objer_ImageYuv422Interleaved_clear_sub(hlq_objer_Image* image, int32_t c0, int32_t c1, int32_t c2,
                                                   int32_t c3);
int32_t hlq_objer_ImageYuv422Interleaved_toRgb888(hlq_objer_Image* dst, const hlq_objer_Image* src);
int32_t hlq_objer_ImageYuv422Interleaved_toUint8888(hlq_objer_Image* dst, const hlq_objer_Image* src);
int32_t hlq_objer_ImageYuv444Interleaved_clear_sub(hlq_objer_Image* image, int32_t c0, int32_t c1, int32_t c2);
// Renders [left, right) x [top, bottom) of the source (null rect: all of it)
// scaled by nearest neighbour to the destination's size (a 0 width or height
// takes the rectangle's), at the destination's top-left corner.
int32_t hlq_objer_ImageYuv444Interleaved_toRgb888(hlq_objer_Image* dst, const hlq_objer_Image* src,
                                                  const int32_t* rect);

// The colour arithmetic itself, shared with the Bayer converters.
int32_t hlq_objer_rgbToY(int32_t r, int32_t g, int32_t b);
int32_t hlq_objer_rgbToU(int32_t r, int32_t g, int32_t b);  // stored byte, one pixel
int32_t hlq_objer_rgbToV(int32_t r, int32_t g, int32_t b);  // stored byte, one pixel
// Stored chroma bytes of a pixel pair from the sums of its two pixels.
int32_t hlq_objer_rgbSumToU(int32_t r2, int32_t g2, int32_t b2);
int32_t hlq_objer_rgbSumToV(int32_t r2, int32_t g2, int32_t b2);
// R, G, B of one YUV sample, each clamped to 0..255.
void hlq_objer_yuvToRgb(int32_t y, int32_t u, int32_t v, int32_t* r, int32_t* g, int32_t* b);

#endif

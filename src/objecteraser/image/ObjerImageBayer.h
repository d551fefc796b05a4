// Bayer conversions of the eraser's image layer: raw sensor mosaics of 8,
// 10, 12 and 16 bits to "RGB888", and mosaics built back from RGB data.
//
// The 10-, 12- and 16-bit path is a small raw pipeline in fixed point: per
// channel black level and gain folded into lookup tables, bilinear
// demosaicing with mirrored borders and a 3 x 3 colour matrix. The 8-bit
// mosaic is demosaiced alone. The way back keeps, at every site, the one
// colour the site carries. Part of the layer's interface; the eraser itself
// does not call them.
#ifndef OBJECTERASER_OBJER_IMAGE_BAYER_H
#define OBJECTERASER_OBJER_IMAGE_BAYER_H

#include <stdint.h>

#include "ObjerImage.h"

// Raw pipeline parameters, all Q15 (32768 = 1.0).
struct hlq_objer_ImageBayer16ConvParam {
    int32_t black[3];   // black level of red, green, blue (sample units << 15)
    int32_t gain[3];    // gain of red, green, blue
    int32_t gain2[3];   // further gains; set to 1.0 and not read
    int32_t matrix[9];  // colour matrix, row by row: output red, green, blue
};
static_assert(sizeof(hlq_objer_ImageBayer16ConvParam) == 72, "18 int32");

// Black levels 0, gains 1.0, identity matrix. Answers 0.
int32_t hlq_objer_ImageBayer16ConvParam_init(hlq_objer_ImageBayer16ConvParam* param);

// An unpacked 10-, 12- or 16-bit mosaic to an "RGB888" image of its size
// (param null: the defaults). HALCYX_RESULT_BAD_PARAMETER when the source is
// not an unpacked mosaic, HALCYX_RESULT_NO_MEMORY when the destination or
// the tables cannot be had from the destination's heap. Samples at or above
// the bit depth's range are read as its largest value.
int32_t hlq_objer_ImageBayer16_toRgb888WithParam(hlq_objer_Image* dst, const hlq_objer_Image* src,
                                                 const hlq_objer_ImageBayer16ConvParam* param);
int32_t hlq_objer_ImageBayer16_toRgb888(hlq_objer_Image* dst, const hlq_objer_Image* src);

// An 8-bit mosaic to "RGB888" by demosaicing alone. A destination of the
// source's size that is already "RGB888" is written in place; any other is
// made an "RGB888" image of the source's size.
int32_t hlq_objer_ImageBayer8_toRgb888(hlq_objer_Image* dst, const hlq_objer_Image* src);

// RGB to mosaics. Each keeps the destination's format (which must be of the
// named group, else HALCYX_RESULT_BAD_PARAMETER) and makes it the source's
// size rounded down to even.
// Bytes 0, 1, 2 of a 3-byte pixel as red, green, blue; sample = byte << 8.
int32_t hlq_objer_Image_conv_Rgb888ToBayer16(hlq_objer_Image* dst, const hlq_objer_Image* src);
// "RGB888" or "BGR888" to a 16-bit mosaic; sample = byte.
int32_t hlq_objer_ImageRgb888_toBayer16(hlq_objer_Image* dst, const hlq_objer_Image* src);
// "RGB888" or "BGR888" to an 8-bit mosaic.
int32_t hlq_objer_ImageRgb888_toBayer8(hlq_objer_Image* dst, const hlq_objer_Image* src);
// Bytes 0, 1, 2 of a 3-byte pixel as red, green, blue, to an 8-bit mosaic.
int32_t hlq_objer_ImageYuv444Interleaved_toBayer8(hlq_objer_Image* dst, const hlq_objer_Image* src);

// Every 16-bit sample of a two-byte-per-sample image set to value.
int32_t hlq_objer_ImageBayerUnpacked_clear(hlq_objer_Image* image, int32_t value);

#endif

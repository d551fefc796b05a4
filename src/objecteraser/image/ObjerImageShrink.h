// The luminance shrink that feeds the eraser's motion detector: a rectangle of
// a frame of any supported format, reduced by an integer step in both
// directions, into a one-byte "UINT8" image owned by the destination record.
// The luminance is the cheap one (green of RGB and Bayer data, Y of YUV), and
// the reduction picks or averages two or four samples in a fixed pattern, so
// the cost per output does not grow with the step.
#ifndef OBJECTERASER_OBJER_IMAGE_SHRINK_H
#define OBJECTERASER_OBJER_IMAGE_SHRINK_H

#include <stdint.h>

#include "ObjerImage.h"

// rectangle: left, top, right, bottom in source pixels (right and bottom
// exclusive); it must lie inside the source. The output is
// (right - left) / step by (bottom - top) / step. Answers 0,
// HALCYX_RESULT_BAD_PARAMETER (step not positive, rectangle outside the
// source), HALCYX_RESULT_UNSUPPORTED (no member for the source format) or
// HALCYX_RESULT_NO_MEMORY (no destination buffer, also for an empty output).
int32_t hlq_objer_Image_toYUint8Shrink(hlq_objer_Image* destination, const hlq_objer_Image* source,
                                       const int32_t rectangle[4], int32_t step);

// The members behind the dispatcher; each may be called directly.
int32_t hlq_objer_ImageRgb565_toYUint8Shrink(hlq_objer_Image* destination, const hlq_objer_Image* source,
                                             const int32_t rectangle[4], int32_t step);
int32_t hlq_objer_ImageRgb888_toYUint8Shrink(hlq_objer_Image* destination, const hlq_objer_Image* source,
                                             const int32_t rectangle[4], int32_t step);
int32_t hlq_objer_ImageUint8888_toYUint8Shrink(hlq_objer_Image* destination, const hlq_objer_Image* source,
                                               const int32_t rectangle[4], int32_t step);
int32_t hlq_objer_ImageYuv422Interleaved_toYUint8Shrink(hlq_objer_Image* destination, const hlq_objer_Image* source,
                                                        const int32_t rectangle[4], int32_t step);
int32_t hlq_objer_ImageYuvPlanarSemiplanar_toYUint8Shrink(hlq_objer_Image* destination, const hlq_objer_Image* source,
                                                          const int32_t rectangle[4], int32_t step);
int32_t hlq_objer_ImageYuv444Interleaved_toYUint8Shrink(hlq_objer_Image* destination, const hlq_objer_Image* source,
                                                        const int32_t rectangle[4], int32_t step);
int32_t hlq_objer_ImageBayer8_toYUint8Shrink(hlq_objer_Image* destination, const hlq_objer_Image* source,
                                             const int32_t rectangle[4], int32_t step);
int32_t hlq_objer_ImageBayer10Unpacked_toYUint8Shrink(hlq_objer_Image* destination, const hlq_objer_Image* source,
                                                      const int32_t rectangle[4], int32_t step);
int32_t hlq_objer_ImageBayer10M8L2Packed_toYUint8Shrink(hlq_objer_Image* destination, const hlq_objer_Image* source,
                                                        const int32_t rectangle[4], int32_t step);
int32_t hlq_objer_ImageBayer12Unpacked_toYUint8Shrink(hlq_objer_Image* destination, const hlq_objer_Image* source,
                                                      const int32_t rectangle[4], int32_t step);
int32_t hlq_objer_ImageBayer16_toYUint8Shrink(hlq_objer_Image* destination, const hlq_objer_Image* source,
                                              const int32_t rectangle[4], int32_t step);
int32_t hlq_objer_ImageUint8_toYUint8Shrink(hlq_objer_Image* destination, const hlq_objer_Image* source,
                                            const int32_t rectangle[4], int32_t step);

#endif

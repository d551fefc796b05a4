// The jpeg engine's up-scaler. The decode-to-output drawer uses it for every
// strip of decoded rows whenever one of its factors is 1.0 or more; it maps
// the strip into a rectangle of the output by nearest-neighbour or bilinear
// sampling in 15-bit fixed point, turning it by a quarter-turn rotation on the
// way. A factor below 1.0 in one axis is served by point sampling. It never
// allocates.
#ifndef JPEGENGINE_IMAGE_SIZE_EXPANDER_H
#define JPEGENGINE_IMAGE_SIZE_EXPANDER_H

#include <stdint.h>

#include "JioImage.h"

// (destination, source, clipped rect {xStart, yStart, xEnd, yEnd}, sx, sy,
// validWidth, validHeight, rotation, offsetX, offsetY).
using hlq_jio_ImageSizeExpanderKernel = int32_t (*)(hlq_jio_Image* destination, const hlq_jio_Image* source,
                                                    const int32_t* rect, int32_t sx, int32_t sy, int32_t validWidth,
                                                    int32_t validHeight, int32_t rotation, int64_t offsetX,
                                                    int64_t offsetY);

struct hlq_jio_ImageSizeExpander {
    int32_t format;  // 255: none
    hlq_jio_ImageSizeExpanderKernel kernel;
    int32_t validWidth;   // leading source columns that hold picture data
    int32_t validHeight;  // leading source rows that hold picture data
    int32_t rotation;     // 0..3
    hlq_jio_Heap* heap;
};

int32_t hlq_jio_construct_ImageSizeExpander(hlq_jio_ImageSizeExpander* expander, hlq_jio_Heap* heap);
int32_t hlq_jio_destruct_ImageSizeExpander(hlq_jio_ImageSizeExpander* expander);
// algorithm 1: bilinear; anything else: nearest neighbour.
// HALCYX_RESULT_UNSUPPORTED for a format without kernels.
int32_t hlq_jio_ImageSizeExpander_init(hlq_jio_ImageSizeExpander* expander, int32_t format, int32_t algorithm);
// Factors in the output's orientation (exchanged for rotations 1 and 3), Q15;
// offsets Q15, where the source's left and top edges land in the output.
int32_t hlq_jio_ImageSizeExpander_expand2(hlq_jio_ImageSizeExpander* expander, hlq_jio_Image* destination,
                                          const hlq_jio_Image* source, const int32_t* rect, int32_t factorA,
                                          int32_t factorB, int64_t offsetX, int64_t offsetY);
int32_t hlq_jio_ImageSizeExpander_expand(hlq_jio_ImageSizeExpander* expander, hlq_jio_Image* destination,
                                         const hlq_jio_Image* source, const int32_t* rect, int32_t factor,
                                         int64_t offsetX, int64_t offsetY);

int32_t hlq_jio_ImageSizeExpander_expandNearest(hlq_jio_Image* destination, const hlq_jio_Image* source,
                                                const int32_t* rect, int32_t sx, int32_t sy, int32_t validWidth,
                                                int32_t validHeight, int32_t rotation, int64_t offsetX,
                                                int64_t offsetY);
int32_t hlq_jio_ImageSizeExpander_expandBilinear(hlq_jio_Image* destination, const hlq_jio_Image* source,
                                                 const int32_t* rect, int32_t sx, int32_t sy, int32_t validWidth,
                                                 int32_t validHeight, int32_t rotation, int64_t offsetX,
                                                 int64_t offsetY);
// The bilinear kernel with its weighted sums through the vector kernel, a
// chunk of outputs at a time (chosen by init when hlq_jio_JpegSimd_enabled());
// the same results. Nearest-neighbour sampling only copies bytes and has no
// vector form.
int32_t hlq_jio_ImageSizeExpander_expandBilinearVector(hlq_jio_Image* destination, const hlq_jio_Image* source,
                                                       const int32_t* rect, int32_t sx, int32_t sy, int32_t validWidth,
                                                       int32_t validHeight, int32_t rotation, int64_t offsetX,
                                                       int64_t offsetY);

#endif

// The jpeg engine's down-scaler. The decode-to-output drawer hands it strips
// of decoded rows whenever both scale factors are below 1.0; it shrinks each
// strip into a rectangle of the output by exact area averaging (every output
// pixel is the mean of the source pixels it covers, weighted by overlap, in
// 32-bit integers with 12-bit fractions) and turns it by a quarter-turn
// rotation on the way. It holds one accumulator row from the work heap.
#ifndef JPEGENGINE_IMAGE_SIZE_REDUCER_H
#define JPEGENGINE_IMAGE_SIZE_REDUCER_H

#include <stdint.h>

#include "JioImage.h"

struct hlq_jio_ImageSizeReducer;

// (destination, source, clipped rect {xStart, yStart, xEnd, yEnd}, sx12, sy12,
// rotation, ox12, oy12, accumulators, validWidth, validHeight).
using hlq_jio_ImageSizeReducerKernel = int32_t (*)(hlq_jio_Image* destination, const hlq_jio_Image* source,
                                                   const int32_t* rect, int32_t sx12, int32_t sy12, int32_t rotation,
                                                   int32_t ox12, int32_t oy12, uint32_t* accumulators,
                                                   int32_t validWidth, int32_t validHeight);

struct hlq_jio_ImageSizeReducer {
    int32_t format;            // 255: none
    uint32_t* accumulators;    // heap block, or null
    int32_t accumulatorWidth;  // destination columns the block serves; 0 without a block
    hlq_jio_ImageSizeReducerKernel kernel;
    int32_t rotation;     // 0..3, set by the owner before reducing
    int32_t validWidth;   // leading source columns that hold picture data
    int32_t validHeight;  // leading source rows that hold picture data
    hlq_jio_Heap* heap;
};

int32_t hlq_jio_construct_ImageSizeReducer(hlq_jio_ImageSizeReducer* reducer, hlq_jio_Heap* heap);
int32_t hlq_jio_destruct_ImageSizeReducer(hlq_jio_ImageSizeReducer* reducer);
// Chooses the kernel and sizes the accumulator row for width destination
// columns; keeps the block when format and width are unchanged.
// HALCYX_RESULT_UNSUPPORTED for a format without a kernel, HALCYX_RESULT_NO_MEMORY.
int32_t hlq_jio_ImageSizeReducer_init(hlq_jio_ImageSizeReducer* reducer, int32_t format, int32_t width);
// Reduces source into rect {left, top, right, bottom} of the unrotated
// destination frame; factors and offsets in Q15 (32768 = 1.0), factors at most 1.0.
int32_t hlq_jio_ImageSizeReducer_reduce2(hlq_jio_ImageSizeReducer* reducer, hlq_jio_Image* destination,
                                         const hlq_jio_Image* source, const int32_t* rect, int32_t scaleX,
                                         int32_t scaleY, int32_t offsetX, int32_t offsetY);
int32_t hlq_jio_ImageSizeReducer_reduce(hlq_jio_ImageSizeReducer* reducer, hlq_jio_Image* destination,
                                        const hlq_jio_Image* source, const int32_t* rect, int32_t scale,
                                        int32_t offsetX, int32_t offsetY);

int32_t hlq_jio_ImageSizeReducer_reducePacked(hlq_jio_Image* destination, const hlq_jio_Image* source,
                                              const int32_t* rect, int32_t sx12, int32_t sy12, int32_t rotation,
                                              int32_t ox12, int32_t oy12, uint32_t* accumulators, int32_t validWidth,
                                              int32_t validHeight);
int32_t hlq_jio_ImageSizeReducer_reduceYuv(hlq_jio_Image* destination, const hlq_jio_Image* source, const int32_t* rect,
                                           int32_t sx12, int32_t sy12, int32_t rotation, int32_t ox12, int32_t oy12,
                                           uint32_t* accumulators, int32_t validWidth, int32_t validHeight);
// The same results with the vertical walk first, a chunk of source columns at
// a time, its weighted sums of rows through the vector kernels (chosen by init
// when hlq_jio_JpegSimd_enabled()).
int32_t hlq_jio_ImageSizeReducer_reducePackedVector(hlq_jio_Image* destination, const hlq_jio_Image* source,
                                                    const int32_t* rect, int32_t sx12, int32_t sy12, int32_t rotation,
                                                    int32_t ox12, int32_t oy12, uint32_t* accumulators,
                                                    int32_t validWidth, int32_t validHeight);
int32_t hlq_jio_ImageSizeReducer_reduceYuvVector(hlq_jio_Image* destination, const hlq_jio_Image* source,
                                                 const int32_t* rect, int32_t sx12, int32_t sy12, int32_t rotation,
                                                 int32_t ox12, int32_t oy12, uint32_t* accumulators, int32_t validWidth,
                                                 int32_t validHeight);

#endif

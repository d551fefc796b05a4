// Block matching of the global motion detector on 8-bit luminance images of
// one pyramid level: block means, a block difference that ignores a
// brightness offset between frames, the windowed search that moves one
// feature point to its best match, and the two translation searches (the
// exhaustive whole-image search of the coarsest level and the cost-surface
// search over all feature blocks).
//
// Blocks are n x n samples centred on (x, y), starting at column x - (n >> 1)
// and row y - (n >> 1); n = 4, 5, 7 and 15 are supported. A cost of
// HLQ_OBJER_NO_MATCH stands for no match.
#ifndef OBJECTERASER_OBJER_BLOCK_MATCH_H
#define OBJECTERASER_OBJER_BLOCK_MATCH_H

#include <stdint.h>

#include "ObjerFeatPnt.h"
#include "ObjerImage.h"
#include "ObjerMvec.h"

enum : int32_t { HLQ_OBJER_NO_MATCH = 0x40000000 };

// Mean of the block (0 for an unsupported n or a block outside the image).
int32_t hlq_objer_calcBlockMean(const hlq_objer_Image* image, int32_t x, int32_t y, int32_t n);

// Sum of |sample1 - sample2 - (mean1 - mean2)| over the two blocks. For
// n = 15 the sum stops with HLQ_OBJER_NO_MATCH as soon as a row leaves it
// above limit. 0 for an unsupported n; HLQ_OBJER_NO_MATCH for a block
// outside its image.
int32_t hlq_objer_calcBlockSad(const hlq_objer_Image* image1, int32_t x1, int32_t y1, int32_t mean1,
                               const hlq_objer_Image* image2, int32_t x2, int32_t y2, int32_t limit, int32_t n);

// Moves (*mx, *my), the predicted position of point (x, y) of image1 in
// image2, to the best match within range; *cost becomes the mean absolute
// difference per sample of that match. Equal costs go to the candidate
// nearest the prediction. Answers 0, or -1 (cost HLQ_OBJER_NO_MATCH, the
// position untouched) when the window does not fit into image1.
int32_t hlq_objer_searchBlock(int32_t* mx, int32_t* my, int32_t* cost, const hlq_objer_Image* image1,
                              const hlq_objer_Image* image2, int32_t x, int32_t y, int32_t mean, int32_t range,
                              int32_t n);

// Replaces the estimate (a motion of the kind ops works on) by the pure
// translation of image2 against image1 with the least mean difference,
// searched within range around the estimate's own translation. Equal mean
// differences go to the shift nearest that centre, so a flat or black burst
// registers no false shift.
int32_t hlq_objer_searchWholeImage(const hlq_objer_MvecOps* ops, void* estimate, const hlq_objer_Image* image1,
                                   const hlq_objer_Image* image2, int32_t range);

// Adds to the estimate the translation within range that minimises the
// summed block costs of all points. HALCYX_RESULT_NO_MEMORY when the cost
// buffer cannot be taken from image1's environment.
int32_t hlq_objer_searchCostSurface(const hlq_objer_MvecOps* ops, void* estimate, const hlq_objer_Image* image1,
                                    const hlq_objer_Image* image2, const hlq_objer_FeatPntList* points, int32_t range,
                                    int32_t n);

#endif

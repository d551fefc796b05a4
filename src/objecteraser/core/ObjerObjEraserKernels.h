// The object eraser's per-pixel work, written once per supported YUV layout:
// block sums for the difference statistics, blending a whole aligned photo
// into the rendered picture, and blending one aligned block with corner
// weights that vary smoothly across it. The core and the difference
// calculator fetch the member for their format through the getters below;
// a format without kernels yields null, which the caller answers with
// HALCYX_RESULT_UNSUPPORTED.
//
// Pixels go in 2 x 2 groups whose top-left pixel has even coordinates: four
// Y samples and one chroma pair (4:2:0) or the chroma pairs of both rows
// (4:2:2). The kernels check nothing: callers hand them images of their
// format, even widths, and positions that keep every read inside the photo.
// The last row of an image with an odd height forms groups of its own, so
// no kernel touches a row past the image; 4:2:0 chroma planes hold
// (height + 1) / 2 rows.
#ifndef OBJECTERASER_OBJER_OBJ_ERASER_KERNELS_H
#define OBJECTERASER_OBJER_OBJ_ERASER_KERNELS_H

#include <stdint.h>

#include "ObjerImage.h"
#include "ObjerMvec.h"

// For each of blocks positions (xs[k], ys[k]) writes the Y, first and second
// chroma sums of the B x B block to statistics[3k .. 3k + 2]; a block not
// strictly inside the photo gets -1 in all three. Answers 0.
typedef int32_t (*hlq_objer_CalcBlockSumsFunc)(int32_t* statistics, const hlq_objer_Image* photo, const int32_t* xs,
                                               const int32_t* ys, int32_t blocks, int32_t blockSize);
// The sums of one block, clipped to the photo instead of refused. Answers 0.
typedef int32_t (*hlq_objer_CalcBlockSumFunc)(int32_t* sumY, int32_t* sumC1, int32_t* sumC2,
                                              const hlq_objer_Image* photo, int32_t x, int32_t y, int32_t blockSize);
// destination = (a x photo warped by motion + b x destination + 128) >> 8
// wherever the warped group lies inside the photo. Answers 0.
typedef int32_t (*hlq_objer_BlendImageFunc)(hlq_objer_Image* destination, const hlq_objer_Image* photo,
                                            const hlq_objer_Mvec6F32* motion, int32_t a, int32_t b);
// Blends the photo's B x B block at (sx, sy) into the destination's block at
// (x, y) with the corner factors k0 (top left), k1 (top right), k2 (bottom
// left) and k3 (bottom right), each 0 to 255, interpolated bilinearly.
// Answers 0.
typedef int32_t (*hlq_objer_AccumBlockFunc)(hlq_objer_Image* destination, int32_t x, int32_t y,
                                            const hlq_objer_Image* photo, int32_t sx, int32_t sy, int32_t blockSize,
                                            int32_t k0, int32_t k1, int32_t k2, int32_t k3);

// Members per layout family; the two byte orders of a semi-planar family
// share one member, since the kernels carry the chroma bytes unnamed.
#define HLQ_OBJER_DECLARE_ERASER_KERNELS(family)                                                                  \
    int32_t hlq_objer_ObjEraser##family##_calcBlockSums(int32_t* statistics, const hlq_objer_Image* photo,        \
                                                        const int32_t* xs, const int32_t* ys, int32_t blocks,     \
                                                        int32_t blockSize);                                       \
    int32_t hlq_objer_ObjEraser##family##_calcBlockSum(int32_t* sumY, int32_t* sumC1, int32_t* sumC2,             \
                                                       const hlq_objer_Image* photo, int32_t x, int32_t y,        \
                                                       int32_t blockSize);                                        \
    int32_t hlq_objer_ObjEraser##family##_blendImage(hlq_objer_Image* destination, const hlq_objer_Image* photo,  \
                                                     const hlq_objer_Mvec6F32* motion, int32_t a, int32_t b);     \
    int32_t hlq_objer_ObjEraser##family##_accumBlock(                                                             \
        hlq_objer_Image* destination, int32_t x, int32_t y, const hlq_objer_Image* photo, int32_t sx, int32_t sy, \
        int32_t blockSize, int32_t k0, int32_t k1, int32_t k2, int32_t k3);

HLQ_OBJER_DECLARE_ERASER_KERNELS(Yuv420Semiplanar)  // 26, 28
HLQ_OBJER_DECLARE_ERASER_KERNELS(Yuv420Planar)      // 25
HLQ_OBJER_DECLARE_ERASER_KERNELS(Yuv422Semiplanar)  // 24, 27
HLQ_OBJER_DECLARE_ERASER_KERNELS(Yuv422Planar)      // 23

#undef HLQ_OBJER_DECLARE_ERASER_KERNELS

// The member for a format number; null for every format but 23 to 28.
hlq_objer_CalcBlockSumsFunc hlq_objer_ObjEraser_getCalcBlockSumsFunc(int32_t format);
hlq_objer_CalcBlockSumFunc hlq_objer_ObjEraser_getCalcBlockSumFunc(int32_t format);
hlq_objer_BlendImageFunc hlq_objer_ObjEraser_getBlendImageFunc(int32_t format);
hlq_objer_AccumBlockFunc hlq_objer_ObjEraser_getAccumBlockFunc(int32_t format);

#endif

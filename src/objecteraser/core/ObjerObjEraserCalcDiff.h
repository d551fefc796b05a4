// The difference calculator of the object eraser core, and the filters of
// its block maps.
//
// For every photo of a burst it gathers, on the core's block grid laid over
// the base photo, the Y and chroma sums of each block after alignment; then
// it compares every pair of photos block by block and counts, per photo and
// block, how many other photos differ there. The core cleans those count
// maps with the filters below and reads from them both where the base
// photo's objects are and how much each photo contributes to each block of
// the rendered picture. Statistics are kept, so a new threshold costs only
// process() and the filters.
#ifndef OBJECTERASER_OBJER_OBJ_ERASER_CALC_DIFF_H
#define OBJECTERASER_OBJER_OBJ_ERASER_CALC_DIFF_H

#include <stdint.h>

#include "ObjerImage.h"
#include "ObjerMvec.h"
#include "ObjerObjEraserKernels.h"

// The distance of two block records (three sums each) at the scale that
// turns a sum into twice the block mean.
typedef int32_t (*hlq_objer_CalcDiffDistanceFunc)(const int32_t* first, const int32_t* second, int32_t scale);

struct hlq_objer_ObjEraserCalcDiff {
    int32_t imagesAdded;
    int32_t imageCount;  // photos there is room for
    int32_t blockSize;   // 4 after construction; 4, 8 or 16 after init
    int32_t columns;     // ceil(width / blockSize)
    int32_t rows;        // ceil(height / blockSize)
    // Per photo, columns x rows records of three sums (Y, first chroma,
    // second chroma) in row-major order; (-1, -1, -1) marks a block whose
    // aligned position leaves the photo.
    int32_t** statistics;
    // Per photo, an owned "UINT8" map of columns x rows difference counts.
    hlq_objer_Image** countMaps;
    hlq_objer_CalcBlockSumsFunc calcBlockSums;
    hlq_objer_CalcDiffDistanceFunc distance;
    hlq_objer_Environment* environment;
};

// Empty: block size 4, nothing allocated. Answers 0.
int32_t hlq_objer_construct_ObjEraserCalcDiff(hlq_objer_ObjEraserCalcDiff* calculator,
                                              hlq_objer_Environment* environment);
// Frees every photo's statistics and count map and both arrays. Answers 0.
int32_t hlq_objer_destruct_ObjEraserCalcDiff(hlq_objer_ObjEraserCalcDiff* calculator);

// Work-buffer bytes the calculator needs for photos of this size.
int64_t hlq_objer_ObjEraserCalcDiff_getBufferSize(int32_t width, int32_t height, int32_t imageCount, int32_t blockSize);

// Sizes the grid and allocates room for imageCount photos (whatever an
// earlier init allocated is released first). HALCYX_RESULT_UNSUPPORTED for a
// format without kernels, HALCYX_RESULT_BAD_PARAMETER for a size or count
// that is not positive, HALCYX_RESULT_NO_MEMORY when the heap runs out.
int32_t hlq_objer_ObjEraserCalcDiff_init(hlq_objer_ObjEraserCalcDiff* calculator, int32_t width, int32_t height,
                                         int32_t format, int32_t imageCount, int32_t blockSize);
// Forgets the photos, keeps the allocations. Answers 0.
int32_t hlq_objer_ObjEraserCalcDiff_clear(hlq_objer_ObjEraserCalcDiff* calculator);
// Gathers the next photo's block statistics at the positions its motion
// gives the blocks of the base. HALCYX_RESULT_BAD_STATE when every photo is
// in already, HALCYX_RESULT_NO_MEMORY (nothing changed) when the temporary
// position tables cannot be had.
int32_t hlq_objer_ObjEraserCalcDiff_addImage(hlq_objer_ObjEraserCalcDiff* calculator, const hlq_objer_Image* photo,
                                             const hlq_objer_Mvec6F32* motion);
// Recomputes every count map from the statistics: for each pair of photos
// and each block both lie inside, both counts grow by one where the distance
// reaches the threshold (the core's value, public threshold x 512).
int32_t hlq_objer_ObjEraserCalcDiff_process(hlq_objer_ObjEraserCalcDiff* calculator, int32_t threshold);

// The two distances: the first chroma sum read as U, or as V (for the YVU
// byte orders). Both give 2 x (dY^2 + 20 x (dU^2 + dV^2)) of the scaled sums.
int32_t hlq_objer_ObjEraserCalcDiff_calcDistanceYuv(const int32_t* first, const int32_t* second, int32_t scale);
int32_t hlq_objer_ObjEraserCalcDiff_calcDistanceYvu(const int32_t* first, const int32_t* second, int32_t scale);

// In-place filters of "UINT8" block maps. Each output is computed from the
// unfiltered input; outside the map a border value stands in (255 for the
// erosions, 0 otherwise). Answer 0, or HALCYX_RESULT_NO_MEMORY (the map
// untouched) when the row copies cannot be had.
// Minimum of (r, q - 1), (r, q), (r + 1, q - 1), (r + 1, q).
int32_t hlq_objer_ObjEraserMap_erosion2x2(hlq_objer_Image* map);
// Minimum of the 3 x 3 neighbourhood.
int32_t hlq_objer_ObjEraserMap_erosion3x3(hlq_objer_Image* map);
// Maximum of the 3 x 3 neighbourhood.
int32_t hlq_objer_ObjEraserMap_dilation(hlq_objer_Image* map);
// (sum of the eight neighbours + 4 x the centre) / 12.
int32_t hlq_objer_ObjEraserMap_gaussian(hlq_objer_Image* map);
// Keeps the map's value where it is at least other's, else 0.
int32_t hlq_objer_ObjEraserMap_maximum(hlq_objer_Image* map, const hlq_objer_Image* other);

#endif

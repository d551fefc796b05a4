// Feature points of the global motion detector and the 8-bit image steps
// that build its pyramids.
//
// The detector follows a few well-textured points of the base frame: a
// corner measure (a Harris-type response of the local gradients) is taken on
// a sparse grid, each square cell of a level image contributes its strongest
// grid point, the list is sorted by strength and capped, and while it is
// short the cells of the listed points are split into quadrants. The
// pyramids are built by halving, by a brightness and contrast normalisation
// of level 0, and by a local-contrast transform of the coarsest level.
#ifndef OBJECTERASER_OBJER_FEAT_PNT_H
#define OBJECTERASER_OBJER_FEAT_PNT_H

#include <stdint.h>

#include "ObjerImage.h"

struct hlq_objer_FeatPnt {
    int32_t x0, y0, x1, y1;  // the cell the point was found in (right, bottom exclusive)
    int32_t x, y;            // the point, in level pixels
    int32_t mx, my;          // its matched position in the other image (set by the detector)
    int32_t strength;        // 0 to 255
    int32_t mean;            // mean of its matching block (set by the detector)
    int32_t weight;          // least-squares weight (set by the detector)
};
static_assert(sizeof(hlq_objer_FeatPnt) == 44, "eleven int32");

struct hlq_objer_FeatPntList {
    hlq_objer_FeatPnt* items;  // capacity points from the environment's heap
    int32_t count;             // points in use
    int32_t capacity;
    hlq_objer_Environment* environment;  // owns items
};
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(hlq_objer_FeatPntList) == 16, "list record of the 32-bit target");
#endif

// Empty list with room for capacity points (none allocated for 0).
// HALCYX_RESULT_BAD_PARAMETER for a null list or negative capacity,
// HALCYX_RESULT_NO_MEMORY when the points cannot be allocated (the list is
// then left with capacity 0).
int32_t hlq_objer_construct_FeatPntList(hlq_objer_FeatPntList* list, int32_t capacity,
                                        hlq_objer_Environment* environment);
int32_t hlq_objer_destruct_FeatPntList(hlq_objer_FeatPntList* list);
// Empties the list.
int32_t hlq_objer_FeatPntList_init(hlq_objer_FeatPntList* list);
// Appends a copy of point; answers the new count, HALCYX_RESULT_BAD_STATE
// when the list is full.
int32_t hlq_objer_FeatPntList_add(hlq_objer_FeatPntList* list, const hlq_objer_FeatPnt* point);
// Sorts by strength, strongest first and stable, and keeps at most maximum.
int32_t hlq_objer_FeatPntList_strip(hlq_objer_FeatPntList* list, int32_t maximum);
// Adds the strongest grid point of cell (x0, y0, x1, y1) of the feature
// image; answers the new count, or HALCYX_RESULT_BAD_STATE when the cell has
// no positive response (or, with reject, only a weak one).
int32_t hlq_objer_FeatPntList_addFeatPnt(hlq_objer_FeatPntList* list, const int32_t cell[4],
                                         const hlq_objer_Image* featureImage, int32_t step, int32_t reject,
                                         int32_t scale);
// Replaces point index by the strongest points of its cell's quadrants.
int32_t hlq_objer_FeatPntList_div(hlq_objer_FeatPntList* list, int32_t index, const hlq_objer_Image* featureImage,
                                  int32_t step, int32_t scale);

// Fills featureImage ("INT32", one sample per grid point of spacing step)
// with the corner response of the "UINT8" image. Only window 4 is supported.
int32_t hlq_objer_calcFeatImage(hlq_objer_Image* featureImage, const hlq_objer_Image* image, int32_t step,
                                int32_t blockSize, int32_t window);
// Fills list with at most wanted feature points of the "UINT8" image.
int32_t hlq_objer_calcFeatPntList(hlq_objer_FeatPntList* list, const hlq_objer_Image* image, int32_t wanted,
                                  int32_t blockSize, int32_t reject, int32_t scale, int32_t window);

// destination = source halved ((w - 2) >> 1 by (h - 2) >> 1), each sample a
// weighted sum of six source samples of one checkerboard parity.
int32_t hlq_objer_ImageUint8_shrink2ForMvecDetect(hlq_objer_Image* destination, const hlq_objer_Image* source);
// destination = source mapped to mean 128 and deviation 64; may be in place.
int32_t hlq_objer_ImageUint8_normForMvecDetect(hlq_objer_Image* destination, const hlq_objer_Image* source);
// destination = 128 + source minus its 5 x 5 local mean, clamped; may be in
// place. A distinct destination must already be a "UINT8" image of the
// source's size.
int32_t hlq_objer_ImageUint8_calcLocalY(hlq_objer_Image* destination, const hlq_objer_Image* source);

#endif

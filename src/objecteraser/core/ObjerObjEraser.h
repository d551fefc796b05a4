// The object eraser core: the engine behind the public C interface.
//
// It receives a burst of photos of one scene (the first is the base), aligns
// every photo to the base with the global motion detector, measures block by
// block how each photo differs from every other (the difference calculator),
// and from those counts finds the base photo's moving objects and composes
// one picture in which every block comes mainly from the photos that agree
// with the majority there. Excluded areas keep the base photo's content.
//
// Everything works on a grid of square blocks of 4, 8 or 16 pixels (by the
// image size) laid over the base photo. Two modes: mode 2, the one the
// public interface uses, keeps a copy of the base only and sees every other
// photo twice (addImage, then renderWith); keep-all mode (init without a
// base) copies every photo and renders them all at once.
#ifndef OBJECTERASER_OBJER_OBJ_ERASER_H
#define OBJECTERASER_OBJER_OBJ_ERASER_H

#include <stdint.h>

#include "ObjerImage.h"
#include "ObjerMvec.h"
#include "ObjerMvecDetect.h"
#include "ObjerObjEraserCalcDiff.h"
#include "halcyx_ObjectEraser.h"

enum : int32_t {
    HLQ_OBJER_OBJ_ERASER_MAX_IMAGES = 15,
    HLQ_OBJER_OBJ_ERASER_MAX_OBJECTS = 20,
};

struct hlq_objer_ObjEraser {
    hlq_objer_Image** frames;      // 15 slots; owned copies in keep-all mode, else null
    hlq_objer_Mvec6F32** motions;  // 15 slots; base point -> the photo's point
    hlq_objer_Image* baseCopy;     // mode 2 only
    int32_t width;
    int32_t height;
    int32_t format;           // 23 to 28
    int32_t imagesAdded;      // the base included
    int32_t imageCount;       // announced, at most 15
    int32_t baseIndex;        // -1 until a base is known
    int32_t renderCounter;    // photos composed since the last detection
    int32_t blockSize;        // 4, 8 or 16
    int32_t detectThreshold;  // public value x 512
    // Settings handed to the motion detector.
    int32_t detectModel;
    int32_t detectBlockSize;
    int32_t shrinkFactor;  // frame to the detector's working image
    int32_t detectNormalize;
    int32_t detectSplitCells;
    hlq_objer_ObjEraserCalcDiff calcDiff;
    hlq_objer_MvecDetect detector;
    // Objects in blocks: minimum column, minimum row, maximum column, maximum row.
    int32_t objRects[HLQ_OBJER_OBJ_ERASER_MAX_OBJECTS][4];
    hlq_objer_Image rendered;      // the photos' size and format
    hlq_objer_Image weightSums;    // "UINT16" block map
    hlq_objer_Image exclusionMap;  // "UINT8" block map: 255 excluded, 0 free
    int32_t objectCount;
    int32_t state;  // 0 constructed, 1 initialised, 2 detected
    hlq_objer_Environment* environment;
};

// Empty record bound to the environment. Answers 0.
int32_t hlq_objer_construct_ObjEraser(hlq_objer_ObjEraser* eraser, hlq_objer_Environment* environment);
// Frees everything the core allocated; state 0. Answers 0.
int32_t hlq_objer_destruct_ObjEraser(hlq_objer_ObjEraser* eraser);

// Block edge for photos of this size: 16 from 4194304 pixels, 8 from
// 1572864, else 4.
int32_t hlq_objer_ObjEraser_getBlockSize(int32_t width, int32_t height);
// Work-buffer bytes for a run (mode 1 keep-all, mode 2 base copy only); 0
// for a format outside 23 to 28, another mode or a size that is not positive.
int64_t hlq_objer_ObjEraser_getBufferSize(int32_t width, int32_t height, int32_t format, int32_t imageCount,
                                          int32_t mode);

// Sizes the core for imageCount photos; with a base photo (mode 2) also takes
// it. HALCYX_RESULT_UNSUPPORTED for an odd width, HALCYX_RESULT_BAD_PARAMETER
// for a count above 15 (or below 1), a size that is not positive or a base
// of another size or format, HALCYX_RESULT_BAD_STATE when initialised
// already, HALCYX_RESULT_NO_MEMORY when the heap runs out (state 1 all the
// same, so destruct frees the part that was allocated).
int32_t hlq_objer_ObjEraser_init(hlq_objer_ObjEraser* eraser, int32_t width, int32_t height, int32_t format,
                                 int32_t imageCount, const hlq_objer_Image* base);
// Takes the next photo: HALCYX_RESULT_BAD_STATE before init,
// HALCYX_RESULT_BAD_PARAMETER for another size or format or one photo too
// many.
int32_t hlq_objer_ObjEraser_addImage(hlq_objer_ObjEraser* eraser, const hlq_objer_Image* image);
// Counts the differences and cleans the maps (at least 3 photos); may run
// again after a threshold change.
int32_t hlq_objer_ObjEraser_detectMotion(hlq_objer_ObjEraser* eraser);
// The base photo's objects in pixels, at most 20, in the order their first
// block is met in raster order; out has room for 20.
int32_t hlq_objer_ObjEraser_getObjRects(hlq_objer_ObjEraser* eraser, halcyx_IntRect* out, int32_t* count);
// Replace the exclusion: the blocks the rectangles touch, or the blocks in
// which at least an eighth of the "UINT8" mask's pixels are set.
int32_t hlq_objer_ObjEraser_setExclusionRects(hlq_objer_ObjEraser* eraser, const halcyx_IntRect* rects, int32_t count);
int32_t hlq_objer_ObjEraser_setExclusionImage(hlq_objer_ObjEraser* eraser, const hlq_objer_Image* mask);
// Mode 2: composes the next photo after the base (given in the order they
// were added). Keep-all mode: render composes every stored photo.
int32_t hlq_objer_ObjEraser_renderWith(hlq_objer_ObjEraser* eraser, const hlq_objer_Image* image);
int32_t hlq_objer_ObjEraser_render(hlq_objer_ObjEraser* eraser);
// The rendered picture with the base photo composed over it and the
// excluded blocks forced to the base, written into out. Changes nothing in
// the core: every call gives the same picture.
int32_t hlq_objer_ObjEraser_getOutputImage(hlq_objer_ObjEraser* eraser, hlq_objer_Image* out);
// Copies the rendered picture into out.
int32_t hlq_objer_ObjEraser_getRenderedImage(hlq_objer_ObjEraser* eraser, hlq_objer_Image* out);
// The internal threshold (public value x 512).
int32_t hlq_objer_ObjEraser_setDetectThreshold(hlq_objer_ObjEraser* eraser, int32_t threshold);
int32_t hlq_objer_ObjEraser_getDetectThreshold(hlq_objer_ObjEraser* eraser, int32_t* threshold);
// Keep-all mode: which stored photo is the base.
int32_t hlq_objer_ObjEraser_setBaseFrameIndex(hlq_objer_ObjEraser* eraser, int32_t index);

// Composition weight of a photo's block when n photos were added and the
// block's difference count is v; 0 outside the table.
int32_t hlq_objer_ObjEraser_getWeight(int32_t n, int32_t v);
// Smallest count at which a block of the base belongs to an object.
int32_t hlq_objer_ObjEraser_getObjectThreshold(int32_t n);

#endif

// Public C interface of the object eraser in libobjecteraser_jni.
//
// A caller hands it a burst of 3 to 15 photos of one scene, all of one size
// and one YUV format; the eraser aligns each photo to the first (the base),
// finds where the photos disagree, reports the moving objects as rectangles
// and renders one picture in which they are gone. It never allocates: the
// caller asks getBufferSize for the bytes it needs, allocates one work buffer
// and hands it to initialize, which carves the context out of it. Every call
// but getVersion and getBufferSize answers a halcyx_Result.
//
// Call order of one run: getBufferSize, allocate, initialize, start with the
// base photo, addImage for each further photo, detect, then getObjectRects,
// setExclusionRects or setExclusionImage as wanted, render once per photo
// after the base (in the order they were added), getOutputImage, finalize,
// free the buffer. setDetectThreshold after detect demands detect again.
//
// Photos travel as halcyx_ImageDesc with the format named at initialize:
// "YUV422_PLANAR", "YUV422_SEMIPLANAR", "YUV420_PLANAR", "YUV420_SEMIPLANAR",
// "YVU422_SEMIPLANAR" or "YVU420_SEMIPLANAR". Every row pitch equals the
// width (half of it in the U and V planes of the planar formats); the 4:2:0
// chroma planes hold (height + 1) / 2 rows.
#ifndef HALCYX_OBJECT_ERASER_H
#define HALCYX_OBJECT_ERASER_H

#include <stdint.h>

#include "halcyx_Common.h"

#ifdef __cplusplus
extern "C" {
#endif

// A rectangle in pixels of the photos; right and bottom are inclusive.
typedef struct halcyx_IntRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
} halcyx_IntRect;

// The constant version text.
const char* halcyx_ObjectEraser_getVersion(void);

// Bytes of work buffer for a run; 0 for an unsupported format name (or a size
// too large to represent).
int32_t halcyx_ObjectEraser_getBufferSize(int32_t width, int32_t height, const char* format, int32_t imageCount);

// Builds the context in the buffer and stores its address in the cell that
// handle points to (null there when the buffer cannot hold the context).
halcyx_Result halcyx_ObjectEraser_initialize(halcyx_Handle handle, void* buffer, int32_t bufferSize, int32_t width,
                                             int32_t height, const char* format, int32_t imageCount);

// Takes the base photo; its size must be the one given to initialize.
halcyx_Result halcyx_ObjectEraser_start(halcyx_Handle handle, const halcyx_ImageDesc* base);
// Takes one further photo of the burst.
halcyx_Result halcyx_ObjectEraser_addImage(halcyx_Handle handle, const halcyx_ImageDesc* image);
// Compares the photos (at least 3, base included) and finds the objects.
halcyx_Result halcyx_ObjectEraser_detect(halcyx_Handle handle);
// Copies up to capacity object rectangles to out and their number to count.
halcyx_Result halcyx_ObjectEraser_getObjectRects(halcyx_Handle handle, halcyx_IntRect* out, int32_t capacity,
                                                 int32_t* count);
// Areas that keep the base photo's content: up to 20 rectangles, or a
// one-byte-per-pixel mask; each call replaces the previous exclusion.
halcyx_Result halcyx_ObjectEraser_setExclusionRects(halcyx_Handle handle, const halcyx_IntRect* rects, int32_t count);
halcyx_Result halcyx_ObjectEraser_setExclusionImage(halcyx_Handle handle, const halcyx_ImageDesc* mask);
// Composes one photo after the base into the rendered picture; the photos
// are given again, in the order in which they were added.
halcyx_Result halcyx_ObjectEraser_render(halcyx_Handle handle, const halcyx_ImageDesc* image);
// Copies the rendered picture (without the base) into the caller's planes.
halcyx_Result halcyx_ObjectEraser_getRenderedImage(halcyx_Handle handle, const halcyx_ImageDesc* out);
// The final picture: the rendered one with the base composed over it and the
// excluded areas taken from the base. Every call gives the same picture.
halcyx_Result halcyx_ObjectEraser_getOutputImage(halcyx_Handle handle, const halcyx_ImageDesc* out);
// The detection threshold, 1 to 64 (default 8).
halcyx_Result halcyx_ObjectEraser_setDetectThreshold(halcyx_Handle handle, int32_t threshold);
halcyx_Result halcyx_ObjectEraser_getDetectThreshold(halcyx_Handle handle, int32_t* threshold);
// Releases everything in the buffer; the caller then frees it. The cell is
// not cleared and must not be used again.
halcyx_Result halcyx_ObjectEraser_finalize(halcyx_Handle handle);

#ifdef __cplusplus
}
#endif

#endif

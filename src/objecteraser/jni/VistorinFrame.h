// Picture buffers of the demo application's natives (VistorinJNI.cpp): raw
// YVU 4:2:0 semi-planar frame files, the conversion to ARGB pixels for the
// Java side, the exclusion mask sampled up from Java's coarse grid, and the
// row repacking between the eraser's 4:2:0 layout and the jpeg engine's.
//
// Every picture the natives hand the eraser is one block in the eraser's own
// 4:2:0 semi-planar layout: the Y plane of width x height bytes, then
// (height + 1) / 2 rows of interleaved chroma, each row width bytes. The jpeg
// engine pads width and height to even for the same formats, so pictures of
// odd size are repacked on the way in and out.
#ifndef OBJECTERASER_JNI_VISTORIN_FRAME_H
#define OBJECTERASER_JNI_VISTORIN_FRAME_H

#include <stdint.h>

#include <cstdlib>
#include <memory>

#include "halcyx_Common.h"

namespace vistorin {

// A block from the C allocator, freed when the holder goes.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
using Block = std::unique_ptr<uint8_t, FreeDeleter>;

// Bytes of a picture in the eraser's 4:2:0 semi-planar layout, or -1 when
// the size is not positive or does not fit an int32.
int64_t eraserFrameBytes(int32_t width, int32_t height);
// Bytes of a raw frame file: width x height x 3 / 2 (the product first), or
// -1 as above.
int64_t rawFileBytes(int32_t width, int32_t height);

// Describes a block in the eraser's layout: plane 0 the Y plane, plane 1 the
// chroma right behind it, plane 2 null.
halcyx_ImageDesc frameDesc(uint8_t* block, int32_t width, int32_t height);

// Reads a raw frame file into a block of eraserFrameBytes: frame's own, or a
// new one when frame holds none (a caller reading several frames of one size
// keeps the block). Answers 0,
// HALCYX_RESULT_FILE_ERROR when the file does not open or holds fewer bytes
// than a frame, HALCYX_RESULT_NO_MEMORY, or HALCYX_RESULT_BAD_PARAMETER for
// a size that cannot be represented. For odd heights the chroma that the
// file's width x height x 3 / 2 bytes leave out of the last row is neutral.
int32_t readRawFrame(const char* path, int32_t width, int32_t height, Block* frame);

// Converts a 4:2:0 semi-planar picture in the eraser's layout to opaque
// ARGB pixels, argb[row x width + column]. vFirst: the chroma pairs hold V
// then U (the YVU names); otherwise U then V.
void toArgb(const uint8_t* frame, int32_t width, int32_t height, bool vFirst, int32_t* argb);
// One pixel of that conversion.
uint32_t argbOf(int32_t y, int32_t v, int32_t u);

// Samples a width x height byte mask from Java's maskWidth x maskHeight grid
// of ints: each grid cell covers width / maskWidth by height / maskHeight
// pixels (integer factors; the pixels past the last full cell take the last
// cell). A zero cell gives 255, which the eraser takes as excluded (the base
// photo's content stays there); a non-zero cell gives 0, free to erase. The
// grid must not be larger than the picture.
void sampleMask(const int32_t* grid, int32_t maskWidth, int32_t maskHeight, int32_t width, int32_t height,
                uint8_t* mask);

// Whether the jpeg engine's layout of a 4:2:0 semi-planar picture of this
// size differs from the eraser's (odd width or height).
bool needsRepack(int32_t width, int32_t height);
// Bytes of the jpeg engine's layout: the padded width w2 times the padded
// height h2, plus half of it for the chroma.
int64_t jpegFrameBytes(int32_t width, int32_t height);
// Copies a picture between the two layouts. The padding column of the jpeg
// layout repeats the last Y column and the last whole chroma pair's second
// byte; its padding Y row repeats the last row.
void jpegToEraser(const uint8_t* jpeg, int32_t width, int32_t height, uint8_t* eraser);
void eraserToJpeg(const uint8_t* eraser, int32_t width, int32_t height, uint8_t* jpeg);

}  // namespace vistorin

#endif

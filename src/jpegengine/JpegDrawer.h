// The decode-to-output drawer: turns the MCU rows the decoder produces into an
// output picture of another size, position or orientation. It keeps a band of
// at most 40 decoded rows of the part of the picture it needs (the source
// window, aligned to MCUs), asks the decoder for further MCU rows as the output
// advances, and hands the band to the reducer when the picture shrinks or to
// the expander otherwise. It lets the decoder's scaled inverse DCT decode at
// 1/2, 1/4 or 1/8 when the output is that much smaller, so the scalers never
// see more pixels than needed; with a map the decoder decodes only the MCUs
// inside the window. Used by decoding runs that cannot decode directly and by
// every band of a re-encoding run.
#ifndef JPEGENGINE_JPEG_DRAWER_H
#define JPEGENGINE_JPEG_DRAWER_H

#include <stdint.h>

#include "ImageSizeExpander.h"
#include "ImageSizeReducer.h"
#include "JioImage.h"
#include "JpegDec.h"

enum : int32_t { HLQ_JIO_DRAWER_BAND_ROWS = 40 };

struct hlq_jio_JpegDrawer;
// Moves the band's last 8 rows to its top.
using hlq_jio_JpegDrawerShift = void (*)(hlq_jio_JpegDrawer* drawer, int32_t rows);

struct hlq_jio_JpegDrawer {
    int32_t outputWidth, outputHeight, outputLeft, outputTop;  // from setOutputSize
    hlq_jio_JpegDec* decoder;
    int32_t sx, inverseX;  // Q15 output pixels per decoded pixel after the IDCT reduction; 2^30 / sx
    int32_t sy, inverseY;
    int64_t originX, originY;  // Q15 output position of the decoded picture's top-left corner
    int32_t x0, y0, x1, y1;    // output pixels the drawing covers (x1, y1 exclusive)
    int32_t firstMcuColumn, firstMcuRow, lastMcuColumn, lastMcuRow;  // last ones exclusive
    int32_t windowLeft, windowTop, windowRight, windowBottom;        // decoded pixels, MCU-aligned
    int32_t progress;                                                // Q15
    int32_t lastOutputRow;                                           // output written up to this row
    int32_t bandTop, bandBottom;                                     // decoded rows the band holds
    int32_t nextMcuRow;
    int32_t format;     // 255 until init
    int32_t initWidth;  // the width init was last called with
    hlq_jio_JpegDrawerShift shift;
    int32_t shiftArgument;  // bytes per pixel (packed) or 4:2:x layout
    hlq_jio_Image band;     // window width x 40 rows in the output format
    hlq_jio_ImageSizeReducer reducer;
    hlq_jio_ImageSizeExpander expander;
    int32_t rotation;  // 0..3 quarter turns
    int32_t idctCode;  // the reduction the decoder was begun with
};

int32_t hlq_jio_construct_JpegDrawer(hlq_jio_JpegDrawer* drawer, hlq_jio_Environment* environment);
int32_t hlq_jio_destruct_JpegDrawer(hlq_jio_JpegDrawer* drawer);
// Prepares for a format and a source width (nothing when both are unchanged).
// HALCYX_RESULT_UNSUPPORTED for formats it cannot draw; HALCYX_RESULT_NO_MEMORY.
int32_t hlq_jio_JpegDrawer_init(hlq_jio_JpegDrawer* drawer, int32_t format, int32_t width);
int32_t hlq_jio_JpegDrawer_setExpAlgo(hlq_jio_JpegDrawer* drawer, int32_t algorithm);
// Records the clip rectangle {left, top, right, bottom}.
int32_t hlq_jio_JpegDrawer_setOutputSize(hlq_jio_JpegDrawer* drawer, int32_t width, int32_t height,
                                         const int32_t* rect);
// Starts a drawing: factors sx, sy (Q15 output pixels per JPEG pixel), origin
// (Q15), clip rectangle in the unrotated output frame. Begins the decoder.
int32_t hlq_jio_JpegDrawer_begin(hlq_jio_JpegDrawer* drawer, int32_t outputWidth, int32_t outputHeight,
                                 hlq_jio_JpegDec* decoder, int32_t sx, int32_t sy, int64_t originX, int64_t originY,
                                 const int32_t* clip);
// The same with a source window one decoded pixel wider on every side, so
// that bands drawn one after another blend across their edges.
int32_t hlq_jio_JpegDrawer_beginForReencode(hlq_jio_JpegDrawer* drawer, int32_t outputWidth, int32_t outputHeight,
                                            hlq_jio_JpegDec* decoder, int32_t sx, int32_t sy, int64_t originX,
                                            int64_t originY, const int32_t* clip);
// Draws the next rows into output and updates the progress (32768: done).
int32_t hlq_jio_JpegDrawer_run(hlq_jio_JpegDrawer* drawer, hlq_jio_Image* output);
int32_t hlq_jio_JpegDrawer_end(hlq_jio_JpegDrawer* drawer);

#endif

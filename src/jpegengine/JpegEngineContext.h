// The jpeg engine's context: everything a run of the C interface needs, carved
// from the caller's work buffer as its first block. Shared by the interface,
// the decode and encode runs, the target-size control and the re-encoding run.
#ifndef JPEGENGINE_JPEG_ENGINE_CONTEXT_H
#define JPEGENGINE_JPEG_ENGINE_CONTEXT_H

#include <stdint.h>

#include "JioIStreamFile.h"
#include "JioImage.h"
#include "JioStream.h"
#include "JpegDec.h"
#include "JpegDrawer.h"
#include "JpegEnc.h"
#include "JpegMap.h"
#include "halcyx_JpegEngine.h"

enum : int32_t {
    HLQ_JIO_PATH_MAX = 512,
    // Source kinds.
    HLQ_JIO_SOURCE_NONE = 0,
    HLQ_JIO_SOURCE_FILE = 1,
    HLQ_JIO_SOURCE_MEMORY = 2,
    HLQ_JIO_SOURCE_IMAGE = 3,
    // Which source.
    HLQ_JIO_JPEG_INPUT = 0,
    HLQ_JIO_JPEG_OUTPUT = 1,
    HLQ_JIO_MAP_INPUT = 2,
    HLQ_JIO_MAP_OUTPUT = 3,
};

struct halcyx_JpegEngineContext {
    int32_t state;  // 1..11
    hlq_jio_JpegDec decoder;
    hlq_jio_JpegEnc encoder;
    hlq_jio_JpegMap inputMap;
    hlq_jio_JpegMap outputMap;
    hlq_jio_JpegDrawer drawer;
    // The eight streams (constructed while a run uses them) and the ones in use.
    hlq_jio_IStreamFile jpegInputFile;
    hlq_jio_OStreamFile jpegOutputFile;
    hlq_jio_IStreamMemory jpegInputMemory;
    hlq_jio_OStreamMemory jpegOutputMemory;
    hlq_jio_IStreamFile mapInputFile;
    hlq_jio_OStreamFile mapOutputFile;
    hlq_jio_IStreamMemory mapInputMemory;
    hlq_jio_OStreamMemory mapOutputMemory;
    hlq_jio_IStream* jpegInput;
    hlq_jio_OStream* jpegOutput;
    hlq_jio_IStream* mapInput;
    hlq_jio_OStream* mapOutput;
    int32_t streamLive[8];  // 1 while the stream of that slot is constructed
    int32_t function;
    int32_t format;
    int32_t decodeSettings[3];
    int32_t encodeSettings[5];
    char paths[4][HLQ_JIO_PATH_MAX + 1];  // JPEG input, JPEG output, map input, map output
    const uint8_t* inputData;
    int32_t inputSize;
    uint8_t* outputData;
    int32_t outputCapacity;
    const uint8_t* inputMapData;
    int32_t inputMapSize;
    uint8_t* outputMapData;
    int32_t outputMapCapacity;
    hlq_jio_Image inputImage;
    hlq_jio_Image outputImage;
    int32_t sourceKind[4];
    int32_t targetRect[4];
    int32_t clippedRegion[4];
    // Run bookkeeping.
    int32_t directDecode;
    int32_t offsetX, offsetY;
    int32_t mcuColumns, mcuRows;
    int32_t mcuColumn, mcuRow;
    int32_t unitsPerCall;
    int32_t totalMcus;
    int32_t expectedSize[257];  // E[1..256]: modelled bytes at each quality; E[0] scratch
    int32_t targetRatio;        // 1/256 units
    int32_t reencodeWidth, reencodeHeight;
    hlq_jio_Image intermediate;
    int32_t reencodeMapping[8];  // sx, sy, x0, y0, Wo / 2, Ho / 2, hw, hh
    int32_t divisionNumber;
    int32_t progress;
    int32_t progressStep;
    int32_t startError;  // what the decoder-side start reported
    hlq_jio_Environment environment;
};

// Context of a handle, or null.
halcyx_JpegEngineContext* hlq_jio_Engine_context(halcyx_Handle handle);
// The effective MCU size of the encode settings (grey: always 8 x 8).
void hlq_jio_Engine_mcuSize(const halcyx_JpegEngineContext* ctx, int32_t* width, int32_t* height);

// Streams of a run (JpegEngineProcess.cpp).
int32_t hlq_jio_Engine_startDecoderSide(halcyx_JpegEngineContext* ctx);
int32_t hlq_jio_Engine_startEncoderSide(halcyx_JpegEngineContext* ctx);
int32_t hlq_jio_Engine_stopDecoderSide(halcyx_JpegEngineContext* ctx);
int32_t hlq_jio_Engine_stopEncoderSide(halcyx_JpegEngineContext* ctx);
// Reopens the JPEG output and the map output from their start for a retry.
int32_t hlq_jio_Engine_reopenOutputs(halcyx_JpegEngineContext* ctx);
// Rewinds the JPEG input and reads its header and scans again.
int32_t hlq_jio_Engine_rewindInput(halcyx_JpegEngineContext* ctx);
// The source region of a run: the target rectangle when set and no larger
// than the JPEG, else the whole JPEG.
void hlq_jio_Engine_sourceRegion(const halcyx_JpegEngineContext* ctx, int32_t* region);

// Target-size control (JpegEngineQuality.cpp).
int32_t hlq_jio_Engine_expectedOutputSize(halcyx_JpegEngineContext* ctx, int32_t* size);
// Fills E from the four trial sizes and answers the quality for the target.
int32_t hlq_jio_Engine_chooseQuality(int32_t* expected, int32_t s40, int32_t s170, int32_t s220, int32_t s252,
                                     int32_t target);
int32_t hlq_jio_Engine_retryQuality(const int32_t* expected, int32_t count, int32_t quality, int32_t target,
                                    int32_t ratio);
// The four trial estimates over the input image and the chosen quality.
int32_t hlq_jio_Engine_chooseEncodeQuality(halcyx_JpegEngineContext* ctx);
// The sampling estimate of a re-encoding run.
int32_t hlq_jio_Engine_chooseReencodeQuality(halcyx_JpegEngineContext* ctx);

// Re-encoding run (JpegEngineReencode.cpp).
int32_t hlq_jio_Engine_startReencode(halcyx_JpegEngineContext* ctx);
int32_t hlq_jio_Engine_processReencode(halcyx_JpegEngineContext* ctx, int32_t* progress);
int32_t hlq_jio_Engine_stopReencode(halcyx_JpegEngineContext* ctx);
// Draws output rows [top, top + rows) of the re-encoded picture into image
// (Wo wide, at least rows high): rewind, drawer, letterbox.
int32_t hlq_jio_Engine_drawReencodeBand(halcyx_JpegEngineContext* ctx, hlq_jio_Image* image, int32_t top, int32_t left,
                                        int32_t width, int32_t rows);

#endif

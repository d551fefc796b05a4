// Public C interface of the jpeg engine in libobjecteraser_jni.
//
// A JPEG decoder and encoder that never calls the system allocator and never
// touches files itself. The caller asks getBufferSize for the bytes a run
// needs, allocates one work buffer and hands it to initialize together with a
// table of file callbacks; every structure of the engine, its context
// included, is carved from that buffer. A run chooses one of six functions,
// names its input and output (a file path, a block of memory, an image, a map
// file or map block), sets the decode or encode settings and goes through
// start, process (once, or repeatedly when the work is divided) and stop.
//
// Typical decode: getBufferSize, allocate, initialize, setImageFormat,
// setDecodeParam, setFunction(HALCYX_JPEG_DECODE), setInputFile, start,
// getImageSize, setOutputImage, process until it returns 0, stop, finalize.
// Typical encode: setEncodeParam, setFunction(HALCYX_JPEG_ENCODE),
// setInputImage, setOutputFile, start, process, stop.
//
// Every call but getVersion and getBufferSize takes the handle (the address of
// a caller-owned cell that initialize fills) and answers a halcyx_Result;
// process also answers 1 while the run is not complete.
#ifndef HALCYX_JPEG_ENGINE_H
#define HALCYX_JPEG_ENGINE_H

#include <stdint.h>

#include "halcyx_Common.h"
#include "halcyx_JpegIoCallbacks.h"

#ifdef __cplusplus
extern "C" {
#endif

// Function codes, one per run; OR-ed only in getBufferSize's argument.
#define HALCYX_JPEG_DECODE 1
#define HALCYX_JPEG_ENCODE 2
#define HALCYX_JPEG_DECODE_WITH_MAP 4
#define HALCYX_JPEG_ENCODE_WITH_MAP 8
#define HALCYX_JPEG_REENCODE 16
#define HALCYX_JPEG_REENCODE_WITH_MAP 32

// Decode settings (default {0, 0, 0}).
typedef struct halcyx_JpegDecodeSettings {
    int32_t scalingMode;  // 0 none (centred), 1 fit (one factor), 2 fill (two factors)
    int32_t rotation;     // quarter turns: 0, 1 counter-clockwise, 2, 3 clockwise
    int32_t algorithm;    // enlargement: 1 bilinear, 0 plain
} halcyx_JpegDecodeSettings;

// Encode settings (default {8, 8, 3, 256, 0}).
typedef struct halcyx_JpegEncodeSettings {
    int32_t mcuWidth;    // 8 or 16
    int32_t mcuHeight;   // 8 or 16
    int32_t components;  // 1 (grey) or 3 (colour); grey is always coded with 8 x 8 MCUs
    int32_t quality;     // 1..256 (128: the base tables, 256: every step 1)
    int32_t targetSize;  // bytes, 0 = none; with a target the engine chooses the quality
} halcyx_JpegEncodeSettings;

// "Halcyx Jpeg Engine Ver2.0 2010/05/14".
const char* halcyx_JpegEngine_getVersion(void);
// Work-buffer bytes for runs of the OR-ed functions, -1 for an unsupported format.
int32_t halcyx_JpegEngine_getBufferSize(const char* formatName, int32_t width, int32_t height, int32_t outputWidth,
                                        int32_t outputHeight, int32_t functions);
halcyx_Result halcyx_JpegEngine_initialize(halcyx_Handle handle, void* buffer, int32_t size,
                                           const halcyx_JpegIoCallbacks* callbacks);
// Stops a run under way, releases everything; the buffer is the caller's again.
halcyx_Result halcyx_JpegEngine_finalize(halcyx_Handle handle);

halcyx_Result halcyx_JpegEngine_setFunction(halcyx_Handle handle, int32_t function);
halcyx_Result halcyx_JpegEngine_setImageFormat(halcyx_Handle handle, const char* formatName);
// Copies at most min(capacity, 32) bytes of the current format's NUL-padded name.
halcyx_Result halcyx_JpegEngine_getImageFormat(halcyx_Handle handle, char* buffer, int32_t capacity);

// Paths hold at most 512 characters; data, buffers and images are referenced
// until stop, never copied.
halcyx_Result halcyx_JpegEngine_setInputFile(halcyx_Handle handle, const char* path, int32_t length);
halcyx_Result halcyx_JpegEngine_setInputData(halcyx_Handle handle, const void* data, int32_t size);
halcyx_Result halcyx_JpegEngine_setInputImage(halcyx_Handle handle, const halcyx_ImageDesc* image);
halcyx_Result halcyx_JpegEngine_setOutputFile(halcyx_Handle handle, const char* path, int32_t length);
halcyx_Result halcyx_JpegEngine_setOutputData(halcyx_Handle handle, void* buffer, int32_t capacity);
halcyx_Result halcyx_JpegEngine_setOutputImage(halcyx_Handle handle, const halcyx_ImageDesc* image);
halcyx_Result halcyx_JpegEngine_setInputMapFile(halcyx_Handle handle, const char* path, int32_t length);
halcyx_Result halcyx_JpegEngine_setInputMapData(halcyx_Handle handle, const void* data, int32_t size);
halcyx_Result halcyx_JpegEngine_setOutputMapFile(halcyx_Handle handle, const char* path, int32_t length);
halcyx_Result halcyx_JpegEngine_setOutputMapData(halcyx_Handle handle, void* buffer, int32_t capacity);

halcyx_Result halcyx_JpegEngine_setDecodeParam(halcyx_Handle handle, const halcyx_JpegDecodeSettings* settings);
halcyx_Result halcyx_JpegEngine_getDecodeParam(halcyx_Handle handle, halcyx_JpegDecodeSettings* out);
halcyx_Result halcyx_JpegEngine_setEncodeParam(halcyx_Handle handle, const halcyx_JpegEncodeSettings* settings);
halcyx_Result halcyx_JpegEngine_getEncodeParam(halcyx_Handle handle, halcyx_JpegEncodeSettings* out);
// Asks process to split a decode or encode run into about n + 1 calls.
halcyx_Result halcyx_JpegEngine_setDivisionNum(halcyx_Handle handle, int32_t n);
halcyx_Result halcyx_JpegEngine_getDivisionNum(halcyx_Handle handle, int32_t* out);
// The part of the JPEG decoded or re-encoded: four int32 {left, top, right,
// bottom}, right and bottom exclusive; null (or right or bottom below 1) for none.
halcyx_Result halcyx_JpegEngine_setTargetRect(halcyx_Handle handle, const int32_t* rect);
halcyx_Result halcyx_JpegEngine_setReencodeOutputSize(halcyx_Handle handle, int32_t width, int32_t height);

halcyx_Result halcyx_JpegEngine_getImageSize(halcyx_Handle handle, int32_t* width, int32_t* height);
halcyx_Result halcyx_JpegEngine_getFitSize(halcyx_Handle handle, int32_t width, int32_t height, int32_t* fitWidth,
                                           int32_t* fitHeight, int32_t* x, int32_t* y);
halcyx_Result halcyx_JpegEngine_getOutputSize(halcyx_Handle handle, int32_t* size);
halcyx_Result halcyx_JpegEngine_getOutputMapSize(halcyx_Handle handle, int32_t* size);
halcyx_Result halcyx_JpegEngine_getExpectedOutputSize(halcyx_Handle handle, int32_t* size);

halcyx_Result halcyx_JpegEngine_start(halcyx_Handle handle);
// 0: complete; 1: call again; otherwise an error. progress: Q15, 0 to 32768.
halcyx_Result halcyx_JpegEngine_process(halcyx_Handle handle, int32_t* progress);
halcyx_Result halcyx_JpegEngine_stop(halcyx_Handle handle);

#ifdef __cplusplus
}
#endif

#endif

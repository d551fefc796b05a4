// The jpeg engine's runs: start, process and stop of the decoding and encoding
// functions, and the fit-size computation. A run can be sliced: each process
// call does a share of the work and reports the progress in Q15.
#include <new>

#include "JpegEngineContext.h"

namespace {

// Indexes into streamLive, one per stream object in the context: a file and a memory variant for
// each of the four roles. openInput and openOutput compare the slot they are given with the JPEG
// slots to pick between the JPEG and map objects, and destroyStream switches on it, so the values
// must keep matching those objects.
enum Slot : int32_t {
    kJpegInputFile = 0,
    kJpegOutputFile,
    kJpegInputMemory,
    kJpegOutputMemory,
    kMapInputFile,
    kMapOutputFile,
    kMapInputMemory,
    kMapOutputMemory,
};

inline int32_t mini(int32_t a, int32_t b) { return a < b ? a : b; }

// A file stream that does not open is a file error; running out of work
// buffer stays what it is.
int32_t openResult(int32_t r) {
    // An OK or NO_MEMORY result passes through unchanged; every other code from a file open
    // collapses to FILE_ERROR.
    if (r == HALCYX_RESULT_OK || r == HALCYX_RESULT_NO_MEMORY) return r;
    return HALCYX_RESULT_FILE_ERROR;
}

// Constructs the stream in its slot on first use and marks streamLive, so the stop functions know
// to destruct it. It then opens the stream and ORs the open result into *result. The stream is
// returned even when the open failed, so callers must check *result. Kinds other than file and
// memory (none, image) give null and leave *result untouched. Any fileSlot other than
// kJpegInputFile selects the map file stream.
hlq_jio_IStream* openInput(halcyx_JpegEngineContext* ctx, int32_t kind, int32_t fileSlot, int32_t memorySlot,
                           const char* path, const uint8_t* data, int32_t size, int32_t* result) {
    hlq_jio_Environment* env = &ctx->environment;
    if (kind == HLQ_JIO_SOURCE_FILE) {
        hlq_jio_IStreamFile* s = fileSlot == kJpegInputFile ? &ctx->jpegInputFile : &ctx->mapInputFile;
        if (!ctx->streamLive[fileSlot]) {
            hlq_jio_construct_IStreamFile(s, env);
            ctx->streamLive[fileSlot] = 1;
        }
        *result |= openResult(hlq_jio_IStreamFile_open(s, path));
        return s;
    }
    if (kind == HLQ_JIO_SOURCE_MEMORY) {
        hlq_jio_IStreamMemory* s = memorySlot == kJpegInputMemory ? &ctx->jpegInputMemory : &ctx->mapInputMemory;
        if (!ctx->streamLive[memorySlot]) {
            hlq_jio_construct_IStreamMemory(s, env);
            ctx->streamLive[memorySlot] = 1;
        }
        // The memory stream reads the bytes [data, data + size) given when the source was set; it
        // is rebound on every start, because a reused context may hold a buffer from an earlier
        // run.
        hlq_jio_IStreamMemory_setMemory(s, data, data + size);
        *result |= hlq_jio_IStreamMemory_open(s, "dummy.tmp");
        return s;
    }
    return nullptr;
}

// Same lazy construct-then-open pattern as openInput. A file output whose open reports OK but
// leaves isOpen clear is still counted as a FILE_ERROR.
hlq_jio_OStream* openOutput(halcyx_JpegEngineContext* ctx, int32_t kind, int32_t fileSlot, int32_t memorySlot,
                            const char* path, uint8_t* buffer, int32_t capacity, int32_t* result) {
    hlq_jio_Environment* env = &ctx->environment;
    if (kind == HLQ_JIO_SOURCE_FILE) {
        hlq_jio_OStreamFile* s = fileSlot == kJpegOutputFile ? &ctx->jpegOutputFile : &ctx->mapOutputFile;
        if (!ctx->streamLive[fileSlot]) {
            hlq_jio_construct_OStreamFile(s, env);
            ctx->streamLive[fileSlot] = 1;
        }
        int32_t r = openResult(hlq_jio_OStreamFile_open(s, path));
        if (r == HALCYX_RESULT_OK && !s->isOpen) r = HALCYX_RESULT_FILE_ERROR;
        *result |= r;
        return s;
    }
    if (kind == HLQ_JIO_SOURCE_MEMORY) {
        hlq_jio_OStreamMemory* s = memorySlot == kJpegOutputMemory ? &ctx->jpegOutputMemory : &ctx->mapOutputMemory;
        if (!ctx->streamLive[memorySlot]) {
            hlq_jio_construct_OStreamMemory(s, env);
            ctx->streamLive[memorySlot] = 1;
        }
        hlq_jio_OStreamMemory_setMemory(s, buffer, buffer + capacity);
        *result |= hlq_jio_OStreamMemory_open(s, "dummy.tmp");
        return s;
    }
    return nullptr;
}

// Does nothing for a slot that is not live. Clearing the flag afterwards means a second stop, or a
// stop after a run that never built the stream, destructs nothing twice.
void destroyStream(halcyx_JpegEngineContext* ctx, int32_t slot) {
    if (!ctx->streamLive[slot]) return;
    switch (slot) {
        case kJpegInputFile:
            hlq_jio_destruct_IStreamFile(&ctx->jpegInputFile);
            break;
        case kMapInputFile:
            hlq_jio_destruct_IStreamFile(&ctx->mapInputFile);
            break;
        case kJpegOutputFile:
            hlq_jio_destruct_OStreamFile(&ctx->jpegOutputFile);
            break;
        case kMapOutputFile:
            hlq_jio_destruct_OStreamFile(&ctx->mapOutputFile);
            break;
        case kJpegInputMemory:
            hlq_jio_destruct_IStreamMemory(&ctx->jpegInputMemory);
            break;
        case kMapInputMemory:
            hlq_jio_destruct_IStreamMemory(&ctx->mapInputMemory);
            break;
        case kJpegOutputMemory:
            hlq_jio_destruct_OStreamMemory(&ctx->jpegOutputMemory);
            break;
        case kMapOutputMemory:
            hlq_jio_destruct_OStreamMemory(&ctx->mapOutputMemory);
            break;
        default:
            break;
    }
    ctx->streamLive[slot] = 0;
}

// Detaches the map input entirely: clears the pointer, marks the map source as none and puts the
// decoder back in plain write mode without a map. The decode then proceeds from the JPEG alone.
void dropInputMap(halcyx_JpegEngineContext* ctx) {
    ctx->mapInput = nullptr;
    ctx->sourceKind[HLQ_JIO_MAP_INPUT] = HLQ_JIO_SOURCE_NONE;
    hlq_jio_JpegDec_setMode(&ctx->decoder, HLQ_JIO_JPEGDEC_MODE_WRITE, nullptr, 0);
}

// The map must describe this JPEG; a map of another picture is not used.
bool mapFits(const hlq_jio_JpegMap* map, const hlq_jio_JpegDec* dec) {
    // All five of width, height, MCU width, MCU height and component count must agree with the
    // decoder's parsed header.
    return map->width == dec->width && map->height == dec->height && map->mcuWidth == dec->mcuWidth &&
           map->mcuHeight == dec->mcuHeight && map->components == dec->componentCount;
}

// Q15 rounding of a pixel count times a factor.
inline int32_t rnd(int64_t a, int64_t s) { return static_cast<int32_t>((a * s + 16384) >> 15); }

// Marks the decode finished whatever the result: progress becomes 32768 (1.0 in Q15) and state 5.
// Because process only routes states 3 and 4 to the decoder, later process calls get BAD_STATE.
int32_t endDecode(halcyx_JpegEngineContext* ctx, int32_t result, int32_t* progress) {
    ctx->progress = 32768;
    ctx->state = 5;
    *progress = ctx->progress;
    return result;
}

// Prepares a decode on the first process call. Scales are Q15, rounded to nearest. For example, a
// 1600-wide region into a 400-wide output gives sx = (400 * 32768 + 800) / 1600 = 8192, a quarter.
// Mode 0 keeps 1:1. Mode 1 takes the smaller factor to keep the aspect ratio. Other nonzero modes
// scale each axis on its own. Rotations 1 and 3 swap the output's width and height, because the
// source axes land on the other output axes.
int32_t firstDecodeCall(halcyx_JpegEngineContext* ctx) {
    hlq_jio_JpegDec* dec = &ctx->decoder;
    const int32_t outW = ctx->outputImage.width, outH = ctx->outputImage.height;
    if (outW < 1 || outH < 1 || !ctx->outputImage.plane0) return HALCYX_RESULT_BAD_PARAMETER;
    int32_t region[4];
    hlq_jio_Engine_sourceRegion(ctx, region);
    const int32_t w = region[2] - region[0], h = region[3] - region[1];
    if (w < 1 || h < 1) return HALCYX_RESULT_BAD_PARAMETER;
    const int32_t mode = ctx->decodeSettings[0], rotation = ctx->decodeSettings[1];
    const bool turned = rotation == 1 || rotation == 3;
    int32_t sx = 32768, sy = 32768;
    if (mode != 0) {
        const int64_t horizontal = turned ? outH : outW, vertical = turned ? outW : outH;
        sx = static_cast<int32_t>((horizontal * 32768 + (w >> 1)) / w);
        sy = static_cast<int32_t>((vertical * 32768 + (h >> 1)) / h);
        if (mode == 1) sx = sy = mini(sx, sy);
    }
    // Only an unrotated decode with equal scales of 1, 1/2, 1/4 or 1/8 maps to decoder codes 0..3.
    // In that case the decoder scales by itself and writes MCU rows straight into the output.
    // Every other case decodes at full size (code 0) through the drawer.
    int32_t code = -1;
    if (rotation == 0 && sx == sy) {
        if (sx == 32768) code = 0;
        if (sx == 16384) code = 1;
        if (sx == 8192) code = 2;
        if (sx == 4096) code = 3;
    }
    ctx->directDecode = code >= 0 ? 1 : 0;
    int32_t result = hlq_jio_JpegDec_begin(dec, ctx->format, code >= 0 ? code : 0, 0);
    if (result != HALCYX_RESULT_OK) return result;
    // The region's centre in scaled pixels. Example: region 0..1600 at sx 8192 gives rnd(1600,
    // 8192) = 400, so cx = 200. A 400-wide output then gets offsetX = 200 - 200 = 0, which centres
    // the region.
    const int32_t cx = rnd(region[0] + region[2], sx) >> 1;
    const int32_t cy = rnd(region[1] + region[3], sy) >> 1;
    if (ctx->directDecode) {
        ctx->offsetX = (outW >> 1) - cx;
        ctx->offsetY = (outH >> 1) - cy;
        const int32_t rows = dec->mcuRows;
        // Splits the MCU rows into n = min(rows, divisionNumber + 1) slices of ceil(rows / n) rows
        // each. Example: 50 rows with divisionNumber 3 gives n = 4, 13 rows per call and a step of
        // 8192. A divisionNumber of 0 does everything in one call.
        const int32_t n = mini(rows, ctx->divisionNumber + 1);
        ctx->unitsPerCall = (rows - 1 + n) / n;
        ctx->progressStep = 32768 / n;
    } else {
        // For the drawer path, the box is the output in source orientation. The origin is in Q15
        // pixels and places the region's centre at the box centre. Init and setExpAlgo errors are
        // collected and checked only after the output size is set.
        const int32_t boxW = turned ? outH : outW, boxH = turned ? outW : outH;
        const int64_t originX = static_cast<int64_t>((boxW >> 1) - cx) * 32768;
        const int64_t originY = static_cast<int64_t>((boxH >> 1) - cy) * 32768;
        hlq_jio_JpegDrawer* d = &ctx->drawer;
        d->rotation = rotation;
        result |= hlq_jio_JpegDrawer_init(d, ctx->format, dec->width);
        result |= hlq_jio_JpegDrawer_setExpAlgo(d, ctx->decodeSettings[2]);
        const int32_t clip[4] = {0, 0, outW, outH};
        hlq_jio_JpegDrawer_setOutputSize(d, outW, outH, clip);
        if (result != HALCYX_RESULT_OK) return result;
        const int32_t frame[4] = {0, 0, boxW, boxH};
        result |= hlq_jio_JpegDrawer_begin(d, outW, outH, dec, sx, sy, originX, originY, frame);
        if (result != HALCYX_RESULT_OK) return result;
    }
    // A progress of 1 rather than 0 marks the run as started. State 4 makes later calls skip this
    // setup.
    ctx->progress = 1;
    ctx->state = 4;
    return HALCYX_RESULT_OK;
}

// One slice of a decode; returns 1 while work remains. An error recorded by start is reported on
// the first call and ends the run. In direct mode at most unitsPerCall MCU rows are read, and
// progress is mcuRow / mcuRows in Q15. In drawer mode the drawer runs until its own progress
// reaches the previous progress plus one step, and ctx->progress never moves backwards.
int32_t processDecode(halcyx_JpegEngineContext* ctx, int32_t* progress) {
    if (ctx->startError != HALCYX_RESULT_OK) return endDecode(ctx, ctx->startError, progress);
    if (ctx->state == 3) {
        const int32_t r = firstDecodeCall(ctx);
        if (r != HALCYX_RESULT_OK) return endDecode(ctx, r, progress);
    }
    hlq_jio_JpegDec* dec = &ctx->decoder;
    if (ctx->directDecode) {
        for (int32_t i = 0; i < ctx->unitsPerCall && dec->mcuRow < dec->mcuRows; ++i) {
            const int32_t r = hlq_jio_JpegDec_readMCUScanline(dec, &ctx->outputImage, ctx->offsetX, ctx->offsetY);
            if (r != HALCYX_RESULT_OK) return endDecode(ctx, r, progress);
        }
        if (dec->mcuRow >= dec->mcuRows) return endDecode(ctx, HALCYX_RESULT_OK, progress);
        ctx->progress = static_cast<int32_t>((static_cast<int64_t>(dec->mcuRow) * 32768) / dec->mcuRows);
        *progress = ctx->progress;
        return 1;
    }
    const int32_t goal = ctx->progress + ctx->progressStep;
    hlq_jio_JpegDrawer* d = &ctx->drawer;
    while (d->progress < 32768 && d->progress < goal) {
        const int32_t r = hlq_jio_JpegDrawer_run(d, &ctx->outputImage);
        if (r != HALCYX_RESULT_OK) return endDecode(ctx, r, progress);
        ctx->progress = d->progress > ctx->progress ? d->progress : ctx->progress;
    }
    if (d->progress >= 32768) return endDecode(ctx, HALCYX_RESULT_OK, progress);
    *progress = ctx->progress;
    return 1;
}

// Starts the encoder for a pass at the current quality, header included.
int32_t beginPass(halcyx_JpegEngineContext* ctx) {
    hlq_jio_JpegEnc* enc = &ctx->encoder;
    const int32_t* es = ctx->encodeSettings;
    int32_t r = hlq_jio_JpegEnc_init(enc);
    hlq_jio_JpegEnc_begin(enc, ctx->format, ctx->inputImage.width, ctx->inputImage.height, es[0], es[1], es[2], es[3]);
    if (r == HALCYX_RESULT_OK)
        r = hlq_jio_JpegEnc_header(enc, ctx->jpegOutput, ctx->mapOutput ? &ctx->outputMap : nullptr);
    return r;
}

// Finishes an encode: progress is set to 32768 and state 8, so process rejects further calls.
int32_t endEncode(halcyx_JpegEngineContext* ctx, int32_t result, int32_t* progress) {
    ctx->progress = 32768;
    ctx->state = 8;
    *progress = ctx->progress;
    return result;
}

// The end of a pass: the map, the end marker, then done or a retry.
int32_t endOfPass(halcyx_JpegEngineContext* ctx, int32_t errors, int32_t* progress) {
    hlq_jio_JpegEnc* enc = &ctx->encoder;
    if (ctx->mapOutput) errors |= hlq_jio_JpegMap_write(&ctx->outputMap, ctx->mapOutput);
    hlq_jio_JpegEnc_end(enc);
    const int32_t count = hlq_jio_JpegEnc_getWriteSize(enc);
    const int32_t target = ctx->encodeSettings[4];
    const int32_t quality = ctx->encodeSettings[3];
    if (target == 0 || quality < 2 || count <= target || errors != HALCYX_RESULT_OK) {
        int32_t result = errors;
        // An output still over its target, with no lower quality left to try, is reported as
        // FILE_ERROR.
        if (target != 0 && count > target) result |= HALCYX_RESULT_FILE_ERROR;
        // A memory output whose written count reaches its capacity, even exactly, is treated as
        // overflowed.
        if (ctx->sourceKind[HLQ_JIO_JPEG_OUTPUT] == HLQ_JIO_SOURCE_MEMORY && count >= ctx->outputCapacity) {
            result |= HALCYX_RESULT_FILE_ERROR;
        }
        return endEncode(ctx, result, progress);
    }
    // Picks the next quality from the model E, the oversized count and the current ratio. The
    // outputs are then reopened from their start and the header is rewritten.
    ctx->encodeSettings[3] = hlq_jio_Engine_retryQuality(ctx->expectedSize, count, quality, target, ctx->targetRatio);
    int32_t r = hlq_jio_Engine_reopenOutputs(ctx);
    if (r == HALCYX_RESULT_OK) r = beginPass(ctx);
    if (r != HALCYX_RESULT_OK) return endEncode(ctx, r, progress);
    // Each retry lowers the target ratio by 13/256. It also halves the progress step (never below
    // 1), so progress keeps rising across passes without being reset.
    ctx->targetRatio -= 13;
    ctx->progressStep >>= 1;
    if (ctx->progressStep < 1) ctx->progressStep = 1;
    ctx->mcuColumn = ctx->mcuRow = 0;
    *progress = ctx->progress;
    return 1;
}

// One slice of an encode, counted in MCUs rather than rows. A target size makes the quality
// estimate run before the first pass. Example: 40 x 30 = 1200 MCUs with divisionNumber 9 gives n =
// 10, 120 MCUs per call and a step of 3276. With a target the step is halved to 1638, leaving room
// for retry passes. The empty-picture case returns before the state changes, so the run stays in
// state 6.
int32_t processEncode(halcyx_JpegEngineContext* ctx, int32_t* progress) {
    hlq_jio_JpegEnc* enc = &ctx->encoder;
    const hlq_jio_Image* image = &ctx->inputImage;
    if (ctx->state == 6) {
        // An empty picture has nothing to encode; the run may be given another.
        if (image->width < 1 || image->height < 1) {
            *progress = ctx->progress;
            return HALCYX_RESULT_BAD_PARAMETER;
        }
        int32_t r = HALCYX_RESULT_OK;
        if (ctx->encodeSettings[4] > 0) r = hlq_jio_Engine_chooseEncodeQuality(ctx);
        if (r == HALCYX_RESULT_OK) r = beginPass(ctx);
        if (r != HALCYX_RESULT_OK) return endEncode(ctx, r, progress);
        ctx->mcuColumns = enc->mcuColumns;
        ctx->mcuRows = enc->mcuRows;
        ctx->totalMcus = ctx->mcuColumns * ctx->mcuRows;
        const int32_t n = mini(ctx->totalMcus, ctx->divisionNumber + 1);
        ctx->unitsPerCall = (ctx->totalMcus - 1 + n) / n;
        ctx->progressStep = 32768 / n;
        if (ctx->encodeSettings[4] > 0) ctx->progressStep >>= 1;
        ctx->mcuColumn = ctx->mcuRow = 0;
        ctx->progress = 1;
        ctx->state = 7;
    }
    int32_t written = 0;
    int32_t errors = HALCYX_RESULT_OK;
    while (ctx->mcuRow < ctx->mcuRows) {
        // The encoder's position is set from the context before each MCU; the pixel origin is the
        // column and row times the MCU size.
        enc->mcuColumn = ctx->mcuColumn;
        enc->mcuRow = ctx->mcuRow;
        errors |= hlq_jio_JpegEnc_writeMCU(enc, image, ctx->mcuColumn * enc->mcuWidth, ctx->mcuRow * enc->mcuHeight);
        ++written;
        if (++ctx->mcuColumn >= ctx->mcuColumns) {
            ctx->mcuColumn = 0;
            ++ctx->mcuRow;
        }
        // The position has already advanced past the failing MCU; endOfPass then finishes the run
        // with the error.
        if (errors != HALCYX_RESULT_OK) break;
        // Returns 1 only when MCUs remain. The final slice falls through to endOfPass in the same
        // call. Progress is capped at 32767, so 32768 comes only from endEncode.
        if (written >= ctx->unitsPerCall && ctx->mcuRow < ctx->mcuRows) {
            ctx->progress += ctx->progressStep;
            if (ctx->progress > 32767) ctx->progress = 32767;
            *progress = ctx->progress;
            return 1;
        }
    }
    return endOfPass(ctx, errors, progress);
}

}  // namespace

// Uses the target rectangle only when its right and bottom are at least 1, it has positive width
// and height, and its size is no larger than the JPEG. Example: on 1600 x 1200, {100, 50, 900,
// 650} is used as given, while {0, 0, 2000, 100} falls back to the whole picture.
void hlq_jio_Engine_sourceRegion(const halcyx_JpegEngineContext* ctx, int32_t* region) {
    const int32_t* r = ctx->targetRect;
    const int32_t w = ctx->decoder.width, h = ctx->decoder.height;
    if (r[2] >= 1 && r[3] >= 1 && r[2] - r[0] <= w && r[3] - r[1] <= h && r[2] > r[0] && r[3] > r[1]) {
        for (int32_t i = 0; i < 4; ++i) region[i] = r[i];
    } else {
        region[0] = region[1] = 0;
        region[2] = w;
        region[3] = h;
    }
}

// Opens the JPEG and map inputs. Any open failure also drops the map. The result is stored in
// startError, and the first process call or getFitSize reports it.
int32_t hlq_jio_Engine_startDecoderSide(halcyx_JpegEngineContext* ctx) {
    int32_t result = HALCYX_RESULT_OK;
    ctx->jpegInput = openInput(ctx, ctx->sourceKind[HLQ_JIO_JPEG_INPUT], kJpegInputFile, kJpegInputMemory,
                               ctx->paths[HLQ_JIO_JPEG_INPUT], ctx->inputData, ctx->inputSize, &result);
    ctx->mapInput = openInput(ctx, ctx->sourceKind[HLQ_JIO_MAP_INPUT], kMapInputFile, kMapInputMemory,
                              ctx->paths[HLQ_JIO_MAP_INPUT], ctx->inputMapData, ctx->inputMapSize, &result);
    if (result != HALCYX_RESULT_OK) dropInputMap(ctx);
    hlq_jio_JpegDec* dec = &ctx->decoder;
    result |= hlq_jio_JpegDec_init(dec, 16, 16);
    // A map that reads correctly switches the decoder to take scan positions from it. A map that
    // fails to read is dropped, and its error is reported.
    if (ctx->mapInput) {
        const int32_t r = hlq_jio_JpegMap_read(&ctx->inputMap, ctx->mapInput);
        if (r == HALCYX_RESULT_OK) {
            hlq_jio_JpegDec_setMode(dec, HLQ_JIO_JPEGDEC_MODE_WRITE | HLQ_JIO_JPEGDEC_MODE_FROM_MAP, &ctx->inputMap, 0);
        } else {
            dropInputMap(ctx);
            result |= r;
        }
    }
    // Without a JPEG input, BAD_STATE is added, and the header is never read.
    if (!ctx->jpegInput) {
        ctx->startError = result | HALCYX_RESULT_BAD_STATE;
        return ctx->startError;
    }
    int32_t r = hlq_jio_JpegDec_header(dec, ctx->jpegInput);
    // A map of another picture is dropped silently, with no error.
    if (r == HALCYX_RESULT_OK && ctx->mapInput && !mapFits(&ctx->inputMap, dec)) dropInputMap(ctx);
    if (r == HALCYX_RESULT_OK) {
        r = hlq_jio_JpegDec_moveToScanHead(dec);
        if (r != HALCYX_RESULT_OK && ctx->mapInput) {
            // A map whose scan positions do not lead to scans is not used.
            dropInputMap(ctx);
            // After a failed scan seek through the map, the JPEG is re-read from its start without
            // the map. The final result is that of this retry.
            r = hlq_jio_Engine_rewindInput(ctx);
        }
    }
    result |= r;
    ctx->startError = result;
    return result;
}

// Ends the current decode, seeks to byte 0 and reparses the header before moving to the first
// scan. A run with no JPEG input gets BAD_STATE.
int32_t hlq_jio_Engine_rewindInput(halcyx_JpegEngineContext* ctx) {
    hlq_jio_JpegDec* dec = &ctx->decoder;
    if (!ctx->jpegInput) return HALCYX_RESULT_BAD_STATE;
    hlq_jio_JpegDec_end(dec);
    ctx->jpegInput->seek(0);
    int32_t r = hlq_jio_JpegDec_header(dec, ctx->jpegInput);
    if (r == HALCYX_RESULT_OK) r = hlq_jio_JpegDec_moveToScanHead(dec);
    return r;
}

// The map output is opened only when the JPEG output opened cleanly. Any failure leaves the run
// with no map output. The encoder begins at the settings' quality. processEncode later
// re-initialises it through beginPass, possibly at another quality. Unlike the decoder side,
// errors here are not kept in startError.
int32_t hlq_jio_Engine_startEncoderSide(halcyx_JpegEngineContext* ctx) {
    int32_t result = HALCYX_RESULT_OK;
    ctx->jpegOutput = openOutput(ctx, ctx->sourceKind[HLQ_JIO_JPEG_OUTPUT], kJpegOutputFile, kJpegOutputMemory,
                                 ctx->paths[HLQ_JIO_JPEG_OUTPUT], ctx->outputData, ctx->outputCapacity, &result);
    if (result == HALCYX_RESULT_OK) {
        ctx->mapOutput =
            openOutput(ctx, ctx->sourceKind[HLQ_JIO_MAP_OUTPUT], kMapOutputFile, kMapOutputMemory,
                       ctx->paths[HLQ_JIO_MAP_OUTPUT], ctx->outputMapData, ctx->outputMapCapacity, &result);
    }
    if (result != HALCYX_RESULT_OK) {
        ctx->mapOutput = nullptr;
        ctx->sourceKind[HLQ_JIO_MAP_OUTPUT] = HLQ_JIO_SOURCE_NONE;
    }
    hlq_jio_JpegEnc* enc = &ctx->encoder;
    result |= hlq_jio_JpegEnc_init(enc);
    const int32_t* es = ctx->encodeSettings;
    hlq_jio_JpegEnc_begin(enc, ctx->format, ctx->inputImage.width, ctx->inputImage.height, es[0], es[1], es[2], es[3]);
    return result;
}

// Closes and reopens only the stream object currently in use for each output; outputs of any other
// kind are left untouched. The file branch of the JPEG output also requires its slot to be live.
int32_t hlq_jio_Engine_reopenOutputs(halcyx_JpegEngineContext* ctx) {
    int32_t result = HALCYX_RESULT_OK;
    if (ctx->streamLive[kJpegOutputFile] && ctx->jpegOutput == &ctx->jpegOutputFile) {
        hlq_jio_OStreamFile_close(&ctx->jpegOutputFile);
        result |= openResult(hlq_jio_OStreamFile_open(&ctx->jpegOutputFile, ctx->paths[HLQ_JIO_JPEG_OUTPUT]));
    } else if (ctx->jpegOutput == &ctx->jpegOutputMemory) {
        hlq_jio_OStreamMemory_close(&ctx->jpegOutputMemory);
        result |= hlq_jio_OStreamMemory_open(&ctx->jpegOutputMemory, "dummy.tmp");
    }
    if (ctx->mapOutput == &ctx->mapOutputFile) {
        hlq_jio_OStreamFile_close(&ctx->mapOutputFile);
        result |= openResult(hlq_jio_OStreamFile_open(&ctx->mapOutputFile, ctx->paths[HLQ_JIO_MAP_OUTPUT]));
    } else if (ctx->mapOutput == &ctx->mapOutputMemory) {
        hlq_jio_OStreamMemory_close(&ctx->mapOutputMemory);
        result |= hlq_jio_OStreamMemory_open(&ctx->mapOutputMemory, "dummy.tmp");
    }
    return result;
}

// The drawer is ended only on the drawer path. Resetting the decoder mode keeps the next run from
// reading through a stale map. All four input slots are destructed, whichever were used.
int32_t hlq_jio_Engine_stopDecoderSide(halcyx_JpegEngineContext* ctx) {
    if (!ctx->directDecode) hlq_jio_JpegDrawer_end(&ctx->drawer);
    hlq_jio_JpegDec_end(&ctx->decoder);
    hlq_jio_JpegDec_setMode(&ctx->decoder, HLQ_JIO_JPEGDEC_MODE_WRITE, nullptr, 0);
    destroyStream(ctx, kJpegInputFile);
    destroyStream(ctx, kJpegInputMemory);
    destroyStream(ctx, kMapInputFile);
    destroyStream(ctx, kMapInputMemory);
    ctx->jpegInput = nullptr;
    ctx->mapInput = nullptr;
    return HALCYX_RESULT_OK;
}

// Destructs all four output slots and clears the pointers, so a later start opens fresh streams.
int32_t hlq_jio_Engine_stopEncoderSide(halcyx_JpegEngineContext* ctx) {
    destroyStream(ctx, kJpegOutputFile);
    destroyStream(ctx, kJpegOutputMemory);
    destroyStream(ctx, kMapOutputFile);
    destroyStream(ctx, kMapOutputMemory);
    ctx->jpegOutput = nullptr;
    ctx->mapOutput = nullptr;
    return HALCYX_RESULT_OK;
}

extern "C" {

// Accepts only state 2 and a set JPEG input. A decode moves to state 3 and an encode to state 6
// even when their start side failed; the failure is returned and, for decodes, also kept for
// process. Re-encoding sets its own state. An unknown function leaves the state unchanged.
halcyx_Result halcyx_JpegEngine_start(halcyx_Handle handle) {
    halcyx_JpegEngineContext* ctx = hlq_jio_Engine_context(handle);
    if (!ctx) return HALCYX_RESULT_BAD_PARAMETER;
    if (ctx->state != 2) return HALCYX_RESULT_BAD_STATE;
    ctx->progress = 0;
    if (ctx->sourceKind[HLQ_JIO_JPEG_INPUT] == HLQ_JIO_SOURCE_NONE) return HALCYX_RESULT_BAD_STATE;
    const int32_t f = ctx->function;
    // Images are built with the format current when they were set; a run
    // with another format would misread them.
    if ((f == HALCYX_JPEG_ENCODE || f == HALCYX_JPEG_ENCODE_WITH_MAP) &&
        ctx->sourceKind[HLQ_JIO_JPEG_INPUT] == HLQ_JIO_SOURCE_IMAGE && ctx->inputImage.format != ctx->format) {
        return HALCYX_RESULT_BAD_STATE;
    }
    if ((f == HALCYX_JPEG_DECODE || f == HALCYX_JPEG_DECODE_WITH_MAP) &&
        ctx->sourceKind[HLQ_JIO_JPEG_OUTPUT] == HLQ_JIO_SOURCE_IMAGE && ctx->outputImage.format != ctx->format) {
        return HALCYX_RESULT_BAD_STATE;
    }
    ctx->startError = HALCYX_RESULT_OK;
    switch (f) {
        case HALCYX_JPEG_DECODE:
        case HALCYX_JPEG_DECODE_WITH_MAP: {
            const int32_t r = hlq_jio_Engine_startDecoderSide(ctx);
            ctx->state = 3;
            return r;
        }
        case HALCYX_JPEG_ENCODE:
        case HALCYX_JPEG_ENCODE_WITH_MAP: {
            const int32_t r = hlq_jio_Engine_startEncoderSide(ctx);
            ctx->state = 6;
            return r;
        }
        case HALCYX_JPEG_REENCODE:
        case HALCYX_JPEG_REENCODE_WITH_MAP:
            return hlq_jio_Engine_startReencode(ctx);
        default:
            return HALCYX_RESULT_BAD_STATE;
    }
}

// Needs both an input and an output set, and a state of 10 or below. A null progress pointer is
// allowed; the value then goes to a local. The state must belong to the current function's run.
// Finished states 5 and 8 fall through to BAD_STATE. A return of 1 means more work remains.
halcyx_Result halcyx_JpegEngine_process(halcyx_Handle handle, int32_t* progress) {
    halcyx_JpegEngineContext* ctx = hlq_jio_Engine_context(handle);
    if (!ctx) return HALCYX_RESULT_BAD_PARAMETER;
    if (ctx->sourceKind[HLQ_JIO_JPEG_INPUT] == HLQ_JIO_SOURCE_NONE ||
        ctx->sourceKind[HLQ_JIO_JPEG_OUTPUT] == HLQ_JIO_SOURCE_NONE || ctx->state > 10) {
        return HALCYX_RESULT_BAD_STATE;
    }
    int32_t ignored = 0;
    int32_t* out = progress ? progress : &ignored;
    const int32_t f = ctx->function, s = ctx->state;
    if ((s == 3 || s == 4) && (f == HALCYX_JPEG_DECODE || f == HALCYX_JPEG_DECODE_WITH_MAP)) {
        return processDecode(ctx, out);
    }
    if ((s == 6 || s == 7) && (f == HALCYX_JPEG_ENCODE || f == HALCYX_JPEG_ENCODE_WITH_MAP)) {
        return processEncode(ctx, out);
    }
    if ((s == 9 || s == 10) && (f == HALCYX_JPEG_REENCODE || f == HALCYX_JPEG_REENCODE_WITH_MAP)) {
        return hlq_jio_Engine_processReencode(ctx, out);
    }
    return HALCYX_RESULT_BAD_STATE;
}

// Works in any state from 3 up, including after a failed start, and calls the stop of the current
// function. Unknown functions take the decoder path. Only per-run fields are cleared: paths,
// settings, format and images stay as they are. The state returns to 1, while start accepts only
// 2.
halcyx_Result halcyx_JpegEngine_stop(halcyx_Handle handle) {
    halcyx_JpegEngineContext* ctx = hlq_jio_Engine_context(handle);
    if (!ctx) return HALCYX_RESULT_BAD_PARAMETER;
    if (ctx->state < 3) return HALCYX_RESULT_BAD_STATE;
    int32_t result = HALCYX_RESULT_OK;
    switch (ctx->function) {
        case HALCYX_JPEG_REENCODE:
        case HALCYX_JPEG_REENCODE_WITH_MAP:
            result = hlq_jio_Engine_stopReencode(ctx);
            break;
        case HALCYX_JPEG_ENCODE:
        case HALCYX_JPEG_ENCODE_WITH_MAP:
            result = hlq_jio_Engine_stopEncoderSide(ctx);
            break;
        default:
            result = hlq_jio_Engine_stopDecoderSide(ctx);
            break;
    }
    ctx->function = 0;
    for (int32_t& k : ctx->sourceKind) k = HLQ_JIO_SOURCE_NONE;
    ctx->inputData = nullptr;
    ctx->inputSize = 0;
    ctx->outputData = nullptr;
    ctx->outputCapacity = 0;
    ctx->inputMapData = nullptr;
    ctx->inputMapSize = 0;
    ctx->outputMapData = nullptr;
    ctx->outputMapCapacity = 0;
    for (int32_t& v : ctx->targetRect) v = 0;
    ctx->directDecode = ctx->offsetX = ctx->offsetY = 0;
    ctx->mcuColumns = ctx->mcuRows = ctx->mcuColumn = ctx->mcuRow = 0;
    ctx->unitsPerCall = ctx->totalMcus = 0;
    ctx->progress = 0;
    ctx->divisionNumber = 0;
    ctx->progressStep = 32768;
    ctx->startError = HALCYX_RESULT_OK;
    ctx->state = 1;
    return result;
}

// Answers the size of the picture scaled to fit a width x height box, and its offset within it.
// Unlike sourceRegion, the target rectangle is clamped to the picture. Example: a 1600 x 1200
// region in a 400 x 400 box without rotation gives a = 10923 and b = 8192. With s = 8192 the fit
// is 400 x 300 at x = 0, y = 50. Rotations 1 and 3 compare the box against the swapped region
// sides.
halcyx_Result halcyx_JpegEngine_getFitSize(halcyx_Handle handle, int32_t width, int32_t height, int32_t* fitWidth,
                                           int32_t* fitHeight, int32_t* x, int32_t* y) {
    halcyx_JpegEngineContext* ctx = hlq_jio_Engine_context(handle);
    if (!ctx) return HALCYX_RESULT_BAD_PARAMETER;
    const int32_t f = ctx->function;
    if (!(f == HALCYX_JPEG_DECODE || f == HALCYX_JPEG_DECODE_WITH_MAP) || ctx->state < 3 || ctx->state > 5) {
        return HALCYX_RESULT_BAD_STATE;
    }
    if (ctx->startError != HALCYX_RESULT_OK) return ctx->startError;
    if (!fitWidth || !fitHeight || !x || !y) return HALCYX_RESULT_BAD_PARAMETER;
    int32_t left = 0, top = 0, right = ctx->decoder.width, bottom = ctx->decoder.height;
    const int32_t* r = ctx->targetRect;
    if (r[2] >= 1 && r[3] >= 1) {
        right = mini(r[2], ctx->decoder.width);
        bottom = mini(r[3], ctx->decoder.height);
        left = r[0] > 0 ? r[0] : 0;
        top = r[1] > 0 ? r[1] : 0;
    }
    const int64_t w = right - left, h = bottom - top;
    // A rectangle outside the picture leaves nothing to fit.
    if (w < 1 || h < 1) return HALCYX_RESULT_BAD_PARAMETER;
    const int32_t rotation = ctx->decodeSettings[1];
    int64_t s;
    if (rotation == 1 || rotation == 3) {
        const int64_t a = (static_cast<int64_t>(width) * 32768 + (h >> 1)) / h;
        const int64_t b = (static_cast<int64_t>(height) * 32768 + (w >> 1)) / w;
        s = a < b ? a : b;
        *fitWidth = static_cast<int32_t>((h * s + 16384) >> 15);
        *fitHeight = static_cast<int32_t>((w * s + 16384) >> 15);
    } else {
        const int64_t a = (static_cast<int64_t>(height) * 32768 + (h >> 1)) / h;
        const int64_t b = (static_cast<int64_t>(width) * 32768 + (w >> 1)) / w;
        s = a < b ? a : b;
        *fitWidth = static_cast<int32_t>((w * s + 16384) >> 15);
        *fitHeight = static_cast<int32_t>((h * s + 16384) >> 15);
    }
    *x = (width - *fitWidth) >> 1;
    *y = (height - *fitHeight) >> 1;
    return HALCYX_RESULT_OK;
}

}  // extern "C"

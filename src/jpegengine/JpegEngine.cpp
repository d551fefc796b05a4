// The jpeg engine's C interface: life cycle, function and format, sources and
// settings with their checks and the state rules. The runs themselves (start,
// process, stop) are in JpegEngineProcess.cpp and JpegEngineReencode.cpp.
#include <new>

#include "JpegEngineContext.h"

namespace {

// Returned by getVersion; it has static storage, so the pointer stays valid after the call.
const char kVersion[] = "Halcyx Jpeg Engine Ver2.0 2010/05/14";

// State 1 is set by initialize and state 2 by setFunction; only in these can the function, format
// or inputs change.
bool inputSideAllowed(const halcyx_JpegEngineContext* ctx) { return ctx->state == 1 || ctx->state == 2; }
bool outputSideAllowed(const halcyx_JpegEngineContext* ctx) {
    const int32_t s = ctx->state;
    // Output-side settings are also accepted in states 3, 6 and 9, as well as before a run.
    return s == 1 || s == 2 || s == 3 || s == 6 || s == 9;
}
bool functionIn(const halcyx_JpegEngineContext* ctx, int32_t mask) { return (ctx->function & mask) != 0; }

constexpr int32_t kDecodeLike =
    HALCYX_JPEG_DECODE | HALCYX_JPEG_DECODE_WITH_MAP | HALCYX_JPEG_REENCODE | HALCYX_JPEG_REENCODE_WITH_MAP;
constexpr int32_t kEncodeLike =
    HALCYX_JPEG_ENCODE | HALCYX_JPEG_ENCODE_WITH_MAP | HALCYX_JPEG_REENCODE | HALCYX_JPEG_REENCODE_WITH_MAP;

// Length of a path if it holds at most HLQ_JIO_PATH_MAX characters, else -1;
// never reads past the character after the limit.
int32_t boundedLength(const char* path) {
    // Reads at most HLQ_JIO_PATH_MAX + 1 characters. A path of exactly HLQ_JIO_PATH_MAX characters
    // has its terminator at the last index read and is accepted.
    for (int32_t i = 0; i <= HLQ_JIO_PATH_MAX; ++i) {
        if (path[i] == 0) return i;
    }
    return -1;
}

// The checks shared by the four path setters, then the copy.
int32_t setPath(halcyx_JpegEngineContext* ctx, const char* path, int32_t length, bool lengthBelowOneIsBad,
                bool outputSide, int32_t functions, int32_t slot, int32_t kind) {
    // The checks run in a fixed order: parameter, then length, then state, then function. A null
    // path therefore reports BAD_PARAMETER even in the wrong state.
    if (!path || (lengthBelowOneIsBad && length < 1)) return HALCYX_RESULT_BAD_PARAMETER;
    if (length > HLQ_JIO_PATH_MAX) return HALCYX_RESULT_GENERAL_FAILURE;
    if (!(outputSide ? outputSideAllowed(ctx) : inputSideAllowed(ctx))) return HALCYX_RESULT_BAD_STATE;
    if (!functionIn(ctx, functions)) return HALCYX_RESULT_BAD_STATE;
    // The stated length is not trusted: the copy stops at 512 characters.
    const int32_t n = boundedLength(path);
    if (n < 0) return HALCYX_RESULT_GENERAL_FAILURE;
    // The terminator is written separately because only n characters are copied.
    hlq_jio_custom_memcpy(ctx->paths[slot], path, n);
    ctx->paths[slot][n] = 0;
    // Marks the slot as a file, replacing any memory or image source set earlier for it.
    ctx->sourceKind[slot] = kind;
    return HALCYX_RESULT_OK;
}

// Resets the descriptor to zero size, no planes and no format, so it no longer refers to caller
// pixels.
void releaseImage(hlq_jio_Image* image) { hlq_jio_Image_init(image, 0, 0, nullptr, HLQ_JIO_FMT_NONE); }

}  // namespace

halcyx_JpegEngineContext* hlq_jio_Engine_context(halcyx_Handle handle) {
    if (!handle) return nullptr;
    // The handle points at a slot that initialize filled with the context's address.
    return *static_cast<halcyx_JpegEngineContext**>(handle);
}

void hlq_jio_Engine_mcuSize(const halcyx_JpegEngineContext* ctx, int32_t* width, int32_t* height) {
    // A one-component encode always uses 8 x 8, whatever MCU size was set.
    const bool grey = ctx->encodeSettings[2] == 1;
    *width = grey ? 8 : ctx->encodeSettings[0];
    *height = grey ? 8 : ctx->encodeSettings[1];
}

extern "C" {

const char* halcyx_JpegEngine_getVersion(void) { return kVersion; }

// The third parameter (input height) takes no part in the sum. For RGB888 at width 640, decode
// needs 3 * 640 * 44 + 262144 = 346624 bytes and encode needs 262144. Without re-encoding, the
// larger of the two is used.
int32_t halcyx_JpegEngine_getBufferSize(const char* formatName, int32_t width, int32_t, int32_t outputWidth,
                                        int32_t outputHeight, int32_t functions) {
    if (!formatName) return -1;
    const int32_t format = hlq_jio_IF_getImageFormat(formatName);
    int64_t g;
    // g is the bytes per pixel assumed for the format; unknown formats return -1.
    if (format == 1 || format == 18) {
        g = 3;
    } else if (format == 3) {
        g = 4;
    } else if (format == 0 || (format >= 4 && format <= 17)) {
        g = 2;
    } else {
        return -1;
    }
    const int64_t d = (functions & kDecodeLike) ? g * width * 44 + 262144 : 0;
    const int64_t e = (functions & kEncodeLike) ? 262144 : 0;
    int64_t s;
    // Re-encoding needs both sides at once, plus a strip 16 output rows high.
    if (functions & (HALCYX_JPEG_REENCODE | HALCYX_JPEG_REENCODE_WITH_MAP)) {
        s = d + e + g * outputWidth * 16;
    } else {
        s = d > e ? d : e;
    }
    if (functions & (HALCYX_JPEG_DECODE_WITH_MAP | HALCYX_JPEG_ENCODE_WITH_MAP | HALCYX_JPEG_REENCODE_WITH_MAP)) {
        // For a 640 x 480 output, 80 * 60 = 4800 blocks, / 16 = 300, * 28 = 8400, + 80 = 8480
        // bytes.
        s += (static_cast<int64_t>(outputWidth / 8) * (outputHeight / 8)) / 16 * 28 + 80;
    }
    // Sums are kept in 64 bits so that a result beyond int32 can be reported as -1.
    return (s < 0 || s > 0x7FFFFFFF) ? -1 : static_cast<int32_t>(s);
}

halcyx_Result halcyx_JpegEngine_initialize(halcyx_Handle handle, void* buffer, int32_t size,
                                           const halcyx_JpegIoCallbacks* callbacks) {
    if (!handle) return HALCYX_RESULT_BAD_PARAMETER;
    // The context and every later allocation come from this caller buffer.
    if (!buffer || size <= 0) return HALCYX_RESULT_NO_MEMORY;
    hlq_jio_Environment local;
    hlq_jio_construct_Environment(&local, buffer, static_cast<uint32_t>(size));
    // The context is the first record taken from the caller's heap.
    void* block = hlq_jio_Heap_mallocRecord(&local.heap, sizeof(halcyx_JpegEngineContext));
    if (!block) return HALCYX_RESULT_NO_MEMORY;
    hlq_jio_custom_memset(block, 0, sizeof(halcyx_JpegEngineContext));
    halcyx_JpegEngineContext* ctx = static_cast<halcyx_JpegEngineContext*>(block);
    *static_cast<halcyx_JpegEngineContext**>(handle) = ctx;
    // The context's own environment owns the heap, the context's block included.
    hlq_jio_construct_Environment(&ctx->environment, nullptr, 0);
    // Constructs the context's environment empty, then swaps it with the local one, so the heap
    // state (already holding the context's record) moves into the context.
    hlq_jio_swap_Environment(&ctx->environment, &local);
    int32_t result = HALCYX_RESULT_OK;
    // Callbacks are optional. Their result and the encoder's are ORed, and setup continues either
    // way.
    if (callbacks) result = hlq_jio_IF_setCallback(&ctx->environment.callbacks, callbacks);
    hlq_jio_Environment* env = &ctx->environment;
    hlq_jio_construct_JpegDec(&ctx->decoder, env);
    result |= hlq_jio_construct_JpegEnc(&ctx->encoder, env);
    hlq_jio_construct_JpegMap(&ctx->inputMap, env);
    hlq_jio_construct_JpegMap(&ctx->outputMap, env);
    hlq_jio_construct_JpegDrawer(&ctx->drawer, env);
    // Defaults: 8 x 8 MCUs, three components, quality 256 and no target size.
    const int32_t encodeDefaults[5] = {8, 8, 3, 256, 0};
    for (int32_t i = 0; i < 5; ++i) ctx->encodeSettings[i] = encodeDefaults[i];
    ctx->format = HLQ_JIO_FMT_RGB888;
    hlq_jio_construct_Image(&ctx->inputImage, env);
    hlq_jio_construct_Image(&ctx->outputImage, env);
    hlq_jio_construct_Image(&ctx->intermediate, env);
    // Matches setDivisionNum with zero divisions: 32768 / (0 + 1).
    ctx->progressStep = 32768;
    ctx->state = 1;
    return result;
}

halcyx_Result halcyx_JpegEngine_finalize(halcyx_Handle handle) {
    halcyx_JpegEngineContext* ctx = hlq_jio_Engine_context(handle);
    if (!ctx) return HALCYX_RESULT_BAD_PARAMETER;
    // A run under way is stopped first, so that its streams are closed.
    if (ctx->state >= 3) halcyx_JpegEngine_stop(handle);
    hlq_jio_destruct_JpegDec(&ctx->decoder);
    hlq_jio_destruct_JpegEnc(&ctx->encoder);
    hlq_jio_destruct_JpegMap(&ctx->inputMap);
    hlq_jio_destruct_JpegMap(&ctx->outputMap);
    hlq_jio_destruct_JpegDrawer(&ctx->drawer);
    releaseImage(&ctx->inputImage);
    releaseImage(&ctx->outputImage);
    releaseImage(&ctx->intermediate);
    // Copied out before the free, because the environment lives inside the context record being
    // released. Afterwards only the copy is touched.
    hlq_jio_Environment env = ctx->environment;
    // The result returned is that of the free; stop's result is not kept.
    const int32_t result = hlq_jio_Heap_freeRecord(&env.heap, ctx);
    hlq_jio_destruct_Environment(&env);
    return result;
}

halcyx_Result halcyx_JpegEngine_setFunction(halcyx_Handle handle, int32_t function) {
    halcyx_JpegEngineContext* ctx = hlq_jio_Engine_context(handle);
    if (!ctx) return HALCYX_RESULT_BAD_PARAMETER;
    if (!inputSideAllowed(ctx)) return HALCYX_RESULT_BAD_STATE;
    // Only one of the six single-bit values is accepted; a combination of bits returns
    // UNSUPPORTED.
    switch (function) {
        case 1:
        case 2:
        case 4:
        case 8:
        case 16:
        case 32:
            break;
        default:
            return HALCYX_RESULT_UNSUPPORTED;
    }
    ctx->function = function;
    ctx->state = 2;
    return HALCYX_RESULT_OK;
}

halcyx_Result halcyx_JpegEngine_setImageFormat(halcyx_Handle handle, const char* formatName) {
    halcyx_JpegEngineContext* ctx = hlq_jio_Engine_context(handle);
    if (!ctx || !formatName) return HALCYX_RESULT_BAD_PARAMETER;
    if (!inputSideAllowed(ctx)) return HALCYX_RESULT_BAD_STATE;
    const int32_t format = hlq_jio_IF_getImageFormat(formatName);
    // Rejects BGR888 and anything outside 0 to 18, which matches the numbers readerFor can
    // resolve.
    if (format < 0 || format > 18 || format == HLQ_JIO_FMT_BGR888) return HALCYX_RESULT_UNSUPPORTED;
    ctx->format = format;
    return HALCYX_RESULT_OK;
}

halcyx_Result halcyx_JpegEngine_getImageFormat(halcyx_Handle handle, char* buffer, int32_t capacity) {
    halcyx_JpegEngineContext* ctx = hlq_jio_Engine_context(handle);
    if (!ctx) return HALCYX_RESULT_BAD_PARAMETER;
    // A zero or negative capacity succeeds before the buffer is checked, so a null buffer is
    // accepted then.
    if (capacity <= 0) return HALCYX_RESULT_OK;
    if (!buffer) return HALCYX_RESULT_BAD_PARAMETER;
    const char* slot = hlq_jio_IF_getImageFormatStr(ctx->format);
    // The name's slot is 32 bytes: never copy beyond it.
    const int32_t n = capacity < 32 ? capacity : 32;
    if (slot) {
        hlq_jio_custom_memcpy(buffer, slot, n);
    } else {
        hlq_jio_custom_memset(buffer, 0, n);
    }
    return HALCYX_RESULT_OK;
}

halcyx_Result halcyx_JpegEngine_setInputFile(halcyx_Handle handle, const char* path, int32_t length) {
    halcyx_JpegEngineContext* ctx = hlq_jio_Engine_context(handle);
    if (!ctx) return HALCYX_RESULT_BAD_PARAMETER;
    // Unlike the map paths, an input path of stated length 0 is accepted.
    return setPath(ctx, path, length, false, false, kDecodeLike, HLQ_JIO_JPEG_INPUT, HLQ_JIO_SOURCE_FILE);
}

halcyx_Result halcyx_JpegEngine_setInputData(halcyx_Handle handle, const void* data, int32_t size) {
    halcyx_JpegEngineContext* ctx = hlq_jio_Engine_context(handle);
    if (!ctx || !data || size < 0) return HALCYX_RESULT_BAD_PARAMETER;
    if (!inputSideAllowed(ctx) || !functionIn(ctx, kDecodeLike)) return HALCYX_RESULT_BAD_STATE;
    // Only the pointer is kept, so the bytes must stay valid for the run. A size of 0 is accepted.
    ctx->inputData = static_cast<const uint8_t*>(data);
    ctx->inputSize = size;
    ctx->sourceKind[HLQ_JIO_JPEG_INPUT] = HLQ_JIO_SOURCE_MEMORY;
    return HALCYX_RESULT_OK;
}

halcyx_Result halcyx_JpegEngine_setInputImage(halcyx_Handle handle, const halcyx_ImageDesc* image) {
    halcyx_JpegEngineContext* ctx = hlq_jio_Engine_context(handle);
    if (!ctx || !image) return HALCYX_RESULT_BAD_PARAMETER;
    if (!inputSideAllowed(ctx) || !functionIn(ctx, HALCYX_JPEG_ENCODE | HALCYX_JPEG_ENCODE_WITH_MAP)) {
        return HALCYX_RESULT_BAD_STATE;
    }
    // Uses the format set so far, so setImageFormat has to come before this call. The source kind
    // changes only on success.
    const int32_t r = hlq_jio_IF_initImage(&ctx->inputImage, image, ctx->format);
    if (r == HALCYX_RESULT_OK) ctx->sourceKind[HLQ_JIO_JPEG_INPUT] = HLQ_JIO_SOURCE_IMAGE;
    return r;
}

halcyx_Result halcyx_JpegEngine_setOutputFile(halcyx_Handle handle, const char* path, int32_t length) {
    halcyx_JpegEngineContext* ctx = hlq_jio_Engine_context(handle);
    if (!ctx) return HALCYX_RESULT_BAD_PARAMETER;
    // Allowed in the later output-side states too, so the output can be replaced after a run has
    // started.
    return setPath(ctx, path, length, false, true, kEncodeLike, HLQ_JIO_JPEG_OUTPUT, HLQ_JIO_SOURCE_FILE);
}

halcyx_Result halcyx_JpegEngine_setOutputData(halcyx_Handle handle, void* buffer, int32_t capacity) {
    halcyx_JpegEngineContext* ctx = hlq_jio_Engine_context(handle);
    if (!ctx || !buffer || capacity < 0) return HALCYX_RESULT_BAD_PARAMETER;
    if (!outputSideAllowed(ctx) || !functionIn(ctx, kEncodeLike)) return HALCYX_RESULT_BAD_STATE;
    // Only the pointer and capacity are stored; a capacity of 0 passes.
    ctx->outputData = static_cast<uint8_t*>(buffer);
    ctx->outputCapacity = capacity;
    ctx->sourceKind[HLQ_JIO_JPEG_OUTPUT] = HLQ_JIO_SOURCE_MEMORY;
    return HALCYX_RESULT_OK;
}

halcyx_Result halcyx_JpegEngine_setOutputImage(halcyx_Handle handle, const halcyx_ImageDesc* image) {
    halcyx_JpegEngineContext* ctx = hlq_jio_Engine_context(handle);
    if (!ctx || !image) return HALCYX_RESULT_BAD_PARAMETER;
    if (!outputSideAllowed(ctx) || !functionIn(ctx, HALCYX_JPEG_DECODE | HALCYX_JPEG_DECODE_WITH_MAP)) {
        return HALCYX_RESULT_BAD_STATE;
    }
    // An output without pixels would only divide by zero later.
    if (image->width < 1 || image->height < 1) return HALCYX_RESULT_BAD_PARAMETER;
    const int32_t r = hlq_jio_IF_initImage(&ctx->outputImage, image, ctx->format);
    if (r == HALCYX_RESULT_OK) ctx->sourceKind[HLQ_JIO_JPEG_OUTPUT] = HLQ_JIO_SOURCE_IMAGE;
    return r;
}

// Map paths must state a length of at least 1.
halcyx_Result halcyx_JpegEngine_setInputMapFile(halcyx_Handle handle, const char* path, int32_t length) {
    halcyx_JpegEngineContext* ctx = hlq_jio_Engine_context(handle);
    if (!ctx) return HALCYX_RESULT_BAD_PARAMETER;
    return setPath(ctx, path, length, true, false, HALCYX_JPEG_DECODE_WITH_MAP | HALCYX_JPEG_REENCODE_WITH_MAP,
                   HLQ_JIO_MAP_INPUT, HLQ_JIO_SOURCE_FILE);
}

halcyx_Result halcyx_JpegEngine_setInputMapData(halcyx_Handle handle, const void* data, int32_t size) {
    halcyx_JpegEngineContext* ctx = hlq_jio_Engine_context(handle);
    // Unlike the JPEG input, a map in memory must hold at least one byte.
    if (!ctx || !data || size < 1) return HALCYX_RESULT_BAD_PARAMETER;
    if (!inputSideAllowed(ctx) || !functionIn(ctx, HALCYX_JPEG_DECODE_WITH_MAP | HALCYX_JPEG_REENCODE_WITH_MAP)) {
        return HALCYX_RESULT_BAD_STATE;
    }
    ctx->inputMapData = static_cast<const uint8_t*>(data);
    ctx->inputMapSize = size;
    ctx->sourceKind[HLQ_JIO_MAP_INPUT] = HLQ_JIO_SOURCE_MEMORY;
    return HALCYX_RESULT_OK;
}

halcyx_Result halcyx_JpegEngine_setOutputMapFile(halcyx_Handle handle, const char* path, int32_t length) {
    halcyx_JpegEngineContext* ctx = hlq_jio_Engine_context(handle);
    if (!ctx) return HALCYX_RESULT_BAD_PARAMETER;
    return setPath(ctx, path, length, true, true, HALCYX_JPEG_ENCODE_WITH_MAP | HALCYX_JPEG_REENCODE_WITH_MAP,
                   HLQ_JIO_MAP_OUTPUT, HLQ_JIO_SOURCE_FILE);
}

halcyx_Result halcyx_JpegEngine_setOutputMapData(halcyx_Handle handle, void* buffer, int32_t capacity) {
    halcyx_JpegEngineContext* ctx = hlq_jio_Engine_context(handle);
    // A map buffer needs capacity of at least 1, while the JPEG output accepts 0.
    if (!ctx || !buffer || capacity < 1) return HALCYX_RESULT_BAD_PARAMETER;
    if (!outputSideAllowed(ctx) || !functionIn(ctx, HALCYX_JPEG_ENCODE_WITH_MAP | HALCYX_JPEG_REENCODE_WITH_MAP)) {
        return HALCYX_RESULT_BAD_STATE;
    }
    ctx->outputMapData = static_cast<uint8_t*>(buffer);
    ctx->outputMapCapacity = capacity;
    ctx->sourceKind[HLQ_JIO_MAP_OUTPUT] = HLQ_JIO_SOURCE_MEMORY;
    return HALCYX_RESULT_OK;
}

halcyx_Result halcyx_JpegEngine_setDecodeParam(halcyx_Handle handle, const halcyx_JpegDecodeSettings* s) {
    halcyx_JpegEngineContext* ctx = hlq_jio_Engine_context(handle);
    if (!ctx || !s) return HALCYX_RESULT_BAD_PARAMETER;
    if (!outputSideAllowed(ctx)) return HALCYX_RESULT_BAD_STATE;
    // Each field is applied only when in range. Out-of-range fields keep their old value, and the
    // call still returns OK.
    if (s->scalingMode >= 0 && s->scalingMode <= 2) ctx->decodeSettings[0] = s->scalingMode;
    if (s->rotation >= 0 && s->rotation <= 3) ctx->decodeSettings[1] = s->rotation;
    if (s->algorithm >= 0 && s->algorithm <= 1) ctx->decodeSettings[2] = s->algorithm;
    return HALCYX_RESULT_OK;
}

halcyx_Result halcyx_JpegEngine_getDecodeParam(halcyx_Handle handle, halcyx_JpegDecodeSettings* out) {
    halcyx_JpegEngineContext* ctx = hlq_jio_Engine_context(handle);
    if (!ctx || !out) return HALCYX_RESULT_BAD_PARAMETER;
    out->scalingMode = ctx->decodeSettings[0];
    out->rotation = ctx->decodeSettings[1];
    out->algorithm = ctx->decodeSettings[2];
    return HALCYX_RESULT_OK;
}

halcyx_Result halcyx_JpegEngine_setEncodeParam(halcyx_Handle handle, const halcyx_JpegEncodeSettings* s) {
    halcyx_JpegEngineContext* ctx = hlq_jio_Engine_context(handle);
    if (!ctx || !s) return HALCYX_RESULT_BAD_PARAMETER;
    if (!outputSideAllowed(ctx)) return HALCYX_RESULT_BAD_STATE;
    // MCU sizes other than 8 or 16 and component counts other than 1 or 3 leave the earlier
    // setting in place.
    if (s->mcuWidth == 8 || s->mcuWidth == 16) ctx->encodeSettings[0] = s->mcuWidth;
    if (s->mcuHeight == 8 || s->mcuHeight == 16) ctx->encodeSettings[1] = s->mcuHeight;
    if (s->components == 1 || s->components == 3) ctx->encodeSettings[2] = s->components;
    // Quality is clamped rather than rejected: 0 becomes 1 and 300 becomes 256.
    ctx->encodeSettings[3] = s->quality < 1 ? 1 : (s->quality > 256 ? 256 : s->quality);
    ctx->encodeSettings[4] = s->targetSize < 0 ? 0 : s->targetSize;
    return HALCYX_RESULT_OK;
}

halcyx_Result halcyx_JpegEngine_getEncodeParam(halcyx_Handle handle, halcyx_JpegEncodeSettings* out) {
    halcyx_JpegEngineContext* ctx = hlq_jio_Engine_context(handle);
    if (!ctx || !out) return HALCYX_RESULT_BAD_PARAMETER;
    out->mcuWidth = ctx->encodeSettings[0];
    out->mcuHeight = ctx->encodeSettings[1];
    out->components = ctx->encodeSettings[2];
    out->quality = ctx->encodeSettings[3];
    out->targetSize = ctx->encodeSettings[4];
    return HALCYX_RESULT_OK;
}

halcyx_Result halcyx_JpegEngine_setDivisionNum(halcyx_Handle handle, int32_t n) {
    halcyx_JpegEngineContext* ctx = hlq_jio_Engine_context(handle);
    if (!ctx) return HALCYX_RESULT_BAD_PARAMETER;
    if (!outputSideAllowed(ctx)) return HALCYX_RESULT_BAD_STATE;
    ctx->divisionNumber = n < 0 ? 0 : (n > 32767 ? 32767 : n);
    // For example, n = 3 gives a step of 8192, and the largest n (32767) gives 1.
    ctx->progressStep = 32768 / (ctx->divisionNumber + 1);
    return HALCYX_RESULT_OK;
}

halcyx_Result halcyx_JpegEngine_getDivisionNum(halcyx_Handle handle, int32_t* out) {
    halcyx_JpegEngineContext* ctx = hlq_jio_Engine_context(handle);
    if (!ctx || !out) return HALCYX_RESULT_BAD_PARAMETER;
    *out = ctx->divisionNumber;
    return HALCYX_RESULT_OK;
}

// A null rect clears all four values to zero. {10, 10, 5, 20} is rejected because right 5 is not
// beyond left 10, while {10, 10, 0, 0} is stored as given.
halcyx_Result halcyx_JpegEngine_setTargetRect(halcyx_Handle handle, const int32_t* rect) {
    halcyx_JpegEngineContext* ctx = hlq_jio_Engine_context(handle);
    if (!ctx) return HALCYX_RESULT_BAD_PARAMETER;
    if (!outputSideAllowed(ctx) || !functionIn(ctx, kDecodeLike)) return HALCYX_RESULT_BAD_STATE;
    if (!rect) {
        for (int32_t& v : ctx->targetRect) v = 0;
        return HALCYX_RESULT_OK;
    }
    // A set rectangle must hold pixels; right or bottom below 1 still means none.
    if (rect[2] >= 1 && rect[3] >= 1 && (rect[2] <= rect[0] || rect[3] <= rect[1])) return HALCYX_RESULT_BAD_PARAMETER;
    for (int32_t i = 0; i < 4; ++i) ctx->targetRect[i] = rect[i];
    return HALCYX_RESULT_OK;
}

halcyx_Result halcyx_JpegEngine_setReencodeOutputSize(halcyx_Handle handle, int32_t width, int32_t height) {
    halcyx_JpegEngineContext* ctx = hlq_jio_Engine_context(handle);
    if (!ctx || width < 1 || height < 1) return HALCYX_RESULT_BAD_PARAMETER;
    if (!outputSideAllowed(ctx) || !functionIn(ctx, HALCYX_JPEG_REENCODE | HALCYX_JPEG_REENCODE_WITH_MAP)) {
        return HALCYX_RESULT_BAD_STATE;
    }
    // Both values are only stored here; they must each be at least 1.
    ctx->reencodeWidth = width;
    ctx->reencodeHeight = height;
    return HALCYX_RESULT_OK;
}

halcyx_Result halcyx_JpegEngine_getImageSize(halcyx_Handle handle, int32_t* width, int32_t* height) {
    halcyx_JpegEngineContext* ctx = hlq_jio_Engine_context(handle);
    if (!ctx) return HALCYX_RESULT_BAD_PARAMETER;
    const int32_t s = ctx->state;
    // Valid only during or after a decode-like run. The state is checked before the out-pointers,
    // so BAD_STATE takes precedence.
    const bool stateOk = s == 3 || s == 4 || s == 5 || s == 9 || s == 10 || s == 11;
    if (!functionIn(ctx, kDecodeLike) || !stateOk) return HALCYX_RESULT_BAD_STATE;
    if (!width || !height) return HALCYX_RESULT_BAD_PARAMETER;
    // A JPEG whose header could not be read has no size.
    if (ctx->decoder.width < 1 && ctx->startError != HALCYX_RESULT_OK) return ctx->startError;
    *width = ctx->decoder.width;
    *height = ctx->decoder.height;
    return HALCYX_RESULT_OK;
}

halcyx_Result halcyx_JpegEngine_getOutputSize(halcyx_Handle handle, int32_t* size) {
    halcyx_JpegEngineContext* ctx = hlq_jio_Engine_context(handle);
    if (!ctx || !size) return HALCYX_RESULT_BAD_PARAMETER;
    // Sizes are available only in state 8; without a stream the size reported is 0.
    if (ctx->state != 8) return HALCYX_RESULT_BAD_STATE;
    *size = ctx->jpegOutput ? ctx->jpegOutput->tell() : 0;
    return HALCYX_RESULT_OK;
}

halcyx_Result halcyx_JpegEngine_getOutputMapSize(halcyx_Handle handle, int32_t* size) {
    halcyx_JpegEngineContext* ctx = hlq_jio_Engine_context(handle);
    if (!ctx || !size) return HALCYX_RESULT_BAD_PARAMETER;
    // Same rule as getOutputSize, applied to the map stream.
    if (ctx->state != 8) return HALCYX_RESULT_BAD_STATE;
    *size = ctx->mapOutput ? ctx->mapOutput->tell() : 0;
    return HALCYX_RESULT_OK;
}

halcyx_Result halcyx_JpegEngine_getExpectedOutputSize(halcyx_Handle handle, int32_t* size) {
    halcyx_JpegEngineContext* ctx = hlq_jio_Engine_context(handle);
    if (!ctx || !size) return HALCYX_RESULT_BAD_PARAMETER;
    // No state check is made here; the rules are left to hlq_jio_Engine_expectedOutputSize.
    return hlq_jio_Engine_expectedOutputSize(ctx, size);
}

}  // extern "C"

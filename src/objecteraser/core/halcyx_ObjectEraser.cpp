// The public object eraser interface: argument and state checks around the
// core, the context carved as the first block of the caller's buffer, and
// temporary image records over the caller's planes.
#include "halcyx_ObjectEraser.h"

#include <stddef.h>

#include "ObjectEraserContext.h"
#include "ObjerImage.h"

namespace {

// Limits and default of the public detection threshold: setDetectThreshold refuses any value
// outside minimum..maximum, and initialize stores defaultValue in the context.
struct ThresholdDefs {
    int32_t minimum;
    int32_t maximum;
    int32_t defaultValue;
};
const ThresholdDefs detect_threshold_defs = {1, 64, 8};

// The core works with the public threshold x 512.
inline int32_t coreThreshold(int32_t threshold) { return threshold << 9; }

const char kVersion[] = "Halcyx Object Eraser Ver.1.0.1.NOVALT 2012/12/20";

// The context block must fit in this on the 32-bit target.
const int32_t kContextRoom32 = 1392;
// Bytes assumed to precede a heap block's payload; kContextNeed counts them, and initialize adds
// them to the buffer's start to find the payload address it aligns.
const int32_t kHeapHeader = 16;
constexpr size_t kContextAlign = alignof(halcyx_ObjectEraserContext);
// Header, context and, only when the context needs more than 4-byte alignment, up to kContextAlign
// - 1 bytes skipped to align the payload; with an alignment of 8 that is 16 + sizeof(context) + 7.
constexpr size_t kContextNeed =
    kHeapHeader + sizeof(halcyx_ObjectEraserContext) + (kContextAlign > 4 ? kContextAlign - 1 : 0);
#if UINTPTR_MAX == 0xFFFFFFFFu
// Checked only with 32-bit pointers; on a wider host getContextRoom grows to kContextNeed instead.
static_assert(kContextNeed <= kContextRoom32, "the context block fits its room on the target");
#endif

// The handle points at a cell that initialize fills with the context's address; the cell is read
// unchecked, so every caller tests the handle for null first.
inline halcyx_ObjectEraserContext* contextOf(halcyx_Handle handle) {
    return *static_cast<halcyx_ObjectEraserContext**>(handle);
}

// Accepts the contiguous range of format numbers from YUV422_PLANAR to YVU420_SEMIPLANAR, which
// the kernel getters serve as 23 to 28.
inline bool supportedFormat(int32_t f) {
    return f >= HLQ_OBJER_FMT_YUV422_PLANAR && f <= HLQ_OBJER_FMT_YVU420_SEMIPLANAR;
}

// Re-initialises the record as a 0 x 0 image with no planes and no format, so it no longer refers
// to the caller's planes.
inline void releaseImage(hlq_objer_Image* image) { hlq_objer_Image_init(image, 0, 0, nullptr, HLQ_OBJER_FMT_NONE); }

// A temporary record over the caller's planes; every plane the format reads
// must be there.
int32_t wrapImage(hlq_objer_Image* image, halcyx_ObjectEraserContext* ctx, const halcyx_ImageDesc* desc,
                  int32_t format) {
    hlq_objer_construct_Image(image, &ctx->environment);
    if (!desc->plane0) return HALCYX_RESULT_BAD_PARAMETER;
    // Planar formats need three planes and the other supported ones two; any other format, such as
    // the one-byte mask, needs only plane0.
    const bool planar = format == HLQ_OBJER_FMT_YUV422_PLANAR || format == HLQ_OBJER_FMT_YUV420_PLANAR;
    const bool semiplanar = supportedFormat(format) && !planar;
    if ((planar || semiplanar) && !desc->plane1) return HALCYX_RESULT_BAD_PARAMETER;
    if (planar && !desc->plane2) return HALCYX_RESULT_BAD_PARAMETER;
    // On failure the record is reset, so the caller is not handed a half-filled image.
    const int32_t r = hlq_objer_IF_initImage(image, desc, format);
    if (r != HALCYX_RESULT_OK) releaseImage(image);
    return r;
}

// Calls op on a temporary record of the caller's image in the context's
// format, then lets the record go.
template <typename Op>
int32_t withImage(halcyx_ObjectEraserContext* ctx, const halcyx_ImageDesc* desc, int32_t format, Op op) {
    // The record lives on the stack only for the call; op's answer is returned, and the record is
    // released whatever op answered.
    hlq_objer_Image image;
    int32_t r = wrapImage(&image, ctx, desc, format);
    if (r != HALCYX_RESULT_OK) return r;
    r = op(&image);
    releaseImage(&image);
    return r;
}

}  // namespace

// At least kContextRoom32 bytes, so on the 32-bit target the room is always 1392; a wider host
// whose context block needs more gets kContextNeed.
int32_t hlq_objer_ObjectEraserIF_getContextRoom(void) {
    return kContextNeed <= static_cast<size_t>(kContextRoom32) ? kContextRoom32 : static_cast<int32_t>(kContextNeed);
}

extern "C" {

const char* halcyx_ObjectEraser_getVersion(void) { return kVersion; }

// Sized with mode 2, the mode initialize stores; the sum is formed in 64 bits, so a total past
// INT32_MAX answers 0 rather than a wrapped size, as does a non-positive core size.
int32_t halcyx_ObjectEraser_getBufferSize(int32_t width, int32_t height, const char* format, int32_t imageCount) {
    const int64_t core =
        hlq_objer_ObjEraser_getBufferSize(width, height, hlq_objer_IF_getImageFormat(format), imageCount, 2);
    if (core <= 0) return 0;
    const int64_t size = core + hlq_objer_ObjectEraserIF_getContextRoom();
    return size <= INT32_MAX ? static_cast<int32_t>(size) : 0;
}

halcyx_Result halcyx_ObjectEraser_initialize(halcyx_Handle handle, void* buffer, int32_t bufferSize, int32_t width,
                                             int32_t height, const char* format, int32_t imageCount) {
    if (!handle || !buffer || !format) return HALCYX_RESULT_BAD_PARAMETER;
    if (imageCount < 3 || imageCount > HLQ_OBJER_OBJ_ERASER_MAX_IMAGES) return HALCYX_RESULT_BAD_PARAMETER;
    const int32_t formatNumber = hlq_objer_IF_getImageFormat(format);
    if (!supportedFormat(formatNumber)) return HALCYX_RESULT_UNSUPPORTED;

    // The heap starts where the context block's payload gets the context's
    // alignment (always the buffer's start when it is aligned as allocators
    // align).
    uint8_t* start = static_cast<uint8_t*>(buffer);
    // A negative size counts as an empty buffer, so the context allocation below fails with
    // NO_MEMORY.
    uint32_t size = bufferSize > 0 ? static_cast<uint32_t>(bufferSize) : 0u;
    if (kContextAlign > 4) {
        const uintptr_t payload = reinterpret_cast<uintptr_t>(start) + kHeapHeader;
        // Rounds the payload up to the context's alignment; with an alignment of 8 and a buffer at
        // address 1004 the payload at 1020 becomes 1024, a skip of 4. The start moves only if room
        // remains after the skip.
        const uintptr_t skip = ((payload + kContextAlign - 1) & ~static_cast<uintptr_t>(kContextAlign - 1)) - payload;
        size = size > skip ? size - static_cast<uint32_t>(skip) : 0u;
        start += size > 0 ? skip : 0;
    }
    // A temporary heap over the buffer carves the context as its first block, before any
    // environment record exists inside the context.
    hlq_objer_Environment temporary;
    hlq_objer_construct_Environment(&temporary, start, size);
    void* block = hlq_objer_Heap_malloc(&temporary.heap, sizeof(halcyx_ObjectEraserContext));
    // The cell is cleared, so a caller testing it sees that no context was built.
    if (!block) {
        *static_cast<void**>(handle) = nullptr;
        hlq_objer_destruct_Environment(&temporary);
        return HALCYX_RESULT_NO_MEMORY;
    }
    // Every field not set below starts at zero.
    hlq_objer_custom_memset(block, 0, static_cast<int32_t>(sizeof(halcyx_ObjectEraserContext)));
    halcyx_ObjectEraserContext* ctx = static_cast<halcyx_ObjectEraserContext*>(block);
    *static_cast<void**>(handle) = ctx;
    ctx->width = width;
    ctx->height = height;
    ctx->format = formatNumber;
    ctx->imageCount = imageCount;
    ctx->mode = 2;
    ctx->state = HALCYX_OBJECT_ERASER_STATE_INITIALISED;
    ctx->detectThreshold = detect_threshold_defs.defaultValue;
    // From here on the heap record lives in the context.
    hlq_objer_construct_Environment(&ctx->environment, nullptr, 0);
    hlq_objer_swap_Environment(&ctx->environment, &temporary);
    hlq_objer_destruct_Environment(&temporary);
    // Constructed last because the core draws on the context's environment.
    hlq_objer_construct_ObjEraser(&ctx->core, &ctx->environment);
    return HALCYX_RESULT_OK;
}

// Checks run handle, then state, then base, so a null base in the wrong state answers BAD_STATE.
halcyx_Result halcyx_ObjectEraser_start(halcyx_Handle handle, const halcyx_ImageDesc* base) {
    if (!handle) return HALCYX_RESULT_BAD_PARAMETER;
    halcyx_ObjectEraserContext* ctx = contextOf(handle);
    if (!ctx || ctx->state != HALCYX_OBJECT_ERASER_STATE_INITIALISED) return HALCYX_RESULT_BAD_STATE;
    if (!base) return HALCYX_RESULT_BAD_PARAMETER;
    const int32_t r = withImage(ctx, base, ctx->format, [ctx](hlq_objer_Image* image) {
        // A base of another size would be read past its planes.
        if (image->width != ctx->width || image->height != ctx->height) return HALCYX_RESULT_BAD_PARAMETER;
        const int32_t result =
            hlq_objer_ObjEraser_init(&ctx->core, ctx->width, ctx->height, ctx->format, ctx->imageCount, image);
        if (result != HALCYX_RESULT_OK) {
            // Give back what the core set up, so that a later start begins afresh.
            hlq_objer_destruct_ObjEraser(&ctx->core);
            hlq_objer_construct_ObjEraser(&ctx->core, &ctx->environment);
        }
        return result;
    });
    if (r != HALCYX_RESULT_OK) return r;
    // The stored public threshold goes to the core only after a successful init; the default 8
    // becomes 4096. STARTED then unlocks addImage and detect.
    hlq_objer_ObjEraser_setDetectThreshold(&ctx->core, coreThreshold(ctx->detectThreshold));
    ctx->state = HALCYX_OBJECT_ERASER_STATE_STARTED;
    return HALCYX_RESULT_OK;
}

// Photos are taken only while STARTED; after detect they are refused until setDetectThreshold
// returns the state to STARTED.
halcyx_Result halcyx_ObjectEraser_addImage(halcyx_Handle handle, const halcyx_ImageDesc* image) {
    if (!handle || !image) return HALCYX_RESULT_BAD_PARAMETER;
    halcyx_ObjectEraserContext* ctx = contextOf(handle);
    if (!ctx || ctx->state != HALCYX_OBJECT_ERASER_STATE_STARTED) return HALCYX_RESULT_BAD_STATE;
    return withImage(ctx, image, ctx->format,
                     [ctx](hlq_objer_Image* photo) { return hlq_objer_ObjEraser_addImage(&ctx->core, photo); });
}

halcyx_Result halcyx_ObjectEraser_detect(halcyx_Handle handle) {
    if (!handle) return HALCYX_RESULT_BAD_PARAMETER;
    halcyx_ObjectEraserContext* ctx = contextOf(handle);
    if (!ctx || ctx->state != HALCYX_OBJECT_ERASER_STATE_STARTED) return HALCYX_RESULT_BAD_STATE;
    const int32_t r = hlq_objer_ObjEraser_detectMotion(&ctx->core);
    // Only a successful detect moves to DETECTED; after a failure the state stays STARTED, so
    // photos may still be added and detect run again.
    if (r == HALCYX_RESULT_OK) ctx->state = HALCYX_OBJECT_ERASER_STATE_DETECTED;
    return r;
}

halcyx_Result halcyx_ObjectEraser_getObjectRects(halcyx_Handle handle, halcyx_IntRect* out, int32_t capacity,
                                                 int32_t* count) {
    if (!handle || !out || !count) return HALCYX_RESULT_BAD_PARAMETER;
    halcyx_ObjectEraserContext* ctx = contextOf(handle);
    if (!ctx || ctx->state != HALCYX_OBJECT_ERASER_STATE_DETECTED) return HALCYX_RESULT_BAD_STATE;
    // Room for HLQ_OBJER_OBJ_ERASER_MAX_OBJECTS rectangles for the core to fill.
    halcyx_IntRect found[HLQ_OBJER_OBJ_ERASER_MAX_OBJECTS];
    int32_t n = 0;
    const int32_t r = hlq_objer_ObjEraser_getObjRects(&ctx->core, found, &n);
    if (r != HALCYX_RESULT_OK) return r;
    // A negative capacity holds nothing.
    const int32_t copied = capacity <= 0 ? 0 : (capacity < n ? capacity : n);
    for (int32_t i = 0; i < copied; ++i) out[i] = found[i];
    *count = copied;
    return HALCYX_RESULT_OK;
}

halcyx_Result halcyx_ObjectEraser_setExclusionRects(halcyx_Handle handle, const halcyx_IntRect* rects, int32_t count) {
    if (!handle || !rects) return HALCYX_RESULT_BAD_PARAMETER;
    halcyx_ObjectEraserContext* ctx = contextOf(handle);
    if (!ctx || ctx->state != HALCYX_OBJECT_ERASER_STATE_DETECTED) return HALCYX_RESULT_BAD_STATE;
    halcyx_IntRect copy[HLQ_OBJER_OBJ_ERASER_MAX_OBJECTS];
    // Clamped to HLQ_OBJER_OBJ_ERASER_MAX_OBJECTS: 25 rectangles pass 20, and a count of zero or
    // less passes an empty list.
    const int32_t n =
        count <= 0 ? 0 : (count < HLQ_OBJER_OBJ_ERASER_MAX_OBJECTS ? count : HLQ_OBJER_OBJ_ERASER_MAX_OBJECTS);
    for (int32_t i = 0; i < n; ++i) copy[i] = rects[i];
    return hlq_objer_ObjEraser_setExclusionRects(&ctx->core, copy, n);
}

halcyx_Result halcyx_ObjectEraser_setExclusionImage(halcyx_Handle handle, const halcyx_ImageDesc* mask) {
    if (!handle || !mask) return HALCYX_RESULT_BAD_PARAMETER;
    halcyx_ObjectEraserContext* ctx = contextOf(handle);
    if (!ctx || ctx->state != HALCYX_OBJECT_ERASER_STATE_DETECTED) return HALCYX_RESULT_BAD_STATE;
    // The mask is wrapped as one byte per pixel, so only its plane0 is required.
    return withImage(ctx, mask, HLQ_OBJER_FMT_UINT8, [ctx](hlq_objer_Image* image) {
        return hlq_objer_ObjEraser_setExclusionImage(&ctx->core, image);
    });
}

// Checks run handle, then state, then image; each photo is wrapped in the context's format, so its
// planes must have that layout.
halcyx_Result halcyx_ObjectEraser_render(halcyx_Handle handle, const halcyx_ImageDesc* image) {
    if (!handle) return HALCYX_RESULT_BAD_PARAMETER;
    halcyx_ObjectEraserContext* ctx = contextOf(handle);
    if (!ctx || ctx->state != HALCYX_OBJECT_ERASER_STATE_DETECTED) return HALCYX_RESULT_BAD_STATE;
    if (!image) return HALCYX_RESULT_BAD_PARAMETER;
    return withImage(ctx, image, ctx->format,
                     [ctx](hlq_objer_Image* photo) { return hlq_objer_ObjEraser_renderWith(&ctx->core, photo); });
}

halcyx_Result halcyx_ObjectEraser_getRenderedImage(halcyx_Handle handle, const halcyx_ImageDesc* out) {
    if (!handle || !out) return HALCYX_RESULT_BAD_PARAMETER;
    halcyx_ObjectEraserContext* ctx = contextOf(handle);
    if (!ctx || ctx->state != HALCYX_OBJECT_ERASER_STATE_DETECTED) return HALCYX_RESULT_BAD_STATE;
    // Allowed only in DETECTED; the caller's planes are wrapped in the context's format and must
    // match it.
    return withImage(ctx, out, ctx->format,
                     [ctx](hlq_objer_Image* image) { return hlq_objer_ObjEraser_getRenderedImage(&ctx->core, image); });
}

halcyx_Result halcyx_ObjectEraser_getOutputImage(halcyx_Handle handle, const halcyx_ImageDesc* out) {
    if (!handle || !out) return HALCYX_RESULT_BAD_PARAMETER;
    halcyx_ObjectEraserContext* ctx = contextOf(handle);
    if (!ctx || ctx->state != HALCYX_OBJECT_ERASER_STATE_DETECTED) return HALCYX_RESULT_BAD_STATE;
    return withImage(ctx, out, ctx->format,
                     [ctx](hlq_objer_Image* image) { return hlq_objer_ObjEraser_getOutputImage(&ctx->core, image); });
}

// Accepted in any state that has a context; in INITIALISED the value is only stored until start
// passes it on.
halcyx_Result halcyx_ObjectEraser_setDetectThreshold(halcyx_Handle handle, int32_t threshold) {
    if (!handle) return HALCYX_RESULT_BAD_PARAMETER;
    halcyx_ObjectEraserContext* ctx = contextOf(handle);
    if (!ctx) return HALCYX_RESULT_BAD_STATE;
    if (threshold < detect_threshold_defs.minimum || threshold > detect_threshold_defs.maximum) {
        return HALCYX_RESULT_BAD_PARAMETER;
    }
    ctx->detectThreshold = threshold;
    // Once the core exists the new value reaches it, 64 becoming 32768, and a DETECTED state drops
    // back to STARTED, so rectangles, render and output are refused until detect runs again.
    if (ctx->state == HALCYX_OBJECT_ERASER_STATE_STARTED || ctx->state == HALCYX_OBJECT_ERASER_STATE_DETECTED) {
        hlq_objer_ObjEraser_setDetectThreshold(&ctx->core, coreThreshold(threshold));
        ctx->state = HALCYX_OBJECT_ERASER_STATE_STARTED;
    }
    return HALCYX_RESULT_OK;
}

halcyx_Result halcyx_ObjectEraser_getDetectThreshold(halcyx_Handle handle, int32_t* threshold) {
    if (!handle || !threshold) return HALCYX_RESULT_BAD_PARAMETER;
    halcyx_ObjectEraserContext* ctx = contextOf(handle);
    if (!ctx) return HALCYX_RESULT_BAD_STATE;
    *threshold = ctx->detectThreshold;
    return HALCYX_RESULT_OK;
}

// Runs in any state that has a context, even before start, and leaves the handle's cell holding
// the freed address.
halcyx_Result halcyx_ObjectEraser_finalize(halcyx_Handle handle) {
    if (!handle) return HALCYX_RESULT_BAD_PARAMETER;
    halcyx_ObjectEraserContext* ctx = contextOf(handle);
    if (!ctx) return HALCYX_RESULT_BAD_STATE;
    hlq_objer_destruct_ObjEraser(&ctx->core);
    // The heap record must not live in the block being freed.
    hlq_objer_Environment local = ctx->environment;
    // The context block goes back through the local copy, which is then destructed; the answer is
    // that of the heap's free.
    const int32_t r = hlq_objer_Heap_free(&local.heap, ctx);
    hlq_objer_destruct_Environment(&local);
    return r;
}

}  // extern "C"

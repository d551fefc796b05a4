// The natives of com/halcyx/app/vistorindemotrial/VistorinJNI, the object
// eraser's demo application, bound by their exported names: the handle and
// its work buffer, raw-frame photos, the detected objects and the exclusion
// areas, and the erased picture as ARGB pixels. The JPEG natives are in
// VistorinJpegJNI.cpp.
//
// Every native checks what Java hands it before it allocates: null or short
// arrays and strings and sizes that are not positive or do not fit answer
// 0x80000001, and output arrays are written only after the eraser succeeded.
#include <jni.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "ObjerImage.h"
#include "VistorinFrame.h"
#include "VistorinObject.h"
#include "halcyx_ObjectEraser.h"
#include "vos/VJavaHandle.h"
#include "vos/VAllocFault.h"

using _tamsu_vi::VJavaHandle;

namespace vistorin {

namespace {

// The capacity of the rectangle arrays below and the number of objects asked of the eraser; longer
// Java arrays are used only up to this many rows.
constexpr int32_t kMaxRects = 20;

// Chooses the pair order for toArgb: V first for the YVU format, U first otherwise.
bool contextIsYvu(const VistorinObject* object) { return object->format == HLQ_OBJER_FMT_YVU420_SEMIPLANAR; }

// Finalises a live context and frees its work buffer; the cell is cleared,
// so later calls on the handle answer as for no context.
int32_t releaseContext(VistorinObject* object) {
    // The finalise code is returned, but the buffer is freed and the fields are cleared whatever
    // that code is. With no cell, only the freeing and clearing happen.
    int32_t r = HALCYX_RESULT_OK;
    if (object->cell) r = halcyx_ObjectEraser_finalize(&object->cell);
    object->cell = nullptr;
    std::free(object->buffer);
    object->buffer = nullptr;
    object->width = object->height = object->format = 0;
    return r;
}

// A raw frame handed to one of the eraser's photo calls.
template <typename Call>
int32_t withRawFrame(JNIEnv* env, jint handle, jint width, jint height, jstring path, Call call) {
    VistorinObject* object = objectOf(handle);
    // Checks run from the cheapest: the arguments, then the context, then the string copy. A bad
    // call therefore allocates nothing.
    if (!object || !path || eraserFrameBytes(width, height) < 0) return HALCYX_RESULT_BAD_PARAMETER;
    const int32_t ready = checkPictureContext(object);
    if (ready != HALCYX_RESULT_OK) return ready;
    JavaString file(env, path);
    if (!file.get()) return HALCYX_RESULT_NO_MEMORY;
    Block frame;
    const int32_t r = readRawFrame(file.get(), width, height, &frame);
    if (r != HALCYX_RESULT_OK) return r;
    // The frame block lives until this function returns, so the eraser call can use it throughout;
    // it is freed afterwards.
    const halcyx_ImageDesc desc = frameDesc(frame.get(), width, height);
    return call(eraserHandle(object), &desc);
}

// The int[4] rows 0 to count - 1 of a Java rectangle array, checked before
// any is read: each present and at least four long.
int32_t readRects(JNIEnv* env, jobjectArray rows, int32_t count, halcyx_IntRect* out) {
    for (int32_t i = 0; i < count; ++i) {
        jintArray row = static_cast<jintArray>(env->GetObjectArrayElement(rows, i));
        // A row that is null or shorter than four ints makes the whole array unusable.
        const bool usable = row && env->GetArrayLength(row) >= 4;
        if (usable) {
            jint v[4];
            env->GetIntArrayRegion(row, 0, 4, v);
            out[i] = halcyx_IntRect{v[0], v[1], v[2], v[3]};
        }
        // Deleting each local reference keeps a long loop within the JNI local reference limit. It
        // runs before the early return, so the failing row is released too.
        if (row) env->DeleteLocalRef(row);
        // Rows before the failing one have already been written to out.
        if (!usable) return HALCYX_RESULT_BAD_PARAMETER;
    }
    return HALCYX_RESULT_OK;
}

}  // namespace

VistorinObject* objectOf(jint handle) { return VJavaHandle::ResolveAs<VistorinObject>(handle); }

// Answers in this order: no object, then no live context, then a format other than the two 4:2:0
// semi-planar ones that the raw-frame and ARGB paths handle.
int32_t checkPictureContext(VistorinObject* object) {
    if (!object) return HALCYX_RESULT_BAD_PARAMETER;
    if (!object->cell) return HALCYX_RESULT_BAD_STATE;
    if (object->format != HLQ_OBJER_FMT_YUV420_SEMIPLANAR && object->format != HLQ_OBJER_FMT_YVU420_SEMIPLANAR) {
        return HALCYX_RESULT_UNSUPPORTED;
    }
    return HALCYX_RESULT_OK;
}

bool sameFormat(const VistorinObject* object, const char* formatName) {
    // A null name never matches; any other name is mapped to a format code the way initialize maps
    // it.
    return formatName && hlq_objer_IF_getImageFormat(formatName) == object->format;
}

int32_t checkPaths(JNIEnv* env, jobjectArray paths) {
    if (!paths) return HALCYX_RESULT_BAD_PARAMETER;
    const jsize n = env->GetArrayLength(paths);
    // Every path is checked before any file is read, so a render run never stops part way at a
    // null element.
    for (jsize i = 0; i < n; ++i) {
        jobject s = env->GetObjectArrayElement(paths, i);
        if (!s) return HALCYX_RESULT_BAD_PARAMETER;
        env->DeleteLocalRef(s);
    }
    return HALCYX_RESULT_OK;
}

}  // namespace vistorin

using namespace vistorin;

extern "C" {

JNIEXPORT jint JNICALL Java_com_halcyx_app_vistorindemotrial_VistorinJNI_createNativeObject(JNIEnv*, jclass) {
    VistorinObject* object = static_cast<VistorinObject*>(_tamsu_vi::VFaultCalloc(1, sizeof(VistorinObject)));
    if (!object) return 0;
    const jint handle = VJavaHandle::Attach(object);
    // An object that no handle could be attached to is freed here, so an answer of 0 means nothing
    // was kept.
    if (handle == 0) std::free(object);
    return handle;
}

JNIEXPORT void JNICALL Java_com_halcyx_app_vistorindemotrial_VistorinJNI_deleteNativeObject(JNIEnv*, jclass,
                                                                                            jint handle) {
    // Detaching first means the handle no longer resolves while the object is torn down.
    VistorinObject* object = static_cast<VistorinObject*>(VJavaHandle::Detach(handle));
    if (!object) return;
    releaseContext(object);
    std::free(object);
}

JNIEXPORT jstring JNICALL Java_com_halcyx_app_vistorindemotrial_VistorinJNI_getVersion(JNIEnv* env, jclass) {
    return env->NewStringUTF(halcyx_ObjectEraser_getVersion());
}

// A size, not a result code: 0 (no run possible) for a missing format.
JNIEXPORT jint JNICALL Java_com_halcyx_app_vistorindemotrial_VistorinJNI_getBufferSize(JNIEnv* env, jclass, jint width,
                                                                                       jint height, jstring format,
                                                                                       jint imageCount) {
    // A null format, or a failed copy of it, gives 0 here as a size rather than an error code.
    if (!format) return 0;
    JavaString name(env, format);
    if (!name.get()) return 0;
    return halcyx_ObjectEraser_getBufferSize(width, height, name.get(), imageCount);
}

JNIEXPORT jint JNICALL Java_com_halcyx_app_vistorindemotrial_VistorinJNI_initialize(JNIEnv* env, jclass, jint handle,
                                                                                    jint bufferSize, jint width,
                                                                                    jint height, jstring format,
                                                                                    jint imageCount) {
    VistorinObject* object = objectOf(handle);
    if (!object || !format || bufferSize <= 0 || width <= 0 || height <= 0) return HALCYX_RESULT_BAD_PARAMETER;
    JavaString name(env, format);
    if (!name.get()) return HALCYX_RESULT_NO_MEMORY;
    // A handle runs one context at a time: a new run ends the previous one.
    releaseContext(object);
    // The old context is already gone at this point, so a failure from here on leaves the handle
    // with none. A bad argument or failed name copy above leaves the old context running.
    void* buffer = _tamsu_vi::VFaultMalloc(static_cast<size_t>(bufferSize));
    if (!buffer) return HALCYX_RESULT_NO_MEMORY;
    const int32_t r =
        halcyx_ObjectEraser_initialize(&object->cell, buffer, bufferSize, width, height, name.get(), imageCount);
    if (r != HALCYX_RESULT_OK) {
        // The cell is cleared in case the failed initialise wrote to it, so the handle reads as
        // having no context.
        object->cell = nullptr;
        std::free(buffer);
        return r;
    }
    object->buffer = buffer;
    object->width = width;
    object->height = height;
    // The format is kept as the eraser's code, for checkPictureContext and for the pair order of
    // the ARGB output.
    object->format = hlq_objer_IF_getImageFormat(name.get());
    return r;
}

JNIEXPORT jint JNICALL Java_com_halcyx_app_vistorindemotrial_VistorinJNI_start(JNIEnv*, jclass, jint handle) {
    return halcyx_ObjectEraser_start(eraserHandle(objectOf(handle)), nullptr);
}

JNIEXPORT jint JNICALL Java_com_halcyx_app_vistorindemotrial_VistorinJNI_startByRawFile(JNIEnv* env, jclass,
                                                                                        jint handle, jint width,
                                                                                        jint height, jstring path) {
    return withRawFrame(env, handle, width, height, path, halcyx_ObjectEraser_start);
}

JNIEXPORT jint JNICALL Java_com_halcyx_app_vistorindemotrial_VistorinJNI_addImageByRawFile(JNIEnv* env, jclass,
                                                                                           jint handle, jstring path,
                                                                                           jint width, jint height) {
    // Java passes width, height, path to startByRawFile but path, width, height to this native;
    // both hand them to withRawFrame in its own order.
    return withRawFrame(env, handle, width, height, path, halcyx_ObjectEraser_addImage);
}

JNIEXPORT jint JNICALL Java_com_halcyx_app_vistorindemotrial_VistorinJNI_detect(JNIEnv*, jclass, jint handle) {
    return halcyx_ObjectEraser_detect(eraserHandle(objectOf(handle)));
}

JNIEXPORT jint JNICALL Java_com_halcyx_app_vistorindemotrial_VistorinJNI_getObjectRects(JNIEnv* env, jclass,
                                                                                        jint handle, jobjectArray rects,
                                                                                        jintArray count) {
    // count needs one slot for the total.
    if (!rects || !count || env->GetArrayLength(count) < 1) return HALCYX_RESULT_BAD_PARAMETER;
    // Only rows that can receive an object are looked at.
    jsize rows = env->GetArrayLength(rects);
    if (rows > kMaxRects) rows = kMaxRects;
    halcyx_IntRect found[kMaxRects];
    // Every row is checked and read into found before the eraser runs, so writing results back
    // cannot meet a null or short row. found is then handed to the eraser for its results.
    if (readRects(env, rects, rows, found) != HALCYX_RESULT_OK) return HALCYX_RESULT_BAD_PARAMETER;
    int32_t n = 0;
    // The eraser is always offered all 20 slots, however few rows Java gave.
    const int32_t r = halcyx_ObjectEraser_getObjectRects(eraserHandle(objectOf(handle)), found, kMaxRects, &n);
    if (r != HALCYX_RESULT_OK) return r;
    // The number found is clamped to 0..20. With a 3-row array and 5 objects found, 3 rows are
    // written and the count is 5.
    if (n < 0) n = 0;
    if (n > kMaxRects) n = kMaxRects;
    for (int32_t i = 0; i < n && i < rows; ++i) {
        jintArray row = static_cast<jintArray>(env->GetObjectArrayElement(rects, i));
        const jint v[4] = {found[i].left, found[i].top, found[i].right, found[i].bottom};
        env->SetIntArrayRegion(row, 0, 4, v);
        env->DeleteLocalRef(row);
    }
    const jint total = n;
    // The count is written only after the eraser succeeded and holds the clamped number found,
    // which can exceed the rows given.
    env->SetIntArrayRegion(count, 0, 1, &total);
    return r;
}

JNIEXPORT jint JNICALL Java_com_halcyx_app_vistorindemotrial_VistorinJNI_setExclusionRects(JNIEnv* env, jclass,
                                                                                           jint handle,
                                                                                           jobjectArray rects,
                                                                                           jint count) {
    if (!rects) return HALCYX_RESULT_BAD_PARAMETER;
    // count is clamped to 0..20, then to the array's length. Count 25 over a 30-row array reads 20
    // rows; count 5 over a 3-row array reads 3.
    int32_t n = count < 0 ? 0 : count;
    if (n > kMaxRects) n = kMaxRects;
    if (n > env->GetArrayLength(rects)) n = env->GetArrayLength(rects);
    halcyx_IntRect chosen[kMaxRects];
    if (readRects(env, rects, n, chosen) != HALCYX_RESULT_OK) return HALCYX_RESULT_BAD_PARAMETER;
    return halcyx_ObjectEraser_setExclusionRects(eraserHandle(objectOf(handle)), chosen, n);
}

JNIEXPORT jint JNICALL Java_com_halcyx_app_vistorindemotrial_VistorinJNI_setExclusionImage(
    JNIEnv* env, jclass, jint handle, jintArray mask, jint maskWidth, jint maskHeight, jint width, jint height) {
    VistorinObject* object = objectOf(handle);
    // Keeping the grid no larger than the picture keeps sampleMask's cell sizes at least 1.
    if (!object || !mask || maskWidth <= 0 || maskHeight <= 0 || width <= 0 || height <= 0 || maskWidth > width ||
        maskHeight > height) {
        return HALCYX_RESULT_BAD_PARAMETER;
    }
    const int64_t cells = int64_t{maskWidth} * maskHeight;
    const int64_t pixels = int64_t{width} * height;
    // cells is at most pixels, so once pixels fits an int32 the conversion of cells to jsize below
    // is exact.
    if (env->GetArrayLength(mask) < cells || pixels > INT32_MAX) return HALCYX_RESULT_BAD_PARAMETER;
    if (!object->cell) return HALCYX_RESULT_BAD_STATE;
    // The eraser takes only masks of the picture's size; refusing others here
    // saves allocating them.
    if (width != object->width || height != object->height) return HALCYX_RESULT_BAD_PARAMETER;
    // The grid is copied into native memory so sampleMask reads plain ints; both blocks are freed
    // on return.
    Block grid(static_cast<uint8_t*>(_tamsu_vi::VFaultMalloc(static_cast<size_t>(cells) * sizeof(jint))));
    Block bytes(static_cast<uint8_t*>(_tamsu_vi::VFaultMalloc(static_cast<size_t>(pixels))));
    if (!grid || !bytes) return HALCYX_RESULT_NO_MEMORY;
    jint* g = reinterpret_cast<jint*>(grid.get());
    env->GetIntArrayRegion(mask, 0, static_cast<jsize>(cells), g);
    sampleMask(g, maskWidth, maskHeight, width, height, bytes.get());
    // The mask is a single plane of width x height bytes; planes 1 and 2 are null.
    halcyx_ImageDesc desc{width, height, bytes.get(), nullptr, nullptr};
    return halcyx_ObjectEraser_setExclusionImage(eraserHandle(object), &desc);
}

JNIEXPORT jint JNICALL Java_com_halcyx_app_vistorindemotrial_VistorinJNI_render(JNIEnv*, jclass, jint handle) {
    return halcyx_ObjectEraser_render(eraserHandle(objectOf(handle)), nullptr);
}

JNIEXPORT jint JNICALL Java_com_halcyx_app_vistorindemotrial_VistorinJNI_renderWithByRawFile(JNIEnv* env, jclass,
                                                                                             jint handle, jint width,
                                                                                             jint height,
                                                                                             jobjectArray paths) {
    VistorinObject* object = objectOf(handle);
    // Arguments and every path are checked before the context, so an empty path array answers 0
    // even with no live context.
    if (!object || eraserFrameBytes(width, height) < 0 || checkPaths(env, paths) != HALCYX_RESULT_OK) {
        return HALCYX_RESULT_BAD_PARAMETER;
    }
    const jsize n = env->GetArrayLength(paths);
    if (n == 0) return HALCYX_RESULT_OK;
    const int32_t ready = checkPictureContext(object);
    if (ready != HALCYX_RESULT_OK) return ready;
    int32_t result = HALCYX_RESULT_OK;
    Block frame;  // one frame buffer for the whole run
    for (jsize i = 0; i < n; ++i) {
        jstring path = static_cast<jstring>(env->GetObjectArrayElement(paths, i));
        int32_t r;
        bool read;
        {
            JavaString file(env, path);
            // readRawFrame allocates only for the first frame and reuses that block for the rest,
            // since all frames are width x height.
            r = file.get() ? readRawFrame(file.get(), width, height, &frame) : HALCYX_RESULT_NO_MEMORY;
            read = r == HALCYX_RESULT_OK;
            if (read) {
                const halcyx_ImageDesc desc = frameDesc(frame.get(), width, height);
                r = halcyx_ObjectEraser_render(eraserHandle(object), &desc);
            }
        }
        // Released on each turn so that many paths do not exhaust local references.
        env->DeleteLocalRef(path);
        // Codes are OR-ed, so the result is 0 only when every frame was read and rendered. A
        // render failure does not end the run; only a read failure does.
        result |= r;
        // A frame that cannot be read ends the run: rendering the next one
        // would compose it with another photo's motion.
        if (!read) break;
    }
    return result;
}

JNIEXPORT jint JNICALL Java_com_halcyx_app_vistorindemotrial_VistorinJNI_getOutputImageByArgbData(
    JNIEnv* env, jclass, jint handle, jint width, jint height, jintArray argb) {
    VistorinObject* object = objectOf(handle);
    const int64_t bytes = eraserFrameBytes(width, height);
    // argb must hold width x height ints; the product is compared in 64 bits.
    if (!object || !argb || bytes < 0 || env->GetArrayLength(argb) < int64_t{width} * height) {
        return HALCYX_RESULT_BAD_PARAMETER;
    }
    const int32_t ready = checkPictureContext(object);
    if (ready != HALCYX_RESULT_OK) return ready;
    Block frame(static_cast<uint8_t*>(_tamsu_vi::VFaultMalloc(static_cast<size_t>(bytes))));
    if (!frame) return HALCYX_RESULT_NO_MEMORY;
    const halcyx_ImageDesc desc = frameDesc(frame.get(), width, height);
    // The eraser writes its output into the block in the eraser's layout, and toArgb converts it
    // afterwards.
    const int32_t r = halcyx_ObjectEraser_getOutputImage(eraserHandle(object), &desc);
    if (r != HALCYX_RESULT_OK) return r;
    jint* pixels = env->GetIntArrayElements(argb, nullptr);
    if (!pixels) return HALCYX_RESULT_NO_MEMORY;
    toArgb(frame.get(), width, height, contextIsYvu(object), pixels);
    // Mode 0 copies the pixels back to the Java array when they were a copy, then releases them.
    env->ReleaseIntArrayElements(argb, pixels, 0);
    return r;
}

JNIEXPORT jint JNICALL Java_com_halcyx_app_vistorindemotrial_VistorinJNI_decodeFileToArgb(JNIEnv* env, jclass,
                                                                                          jint width, jint height,
                                                                                          jstring path,
                                                                                          jintArray argb) {
    // Needs no handle: a raw frame file is read and converted on its own.
    if (!path || !argb || eraserFrameBytes(width, height) < 0 || env->GetArrayLength(argb) < int64_t{width} * height) {
        return HALCYX_RESULT_BAD_PARAMETER;
    }
    JavaString file(env, path);
    if (!file.get()) return HALCYX_RESULT_NO_MEMORY;
    Block frame;
    const int32_t r = readRawFrame(file.get(), width, height, &frame);
    if (r != HALCYX_RESULT_OK) return r;
    jint* pixels = env->GetIntArrayElements(argb, nullptr);
    if (!pixels) return HALCYX_RESULT_NO_MEMORY;
    // Raw frames hold V before U.
    toArgb(frame.get(), width, height, true, pixels);
    env->ReleaseIntArrayElements(argb, pixels, 0);
    return r;
}

JNIEXPORT jint JNICALL Java_com_halcyx_app_vistorindemotrial_VistorinJNI_setDetectThreshold(JNIEnv*, jclass,
                                                                                            jint handle,
                                                                                            jint threshold) {
    return halcyx_ObjectEraser_setDetectThreshold(eraserHandle(objectOf(handle)), threshold);
}

JNIEXPORT jint JNICALL Java_com_halcyx_app_vistorindemotrial_VistorinJNI_getDetectThreshold(JNIEnv* env, jclass,
                                                                                            jint handle,
                                                                                            jintArray out) {
    if (!out || env->GetArrayLength(out) < 1) return HALCYX_RESULT_BAD_PARAMETER;
    int32_t threshold = 0;
    const int32_t r = halcyx_ObjectEraser_getDetectThreshold(eraserHandle(objectOf(handle)), &threshold);
    // out is written only after the eraser answered 0.
    if (r != HALCYX_RESULT_OK) return r;
    const jint value = threshold;
    env->SetIntArrayRegion(out, 0, 1, &value);
    return r;
}

JNIEXPORT jint JNICALL Java_com_halcyx_app_vistorindemotrial_VistorinJNI_finalize(JNIEnv*, jclass, jint handle) {
    VistorinObject* object = objectOf(handle);
    if (!object) return HALCYX_RESULT_BAD_PARAMETER;
    // Finalising a handle without a live context is an error here, unlike releaseContext, which
    // accepts it.
    if (!object->cell) return HALCYX_RESULT_BAD_STATE;
    return releaseContext(object);
}

JNIEXPORT jint JNICALL Java_com_halcyx_app_vistorindemotrial_VistorinJNI_setBaseFrame(JNIEnv*, jclass) {
    return HALCYX_RESULT_OK;
}

}  // extern "C"

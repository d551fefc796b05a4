// The JPEG natives of com/halcyx/app/vistorindemotrial/VistorinJNI: photos
// decoded from JPEG files for the eraser, and the erased picture written as
// a JPEG file, through the JPEG file glue.
//
// A photo is decoded straight into the eraser's layout when its width and
// height are even; otherwise the jpeg engine's padded layout is repacked.
// A photo that does not decode is never handed to the eraser, which would
// otherwise count it as a photo of the burst.
#include <jni.h>

#include <cstdlib>

#include "JpegGlue.h"
#include "VistorinFrame.h"
#include "VistorinObject.h"
#include "halcyx_ObjectEraser.h"
#include "vos/VAllocFault.h"

namespace vistorin {

namespace {

// The checks of a native that takes photos or gives the picture in a named
// format: the handle and its context (checkPictureContext), then the
// format, which must be the context's.
int32_t checkFormat(VistorinObject* object, const char* format) {
    const int32_t ready = checkPictureContext(object);
    if (ready != HALCYX_RESULT_OK) return ready;
    return sameFormat(object, format) ? HALCYX_RESULT_OK : HALCYX_RESULT_BAD_PARAMETER;
}

// Decodes a JPEG photo of the context's size into photo (allocated when it
// holds no block yet) in the eraser's layout.
int32_t decodePhoto(VistorinObject* object, const char* path, const char* format, Block* photo) {
    int32_t width = 0, height = 0;
    const int32_t r = halcyx_getJpegSize(path, &width, &height);
    if (r != HALCYX_RESULT_OK) return r;
    // Another size would not be taken by the eraser: refused before allocating.
    if (width != object->width || height != object->height) return HALCYX_RESULT_BAD_PARAMETER;
    const int64_t bytes = eraserFrameBytes(width, height);
    if (bytes < 0) return HALCYX_RESULT_BAD_PARAMETER;
    if (!*photo) photo->reset(static_cast<uint8_t*>(_tamsu_vi::VFaultMalloc(static_cast<size_t>(bytes))));
    if (!*photo) return HALCYX_RESULT_NO_MEMORY;
    if (!needsRepack(width, height)) {
        halcyx_ImageDesc desc = frameDesc(photo->get(), width, height);
        return jpegglue::readJpegOfSize(&desc, path, format, width, height);
    }
    Block padded(static_cast<uint8_t*>(_tamsu_vi::VFaultMalloc(static_cast<size_t>(jpegFrameBytes(width, height)))));
    if (!padded) return HALCYX_RESULT_NO_MEMORY;
    halcyx_ImageDesc desc{width, height, padded.get(), nullptr, nullptr};
    const int32_t d = jpegglue::readJpegOfSize(&desc, path, format, width, height);
    if (d == HALCYX_RESULT_OK) jpegToEraser(padded.get(), width, height, photo->get());
    return d;
}

// A JPEG photo handed to one of the eraser's photo calls.
template <typename Call>
int32_t withJpegPhoto(JNIEnv* env, jint handle, jstring format, jstring path, Call call) {
    VistorinObject* object = objectOf(handle);
    if (!object || !format || !path) return HALCYX_RESULT_BAD_PARAMETER;
    JavaString name(env, format), file(env, path);
    if (!name.get() || !file.get()) return HALCYX_RESULT_NO_MEMORY;
    const int32_t ready = checkFormat(object, name.get());
    if (ready != HALCYX_RESULT_OK) return ready;
    Block photo;
    const int32_t r = decodePhoto(object, file.get(), name.get(), &photo);
    if (r != HALCYX_RESULT_OK) return r;
    const halcyx_ImageDesc desc = frameDesc(photo.get(), object->width, object->height);
    return call(eraserHandle(object), &desc);
}

}  // namespace

}  // namespace vistorin

using namespace vistorin;

extern "C" {

JNIEXPORT jint JNICALL Java_com_halcyx_app_vistorindemotrial_VistorinJNI_startByJpegFile(JNIEnv* env, jclass,
                                                                                         jint handle, jstring format,
                                                                                         jstring path) {
    return withJpegPhoto(env, handle, format, path, halcyx_ObjectEraser_start);
}

JNIEXPORT jint JNICALL Java_com_halcyx_app_vistorindemotrial_VistorinJNI_addImageByJpegFile(JNIEnv* env, jclass,
                                                                                            jint handle, jstring path,
                                                                                            jstring format) {
    return withJpegPhoto(env, handle, format, path, halcyx_ObjectEraser_addImage);
}

JNIEXPORT jint JNICALL Java_com_halcyx_app_vistorindemotrial_VistorinJNI_renderWithByJpegFile(JNIEnv* env, jclass,
                                                                                              jint handle,
                                                                                              jstring format,
                                                                                              jobjectArray paths) {
    VistorinObject* object = objectOf(handle);
    if (!object || !format || checkPaths(env, paths) != HALCYX_RESULT_OK) return HALCYX_RESULT_BAD_PARAMETER;
    const jsize n = env->GetArrayLength(paths);
    if (n == 0) return HALCYX_RESULT_OK;
    JavaString name(env, format);
    if (!name.get()) return HALCYX_RESULT_NO_MEMORY;
    const int32_t ready = checkFormat(object, name.get());
    if (ready != HALCYX_RESULT_OK) return ready;
    int32_t result = HALCYX_RESULT_OK;
    Block photo;  // one buffer of the context's size for the whole run
    for (jsize i = 0; i < n; ++i) {
        jstring path = static_cast<jstring>(env->GetObjectArrayElement(paths, i));
        int32_t r;
        bool decoded;
        {
            JavaString file(env, path);
            r = file.get() ? decodePhoto(object, file.get(), name.get(), &photo) : HALCYX_RESULT_NO_MEMORY;
            decoded = r == HALCYX_RESULT_OK;
            if (decoded) {
                const halcyx_ImageDesc desc = frameDesc(photo.get(), object->width, object->height);
                r = halcyx_ObjectEraser_render(eraserHandle(object), &desc);
            }
        }
        env->DeleteLocalRef(path);
        result |= r;
        // A photo that cannot be used ends the run: rendering the next one in
        // its place would compose it with another photo's motion.
        if (!decoded) break;
    }
    return result;
}

JNIEXPORT jint JNICALL Java_com_halcyx_app_vistorindemotrial_VistorinJNI_writeOutputImageToJpegFile(
    JNIEnv* env, jclass, jint handle, jint width, jint height, jstring format, jstring path) {
    VistorinObject* object = objectOf(handle);
    const int64_t bytes = eraserFrameBytes(width, height);
    if (!object || !format || !path || bytes < 0) return HALCYX_RESULT_BAD_PARAMETER;
    JavaString name(env, format), file(env, path);
    if (!name.get() || !file.get()) return HALCYX_RESULT_NO_MEMORY;
    const int32_t ready = checkFormat(object, name.get());
    if (ready != HALCYX_RESULT_OK) return ready;
    Block picture(static_cast<uint8_t*>(_tamsu_vi::VFaultMalloc(static_cast<size_t>(bytes))));
    if (!picture) return HALCYX_RESULT_NO_MEMORY;
    halcyx_ImageDesc desc = frameDesc(picture.get(), width, height);
    const int32_t r = halcyx_ObjectEraser_getOutputImage(eraserHandle(object), &desc);
    if (r != HALCYX_RESULT_OK) return r;  // no file for a picture that is not there
    if (!needsRepack(width, height)) return r | halcyx_write_jpeg(&desc, file.get(), name.get());
    const int64_t paddedBytes = jpegFrameBytes(width, height);
    Block padded(static_cast<uint8_t*>(_tamsu_vi::VFaultMalloc(static_cast<size_t>(paddedBytes))));
    if (!padded) return HALCYX_RESULT_NO_MEMORY;
    eraserToJpeg(picture.get(), width, height, padded.get());
    const int64_t paddedY = ((int64_t{width} + 1) & ~int64_t{1}) * ((int64_t{height} + 1) & ~int64_t{1});
    const halcyx_ImageDesc paddedDesc{width, height, padded.get(), padded.get() + paddedY, nullptr};
    return r | halcyx_write_jpeg(&paddedDesc, file.get(), name.get());
}

}  // extern "C"

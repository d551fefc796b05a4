// The native object behind a VistorinJNI handle, and the small JNI helpers
// its natives share (VistorinJNI.cpp, VistorinJpegJNI.cpp).
//
// Java holds the object as an int handle (the handle helper's table on wide
// hosts). Its first member is the cell that the eraser's C interface takes
// as its handle; beside it lives the work buffer that initialize allocated,
// so that finalize, a second initialize and deleteNativeObject can free it.
#ifndef OBJECTERASER_JNI_VISTORIN_OBJECT_H
#define OBJECTERASER_JNI_VISTORIN_OBJECT_H

#include <jni.h>
#include <stdint.h>

#include "halcyx_Common.h"

namespace vistorin {

struct VistorinObject {
    void* cell;     // the eraser's handle cell: the context's address, or null
    void* buffer;   // the work buffer of the live context, or null
    int32_t width;  // the live context's picture size and eraser format number
    int32_t height;
    int32_t format;
};
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(VistorinObject) == 20, "native object of the 32-bit target");
#endif

// The eraser handle of a Java handle: null for an unknown or released one,
// so the eraser answers as for a null handle.
VistorinObject* objectOf(jint handle);
inline halcyx_Handle eraserHandle(VistorinObject* object) { return object ? &object->cell : nullptr; }

// Checks that every picture-producing native makes before it allocates: a
// handle (else 0x80000001), a live context (else 0x80000002) and a 4:2:0
// semi-planar context, the only layout these natives build pictures in
// (else 0x80000010). Answers 0 when the object may be used.
int32_t checkPictureContext(VistorinObject* object);

// Modified UTF-8 of a Java string, released when the holder goes; null
// for a null string.
class JavaString {
public:
    JavaString(JNIEnv* env, jstring s) : env_(env), s_(s), chars_(s ? env->GetStringUTFChars(s, nullptr) : nullptr) {}
    ~JavaString() {
        if (chars_) env_->ReleaseStringUTFChars(s_, chars_);
    }
    JavaString(const JavaString&) = delete;
    JavaString& operator=(const JavaString&) = delete;
    const char* get() const { return chars_; }

private:
    JNIEnv* env_;
    jstring s_;
    const char* chars_;
};

// Whether the eraser's number for a format name is the context's.
bool sameFormat(const VistorinObject* object, const char* formatName);

// The Java array's elements as strings: all must be present (else
// 0x80000001, checked before anything is read or allocated).
int32_t checkPaths(JNIEnv* env, jobjectArray paths);

}  // namespace vistorin

#endif

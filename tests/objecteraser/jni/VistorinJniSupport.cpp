// Support of the VistorinJNI tests and benchmark.
#include "VistorinJniSupport.h"

#include <dlfcn.h>
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "JvmEnvironment.h"
#include "halcyx_ObjectEraser.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Either the clang feature test or the GCC macro marks an ASan build, so both compilers switch
// liveHeapBytes to the sanitizer's count.
#define VISTORIN_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VISTORIN_TEST_ASAN 1
#endif
#ifdef VISTORIN_TEST_ASAN
#include <sanitizer/allocator_interface.h>
#endif

namespace vistorintest {

namespace {

// A static native's name and JNI type descriptor, in the form GetStaticMethodID takes them.
struct Signature {
    const char* name;
    const char* signature;
};

// load() must find every native listed here and fails at the first one missing. The IDs it finds
// are kept by name for callInt, callVoid and callString.
const Signature kNatives[] = {
    {"createNativeObject", "()I"},
    {"deleteNativeObject", "(I)V"},
    {"getVersion", "()Ljava/lang/String;"},
    {"getBufferSize", "(IILjava/lang/String;I)I"},
    {"initialize", "(IIIILjava/lang/String;I)I"},
    {"start", "(I)I"},
    {"startByJpegFile", "(ILjava/lang/String;Ljava/lang/String;)I"},
    {"startByRawFile", "(IIILjava/lang/String;)I"},
    {"addImageByJpegFile", "(ILjava/lang/String;Ljava/lang/String;)I"},
    {"addImageByRawFile", "(ILjava/lang/String;II)I"},
    {"detect", "(I)I"},
    {"getObjectRects", "(I[[I[I)I"},
    {"setExclusionRects", "(I[[II)I"},
    {"setExclusionImage", "(I[IIIII)I"},
    {"render", "(I)I"},
    {"renderWithByJpegFile", "(ILjava/lang/String;[Ljava/lang/String;)I"},
    {"renderWithByRawFile", "(III[Ljava/lang/String;)I"},
    {"getOutputImageByArgbData", "(III[I)I"},
    {"writeOutputImageToJpegFile", "(IIILjava/lang/String;Ljava/lang/String;)I"},
    {"decodeFileToArgb", "(IILjava/lang/String;[I)I"},
    {"setDetectThreshold", "(II)I"},
    {"getDetectThreshold", "(I[I)I"},
    {"finalize", "(I)I"},
    {"setBaseFrame", "()I"},
};

}  // namespace

bool Natives::load(JNIEnv* env) {
    env_ = env;
    if (!vitest::loadLibrary("objecteraser_jni")) {
        error_ = "libobjecteraser_jni did not load";
        return false;
    }
    jclass cls = env->FindClass("com/halcyx/app/vistorindemotrial/VistorinJNI");
    if (!cls) {
        vitest::checkAndClearException(env);
        error_ = "VistorinJNI class not found";
        return false;
    }
    // A global reference keeps the class valid after the local frames the tests push and pop,
    // which would release a local one.
    cls_ = static_cast<jclass>(env->NewGlobalRef(cls));
    env->DeleteLocalRef(cls);
    for (const Signature& s : kNatives) {
        jmethodID id = env->GetStaticMethodID(cls_, s.name, s.signature);
        if (!id) {
            vitest::checkAndClearException(env);
            error_ = std::string("no method ") + s.name;
            return false;
        }
        methods_[s.name] = id;
    }
    // Already loaded by the VM: this only finds it.
    const std::string path = vitest::buildDir() + "/lib/libobjecteraser_jni.so";
    // RTLD_NOLOAD only returns a handle to a library already mapped. The C symbols found through
    // it therefore belong to the VM's copy, which the natives use, not to a second copy with its
    // own state.
    library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!library_) {
        error_ = "the loaded library is not found at " + path;
        return false;
    }
    return true;
}

// Null when load() stopped before the dlopen, so c<F>() then gives a null function pointer, which
// callers check.
void* Natives::lookup(const char* symbol) { return library_ ? dlsym(library_, symbol) : nullptr; }

jint Natives::callInt(const char* name, ...) {
    va_list args;
    va_start(args, name);
    // The variadic arguments are passed on as a va_list and must match the descriptor in kNatives.
    // methods_.at throws std::out_of_range for a name load() did not store.
    const jint r = env_->CallStaticIntMethodV(cls_, methods_.at(name), args);
    va_end(args);
    return r;
}

void Natives::callVoid(const char* name, ...) {
    va_list args;
    va_start(args, name);
    env_->CallStaticVoidMethodV(cls_, methods_.at(name), args);
    va_end(args);
}

// Only for natives without arguments, such as getVersion.
jstring Natives::callString(const char* name) {
    return static_cast<jstring>(env_->CallStaticObjectMethod(cls_, methods_.at(name)));
}

jstring Natives::str(const std::string& s) { return env_->NewStringUTF(s.c_str()); }

jobjectArray Natives::strings(const std::vector<std::string>& items) {
    jclass stringClass = env_->FindClass("java/lang/String");
    jobjectArray a = env_->NewObjectArray(static_cast<jsize>(items.size()), stringClass, nullptr);
    for (size_t i = 0; i < items.size(); ++i) {
        jstring s = str(items[i]);
        env_->SetObjectArrayElement(a, static_cast<jsize>(i), s);
        // Each element's local reference is dropped once the array holds it, so a long list does
        // not fill the caller's local frame; only the array's reference is left to the caller.
        env_->DeleteLocalRef(s);
    }
    env_->DeleteLocalRef(stringClass);
    return a;
}

jintArray Natives::ints(const std::vector<jint>& values) {
    jintArray a = env_->NewIntArray(static_cast<jsize>(values.size()));
    env_->SetIntArrayRegion(a, 0, static_cast<jsize>(values.size()), values.data());
    return a;
}

jintArray Natives::ints(jsize length, jint fill) { return ints(std::vector<jint>(static_cast<size_t>(length), fill)); }

std::vector<jint> Natives::read(jintArray a) {
    std::vector<jint> v(static_cast<size_t>(env_->GetArrayLength(a)));
    env_->GetIntArrayRegion(a, 0, static_cast<jsize>(v.size()), v.data());
    return v;
}

jobjectArray Natives::rows(jsize count, jsize columns, jint fill) {
    return rows(std::vector<std::vector<jint>>(static_cast<size_t>(count),
                                               std::vector<jint>(static_cast<size_t>(columns), fill)));
}

// Rows may differ in length, which lets tests pass short or long rows. Each row's local reference
// is released as in strings().
jobjectArray Natives::rows(const std::vector<std::vector<jint>>& values) {
    jclass intArrayClass = env_->FindClass("[I");
    jobjectArray a = env_->NewObjectArray(static_cast<jsize>(values.size()), intArrayClass, nullptr);
    for (size_t i = 0; i < values.size(); ++i) {
        jintArray row = ints(values[i]);
        env_->SetObjectArrayElement(a, static_cast<jsize>(i), row);
        env_->DeleteLocalRef(row);
    }
    env_->DeleteLocalRef(intArrayClass);
    return a;
}

std::vector<jint> argbOf(const eraserburst::Photo& photo) {
    std::vector<jint> out(static_cast<size_t>(photo.width) * photo.height);
    for (int32_t i = 0; i < photo.height; ++i) {
        for (int32_t j = 0; j < photo.width; ++j) {
            // Fixed point with 10 fractional bits: Y below 16 counts as 16, and the coefficients
            // are factors scaled by 1024.
            const int32_t y = std::max(0, photo.y(j, i) - 16) * 1192;
            const int32_t v = photo.v(j, i) - 128, u = photo.u(j, i) - 128;
            // Each channel is clamped to 0..0x3FFFF, which is 0..255 once its 10 fractional bits
            // are dropped.
            auto clamp = [](int32_t c) { return c < 0 ? 0 : c > 0x3FFFF ? 0x3FFFF : c; };
            const uint32_t r = static_cast<uint32_t>(clamp(y + 1634 * v));
            const uint32_t g = static_cast<uint32_t>(clamp(y - 833 * v - 400 * u));
            const uint32_t b = static_cast<uint32_t>(clamp(y + 2066 * u));
            // The shifts move bits 10-17 of each channel into its byte: r<<6 to bits 16-23, g>>2
            // to 8-15 and b>>10 to 0-7. Example: Y 128 with V and U at 128 gives y = 112*1192 =
            // 133504 for all three channels, and 133504>>10 = 130, so the pixel is 0xFF828282.
            out[static_cast<size_t>(i) * photo.width + j] =
                static_cast<jint>(0xFF000000u | ((r << 6) & 0xFF0000u) | ((g >> 2) & 0xFF00u) | ((b >> 10) & 0xFFu));
        }
    }
    return out;
}

// Runs the burst through the C interface in the JNI flow's order on a context kept in a local
// buffer: start with burst[0], add the rest, detect, render every photo after the base, read the
// output, finalize. burst must not be empty.
bool cOutput(Natives& natives, std::vector<eraserburst::Photo>& burst, eraserburst::Photo* output) {
    auto getBufferSize = natives.c<decltype(&halcyx_ObjectEraser_getBufferSize)>("halcyx_ObjectEraser_getBufferSize");
    auto initialize = natives.c<decltype(&halcyx_ObjectEraser_initialize)>("halcyx_ObjectEraser_initialize");
    auto start = natives.c<decltype(&halcyx_ObjectEraser_start)>("halcyx_ObjectEraser_start");
    auto addImage = natives.c<decltype(&halcyx_ObjectEraser_addImage)>("halcyx_ObjectEraser_addImage");
    auto detect = natives.c<decltype(&halcyx_ObjectEraser_detect)>("halcyx_ObjectEraser_detect");
    auto render = natives.c<decltype(&halcyx_ObjectEraser_render)>("halcyx_ObjectEraser_render");
    auto getOutput = natives.c<decltype(&halcyx_ObjectEraser_getOutputImage)>("halcyx_ObjectEraser_getOutputImage");
    auto finalize = natives.c<decltype(&halcyx_ObjectEraser_finalize)>("halcyx_ObjectEraser_finalize");
    // Any missing symbol returns false before a context is made.
    if (!getBufferSize || !initialize || !start || !addImage || !detect || !render || !getOutput || !finalize) {
        return false;
    }
    const eraserburst::Photo& base = burst[0];
    const int32_t count = static_cast<int32_t>(burst.size());
    const int32_t size = getBufferSize(base.width, base.height, base.format.c_str(), count);
    // The work buffer is owned by this call and lives until return, after finalize has run.
    std::vector<uint8_t> buffer(static_cast<size_t>(size));
    void* cell = nullptr;
    // A failed initialize returns at once; there is no context to finalize.
    if (initialize(&cell, buffer.data(), size, base.width, base.height, base.format.c_str(), count) != OK) return false;
    // Later steps still run after one fails. Failures only accumulate as bits OR'ed into r, which
    // is compared with OK at the end.
    int32_t r = OK;
    halcyx_ImageDesc d = burst[0].desc();
    r |= start(&cell, &d);
    for (size_t i = 1; i < burst.size(); ++i) {
        d = burst[i].desc();
        r |= addImage(&cell, &d);
    }
    r |= detect(&cell);
    // Rendering starts at index 1, just as the JNI tests pass only the photos after the base.
    for (size_t i = 1; i < burst.size(); ++i) {
        d = burst[i].desc();
        r |= render(&cell, &d);
    }
    // The output takes the base photo's size and layout.
    eraserburst::allocate(output, base.width, base.height, base.format);
    d = output->desc();
    r |= getOutput(&cell, &d);
    r |= finalize(&cell);
    return r == OK;
}

int64_t liveHeapBytes() {
#ifdef VISTORIN_TEST_ASAN
    // ASan replaces malloc, so its own allocator's count is read rather than mallinfo2.
    return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
#else
    // Blocks served by mmap are counted only in hblkhd, not in the arena's uordblks, so both are
    // added.
    const struct mallinfo2 info = mallinfo2();
    return static_cast<int64_t>(info.uordblks) + static_cast<int64_t>(info.hblkhd);
#endif
}

int64_t peakResidentBytes() {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is in kilobytes on Linux, hence the factor 1024.
    return static_cast<int64_t>(usage.ru_maxrss) * 1024;
}

}  // namespace vistorintest

/*
 * Binds the Java natives to one process-wide EglContext with an ES 1.1 pbuffer, guarded by g_mutex
 * so the natives never overlap. createSurface must come first, and destroySurface ends it. Between
 * the two, pixel, countNear, liveGlNames and writeFrame read that surface; without one they answer
 * 0, 0, -1 or false. EGL makes a context current per thread, so the GL reads only see this surface
 * on the thread that called createSurface.
 */
#include "AppHostNatives.h"

#include <GLES/gl.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "EglContext.h"

namespace vitest {
namespace {

// The one surface of the application; created and used on its GL thread.
std::mutex g_mutex;
// Null until CreateSurface succeeds and again after DestroySurface; every native checks it under
// g_mutex.
std::unique_ptr<EglContext> g_surface;

jstring CreateSurface(JNIEnv* env, jclass, jint width, jint height) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // A second create is refused rather than replacing the live context; Java gets a message on
    // failure and null on success.
    if (g_surface != nullptr) return env->NewStringUTF("a surface is already made");
    std::unique_ptr<EglContext> gl(new EglContext());
    if (!gl->create(width, height, 1)) return env->NewStringUTF(gl->error().c_str());
    g_surface = std::move(gl);
    return nullptr;
}

jint Pixel(JNIEnv*, jclass, jint x, jint y) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Out-of-range coordinates answer 0, the same value as a transparent black pixel.
    if (g_surface == nullptr || x < 0 || y < 0 || x >= g_surface->width() || y >= g_surface->height()) return 0;
    // GL counts rows from the bottom; the application from the top.
    const Rgba c = g_surface->pixel(x, g_surface->height() - 1 - y);
    // Packed as ARGB: r 0x12, g 0x34, b 0x56, a 0xFF gives 0xFF123456, which is negative as a
    // jint.
    return static_cast<jint>((static_cast<uint32_t>(c.a) << 24) | (static_cast<uint32_t>(c.r) << 16) |
                             (static_cast<uint32_t>(c.g) << 8) | c.b);
}

jint CountNear(JNIEnv*, jclass, jint argb, jint tolerance) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_surface == nullptr) return 0;
    const uint32_t c = static_cast<uint32_t>(argb);
    const Rgba want{static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c),
                    static_cast<uint8_t>(c >> 24)};
    const std::vector<uint8_t> rgba = g_surface->readPixels();
    jint n = 0;
    // The i + 3 bound stops before any trailing partial pixel.
    for (size_t i = 0; i + 3 < rgba.size(); i += 4)
        if (closeTo(Rgba{rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]}, want, tolerance)) ++n;
    return n;
}

jint LiveGlNames(JNIEnv*, jclass, jint limit) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // -1 tells "no surface" apart from zero live names.
    if (g_surface == nullptr) return -1;
    jint live = 0;
    // Probes names 1 to limit - 1, since name 0 is never a texture or buffer; a name that is both
    // counts twice.
    for (GLuint name = 1; name < static_cast<GLuint>(limit); ++name) {
        if (glIsTexture(name)) ++live;
        if (glIsBuffer(name)) ++live;
    }
    return live;
}

jboolean WriteFrame(JNIEnv* env, jclass, jstring path) {
    if (path == nullptr) return JNI_FALSE;
    const char* chars = env->GetStringUTFChars(path, nullptr);
    if (chars == nullptr) return JNI_FALSE;
    // The path is copied and released before locking, so no JNI call runs while g_mutex is held; a
    // null path answers false.
    const std::string file(chars);
    env->ReleaseStringUTFChars(path, chars);
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_surface == nullptr) return JNI_FALSE;
    const std::vector<uint8_t> rgba = g_surface->readPixels();
    return writeRgbaPng(file, g_surface->width(), g_surface->height(), rgba.data(), true) ? JNI_TRUE : JNI_FALSE;
}

void DestroySurface(JNIEnv*, jclass) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Resetting runs the EglContext destructor, which releases the context and this thread's EGL
    // state; it does nothing when there is no surface.
    g_surface.reset();
}

}  // namespace

bool registerAppHostNatives(JNIEnv* env) {
    jclass cls = env->FindClass("videmo/app/AppHost");
    if (cls == nullptr) {
        // Describing and clearing the pending exception lets the host go on and report false.
        env->ExceptionDescribe();
        env->ExceptionClear();
        return false;
    }
    // Each signature must match the Java declaration; the const_casts fit JNINativeMethod fields
    // declared as non-const char*.
    const JNINativeMethod methods[] = {
        {const_cast<char*>("createSurface"), const_cast<char*>("(II)Ljava/lang/String;"),
         reinterpret_cast<void*>(CreateSurface)},
        {const_cast<char*>("pixel"), const_cast<char*>("(II)I"), reinterpret_cast<void*>(Pixel)},
        {const_cast<char*>("countNear"), const_cast<char*>("(II)I"), reinterpret_cast<void*>(CountNear)},
        {const_cast<char*>("writeFrame"), const_cast<char*>("(Ljava/lang/String;)Z"),
         reinterpret_cast<void*>(WriteFrame)},
        {const_cast<char*>("liveGlNames"), const_cast<char*>("(I)I"), reinterpret_cast<void*>(LiveGlNames)},
        {const_cast<char*>("destroySurface"), const_cast<char*>("()V"), reinterpret_cast<void*>(DestroySurface)},
    };
    const bool ok = env->RegisterNatives(cls, methods, sizeof(methods) / sizeof(methods[0])) == JNI_OK;
    if (!ok) {
        env->ExceptionDescribe();
        env->ExceptionClear();
    }
    // The local class reference is released whether binding succeeded or not.
    env->DeleteLocalRef(cls);
    return ok;
}

}  // namespace vitest

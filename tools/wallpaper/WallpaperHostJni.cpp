// The natives of the demo host's videmo.WallpaperHost: what the wallpaper's
// host application gives it on the phone and a plain JVM lacks. A GL ES 2.0
// pbuffer made current on the calling Java thread (the thread that then
// drives com.kelvadrane.qelv.QelvJNI), a stepped clock behind the engine so
// that every run shows the same frames however fast this machine draws,
// frames written as PNG images, and the host's own native sound calls,
// which reach the Java SoundPlayer through libsoundbridge.
#include <jni.h>

#include <sys/time.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "EglContext.h"
#include "QeSound.h"
#include "QelvRandom.h"
#include "QelvTime.h"

namespace {

vitest::EglContext* g_surface = nullptr;

// The stepped wall clock behind the engine's clock.
uint64_t g_nowMicros = 1700000000ull * 1000000ull;

int steppedClock(struct timeval* tv) {
    tv->tv_sec = static_cast<time_t>(g_nowMicros / 1000000u);
    tv->tv_usec = static_cast<suseconds_t>(g_nowMicros % 1000000u);
    return 0;
}

// The Java text as UTF-8, or "" for null.
std::string utf8(JNIEnv* env, jstring text) {
    if (!text) return std::string();
    const char* chars = env->GetStringUTFChars(text, nullptr);
    if (!chars) return std::string();
    std::string out(chars);
    env->ReleaseStringUTFChars(text, chars);
    return out;
}

}  // namespace

extern "C" {

// Makes the surface current on this thread, steps the engine's clock from
// now on and seeds the scene's random draws. Answers null, or why not.
JNIEXPORT jstring JNICALL Java_videmo_WallpaperHost_createSurface(JNIEnv* env, jclass, jint width, jint height,
                                                                  jlong seed) {
    if (g_surface) return env->NewStringUTF("a surface exists already");
    auto* surface = new (std::nothrow) vitest::EglContext;
    if (!surface) return env->NewStringUTF("out of memory");
    if (!surface->create(width, height, 2)) {
        jstring why = env->NewStringUTF(surface->error().c_str());
        delete surface;
        return why;
    }
    g_surface = surface;
    QelvTime_SetSource(steppedClock);
    GetRandomFloat();  // the engine seeds its generator at its first draw; the demo's seed replaces it
    srand48(static_cast<long>(seed));
    return nullptr;
}

JNIEXPORT void JNICALL Java_videmo_WallpaperHost_advanceClock(JNIEnv*, jclass, jint ms) {
    g_nowMicros += static_cast<uint64_t>(ms > 0 ? ms : 0) * 1000u;
}

// Writes the surface as a PNG file; false when there is no surface or the
// file cannot be written.
JNIEXPORT jboolean JNICALL Java_videmo_WallpaperHost_writeFrame(JNIEnv* env, jclass, jstring path) {
    if (!g_surface) return JNI_FALSE;
    const std::vector<uint8_t> rgba = g_surface->readPixels();
    const bool ok = vitest::writeRgbaPng(utf8(env, path), g_surface->width(), g_surface->height(), rgba.data(), true);
    return ok ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT void JNICALL Java_videmo_WallpaperHost_destroySurface(JNIEnv*, jclass) {
    QelvTime_SetSource(nullptr);
    delete g_surface;
    g_surface = nullptr;
}

// Opens and plays a sound through the bridge, as native code of the host
// application would; answers the sound's id, or -1 when the open failed.
JNIEXPORT jint JNICALL Java_videmo_WallpaperHost_playSound(JNIEnv* env, jclass, jstring path) {
    const std::string file = utf8(env, path);
    const int id = QeSound_OpenWav(file.c_str(), 0);
    if (id >= 0) QeSound_PlayWav(id);
    return id;
}

JNIEXPORT void JNICALL Java_videmo_WallpaperHost_stopSound(JNIEnv*, jclass, jint id) {
    QeSound_StopWav(id);
    QeSound_CloseWav(id);
}

}  // extern "C"

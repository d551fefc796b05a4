// Text textures through the Java text renderer.
#include "com/gdi/bgl/android/BGLTextTextureJNI.h"

#include <GLES/gl.h>
#include <jni.h>

#include <cstddef>

#include "com/gdi/bgl/BGLTexture.h"
#include "vos/JVMContainer.h"

namespace _tamsu_vi {

namespace {

// JNI path of the Java renderer class. Both entry points look it up by this name on every call and
// answer 0 when it cannot be found.
const char kDrawTextClass[] = "vi/com/gdi/bgl/android/java/EnvDrawText";

// Number of UTF-16 units before the terminating zero.
jsize TextLength(const unsigned short* text) {
    // Counts units up to the first zero, so the text must be zero-terminated: "ab" gives 2 and an
    // empty text gives 0.
    jsize n = 0;
    while (text[n] != 0) ++n;
    return n;
}

// The calling thread's environment, attached if needed; null without a VM.
JNIEnv* Environment() {
    // Without a registered VM there is no environment to attach, so both entry points answer 0
    // before any JNI call.
    if (JVMContainer::GetJVM() == nullptr) return nullptr;
    JNIEnv* env = nullptr;
    JVMContainer::GetEnvironment(&env);
    return env;
}

// The renderer class and one of its static methods. The Java side may be
// missing or broken; a failed look-up leaves no exception pending and
// answers false with nothing to release.
bool FindDrawTextMethod(JNIEnv* env, const char* name, const char* signature, jclass* cls, jmethodID* method) {
    *cls = env->FindClass(kDrawTextClass);
    if (*cls == nullptr) {
        env->ExceptionClear();
        return false;
    }
    *method = env->GetStaticMethodID(*cls, name, signature);
    if (*method == nullptr) {
        env->ExceptionClear();
        env->DeleteLocalRef(*cls);
        *cls = nullptr;
        return false;
    }
    return true;
}

// A thrown renderer counts as no answer; the exception must not stay
// pending for the JNI calls that follow.
jobject ClearThrown(JNIEnv* env, jobject answer) {
    // With no exception pending, the answer passes through unchanged, a null answer included.
    if (!env->ExceptionCheck()) return answer;
    env->ExceptionClear();
    if (answer != nullptr) env->DeleteLocalRef(answer);
    return nullptr;
}

}  // namespace

unsigned int JNI_GenTextTextrue(const unsigned short* text, int fontSize, int style, unsigned int& textWidth,
                                unsigned int& textHeight, unsigned int& textureWidth, unsigned int& textureHeight,
                                uint32_t colour1, uint32_t colour2, uint32_t colour3, int flags) {
    // An absent or empty text makes no texture. It answers 0 and leaves the four sizes as they
    // were.
    if (text == nullptr || text[0] == 0) return 0;
    JNIEnv* env = Environment();
    if (env == nullptr) return 0;
    jclass cls = nullptr;
    jmethodID drawText = nullptr;
    // The signature takes the string, font size, style, the four-slot size array, three colours
    // and flags, and returns an int array of pixels.
    if (!FindDrawTextMethod(env, "drawText", "(Ljava/lang/String;II[IIIII)[I", &cls, &drawText)) return 0;

    jstring str = env->NewString(reinterpret_cast<const jchar*>(text), TextLength(text));
    // The size array is only made once the string exists. If either allocation fails, the pending
    // exception is cleared before the local references are released.
    jintArray sizes = (str != nullptr) ? env->NewIntArray(4) : nullptr;
    if (str == nullptr || sizes == nullptr) {
        env->ExceptionClear();
        if (str != nullptr) env->DeleteLocalRef(str);
        env->DeleteLocalRef(cls);
        return 0;
    }
    // Slots 0 and 1 carry the caller's text width and height in. Java writes text width, text
    // height, texture width and texture height back into slots 0 to 3.
    jint in[4] = {static_cast<jint>(textWidth), static_cast<jint>(textHeight), 0, 0};
    env->SetIntArrayRegion(sizes, 0, 4, in);

    jobject answer = env->CallStaticObjectMethod(
        cls, drawText, str, static_cast<jint>(fontSize), static_cast<jint>(style), sizes, static_cast<jint>(colour1),
        static_cast<jint>(colour2), static_cast<jint>(colour3), static_cast<jint>(flags));
    // The size array is read below even when Java threw, so the four sizes hold whatever Java
    // wrote before it failed.
    answer = ClearThrown(env, answer);

    jint out[4] = {0, 0, 0, 0};
    env->GetIntArrayRegion(sizes, 0, 4, out);
    textWidth = static_cast<unsigned int>(out[0]);
    textHeight = static_cast<unsigned int>(out[1]);
    textureWidth = static_cast<unsigned int>(out[2]);
    textureHeight = static_cast<unsigned int>(out[3]);
    env->DeleteLocalRef(sizes);
    env->DeleteLocalRef(str);

    unsigned int name = 0;
    if (answer != nullptr) {
        jintArray pixels = static_cast<jintArray>(answer);
        const jsize length = env->GetArrayLength(pixels);
        // GL reads texture width x texture height values: an answer shorter
        // than that (or sizes that make no texture) is refused rather than
        // letting GL read past the Java array.
        const bool fits = out[2] > 0 && out[3] > 0 &&
                          static_cast<int64_t>(out[2]) * static_cast<int64_t>(out[3]) <= static_cast<int64_t>(length);
        if (length > 0 && fits) {
            jint* elements = env->GetIntArrayElements(pixels, nullptr);
            if (elements != nullptr) {
                // Each Java int holds one RGBA pixel, handed to GL as bytes. The array is released
                // with JNI_ABORT because nothing is written back. name is returned as
                // CreateTextrue leaves it, and stays 0 when nothing was uploaded.
                CreateTextrue(name, GL_RGBA, out[2], out[3], GL_RGBA, GL_UNSIGNED_BYTE, elements);
                env->ReleaseIntArrayElements(pixels, elements, JNI_ABORT);
            } else {
                env->ExceptionClear();
            }
        }
        env->DeleteLocalRef(answer);
    }
    env->DeleteLocalRef(cls);
    return name;
}

int JNI_GenTextTextrueSize(const unsigned short* text, int fontSize, unsigned short* widths) {
    if (text == nullptr || widths == nullptr) return 0;
    JNIEnv* env = Environment();
    if (env == nullptr) return 0;
    jclass cls = nullptr;
    jmethodID getTextSize = nullptr;
    if (!FindDrawTextMethod(env, "getTextSize", "(Ljava/lang/String;I)[S", &cls, &getTextSize)) return 0;

    const jsize n = TextLength(text);
    jstring str = env->NewString(reinterpret_cast<const jchar*>(text), n);
    if (str == nullptr) {
        env->ExceptionClear();
        env->DeleteLocalRef(cls);
        return 0;
    }
    jobject answer = env->CallStaticObjectMethod(cls, getTextSize, str, static_cast<jint>(fontSize));
    // The thrown flag is read before ClearThrown clears it. This lets an empty text tell a null
    // answer apart from a failed call.
    const bool thrown = env->ExceptionCheck();
    answer = ClearThrown(env, answer);
    env->DeleteLocalRef(str);

    int result = 0;
    if (answer != nullptr) {
        jshortArray values = static_cast<jshortArray>(answer);
        const jsize m = env->GetArrayLength(values);
        // One width is needed per UTF-16 unit. For "abc" Java must answer three shorts; any other
        // length leaves widths untouched and answers 0.
        if (m == n) {
            env->GetShortArrayRegion(values, 0, m, reinterpret_cast<jshort*>(widths));
            result = 1;
        }
        env->DeleteLocalRef(answer);
    } else {
        // A null answer counts as success only for an empty text with nothing thrown, since there
        // is nothing to fill.
        result = (n == 0 && !thrown) ? 1 : 0;
    }
    env->DeleteLocalRef(cls);
    return result;
}

unsigned int CreateFontTextrueOS(unsigned int& name, const unsigned short* text, int fontSize, int style,
                                 unsigned int& textWidth, unsigned int& textHeight, unsigned int& textureWidth,
                                 unsigned int& textureHeight, uint32_t colour1, uint32_t colour2, uint32_t colour3,
                                 int flags) {
    // This empty-text check leaves name untouched, whereas a failed call below sets it to 0.
    if (text == nullptr || text[0] == 0) return 0;
    name = JNI_GenTextTextrue(text, fontSize, style, textWidth, textHeight, textureWidth, textureHeight, colour1,
                              colour2, colour3, flags);
    return name;
}

int GetFontTextrueSizeOS(const unsigned short* text, int fontSize, unsigned short* widths) {
    return JNI_GenTextTextrueSize(text, fontSize, widths);
}

}  // namespace _tamsu_vi

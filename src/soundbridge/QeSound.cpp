// The sound bridge's C interface and its calls into SoundPlayer. Class and
// method are looked up at every call and nothing is cached, so the bridge
// works on any attached thread and holds no reference between calls.
#include "QeSound.h"

#include <android/log.h>

#include <atomic>

namespace {

// The process-wide VM: written at load (or by a later bind), read by every
// call from whatever thread it comes.
std::atomic<JavaVM*> g_javaVM{nullptr};

const jint kJniVersion = JNI_VERSION_1_4;
const char kSoundPlayerClass[] = "com/kelvadrane/qelv/SoundPlayer";
const char kClassNotFound[] = "com/kelvadrane/qelv/SoundPlayer class not found";

// One of SoundPlayer's static "(I)V" methods, with the tag and the line its
// call logs when the method is missing.
struct SoundPlayerVoidMethod {
    const char* name;
    const char* tag;
    const char* methodNotFound;
};

const SoundPlayerVoidMethod kPlayAudio = {"PlayAudio", "QeSound_PlayMIDI",
                                          "com/kelvadrane/qelv/SoundPlayer PlayAudio method not found"};
const SoundPlayerVoidMethod kStopAudio = {"StopAudio", "QeSound_CloseMIDI",
                                          "com/kelvadrane/qelv/SoundPlayer StopAudio method not found"};
const SoundPlayerVoidMethod kCloseAudio = {"CloseAudio", "QeSound_CloseMIDI",
                                           "com/kelvadrane/qelv/SoundPlayer CloseAudio method not found"};

// The calling thread's environment, or null (logged) when no VM is bound or
// the thread is not attached to it.
JNIEnv* GetEnv() {
    JavaVM* vm = g_javaVM.load(std::memory_order_acquire);
    void* env = nullptr;
    if (vm == nullptr || vm->GetEnv(&env, kJniVersion) != JNI_OK || env == nullptr) {
        __android_log_print(ANDROID_LOG_ERROR, "GetEnv", "GetEnv Error");
        return nullptr;
    }
    return static_cast<JNIEnv*>(env);
}

// SoundPlayer, or null after logging under tag. A failed look-up is the
// bridge's own failure, already answered by its result, so its exception is
// cleared rather than left to surprise the caller's next JNI call.
jclass FindSoundPlayer(JNIEnv* env, const char* tag) {
    jclass cls = env->FindClass(kSoundPlayerClass);
    if (cls == nullptr) {
        env->ExceptionClear();
        __android_log_print(ANDROID_LOG_ERROR, tag, "%s", kClassNotFound);
    }
    return cls;
}

// A static method of SoundPlayer, or null after logging under tag (the
// look-up's exception cleared as above).
jmethodID FindStaticMethod(JNIEnv* env, jclass cls, const char* name, const char* sig, const char* tag,
                           const char* methodNotFound) {
    jmethodID method = env->GetStaticMethodID(cls, name, sig);
    if (method == nullptr) {
        env->ExceptionClear();
        __android_log_print(ANDROID_LOG_ERROR, tag, "%s", methodNotFound);
    }
    return method;
}

// SoundPlayer.OpenAudioFile(path, option != 0). An exception thrown by the
// Java method stays pending for the caller, and the open answers -1 since
// the method's int result means nothing then.
int OpenAudio(const char* path, int option) {
    if (path == nullptr) {
        __android_log_print(ANDROID_LOG_ERROR, "OpenAudio", "no file path to open");
        return -1;
    }
    JNIEnv* env = GetEnv();
    if (env == nullptr) return -1;
    jclass cls = FindSoundPlayer(env, "OpenAudio");
    if (cls == nullptr) return -1;
    jmethodID method = FindStaticMethod(env, cls, "OpenAudioFile", "(Ljava/lang/String;Z)I", "OpenAudio",
                                        "com/kelvadrane/qelv/SoundPlayer OpenAudioFile method not found");
    if (method == nullptr) {
        env->DeleteLocalRef(cls);
        return -1;
    }
    jstring jpath = env->NewStringUTF(path);
    if (jpath == nullptr) {  // out of memory, with the VM's error pending
        env->DeleteLocalRef(cls);
        return -1;
    }
    // Passed as an array rather than through varargs, where the VM would cut
    // the int to its low byte and turn 256 into false.
    jvalue args[2];
    args[0].l = jpath;
    args[1].z = option != 0 ? JNI_TRUE : JNI_FALSE;
    jint result = env->CallStaticIntMethodA(cls, method, args);
    const bool threw = env->ExceptionCheck() == JNI_TRUE;
    env->DeleteLocalRef(jpath);
    env->DeleteLocalRef(cls);
    return threw ? -1 : static_cast<int>(result);
}

// Calls one of SoundPlayer's "(I)V" methods with id; an exception it throws
// stays pending for the caller.
void CallVoidAudio(const SoundPlayerVoidMethod& which, int id) {
    JNIEnv* env = GetEnv();
    if (env == nullptr) return;
    jclass cls = FindSoundPlayer(env, which.tag);
    if (cls == nullptr) return;
    jmethodID method = FindStaticMethod(env, cls, which.name, "(I)V", which.tag, which.methodNotFound);
    if (method != nullptr) {
        jvalue args[1];
        args[0].i = id;
        env->CallStaticVoidMethodA(cls, method, args);
    }
    env->DeleteLocalRef(cls);
}

void PlayAudio(int id) { CallVoidAudio(kPlayAudio, id); }
void StopAudio(int id) { CallVoidAudio(kStopAudio, id); }
void CloseAudio(int id) { CallVoidAudio(kCloseAudio, id); }

// The path as the open lines print it; a null path is shown, not dereferenced.
const char* Printable(const char* path) { return path != nullptr ? path : "(null)"; }

}  // namespace

extern "C" {

int QeSound_OpenWav(const char* path, int option) {
    __android_log_print(ANDROID_LOG_INFO, "QeSound_OpenWav", "Open Wav File: %s", Printable(path));
    return OpenAudio(path, option);
}

// Logs under the WAV tag: native callers filter their log by it.
int QeSound_OpenMIDI(const char* path, int option) {
    __android_log_print(ANDROID_LOG_INFO, "QeSound_OpenWav", "Open midi File: %s", Printable(path));
    return OpenAudio(path, option);
}

void QeSound_PlayWav(int id) {
    __android_log_print(ANDROID_LOG_INFO, "QeSound_PlayWav", "Play Wav of id: %d", id);
    PlayAudio(id);
}

void QeSound_PlayMIDI(int id) {
    __android_log_print(ANDROID_LOG_INFO, "QeSound_PlayMIDI", "Play midi of id: %d", id);
    PlayAudio(id);
}

void QeSound_StopWav(int id) {
    __android_log_print(ANDROID_LOG_INFO, "QeSound_StopWav", "Stop Wav of id: %d", id);
    StopAudio(id);
}

void QeSound_StopMIDI(int id) {
    __android_log_print(ANDROID_LOG_INFO, "QeSound_StopMIDI", "Stop midi of id: %d", id);
    StopAudio(id);
}

void QeSound_CloseWav(int id) {
    __android_log_print(ANDROID_LOG_INFO, "QeSound_CloseWav", "Close Wav of id: %d", id);
    CloseAudio(id);
}

void QeSound_CloseMIDI(int id) {
    __android_log_print(ANDROID_LOG_INFO, "QeSound_CloseMIDI", "Close MIDI of id: %d", id);
    CloseAudio(id);
}

JavaVM* QeSound_BindJavaVM(JavaVM* vm) {
    g_javaVM.store(vm, std::memory_order_release);
    return vm;
}

void QeSound_ReleaseAllSoundResource(void) {}

JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void* /*reserved*/) {
    void* env = nullptr;
    if (vm == nullptr || vm->GetEnv(&env, kJniVersion) != JNI_OK) return -1;
    __android_log_print(ANDROID_LOG_INFO, "JNI_OnLoad", "Successfully..........");
    QeSound_BindJavaVM(vm);
    return kJniVersion;
}

}  // extern "C"

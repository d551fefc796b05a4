// Audio file player bridge over the Java class com/tamsu/vi/AudioFilePlayer.
// Methods are looked up on each call; Java failures are described and
// cleared, so none is left pending on the caller's thread.
#include "vos/VAudioFilePlayer.h"

#include "VJniUtil.h"
#include "vos/JVMContainer.h"
#include "vos/VFile.h"
#include "vos/VJavaHandle.h"

namespace _tamsu_vi {

// One global class reference shared by all players, made by the first constructor that finds the
// class.
jclass CVAudioFilePlayer::s_jClass = nullptr;

namespace {

// Makes the shared class reference when there is none; false when the class
// is missing.
bool initAudioPlayerClass(JNIEnv* env) {
    // Once the class is set, later players reuse it without any JNI lookup.
    if (CVAudioFilePlayer::s_jClass != nullptr) return true;
    if (env == nullptr) return false;
    CVAudioFilePlayer::s_jClass = VJniGlobalClass(env, "com/tamsu/vi/AudioFilePlayer");
    return CVAudioFilePlayer::s_jClass != nullptr;
}

}  // namespace

// Any failure here leaves m_jObject null, after which every bridge method returns its failure
// value without calling Java.
CVAudioFilePlayer::CVAudioFilePlayer()
    : m_jObject(nullptr), m_pfnCompleted(nullptr), m_pfnError(nullptr), m_nState(STATE_IDLE), m_nJavaHandle(0) {
    JNIEnv* env = VJniEnv();
    if (!initAudioPlayerClass(env)) return;
    jmethodID ctor = GetMethodID(env, s_jClass, "<init>", "()V");
    if (ctor == nullptr) return;
    jobject obj = env->NewObject(s_jClass, ctor);
    if (VJniClearException(env) || obj == nullptr) {
        VJniDeleteLocal(env, obj);
        return;
    }
    m_jObject = env->NewGlobalRef(obj);
    env->DeleteLocalRef(obj);
    if (m_jObject == nullptr) return;
    // Java reports back with this handle; it resolves to nothing once the
    // player is gone.
    m_nJavaHandle = VJavaHandle::Attach(this);
    // Both listeners take the handle as a Java int; a missing listener method is skipped, so the
    // player still works but Java cannot send that report.
    static const char* const kListeners[] = {"SetOnPlayCompletedListener", "SetOnErrorListener"};
    for (const char* name : kListeners) {
        jmethodID m = GetMethodID(env, s_jClass, name, "(I)V");
        if (m == nullptr) continue;
        env->CallVoidMethod(m_jObject, m, static_cast<jint>(m_nJavaHandle));
        VJniClearException(env);
    }
}

// Release runs first, while m_jObject is still valid, so Java gets its release call before the
// reference is dropped; Detach comes last, and from then on late Java reports with this handle
// find no player.
CVAudioFilePlayer::~CVAudioFilePlayer() {
    Release();
    JNIEnv* env = VJniEnv();
    if (env != nullptr) {
        if (m_jObject != nullptr) env->DeleteGlobalRef(m_jObject);
        if (s_jClass != nullptr) env->DeleteGlobalRef(s_jClass);
    }
    m_jObject = nullptr;
    s_jClass = nullptr;
    VJavaHandle::Detach(m_nJavaHandle);
    m_nJavaHandle = 0;
}

// Answers true once the call was made, even if Java threw, since the exception is only cleared;
// false only when the bridge or the method is missing.
bool CVAudioFilePlayer::CallVoid(const char* name) {
    JNIEnv* env = VJniEnv();
    if (env == nullptr || s_jClass == nullptr || m_jObject == nullptr) return false;
    jmethodID m = GetMethodID(env, s_jClass, name, "()V");
    if (m == nullptr) return false;
    env->CallVoidMethod(m_jObject, m);
    VJniClearException(env);
    return true;
}

// Accepted only from STATE_IDLE. The path must open as a file before Java sees it, so a missing
// file gives RESULT_NO_FILE with no JNI call; success moves to STATE_PREPARED.
int CVAudioFilePlayer::SetDataSource(const CVString& path) {
    if (m_nState != STATE_IDLE) return RESULT_WRONG_STATE;
    CVFile file;
    if (!file.Open(path, 1)) return RESULT_NO_FILE;
    file.Close();
    JNIEnv* env = VJniEnv();
    if (env == nullptr || s_jClass == nullptr || m_jObject == nullptr) return RESULT_NO_CLASS;
    jmethodID m = GetMethodID(env, s_jClass, "SetDataSource", "(Ljava/lang/String;)V");
    if (m == nullptr) return RESULT_NO_CLASS;
    jstring js = VJniNewString(env, path);
    if (js == nullptr) return RESULT_BAD_SOURCE;
    env->CallVoidMethod(m_jObject, m, js);
    bool failed = VJniClearException(env);
    env->DeleteLocalRef(js);
    if (failed) return RESULT_BAD_SOURCE;
    m_nState = STATE_PREPARED;
    return RESULT_OK;
}

int CVAudioFilePlayer::Start() {
    // Playback starts only from a prepared or paused player; a Java exception leaves the state as
    // it was and answers RESULT_NO_CLASS.
    if (m_nState != STATE_PREPARED && m_nState != STATE_PAUSED) return RESULT_WRONG_STATE;
    JNIEnv* env = VJniEnv();
    if (env == nullptr || s_jClass == nullptr || m_jObject == nullptr) return RESULT_NO_CLASS;
    jmethodID m = GetMethodID(env, s_jClass, "Start", "()V");
    if (m == nullptr) return RESULT_OK;
    env->CallVoidMethod(m_jObject, m);
    if (VJniClearException(env)) return RESULT_NO_CLASS;
    m_nState = STATE_PLAYING;
    return RESULT_OK;
}

// Valid from playing or paused; the state becomes STATE_PAUSED whether or not the Java call went
// through.
void CVAudioFilePlayer::Pause() {
    if (m_nState != STATE_PLAYING && m_nState != STATE_PAUSED) return;
    CallVoid("Pause");
    m_nState = STATE_PAUSED;
}

// Every state but IDLE, RELEASED included, moves to STATE_STOPPED.
void CVAudioFilePlayer::Stop() {
    if (m_nState == STATE_IDLE) return;
    CallVoid("Stop");
    m_nState = STATE_STOPPED;
}

// Has no state check, so it also runs on an idle or already released player.
void CVAudioFilePlayer::Release() {
    CallVoid("Release");
    m_nState = STATE_RELEASED;
}

// Brings the player back to STATE_IDLE, the only state from which SetDataSource takes a new
// source.
void CVAudioFilePlayer::Reset() {
    CallVoid("Reset");
    m_nState = STATE_IDLE;
}

// Asks Java each time rather than reading m_nState; any failure reads as not playing.
int CVAudioFilePlayer::IsPlaying() {
    JNIEnv* env = VJniEnv();
    if (env == nullptr || s_jClass == nullptr || m_jObject == nullptr) return 0;
    jmethodID m = GetMethodID(env, s_jClass, "IsPlaying", "()Z");
    if (m == nullptr) return 0;
    jboolean playing = env->CallBooleanMethod(m_jObject, m);
    if (VJniClearException(env)) return 0;
    return playing ? 1 : 0;
}

// Answers 0 before a source is set, -1 when the bridge or the call fails, otherwise Java's value.
int CVAudioFilePlayer::GetCurrentPosition() {
    if (m_nState == STATE_IDLE) return 0;
    JNIEnv* env = VJniEnv();
    if (env == nullptr || s_jClass == nullptr || m_jObject == nullptr) return -1;
    jmethodID m = GetMethodID(env, s_jClass, "GetCurrentPosition", "()I");
    if (m == nullptr) return -1;
    jint v = env->CallIntMethod(m_jObject, m);
    return VJniClearException(env) ? -1 : v;
}

int CVAudioFilePlayer::GetDuration() {
    if (m_nState == STATE_IDLE) return 0;
    JNIEnv* env = VJniEnv();
    if (env == nullptr || s_jClass == nullptr || m_jObject == nullptr) return -1;
    jmethodID m = GetMethodID(env, s_jClass, "GetDuration", "()I");
    if (m == nullptr) return -1;
    jint v = env->CallIntMethod(m_jObject, m);
    return VJniClearException(env) ? -1 : v;
}

void CVAudioFilePlayer::SeekTo(int ms) {
    if (m_nState != STATE_PREPARED && m_nState != STATE_PLAYING && m_nState != STATE_PAUSED) return;
    JNIEnv* env = VJniEnv();
    if (env == nullptr || s_jClass == nullptr || m_jObject == nullptr) return;
    jmethodID m = GetMethodID(env, s_jClass, "SeekTo", "(I)V");
    if (m == nullptr) return;
    env->CallVoidMethod(m_jObject, m, static_cast<jint>(ms));
    VJniClearException(env);
}

// GetVolume and SetVolume call static Java methods on the class, so the volume is not tied to this
// player's Java object; -1.0 in IDLE or RELEASED or on any failure.
float CVAudioFilePlayer::GetVolume() {
    if (m_nState == STATE_IDLE || m_nState == STATE_RELEASED) return -1.0f;
    JNIEnv* env = VJniEnv();
    if (env == nullptr || s_jClass == nullptr) return -1.0f;
    jmethodID m = GetStaticMethodID(env, s_jClass, "GetVolume", "()F");
    if (m == nullptr) return -1.0f;
    jfloat v = env->CallStaticFloatMethod(s_jClass, m);
    return VJniClearException(env) ? -1.0f : v;
}

void CVAudioFilePlayer::SetVolume(float volume) {
    if (m_nState == STATE_IDLE || m_nState == STATE_RELEASED) return;
    JNIEnv* env = VJniEnv();
    if (env == nullptr || s_jClass == nullptr) return;
    jmethodID m = GetStaticMethodID(env, s_jClass, "SetVolume", "(F)V");
    if (m == nullptr) return;
    env->CallStaticVoidMethod(s_jClass, m, static_cast<jfloat>(volume));
    VJniClearException(env);
}

void CVAudioFilePlayer::SetOnCompletedCallback(CompletedCallback callback) { m_pfnCompleted = callback; }

void CVAudioFilePlayer::SetOnErrorCallback(ErrorCallback callback) { m_pfnError = callback; }

// Stop runs before the callback, so the player is already in STATE_STOPPED when user code runs.
void CVAudioFilePlayer::OnCompleted() {
    Stop();
    if (m_pfnCompleted != nullptr) m_pfnCompleted(this);
}

// Stops the player, then answers 1 only when a callback is set and returns nonzero; with no
// callback it answers 0.
int CVAudioFilePlayer::OnError(int what) {
    Stop();
    if (m_pfnError == nullptr) return 0;
    return m_pfnError(this, what) != 0 ? 1 : 0;
}

}  // namespace _tamsu_vi

using namespace _tamsu_vi;

// Java passes the handle it got from the listener setters; a handle detached by the destructor
// resolves to null and the report is dropped.
extern "C" JNIEXPORT void JNICALL Java_com_tamsu_vi_AudioFilePlayer_onPlayCompleted(JNIEnv*, jobject, jint player) {
    CVAudioFilePlayer* p = VJavaHandle::ResolveAs<CVAudioFilePlayer>(player);
    if (p != nullptr) p->OnCompleted();
}

// Answers 0 to Java when the player is gone.
extern "C" JNIEXPORT jint JNICALL Java_com_tamsu_vi_AudioFilePlayer_onErrorOccured(JNIEnv*, jobject, jint player,
                                                                                   jint what) {
    CVAudioFilePlayer* p = VJavaHandle::ResolveAs<CVAudioFilePlayer>(player);
    return p != nullptr ? p->OnError(what) : 0;
}

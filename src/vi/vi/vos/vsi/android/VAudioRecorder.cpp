// Audio capture bridge over the Java class com/tamsu/vi/AudioRecorder.
#include "vos/VAudioRecorder.h"

#include <cstring>

#include "VJniUtil.h"
#include "vos/JVMContainer.h"
#include "vos/VJavaHandle.h"

namespace _tamsu_vi {

// Class, method and field ids are static and shared by all recorders; each successful Init
// replaces them, and Release or a failed Init clears them.
jclass CVAudioRecorder::s_jClass = nullptr;
jmethodID CVAudioRecorder::s_midInit = nullptr;
jmethodID CVAudioRecorder::s_midStart = nullptr;
jmethodID CVAudioRecorder::s_midStop = nullptr;
jmethodID CVAudioRecorder::s_midRelease = nullptr;
jmethodID CVAudioRecorder::s_midSetWay = nullptr;
jfieldID CVAudioRecorder::s_fidJniData = nullptr;

namespace {

const char kRecorderClass[] = "com/tamsu/vi/AudioRecorder";

// Deletes the class global reference when an environment is given, then nulls every id so none
// outlives the class reference it came from.
void ForgetShared(JNIEnv* env) {
    if (env != nullptr && CVAudioRecorder::s_jClass != nullptr) {
        env->DeleteGlobalRef(CVAudioRecorder::s_jClass);
    }
    CVAudioRecorder::s_jClass = nullptr;
    CVAudioRecorder::s_midInit = nullptr;
    CVAudioRecorder::s_midStart = nullptr;
    CVAudioRecorder::s_midStop = nullptr;
    CVAudioRecorder::s_midRelease = nullptr;
    CVAudioRecorder::s_midSetWay = nullptr;
    CVAudioRecorder::s_fidJniData = nullptr;
}

}  // namespace

// An m_nReadSize of 0 marks a recorder that is not initialized; Init, SetCallBackFun, Start and
// Release test it.
CVAudioRecorder::CVAudioRecorder()
    : m_format{0, 0, 0, 1},
      m_bStarted(0),
      m_pfnCallback(nullptr),
      m_pUser(nullptr),
      m_eWay(static_cast<ECallBackWay>(1)),
      m_nBufferSize(0),
      m_nReadSize(0),
      m_jObject(nullptr),
      m_nJavaHandle(0) {}

CVAudioRecorder::~CVAudioRecorder() { Release(); }

// Looks the class up afresh, apart from Init's shared reference, and answers 0 when the
// environment, class or method is missing or Java throws.
int CVAudioRecorder::GetMinBufferSize(const _AudioFormat& f) {
    JNIEnv* env = VJniEnv();
    if (env == nullptr) return 0;
    jclass cls = VJniFindClass(env, kRecorderClass);
    jmethodID m = GetStaticMethodID(env, cls, "getMinBufferSize", "(IIII)I");
    int size = 0;
    if (m != nullptr) {
        size = env->CallStaticIntMethod(cls, m, f.nParam1, f.nParam2, f.nParam3, f.nParam4);
        if (VJniClearException(env)) size = 0;
    }
    VJniDeleteLocal(env, cls);
    return size;
}

// Puts the callback, sizes and flag back to the constructor's values; nParam1 keeps its last
// value.
void CVAudioRecorder::Reset() {
    m_pfnCallback = nullptr;
    m_pUser = nullptr;
    m_eWay = static_cast<ECallBackWay>(1);
    m_nBufferSize = 0;
    m_nReadSize = 0;
    m_bStarted = 0;
    m_format.nParam2 = 0;
    m_format.nParam3 = 0;
    m_format.nParam4 = 1;
}

int CVAudioRecorder::Init(const _AudioFormat& f, int bufferSize, int readSize, VAudioDataCallback callback, void* user,
                          ECallBackWay way) {
    // Answers 2 while already initialized, so Release must come before a second Init.
    if (m_nReadSize != 0) return 2;
    int minimum = GetMinBufferSize(f);
    if (minimum < 0) return 1;
    // Bad arguments answer 1: with a minimum of 4096, bufferSize 8192 and readSize 1024 pass,
    // while bufferSize 2048 or readSize 9000 fail. A minimum of 0 from a failed lookup passes this
    // check, and the class lookup below then answers 3.
    if (bufferSize <= 0 || bufferSize < minimum || readSize < 1 || callback == nullptr || bufferSize < readSize) {
        return 1;
    }
    JNIEnv* env = VJniEnv();
    if (env == nullptr) return 3;

    jclass local = VJniFindClass(env, kRecorderClass);
    if (local == nullptr) return 3;
    // Drops any shared references left by an earlier Init before taking new ones.
    ForgetShared(env);
    s_jClass = static_cast<jclass>(env->NewGlobalRef(local));
    env->DeleteLocalRef(local);
    s_midInit = GetMethodID(env, s_jClass, "<init>", "(IIIIIII)V");
    s_midStart = GetMethodID(env, s_jClass, "start", "()I");
    s_midStop = GetMethodID(env, s_jClass, "stop", "()V");
    s_midRelease = GetMethodID(env, s_jClass, "release", "()V");
    s_fidJniData = VJniGetFieldID(env, s_jClass, "mJniData", "I");
    // start, stop and release may be missing here; the methods that use them check for null
    // themselves.
    if (s_jClass == nullptr || s_midInit == nullptr || s_fidJniData == nullptr) {
        ForgetShared(env);
        return 3;
    }
    jobject obj = env->NewObject(s_jClass, s_midInit, f.nParam1, f.nParam2, f.nParam3, f.nParam4,
                                 static_cast<jint>(bufferSize), static_cast<jint>(readSize), static_cast<jint>(way));
    if (VJniClearException(env) || obj == nullptr) {
        VJniDeleteLocal(env, obj);
        ForgetShared(env);
        return 3;
    }
    m_jObject = env->NewGlobalRef(obj);
    env->DeleteLocalRef(obj);
    if (m_jObject == nullptr) {
        ForgetShared(env);
        return 3;
    }
    // Members are set only after the Java object exists, so every failure above leaves the
    // recorder uninitialized.
    m_format = f;
    m_nBufferSize = bufferSize;
    m_nReadSize = readSize;
    m_pfnCallback = callback;
    m_pUser = user;
    m_eWay = way;
    // Java finds this recorder again through the handle in mJniData.
    m_nJavaHandle = VJavaHandle::Attach(this);
    // The handle goes into mJniData, where RecorderOf reads it back when Java reports data or
    // errors.
    env->SetIntField(m_jObject, s_fidJniData, m_nJavaHandle);
    return 0;
}

// Answers 1 when no callback was ever set and 3 when uninitialized. The new callback, user and way
// stay in place even if the Java setWay call then fails with 3.
int CVAudioRecorder::SetCallBackFun(VAudioDataCallback callback, void* user, ECallBackWay way) {
    if (m_pfnCallback == nullptr) return 1;
    if (m_nReadSize == 0) return 3;
    m_pfnCallback = callback;
    m_pUser = user;
    m_eWay = way;
    JNIEnv* env = VJniEnv();
    if (env == nullptr || m_jObject == nullptr) return 3;
    // setWay is looked up once and cached with the other shared ids, which ForgetShared clears.
    if (s_midSetWay == nullptr) s_midSetWay = GetMethodID(env, s_jClass, "setWay", "(I)V");
    if (s_midSetWay == nullptr) return 3;
    env->CallVoidMethod(m_jObject, s_midSetWay, static_cast<jint>(way));
    return VJniClearException(env) ? 3 : 0;
}

int CVAudioRecorder::Start() {
    if (m_nReadSize == 0) return 3;
    JNIEnv* env = VJniEnv();
    if (env == nullptr || m_jObject == nullptr || s_midStart == nullptr) return 3;
    jint r = env->CallIntMethod(m_jObject, s_midStart);
    if (VJniClearException(env)) return 3;
    // A Java result of 1 is passed back as 1 without marking the recorder started; any other value
    // counts as started.
    if (r == 1) return 1;
    m_bStarted = 1;
    return 0;
}

// Always answers 0 and clears the started flag even when the Java stop could not be called, so
// OnData delivers nothing more.
int CVAudioRecorder::Stop() {
    if (!m_bStarted) return 0;
    JNIEnv* env = VJniEnv();
    if (env != nullptr && m_jObject != nullptr && s_midStop != nullptr) {
        env->CallVoidMethod(m_jObject, s_midStop);
        VJniClearException(env);
    }
    m_bStarted = 0;
    return 0;
}

// Does nothing on an uninitialized recorder, and ends with Reset, leaving it ready for a new Init.
void CVAudioRecorder::Release() {
    if (m_nReadSize == 0) return;
    JNIEnv* env = VJniEnv();
    if (env != nullptr) {
        if (m_jObject != nullptr && s_midRelease != nullptr) {
            env->CallVoidMethod(m_jObject, s_midRelease);
            VJniClearException(env);
        }
        if (m_jObject != nullptr) env->DeleteGlobalRef(m_jObject);
    }
    m_jObject = nullptr;
    ForgetShared(env);
    // From here on the handle Java holds resolves to nothing.
    VJavaHandle::Detach(m_nJavaHandle);
    m_nJavaHandle = 0;
    Reset();
}

// Data reaches the callback only while the recorder is started.
void CVAudioRecorder::OnData(const unsigned char* data, int length) {
    if (m_bStarted && m_pfnCallback != nullptr) m_pfnCallback(data, length, m_pUser);
}

// Errors reach the same callback as a null buffer of length 0.
void CVAudioRecorder::OnError() {
    if (m_bStarted && m_pfnCallback != nullptr) m_pfnCallback(nullptr, 0, m_pUser);
}

}  // namespace _tamsu_vi

using namespace _tamsu_vi;

namespace {

// The recorder a Java AudioRecorder belongs to, or null.
CVAudioRecorder* RecorderOf(JNIEnv* env, jobject thiz) {
    // Needs the shared field id, so once Release has cleared it no Java object resolves to a
    // recorder.
    if (env == nullptr || thiz == nullptr || CVAudioRecorder::s_fidJniData == nullptr) {
        return nullptr;
    }
    jint handle = env->GetIntField(thiz, CVAudioRecorder::s_fidJniData);
    if (VJniClearException(env)) return nullptr;
    return VJavaHandle::ResolveAs<CVAudioRecorder>(handle);
}

}  // namespace

extern "C" JNIEXPORT void JNICALL Java_com_tamsu_vi_AudioRecorder_onReadData(JNIEnv* env, jobject thiz, jbyteArray data,
                                                                             jint length) {
    // Reports with a length below 1 or no array are dropped at once.
    if (length < 1 || data == nullptr) return;
    CVAudioRecorder* recorder = RecorderOf(env, thiz);
    if (recorder == nullptr || !recorder->IsStarted()) return;
    // Java's length is trusted only as far as the array reaches.
    jsize available = env->GetArrayLength(data);
    // A length of 4096 with a 2048-byte array delivers 2048 bytes.
    int n = length < available ? length : available;
    if (n < 1) return;
    jbyte* bytes = env->GetByteArrayElements(data, nullptr);
    if (bytes == nullptr) {
        VJniClearException(env);
        return;
    }
    recorder->OnData(reinterpret_cast<const unsigned char*>(bytes), n);
    // JNI_ABORT frees the elements without copying back, since the bytes were only read.
    env->ReleaseByteArrayElements(data, bytes, JNI_ABORT);
}

extern "C" JNIEXPORT void JNICALL Java_com_tamsu_vi_AudioRecorder_onReadError(JNIEnv* env, jobject thiz, jint) {
    CVAudioRecorder* recorder = RecorderOf(env, thiz);
    if (recorder != nullptr) recorder->OnError();
}

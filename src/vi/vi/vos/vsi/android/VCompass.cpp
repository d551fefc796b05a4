// Compass bridge: the Java VCompass object and the last reading.
#include "vos/VCompass.h"

#include <jni.h>

#include "VJniUtil.h"
#include "vos/JVMContainer.h"
#include "vos/VException.h"
#include "vos/VTime.h"

namespace _tamsu_vi {

// Adds no members to VJniBridgeHandle.
struct tagVCompassHandle : VJniBridgeHandle {};

// The single bridge handle, non-null while the compass runs; m_mutex guards setting and clearing
// it.
tagVCompassHandle* CVCompass::m_hHandle = nullptr;
tagCompassInfo CVCompass::m_CompassInfo = {0, 0, 0};
CVMutex CVCompass::m_mutex;

namespace {

const char kModule[] = "vi/vos/vsi/CVDeviceAPI";

void Report(const char* text, int line) {
    CVException::SetLastError(text, kModule, __FILE__, static_cast<unsigned>(line));
}

}  // namespace

// Answers 1 at once when already initialized; failures are reported through
// CVException::SetLastError and answer 0.
int CVCompass::Init() {
    if (m_hHandle != nullptr) return 1;
    JNIEnv* env = VJniEnv();
    if (env == nullptr) {
        Report("Error:cannot get Env", __LINE__);
        return 0;
    }
    const char* failure = nullptr;
    tagVCompassHandle* h = VJniBridgeNew<tagVCompassHandle>(env, "com/tamsu/vi/VCompass", "()V", &failure);
    if (h == nullptr) {
        Report(failure, __LINE__);
        return 0;
    }
    // mJniData is set to 0 before the init call, and again before unInit.
    env->SetIntField(h->obj, h->jniDataField, 0);
    env->CallVoidMethod(h->obj, h->initMethod);
    if (VJniClearException(env)) {
        VJniBridgeFree(env, h);
        return 0;
    }
    m_mutex.Lock();
    m_hHandle = h;
    m_mutex.Unlock();
    return 1;
}

int CVCompass::UnInit() {
    JNIEnv* env = VJniEnv();
    if (env == nullptr) {
        Report("Error:cannot get Env", __LINE__);
        return 0;
    }
    m_mutex.Lock();
    tagVCompassHandle* h = m_hHandle;
    // The handle is taken out only when it can be shut down; otherwise it stays in place and the
    // error below is reported.
    if (h != nullptr && h->obj != nullptr && h->unInitMethod != nullptr) m_hHandle = nullptr;
    m_mutex.Unlock();
    if (h == nullptr) return 1;
    if (h->obj == nullptr || h->unInitMethod == nullptr) {
        Report("Error:m_hHandle->obj didnot created or m_hHandle->unInitMethod didnot created", __LINE__);
        return 0;
    }
    env->SetIntField(h->obj, h->jniDataField, 0);
    env->CallVoidMethod(h->obj, h->unInitMethod);
    VJniClearException(env);
    VJniBridgeFree(env, h);
    return 1;
}

int CVCompass::IsHaveCompassSensor() { return 1; }

// Answers 0 with info untouched while no handle exists.
int CVCompass::GetCompassInfo(tagCompassInfo& info) {
    m_mutex.Lock();
    int ok = m_hHandle != nullptr ? 1 : 0;
    if (ok) info = m_CompassInfo;
    m_mutex.Unlock();
    return ok;
}

void CVCompass::SetCompassInfo(tagCompassInfo const& info) {
    m_mutex.Lock();
    // Readings that arrive with no handle, such as after UnInit, are dropped.
    if (m_hHandle != nullptr) m_CompassInfo = info;
    m_mutex.Unlock();
}

}  // namespace _tamsu_vi

using namespace _tamsu_vi;

extern "C" JNIEXPORT void JNICALL Java_com_tamsu_vi_VCompass_updateCompass(JNIEnv* env, jobject, jint reading) {
    if (env == nullptr) {
        CVException::SetLastError("Error:cannot get Env", "vi/vos/vsi/CVDeviceAPI", __FILE__, __LINE__);
        return;
    }
    // The first field is 1, the second Java's reading, the third the low two bits of the tick
    // count, so 0 to 3.
    tagCompassInfo info = {1, reading, static_cast<int32_t>(V_GetTickCount() & 3u)};
    CVCompass::SetCompassInfo(info);
}

// GPS bridge: the Java VGps object, the last fix and its observers.
#include "vos/VGpsMan.h"

#include <jni.h>

#include <cstring>
#include <new>

#include "VJniUtil.h"
#include "vos/JVMContainer.h"
#include "vos/VException.h"

namespace _tamsu_vi {

// Global references to the Java class and object, and the ids used on them.
struct tagVGpsHandle : VJniBridgeHandle {};

// Non-null only between a successful Initialize and UnInitialize; written under m_pMutex, and
// SetDetailInfo ignores every fix while it is null.
tagVGpsHandle* CVGpsMan::m_hHandle = nullptr;
// The last-fix mutex is a plain mutex from load on, never re-made: the last
// fix may be read before Initialize and after UnInitialize, from any thread.
CVMutex CVGpsMan::m_pMutex;
// Guards m_pObservers. It is created by the first Initialize and never destroyed, so attach,
// detach and notify answer 0 or do nothing until then.
CVMutex CVGpsMan::m_obMutex;
// UnInitialize deletes and nulls the list, so observers attached before it are forgotten; the next
// Initialize makes an empty one.
CVArray<CVGpsObserver*>* CVGpsMan::m_pObservers = nullptr;
// The last fix accepted by SetDetailInfo; read and written only under m_pMutex.
CVGpsDetailInfo CVGpsMan::m_GpsLastDetailInfo;
// Nonzero makes SetDetailInfo drop incoming fixes; Initialize clears it.
int CVGpsMan::m_IsPause = 0;
// Initialize resets it to 0 and GetGPSState returns it as is; nothing in this file stores another
// value.
int CVGpsMan::m_eGpsPortState = 0;

namespace {

const char kModule[] = "vi/vos/vsi/CVDeviceAPI";

// Records text as the last error under kModule, with this file and the caller's line.
void Report(const char* text, int line) {
    CVException::SetLastError(text, kModule, __FILE__, static_cast<unsigned>(line));
}

// Compares field by field and leaves out fRadius. A fix that differs only in radius counts as the
// same, notifies nobody, and is still stored.
bool SameFix(const CVGpsDetailInfo& a, const CVGpsDetailInfo& b) {
    return a.nStatus == b.nStatus && a.fLongitude == b.fLongitude && a.fLatitude == b.fLatitude &&
           a.fDirection == b.fDirection && a.fSpeed == b.fSpeed && a.usSatellites == b.usSatellites &&
           a.nReserved == b.nReserved && (a.time == b.time);
}

}  // namespace

int CVGpsMan::Initialize() {
    // Already started: answers 1 without making a second Java object.
    if (m_hHandle != nullptr) return 1;
    JNIEnv* env = VJniEnv();
    if (env == nullptr) {
        Report("Error:cannot get Env", __LINE__);
        return 0;
    }
    m_eGpsPortState = 0;
    // Made once and kept over failed starts, so a retry makes nothing twice.
    if (m_obMutex.GetHandle() == nullptr) m_obMutex.Create(VTEXT("GpsObserverMutex"));
    m_obMutex.Lock();
    if (m_pObservers == nullptr) m_pObservers = new (std::nothrow) CVArray<CVGpsObserver*>;
    bool haveList = m_pObservers != nullptr;
    m_obMutex.Unlock();
    if (!haveList) {
        Report("Error:cannot create m_pObservers", __LINE__);
        return 0;
    }

    const char* failure = nullptr;
    // Finds com/tamsu/vi/VGps, makes one instance and looks up init and unInit with signature ()Z.
    // On any miss, failure holds the text to report and nothing is kept.
    tagVGpsHandle* h = VJniBridgeNew<tagVGpsHandle>(env, "com/tamsu/vi/VGps", "()Z", &failure);
    if (h == nullptr) {
        Report(failure, __LINE__);
        return 0;
    }
    // Zeroes the Java object's mJniData field before init runs.
    env->SetIntField(h->obj, h->jniDataField, 0);
    jboolean started = env->CallBooleanMethod(h->obj, h->initMethod);
    if (VJniClearException(env) || !started) {
        // Java refused to start: nothing stays behind, the next call retries.
        VJniBridgeFree(env, h);
        return 0;
    }
    // The handle is published only after Java has started. SetDetailInfo tests it under this same
    // mutex, so fixes are accepted, unpaused, only from now on.
    m_pMutex.Lock();
    m_IsPause = 0;
    m_hHandle = h;
    m_pMutex.Unlock();
    return 1;
}

int CVGpsMan::UnInitialize() {
    JNIEnv* env = VJniEnv();
    if (env == nullptr) {
        Report("Error:cannot get Env", __LINE__);
        return 0;
    }
    // Without the mutex no list was ever made, so there is nothing to free.
    if (m_obMutex.GetHandle() != nullptr) {
        m_obMutex.Lock();
        delete m_pObservers;
        m_pObservers = nullptr;
        m_obMutex.Unlock();
    }
    m_pMutex.Lock();
    tagVGpsHandle* h = m_hHandle;
    // The handle is unpublished under the lock only when it can be stopped, so SetDetailInfo stops
    // taking fixes at once.
    if (h != nullptr && h->obj != nullptr && h->unInitMethod != nullptr) m_hHandle = nullptr;
    m_pMutex.Unlock();
    if (h == nullptr) {
        Report("Error:m_hHandle didnot created", __LINE__);
        return 0;
    }
    if (h->obj == nullptr || h->unInitMethod == nullptr) {
        Report("Error:m_hHandle->obj didnot created or m_hHandle->unInitMethod didnot created", __LINE__);
        return 0;
    }
    env->SetIntField(h->obj, h->jniDataField, 0);
    // Java's stop result becomes the return value, with false after an exception. The references
    // are freed either way.
    jboolean stopped = env->CallBooleanMethod(h->obj, h->unInitMethod);
    if (VJniClearException(env)) stopped = JNI_FALSE;
    VJniBridgeFree(env, h);
    return stopped ? 1 : 0;
}

int CVGpsMan::AttachGpsObserver(CVGpsObserver* o) {
    // Refuses null observers and any call before the first Initialize.
    if (o == nullptr || m_obMutex.GetHandle() == nullptr) return 0;
    m_obMutex.Lock();
    int ok = 0;
    if (m_pObservers != nullptr) {
        bool known = false;
        // A linear scan keeps the list free of duplicates; adding the same pointer again answers
        // 0.
        for (int i = 0; i < m_pObservers->GetSize() && !known; ++i) known = (*m_pObservers)[i] == o;
        if (!known) {
            int before = m_pObservers->GetSize();
            m_pObservers->Add(o);
            // Success is judged by the size growing by exactly one.
            ok = m_pObservers->GetSize() == before + 1 ? 1 : 0;
        }
    }
    m_obMutex.Unlock();
    return ok;
}

int CVGpsMan::DetachGpsObserver(CVGpsObserver* o) {
    if (m_obMutex.GetHandle() == nullptr) return 0;
    m_obMutex.Lock();
    int ok = 0;
    if (m_pObservers != nullptr) {
        // Only the first match is removed. The answer is 0 when o is absent or the list is gone.
        for (int i = 0; i < m_pObservers->GetSize(); ++i) {
            if ((*m_pObservers)[i] == o) {
                m_pObservers->RemoveAt(i);
                ok = 1;
                break;
            }
        }
    }
    m_obMutex.Unlock();
    return ok;
}

// The copy is taken under m_pMutex, so a concurrent SetDetailInfo cannot hand a caller a
// half-written fix.
CVGpsDetailInfo CVGpsMan::GetLastLocation() {
    m_pMutex.Lock();
    CVGpsDetailInfo copy = m_GpsLastDetailInfo;
    m_pMutex.Unlock();
    return copy;
}

// Returns the previous flag so a caller can restore it; for example, Pause(1) on a running manager
// returns 0.
int CVGpsMan::Pause(int pause) {
    m_pMutex.Lock();
    int previous = m_IsPause;
    m_IsPause = pause;
    m_pMutex.Unlock();
    return previous;
}

// Read without a lock.
int CVGpsMan::GetGPSState() { return m_eGpsPortState; }

// Stores the fix under m_pMutex, then releases it before notifying under m_obMutex.
// GetLastLocation is therefore not blocked while observers run.
void CVGpsMan::SetDetailInfo(CVGpsDetailInfo const& fix) {
    m_pMutex.Lock();
    if (m_hHandle == nullptr || m_IsPause) {
        m_pMutex.Unlock();
        return;
    }
    // Two identical fixes in a row: the second is stored but notifies nobody.
    bool changed = !SameFix(fix, m_GpsLastDetailInfo);
    m_GpsLastDetailInfo = fix;
    m_pMutex.Unlock();
    // Observers get the fix passed in, not a re-read, so a newer fix stored meanwhile does not
    // change what this loop reports.
    if (!changed || m_obMutex.GetHandle() == nullptr) return;
    m_obMutex.Lock();
    // The size is read at each step: an observer may detach itself.
    for (int i = 0; m_pObservers != nullptr && i < m_pObservers->GetSize(); ++i) {
        (*m_pObservers)[i]->Update(fix);
    }
    m_obMutex.Unlock();
}

}  // namespace _tamsu_vi

using namespace _tamsu_vi;

// Java's entry for each new location. It builds a fix with nStatus 1 and narrows the doubles to
// float; time and nReserved are not set here.
extern "C" JNIEXPORT void JNICALL Java_com_tamsu_vi_VGps_updateGps(JNIEnv*, jobject, jdouble longitude,
                                                                   jdouble latitude, jfloat speed, jfloat direction,
                                                                   jfloat radius, jint satellites) {
    CVGpsDetailInfo fix;
    fix.nStatus = 1;
    fix.fLongitude = static_cast<float>(longitude);
    fix.fLatitude = static_cast<float>(latitude);
    fix.fDirection = direction;
    fix.fSpeed = speed;
    fix.fRadius = radius;
    // The count is taken modulo 65536, so 65537 becomes 1.
    fix.usSatellites = static_cast<uint16_t>(satellites);
    CVGpsMan::SetDetailInfo(fix);
}

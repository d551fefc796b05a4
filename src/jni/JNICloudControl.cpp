// The cloud-control natives of com/tamsu/platform/comjni/map/cloudcontrol/
// JNICloudControl. Java holds a native observer of the cloud-control
// component, not the component: the observer keeps the last configuration it
// was handed and announces each one with message 522 (lParam: the observer's
// handle), after which Java reads it as JSON with getCloudControlData.
#include <jni.h>

#include <memory>

#include "JNIComponent.h"
#include "services/cloudcontrol/VCloudControlInterface.h"
#include "vos/VMsg.h"
#include "vos/VMutex.h"

using _tamsu_framework::CCloudEventObserver;
using _tamsu_framework::IVCloudControlInterface;
using _tamsu_vi::CVBundle;
using _tamsu_vi::CVString;
using _tamsu_vi::VJavaHandle;

#define JNICLOUDCONTROL(name) Java_com_tamsu_platform_comjni_map_cloudcontrol_JNICloudControl_##name

namespace {

const unsigned int kCloudControlMessage = 522;

// Registered for every part of the configuration while it lives. CloudUpdate
// runs on the component's thread, the readers on the Java thread: the stored
// bundle is guarded by m_mutex.
class _JCloudControl final : public CCloudEventObserver {
public:
    _JCloudControl() {
        _tamsu_framework::CVComServer::ComRegist(CVString(_tamsu_framework::kCloudControlClsid),
                                                 _tamsu_framework::IVCloudControlFactory::CreateInstance);
        void* out = nullptr;
        if (_tamsu_framework::CVComServer::ComCreateInstance(CVString(_tamsu_framework::kCloudControlClsid),
                                                             CVString(_tamsu_framework::kCloudControlIid),
                                                             &out) == _tamsu_framework::V_S_OK) {
            m_pControl = static_cast<IVCloudControlInterface*>(out);
        }
    }
    _JCloudControl(const _JCloudControl&) = delete;
    _JCloudControl& operator=(const _JCloudControl&) = delete;

    ~_JCloudControl() override {
        if (m_pControl != nullptr) {
            m_pControl->DetachCloudEventObserver(this, CVString("all"));
            m_pControl->Release();
        }
    }

    // Attaches for "all" once Java holds the handle, so the replay of a
    // stored configuration already carries it.
    void Attach(jint handle) {
        m_handle = handle;
        if (m_pControl != nullptr) m_pControl->AttachCloudEventObserver(this, CVString("all"));
    }

    int CloudUpdate(CVBundle& config) override {
        {
            _tamsu_vi::CVMutexLock lock(m_mutex);
            if (!m_last) m_last.reset(new CVBundle());
            *m_last = config;
        }
        _tamsu_vi::CVMsg::PostMessage(kCloudControlMessage, 0, m_handle);
        return 1;
    }

    IVCloudControlInterface* Control() const { return m_pControl; }

    // The last configuration as JSON; false before the first.
    bool LastJson(CVString& out) {
        _tamsu_vi::CVMutexLock lock(m_mutex);
        return m_last && m_last->SerializeToString(out);
    }

private:
    IVCloudControlInterface* m_pControl = nullptr;  // null when creation failed
    jint m_handle = 0;                              // what message 522 carries

    _tamsu_vi::CVMutex m_mutex;  // guards m_last
    std::unique_ptr<CVBundle> m_last;
};

_JCloudControl* Observer(jint handle) { return VJavaHandle::ResolveAs<_JCloudControl>(handle); }

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL JNICLOUDCONTROL(init)(JNIEnv*, jclass) {
    auto* observer = new (std::nothrow) _JCloudControl();
    if (observer == nullptr) return 0;
    jint handle = VJavaHandle::Attach(observer);
    if (handle == 0) {
        delete observer;
        return 0;
    }
    observer->Attach(handle);
    return handle;
}

JNIEXPORT void JNICALL JNICLOUDCONTROL(unInit)(JNIEnv*, jclass, jint handle) {
    _JCloudControl* observer = Observer(handle);
    if (observer == nullptr) return;
    VJavaHandle::Detach(handle);
    delete observer;
}

JNIEXPORT jboolean JNICALL JNICLOUDCONTROL(startup)(JNIEnv*, jclass, jint handle) {
    _JCloudControl* observer = Observer(handle);
    if (observer == nullptr || observer->Control() == nullptr) return JNI_FALSE;
    return jnicomponent::Boolean(observer->Control()->CCStartup());
}

JNIEXPORT jstring JNICALL JNICLOUDCONTROL(getCloudControlData)(JNIEnv* env, jclass, jint handle) {
    _JCloudControl* observer = Observer(handle);
    CVString json;
    if (observer == nullptr || !observer->LastJson(json)) return nullptr;
    return jnicomponent::NewJString(env, json);
}

}  // extern "C"

// Identity of the GL map control and the map factory.
#include "view/VMapControl.h"

#include "vos/VMem.h"

namespace _tamsu_framework {

std::atomic<CVMapControl*> CVMapControl::m_pMapControl{nullptr};
CMapStatus CVMapControl::m_mapStatus;
CMapStatus CVMapControl::m_mapRenderStatus;

namespace {

// Guards the class-wide statuses: doubles are torn on the 32-bit target.
_tamsu_vi::CVMutex& StatusMutex() {
    static _tamsu_vi::CVMutex* mutex = [] {
        _tamsu_vi::CVMutex* m = new _tamsu_vi::CVMutex;
        m->Create();
        return m;
    }();
    return *mutex;
}

// Serialises the making and the forgetting of the singleton.
_tamsu_vi::CVMutex& InstanceMutex() {
    static _tamsu_vi::CVMutex* mutex = [] {
        _tamsu_vi::CVMutex* m = new _tamsu_vi::CVMutex;
        m->Create();
        return m;
    }();
    return *mutex;
}

}  // namespace

CVMapControl::CVMapControl() : m_iRefCount(0) {}

CVMapControl::~CVMapControl() = default;

CVMapControl* CVMapControl::GetInstance() {
    _tamsu_vi::CVMutexLock hold(InstanceMutex());
    CVMapControl* control = m_pMapControl.load();
    if (control != nullptr) return control;
    control = _tamsu_vi::VNew<CVMapControl>(1, __FILE__, __LINE__);
    if (control == nullptr) return nullptr;
    m_pMapControl.store(control);
    control->OnCreate();
    return control;
}

VHRESULT CVMapControl::QueryInterface(CVString const& iid, void** out) {
    if (out == nullptr || iid.Compare(VI_MAPCONTROL_IID) != 0) return V_E_NOTIMPL;
    AddRef();
    *out = this;
    return V_S_OK;
}

int CVMapControl::AddRef() { return m_iRefCount.fetch_add(1) + 1; }

int CVMapControl::Release() {
    const int count = m_iRefCount.fetch_sub(1) - 1;
    if (count == 0) {
        {
            _tamsu_vi::CVMutexLock hold(InstanceMutex());
            CVMapControl* self = this;
            m_pMapControl.compare_exchange_strong(self, nullptr);
        }
        _tamsu_vi::VDelete(this);
    }
    return count;
}

CMapStatus CVMapControl::GetMapStatus() {
    _tamsu_vi::CVMutexLock hold(StatusMutex());
    return m_mapStatus;
}

void CVMapControl::StoreMapStatus(const CMapStatus& status) {
    _tamsu_vi::CVMutexLock hold(StatusMutex());
    m_mapStatus = status;
}

VHRESULT CVMapControl::OnCreate() { return V_S_OK; }

VHRESULT IVMapbaseFactory::CreateInstance(CVString const& iid, void** out) {
    if (out == nullptr) return V_E_NOTIMPL;
    if (iid.Compare(VI_MAPCONTROL_IID) == 0) {
        CVMapControl* control = CVMapControl::GetInstance();
        if (control == nullptr) return V_E_NOTIMPL;
        return control->QueryInterface(iid, out);
    }
    // The device-context control is not part of this library yet.
    return V_E_NOTIMPL;
}

}  // namespace _tamsu_framework

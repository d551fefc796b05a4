/*
 * Serves one process-wide control through a static factory: CreateInstance forwards to the single
 * instance's QueryInterface, and status reads and writes share its mutex, so a test thread can set
 * the status that the engine's thread reads.
 */
#include "FakeMapControl.h"

namespace vitest {

using _tamsu_framework::CMapStatus;
using _tamsu_framework::V_E_NOTIMPL;
using _tamsu_framework::V_S_OK;
using _tamsu_framework::VHRESULT;

std::atomic<bool> FakeMapControl::available_{true};

FakeMapControl& FakeMapControl::Instance() {
    static FakeMapControl control;
    return control;
}

VHRESULT FakeMapControl::QueryInterface(_tamsu_vi::CVString const& iid, void** out) {
    // Refuses a null out pointer or any other interface id without touching the reference count.
    if (out == nullptr || iid.Compare(_tamsu_vi::CVString(VI_MAPCONTROL_IID)) != 0) return V_E_NOTIMPL;
    AddRef();
    *out = static_cast<_tamsu_framework::IVMapbaseInterface*>(this);
    return V_S_OK;
}

CMapStatus FakeMapControl::GetMapStatus() {
    std::lock_guard<std::mutex> lock(mutex_);
    return status_;
}

void FakeMapControl::SetStatus(const CMapStatus& status) {
    FakeMapControl& c = Instance();
    std::lock_guard<std::mutex> lock(c.mutex_);
    c.status_ = status;
}

VHRESULT FakeMapControl::CreateInstance(_tamsu_vi::CVString const& iid, void** out) {
    if (!available_) return V_E_NOTIMPL;
    return Instance().QueryInterface(iid, out);
}

}  // namespace vitest

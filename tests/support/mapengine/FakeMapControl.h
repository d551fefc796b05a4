// A stand-in for the map view's map control, for tests of the data engine:
// the registry hands out one control whose GetMapStatus answers a status the
// test sets. Register it with RegisterEngineComponents(FakeMapControl::Override())
// so it takes the map factory's class id before the real one.
#ifndef VI_TESTS_SUPPORT_MAPENGINE_FAKEMAPCONTROL_H
#define VI_TESTS_SUPPORT_MAPENGINE_FAKEMAPCONTROL_H

#include <atomic>
#include <mutex>

#include "EngineComponents.h"
#include "data/MapStatus.h"
#include "view/VMapbaseInterface.h"

namespace vitest {

class FakeMapControl : public _tamsu_framework::IVMapbaseInterface {
public:
    _tamsu_framework::VHRESULT QueryInterface(_tamsu_vi::CVString const& iid, void** out) override;
    int Release() override { return --refs_; }
    int AddRef() override { return ++refs_; }
    _tamsu_framework::CMapStatus GetMapStatus() override;

    // The one control; its status and reference count.
    static FakeMapControl& Instance();
    static void SetStatus(const _tamsu_framework::CMapStatus& status);
    int References() const { return refs_; }
    // When false the factory refuses to hand the control out.
    static void SetAvailable(bool on) { available_ = on; }
    // The factory: VI_MAPCONTROL_IID only.
    static _tamsu_framework::VHRESULT CreateInstance(_tamsu_vi::CVString const& iid, void** out);
    static ComponentOverride Override() { return {VI_MAPBASE_CLSID, &FakeMapControl::CreateInstance}; }

private:
    std::atomic<int> refs_{0};
    std::mutex mutex_;
    _tamsu_framework::CMapStatus status_;
    static std::atomic<bool> available_;
};

}  // namespace vitest

#endif  // VI_TESTS_SUPPORT_MAPENGINE_FAKEMAPCONTROL_H

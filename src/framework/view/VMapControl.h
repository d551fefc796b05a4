// The GL map control: the one map of the process that the application
// bridge drives through IVMapbaseInterface. It is made on first use by
// GetInstance (the factory's "tamsu_map_vmap_control"), counted by AddRef and
// Release, and destroyed by the last Release, after which GetInstance makes a
// fresh one.
//
// The target status is class-wide: the data engine's services read it
// through GetMapStatus from any thread, so it is read and written under one
// small lock.
#ifndef VI_FRAMEWORK_VIEW_VMAPCONTROL_H
#define VI_FRAMEWORK_VIEW_VMAPCONTROL_H

#include <atomic>
#include <cstdint>

#include "view/VMapbaseInterface.h"
#include "vos/VMutex.h"

namespace _tamsu_framework {

class CVMapControl : public IVMapbaseInterface {
public:
    // Made with VNew by GetInstance only.
    CVMapControl();
    virtual ~CVMapControl();
    CVMapControl(const CVMapControl&) = delete;
    CVMapControl& operator=(const CVMapControl&) = delete;

    // The process's control, made (and its OnCreate run) on first use; null
    // when it cannot be allocated.
    static CVMapControl* GetInstance();

    // Only VI_MAPCONTROL_IID: a reference added, the control in *out, V_S_OK.
    // V_E_NOTIMPL for another id or a null out.
    VHRESULT QueryInterface(CVString const& iid, void** out) override;
    // The count after the change; at 0 the control is destroyed and
    // forgotten.
    int Release() override;
    int AddRef() override;

    // A copy of the class-wide target status.
    CMapStatus GetMapStatus() override;

    // Makes the built-in layers and engines; V_S_OK.
    VHRESULT OnCreate();

protected:
    // Replaces the class-wide target status (under its lock).
    static void StoreMapStatus(const CMapStatus& status);

private:
    std::atomic<int32_t> m_iRefCount;  // references handed out

    static std::atomic<CVMapControl*> m_pMapControl;  // the singleton, null when none
    static CMapStatus m_mapStatus;                    // the target status
    static CMapStatus m_mapRenderStatus;              // the status drawn last
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_VIEW_VMAPCONTROL_H

// Cloud control: the remote configuration, fetched from the configuration
// server and handed, part by part, to the observers that registered for a
// part's type (the long link observes "longlink", the bridge "all"). One
// component serves the process (class id kCloudControlClsid, interface id
// kCloudControlIid).
#ifndef FRAMEWORK_SERVICES_CLOUDCONTROL_VCLOUDCONTROLINTERFACE_H
#define FRAMEWORK_SERVICES_CLOUDCONTROL_VCLOUDCONTROLINTERFACE_H

#include "com/util/VBundle.h"
#include "core/VInterface.h"
#include "vos/VString.h"

namespace _tamsu_framework {

using _tamsu_vi::CVBundle;

extern const char kCloudControlClsid[];  // "tamsu_map_cloudcontrol_0"
extern const char kCloudControlIid[];    // "tamsu_map_cloudcontrol_control"

// Receives the configuration bundle: its array "cloud" holds the parts of
// the observer's type ("all": every part).
class CCloudEventObserver {
public:
    virtual ~CCloudEventObserver() = default;
    virtual int CloudUpdate(CVBundle& config) = 0;
};

class IVCloudControlInterface : public IVInterface {
public:
    VHRESULT QueryInterface(CVString const& /*iid*/, void** /*out*/) override { return V_E_NOINTERFACE; }
    // Starts a fetch; 0 when it cannot be sent.
    virtual int CCStartup() { return 0; }
    // 0 stops delivery to observers (answers are still stored); 1.
    virtual int CCShutdown(int /*enabled*/) { return 0; }
    // Registers the pair and replays the stored configuration to it; 0 for a
    // null observer or a pair already registered.
    virtual int AttachCloudEventObserver(CCloudEventObserver* /*observer*/, CVString /*type*/) { return 0; }
    // Removes the pair; 1 when it was registered.
    virtual int DetachCloudEventObserver(CCloudEventObserver* /*observer*/, CVString /*type*/) { return 0; }

protected:
    ~IVCloudControlInterface() = default;
};

class IVCloudControlFactory {
public:
    static VHRESULT CreateInstance(CVString const& iid, void** out);
};

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_SERVICES_CLOUDCONTROL_VCLOUDCONTROLINTERFACE_H

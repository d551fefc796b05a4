// The message centre: registers the device with the push message-centre
// server and fetches an access token for it. Results reach Java as message
// 525 (0 failed, 1 token received, 2 registered) and are read back with
// GetCenterParam. Not a singleton: the bridge makes one (class id
// kMsgCenterClsid, interface id kMsgCenterIid).
#ifndef FRAMEWORK_SERVICES_MSGCENTER_VMSGCENTERINTERFACE_H
#define FRAMEWORK_SERVICES_MSGCENTER_VMSGCENTERINTERFACE_H

#include "com/util/VBundle.h"
#include "core/VInterface.h"
#include "vos/VString.h"

namespace _tamsu_framework {

using _tamsu_vi::CVBundle;

extern const char kMsgCenterClsid[];  // "tamsu_map_msgcenter_0"
extern const char kMsgCenterIid[];    // "tamsu_map_msgcenter_control"

class IVMsgCenterInterface : public IVInterface {
public:
    VHRESULT QueryInterface(CVString const& /*iid*/, void** /*out*/) override { return V_E_NOINTERFACE; }
    // Configures the client and attaches to its events; 1.
    virtual int MSGCStartup() { return 0; }
    // Takes "enable" (number, stored as 1 or 0) and "token" (string), each
    // only when present; 1.
    virtual int SetCenterParam(CVBundle& /*params*/) { return 0; }
    // For each of "enable" and "token" that out already holds, the current
    // value; 1.
    virtual int GetCenterParam(CVBundle& /*out*/) { return 0; }
    // Registers the device for the string "userid" with the number "st";
    // 1 when queued, 0 without "userid".
    virtual int RegMsgCenter(CVBundle& /*params*/) { return 0; }
    // Asks for an access token; 1 when queued.
    virtual int FetchAccessToken() { return 0; }
    // Cancels the request in flight; 1.
    virtual int CancelRequest() { return 0; }

protected:
    ~IVMsgCenterInterface() = default;
};

class IVMsgCenterFactory {
public:
    static VHRESULT CreateInstance(CVString const& iid, void** out);
};

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_SERVICES_MSGCENTER_VMSGCENTERINTERFACE_H

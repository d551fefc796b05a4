// The user information upload: device and user facts, given by the
// application as a bundle, sent to the usage-log server in one signed POST;
// the server's verdict reaches Java as message 539 (errorno, kqstat), or
// (1004, 0) / (1011, 0) for an unusable answer or a failed / timed-out
// transfer. One component serves the process (class id
// kUserInfoSecureClsid, interface id kUserInfoSecureIid).
#ifndef FRAMEWORK_SERVICES_USERINFO_VUSERINFOSECUREINTERFACE_H
#define FRAMEWORK_SERVICES_USERINFO_VUSERINFOSECUREINTERFACE_H

#include "com/util/VBundle.h"
#include "core/VInterface.h"
#include "vos/VString.h"

namespace _tamsu_framework {

using _tamsu_vi::CVBundle;

extern const char kUserInfoSecureClsid[];  // "tamsu_map_userinfosecure_0"
extern const char kUserInfoSecureIid[];    // "tamsu_map_userinfosecure_interface"

class IVUserInfoSecureInterface : public IVInterface {
public:
    VHRESULT QueryInterface(CVString const& /*iid*/, void** /*out*/) override { return V_E_NOINTERFACE; }
    // Attaches to the client's events; 1.
    virtual int Init() { return 0; }
    // Cancels the request and detaches; 1.
    virtual int UnInit() { return 0; }
    // Seconds since 1970 of the last understood answer, 0 before one.
    virtual unsigned int GetUploadTimeStamp() { return 0; }
    // Replaces the whole set of facts with the known string keys of info.
    virtual int SetUserInfo(CVBundle& /*info*/) { return 0; }
    // 1 when the signed POST was queued; 0 without signed facts.
    virtual int UploadUserInfo() { return 0; }
    virtual int Cancel() { return 0; }

protected:
    ~IVUserInfoSecureInterface() = default;
};

class IVUserInfoSecuryFactory {
public:
    static VHRESULT CreateInstance(CVString const& iid, void** out);
};

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_SERVICES_USERINFO_VUSERINFOSECUREINTERFACE_H

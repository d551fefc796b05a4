// The common engine: URLs fetched in the background for the application. The
// caller queues tasks (a URL and a number of its choosing, the "hopetype"),
// a 60-second timer sends the first queued task while the HTTP client is
// idle, and the answer text is held for the caller, who is told through
// message 523 (wParam the hopetype; lParam 0 result ready, 1004 failure,
// 1011 time-out). One component per factory call (class id
// kCommonEngineClsid, interface id kCommonEngineIid).
#ifndef FRAMEWORK_SERVICES_COMMONENGINE_VCOMMONENGINEINTERFACE_H
#define FRAMEWORK_SERVICES_COMMONENGINE_VCOMMONENGINEINTERFACE_H

#include "com/util/VBundle.h"
#include "core/VInterface.h"
#include "vos/VString.h"

namespace _tamsu_framework {

using _tamsu_vi::CVBundle;

extern const char kCommonEngineClsid[];  // "tamsu_map_commonengine_0"
extern const char kCommonEngineIid[];    // "tamsu_map_commonengine_control"

// Every operation of the base answers 0 (QueryInterface V_E_NOINTERFACE).
class IVCommonEngineInterface : public IVInterface {
public:
    VHRESULT QueryInterface(CVString const& /*iid*/, void** /*out*/) override { return V_E_NOINTERFACE; }
    // Prepares the client and starts timer 1004 (60 s, for ever); 1.
    virtual int COMMStartup() { return 0; }
    // Queues {"hopetype", "url"}; 1, or 0 (nothing queued) for a hopetype
    // below 1 or an empty URL.
    virtual int AddCommonTask(CVBundle& /*task*/) { return 0; }
    // The last answer text into out; 1.
    virtual int GetCommonTaskRst(CVString& /*out*/) { return 0; }
    // Cancels the request in flight (its task stays queued); 1.
    virtual int CancelRequest() { return 0; }
};

class IVCommonEngineFactory {
public:
    static VHRESULT CreateInstance(CVString const& iid, void** out);
};

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_SERVICES_COMMONENGINE_VCOMMONENGINEINTERFACE_H

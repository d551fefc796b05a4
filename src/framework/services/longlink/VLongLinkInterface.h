// The long link: one persistent connection from the map engine to the
// long-link server, over which modules (the usage-log uploader is module 1)
// send small messages and receive answers and pushes. Engine start-up creates
// the one client through the registry (class id kLongLinkClsid, interface id
// kLongLinkIid) and initialises it with the server endpoint and the device id;
// modules then Register a handler and SendData.
//
// Every operation has a body here, so a component overrides only what it
// serves; the bodies answer as a link that does nothing.
#ifndef FRAMEWORK_SERVICES_LONGLINK_VLONGLINKINTERFACE_H
#define FRAMEWORK_SERVICES_LONGLINK_VLONGLINKINTERFACE_H

#include "com/util/VBundle.h"
#include "core/VInterface.h"
#include "vos/VString.h"

namespace _tamsu_framework {

using _tamsu_vi::CVBundle;

// Class id of the factory and the id of the interface it hands out.
extern const char kLongLinkClsid[];  // "tamsu_base_longlink_0"
extern const char kLongLinkIid[];    // "tamsu_base_longlink_control"

// What a module's handler is told about one of its messages.
enum _ELongLinkStatus : int {
    LONGLINK_STATUS_OK = 0,          // an answer or a push arrived, the server reported success
    LONGLINK_STATUS_FAILED = 6,      // the connection broke or the time-out passed with the message pending
    LONGLINK_STATUS_REFUSED = 9,     // the server answered with a non-zero status
    LONGLINK_STATUS_STOPPED = 10,    // the service stopped
    LONGLINK_STATUS_RESTARTED = 11,  // the service restarted
};

// A module's handler, called on the link thread.
typedef int (*LongLinkHandler)(void* owner, _ELongLinkStatus status, int id, const void* data, int len, int isPush);

class IVLongLinkInterface : public IVInterface {
public:
    VHRESULT QueryInterface(CVString const& /*iid*/, void** /*out*/) override { return V_E_NOINTERFACE; }
    // Connects to endpoint ("host:port") and logs in with params, which must
    // hold "cuid" (string) and "app" (number); 1 when the connection was set
    // up, 0 for missing keys, a second Init or an endpoint without a port.
    virtual int Init(const CVString& /*endpoint*/, const CVBundle& /*params*/) { return 0; }
    // Registers the handler of module for its answers and pushes.
    virtual int Register(void* /*owner*/, int /*module*/, LongLinkHandler /*handler*/) { return 0; }
    virtual int UnRegister(int /*module*/) { return 0; }
    // Queues len bytes for module under the caller's id; 0 when queued, a
    // failure code otherwise.
    virtual int SendData(int /*module*/, int /*id*/, void* /*data*/, int /*len*/, int /*reserved*/) { return 1; }
    // Queues the answer to the push pushId; codes as SendData.
    virtual int SendPushResponse(int /*module*/, int /*id*/, int /*pushId*/, void* /*data*/, int /*len*/,
                                 int /*reserved*/) {
        return 1;
    }
    // Drops every pending message of module.
    virtual int Cancel(int /*module*/) { return 0; }
    // Queues again the held-back copy of a failed message; 1 when one was.
    virtual int Reload(int /*module*/, int /*id*/) { return 0; }
    // Closes the link until RestartSever; 1 when it was running.
    virtual int StopSever() { return 0; }
    virtual int RestartSever() { return 0; }

protected:
    ~IVLongLinkInterface() = default;
};

// The factory registered under kLongLinkClsid: hands out the one client for
// kLongLinkIid with a reference added and answers V_S_OK; V_E_NOTIMPL (out
// untouched) for another id, a null out-pointer, or while the process has no
// long link.
class IVLongLinkFactory {
public:
    static VHRESULT CreateInstance(CVString const& iid, void** out);
};

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_SERVICES_LONGLINK_VLONGLINKINTERFACE_H

// The usage log: what the user does (an action name and a small bundle of
// details) is recorded, batched on the device and reported to the log server.
// One component serves the process (class id kUserDataCollectClsid, interface
// id kUserDataCollectIid); Java reaches it through the service natives.
//
// Every operation has a body here, so a component overrides only what it
// serves; the bodies answer as a log that keeps nothing.
#ifndef FRAMEWORK_SERVICES_USERDATACOLLECT_VUSERDATACOLLECTINTERFACE_H
#define FRAMEWORK_SERVICES_USERDATACOLLECT_VUSERDATACOLLECTINTERFACE_H

#include "com/util/VBundle.h"
#include "core/VInterface.h"
#include "vos/VString.h"

namespace _tamsu_framework {

using _tamsu_vi::CVBundle;

extern const char kUserDataCollectClsid[];  // "tamsu_map_userdatacollect_0"
extern const char kUserDataCollectIid[];    // "tamsu_map_userdatacollect_interface"

class IVUserDataCollectInterface : public IVInterface {
public:
    VHRESULT QueryInterface(CVString const& /*iid*/, void** /*out*/) override { return V_E_NOTIMPL; }
    // Opens the log in dir (ending with a path separator) for the device and
    // application that head describes; 1 when records can be stored and sent.
    virtual int Create(const CVString& /*dir*/, CVBundle& /*head*/) { return 0; }
    // Adds a record of act with details (may be null) to the current batch.
    virtual void AppendRecord(const CVString& /*act*/, CVBundle* /*details*/) {}
    // Writes what is waiting to disk.
    virtual void Save() {}
    // Sends one record of act at once.
    virtual void AppendTimelyRecord(const CVString& /*act*/, CVBundle* /*details*/) {}
    // Closes and sends the batch every seconds (at least a minute); 1 when
    // the timer was set.
    virtual int SetTimeVal(const unsigned int& /*seconds*/) { return 1; }
    // The batch's size limit in bytes of its text (at least 1024).
    virtual void SetRecordsFileSize(const unsigned long& /*bytes*/) {}

protected:
    ~IVUserDataCollectInterface() = default;
};

class IVUserDataCollectFactory {
public:
    static VHRESULT CreateInstance(CVString const& iid, void** out);
};

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_SERVICES_USERDATACOLLECT_VUSERDATACOLLECTINTERFACE_H

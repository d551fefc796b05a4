// The online update of data modules: asks the module-update server which
// data modules have newer versions (job 2012, answered by message 2012 and
// read with GetOnlineDataInfo) and downloads a module's package (job 2013,
// answered by message 2013 with the module's code). One component serves the
// process (class id kOnlineUpDataClsid, interface id kOnlineUpDataIid).
#ifndef FRAMEWORK_SERVICES_ONLINEUPDATA_VONLINEUPDATAINTERFACE_H
#define FRAMEWORK_SERVICES_ONLINEUPDATA_VONLINEUPDATAINTERFACE_H

#include "com/util/VBundle.h"
#include "core/VInterface.h"
#include "vos/VString.h"

namespace _tamsu_framework {

using _tamsu_vi::CVBundle;

extern const char kOnlineUpDataClsid[];  // "tamsu_map_onlineupdata_0"
extern const char kOnlineUpDataIid[];    // "tamsu_map_onlienupdata_interface"

class IVOnlineUpDataInterface : public IVInterface {
public:
    VHRESULT QueryInterface(CVString const& /*iid*/, void** /*out*/) override { return V_E_NOINTERFACE; }
    // Attaches to the client's events; 1.
    virtual int Init() { return 0; }
    // Detaches and cancels; 1.
    virtual int UnInit() { return 0; }
    // Runs the job named by the number "status": 2012 asks for the upgrade
    // information ("module_ver" strings, "net", "os", "sv"), 2013 downloads
    // "fileurl" into "filepath" + "modulename" + ".zip". 1 when the request
    // was queued; 0 for another status or a missing key.
    virtual int onLineUpData(CVBundle& /*job*/) { return 0; }
    virtual int Cancel() { return 0; }
    // The last good information ({"updatainfo": the answer text}), or null.
    virtual CVBundle* GetOnlineDataInfo() { return nullptr; }

protected:
    ~IVOnlineUpDataInterface() = default;
};

class IVOnlineUpDataFactory {
public:
    static VHRESULT CreateInstance(CVString const& iid, void** out);
};

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_SERVICES_ONLINEUPDATA_VONLINEUPDATAINTERFACE_H

// Cloud sync: the user's local records, prepared by Java as JSON, uploaded to
// the user server in batches of at most 8, with what the server sends back
// for confirmation and download collected. Progress reaches Java as message
// 521; Java then reads the collected result. Not a singleton: the bridge
// makes one (class id kSyncCloudDataClsid, interface id kSyncCloudDataIid).
#ifndef FRAMEWORK_SERVICES_CLOUDSYNC_VSYNCCLOUDDATAINTERFACE_H
#define FRAMEWORK_SERVICES_CLOUDSYNC_VSYNCCLOUDDATAINTERFACE_H

#include "com/util/VBundle.h"
#include "core/VInterface.h"
#include "vos/VString.h"

namespace _tamsu_framework {

using _tamsu_vi::CVBundle;

extern const char kSyncCloudDataClsid[];  // "tamsu_map_syncclouddata_0"
extern const char kSyncCloudDataIid[];    // "tamsu_map_syncclouddata_control"

class IVSyncCloudDataInterface : public IVInterface {
public:
    VHRESULT QueryInterface(CVString const& /*iid*/, void** /*out*/) override { return V_E_NOINTERFACE; }
    // Configures the client and attaches to its events; 1.
    virtual int SCDStartup() { return 0; }
    // Keeps the string "kquss" as the session token (nothing when missing).
    virtual int SetUserInfo(CVBundle& /*info*/) { return 0; }
    // Puts the token as "kquss"; 1.
    virtual int GetUserInfo(CVBundle& /*out*/) { return 0; }
    // Starts a run over the strings "data" (JSON {"size": n, "data": [...]})
    // and "version" (decimal), "type" optional; 1 when the first batch was
    // queued, 0 when a string is missing, the records are inconsistent or the
    // request was refused. A run in flight is cancelled first.
    virtual int SyncData(CVBundle& /*in*/) { return 0; }
    // The collected result {"upload": ..., "download": ...}; answers the
    // upload size plus the download size.
    virtual int GetSyncData(CVBundle& /*out*/) { return 0; }
    // Cancels the run and forgets what it collected; 1.
    virtual int CancelSyncData() { return 0; }

protected:
    ~IVSyncCloudDataInterface() = default;
};

class IVSyncCloudDataFactory {
public:
    static VHRESULT CreateInstance(CVString const& iid, void** out);
};

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_SERVICES_CLOUDSYNC_VSYNCCLOUDDATAINTERFACE_H

// The location component: the device's GPS fixes as map positions, and single
// coordinates converted between the map's coordinate systems. One component
// serves the process (class id kLocationClsid, interface id kLocationIid);
// the bridge's location natives use its conversion.
#ifndef FRAMEWORK_SERVICES_LOCATION_VLOCATIONINTERFACE_H
#define FRAMEWORK_SERVICES_LOCATION_VLOCATIONINTERFACE_H

#include "com/util/VBundle.h"
#include "core/VInterface.h"
#include "vos/VString.h"

namespace _tamsu_framework {

using _tamsu_vi::CVBundle;

extern const char kLocationClsid[];  // "tamsu_base_location_0"
extern const char kLocationIid[];    // "tamsu_base_location_control"

// Receives each new position record (13 keys, see CLocationEngine).
typedef long (*LocationListener)(CVBundle& record);

// Every operation of the base answers 0 (QueryInterface V_E_NOINTERFACE).
class IVLocationInterface : public IVInterface {
public:
    VHRESULT QueryInterface(CVString const& /*iid*/, void** /*out*/) override { return V_E_NOINTERFACE; }
    // Reads "nServiceMode", "nScanSpan" (ms) and "nLocType" (the location
    // mode) and starts polling the last GPS fix every "nScanSpan" ms (timer
    // 1090); 1.
    virtual int SetLocOption(CVBundle& /*options*/) { return 0; }
    // 1 and keeps the listener; 0 for null.
    virtual int SetLocListener(LocationListener /*listener*/) { return 0; }
    // The current record into out; 1.
    virtual int GetLocInfo(CVBundle& /*out*/) { return 0; }
    // (x, y) of the type "wgs84", "gcj02", "kq09ll" or "" (any case) to map
    // units, put into out as the doubles "x" and "y"; another type gives 0
    // for both. 1.
    virtual int Coordinate_encryptEx(float /*x*/, float /*y*/, CVBundle& /*out*/, CVString /*type*/) { return 0; }
};

class IVLocationFactory {
public:
    static VHRESULT CreateInstance(CVString const& iid, void** out);
};

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_SERVICES_LOCATION_VLOCATIONINTERFACE_H

// GPS for the map engine. The Java class com/tamsu/vi/VGps pushes every fix
// through its native updateGps; CVGpsMan starts and stops the Java side,
// keeps the last fix for GetLastLocation (the engine's location service
// polls it) and passes each changed fix to the attached observers.
#ifndef VI_VOS_VGPSMAN_H
#define VI_VOS_VGPSMAN_H

#include <cstdint>

#include "vos/VMutex.h"
#include "vos/VTempl.h"
#include "vos/VTime.h"

namespace _tamsu_vi {

// One fix.
struct CVGpsDetailInfo {
    int32_t nStatus = 1;   // 1 for a fix pushed from Java
    float fLongitude = 0;  // degrees
    float fLatitude = 0;   // degrees
    float fDirection = 0;  // bearing
    float fSpeed = 0;
    float fAltitude = 0;  // 0 from Java
    float fRadius = 0;    // accuracy radius
    uint16_t usReserved = 0;
    uint16_t usSatellites = 0;  // satellites in use
    tagVTime time;              // 0 from Java
    int32_t nReserved = 0;
};
static_assert(sizeof(CVGpsDetailInfo) == 44, "a fix is eleven fields in 44 bytes");

// Receives each changed fix, on the Java thread that pushed it.
class CVGpsObserver {
public:
    virtual ~CVGpsObserver() {}
    virtual void Update(CVGpsDetailInfo const& fix) = 0;
};

// The Java side of GPS while it runs.
struct tagVGpsHandle;

class CVGpsMan {
public:
    // Makes and starts the Java VGps object. 1 when it runs (at once when it
    // already does); 0 when any step fails, leaving nothing started.
    static int Initialize();
    // Stops the Java object and drops the observers. 1 when Java's unInit
    // answered true.
    static int UnInitialize();
    // 1 when o was appended; 0 for null, before Initialize or when attached.
    static int AttachGpsObserver(CVGpsObserver* o);
    // 1 when o was removed (the others keep their order).
    static int DetachGpsObserver(CVGpsObserver* o);
    // A copy of the last fix; callable at any time.
    static CVGpsDetailInfo GetLastLocation();
    // Sets the pause flag (fixes are dropped while it is set); answers the
    // previous one.
    static int Pause(int pause);
    static int GetGPSState();
    // Takes a new fix: ignored while stopped or paused; observers get it when
    // it differs from the last one.
    static void SetDetailInfo(CVGpsDetailInfo const& fix);

    static tagVGpsHandle* m_hHandle;               // null while stopped
    static CVMutex m_pMutex;                       // guards the last fix and the handle
    static CVMutex m_obMutex;                      // guards the observer list
    static CVArray<CVGpsObserver*>* m_pObservers;  // attach order; null while stopped
    static CVGpsDetailInfo m_GpsLastDetailInfo;
    static int m_IsPause;
    static int m_eGpsPortState;
};

}  // namespace _tamsu_vi

#endif  // VI_VOS_VGPSMAN_H

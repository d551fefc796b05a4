// The compass for the map engine. The Java class com/tamsu/vi/VCompass
// pushes each heading through its native updateCompass while CVCompass has it
// running; the engine reads the last one with GetCompassInfo.
#ifndef VI_VOS_VCOMPASS_H
#define VI_VOS_VCOMPASS_H

#include <cstdint>

#include "vos/VMutex.h"

namespace _tamsu_vi {

struct tagCompassInfo {
    int32_t nValid;    // 1 once a reading arrived
    int32_t nReading;  // the integer Java pushed
    int32_t nTick;     // the two low bits of the tick count at the push
};

struct tagVCompassHandle;

class CVCompass {
public:
    // Makes and starts the Java VCompass object. 1 when it runs (at once when
    // it already does); 0 when any step fails, leaving nothing started.
    static int Init();
    // Stops the Java object; 1 also when it was not running.
    static int UnInit();
    static int IsHaveCompassSensor();
    // 0 while stopped; else copies the last reading and answers 1.
    static int GetCompassInfo(tagCompassInfo& info);
    // Stores info while running.
    static void SetCompassInfo(tagCompassInfo const& info);

    static tagVCompassHandle* m_hHandle;  // null while stopped
    static tagCompassInfo m_CompassInfo;  // the last reading
    static CVMutex m_mutex;               // guards the reading and the handle
};

}  // namespace _tamsu_vi

#endif  // VI_VOS_VCOMPASS_H

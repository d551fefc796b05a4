// What the geolocation tests share: the engine clock held by hand, and the
// sensor sample of a phone lying still in a car.
#ifndef VI_TESTS_SUPPORT_NAVI_GEOLOCATIONTESTSUPPORT_H
#define VI_TESTS_SUPPORT_NAVI_GEOLOCATIONTESTSUPPORT_H

#include <cstdint>

#include "map_match/MapMatchDefine.h"
#include "util/NaviFunc.h"

namespace vitest {

// While one lives, V_GetTickCountEx answers Value(), which the test moves.
class EngineClock {
public:
    explicit EngineClock(unsigned int start) {
        Value() = start;
        V_SetTickCountSource(&EngineClock::Read);
    }
    ~EngineClock() { V_SetTickCountSource(nullptr); }
    EngineClock(const EngineClock&) = delete;
    EngineClock& operator=(const EngineClock&) = delete;

    static unsigned int& Value() {
        static unsigned int now = 0;
        return now;
    }

private:
    static unsigned int Read() { return Value(); }
};

// A sample with gravity only (no acceleration of its own) at azimuth degrees.
inline navi::_NE_Sensor_Info_t GravityOnly(double azimuth, uint32_t tick) {
    navi::_NE_Sensor_Info_t s = {};
    s.dAzimuth = azimuth;
    s.dAccZ = 9.80665;
    s.unTickCount = tick;
    return s;
}

}  // namespace vitest

#endif  // VI_TESTS_SUPPORT_NAVI_GEOLOCATIONTESTSUPPORT_H

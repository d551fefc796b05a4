// Sensor samples as text for the Java drive (videmo.app.Drive): one line a
// sample, "tick,a1,a2,a3,a4,a5,a6" with a1..a6 in the order
// JNINavi.UpdateSensor takes them (acceleration x, y, z, then azimuth,
// pitch, roll). Header only and free of engine code, so a host that loads
// the deliverable can hand a drive's samples over too.
#ifndef VI_TESTS_SUPPORT_NAVI_SENSORTEXT_H
#define VI_TESTS_SUPPORT_NAVI_SENSORTEXT_H

#include <cstdio>
#include <string>
#include <vector>

#include "map_match/MapMatchDefine.h"

namespace vitest {

inline std::string SensorText(const std::vector<navi::_NE_Sensor_Info_t>& samples) {
    std::string text;
    char line[256];
    for (const navi::_NE_Sensor_Info_t& s : samples) {
        std::snprintf(line, sizeof line, "%u,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f\n", s.unTickCount, s.dAccX, s.dAccY, s.dAccZ,
                      s.dAzimuth, s.dPitch, s.dRoll);
        text += line;
    }
    return text;
}

}  // namespace vitest

#endif  // VI_TESTS_SUPPORT_NAVI_SENSORTEXT_H

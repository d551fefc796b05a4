// A scripted drive through route guidance for the guidance tests: the real
// facade on a route parsed from an answer, fed map-match results along the
// route, with every event it gives recorded with the position that gave it.
#ifndef VI_TESTS_MAPAPP_ENGINE_COM_DRIVER_GUIDE_RGDRIVESUPPORT_H
#define VI_TESTS_MAPAPP_ENGINE_COM_DRIVER_GUIDE_RGDRIVESUPPORT_H

#include <string>
#include <vector>

#include "GuideRoutes.h"
#include "driver_guide/routeguide/RGConfig.h"
#include "driver_guide/routeguide/RGEvents.h"
#include "driver_guide/routeguide/RouteGuide.h"
#include "driver_guide/routeguide/RouteGuideDirector.h"

namespace rgtest {

// One event as the director built it, and where the vehicle was.
struct SeenEvent {
    int at = 0;
    int kind = 0;
    int mapKind = 0;
    std::u16string picture[2];
    std::u16string other;
    std::u16string road;
    int value[3] = {0, 0, 0};
    int cameraType = 0;
    unsigned cameraSpeed = 0;
    int jointType = 0;
    navi::_NE_VehicleLineInfo_t lanes{};
    navi::_NE_CrossShape_t shape{};
    // Voice events: the expanded text (sound mode 1 only) and speak kind.
    std::u16string voice;
    int speakKind = 0;
};

inline std::u16string Text(const _tamsu_vi::CVString& s) {
    const unsigned short* p = s;
    return p == nullptr ? std::u16string() : std::u16string(reinterpret_cast<const char16_t*>(p), s.GetLength());
}

// UTF-8 to UTF-16 (the fixtures' names are in the basic plane).
std::u16string U16(const std::string& utf8);

class GuideDrive {
public:
    // Parses spec into the route and hands it to a freshly initialised
    // guidance; false when the answer is not accepted.
    bool Load(const vitest::RouteAnswerSpec& spec);
    // Status (2, 1): guidance started on the route.
    void Start() { guide.SetNaviStatus(navi::NE_Guide_Status_RealGuide, navi::NE_Guide_SubStatus_Start); }
    // One matched result at addDist; the answer of the facade.
    int At(int addDist);
    // Results every step metres from from to to, both included.
    void DriveTo(int from, int to, int step = 10);
    // Takes the events queued so far.
    void Collect(int at);

    // The first event of kind at or after position from; null when none.
    const SeenEvent* First(int kind, int from = 0) const;
    std::vector<const SeenEvent*> All(int kind) const;
    navi::CRouteGuideDirector& Director() { return *guide.GetDirector(); }
    // The texts of the voice events in order.
    std::vector<std::u16string> Voices() const;

    // Set before Load: 1 makes voice events carry their text.
    navi::_NE_SoundMode_Enum soundMode = navi::NE_SoundMode_Invalid;

    navi::CRGConfig config;
    navi::CRoute route;
    navi::CRouteGuide guide;
    std::vector<SeenEvent> events;
};

}  // namespace rgtest

#endif

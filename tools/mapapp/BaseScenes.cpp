// The base map and route scenes: the city at levels 12, 15 and 17 and at 18
// tilted -45 degrees and turned 30 degrees with its buildings standing; a
// route along the city's streets at level 17 with the car half-way and the
// compass, then frames 0, 400 and 900 ms after the map turns north-up.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "CityStyle.h"
#include "MapScene.h"
#include "NaviFixtures.h"
#include "SyntheticCity.h"
#include "view/GridLayer.h"
#include "view/VCompassLayer.h"
#include "view/VNavigationLayer.h"

namespace {

using namespace _tamsu_framework;
using namespace mapapp;
using _tamsu_vi::CVBundle;
using _tamsu_vi::CVString;
using City = ::mapdata::SyntheticCity;

MAPAPP_SCENE_COMPONENT("tamsu_map_vbaselayer_0", &IVBasemapFactory::CreateInstance);
MAPAPP_SCENE_COMPONENT(VI_NAVIGATIONLAYER_CLSID, &IVNavigationFactory::CreateInstance);
MAPAPP_SCENE_COMPONENT(VI_COMPASSLAYER_CLSID, &IVCompassFactory::CreateInstance);

bool BaseScene(Scene& scene) {
    bool ok = true;
    for (int level : {12, 15, 17}) {
        scene.Look(static_cast<float>(level), 0, 0, kCentreX, kCentreY);
        ok = scene.View("base-level" + std::to_string(level)) && ok;
    }
    scene.Look(18, -45, 30, kCentreX, kCentreY);
    ok = scene.View("base-level18-tilted") && ok;
    return ok;
}

// The layers' data callbacks answer the bundles set here (the bridge's
// part in the application).
CVBundle g_routeAnswer;
CVBundle g_compassAnswer;

int RouteData(CVBundle& out, unsigned long /*handle*/, unsigned long& /*cookie*/) {
    out = g_routeAnswer;
    return 1;
}

int CompassData(CVBundle& out, unsigned long /*handle*/, unsigned long& /*cookie*/) {
    out = g_compassAnswer;
    return 1;
}

// A route along the city's streets: down the first main street running
// north-south to where the first main street running east-west crosses it,
// then along that one to its end; a point every 20 map units. Points in map
// units.
std::vector<_tamsu_vi::_VPoint> CityRoute() {
    City city;
    const ::mapdata::CityStreet* northSouth = nullptr;
    const ::mapdata::CityStreet* eastWest = nullptr;
    for (const ::mapdata::CityStreet& st : city.Streets()) {
        if (st.roadClass != City::kMainStreet || st.mapLine.size() < 2) continue;
        const bool vertical = st.mapLine.front().first == st.mapLine.back().first;
        if (vertical && northSouth == nullptr) northSouth = &st;
        if (!vertical && eastWest == nullptr) eastWest = &st;
    }
    std::vector<_tamsu_vi::_VPoint> corners;
    if (northSouth != nullptr && eastWest != nullptr) {
        corners.push_back({northSouth->mapLine.back().first, northSouth->mapLine.back().second});
        corners.push_back({northSouth->mapLine.front().first, eastWest->mapLine.front().second});
        corners.push_back({eastWest->mapLine.back().first, eastWest->mapLine.back().second});
    } else {
        corners.push_back({City::kLeft, City::kBottom});
        corners.push_back({City::kLeft + City::kSize, City::kBottom + City::kSize});
    }
    std::vector<_tamsu_vi::_VPoint> route;
    for (size_t i = 0; i + 1 < corners.size(); ++i) {
        const _tamsu_vi::_VPoint a = corners[i];
        const _tamsu_vi::_VPoint b = corners[i + 1];
        const int steps = std::max(1, static_cast<int>(std::hypot(b.x - a.x, b.y - a.y) / 20));
        for (int k = 0; k < steps; ++k)
            route.push_back({a.x + static_cast<int32_t>((b.x - a.x) * static_cast<int64_t>(k) / steps),
                             a.y + static_cast<int32_t>((b.y - a.y) * static_cast<int64_t>(k) / steps)});
    }
    route.push_back(corners.back());
    return route;
}

bool RouteScene(Scene& scene) {
    const std::vector<_tamsu_vi::_VPoint> route = CityRoute();
    const int car = static_cast<int>(route.size() / 2);
    std::vector<_tamsu_vi::_VPoint> geo;  // geometry units: map units x 100
    for (const _tamsu_vi::_VPoint& p : route) geo.push_back({p.x * 100, p.y * 100});
    vitest::RouteAnswer answer = vitest::OneElementRoute({geo}, car, mapapp::kRouteLineStyle, mapapp::kRouteLineStyle);
    answer.carpos_x = route[car].x;
    answer.carpos_y = route[car].y;
    g_routeAnswer = answer.Build();
    g_compassAnswer = vitest::CompassAnswer({{60, 120, -1}});
    CVMapControl& control = scene.Control();
    const unsigned int routeLayer =
        control.AddNavigationLayer(RouteData, EXTENSION_UPDATA_BOUND, 0, CVString("naviroute"));
    const unsigned int compass = control.AddLayer(CompassData, EXTENSION_UPDATA_NONE, 0, CVString("compass"));
    if (routeLayer == 0 || compass == 0) {
        std::fprintf(stderr, "the route or compass layer could not be added\n");
        return false;
    }
    control.UpdataLayers(routeLayer);
    control.UpdataLayers(compass);
    scene.Look(17, -40, 30, route[car].x, route[car].y);
    bool ok = scene.View("route-level17");
    // North-up and flat: the compass fades out.
    scene.Look(17, 0, 0, route[car].x, route[car].y);
    const auto turned = std::chrono::steady_clock::now();
    for (int ms : {0, 400, 900}) {
        // Frames go on while the compass fades, as the map asks for them.
        const auto at = turned + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() + std::chrono::milliseconds(15) < at) {
            scene.Frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::this_thread::sleep_until(at);
        const std::string name = "route-northup-" + std::to_string(ms) + "ms";
        const bool saved = scene.Save(name);
        std::printf("%s: %s\n", name.c_str(), saved ? "written" : "NOT written");
        ok = saved && ok;
    }
    control.RemoveLayer(compass);
    control.RemoveLayer(routeLayer);
    return ok;
}

MAPAPP_SCENE("base", 10, BaseScene);
MAPAPP_SCENE("route", 20, RouteScene);

}  // namespace

// The indoor scene: the city's indoor building at level 19 over the base
// map, its name on the building label, then in focus with the floor plan
// and the shop labels of floor 1 and of the basement (floor -1), switched
// through the map control as the application does. The indoor tile comes
// from the map data servers' stand-in through the real data engine.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "MapScene.h"
#include "SyntheticCity.h"
#include "view/IndoorMapLayer.h"
#include "view/IndoorMapPOILayer.h"
#include "view/IndoorMapPoiMarkLayer.h"

namespace {

using namespace _tamsu_framework;
using namespace mapapp;

MAPAPP_SCENE_COMPONENT(VI_INDOORMAPPOILAYER_CLSID, &IVIndoorMapPOIFactory::CreateInstance);
MAPAPP_SCENE_COMPONENT(VI_INDOORMAPLAYER_CLSID, &IVIndoorMapFactory::CreateInstance);
MAPAPP_SCENE_COMPONENT(VI_INDOORMAPMARKERLAYER_CLSID, &IVIndoorMapMarkerFactory::CreateInstance);

// Draws frames until the building at key can take the focus (its label
// layer lists it once the map has stood still); false when the frame bound
// passes first.
bool FocusBuilding(Scene& scene, const _tamsu_vi::_VPoint& key, int bound) {
    for (int frames = 0; frames < bound; ++frames) {
        if (scene.Control().SetCurFocus(key) != 0) return true;
        scene.Frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

bool IndoorScene(Scene& scene) {
    CVMapControl& control = scene.Control();
    const ::mapdata::SyntheticCity city;
    const ::mapdata::IndoorBuilding& building = city.Indoor();
    const double x = (static_cast<double>(building.left) + building.right) / 2.0;
    const double y = (static_cast<double>(building.bottom) + building.top) / 2.0;

    if (!RealGlyphs()) std::fprintf(stderr, "indoor: the text renderer draws its cells\n");
    control.ShowIndoorMap(1);
    scene.Look(19, 0, 0, x, y);
    bool ok = scene.View("indoor-building");

    _tamsu_vi::_VPoint key;
    key.x = building.keyX;
    key.y = building.keyY;
    if (!FocusBuilding(scene, key, 600)) {
        std::fprintf(stderr, "indoor: the building did not take the focus\n");
        return false;
    }
    // The floor plan and its shop labels, shown as the indoor mode shows
    // them, here over the base map.
    for (CBaseLayer* layer : {control.m_pIndoorMapLayer, control.m_pIndoorMarkerLayer})
        if (layer != nullptr) layer->Show(1);
    for (short floor : {1, -1}) {
        short asked = floor;
        if (control.SwitchFloor(asked) == 0) {
            std::fprintf(stderr, "indoor: floor %d was refused\n", floor);
            ok = false;
            continue;
        }
        ok = scene.View(floor > 0 ? "indoor-floor1" : "indoor-floor-1") && ok;
    }
    control.ShowIndoorMap(0);
    for (CBaseLayer* layer : {control.m_pIndoorMapLayer, control.m_pIndoorMarkerLayer})
        if (layer != nullptr) layer->Show(0);
    return ok;
}

MAPAPP_SCENE("indoor", 40, IndoorScene);

}  // namespace

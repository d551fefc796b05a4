// The labels scene: the city's POI icons with their names, district names,
// street names written along the main streets and side-street names on
// shields, at levels 15, 17 and 18, and at 18 tilted by 45 degrees; the
// labels fade in over the frames the scene settles for. The names are drawn
// with real glyphs of a system font (the tests keep the renderer's cells).
#include <cstdio>
#include <string>

#include "MapScene.h"
#include "view/PoiMarkLayer.h"

namespace {

using namespace _tamsu_framework;
using namespace mapapp;

MAPAPP_SCENE_COMPONENT(VI_BASEPOILAYER_CLSID, &IVBasemappoiFactory::CreateInstance);

bool LabelScene(Scene& scene) {
    if (!RealGlyphs()) std::fprintf(stderr, "labels: the text renderer draws its cells\n");
    bool ok = true;
    for (int level : {15, 17, 18}) {
        scene.Look(static_cast<float>(level), 0, 0, kCentreX, kCentreY);
        ok = scene.View("labels-level" + std::to_string(level)) && ok;
    }
    scene.Look(18, -45, 0, kCentreX, kCentreY);
    ok = scene.View("labels-level18-tilted") && ok;
    return ok;
}

MAPAPP_SCENE("labels", 30, LabelScene);

}  // namespace

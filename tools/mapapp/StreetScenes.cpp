// The street-view scene: the coverage overlay over the city map at the
// middle panorama of the city's first street, then the panorama itself in
// the map control's street-view mode, looking one way and then the other.
// Descriptions, panorama tiles and coverage tiles come from the map data
// servers' stand-in (StreetViewCity) through the real data engine. The
// frames are checked by their pixels; the scene fails otherwise.
#include <GLES/gl.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "MapScene.h"
#include "StreetViewCity.h"
#include "view/VStreetGridLayer.h"
#include "view/VStreetLayer.h"

namespace {

using namespace _tamsu_framework;
using namespace mapapp;

MAPAPP_SCENE_COMPONENT(VI_STREETGRIDLAYER_CLSID, &IVStreetGridFactory::CreateInstance);
MAPAPP_SCENE_COMPONENT(VI_STREETLAYER_CLSID, &IVStreetFactory::CreateInstance);

struct Rgb {
    int r, g, b;
};

// The pixel at (x, y), y from the top, of the frame last drawn.
Rgb At(int x, int y) {
    uint8_t p[4] = {0, 0, 0, 0};
    glReadPixels(x, kHeight - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return Rgb{p[0], p[1], p[2]};
}

bool Near(const Rgb& c, uint32_t rgba, int tolerance) {
    const int r = static_cast<int>(rgba & 0xFF);
    const int g = static_cast<int>((rgba >> 8) & 0xFF);
    const int b = static_cast<int>((rgba >> 16) & 0xFF);
    return std::abs(c.r - r) <= tolerance && std::abs(c.g - g) <= tolerance && std::abs(c.b - b) <= tolerance;
}

// Whether a pixel of the colour lies within radius of (x, y).
bool FoundNear(int x, int y, int radius, uint32_t rgba, int tolerance) {
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx)
            if (Near(At(x + dx, y + dy), rgba, tolerance)) return true;
    return false;
}

bool Check(bool ok, const char* what) {
    if (!ok) std::fprintf(stderr, "street: %s\n", what);
    return ok;
}

bool StreetScene(Scene& scene) {
    CVMapControl& control = scene.Control();
    const vitest::StreetViewCity city;
    const auto& middle = city.Panoramas()[1];
    const double x = middle.x / 100;
    const double y = middle.y / 100;

    // The coverage overlay: the covered street in its colour under the
    // panorama at the screen's centre.
    control.ShowStreetRoadMap(1);
    scene.Look(17, 0, 0, x, y);
    bool ok = scene.View("street-coverage");
    ok = Check(FoundNear(kWidth / 2, kHeight / 2, 4, vitest::StreetViewCity::kCoverageRgba, 40),
               "no coverage at the panorama") &&
         ok;
    ok = Check(!FoundNear(kWidth / 2 + 150, kHeight / 2 + 150, 4, vitest::StreetViewCity::kCoverageRgba, 40),
               "coverage away from the street") &&
         ok;
    control.ShowStreetRoadMap(0);

    // The panorama: sky above, ground below, and the house fronts of the
    // way the view looks, another colour half a turn round.
    control.SetMapControlMode(MAPCONTROL_MODE_STREET);
    std::vector<Rgb> ahead;
    for (float rotation : {0.0f, 180.0f}) {
        scene.Look(18, -90, rotation, x, y);
        const std::string name = rotation == 0.0f ? "street-panorama" : "street-panorama-turned";
        ok = scene.View(name) && ok;
        ok = Check(Near(At(kWidth / 2, 40), vitest::StreetViewCity::SceneColour(0, 170), 40), "no sky above") && ok;
        ok = Check(!Near(At(kWidth / 2, kHeight - 20), vitest::StreetViewCity::SceneColour(0, 170), 40), "sky below") &&
             ok;
        ahead.push_back(At(kWidth / 2, kHeight / 2));
    }
    ok = Check(!Near(ahead[0], static_cast<uint32_t>(ahead[1].r | ahead[1].g << 8 | ahead[1].b << 16), 30),
               "the same fronts both ways") &&
         ok;
    control.SetMapControlMode(MAPCONTROL_MODE_NORMAL);
    return ok;
}

MAPAPP_SCENE("street", 45, StreetScene);

}  // namespace

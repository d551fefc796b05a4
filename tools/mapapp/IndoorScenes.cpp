// The indoor scene: the city's indoor building at level 19 over the base
// map, its name on the building label, then in focus with the floor plan
// and the shop labels of floor 1 and of the basement (floor -1), switched
// through the map control as the application does. The indoor tile comes
// from the map data servers' stand-in through the real data engine. Each
// frame is checked by its pixels, so that the program fails when the plan,
// the floor's shops or the building's name go missing.
#include <GLES/gl.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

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

// The colours the frames are checked for (CityStyle's indoor styles and
// icons): a room, the floor between the rooms, a shop's icon, the
// building's name.
struct Colour {
    int r, g, b;
};
constexpr Colour kRoom{0xFF, 0xF4, 0xD8};
constexpr Colour kFloor{0xE8, 0xE4, 0xF4};
constexpr Colour kShopIcon{240, 140, 30};
constexpr Colour kNameText{0x50, 0x20, 0x70};

// A screen box, y from the top.
struct Box {
    int left, top, right, bottom;
};
constexpr Box kWhole{0, 0, kWidth, kHeight};

// The last frame drawn, still in the pbuffer (bottom row first).
std::vector<uint8_t> LastFrame() {
    std::vector<uint8_t> rgba(static_cast<size_t>(kWidth) * kHeight * 4);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return rgba;
}

// Pixels in box within tolerance of colour on each channel.
int Count(const std::vector<uint8_t>& rgba, const Box& box, const Colour& c, int tolerance) {
    int n = 0;
    for (int y = box.top; y < box.bottom; ++y) {
        const uint8_t* row = rgba.data() + static_cast<size_t>(kHeight - 1 - y) * kWidth * 4;
        for (int x = box.left; x < box.right; ++x) {
            const uint8_t* p = row + x * 4;
            if (std::abs(p[0] - c.r) <= tolerance && std::abs(p[1] - c.g) <= tolerance &&
                std::abs(p[2] - c.b) <= tolerance)
                ++n;
        }
    }
    return n;
}

// One check of a frame: at least (or, with most set, at most) so many
// pixels of a colour in a box.
struct Expect {
    const char* what;
    Box box;
    Colour colour;
    int tolerance;
    int least;
    int most;  // -1: no bound
};

bool CheckFrame(const std::string& name, const std::vector<Expect>& expects) {
    const std::vector<uint8_t> rgba = LastFrame();
    bool ok = true;
    for (const Expect& e : expects) {
        const int n = Count(rgba, e.box, e.colour, e.tolerance);
        const bool good = n >= e.least && (e.most < 0 || n <= e.most);
        if (!good) {
            std::fprintf(stderr, "indoor: %s: %s: %d pixels\n", name.c_str(), e.what, n);
            ok = false;
        }
    }
    return ok;
}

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
    // The building label: its icon on the building (the middle of the
    // screen), its name below it.
    bool ok = scene.View("indoor-building") &&
              CheckFrame("indoor-building", {{"the name below the icon",
                                              {kWidth / 2 - 80, kHeight / 2 + 11, kWidth / 2 + 80, kHeight / 2 + 45},
                                              kNameText,
                                              40,
                                              30,
                                              -1}});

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
        const std::string name = floor > 0 ? "indoor-floor1" : "indoor-floor-1";
        // The plan fills the screen's width: rooms on both sides; above
        // ground a corridor of floor between them and four shops, below
        // ground one hall and no shop.
        const Box middle{kWidth / 2 - 4, kHeight / 2 - 100, kWidth / 2 + 4, kHeight / 2 + 100};
        std::vector<Expect> expects = {
            {"the rooms", kWhole, kRoom, 6, kWidth * kHeight / 3, -1},
            {"the shops' icons", kWhole, kShopIcon, 12, floor > 0 ? 4 * 40 : 0, floor > 0 ? -1 : 0},
        };
        if (floor > 0) {
            expects.push_back({"the corridor", middle, kFloor, 6, 8 * 200, -1});
        } else {
            expects.push_back({"the hall across the middle", middle, kRoom, 6, 8 * 200, -1});
        }
        ok = scene.View(name) && CheckFrame(name, expects) && ok;
    }
    control.ShowIndoorMap(0);
    for (CBaseLayer* layer : {control.m_pIndoorMapLayer, control.m_pIndoorMarkerLayer})
        if (layer != nullptr) layer->Show(0);
    return ok;
}

MAPAPP_SCENE("indoor", 40, IndoorScene);

}  // namespace

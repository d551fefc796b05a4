// The street-view scene: the coverage overlay over the city map at the
// middle panorama of the city's first street with the popup naming the
// matched road, then the panorama itself in the map control's street-view
// mode, looking one way and then the other, with the roads' arrows; a tap on
// the arrow ahead jumps to the next panorama (halfway and after the jump's
// second on the scene's clock).
// Descriptions, panorama tiles and coverage tiles come from the map data
// servers' stand-in (StreetViewCity) through the real data engine. The
// frames are checked by their pixels; the scene fails otherwise.
#include <GLES/gl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "CityStyle.h"
#include "MapScene.h"
#include "PostedMessages.h"
#include "StreetViewCity.h"
#include "view/VMapClock.h"
#include "view/VStreetGridLayer.h"
#include "view/VStreetLayer.h"
#include "view/VStreetPopupLayer.h"

namespace {

using namespace _tamsu_framework;
using namespace mapapp;

MAPAPP_SCENE_COMPONENT(VI_STREETGRIDLAYER_CLSID, &IVStreetGridFactory::CreateInstance);
MAPAPP_SCENE_COMPONENT(VI_STREETLAYER_CLSID, &IVStreetFactory::CreateInstance);
MAPAPP_SCENE_COMPONENT(VI_STREETPOPUPLAYER_CLSID, &IVStreetPopupFactory::CreateInstance);

// The scene's clock: the monotonic tick plus a lead the scene adds, or,
// while held, the tick it was held at plus the lead; so the jump's frames
// are taken at set moments however long loading and drawing take.
std::atomic<uint64_t> g_leadMs{0};
std::atomic<uint64_t> g_heldMs{0};
uint64_t RealMs() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}
uint64_t SceneClock() {
    const uint64_t held = g_heldMs.load();
    return (held != 0 ? held : RealMs()) + g_leadMs.load();
}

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

uint32_t Rgba(const unsigned char rgb[3]) {
    return static_cast<uint32_t>(rgb[0]) | static_cast<uint32_t>(rgb[1]) << 8 | static_cast<uint32_t>(rgb[2]) << 16;
}

// The centre of the first blob of the colour, scanning from the bottom
// (within 40 px of the first pixel found); false when the frame has none.
bool FindBlob(uint32_t rgba, int tolerance, int& cx, int& cy) {
    std::vector<uint8_t> frame(static_cast<size_t>(kWidth) * kHeight * 4);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, frame.data());
    auto is = [&](int x, int y) {
        const uint8_t* p = &frame[(static_cast<size_t>(kHeight - 1 - y) * kWidth + x) * 4];
        return Near(Rgb{p[0], p[1], p[2]}, rgba, tolerance);
    };
    int fx = -1;
    int fy = -1;
    for (int y = kHeight - 1; y >= 0 && fx < 0; --y)
        for (int x = 0; x < kWidth && fx < 0; ++x)
            if (is(x, y)) fx = x, fy = y;
    if (fx < 0) return false;
    long sx = 0;
    long sy = 0;
    long n = 0;
    for (int y = fy - 40 < 0 ? 0 : fy - 40; y <= fy && y < kHeight; ++y)
        for (int x = fx - 40 < 0 ? 0 : fx - 40; x <= fx + 40 && x < kWidth; ++x)
            if (is(x, y)) sx += x, sy += y, ++n;
    cx = static_cast<int>(sx / n);
    cy = static_cast<int>(sy / n);
    return true;
}

// Delivers the queued messages, noting the last one of id (its two words).
bool PumpNoting(unsigned int id, int& w, int& l) {
    bool seen = false;
    while (vitest::PostedMessages::Size() > 0) {
        const std::vector<int> m = vitest::PostedMessages::Peek();
        if (m.size() == 3 && m[0] == static_cast<int>(id)) w = m[1], l = m[2], seen = true;
        vitest::PostedMessages::PumpOne(100);
    }
    return seen;
}

bool Check(bool ok, const char* what) {
    if (!ok) std::fprintf(stderr, "street: %s\n", what);
    return ok;
}

// Settles and saves a panorama view: sky above, not below.
bool LooksRound(Scene& scene, const std::string& name) {
    bool ok = scene.View(name);
    ok = Check(Near(At(kWidth / 2, 40), vitest::StreetViewCity::SceneColour(0, 170), 40), "no sky above") && ok;
    ok = Check(!Near(At(kWidth / 2, kHeight - 20), vitest::StreetViewCity::SceneColour(0, 170), 40), "sky below") && ok;
    return ok;
}

// A tap on the arrow at (ax, ay) jumps to the next panorama: the map is told
// its position, halfway through the jump's second the arrows are gone, and
// once the map stands at the new panorama (the street's last) the arrow back
// is there, seen looking the way the jump came.
bool Jump(Scene& scene, const ::vitest::mapdata::Panorama& next, int ax, int ay, float along) {
    CVMapControl& control = scene.Control();
    int w = 0;
    int l = 0;
    PumpNoting(65297, w, l);
    g_heldMs.store(RealMs());
    control.MouseEvent(ax, ay, 20737);
    bool ok = Check(PumpNoting(65297, w, l), "no jump from the arrow");
    ok = Check(w == next.x / 100 && l == next.y / 100, "the jump goes elsewhere") && ok;
    // The new panorama's thumbnails load while the clock stands.
    for (int i = 0; i < 30; ++i) {
        scene.Frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    g_leadMs += 500;
    ok = scene.Save("street-jump-500") && ok;
    std::printf("street-jump-500: written\n");
    int bx = 0;
    int by = 0;
    ok = Check(!FindBlob(Rgba(kStreetArrowRgb), 40, bx, by), "arrows during the jump") && ok;
    ok = Check(Near(At(kWidth / 2, 40), vitest::StreetViewCity::SceneColour(0, 170), 40), "no sky in the jump") && ok;
    // After the jump's second the map moves to where it went.
    g_leadMs += 600;
    for (int i = 0; i < 10; ++i) {
        scene.Frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    g_heldMs.store(0);
    scene.Look(18, -90, along + 180.0f, w, l);
    ok = LooksRound(scene, "street-jumped") && ok;
    ok = Check(FindBlob(Rgba(kStreetArrowRgb), 40, bx, by), "no arrow back at the new panorama") && ok;
    return ok;
}

bool StreetScene(Scene& scene) {
    VMapSetClockSource(SceneClock);
    CVMapControl& control = scene.Control();
    const vitest::StreetViewCity city;
    const auto& middle = city.Panoramas()[1];
    const double x = middle.x / 100;
    const double y = middle.y / 100;

    // The coverage overlay: the covered street in its colour under the
    // panorama at the screen's centre, and the popup asking for the road
    // there, then naming it.
    if (!RealGlyphs()) std::fprintf(stderr, "street: the text renderer draws its cells\n");
    const unsigned int popup = control.AddLayer(nullptr, EXTENSION_UPDATA_BOUND, 0, CVString("streetpopup"));
    control.ShowStreetRoadMap(1);
    scene.Look(17, 0, 0, x, y);
    // The popup asks once the map stood still for half a second, and
    // names the road once the answer came: a tap on the bubble then
    // reports the matched point.
    const uint32_t frameRgba = Rgba(kStreetFrameRgb);
    bool named = false;
    for (int round = 0; round < 20 && !named; ++round) {
        scene.Settle();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        scene.Frame();
        int bx = 0;
        int by = 0;
        if (!FindBlob(frameRgba, 24, bx, by)) continue;
        CVBundle out;
        CVPoint at(bx, by);
        if (control.GetNearlyObjID(popup, at, out, 20) == 0) continue;
        const _tamsu_vi::CVArray<CVBundle>* hits = out.GetBundleArray(CVString("dataset"));
        named = hits != nullptr && hits->GetSize() == 1 && (*hits)[0].GetInt(CVString("ty")) == 20 &&
                (*hits)[0].GetInt(CVString("matchptx")) == static_cast<int>(x) &&
                (*hits)[0].GetInt(CVString("matchpty")) == static_cast<int>(y);
    }
    bool ok = scene.View("street-coverage");
    ok = Check(named, "no popup naming the matched road") && ok;
    ok = Check(FoundNear(kWidth / 2, kHeight / 2 - 60, 60, frameRgba, 24), "no popup frame above the centre") && ok;
    ok = Check(FoundNear(kWidth / 2, kHeight / 2, 4, vitest::StreetViewCity::kCoverageRgba, 40),
               "no coverage at the panorama") &&
         ok;
    ok = Check(!FoundNear(kWidth / 2 + 150, kHeight / 2 + 150, 4, vitest::StreetViewCity::kCoverageRgba, 40),
               "coverage away from the street") &&
         ok;
    control.ShowStreetRoadMap(0);
    control.RemoveLayer(popup);

    // The panorama: sky above, ground below, and the house fronts of the
    // way the view looks, another colour half a turn round; looking along
    // the street, the road with the arrow ahead.
    control.SetMapControlMode(MAPCONTROL_MODE_STREET);
    const uint32_t arrowRgba = Rgba(kStreetArrowRgb);
    std::vector<Rgb> ahead;
    for (float rotation : {0.0f, 180.0f}) {
        scene.Look(18, -90, rotation, x, y);
        const std::string name = rotation == 0.0f ? "street-panorama" : "street-panorama-turned";
        ok = LooksRound(scene, name) && ok;
        ahead.push_back(At(kWidth / 2, kHeight / 2));
    }
    ok = Check(!Near(ahead[0], static_cast<uint32_t>(ahead[1].r | ahead[1].g << 8 | ahead[1].b << 16), 30),
               "the same fronts both ways") &&
         ok;
    const float along = static_cast<float>(middle.move);
    scene.Look(18, -90, along, x, y);
    ok = LooksRound(scene, "street-arrows") && ok;
    int ax = 0;
    int ay = 0;
    const bool arrow = FindBlob(arrowRgba, 40, ax, ay);
    ok = Check(arrow, "no arrow along the street") && ok;
    ok = Check(FoundNear(kWidth / 2, ay + 60, 40, Rgba(kStreetRoadRgb), 40) ||
                   FoundNear(kWidth / 2, ay - 60, 40, Rgba(kStreetRoadRgb), 40),
               "no road by the arrow") &&
         ok;
    if (arrow) ok = Jump(scene, city.Panoramas()[2], ax, ay, along) && ok;
    control.SetMapControlMode(MAPCONTROL_MODE_NORMAL);
    VMapSetClockSource(nullptr);
    return ok;
}

MAPAPP_SCENE("street", 45, StreetScene);

}  // namespace

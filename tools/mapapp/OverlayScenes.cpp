// The application overlays over the synthetic city at level 17: three result
// icons and a focused line (extension layer), the own location with its
// accuracy circle and heading arrow, a popup over a place and three items,
// all handed over as the application bridge would; frames 0 and 600 ms
// after the hand-over (the own location blinks meanwhile).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "ExtFixtures.h"
#include "MapScene.h"
#include "view/VExtensionLayer.h"
#include "view/VItemLayer.h"
#include "view/VLocationLayer.h"
#include "view/VPopupLayer.h"
#include "vos/VMem.h"

namespace {

using namespace _tamsu_framework;
using namespace mapapp;
using _tamsu_vi::CVArray;
using _tamsu_vi::CVBundle;
using _tamsu_vi::CVString;

MAPAPP_SCENE_COMPONENT(VI_EXTENSIONLAYER_CLSID, &IVExtensionFactory::CreateInstance);
MAPAPP_SCENE_COMPONENT(VI_LOCATIONLAYER_CLSID, &IVLocationLayerFactory::CreateInstance);
MAPAPP_SCENE_COMPONENT(VI_POPUPLAYER_CLSID, &IVPopupFactory::CreateInstance);
MAPAPP_SCENE_COMPONENT(VI_ITEMLAYER_CLSID, &IVItemFactory::CreateInstance);

// What the layers' data callbacks answer (the bridge's part).
CVBundle g_results;
CVBundle g_location;

int ResultData(CVBundle& out, unsigned long /*handle*/, unsigned long& /*cookie*/) {
    out = g_results;
    return 1;
}

int LocationData(CVBundle& out, unsigned long /*handle*/, unsigned long& /*cookie*/) {
    out = g_location;
    return 1;
}

// A w x h image of one premultiplied colour with a darker one-pixel frame,
// in a buffer the layer takes over; its address as the bridge passes it.
double Image(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    auto* p = static_cast<uint8_t*>(_tamsu_vi::CVMem::Allocate(static_cast<size_t>(w) * h * 4, __FILE__, __LINE__));
    if (p == nullptr) return 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool frame = x == 0 || y == 0 || x == w - 1 || y == h - 1;
            uint8_t* px = p + (static_cast<size_t>(y) * w + x) * 4;
            px[0] = frame ? r / 2 : r;
            px[1] = frame ? g / 2 : g;
            px[2] = frame ? b / 2 : b;
            px[3] = 255;
        }
    }
    return static_cast<double>(reinterpret_cast<uintptr_t>(p));
}

bool OverlayScene(Scene& scene) {
    CVMapControl& control = scene.Control();
    const int cx = static_cast<int>(kCentreX);
    const int cy = static_cast<int>(kCentreY);

    // Results: three icons and a line, the line in focus.
    std::vector<vitest::ExtElement> results = {
        vitest::ExtElement::Point(cx - 120, cy + 200, 0, 20, 20),
        vitest::ExtElement::Point(cx + 60, cy + 260, 1, 20, 20),
        vitest::ExtElement::Point(cx + 150, cy + 120, 2, 20, 20),
        vitest::ExtElement::Line({{cx - 200, cy - 150}, {cx - 40, cy - 60}, {cx + 40, cy - 220}, {cx + 200, cy - 180}},
                                 3, 61, 60),
    };
    g_results = vitest::ExtAnswer(results);
    vitest::LocPosition own;
    own.ptx = cx;
    own.pty = cy;
    own.radius = 80;
    own.direction = 45;
    own.arrowNormalId = 30;
    own.arrowFocusId = 30;
    g_location = vitest::LocAnswer(0, {own});

    const unsigned int resultLayer = control.AddLayer(ResultData, EXTENSION_UPDATA_BOUND, 0, CVString("results"));
    const unsigned int location = control.AddLayer(LocationData, EXTENSION_UPDATA_BOUND, 0, CVString("location"));
    const unsigned int popup = control.AddLayer(nullptr, EXTENSION_UPDATA_BOUND, 0, CVString("popup"));
    const unsigned int item = control.AddLayer(nullptr, EXTENSION_UPDATA_BOUND, 0, CVString("item"));
    if (resultLayer == 0 || location == 0 || popup == 0 || item == 0) {
        std::fprintf(stderr, "an overlay layer could not be added\n");
        return false;
    }
    CVBundle none;
    control.SetFocus(resultLayer, 3, 1, none);

    // A popup over the first result, as the bridge hands it over.
    CVBundle bubble;
    bubble.SetInt(CVString("layeraddr"), static_cast<int>(popup));
    bubble.SetInt(CVString("x"), cx - 120);
    bubble.SetInt(CVString("y"), cy + 200);
    bubble.SetInt(CVString("w"), 120);
    bubble.SetInt(CVString("h"), 48);
    bubble.SetInt(CVString("yoffset"), 40);
    bubble.SetString(CVString("name"), CVString("place"));
    CVArray<double> images;
    images.Add(Image(120, 48, 255, 255, 255));
    images.Add(Image(120, 48, 200, 200, 255));
    bubble.SetDoubleArray(CVString("imgdata"), images);
    // Three items below the centre, sharing no image.
    CVArray<CVBundle> marks;
    const uint8_t colours[3][3] = {{230, 60, 60}, {60, 160, 60}, {240, 170, 30}};
    for (int i = 0; i < 3; ++i) {
        CVBundle one;
        one.SetDouble(CVString("imgdata"), Image(28, 36, colours[i][0], colours[i][1], colours[i][2]));
        one.SetInt(CVString("x"), cx - 100 + 100 * i);
        one.SetInt(CVString("y"), cy - 320);
        one.SetInt(CVString("w"), 28);
        one.SetInt(CVString("h"), 36);
        one.SetString(CVString("name"), CVString(("item" + std::to_string(i)).c_str()));
        one.SetInt(CVString("imgindex"), i);
        marks.Add(one);
    }
    CVBundle items;
    items.SetBundleArray(CVString("itemdatas"), marks);
    items.SetInt(CVString("itemaddr"), static_cast<int>(item));
    if (control.AddPopupData(bubble) == 0 || control.AddItemData(items) == 0) {
        std::fprintf(stderr, "the popup or the items were refused\n");
        return false;
    }
    for (unsigned int handle : {resultLayer, location, popup, item}) control.UpdataLayers(handle);

    scene.Look(17, 0, 0, kCentreX, kCentreY);
    scene.Settle();
    const auto handed = std::chrono::steady_clock::now();
    bool ok = true;
    for (int ms : {0, 600}) {
        const auto at = handed + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() + std::chrono::milliseconds(15) < at) {
            scene.Frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::this_thread::sleep_until(at);
        const std::string name = "overlays-" + std::to_string(ms) + "ms";
        const bool saved = scene.Save(name);
        std::printf("%s: %s\n", name.c_str(), saved ? "written" : "NOT written");
        ok = saved && ok;
    }
    for (unsigned int handle : {item, popup, location, resultLayer}) control.RemoveLayer(handle);
    return ok;
}

MAPAPP_SCENE("overlays", 30, OverlayScene);

}  // namespace

// The traffic scene: the labels of the city with real-time traffic over its
// streets (congestion colours by state, halos under bodies) and its two
// traffic events as upright icons, at level 17 and at 18 tilted by 45
// degrees. Traffic tiles and events come from the map data servers' stand-in
// through the real data engine, as the application shows them once traffic
// is switched on. Each frame is checked by its pixels: the program fails
// when the congestion colours, an event's icon at its point or the street
// names are missing, or when a tap on the accident does not answer its
// details.
#include <GLES/gl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "CityStyle.h"
#include "CityTraffic.h"
#include "MapScene.h"
#include "view/VTrafficEventLayer.h"
#include "view/VTrafficLayer.h"

namespace {

using namespace _tamsu_framework;
using namespace mapapp;
using _tamsu_vi::CVBundle;
using _tamsu_vi::CVString;

MAPAPP_SCENE_COMPONENT(VI_TRAFFICLAYER_CLSID, &IVTrafficFactory::CreateInstance);
MAPAPP_SCENE_COMPONENT(VI_TRAFFICEVENTLAYER_CLSID, &IVTrafficeventFactory::CreateInstance);

// Per-channel distance at which a pixel still counts as a style's colour;
// the names' glyphs are smoothed, so their core pixels only come near it.
constexpr int kTolerance = 8;
constexpr int kGlyphTolerance = 24;
// Pixels of one congestion colour that make it shown; two states must be.
constexpr int kStatePixels = 40;
// Pixels of an icon's fill that make it shown (its fill has about 250).
constexpr int kIconPixels = 60;
// Settling rounds to wait for the traffic answers before giving up.
constexpr int kRounds = 8;

// The frame as read back, rows from the top.
class Pixels {
public:
    void Read() {
        rgba_.assign(static_cast<size_t>(kWidth) * kHeight * 4, 0);
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba_.data());
    }
    // Pixels of colour inside [x0, x1) x [y0, y1) (screen, from the top).
    int Count(const unsigned char* rgb, int x0, int y0, int x1, int y1, int tolerance = kTolerance) const {
        int n = 0;
        for (int y = y0 < 0 ? 0 : y0; y < y1 && y < kHeight; ++y) {
            const unsigned char* row = &rgba_[static_cast<size_t>(kHeight - 1 - y) * kWidth * 4];
            for (int x = x0 < 0 ? 0 : x0; x < x1 && x < kWidth; ++x) {
                const unsigned char* p = row + x * 4;
                if (Near(p[0], rgb[0], tolerance) && Near(p[1], rgb[1], tolerance) && Near(p[2], rgb[2], tolerance))
                    ++n;
            }
        }
        return n;
    }
    int Count(const unsigned char* rgb) const { return Count(rgb, 0, 0, kWidth, kHeight); }

private:
    static bool Near(int a, int b, int tolerance) { return a - b <= tolerance && b - a <= tolerance; }
    std::vector<unsigned char> rgba_;
};

// Pixels of the street names' colour that make the labels shown.
constexpr int kNamePixels = 20;

// What a frame must show; false (with the reasons printed when report is
// set) when something is missing.
bool FrameShows(Scene& scene, const std::vector<vitest::mapdata::TrafficEvent>& events, bool report) {
    Pixels frame;
    frame.Read();
    bool ok = true;
    int states = 0;
    std::string counts;
    for (const auto& rgb : kTrafficRgb) {
        const int n = frame.Count(rgb);
        counts += " " + std::to_string(n);
        if (n >= kStatePixels) ++states;
    }
    if (states < 2) {
        ok = false;
        if (report) std::fprintf(stderr, "traffic: congestion colours missing (pixels per state:%s)\n", counts.c_str());
    }
    for (const auto& e : events) {
        const unsigned char* fill = e.style == ::mapdata::kAccidentStyle ? kAccidentRgb : kRoadWorksRgb;
        CVPoint at;
        const bool inView = scene.Control().GeoPointToScrpt(CVPoint(e.x, e.y), at) != 0;
        const int n = inView ? frame.Count(fill, at.x - kEventIconSize, at.y - kEventIconSize, at.x + kEventIconSize,
                                           at.y + kEventIconSize)
                             : 0;
        if (n < kIconPixels) {
            ok = false;
            if (report)
                std::fprintf(stderr, "traffic: the %s icon is missing at (%ld, %ld): %d pixels\n", e.title.c_str(),
                             static_cast<long>(at.x), static_cast<long>(at.y), n);
        }
    }
    const int names = frame.Count(kRoadNameRgb, 0, 0, kWidth, kHeight, kGlyphTolerance);
    if (names < kNamePixels) {
        ok = false;
        if (report) std::fprintf(stderr, "traffic: no street names (%d pixels)\n", names);
    }
    return ok;
}

// Settles until the frame shows the traffic, for at most kRounds rounds
// (the answers come in after the first idle notice), then saves it and
// checks the saved frame.
bool TrafficView(Scene& scene, const std::string& name, const std::vector<vitest::mapdata::TrafficEvent>& events) {
    for (int round = 0; round < kRounds && !FrameShows(scene, events, false); ++round) scene.Settle();
    return scene.View(name) && FrameShows(scene, events, true);
}

// A tap on the event's point answers the event with its details, which the
// map looks up in the data engine.
bool TapShowsDetails(Scene& scene, const vitest::mapdata::TrafficEvent& event) {
    CVPoint at;
    if (scene.Control().GeoPointToScrpt(CVPoint(event.x, event.y), at) == 0) return false;
    CVBundle out;
    if (scene.Control().GetNearlyObjID(0, at, out, 20) == 0) return false;
    const _tamsu_vi::CVArray<CVBundle>* hits = out.GetBundleArray(CVString("dataset"));
    if (hits == nullptr || hits->GetSize() != 1) return false;
    const CVBundle& hit = (*hits)[0];
    const CVString* detail = hit.GetString(CVString("iedetail"));
    const bool ok = hit.GetInt(CVString("ty")) == 22 && detail != nullptr &&
                    detail->Compare(CVString(event.des.c_str())) == 0 && hit.GetInt(CVString("iest")) == event.start &&
                    hit.GetInt(CVString("ieend")) == event.end;
    std::printf("traffic: a tap on the %s answers %s\n", event.title.c_str(), ok ? "its details" : "something else");
    return ok;
}

bool TrafficScene(Scene& scene) {
    if (!RealGlyphs()) std::fprintf(stderr, "traffic: the text renderer draws its cells\n");
    const ::mapdata::SyntheticCity city;
    const std::vector<vitest::mapdata::TrafficEvent> events = ::mapdata::CityTrafficEvents(city);
    if (events.size() != 2) {
        std::fprintf(stderr, "traffic: the city has %zu events\n", events.size());
        return false;
    }
    scene.Control().ShowTrafficMap(1);
    scene.Look(17, 0, 0, kCentreX, kCentreY);
    bool ok = TrafficView(scene, "traffic-level17", events);
    ok = TapShowsDetails(scene, events[0]) && ok;
    scene.Look(18, -45, 0, kCentreX, kCentreY);
    ok = TrafficView(scene, "traffic-level18-tilted", events) && ok;
    scene.Control().ShowTrafficMap(0);
    return ok;
}

MAPAPP_SCENE("traffic", 35, TrafficScene);

}  // namespace

// The map scenes' process: the real map control over the real data engine,
// the synthetic city served by the map data servers' stand-in on loopback
// (VI_SERVER_ADDRESS), the city's styles, on a 480 x 800 GL ES 1.1 pbuffer.
// Its own VM carries the engine's messages, which are delivered on this
// (the GL) thread between frames. Each view is drawn until the map says it
// is idle (39, 0, 0) or a frame bound passes, and its last frame is written
// with SaveScreenToLocal into the output folder:
// - base map: levels 12, 15 and 17, and level 18 tilted -45 degrees and
//   turned 30 degrees with its buildings standing;
// - route: level 17 turned 30 degrees and tilted, a route along the city's
//   streets with the car half-way and the compass; then frames 0, 400 and
//   900 ms after the map turns north-up.
// Arguments: output folder, then optionally "base" or "route" (default
// both) and the frame bound per view (default 600).
#include <jni.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "CityStyle.h"
#include "EglContext.h"
#include "EngineComponents.h"
#include "JvmEnvironment.h"
#include "MapControlFakes.h"
#include "MapDataServer.h"
#include "NaviFixtures.h"
#include "PostedMessages.h"
#include "SyntheticCity.h"
#include "com/gdi/bgl/VBGL.h"
#include "view/GridLayer.h"
#include "view/VCompassLayer.h"
#include "view/VMapControl.h"
#include "view/VNavigationLayer.h"

namespace {

using namespace _tamsu_framework;
using _tamsu_vi::CVBundle;
using _tamsu_vi::CVString;
using City = ::mapdata::SyntheticCity;

constexpr int kWidth = 480;
constexpr int kHeight = 800;
constexpr int kFirstFrames = 50;

CVString S(const std::string& s) { return CVString(s.c_str()); }

bool MakeDir(const std::string& path) { return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST; }

bool WriteText(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

void RenderFrame(void* control) { static_cast<CVMapControl*>(control)->Draw(); }

class Scene {
public:
    explicit Scene(std::string out, int frameBound) : out_(std::move(out)), frameBound_(frameBound) {}

    bool Start() {
        if (!gl_.create(kWidth, kHeight, 1)) {
            std::fprintf(stderr, "no GL ES 1.1 pbuffer: %s\n", gl_.error().c_str());
            return false;
        }
        _tamsu_vi::CVBGL::VBGLInit(nullptr);
        _tamsu_vi::CVBGL::VBGLResize(kWidth, kHeight, 0, 0, 0);
        _tamsu_vi::CVBGL::VBGLSetRender(RenderFrame);
        // The layers that exist are the real ones; the control's other
        // built-in layers (traffic, points, indoor, street view) are inert
        // stand-ins that draw nothing.
        if (!vitest::RegisterMapControlFakesAround({
                {"tamsu_map_vbaselayer_0", &IVBasemapFactory::CreateInstance},
                {VI_NAVIGATIONLAYER_CLSID, &IVNavigationFactory::CreateInstance},
                {VI_COMPASSLAYER_CLSID, &IVCompassFactory::CreateInstance},
            })) {
            std::fprintf(stderr, "cannot register the map's components\n");
            return false;
        }
        const std::string data = out_ + "/data/";
        const std::string style = out_ + "/style/";
        for (const std::string& d :
             {out_, data, data + "cfg/", data + "vmp/", data + "tmp/", data + "past/", data + "import/", style}) {
            if (!MakeDir(d)) {
                std::fprintf(stderr, "cannot make %s\n", d.c_str());
                return false;
            }
        }
        // The city's tiles carry the server's data version: the engine takes
        // them as current only when its local version is the same.
        if (!WriteText(data + "cfg/DVVersion.cfg",
                       "{\"d\":" + std::to_string(vitest::MapDataServer::kDataVersion) + "}")) {
            std::fprintf(stderr, "cannot write the data version\n");
            return false;
        }
        if (!mapapp::WriteCityStyle(style)) {
            std::fprintf(stderr, "cannot write the styles\n");
            return false;
        }
        control_ = CVMapControl::GetInstance();
        if (control_ == nullptr || control_->m_pDataEngine == nullptr) {
            std::fprintf(stderr, "the map control could not be made\n");
            return false;
        }
        CVBundle params;
        params.SetString(CVString("cfgdataroot"), S(data + "cfg/"));
        params.SetString(CVString("vmpdataroot"), S(data + "vmp/"));
        params.SetString(CVString("tmpdataroot"), S(data + "tmp/"));
        params.SetString(CVString("tmpdatapast"), S(data + "past/"));
        params.SetString(CVString("importroot"), S(data + "import/"));
        params.SetString(CVString("stylerespath"), S(style));
        CVBundle size;
        size.SetInt(CVString("cx"), kWidth);
        size.SetInt(CVString("cy"), kHeight);
        params.SetBundle(CVString("viewsize"), size);
        params.SetInt(CVString("ndpi"), 160);
        params.SetFloat(CVString("fdpi"), 160.0f);
        // Cache sizes in bytes.
        params.SetInt(CVString("maptmpmax"), 20 << 20);
        params.SetInt(CVString("domtmpmax"), 8 << 20);
        params.SetInt(CVString("itstmpmax"), 4 << 20);
        params.SetInt(CVString("ssgtmpmax"), 4 << 20);
        if (control_->Init(params) == 0) {
            std::fprintf(stderr, "the map control did not start\n");
            return false;
        }
        control_->OnResume();
        return true;
    }

    ~Scene() {
        if (control_ != nullptr) {
            control_->OnPause();
            control_->Release();
        }
        _tamsu_vi::CVBGL::VBGLSetRender(nullptr);
    }

    CVMapControl& Control() { return *control_; }

    // Moves the map to a view at once.
    void Look(float level, float overlook, float rotation, double x, double y) {
        CMapStatus s = control_->GetMapStatus();
        s.level = level;
        s.overlooking = overlook;
        s.rotation = rotation;
        s.centerptx = x;
        s.centerpty = y;
        s.winRound = _tamsu_vi::CVRect(0, 0, kWidth, kHeight);
        control_->SetMapStatus(s, 0, 0);
    }

    // One frame, then the engine's messages delivered; true once the map
    // said it is idle.
    bool Frame() {
        _tamsu_vi::CVBGL::RenderThread(control_);
        bool idle = false;
        while (vitest::PostedMessages::Size() > 0) {
            const std::vector<int> m = vitest::PostedMessages::Peek();
            if (m.size() == 3 && m[0] == static_cast<int>(CVMapControl::kRedrawMessage) && m[1] == 0) idle = true;
            vitest::PostedMessages::PumpOne(100);
        }
        return idle;
    }

    // Draws until the map is idle or the frame bound passes; answers the
    // frames drawn.
    int Settle() {
        int frames = 0;
        bool idle = false;
        while (frames < frameBound_ && !idle) {
            // An idle notice within the first frames is the last view's:
            // the load thread has not asked for this one's tiles yet.
            idle = Frame() && frames >= kFirstFrames;
            ++frames;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return frames;
    }

    // The next frame written to <out>/name.png; true when it was.
    bool Save(const std::string& name) {
        CVString path = S(out_ + "/" + name + ".png");
        control_->SaveScreenToLocal(path);
        _tamsu_vi::CVBGL::RenderThread(control_);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < until) {
            const std::vector<int> m = vitest::PostedMessages::Peek();
            if (m.empty()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            vitest::PostedMessages::PumpOne(100);
            if (m.size() == 3 && m[0] == static_cast<int>(CVMapControl::kScreenShotMessage)) return m[2] == 1;
        }
        return false;
    }

    // Settles and saves one view, reporting it.
    bool View(const std::string& name) {
        const int frames = Settle();
        const bool saved = Save(name);
        std::printf("%s: %d frames%s, %s\n", name.c_str(), frames, frames >= frameBound_ ? " (bound)" : "",
                    saved ? "written" : "NOT written");
        return saved;
    }

    const std::string& Out() const { return out_; }

private:
    std::string out_;
    int frameBound_;
    vitest::EglContext gl_;
    CVMapControl* control_ = nullptr;
};

const double kCentreX = City::kLeft + City::kSize / 2.0;
const double kCentreY = City::kBottom + City::kSize / 2.0;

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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s output-folder [base|route] [frame-bound]\n", argv[0]);
        return 2;
    }
    const std::string out = argv[1];
    const std::string which = argc > 2 ? argv[2] : "";
    const int bound = argc > 3 ? std::atoi(argv[3]) : 600;
    vitest::MapDataServer server;
    if (!server.Start()) {
        std::fprintf(stderr, "cannot start the map data server\n");
        return 1;
    }
    // Read by the engine at its first use of the address table.
    setenv("VI_SERVER_ADDRESS", server.Server().Url("").c_str(), 1);
    setenv("VI_LONGLINK_ADDRESS", "127.0.0.1:1", 1);
    if (!vitest::startVm()) return 1;
    int status = 0;
    {
        vitest::PostedMessages messages;
        if (!messages.Started()) {
            std::fprintf(stderr, "the engine's messages did not start\n");
            return 1;
        }
        Scene scene(out, bound > 0 ? bound : 600);
        if (!scene.Start()) return 1;
        if (which.empty() || which == "base") status |= BaseScene(scene) ? 0 : 1;
        if (which.empty() || which == "route") status |= RouteScene(scene) ? 0 : 1;
    }
    std::printf("tile requests the map data server answered: %d\n", server.RequestsFor("vUnit"));
    server.Stop();
    return status;
}

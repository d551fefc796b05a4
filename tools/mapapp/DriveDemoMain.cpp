// The drive scene's process: the navigation engine on the synthetic city's
// simulated drive, then its route demo. A route-plan server on loopback
// answers the plan and the re-route; the drive's GPS track is written to the
// output folder (and kept there), read back by the engine's track reader and
// fed second by second on the engine's clock, faster than real time. The
// scene prints what the engine tells the application: prompts, signs and
// pictures, guidance states, and per second the distance along the route and
// how the position was found (DR type: 2 receiver, 3 reckoned, 4 projected
// on the route). The route demo then drives the re-route's route at the
// demo's top speed in real time.
// Arguments: the output folder, and "drive" to run the drive only.
// Exit status 0 when both ran to their end.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackAddresses.h"
#include "RoutePlanServer.h"
#include "SimDrive.h"
#include "SyntheticCity.h"
#include "com/http/VServerAddress.h"
#include "navi_control/NaviEngineControl.h"
#include "util/NaviFunc.h"
#include "vos/VCMMap.h"

namespace {

std::atomic<unsigned int> g_clock{0};
unsigned int EngineClock() { return g_clock.load(); }

std::string Utf8(const uint16_t* text, size_t units) {
    std::u16string s;
    for (size_t i = 0; i < units && text[i] != 0; ++i) s.push_back(static_cast<char16_t>(text[i]));
    return ::mapdata::Utf8(s);
}

// Prints the engine's out-messages as they are announced and remembers what
// the scene waits for.
class Printer {
public:
    navi::CNaviEngineControl* engine = nullptr;
    int refreshEvery = 0;  // print every n-th vehicle refresh; 0 none

    static int Callback(void* user, unsigned int id, navi::_NE_OutMessage_Type_Enum type) {
        Printer* self = static_cast<Printer*>(user);
        navi::_NE_OutMessage_t m;
        if (self->engine == nullptr || self->engine->GetMessageContent(id, m) != 1) return 0;
        self->Print(type, m);
        navi::CNaviEngineIF::ReleaseMessageContent(m);
        return 0;
    }
    // Waits until a prompt containing text was spoken (or ms pass).
    bool WaitForPrompt(const std::string& text, int ms) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cond.wait_for(lock, std::chrono::milliseconds(ms),
                               [&] { return m_spoken.find(text) != std::string::npos; });
    }
    bool Spoken(const std::string& text) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_spoken.find(text) != std::string::npos;
    }
    bool RoutePlanned() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_routes > 0;
    }
    unsigned int AddDist() const { return m_addDist.load(); }

private:
    void Print(int type, const navi::_NE_OutMessage_t& m) {
        const auto& u = m.uContent;
        switch (type) {
            case 2: {
                const std::string text = Utf8(u.stSound.pText, u.stSound.unTextLen);
                std::printf("  prompt   %s\n", text.c_str());
                std::lock_guard<std::mutex> lock(m_mutex);
                m_spoken += text + "\n";
                break;
            }
            case 3:
                std::printf("  state    (%d,%d)\n", static_cast<int>(u.stStatus.enGuideStatus),
                            static_cast<int>(u.stStatus.enGuideSubStatus));
                break;
            case 4:
                if (u.stMapRefresh.enKind == navi::NE_MapRefresh_Vehicle) {
                    m_addDist.store(u.stMapRefresh.unAddDist);
                    if (refreshEvery > 0 && ++m_refreshes % refreshEvery == 0)
                        std::printf("  vehicle  %u m along the route\n", u.stMapRefresh.unAddDist);
                } else if (u.stMapRefresh.enKind == navi::NE_MapRefresh_RouteErase) {
                    std::printf("  route erased\n");
                }
                break;
            case 6: {
                std::printf("  route    planned (result %d, re-route %d)\n", static_cast<int>(u.stRouteResult.enResult),
                            static_cast<int>(u.stRouteResult.bReRoute));
                std::lock_guard<std::mutex> lock(m_mutex);
                ++m_routes;
                break;
            }
            case 7:
                std::printf("  road     %s\n", Utf8(u.stCurRoad.szName, 32).c_str());
                break;
            case 8: {
                // Shown, hidden and first pictures; the updates between are
                // the same picture coming closer.
                const std::string picture = Utf8(u.stSimpleMap.szPicture, 32);
                if (u.stSimpleMap.nState != 2 || picture != m_picture)
                    std::printf("  sign     %s (state %d)\n", picture.c_str(), static_cast<int>(u.stSimpleMap.nState));
                m_picture = picture;
                break;
            }
            case 9:
                if (u.stRasterMap.nState != 2)
                    std::printf("  junction %s (state %d)\n", Utf8(u.stRasterMap.szPicture[0], 32).c_str(),
                                static_cast<int>(u.stRasterMap.nState));
                break;
            case 13:
                if (u.stIcon.nState != 2)
                    std::printf("  icon     kind %d, speed %u (state %d)\n", static_cast<int>(u.stIcon.nIconKind),
                                u.stIcon.unCameraSpeed, static_cast<int>(u.stIcon.nState));
                break;
            default:
                break;
        }
        std::fflush(stdout);
        m_cond.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::string m_spoken;
    int m_routes = 0;
    std::atomic<unsigned int> m_addDist{0};
    int m_refreshes = 0;
    std::string m_picture;
};

navi::_NE_RouteNode_t Node(vitest::ShapePoint p) {
    navi::_NE_RouteNode_t n;
    std::memset(&n, 0, sizeof(n));
    n.unType = 1;
    n.stPos = {p.x, p.y};
    return n;
}

// An engine announcing to printer; null when it cannot be made.
navi::CNaviEngineControl* MakeEngine(Printer& printer) {
    navi::_NE_Config_t config;
    std::memset(&config, 0, sizeof(config));
    std::strcpy(config.szPhoneInfo, "cuid=1");
    config.unRoadConditionInterval = 180000;
    config.enPixelFormat = static_cast<navi::_NE_Pixel_Format_Enum>(2);
    config.nGeoLocationOption = 1;
    config.enSoundMode = static_cast<navi::_NE_SoundMode_Enum>(1);
    config.nVehicleJumpThreshold = 4000;
    config.pfnOutMessage = &Printer::Callback;
    config.pUserData = &printer;
    auto* engine = static_cast<navi::CNaviEngineControl*>(navi::CNaviEngineIF::Create(config));
    if (engine == nullptr) return nullptr;
    printer.engine = engine;
    engine->m_unReRouteSpacingMs = 0;
    engine->Start();
    return engine;
}

// Plans from start through dests and selects the route; false when no route
// comes.
bool Plan(navi::CNaviEngineControl& engine, Printer& printer, vitest::ShapePoint start,
          const std::vector<vitest::ShapePoint>& dests) {
    engine.SetStartPos(Node(start));
    _tamsu_vi::CVArray<navi::_NE_RouteNode_t> nodes;
    for (const vitest::ShapePoint& d : dests) nodes.Add(Node(d));
    engine.SetDests(nodes);
    engine.SetCalcMode(1);
    unsigned int id = 0;
    engine.CalcRoute(id, 0);
    for (int i = 0; i < 500 && !printer.RoutePlanned(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!printer.RoutePlanned()) return false;
    engine.SelectRoute(1);
    return true;
}

int Drive(const vitest::SimDrive& drive, const std::string& track) {
    std::printf("drive: %s east, right into %s, left into %s, via point, camera, tunnel; a wrong turn into %s\n",
                ::mapdata::Utf8(drive.RoadA()).c_str(), ::mapdata::Utf8(drive.RoadB()).c_str(),
                ::mapdata::Utf8(drive.RoadC()).c_str(), ::mapdata::Utf8(drive.WrongStreet()).c_str());
    std::printf("track:  %s\n", track.c_str());
    g_clock.store(vitest::SimDrive::kFirstTick);
    V_SetTickCountSource(&EngineClock);
    Printer printer;
    navi::CNaviEngineControl* engine = MakeEngine(printer);
    if (engine == nullptr) return 1;
    int fed = -1;
    engine->SetLocateMode(static_cast<navi::_NE_Locate_Mode_Enum>(1));
    if (Plan(*engine, printer, drive.Start(), {drive.Plan().wps[1], drive.Destination()})) {
        engine->StartRouteGuide();
        vitest::SimDrive::Feed feed;
        feed.setClock = [](uint32_t tick) { g_clock.store(tick); };
        // A re-route is answered before the drive goes on.
        feed.hold = [&printer] {
            return printer.Spoken("偏航规划中.") && !printer.Spoken("偏航规划成功.") &&
                   !printer.Spoken("偏航规划失败.");
        };
        int lastDr = -1;
        feed.onSecond = [&](int second) {
            navi::_NE_GPS_Pos_t v{};
            engine->GeoLocation().GetVehiclePos(v);
            // A line every ten seconds and whenever the DR type changes.
            if (second % 10 == 0 || v.nDRType != lastDr)
                std::printf("%4d s  %5u m  DR type %d%s\n", second, printer.AddDist(), v.nDRType,
                            drive.IsSilent(second) ? "  (no fix)" : "");
            lastDr = v.nDRType;
        };
        fed = drive.FeedTrack(*engine, track, feed);
        printer.WaitForPrompt("行程引导结束.", 5000);
    }
    engine->Stop();
    navi::CNaviEngineIF::Release(engine);
    V_SetTickCountSource(nullptr);
    std::printf("drive: %d seconds fed, %s\n", fed, printer.Spoken("行程引导结束.") ? "arrived" : "did not arrive");
    return fed > 0 && printer.Spoken("行程引导结束.") ? 0 : 1;
}

int RouteDemo(const vitest::SimDrive& drive, vitest::RoutePlanServer& server) {
    std::printf("route demo: the re-route's route at 100 m/s, in real time\n");
    const std::string answer = drive.RouteBAnswer();
    server.SetAnswer([answer](const std::map<std::string, std::string>&, const vitest::HttpRequestRecord&) {
        return vitest::HttpReply::Text(200, answer);
    });
    Printer printer;
    printer.refreshEvery = 40;
    navi::CNaviEngineControl* engine = MakeEngine(printer);
    if (engine == nullptr) return 1;
    bool ended = false;
    if (Plan(*engine, printer, drive.RouteB().wps.front(), {drive.Destination()})) {
        engine->SetLocateMode(navi::NE_Locate_Mode_RouteDemo);
        // The selection hands the demo its first speed on the engine thread;
        // the change below must come after it.
        for (int i = 0; i < 100 && engine->IsBusy(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        int atMin = 0, atMax = 0;
        engine->ChangeDemoSpeed(200, atMin, atMax);
        engine->StartRouteGuide();
        ended = printer.WaitForPrompt("模拟引导结束.", 120000);
    }
    engine->Stop();
    navi::CNaviEngineIF::Release(engine);
    std::printf("route demo: %s\n", ended ? "ended" : "did not end");
    return ended ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s output-folder [drive]\n", argv[0]);
        return 2;
    }
    const bool driveOnly = argc > 2 && std::string(argv[2]) == "drive";
    _tamsu_vi::CVCMMap::GlobalInit();
    ::mapdata::SyntheticCity city;
    vitest::SimDrive drive(city);
    const std::string track = std::string(argv[1]) + "/simulated_drive_track.txt";
    if (!drive.WriteTrack(track)) {
        std::fprintf(stderr, "cannot write %s\n", track.c_str());
        return 1;
    }
    vitest::RoutePlanServer server;
    if (!server.Start() || !vitest::UseLoopbackServer(server.Server())) {
        std::fprintf(stderr, "cannot start the route-plan server\n");
        return 1;
    }
    drive.Serve(server);
    int status = Drive(drive, track);
    if (status == 0 && !driveOnly) status = RouteDemo(drive, server);
    server.Stop();
    _tamsu_vi::CVServerAddress::ResetAll();
    _tamsu_vi::CVCMMap::GlobalUnInit();
    return status;
}

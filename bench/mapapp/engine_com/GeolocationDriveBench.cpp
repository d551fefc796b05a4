// Engine time per fix on a guided drive: a host fix handed to the engine
// until its vehicle refresh is announced (geolocation thread, in-message,
// map matching, guidance, out-message), against the matcher alone on the
// same fixes; and the whole simulated city drive as fast as the engine takes
// it.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "LoopbackAddresses.h"
#include "MatchFixtures.h"
#include "RoutePlanServer.h"
#include "SimDrive.h"
#include "SyntheticCity.h"
#include "com/http/VServerAddress.h"
#include "map_match/MapMatch.h"
#include "navi_control/NaviEngineControl.h"
#include "util/NaviFunc.h"
#include "vos/VCMMap.h"

namespace {

// Built once by Drive(): a 20-step eastward route, its route-plan answer text for the loopback
// server, the parsed CRoute for the matcher, the route polyline and the fixes along it. ok holds
// ParseRoute's result, and each benchmark skips when it is false.
struct DriveRoute {
    DriveRoute() {
        // GlobalInit runs before the route is written or parsed; BM_SimulatedCityDrive also calls
        // it, so whichever runs first has it.
        _tamsu_vi::CVCMMap::GlobalInit();
        vitest::MatchRouteOptions o;
        o.steps = 20;
        o.linksPerStep = 5;
        o.pointsPerLink = 6;  // 100 m links: 10 km in all
        spec = vitest::EastRoute(o);
        answer = vitest::RouteAnswerWriter::Write(spec);
        ok = vitest::ParseRoute(spec, route);
        polyline = vitest::RoutePolyline(spec);
        vitest::FixOptions f;
        f.count = 600;  // 7.2 km at 12 m/s
        f.startMetres = 5;
        f.leftMetres = 2;
        fixes = vitest::FixesAlong(polyline, f);
    }
    vitest::RouteAnswerSpec spec;
    std::string answer;
    navi::CRoute route;
    std::vector<vitest::ShapePoint> polyline;
    std::vector<navi::_NE_GPS_Result_t> fixes;
    bool ok = false;
};

DriveRoute& Drive() {
    // Heap-allocated on the first call and never deleted, so both benchmarks share one route and
    // one set of fixes, and the object stays valid through process exit.
    static DriveRoute* drive = new DriveRoute;
    return *drive;
}

// Counts announced vehicle refreshes (map refresh, sub-kind 8).
struct Refreshes {
    std::mutex mutex;
    std::condition_variable cond;
    // count counts refreshes and routes counts type-6 out-messages, which the benchmarks wait on
    // as route results; both are read and written only under mutex.
    int count = 0;
    int routes = 0;
    // Null until it is set after Create. While it is null the callback counts nothing and wakes no
    // one, so messages posted before then reach neither counter.
    navi::CNaviEngineControl* engine = nullptr;

    // Fetches the content to read the refresh kind, releases it before taking the lock, then bumps
    // the counters and wakes every waiter. A message whose content cannot be fetched is not
    // counted, even a type-6 one. Returns 0 in every case.
    static int Callback(void* user, unsigned int id, navi::_NE_OutMessage_Type_Enum type) {
        Refreshes* self = static_cast<Refreshes*>(user);
        navi::_NE_OutMessage_t m;
        if (self->engine == nullptr || self->engine->GetMessageContent(id, m) != 1) return 0;
        const bool refresh = type == 4 && m.uContent.stMapRefresh.enKind == 8;
        navi::CNaviEngineIF::ReleaseMessageContent(m);
        std::lock_guard<std::mutex> lock(self->mutex);
        if (refresh) ++self->count;
        if (type == 6) ++self->routes;
        self->cond.notify_all();
        return 0;
    }
    // counter must be count or routes of this object, since only mutex guards them. Returns false
    // after 10 s. Example: with before at 41 and value 42, it returns as soon as the next refresh
    // is counted.
    bool WaitFor(int* counter, int value) {
        std::unique_lock<std::mutex> lock(mutex);
        return cond.wait_for(lock, std::chrono::seconds(10), [&] { return *counter >= value; });
    }
};

// Zero-filled so that every field not set here is 0; x and y of a polyline point become longitude
// and latitude.
navi::_NE_RouteNode_t Node(double lon, double lat) {
    navi::_NE_RouteNode_t n;
    std::memset(&n, 0, sizeof(n));
    n.unType = 1;
    n.stPos = {lon, lat};
    return n;
}

void BM_FixToVehicleRefresh(benchmark::State& state) {
    DriveRoute& drive = Drive();
    if (!drive.ok) return state.SkipWithError("route");
    vitest::RoutePlanServer server;
    if (!server.Start() || !vitest::UseLoopbackServer(server.Server())) return state.SkipWithError("no server");
    // Every request the server receives gets the drive's route answer, so CalcRoute plans this
    // route; the addresses set by UseLoopbackServer stay in place until ResetAll at the end.
    server.SetAnswer([&](const std::map<std::string, std::string>&, const vitest::HttpRequestRecord&) {
        return vitest::HttpReply::Text(200, drive.answer);
    });
    Refreshes r;
    navi::_NE_Config_t config;
    // Every config field not set below stays zero.
    std::memset(&config, 0, sizeof(config));
    config.enSoundMode = static_cast<navi::_NE_SoundMode_Enum>(1);
    config.nGeoLocationOption = 1;
    config.nVehicleJumpThreshold = 4000;
    config.pfnOutMessage = &Refreshes::Callback;
    config.pUserData = &r;
    auto* engine = static_cast<navi::CNaviEngineControl*>(navi::CNaviEngineIF::Create(config));
    if (engine == nullptr) return state.SkipWithError("engine");
    // Set before Start so that the callback can fetch messages once the engine runs.
    r.engine = engine;
    engine->Start();
    engine->SetStartPos(Node(drive.polyline.front().x, drive.polyline.front().y));
    _tamsu_vi::CVArray<navi::_NE_RouteNode_t> dests;
    dests.Add(Node(drive.polyline.back().x, drive.polyline.back().y));
    engine->SetDests(dests);
    engine->SetCalcMode(1);
    unsigned int id = 0;
    engine->CalcRoute(id, 0);
    // The first route result must arrive before SelectRoute(1) and StartRouteGuide.
    if (!r.WaitFor(&r.routes, 1)) state.SkipWithError("no route");
    engine->SelectRoute(1);
    engine->StartRouteGuide();
    size_t i = 0;
    for (auto _ : state) {
        // 500 registered iterations against 600 fixes, so this bound only matters for a longer
        // run, which it stops instead of reading past the fixes.
        if (i == drive.fixes.size()) break;
        navi::_NE_GPS_Pos_t fix = drive.fixes[i++].stFix;
        fix.nDRType = 2;  // a receiver's fix, as the bridge marks it
        int before = 0;
        {
            std::lock_guard<std::mutex> lock(r.mutex);
            before = r.count;
        }
        engine->TriggerGPSPosChange(fix);
        if (!r.WaitFor(&r.count, before + 1)) {
            state.SkipWithError("no refresh");
            break;
        }
    }
    engine->Stop();
    navi::CNaviEngineIF::Release(engine);
    server.Stop();
    _tamsu_vi::CVServerAddress::ResetAll();
}
// Real time, because the work runs on engine threads while this thread only waits.
BENCHMARK(BM_FixToVehicleRefresh)->Name("DriveFix/engine_fix_to_refresh")->Iterations(500)->UseRealTime();

// The peer: the same fixes fed to CMapMatch directly on this thread, with no engine, threads or
// messages. When the fixes run out, the matcher is initialised again and given the route again, so
// a longer run replays the drive from its start.
void BM_MatcherAlone(benchmark::State& state) {
    DriveRoute& drive = Drive();
    if (!drive.ok) return state.SkipWithError("route");
    navi::CMMConfig cfg;
    navi::CMapMatch match;
    match.Init(&cfg);
    match.SetRoute(&drive.route);
    size_t i = 0;
    for (auto _ : state) {
        if (i == drive.fixes.size()) {
            i = 0;
            match.Init(&cfg);
            match.SetRoute(&drive.route);
        }
        navi::_Match_Result_t out;
        benchmark::DoNotOptimize(match.FetchMatchResult(drive.fixes[i++], out));
    }
}
BENCHMARK(BM_MatcherAlone)->Name("DriveFix/matcher_alone")->Iterations(500);

// The whole simulated drive through the synthetic city (364 s of track, a
// re-route, two silent stretches) fed on the engine's clock, each second
// waited for: how much faster than real time the engine drives it.
std::atomic<unsigned int> g_driveClock{0};
// The engine's tick source during the city drive; FeedTrack moves it forward through
// feed.setClock.
unsigned int DriveClock() { return g_driveClock.load(); }

void BM_SimulatedCityDrive(benchmark::State& state) {
    _tamsu_vi::CVCMMap::GlobalInit();
    static ::mapdata::SyntheticCity* city = new ::mapdata::SyntheticCity;
    const vitest::SimDrive drive(*city);
    // Named by process id so that parallel runs do not share the file; it is removed at the end.
    const std::string track = "/tmp/vi_bench_simdrive_" + std::to_string(getpid()) + ".txt";
    if (!drive.WriteTrack(track)) return state.SkipWithError("track");
    vitest::RoutePlanServer server;
    if (!server.Start() || !vitest::UseLoopbackServer(server.Server())) return state.SkipWithError("no server");
    drive.Serve(server);
    int seconds = 0;
    for (auto _ : state) {
        // The clock is reset to the first tick and installed before Create, and it is detached
        // only after Release.
        g_driveClock.store(vitest::SimDrive::kFirstTick);
        V_SetTickCountSource(&DriveClock);
        Refreshes r;
        navi::_NE_Config_t config;
        std::memset(&config, 0, sizeof(config));
        config.enSoundMode = static_cast<navi::_NE_SoundMode_Enum>(1);
        config.nGeoLocationOption = 1;
        config.nVehicleJumpThreshold = 4000;
        config.pfnOutMessage = &Refreshes::Callback;
        config.pUserData = &r;
        auto* engine = static_cast<navi::CNaviEngineControl*>(navi::CNaviEngineIF::Create(config));
        if (engine == nullptr) return state.SkipWithError("engine");
        r.engine = engine;
        engine->m_unReRouteSpacingMs = 0;
        engine->Start();
        engine->SetLocateMode(static_cast<navi::_NE_Locate_Mode_Enum>(1));
        engine->SetStartPos(Node(drive.Start().x, drive.Start().y));
        _tamsu_vi::CVArray<navi::_NE_RouteNode_t> dests;
        // Two destinations in order: the plan's second waypoint, then the final destination.
        dests.Add(Node(drive.Plan().wps[1].x, drive.Plan().wps[1].y));
        dests.Add(Node(drive.Destination().x, drive.Destination().y));
        engine->SetDests(dests);
        engine->SetCalcMode(1);
        unsigned int id = 0;
        engine->CalcRoute(id, 0);
        if (!r.WaitFor(&r.routes, 1)) state.SkipWithError("no route");
        engine->SelectRoute(1);
        engine->StartRouteGuide();
        vitest::SimDrive::Feed feed;
        feed.setClock = [](uint32_t tick) { g_driveClock.store(tick); };
        // The re-route (the second route result) is waited for once asked.
        const size_t before = server.Requests().size();
        feed.hold = [&] {
            std::lock_guard<std::mutex> lock(r.mutex);
            return server.Requests().size() > before && r.routes < 2;
        };
        // seconds is FeedTrack's result; a value of 0 or less marks the drive as stalled.
        seconds = drive.FeedTrack(*engine, track, feed);
        engine->Stop();
        navi::CNaviEngineIF::Release(engine);
        V_SetTickCountSource(nullptr);
        if (seconds <= 0) state.SkipWithError("drive stalled");
    }
    // kIsRate divides by elapsed real time. Example: 364 drive seconds in one iteration finishing
    // in 2 s of wall time gives 182 drive seconds per wall second.
    state.counters["drive_s_per_wall_s"] =
        benchmark::Counter(seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    server.Stop();
    _tamsu_vi::CVServerAddress::ResetAll();
    std::remove(track.c_str());
}
BENCHMARK(BM_SimulatedCityDrive)
    ->Name("DriveFix/simulated_city_drive")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

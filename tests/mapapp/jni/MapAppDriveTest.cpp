// The map application's scenario, shortened: the Java application
// (videmo.app.MapApp) loads the test build of the engine, starts, finds the
// drive's destination by a place search and marks it in an extension layer,
// plans the simulated drive's route through a via point and shows it, then
// drives it with guidance (videmo.app.Drive feeding the recorded track and
// the sensor samples through JNINavi) and shuts down. This process links the
// same library, so it moves the navigation clock itself and waits for the
// engine between seconds: the drive runs much faster than real time, with
// the engine seeing the track's own times.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "CityStyle.h"
#include "EglContext.h"
#include "GeolocationTestSupport.h"
#include "JvmEnvironment.h"
#include "MapAppJava.h"
#include "SensorText.h"
#include "SimDrive.h"
#include "SyntheticCity.h"
#include "VNaviGlobalMan.h"
#include "com/util/spatial/ComplexPt.h"
#include "NaviControl.h"
#include "navi_control/NaviEngineControl.h"
#include "util/CoordTransform.h"

namespace {

using apptest::CallBool;
using apptest::CallInt;
using apptest::CallText;
using apptest::CallVoid;

constexpr int kWidth = 480;
constexpr int kHeight = 800;
// The round marker of results, route ends and the car.
constexpr int kMarker = static_cast<int>(0xFF286EE6u);
constexpr int kFrames = 20;
constexpr int kFrameBound = 600;
// Seconds of the drive whose frame is drawn and checked for the car: on
// street A, on C after the via point and on route B, each while guidance
// holds the map at level 18 (its closer views are animated).
constexpr int kCarSeconds[] = {30, 120, 300};
// A frame now and then during the drive: the checks at 120 and 300 come after
// 90 s and 150 s without one (a phone's screen left off), and their first
// frames must still show the route and the car where the car is.
constexpr int kFrameEvery = 150;

bool NearColour(int argb, int want, int tolerance) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(((argb >> shift) & 0xFF) - ((want >> shift) & 0xFF)) > tolerance) return false;
    return true;
}

// Waits until done answers true; false after ms.
bool WaitFor(const std::function<bool()>& done, int ms = 10000) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

navi::CNaviEngineControl* Engine() {
    CVNaviGlobalMan* man = GetGlobalMan();
    if (man == nullptr || man->m_pNaviControl == nullptr) return nullptr;
    return static_cast<navi::CNaviEngineControl*>(man->m_pNaviControl->GetEngine());
}

// A GCJ-02 place in map units.
std::pair<int, int> MapUnits(const vitest::ShapePoint& p) {
    double x = 0, y = 0;
    coordtrans("gcj02ll", "kq09mc", p.x, p.y, x, y);
    return {static_cast<int>(x), static_cast<int>(y)};
}

// The encoded point text of map units, as search results carry it.
std::string PointGeo(const std::pair<int, int>& p) {
    _tamsu_vi::_VPoint pt;
    pt.x = p.first * 100;
    pt.y = p.second * 100;
    _tamsu_vi::CVString text;
    _tamsu_vi::CComplexPt(pt).ComplexPtToJson(&text);
    std::string out;
    for (int i = 0; i < text.GetLength(); ++i) out.push_back(static_cast<char>(text.GetBuffer()[i]));
    return out;
}

// The pace's natives: what the host does between the drive's inputs.
struct Pace {
    static Pace* current;
    jobject app = nullptr;
    std::atomic<unsigned int> begun{0};
    std::function<void(JNIEnv*, int)> onSecond;
    bool stalled = false;

    static void JNICALL Clock(JNIEnv*, jobject, jlong tick) {
        vitest::EngineClock::Value() = static_cast<unsigned int>(tick);
        if (navi::CNaviEngineControl* e = Engine()) current->begun = e->GeoLocation().GetPassesBegun();
    }
    static void JNICALL Second(JNIEnv* env, jobject, jint second, jboolean fixed) {
        navi::CNaviEngineControl* e = Engine();
        if (e == nullptr) return;
        navi::CGeoLocationControl& geo = e->GeoLocation();
        // A silent second still wakes geolocation, as its timer would.
        if (!fixed) geo.Wake();
        const unsigned int begun = current->begun;
        bool ok = WaitFor([&] { return static_cast<int>(geo.GetPassCount() - begun) > 0; }) &&
                  WaitFor([&] { return !e->IsBusy() && !e->IsBusy(); });
        // A re-route is answered before the drive goes on.
        jclass drive = env->FindClass("videmo/app/Drive");
        jmethodID reRouting = env->GetStaticMethodID(drive, "reRouting", "()Z");
        ok = ok && WaitFor([&] { return env->CallStaticBooleanMethod(drive, reRouting) == JNI_FALSE && !e->IsBusy(); });
        env->DeleteLocalRef(drive);
        // The voice thread hands what was queued to the host object.
        jclass host = env->FindClass("com/tamsu/platform/comjni/map/navi/JNINavi");
        jfieldID held = env->GetStaticFieldID(host, "held", "I");
        for (int quiet = 0; quiet < 2;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            quiet = env->GetStaticIntField(host, held) == 0 ? quiet + 1 : 0;
        }
        env->DeleteLocalRef(host);
        if (!ok) current->stalled = true;
        if (current->onSecond) current->onSecond(env, second);
    }
};
Pace* Pace::current = nullptr;

class MapAppDriveTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(servers.Start());
        root = vitest::tempDir("mapapp_drive");
        ASSERT_TRUE(apptest::PrepareInstall(root));
        env = vitest::env();
        app = apptest::NewMapApp(env, root, "mapapp_testlib");
        ASSERT_NE(nullptr, app);
        jclass pace = env->FindClass("videmo/app/DriveHostPace");
        ASSERT_NE(nullptr, pace);
        const JNINativeMethod natives[] = {
            {const_cast<char*>("clock"), const_cast<char*>("(J)V"), reinterpret_cast<void*>(&Pace::Clock)},
            {const_cast<char*>("second"), const_cast<char*>("(IZ)V"), reinterpret_cast<void*>(&Pace::Second)},
        };
        ASSERT_EQ(0, env->RegisterNatives(pace, natives, 2));
        env->DeleteLocalRef(pace);
        Pace::current = &pace_;
        pace_.app = app;
    }
    void TearDown() override {
        if (!down && app != nullptr) CallVoid(env, app, "shutDown", "()V");
        Pace::current = nullptr;
        servers.Stop();
    }

    std::string Steps() { return CallText(env, app, "stepText", "()Ljava/lang/String;"); }
    int Settle(int frames) { return CallInt(env, app, "settle", "(II)I", frames, kFrameBound); }
    void Look(double level, double x, double y) { CallVoid(env, app, "look", "(DDDDD)V", level, 0.0, 0.0, x, y); }
    double Status(const char* key) { return apptest::StatusValue(env, app, key); }
    int Pixel(int x, int y) { return CallInt(env, app, "pixel", "(II)I", x, y); }
    // The screen point of map units, or empty when it lies off the frame.
    std::vector<int> Screen(int x, int y) {
        jclass cls = env->GetObjectClass(app);
        auto r =
            static_cast<jintArray>(env->CallObjectMethod(app, env->GetMethodID(cls, "screenPoint", "(II)[I"), x, y));
        env->DeleteLocalRef(cls);
        if (r == nullptr) return {};
        std::vector<int> p(2);
        env->GetIntArrayRegion(r, 0, 2, reinterpret_cast<jint*>(p.data()));
        env->DeleteLocalRef(r);
        if (p[0] < 8 || p[0] >= kWidth - 8 || p[1] < 8 || p[1] >= kHeight - 8) return {};
        return p;
    }
    // Marker-coloured pixels within r of a screen point.
    int MarkerNear(const std::vector<int>& p, int r) { return ColourNear(p, r, kMarker); }
    // Pixels of colour within r of p.
    int ColourNear(const std::vector<int>& p, int r, int colour) {
        int n = 0;
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx)
                if (NearColour(Pixel(p[0] + dx, p[1] + dy), colour, 24)) ++n;
        return n;
    }
    void Save(const char* name) {
        jstring path = env->NewStringUTF((vitest::testOutputDir() + "/" + name).c_str());
        CallBool(env, app, "saveFrame", "(Ljava/lang/String;)Z", path);
        env->DeleteLocalRef(path);
    }

    apptest::AppServers servers;
    std::string root;
    mapdata::SyntheticCity city;
    vitest::SimDrive drive{city};
    JNIEnv* env = nullptr;
    jobject app = nullptr;
    bool down = false;
    Pace pace_;
};

TEST_F(MapAppDriveTest, FindsPlansAndDrivesToThePlaceWithGuidance) {
    // The navigation clock is this process's from the start: it moves only
    // as the drive's inputs are stamped.
    vitest::EngineClock clock(vitest::SimDrive::kFirstTick - 1000);
    drive.Serve(servers.Routes());

    // Start-up, every step answering success.
    ASSERT_TRUE(CallVoid(env, app, "start", "()V")) << Steps();
    EXPECT_EQ(
        "loadLibrary=1, initClass=1, InitEngine=1, InitEngine again=1, nativeInit=1, nativeResize=1, Create=1, "
        "Init=1, InitNaviEngine=1",
        Steps());

    // The place at the drive's destination: the city's POI nearest to it,
    // named by the search server's answer at the destination's point.
    const std::pair<int, int> dest = MapUnits(drive.Destination());
    const mapdata::CityPoi* poi = &city.Pois().front();
    for (const mapdata::CityPoi& p : city.Pois())
        if (std::hypot(p.x - dest.first, p.y - dest.second) < std::hypot(poi->x - dest.first, poi->y - dest.second))
            poi = &p;
    const std::string name = mapdata::Utf8(poi->name);
    const std::string geo = PointGeo(dest);
    servers.Search().SetAnswer(
        "qt=s",
        vitest::SearchAnswer::Json(R"({"result":{"type":11,"total":1,"wd":")" + name +
                                       R"("},"current_city":{"code":131,"name":"city"},"content":[{"name":")" + name +
                                       R"(","uid":"p1","addr":"","geo":")" + geo + R"(","dis":0,"poiType":0}]})",
                                   vitest::SearchAnswer::kGzip));
    Look(16, dest.first, dest.second);
    Settle(kFrames);
    const std::string found =
        CallText(env, app, "searchPlaces", "(Ljava/lang/String;Ljava/lang/String;J)Ljava/lang/String;",
                 env->NewStringUTF(name.c_str()), env->NewStringUTF("131"), jlong{10000});
    ASSERT_NE(std::string::npos, found.find(name)) << found;
    // Its marker, through an extension layer whose data Java answers.
    jclass callbackCls = env->FindClass("com/tamsu/platform/comjni/map/basemap/BaseMapCallback");
    jobject callback = env->NewObject(callbackCls, env->GetMethodID(callbackCls, "<init>", "()V"));
    const int results =
        CallInt(env, app, "showPlaces", "(Lcom/tamsu/platform/comjni/map/basemap/BaseMapCallback;Ljava/lang/String;)I",
                callback, env->NewStringUTF(found.c_str()));
    ASSERT_NE(0, results);
    Settle(kFrames);
    const std::vector<int> marker = Screen(dest.first, dest.second);
    ASSERT_EQ(2u, marker.size());
    EXPECT_GT(MarkerNear(marker, 8), 20) << "the place's marker at " << marker[0] << "," << marker[1] << ": " << found;
    EXPECT_GT(env->GetIntField(callback, env->GetFieldID(callbackCls, "calls", "I")), 0);
    Save("mapapp_drive_place.png");
    jclass baseMap = env->FindClass("com/tamsu/platform/comjni/map/basemap/JNIBaseMap");
    env->CallStaticIntMethod(baseMap, env->GetStaticMethodID(baseMap, "RemoveLayer", "(II)I"),
                             CallInt(env, app, "mapHandle", "()I"), results);

    // The plan from the drive's start through its via point to the place.
    CallVoid(env, app, "drainMessages", "()V");
    jclass driveCls = env->FindClass("videmo/app/Drive");
    jobject run = env->NewObject(
        driveCls, env->GetMethodID(driveCls, "<init>", "(Ljava/lang/String;Ljava/lang/String;)V"),
        env->NewStringUTF(drive.TrackText().c_str()), env->NewStringUTF(vitest::SensorText(drive.Samples()).c_str()));
    ASSERT_NE(nullptr, run);
    const vitest::ShapePoint via = drive.Plan().wps[1];
    ASSERT_EQ(1, CallInt(env, app, "planRouteVia", "(DDDDDD)I", drive.Start().x, drive.Start().y, via.x, via.y,
                         drive.Destination().x, drive.Destination().y));
    const apptest::PlanMessages planned = apptest::AwaitPlan(env, app, 10000);
    ASSERT_TRUE(planned.shape) << "no route shape message";
    EXPECT_EQ((std::vector<std::vector<int>>{{7000, 5, 0}, {0x0FF30004, 0, 0}}), planned.refreshes);
    ASSERT_TRUE(planned.done) << "the plan is done";
    ASSERT_EQ(1u, servers.Routes().Requests().size());
    EXPECT_NE(std::string::npos, servers.Routes().Requests()[0].target.find("waypoints="));
    EXPECT_GT(CallInt(env, app, "routeDistance", "()I"), 0) << "getNaviBundle holds the route";

    // Shown whole: the route colour along the planned streets (the driven
    // path up to the junction where the drive leaves the plan), the round
    // markers at both ends.
    ASSERT_EQ(1, CallInt(env, app, "showRoute", "()I"));
    Settle(kFrames);
    // The plain line keeps the scale it was built at until the view moves.
    Look(Status("level") - 0.5, Status("centerptx"), Status("centerpty"));
    Settle(kFrames);
    const int routeColour = static_cast<int>(0xFF000000u | mapapp::LineStyleRgb(80));
    const std::vector<vitest::ShapePoint>& path = drive.Path();
    std::vector<vitest::ShapePoint> plan = {path[0], path[1], path[2], drive.Destination()};
    int along = 0, shown = 0;
    for (size_t i = 1; i < plan.size(); ++i) {
        for (double t : {0.25, 0.5, 0.75}) {
            const std::pair<int, int> m = MapUnits(
                {plan[i - 1].x + (plan[i].x - plan[i - 1].x) * t, plan[i - 1].y + (plan[i].y - plan[i - 1].y) * t});
            const std::vector<int> p = Screen(m.first, m.second);
            if (p.empty()) continue;
            ++shown;
            if (NearColour(Pixel(p[0], p[1]), routeColour, 24)) ++along;
        }
    }
    ASSERT_GE(shown, 6);
    EXPECT_GE(along * 4, shown * 3) << along << " of " << shown;
    for (const vitest::ShapePoint& end : {drive.Start(), drive.Destination()}) {
        const std::pair<int, int> m = MapUnits(end);
        const std::vector<int> p = Screen(m.first, m.second);
        ASSERT_EQ(2u, p.size());
        EXPECT_GT(MarkerNear(p, 3), 10) << p[0] << "," << p[1];
    }
    Save("mapapp_drive_route.png");

    // The drive: guidance starts, the track and the samples go in second by
    // second; on a few seconds a frame shows the car where it was matched.
    ASSERT_EQ(1, CallInt(env, run, "startGuidance", "(Lvidemo/app/MapApp;)I", app));
    std::vector<std::string> carMisses;
    int carChecks = 0;
    pace_.onSecond = [&](JNIEnv*, int second) {
        // The screen keeps being drawn, if sparsely: a frame every few
        // seconds of the drive.
        if (second % kFrameEvery == 0) CallVoid(env, app, "frame", "()V");
        if (std::find(std::begin(kCarSeconds), std::end(kCarSeconds), second) == std::end(kCarSeconds)) return;
        _tamsu_vi::_VPoint car{0, 0};
        GetGlobalMan()->m_pNaviControl->GetCarPoint(car);
        ++carChecks;
        // The navigation layers fetch their new data on the map's load
        // thread: a few frames may pass before the car is drawn anew.
        bool shown = false;
        for (int round = 0; round < 30 && !shown; ++round) {
            Settle(3);
            const std::vector<int> p = Screen(car.x, car.y);
            // The car, and the route line that starts at it.
            shown = p.size() == 2 && MarkerNear(p, 6) >= 10 && ColourNear(p, 20, routeColour) >= 20;
        }
        if (!shown)
            carMisses.push_back(std::to_string(second) + ": car at " + std::to_string(car.x) + "," +
                                std::to_string(car.y));
        Save(("mapapp_drive_car_" + std::to_string(second) + ".png").c_str());
    };
    jclass paceCls = env->FindClass("videmo/app/DriveHostPace");
    jobject pace = env->NewObject(paceCls, env->GetMethodID(paceCls, "<init>", "()V"));
    const int fed = CallInt(env, run, "run", "(Lvidemo/app/MapApp;Lvidemo/app/Drive$Pace;)I", app, pace);
    EXPECT_FALSE(pace_.stalled) << "the engine stalled";
    EXPECT_EQ(drive.Seconds(), fed);
    // The arrival's message is posted after the last prompt, on the engine's
    // thread: collect until it is in (a loaded machine can be late).
    const std::string arrivedMessage = "message " + std::to_string(0x0FF30003) + " 0 1";
    std::string events = CallText(env, run, "events", "()Ljava/util/List;");
    for (int i = 0; i < 50 && events.find(arrivedMessage) == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        CallVoid(env, run, "collect", "(Lvidemo/app/MapApp;I)V", app, fed);
        events = CallText(env, run, "events", "()Ljava/util/List;");
    }

    // The prompts handed to the voice queue, from the plan to the arrival,
    // in order and nothing else (never the lost-GPS prompt).
    std::vector<std::string> expected;
    for (const std::u16string& p : drive.Prompts()) expected.push_back(mapdata::Utf8(p));
    std::vector<std::string> spoken;
    const std::string text = CallText(env, run, "promptText", "()Ljava/lang/String;");
    for (size_t at = 0; at <= text.size();) {
        const size_t nl = std::min(text.find('\n', at), text.size());
        if (nl > at) spoken.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    EXPECT_EQ(expected, spoken);
    // The re-route at the junction asked route B.
    const std::vector<vitest::HttpRequestRecord> requests = servers.Routes().Requests();
    ASSERT_EQ(2u, requests.size());
    EXPECT_NE(std::string::npos, requests[1].target.find("yawdist="));
    EXPECT_EQ(3, carChecks);
    // Arrival ends guidance: the arrived state's message follows the last
    // prompt.
    const size_t arrived = events.find(mapdata::Utf8(drive.Prompts().back()));
    ASSERT_NE(std::string::npos, arrived) << events;
    EXPECT_NE(std::string::npos, events.find(arrivedMessage, arrived)) << events;
    EXPECT_TRUE(carMisses.empty()) << ::testing::PrintToString(carMisses);

    // Shut-down in the reverse order.
    down = true;
    ASSERT_TRUE(CallVoid(env, app, "shutDown", "()V"));
    EXPECT_EQ(
        "loadLibrary=1, initClass=1, InitEngine=1, InitEngine again=1, nativeInit=1, nativeResize=1, Create=1, "
        "Init=1, InitNaviEngine=1, AddNaviLayers=1, UnInitNaviEngine=1, Release=0, nativeDone=1, UnInitEngine=1",
        Steps());
    EXPECT_EQ(std::vector<std::string>(), servers.Unrouted());
}

}  // namespace

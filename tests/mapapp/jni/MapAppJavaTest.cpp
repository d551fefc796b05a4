// The map application run as the user holds it: the Java application
// (videmo.app.MapApp) loads the deliverable libmapapp, starts the engine,
// the map and navigation, draws the synthetic city from the loopback map
// data server on its own GL thread, takes touch input and shuts down. This
// process only starts the servers, leaves the installed folders and
// registers the host's GL natives; it calls no engine code.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <string>
#include <vector>

#include "CityStyle.h"
#include "EglContext.h"
#include "JvmEnvironment.h"
#include "MapAppJava.h"
#include "SyntheticCity.h"

namespace {

using apptest::CallBool;
using apptest::CallInt;
using apptest::CallText;
using apptest::CallVoid;

constexpr int kWidth = 480;
constexpr int kHeight = 800;
constexpr double kCentreX = mapdata::SyntheticCity::kLeft + mapdata::SyntheticCity::kSize / 2.0;
constexpr double kCentreY = mapdata::SyntheticCity::kBottom + mapdata::SyntheticCity::kSize / 2.0;
// The styles' colours (0xAARRGGBB) the checks look for.
constexpr int kMainFill = static_cast<int>(0xFFFFD870u);
constexpr int kMainBorder = static_cast<int>(0xFFC89840u);
constexpr int kRoadText = static_cast<int>(0xFF404040u);
// The round marker of results and route ends.
constexpr int kMarker = static_cast<int>(0xFF286EE6u);
// Frames a view is drawn at least (the map's load thread looks at a new
// view every 100 ms), and the bound for the map to draw all it has.
constexpr int kFirstFrames = 30;
constexpr int kFrameBound = 600;

bool NearColour(int argb, int want, int tolerance) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int a = (argb >> shift) & 0xFF;
        const int b = (want >> shift) & 0xFF;
        if (std::abs(a - b) > tolerance) return false;
    }
    return true;
}

class MapAppJavaTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        servers_ = apptest::ProcessServers();
        ASSERT_NE(nullptr, servers_);
        root_ = vitest::tempDir("mapapp_java_app");
        ASSERT_TRUE(apptest::PrepareInstall(root_));
    }
    static void TearDownTestSuite() { servers_ = nullptr; }
    void SetUp() override {
        env = vitest::env();
        app = apptest::NewMapApp(env, root_);
        ASSERT_NE(nullptr, app);
    }
    void TearDown() override {
        if (!down && app != nullptr) CallVoid(env, app, "shutDown", "()V");
    }

    bool ShutDown() {
        down = true;
        return CallVoid(env, app, "shutDown", "()V");
    }
    // The main street points of the city that the frame shows, away from
    // the screen's edges: midpoints of the streets' segments.
    std::vector<std::pair<int, int>> StreetPointsOnScreen() {
        std::vector<std::pair<int, int>> out;
        for (const mapdata::CityStreet& street : city.Streets()) {
            if (street.roadClass != mapdata::SyntheticCity::kMainStreet) continue;
            for (size_t i = 1; i < street.mapLine.size(); ++i) {
                const int x = (street.mapLine[i - 1].first + street.mapLine[i].first) / 2;
                const int y = (street.mapLine[i - 1].second + street.mapLine[i].second) / 2;
                const std::vector<int> p = ScreenPoint(x, y);
                if (p.size() == 2 && p[0] > 20 && p[0] < kWidth - 20 && p[1] > 20 && p[1] < kHeight - 20)
                    out.emplace_back(p[0], p[1]);
            }
        }
        return out;
    }
    std::vector<int> ScreenPoint(int x, int y) {
        jclass cls = env->GetObjectClass(app);
        jintArray r =
            static_cast<jintArray>(env->CallObjectMethod(app, env->GetMethodID(cls, "screenPoint", "(II)[I"), x, y));
        env->DeleteLocalRef(cls);
        if (r == nullptr) return {};
        std::vector<int> out(2);
        env->GetIntArrayRegion(r, 0, 2, reinterpret_cast<jint*>(out.data()));
        env->DeleteLocalRef(r);
        return out;
    }
    int Pixel(int x, int y) { return CallInt(env, app, "pixel", "(II)I", x, y); }
    int CountNear(int argb, int tolerance) { return CallInt(env, app, "countNear", "(II)I", argb, tolerance); }
    int Settle() { return CallInt(env, app, "settle", "(II)I", kFirstFrames, kFrameBound); }
    void Look(double level, double overlook, double rotation, double x, double y) {
        CallVoid(env, app, "look", "(DDDDD)V", level, overlook, rotation, x, y);
    }
    double Status(const char* key) { return apptest::StatusValue(env, app, key); }

    // The screen point of a GCJ-02 place inside the frame, or empty.
    std::vector<int> PlaceOnScreen(const vitest::ShapePoint& place) {
        jclass cls = env->GetObjectClass(app);
        auto p = static_cast<jintArray>(
            env->CallObjectMethod(app, env->GetMethodID(cls, "screenPointOfPlace", "(DD)[I"), place.x, place.y));
        env->DeleteLocalRef(cls);
        if (p == nullptr) return {};
        std::vector<int> xy(2);
        env->GetIntArrayRegion(p, 0, 2, reinterpret_cast<jint*>(xy.data()));
        env->DeleteLocalRef(p);
        if (xy[0] < 4 || xy[0] >= kWidth - 4 || xy[1] < 4 || xy[1] >= kHeight - 4) return {};
        return xy;
    }

    static apptest::AppServers* servers_;
    static std::string root_;
    mapdata::SyntheticCity city;
    JNIEnv* env = nullptr;
    jobject app = nullptr;
    bool down = false;
};

apptest::AppServers* MapAppJavaTest::servers_ = nullptr;
std::string MapAppJavaTest::root_;

TEST_F(MapAppJavaTest, StartsDrawsTheCityTakesTouchAndShutsDownInReverse) {
    // Start-up: every step answers success, in the application's order.
    ASSERT_TRUE(CallVoid(env, app, "start", "()V")) << CallText(env, app, "stepText", "()Ljava/lang/String;");
    EXPECT_EQ(
        "loadLibrary=1, initClass=1, InitEngine=1, InitEngine again=1, nativeInit=1, nativeResize=1, Create=1, "
        "Init=1, InitNaviEngine=1",
        CallText(env, app, "stepText", "()Ljava/lang/String;"));
    EXPECT_NE(0, CallInt(env, app, "mapHandle", "()I"));
    ASSERT_TRUE(servers_->LongLink().WaitFrames(
        [](const std::vector<vitest::longlink::Frame>& f) { return !f.empty(); }, 10000))
        << "the long link connects to its server";
    EXPECT_EQ(1, servers_->LongLink().Frames().front().type) << "it logs in first";

    // The first frame at level 15 over the city centre, once the map asked
    // for a redraw.
    Look(15, 0, 0, kCentreX, kCentreY);
    ASSERT_EQ(3u, apptest::AwaitMessage(env, app, 39, -1, 10000).size()) << "message 39";
    const int frames = Settle();
    EXPECT_LT(frames, kFrameBound) << "the map said it drew all it has";
    EXPECT_GT(servers_->Data().RequestsFor("vUnit") + servers_->Data().RequestsFor("vBak"), 0);
    const std::vector<std::pair<int, int>> streets = StreetPointsOnScreen();
    ASSERT_GE(streets.size(), 4u);
    int onStreet = 0;
    for (const auto& p : streets) {
        const int c = Pixel(p.first, p.second);
        if (NearColour(c, kMainFill, 24) || NearColour(c, kMainBorder, 24)) ++onStreet;
    }
    // A label may lie over a street point; the streets are where they belong.
    EXPECT_GE(onStreet * 4, static_cast<int>(streets.size()) * 3) << onStreet << " of " << streets.size();
    EXPECT_GT(CountNear(kRoadText, 40), 50) << "street names are drawn";
    const std::string png = vitest::testOutputDir() + "/mapapp_java_app_level15.png";
    EXPECT_TRUE(CallBool(env, app, "saveFrame", "(Ljava/lang/String;)Z", env->NewStringUTF(png.c_str())));
    struct stat st {};
    EXPECT_EQ(0, stat(png.c_str(), &st));
    EXPECT_GT(st.st_size, 1000);

    // A pinch to 17, then a pan by touch: the map moves by the screen
    // offset, at 2 map units a pixel on level 17.
    EXPECT_EQ(0, CallInt(env, app, "gesture", "(II)I", 2, 20000));
    EXPECT_FLOAT_EQ(17.0f, static_cast<float>(Status("level")));
    Settle();
    const double x0 = Status("centerptx");
    const double y0 = Status("centerpty");
    CallVoid(env, app, "drag", "(IIIII)V", 240, 400, 340, 350, 5);
    Settle();
    EXPECT_NEAR(x0 - 200, Status("centerptx"), 2.0) << "the map follows the finger to the right";
    EXPECT_NEAR(y0 - 100, Status("centerpty"), 2.0) << "and up (screen y grows downwards)";

    // Turned and tilted at 18: the buildings stand, their walls show.
    Look(18, 0, 0, kCentreX, kCentreY);
    Settle();
    const int wallsFlat = CountNear(static_cast<int>(0xFF908880u), 12);
    Look(18, -45, 30, kCentreX, kCentreY);
    Settle();
    const int wallsTilted = CountNear(static_cast<int>(0xFF908880u), 12);
    EXPECT_GT(wallsTilted, wallsFlat + 500) << "flat " << wallsFlat << ", tilted " << wallsTilted;
    CallBool(env, app, "saveFrame", "(Ljava/lang/String;)Z",
             env->NewStringUTF((vitest::testOutputDir() + "/mapapp_java_app_tilted.png").c_str()));

    // Shut-down in the reverse order; the map leaves no GL name behind,
    // and its handle resolves to nothing once released.
    const int handle = CallInt(env, app, "mapHandle", "()I");
    ASSERT_TRUE(ShutDown());
    jclass baseMap = env->FindClass("com/tamsu/platform/comjni/map/basemap/JNIBaseMap");
    EXPECT_EQ(nullptr, env->CallStaticObjectMethod(
                           baseMap, env->GetStaticMethodID(baseMap, "GetMapStatus", "(I)Landroid/os/Bundle;"), handle));
    EXPECT_EQ(
        "loadLibrary=1, initClass=1, InitEngine=1, InitEngine again=1, nativeInit=1, nativeResize=1, Create=1, "
        "Init=1, InitNaviEngine=1, UnInitNaviEngine=1, Release=0, nativeDone=1, UnInitEngine=1",
        CallText(env, app, "stepText", "()Ljava/lang/String;"));
    // The released map leaves none of its textures and buffers in its
    // context (counted on the GL thread after the last release), the
    // class-wide shared road textures included.
    EXPECT_EQ(0, CallInt(env, app, "liveGlNames", "()I")) << "GL names left in the map's context";
    // Every request reached this process's server and found its route,
    // the version checks of start-up included.
    EXPECT_EQ(std::vector<std::string>(), servers_->Unrouted());
    EXPECT_GT(servers_->Data().RequestsFor("ver"), 0) << "the data engine asked for the versions";
    std::printf("threads alive after shut-down: %s\n", apptest::LiveThreads(env).c_str());
}

}  // namespace

namespace {

TEST_F(MapAppJavaTest, BadInputThroughTheNativesGetsFailureValuesAndTheAppKeepsRunning) {
    ASSERT_TRUE(CallVoid(env, app, "start", "()V")) << CallText(env, app, "stepText", "()Ljava/lang/String;");
    jclass door = env->FindClass("vitest/AppFrontDoor");
    ASSERT_NE(nullptr, door);
    jclass appCls = env->GetObjectClass(app);
    jobject navi =
        env->CallObjectMethod(app, env->GetMethodID(appCls, "navi", "()Lcom/tamsu/platform/comjni/map/navi/JNINavi;"));
    auto answers = static_cast<jobjectArray>(env->CallStaticObjectMethod(
        door,
        env->GetStaticMethodID(door, "probe", "(ILcom/tamsu/platform/comjni/map/navi/JNINavi;)[[Ljava/lang/String;"),
        CallInt(env, app, "mapHandle", "()I"), navi));
    ASSERT_FALSE(vitest::checkAndClearException(env));
    ASSERT_NE(nullptr, answers);
    // Each native's failure value: false, 0, null, nothing written.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"GetMapStatus(0)", "null"},
        {"Init(0)", "false"},
        {"ScrPtToGeoPoint(0)", "null"},
        {"MapProc(0)", "0"},
        {"AddLayer(0)", "0"},
        {"TransGeoStr2Pt(empty) keys", "0"},
        {"TransGeoStr2ComplexPt(empty)", "false"},
        {"TransGeoStr2ComplexPt(null)", "false"},
        {"OneSearch(empty)", "false"},
        {"OneSearch(null)", "false"},
        {"OneSearch(0)", "false"},
        {"OneSearch(released)", "false"},
        {"GetSearchResult(released)", "null"},
        {"Favorite Add(null, null)", "false"},
        {"Favorite Add(key, not JSON)", "false"},
        {"Favorite GetValue(null)", "null"},
        {"Favorite Add(released)", "false"},
        {"SetNaviStartPoint(null)", "0"},
        {"SetNaviEndPoint(empty)", "0"},
        {"getNaviBundle(unknown)", "null"},
        {"GetMapStatus(map) after", "true"},
    };
    const std::vector<std::pair<std::string, std::string>> seen = apptest::ProbeAnswers(env, answers);
    EXPECT_EQ(expected, seen);
    // The application keeps running: the next frames draw the city.
    Look(15, 0, 0, kCentreX, kCentreY);
    EXPECT_LT(Settle(), kFrameBound);
    EXPECT_GT(CountNear(kMainFill, 24), 1000);
    ASSERT_TRUE(ShutDown());
}

}  // namespace

namespace {

TEST_F(MapAppJavaTest, FindsACityPlaceAndKeepsAFavouriteAcrossARestart) {
    const mapdata::CityPoi& poi = city.Pois().front();
    const std::string name = mapdata::Utf8(poi.name);
    const std::string places = R"({"result":{"type":11,"total":1,"wd":")" + name +
                               R"("},"current_city":{"code":131,"name":"city"},"content":[{"name":")" + name +
                               R"(","uid":"p1","addr":"","geo":"1|)" + std::to_string(poi.x) + "," +
                               std::to_string(poi.y) + R"(","dis":0,"poiType":0}]})";
    servers_->Search().SetAnswer("qt=s", vitest::SearchAnswer::Json(places, vitest::SearchAnswer::kGzip));

    ASSERT_TRUE(CallVoid(env, app, "start", "()V")) << CallText(env, app, "stepText", "()Ljava/lang/String;");
    Look(15, 0, 0, kCentreX, kCentreY);
    Settle();
    const std::string json =
        CallText(env, app, "searchPlaces", "(Ljava/lang/String;Ljava/lang/String;J)Ljava/lang/String;",
                 env->NewStringUTF(name.c_str()), env->NewStringUTF("131"), jlong{10000});
    EXPECT_NE(std::string::npos, json.find(name)) << json;
    EXPECT_NE(std::string::npos, json.find(std::to_string(poi.x))) << json;

    const std::string place = R"({"name":")" + name + R"(","x":)" + std::to_string(poi.x) + "}";
    ASSERT_TRUE(CallBool(env, app, "addFavorite", "(Ljava/lang/String;Ljava/lang/String;)Z", env->NewStringUTF("home"),
                         env->NewStringUTF(place.c_str())));
    ASSERT_TRUE(ShutDown());

    // A new start over the same data folder still has it.
    jobject again = apptest::NewMapApp(env, root_);
    ASSERT_NE(nullptr, again);
    ASSERT_TRUE(CallVoid(env, again, "start", "()V"));
    const std::string kept =
        CallText(env, again, "favorite", "(Ljava/lang/String;)Ljava/lang/String;", env->NewStringUTF("home"));
    EXPECT_NE(std::string::npos, kept.find(name)) << kept;
    EXPECT_TRUE(CallVoid(env, again, "shutDown", "()V"));
}

}  // namespace

namespace {

// A car plan through the city, asked through JNINavi: the route-plan server
// on the shared loopback server answers with the city route.
TEST_F(MapAppJavaTest, PlansTheCityRouteAndDrawsItAlongItsStreets) {
    const vitest::CityRoute& route = servers_->Route();
    ASSERT_TRUE(CallVoid(env, app, "start", "()V")) << CallText(env, app, "stepText", "()Ljava/lang/String;");
    Look(15, 0, 0, kCentreX, kCentreY);
    Settle();
    CallVoid(env, app, "drainMessages", "()V");
    const size_t asked = servers_->Routes().Requests().size();

    ASSERT_EQ(1, CallInt(env, app, "planRoute", "(DDDD)I", route.Start().x, route.Start().y, route.Destination().x,
                         route.Destination().y));
    // The navigation layer's refresh, then the route shape's, and the plan
    // done; the last may come before the shape's.
    const apptest::PlanMessages plan = apptest::AwaitPlan(env, app, 10000);
    ASSERT_TRUE(plan.shape) << "no route shape message";
    EXPECT_EQ((std::vector<std::vector<int>>{{7000, 5, 0}, {0x0FF30004, 0, 0}}), plan.refreshes);
    ASSERT_TRUE(plan.done) << "the plan is done";
    EXPECT_EQ(asked + 1, servers_->Routes().Requests().size()) << "one plan asked of the server";
    EXPECT_GT(CallInt(env, app, "routeDistance", "()I"), 0) << "getNaviBundle holds the route";

    // Shown whole: the route's colour lies along its streets.
    ASSERT_EQ(1, CallInt(env, app, "showRoute", "()I"));
    Settle();
    const int routeColour = static_cast<int>(0xFF000000u | mapapp::LineStyleRgb(80));
    int along = 0, shown = 0;
    const std::vector<vitest::ShapePoint> points = route.Points();
    for (size_t i = 1; i < points.size(); ++i) {
        const std::vector<int> p =
            PlaceOnScreen({(points[i - 1].x + points[i].x) / 2, (points[i - 1].y + points[i].y) / 2});
        if (p.size() != 2) continue;
        ++shown;
        if (NearColour(Pixel(p[0], p[1]), routeColour, 24)) ++along;
    }
    // The round markers at both ends.
    for (const vitest::ShapePoint& end : {route.Start(), route.Destination()}) {
        const std::vector<int> p = PlaceOnScreen(end);
        ASSERT_EQ(2u, p.size());
        EXPECT_TRUE(NearColour(Pixel(p[0], p[1]), kMarker, 24)) << p[0] << "," << p[1] << ": " << Pixel(p[0], p[1]);
    }
    CallBool(env, app, "saveFrame", "(Ljava/lang/String;)Z",
             env->NewStringUTF((vitest::testOutputDir() + "/mapapp_java_app_route.png").c_str()));
    ASSERT_GE(shown, 2);
    EXPECT_GE(along * 4, shown * 3) << along << " of " << shown;
    EXPECT_GT(CountNear(routeColour, 24), 200);
    ASSERT_TRUE(ShutDown());
}

}  // namespace

namespace {

// The map's view outlives a shut-down: the next start first lists its
// tiles for the last view's closer level, with the coarser tiles at hand
// built as its fallbacks, before the application moves the view out. Its
// main streets must still be drawn at full width, and each shut-down
// leaves its context empty.
TEST_F(MapAppJavaTest, AStartAfterACloserViewDrawsItsMainStreetsAtFullWidth) {
    ASSERT_TRUE(CallVoid(env, app, "start", "()V")) << CallText(env, app, "stepText", "()Ljava/lang/String;");
    // The level-15 tiles are at hand; the view closes in to 18.
    Look(15, 0, 0, kCentreX, kCentreY);
    Settle();
    Look(18, 0, 0, kCentreX, kCentreY);
    Settle();
    ASSERT_TRUE(ShutDown());
    EXPECT_EQ(0, CallInt(env, app, "liveGlNames", "()I"));

    app = apptest::NewMapApp(env, root_);
    ASSERT_NE(nullptr, app);
    down = false;
    ASSERT_TRUE(CallVoid(env, app, "start", "()V")) << CallText(env, app, "stepText", "()Ljava/lang/String;");
    Look(15, 0, 0, kCentreX, kCentreY);
    Settle();
    // Fill or border four pixels to each side of the street's middle,
    // across and along: a band some ten pixels wide, not a hairline.
    const std::vector<std::pair<int, int>> streets = StreetPointsOnScreen();
    ASSERT_GE(streets.size(), 4u);
    int filled = 0;
    for (const auto& p : streets) {
        bool all = true;
        for (const auto& d :
             {std::make_pair(-4, 0), std::make_pair(4, 0), std::make_pair(0, -4), std::make_pair(0, 4)}) {
            const int c = Pixel(p.first + d.first, p.second + d.second);
            all = all && (NearColour(c, kMainFill, 24) || NearColour(c, kMainBorder, 24));
        }
        if (all) ++filled;
    }
    CallBool(env, app, "saveFrame", "(Ljava/lang/String;)Z",
             env->NewStringUTF((vitest::testOutputDir() + "/mapapp_java_app_restart.png").c_str()));
    EXPECT_GE(filled * 4, static_cast<int>(streets.size()) * 3) << filled << " of " << streets.size();
    ASSERT_TRUE(ShutDown());
    EXPECT_EQ(0, CallInt(env, app, "liveGlNames", "()I"));
}

}  // namespace

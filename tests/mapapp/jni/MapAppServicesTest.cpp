// The map application's small services and its servers misbehaving, run as
// the user holds the application: the Java application (videmo.app.MapApp
// with its Services) records usage and asks for the remote configuration,
// and what reaches the shared loopback server is read back; then the
// servers answer garbage, cut answers short or find no route, and the
// application must see a failure, keep running and succeed at the next good
// request. This process only starts the servers and leaves the installed
// folders; it calls no engine code.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "JniClassCalls.h"
#include "JvmEnvironment.h"
#include "MapAppJava.h"
#include "RelayedUrl.h"
#include "SyntheticCity.h"

namespace {

using apptest::CallBool;
using apptest::CallInt;
using apptest::CallText;
using apptest::CallVoid;
using vitest::SpoiledAnswers;

constexpr double kCentreX = mapdata::SyntheticCity::kLeft + mapdata::SyntheticCity::kSize / 2.0;
constexpr double kCentreY = mapdata::SyntheticCity::kBottom + mapdata::SyntheticCity::kSize / 2.0;
constexpr int kMainFill = static_cast<int>(0xFFFFD870u);
constexpr int kWaitMs = 10000;
constexpr int kRoutePlanned = 0x0FF30004;

bool IsTile(const vitest::HttpRequestRecord& r) {
    const std::string qt = vitest::MapDataServer::Param(r.target, "qt");
    return r.target.rfind("/idmap/", 0) != 0 && (qt == "vUnit" || qt == "vBak" || qt == "vLab");
}
bool IsPlaceSearch(const vitest::HttpRequestRecord& r) {
    const std::string inner = vitest::MapDataServer::Relayed(r.target);
    return vitest::SearchServer::RouteOf(inner.empty() ? r.target : inner) == "qt=s";
}
bool IsRoutePlan(const vitest::HttpRequestRecord& r) { return r.target.rfind("/direction", 0) == 0; }
bool IsCloudControl(const vitest::HttpRequestRecord& r) { return vitest::CloudControlServer::Handles(r); }
bool IsBatchUpload(const vitest::HttpRequestRecord& r) { return r.method == "POST" && r.target == "/up"; }

// Where text holds needle, or npos.
size_t At(const std::string& text, const std::string& needle) { return text.find(needle); }

class MapAppServicesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root_ = vitest::tempDir("mapapp_java_services");
        ASSERT_TRUE(apptest::PrepareInstall(root_));
    }
    void SetUp() override {
        // Batches an earlier test left on the device would be sent first.
        std::error_code ignored;
        std::filesystem::remove_all(root_ + "/data/udc", ignored);
        servers = apptest::ProcessServers();
        ASSERT_NE(nullptr, servers);
        env = vitest::env();
        app = apptest::NewMapApp(env, root_);
        ASSERT_NE(nullptr, app);
        ASSERT_TRUE(CallVoid(env, app, "start", "()V")) << CallText(env, app, "stepText", "()Ljava/lang/String;");
    }
    void TearDown() override {
        servers->Spoiled().Clear();
        if (app != nullptr) EXPECT_TRUE(CallVoid(env, app, "shutDown", "()V"));
    }

    jobject Services() {
        jclass cls = env->GetObjectClass(app);
        jobject s = env->CallObjectMethod(app, env->GetMethodID(cls, "services", "()Lvidemo/app/Services;"));
        env->DeleteLocalRef(cls);
        return s;
    }
    jstring Text(const std::string& s) { return env->NewStringUTF(s.c_str()); }
    void Look(double x, double y) { CallVoid(env, app, "look", "(DDDDD)V", 15.0, 0.0, 0.0, x, y); }
    // Drops the map's tiles kept on disk, as the user's "clear the cache"
    // does.
    bool CleanMapCache() {
        jclass map = env->FindClass("com/tamsu/platform/comjni/map/basemap/JNIBaseMap");
        const jboolean ok = env->CallStaticBooleanMethod(map, env->GetStaticMethodID(map, "CleanCache", "(II)Z"),
                                                         CallInt(env, app, "mapHandle", "()I"), 1);
        env->DeleteLocalRef(map);
        return ok == JNI_TRUE;
    }
    // Draws frames, 10 ms apart, until the main streets show or bound frames
    // were drawn; the main street pixels of the last frame.
    int FramesUntilStreets(int bound) {
        int pixels = 0;
        for (int i = 1; i <= bound && pixels <= 1000; ++i) {
            CallVoid(env, app, "frame", "()V");
            if (i % 5 == 0) pixels = MainStreetPixels();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return pixels;
    }
    int MainStreetPixels() { return CallInt(env, app, "countNear", "(II)I", kMainFill, 24); }
    // The last (id, wParam, lParam) the application read, or empty.
    std::vector<int> LastMessage(int id) {
        const std::string t = CallText(env, app, "transcript", "()Ljava/util/List;");
        const size_t at = t.rfind("message " + std::to_string(id) + " ");
        int m = 0, w = 0, l = 0;
        if (at == std::string::npos || std::sscanf(t.c_str() + at, "message %d %d %d", &m, &w, &l) != 3) return {};
        return {m, w, l};
    }
    std::string Search(const std::string& keyword) {
        CallVoid(env, app, "drainMessages", "()V");
        return CallText(env, app, "searchPlaces", "(Ljava/lang/String;Ljava/lang/String;J)Ljava/lang/String;",
                        Text(keyword), Text("131"), jlong{kWaitMs});
    }
    // Plans from the city route's start to end; the plan's result message
    // (0x0FF30004, result code, re-plan flag), or empty.
    std::vector<int> Plan(const vitest::ShapePoint& end) {
        CallVoid(env, app, "drainMessages", "()V");
        const vitest::ShapePoint start = servers->Route().Start();
        if (CallInt(env, app, "planRoute", "(DDDD)I", start.x, start.y, end.x, end.y) != 1) return {};
        return apptest::AwaitMessage(env, app, kRoutePlanned, -1, kWaitMs);
    }

    static std::string root_;
    apptest::AppServers* servers = nullptr;
    JNIEnv* env = nullptr;
    jobject app = nullptr;
};

std::string MapAppServicesTest::root_;

TEST_F(MapAppServicesTest, UsageAndTheRemoteConfigurationReachTheirServersAsTheAppSentThem) {
    jobject services = Services();
    ASSERT_NE(nullptr, services);
    const size_t before = servers->UsageLog().Batches().size();  // earlier tests' batches

    // Cloud control: the configuration asked with the device's details
    // comes back to the application whole.
    servers->CloudControl().SetConfiguration(
        R"({"result":{"err_no":0},"content":[{"type":"map","content":{"tilecache":64}}]})");
    const std::string config =
        bridgetest::Compact(CallText(env, services, "cloudConfiguration", "(J)Ljava/lang/String;", jlong{kWaitMs}));
    EXPECT_NE(std::string::npos, At(config, "\"tilecache\":64")) << config;
    EXPECT_NE(std::string::npos, At(config, "\"type\":\"map\"")) << config;
    const std::vector<std::string> asked = servers->CloudControl().Targets();
    ASSERT_FALSE(asked.empty());
    std::map<std::string, std::string> keys = vitest::RoutePlanServer::Keys(asked.back());
    EXPECT_EQ("/ccf/c", asked.back().substr(0, asked.back().find('?')));
    EXPECT_EQ("ccf", keys["qt"]);
    EXPECT_EQ("2", keys["version"]);
    EXPECT_EQ("vi-app-0001", vitest::PercentDecode(keys["deviceid"])) << "the device the engine was started with";
    EXPECT_EQ("vi", keys["channel"]);

    // The usage log: an action sent at once goes over the long link with the
    // device's head; ordinary ones fill a batch, which is posted once the
    // next record would outgrow it.
    ASSERT_TRUE(CallBool(env, services, "startUsageLog", "(J)Z", jlong{1024}));
    CallVoid(env, services, "recordNow", "(Ljava/lang/String;Ljava/lang/String;)V", Text("launch"),
             Text(R"({"from":"icon"})"));
    ASSERT_TRUE(servers->UsageLog().WaitFor([](size_t, size_t records) { return records >= 1; }, kWaitMs));
    const std::string launch = bridgetest::Compact(servers->UsageLog().Records().front());
    for (const char* part : {"\"act\":\"launch\"", "\"from\":\"icon\"", "\"ch\":\"vi\"", "\"im\":\"vi-app-0001\""})
        EXPECT_NE(std::string::npos, At(launch, part)) << part << " in " << launch;

    // Records the log cannot take are dropped, not stored: no action, and
    // details that are not JSON.
    CallVoid(env, services, "record", "(Ljava/lang/String;Ljava/lang/String;)V", nullptr, Text(R"({"n":0})"));
    CallVoid(env, services, "record", "(Ljava/lang/String;Ljava/lang/String;)V", Text("bad_details"), Text("{not"));
    const std::string pad(120, 'x');
    constexpr int kRecords = 8;
    for (int n = 1; n <= kRecords; ++n) {
        CallVoid(env, services, "record", "(Ljava/lang/String;Ljava/lang/String;)V", Text("poi_click"),
                 Text("{\"n\":" + std::to_string(n) + ",\"pad\":\"" + pad + "\"}"));
    }
    ASSERT_TRUE(servers->UsageLog().WaitFor([&](size_t batches, size_t) { return batches > before; }, kWaitMs))
        << "a full batch is posted";
    vitest::UsageLogBatch batch = servers->UsageLog().Batches()[before];
    batch.json = bridgetest::Compact(batch.json);
    std::vector<std::pair<std::string, std::string>> fields;
    for (const vitest::FormPart& f : batch.fields) fields.emplace_back(f.name, f.data);
    EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{
                  {"pd", "map"}, {"os", "android"}, {"ver", "1"}, {"im", "vi-app-0001"}}),
              fields);
    EXPECT_EQ("application/octet-stream", batch.fileType);
    ASSERT_TRUE(batch.inflated) << "the batch file is a zlib stream";
    EXPECT_NE(std::string::npos, At(batch.json, "\"ch\":\"vi\"")) << batch.json;
    EXPECT_EQ(std::string::npos, At(batch.json, "\"launch\"")) << "the timely record is not batched";
    EXPECT_EQ(std::string::npos, At(batch.json, "\"n\":0,")) << "a record without an action";
    EXPECT_EQ(std::string::npos, At(batch.json, "bad_details")) << "a record whose details are not JSON";
    // The batch holds the first records, in order, each with its action and
    // time; the record that did not fit starts the next batch.
    size_t last = 0;
    int held = 0;
    for (int n = 1; n <= kRecords; ++n) {
        const size_t at = At(batch.json, "\"n\":" + std::to_string(n) + ",");
        if (at == std::string::npos) break;
        EXPECT_GT(at, last) << "record " << n << " in order";
        last = at;
        held = n;
    }
    EXPECT_GE(held, 1) << batch.json;
    EXPECT_LT(held, kRecords) << batch.json;
    EXPECT_EQ(std::string::npos, At(batch.json, "\"n\":" + std::to_string(held + 1) + ","));
    const size_t acts = [&] {
        size_t count = 0;
        for (size_t at = At(batch.json, "\"act\":\"poi_click\""); at != std::string::npos;
             at = batch.json.find("\"act\":\"poi_click\"", at + 1))
            ++count;
        return count;
    }();
    EXPECT_EQ(static_cast<size_t>(held), acts);
    EXPECT_NE(std::string::npos, At(batch.json, "\"tm\":")) << batch.json;
    CallVoid(env, services, "stopUsageLog", "()V");
    EXPECT_EQ(std::vector<std::string>(), servers->Unrouted());
}

// Handles of 0 and released ones, no head and a head the log refuses: each
// native answers its failure value, and the services work afterwards.
TEST_F(MapAppServicesTest, BadInputToTheServicesNativesGetsFailureValues) {
    jclass door = env->FindClass("videmo/app/ServicesFrontDoor");
    ASSERT_NE(nullptr, door);
    auto answers = static_cast<jobjectArray>(env->CallStaticObjectMethod(
        door, env->GetStaticMethodID(door, "probe", "(Ljava/lang/String;)[[Ljava/lang/String;"),
        Text(root_ + "/probe-udc/")));
    ASSERT_FALSE(vitest::checkAndClearException(env));
    ASSERT_NE(nullptr, answers);
    const std::vector<std::pair<std::string, std::string>> seen = apptest::ProbeAnswers(env, answers);
    EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{
                  {"CreateUDC(0)", "false"},
                  {"SetTimeVal(0)", "false"},
                  {"CreateUDC(null head)", "false"},
                  {"CreateUDC(no channel)", "false"},
                  {"SetTimeVal(released)", "false"},
                  {"startup(0)", "false"},
                  {"getCloudControlData(0)", "null"},
                  {"startup(released)", "false"},
                  {"getCloudControlData(released)", "null"},
              }),
              seen);

    jobject services = Services();
    EXPECT_NE("", CallText(env, services, "cloudConfiguration", "(J)Ljava/lang/String;", jlong{kWaitMs}));
    EXPECT_TRUE(CallBool(env, services, "startUsageLog", "(J)Z", jlong{1024}));
    CallVoid(env, services, "stopUsageLog", "()V");
}

// Search, route plans and cloud control whose answers come as garbage or
// cut short: each request answers its failure, and the same request
// answered well next succeeds (nothing of the bad answer was kept).
TEST_F(MapAppServicesTest, GarbageAndCutAnswersAreFailuresAndTheNextGoodRequestSucceeds) {
    const mapdata::SyntheticCity city;
    const mapdata::CityPoi& poi = city.Pois().front();
    const std::string name = mapdata::Utf8(poi.name);
    servers->Search().SetAnswer(
        "qt=s", vitest::SearchAnswer::Json(R"({"result":{"type":11,"total":1,"wd":")" + name +
                                           R"("},"content":[{"name":")" + name + R"(","uid":"p1","geo":"1|)" +
                                           std::to_string(poi.x) + "," + std::to_string(poi.y) + R"("}]})"));
    // The search's failure code, the plan's result code and cloud
    // control's failure: an answer that does not parse, and a request that
    // failed.
    struct Case {
        const char* name;
        SpoiledAnswers::Kind kind;
        int searchCode;
        int planCode;
        int cloudCode;
    };
    const Case cases[] = {{"garbage", SpoiledAnswers::kGarbage, 3, 0x10000000, 1},
                          {"cut short", SpoiledAnswers::kCutShort, 2, 0x30000000, 2}};
    jobject services = Services();
    Look(kCentreX, kCentreY);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string keyword = name + " " + c.name;
        const size_t before = servers->Spoiled().Spoiled().size();
        servers->Spoiled().Spoil(IsPlaceSearch, c.kind);
        EXPECT_EQ("", Search(keyword));
        const std::vector<int> failed = LastMessage(2000);
        EXPECT_EQ((std::vector<int>{2000, 0, c.searchCode}), failed) << "the search answers its failure";
        EXPECT_GT(servers->Spoiled().Spoiled().size(), before) << "the search was asked";
        servers->Spoiled().Clear();
        EXPECT_NE(std::string::npos, At(Search(keyword), name)) << "the same search answered well";

        const size_t spoiled = servers->Spoiled().Spoiled().size();
        servers->Spoiled().Spoil(IsRoutePlan, c.kind);
        const std::vector<int> bad = Plan(servers->Route().Destination());
        EXPECT_GT(servers->Spoiled().Spoiled().size(), spoiled) << "the plan was asked";
        EXPECT_EQ((std::vector<int>{kRoutePlanned, c.planCode, 0}), bad);
        servers->Spoiled().Clear();
        EXPECT_EQ((std::vector<int>{kRoutePlanned, 0, 0}), Plan(servers->Route().Destination()));
        EXPECT_GT(CallInt(env, app, "routeDistance", "()I"), 0);

        servers->Spoiled().Spoil(IsCloudControl, c.kind);
        EXPECT_EQ("", CallText(env, services, "cloudConfiguration", "(J)Ljava/lang/String;", jlong{kWaitMs}));
        EXPECT_EQ((std::vector<int>{522, c.cloudCode, 0}), LastMessage(522)) << "cloud control reports its failure";
        servers->Spoiled().Clear();
        servers->CloudControl().SetConfiguration(
            R"({"result":{"err_no":0},"content":[{"type":"round","content":{"after":)" + std::to_string(c.cloudCode) +
            "}}]}");
        EXPECT_NE(std::string::npos, At(bridgetest::Compact(CallText(env, services, "cloudConfiguration",
                                                                     "(J)Ljava/lang/String;", jlong{kWaitMs})),
                                        "\"after\":" + std::to_string(c.cloudCode)))
            << "the next fetch brings the new configuration";
    }
}

// A batch whose upload was cut short stays on the device and is sent again,
// the same, when the log opens next.
TEST_F(MapAppServicesTest, ABatchWhoseUploadWasCutShortIsSentAgainAtTheNextStart) {
    jobject services = Services();
    servers->Spoiled().Spoil(IsBatchUpload, SpoiledAnswers::kCutShort);
    const size_t before = servers->UsageLog().Batches().size();
    ASSERT_TRUE(CallBool(env, services, "startUsageLog", "(J)Z", jlong{1024}));
    for (int n = 1; n <= 8; ++n) {
        CallVoid(env, services, "record", "(Ljava/lang/String;Ljava/lang/String;)V", Text("route_view"),
                 Text("{\"n\":" + std::to_string(n) + ",\"pad\":\"" + std::string(120, 'y') + "\"}"));
    }
    ASSERT_TRUE(servers->UsageLog().WaitFor([&](size_t batches, size_t) { return batches > before; }, kWaitMs));
    const std::string sent = servers->UsageLog().Batches()[before].json;
    EXPECT_EQ("/up", servers->Spoiled().Spoiled().back()) << "its answer was cut";
    CallVoid(env, services, "stopUsageLog", "()V");

    servers->Spoiled().Clear();
    ASSERT_TRUE(CallBool(env, services, "startUsageLog", "(J)Z", jlong{1024}));
    ASSERT_TRUE(servers->UsageLog().WaitFor([&](size_t batches, size_t) { return batches > before + 1; }, kWaitMs))
        << "sent again";
    EXPECT_EQ(sent, servers->UsageLog().Batches()[before + 1].json);
    CallVoid(env, services, "stopUsageLog", "()V");
}

// A point no road reaches: the plan server answers its error code, which
// the application reads as the plan's result; a reachable plan follows.
TEST_F(MapAppServicesTest, ARouteToAnUnreachablePointAnswersTheServersFailure) {
    const vitest::ShapePoint sea{servers->Route().Destination().x + 1.5, servers->Route().Destination().y - 1.5};
    const size_t asked = servers->Routes().Requests().size();
    servers->Routes().Queue(vitest::HttpReply::Text(200, R"({"result":{"error":4,"type":20}})"));
    EXPECT_EQ((std::vector<int>{kRoutePlanned, 4, 0}), Plan(sea));
    ASSERT_EQ(asked + 1, servers->Routes().Requests().size()) << "the plan was asked of the server";
    EXPECT_EQ(0, CallInt(env, app, "routeDistance", "()I")) << "no route: its summary holds zeros";
    EXPECT_EQ((std::vector<int>{kRoutePlanned, 0, 0}), Plan(servers->Route().Destination()));
    EXPECT_GT(CallInt(env, app, "routeDistance", "()I"), 0);
}

// Map tiles answered as garbage or cut short draw nothing and break
// nothing; answered well again, the streets are drawn.
TEST_F(MapAppServicesTest, BadTileAnswersDrawNothingAndGoodOnesDrawTheCityAgain) {
    struct Case {
        const char* name;
        SpoiledAnswers::Kind kind;
        double dx;
    };
    const Case cases[] = {{"garbage", SpoiledAnswers::kGarbage, -1200}, {"cut short", SpoiledAnswers::kCutShort, 1200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t spoiled = servers->Spoiled().Spoiled().size();
        // A fresh start over an emptied cache asks for the tiles again.
        ASSERT_TRUE(CleanMapCache());
        ASSERT_TRUE(CallVoid(env, app, "shutDown", "()V"));
        app = apptest::NewMapApp(env, root_);
        ASSERT_NE(nullptr, app);
        ASSERT_TRUE(CallVoid(env, app, "start", "()V"));
        servers->Spoiled().Spoil(IsTile, c.kind);
        Look(kCentreX + c.dx, kCentreY);
        // Frames until the tiles were answered badly, and a few more for the
        // map to take the answers in.
        for (int i = 0; i < 600 && servers->Spoiled().Spoiled().size() == spoiled; ++i) {
            CallVoid(env, app, "frame", "()V");
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_GT(servers->Spoiled().Spoiled().size(), spoiled) << "tiles were asked";
        CallInt(env, app, "settle", "(II)I", 20, 40);
        EXPECT_LT(MainStreetPixels(), 100) << "no street from a bad tile";
        EXPECT_FLOAT_EQ(15.0f, static_cast<float>(apptest::StatusValue(env, app, "level"))) << "the map still answers";
        servers->Spoiled().Clear();
        Look(kCentreX + c.dx, kCentreY + 100);
        EXPECT_GT(FramesUntilStreets(600), 1000) << "the streets once the tiles come well";
    }
}

}  // namespace

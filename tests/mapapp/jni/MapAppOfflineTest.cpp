// The map application's offline city: the Java application adds the
// synthetic city's record through the map's natives, the package comes
// from the loopback map data server in ranges and is taken in; then the
// network goes silent, the caches are emptied and a new start of the map
// draws the city from the package alone, street for street as it drew it
// online.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "EglContext.h"
#include "JvmEnvironment.h"
#include "MapAppJava.h"
#include "SyntheticCity.h"

namespace {

using apptest::CallBool;
using apptest::CallInt;
using apptest::CallText;
using apptest::CallVoid;
using City = mapdata::SyntheticCity;

constexpr int kWidth = 480;
constexpr int kHeight = 800;
constexpr double kCentreX = City::kLeft + City::kSize / 2.0;
constexpr double kCentreY = City::kBottom + City::kSize / 2.0;
constexpr int kMinFrames = 30;
constexpr int kFrameBound = 600;

bool WriteText(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

// JSON text without its white space (no string of a record holds any).
std::string Compact(const std::string& json) {
    std::string out;
    for (char c : json)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') out += c;
    return out;
}

// One running application and what the test reads of it.
class App {
public:
    App(JNIEnv* env, const std::string& root) : env_(env), app_(apptest::NewMapApp(env, root)) {}
    ~App() {
        if (app_ != nullptr && !down_) ShutDown();
    }
    bool Made() const { return app_ != nullptr; }
    bool Start() { return CallVoid(env_, app_, "start", "()V"); }
    bool ShutDown() {
        down_ = true;
        return CallVoid(env_, app_, "shutDown", "()V");
    }
    jobject Object() const { return app_; }

    // Level 15 over the city centre, drawn until the map has all it wants.
    int DrawCentre() {
        CallVoid(env_, app_, "look", "(DDDDD)V", 15.0, 0.0, 0.0, kCentreX, kCentreY);
        return CallInt(env_, app_, "settle", "(II)I", kMinFrames, kFrameBound);
    }
    // The screen points of the midpoints of the main streets' segments,
    // away from the screen's edges.
    std::vector<std::pair<int, int>> MainStreetPoints(const City& city) {
        std::vector<std::pair<int, int>> out;
        jclass cls = env_->GetObjectClass(app_);
        jmethodID screenPoint = env_->GetMethodID(cls, "screenPoint", "(II)[I");
        env_->DeleteLocalRef(cls);
        for (const mapdata::CityStreet& street : city.Streets()) {
            if (street.roadClass != City::kMainStreet) continue;
            for (size_t i = 1; i < street.mapLine.size(); ++i) {
                const int x = (street.mapLine[i - 1].first + street.mapLine[i].first) / 2;
                const int y = (street.mapLine[i - 1].second + street.mapLine[i].second) / 2;
                auto p = static_cast<jintArray>(env_->CallObjectMethod(app_, screenPoint, x, y));
                if (p == nullptr) continue;
                jint xy[2];
                env_->GetIntArrayRegion(p, 0, 2, xy);
                env_->DeleteLocalRef(p);
                if (xy[0] > 20 && xy[0] < kWidth - 20 && xy[1] > 20 && xy[1] < kHeight - 20)
                    out.emplace_back(xy[0], xy[1]);
            }
        }
        return out;
    }
    std::vector<int> Pixels(const std::vector<std::pair<int, int>>& points) {
        std::vector<int> out;
        for (const auto& p : points) out.push_back(CallInt(env_, app_, "pixel", "(II)I", p.first, p.second));
        return out;
    }
    void Save(const char* name) {
        jstring path = env_->NewStringUTF((vitest::testOutputDir() + "/" + name).c_str());
        CallBool(env_, app_, "saveFrame", "(Ljava/lang/String;)Z", path);
        env_->DeleteLocalRef(path);
    }

private:
    JNIEnv* env_;
    jobject app_;
    bool down_ = false;
};

// Puts the servers back to answering when the test ends, however it ends.
struct Silence {
    apptest::AppServers& servers;
    ~Silence() { servers.SetSilent(false); }
};

// videmo.app.Offline over a running application.
jobject NewOffline(JNIEnv* env, jobject app) {
    jclass cls = env->FindClass("videmo/app/Offline");
    if (cls == nullptr) return nullptr;
    jobject offline = env->NewObject(cls, env->GetMethodID(cls, "<init>", "(Lvidemo/app/MapApp;)V"), app);
    env->DeleteLocalRef(cls);
    return offline;
}

TEST(MapAppOfflineTest, TheDownloadedCityPackageDrawsTheCityWithTheServersSilent) {
    apptest::AppServers* servers = apptest::ProcessServers();
    ASSERT_NE(nullptr, servers);
    const Silence restore{*servers};
    JNIEnv* env = vitest::env();
    const City city;
    // The installation ships the city list the offline records are made
    // from.
    const std::string root = vitest::tempDir("mapapp_java_offline");
    ASSERT_TRUE(apptest::PrepareInstall(root));
    ASSERT_TRUE(WriteText(root + "/data/cfg/DVDirectory.cfg", City::DirectoryFile(1)));

    std::vector<std::pair<int, int>> streets;
    std::vector<int> online;
    {
        App app(env, root);
        ASSERT_TRUE(app.Made());
        ASSERT_TRUE(app.Start()) << CallText(env, app.Object(), "stepText", "()Ljava/lang/String;");
        EXPECT_LT(app.DrawCentre(), kFrameBound);
        streets = app.MainStreetPoints(city);
        ASSERT_GE(streets.size(), 4u);
        online = app.Pixels(streets);

        jobject offline = NewOffline(env, app.Object());
        ASSERT_NE(nullptr, offline);
        const int asked = servers->Data().RequestsFor("city");
        const std::string record =
            CallText(env, offline, "download", "(IJ)Ljava/lang/String;", City::kCityId, jlong{20000});
        EXPECT_NE(std::string::npos, Compact(record).find("\"status\":4,")) << record;
        EXPECT_NE(std::string::npos, Compact(record).find("\"ratio\":100,")) << record;
        EXPECT_GT(servers->Data().RequestsFor("city"), asked + 1) << "the package came in ranges";
        const std::string progress = CallText(env, offline, "progress", "()Ljava/util/List;");
        EXPECT_EQ("100]", progress.substr(progress.size() < 4 ? 0 : progress.size() - 4)) << progress;

        servers->SetSilent(true);
        EXPECT_TRUE(CallBool(env, offline, "cleanCaches", "()Z"));
        env->DeleteLocalRef(offline);
        ASSERT_TRUE(app.ShutDown());
    }

    // A new start with nothing but the package: no request succeeds.
    App again(env, root);
    ASSERT_TRUE(again.Made());
    ASSERT_TRUE(again.Start());
    jobject offline = NewOffline(env, again.Object());
    ASSERT_NE(nullptr, offline);
    const std::string kept = CallText(env, offline, "record", "(I)Ljava/lang/String;", City::kCityId);
    EXPECT_NE(std::string::npos, Compact(kept).find("\"status\":4,")) << "the record stays: " << kept;
    env->DeleteLocalRef(offline);
    again.DrawCentre();
    again.Save("mapapp_java_offline_level15.png");
    ASSERT_EQ(streets, again.MainStreetPoints(city)) << "the same view";
    const std::vector<int> offlinePixels = again.Pixels(streets);
    int same = 0;
    for (size_t i = 0; i < streets.size(); ++i) same += offlinePixels[i] == online[i] ? 1 : 0;
    EXPECT_EQ(static_cast<int>(streets.size()), same) << "street pixels drawn from the package";
    EXPECT_TRUE(again.ShutDown());
    std::printf("requests met silent: %d\n", servers->Silenced());
}

}  // namespace

// The Java map application (videmo.app.MapApp) seen from a host process:
// the loopback servers it talks to, the folders the installer would leave
// (styles, data version), and thin calls into the application's Java
// methods. The host calls no engine code: everything the engine does is
// asked of it by the application through the natives.
#ifndef VI_TESTS_MAPAPP_JNI_MAPAPPJAVA_H
#define VI_TESTS_MAPAPP_JNI_MAPAPPJAVA_H

#include <jni.h>

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "CityRoute.h"
#include "CloudControlServer.h"
#include "LongLinkServer.h"
#include "LoopbackServer.h"
#include "MapDataServer.h"
#include "RoutePlanServer.h"
#include "SearchServer.h"
#include "SpoiledAnswers.h"
#include "UsageLogServer.h"

namespace apptest {

// The servers of one run: map data, search and route planning (every plan
// answered with the city route) on a shared HTTP server, the long link on
// its own; the process's server addresses point at them.
class AppServers {
public:
    AppServers() = default;
    AppServers(const AppServers&) = delete;
    AppServers& operator=(const AppServers&) = delete;

    // Starts both and sets VI_SERVER_ADDRESS and VI_LONGLINK_ADDRESS; must
    // run before the application loads the library. False when one cannot
    // listen.
    bool Start();
    void Stop();

    vitest::MapDataServer& Data() { return data_; }
    vitest::SearchServer& Search() { return search_; }
    vitest::LongLinkServer& LongLink() { return longLink_; }
    vitest::RoutePlanServer& Routes() { return routes_; }
    const vitest::CityRoute& Route() const { return route_; }
    // The usage log's uploads (also its long-link messages, the long link
    // logging in) and cloud control's configuration, on the shared server.
    vitest::UsageLogServer& UsageLog() { return usageLog_; }
    vitest::CloudControlServer& CloudControl() { return cloud_; }
    // Good answers of the shared server spoiled on purpose.
    vitest::SpoiledAnswers& Spoiled() { return spoiled_; }
    const mapdata::SyntheticCity& City() const { return city_; }
    // Requests the shared HTTP server answered with 404: no route, or a
    // route that knows nothing of the request.
    std::vector<std::string> Unrouted() const;
    // While silent, the HTTP server closes every connection unanswered (as
    // a phone without network sees it): no request succeeds. Requests it
    // met so are counted.
    void SetSilent(bool on) { silent_ = on; }
    int Silenced() const { return silenced_; }

private:
    vitest::LoopbackHttpServer http_;
    vitest::MapDataServer data_;
    vitest::SearchServer search_;
    mapdata::SyntheticCity city_;
    vitest::CityRoute route_{city_};
    vitest::RoutePlanServer routes_;
    vitest::LongLinkServer longLink_;
    vitest::UsageLogServer usageLog_;
    vitest::CloudControlServer cloud_;
    vitest::SpoiledAnswers spoiled_;
    mutable std::mutex mutex_;
    std::vector<std::string> unrouted_;
    std::atomic<bool> silent_{false};
    std::atomic<int> silenced_{0};
};

// The servers of this process, started at the first call and kept to its
// end: the engine reads its server addresses once a process, so every test
// of one binary talks to the same servers. Null when they could not start.
AppServers* ProcessServers();

// Makes <root>/style (the city's styles) and <root>/data/cfg with the data
// version the servers' tiles carry; false when a file cannot be written.
bool PrepareInstall(const std::string& root);

// A videmo.app.MapApp over root's folders (see PrepareInstall), its host
// natives registered; null when the classes cannot be found. library, when
// set, names the library the application loads instead of the deliverable.
jobject NewMapApp(JNIEnv* env, const std::string& root, const char* library = nullptr);

// Calls of the application's methods; a Java exception is described and
// cleared, and leaves the answer 0, null or false.
bool CallVoid(JNIEnv* env, jobject app, const char* name, const char* sig, ...);
int CallInt(JNIEnv* env, jobject app, const char* name, const char* sig, ...);
bool CallBool(JNIEnv* env, jobject app, const char* name, const char* sig, ...);
// The text of an object answer (String.valueOf); "" for null.
std::string CallText(JNIEnv* env, jobject app, const char* name, const char* sig, ...);
// awaitMessage(id, wParam, timeoutMs): the message, or empty.
std::vector<int> AwaitMessage(JNIEnv* env, jobject app, int id, int wParam, int timeoutMs);
// messagesUntil(id, wParam, timeoutMs): the messages read up to and
// including that one, or empty when it did not come.
std::vector<std::vector<int>> MessagesUntil(JNIEnv* env, jobject app, int id, int wParam, int timeoutMs);
// The messages of a route plan: read up to the route shape's (0x0FF30004,
// 0); the refreshes (7000 and the shape's) in order, whether the shape's
// came, and whether the plan's done message (0x0FF30021, 2) came, before it
// or within timeoutMs after.
struct PlanMessages {
    std::vector<std::vector<int>> refreshes;
    bool shape = false;
    bool done = false;
};
PlanMessages AwaitPlan(JNIEnv* env, jobject app, int timeoutMs);
// MapApp.liveThreads as text: "[name, name (daemon), ...]".
std::string LiveThreads(JNIEnv* env);
// The {name, answer} rows of a front-door probe's String[][] answer, in
// order; empty for null.
std::vector<std::pair<std::string, std::string>> ProbeAnswers(JNIEnv* env, jobjectArray answers);
// A double of the map status bundle.
double StatusValue(JNIEnv* env, jobject app, const char* key);

}  // namespace apptest

#endif  // VI_TESTS_MAPAPP_JNI_MAPAPPJAVA_H

// The process of a Java-driven map scene: one loopback server carries the
// map data servers' stand-in (the synthetic city's tiles), the route-plan
// server (answering every plan with the city route) and the search servers'
// stand-in; the engine's server addresses point at it before the VM starts.
// The search stand-in answers what the scene sets (404 until then). The
// natives of videmo.MapAppSceneHost (SceneHost.h) are registered, then
// the scene class's static main(String[]) runs with the arguments after the
// class name; the scene loads libmapapp itself and drives it through Java.
// Arguments: scene class (e.g. videmo.MapAppBridgeScene), output folder,
// then anything the scene reads. Exit status 0 when the scene returned
// without an exception.
#include <jni.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "CityRoute.h"
#include "JvmEnvironment.h"
#include "LoopbackServer.h"
#include "MapDataServer.h"
#include "RoutePlanServer.h"
#include "SceneHost.h"
#include "SearchServer.h"
#include "SyntheticCity.h"

namespace {

// "videmo.MapAppBridgeScene" as JNI names it.
std::string JniName(std::string name) {
    for (char& c : name)
        if (c == '.') c = '/';
    return name;
}

int RunScene(JNIEnv* env, const std::string& sceneClass, int argc, char** argv) {
    jclass scene = env->FindClass(JniName(sceneClass).c_str());
    jmethodID main = scene != nullptr ? env->GetStaticMethodID(scene, "main", "([Ljava/lang/String;)V") : nullptr;
    if (main == nullptr) {
        env->ExceptionDescribe();
        std::fprintf(stderr, "no static main(String[]) in %s\n", sceneClass.c_str());
        return 1;
    }
    jclass stringClass = env->FindClass("java/lang/String");
    jobjectArray args = env->NewObjectArray(argc, stringClass, nullptr);
    if (args == nullptr) return 1;
    for (int i = 0; i < argc; ++i) env->SetObjectArrayElement(args, i, env->NewStringUTF(argv[i]));
    env->CallStaticVoidMethod(scene, main, args);
    if (env->ExceptionCheck()) {
        env->ExceptionDescribe();
        env->ExceptionClear();
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s scene-class output-folder [scene arguments]\n", argv[0]);
        return 2;
    }
    ::mapdata::SyntheticCity city;
    const vitest::CityRoute route(city);
    const std::string routeAnswer = route.Answer();

    vitest::RoutePlanServer routes;
    routes.SetAnswer([&routeAnswer](const std::map<std::string, std::string>&, const vitest::HttpRequestRecord&) {
        return vitest::HttpReply::Text(200, routeAnswer);
    });
    vitest::MapDataServer data;
    vitest::SearchServer search;
    vitest::LoopbackHttpServer shared;
    const bool started = shared.Start([&](const vitest::HttpRequestRecord& request) {
        vitest::HttpReply reply;
        if (routes.Handle(request, reply)) return reply;
        if (vitest::MapDataServer::Handles(request)) return data.Answer(request);
        if (search.Handles(request)) return search.Answer(request);
        return data.Answer(request);  // a 404, recorded
    });
    if (!started) {
        std::fprintf(stderr, "cannot start the loopback server\n");
        return 1;
    }
    // Read by the engine at its first use of the address table, in the VM;
    // the long link goes to a closed port.
    setenv("VI_SERVER_ADDRESS", shared.Url("").c_str(), 1);
    setenv("VI_LONGLINK_ADDRESS", "127.0.0.1:1", 1);
    if (!vitest::startVm()) return 1;

    mapapp::SceneHostFacts facts;
    facts.city = &city;
    facts.search = &search;
    facts.routeStart[0] = route.Start().x;
    facts.routeStart[1] = route.Start().y;
    facts.routeDestination[0] = route.Destination().x;
    facts.routeDestination[1] = route.Destination().y;
    JNIEnv* env = vitest::env();
    if (!mapapp::RegisterSceneHostNatives(env, &facts)) return 1;
    const int status = RunScene(env, argv[1], argc - 2, argv + 2);
    mapapp::DestroySceneSurface();
    std::printf("requests answered: map tiles %d, route plans %zu, searches %zu\n", data.RequestsFor("vUnit"),
                routes.Requests().size(), search.RequestCount());
    shared.Stop();
    return status;
}

// The process of a Java-driven map scene, the map application's included:
// the application's loopback servers (apptest::AppServers: map data, search
// and route planning on one HTTP server, the long link on its own) start,
// the engine's server addresses point at them before the VM starts, the
// natives of videmo.app.AppHost (the GL surface) and of
// videmo.MapAppSceneHost (SceneHost.h) are registered, then the scene
// class's static main(String[]) runs with the arguments after the class
// name; the scene loads libmapapp itself and drives it through Java.
// Arguments: scene class (e.g. videmo.MapAppBridgeScene), output folder,
// then anything the scene reads. Exit status 0 when the scene returned
// without an exception.
#include <jni.h>

#include <cstdio>
#include <string>

#include "AppHostNatives.h"
#include "JvmEnvironment.h"
#include "MapAppJava.h"
#include "SceneHost.h"
#include "SimDrive.h"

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
    apptest::AppServers servers;
    if (!servers.Start()) {
        std::fprintf(stderr, "cannot start the loopback servers\n");
        return 1;
    }
    if (!vitest::startVm()) return 1;

    const vitest::SimDrive drive(servers.City());
    mapapp::SceneHostFacts facts;
    facts.city = &servers.City();
    facts.drive = &drive;
    facts.routes = &servers.Routes();
    facts.data = &servers.Data();
    facts.search = &servers.Search();
    facts.servers = &servers;
    facts.routeStart[0] = servers.Route().Start().x;
    facts.routeStart[1] = servers.Route().Start().y;
    facts.routeDestination[0] = servers.Route().Destination().x;
    facts.routeDestination[1] = servers.Route().Destination().y;
    JNIEnv* env = vitest::env();
    if (!vitest::registerAppHostNatives(env) || !mapapp::RegisterSceneHostNatives(env, &facts)) return 1;
    const int status = RunScene(env, argv[1], argc - 2, argv + 2);
    servers.SetSilent(false);
    std::printf("requests answered: map tiles %d, route plans %zu, searches %zu\n", servers.Data().RequestsFor("vUnit"),
                servers.Routes().Requests().size(), servers.Search().RequestCount());
    for (const std::string& target : servers.Unrouted()) std::printf("no route for %s\n", target.c_str());
    if (servers.Silenced() > 0) std::printf("requests met while silent: %d\n", servers.Silenced());
    servers.Stop();
    return status;
}

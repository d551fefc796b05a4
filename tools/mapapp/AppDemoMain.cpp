// The map application scene's process: starts the loopback servers (map
// data on a shared HTTP server, the long link), points the engine's server
// addresses at them, leaves the installed folders (the city's styles and
// data version) under the output folder, starts a VM with the host's GL
// natives and runs videmo.app.MapAppScene, which loads libmapapp as the
// application does. Argument: the output folder. Exit status 0 when the
// scene ran to its end.
#include <jni.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "AppHostNatives.h"
#include "JvmEnvironment.h"
#include "MapAppJava.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s output-folder\n", argv[0]);
        return 2;
    }
    const std::string out = argv[1];
    const std::string install = out + "/install";
    apptest::AppServers servers;
    if (!servers.Start()) {
        std::fprintf(stderr, "cannot start the servers\n");
        return 1;
    }
    mkdir(out.c_str(), 0755);
    if (!apptest::PrepareInstall(install)) {
        std::fprintf(stderr, "cannot write the installed folders under %s\n", install.c_str());
        return 1;
    }
    if (!vitest::startVm()) return 1;
    JNIEnv* env = vitest::env();
    if (!vitest::registerAppHostNatives(env)) return 1;
    jclass scene = env->FindClass("videmo/app/MapAppScene");
    jmethodID run = scene ? env->GetStaticMethodID(scene, "run", "(Ljava/lang/String;Ljava/lang/String;)V") : nullptr;
    if (run == nullptr) {
        env->ExceptionDescribe();
        return 1;
    }
    env->CallStaticVoidMethod(scene, run, env->NewStringUTF(install.c_str()), env->NewStringUTF(out.c_str()));
    if (env->ExceptionCheck()) {
        env->ExceptionDescribe();
        return 1;
    }
    for (const std::string& target : servers.Unrouted()) std::printf("no route for %s\n", target.c_str());
    servers.Stop();
    return 0;
}

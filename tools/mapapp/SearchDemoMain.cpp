// The search scene's process: starts the search servers' stand-in with a
// place list, suggestions and a car route, points every server address of
// the engine at it, starts a VM and runs videmo.MapAppSearchScene, which
// loads libmapapp and searches through JNISearch. Argument: the output
// folder. Exit status 0 when the scene ran to its end.
#include <jni.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "JvmEnvironment.h"
#include "SearchServer.h"

namespace {

const char kPlaces[] =
    R"({"result":{"type":11,"total":2,"wd":"tower"},"current_city":{"code":131,"name":"北京"},"content":[)"
    R"({"name":"电视塔","uid":"a1","addr":"西三环中路","geo":"1|12958175,4825923","dis":120,"poiType":0},)"
    R"({"name":"Tower Hotel","uid":"a2","addr":"Main Street 1","geo":"1|12958300,4826000","dis":340,"poiType":0}]})";
const char kSuggestions[] = R"({"q":"塔","p":0,"t":0,"s":["北京$海淀区$西三环中路$电视塔$131$","北京$$$塔院$131$"]})";
const char kCarRoute[] =
    R"({"result":{"type":20,"total":1,"sy":0},"content":{"routes":[{"legs":[{"distance":5200,"duration":900,)"
    R"("steps":[{"distance":5200,"duration":900,"instructions":"along the ring road","path":"1,2;3,4"}]}]}]}})";

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s output-folder\n", argv[0]);
        return 2;
    }
    vitest::SearchServer server;
    if (!server.Start()) {
        std::fprintf(stderr, "cannot start the search server\n");
        return 1;
    }
    server.SetAnswer("qt=s", vitest::SearchAnswer::Json(kPlaces, vitest::SearchAnswer::kGzip));
    server.SetAnswer("/su", vitest::SearchAnswer::Json(kSuggestions));
    server.SetAnswer("qt=car", vitest::SearchAnswer::Json(kCarRoute, vitest::SearchAnswer::kChunked));
    // Read by the engine at its first use of the address table, in the VM.
    setenv("VI_SERVER_ADDRESS", server.Base().c_str(), 1);
    setenv("VI_LONGLINK_ADDRESS", "127.0.0.1:1", 1);
    if (!vitest::startVm()) return 1;
    JNIEnv* env = vitest::env();
    jclass scene = env->FindClass("videmo/MapAppSearchScene");
    jmethodID run = scene ? env->GetStaticMethodID(scene, "run", "(Ljava/lang/String;)V") : nullptr;
    if (run == nullptr) {
        env->ExceptionDescribe();
        return 1;
    }
    jstring out = env->NewStringUTF(argv[1]);
    env->CallStaticVoidMethod(scene, run, out);
    if (env->ExceptionCheck()) {
        env->ExceptionDescribe();
        return 1;
    }
    std::printf("requests the search server answered: %zu\n", server.RequestCount());
    server.Stop();
    return 0;
}

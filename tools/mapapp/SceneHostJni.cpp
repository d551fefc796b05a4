// The natives of videmo.MapAppSceneHost (see SceneHost.h).
#include "SceneHost.h"

#include <errno.h>
#include <sys/stat.h>

#include <string>

#include "MapAppJava.h"
#include "SearchServer.h"
#include "SyntheticCity.h"

namespace mapapp {

namespace {

const SceneHostFacts* g_facts = nullptr;

// The Java text as UTF-8, or "" for null.
std::string Utf8(JNIEnv* env, jstring text) {
    if (text == nullptr) return std::string();
    const char* chars = env->GetStringUTFChars(text, nullptr);
    if (chars == nullptr) return std::string();
    std::string out(chars);
    env->ReleaseStringUTFChars(text, chars);
    return out;
}

// A Java string of UTF-8 text; the modified UTF-8 of JNI differs from it
// only outside the basic plane, which the city's names do not use.
jstring Text(JNIEnv* env, const std::string& utf8) { return env->NewStringUTF(utf8.c_str()); }

// The installed folders (apptest::PrepareInstall: root/style/ with the
// city's styles, root/data/cfg/ with the data version the city's tiles
// carry, which the engine takes as current only then) and the further data
// folders root/data/{vmp,tmp,past,import}/ the map's Init names.
jstring JNICALL WriteMapFiles(JNIEnv* env, jclass, jstring rootText) {
    const std::string root = Utf8(env, rootText);
    if (root.empty()) return env->NewStringUTF("no folder given");
    if (!apptest::PrepareInstall(root)) return Text(env, "cannot write the installed folders under " + root);
    const std::string data = root + "/data/";
    for (const std::string& d : {data + "vmp/", data + "tmp/", data + "past/", data + "import/"}) {
        if (mkdir(d.c_str(), 0755) != 0 && errno != EEXIST) return Text(env, "cannot make " + d);
    }
    return nullptr;
}

// One line a street: name, class, then its centre-line "x,y;x,y;..." in
// map units, separated by tabs.
jstring JNICALL CityStreets(JNIEnv* env, jclass) {
    std::string out;
    if (g_facts != nullptr && g_facts->city != nullptr) {
        for (const ::mapdata::CityStreet& s : g_facts->city->Streets()) {
            out += ::mapdata::Utf8(s.name) + "\t" + std::to_string(s.roadClass) + "\t";
            for (size_t i = 0; i < s.mapLine.size(); ++i) {
                if (i > 0) out += ";";
                out += std::to_string(s.mapLine[i].first) + "," + std::to_string(s.mapLine[i].second);
            }
            out += "\n";
        }
    }
    return Text(env, out);
}

// One line a place: name, kind, rank, x, y (map units), separated by tabs.
jstring JNICALL CityPlaces(JNIEnv* env, jclass) {
    std::string out;
    if (g_facts != nullptr && g_facts->city != nullptr) {
        for (const ::mapdata::CityPoi& p : g_facts->city->Pois()) {
            out += ::mapdata::Utf8(p.name) + "\t" + ::mapdata::Utf8(p.kind) + "\t" + std::to_string(p.rank) + "\t" +
                   std::to_string(p.x) + "\t" + std::to_string(p.y) + "\n";
        }
    }
    return Text(env, out);
}

// The city's square: left, bottom, size in map units.
jintArray JNICALL CityBound(JNIEnv* env, jclass) {
    const jint bound[3] = {::mapdata::SyntheticCity::kLeft, ::mapdata::SyntheticCity::kBottom,
                           ::mapdata::SyntheticCity::kSize};
    jintArray out = env->NewIntArray(3);
    if (out != nullptr) env->SetIntArrayRegion(out, 0, 3, bound);
    return out;
}

// The route the route-plan server answers: start longitude, latitude, then
// the destination's (GCJ-02 degrees).
jdoubleArray JNICALL CityRoute(JNIEnv* env, jclass) {
    jdoubleArray out = env->NewDoubleArray(4);
    if (out == nullptr || g_facts == nullptr) return out;
    const jdouble ends[4] = {g_facts->routeStart[0], g_facts->routeStart[1], g_facts->routeDestination[0],
                             g_facts->routeDestination[1]};
    env->SetDoubleArrayRegion(out, 0, 4, ends);
    return out;
}

// The answer of a search route ("qt=s", "/su", ...) from now on: UTF-8
// JSON sent plain; false without a search server or route.
jboolean JNICALL SetSearchAnswer(JNIEnv* env, jclass, jstring route, jstring json) {
    const std::string name = Utf8(env, route);
    if (g_facts == nullptr || g_facts->search == nullptr || name.empty()) return JNI_FALSE;
    g_facts->search->SetAnswer(name, vitest::SearchAnswer::Json(Utf8(env, json)));
    return JNI_TRUE;
}

}  // namespace

bool RegisterSceneHostNatives(JNIEnv* env, const SceneHostFacts* facts) {
    g_facts = facts;
    jclass host = env->FindClass("videmo/MapAppSceneHost");
    if (host == nullptr) {
        env->ExceptionDescribe();
        env->ExceptionClear();
        return false;
    }
    const JNINativeMethod methods[] = {
        {const_cast<char*>("writeMapFiles"), const_cast<char*>("(Ljava/lang/String;)Ljava/lang/String;"),
         reinterpret_cast<void*>(WriteMapFiles)},
        {const_cast<char*>("cityStreets"), const_cast<char*>("()Ljava/lang/String;"),
         reinterpret_cast<void*>(CityStreets)},
        {const_cast<char*>("cityPlaces"), const_cast<char*>("()Ljava/lang/String;"),
         reinterpret_cast<void*>(CityPlaces)},
        {const_cast<char*>("cityBound"), const_cast<char*>("()[I"), reinterpret_cast<void*>(CityBound)},
        {const_cast<char*>("cityRoute"), const_cast<char*>("()[D"), reinterpret_cast<void*>(CityRoute)},
        {const_cast<char*>("setSearchAnswer"), const_cast<char*>("(Ljava/lang/String;Ljava/lang/String;)Z"),
         reinterpret_cast<void*>(SetSearchAnswer)},
    };
    const jint rc = env->RegisterNatives(host, methods, static_cast<jint>(sizeof(methods) / sizeof(methods[0])));
    env->DeleteLocalRef(host);
    if (rc != JNI_OK) {
        env->ExceptionDescribe();
        env->ExceptionClear();
        return false;
    }
    return true;
}

}  // namespace mapapp

// The natives of videmo.MapAppSceneHost (see SceneHost.h).
#include "SceneHost.h"

#include <errno.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "CityStyle.h"
#include "EglContext.h"
#include "MapDataServer.h"
#include "SearchServer.h"
#include "SyntheticCity.h"

namespace mapapp {

namespace {

vitest::EglContext* g_surface = nullptr;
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

bool MakeFolder(const std::string& path) { return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST; }

bool WriteFile(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

jstring JNICALL CreateSurface(JNIEnv* env, jclass, jint width, jint height) {
    if (g_surface != nullptr) return env->NewStringUTF("a surface exists already");
    if (width <= 0 || height <= 0) return env->NewStringUTF("a surface needs a positive size");
    auto* surface = new (std::nothrow) vitest::EglContext;
    if (surface == nullptr) return env->NewStringUTF("out of memory");
    if (!surface->create(width, height, 1)) {
        jstring why = env->NewStringUTF(surface->error().c_str());
        delete surface;
        return why;
    }
    g_surface = surface;
    return nullptr;
}

// ARGB of the pixel at (x, y) counted from the top-left corner, as screen
// points are; 0 outside the surface or without one.
jint JNICALL Pixel(JNIEnv*, jclass, jint x, jint y) {
    if (g_surface == nullptr || x < 0 || y < 0 || x >= g_surface->width() || y >= g_surface->height()) return 0;
    const vitest::Rgba c = g_surface->pixel(x, g_surface->height() - 1 - y);
    return static_cast<jint>(static_cast<uint32_t>(c.a) << 24 | static_cast<uint32_t>(c.r) << 16 |
                             static_cast<uint32_t>(c.g) << 8 | c.b);
}

jboolean JNICALL WriteFrame(JNIEnv* env, jclass, jstring path) {
    if (g_surface == nullptr) return JNI_FALSE;
    const std::vector<uint8_t> rgba = g_surface->readPixels();
    return vitest::writeRgbaPng(Utf8(env, path), g_surface->width(), g_surface->height(), rgba.data(), true)
               ? JNI_TRUE
               : JNI_FALSE;
}

void JNICALL DestroySurface(JNIEnv*, jclass) { DestroySceneSurface(); }

// root/data/{cfg,vmp,tmp,past,import}/ with the data version the city's
// tiles carry (the engine takes them as current only then), and root/style/
// with the city's styles.
jstring JNICALL WriteMapFiles(JNIEnv* env, jclass, jstring rootText) {
    const std::string root = Utf8(env, rootText);
    if (root.empty()) return env->NewStringUTF("no folder given");
    const std::string data = root + "/data/";
    for (const std::string& d : {root, data, data + "cfg/", data + "vmp/", data + "tmp/", data + "past/",
                                 data + "import/", root + "/style/"}) {
        if (!MakeFolder(d)) return Text(env, "cannot make " + d);
    }
    if (!WriteFile(data + "cfg/DVVersion.cfg", "{\"d\":" + std::to_string(vitest::MapDataServer::kDataVersion) + "}"))
        return env->NewStringUTF("cannot write the data version");
    if (!WriteCityStyle(root + "/style/")) return env->NewStringUTF("cannot write the styles");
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

void DestroySceneSurface() {
    delete g_surface;
    g_surface = nullptr;
}

bool RegisterSceneHostNatives(JNIEnv* env, const SceneHostFacts* facts) {
    g_facts = facts;
    jclass host = env->FindClass("videmo/MapAppSceneHost");
    if (host == nullptr) {
        env->ExceptionDescribe();
        env->ExceptionClear();
        return false;
    }
    const JNINativeMethod methods[] = {
        {const_cast<char*>("createSurface"), const_cast<char*>("(II)Ljava/lang/String;"),
         reinterpret_cast<void*>(CreateSurface)},
        {const_cast<char*>("pixel"), const_cast<char*>("(II)I"), reinterpret_cast<void*>(Pixel)},
        {const_cast<char*>("writeFrame"), const_cast<char*>("(Ljava/lang/String;)Z"),
         reinterpret_cast<void*>(WriteFrame)},
        {const_cast<char*>("destroySurface"), const_cast<char*>("()V"), reinterpret_cast<void*>(DestroySurface)},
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

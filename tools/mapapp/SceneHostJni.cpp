// The natives of videmo.MapAppSceneHost (see SceneHost.h).
#include "SceneHost.h"

#include <errno.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "GlDrawCounter.h"
#include "MapAppJava.h"
#include "MapDataServer.h"
#include "SearchServer.h"
#include "SensorText.h"
#include "SimDrive.h"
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

// The drive's track file text (a fix line a second, WGS-84), "" without one.
jstring JNICALL DriveTrack(JNIEnv* env, jclass) {
    return Text(env, g_facts != nullptr && g_facts->drive != nullptr ? g_facts->drive->TrackText() : std::string());
}

// The drive's sensor samples, "tick,a1,...,a6" a line.
jstring JNICALL DriveSensors(JNIEnv* env, jclass) {
    return Text(env, g_facts != nullptr && g_facts->drive != nullptr ? vitest::SensorText(g_facts->drive->Samples())
                                                                     : std::string());
}

// The drive's plan's way points: start, each leg's end (the via points,
// then the destination), longitude and latitude each (GCJ-02).
jdoubleArray JNICALL DrivePoints(JNIEnv* env, jclass) {
    std::vector<jdouble> points;
    if (g_facts != nullptr && g_facts->drive != nullptr) {
        for (const vitest::ShapePoint& p : g_facts->drive->Plan().wps) {
            points.push_back(p.x);
            points.push_back(p.y);
        }
    }
    jdoubleArray out = env->NewDoubleArray(static_cast<jsize>(points.size()));
    if (out != nullptr) env->SetDoubleArrayRegion(out, 0, static_cast<jsize>(points.size()), points.data());
    return out;
}

// The prompts the drive must hear from its plan to its arrival, in order,
// one a line (UTF-8); "" without a drive.
jstring JNICALL DrivePrompts(JNIEnv* env, jclass) {
    std::string out;
    if (g_facts != nullptr && g_facts->drive != nullptr) {
        for (const std::u16string& p : g_facts->drive->Prompts()) out += ::mapdata::Utf8(p) + "\n";
    }
    return Text(env, out);
}

// From now on route plans answer with the drive's plan, a re-route (its
// request holds "yawdist") with its route B; false without a drive.
jboolean JNICALL ServeDrive(JNIEnv*, jclass) {
    if (g_facts == nullptr || g_facts->drive == nullptr || g_facts->routes == nullptr) return JNI_FALSE;
    g_facts->drive->Serve(*g_facts->routes);
    return JNI_TRUE;
}

// Map tiles the map data stand-in served so far: the tile texts ("c", comma
// separated) of every base, background and label tile request.
jlong JNICALL TilesServed(JNIEnv*, jclass) {
    if (g_facts == nullptr || g_facts->data == nullptr) return 0;
    jlong tiles = 0;
    for (const char* route : {"vUnit", "vBak", "vLab"}) {
        for (const std::string& target : g_facts->data->Targets(route)) {
            size_t at = target.find("?c=");
            if (at == std::string::npos) at = target.find("&c=");
            if (at == std::string::npos) continue;
            const size_t end = std::min(target.find('&', at + 3), target.size());
            if (end == at + 3) continue;
            ++tiles;
            for (size_t i = at + 3; i < end; ++i) {
                if (target[i] == ',') ++tiles;
                if (target.compare(i, 3, "%2C") == 0 || target.compare(i, 3, "%2c") == 0) ++tiles;
            }
        }
    }
    return tiles;
}

// Draw calls the process made so far, every thread's.
jlong JNICALL DrawCalls(JNIEnv*, jclass) { return static_cast<jlong>(vitest::glDrawCalls()); }

// The city list an installation ships (root/data/cfg/DVDirectory.cfg, the
// synthetic city alone), from which the offline records are made; the
// city's id, 0 when the file cannot be written.
jint JNICALL WriteCityList(JNIEnv* env, jclass, jstring rootText) {
    const std::string root = Utf8(env, rootText);
    if (root.empty()) return 0;
    const std::string text = ::mapdata::SyntheticCity::DirectoryFile(1);
    FILE* f = std::fopen((root + "/data/cfg/DVDirectory.cfg").c_str(), "wb");
    if (f == nullptr) return 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && written ? ::mapdata::SyntheticCity::kCityId : 0;
}

// Every server of the application closes its connections unanswered while
// silent (a phone without network); the requests met so since the start.
jint JNICALL SetServersSilent(JNIEnv*, jclass, jboolean silent) {
    if (g_facts == nullptr || g_facts->servers == nullptr) return -1;
    g_facts->servers->SetSilent(silent == JNI_TRUE);
    return g_facts->servers->Silenced();
}

// The configuration cloud control answers from now on (JSON); false
// without the servers.
jboolean JNICALL SetCloudConfiguration(JNIEnv* env, jclass, jstring json) {
    if (g_facts == nullptr || g_facts->servers == nullptr) return JNI_FALSE;
    g_facts->servers->CloudControl().SetConfiguration(Utf8(env, json));
    return JNI_TRUE;
}

// What the services' servers received so far: usage-log batches, usage-log
// records sent on their own, cloud-control requests.
jintArray JNICALL ServicesReceived(JNIEnv* env, jclass) {
    jint counts[3] = {0, 0, 0};
    if (g_facts != nullptr && g_facts->servers != nullptr) {
        counts[0] = static_cast<jint>(g_facts->servers->UsageLog().Batches().size());
        counts[1] = static_cast<jint>(g_facts->servers->UsageLog().Records().size());
        counts[2] = static_cast<jint>(g_facts->servers->CloudControl().Targets().size());
    }
    jintArray out = env->NewIntArray(3);
    if (out != nullptr) env->SetIntArrayRegion(out, 0, 3, counts);
    return out;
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
        {const_cast<char*>("driveTrack"), const_cast<char*>("()Ljava/lang/String;"),
         reinterpret_cast<void*>(DriveTrack)},
        {const_cast<char*>("driveSensors"), const_cast<char*>("()Ljava/lang/String;"),
         reinterpret_cast<void*>(DriveSensors)},
        {const_cast<char*>("drivePoints"), const_cast<char*>("()[D"), reinterpret_cast<void*>(DrivePoints)},
        {const_cast<char*>("drivePrompts"), const_cast<char*>("()Ljava/lang/String;"),
         reinterpret_cast<void*>(DrivePrompts)},
        {const_cast<char*>("serveDrive"), const_cast<char*>("()Z"), reinterpret_cast<void*>(ServeDrive)},
        {const_cast<char*>("tilesServed"), const_cast<char*>("()J"), reinterpret_cast<void*>(TilesServed)},
        {const_cast<char*>("drawCalls"), const_cast<char*>("()J"), reinterpret_cast<void*>(DrawCalls)},
        {const_cast<char*>("writeCityList"), const_cast<char*>("(Ljava/lang/String;)I"),
         reinterpret_cast<void*>(WriteCityList)},
        {const_cast<char*>("setServersSilent"), const_cast<char*>("(Z)I"), reinterpret_cast<void*>(SetServersSilent)},
        {const_cast<char*>("setCloudConfiguration"), const_cast<char*>("(Ljava/lang/String;)Z"),
         reinterpret_cast<void*>(SetCloudConfiguration)},
        {const_cast<char*>("servicesReceived"), const_cast<char*>("()[I"), reinterpret_cast<void*>(ServicesReceived)},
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

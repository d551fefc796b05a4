// The host side of the Java-driven map scenes (mapapp_scene_host): what the
// map application's installer and servers give it and a plain JVM lacks.
// The program starts the application's loopback servers (apptest::
// AppServers), points the engine's server addresses at them, and registers
// the GL natives of videmo.app.AppHost and these natives of
// videmo.MapAppSceneHost before the scene's Java class runs: the map
// folders with the city's styles, the city's streets, places and route as
// the scene needs them to aim the map, and the answers of the search
// servers' stand-in, the simulated drive's track, samples and plans, the
// draw calls counted so far, the city list an installation ships for
// offline packages, the network going silent, and what the usage log and
// cloud control servers received. It calls no engine code: the scene's VM
// loads libmapapp itself.
#ifndef VI_TOOLS_MAPAPP_SCENEHOST_H
#define VI_TOOLS_MAPAPP_SCENEHOST_H

#include <jni.h>

#include <string>

namespace apptest {
class AppServers;
}
namespace mapdata {
class SyntheticCity;
}
namespace vitest {
class MapDataServer;
class RoutePlanServer;
class SearchServer;
class SimDrive;
}  // namespace vitest

namespace mapapp {

// What the natives answer from: the city the servers serve and the route
// the route-plan server answers with (start and destination, GCJ-02).
struct SceneHostFacts {
    const ::mapdata::SyntheticCity* city = nullptr;
    // The search servers' stand-in, whose answers a scene sets.
    ::vitest::SearchServer* search = nullptr;
    // The simulated drive whose track, samples and plans a scene may ask
    // for, and the route-plan server it then answers on.
    const ::vitest::SimDrive* drive = nullptr;
    ::vitest::RoutePlanServer* routes = nullptr;
    // The map data servers' stand-in, whose tiles served a scene counts.
    const ::vitest::MapDataServer* data = nullptr;
    // All of the application's servers: silenced for the offline part, and
    // what the usage log and cloud control received.
    ::apptest::AppServers* servers = nullptr;
    double routeStart[2] = {0, 0};
    double routeDestination[2] = {0, 0};
};

// Registers the natives of videmo.MapAppSceneHost on env's VM; facts must
// outlive every call. False, with the Java exception cleared, when the
// class or a method cannot be found.
bool RegisterSceneHostNatives(JNIEnv* env, const SceneHostFacts* facts);

}  // namespace mapapp

#endif  // VI_TOOLS_MAPAPP_SCENEHOST_H

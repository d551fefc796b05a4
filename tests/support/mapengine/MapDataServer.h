// A stand-in for the map data servers, answering from the synthetic city:
// vector map tiles ("?qt=vUnit", "?qt=vBak", "?qt=vLab" with "c" the
// request texts and "v" the versions held) as tile response packages of
// stored records (versions 1000 and 2000; -1 for tiles outside the city, -2
// for a tile whose version the client already holds), indoor tiles ("vUnit"
// under "/idmap/": the city's building tile, -1 elsewhere) and satellite
// tiles relayed through "?qt=rg&url=" (8 x 8 JFIF JPEGs, size 0 for tiles
// set missing), the city's traffic: congestion tiles ("?qt=vtra") and
// events ("?qt=etra", see MapDataTraffic.h), and the city's street view
// under "/scape/" (StreetViewCity, route "street"), and the version checks
// (MapDataVersions.h, route "ver"), and the city's offline packages
// (MapDataOffline.h, route "city"). It can split answers
// into pieces, delay them, drop connections and ignore ranges, and counts
// requests per route and URL.
// It runs its own loopback server (other requests: 404, recorded) or puts
// its routes on a shared one through Handles and Answer.
#ifndef VI_TESTS_SUPPORT_MAPENGINE_MAPDATASERVER_H
#define VI_TESTS_SUPPORT_MAPENGINE_MAPDATASERVER_H

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "LoopbackServer.h"

namespace mapdata {
class SyntheticCity;
}

namespace vitest {

class MapDataServer {
public:
    // The data version the city's stored records carry.
    static constexpr int32_t kDataVersion = 1;

    MapDataServer();
    ~MapDataServer();
    MapDataServer(const MapDataServer&) = delete;
    MapDataServer& operator=(const MapDataServer&) = delete;

    // Starts its own loopback server; false when listening fails.
    bool Start();
    void Stop();
    LoopbackHttpServer& Server() { return server_; }

    // For a shared server: whether req is one of the routes, and its answer
    // (a 404 for any other request).
    static bool Handles(const HttpRequestRecord& req);
    HttpReply Answer(const HttpRequestRecord& req);

    // Answers are sent in n pieces (0: at once), after delayMs.
    void SetPieces(int n) { pieces_ = n; }
    void SetDelayMs(int ms) { delayMs_ = ms; }
    // Ranges asked for are ignored: the whole answer comes with 200.
    void SetIgnoreRange(bool on) { ignoreRange_ = on; }
    // The next n requests of the routes are dropped unanswered.
    void DropNext(int n) { dropLeft_ = n; }
    // Answers the satellite tile "col_row" with size 0.
    void SetSatelliteMissing(const std::string& text);

    // Requests per route ("vUnit", "vBak", "vLab", "idm", "sat", "vtra",
    // "etra", "ver", "city", "other")
    // and per target, and the targets of one route in arrival order.
    int RequestsFor(const std::string& route) const;
    int RequestsForUrl(const std::string& target) const;
    std::vector<std::string> Targets(const std::string& route) const;

    // The request parameter name of target (percent-decoding not applied);
    // empty when absent.
    static std::string Param(const std::string& target, const std::string& name);
    // The decoded inner URL of a target "/?qt=rg&url=<encoded>[&...]"; empty
    // for another form.
    static std::string Relayed(const std::string& target);

private:
    static std::string RouteOf(const HttpRequestRecord& req);
    std::string TileAnswer(const std::string& route, const std::string& target) const;
    std::string SatelliteAnswer(const std::string& inner) const;

    std::unique_ptr<::mapdata::SyntheticCity> city_;
    LoopbackHttpServer server_;
    std::atomic<int> pieces_{0};
    std::atomic<int> delayMs_{0};
    std::atomic<bool> ignoreRange_{false};
    std::atomic<int> dropLeft_{0};
    mutable std::mutex mutex_;
    std::set<std::string> missing_;
    std::map<std::string, std::vector<std::string>> targets_;  // per route
    std::map<std::string, int> perUrl_;
};

}  // namespace vitest

#endif  // VI_TESTS_SUPPORT_MAPENGINE_MAPDATASERVER_H

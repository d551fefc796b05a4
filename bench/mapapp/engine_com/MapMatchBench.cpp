// Figures of map matching, each beside its peer in the same run, on a
// generated route of 50,000 shape points and 2,000 steps:
//
//   BM_MatchFix            the candidate matcher per fix, searching outwards
//                          from the last match
//   BM_ProjectEveryLink    projecting the same fix onto every route link
//   BM_MatchFarFix         a fix far from the route: three empty passes
//   BM_LoadConfig          LoadConfig of a full configuration file
//   BM_ParseConfigJson     a plain JSON parse of the same bytes
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "MatchFixtures.h"
#include "com/util/json/cJSON.h"
#include "map_match/MMConfig.h"
#include "map_match/SimpleRouteMatch.h"
#include "util/GeoMath.h"
#include "vos/VCMMap.h"

namespace {

// Fixture: 2,000 steps of five links with six points each, the parsed CRoute, the polyline, and
// 2,000 fixes starting 5 m along it. ok is ParseRoute's result, and each matching benchmark skips
// when it is false.
struct BigRoute {
    BigRoute() {
        _tamsu_vi::CVCMMap::GlobalInit();
        vitest::MatchRouteOptions o;
        o.steps = 2000;
        o.linksPerStep = 5;
        o.pointsPerLink = 6;  // 25 new points a step: 50,001 in all
        spec = vitest::EastRoute(o);
        ok = vitest::ParseRoute(spec, route);
        polyline = vitest::RoutePolyline(spec);
        vitest::FixOptions f;
        f.count = 2000;
        f.startMetres = 5;
        fixes = vitest::FixesAlong(polyline, f);
    }
    vitest::RouteAnswerSpec spec;
    navi::CRoute route;
    std::vector<vitest::ShapePoint> polyline;
    std::vector<navi::_NE_GPS_Result_t> fixes;
    bool ok = false;
};

BigRoute& Big() {
    // Built on first use, shared by the three matching benchmarks and never deleted.
    static BigRoute* big = new BigRoute;
    return *big;
}

void BM_MatchFix(benchmark::State& state) {
    BigRoute& big = Big();
    if (!big.ok) return state.SkipWithError("route");
    navi::CMMConfig cfg;
    navi::CSimpleRouteMatch match;
    match.Init(&cfg);
    match.SetRoute(&big.route);
    navi::_Match_Pos_t pos;
    size_t i = 0;
    for (auto _ : state) {
        // After all 2,000 fixes, SetRoute is given the route again before returning to the first
        // fix, so each pass over the fixes begins with the same calls as the first.
        if (i == big.fixes.size()) {
            i = 0;
            match.SetRoute(&big.route);
        }
        benchmark::DoNotOptimize(match.FetchMatchResult(big.fixes[i++], pos));
    }
}
BENCHMARK(BM_MatchFix);

void BM_ProjectEveryLink(benchmark::State& state) {
    BigRoute& big = Big();
    if (!big.ok) return state.SkipWithError("route");
    size_t i = 0;
    for (auto _ : state) {
        // Fixes cycle by index modulo 2,000, so no reset is needed.
        const navi::_NE_Pos_t& p = big.fixes[i++ % big.fixes.size()].stFix.stPos;
        // best starts far above any real distance, so the first link projected replaces it.
        double best = 1e30;
        navi::_Route_LinkID_t id = {0, 0, 0, 0};
        // Link ids start at all zero and RouteLinkIDAdd1 steps to the next one. The loop ends when
        // there is no next id or a lookup fails, so each round projects the fix onto every link
        // the route yields.
        do {
            navi::CRPLink* link = nullptr;
            if (big.route.GetLinkByID(id, &link) != 1) break;
            navi::_NE_Pos_t foot;
            double dist, to, in;
            int segment;
            // foot, segment, to and in are outputs that go unused; only dist counts.
            navi::CGeoMath::Geo_PointToPolylineDist(p, link->GetShapePointTable().GetData(), link->GetShapePointCnt(),
                                                    foot, dist, segment, to, in);
            if (dist < best) best = dist;
        } while (big.route.RouteLinkIDAdd1(id) == 1);
        benchmark::DoNotOptimize(best);
    }
}
BENCHMARK(BM_ProjectEveryLink);

void BM_MatchFarFix(benchmark::State& state) {
    BigRoute& big = Big();
    if (!big.ok) return state.SkipWithError("route");
    navi::CMMConfig cfg;
    navi::CSimpleRouteMatch match;
    match.Init(&cfg);
    match.SetRoute(&big.route);
    navi::_Match_Pos_t pos;
    // A copy of the middle fix moved 0.1 degree of latitude (about 11 km) north of the eastward
    // route; every round matches this same fix.
    navi::_NE_GPS_Result_t far = big.fixes[1000];
    far.stFix.stPos.y += 0.1;
    for (auto _ : state) benchmark::DoNotOptimize(match.FetchMatchResult(far, pos));
}
BENCHMARK(BM_MatchFarFix);

// A configuration file with every section and thresholds for all ten levels.
std::string FullConfig() {
    // Ten objects, one per road level 0 to 9, each with two gpsBias entries of six thresholds; a
    // comma goes before every element after the first.
    std::string yaw = "[";
    for (int level = 0; level < 10; ++level) {
        yaw += std::string(level ? "," : "") + "{\"roadLevel\":" + std::to_string(level) +
               ",\"weightThresholds\":[{\"gpsBias\":0,\"thresholdsList\":[5.5,5,4.5,4,3.5,3]},{\"gpsBias\":5,"
               "\"thresholdsList\":[6.5,6,5.5,5,4.5,4]}]}";
    }
    yaw += "]";
    std::string gps;
    // Four special_gps entries, ids 1 to 4, each embedding the whole yaw array, so that array
    // appears four times in the text.
    for (int id = 1; id <= 4; ++id) {
        gps += std::string(id > 1 ? "," : "") + "{\"gpsTypeID\":" + std::to_string(id) +
               ",\"maxYawGpsCnt\":10,\"maxYawDistance\":100,\"freqYawMinInterval\":30000,\"freqYawMinDistance\":100,"
               "\"pastMatchPointCnt\":5,\"weightDatumDist\":50,\"optimalMatchDistThreshold\":30,"
               "\"optimalMatchAngleThreshold\":30,\"optimalMatchSpeedThreshold\":3,\"waitWeightThreshold\":3,"
               "\"iosGPSPrecision\":31,\"androidGPSPrecision\":101,\"gpsLinkMatchRadius\":0.001,\"yawThresholds\":" +
               yaw +
               ",\"matchWeightFactors\":[{\"speed\":1,\"factors\":{\"gpsDiffAngleFac\":0,\"projectDisFac\":4,"
               "\"gpsLineDiffAngleFac\":0}},{\"speed\":5,\"factors\":{\"gpsDiffAngleFac\":1,\"projectDisFac\":6,"
               "\"gpsLineDiffAngleFac\":1}},{\"speed\":2000,\"factors\":{\"gpsDiffAngleFac\":4,\"projectDisFac\":3,"
               "\"gpsLineDiffAngleFac\":3}}],\"posWeightFactors\":[{\"disToCross\":50,\"factor\":1},{\"disToCross\":"
               "2147483647,\"factor\":1}]}";
    }
    return "{\"ver\":\"1.1\",\"config\":{\"common\":{\"arrive1RadiusHighwayOnRoute\":500,"
           "\"arrive1RadiusFastwayOnRoute\":300,\"arrive1RadiusCommonOnRoute\":100,\"arrive2Radius\":50,"
           "\"arrive1DiffRadiusOffRoute\":50,\"matchSpeedBoundary\":0.5,\"fetchReRouteLinkDist\":150,"
           "\"isUseAroundRoad\":0,\"gpsConfidenceFactor\":1,\"aveSpeedCalcMaxTime\":10000,\"gpsCalcMaxJudgeLinkCnt\":"
           "10,\"dummyLinkLength\":20,\"crossWaitDisThreshold\":30,\"fishboneRoadNetworkUpdateDist\":500},"
           "\"phoneType\":{\"defaultGpsTypeID\":4,\"specialGpsTypes\":[{\"gpsTypeID\":2,\"phoneTypes\":[\"a\",\"b\"]}],"
           "\"defaultSensorTypeID\":1,\"specialSensorTypes\":[{\"sensorTypeID\":2,\"phoneTypes\":[\"a\"]}]},"
           "\"special_gps\":[" +
           gps + "],\"special_sensor\":[{\"sensorTypeID\":1,\"insCalcMaxTime\":10000}]}}";
}

struct ConfigFile {
    ConfigFile() {
        char tmpl[] = "/tmp/mmbenchXXXXXX";
        // mkdtemp gives a private directory; if it fails, the file goes into /tmp itself. dir ends
        // in '/' so that a file name can be appended.
        dir = std::string(mkdtemp(tmpl) != nullptr ? tmpl : "/tmp") + "/";
        text = FullConfig();
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before any benchmark reads it.
        std::ofstream(dir + "MMConfig.cfg") << text;
    }
    ~ConfigFile() {
        // The file is removed first, because rmdir needs an empty directory.
        std::remove((dir + "MMConfig.cfg").c_str());
        rmdir(dir.c_str());
    }
    std::string dir, text;
};

void BM_LoadConfig(benchmark::State& state) {
    ConfigFile file;
    navi::CMMConfig cfg;
    // Only the directory is given. Each round loads again into the same cfg, and any load not
    // returning 1 stops the run.
    cfg.SetPath(_tamsu_vi::CVString(file.dir.c_str()));
    for (auto _ : state) {
        if (cfg.LoadConfig() != 1) return state.SkipWithError("load");
    }
    // Counts the file's size once per round, so the MB/s figure lines up with BM_ParseConfigJson
    // on the same text.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.text.size()));
}
BENCHMARK(BM_LoadConfig);

void BM_ParseConfigJson(benchmark::State& state) {
    ConfigFile file;
    for (auto _ : state) {
        // Both parse and delete are timed, since each round frees the tree it built.
        _tamsu_vi::cJSON* root = _tamsu_vi::cJSON_Parse(file.text.c_str());
        benchmark::DoNotOptimize(root);
        _tamsu_vi::cJSON_Delete(root);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.text.size()));
}
BENCHMARK(BM_ParseConfigJson);

}  // namespace

BENCHMARK_MAIN();

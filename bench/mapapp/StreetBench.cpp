// Street view: one panorama of the level-3 grid (8 tiles and the thumbnail)
// fetched from an empty store over three clients against one client, from a
// loopback server that answers each tile after 20 ms; a description stored
// with JsonStorage (which closes and reopens the store at every write)
// against a plain replacement of the same key and text in the same store;
// the description text read from the description cache against from the
// store.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "EngineComponents.h"
#include "LoopbackAddresses.h"
#include "LoopbackServer.h"
#include "MapDataWriter.h"
#include "StreetViewWriter.h"
#include "com/util/json/cJSON.h"
#include "core/VDataStorageInterface.h"
#include "data/BVDBBuffer.h"
#include "data/BVDEDataCfg.h"
#include "data/BVMDCache.h"
#include "data/BVSDDataDES.h"
#include "data/BVSDDataTMP.h"
#include "data/BVSDDescription.h"
#include "vos/VCMMap.h"

namespace {

using namespace _tamsu_framework;
using _tamsu_vi::CVString;
namespace md = vitest::mapdata;

// Builds a directory path from the tag and the process id, so separate fixtures and separate runs
// use separate store files. For example, tag "one" in process 4242 gives
// "/tmp/vi_street_bench_one_4242/".
std::string Dir(const char* tag) {
    std::string dir = std::string("/tmp/vi_street_bench_") + tag + "_" + std::to_string(::getpid()) + "/";
    return dir;
}

// One loopback server serves both panorama benchmarks. ok is true only when component
// registration, server start and loopback routing all succeed; the && chain stops at the first
// failure.
struct TileServer {
    vitest::LoopbackHttpServer server;
    std::shared_ptr<const std::string> jpeg;
    bool ok = false;
    TileServer() {
        // The 256 x 256 JPEG is made once and shared by pointer with every reply.
        md::Bytes image = md::MakeJpeg(256, 256, 30);
        jpeg = std::make_shared<const std::string>(image.begin(), image.end());
        // Each request is answered with the JPEG after a 20 ms delay. Fetch time is therefore
        // mostly waiting, which is what spreading the tiles across several clients can overlap.
        ok = vitest::RegisterEngineComponents() && server.Start([this](const vitest::HttpRequestRecord& req) {
            vitest::HttpReply r = vitest::ServeResource(req, jpeg);
            r.delayMs = 20;
            return r;
        }) && vitest::UseLoopbackServer(server);
    }
};

// A function-local static, so the server starts on first use and is shared by both benchmarks.
TileServer& Server() {
    static TileServer s;
    return s;
}

// The thumbnail and the 8 level-3 tiles of one panorama.
std::vector<CBVDBID> Panorama(const std::string& name) {
    CVArray<CBVDBID> ids;
    const CVRect sphere(0, 180, 360, 0);
    // The query rect covers the full 360 by 180 range, so the query returns the level-3 tiles of
    // the whole named panorama.
    CBVSDID_Query(name.c_str(), 3, &sphere, ids, 0, 0);
    // Copies the engine array into a vector. Callers can then take stable pointers to its
    // elements.
    std::vector<CBVDBID> out(ids.GetData(), ids.GetData() + ids.GetSize());
    CBVSDescription d;
    d.m_strID = CVString(name.c_str());
    CBVDBID thumb;
    // The thumbnail id is derived from a description that holds only the panorama name.
    CBVSDID_GetThumbID(d, thumb);
    out.push_back(thumb);
    return out;
}

// Times fetching one whole panorama into an empty store, with clients passed as the store's client
// count. Setup, cleaning and id building sit outside the timing.
void FetchPanorama(benchmark::State& state, int clients) {
    if (!Server().ok) {
        state.SkipWithError("no server");
        return;
    }
    CBVDEDataCfg cfg;
    CBVDBBuffer buffer;
    CBVMDCache cache;
    cache.Init(1);
    CBVSDDataTMP store(clients);
    const std::string dir = Dir(clients == 1 ? "one" : "three");
    // One and three clients use different directories, so their stores stay apart. A failed Init
    // skips the benchmark.
    if (!store.Init(CVString(dir.c_str()), CVString(), &cfg, &buffer, &cache, 2, 2000, -1)) {
        state.SkipWithError("no store");
        return;
    }
    int round = 0;
    for (auto _ : state) {
        // Cleaning the store and building the ids are paused out of the timing. A new name each
        // round ("bench_0", "bench_1", ...) keeps tiles from an earlier round from being found.
        state.PauseTiming();
        store.OnTemporyClean();
        std::vector<CBVDBID> ids = Panorama("bench_" + std::to_string(round++));
        std::vector<CBVDBID*> pointers;
        for (CBVDBID& id : ids) pointers.push_back(&id);
        state.ResumeTiming();
        // Request can return before the tiles are stored. Timing ends only when the poll below
        // sees every id in the store.
        store.Request(pointers.data(), static_cast<int>(pointers.size()));
        for (;;) {
            int stored = 0;
            // The IsExisted results are summed over all ids, and the loop exits when the sum
            // equals the id count (for example, 9 of 9).
            for (CBVDBID& id : ids) stored += store.IsExisted(&id);
            if (stored == static_cast<int>(ids.size())) break;
            // Polls every millisecond. UseRealTime on the registration makes this wall-clock
            // waiting count.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // A fixed value of 9 is reported, not a measured count.
    state.counters["tiles"] = 9;
}

void BM_PanoramaThreeClients(benchmark::State& state) { FetchPanorama(state, 3); }
// Five iterations only, because each one waits on many 20 ms replies.
BENCHMARK(BM_PanoramaThreeClients)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_PanoramaOneClient(benchmark::State& state) { FetchPanorama(state, 1); }
BENCHMARK(BM_PanoramaOneClient)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// ---- the description store

class Requests : public DesRequest {
public:
    using DesRequest::JsonStorage;
};

// Each description benchmark gets its own instance of this fixture. It holds a description cache,
// the description as both text and parsed tree, and a DesRequest store in a directory chosen by
// the tag.
struct DesFixture {
    CBVDEDataCfg cfg;
    CBVDBBuffer buffer;
    CBVSDDesCache cache;
    Requests des;
    _tamsu_vi::cJSON* description = nullptr;
    std::string text;
    bool ok = false;
    explicit DesFixture(const char* tag) {
        _tamsu_vi::CVCMMap::GlobalInit();
        vitest::RegisterEngineComponents();
        cache.Init(170);
        md::Panorama p;
        p.id = "pano_bench";
        p.x = 1000000;
        p.y = 2000000;
        p.links = {{"pano_b", "1", "East", p.x + 500, p.y, 0, 90.0}};
        text = md::DescriptionJson(p);
        description = _tamsu_vi::cJSON_Parse(text.c_str());
        const std::string dir = Dir(tag);
        // ok needs three things: the text parsed, Init returned 1, and a non-null storage. Every
        // benchmark checks ok before touching des.
        ok = description != nullptr &&
             des.Init(CVString(dir.c_str()), CVString(), &cfg, &buffer, &cache, 2, 2000, -1) == 1 &&
             des.Storage() != nullptr;
    }
    // Frees the parsed tree made in the constructor.
    ~DesFixture() { _tamsu_vi::cJSON_Delete(description); }
};

void BM_DescriptionJsonStorage(benchmark::State& state) {
    DesFixture f("json");
    if (!f.ok) {
        state.SkipWithError("no store");
        return;
    }
    // Each iteration stores the same parsed description again, so repeated writes of one key are
    // timed.
    for (auto _ : state) benchmark::DoNotOptimize(f.des.JsonStorage(f.description));
}
BENCHMARK(BM_DescriptionJsonStorage)->Unit(benchmark::kMicrosecond);

void BM_DescriptionPlainSetKey(benchmark::State& state) {
    DesFixture f("setkey");
    if (!f.ok) {
        state.SkipWithError("no store");
        return;
    }
    CVString key("pano_bench");
    for (auto _ : state) {
        // Removing the key before SetKey makes each iteration a replacement of the same key and
        // text, the peer of the JsonStorage write.
        f.des.Storage()->Remove(key);
        // SetKey takes a non-const char pointer, so the fixture text is passed through const_cast.
        benchmark::DoNotOptimize(
            f.des.Storage()->SetKey(key, const_cast<char*>(f.text.data()), static_cast<int>(f.text.size())));
    }
}
BENCHMARK(BM_DescriptionPlainSetKey)->Unit(benchmark::kMicrosecond);

void BM_BasicQueryFromCache(benchmark::State& state) {
    DesFixture f("cache");
    // The description has to be stored before it can be queried, so a failed JsonStorage skips the
    // benchmark.
    if (!f.ok || !f.des.JsonStorage(f.description)) {
        state.SkipWithError("no store");
        return;
    }
    CVString value;
    const CVString key("pano_bench");
    // One untimed query before the loop, so the timed queries find the text already in the
    // description cache.
    f.des.BasicQuery(key, value);
    for (auto _ : state) benchmark::DoNotOptimize(f.des.BasicQuery(key, value));
}
BENCHMARK(BM_BasicQueryFromCache)->Unit(benchmark::kMicrosecond);

void BM_BasicQueryFromStore(benchmark::State& state) {
    DesFixture f("store");
    if (!f.ok || !f.des.JsonStorage(f.description)) {
        state.SkipWithError("no store");
        return;
    }
    CVString value;
    const CVString key("pano_bench");
    for (auto _ : state) {
        // Releasing the cache at the start of each iteration makes BasicQuery read from the store.
        // The release itself is inside the timing.
        f.cache.Release();
        benchmark::DoNotOptimize(f.des.BasicQuery(key, value));
    }
}
BENCHMARK(BM_BasicQueryFromStore)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();

// The map data engine against plain code doing the same work: the vector
// tile enumeration of a 1080p view at levels 3 to 20 against a loop that
// computes the same cells with 64-bit divisions, and request URLs (made by a
// builder on the stack, suffix included) against snprintf of the same text.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "core/VComServer.h"
#include "core/VCommonMemCacheInterface.h"
#include "data/BVDBID.h"
#include "data/BVDBUrl.h"
#include "data/BVDCPhone.h"
#include "vos/VCMMap.h"
#include "vos/VTime.h"

using namespace _tamsu_framework;

namespace {

const double kCentreX = 12958000, kCentreY = 4825000;

// The map rectangle a 1920 x 1080 view shows at a level.
CVRect View(int level) {
    // One map unit per pixel at level 18, doubling for each level below. Level 18 gives a 1920 by
    // 1080 rectangle around the centre. Level 3 is 32768 times as wide, running from 12958000 -
    // 31457280 = -18499280 to 44415280 in x.
    const double units = std::pow(2.0, 18 - level);
    const double w = 960 * units, h = 540 * units;
    // The clamp keeps each edge within ±2e9, so the conversion to long cannot overflow even where
    // long is 32 bits. Levels 3 to 20 stay well inside it.
    auto clamp = [](double v) { return static_cast<long>(std::max(-2.0e9, std::min(2.0e9, v))); };
    return CVRect(clamp(kCentreX - w), clamp(kCentreY + h), clamp(kCentreX + w), clamp(kCentreY - h));
}

void BM_TileIdsEngine(benchmark::State& state) {
    CVArray<CBVDBID> ids;
    int64_t total = 0;
    for (auto _ : state) {
        for (int level = 3; level <= 20; ++level) {
            CVRect view = View(level);
            // ids is reused across levels, and total sums the tiles of each query, so items per
            // second counts tiles, not passes.
            CBVMDID_Query(static_cast<uint16_t>(level), &view, ids, 0);
            total += ids.GetSize();
            benchmark::DoNotOptimize(ids.GetData());
        }
    }
    state.SetItemsProcessed(total);
}
BENCHMARK(BM_TileIdsEngine);

// The same cells from each tile's global column and row, every step a
// 64-bit division, into a vector of the same records.
void BM_TileIdsPlainLoop(benchmark::State& state) {
    std::vector<CBVDBID> ids(kBVMDMaxIds);
    const int64_t world = 33554432;
    int64_t total = 0;
    for (auto _ : state) {
        for (int level = 3; level <= 20; ++level) {
            int row = 0;
            while (!(level >= gBVMDLayer[row].minLevel && level <= gBVMDLayer[row].maxLevel)) ++row;
            const int32_t* d = gBVMDLayer[row].divisions;
            int64_t w[4], h[4], pw = 2 * world, ph = 2 * world;
            for (int t = 0; t < 4; ++t) {
                // Each tier's tile size is the size above divided by that tier's x or y division,
                // starting from the full span 2 * world, so w[3] and h[3] are the finest tiles.
                w[t] = pw /= d[2 * t];
                h[t] = ph /= d[2 * t + 1];
            }
            const CVRect v = View(level);
            // The view is clamped to the world, then shifted by world so rows and columns start at
            // 0 and integer division floors them.
            const int64_t left = std::max<int64_t>(v.left, -world), right = std::min<int64_t>(v.right, world);
            const int64_t bottom = std::max<int64_t>(v.bottom, -world), top = std::min<int64_t>(v.top, world);
            int n = 0;
            // n stops at kBVMDMaxIds, the size of ids, so no write goes past the vector.
            for (int64_t r = (bottom + world) / h[3]; r * h[3] - world < top && n < kBVMDMaxIds; ++r) {
                for (int64_t c = (left + world) / w[3]; c * w[3] - world < right && n < kBVMDMaxIds; ++c) {
                    const int64_t dx = c * w[3], dy = r * h[3];
                    CBVDBID& id = ids[static_cast<size_t>(n++)];
                    // Each cell number is the tile's row within its parent times that tier's
                    // column count, plus its column. m_cell[0] holds the coarsest tier and
                    // m_cell[3] the finest.
                    id.m_cell[0] = static_cast<int32_t>(d[0] * (dy / h[0]) + dx / w[0]);
                    id.m_cell[1] = static_cast<int32_t>(d[2] * ((dy % h[0]) / h[1]) + (dx % w[0]) / w[1]);
                    id.m_cell[2] = static_cast<int32_t>(d[4] * ((dy % h[1]) / h[2]) + (dx % w[1]) / w[2]);
                    id.m_cell[3] = static_cast<int32_t>(d[6] * ((dy % h[2]) / h[3]) + (dx % w[2]) / w[3]);
                    // The bound is shifted back by world into map coordinates.
                    id.m_bound.SetRect(static_cast<long>(dx - world), static_cast<long>(dy + h[3] - world),
                                       static_cast<long>(dx + w[3] - world), static_cast<long>(dy - world));
                }
            }
            total += n;
            benchmark::DoNotOptimize(ids.data());
        }
    }
    state.SetItemsProcessed(total);
}
BENCHMARK(BM_TileIdsPlainLoop);

// The memory cache registered and filled as engine start-up does.
struct Engine {
    // Built once through TheEngine, so this set-up stays outside every timed loop.
    Engine() {
        _tamsu_vi::CVCMMap::GlobalInit();
        CVComServer::InitComServer();
        CVComServer::ComRegist(CVString(kCommonMemCacheClsid), IVCommonMemCacheFactory::CreateInstance);
        void* p = nullptr;
        CVComServer::ComCreateInstance(CVString(kCommonMemCacheClsid), CVString(kCommonMemCacheIid), &p);
        cache = static_cast<IVCommonMemCacheInterface*>(p);
        CVBundle b;
        const char* keys[] = {"mb",  "os",  "sv",  "im",    "imrand",   "net",
                              "cpu", "glr", "glv", "resid", "deviceid", "channel"};
        // Every string key gets "value 1". The snprintf peer writes it percent-encoded as
        // value%201 and repeats the same screen and dpi numbers.
        for (const char* k : keys) b.SetString(CVString(k), CVString("value 1"));
        b.SetInt(CVString("screen_x"), 1080);
        b.SetInt(CVString("screen_y"), 1920);
        b.SetInt(CVString("dpi_x"), 480);
        b.SetInt(CVString("dpi_y"), 480);
        // If no instance was created, cache stays null and Init is skipped.
        if (cache != nullptr) cache->Init(b);
        CBVDCPhone::SetScreenType(2);
    }
    IVCommonMemCacheInterface* cache = nullptr;
};

Engine& TheEngine() {
    // A function-local static is constructed once, on the first call, and that construction is
    // thread-safe.
    static Engine engine;
    return engine;
}

void BM_UrlEngine(benchmark::State& state) {
    TheEngine();
    const CVString c("1180012030700,1180012030701"), v("5");
    for (auto _ : state) {
        CBVDBUrl url;
        CVString out;
        // A fresh builder and output string are made on each pass, so their construction is part
        // of every timed URL.
        benchmark::DoNotOptimize(url.GetMapBlockUnit(out, c, v));
        // Observing the text pointer stops the compiler from dropping the built URL.
        benchmark::DoNotOptimize(static_cast<const unsigned short*>(out));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UrlEngine);

void BM_UrlSnprintf(benchmark::State& state) {
    char out[1024];
    const char* value = "value%201";
    for (auto _ : state) {
        _tamsu_vi::tagVTimeStamp now{};
        // The time is read on each pass because the URL ends with it as ctm, in milliseconds.
        // Seconds are widened to long long before the multiply so the product cannot overflow.
        _tamsu_vi::V_GetTimeMilliSecs(&now);
        int n = std::snprintf(
            out, sizeof out,
            "%s/high/?qt=vUnit&c=%s&v=%s&fv=1000&mb=%s&os=%s&sv=%s&im=%s&imrand=%s&net=%s&cpu=%s&glr=%s&glv=%s"
            "&resid=%s&deviceid=%s&channel=%s&ver=1&screen=(%d,%d)&dpi=(%d,%d)&ctm=%lld",
            "http://vmap.map.tamsu.invalid", "1180012030700,1180012030701", "5", value, value, value, value, value,
            value, value, value, value, value, value, value, 1080, 1920, 480, 480,
            static_cast<long long>(now.seconds) * 1000 + now.milliseconds);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UrlSnprintf);

}  // namespace

BENCHMARK_MAIN();

// The map view's layer framework against plain code doing the same work:
// resource-group look-up and counting for 200 names against an
// std::unordered_map over UTF-16 strings; the hand-over of draw data from a
// loader thread that holds the data mutex 90 % of the time to the GL
// thread's GetShowData, against a plain std::mutex pointer exchange with the
// same loader; and one IsNeedLoad call against one IsEqualMapBound call.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "view/BaseLayer.h"

using namespace _tamsu_framework;
using _tamsu_vi::CVString;

namespace {

// Release does nothing because the three instances live inside BenchLayer's own array.
class BenchData : public CBaseLayerData {
public:
    explicit BenchData(CBaseLayer* layer) : CBaseLayerData(layer) {}
    void Release() override {}
    // Atomic because the loader thread writes it while the benchmark thread reads it.
    std::atomic<int64_t> stamp{0};  // ns of the hand-over
};

class BenchLayer : public CBaseLayer {
public:
    // The three array elements become the data control's slots. The hand-over benchmark reads them
    // back through m_pBuildData, m_pReadyData and m_pShowData.
    BenchLayer() : data_{BenchData(this), BenchData(this), BenchData(this)} {
        m_dataControl.InitDataControl(&data_[0], &data_[1], &data_[2]);
    }
    // Every drawing and query override returns at once, so the layer can be instantiated without
    // any drawing work.
    int Draw(CMapStatus&, DRAW_TYPE) override { return 0; }
    int Req(CMapStatus&) override { return 0; }
    void SetFocus(unsigned long, int, CVBundle&) override {}
    int GetNearlyObjID(CVBundle&, CVPoint&, unsigned long) override { return 0; }
    void ClearLayer() override {}
    BenchData data_[3];
};

std::vector<std::string> Names() {
    std::vector<std::string> names;
    // 200 distinct names, since i * 7919 never repeats. For example, i = 2 gives "poi_icon_15838".
    for (int i = 0; i < 200; ++i) names.push_back("poi_icon_" + std::to_string(i * 7919));
    return names;
}

void BM_GroupCountEngine(benchmark::State& state) {
    BenchLayer layer;
    std::vector<CVString> names;
    for (const std::string& n : Names()) names.emplace_back(n.c_str());
    tagImageRes image;
    image.width = image.height = 16;
    // Each name is added once before timing. In the timed loop every name then goes through one
    // add, one get and one release.
    for (CVString& n : names) layer.AddImageToGroup(n, &image);
    for (auto _ : state) {
        for (CVString& n : names) {
            benchmark::DoNotOptimize(layer.AddImageToGroup(n, &image));
            benchmark::DoNotOptimize(layer.GetImageFromGroup(n));
            layer.ReleaseTextrueFromGroup(n);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}
BENCHMARK(BM_GroupCountEngine);

void BM_GroupCountUnorderedMap(benchmark::State& state) {
    struct Rec {
        uint32_t w = 0, h = 0;
        int count = 0;
    };
    std::unordered_map<std::u16string, Rec> group;
    std::mutex lock;
    std::vector<std::u16string> names;
    // The names are ASCII, so widening char by char gives the same characters in UTF-16.
    for (const std::string& n : Names()) names.emplace_back(n.begin(), n.end());
    // Each count starts at 1. The +1 then −1 in each round returns it to 1, and entries are never
    // erased, so both find calls always hit.
    for (const auto& n : names) group[n] = Rec{16, 16, 1};
    for (auto _ : state) {
        for (const auto& n : names) {
            {
                std::lock_guard<std::mutex> hold(lock);
                Rec& r = group[n];
                r.count += 1;
                benchmark::DoNotOptimize(&r);
            }
            {
                std::lock_guard<std::mutex> hold(lock);
                auto it = group.find(n);
                benchmark::DoNotOptimize(it->second.count > 0 ? &it->second : nullptr);
            }
            {
                std::lock_guard<std::mutex> hold(lock);
                auto it = group.find(n);
                if (it->second.count > 0) it->second.count -= 1;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}
BENCHMARK(BM_GroupCountUnorderedMap);

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A busy wait rather than a sleep, so the loader holds the mutex, or stays off it, for the full
// time without giving up the CPU.
void Spin(int64_t ns) {
    const int64_t end = NowNs() + ns;
    while (NowNs() < end) {
    }
}

// The loader: 90 us under the mutex (the last step a hand-over), 10 us off.
constexpr int64_t kHeldNs = 90000;
// 90 us held and 10 us free make a 100 us cycle with the mutex held 90 % of the time.
constexpr int64_t kFreeNs = 10000;

// Halfway through its held section, the loader swaps buffers and stamps the ready slot with the
// current time. The benchmark thread calls GetShowData until the shown slot changes, then reports
// the time since that stamp as the iteration's duration.
void BM_HandOverEngine(benchmark::State& state) {
    BenchLayer layer;
    CDataControl& c = layer.m_dataControl;
    std::atomic<bool> stop{false};
    std::atomic<int64_t> generation{0};
    std::thread loader([&] {
        while (!stop.load()) {
            c.m_mutex.Lock();
            Spin(kHeldNs / 2);
            auto* build = static_cast<BenchData*>(c.m_pBuildData);
            build->stamp.store(generation.fetch_add(1) + 1);
            c.SwapBuffers();
            const int64_t at = NowNs();
            static_cast<BenchData*>(c.m_pReadyData)->stamp.store(at);
            Spin(kHeldNs / 2);
            c.m_mutex.Unlock();
            Spin(kFreeNs);
        }
    });
    CMapStatus status;
    for (auto _ : state) {
        CBaseLayerData* before = c.m_pShowData;
        CBaseLayerData* shown = before;
        while (shown == before) {
            int force = 0;  // GetShowData writes the swap status back into it
            // Repeated until m_pShowData moves to another slot. A call that sees no new data
            // leaves shown equal to before.
            shown = c.GetShowData(status, force);
        }
        // For example, a stamp of 1,000,000 ns read at 1,045,000 ns gives 45 us, passed as 4.5e-5
        // s.
        state.SetIterationTime(static_cast<double>(NowNs() - static_cast<BenchData*>(shown)->stamp.load()) * 1e-9);
    }
    stop.store(true);
    loader.join();
}
// With manual time, only the hand-over latencies set above count. The figure is averaged over
// exactly 200 hand-overs.
BENCHMARK(BM_HandOverEngine)->UseManualTime()->Iterations(200);

void BM_HandOverStdMutex(benchmark::State& state) {
    std::mutex m;
    int64_t slots[3] = {0, 0, 0};
    int64_t* shownPtr = &slots[0];
    int64_t* readyPtr = &slots[1];
    int64_t* buildPtr = &slots[2];
    // pending is set by the loader after each swap and cleared by the reader once it takes the new
    // slot. Both happen under m.
    bool pending = false;
    std::atomic<bool> stop{false};
    std::thread loader([&] {
        while (!stop.load()) {
            m.lock();
            Spin(kHeldNs / 2);
            std::swap(readyPtr, buildPtr);
            *readyPtr = NowNs();
            pending = true;
            Spin(kHeldNs / 2);
            m.unlock();
            Spin(kFreeNs);
        }
    });
    for (auto _ : state) {
        int64_t* before = nullptr;
        {
            std::lock_guard<std::mutex> hold(m);
            before = shownPtr;
        }
        int64_t stamp = 0;
        for (;;) {
            // try_lock never blocks, so the reader keeps retrying while the loader holds the
            // mutex, much like a polling draw thread.
            if (m.try_lock()) {
                if (pending) {
                    std::swap(shownPtr, readyPtr);
                    pending = false;
                }
                const bool changed = shownPtr != before;
                // Read under the lock because the loader writes *readyPtr under it, and after the
                // swap shownPtr points at that slot.
                stamp = *shownPtr;
                m.unlock();
                if (changed) break;
            }
        }
        state.SetIterationTime(static_cast<double>(NowNs() - stamp) * 1e-9);
    }
    stop.store(true);
    loader.join();
}
BENCHMARK(BM_HandOverStdMutex)->UseManualTime()->Iterations(200);

CMapStatus Status() {
    CMapStatus s;
    s.level = 15;
    s.centerptx = 12958000;
    s.centerpty = 4825000;
    s.winRound = CVRect(0, 0, 1080, 1920);
    return s;
}

void BM_IsNeedLoad(benchmark::State& state) {
    BenchLayer layer;
    // The bound and still update types are combined, with 500 passed as SetDataUpdataType's second
    // argument. The same status is then checked every iteration.
    layer.SetDataUpdataType(static_cast<EEXTENSIONUPDATATYPE>(EXTENSION_UPDATA_BOUND | EXTENSION_UPDATA_STILL), 500);
    CMapStatus s = Status();
    for (auto _ : state) benchmark::DoNotOptimize(layer.IsNeedLoad(s));
}
BENCHMARK(BM_IsNeedLoad);

void BM_IsEqualMapBound(benchmark::State& state) {
    CMapStatus a = Status();
    CMapStatus b = Status();
    for (auto _ : state) {
        // Marks a as possibly changed each iteration, so the comparison cannot be hoisted out of
        // the loop.
        benchmark::DoNotOptimize(&a);
        benchmark::DoNotOptimize(CMapStatus::IsEqualMapBound(a, b));
    }
}
BENCHMARK(BM_IsEqualMapBound);

}  // namespace

BENCHMARK_MAIN();

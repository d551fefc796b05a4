// The vector map dataset against the plain work it cannot avoid: a view of
// 256 tiles from CBVMDDataset::Query, cold (each tile read from the
// temporary store's block file, unpacked and parsed) and warm (the query
// cache), against the same records in a plain SQLite table read by one
// prepared statement plus the same unpacking and parsing; and the time to
// fill a 1080 x 1920 view at level 16 from an empty store through a loopback
// server (first GetIDSet to the last tile stored), against the bare HTTP
// client fetching the same answers one after another.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "EngineComponents.h"
#include "LoopbackAddresses.h"
#include "LoopbackServer.h"
#include "MapDataWriter.h"
#include "SyntheticCity.h"
#include "core/VDataStorageInterface.h"
#include "data/BVDBBuffer.h"
#include "data/BVDBEntiy.h"
#include "data/BVDBID.h"
#include "data/BVDEDataCfg.h"
#include "data/BVMDBinaryPackage.h"
#include "data/BVDEDataMap.h"
#include "data/BVMDDataset.h"
#include "com/http/VHttpClient.h"
#include "vos/VMem.h"

using namespace _tamsu_framework;
namespace md = vitest::mapdata;

namespace {

constexpr int kView = 256;  // tiles of one view; two views alternate for cold reads
constexpr int32_t kLeft = 12951552, kBottom = 4825088, kTile = 1024;

std::string Dir() {
    static const std::string dir = [] {
        std::string d = "/tmp/vi-vector-bench-" + std::to_string(getpid()) + "/";
        std::system(("mkdir -p " + d).c_str());
        return d;
    }();
    return dir;
}

// Two views' tiles (32 x 16 level-17 tiles) and a stored record of the
// synthetic city for each.
struct Tiles {
    std::vector<CBVDBID> ids;
    std::vector<std::string> keys;
    std::vector<md::Bytes> records;
};

const Tiles& AllTiles() {
    static const Tiles tiles = [] {
        Tiles t;
        mapdata::SyntheticCity city;
        // One enumeration gives at most 500 tiles: one view at a time.
        CVArray<CBVDBID> ids;
        for (int v = 0; v < 2; ++v) {
            const int32_t l = kLeft + v * 16 * kTile;
            const CVRect rect(l + 1, kBottom + 16 * kTile - 1, l + 16 * kTile - 1, kBottom + 1);
            CVArray<CBVDBID> view;
            CBVMDID_Query(17, &rect, view, 0);
            for (int i = 0; i < view.GetSize(); ++i) ids.Add(view[i]);
        }
        for (int i = 0; i < ids.GetSize() && i < 2 * kView; ++i) {
            t.ids.push_back(ids[i]);
            CVString key;
            ids[i].GetMapCID(key);
            std::string k;
            for (int j = 0; j < key.GetLength(); ++j) k.push_back(static_cast<char>(key.GetAt(j)));
            t.keys.push_back(k);
            md::Bytes rec;
            city.StoredTile(mapdata::SyntheticCity::RequestText(18, i % 8, (i / 8) % 8), 1000, rec);
            t.records.push_back(rec);
        }
        return t;
    }();
    return tiles;
}

void P99(benchmark::State& state, std::vector<double>& perTile) {
    if (perTile.empty()) return;
    std::sort(perTile.begin(), perTile.end());
    state.counters["p99_us"] = perTile[perTile.size() * 99 / 100];
    state.SetItemsProcessed(state.iterations() * kView);
}

// The dataset over a loopback server that answers nothing (the offline
// manager's version checks), its unit store holding every tile.
struct Fixture {
    vitest::LoopbackHttpServer server;
    CBVDEDataCfg cfg;
    CBVDBBuffer buffer;
    std::unique_ptr<CBVMDDataset> owned;  // made once the components are registered
    bool ok = false;

    Fixture() {
        if (!vitest::RegisterEngineComponents()) return;
        if (!server.Start([](const vitest::HttpRequestRecord&) { return vitest::HttpReply::Text(404, "no"); })) return;
        if (!vitest::UseLoopbackServer(server)) return;
        const std::string d = Dir() + std::to_string(reinterpret_cast<uintptr_t>(this)) + "/";
        owned.reset(new CBVMDDataset);
        CBVMDDataset& dataset = *owned;
        if (!dataset.Init(CVString((d + "cfg/").c_str()), CVString((d + "vmp/").c_str()),
                          CVString((d + "tmp/").c_str()), CVString(""), CVString((d + "imp/").c_str()), &cfg, &buffer,
                          4, kView, 16, 2 * kView, -1)) {
            return;
        }
        const Tiles& t = AllTiles();
        IVDataStorageInterface* storage = dataset.Store(1).Storage();
        for (size_t i = 0; i < t.ids.size(); ++i) {
            CVString key(t.keys[i].c_str());
            md::Bytes rec = t.records[i];
            if (!storage->SetKey(key, reinterpret_cast<char*>(rec.data()), static_cast<int>(rec.size()))) return;
        }
        ok = true;
    }
    ~Fixture() {
        owned.reset();
        server.Stop();
    }
    CBVMDDataset& dataset() { return *owned; }
};

bool ReadView(benchmark::State& state, CBVMDDataset& dataset, int half, std::vector<double>& perTile) {
    const Tiles& t = AllTiles();
    for (int i = 0; i < kView; ++i) {
        const CBVDBID& id = t.ids[static_cast<size_t>(half * kView + i)];
        const auto t0 = std::chrono::steady_clock::now();
        CBVDBEntiy* e = dataset.Query(&id, 1);
        perTile.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        if (e == nullptr) {
            state.SkipWithError("a tile did not read");
            return false;
        }
    }
    return true;
}

// The cache holds one view: alternating views makes every query a miss.
void BM_DatasetQueryCold(benchmark::State& state) {
    if (AllTiles().ids.size() < 2 * kView) return state.SkipWithError("too few tiles");
    Fixture f;
    if (!f.ok) return state.SkipWithError("set-up failed");
    std::vector<double> perTile;
    int half = 0;
    for (auto _ : state) {
        if (!ReadView(state, f.dataset(), half, perTile)) break;
        half ^= 1;
    }
    P99(state, perTile);
}
BENCHMARK(BM_DatasetQueryCold)->Unit(benchmark::kMillisecond);

void BM_DatasetQueryWarm(benchmark::State& state) {
    if (AllTiles().ids.size() < 2 * kView) return state.SkipWithError("too few tiles");
    Fixture f;
    if (!f.ok) return state.SkipWithError("set-up failed");
    std::vector<double> perTile;
    if (!ReadView(state, f.dataset(), 0, perTile)) return;
    perTile.clear();
    for (auto _ : state) {
        if (!ReadView(state, f.dataset(), 0, perTile)) break;
    }
    P99(state, perTile);
}
BENCHMARK(BM_DatasetQueryWarm)->Unit(benchmark::kMillisecond);

// The peer: one table of key and record, one prepared statement, then the
// same unpacking and parsing.
void BM_SqliteUnpackPeer(benchmark::State& state) {
    const Tiles& t = AllTiles();
    const std::string path = Dir() + "peer.db";
    std::remove(path.c_str());
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return state.SkipWithError("open failed");
    sqlite3_exec(db, "CREATE TABLE t(k TEXT PRIMARY KEY, v BLOB); BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* put = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?)", -1, &put, nullptr);
    for (size_t i = 0; i < t.ids.size(); ++i) {
        sqlite3_bind_text(put, 1, t.keys[i].c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_blob(put, 2, t.records[i].data(), static_cast<int>(t.records[i].size()), SQLITE_TRANSIENT);
        sqlite3_step(put);
        sqlite3_reset(put);
    }
    sqlite3_finalize(put);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_stmt* get = nullptr;
    sqlite3_prepare_v2(db, "SELECT v FROM t WHERE k = ?", -1, &get, nullptr);
    CBVDBBuffer unpack;
    std::vector<double> perTile;
    int half = 0;
    for (auto _ : state) {
        for (int i = 0; i < kView; ++i) {
            const size_t at = static_cast<size_t>(half * kView + i);
            const auto t0 = std::chrono::steady_clock::now();
            sqlite3_bind_text(get, 1, t.keys[at].c_str(), -1, SQLITE_STATIC);
            CBVDBEntiy* e = nullptr;
            if (sqlite3_step(get) == SQLITE_ROW) {
                e = UnpackStoredEntity(static_cast<const char*>(sqlite3_column_blob(get, 0)),
                                       static_cast<unsigned long>(sqlite3_column_bytes(get, 0)), &t.ids[at], &unpack);
            }
            sqlite3_reset(get);
            perTile.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
            if (e == nullptr) {
                state.SkipWithError("a tile did not read");
                break;
            }
            _tamsu_vi::VDelete(e);
        }
        half ^= 1;
    }
    sqlite3_finalize(get);
    sqlite3_close(db);
    P99(state, perTile);
}
BENCHMARK(BM_SqliteUnpackPeer)->Unit(benchmark::kMillisecond);

// ---- filling a view from the server

// Answers every tile request with a package of the same city tile.
struct TileServer {
    vitest::LoopbackHttpServer server;
    md::Bytes record;
    std::mutex mutex;
    std::vector<std::string> targets;  // the tile requests of the last fill
    bool ok = false;
    TileServer() {
        mapdata::SyntheticCity city;
        city.StoredTile(mapdata::SyntheticCity::RequestText(18, 3, 3), 1000, record);
        ok = vitest::RegisterEngineComponents() && server.Start([this](const vitest::HttpRequestRecord& req) {
            const std::string& t = req.target;
            if (t.find("qt=vUnit") == std::string::npos) return vitest::HttpReply::Text(404, "");
            size_t at = t.find("&c=");
            size_t count = 0;
            if (at != std::string::npos) {
                const std::string c = t.substr(at + 3, t.find('&', at + 3) - at - 3);
                count = c.empty() ? 0 : 1 + static_cast<size_t>(std::count(c.begin(), c.end(), ','));
            }
            {
                std::lock_guard<std::mutex> lock(mutex);
                targets.push_back(t);
            }
            std::vector<md::PackageEntry> entries(count, md::Entry(record));
            md::Bytes body = md::ResponsePackage(entries);
            return vitest::ServeResource(req, std::make_shared<const std::string>(body.begin(), body.end()));
        });
    }
};

TileServer& Tiles16() {
    static TileServer s;
    return s;
}

tagQuadrangle PhoneView() {
    // 1080 x 1920 pixels at level 16: 4 map units a pixel.
    const int32_t cx = kLeft + 4096, cy = kBottom + 4096, hw = 1080 * 2, hh = 1920 * 2;
    tagQuadrangle q;
    q.lb = CVPoint(cx - hw, cy - hh);
    q.lt = CVPoint(cx - hw, cy + hh);
    q.rt = CVPoint(cx + hw, cy + hh);
    q.rb = CVPoint(cx + hw, cy - hh);
    return q;
}

void BM_FillViewThroughPart(benchmark::State& state) {
    TileServer& s = Tiles16();
    if (!s.ok || !vitest::UseLoopbackServer(s.server)) return state.SkipWithError("no loopback server");
    CBVDEDataCfg cfg;
    CBVDBBuffer buffer;
    static int run = 0;  // a fresh store for every fill, repetitions included
    size_t tiles = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string d = Dir() + "fill" + std::to_string(run++) + "/";
        auto part = std::make_unique<CBVDEDataMap>();
        const bool ready =
            part->Init(CVString((d + "cfg/").c_str()), CVString((d + "vmp/").c_str()), CVString((d + "tmp/").c_str()),
                       CVString(""), CVString((d + "imp/").c_str()), &cfg, &buffer, 4, 256, 16, 2000, -1) != 0;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            s.targets.clear();
        }
        tagQuadrangle view = PhoneView();
        state.ResumeTiming();
        if (!ready) return state.SkipWithError("set-up failed");
        CVArray<CBVDBID> ids;
        if (!part->GetIDSet(16, &view, ids, 1)) return state.SkipWithError("no ids");
        tiles = static_cast<size_t>(ids.GetSize());
        for (int waited = 0;; ++waited) {
            int present = 0;
            for (int i = 0; i < ids.GetSize(); ++i) present += part->Dataset().IsExisted(&ids[i], 1);
            if (present == ids.GetSize()) break;
            if (waited > 20000) return state.SkipWithError("the view did not fill");
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        state.PauseTiming();
        part.reset();
        state.ResumeTiming();
    }
    state.counters["tiles"] = static_cast<double>(tiles);
}
BENCHMARK(BM_FillViewThroughPart)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

class DoneObserver : public _tamsu_vi::CVHttpEventObserver {
public:
    int Update(void*, unsigned int event, unsigned long, unsigned long,
               _tamsu_vi::tag_MessageExtParam const&) override {
        if (event >= _tamsu_vi::HTTP_EVENT_COMPLETE && event <= 1011) done = true;
        return 0;
    }
    std::atomic<bool> done{false};
};

// The peer: the same tile requests (recorded from the part's last fill)
// fetched one after another by a bare client.
void BM_FillViewBareClient(benchmark::State& state) {
    TileServer& s = Tiles16();
    std::vector<std::string> targets;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // The pooled client fetches an answer in ranges, each recorded; the
        // bare one fetches each distinct answer whole.
        for (const std::string& t : s.targets) {
            if (std::find(targets.begin(), targets.end(), t) == targets.end()) targets.push_back(t);
        }
    }
    if (!s.ok || targets.empty()) return state.SkipWithError("run the part's fill first");
    for (auto _ : state) {
        _tamsu_vi::CVHttpClient client;
        client.Init(3, 20480);
        client.SetNeedReceivedMSG(1);
        client.SetKeepAlive(1);
        for (const std::string& t : targets) {
            DoneObserver observer;
            client.AttachHttpEventObserver(&observer);
            CVString url(s.server.Url(t).c_str());
            client.RequestGet(url, 1);
            for (int i = 0; i < 20000 && !observer.done; ++i)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            client.DetachHttpEventObserver(&observer);
        }
    }
    state.counters["requests"] = static_cast<double>(targets.size());
}
BENCHMARK(BM_FillViewBareClient)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();

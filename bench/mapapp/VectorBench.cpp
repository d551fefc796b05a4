// The vector map dataset against the plain work it cannot avoid: a view of
// 256 tiles from CBVMDDataset::Query, cold (each tile read from the
// temporary store's block file, unpacked and parsed) and warm (the query
// cache), against the same records in a plain SQLite table read by one
// prepared statement plus the same unpacking and parsing.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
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
#include "data/BVMDDataset.h"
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

}  // namespace

BENCHMARK_MAIN();

// Real-time traffic on the synthetic city's congestion: a 400-entry package
// read in 1 KB pieces (the reader scans from the start each time) against
// one read of the whole body; arcs decoded per second by the shape and state
// decoders; the check-code digest of the whole buffer on every piece against
// one digest at completion; GetIDSet and GetBacks of a 1080 x 1920 view at
// level 14 from the stores, in tiles per second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "CityTraffic.h"
#include "SyntheticCity.h"
#include "TrafficPackageWriter.h"
#include "com/util/MD5.h"
#include "core/VComServer.h"
#include "core/VDataStorage.h"
#include "data/BVDBBuffer.h"
#include "data/BVDEDataCfg.h"
#include "data/BVDEDataITS.h"
#include "data/BVIDBinaryPackage.h"

namespace {

using namespace _tamsu_framework;
namespace md = vitest::mapdata;

// The city's left and bottom edges, the corner that every grid below is placed around.
const int32_t kL = mapdata::SyntheticCity::kLeft;
const int32_t kB = mapdata::SyntheticCity::kBottom;

const mapdata::SyntheticCity& City() {
    static mapdata::SyntheticCity city;
    return city;
}

// 400 tiles of 8192 units, 20 x 20 around the city, and their package.
struct Package400 {
    std::vector<CBVDBID> ids;
    md::Bytes body;
    std::vector<md::Bytes> entries;
    Package400() {
        std::vector<md::TrafficEntry> list;
        for (int r = 0; r < 20; ++r) {
            for (int c = 0; c < 20; ++c) {
                // c - 10 runs from -10 to 9, so the 20 x 20 grid reaches ten tiles left of and
                // below the city corner and nine right of and above it. Tile (10, 10) has its
                // lower-left at (kL, kB), and c = 0 starts at kL - 81,920.
                int32_t l = kL + (c - 10) * 8192;
                int32_t b = kB + (r - 10) * 8192;
                CBVDBID id;
                id.m_describe = 16;
                id.m_tierMinLevel = 17;
                // Column and row are the tile's lower-left coordinates divided by the 8192-unit
                // tile size.
                id.m_col = l / 8192;
                id.m_row = b / 8192;
                ids.push_back(id);
                list.push_back(
                    mapdata::CityTrafficEntry(City(), l, b, l + 8192, b + 8192, 0, static_cast<uint32_t>(r * 20 + c)));
                entries.push_back(md::TrafficPackageWriter::EntryBytes(list.back()));
            }
        }
        // Tiles inside the city carry streets; the rest one empty element.
        body = md::TrafficPackageWriter::Package(list);
    }
};

const Package400& Data() {
    static Package400 p;
    return p;
}

// Resets the package and registers the 400 ids in the same order as the body's entries, along with
// the requested count, so each round expects the full package.
void Expect(CBVIDBinaryPackage& p) {
    p.Release();
    for (const CBVDBID& id : Data().ids) p.m_arrIds.Add(id);
    p.m_nRequested = static_cast<int32_t>(Data().ids.size());
}

void BM_TrafficPackageIn1KPieces(benchmark::State& state) {
    const md::Bytes& body = Data().body;
    const char* bytes = reinterpret_cast<const char*>(body.data());
    CBVIDBinaryPackage p;
    for (auto _ : state) {
        Expect(p);
        // Feeds growing prefixes from the start, 1,024 bytes longer per call, with the last call
        // clamped to the size, and stops after the full-length call.
        for (size_t n = 1024;; n += 1024) {
            if (n > body.size()) n = body.size();
            p.Read(bytes, n);
            if (n == body.size()) break;
        }
        // All 400 entries must be complete after the last piece; otherwise the run is marked
        // failed.
        if (p.m_nComplete != 400) state.SkipWithError("package not complete");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_TrafficPackageIn1KPieces);

void BM_TrafficPackageWholePeer(benchmark::State& state) {
    const md::Bytes& body = Data().body;
    CBVIDBinaryPackage p;
    for (auto _ : state) {
        Expect(p);
        p.Read(reinterpret_cast<const char*>(body.data()), body.size());
        if (p.m_nComplete != 400) state.SkipWithError("package not complete");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_TrafficPackageWholePeer);

// The city tile's entry, with 4-bit states.
const md::Bytes& CityEntry() {
    // Built once on first use, so the shape and state benchmarks decode the same bytes.
    static md::Bytes entry =
        md::TrafficPackageWriter::EntryBytes(mapdata::CityTrafficEntry(City(), kL, kB, kL + 8192, kB + 8192, 0, 5, 4));
    return entry;
}

// Sums GetCount over every element of the entity; this total is what the arc rates count.
int Arcs(CBVIDDataTMPEntity& e) {
    int n = 0;
    for (int j = 0; j < e.GetSize(); ++j) n += e.GetData()[j]->GetCount();
    return n;
}

void BM_TrafficReadShape(benchmark::State& state) {
    const md::Bytes& entry = CityEntry();
    CBVIDDataTMPEntity e;
    int arcs = 0;
    for (auto _ : state) {
        int error = 0;
        // ReadShape must return 0; the same entity is read again each round.
        if (e.ReadShape(reinterpret_cast<const char*>(entry.data()), entry.size(), error) != 0) {
            state.SkipWithError("shape not read");
        }
        arcs = Arcs(e);
    }
    // arcs holds the last round's count. Multiplied by the iteration count and marked kIsRate, it
    // becomes arcs per second.
    state.counters["arcs"] =
        benchmark::Counter(static_cast<double>(arcs) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TrafficReadShape);

void BM_TrafficReadState(benchmark::State& state) {
    const md::Bytes& entry = CityEntry();
    CBVIDBinaryPackage::s_ulStateTimestamp = 0;
    CBVIDDataTMPEntity shape;
    int error = 0;
    // The shape is read once outside timing and must succeed, because every round starts from a
    // copy of it.
    if (shape.ReadShape(reinterpret_cast<const char*>(entry.data()), entry.size(), error) != 0) std::abort();
    const int arcs = Arcs(shape);
    for (auto _ : state) {
        // The state adds to the styles: each round starts from the shape.
        state.PauseTiming();
        // The copy is made with the timer paused, so only ReadState is timed.
        CBVIDDataTMPEntity e(shape);
        state.ResumeTiming();
        if (e.ReadState(reinterpret_cast<const char*>(entry.data()), entry.size(), error) != 0) {
            state.SkipWithError("state not read");
        }
        benchmark::DoNotOptimize(e);
    }
    state.counters["arcs"] =
        benchmark::Counter(static_cast<double>(arcs) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TrafficReadState);

std::string Digest(const md::Bytes& body, size_t n) {
    // out is zeroed, so whatever MD5Check writes stays NUL-terminated as long as it writes no more
    // than 32 bytes. The returned string runs up to the first NUL.
    unsigned char out[33] = {};
    _tamsu_vi::MD5 md5;
    md5.MD5Check(out, const_cast<unsigned char*>(body.data()), static_cast<unsigned int>(n));
    return reinterpret_cast<char*>(out);
}

void BM_CheckCodeOnEveryPiece(benchmark::State& state) {
    const md::Bytes& body = Data().body;
    // The reference code of the whole body is computed once, outside timing.
    const std::string code = Digest(body, body.size());
    for (auto _ : state) {
        int matched = 0;
        // Digests every growing prefix. A 3,500-byte body, for example, takes prefixes of 1,024,
        // 2,048, 3,072 and 3,500 bytes. Only the full one should equal the code, so matched must
        // be exactly 1.
        for (size_t n = 1024;; n += 1024) {
            if (n > body.size()) n = body.size();
            matched += Digest(body, n) == code;
            if (n == body.size()) break;
        }
        if (matched != 1) state.SkipWithError("digest");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_CheckCodeOnEveryPiece);

void BM_CheckCodeOnceAtCompletionPeer(benchmark::State& state) {
    const md::Bytes& body = Data().body;
    const std::string code = Digest(body, body.size());
    for (auto _ : state) {
        if (Digest(body, body.size()) != code) state.SkipWithError("digest");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_CheckCodeOnceAtCompletionPeer);

// A traffic part whose stores hold the level-14 tiles of the view.
struct StoredPart {
    CBVDEDataCfg cfg;
    CBVDBBuffer buffer;
    CBVDEDataITS part;
    tagQuadrangle view;
    bool ready = false;
    StoredPart() {
        // The data-storage factory is registered with the COM server before Init. Any failed step
        // returns early with ready still false, and the benchmark then skips.
        if (CVComServer::InitComServer() != V_S_OK ||
            CVComServer::ComRegist(CVString(VI_DATASTORAGE_FILE_CLSID), IVDataStorageFactory::CreateInstance) !=
                V_S_OK) {
            return;
        }
        // mkdtemp rewrites the XXXXXX in this array in place.
        char tmpl[] = "/tmp/traffic_bench_XXXXXX";
        if (mkdtemp(tmpl) == nullptr) return;
        std::string dir = std::string(tmpl) + "/";
        CVString d(dir.c_str());
        if (!cfg.Init(d + "cfg/", d + "off/", d + "third/") ||
            !part.Init(d + "cfg/", d + "vmp/", d + "tmp/", d + "past/", &cfg, &buffer, 10, 1, 2, 2000, -1)) {
            return;
        }
        // 1080 x 1920 pixels at level 14: 16 map units a pixel.
        const int32_t w = 1080 * 16, h = 1920 * 16;
        // The view is centred in the city-corner tile, 4096 being half a tile, and its four
        // corners form an upright rectangle of 17,280 x 30,720 units.
        const int32_t cx = kL + 4096, cy = kB + 4096;
        view.lb = CVPoint(cx - w / 2, cy - h / 2);
        view.lt = CVPoint(cx - w / 2, cy + h / 2);
        view.rt = CVPoint(cx + w / 2, cy + h / 2);
        view.rb = CVPoint(cx + w / 2, cy - h / 2);
        CVArray<CBVDBID> ids;
        // The ids the view needs are requested once. One traffic entry per id's bound is then
        // built and the id added in the same order, so the parsed package answers exactly that
        // request. ready is set only when RstParse returns 1.
        if (!part.GetIDSet(14, &view, ids, 0)) return;
        std::vector<md::TrafficEntry> list;
        CBVIDBinaryPackage& p = part.Dataset().Tmp().m_package;
        p.Release();
        for (int i = 0; i < ids.GetSize(); ++i) {
            const CVRect& r = ids[i].m_bound;
            list.push_back(mapdata::CityTrafficEntry(City(), r.left, r.bottom, r.right, r.top, 0, i));
            p.m_arrIds.Add(ids[i]);
        }
        p.m_nRequested = ids.GetSize();
        md::Bytes body = md::TrafficPackageWriter::Package(list);
        ready = part.Dataset().Tmp().RstParse(reinterpret_cast<const char*>(body.data()), body.size()) == 1;
    }
};

void BM_TrafficIdsAndBacksOfAView(benchmark::State& state) {
    // Static, so the stores are filled once and reused by every repetition.
    static StoredPart stored;
    if (!stored.ready) {
        state.SkipWithError("stores not filled");
        return;
    }
    int64_t tiles = 0;
    for (auto _ : state) {
        stored.part.SetTime(0, 0);  // forget the last ids: every round computes them
        CVArray<CBVDBID> ids;
        // A failed call or an empty id set marks the run failed and leaves the loop.
        if (!stored.part.GetIDSet(14, &stored.view, ids, 1) || ids.GetSize() == 0) {
            state.SkipWithError("no ids");
            break;
        }
        CBVDBEntiySet* set = nullptr;
        // GetBacks must succeed for the ids just computed, or the run is marked failed.
        if (!stored.part.GetBacks(ids.GetData(), ids.GetSize(), set)) {
            state.SkipWithError("no roads");
            break;
        }
        tiles += ids.GetSize();
    }
    // tiles sums the ids of every round, and kIsRate reports it as tiles per second.
    state.counters["tiles"] = benchmark::Counter(static_cast<double>(tiles), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TrafficIdsAndBacksOfAView);

}  // namespace

BENCHMARK_MAIN();

// The map data engine's tile side against plain code doing the work it
// cannot avoid: reading the synthetic city's densest tile and filtering it
// for level 18 against zlib's uncompress of its stored record (which every
// read from a store pays first); a 500-entry tile package parsed again after
// every 1 KB that arrives against one parse of the whole; and the merger
// joining the city's road labels against a hash-map join of the same pieces
// by their end points.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <unordered_map>
#include <vector>

#include "MapDataWriter.h"
#include "SyntheticCity.h"
#include "data/BVDBBuffer.h"
#include "data/BVDBEntiy.h"
#include "data/BVDBByteReader.h"
#include "data/BVDBGeoBArcLable.h"
#include "data/BVDCPhone.h"
#include "data/BVDTLableMerger.h"
#include "data/BVMDBinaryPackage.h"

using namespace _tamsu_framework;
namespace md = vitest::mapdata;

namespace {

// Built on first use and shared by every benchmark in this file, so the synthetic city is
// generated once per process.
const mapdata::SyntheticCity& City() {
    static const mapdata::SyntheticCity city;
    return city;
}

// Makes the level-18 id of tile (column, row), with its bound taken from TileBound in the order it
// fills b. These ids feed the reads, Rare and both label joins.
CBVDBID IdOf(int column, int row) {
    CBVDBID id;
    id.m_tierMinLevel = 16;
    id.m_dataLevel = 18;
    id.m_reqLevel = 18;
    int32_t b[4];
    mapdata::SyntheticCity::TileBound(18, column, row, b);
    id.m_bound = _tamsu_vi::CVRect(b[0], b[1], b[2], b[3]);
    return id;
}

// The level-18 tile with the longest record, and its position.
md::Bytes DensestTile(int& column, int& row) {
    // Scans the 8 x 8 level-18 tiles row by row and replaces the best only on a strictly longer
    // record, so among equal lengths the first wins. If every record is empty, best stays empty
    // and column and row keep the caller's values.
    md::Bytes best;
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
            md::Bytes tile;
            City().TileRecord(mapdata::SyntheticCity::RequestText(18, c, r), 1000, tile);
            if (tile.size() > best.size()) {
                best = tile;
                column = c;
                row = r;
            }
        }
    }
    return best;
}

void BM_TileReadAndRare(benchmark::State& state) {
    CBVDCPhone::SetScreenType(1);
    int column = 0, row = 0;
    md::Bytes tile = DensestTile(column, row);
    CBVDBBuffer buffer;
    CBVDBID id = IdOf(column, row);
    for (auto _ : state) {
        CBVDBEntiy e;
        e.SetID(id);
        // Read returns the number of bytes it used. Anything short of the whole record counts as a
        // failed read and ends the loop.
        if (e.Read(reinterpret_cast<const char*>(tile.data()), tile.size(), 1000) != tile.size()) {
            state.SkipWithError("tile not read");
            break;
        }
        // One buffer is reused across rounds while each round reads into a new entity, so Rare
        // always starts from a freshly read tile.
        e.Rare(&buffer);
        benchmark::DoNotOptimize(e.GetSize());
    }
    // Both tile benchmarks count the uncompressed record length per round, so their byte rates
    // compare directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * tile.size()));
}
BENCHMARK(BM_TileReadAndRare);

void BM_TileUncompressPeer(benchmark::State& state) {
    int column = 0, row = 0;
    md::Bytes tile = DensestTile(column, row);
    // The stored record is treated as a 16-byte header followed by the zlib stream, and only that
    // stream is handed to uncompress.
    md::Bytes stored = md::StoredRecord(1000, 1, tile, true);
    std::vector<Bytef> out(tile.size());
    for (auto _ : state) {
        // uncompress overwrites produced with the number of bytes written, so it is reset to the
        // output size before each round.
        uLongf produced = static_cast<uLongf>(out.size());
        uncompress(out.data(), &produced, stored.data() + 16, static_cast<uLong>(stored.size() - 16));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * tile.size()));
}
BENCHMARK(BM_TileUncompressPeer);

// A package of 500 entries: the city's stored level-18 tiles in turn, with
// an empty entry every tenth.
md::Bytes Package500() {
    std::vector<md::PackageEntry> entries;
    std::vector<std::string> texts = City().RequestTexts();
    // Entry i takes tile (i % 8, (i / 8) % 8), cycling through the 64 tiles. Every index ending in
    // 9 (9, 19, ... 499) is empty, giving fifty empty entries out of 500.
    for (int i = 0; i < kBVDBPackageMaxEntries; ++i) {
        md::Bytes rec;
        City().StoredTile(mapdata::SyntheticCity::RequestText(18, i % 8, (i / 8) % 8), 1000, rec);
        entries.push_back(i % 10 == 9 ? md::EmptyEntry() : md::Entry(rec));
    }
    return md::ResponsePackage(entries);
}

// Resets the package, then registers as many default ids as the package holds along with that
// expected count, so every round parses against the same request.
void Request(CBVMDBinaryPackage& p) {
    p.Release();
    for (int i = 0; i < kBVDBPackageMaxEntries; ++i) p.m_arrIds.Add(CBVDBID());
    p.m_nExpected = kBVDBPackageMaxEntries;
}

void BM_PackageIn1KPieces(benchmark::State& state) {
    md::Bytes package = Package500();
    CBVMDBinaryPackage p;
    for (auto _ : state) {
        Request(p);
        // Each call hands Read the whole prefix received so far, from the start, 1,024 bytes
        // longer each time, with the last call clamped to the size. A 10 KB package would take ten
        // calls totalling 55 KB. The loop stops after the full-length call.
        for (size_t received = 1024;; received += 1024) {
            if (received > package.size()) received = package.size();
            p.Read(reinterpret_cast<const char*>(package.data()), static_cast<unsigned long>(received));
            if (received == package.size()) break;
        }
        benchmark::DoNotOptimize(p.m_nComplete);
    }
    // The package size counts once per round rather than once per repeated prefix, so the rate
    // compares with BM_PackageWholePeer's.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * package.size()));
}
BENCHMARK(BM_PackageIn1KPieces);

void BM_PackageWholePeer(benchmark::State& state) {
    md::Bytes package = Package500();
    CBVMDBinaryPackage p;
    for (auto _ : state) {
        Request(p);
        p.Read(reinterpret_cast<const char*>(package.data()), static_cast<unsigned long>(package.size()));
        benchmark::DoNotOptimize(p.m_nComplete);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * package.size()));
}
BENCHMARK(BM_PackageWholePeer);

// The city's 64 level-18 tiles read once, for both joins.
struct CityTiles {
    CityTiles() {
        CBVDCPhone::SetScreenType(1);
        // Reserving 64 keeps both vectors from reallocating while they fill, so each entity and
        // the id given to it stay at fixed addresses. Index i in both vectors is the same tile,
        // taken row by row.
        ids.reserve(64);
        entities.reserve(64);
        for (int r = 0; r < 8; ++r) {
            for (int c = 0; c < 8; ++c) {
                ids.push_back(IdOf(c, r));
                md::Bytes tile;
                City().TileRecord(mapdata::SyntheticCity::RequestText(18, c, r), 1000, tile);
                entities.emplace_back();
                entities.back().SetID(ids.back());
                entities.back().Read(reinterpret_cast<const char*>(tile.data()), tile.size(), 1000);
            }
        }
    }
    std::vector<CBVDBID> ids;
    std::vector<CBVDBEntiy> entities;
};

void BM_LabelMerger(benchmark::State& state) {
    CityTiles city;
    CBVDBBuffer buffer;
    CBVDTLableMerger merger;
    int labels = 0;
    for (auto _ : state) {
        // Release empties the merger each round, so labels from the previous round are not joined
        // again.
        merger.Release();
        for (size_t i = 0; i < city.entities.size(); ++i) {
            CBVDBGeoLayer* roads = nullptr;
            // Only tiles whose GetLabel finds road arc labels are added, with roads filled by that
            // call.
            if (city.entities[i].GetLabel(BVDB_GEOOBJ_BARCLABLE, roads)) {
                merger.AddBArcLable(&city.ids[i], roads, buffer);
            }
        }
        CBVDBEntiy out;
        out.SetID(city.ids[0]);
        // The joined labels go into a fresh entity carrying the first tile's id. labels is the
        // size of its first layer.
        merger.GetMArcLable(&out, buffer);
        labels = out.GetData()[0]->GetSize();
        benchmark::DoNotOptimize(labels);
    }
    // Reports the count from the last round.
    state.counters["label sets"] = labels;
}
BENCHMARK(BM_LabelMerger);

// The same pieces joined by a hash map from (name, style, start point) to the
// piece, chains followed from pieces no end meets, points converted the same
// way.
void BM_LabelHashJoinPeer(benchmark::State& state) {
    CityTiles city;
    // One label piece: start and end are its first and last points in map coordinates, packed by
    // key.
    struct Piece {
        const uint16_t* name;
        uint32_t style;
        const CBVDBID* id;
        const CBVDBGeoBArc* line;
        int64_t start, end;
    };
    // x fills the high 32 bits and y, taken as unsigned, the low 32. So (1, 2) packs to
    // 0x0000000100000002, and a negative y never reaches x's half.
    auto key = [](int32_t x, int32_t y) { return (static_cast<int64_t>(x) << 32) ^ static_cast<uint32_t>(y); };
    int chains = 0;
    for (auto _ : state) {
        std::vector<Piece> pieces;
        std::unordered_map<int64_t, std::vector<size_t>> byStart;
        std::unordered_map<int64_t, int> endCount;
        for (size_t i = 0; i < city.entities.size(); ++i) {
            CBVDBGeoLayer* roads = nullptr;
            if (!city.entities[i].GetLabel(BVDB_GEOOBJ_BARCLABLE, roads)) continue;
            for (int s = 0; s < roads->GetSize(); ++s) {
                CBVDBGeoObjSet* set = roads->GetData()[s];
                for (int k = 0; k < set->GetData().GetSize(); ++k) {
                    auto* label = static_cast<CBVDBGeoBArcLable*>(set->GetData()[k]);
                    for (int p = 0; p < label->GetSize(); ++p) {
                        const CBVDBGeoBArc* line = label->GetAt(p);
                        // A piece of fewer than two points has no separate start and end, so it is
                        // left out.
                        if (line->GetCount() < 2) continue;
                        int32_t sx, sy, ex, ey;
                        // Both ends are converted to map coordinates, so pieces from neighbouring
                        // tiles meet at equal keys.
                        BVDBTilePointToMap(city.ids[i], line->GetData()[0], sx, sy);
                        BVDBTilePointToMap(city.ids[i], line->GetData()[line->GetCount() - 1], ex, ey);
                        pieces.push_back(
                            {label->m_szName, set->GetStyle(), &city.ids[i], line, key(sx, sy), key(ex, ey)});
                        byStart[pieces.back().start].push_back(pieces.size() - 1);
                        ++endCount[pieces.back().end];
                    }
                }
            }
        }
        chains = 0;
        std::vector<int32_t> points;
        for (const Piece& head : pieces) {
            // A chain starts only at a piece whose start no piece ends at; every other piece is
            // reached from its predecessor.
            if (endCount.count(head.start) != 0) continue;
            points.clear();
            for (const Piece* p = &head; p != nullptr;) {
                // After the first piece, each piece's first point is skipped because it repeats
                // the last point of the piece before. Each point adds x, y and a zero.
                for (int k = points.empty() ? 0 : 1; k < p->line->GetCount(); ++k) {
                    int32_t x, y;
                    BVDBTilePointToMap(*p->id, p->line->GetData()[k], x, y);
                    points.push_back(x);
                    points.push_back(y);
                    points.push_back(0);
                }
                const Piece* next = nullptr;
                auto it = byStart.find(p->end);
                if (it != byStart.end()) {
                    // Among the pieces starting where p ends, the one with the same style and name
                    // becomes the next. If several match, the last one in byStart's list wins.
                    for (size_t j : it->second) {
                        const Piece& q = pieces[j];
                        if (q.style == p->style && BVNameEqual(q.name, p->name, kBVDBNameUnits)) next = &q;
                    }
                }
                p = next;
            }
            ++chains;
            benchmark::DoNotOptimize(points.data());
        }
    }
    // Reports the chain count of the last round.
    state.counters["chains"] = chains;
}
BENCHMARK(BM_LabelHashJoinPeer);

}  // namespace

BENCHMARK_MAIN();

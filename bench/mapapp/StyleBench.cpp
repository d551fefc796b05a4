// The style engine against plain peers on the same files: one million
// look-ups against a standard hash map keyed by (draw style, level, id,
// kind), loading the eleven style files against reading their bytes, and
// merging a 20 MB update pack against copying the file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "StyleWriter.h"
#include "view/VResPackFile.h"
#include "view/VStyleData.h"

namespace {

using namespace _tamsu_framework;
using _tamsu_vi::CVString;
namespace mv = vitest::mapview;

// Creates the fixture directory on the first call only, through a function-local static filled by
// a lambda. Every later call returns the same path, so the style files are written once per
// process and every benchmark reads the same ones.
const std::string& Dir() {
    static const std::string dir = [] {
        std::string d = "/tmp/vstylebench-XXXXXX";
        // mkdtemp replaces the trailing XXXXXX inside the string's own buffer, which keeps its
        // length. A null return means no directory was made, so the process stops rather than
        // running every benchmark on files that are not there.
        if (mkdtemp(&d[0]) == nullptr) std::abort();
        // Ending in a slash lets each file name be appended directly.
        d += "/";
        // Every style file with 20 levels of 200 style ids over 600 records.
        for (int s = 0; s < 11; ++s) {
            mv::StyleSet set;
            set.background = 0xFF808080u;
            for (int level = 0; level < 20; ++level) {
                mv::StyleLevel l;
                for (uint16_t id = 1; id <= 200; ++id) {
                    // The last three values equal the first arguments of the line, surface and
                    // text records written below. So id 7 points at 7, 207 and 407, which are
                    // records that exist in sections 1, 2 and 4.
                    l.entries.push_back({id, static_cast<uint16_t>(id), static_cast<uint16_t>(200 + id),
                                         static_cast<uint16_t>(400 + id)});
                }
                set.levels.push_back(l);
            }
            // Five sections are made, but only 1, 2 and 4 get a record size and records; sections
            // 0 and 3 stay default.
            set.sections.resize(5);
            set.sections[1].recordSize = mv::kStyleRecordSizes[1];
            set.sections[2].recordSize = mv::kStyleRecordSizes[2];
            set.sections[4].recordSize = mv::kStyleRecordSizes[4];
            for (uint16_t id = 1; id <= 200; ++id) {
                set.sections[1].records.push_back(mv::LineRecord(id, 1, 2, 1, 4, 6));
                set.sections[2].records.push_back(mv::SurfaceRecord(static_cast<uint16_t>(200 + id), 3));
                set.sections[4].records.push_back(mv::TextRecord(static_cast<uint16_t>(400 + id), 1, 2, 3, 20));
            }
            // The same one-set style file is written under each of the eleven names.
            mv::WriteBytes(d + mv::kStyleFileNames[s], mv::StyleFile({set}));
        }
        mv::WriteBytes(d + "ResPack.rs", mv::ResPack(1, 1, 0, mv::StandardPackEntries()));
        return d;
    }();
    return dir;
}

// Look-up keys in a fixed pseudo-random order.
std::vector<uint32_t> Keys() {
    // There are 65,536 keys, and the lookup loops index them with i & 0xFFFF, so the million
    // queries walk the list about fifteen times. The linear congruential step keeps the upper 24
    // bits of x, because the low bits of such a generator repeat on short cycles.
    std::vector<uint32_t> keys(1 << 16);
    uint32_t x = 12345;
    for (uint32_t& k : keys) {
        x = x * 1103515245u + 12345u;
        k = x >> 8;
    }
    return keys;
}

void BM_StyleLookup(benchmark::State& state) {
    CVStyleData data;
    CVString dir(Dir().c_str());
    // A failed load marks the run as failed with this message.
    if (data.LoadMapRes(dir, 160, 0, 1.0f) != 1) state.SkipWithError("load failed");
    const std::vector<uint32_t> keys = Keys();
    for (auto _ : state) {
        size_t found = 0;
        for (int i = 0; i < 1000000; ++i) {
            const uint32_t k = keys[i & 0xFFFF];
            // Each field of k picks one argument. For k = 0x123456 this gives id 1 + 46 = 47,
            // level 1 + 4660 % 20 = 1, draw style 1 + 18 % 3 = 1 and style 1 % 11 = 1. Because k
            // is below 2^24, k >> 20 is at most 15, so the style stays in 0..10.
            found += data.GetResParam(1 + k % 200, 1 + (k >> 8) % 20, EMAPDISSTYLE(1 + (k >> 16) % 3),
                                      EMAPSTYLE((k >> 20) % 11)) != nullptr;
        }
        // DoNotOptimize keeps the count alive, so the compiler cannot drop lookups whose results
        // are only counted.
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_StyleLookup)->Unit(benchmark::kMillisecond);

void BM_StyleLookupHashMapPeer(benchmark::State& state) {
    // The same answers precomputed into one hash map.
    CVStyleData data;
    CVString dir(Dir().c_str());
    if (data.LoadMapRes(dir, 160, 0, 1.0f) != 1) state.SkipWithError("load failed");
    std::unordered_map<uint64_t, tagMapDisStyle*> map;
    // Packs style into bits 40 and up, level into bits 32..39, id into bits 8..31 and kind into
    // bits 0..7; the loops' ranges fit those widths. The BM_StyleLookup example (style 1, level 1,
    // id 47, kind 1) becomes 1<<40 | 1<<32 | 47<<8 | 1.
    auto key = [](uint64_t s, uint64_t level, uint64_t id, uint64_t kind) {
        return s << 40 | level << 32 | id << 8 | kind;
    };
    // Asks every style 0..10, level 1..20, id 1..200 and kind 0..5, which is 264,000 calls made
    // before timing. Only non-null answers are stored, so a failed find matches a null
    // GetResParam. Since the timed queries use kinds 1..3 only, both benchmarks count the same
    // hits.
    for (int s = 0; s < 11; ++s) {
        for (int level = 1; level <= 20; ++level) {
            for (int id = 1; id <= 200; ++id) {
                for (int kind = 0; kind < 6; ++kind) {
                    tagMapDisStyle* r = data.GetResParam(id, level, EMAPDISSTYLE(kind), EMAPSTYLE(s));
                    if (r != nullptr) map[key(s, level, id, kind)] = r;
                }
            }
        }
    }
    const std::vector<uint32_t> keys = Keys();
    for (auto _ : state) {
        size_t found = 0;
        for (int i = 0; i < 1000000; ++i) {
            const uint32_t k = keys[i & 0xFFFF];
            // The key is built from the same fields of k as in BM_StyleLookup, passed in the order
            // key expects.
            auto it = map.find(key((k >> 20) % 11, 1 + (k >> 8) % 20, 1 + k % 200, 1 + (k >> 16) % 3));
            found += it != map.end();
        }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_StyleLookupHashMapPeer)->Unit(benchmark::kMillisecond);

void BM_StyleLoad(benchmark::State& state) {
    CVString dir(Dir().c_str());
    for (auto _ : state) {
        // A new CVStyleData is made each round, so the time covers construction, loading and
        // destruction.
        CVStyleData data;
        if (data.LoadMapRes(dir, 160, 0, 1.0f) != 1) state.SkipWithError("load failed");
    }
}
BENCHMARK(BM_StyleLoad)->Unit(benchmark::kMillisecond);

void BM_StyleLoadFreadPeer(benchmark::State& state) {
    for (auto _ : state) {
        size_t total = 0;
        // Dir() + name builds a new path string per file inside the timed loop. The summed size
        // only keeps the reads from being dropped.
        for (const char* name : mv::kStyleFileNames) total += mv::ReadBytes(Dir() + name).size();
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_StyleLoadFreadPeer)->Unit(benchmark::kMillisecond);

// A 20 MB current pack of 200 entries and an update replacing ten of them.
void WritePacks() {
    // The flag lets BM_PackMerge and BM_PackCopyPeer share one set of pack files per process.
    static bool made = false;
    if (made) return;
    made = true;
    std::vector<mv::PackEntry> current;
    // 200 entries of 100,000 bytes give the 20,000,000 payload bytes of the 20 MB pack.
    for (int i = 0; i < 200; ++i) current.push_back({"e" + std::to_string(i), mv::StyleBytes(100000, uint8_t(i))});
    mv::WriteBytes(Dir() + "big.rs", mv::ResPack(1, 1, 0, current));
    std::vector<mv::PackEntry> update;
    // The update reuses the names e0..e9 of the first ten current entries, each 90,000 bytes with
    // a different fill value.
    for (int i = 0; i < 10; ++i) update.push_back({"e" + std::to_string(i), mv::StyleBytes(90000, uint8_t(i + 1))});
    mv::WriteBytes(Dir() + "update.rs", mv::ResPack(2, 1, 1, update));
}

void BM_PackMerge(benchmark::State& state) {
    WritePacks();
    const mv::StyleBytes update = mv::ReadBytes(Dir() + "update.rs");
    for (auto _ : state) {
        // svc.rs is rewritten from the same bytes before each merge with the timer paused. Every
        // round therefore merges the same input, and the write is not counted.
        state.PauseTiming();
        mv::WriteBytes(Dir() + "svc.rs", update);
        state.ResumeTiming();
        // Merger2RsFiles must return 1 here; any other value marks the run failed.
        if (CResPackFile::Merger2RsFiles(CVString((Dir() + "big.rs").c_str()), CVString((Dir() + "svc.rs").c_str()),
                                         CVString((Dir() + "new.rs").c_str())) != 1) {
            state.SkipWithError("merge failed");
        }
    }
}
BENCHMARK(BM_PackMerge)->Unit(benchmark::kMillisecond);

void BM_PackCopyPeer(benchmark::State& state) {
    WritePacks();
    for (auto _ : state) {
        FILE* in = std::fopen((Dir() + "big.rs").c_str(), "rb");
        FILE* out = std::fopen((Dir() + "copy.rs").c_str(), "wb");
        // Copies big.rs to copy.rs in 102,400-byte chunks. The buffer is static, so it is not
        // placed on the stack each round.
        static char buffer[102400];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) std::fwrite(buffer, 1, n, out);
        std::fclose(in);
        std::fclose(out);
    }
}
BENCHMARK(BM_PackCopyPeer)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

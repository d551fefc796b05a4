// Figures of the navigation periphery, each beside its peer in the same run:
//
//   BM_GridMapCold            a picture of a five-picture expand-map pack
//                             fetched from the file (uncached kind)
//   BM_GridMapWarm            the same picture from the kind's cache
//   BM_UncompressFromMemory   zlib uncompress of the same stream from memory
//   BM_CloseTwoHourTrip       a trip of 7,200 cached events turned into an
//                             upload record (the start-up recovery of a
//                             cache file: read, build the text, Base64,
//                             append)
//   BM_PlainTripReadWrite     a plain read of the same cache file and a
//                             write of as many bytes
//   BM_FrontCutFullPending    a new record for a full 1 MiB "navi.dat": the
//                             front cut and the append
//   BM_PlainPendingReadWrite  a plain read and write of the same 1 MiB
//
// The statistics run without a Java host, so their files go to the current
// directory, which the benchmark moves into a directory of its own.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "ExpandMapPackWriter.h"
#include "NaviGridMapDataIF.h"
#include "NaviStatistics.h"
#include "vos/VCMMap.h"

namespace {

using vitest::ExpandMapPackWriter;

const std::string& WorkDir() {
    static const std::string dir = [] {
        _tamsu_vi::CVCMMap::GlobalInit();
        char pattern[] = "/tmp/navibench_XXXXXX";
        const char* made = mkdtemp(pattern);
        std::string d = made != nullptr ? std::string(made) + "/" : "./";
        if (chdir(d.c_str()) != 0) d = "./";
        return d;
    }();
    return dir;
}

void Put32(std::string& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// ------------------------------------------------------------ image pack

struct Pack {
    std::string picture;
    std::string stream;
    Pack() {
        std::vector<vitest::ExpandMapPicture> pictures;
        for (int i = 0; i < 5; ++i) {
            // Junction pictures of a realistic size: a PNG padded with a
            // compressible tail.
            std::string bytes = ExpandMapPackWriter::Png(static_cast<uint32_t>(i)) + std::string(40000, '\x42');
            pictures.push_back({"p" + std::to_string(i), bytes});
        }
        picture = pictures[2].bytes;
        vitest::ExpandMapPackLayout layout;
        std::string pack = ExpandMapPackWriter::Build(pictures, "20121201", &layout);
        stream = pack.substr(layout.dataOffsets[2] + 8, layout.packedSizes[2]);
        WriteFile(WorkDir() + "bench.dat", pack);
    }
};

const Pack& ThePack() {
    static const Pack pack;
    return pack;
}

void GridMap(benchmark::State& state, unsigned int kind) {
    const Pack& pack = ThePack();
    CNaviGridMapDataIF reader;
    reader.SetResPath(WorkDir().c_str());
    for (auto _ : state) {
        unsigned char* data = nullptr;
        unsigned int size = 0;
        if (reader.GetGridMapData("bench&p2", kind, &data, size) != 1 || size != pack.picture.size()) {
            state.SkipWithError("fetch failed");
            break;
        }
        benchmark::DoNotOptimize(data);
        reader.Release(data);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(pack.picture.size()));
}

void BM_GridMapCold(benchmark::State& state) { GridMap(state, 3); }
void BM_GridMapWarm(benchmark::State& state) { GridMap(state, 1); }

void BM_UncompressFromMemory(benchmark::State& state) {
    const Pack& pack = ThePack();
    std::string out(pack.picture.size(), '\0');
    for (auto _ : state) {
        uLongf n = static_cast<uLongf>(out.size());
        if (uncompress(reinterpret_cast<Bytef*>(&out[0]), &n, reinterpret_cast<const Bytef*>(pack.stream.data()),
                       static_cast<uLong>(pack.stream.size())) != Z_OK) {
            state.SkipWithError("uncompress failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(pack.picture.size()));
}

// ------------------------------------------------------------ statistics

// A cache file: header, a trip start and events (one a second).
std::string CacheFile(int events) {
    std::string bytes;
    Put32(bytes, 0xC7F9B24Au);
    Put32(bytes, 1);
    bytes.resize(264, '\0');
    Put32(bytes, 2);
    bytes.resize(460, '\0');
    Put32(bytes, 1);
    Put32(bytes, 2);
    for (double d : {116.30, 39.90, 116.40, 39.95}) bytes.append(reinterpret_cast<const char*>(&d), 8);
    for (uint32_t w : {100u, 1000u, 0u, 1u, 0u, 0u, 1200u, 0u}) Put32(bytes, w);
    for (int i = 0; i < events; ++i) {
        Put32(bytes, 3);
        Put32(bytes, static_cast<uint32_t>(1 + i % 4));
        Put32(bytes, 0);
        double x = 116.30 + i * 1e-5, y = 39.90 + i * 1e-5;
        bytes.append(reinterpret_cast<const char*>(&x), 8);
        bytes.append(reinterpret_cast<const char*>(&y), 8);
        Put32(bytes, 1000u + 1000u * static_cast<uint32_t>(i));
        Put32(bytes, static_cast<uint32_t>(i * 15));
    }
    return bytes;
}

// Pending records of about 10 KB filling limit - 64 bytes.
std::string FullPending(uint32_t limit) {
    std::string bytes;
    while (bytes.size() + 10004 < limit - 64) {
        Put32(bytes, 10000);
        bytes += std::string(10000, 'Q');
    }
    uint32_t last = static_cast<uint32_t>(limit - 64 - bytes.size() - 4);
    Put32(bytes, last);
    bytes += std::string(last, 'R');
    return bytes;
}

// One start-up of the collector over the files prepared by prepare.
template <typename Prepare>
void Recover(benchmark::State& state, Prepare prepare, int64_t bytesPerRun) {
    const std::string dir = WorkDir();
    for (auto _ : state) {
        state.PauseTiming();
        prepare();
        navi::CNaviStatistics stats;
        state.ResumeTiming();
        stats.Init();
        stats.UnInit();
        state.PauseTiming();
        if (ReadFile(dir + "navi.dat").empty()) state.SkipWithError("no record written");
        std::remove((dir + "navi.dat").c_str());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytesPerRun);
}

void BM_CloseTwoHourTrip(benchmark::State& state) {
    static const std::string cache = CacheFile(7200);
    const std::string dir = WorkDir();
    Recover(
        state, [&] { WriteFile(dir + "navi_cache.dat", cache); }, static_cast<int64_t>(cache.size()));
}

void BM_FrontCutFullPending(benchmark::State& state) {
    static const std::string cache = CacheFile(2);
    static const std::string pending = FullPending(0x100000);
    const std::string dir = WorkDir();
    Recover(
        state,
        [&] {
            WriteFile(dir + "navi_cache.dat", cache);
            WriteFile(dir + "navi.dat", pending);
        },
        static_cast<int64_t>(pending.size()));
}

void PlainReadWrite(benchmark::State& state, const std::string& bytes) {
    const std::string dir = WorkDir();
    WriteFile(dir + "plain.in", bytes);
    for (auto _ : state) {
        std::string in = ReadFile(dir + "plain.in");
        WriteFile(dir + "plain.out", in);
        benchmark::DoNotOptimize(in.data());
    }
    std::remove((dir + "plain.in").c_str());
    std::remove((dir + "plain.out").c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

void BM_PlainTripReadWrite(benchmark::State& state) { PlainReadWrite(state, CacheFile(7200)); }
void BM_PlainPendingReadWrite(benchmark::State& state) { PlainReadWrite(state, FullPending(0x100000)); }

BENCHMARK(BM_GridMapCold);
BENCHMARK(BM_GridMapWarm);
BENCHMARK(BM_UncompressFromMemory);
BENCHMARK(BM_CloseTwoHourTrip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainTripReadWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrontCutFullPending)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainPendingReadWrite)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

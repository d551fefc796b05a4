// Offline city packages against the plain work they cannot avoid: a view of
// 256 tiles read through the storage frame, cold (the file just opened) and
// warm (its index cached), against one exact-size pread per record plus the
// same unpacking and parsing; and a 20 MB package fetched through the
// package manager against the bare HTTP client fetching the same bytes from
// the same loopback server (MB/s and peak memory of each).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ConfigWriter.h"
#include "EngineComponents.h"
#include "LoopbackAddresses.h"
#include "LoopbackServer.h"
#include "MapDataWriter.h"
#include "OfflineCityWriter.h"
#include "SyntheticCity.h"
#include "com/http/VHttpClient.h"
#include "data/BVDBBuffer.h"
#include "data/BVDBEntiy.h"
#include "data/BVDCPhone.h"
#include "data/BVDEDataCfg.h"
#include "data/BVMDBinaryPackage.h"
#include "data/BVMDDataVMP.h"
#include "data/BVMDFrame.h"
#include "vos/VMem.h"

using namespace _tamsu_framework;
namespace md = vitest::mapdata;

namespace {

// 256 tiles spanning 16,384 map units on each side.
constexpr int kSide = 16;  // the view: 16 x 16 tiles of 1024 map units
constexpr int32_t kLeft = 12951552, kBottom = 4825088, kTile = 1024;

// One directory per process, made once through the shell and shared by every benchmark here.
std::string Dir() {
    static const std::string dir = [] {
        std::string d = "/tmp/vi-offline-bench-" + std::to_string(getpid()) + "/";
        std::system(("mkdir -p " + d).c_str());
        return d;
    }();
    return dir;
}

// The view's package: the synthetic city's 64 level-18 tiles repeated over
// 16 x 16 cells, packed, with where each record lies.
struct ViewPackage {
    // Index i matches tile i of TileRect.
    std::vector<std::pair<size_t, size_t>> records;  // offset, length per tile
    size_t bytes = 0;
};

// Built and written to view.dat on first call. Each read benchmark calls it first, so the file
// exists before any read.
const ViewPackage& Package() {
    static const ViewPackage package = [] {
        mapdata::SyntheticCity city;
        // Left, bottom, right and top of the view.
        const int32_t grid[4] = {kLeft, kBottom, kLeft + kSide * kTile, kBottom + kSide * kTile};
        md::OfflineCityWriter w(1000, 131, 1, grid, 11, 20);
        md::OfflineLayer layer;
        layer.levelCount = 10;
        const uint8_t dims[8] = {2, 2, 2, 2, 2, 2, 2, 2};
        std::copy(dims, dims + 8, layer.dims);
        w.AddLayer(layer);
        std::vector<md::Bytes> stored;
        std::vector<int> keys;
        for (int i = 0; i < kSide * kSide; ++i) {
            // Column and row, so i = 37 is column 5, row 2.
            const int c = i % kSide, r = i / kSide;
            md::Bytes rec;
            // The city has only 8 × 8 tiles, so cell (13, 10) reuses tile (5, 2).
            city.StoredTile(mapdata::SyntheticCity::RequestText(18, c % 8, r % 8), 1000, rec);
            // The + 1 puts the point inside the cell rather than on its edge. The returned key
            // later gives the record's placement.
            keys.push_back(w.PutTile(0, kLeft + c * kTile + 1, kBottom + r * kTile + 1, rec));
            // Kept for each record's exact length.
            stored.push_back(rec);
        }
        md::Bytes file = w.Build();
        std::ofstream(Dir() + "view.dat", std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        ViewPackage p;
        for (size_t i = 0; i < keys.size(); ++i) {
            p.records.emplace_back(w.Placement(keys[i]).record, stored[i].size());
        }
        p.bytes = file.size();
        return p;
    }();
    return package;
}

CVRect TileRect(int i) {
    const long l = kLeft + (i % kSide) * kTile, b = kBottom + (i / kSide) * kTile;
    // Top is b + kTile, above the bottom, since map y grows upward. For example, i = 17 spans from
    // kLeft + 1,024 to kLeft + 2,048.
    return CVRect(l, b + kTile, l + kTile, b);
}

// Samples from all iterations are sorted together. With 256 samples the index is 256 × 99 / 100 =
// 253.
void P99(benchmark::State& state, std::vector<double>& perTile) {
    if (perTile.empty()) return;
    std::sort(perTile.begin(), perTile.end());
    // The sample at that index is reported as the 99th percentile, in microseconds.
    state.counters["p99_us"] = perTile[perTile.size() * 99 / 100];
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

// Each query is timed on its own, and the time is recorded before the null check, so a failed tile
// still counts. The loop stops at the first tile that fails.
void ReadView(benchmark::State& state, CBVMDFrame& frame, std::vector<double>& perTile) {
    for (int i = 0; i < kSide * kSide; ++i) {
        const CVRect r = TileRect(i);
        const auto t0 = std::chrono::steady_clock::now();
        CBVDBEntiy* e = frame.Query(CVString("view"), 0, 18, &r);
        perTile.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        if (e == nullptr) {
            state.SkipWithError("a tile did not read");
            return;
        }
        _tamsu_vi::VDelete(e);
    }
}

// A new frame each iteration, so every pass opens the file and builds its index again. The buffer
// is shared across passes.
void BM_FrameQueryCold(benchmark::State& state) {
    Package();
    CBVDCPhone::SetScreenType(1);
    CBVDBBuffer buffer;
    std::vector<double> perTile;
    for (auto _ : state) {
        CBVMDFrame frame;
        frame.SetKind(1);
        frame.Init(CVString(Dir().c_str()), 128, &buffer, nullptr);
        ReadView(state, frame, perTile);
    }
    P99(state, perTile);
}
BENCHMARK(BM_FrameQueryCold)->Unit(benchmark::kMillisecond);

void BM_FrameQueryWarm(benchmark::State& state) {
    Package();
    CBVDBBuffer buffer;
    CBVMDFrame frame;
    frame.SetKind(1);
    frame.Init(CVString(Dir().c_str()), 128, &buffer, nullptr);
    std::vector<double> perTile;
    // One untimed pass fills the index. Its samples are cleared, so only warm reads enter the
    // percentile.
    ReadView(state, frame, perTile);
    perTile.clear();
    for (auto _ : state) ReadView(state, frame, perTile);
    P99(state, perTile);
}
BENCHMARK(BM_FrameQueryWarm)->Unit(benchmark::kMillisecond);

// The peer: the offsets known in advance, one pread of each record's exact
// size, then the same unpacking and parsing.
void BM_PreadUnpackPeer(benchmark::State& state) {
    const ViewPackage& p = Package();
    // Opened once. Only the reads inside the loop are timed.
    const int fd = open((Dir() + "view.dat").c_str(), O_RDONLY);
    CBVDBBuffer unpack;
    std::vector<char> record;
    std::vector<double> perTile;
    for (auto _ : state) {
        for (int i = 0; i < kSide * kSide; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            // Sized to the record's exact length from the package table.
            record.resize(p.records[static_cast<size_t>(i)].second);
            // A single pread at the known offset. Any count other than the full length ends the
            // pass.
            if (pread(fd, record.data(), record.size(), static_cast<off_t>(p.records[static_cast<size_t>(i)].first)) !=
                static_cast<ssize_t>(record.size())) {
                state.SkipWithError("short read");
                break;
            }
            CBVDBEntiy* e = UnpackStoredEntity(record.data(), record.size(), nullptr, &unpack);
            // The sample covers the read plus the unpacking, matching what Query does.
            perTile.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
            if (e == nullptr) {
                state.SkipWithError("a tile did not unpack");
                break;
            }
            _tamsu_vi::VDelete(e);
        }
    }
    close(fd);
    P99(state, perTile);
}
BENCHMARK(BM_PreadUnpackPeer)->Unit(benchmark::kMillisecond);

// ---- a 20 MB package

constexpr size_t kPackageBytes = 20u << 20;

// Ok holds only if the components register, the server starts and loopback routing is set. The &&
// stops at the first step that fails.
struct PackageServer {
    vitest::LoopbackHttpServer server;
    std::shared_ptr<const std::string> body;
    bool ok = false;
    PackageServer() {
        std::string bytes(kPackageBytes, 0);
        // A fixed pattern derived from each byte's position, so every run serves the same bytes.
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131) >> 5);
        body = std::make_shared<const std::string>(std::move(bytes));
        ok = vitest::RegisterEngineComponents() && server.Start([this](const vitest::HttpRequestRecord& req) {
            // The version checks the manager starts with find nothing.
            if (req.target.find("qt=vCity") == std::string::npos && req.target != "/big") {
                // Any other path gets an empty 404.
                return vitest::HttpReply::Text(404, "");
            }
            // Version queries and /big both get the same 20 MB body.
            return vitest::ServeResource(req, body);
        }) && vitest::UseLoopbackServer(server);
    }
};

// Created on first use, so the server and its body are built once for both download benchmarks.
PackageServer& Server() {
    static PackageServer s;
    return s;
}

// Peak resident memory since the last reset, in MB.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }
// Reads the VmHWM line, given in kB, and converts it to MB. For example, 51200 kB gives 50.0.
// Returns 0 if the line is absent.
double PeakMb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

class CountingObserver : public _tamsu_vi::CVHttpEventObserver {
public:
    int Update(void*, unsigned int event, unsigned long, unsigned long lParam,
               _tamsu_vi::tag_MessageExtParam const&) override {
        // Data events add lParam to the received byte count.
        if (event == _tamsu_vi::HTTP_EVENT_DATA) bytes += lParam;
        // Any event from HTTP_EVENT_COMPLETE up to 1011 ends the wait.
        if (event >= _tamsu_vi::HTTP_EVENT_COMPLETE && event <= 1011) done = true;
        return 0;
    }
    // Atomic because the wait loop reads these from the benchmark thread.
    std::atomic<size_t> bytes{0};
    std::atomic<bool> done{false};
};

void BM_PackageThroughManager(benchmark::State& state) {
    PackageServer& s = Server();
    if (!s.ok) {
        state.SkipWithError("no loopback server");
        return;
    }
    const std::string dir = Dir() + "manager/";
    // Starts each run from an empty directory.
    std::system(("rm -rf " + dir + " && mkdir -p " + dir).c_str());
    md::CityRecord city;
    city.id = 131;
    // The file name "big" matches the /big path the server answers.
    city.name = city.file = "big";
    city.size = static_cast<int32_t>(kPackageBytes);
    city.right = city.top = 10;
    // The directory file lists only city 131.
    std::ofstream(dir + "DVDirectory.cfg") << md::CityFileJson(1, 1, {city});
    CBVDEDataCfg cfg;
    CVString d(dir.c_str());
    cfg.Init(d, d, d);
    CBVDBBuffer buffer;
    double peak = 0;
    for (auto _ : state) {
        // The package and user data are removed each pass, so the add below downloads from
        // scratch.
        std::remove((dir + "big.dat_svc").c_str());
        std::remove((dir + "DVUserdat.cfg").c_str());
        cfg.m_userdat.Init(d);
        // Reset before the manager is made, so the peak covers this pass only.
        ResetPeak();
        CBVMDDataVMP vmp;
        vmp.Init(d, d, &cfg, &buffer, 8);
        int32_t id = 131;
        // The wait below polls the file every 1 ms, up to 60,000 times, until it reaches the full
        // 20 MB.
        vmp.OnCommand(EBVMD_ACTION_USRCITY_ADD, &id, nullptr);
        for (int i = 0; i < 60000; ++i) {
            std::ifstream f(dir + "big.dat_svc", std::ios::ate | std::ios::binary);
            if (f && static_cast<size_t>(f.tellg()) == kPackageBytes) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The highest peak of the three passes is reported.
        peak = std::max(peak, PeakMb());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kPackageBytes));
    state.counters["peak_MB"] = peak;
}
// Real time, since the download runs on other threads.
BENCHMARK(BM_PackageThroughManager)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_PackageBareClient(benchmark::State& state) {
    PackageServer& s = Server();
    if (!s.ok) {
        state.SkipWithError("no loopback server");
        return;
    }
    double peak = 0;
    for (auto _ : state) {
        ResetPeak();
        CountingObserver observer;
        _tamsu_vi::CVHttpClient client;
        client.Init(3, 20480);
        client.SetNeedReceivedMSG(1);
        client.SetKeepAlive(1);
        client.AttachHttpEventObserver(&observer);
        CVString url(s.server.Url("/big").c_str());
        client.RequestGet(url, 1);
        // Waits up to about 60 s for the observer's done flag.
        for (int i = 0; i < 60000 && !observer.done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The observer is detached before it and the client go out of scope.
        client.DetachHttpEventObserver(nullptr);
        peak = std::max(peak, PeakMb());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kPackageBytes));
    state.counters["peak_MB"] = peak;
}
// Three passes, like the manager, so the peak figures compare directly.
BENCHMARK(BM_PackageBareClient)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

// Figures of the usage log, each beside its peer in one run:
//  - AppendRecord (each record serialised to size it) against serialising
//    the same bundles alone;
//  - closing a 3,072-character batch into a batch file against zlib's
//    compress2 of the same bytes and one write;
//  - texts per second over the long link against GETs to the loopback HTTP
//    server.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "LongLinkServer.h"
#include "LoopbackAddresses.h"
#include "LoopbackServer.h"
#include "core/VComServer.h"
#include "core/VHttpClientPool.h"
#include "longlink/LongLinkEngine.h"
#include "userdatacollect/UserDataCollectEngine.h"
#include "vos/VCMMap.h"
#include "vos/VFile.h"

namespace {

using namespace _tamsu_app;
using _tamsu_vi::CVBundle;
using _tamsu_vi::CVString;

// Builds the directory once, on the first call, inside a static initialiser. CVCMMap::GlobalInit
// runs in that same one-time step. Every later call returns the same path, with a trailing slash
// so that file names can be appended directly.
const std::string& Dir() {
    static const std::string dir = [] {
        _tamsu_vi::CVCMMap::GlobalInit();
        std::string pattern = (std::filesystem::temp_directory_path() / "udc-bench-XXXXXX").string();
        // mkdtemp replaces the six X's in place in the string's own buffer, which is why it gets
        // &pattern[0]. A null return means no directory was made, and nothing after this could
        // store a file, so the process aborts.
        if (mkdtemp(&pattern[0]) == nullptr) abort();
        return pattern + "/";
    }();
    return dir;
}

// All ten keys hold the same string. The same head is passed to both Create and the uploader's
// Init.
CVBundle Head() {
    CVBundle h;
    for (const char* key : {"pd", "os", "sv", "ov", "im", "sw", "sh", "mb", "ver", "channel"}) {
        h.SetString(CVString(key), CVString("value"));
    }
    return h;
}

// Records differ only in their numbers. For example, Details(3) carries index 3 and x 12958003.5.
CVBundle Details(int i) {
    CVBundle d;
    d.SetString(CVString("page"), CVString("map"));
    d.SetInt(CVString("index"), i);
    d.SetDouble(CVString("x"), 12958000.5 + i);
    return d;
}

// Each timed step sizes one record and appends it. Writing the batch out and removing the file
// happen outside the timed region.
void BM_AppendRecord(benchmark::State& state) {
    CUDCDataManager store;
    CVBundle head = Head();
    store.Create(CVString((Dir() + "crashlog").c_str()), head);
    CVBundle d = Details(1);
    int i = 0;
    for (auto _ : state) {
        // Sized as the component sizes it before appending.
        benchmark::DoNotOptimize(CUDCDataManager::GetBundleSize(&d));
        store.AppendRecord(CVString("act"), &d);
        // After append 1000, 2000 and so on, the accumulated records go to a batch file with the
        // timer paused. The timed appends therefore never include a file write.
        if (++i % 1000 == 0) {
            CVString path;
            state.PauseTiming();
            // WriteRecordToFile reports the file it wrote through path. That file is removed at
            // once so files do not pile up in the directory.
            store.WriteRecordToFile(path);
            _tamsu_vi::CVFile::Remove(path);
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AppendRecord);

// Two independent serialisations per iteration, each into a fresh string. The figure is the cost
// of serialising the record twice.
void BM_SerializeAlone(benchmark::State& state) {
    CVBundle d = Details(1);
    for (auto _ : state) {
        CVString text;
        d.SerializeToString(text);
        benchmark::DoNotOptimize(text.GetLength());
        CVString again;
        d.SerializeToString(again);
        benchmark::DoNotOptimize(again.GetLength());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SerializeAlone);

// A batch of about 3,072 characters of JSON.
void FillBatch(CUDCDataManager& store) {
    // Appends until GetDataSize reaches 3,072. The last record can carry the batch past that, by
    // up to one record's size. i feeds Details, so each appended record has a different index.
    for (int i = 0; store.GetDataSize() < 3072; ++i) {
        CVBundle d = Details(i);
        store.AppendRecord(CVString("act"), &d);
    }
}

// Only WriteRecordToFile is timed. Before each write, FillBatch tops the store up to at least
// 3,072 characters, and the file is removed afterwards with the timer paused.
void BM_WriteBatchFile(benchmark::State& state) {
    CUDCDataManager store;
    CVBundle head = Head();
    store.Create(CVString((Dir() + "crashlog").c_str()), head);
    for (auto _ : state) {
        state.PauseTiming();
        FillBatch(store);
        state.ResumeTiming();
        CVString path;
        store.WriteRecordToFile(path);
        state.PauseTiming();
        _tamsu_vi::CVFile::Remove(path);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WriteBatchFile)->Unit(benchmark::kMicrosecond);

void BM_Compress2AndWrite(benchmark::State& state) {
    std::string text(3072, 'a');
    // Each character comes from the 23-character alphabet. Because 7 and 23 share no factor, i * 7
    // % 23 visits every position once in each run of 23. For example, i = 0, 1, 2 pick positions
    // 0, 7, 14.
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>("{}\":,abcdefgh0123456789"[i * 7 % 23]);
    int i = 0;
    for (auto _ : state) {
        // A new file each time, as batch files are.
        std::string path = Dir() + "peer" + std::to_string(i++) + ".bin";
        // compressBound gives the largest output compress2 could need for 3,072 input bytes.
        // compress2 then overwrites n with the actual compressed length, so only those n bytes are
        // written.
        uLongf n = compressBound(static_cast<uLong>(text.size()));
        std::string out(n, '\0');
        compress2(reinterpret_cast<Bytef*>(&out[0]), &n, reinterpret_cast<const Bytef*>(text.data()),
                  static_cast<uLong>(text.size()), Z_DEFAULT_COMPRESSION);
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(out.data(), 1, n, f);
        std::fclose(f);
        state.PauseTiming();
        std::remove(path.c_str());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Compress2AndWrite)->Unit(benchmark::kMicrosecond);

// Polls done every 200 us and returns true as soon as it holds, or false once ms milliseconds have
// passed. done is checked before the deadline, so a condition that is already true returns at
// once.
bool WaitFor(const std::function<bool()>& done, int ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// Texts through the uploader; viaLink false stops the long link first so
// they go as GETs.
void Texts(benchmark::State& state, bool viaLink) {
    const int n = static_cast<int>(state.range(0));
    _tamsu_framework::CVComServer::InitComServer();
    // The component server is initialised first. The HTTP client pool factory is then registered
    // under its class id.
    _tamsu_framework::CVComServer::ComRegist(CVString(VI_HTTPCLIENTPOOL_CLSID),
                                             _tamsu_framework::IVHttpClientPoolFactory::CreateInstance);
    vitest::LoopbackHttpServer http;
    http.Start([](const vitest::HttpRequestRecord&) { return vitest::HttpReply::Text(200, "ok"); });
    vitest::UseLoopbackServer(http);
    vitest::LongLinkServer link;
    // Frame type 1 is answered with type 2 carrying a JSON payload. Type 5 is answered with type
    // 7, echoing the request's module and requestId. Every other type gets no reply.
    link.SetScript([](vitest::LongLinkServer& s, const vitest::longlink::Frame& f) {
        vitest::longlink::Frame a;
        if (f.type == 1) {
            a.type = 2;
            a.payload = "{\"en\":0,\"ht\":60,\"to\":30}";
        } else if (f.type == 5) {
            a.type = 7;
            a.module = f.module;
            a.requestId = f.requestId;
        } else {
            return;
        }
        s.SendFrame(f.connection, a);
    });
    link.Start();
    void* out = nullptr;
    CLongLinkEngine::CreateInstance(CVString("tamsu_base_longlink_control"), &out);
    // The void* is first cast back to the interface type it was produced as, and only then down to
    // the engine class. That way any base-class offset is applied.
    auto* engine = static_cast<CLongLinkEngine*>(static_cast<_tamsu_framework::IVLongLinkInterface*>(out));
    engine->SetIntervals(1, 50, 2000, 100);
    CVBundle params;
    params.SetString(CVString("cuid"), CVString("B"));
    params.SetDouble(CVString("app"), 1);
    engine->Init(CVString(("127.0.0.1:" + std::to_string(link.port())).c_str()), params);
    // Waits up to 5 s for the engine to report online. Otherwise the engine is released and the
    // benchmark is skipped before any store or uploader exists.
    if (!WaitFor([&] { return engine->GetState() == LONGLINK_STATE_ONLINE; }, 5000)) {
        engine->Release();
        return state.SkipWithError("no login");
    }
    {
        CUDCDataManager store;
        CVBundle head = Head();
        store.Create(CVString((Dir() + "crashlog").c_str()), head);
        CUDCNetManager net;
        net.Init(head, &store, &CUserDataCollectEngine::AfterUpload);
        if (!viaLink) {
            // With the link server stopped, waits up to 5 s until the uploader reports it no
            // longer uses the long link, so the texts go as GETs.
            engine->StopSever();
            WaitFor([&] { return !net.UsesLongLink(); }, 5000);
        }
        for (auto _ : state) {
            for (int i = 0; i < n; ++i) {
                net.AddUpLoadRecord(CVString("{\"log\":[{\"act\":\"a\"}]}"));
                // Each text waits for RecordBusy to clear before the next is added. Uploads
                // therefore run one at a time, and an iteration spans n complete uploads.
                if (!WaitFor([&] { return !net.RecordBusy(); }, 10000)) state.SkipWithError("stalled");
            }
        }
        state.SetItemsProcessed(state.iterations() * n);
    }
    engine->Release();
    link.Stop();
    http.Stop();
}

// Real time is measured because the uploads complete on other threads.
void BM_TextsOverTheLongLink(benchmark::State& state) { Texts(state, true); }
BENCHMARK(BM_TextsOverTheLongLink)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TextsAsGets(benchmark::State& state) { Texts(state, false); }
BENCHMARK(BM_TextsAsGets)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

// The search front against its peers. The answer road of a POI-list answer
// of about 300 KB, from the completion event to message 2000, plus reading
// the result as JSON text, against RapidJSON parsing the same UTF-8 bytes;
// and a one-box search answered from the store against one fetched from a
// loopback search server, each from OneSearch to message 2000. Message 2000
// is read back through Java, so the benchmark hosts the VM as the JVM tests
// do; the hop through Java is part of both sides of the round trips.
#include <benchmark/benchmark.h>

#include <rapidjson/document.h>

#include <cstdio>
#include <string>

#include "JvmEnvironment.h"
#include "LoopbackAddresses.h"
#include "PoiListAnswer.h"
#include "PostedMessages.h"
#include "SearchServer.h"
#include "com/http/VServerAddress.h"
#include "core/VComServer.h"
#include "core/VCommonMemCacheInterface.h"
#include "core/VDataStorage.h"
#include "core/VDataStorageInterface.h"
#include "core/VHttpClientPool.h"
#include "services/search/SearchControl.h"
#include "vos/VCMMap.h"

using namespace _tamsu_framework;
using _tamsu_vi::CVBundle;
using _tamsu_vi::CVString;
namespace {

// The sanitizer build runs each benchmark once as a smoke test: a tenth of
// the answer shows the road as well.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kAnswerSize = 30 * 1024;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr size_t kAnswerSize = 30 * 1024;
#else
constexpr size_t kAnswerSize = 300 * 1024;
#endif
#else
constexpr size_t kAnswerSize = 300 * 1024;
#endif

const std::string& PoiListAnswer() {
    static const std::string text = searchbench::MakePoiListAnswer(kAnswerSize);
    return text;
}

// A front over the pool's clients with a loopback search server answering
// the one-box route; made once.
class Bench {
public:
    Bench() {
        _tamsu_vi::CVCMMap::GlobalInit();
        CVComServer::InitComServer();
        CVComServer::ComRegist(CVString(VI_DATASTORAGE_SQLITE_CLSID), IVDataStorageFactory::CreateInstance);
        CVComServer::ComRegist(CVString(VI_HTTPCLIENTPOOL_CLSID), IVHttpClientPoolFactory::CreateInstance);
        CVComServer::ComRegist(CVString(kCommonMemCacheClsid), IVCommonMemCacheFactory::CreateInstance);
        CVComServer::ComRegist(CVString(kSearchClsid), IVSearchFactory::CreateInstance);
        server.SetAnswer("qt=s", vitest::SearchAnswer::Json(PoiListAnswer()));
        void* out = nullptr;
        ok = messages.Started() && server.Start() && vitest::UseLoopbackServer(server.Server()) &&
             CVComServer::ComCreateInstance(CVString(kSearchClsid), CVString(kSearchIid), &out) == V_S_OK &&
             out != nullptr;
        front = static_cast<CSearchControl*>(static_cast<CSearchInterface*>(out));
    }

    // Waits for message 2000 with the POI-list type.
    bool AwaitList() {
        vitest::PostedMessage m{0, 0, 0};
        return messages.Next(m, 30000) && m.id == 2000 && m.wParam == 11;
    }

    vitest::PostedMessages messages;
    vitest::SearchServer server;
    CSearchControl* front = nullptr;
    bool ok = false;
};

Bench& TheBench() {
    static Bench bench;
    return bench;
}

CVBundle OneBox(const char* keyword) {
    CVBundle box;
    box.SetString(CVString("keyword"), CVString(keyword));
    box.SetInt(CVString("count"), 10);
    return box;
}

void BM_AnswerRoad300KB_Engine(benchmark::State& state) {
    Bench& b = TheBench();
    if (!b.ok) return state.SkipWithError("no front");
    const std::string& text = PoiListAnswer();
    _tamsu_vi::CVHttpClient* main = b.front->Client(0);
    // Request ids above any the main client has used, so no answer is stale.
    static uint32_t id = 1u << 30;
    CVString json;
    for (auto _ : state) {
        _tamsu_vi::tag_MessageExtParam ext{0, 0, ++id};
        for (size_t at = 0; at < text.size(); at += _tamsu_vi::CVHttpClient::kMaxDataPiece) {
            size_t n = std::min(text.size() - at, static_cast<size_t>(_tamsu_vi::CVHttpClient::kMaxDataPiece));
            b.front->Update(main, _tamsu_vi::HTTP_EVENT_DATA, reinterpret_cast<unsigned long>(text.data() + at), n,
                            ext);
        }
        b.front->Update(main, _tamsu_vi::HTTP_EVENT_COMPLETE, 0, 0, ext);
        if (!b.AwaitList()) {
            state.SkipWithError("no result");
            break;
        }
        b.front->SearchResultDataLock(0xFFFFFFFFu);
        b.front->GetSearchResult(11)->SerializeToString(json);
        b.front->SearchResultDataUnlock();
        benchmark::DoNotOptimize(json.GetBuffer());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_AnswerRoad300KB_Engine)->Unit(benchmark::kMillisecond);

void BM_AnswerRoad300KB_RapidJSON(benchmark::State& state) {
    const std::string& text = PoiListAnswer();
    for (auto _ : state) {
        rapidjson::Document doc;
        doc.Parse(text.c_str());
        if (doc.HasParseError()) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_AnswerRoad300KB_RapidJSON)->Unit(benchmark::kMillisecond);

void BM_OneSearch_Fetched(benchmark::State& state) {
    Bench& b = TheBench();
    if (!b.ok) return state.SkipWithError("no front");
    CVBundle box = OneBox("fetched");
    for (auto _ : state) {
        b.front->CleanDataCache();
        if (b.front->OneSearch(box) != 1 || !b.AwaitList()) {
            state.SkipWithError("search failed");
            break;
        }
    }
}
BENCHMARK(BM_OneSearch_Fetched)->Unit(benchmark::kMillisecond);

void BM_OneSearch_Stored(benchmark::State& state) {
    Bench& b = TheBench();
    if (!b.ok) return state.SkipWithError("no front");
    CVBundle box = OneBox("stored");
    // The first search fetches and stores the answer.
    if (b.front->OneSearch(box) != 1 || !b.AwaitList()) return state.SkipWithError("first search failed");
    for (auto _ : state) {
        if (b.front->OneSearch(box) != 1 || !b.AwaitList()) {
            state.SkipWithError("search failed");
            break;
        }
    }
}
BENCHMARK(BM_OneSearch_Stored)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!vitest::startVm()) {
        std::fprintf(stderr, "cannot start the Java VM\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Figures of the map engine's periphery, each beside its peer in the same
// run: a settings value written and read back through the settings component
// against the same replacement on the bare file store; the network channel's
// round trip of a cached 10 KB answer against a fetch of the same answer from
// a loopback server; and the version update's download of three 1 MB
// fragments against the pooled client's range download of the same bytes
// alone. The channel figures wait for the answer by asking GetReqResult,
// which is what Java does once 540 arrives. The version update reports its
// end only through messages posted to Java, so the benchmark hosts the VM
// as the JVM tests do and reads them back; the messages' hop through Java is
// part of that figure.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "EngineComponents.h"
#include "JvmEnvironment.h"
#include "LoopbackAddresses.h"
#include "LoopbackServer.h"
#include "PostedMessages.h"
#include "RelayedUrl.h"
#include "com/util/MD5.h"
#include "core/VComServer.h"
#include "core/VDataStorageInterface.h"
#include "core/VHttpClientPool.h"
#include "core/VNetWorkChannelInterface.h"
#include "core/VSysConfigInterface.h"
#include "core/VVersionUpdateEngine.h"
#include "vos/VMem.h"

namespace {

using _tamsu_framework::CVComServer;
using _tamsu_framework::IVDataStorageInterface;
using _tamsu_framework::IVNetWorkChannelInterface;
using _tamsu_framework::IVSysConfigInterface;
using _tamsu_framework::V_S_OK;
using _tamsu_vi::CVString;

// A fresh folder under the system's temporary folder, removed with the scope.
class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/periphery-bench-XXXXXX";
        if (mkdtemp(pattern) != nullptr) path_ = pattern;
    }
    ~TempDir() {
        if (!path_.empty()) (void)system(("rm -rf '" + path_ + "'").c_str());
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

void* Create(const char* clsid, const char* iid) {
    void* out = nullptr;
    return CVComServer::ComCreateInstance(CVString(clsid), CVString(iid), &out) == V_S_OK ? out : nullptr;
}

void BM_SettingsSetGet_Component(benchmark::State& state) {
    if (!vitest::RegisterEngineComponents()) return state.SkipWithError("no registry");
    TempDir dir;
    auto* config = static_cast<IVSysConfigInterface*>(Create(VI_SYSCONFIG_CLSID, VI_SYSCONFIG_IID));
    if (config == nullptr || !config->Load(CVString(dir.Path().c_str()), CVString("sysconfig"), CVString("fifo"), 20,
                                           100, 1 << 20, CVString(""))) {
        if (config != nullptr) config->Release();
        CVComServer::UnitComServer();
        return state.SkipWithError("no settings");
    }
    CVString key("cityid");
    int value = 0;
    for (auto _ : state) {
        config->SetKey(key, ++value);
        int back = 0;
        config->GetKey(key, back);
        benchmark::DoNotOptimize(back);
    }
    config->Release();
    CVComServer::UnitComServer();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_SettingsSetGet_Component);

// The store keeps an entry that exists, so replacing a value on it takes the
// removal the component does too.
void BM_SettingsSetGet_BareStore(benchmark::State& state) {
    if (!vitest::RegisterEngineComponents()) return state.SkipWithError("no registry");
    TempDir dir;
    auto* store = static_cast<IVDataStorageInterface*>(Create(VI_DATASTORAGE_FILE_CLSID, VI_DATASTORAGE_FILE_IID));
    if (store == nullptr ||
        !store->Open(CVString(dir.Path().c_str()), CVString("sysconfig"), CVString("fifo"), 20, 100, 1 << 20)) {
        if (store != nullptr) store->Release();
        CVComServer::UnitComServer();
        return state.SkipWithError("no store");
    }
    CVString key("cityid");
    int value = 0;
    for (auto _ : state) {
        if (store->IsExist(key)) store->Remove(key);
        store->SetKey(key, ++value);
        int back = 0;
        store->GetKey(key, back);
        benchmark::DoNotOptimize(back);
    }
    store->Release();
    CVComServer::UnitComServer();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_SettingsSetGet_BareStore);

// Asks for the answer until it is there (or a second passes); its length.
int AwaitAnswer(IVNetWorkChannelInterface* channel) {
    for (int i = 0; i < 1000000; ++i) {
        char* data = nullptr;
        int len = 0;
        if (channel->GetReqResult(data, len)) {
            _tamsu_vi::VDelete(data);
            return len;
        }
        std::this_thread::yield();
    }
    return 0;
}

// cached: every request names the same answer with another "ctm"; else
// every request names a new answer, so each one is fetched.
void ChannelRoundTrip(benchmark::State& state, bool cached) {
    const std::string body(10 * 1024, 'a');
    vitest::LoopbackHttpServer server;
    if (!server.Start([&](const vitest::HttpRequestRecord&) { return vitest::HttpReply::Text(200, body); }) ||
        !vitest::RegisterEngineComponents() || !vitest::UseLoopbackServer(server)) {
        return state.SkipWithError("no server");
    }
    auto* channel = static_cast<IVNetWorkChannelInterface*>(Create(VI_NETWORKCHANNEL_CLSID, VI_NETWORKCHANNEL_IID));
    if (channel == nullptr || channel->NWCStartup(0, 0, 0) != 1) {
        if (channel != nullptr) channel->Release();
        CVComServer::UnitComServer();
        return state.SkipWithError("no channel");
    }
    int id = 0;
    if (cached) {
        channel->Req(CVString(server.Url("/answer?ctm=0").c_str()), ++id);
        if (AwaitAnswer(channel) != static_cast<int>(body.size())) state.SkipWithError("no first answer");
    }
    for (auto _ : state) {
        ++id;
        std::string path = cached ? "/answer?ctm=" + std::to_string(id) : "/answer?n=" + std::to_string(id);
        channel->Req(CVString(server.Url(path).c_str()), id);
        if (AwaitAnswer(channel) != static_cast<int>(body.size())) {
            state.SkipWithError("no answer");
            break;
        }
    }
    channel->Release();
    CVComServer::UnitComServer();
    server.Stop();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}

void BM_Channel10KB_Cached(benchmark::State& state) { ChannelRoundTrip(state, true); }
BENCHMARK(BM_Channel10KB_Cached)->UseRealTime();

void BM_Channel10KB_Fetched(benchmark::State& state) { ChannelRoundTrip(state, false); }
BENCHMARK(BM_Channel10KB_Fetched)->UseRealTime();

// Three fragments of 1 MB, served as ranges through the operator proxy's
// relay, and a check answer naming them.
class UpdateServer {
public:
    static const size_t kFragmentSize = 1 << 20;
    static const int kFragments = 3;

    UpdateServer() {
        std::string whole;
        for (int i = 0; i < kFragments; ++i) {
            std::string bytes(kFragmentSize, 0);
            for (size_t j = 0; j < kFragmentSize; ++j)
                bytes[j] = static_cast<char>((j * 131 + i * 17 + (j >> 9)) & 0xFF);
            whole += bytes;
            frags_[i] = std::make_shared<const std::string>(std::move(bytes));
        }
        unsigned char md5[33] = {0};
        _tamsu_vi::MD5 digest;
        digest.MD5Check(md5, reinterpret_cast<unsigned char*>(&whole[0]), static_cast<unsigned int>(whole.size()));
        md5_ = reinterpret_cast<char*>(md5);
        ok_ = server_.Start([this](const vitest::HttpRequestRecord& req) {
            std::string inner = vitest::RelayedUrl(req);
            if (inner.find("/s/UpdateInfo.php") != std::string::npos) return vitest::ServeResource(req, answer_);
            size_t at = inner.find("/pkg/");
            int n = at != std::string::npos ? std::atoi(inner.c_str() + at + 5) : 0;
            if (n >= 1 && n <= kFragments) return vitest::ServeResource(req, frags_[n - 1]);
            return vitest::HttpReply::Text(404, "");
        }) && vitest::RegisterEngineComponents() &&
              vitest::UseLoopbackServer(server_);
        answer_ = std::make_shared<const std::string>(
            "{\"result\":{\"error\":0},\"content\":{\"version\":\"2.0\",\"file\":\"" + server_.Url("/pkg/") +
            "\",\"frag_num\":" + std::to_string(kFragments) + ",\"filesize\":" +
            std::to_string(kFragments * kFragmentSize) + ",\"md5sum\":\"" + md5_ + "\",\"force\":0}}");
    }
    ~UpdateServer() {
        CVComServer::UnitComServer();
        server_.Stop();
    }
    UpdateServer(const UpdateServer&) = delete;
    UpdateServer& operator=(const UpdateServer&) = delete;
    bool Ok() const { return ok_; }
    std::string Url(int fragment) const { return server_.Url("/pkg/" + std::to_string(fragment) + ".pkg"); }

private:
    vitest::LoopbackHttpServer server_;
    std::shared_ptr<const std::string> frags_[kFragments];
    std::shared_ptr<const std::string> answer_;
    std::string md5_;
    bool ok_ = false;
};

// The next message with wParam 502 that ends the download (255, 256 or a
// 2000), skipping progress; false when none comes within 30 s.
bool AwaitDownloadEnd(vitest::PostedMessages& messages, vitest::PostedMessage& end) {
    vitest::PostedMessage m{0, 0, 0};
    while (messages.Next(m, 30000)) {
        if (m.id == 2000 || (m.wParam == 502 && (m.lParam == 255 || m.lParam == 256))) {
            end = m;
            return true;
        }
    }
    return false;
}

// The engine: a check (not timed), then the three fragments from
// DownLoadVersionUpFile until the message that the package is complete and
// its MD5 matches.
void BM_VersionUpdate3x1MB_Engine(benchmark::State& state) {
    vitest::PostedMessages messages;
    UpdateServer server;
    if (!messages.Started() || !server.Ok()) return state.SkipWithError("no VM messages or no server");
    TempDir dir;
    auto* engine =
        static_cast<_tamsu_framework::IVVersionUpdateInterface*>(Create(VI_VERSIONUPDATE_CLSID, VI_VERSIONUPDATE_IID));
    if (engine == nullptr) return state.SkipWithError("no engine");
    _tamsu_vi::CVBundle params;
    params.SetString(CVString("key"), CVString("K1"));
    params.SetString(CVString("sv"), CVString("1.0"));
    engine->SetVerUpdateParam(CVString((dir.Path() + "/update.apk").c_str()), params);
    for (auto _ : state) {
        vitest::PostedMessage m{0, 0, 0};
        if (engine->NewVersionCheck() != 1 || !messages.Next(m, 30000) || m.id != 2004 || m.wParam != 501) {
            state.SkipWithError("the check failed");
            break;
        }
        auto start = std::chrono::steady_clock::now();
        engine->DownLoadVersionUpFile();
        if (!AwaitDownloadEnd(messages, m) || m.lParam != 255) {
            state.SkipWithError("the download failed");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    engine->Release();
    state.SetBytesProcessed(
        static_cast<int64_t>(state.iterations() * UpdateServer::kFragments * UpdateServer::kFragmentSize));
}
BENCHMARK(BM_VersionUpdate3x1MB_Engine)->UseManualTime()->Unit(benchmark::kMillisecond);

// Counts the body bytes of a download and tells when it is complete.
class DownloadWaiter : public _tamsu_vi::CVHttpEventObserver {
public:
    int Update(void*, unsigned int event, unsigned long, unsigned long lParam,
               _tamsu_vi::tag_MessageExtParam const& ext) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // Late events of the fragment before are not this one's.
        if (ext.nUserData != request_) return 0;
        if (event == _tamsu_vi::HTTP_EVENT_DATA) {
            bytes_ += lParam;
        } else if (event == _tamsu_vi::HTTP_EVENT_COMPLETE) {
            done_ = 1;
        } else if (event >= _tamsu_vi::HTTP_EVENT_NETWORK_ERROR && event <= _tamsu_vi::HTTP_EVENT_TIMEOUT) {
            done_ = -1;
        } else {
            return 0;
        }
        if (done_ != 0) changed_.notify_all();
        return 0;
    }
    void Reset(uint32_t request) {
        std::lock_guard<std::mutex> lock(mutex_);
        request_ = request;
        bytes_ = 0;
        done_ = 0;
    }
    // The body's size once complete; 0 on a failure or after 30 s.
    size_t Await() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(30), [this] { return done_ != 0; });
        return done_ == 1 ? bytes_ : 0;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    uint32_t request_ = 0;
    size_t bytes_ = 0;
    int done_ = 0;
};

// The peer: a client from the pool, set up as the engine sets it (relay,
// range mode, body pieces), fetching the same three fragments one after the
// other, the bytes only counted.
void BM_VersionUpdate3x1MB_PooledClient(benchmark::State& state) {
    UpdateServer server;
    if (!server.Ok()) return state.SkipWithError("no server");
    auto* pool = static_cast<_tamsu_framework::IVHttpClientPoolInterface*>(
        Create(VI_HTTPCLIENTPOOL_CLSID, VI_HTTPCLIENTPOOL_IID));
    _tamsu_vi::CVHttpClient* client = pool != nullptr ? pool->GetHttpClient() : nullptr;
    if (client == nullptr) {
        if (pool != nullptr) pool->Release();
        return state.SkipWithError("no pooled client");
    }
    DownloadWaiter waiter;
    client->AttachHttpEventObserver(&waiter);
    client->SetUseMMProxy(1);
    client->SetNeedReceivedMSG(1);
    uint32_t request = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        bool ok = true;
        for (int i = 1; i <= UpdateServer::kFragments && ok; ++i) {
            waiter.Reset(++request);
            CVString url(server.Url(i).c_str());
            ok = client->RequestGet(url, request) && waiter.Await() == UpdateServer::kFragmentSize;
        }
        if (!ok) {
            state.SkipWithError("a fragment failed");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    pool->ReleaseHttpClient(client);
    pool->Release();
    state.SetBytesProcessed(
        static_cast<int64_t>(state.iterations() * UpdateServer::kFragments * UpdateServer::kFragmentSize));
}
BENCHMARK(BM_VersionUpdate3x1MB_PooledClient)->UseManualTime()->Unit(benchmark::kMillisecond);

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

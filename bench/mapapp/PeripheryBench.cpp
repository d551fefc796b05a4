// Figures of the map engine's periphery, each beside its peer in the same
// run: a settings value written and read back through the settings component
// against the same replacement on the bare file store; and the network
// channel's round trip of a cached 10 KB answer against a fetch of the same
// answer from a loopback server. Without a Java VM message 540 goes nowhere,
// so both channel figures wait for the answer by asking GetReqResult, which
// is what Java does once 540 arrives.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include "EngineComponents.h"
#include "LoopbackAddresses.h"
#include "LoopbackServer.h"
#include "core/VComServer.h"
#include "core/VDataStorageInterface.h"
#include "core/VNetWorkChannelInterface.h"
#include "core/VSysConfigInterface.h"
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

}  // namespace

BENCHMARK_MAIN();

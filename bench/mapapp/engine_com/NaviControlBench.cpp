// Figures of the engine control, each beside its peer in the same run:
//
//   BM_CalcRouteToResult     CalcRoute of the city route to its route-result
//                            out-message, over loopback
//   BM_BareHttpGet           a bare CVHttpClient GET of the same answer
//   BM_GetMessageContent/back   fetching the newest of 1,000 unfetched
//                            out-messages
//   BM_GetMessageContent/front  fetching the oldest of them
//   BM_GetVoice              expanding a typical prompt's voice codes
//   BM_PlainConcat           plain UTF-16 concatenation of the same phrases
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>

#include "CityRoute.h"
#include "LoopbackAddresses.h"
#include "RoutePlanServer.h"
#include "com/http/VHttpClient.h"
#include "com/http/VServerAddress.h"
#include "driver_guide/routeguide/RGVCContainer.h"
#include "navi_control/NaviEngineControl.h"
#include "util/NMem.h"
#include "vos/VCMMap.h"

namespace {

using _tamsu_vi::CVString;

// Waits for out-messages of one type, announced by the external callback.
struct Announcements {
    // seen is indexed by out-message type 0 to 15. With fetch off, messages are left unfetched in
    // the engine. engine is set by MakeEngine after Create.
    std::mutex mutex;
    std::condition_variable cond;
    int seen[16] = {};
    bool fetch = true;
    navi::CNaviEngineControl* engine = nullptr;

    // When fetch is set, fetches and releases each message's content outside the lock. Types
    // outside 0 to 15 are neither counted nor announced. Always returns 0.
    static int Callback(void* user, unsigned int id, navi::_NE_OutMessage_Type_Enum type) {
        Announcements* self = static_cast<Announcements*>(user);
        if (self->fetch) {
            navi::_NE_OutMessage_t m;
            if (self->engine->GetMessageContent(id, m) == 1) navi::CNaviEngineIF::ReleaseMessageContent(m);
        }
        if (type >= 0 && type < 16) {
            std::lock_guard<std::mutex> lock(self->mutex);
            ++self->seen[type];
            self->cond.notify_all();
        }
        return 0;
    }
    int Count(int type) {
        std::lock_guard<std::mutex> lock(mutex);
        return seen[type];
    }
    // Waits until count messages of type have been announced in all.
    bool WaitFor(int type, int count) {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate is checked under the lock, so an announcement made between Count and
        // WaitFor still satisfies it; returns false after 30 s.
        return cond.wait_for(lock, std::chrono::seconds(30), [&] { return seen[type] >= count; });
    }
};

// Every config field is zero except sound mode, jump threshold, callback and user data; no
// geolocation option is set here.
navi::CNaviEngineControl* MakeEngine(Announcements& a) {
    navi::_NE_Config_t config;
    std::memset(&config, 0, sizeof(config));
    config.enSoundMode = static_cast<navi::_NE_SoundMode_Enum>(1);
    config.nVehicleJumpThreshold = 4000;
    config.pfnOutMessage = &Announcements::Callback;
    config.pUserData = &a;
    navi::CNaviEngineControl* engine = static_cast<navi::CNaviEngineControl*>(navi::CNaviEngineIF::Create(config));
    a.engine = engine;
    return engine;
}

navi::_NE_RouteNode_t Node(double lon, double lat) {
    navi::_NE_RouteNode_t n;
    std::memset(&n, 0, sizeof(n));
    n.unType = 1;
    n.stPos = {lon, lat};
    return n;
}

struct CodePages {
    // Runs during static initialisation, before any benchmark in this program starts.
    CodePages() { _tamsu_vi::CVCMMap::GlobalInit(); }
};
const CodePages g_codePages;

// Timed span: from CalcRoute until the done-th type-6 message has been announced. done is
// cumulative, so each round waits for exactly one more.
void BM_CalcRouteToResult(benchmark::State& state) {
    mapdata::SyntheticCity city;
    vitest::CityRoute route(city);
    std::string answer = route.Answer();
    vitest::RoutePlanServer server;
    if (!server.Start() || !vitest::UseLoopbackServer(server.Server())) {
        state.SkipWithError("no server");
        return;
    }
    server.SetAnswer([&](const std::map<std::string, std::string>&, const vitest::HttpRequestRecord&) {
        return vitest::HttpReply::Text(200, answer);
    });
    Announcements a;
    navi::CNaviEngineControl* engine = MakeEngine(a);
    engine->Start();
    engine->SetStartPos(Node(route.Start().x, route.Start().y));
    _tamsu_vi::CVArray<navi::_NE_RouteNode_t> dests;
    dests.Add(Node(route.Destination().x, route.Destination().y));
    engine->SetDests(dests);
    engine->SetCalcMode(1);
    // Only modes without a route are requested: each round removes the
    // route and sets the mode again (not timed).
    int done = 0;
    for (auto _ : state) {
        unsigned int id = 0;
        engine->CalcRoute(id, 0);
        // done grows by one per round, so a result from an earlier round cannot end this wait.
        if (!a.WaitFor(6, ++done)) {
            state.SkipWithError("no route result");
            break;
        }
        state.PauseTiming();
        // The type-1 count is taken before teardown, so the wait below is for the two type-1
        // messages after RemoveRoute and SetCalcMode. Its result is unchecked, and timing resumes
        // either way.
        int syncs = a.Count(1);
        engine->RemoveRoute();
        engine->SetCalcMode(1);  // makes the slot again
        a.WaitFor(1, syncs + 2);
        state.ResumeTiming();
    }
    // Records the answer's size next to the time, for comparison with BM_BareHttpGet on the same
    // text.
    state.counters["answer_bytes"] = static_cast<double>(answer.size());
    engine->Stop();
    navi::CNaviEngineIF::Release(engine);
    server.Stop();
    _tamsu_vi::CVServerAddress::ResetAll();
}
BENCHMARK(BM_CalcRouteToResult)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Records the first terminal HTTP event: complete, or any event numbered from network error
// through timeout. Progress and other events are ignored.
class Completion : public _tamsu_vi::CVHttpEventObserver {
public:
    int Update(void*, unsigned int event, unsigned long, unsigned long,
               _tamsu_vi::tag_MessageExtParam const&) override {
        if (event == _tamsu_vi::HTTP_EVENT_COMPLETE ||
            (event >= _tamsu_vi::HTTP_EVENT_NETWORK_ERROR && event <= _tamsu_vi::HTTP_EVENT_TIMEOUT)) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_end = event;
            m_cond.notify_all();
        }
        return 0;
    }
    // Waits up to 30 s, then returns the event and clears it to 0 for the next request; it returns
    // 0 on timeout, which the caller treats as failure.
    unsigned int Wait() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cond.wait_for(lock, std::chrono::seconds(30), [&] { return m_end != 0; });
        unsigned int end = m_end;
        m_end = 0;
        return end;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    unsigned int m_end = 0;
};

void BM_BareHttpGet(benchmark::State& state) {
    mapdata::SyntheticCity city;
    vitest::CityRoute route(city);
    std::string answer = route.Answer();
    vitest::RoutePlanServer server;
    // No UseLoopbackServer: the URL below is built straight from the server's port.
    if (!server.Start()) {
        state.SkipWithError("no server");
        return;
    }
    server.SetAnswer([&](const std::map<std::string, std::string>&, const vitest::HttpRequestRecord&) {
        return vitest::HttpReply::Text(200, answer);
    });
    Completion completion;
    _tamsu_vi::CVHttpClient client;
    client.Init(1, 20480);
    // Keep-alive lets the rounds reuse one connection.
    client.SetKeepAlive(1);
    client.AttachHttpEventObserver(&completion);
    std::string url = "http://127.0.0.1:" + std::to_string(server.Server().port()) + "/direction?origin=1";
    CVString target(url.c_str());
    for (auto _ : state) {
        // Each round is one GET up to its completion event; any other end stops the run.
        client.RequestGet(target, 1);
        if (completion.Wait() != _tamsu_vi::HTTP_EVENT_COMPLETE) {
            state.SkipWithError("request failed");
            break;
        }
    }
    client.StopRequest();
    server.Stop();
}
BENCHMARK(BM_BareHttpGet)->UseRealTime()->Unit(benchmark::kMicrosecond);

// 1,000 start announcements stay unfetched; each round adds one more and
// fetches either it (the back of the store) or the oldest (the front).
void BM_GetMessageContent(benchmark::State& state) {
    // Arg 1 fetches the newest message each round; arg 0 fetches the oldest.
    bool back = state.range(0) == 1;
    // Creating the engine loads its configuration, which asks the
    // configuration server for an update.
    vitest::RoutePlanServer server;
    if (!server.Start() || !vitest::UseLoopbackServer(server.Server())) {
        state.SkipWithError("no server");
        return;
    }
    Announcements a;
    // Off so that every start announcement stays in the store; only the loop below fetches, by id.
    a.fetch = false;
    navi::CNaviEngineControl* engine = MakeEngine(a);
    // Ids are taken to run from 0, one per SetStartPos, so ids 0 to 999 are stored before the
    // loop.
    for (int i = 0; i < 1000; ++i) engine->SetStartPos(Node(116.3, 39.9));
    unsigned int oldest = 0;
    unsigned int next = 1000;
    for (auto _ : state) {
        state.PauseTiming();
        engine->SetStartPos(Node(116.3, 39.9));
        // Both counters step every round. The back case fetches ids 1000, 1001 and so on, each the
        // message just added. The front case fetches 0, 1, 2 and so on.
        unsigned int id = back ? next : oldest;
        ++next;
        ++oldest;
        state.ResumeTiming();
        navi::_NE_OutMessage_t m;
        // Only this call is timed; a missing id stops the run.
        if (engine->GetMessageContent(id, m) != 1) {
            state.SkipWithError("not found");
            break;
        }
        state.PauseTiming();
        // Release is kept out of the timed span.
        navi::CNaviEngineIF::ReleaseMessageContent(m);
        state.ResumeTiming();
    }
    navi::CNaviEngineIF::Release(engine);
    server.Stop();
    _tamsu_vi::CVServerAddress::ResetAll();
}
BENCHMARK(BM_GetMessageContent)->Arg(1)->Arg(0)->ArgName("back");

// "前方五百米然后向右转弯,进入长安街." as voice codes and as phrases.
const int kPromptCodes[] = {81, 182, 91, 90, 44, 103, 106};
const char16_t kRoad[] = u"长安街";

void BM_GetVoice(benchmark::State& state) {
    navi::CRGVCContainer table;
    CVString codes;
    // The code string is built once: seven voice codes, the road name as a special string, then a
    // full stop. Only GetVoice and the free are timed.
    for (int c : kPromptCodes) navi::CRGVCContainer::ConnectVoiceCode(codes, static_cast<navi::_RG_VoiceCode_Enum>(c));
    CVString road;
    // Appends each UTF-16 unit of the road name in turn.
    for (char16_t c : std::u16string(kRoad)) road += static_cast<unsigned short>(c);
    navi::CRGVCContainer::ConnectSpecialStr(codes, road);
    navi::CRGVCContainer::ConnectVoiceCode(codes, navi::RG_VoiceCode_FullStop);
    for (auto _ : state) {
        unsigned short* text = nullptr;
        unsigned int count = 0;
        table.GetVoice(static_cast<navi::_NE_SoundMode_Enum>(1), codes, &text, &count);
        benchmark::DoNotOptimize(text);
        // GetVoice allocates text each round, so freeing it is part of the timed work.
        NFree(text);
    }
}
BENCHMARK(BM_GetVoice);

// The peer: phrases for the same seven codes copied once, plus the road name and ".", nine strings
// to fill the array. Each round concatenates them into a new string.
void BM_PlainConcat(benchmark::State& state) {
    navi::CRGVCContainer table;
    std::u16string phrases[9];
    int n = 0;
    for (int c : kPromptCodes) {
        const CVString& p = *table.GetPhrase(c);
        // Copied by length, so the phrase needs no terminator.
        phrases[n++].assign(reinterpret_cast<const char16_t*>(static_cast<const unsigned short*>(p)),
                            static_cast<size_t>(p.GetLength()));
    }
    phrases[n++] = kRoad;
    phrases[n++] = u".";
    for (auto _ : state) {
        std::u16string text;
        for (int i = 0; i < n; ++i) text += phrases[i];
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_PlainConcat);

}  // namespace

BENCHMARK_MAIN();

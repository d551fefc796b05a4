// Figures of the personal centre and the common engine, each beside its peer
// in one run:
//  - a 1 MB answer taken in 1 KB pieces by a personal-centre request object
//    (the buffer grows to the exact size at every piece) and by the common
//    engine (capacity doubling), against appends to a doubling std::string;
//  - a theme answer of 500 records converted, parsed and read into the
//    result bundle, against the common layer's cJSON_Parse of the same text.
// The transfer itself is the pooled client's and is left out; the answers
// are handed to the engines as the socket thread hands them.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "com/util/json/cJSON.h"
#include "core/VComServer.h"
#include "core/VCommonMemCacheInterface.h"
#include "core/VDataStorage.h"
#include "core/VHttpClientPool.h"
#include "services/commonengine/CommonEngine.h"
#include "services/personalcenter/PersonalEngine.h"
#include "vos/VCMMap.h"
#include "vos/VMem.h"

namespace {

using namespace _tamsu_framework;

const size_t kPiece = 1024;
const size_t kAnswer = 1024 * 1024;

const std::string& Piece() {
    static const std::string piece(kPiece, 'x');
    return piece;
}

void Register() {
    static bool done = [] {
        _tamsu_vi::CVCMMap::GlobalInit();
        if (CVComServer::InitComServer() != V_S_OK) abort();
        CVComServer::ComRegist(CVString(VI_HTTPCLIENTPOOL_CLSID), IVHttpClientPoolFactory::CreateInstance);
        CVComServer::ComRegist(CVString(kCommonMemCacheClsid), IVCommonMemCacheFactory::CreateInstance);
        CVComServer::ComRegist(CVString(VI_DATASTORAGE_SQLITE_CLSID), IVDataStorageFactory::CreateInstance);
        CVComServer::ComRegist(CVString(kPersonalCenterClsid), IVPersonalCenterFactory::CreateInstance);
        CVComServer::ComRegist(CVString(kCommonEngineClsid), IVCommonEngineFactory::CreateInstance);
        return true;
    }();
    (void)done;
}

template <typename T>
T* Make(const char* clsid, const char* iid) {
    Register();
    void* out = nullptr;
    if (CVComServer::ComCreateInstance(CVString(clsid), CVString(iid), &out) != V_S_OK || out == nullptr) abort();
    return static_cast<T*>(out);
}

// Every piece of one answer, then the client's failure event, which frees
// the buffer for the next round (its message finds no Java here).
template <typename Observer>
void Feed(Observer* observer, void* client, const _tamsu_vi::tag_MessageExtParam& ext) {
    const std::string& piece = Piece();
    for (size_t at = 0; at < kAnswer; at += kPiece) {
        observer->Update(client, _tamsu_vi::HTTP_EVENT_DATA, reinterpret_cast<unsigned long>(piece.data()),
                         static_cast<unsigned long>(piece.size()), ext);
    }
    observer->Update(client, _tamsu_vi::HTTP_EVENT_NETWORK_ERROR, 0, 0, ext);
}

void BM_Answer1MB_PersonalCenter(benchmark::State& state) {
    auto* engine =
        static_cast<CPersonalEngine*>(Make<IVPersonalCenterInterface>(kPersonalCenterClsid, kPersonalCenterIid));
    CPersonalBase* hot = engine->Request(PERSONAL_HOT_THEME);
    _tamsu_vi::tag_MessageExtParam ext{};
    ext.nRequestType = hot->Word();
    for (auto _ : state) Feed(hot, hot->HttpClient(), ext);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kAnswer));
    engine->Release();
}
BENCHMARK(BM_Answer1MB_PersonalCenter);

void BM_Answer1MB_CommonEngine(benchmark::State& state) {
    auto* engine = static_cast<CCommonEngine*>(Make<IVCommonEngineInterface>(kCommonEngineClsid, kCommonEngineIid));
    _tamsu_vi::tag_MessageExtParam ext{};
    ext.nRequestType = CCommonEngine::kRequestType;
    for (auto _ : state) Feed(engine, engine->HttpClient(), ext);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kAnswer));
    engine->Release();
}
BENCHMARK(BM_Answer1MB_CommonEngine);

void BM_Answer1MB_DoublingBuffer(benchmark::State& state) {
    const std::string& piece = Piece();
    for (auto _ : state) {
        std::string buffer;
        for (size_t at = 0; at < kAnswer; at += kPiece) buffer.append(piece);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kAnswer));
}
BENCHMARK(BM_Answer1MB_DoublingBuffer);

// 500 theme records of the hot-theme answer, in UTF-8 as the server sends it.
const std::string& ThemeAnswer() {
    static const std::string text = [] {
        std::string t = R"({"errorCode":0,"result":{"total_num":500,"list":[)";
        for (int i = 0; i < 500; ++i) {
            if (i > 0) t += ",";
            const std::string n = std::to_string(i);
            t += R"({"theme_id":")" + n + R"(","title":"主题 )" + n + R"(","description":"街角的小店 )" + n +
                 R"(","city_id":"131","uid":"u)" + n + R"(","create_time":1700000000,"update_time":1700000500,)" +
                 R"("attention_num":12,"poi_count":8,"is_recommend":0,"attention_time":0,)" + R"("pics":["http://p/)" +
                 n + R"(a.jpg","http://p/)" + n + R"(b.jpg"],"create_by":"me"})";
        }
        return t + "]}}";
    }();
    return text;
}

void BM_ThemeAnswer500_PersonalCenter(benchmark::State& state) {
    Register();
    const std::string& answer = ThemeAnswer();
    for (auto _ : state) {
        unsigned n = 0;
        char* text = _tamsu_vi::CVCMMap::Utf8ToAnsic(answer.data(), static_cast<unsigned>(answer.size()), n);
        _tamsu_vi::cJSON* json = _tamsu_vi::cJSON_Parse(text);
        _tamsu_vi::VFreeCountedBlock(text);
        CVBundle result;
        if (CPersonalUGC::ParseThemes(json, PERSONAL_HOT_THEME, result) != 1) abort();
        _tamsu_vi::cJSON_Delete(json);
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer.size()));
}
BENCHMARK(BM_ThemeAnswer500_PersonalCenter);

void BM_ThemeAnswer500_cJSONParse(benchmark::State& state) {
    const std::string& answer = ThemeAnswer();
    for (auto _ : state) {
        _tamsu_vi::cJSON* json = _tamsu_vi::cJSON_Parse(answer.c_str());
        benchmark::DoNotOptimize(json);
        _tamsu_vi::cJSON_Delete(json);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer.size()));
}
BENCHMARK(BM_ThemeAnswer500_cJSONParse);

}  // namespace

BENCHMARK_MAIN();

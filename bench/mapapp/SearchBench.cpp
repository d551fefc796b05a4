// The place search against its peers. A POI-list answer of about 300 KB as
// the search front handles it (UTF-8 to code page 0, cJSON, the result
// bundle filled by the parser) against RapidJSON parsing the same bytes; and
// one-box URLs built (phone-information suffix included) against snprintf of
// the same text.
#include <benchmark/benchmark.h>

#include <rapidjson/document.h>

#include <cstdio>
#include <random>
#include <string>

#include "com/http/VServerAddress.h"
#include "core/VComServer.h"
#include "core/VCommonMemCacheInterface.h"
#include "PoiListAnswer.h"
#include "services/search/PoiJsonObjParser.h"
#include "services/search/PoiSearchUrl.h"
#include "vos/VCMMap.h"
#include "vos/VMem.h"

using namespace _tamsu_framework;
using _tamsu_vi::CVBundle;
using _tamsu_vi::CVString;

namespace {

using searchbench::PoiListAnswer;

// Each timed iteration runs the engine's whole path over the shared answer: conversion of the
// UTF-8 text, cJSON parsing of the converted text, and ParsePoiListRst filling a fresh result
// bundle. The three costs add up in one figure.
void BM_PoiList_Engine(benchmark::State& state) {
    const std::string& text = PoiListAnswer();
    for (auto _ : state) {
        unsigned n = 0;
        // Utf8ToAnsic sets n to an output length, which is not read afterwards. The converted
        // buffer is released with VFreeCountedBlock at the end of the iteration, so both its
        // allocation and its release are timed.
        char* converted = _tamsu_vi::CVCMMap::Utf8ToAnsic(text.c_str(), static_cast<unsigned>(text.size()), n);
        // Parsing is skipped when conversion returned null. The null tree then falls into the
        // failure branch below.
        cJSON* json = converted ? _tamsu_vi::cJSON_Parse(converted) : nullptr;
        CVBundle result;
        // Success means a non-null tree and a return of exactly 1 from ParsePoiListRst. Any other
        // outcome marks the benchmark as failed.
        if (json == nullptr || CPoiJsonObjParser::ParsePoiListRst(json, result) != 1) {
            state.SkipWithError("parse failed");
        }
        // Keeps the filled bundle observable, so the compiler cannot drop the parser's work.
        benchmark::DoNotOptimize(result);
        _tamsu_vi::cJSON_Delete(json);
        _tamsu_vi::VFreeCountedBlock(converted);
    }
    // Throughput is counted in input UTF-8 bytes, the same count the RapidJSON peer uses. The two
    // bytes-per-second rates therefore compare directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_PoiList_Engine)->Unit(benchmark::kMillisecond);

// The peer parses the same bytes straight into a DOM, with no code-page conversion and no result
// bundle.
void BM_PoiList_RapidJSON(benchmark::State& state) {
    const std::string& text = PoiListAnswer();
    for (auto _ : state) {
        rapidjson::Document doc;
        doc.Parse(text.c_str());
        if (doc.HasParseError()) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_PoiList_RapidJSON)->Unit(benchmark::kMillisecond);

// The memory cache with a fixed phone bundle, as engine start-up leaves it.
IVCommonMemCacheInterface* Cache() {
    // The static lambda runs only on the first call. COM setup, factory registration and cache
    // Init therefore happen once and are shared by both one-box benchmarks.
    static IVCommonMemCacheInterface* cache = [] {
        _tamsu_vi::CVCMMap::GlobalInit();
        CVComServer::InitComServer();
        // The factory has to be registered before ComCreateInstance can create the cache under the
        // same clsid.
        CVComServer::ComRegist(CVString(kCommonMemCacheClsid), IVCommonMemCacheFactory::CreateInstance);
        void* out = nullptr;
        CVComServer::ComCreateInstance(CVString(kCommonMemCacheClsid), CVString(kCommonMemCacheIid), &out);
        auto* c = static_cast<IVCommonMemCacheInterface*>(out);
        if (c != nullptr) {
            CVBundle phone;
            // Each of the eight keys is set to its own name as value. This gives a fixed phone
            // bundle, so the suffix is the same on every run.
            for (const char* key : {"mb", "os", "sv", "net", "cpu", "resid", "channel", "deviceid"}) {
                phone.SetString(CVString(key), CVString(key));
            }
            c->Init(phone);
        }
        return c;
    }();
    return cache;
}

void BM_OneBoxUrl_Engine(benchmark::State& state) {
    // A null cache means creation failed. The benchmark stops here instead of building URLs
    // without phone information.
    if (Cache() == nullptr) {
        state.SkipWithError("no memory cache");
        return;
    }
    CPoiSearchUrl builder;
    builder.Init();
    CVBundle request;
    // The 6 UTF-8 bytes of the keyword are converted to the engine's wide string. The snprintf
    // peer writes these same bytes percent-encoded.
    request.SetString(CVString("keyword"), _tamsu_vi::CVCMMap::Utf8ToUnicode("\xE5\xA4\xA9\xE5\xAE\x89", 6));
    request.SetString(CVString("cityid"), CVString("131"));
    request.SetInt(CVString("pagenum"), 0);
    request.SetInt(CVString("count"), 10);
    CVString url;
    // The builder and request are built once outside the loop, so each iteration times only
    // GetOneSearchUrl writing into url.
    for (auto _ : state) {
        builder.GetOneSearchUrl(url, request);
        benchmark::DoNotOptimize(url.GetBuffer());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OneBoxUrl_Engine);

void BM_OneBoxUrl_Snprintf(benchmark::State& state) {
    if (Cache() == nullptr) {
        state.SkipWithError("no memory cache");
        return;
    }
    CVString suffix;
    // The phone suffix is fetched once, outside the timed loop. The peer then times only the
    // formatting.
    Cache()->GetPhoneInfoUrl(suffix, 1, 0);
    std::string tail;
    for (int i = 0; i < suffix.GetLength(); ++i) tail.push_back(static_cast<char>(suffix.GetAt(i)));
    // Cuts the suffix just before the first "&ctm=", so the format can append its own counter. If
    // the text is absent, find returns npos and substr keeps the whole suffix.
    tail = tail.substr(0, tail.find("&ctm="));
    char buf[1024];
    // ctm goes up by one on every iteration, so every formatted URL carries a new ctm value.
    long long ctm = 1700000000000LL;
    for (auto _ : state) {
        // buf holds 1024 bytes, and snprintf truncates any longer output to fit.
        std::snprintf(buf, sizeof buf,
                      "%s/?qt=s&c=%s&ie=utf-8&tn=wl01&pn=%d&rn=%d&lc=0&oue=0&lrn=20&extinfo=32&wd=%s&req=1&version=3%s"
                      "&ctm=%lld",
                      "http://search.map.tamsu.invalid", "131", 0, 10, "%E5%A4%A9%E5%AE%89", tail.c_str(), ++ctm);
        benchmark::DoNotOptimize(buf);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OneBoxUrl_Snprintf);

}  // namespace

BENCHMARK_MAIN();

// Base layer throughput against the usual peers on the same data: code-page
// conversion against ICU, CVArray appends against std::vector and
// CVMapStringToPtr look-ups against std::unordered_map.
#include <benchmark/benchmark.h>
#include <unicode/ucnv.h>

#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "vos/VCMMap.h"
#include "vos/VMaps.h"
#include "vos/VTempl.h"

using namespace _tamsu_vi;

namespace {

// About 1 MB of GBK text: runs of common ideographs (lead 0xB0 to 0xD7)
// between runs of ASCII words, half and half by bytes.
const std::string& GbkText() {
    // The text is built once on first use and kept for the whole process. A fixed seed of 7 gives
    // the same bytes on every run, so timings compare across runs and machines.
    static const std::string text = [] {
        std::mt19937 rng(7);
        std::string s;
        // The check runs once per round, so the text ends a little past 1 << 20 (1048576) bytes
        // rather than exactly on it.
        while (s.size() < (1u << 20)) {
            // Each round has 4 to 27 double-byte characters. For example, a draw of 30 gives 30 %
            // 24 = 6, so the run is 10.
            int run = 4 + static_cast<int>(rng() % 24);
            for (int i = 0; i < run; ++i) {
                s.push_back(static_cast<char>(0xB0 + rng() % 0x28));
                // Trail bytes fall in 0xA1 to 0xFE, since the largest step is 0x5D.
                s.push_back(static_cast<char>(0xA1 + rng() % 0x5E));
            }
            // The round adds run * 2 letters to match the run * 2 bytes of ideographs, which keeps
            // the two halves even by bytes. One space closes each round.
            for (int i = 0; i < run * 2; ++i) s.push_back(static_cast<char>('a' + rng() % 26));
            s.push_back(' ');
        }
        return s;
    }();
    return text;
}

struct Tables {
    // The code-page tables must be loaded before any CVCMMap conversion. This object is a
    // function-local static built ahead of the wide text, so the first WideText() call loads them.
    Tables() { CVCMMap::GlobalInit(); }
};

const std::vector<unsigned short>& WideText() {
    static Tables tables;
    static const std::vector<unsigned short> wide = [] {
        const std::string& g = GbkText();
        // The buffer is sized to the GBK byte count as a bound and then cut to the unit count the
        // conversion returns.
        std::vector<unsigned short> w(g.size());
        int n =
            CVCMMap::MultiByteToWideChar(0, g.data(), static_cast<int>(g.size()), w.data(), static_cast<int>(w.size()));
        w.resize(static_cast<size_t>(n));
        return w;
    }();
    return wide;
}

void BM_GbkToUtf16_VCMMap(benchmark::State& state) {
    const std::string& g = GbkText();
    // Calling WideText() here loads the tables and sizes the output before the timed loop starts,
    // so neither cost falls inside an iteration.
    std::vector<unsigned short> out(WideText().size());
    for (auto _ : state) {
        int n = CVCMMap::MultiByteToWideChar(0, g.data(), static_cast<int>(g.size()), out.data(),
                                             static_cast<int>(out.size()));
        benchmark::DoNotOptimize(n);
    }
    // Throughput is counted in GBK input bytes, the same measure all six conversion benchmarks
    // use.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(g.size()));
}

void BM_GbkToUtf16_IcuConvert(benchmark::State& state) {
    const std::string& g = GbkText();
    // The output is counted in bytes: two per UTF-16 unit, plus 16 bytes of slack.
    std::vector<char> out(WideText().size() * 2 + 16);
    for (auto _ : state) {
        // The error code is reset on every iteration because ICU calls do nothing when handed a
        // code that already reports a failure.
        UErrorCode err = U_ZERO_ERROR;
        // ucnv_convert takes converter names rather than an open converter. Each iteration
        // therefore includes setting the converters up as well as converting.
        int n = ucnv_convert("UTF-16LE", "GBK", out.data(), static_cast<int32_t>(out.size()), g.data(),
                             static_cast<int32_t>(g.size()), &err);
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(g.size()));
}

void BM_GbkToUtf16_IcuOpenConverter(benchmark::State& state) {
    const std::string& g = GbkText();
    std::vector<UChar> out(WideText().size() + 16);
    UErrorCode err = U_ZERO_ERROR;
    // The converter is opened once, outside timing, so each iteration measures conversion alone.
    // It is closed after the loop.
    UConverter* c = ucnv_open("GBK", &err);
    for (auto _ : state) {
        err = U_ZERO_ERROR;
        int n = ucnv_toUChars(c, out.data(), static_cast<int32_t>(out.size()), g.data(), static_cast<int32_t>(g.size()),
                              &err);
        benchmark::DoNotOptimize(n);
    }
    ucnv_close(c);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(g.size()));
}

void BM_Utf16ToGbk_VCMMap(benchmark::State& state) {
    const std::vector<unsigned short>& w = WideText();
    std::vector<char> out(GbkText().size() + 16);
    for (auto _ : state) {
        int n = CVCMMap::WideCharToMultiByte(0, w.data(), static_cast<int>(w.size()), out.data(),
                                             static_cast<int>(out.size()));
        benchmark::DoNotOptimize(n);
    }
    // The reverse direction also reports GBK bytes, so its rate compares directly with the
    // GBK-to-UTF-16 rates.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(GbkText().size()));
}

void BM_Utf16ToGbk_IcuConvert(benchmark::State& state) {
    const std::vector<unsigned short>& w = WideText();
    std::vector<char> out(GbkText().size() + 16);
    for (auto _ : state) {
        UErrorCode err = U_ZERO_ERROR;
        int n = ucnv_convert("GBK", "UTF-16LE", out.data(), static_cast<int32_t>(out.size()),
                             reinterpret_cast<const char*>(w.data()), static_cast<int32_t>(w.size() * 2), &err);
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(GbkText().size()));
}

void BM_Utf16ToGbk_IcuOpenConverter(benchmark::State& state) {
    const std::vector<unsigned short>& w = WideText();
    std::vector<char> out(GbkText().size() + 16);
    UErrorCode err = U_ZERO_ERROR;
    // ucnv_fromUChars converts from UTF-16, so the same GBK converter serves this direction too.
    UConverter* c = ucnv_open("GBK", &err);
    for (auto _ : state) {
        err = U_ZERO_ERROR;
        int n = ucnv_fromUChars(c, out.data(), static_cast<int32_t>(out.size()),
                                reinterpret_cast<const UChar*>(w.data()), static_cast<int32_t>(w.size()), &err);
        benchmark::DoNotOptimize(n);
    }
    ucnv_close(c);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(GbkText().size()));
}

// This is the number of appends per iteration for both the CVArray and the std::vector benchmark.
const int kAppends = 100000;

void BM_Append_CVArray(benchmark::State& state) {
    for (auto _ : state) {
        // The container is built inside the loop, so each iteration times growth from empty plus
        // its destruction.
        CVArray<int> a;
        for (int i = 0; i < kAppends; ++i) a.Add(i);
        // Passing the data pointer to DoNotOptimize stops the compiler from dropping the appends
        // as unused work.
        benchmark::DoNotOptimize(a.GetData());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kAppends);
}

void BM_Append_StdVector(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<int> v;
        for (int i = 0; i < kAppends; ++i) v.push_back(i);
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kAppends);
}

// Keys such as the engine's store keys: a prefix and a number.
const std::vector<std::u16string>& Keys() {
    // There are 10000 keys, built once. For example, i = 13 gives 13 * 7919 = 102947, and 102947 %
    // 100003 = 2944, so the key is "tile_2944".
    static const std::vector<std::u16string> keys = [] {
        std::vector<std::u16string> k;
        for (int i = 0; i < 10000; ++i) {
            std::string s = "tile_" + std::to_string(i * 7919 % 100003);
            // Each ASCII char becomes one char16_t unit.
            k.emplace_back(s.begin(), s.end());
        }
        return k;
    }();
    return keys;
}

// char16_t and unsigned short have the same size, so the u16string's null-terminated buffer can be
// passed to the map as is.
const unsigned short* Units(const std::u16string& s) { return reinterpret_cast<const unsigned short*>(s.c_str()); }

// Look-ups of every key; range(0) is the bucket count (0: the default 17).
void BM_Lookup_CVMapStringToPtr(benchmark::State& state) {
    CVMapStringToPtr map;
    // A range of 0 skips InitHashTable. With 10007 buckets and 10000 keys there is about one key
    // per bucket.
    if (state.range(0) > 0) map.InitHashTable(static_cast<unsigned>(state.range(0)), 1);
    const auto& keys = Keys();
    // Values start at 1, so no stored value is null.
    for (size_t i = 0; i < keys.size(); ++i) map.SetAt(Units(keys[i]), reinterpret_cast<void*>(i + 1));
    for (auto _ : state) {
        uintptr_t sum = 0;
        for (const auto& k : keys) {
            // v is reset to null before each look-up, so a key that is not found adds 0 to the
            // sum.
            void* v = nullptr;
            map.Lookup(Units(k), v);
            sum += reinterpret_cast<uintptr_t>(v);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(keys.size()));
}

void BM_Lookup_StdUnorderedMap(benchmark::State& state) {
    std::unordered_map<std::u16string, void*> map;
    const auto& keys = Keys();
    // The values are the same as in the CVMapStringToPtr benchmark, so both sums agree.
    for (size_t i = 0; i < keys.size(); ++i) map[keys[i]] = reinterpret_cast<void*>(i + 1);
    for (auto _ : state) {
        uintptr_t sum = 0;
        for (const auto& k : keys) {
            auto it = map.find(k);
            // Every key was inserted above, so find always hits and it->second can be read.
            sum += reinterpret_cast<uintptr_t>(it->second);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(keys.size()));
}

}  // namespace

BENCHMARK(BM_GbkToUtf16_VCMMap);
BENCHMARK(BM_GbkToUtf16_IcuConvert);
BENCHMARK(BM_GbkToUtf16_IcuOpenConverter);
BENCHMARK(BM_Utf16ToGbk_VCMMap);
BENCHMARK(BM_Utf16ToGbk_IcuConvert);
BENCHMARK(BM_Utf16ToGbk_IcuOpenConverter);
BENCHMARK(BM_Append_CVArray);
BENCHMARK(BM_Append_StdVector);
// The benchmark runs twice, once with the default bucket count and once with 10007 buckets.
BENCHMARK(BM_Lookup_CVMapStringToPtr)->Arg(0)->Arg(10007);
BENCHMARK(BM_Lookup_StdUnorderedMap);

BENCHMARK_MAIN();

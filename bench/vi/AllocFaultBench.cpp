// The cost of the allocation failure hook while it is off: the base layer's
// allocation path with the hook's check against the same path built without
// it, and the real CVMem counted blocks for scale. The ratio of interest is
// hooked / plain.
#include <benchmark/benchmark.h>

#include <cstddef>

#include "AllocPath.h"
#include "vos/VMem.h"

namespace {

// Sizes of the small blocks strings and containers ask for.
constexpr size_t kSizes[8] = {8, 24, 40, 16, 64, 32, 12, 48};

template <void* (*Alloc)(size_t)>
void BM_AllocPath(benchmark::State& state) {
    void* blocks[8];
    for (auto _ : state) {
        for (int i = 0; i < 8; ++i) blocks[i] = Alloc(kSizes[i]);
        benchmark::DoNotOptimize(blocks);
        for (int i = 0; i < 8; ++i) BenchFreePath(blocks[i]);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 8);
}

void* CountedBlock(size_t bytes) { return _tamsu_vi::VAllocCountedBlock(bytes, 1, __FILE__, __LINE__); }

void BM_CVMemCountedBlock(benchmark::State& state) {
    void* blocks[8];
    for (auto _ : state) {
        for (int i = 0; i < 8; ++i) blocks[i] = CountedBlock(kSizes[i]);
        benchmark::DoNotOptimize(blocks);
        for (int i = 0; i < 8; ++i) _tamsu_vi::VFreeCountedBlock(blocks[i]);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 8);
}

}  // namespace

BENCHMARK_TEMPLATE(BM_AllocPath, BenchAllocPathPlain)->Name("AllocPath/without_hook");
BENCHMARK_TEMPLATE(BM_AllocPath, BenchAllocPathHooked)->Name("AllocPath/hook_off");
BENCHMARK(BM_CVMemCountedBlock)->Name("CVMem/counted_block");

// Compiled once as is and once more with VI_ALLOCFAULT_NONE, which takes the
// hook's check out; each build names its function after the way it was built.
#include "AllocPath.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "vos/VAllocFault.h"
#include "vos/VMem.h"

#if defined(VI_ALLOCFAULT_NONE)
#define VI_BENCH_ALLOC_PATH BenchAllocPathPlain
#else
#define VI_BENCH_ALLOC_PATH BenchAllocPathHooked

void BenchFreePath(void* data) { std::free(static_cast<char*>(data) - _tamsu_vi::kVCountedHeaderSize); }
#endif

__attribute__((noinline)) void* VI_BENCH_ALLOC_PATH(size_t dataBytes) {
#if defined(VI_ALLOCFAULT_NONE)
    char* block = static_cast<char*>(std::malloc(dataBytes + _tamsu_vi::kVCountedHeaderSize));
#else
    char* block = static_cast<char*>(_tamsu_vi::VFaultMalloc(dataBytes + _tamsu_vi::kVCountedHeaderSize));
#endif
    if (block == nullptr) return nullptr;
    char* data = block + _tamsu_vi::kVCountedHeaderSize;
    int32_t count = static_cast<int32_t>(dataBytes);
    std::memcpy(data - 4, &count, sizeof count);
    return data;
}

#include "util/NMem.h"

#include <atomic>
#include <cstdlib>

namespace {

// Allocations left before the one that fails; 0 when none is to fail.
std::atomic<unsigned int> g_failCountdown{0};

bool ShouldFail() {
    unsigned int left = g_failCountdown.load(std::memory_order_relaxed);
    while (left != 0) {
        if (g_failCountdown.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) return left == 1;
    }
    return false;
}

}  // namespace

void* NMalloc(unsigned int size, const char* /*file*/, int /*line*/) {
    if (size == 0) return nullptr;
    if (ShouldFail()) return nullptr;
    return std::calloc(1, size);
}

void NFree(void* p) { std::free(p); }

void NMallocFailNth(unsigned int n) { g_failCountdown.store(n, std::memory_order_relaxed); }

void* NAllocCounted(size_t dataBytes, int32_t count, const char* file, int line) {
    if (dataBytes > UINT32_MAX - kNCountedHeaderSize) return nullptr;
    char* block = static_cast<char*>(NMalloc(static_cast<unsigned int>(dataBytes + kNCountedHeaderSize), file, line));
    if (block == nullptr) return nullptr;
    char* data = block + kNCountedHeaderSize;
    std::memcpy(data - 4, &count, sizeof count);
    return data;
}

void NFreeCounted(void* data) {
    if (data == nullptr) return;
    NFree(static_cast<char*>(data) - kNCountedHeaderSize);
}

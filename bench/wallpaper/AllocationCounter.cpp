// Allocation counting for the wallpaper benchmark.
#include "AllocationCounter.h"

#include <atomic>
#include <cstddef>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang reports AddressSanitizer through __has_feature.
#define WPBENCH_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
// GCC reports it through __SANITIZE_ADDRESS__. Either way leads to the hook path.
#define WPBENCH_SANITIZED 1
#endif

namespace {
// The counter is relaxed because only its total is read; no other memory is ordered by it.
std::atomic<uint64_t> g_allocations{0};
}  // namespace

#ifdef WPBENCH_SANITIZED

#include <sanitizer/allocator_interface.h>

namespace {
// Every allocation the sanitizer reports adds one. Frees are not counted, so onFree is empty.
void onMalloc(const volatile void*, size_t) { g_allocations.fetch_add(1, std::memory_order_relaxed); }
void onFree(const volatile void*) {}
}  // namespace

namespace wpbench {
void installAllocationCounter() { __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree); }
}  // namespace wpbench

#else

extern "C" {
// These are the C library's own entry points. The definitions below forward to them rather than to
// malloc, which would call back into themselves.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);

void* malloc(size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
void* calloc(size_t n, size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, size);
}
// A realloc counts as one allocation, even when it only shrinks the block or frees it.
void* realloc(void* p, size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, size);
}
void free(void* p) { __libc_free(p); }
}  // extern "C"

namespace wpbench {
// Nothing needs installing here: the linked-in definitions count from the first allocation.
void installAllocationCounter() {}
}  // namespace wpbench

#endif

namespace wpbench {
uint64_t allocations() { return g_allocations.load(std::memory_order_relaxed); }
}  // namespace wpbench

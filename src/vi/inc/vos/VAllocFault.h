// Allocation failure on purpose, for tests.
//
// Every allocator of a library asks ShouldFail() before it takes memory and
// answers null when told so. Tests arm the hook to fail the Nth allocation
// from now and sweep N = 1, 2, ... over a whole operation, so that the paths
// which answer "out of memory" are run, not only read. While the hook is
// disarmed (always, outside tests) the check is one load of one flag and one
// well-predicted branch.
//
// libvivos exports the hook, so the base layer, the common layer and
// libmapapp's allocators consult one counter. Other libraries do not link
// libvivos: they define VI_ALLOCFAULT_LOCAL, which keeps a copy of the hook
// in this header with its symbols inside the library, so each keeps its own
// counter, as each keeps its own Java handle table.
//
// Arm and Disarm are for a test's own thread; allocators may call
// ShouldFail from any thread.
#ifndef VI_VOS_VALLOCFAULT_H
#define VI_VOS_VALLOCFAULT_H

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#if defined(VI_ALLOCFAULT_LOCAL)
#define VI_ALLOCFAULT_API __attribute__((visibility("hidden")))
#else
#define VI_ALLOCFAULT_API __attribute__((visibility("default")))
#endif

namespace _tamsu_vi {

class VI_ALLOCFAULT_API VAllocFault {
public:
    VAllocFault() = delete;

    // Starts counting allocations from zero; the nth one from now answers
    // null (n >= 1), every other one succeeds. n == 0 only counts. Only
    // allocations made on the calling thread count, unless allThreads.
    static void Arm(uint32_t nth, bool allThreads = false) {
        s_armed.store(false, std::memory_order_relaxed);
        s_thread = pthread_self();
        s_allThreads = allThreads;
        s_nth = nth;
        s_count.store(0, std::memory_order_relaxed);
        s_fired.store(false, std::memory_order_relaxed);
        s_armed.store(true, std::memory_order_release);
    }

    // Stops counting and failing. Count() and Fired() keep their values
    // until the next Arm.
    static void Disarm() { s_armed.store(false, std::memory_order_release); }

    // Allocations counted since the last Arm, the failed one included.
    static uint32_t Count() { return s_count.load(std::memory_order_relaxed); }

    // Whether the armed allocation has been failed since the last Arm.
    static bool Fired() { return s_fired.load(std::memory_order_relaxed); }

    // For allocators: true when this allocation must answer null.
    static bool ShouldFail() {
        if (__builtin_expect(!s_armed.load(std::memory_order_relaxed), 1)) return false;
        return Tick();
    }

private:
    // The armed path: counts the allocation and decides.
    static __attribute__((noinline)) bool Tick() {
        if (!s_armed.load(std::memory_order_acquire)) return false;
        if (!s_allThreads && !pthread_equal(s_thread, pthread_self())) return false;
        uint32_t n = s_count.fetch_add(1, std::memory_order_relaxed) + 1;
        if (n != s_nth) return false;
        s_fired.store(true, std::memory_order_relaxed);
        return true;
    }

    // Libraries with their own copy keep it in the header (hidden, one per
    // library); libvivos defines the one it exports in VAllocFault.cpp, so
    // that every library linking it binds to that one.
#if defined(VI_ALLOCFAULT_LOCAL)
    // Set while armed; the only state the disarmed check reads.
    inline static std::atomic<bool> s_armed{false};
    // What Arm asked for: the allocation to fail and whose allocations count.
    inline static uint32_t s_nth = 0;
    inline static pthread_t s_thread{};
    inline static bool s_allThreads = false;
    // What happened since Arm.
    inline static std::atomic<uint32_t> s_count{0};
    inline static std::atomic<bool> s_fired{false};
#else
    static std::atomic<bool> s_armed;
    static uint32_t s_nth;
    static pthread_t s_thread;
    static bool s_allThreads;
    static std::atomic<uint32_t> s_count;
    static std::atomic<bool> s_fired;
#endif
};

// The C library's allocators behind the hook, for code that calls them
// directly. Free with std::free as usual.
inline void* VFaultMalloc(size_t size) { return VAllocFault::ShouldFail() ? nullptr : std::malloc(size); }
inline void* VFaultCalloc(size_t count, size_t size) {
    return VAllocFault::ShouldFail() ? nullptr : std::calloc(count, size);
}
inline void* VFaultRealloc(void* p, size_t size) { return VAllocFault::ShouldFail() ? nullptr : std::realloc(p, size); }

}  // namespace _tamsu_vi

#endif  // VI_VOS_VALLOCFAULT_H

// The sweep loop, the leak check and the buffer sizes.
#include "AllocFaultSweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/allocator_interface.h>
#include <sanitizer/lsan_interface.h>
#define VI_ALLOCFAULT_LSAN 1
#endif
#endif

#if defined(VI_ALLOCFAULT_LSAN)
// Huge requests answer null, as the C library does, instead of stopping the
// process: the code under test must handle both alike.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif

namespace vitest {

bool LeaksFound() {
#if defined(VI_ALLOCFAULT_LSAN)
    return __lsan_do_recoverable_leak_check() != 0;
#else
    return false;
#endif
}

namespace {

// Bytes the program holds now; 0 in builds without the sanitizer's
// allocator.
size_t HeldBytes() {
#if defined(VI_ALLOCFAULT_LSAN)
    return __sanitizer_get_current_allocated_bytes();
#else
    return 0;
#endif
}

// A full leak check walks the whole heap, which costs far more than a run
// of most operations. A run that leaks holds more bytes after its teardown
// than before its setup, so the full check runs after such runs (at most
// once in kCheckSpacing runs: servers and logs of a test grow a little on
// every run), and always after the last run. A leaked block stays leaked,
// so the next full check finds it, and the last one finds even a block
// whose bytes another run's freeing hid from the count.
constexpr uint32_t kCheckSpacing = 8;

}  // namespace

AllocFaultSweepResult SweepAllocationFailures(const AllocFaultSweep& sweep, const AllocFaultHook& hook) {
    AllocFaultSweepResult result;
    // Stop at the first run that shows a fault, not at an earlier sweep's.
    const bool failedBefore = testing::Test::HasFailure();
    uint32_t checkedAfter = 0;  // the run after which the heap was last walked
    for (uint32_t nth = 1; nth <= sweep.maxRuns; ++nth) {
        SCOPED_TRACE(testing::Message() << "allocation " << nth << " failing");
        const size_t heldBefore = HeldBytes();
        if (sweep.setup) sweep.setup();
        hook.arm(nth);
        bool ok = sweep.run();
        bool injected = hook.fired();
        uint32_t count = hook.count();
        hook.disarm();
        if (injected) {
            ++result.injected;
            if (!sweep.mayRecover) {
                EXPECT_FALSE(ok) << "success reported after a failed allocation";
            }
        } else {
            result.allocations = count;
            EXPECT_TRUE(ok) << "failed with no allocation failing (" << count << " allocations)";
        }
        if (sweep.verify) sweep.verify(injected);
        if (sweep.teardown) sweep.teardown();
        if (!injected || (HeldBytes() > heldBefore && nth - checkedAfter >= kCheckSpacing)) {
            EXPECT_FALSE(LeaksFound()) << "blocks leaked by a run from allocation " << checkedAfter + 1
                                       << " failing to this one";
            checkedAfter = nth;
        }
        if (!failedBefore && testing::Test::HasFailure()) return result;
        if (!injected) {
            const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
            std::printf("[ SWEEP    ] %s.%s%s%s: failures injected %u, allocations %u\n", test->test_suite_name(),
                        test->name(), sweep.name ? " " : "", sweep.name ? sweep.name : "", result.injected,
                        result.allocations);
            return result;
        }
    }
    ADD_FAILURE() << "the operation still allocates after " << sweep.maxRuns << " runs";
    return result;
}

std::vector<size_t> BufferSweepSizes(size_t asked, size_t maxSizes) {
    std::vector<size_t> sizes;
    size_t dense = std::min(asked, maxSizes / 2);
    for (size_t s = 0; s <= dense; ++s) sizes.push_back(s);
    size_t spread = maxSizes > dense ? maxSizes - dense : 1;
    for (size_t i = 1; i <= spread; ++i) sizes.push_back(dense + (asked - dense) * i / spread);
    if (asked > 0) sizes.push_back(asked - 1);
    sizes.push_back(asked);
    std::sort(sizes.begin(), sizes.end());
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    return sizes;
}

}  // namespace vitest

// The allocation-failure sweep finds a block leaked on a failure path, also
// when its full heap walk runs only now and then.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "AllocFaultSweep.h"

namespace {

// A counting allocator standing in for the engine's: the armed allocation
// answers null.
uint32_t g_armed = 0;
uint32_t g_count = 0;
bool g_fired = false;

void* Allocate(size_t n) {
    if (++g_count == g_armed) {
        g_fired = true;
        return nullptr;
    }
    return std::malloc(n);
}

[[maybe_unused]] vitest::AllocFaultHook CountingHook() {
    return vitest::AllocFaultHook{[](uint32_t nth) {
                                      g_armed = nth;
                                      g_count = 0;
                                      g_fired = false;
                                  },
                                  [] { g_armed = 0; }, [] { return g_fired; }, [] { return g_count; }};
}

// The leaked block, hidden from the heap walk (stored scrambled) so that it
// counts as lost, and freed once the test has seen it reported.
uintptr_t g_hidden = 0;
constexpr uintptr_t kScramble = 0x5a5a5a5a;

// Six allocations; when the one given fails, the block made before it is
// dropped instead of freed.
[[maybe_unused]] bool Operation(uint32_t leakWhenFailing) {
    void* blocks[6] = {};
    for (uint32_t i = 0; i < 6; ++i) {
        blocks[i] = Allocate(100);
        if (blocks[i] == nullptr) {
            for (uint32_t k = 0; k < i; ++k) {
                if (i + 1 == leakWhenFailing && k + 1 == i) {
                    g_hidden = reinterpret_cast<uintptr_t>(blocks[k]) ^ kScramble;
                    blocks[k] = nullptr;
                } else {
                    std::free(blocks[k]);
                }
            }
            return false;
        }
    }
    for (void* b : blocks) std::free(b);
    return true;
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VI_SELFTEST_LSAN 1
#endif
#endif

TEST(AllocFaultSweepTest, FindsABlockLeakedOnAFailurePath) {
#if !defined(VI_SELFTEST_LSAN)
    GTEST_SKIP() << "no leak detection in this build";
#else
    if (const char* o = std::getenv("ASAN_OPTIONS");
        o != nullptr && std::string(o).find("detect_leaks=0") != std::string::npos)
        GTEST_SKIP() << "leak detection is off";
    // Leaks early (the walk comes later) and at the last failing run.
    for (uint32_t leakAt : {2u, 6u}) {
        SCOPED_TRACE(leakAt);
        vitest::AllocFaultSweep sweep;
        sweep.run = [leakAt] { return Operation(leakAt); };
        EXPECT_NONFATAL_FAILURE(vitest::SweepAllocationFailures(sweep, CountingHook()), "blocks leaked");
        std::free(reinterpret_cast<void*>(g_hidden ^ kScramble));
        g_hidden = 0;
    }
    // Without the leak the same sweep passes.
    vitest::AllocFaultSweep sweep;
    sweep.run = [] { return Operation(0); };
    const vitest::AllocFaultSweepResult r = vitest::SweepAllocationFailures(sweep, CountingHook());
    EXPECT_EQ(6u, r.injected);
    EXPECT_EQ(6u, r.allocations);
#endif
}

}  // namespace

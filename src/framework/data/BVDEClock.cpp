// The data engine's clock.
#include "data/BVDEClock.h"

#include <atomic>

#include "vos/VTime.h"

namespace _tamsu_framework {

namespace {
std::atomic<BVDEClockSource> g_source{nullptr};
}  // namespace

// A source's 64-bit milliseconds are cut to 32 bits, so a source answering 4294967396 reads as
// 100.
unsigned int BVDEGetTickCount() {
    BVDEClockSource source = g_source.load();
    return source != nullptr ? static_cast<unsigned int>(source()) : ::V_GetTickCount();
}

// A source's milliseconds are divided down, so 1500 ms reads as 1 second.
uint32_t BVDEGetTimeSecs() {
    BVDEClockSource source = g_source.load();
    if (source != nullptr) return static_cast<uint32_t>(source() / 1000);
    return static_cast<uint32_t>(_tamsu_vi::V_GetTimeSecs());
}

// Null restores the base layer's clock for both reads.
void BVDESetClockSource(BVDEClockSource source) { g_source.store(source); }

}  // namespace _tamsu_framework

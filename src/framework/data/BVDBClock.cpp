/*
 * Seconds come from a test source's milliseconds divided by 1000 when one is set, else from the
 * system; the atomic pointer lets any thread swap the source.
 */
#include "data/BVDBClock.h"

#include <atomic>

#include "vos/VTime.h"

namespace _tamsu_framework {

namespace {
std::atomic<BVDBClockSource> g_source{nullptr};
}  // namespace

uint32_t BVDBClockSecs() {
    BVDBClockSource source = g_source.load();
    if (source != nullptr) return static_cast<uint32_t>(source() / 1000);
    return static_cast<uint32_t>(_tamsu_vi::V_GetTimeSecs());
}

void BVDBSetClockSource(BVDBClockSource source) { g_source.store(source); }

}  // namespace _tamsu_framework

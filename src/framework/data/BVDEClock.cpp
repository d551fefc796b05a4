// The data engine's clock.
#include "data/BVDEClock.h"

#include <atomic>

#include "vos/VTime.h"

namespace _tamsu_framework {

namespace {
std::atomic<unsigned int (*)()> g_source{nullptr};
}  // namespace

unsigned int BVDEGetTickCount() {
    unsigned int (*source)() = g_source.load();
    return source != nullptr ? source() : ::V_GetTickCount();
}

void BVDESetClockSource(unsigned int (*source)()) { g_source.store(source); }

}  // namespace _tamsu_framework

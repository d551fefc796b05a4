// The map view's clock.
#include "view/VMapClock.h"

#include <atomic>

#include "vos/VTime.h"

namespace _tamsu_framework {

namespace {
// Null means the base layer's V_GetMsTickCount. The source is atomic, so any thread may install or
// clear one.
std::atomic<VMapClockSource> g_source{nullptr};
}  // namespace

unsigned int VMapGetTickCount() {
    VMapClockSource source = g_source.load();
    // A 64-bit source keeps only its low 32 bits.
    return source != nullptr ? static_cast<unsigned int>(source()) : ::V_GetMsTickCount();
}

void VMapSetClockSource(VMapClockSource source) { g_source.store(source); }

}  // namespace _tamsu_framework

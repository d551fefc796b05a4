// The engine's clock: milliseconds since QelvTime_Init, an elapsed mark
// shared by every caller, and a five-second frame-rate window.
#include "QelvTime.h"

#include <cstdio>

namespace {

QelvTimeSource g_source = nullptr;  // nullptr: gettimeofday

// The wall-clock start: whole seconds and the millisecond part.
uint32_t g_startSeconds = 0;
uint32_t g_startMillis = 0;
// Reading at the last QelvTime_GetElapsed.
uint32_t g_elapsedMark = 0;
// Frame-rate window: its start reading (0 = not started) and frame count.
uint32_t g_fpsWindowStart = 0;
uint32_t g_fpsWindowFrames = 0;

int readTimeOfDay(struct timeval* now) { return g_source ? g_source(now) : gettimeofday(now, nullptr); }

// Milliseconds since the start in wrapping 32-bit arithmetic; false when
// the time cannot be read.
bool readClock(uint32_t* reading) {
    struct timeval now;
    if (readTimeOfDay(&now) != 0) return false;
    uint32_t millis = static_cast<uint32_t>(now.tv_usec / 1000);
    uint32_t seconds = static_cast<uint32_t>(now.tv_sec);
    *reading = (millis - g_startMillis) + (seconds - g_startSeconds) * 1000u;
    return true;
}

}  // namespace

extern "C" {

void QelvTime_SetSource(QelvTimeSource source) { g_source = source; }

uint32_t QelvTime_Init(void) {
    struct timeval now;
    if (readTimeOfDay(&now) == 0) {
        g_startSeconds = static_cast<uint32_t>(now.tv_sec);
        g_startMillis = static_cast<uint32_t>(now.tv_usec / 1000);
    }
    g_elapsedMark = 0;
    // A restarted clock starts a new frame-rate window too; a window that
    // began on the old clock would be measured across the two.
    g_fpsWindowStart = 0;
    g_fpsWindowFrames = 0;
    return g_startMillis;
}

uint32_t QelvTime_Get(void) {
    uint32_t reading;
    return readClock(&reading) ? reading : 0xFFFFFFFFu;
}

uint32_t QelvTime_GetElapsed(void) {
    uint32_t reading;
    // An unreadable clock reports no time passing rather than a wrapped value.
    if (!readClock(&reading)) return 0;
    uint32_t elapsed = reading - g_elapsedMark;
    g_elapsedMark = reading;
    return elapsed;
}

void QelvTime_UpdateFPS(QelvFrameRate* rec) {
    if (!rec) return;
    uint32_t reading = QelvTime_Get();
    if (g_fpsWindowStart == 0) {
        rec->frameCount = 0;
        g_fpsWindowStart = reading;
    }
    rec->frameCount++;
    g_fpsWindowFrames++;
    uint32_t span = reading - g_fpsWindowStart;
    if (span >= 5000u) {
        rec->framesPerSecond =
            static_cast<float>(static_cast<float>(g_fpsWindowFrames) / static_cast<float>(span) * 1000.0);
        std::fprintf(stderr, "<QelvTime_UpdateFPS>FPS=%7.3f\n", static_cast<double>(rec->framesPerSecond));
        g_fpsWindowStart = reading;
        g_fpsWindowFrames = 0;
    }
}

}  // extern "C"

// Tick counts and local dates.
#include "vos/VTime.h"

#include <sys/time.h>
#include <time.h>

// Wall-clock milliseconds since the epoch, computed in 64 bits and then cut to the low 32, so the
// value wraps about every 49.7 days and jumps if the system clock is set.
unsigned int V_GetTickCount() {
    timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<unsigned int>(static_cast<unsigned long long>(tv.tv_sec) * 1000u +
                                     static_cast<unsigned long long>(tv.tv_usec) / 1000u);
}

// Same 32-bit wrap, but read from the monotonic clock, so setting the system clock does not move
// it.
unsigned int V_GetMsTickCount() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<unsigned int>(static_cast<unsigned long long>(ts.tv_sec) * 1000u +
                                     static_cast<unsigned long long>(ts.tv_nsec) / 1000000u);
}

namespace _tamsu_vi {

namespace {

// Fills year to second from the local time of secs; false when the platform
// cannot convert the value.
bool FillLocal(time_t secs, tagVTime* t) {
    tm local;
    if (localtime_r(&secs, &local) == nullptr) return false;
    t->year = local.tm_year + 1900;
    // The masks keep month to 4 bits, day and hour to 5, minute to 6; every valid value fits, e.g.
    // tm_mon 11 gives 12, 0xC.
    t->month = static_cast<uint32_t>(local.tm_mon + 1) & 0xFu;
    t->day = static_cast<uint32_t>(local.tm_mday) & 0x1Fu;
    t->hour = static_cast<uint32_t>(local.tm_hour) & 0x1Fu;
    t->minute = static_cast<uint32_t>(local.tm_min) & 0x3Fu;
    // A leap second (60) still fits the six bits.
    t->second = static_cast<uint32_t>(local.tm_sec) & 0x3Fu;
    return true;
}

}  // namespace

tagVTime::tagVTime() : year(0), month(0), day(0), hour(0), minute(0), second(0), reserve(0) {}

tagVTime::tagVTime(const long& secs) : year(0), month(0), day(0), hour(0), minute(0), second(0), reserve(0) {
    // A failed conversion is ignored, leaving every field zero.
    FillLocal(static_cast<time_t>(secs), this);
}

// Unlike Compare, this also checks reserve, so the two can disagree.
int tagVTime::operator==(const tagVTime& o) const {
    return year == o.year && month == o.month && day == o.day && hour == o.hour && minute == o.minute &&
                   second == o.second && reserve == o.reserve
               ? 1
               : 0;
}

// Most significant field first: month 3 against month 2 returns 1 without looking at day.
int tagVTime::Compare(const tagVTime& o) const {
    const int64_t a[6] = {year, month, day, hour, minute, second};
    const int64_t b[6] = {o.year, o.month, o.day, o.hour, o.minute, o.second};
    for (int i = 0; i < 6; ++i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

unsigned long V_GetTimeSecs() {
    timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<unsigned long>(tv.tv_sec);
}

int V_GetTimeMilliSecs(tagVTimeStamp* t) {
    timeval tv;
    gettimeofday(&tv, nullptr);
    if (t != nullptr) {
        t->seconds = static_cast<uint32_t>(tv.tv_sec);
        // Always 0 to 999, since tv_usec is below one million.
        t->milliseconds = static_cast<uint32_t>(tv.tv_usec / 1000);
    }
    return 1;
}

int VTime_GetCurrentTime(tagVTime* t) {
    // Returns 1 even when conversion fails; t then keeps its earlier contents.
    if (t != nullptr) FillLocal(time(nullptr), t);
    return 1;
}

int VTime_GetTimeByUTCSecs(unsigned long secs, tagVTime* t) {
    if (t != nullptr) FillLocal(static_cast<time_t>(secs), t);
    return 1;
}

}  // namespace _tamsu_vi

// Tick counts and dates of the engine: the millisecond ticks that time-outs,
// timers and stored keys use, and the local date record tagVTime of files and
// logs.
#ifndef VI_VOS_VTIME_H
#define VI_VOS_VTIME_H

#include <cstdint>

// Wall-clock milliseconds (seconds * 1000 + microseconds / 1000), kept to 32
// bits, so it wraps.
unsigned int V_GetTickCount();
// Monotonic milliseconds, kept to 32 bits.
unsigned int V_GetMsTickCount();

namespace _tamsu_vi {

// A local date and time: the year, then one word of bit fields.
struct tagVTime {
    int32_t year;
    uint32_t month : 4;
    uint32_t day : 5;
    uint32_t hour : 5;
    uint32_t minute : 6;
    uint32_t second : 6;
    uint32_t reserve : 6;  // set to 0 by the constructor, kept by the fillers

    tagVTime();
    // The local time of secs seconds since 1970, reserve bits cleared.
    explicit tagVTime(const long& secs);
    // 1 when the year, the six fields and the reserve bits are equal.
    int operator==(const tagVTime& o) const;
    // 0 when year to second are equal; else -1 when this is the earlier, 1
    // when it is the later. The reserve bits are not compared.
    int Compare(const tagVTime& o) const;
};
static_assert(sizeof(tagVTime) == 8, "tagVTime is two 32-bit words");

// Seconds and milliseconds since 1970.
struct tagVTimeStamp {
    uint32_t seconds;
    uint32_t milliseconds;
};

// Seconds since 1970.
unsigned long V_GetTimeSecs();
// Fills t from the wall clock; answers 1.
int V_GetTimeMilliSecs(tagVTimeStamp* t);
// Fills year to second with the local time now; answers 1.
int VTime_GetCurrentTime(tagVTime* t);
// Fills year to second with the local time of secs; answers 1.
int VTime_GetTimeByUTCSecs(unsigned long secs, tagVTime* t);

}  // namespace _tamsu_vi

#endif  // VI_VOS_VTIME_H

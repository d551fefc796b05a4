// Deadlines on the monotonic clock for the layer's timed waits, so that a
// change of the wall clock neither cuts a wait short nor stretches it.
#ifndef VI_VOS_VSI_VDEADLINE_H
#define VI_VOS_VSI_VDEADLINE_H

#include <time.h>

namespace _tamsu_vi {

// The monotonic time ms milliseconds from now.
inline timespec VMonotonicDeadline(unsigned long ms) {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    ts.tv_sec += static_cast<time_t>(ms / 1000);
    ts.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
    }
    return ts;
}

}  // namespace _tamsu_vi

#endif  // VI_VOS_VSI_VDEADLINE_H

// Small platform helpers of the navigation engine: its one millisecond clock,
// the module directory, the signum with the engine's 1e-9 tolerance, and the
// V_ forms of the host callbacks (util/android/NaviJNI.h).
#ifndef NAVI_UTIL_NAVIFUNC_H
#define NAVI_UTIL_NAVIFUNC_H

#include "util/android/NaviJNI.h"
#include "vos/VString.h"
#include "vos/VTime.h"

// The engine's millisecond tick count, 32-bit and wrapping. Every timing rule
// of the engine reads time here.
unsigned int V_GetTickCountEx();
// Test seam: replaces the clock behind V_GetTickCountEx; null restores the
// base layer's monotonic tick count.
typedef unsigned int (*V_TickCountSource)();
void V_SetTickCountSource(V_TickCountSource source);
// The engine's wall clock, seconds since 1970. Without a tick source it is the
// base layer's; while one is set, the seconds at the moment it was set moved
// on by the source's ticks since then, so dates follow a test's clock.
unsigned long V_GetTimeSecsEx();
// The local date and time of V_GetTimeSecsEx into t; answers 1.
int V_GetLocalTimeEx(_tamsu_vi::tagVTime* t);

// ExistSensor; always 1.
int V_ExistSensor(unsigned int& kind);
// GetDeviceInfo; always 1.
int V_GetDeviceInfo(_Navi_DeviceInfo_t& info);
// GetAPPInfo; callers use only the filled record.
int V_GetAPPInfo(_Navi_AppInfo_t& info);
// GetSdcardPath's result.
int V_GetSdcardPath(_tamsu_vi::CVString& path);

// The directory of the process's program with a final "/": the command line's
// first word cut at its last slash or backslash ("/" when there is none).
// Answers buf, or null when buf is null, len is below 2 or the command line
// cannot be read.
char* V_GetModuleDir(char* buf, unsigned int len);
// Test seam: the file read as the command line; null restores
// "/proc/self/cmdline".
void V_SetCmdLineFile(const char* path);

// 1 when x > 1e-9, -1 when x < -1e-9, else 0.
int Sgn(double x);

#endif  // NAVI_UTIL_NAVIFUNC_H

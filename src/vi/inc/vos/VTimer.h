// The map engine's millisecond timers: up to 50, served by one timer thread
// that wakes every pass interval (100 ms). A timer either calls its callback
// on the timer thread or, without one, posts the timer message 17 with its id
// as wParam and its user value as lParam, so its observers run on the Java
// thread that delivers posted messages. The thread starts with the first timer
// and ends when no timer is left.
//
// Timing is coarse: a timer fires on the first pass at which its accumulated
// time reaches its interval. Callbacks run while the (non-recursive) table
// mutex is held, so a callback must not set or kill timers.
#ifndef VI_VOS_VTIMER_H
#define VI_VOS_VTIMER_H

#include "vos/VMutex.h"
#include "vos/VThread.h"

namespace _tamsu_vi {

typedef void (*VTimerCallback)(unsigned long id, void* user);

// One timer slot.
struct tagCTimerData {
    unsigned long ulId;            // 0 marks a free slot
    VTimerCallback pfnCallback;    // null: post message 17 instead
    void* pUser;                   // handed to the callback, or lParam of message 17
    unsigned int uInterval;        // ms until the next firing
    unsigned int uElapsed;         // ms accumulated since the last firing
    unsigned int uLastTick;        // V_GetTickCount() at the slot's last check
    unsigned int uRepeatInterval;  // ms between later firings; 0 makes it one-shot
    unsigned int uRemaining;       // firings left; kTimerUnlimited for no end
};
static_assert(sizeof(void*) != 4 || sizeof(tagCTimerData) == 32,
              "a timer slot is eight 32-bit words on 32-bit targets");

class CVTimer {
public:
    static const int kMaxTimers = 50;
    static const unsigned int kTimerMessage = 17;
    static const unsigned int kTimerUnlimited = 0xFFFFFFFFu;

    // Sets timer id to fire after interval ms, then every repeatInterval ms,
    // count times in all (0: without end while repeatInterval is not 0; a
    // repeatInterval of 0 fires once). Setting an existing id again replaces
    // its values and restarts its interval. Answers 0, -1 for id 0, -2 when
    // all slots are taken.
    static int SetTimer(unsigned long id, VTimerCallback callback, void* user, unsigned int interval,
                        unsigned int repeatInterval, unsigned int count);
    // 1 when timer id was removed, 0 when there is none.
    static int KillTimer(unsigned long id);
    // Remove every timer.
    static void KillAll();
    static void Release();
    // Zeroes one slot.
    static void ClearTimer(tagCTimerData& t);
    // Makes the table mutex recursive while no timer thread runs and it was
    // never made so. Unused by the engine.
    static void Init();
    // The timer thread.
    static unsigned long TimerProcess(void* unused);

    static tagCTimerData s_TimerQueue[kMaxTimers];  // the slots
    static int s_iSize;                             // slots in use
    static int s_bRunning;                          // 1 while a timer thread serves the table
    static CVMutex s_ListMutex;                     // guards all of the above
    static CVThread s_TimerThread;                  // the timer thread's handle

    // Milliseconds between passes of the timer thread (100); tests shorten it.
    static unsigned int s_uPassInterval;
};

}  // namespace _tamsu_vi

#endif  // VI_VOS_VTIMER_H

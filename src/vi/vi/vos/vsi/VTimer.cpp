// Timers of the map engine, served by one thread.
#include "vos/VTimer.h"

#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "vos/VMsg.h"
#include "vos/VTime.h"

namespace _tamsu_vi {

tagCTimerData CVTimer::s_TimerQueue[CVTimer::kMaxTimers];
int CVTimer::s_iSize = 0;
int CVTimer::s_bRunning = 0;
CVMutex CVTimer::s_ListMutex;
CVThread CVTimer::s_TimerThread;
unsigned int CVTimer::s_uPassInterval = 100;

namespace {

// Milliseconds from then to now on the 32-bit tick counter, across a wrap.
unsigned int TicksSince(unsigned int then, unsigned int now) {
    return now >= then ? now - then : now + (0xFFFFFFFFu - then);
}

void Fill(tagCTimerData& t, unsigned long id, VTimerCallback callback, void* user, unsigned int interval,
          unsigned int repeatInterval, unsigned int count) {
    t.ulId = id;
    t.pfnCallback = callback;
    t.pUser = user;
    t.uInterval = interval;
    t.uRepeatInterval = repeatInterval;
    t.uRemaining = count == 0 ? CVTimer::kTimerUnlimited : count;
}

// Starts the timer thread unless one serves the table. Called under the
// table mutex, which is also where the thread decides to end, so a timer set
// while the thread is ending is always served by a new one.
void StartThreadLocked() {
    if (CVTimer::s_bRunning) return;
    CVTimer::s_bRunning = 1;
    if (!CVTimer::s_TimerThread.CreateThread(CVTimer::TimerProcess, nullptr)) {
        CVTimer::s_bRunning = 0;  // the next SetTimer tries again
    }
}

}  // namespace

int CVTimer::SetTimer(unsigned long id, VTimerCallback callback, void* user, unsigned int interval,
                      unsigned int repeatInterval, unsigned int count) {
    if (id == 0) return -1;
    s_ListMutex.Lock();
    int answer = -2;
    if (s_iSize <= 0) {
        ClearTimer(s_TimerQueue[0]);
        Fill(s_TimerQueue[0], id, callback, user, interval, repeatInterval, count);
        s_TimerQueue[0].uLastTick = V_GetTickCount();
        s_iSize = 1;
        answer = 0;
    } else {
        int freeSlot = -1;
        for (int i = 0; i < kMaxTimers; ++i) {
            tagCTimerData& t = s_TimerQueue[i];
            if (t.ulId == 0) {
                if (freeSlot < 0) freeSlot = i;
            } else if (t.ulId == id) {
                Fill(t, id, callback, user, interval, repeatInterval, count);
                t.uElapsed = 0;
                answer = 0;
                break;
            }
        }
        if (answer != 0 && freeSlot >= 0) {
            tagCTimerData& t = s_TimerQueue[freeSlot];
            ClearTimer(t);
            Fill(t, id, callback, user, interval, repeatInterval, count);
            t.uLastTick = V_GetTickCount();
            ++s_iSize;
            answer = 0;
        }
    }
    if (answer == 0) StartThreadLocked();
    s_ListMutex.Unlock();
    return answer;
}

int CVTimer::KillTimer(unsigned long id) {
    if (id == 0) return 0;
    s_ListMutex.Lock();
    int found = 0;
    for (int i = 0; i < kMaxTimers; ++i) {
        if (s_TimerQueue[i].ulId == id) {
            ClearTimer(s_TimerQueue[i]);
            --s_iSize;
            found = 1;
            break;
        }
    }
    s_ListMutex.Unlock();
    return found;
}

void CVTimer::KillAll() {
    s_ListMutex.Lock();
    for (int i = 0; i < kMaxTimers; ++i) ClearTimer(s_TimerQueue[i]);
    s_iSize = 0;
    s_ListMutex.Unlock();
}

void CVTimer::Release() { KillAll(); }

void CVTimer::ClearTimer(tagCTimerData& t) { std::memset(&t, 0, sizeof t); }

void CVTimer::Init() {
    if (!s_bRunning && s_ListMutex.GetHandle() == nullptr) s_ListMutex.Create(nullptr);
}

unsigned long CVTimer::TimerProcess(void*) {
    bool first = true;
    unsigned int passTime = 0;
    for (;;) {
        s_ListMutex.Lock();
        if (s_iSize <= 0) {
            // Decided under the table mutex: a SetTimer that comes after this
            // sees the thread gone and starts a new one.
            s_bRunning = 0;
            s_TimerThread.TerminateThread(0);
            s_ListMutex.Unlock();
            return 0;
        }
        s_ListMutex.Unlock();

        if (first || passTime <= s_uPassInterval) usleep(s_uPassInterval * 1000u);
        first = false;
        unsigned int start = V_GetTickCount();
        s_ListMutex.Lock();
        for (int i = 0; i < kMaxTimers; ++i) {
            tagCTimerData& t = s_TimerQueue[i];
            if (t.ulId == 0) continue;
            unsigned int now = V_GetTickCount();
            t.uElapsed += TicksSince(t.uLastTick, now);
            t.uLastTick = now;
            if (t.uElapsed < t.uInterval) continue;
            if (t.pfnCallback != nullptr) {
                t.pfnCallback(t.ulId, t.pUser);
            } else {
                // lParam is 32 bits: message timers carry small user values.
                CVMsg::PostMessage(kTimerMessage, static_cast<unsigned int>(t.ulId),
                                   static_cast<int>(reinterpret_cast<intptr_t>(t.pUser)));
            }
            if (t.uRemaining != kTimerUnlimited) --t.uRemaining;
            if (t.uRemaining != 0 && t.uRepeatInterval != 0) {
                t.uInterval = t.uRepeatInterval;
                t.uElapsed = 0;
            } else {
                ClearTimer(t);
                --s_iSize;
            }
        }
        s_ListMutex.Unlock();
        passTime = TicksSince(start, V_GetTickCount());
    }
}

}  // namespace _tamsu_vi

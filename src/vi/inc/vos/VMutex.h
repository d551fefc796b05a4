// Recursive mutex of the base layer, used by every part of the map engine that
// shares state between threads.
//
// A mutex is a plain (non-recursive) platform mutex until Create makes it
// recursive; several shared mutexes rely on GetHandle to create themselves only
// once. Timed locks give up after the time-out, measured on the monotonic clock.
#ifndef VI_VOS_VMUTEX_H
#define VI_VOS_VMUTEX_H

#include <pthread.h>

namespace _tamsu_vi {

class CVMutex {
public:
    CVMutex();
    virtual ~CVMutex();

    CVMutex(const CVMutex&) = delete;
    CVMutex& operator=(const CVMutex&) = delete;

    // Makes the mutex recursive. The name is a label only and is not kept.
    // Calling it again initialises the mutex again.
    void Create(const unsigned short* name = nullptr);
    // Locks, waiting at most timeoutMs milliseconds (0xFFFFFFFF: no limit;
    // 0: one attempt). Answers 1 when locked, 0 on time-out.
    int Lock(unsigned int timeoutMs = 0xFFFFFFFF);
    // Releases one level of the lock; answers 1.
    int Unlock();
    // Non-null once Create has run.
    void* GetHandle() const;

private:
    pthread_mutex_t m_mutex;  // the platform mutex
    bool m_created;           // Create has run
};

// Holds a CVMutex for a scope: locks it (without a time limit) when made and
// releases it when the scope ends, on every return path. A function that
// must let go of the mutex around a call (an event to observers, work that
// takes other locks) releases it with Unlock and takes it again with Lock;
// the guard releases at the end only what it still holds.
class CVMutexLock {
public:
    explicit CVMutexLock(CVMutex& mutex) : m_mutex(mutex), m_held(mutex.Lock() == 1) {}
    ~CVMutexLock() {
        if (m_held) m_mutex.Unlock();
    }
    CVMutexLock(const CVMutexLock&) = delete;
    CVMutexLock& operator=(const CVMutexLock&) = delete;

    // Takes the mutex again after Unlock; nothing when already held.
    void Lock() {
        if (!m_held) m_held = m_mutex.Lock() == 1;
    }
    // Releases the mutex before the scope ends; nothing when not held.
    void Unlock() {
        if (m_held) m_mutex.Unlock();
        m_held = false;
    }

private:
    CVMutex& m_mutex;  // the guarded mutex
    bool m_held;       // this guard holds one level of it
};

}  // namespace _tamsu_vi

#endif  // VI_VOS_VMUTEX_H

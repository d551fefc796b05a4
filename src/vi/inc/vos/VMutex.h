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

// Holds a CVMutex locked (waiting without limit) for the life of a scope, so
// every return path unlocks it.
class CVMutexGuard {
public:
    explicit CVMutexGuard(CVMutex& mutex) : m_mutex(mutex) { m_mutex.Lock(); }
    ~CVMutexGuard() { m_mutex.Unlock(); }
    CVMutexGuard(const CVMutexGuard&) = delete;
    CVMutexGuard& operator=(const CVMutexGuard&) = delete;

private:
    CVMutex& m_mutex;  // the locked mutex
};

}  // namespace _tamsu_vi

#endif  // VI_VOS_VMUTEX_H

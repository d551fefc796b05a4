// The navigation engine's plain lock, also used by the application bridge.
// Not recursive: a thread that locks it twice deadlocks, and no engine path
// does so. Lock waits without limit whatever time-out it is given.
#ifndef NAVI_UTIL_NMUTEX_H
#define NAVI_UTIL_NMUTEX_H

#include <pthread.h>

class CNMutex {
public:
    CNMutex();
    // Destroys and frees the mutex.
    ~CNMutex();
    CNMutex(const CNMutex&) = delete;
    CNMutex& operator=(const CNMutex&) = delete;

    // Allocates and initialises the mutex (the name is a label only). 1, or 0
    // when memory runs out. A second call keeps the first mutex and answers 1.
    int Create(const unsigned short* name = nullptr);
    // Locks, waiting without limit. 1, or 0 when not created.
    int Lock(int timeout = -1);
    // 1, or 0 when not created.
    int Unlock();
    // The platform mutex, null until Create.
    pthread_mutex_t* GetHandle() const { return m_pMutex; }

private:
    pthread_mutex_t* m_pMutex;  // null until Create
};

// Holds a created CNMutex for one scope.
class CNMutexGuard {
public:
    explicit CNMutexGuard(CNMutex& mutex) : m_mutex(mutex) { m_mutex.Lock(-1); }
    ~CNMutexGuard() { m_mutex.Unlock(); }
    CNMutexGuard(const CNMutexGuard&) = delete;
    CNMutexGuard& operator=(const CNMutexGuard&) = delete;

private:
    CNMutex& m_mutex;
};

#endif  // NAVI_UTIL_NMUTEX_H

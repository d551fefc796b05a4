// The layer's mutex. The engine's timed lock tries, then retries every 10 ms,
// counting the time-out down by 10 per retry; here the same time-out is waited
// for in one blocking call, which gives the same results without the polling.
#include "vos/VMutex.h"

#include <cerrno>
#include <cstdint>

#include "VDeadline.h"

namespace _tamsu_vi {

CVMutex::CVMutex() : m_mutex(PTHREAD_MUTEX_INITIALIZER), m_created(false) {}

CVMutex::~CVMutex() {
    if (m_created) pthread_mutex_destroy(&m_mutex);
}

void CVMutex::Create(const unsigned short* /*name*/) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m_mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    m_created = true;
}

int CVMutex::Lock(unsigned int timeoutMs) {
    if (timeoutMs == 0xFFFFFFFFu) {
        return pthread_mutex_lock(&m_mutex) == 0 ? 1 : 0;
    }
    // Polling with 10 ms steps gives up once the time-out counted down by 10
    // per retry turns negative: the last attempt is made after
    // floor(t / 10) * 10 ms.
    int32_t t = static_cast<int32_t>(timeoutMs);
    if (t < 10) return pthread_mutex_trylock(&m_mutex) == 0 ? 1 : 0;
    unsigned long waitMs = static_cast<unsigned long>(t / 10) * 10;
    timespec deadline = VMonotonicDeadline(waitMs);
    int rc;
    do {
        rc = pthread_mutex_clocklock(&m_mutex, CLOCK_MONOTONIC, &deadline);
    } while (rc == EINTR);
    return rc == 0 ? 1 : 0;
}

int CVMutex::Unlock() {
    pthread_mutex_unlock(&m_mutex);
    return 1;
}

void* CVMutex::GetHandle() const { return m_created ? const_cast<pthread_mutex_t*>(&m_mutex) : nullptr; }

}  // namespace _tamsu_vi

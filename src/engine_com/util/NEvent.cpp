/*
 * An auto-reset event built on a heap record whose mutex guards the condition variable and both
 * flags. SetEvent raises the signalled flag and wakes the waiter, Wait sleeps until the flag is up
 * or a wall-clock deadline passes and then lowers it, and the destructor raises the destroyed flag
 * before freeing the record.
 */
#include "util/NEvent.h"

#include <sched.h>
#include <sys/time.h>

#include "util/NMem.h"

CNEvent::CNEvent() : m_pRecord(nullptr) {
    auto* r = static_cast<Record*>(NMalloc(sizeof(Record), __FILE__, __LINE__));
    if (r == nullptr) return;
    // Each failure undoes the earlier steps and leaves m_pRecord null.
    if (pthread_mutex_init(&r->mutex, nullptr) != 0) {
        NFree(r);
        return;
    }
    if (pthread_cond_init(&r->cond, nullptr) != 0) {
        pthread_mutex_destroy(&r->mutex);
        NFree(r);
        return;
    }
    m_pRecord = r;
}

CNEvent::~CNEvent() {
    Record* r = m_pRecord;
    if (r == nullptr) return;
    pthread_mutex_lock(&r->mutex);
    r->destroyed = 1;
    if (r->signalled != 0) pthread_cond_broadcast(&r->cond);
    pthread_mutex_unlock(&r->mutex);
    if (pthread_mutex_destroy(&r->mutex) != 0) {
        sched_yield();
        pthread_mutex_destroy(&r->mutex);
    }
    pthread_cond_destroy(&r->cond);
    NFree(r);
    m_pRecord = nullptr;
}

int CNEvent::SetEvent() {
    Record* r = m_pRecord;
    if (r == nullptr) return 0;
    pthread_mutex_lock(&r->mutex);
    if (r->destroyed != 0) {
        pthread_mutex_unlock(&r->mutex);
        return 0;
    }
    // Setting only on the change from 0 to 1 merges repeated sets into one signal.
    if (r->signalled == 0) {
        r->signalled = 1;
        pthread_cond_signal(&r->cond);
    }
    pthread_mutex_unlock(&r->mutex);
    return 1;
}

int CNEvent::Wait(int ms) {
    Record* r = m_pRecord;
    if (r == nullptr) return 2;
    pthread_mutex_lock(&r->mutex);
    if (r->destroyed != 0) {
        pthread_mutex_unlock(&r->mutex);
        return 2;
    }
    timeval now;
    gettimeofday(&now, nullptr);
    // now.tv_usec 800000 and ms 1500 give nsec 1300000000, so tv_sec gains 1 + 1 and tv_nsec
    // becomes 300000000.
    long long nsec = static_cast<long long>(now.tv_usec) * 1000 + static_cast<long long>(ms % 1000) * 1000000;
    timespec deadline;
    deadline.tv_sec = now.tv_sec + ms / 1000 + static_cast<time_t>(nsec / 1000000000);
    deadline.tv_nsec = static_cast<long>(nsec % 1000000000);
    // A negative ms makes nsec negative, so one second is borrowed to keep tv_nsec in range.
    if (deadline.tv_nsec < 0) {
        deadline.tv_nsec += 1000000000;
        deadline.tv_sec -= 1;
    }

    int failure = 0;
    // Rechecks the flag after every wake-up; any error, time-out included, ends the loop.
    while (r->signalled == 0) {
        int rc =
            ms == -1 ? pthread_cond_wait(&r->cond, &r->mutex) : pthread_cond_timedwait(&r->cond, &r->mutex, &deadline);
        if (rc != 0) {
            failure = ms == -1 ? 2 : 3;
            break;
        }
    }
    // A signal that arrived while the timed wait was giving up still counts.
    int result = r->signalled != 0 ? 1 : failure;
    r->signalled = 0;
    pthread_mutex_unlock(&r->mutex);
    return result;
}

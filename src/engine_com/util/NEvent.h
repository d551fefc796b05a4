// The navigation engine's auto-reset event: one waiter (an engine thread
// sleeping until work arrives or a time-out passes) and any number of
// setters. A set before the wait is remembered and consumed by the next
// wait; two sets before one wait leave a single signal. Time-outs run on the
// wall clock.
#ifndef NAVI_UTIL_NEVENT_H
#define NAVI_UTIL_NEVENT_H

#include <pthread.h>

#include <cstdint>

class CNEvent {
public:
    // Allocates the event's record; when that fails every operation reports
    // failure.
    CNEvent();
    // Marks the event destroyed, wakes a waiter, then frees the record.
    ~CNEvent();
    CNEvent(const CNEvent&) = delete;
    CNEvent& operator=(const CNEvent&) = delete;

    // False when the constructor could not allocate the record.
    bool IsValid() const { return m_pRecord != nullptr; }
    // Signals the event. 1, or 0 without a record or once destroyed.
    int SetEvent();
    // Waits for the signal at most ms milliseconds (-1: without limit) and
    // clears it. 1 signalled, 3 time-out, 2 error (no record, destroyed, or
    // the unbounded wait failed).
    int Wait(int ms);

private:
    struct Record {
        pthread_mutex_t mutex;
        pthread_cond_t cond;  // initialised once, for the record's whole life
        int32_t signalled;
        int32_t destroyed;
    };
    Record* m_pRecord;  // null when the constructor could not allocate it
};

#endif  // NAVI_UTIL_NEVENT_H

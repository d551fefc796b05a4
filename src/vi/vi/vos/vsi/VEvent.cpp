// The layer's counting event. The engine's waiter polls the counter every
// 10 ms; here the waiter sleeps on one condition variable shared by all
// events and is woken by SetEvent, with the same time-outs and results.
#include "vos/VEvent.h"

#include <cerrno>
#include <pthread.h>

#include "VDeadline.h"
#include "vos/VMem.h"

namespace _tamsu_vi {

namespace {

// Guards every event block and wakes waiters; one pair serves all events,
// since each event has a single waiter in the engine.
struct EventSync {
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    EventSync() {
        pthread_mutex_init(&mutex, nullptr);
        pthread_condattr_t attr;
        pthread_condattr_init(&attr);
        pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
        pthread_cond_init(&cond, &attr);
        pthread_condattr_destroy(&attr);
    }
};

EventSync& Sync() {
    // Never destroyed: events may be used by static objects during exit.
    static EventSync* sync = new EventSync;
    return *sync;
}

class SyncLock {
public:
    SyncLock() { pthread_mutex_lock(&Sync().mutex); }
    ~SyncLock() { pthread_mutex_unlock(&Sync().mutex); }
    SyncLock(const SyncLock&) = delete;
    SyncLock& operator=(const SyncLock&) = delete;
};

}  // namespace

CVEvent::CVEvent() : m_pBlock(nullptr) {}

CVEvent::~CVEvent() { CloseEvent(); }

int CVEvent::CreateEvent(int manualReset, const unsigned short* /*name*/) {
    void* data = VAllocCountedBlock(sizeof(tagVEventBlock), 1, __FILE__, __LINE__);
    if (data == nullptr) return 0;
    tagVEventBlock* block = static_cast<tagVEventBlock*>(data);
    block->counter = 0;
    block->manualReset = manualReset;
    tagVEventBlock* old;
    {
        SyncLock lock;
        old = m_pBlock;
        m_pBlock = block;
        pthread_cond_broadcast(&Sync().cond);
    }
    VFreeCountedBlock(old);
    return 1;
}

int CVEvent::SetEvent() {
    SyncLock lock;
    if (m_pBlock == nullptr) return 0;
    m_pBlock->counter += 1;
    pthread_cond_broadcast(&Sync().cond);
    return 1;
}

int CVEvent::ResetEvent() {
    SyncLock lock;
    if (m_pBlock == nullptr) return 0;
    m_pBlock->counter = 0;
    return 1;
}

int CVEvent::Wait(unsigned int timeoutMs) {
    SyncLock lock;
    if (m_pBlock == nullptr) return 1;
    bool forever = timeoutMs == 0xFFFFFFFFu;
    // The polling waiter looks, sleeps 10 ms and counts down by 10 while the
    // count stays non-negative: it gives up floor(t / 10) * 10 + 10 ms after
    // it started; a negative time-out only looks once.
    int32_t t = static_cast<int32_t>(timeoutMs);
    timespec deadline{};
    if (!forever && t >= 0) {
        deadline = VMonotonicDeadline(static_cast<unsigned long>(t / 10) * 10 + 10);
    }
    while (m_pBlock != nullptr && m_pBlock->counter == 0) {
        if (forever) {
            pthread_cond_wait(&Sync().cond, &Sync().mutex);
        } else if (t < 0) {
            return 0;
        } else if (pthread_cond_timedwait(&Sync().cond, &Sync().mutex, &deadline) == ETIMEDOUT) {
            if (m_pBlock != nullptr && m_pBlock->counter != 0) break;
            return 0;
        }
    }
    // Closed while waiting: answered like an event without a block.
    if (m_pBlock == nullptr) return 1;
    if (m_pBlock->manualReset == 0) m_pBlock->counter -= 1;
    return 1;
}

int CVEvent::CloseEvent() {
    tagVEventBlock* old;
    {
        SyncLock lock;
        old = m_pBlock;
        if (old == nullptr) return 0;
        m_pBlock = nullptr;
        pthread_cond_broadcast(&Sync().cond);
    }
    VFreeCountedBlock(old);
    return 1;
}

void* CVEvent::GetHandle() const { return m_pBlock; }

}  // namespace _tamsu_vi

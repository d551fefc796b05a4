/*
 * Wraps a heap-allocated pthread mutex that exists only after Create; until then, and when Create
 * fails, Lock and Unlock answer 0 without touching anything, and the destructor frees only what
 * Create made.
 */
#include "util/NMutex.h"

#include "util/NMem.h"

CNMutex::CNMutex() : m_pMutex(nullptr) {}

CNMutex::~CNMutex() {
    if (m_pMutex == nullptr) return;
    pthread_mutex_destroy(m_pMutex);
    NFree(m_pMutex);
}

int CNMutex::Create(const unsigned short* /*name*/) {
    if (m_pMutex != nullptr) return 1;
    auto* m = static_cast<pthread_mutex_t*>(NMalloc(sizeof(pthread_mutex_t), __FILE__, __LINE__));
    if (m == nullptr) return 0;
    if (pthread_mutex_init(m, nullptr) != 0) {
        NFree(m);
        return 0;
    }
    m_pMutex = m;
    return 1;
}

int CNMutex::Lock(int /*timeout*/) {
    if (m_pMutex == nullptr) return 0;
    return pthread_mutex_lock(m_pMutex) == 0 ? 1 : 0;
}

int CNMutex::Unlock() {
    if (m_pMutex == nullptr) return 0;
    return pthread_mutex_unlock(m_pMutex) == 0 ? 1 : 0;
}

// The one way the map engine starts a thread. Stopping only forgets the
// thread: its entry function must return by itself when its owner tells it to
// (through flags or events).
#ifndef VI_VOS_VTHREAD_H
#define VI_VOS_VTHREAD_H

#include <pthread.h>

namespace _tamsu_vi {

enum EThreadCreateStatus {
    EThreadCreateRunning = 0,
    EThreadCreateSuspended = 1,
};

// The thread block: a counted block (count word 1) holding the platform
// thread and an attribute record that is initialised but not used.
struct tagVThreadBlock {
    pthread_t thread;
    pthread_attr_t attr;
};

class CVThread {
public:
    CVThread();
    virtual ~CVThread();

    CVThread(const CVThread&) = delete;
    CVThread& operator=(const CVThread&) = delete;

    // Starts entry(argument) on a new thread. Answers 0 when this object
    // already holds a thread (even one that has ended) or the thread cannot be
    // started; status is not used.
    int CreateThread(unsigned long (*entry)(void*), void* argument, EThreadCreateStatus status = EThreadCreateRunning);
    // Forgets the thread so the object can start another; the thread itself
    // runs on until its entry function returns. 0 when no thread is held.
    int TerminateThread(unsigned long exitCode = 0);
    int SetThreadPriority(int priority);
    int GetThreadPriority();
    // The address of the platform thread handle, null when none is held.
    void* GetHandle() const;

protected:
    tagVThreadBlock* m_pBlock;  // counted block, null when no thread is held
    int m_nReserved;            // kept 0
};

}  // namespace _tamsu_vi

#endif  // VI_VOS_VTHREAD_H

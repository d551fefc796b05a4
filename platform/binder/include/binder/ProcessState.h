// Per-process binder state: the socket this process serves its published
// objects on and the pool of threads that answer transactions.
#ifndef VI_PLATFORM_BINDER_PROCESSSTATE_H
#define VI_PLATFORM_BINDER_PROCESSSTATE_H

#include <utils/RefBase.h>

namespace android {

class ProcessState : public virtual RefBase {
public:
    static sp<ProcessState> self();

    // Starts the pool with one thread; more are added while all are busy.
    // Later calls do nothing.
    void startThreadPool();

    // Not on the phone: makes every pool thread (and every joinThreadPool
    // caller) return, and withdraws the objects this process published, so a
    // host or a test can end a service in an orderly way. Must not be called
    // from a pool thread. The process may publish again afterwards.
    void shutdownThreadPool();

private:
    ProcessState() = default;
    ~ProcessState() override = default;
};

}  // namespace android

#endif

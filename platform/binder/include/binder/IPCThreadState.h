// Per-thread binder state; joinThreadPool turns the calling thread into a
// pool thread.
#ifndef VI_PLATFORM_BINDER_IPCTHREADSTATE_H
#define VI_PLATFORM_BINDER_IPCTHREADSTATE_H

namespace android {

class IPCThreadState {
public:
    static IPCThreadState* self();

    // Answers transactions on this thread until the pool is shut down. Returns
    // at once when the process has published nothing, since nothing can arrive.
    void joinThreadPool(bool isMain = true);

private:
    IPCThreadState() = default;
};

}  // namespace android

#endif

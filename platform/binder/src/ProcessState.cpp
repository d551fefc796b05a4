// This process's serving side: one listening socket for every object it
// publishes, and a pool of threads that each accept a connection, run its
// one transaction and go back to waiting. A pool thread that finds all its
// peers busy adds one more, up to kMaxPoolThreads.
#include <binder/IPCThreadState.h>
#include <binder/ProcessState.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Runtime.h"
#include "Transport.h"

namespace android {
namespace vi_binder {

namespace {

constexpr size_t kMaxPoolThreads = 15;

class Runtime {
public:
    status_t publish(const sp<IBinder>& binder, std::string* path, int32_t* objectId);
    void withdraw(int32_t objectId);
    sp<IBinder> localObject(const std::string& path, int32_t objectId);
    void startPool();
    void shutdown();
    void loop();

private:
    bool openSocketLocked();
    void closeSocketLocked();
    void spawnLocked();
    void serve(int conn);

    std::mutex mLock;
    std::condition_variable mLeft;  // a loop ended

    // The listening socket and its wake-up pipe (written once at shutdown).
    int mListenFd = -1;
    int mWakeRead = -1;
    int mWakeWrite = -1;
    std::string mPath;

    // Published objects by id.
    std::map<int32_t, sp<IBinder>> mObjects;
    int32_t mNextId = 1;

    // Pool threads started here, and how many loops (theirs and joined
    // callers') run and wait.
    std::vector<std::thread> mThreads;
    bool mPoolStarted = false;
    bool mStopping = false;
    int mLooping = 0;
    int mIdle = 0;
};

// Never destroyed: pool threads may still run while the process exits.
Runtime& runtime() {
    static Runtime* instance = new Runtime;
    return *instance;
}

bool Runtime::openSocketLocked() {
    std::string base = serviceManagerPath();
    if (base.empty()) return false;
    std::string path = base + "." + std::to_string(::getpid());
    int pipeFds[2];
    if (!socketPathFits(path) || ::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) < 0) return false;
    ::unlink(path.c_str());  // a leftover of an earlier process with our pid
    int fd = listenOn(path);
    if (fd < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return false;
    }
    mListenFd = fd;
    mWakeRead = pipeFds[0];
    mWakeWrite = pipeFds[1];
    mPath = path;
    return true;
}

void Runtime::closeSocketLocked() {
    if (mListenFd < 0) return;
    ::close(mListenFd);
    ::close(mWakeRead);
    ::close(mWakeWrite);
    ::unlink(mPath.c_str());
    mListenFd = mWakeRead = mWakeWrite = -1;
    mPath.clear();
}

status_t Runtime::publish(const sp<IBinder>& binder, std::string* path, int32_t* objectId) {
    std::lock_guard<std::mutex> guard(mLock);
    if (mStopping) return INVALID_OPERATION;
    if (mListenFd < 0 && !openSocketLocked()) return NO_INIT;
    int32_t id = mNextId++;
    mObjects[id] = binder;
    if (mPoolStarted && mThreads.empty()) spawnLocked();
    *path = mPath;
    *objectId = id;
    return NO_ERROR;
}

void Runtime::withdraw(int32_t objectId) {
    sp<IBinder> dropped;
    std::lock_guard<std::mutex> guard(mLock);
    auto it = mObjects.find(objectId);
    if (it == mObjects.end()) return;
    dropped = it->second;
    mObjects.erase(it);
    // Nobody waits on the socket yet and nothing is left to serve on it.
    if (mObjects.empty() && mLooping == 0 && mThreads.empty()) closeSocketLocked();
    // dropped is released after the lock (declared before the guard).
}

sp<IBinder> Runtime::localObject(const std::string& path, int32_t objectId) {
    std::lock_guard<std::mutex> guard(mLock);
    if (mListenFd < 0 || path != mPath) return nullptr;
    auto it = mObjects.find(objectId);
    return it == mObjects.end() ? nullptr : it->second;
}

void Runtime::startPool() {
    std::lock_guard<std::mutex> guard(mLock);
    if (mPoolStarted || mStopping) return;
    mPoolStarted = true;
    if (mListenFd >= 0 && !mObjects.empty()) spawnLocked();
}

void Runtime::spawnLocked() {
    if (mThreads.size() + 1 >= kMaxPoolThreads) return;
    mThreads.emplace_back([this] { loop(); });
}

void Runtime::loop() {
    int listenFd;
    int wakeFd;
    {
        std::lock_guard<std::mutex> guard(mLock);
        if (mStopping || mListenFd < 0 || mObjects.empty()) return;
        listenFd = mListenFd;
        wakeFd = mWakeRead;
        ++mLooping;
        ++mIdle;
    }
    // The descriptors stay open until every loop has left (see shutdown).
    for (;;) {
        pollfd fds[2] = {{listenFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        int rc = ::poll(fds, 2, -1);
        if (rc < 0 && errno != EINTR) break;
        if (fds[1].revents != 0) break;
        if (rc <= 0 || (fds[0].revents & POLLIN) == 0) continue;
        int conn = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (conn < 0) continue;  // another pool thread took it
        {
            std::lock_guard<std::mutex> guard(mLock);
            if (--mIdle == 0 && !mStopping) spawnLocked();
        }
        serve(conn);
        ::close(conn);
        std::lock_guard<std::mutex> guard(mLock);
        ++mIdle;
    }
    std::lock_guard<std::mutex> guard(mLock);
    --mIdle;
    --mLooping;
    mLeft.notify_all();
}

void Runtime::serve(int conn) {
    // accept4 does not pass O_NONBLOCK on; the timeouts bound each read.
    setPeerTimeout(conn, kPeerTimeoutMs);
    std::vector<uint8_t> frame;
    if (recvFrame(conn, &frame) != NO_ERROR || frame.size() < kRequestHeaderBytes) return;
    int32_t header[3];
    std::memcpy(header, frame.data(), sizeof header);

    sp<IBinder> target;
    {
        std::lock_guard<std::mutex> guard(mLock);
        auto it = mObjects.find(header[0]);
        if (it != mObjects.end()) target = it->second;
    }
    Parcel data;
    data.setData(frame.data() + kRequestHeaderBytes, frame.size() - kRequestHeaderBytes);
    Parcel reply;
    status_t status = target != nullptr ? target->transact(static_cast<uint32_t>(header[1]), data, &reply,
                                                           static_cast<uint32_t>(header[2]))
                                        : DEAD_OBJECT;

    std::vector<uint8_t> answer(kReplyHeaderBytes + reply.dataSize());
    std::memcpy(answer.data(), &status, sizeof status);
    if (reply.dataSize() > 0) {
        std::memcpy(answer.data() + kReplyHeaderBytes, reply.data(), reply.dataSize());
    }
    sendFrame(conn, answer.data(), answer.size());
}

void Runtime::shutdown() {
    std::vector<std::thread> threads;
    std::map<int32_t, sp<IBinder>> objects;
    {
        std::unique_lock<std::mutex> guard(mLock);
        mStopping = true;
        if (mWakeWrite >= 0) {
            const char byte = 1;
            ssize_t n = ::write(mWakeWrite, &byte, 1);
            (void)n;
        }
        mLeft.wait(guard, [this] { return mLooping == 0; });
        threads.swap(mThreads);
    }
    for (std::thread& t : threads) t.join();
    {
        std::lock_guard<std::mutex> guard(mLock);
        closeSocketLocked();
        objects.swap(mObjects);
        mPoolStarted = false;
        mStopping = false;
    }
    // The published objects are released here, outside the lock.
}

}  // namespace

status_t publish(const sp<IBinder>& binder, std::string* path, int32_t* objectId) {
    return runtime().publish(binder, path, objectId);
}

void withdraw(int32_t objectId) { runtime().withdraw(objectId); }

sp<IBinder> localObject(const std::string& path, int32_t objectId) { return runtime().localObject(path, objectId); }

}  // namespace vi_binder

sp<ProcessState> ProcessState::self() {
    static sp<ProcessState> instance(new ProcessState);
    return instance;
}

void ProcessState::startThreadPool() { vi_binder::runtime().startPool(); }

void ProcessState::shutdownThreadPool() { vi_binder::runtime().shutdown(); }

IPCThreadState* IPCThreadState::self() {
    thread_local IPCThreadState state;
    return &state;
}

void IPCThreadState::joinThreadPool(bool /*isMain*/) { vi_binder::runtime().loop(); }

}  // namespace android

/*
 * Runs the name table of the binder service manager on a Unix socket. start binds the path, run
 * accepts connections one at a time on the calling thread, and requestStop wakes run through a
 * self-pipe. Each connection carries one request frame and gets one reply frame whose first int32
 * is a status. Add requests store a name's serving socket path and object id in mServices under
 * mLock, replacing any earlier entry, and check requests return them.
 */
#include "ServiceManagerHost.h"

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Transport.h"

namespace android {

// The pipe is non-blocking so requestStop never blocks in a signal handler. If the pipe cannot be
// made, the fds stay -1 and start fails.
ServiceManagerHost::ServiceManagerHost() : mListenFd(-1), mWakeRead(-1), mWakeWrite(-1) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        mWakeRead = fds[0];
        mWakeWrite = fds[1];
    }
}

// The socket file is unlinked only when run has not already closed it.
ServiceManagerHost::~ServiceManagerHost() {
    if (mListenFd >= 0) {
        ::close(mListenFd);
        ::unlink(mPath.c_str());
    }
    if (mWakeRead >= 0) ::close(mWakeRead);
    if (mWakeWrite >= 0) ::close(mWakeWrite);
}

bool ServiceManagerHost::start(const std::string& path, std::string* error) {
    if (mWakeRead < 0) {
        *error = "cannot create the wake-up pipe";
        return false;
    }
    if (!vi_binder::socketPathFits(path)) {
        *error = "socket path is empty or too long: " + path;
        return false;
    }
    // A successful connect means a live manager owns the path. A refused one leaves a stale file,
    // which is unlinked before binding.
    int live = vi_binder::connectTo(path);
    if (live >= 0) {
        ::close(live);
        *error = "another service manager answers on " + path;
        return false;
    }
    ::unlink(path.c_str());
    mListenFd = vi_binder::listenOn(path);
    if (mListenFd < 0) {
        *error = "cannot listen on " + path + ": " + std::to_string(errno);
        return false;
    }
    mPath = path;
    return true;
}

void ServiceManagerHost::run() {
    if (mListenFd < 0) return;
    for (;;) {
        pollfd fds[2] = {{mListenFd, POLLIN, 0}, {mWakeRead, POLLIN, 0}};
        int rc = ::poll(fds, 2, -1);
        // EINTR from a signal retries, and any event on the wake pipe, a hangup included, ends the
        // loop.
        if (rc < 0 && errno != EINTR) break;
        if (fds[1].revents != 0) break;
        if (rc <= 0 || (fds[0].revents & POLLIN) == 0) continue;
        int conn = ::accept4(mListenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (conn < 0) continue;
        handle(conn);
        ::close(conn);
    }
    ::close(mListenFd);
    ::unlink(mPath.c_str());
    mListenFd = -1;
}

void ServiceManagerHost::requestStop() {
    // If the pipe is full, a wake-up byte is already pending, so the write's result is ignored.
    const char byte = 1;
    ssize_t n = ::write(mWakeWrite, &byte, 1);
    (void)n;
}

size_t ServiceManagerHost::serviceCount() const {
    std::lock_guard<std::mutex> guard(mLock);
    return mServices.size();
}

void ServiceManagerHost::handle(int conn) {
    vi_binder::setPeerTimeout(conn, vi_binder::kPeerTimeoutMs);
    Parcel request;
    // A frame that cannot be read gets no reply; the connection is simply closed.
    if (vi_binder::recvFrame(conn, &request) != NO_ERROR) return;
    Parcel reply;
    answer(request, &reply);
    vi_binder::sendFrame(conn, reply);
}

void ServiceManagerHost::answer(const Parcel& request, Parcel* reply) {
    int32_t command = 0;
    String16 name;
    // Every request starts with a command and a name, and every reply starts with a status.
    if (request.readInt32(&command) != NO_ERROR || request.readString16(&name) != NO_ERROR) {
        reply->writeInt32(BAD_VALUE);
        return;
    }
    switch (command) {
        case vi_binder::kAddService: {
            String16 path;
            int32_t objectId = 0;
            int32_t allowIsolated = 0;
            // allowIsolated must be present but is not stored.
            if (request.readString16(&path) != NO_ERROR || request.readInt32(&objectId) != NO_ERROR ||
                request.readInt32(&allowIsolated) != NO_ERROR || !vi_binder::socketPathFits(path.toUtf8())) {
                reply->writeInt32(BAD_VALUE);
                return;
            }
            std::lock_guard<std::mutex> guard(mLock);
            // A name added again (a restarted service) replaces the old entry.
            mServices[name] = Entry{path.toUtf8(), objectId};
            reply->writeInt32(NO_ERROR);
            return;
        }
        case vi_binder::kCheckService: {
            std::lock_guard<std::mutex> guard(mLock);
            auto it = mServices.find(name);
            if (it == mServices.end()) {
                reply->writeInt32(NAME_NOT_FOUND);
                return;
            }
            reply->writeInt32(NO_ERROR);
            reply->writeString16(String16(it->second.path.c_str()));
            reply->writeInt32(it->second.objectId);
            return;
        }
        default:
            reply->writeInt32(BAD_VALUE);
            return;
    }
}

}  // namespace android

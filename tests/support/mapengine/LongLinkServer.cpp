/*
 * Frame encodes and decodes the wire format. Each accepted connection gets its own thread running
 * Serve, which decodes frames as bytes arrive, records them and runs the script. frames_, fds_,
 * latest_, closed_ and script_ are shared with the test under mutex_, and changed_ wakes waiters
 * whenever a frame is recorded or a connection ends.
 */
#include "LongLinkServer.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace vitest {
namespace longlink {

int Frame::HeadLength(int type) {
    // Types 1 to 4 carry two length bytes and the type; 5 and 9 add module and a two-byte request
    // id; the rest add a status byte too.
    static const int kHead[13] = {0, 3, 3, 3, 3, 6, 7, 7, 7, 6, 7, 7, 7};
    return type >= 1 && type <= 12 ? kHead[type] : 0;
}

std::string Frame::Write() const {
    int head = HeadLength(type) > 0 ? HeadLength(type) : 3;
    std::string f;
    // The length counts every byte after the two length bytes: type 7 with a 10-byte payload gives
    // 5 + 10 = 15, written 0F 00, 17 bytes in all.
    size_t length = static_cast<size_t>(head) - 2 + payload.size();
    f.push_back(static_cast<char>(length & 0xFF));
    f.push_back(static_cast<char>((length >> 8) & 0xFF));
    f.push_back(static_cast<char>(type));
    if (head >= 6) {
        f.push_back(static_cast<char>(module));
        f.push_back(static_cast<char>(requestId & 0xFF));
        f.push_back(static_cast<char>((requestId >> 8) & 0xFF));
    }
    if (head >= 7) f.push_back(static_cast<char>(status));
    return f + payload;
}

int Frame::Read(std::string& buffer, Frame& out) {
    if (buffer.size() < 2) return 0;
    const unsigned char* b = reinterpret_cast<const unsigned char*>(buffer.data());
    // The frame is the little-endian length plus its two bytes; 0 leaves the buffer as it is until
    // that many bytes have arrived.
    size_t size = static_cast<size_t>(b[0] | (b[1] << 8)) + 2;
    if (buffer.size() < size) return 0;
    // A zero length leaves no room for the type byte; this check and the ones below answer -1
    // without consuming the buffer.
    if (size < 3) return -1;
    Frame f;
    f.type = b[2];
    int head = HeadLength(f.type);
    if (head == 0 || static_cast<size_t>(head) > size) return -1;
    if (head >= 6) {
        f.module = b[3];
        f.requestId = b[4] | (b[5] << 8);
    }
    if (head >= 7) f.status = b[6];
    f.payload = buffer.substr(static_cast<size_t>(head), size - static_cast<size_t>(head));
    buffer.erase(0, size);
    out = f;
    return 1;
}

}  // namespace longlink

namespace {

bool SendBytes(int fd, const std::string& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
        // Loops over partial sends; MSG_NOSIGNAL turns a write to a closed peer into an error
        // return instead of SIGPIPE.
        ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n <= 0) return false;
        at += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

LongLinkServer::LongLinkServer() {}

LongLinkServer::~LongLinkServer() { Stop(); }

bool LongLinkServer::Start(uint16_t port) {
    if (Listening()) return false;
    return Listen(port, [this](int fd, int connection) {
        // Small frames answer small frames: no waiting for coalescing.
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::lock_guard<std::mutex> lock(mutex_);
        openFds_.push_back(fd);
        fds_[connection] = fd;
        latest_ = connection;
        workers_.emplace_back(&LongLinkServer::Serve, this, fd, connection);
    });
}

void LongLinkServer::Stop() {
    if (!StopListening()) return;
    // Workers are moved out under the lock and joined outside it, since each Serve takes mutex_ on
    // its way out and would otherwise never finish.
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        workers.swap(workers_);
    }
    for (auto& t : workers) t.join();
}

void LongLinkServer::SetScript(Script script) {
    std::lock_guard<std::mutex> lock(mutex_);
    script_ = std::move(script);
}

bool LongLinkServer::Send(int connection, const std::string& bytes) {
    int fd = -1;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = fds_.find(connection == 0 ? latest_ : connection);
        if (it == fds_.end()) return false;
        fd = it->second;
    }
    // The send happens outside the lock, so a slow peer does not hold up other connections
    // recording frames.
    return SendBytes(fd, bytes);
}

void LongLinkServer::Close(int connection) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = fds_.find(connection == 0 ? latest_ : connection);
    // shutdown rather than close: Serve's recv then returns 0, and Serve closes the fd and counts
    // the connection itself.
    if (it != fds_.end()) ::shutdown(it->second, SHUT_RDWR);
}

std::vector<longlink::Frame> LongLinkServer::Frames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
}

bool LongLinkServer::WaitFrames(const std::function<bool(const std::vector<longlink::Frame>&)>& pred,
                                int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return pred(frames_); });
}

int LongLinkServer::ClosedCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_;
}

bool LongLinkServer::WaitClosed(int n, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return closed_ >= n; });
}

void LongLinkServer::Serve(int fd, int connection) {
    std::string buffer;
    char chunk[4096];
    bool bad = false;
    while (!stopping_ && !bad) {
        pollfd p = {fd, POLLIN, 0};
        // The 50 ms timeout lets the loop see stopping_ soon after it is set, so Stop's join
        // finishes.
        int ready = ::poll(&p, 1, 50);
        if (ready == 0) continue;
        if (ready < 0) break;
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        // Acknowledge at once: the engine writes an acknowledgement and its
        // next message back to back, and a delayed ack would hold the second
        // behind the first for tens of milliseconds.
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
        buffer.append(chunk, static_cast<size_t>(n));
        longlink::Frame f;
        int r;
        while ((r = longlink::Frame::Read(buffer, f)) == 1) {
            f.connection = connection;
            // The script is copied under the lock and called outside it, so it can call Send,
            // Frames or SetScript without deadlocking on mutex_.
            Script script;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                frames_.push_back(f);
                script = script_;
            }
            changed_.notify_all();
            if (script) script(*this, f);
        }
        // A malformed frame ends the connection; frames decoded before it stay recorded.
        if (r < 0) bad = true;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        openFds_.erase(std::remove(openFds_.begin(), openFds_.end(), fd), openFds_.end());
        fds_.erase(connection);
        ++closed_;
    }
    changed_.notify_all();
    ::close(fd);
}

}  // namespace vitest

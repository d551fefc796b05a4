// Scripted loopback servers for network tests.
#include "LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace vitest {

namespace {

// ASCII-only lowercasing. It is used to match header names and the Connection value without regard
// to case.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return s;
}

// Strips only spaces and tabs. A string that is all blanks becomes empty.
std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return std::string();
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// The reason phrase used when a reply gives none. Any status not listed gets "Status".
const char* ReasonOf(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 206:
            return "Partial Content";
        case 302:
            return "Found";
        case 304:
            return "Not Modified";
        case 400:
            return "Bad Request";
        case 404:
            return "Not Found";
        case 416:
            return "Range Not Satisfiable";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

// Sends all n bytes; false when the peer went away or the server stops.
bool SendAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        // send may write only part of the buffer, so the loop goes on from where it stopped.
        // MSG_NOSIGNAL makes a closed peer give an error instead of raising SIGPIPE in the test
        // process. EINTR is retried.
        ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
        if (k < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

void SleepMs(int ms) {
    // A zero or negative delay returns at once.
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// A listening socket on 127.0.0.1:port; -1 on failure.
int ListenLoopback(uint16_t wanted, uint16_t& port) {
    // SOCK_CLOEXEC keeps the socket out of any process the test starts.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // SO_REUSEADDR lets a fixed port be bound again soon after an earlier server on it closed.
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A wanted port of 0 lets the kernel pick one. getsockname then reads back the port actually
    // bound.
    sa.sin_port = htons(wanted);
    socklen_t len = sizeof sa;
    // Any failed step closes the socket, so -1 never leaves a descriptor open. The backlog is 128
    // connections.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 128) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(sa.sin_port);
    return fd;
}

// Waits until fd is readable, checking the stop flag now and then.
bool WaitReadable(int fd, const std::atomic<bool>& stopping) {
    while (!stopping) {
        pollfd p{fd, POLLIN, 0};
        // A 50 ms poll timeout means a stop is noticed within about 50 ms. A peer closing also
        // wakes poll, and the recv that follows returns 0.
        int r = ::poll(&p, 1, 50);
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return false;
    }
    return false;
}

// Appends what fd has next to buffer; false when the peer closed, reading
// failed or the server is stopping.
bool ReadMore(int fd, std::string& buffer, const std::atomic<bool>& stopping) {
    if (!WaitReadable(fd, stopping)) return false;
    char chunk[65536];
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    // 0 means the peer closed and a negative value means an error; both end the connection.
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(n));
    return true;
}

}  // namespace

// ------------------------------------------------------------- records

std::string HttpRequestRecord::Header(const std::string& name) const {
    // Names compare without regard to case and the first match wins. A missing header gives an
    // empty string, so HasHeader is what tells absent apart from empty.
    std::string key = Lower(name);
    for (const auto& h : headers)
        if (Lower(h.first) == key) return h.second;
    return std::string();
}

bool HttpRequestRecord::HasHeader(const std::string& name) const {
    std::string key = Lower(name);
    for (const auto& h : headers)
        if (Lower(h.first) == key) return true;
    return false;
}

void HttpReply::SetBody(std::string text) {
    // The whole string becomes the body.
    length_ = text.size();
    offset_ = 0;
    data_ = std::make_shared<const std::string>(std::move(text));
}

// The body is bytes [offset, offset + length) of the shared data, which is kept alive and not
// copied.
void HttpReply::SetBody(std::shared_ptr<const std::string> data, size_t offset, size_t length) {
    data_ = std::move(data);
    offset_ = offset;
    length_ = length;
}

HttpReply HttpReply::Text(int status, std::string body, const std::string& contentType) {
    HttpReply r;
    r.status = status;
    r.headers.emplace_back("Content-Type", contentType);
    r.SetBody(std::move(body));
    return r;
}

bool ParseRangeHeader(const std::string& value, long long& first, long long& last) {
    std::string v = Trim(value);
    // Only "bytes=first-" and "bytes=first-last" are accepted. "bytes=-500" fails because first is
    // empty, and "bytes=0-1,5-6" fails on the comma. "bytes=100-" gives first 100 and last -1.
    if (v.compare(0, 6, "bytes=") != 0) return false;
    v = v.substr(6);
    size_t dash = v.find('-');
    if (dash == std::string::npos) return false;
    std::string a = v.substr(0, dash), b = v.substr(dash + 1);
    if (a.empty() || a.find_first_not_of("0123456789") != std::string::npos) return false;
    if (!b.empty() && b.find_first_not_of("0123456789") != std::string::npos) return false;
    first = std::stoll(a);
    last = b.empty() ? -1 : std::stoll(b);
    return true;
}

HttpReply ServeResource(const HttpRequestRecord& req, std::shared_ptr<const std::string> data,
                        const ResourceOptions& options) {
    HttpReply reply;
    long long total = static_cast<long long>(data->size());
    long long first = 0, last = total - 1;
    bool ranged = false;
    // A Range that is absent, not honoured or fails to parse gets a 200 with the whole resource.
    if (options.honourRange && req.HasHeader("Range")) {
        long long a = 0, b = -1;
        if (ParseRangeHeader(req.Header("Range"), a, b)) {
            if (a >= total) {
                reply.status = 416;
                reply.headers.emplace_back("Content-Range", "bytes */" + std::to_string(total));
                return reply;
            }
            first = a;
            // An open or too-large end is clamped. Example: total 1000 with "bytes=900-2000" gives
            // last 999, a 206 and a 100-byte body.
            last = (b < 0 || b >= total) ? total - 1 : b;
            ranged = true;
        }
    }
    reply.headers.emplace_back("Content-Type", "application/octet-stream");
    if (ranged) {
        reply.status = 206;
        reply.headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) +
                                                        "/" + std::to_string(total));
    }
    // checkCodeFor, called with the first byte's offset, wins over the fixed checkCode. An empty
    // code leaves the header out.
    std::string code = options.checkCodeFor ? options.checkCodeFor(first) : options.checkCode;
    if (!code.empty()) reply.headers.emplace_back("CheckCode", code);
    // The reply shares data instead of copying it, so one resource can serve many requests.
    reply.SetBody(std::move(data), static_cast<size_t>(first), static_cast<size_t>(last - first + 1));
    return reply;
}

// ------------------------------------------------------------- listener

bool LoopbackListener::Listen(uint16_t port, std::function<void(int, int)> onAccept) {
    // Port 0 takes a free port. onAccept runs on the accept thread with the new descriptor and a
    // connection number.
    listenFd_ = ListenLoopback(port, port_);
    if (listenFd_ < 0) return false;
    onAccept_ = std::move(onAccept);
    // Cleared before the accept thread starts, so a listener can listen again after StopListening.
    stopping_ = false;
    acceptThread_ = std::thread(&LoopbackListener::AcceptLoop, this);
    return true;
}

bool LoopbackListener::StopListening() {
    // Returns false when not listening, so Stop may run again (explicitly, then from a destructor)
    // without doing anything.
    if (listenFd_ == -1) return false;
    stopping_ = true;
    // The flag must be set first: the accept thread leaves its poll loop within about 50 ms, and
    // only then is the listening socket closed under it.
    if (acceptThread_.joinable()) acceptThread_.join();
    ::close(listenFd_);
    listenFd_ = -1;
    CloseConnections();
    return true;
}

void LoopbackListener::CloseConnections() {
    std::lock_guard<std::mutex> lock(mutex_);
    // shutdown, not close: the worker threads still own these descriptors and close them
    // themselves. shutdown only wakes their reads, which then return 0.
    for (int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
}

void LoopbackListener::AcceptLoop() {
    // Ends on stop or a poll error; a failed accept is skipped. The number is pre-incremented, so
    // connections that are then dropped still use up a number.
    while (WaitReadable(listenFd_, stopping_)) {
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        onAccept_(fd, ++accepts_);
    }
}

// --------------------------------------------------------- HTTP server

LoopbackHttpServer::LoopbackHttpServer() {}

// Stopping here joins every thread before the members they use are destroyed.
LoopbackHttpServer::~LoopbackHttpServer() { Stop(); }

bool LoopbackHttpServer::Start(HttpHandler handler) {
    // A second Start while listening fails and keeps the first handler.
    if (Listening()) return false;
    handler_ = std::move(handler);
    // The handler is stored before listening, because a connection can be served as soon as Listen
    // returns.
    return Listen(0, [this](int fd, int number) { Accept(fd, number); });
}

bool LoopbackHttpServer::StartResource(std::shared_ptr<const std::string> body, const ResourceOptions& options) {
    // The body and options are captured by value, so every request shares the same data.
    return Start([body, options](const HttpRequestRecord& req) { return ServeResource(req, body, options); });
}

void LoopbackHttpServer::Stop() {
    if (!StopListening()) return;
    std::vector<Worker> workers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The workers are taken out under the lock but joined outside it. A finishing worker takes
        // mutex_ to unregister its descriptor, so joining while holding the lock would deadlock.
        workers.swap(workers_);
    }
    for (auto& w : workers) w.thread.join();
}

void LoopbackHttpServer::ReapWorkers() {
    // Runs with mutex_ held, from Accept. A finished entry is replaced by the last one, so order
    // is not kept, and i stays put so the moved entry is checked too.
    for (size_t i = 0; i < workers_.size();) {
        if (*workers_[i].done) {
            workers_[i].thread.join();
            workers_[i] = std::move(workers_.back());
            workers_.pop_back();
        } else {
            ++i;
        }
    }
}

std::string LoopbackHttpServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port()) + path;
}

std::vector<HttpRequestRecord> LoopbackHttpServer::Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

size_t LoopbackHttpServer::RequestCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_.size();
}

bool LoopbackHttpServer::WaitForRequests(size_t n, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // Counts every request recorded since start. Returns false if fewer than n arrived within the
    // timeout.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return requests_.size() >= n; });
}

void LoopbackHttpServer::Accept(int fd, int number) {
    // While dropLeft_ is positive, each new connection is closed before any byte is read.
    if (dropLeft_ > 0) {
        --dropLeft_;
        ::close(fd);
        return;
    }
    // TCP_NODELAY sends small writes at once, so trickled pieces and short replies are not held
    // back.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::lock_guard<std::mutex> lock(mutex_);
    ReapWorkers();
    // Registered under the lock so that stopping can shut this connection down.
    openFds_.push_back(fd);
    Worker w;
    // The done flag is shared with the worker, so ReapWorkers can join only threads that have
    // finished and never blocks.
    w.done = std::make_shared<std::atomic<bool>>(false);
    w.thread = std::thread(&LoopbackHttpServer::Serve, this, fd, number, w.done);
    workers_.push_back(std::move(w));
}

void LoopbackHttpServer::Serve(int fd, int number, std::shared_ptr<std::atomic<bool>> done) {
    // Holds bytes read past the current request, so requests pipelined on a kept-alive connection
    // are parsed in turn.
    std::string buffer;
    bool open = true;
    while (open && !stopping_) {
        // The request head.
        size_t end;
        while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
            if (!ReadMore(fd, buffer, stopping_)) {
                open = false;
                break;
            }
        }
        if (!open) break;
        HttpRequestRecord req;
        req.connection = number;
        // head keeps the closing CRLFCRLF.
        req.head = buffer.substr(0, end + 4);
        buffer.erase(0, end + 4);
        size_t lineEnd = req.head.find("\r\n");
        std::string line = req.head.substr(0, lineEnd);
        // Split at the first and last space: "GET /x HTTP/1.1" gives GET, /x and HTTP/1.1. With
        // fewer than two spaces the three fields stay empty.
        size_t s1 = line.find(' '), s2 = line.rfind(' ');
        if (s1 != std::string::npos && s2 != std::string::npos && s2 > s1) {
            req.method = line.substr(0, s1);
            req.target = line.substr(s1 + 1, s2 - s1 - 1);
            req.version = line.substr(s2 + 1);
        }
        // Header lines are read up to the empty line. A line without a colon is skipped, and the
        // value is trimmed while the name is kept as sent.
        size_t pos = lineEnd + 2;
        while (pos < req.head.size()) {
            size_t e = req.head.find("\r\n", pos);
            if (e == std::string::npos || e == pos) break;
            std::string h = req.head.substr(pos, e - pos);
            size_t colon = h.find(':');
            if (colon != std::string::npos) req.headers.emplace_back(h.substr(0, colon), Trim(h.substr(colon + 1)));
            pos = e + 2;
        }
        // The request body.
        size_t want = 0;
        std::string length = req.Header("Content-Length");
        // Only Content-Length sizes the body. Without it the body is empty.
        if (!length.empty()) want = static_cast<size_t>(std::stoull(length));
        while (buffer.size() < want) {
            if (!ReadMore(fd, buffer, stopping_)) {
                open = false;
                break;
            }
        }
        if (!open) break;
        req.body = buffer.substr(0, want);
        buffer.erase(0, want);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Recorded and announced before the handler runs, so WaitForRequests sees a request
            // even when its reply is delayed or never sent.
            requests_.push_back(req);
        }
        changed_.notify_all();
        // With no handler, every request gets an empty 404.
        HttpReply reply = handler_ ? handler_(req) : HttpReply::Text(404, "");
        // Keep-alive unless the client sent "Connection: close". SendReply may also clear it.
        bool keepOpen = Lower(req.Header("Connection")) != "close";
        if (!SendReply(fd, reply, keepOpen)) break;
        if (!keepOpen) break;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Unregistered before close. Once closed, the descriptor number can be reused by a new
        // accept, and CloseConnections must not shut down that connection.
        openFds_.erase(std::remove(openFds_.begin(), openFds_.end(), fd), openFds_.end());
    }
    ::close(fd);
    *done = true;
}

bool LoopbackHttpServer::SendReply(int fd, const HttpReply& reply, bool& keepOpen) {
    // A noAnswer reply closes the connection without sending anything.
    if (reply.noAnswer) return false;
    SleepMs(reply.delayMs);
    // Checked after the delay, so stopping during a delay sends nothing.
    if (stopping_) return false;
    std::string head;
    const char* body = reply.BodyData();
    size_t bodyLen = reply.BodySize();
    std::string framed;
    // raw bytes are sent exactly as given: no status line, headers or body are added.
    if (!reply.raw.empty()) {
        framed = reply.raw;
        body = nullptr;
        bodyLen = 0;
    } else {
        char line[128];
        std::snprintf(line, sizeof line, "HTTP/1.1 %d %s\r\n", reply.status,
                      reply.reason.empty() ? ReasonOf(reply.status) : reply.reason.c_str());
        head = line;
        for (const auto& h : reply.headers) head += h.first + ": " + h.second + "\r\n";
        // kContentLength adds the header. kUntilClose adds no length, and the body ends when the
        // connection closes.
        if (reply.framing == HttpReply::kContentLength) {
            head += "Content-Length: " + std::to_string(bodyLen) + "\r\n";
        } else if (reply.framing == HttpReply::kChunked) {
            head += "Transfer-Encoding: chunked\r\n";
            // One chunk of the whole body unless chunkSize is set. Example: 10 bytes with
            // chunkSize 4 gives chunks of 4, 4 and 2, then "0\r\n\r\n". An empty body sends only
            // the last chunk.
            size_t step = reply.chunkSize > 0 ? reply.chunkSize : (bodyLen > 0 ? bodyLen : 1);
            for (size_t off = 0; off < bodyLen; off += step) {
                size_t n = std::min(step, bodyLen - off);
                char size[32];
                std::snprintf(size, sizeof size, "%zx\r\n", n);
                framed += size;
                framed.append(body + off, n);
                framed += "\r\n";
            }
            framed += "0\r\n\r\n";
            body = nullptr;
            bodyLen = 0;
        }
        head += "\r\n";
    }
    // The connection ends after this reply.
    if (reply.closeAfter || reply.framing == HttpReply::kUntilClose) keepOpen = false;

    // Example: 10 bytes with trickleBytes 4 are sent as 4, 4 and 2 bytes, with a delay after each
    // piece but the last. A stop between pieces ends the reply.
    if (reply.trickleBytes > 0) {
        std::string all = head + framed;
        if (body != nullptr) all.append(body, bodyLen);
        for (size_t off = 0; off < all.size() && !stopping_; off += reply.trickleBytes) {
            size_t n = std::min(reply.trickleBytes, all.size() - off);
            if (!SendAll(fd, all.data() + off, n)) return false;
            if (off + n < all.size()) SleepMs(reply.trickleDelayMs);
        }
        return !stopping_;
    }
    // Without trickling, the head, chunked framing and plain body go out as separate writes.
    if (!head.empty() && !SendAll(fd, head.data(), head.size())) return false;
    if (!framed.empty() && !SendAll(fd, framed.data(), framed.size())) return false;
    if (body != nullptr && bodyLen > 0 && !SendAll(fd, body, bodyLen)) return false;
    return true;
}

// --------------------------------------------------------- echo server

LoopbackEchoServer::LoopbackEchoServer() {}

// Stopping here joins every thread before the members they use are destroyed.
LoopbackEchoServer::~LoopbackEchoServer() { Stop(); }

bool LoopbackEchoServer::Start(uint16_t port) {
    if (Listening()) return false;
    // Each connection gets its own thread. These are not reaped and are joined only in Stop.
    return Listen(port, [this](int fd, int) {
        std::lock_guard<std::mutex> lock(mutex_);
        openFds_.push_back(fd);
        workers_.emplace_back(&LoopbackEchoServer::Serve, this, fd);
    });
}

void LoopbackEchoServer::Stop() {
    if (!StopListening()) return;
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Taken out under the lock and joined outside it, because an ending worker locks mutex_ to
        // unregister itself.
        workers.swap(workers_);
    }
    for (auto& t : workers) t.join();
}

std::string LoopbackEchoServer::Received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

bool LoopbackEchoServer::WaitForBytes(size_t n, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // Counts bytes from all connections together.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return received_.size() >= n; });
}

void LoopbackEchoServer::SendToAll(const std::string& bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Sent under the lock, so no connection can close and be unregistered mid-loop. Send failures
    // are ignored.
    for (int fd : openFds_) SendAll(fd, bytes.data(), bytes.size());
}

void LoopbackEchoServer::Serve(int fd) {
    char chunk[65536];
    while (WaitReadable(fd, stopping_)) {
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The bytes from all connections go into one string, in the order they arrive.
            received_.append(chunk, static_cast<size_t>(n));
        }
        changed_.notify_all();
        // A failed echo ends this connection.
        if (echo_ && !SendAll(fd, chunk, static_cast<size_t>(n))) break;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Unregistered before close, so SendToAll and CloseConnections never use a descriptor
        // number that is later reused.
        openFds_.erase(std::remove(openFds_.begin(), openFds_.end(), fd), openFds_.end());
    }
    ::close(fd);
}

// --------------------------------------------------------- refusing port

RefusingPort::RefusingPort() {
    // Bound but never listening, so connecting to port_ is refused, while the bound socket holds
    // the port so no other socket can bind it.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    sockaddr_in sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = 0;
    socklen_t len = sizeof sa;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) == 0) {
        // port_ is set only when both bind and getsockname succeed.
        port_ = ntohs(sa.sin_port);
    }
}

RefusingPort::~RefusingPort() {
    // Closing frees the port.
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace vitest

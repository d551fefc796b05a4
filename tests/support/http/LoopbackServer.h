// Scripted servers on 127.0.0.1 for network tests and benchmarks.
//
// LoopbackHttpServer listens on 127.0.0.1 with port 0 and answers every
// request from a handler the test gives it: plain, chunked or close-delimited
// bodies, any status and headers, raw bytes, slow trickles, or nothing at all.
// ServeResource answers range requests of a resource with 206 and
// Content-Range (and an optional "CheckCode"), or ignores ranges when asked.
// It keeps a record of every request and counts accepted connections, and can
// drop the first N connections unanswered. LoopbackEchoServer sends back what
// it receives; RefusingPort holds a port on which connects are refused.
//
// Nothing here reaches any address but 127.0.0.1.
#ifndef VI_TESTS_SUPPORT_HTTP_LOOPBACKSERVER_H
#define VI_TESTS_SUPPORT_HTTP_LOOPBACKSERVER_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vitest {

// One request as the server read it.
struct HttpRequestRecord {
    std::string method;
    std::string target;  // path and query as sent
    std::string version;
    std::vector<std::pair<std::string, std::string>> headers;  // in the order sent
    std::string body;
    std::string head;    // request line and headers, bytes as received
    int connection = 0;  // 1-based number of the connection it came on

    // The value of a header (case-insensitive name); empty when absent.
    std::string Header(const std::string& name) const;
    bool HasHeader(const std::string& name) const;
};

// What the server sends back.
struct HttpReply {
    enum Framing {
        kContentLength,  // "Content-Length" header
        kChunked,        // "Transfer-Encoding: chunked", chunks of chunkSize
        kUntilClose,     // no length: the body ends when the server closes
    };

    int status = 200;
    std::string reason;  // "OK" and the like when empty
    std::vector<std::pair<std::string, std::string>> headers;
    Framing framing = kContentLength;
    size_t chunkSize = 0;     // 0: the whole body in one chunk
    bool closeAfter = false;  // close the connection after this answer
    bool noAnswer = false;    // close at once without answering
    int delayMs = 0;          // wait before answering
    size_t trickleBytes = 0;  // send in pieces of this size ...
    int trickleDelayMs = 0;   // ... with this pause between them
    std::string raw;          // when not empty, sent as it is instead

    // The body: text, or a slice of shared bytes (large bodies are not copied).
    void SetBody(std::string text);
    void SetBody(std::shared_ptr<const std::string> data, size_t offset, size_t length);
    size_t BodySize() const { return length_; }
    const char* BodyData() const { return data_ ? data_->data() + offset_ : nullptr; }

    // Convenience constructors.
    static HttpReply Text(int status, std::string body, const std::string& contentType = "text/plain");

private:
    std::shared_ptr<const std::string> data_;
    size_t offset_ = 0;
    size_t length_ = 0;
};

using HttpHandler = std::function<HttpReply(const HttpRequestRecord&)>;

// How ServeResource answers.
struct ResourceOptions {
    bool honourRange = true;  // false: every request gets the whole resource with 200
    std::string checkCode;    // sent as "CheckCode" when not empty
    // When set, gives the "CheckCode" for the answer to a range starting at
    // the given byte (so one part can disagree).
    std::function<std::string(long long start)> checkCodeFor;
};

// Answers req with data: the range it asks for with 206 and
// "Content-Range: bytes a-b/total", or the whole resource with 200.
HttpReply ServeResource(const HttpRequestRecord& req, std::shared_ptr<const std::string> data,
                        const ResourceOptions& options = ResourceOptions());

// Parses "bytes=a-b" (either bound may be missing); false when absent or malformed.
bool ParseRangeHeader(const std::string& value, long long& first, long long& last);

// What both servers share: a listener on 127.0.0.1, the thread that accepts
// on it, and the connections open now.
class LoopbackListener {
public:
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    uint16_t port() const { return port_; }
    int AcceptCount() const { return accepts_; }
    // Closes every open connection now (the listener stays).
    void CloseConnections();

protected:
    LoopbackListener() = default;
    ~LoopbackListener() = default;

    bool Listening() const { return listenFd_ != -1; }
    // Listens on port (0: any) and calls onAccept(fd, number) on the accept
    // thread for every connection, numbered from 1; false when listening
    // fails.
    bool Listen(uint16_t port, std::function<void(int, int)> onAccept);
    // Stops the accept thread, closes the listener and shuts every open
    // connection down; false when there was no listener.
    bool StopListening();

    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<int> openFds_;  // connections open now (under mutex_)

private:
    void AcceptLoop();

    int listenFd_ = -1;
    uint16_t port_ = 0;
    std::atomic<int> accepts_{0};
    std::function<void(int, int)> onAccept_;
    std::thread acceptThread_;
};

class LoopbackHttpServer : public LoopbackListener {
public:
    LoopbackHttpServer();
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    // Listens on 127.0.0.1, port 0; false when that fails.
    bool Start(HttpHandler handler);
    // Start with a handler that answers every request from body as
    // ServeResource does.
    bool StartResource(std::shared_ptr<const std::string> body, const ResourceOptions& options = ResourceOptions());
    // Closes the listener and every connection and waits for the threads.
    void Stop();
    // "http://127.0.0.1:<port><path>"
    std::string Url(const std::string& path) const;

    // Connections to drop unanswered, counted from the next accept.
    void DropFirstConnections(int n) { dropLeft_ = n; }
    std::vector<HttpRequestRecord> Requests() const;
    size_t RequestCount() const;
    // Waits until at least n requests were read; false after timeoutMs.
    bool WaitForRequests(size_t n, int timeoutMs) const;

private:
    void Accept(int fd, int number);
    void Serve(int fd, int number, std::shared_ptr<std::atomic<bool>> done);
    bool SendReply(int fd, const HttpReply& reply, bool& keepOpen);

    // Joins the workers whose connection has ended (caller holds mutex_).
    void ReapWorkers();

    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    HttpHandler handler_;
    std::atomic<int> dropLeft_{0};
    std::vector<Worker> workers_;
    std::vector<HttpRequestRecord> requests_;
};

// Sends back whatever it receives; one connection at a time is enough for
// the long-link tests, but any number are served.
class LoopbackEchoServer : public LoopbackListener {
public:
    LoopbackEchoServer();
    ~LoopbackEchoServer();
    LoopbackEchoServer(const LoopbackEchoServer&) = delete;
    LoopbackEchoServer& operator=(const LoopbackEchoServer&) = delete;

    // Listens on 127.0.0.1, port 0 (or the given port, to come back on the
    // same one after Stop).
    bool Start(uint16_t port = 0);
    void Stop();
    // Everything received on all connections so far.
    std::string Received() const;
    // Waits until at least n bytes were received; false after timeoutMs.
    bool WaitForBytes(size_t n, int timeoutMs) const;
    // When false, bytes are recorded but not sent back.
    void SetEcho(bool on) { echo_ = on; }
    // Sends bytes on every open connection.
    void SendToAll(const std::string& bytes);

private:
    void Serve(int fd);

    std::atomic<bool> echo_{true};
    std::vector<std::thread> workers_;
    std::string received_;
};

// A port on 127.0.0.1 that is bound but never listens, so connects to it are
// refused for as long as this object lives.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

}  // namespace vitest

#endif  // VI_TESTS_SUPPORT_HTTP_LOOPBACKSERVER_H

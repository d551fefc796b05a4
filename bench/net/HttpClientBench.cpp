// The HTTP client measured against the curl command, both fetching from the
// same loopback server, which runs in a child process so that the CPU time of
// this process is the client's alone.
//
//   BM_SmallAnswer           time from RequestGet to event 1000 and to 1003
//   BM_Download/client       one connection, progressive delivery
//   BM_Download/range3       range download over three kept-alive connections
//   BM_Download/curl         `curl -s -o /dev/null` of the same URL
//
// Counters: MB_per_s (wall clock) and cpu_ms_per_MB (user + system time of
// the fetching process per megabyte). The body is 100 MB (8 MB in sanitized
// builds, where only the smoke run happens).
#include <benchmark/benchmark.h>

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "LoopbackServer.h"
#include "com/http/VHttpClient.h"

// Passed to posix_spawnp so that curl runs with this process's environment.
extern char** environ;

using namespace _tamsu_vi;

namespace {

#if defined(__SANITIZE_ADDRESS__)
// 8u << 20 is 8,388,608 bytes under AddressSanitizer; the plain build's 100u << 20 is 104,857,600
// bytes.
constexpr size_t kBigSize = 8u << 20;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr size_t kBigSize = 8u << 20;
#else
constexpr size_t kBigSize = 100u << 20;
#endif
#else
constexpr size_t kBigSize = 100u << 20;
#endif

// The server in a child process; it ends when this process closes the pipe.
class ServerProcess {
public:
    // Two pipes link parent and child. The port pipe carries the child's 2-byte port number up.
    // The life pipe's write end stays with the parent, and the child blocks reading it until end
    // of file. If either pipe fails, no child is forked, m_port stays 0 and ok() is false.
    ServerProcess() {
        int portPipe[2], lifePipe[2];
        if (pipe(portPipe) != 0 || pipe(lifePipe) != 0) return;
        m_pid = fork();
        if (m_pid == 0) {
            close(portPipe[0]);
            // The child must close its copy of the life pipe's write end. Otherwise its own
            // descriptor keeps the pipe open and the read loop below never sees end of file.
            close(lifePipe[1]);
            auto big = std::make_shared<std::string>(kBigSize, '\0');
            // A byte pattern that varies along the body. For example, i = 1001 gives (7007 + 1) &
            // 0xFF = 96.
            for (size_t i = 0; i < big->size(); ++i) (*big)[i] = static_cast<char>((i * 7 + i / 1000) & 0xFF);
            std::shared_ptr<const std::string> body = big;
            vitest::LoopbackHttpServer server;
            // Requests for /small get a 200-byte text reply. Every other target is served from the
            // shared body by ServeResource.
            server.Start([body](const vitest::HttpRequestRecord& req) {
                if (req.target == "/small") return vitest::HttpReply::Text(200, std::string(200, 's'));
                return vitest::ServeResource(req, body);
            });
            uint16_t port = server.port();
            ssize_t w = write(portPipe[1], &port, sizeof port);
            (void)w;
            char c;
            while (read(lifePipe[0], &c, 1) > 0) {
            }
            server.Stop();
            // _exit ends the forked child without running the parent's exit handlers and static
            // destructors it inherited.
            _exit(0);
        }
        close(portPipe[1]);
        // The parent closes the ends it does not use. If the child dies before writing the port,
        // the read below then sees end of file instead of blocking.
        close(lifePipe[0]);
        m_life = lifePipe[1];
        // A short or failed read leaves m_port at 0, which ok() reports as no server.
        if (read(portPipe[0], &m_port, sizeof m_port) != sizeof m_port) m_port = 0;
        close(portPipe[0]);
    }
    // The order matters: closing the life pipe first lets the child leave its read loop and exit.
    // Waiting first would block forever.
    ~ServerProcess() {
        if (m_life >= 0) close(m_life);
        if (m_pid > 0) waitpid(m_pid, nullptr, 0);
    }
    std::string Url(const char* path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    bool ok() const { return m_port != 0; }

private:
    pid_t m_pid = -1;
    int m_life = -1;
    uint16_t m_port = 0;
};

ServerProcess& Server() {
    // The object is created on first use and never deleted, so its destructor does not run. The
    // child still ends when this process exits and its descriptors, the life pipe included, are
    // closed.
    static ServerProcess* server = new ServerProcess;
    return *server;
}

using Clock = std::chrono::steady_clock;

// Counts body bytes and notes when events arrive.
class Counter : public CVHttpEventObserver {
public:
    // Called by the client with the lock taken for each event. DATA events add lParam to the byte
    // count. Completion, the error events from NETWORK_ERROR through TIMEOUT, and a redirect all
    // end the request and wake WaitEnd.
    int Update(void*, unsigned int event, unsigned long, unsigned long lParam, tag_MessageExtParam const&) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (event == HTTP_EVENT_CONNECTED) m_connectedAt = Clock::now();
        if (event == HTTP_EVENT_DATA) m_bytes += lParam;
        if (event == HTTP_EVENT_COMPLETE || (event >= HTTP_EVENT_NETWORK_ERROR && event <= HTTP_EVENT_TIMEOUT) ||
            event == HTTP_EVENT_REDIRECT) {
            m_end = event;
            m_endAt = Clock::now();
            m_changed.notify_all();
        }
        return 0;
    }
    // Clears only the byte count and the end event. The two time points keep their old values
    // until the next CONNECTED or end event overwrites them.
    void Reset() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bytes = 0;
        m_end = 0;
    }
    // Waits up to 120 seconds. On a timeout it returns 0, which callers treat as a failure because
    // 0 is not HTTP_EVENT_COMPLETE.
    unsigned int WaitEnd() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(120), [&] { return m_end != 0; });
        return m_end;
    }
    size_t bytes() const { return m_bytes; }
    Clock::time_point connectedAt() const { return m_connectedAt; }
    Clock::time_point endAt() const { return m_endAt; }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    size_t m_bytes = 0;
    unsigned int m_end = 0;
    Clock::time_point m_connectedAt, m_endAt;
};

// Sums user and system CPU time in seconds. With RUSAGE_CHILDREN it counts only children already
// reaped by waitpid, so the curl branch reads it after waiting.
double CpuSeconds(int who) {
    rusage u;
    getrusage(who, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void BM_SmallAnswer(benchmark::State& state) {
    if (!Server().ok()) {
        state.SkipWithError("no server");
        return;
    }
    Counter counter;
    CVHttpClient client;
    client.Init(1, 20480);
    // The argument gives two runs: keepalive 0 and keepalive 1.
    client.SetKeepAlive(static_cast<int>(state.range(0)));
    client.AttachHttpEventObserver(&counter);
    CVString url(Server().Url("/small").c_str());
    double toConnected = 0, toComplete = 0;
    for (auto _ : state) {
        counter.Reset();
        Clock::time_point start = Clock::now();
        client.RequestGet(url, 1);
        if (counter.WaitEnd() != HTTP_EVENT_COMPLETE) {
            state.SkipWithError("request failed");
            break;
        }
        toConnected += std::chrono::duration<double, std::micro>(counter.connectedAt() - start).count();
        toComplete += std::chrono::duration<double, std::micro>(counter.endAt() - start).count();
    }
    // kAvgIterations divides the summed microseconds by the iteration count, so the counters are
    // per-request means.
    state.counters["to_1000_us"] = benchmark::Counter(toConnected, benchmark::Counter::kAvgIterations);
    state.counters["to_1003_us"] = benchmark::Counter(toComplete, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SmallAnswer)->Arg(0)->Arg(1)->ArgName("keepalive")->UseRealTime()->Unit(benchmark::kMicrosecond);

// 0: this client, one connection; 1: range download over three; 2: curl.
void BM_Download(benchmark::State& state) {
    if (!Server().ok()) {
        state.SkipWithError("no server");
        return;
    }
    int mode = static_cast<int>(state.range(0));
    state.SetLabel(mode == 0 ? "client" : mode == 1 ? "range3" : "curl");
    std::string url = Server().Url("/big");
    Counter counter;
    CVHttpClient client;
    if (mode != 2) {
        // One connection for mode 0 and three for mode 1. Keep-alive is switched on only for the
        // range download. In curl mode the client is never initialised.
        client.Init(mode == 0 ? 1 : 3, 20480);
        if (mode == 1) client.SetKeepAlive(1);
        client.AttachHttpEventObserver(&counter);
    }
    CVString u(url.c_str());
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        if (mode == 2) {
            double before = CpuSeconds(RUSAGE_CHILDREN);
            const char* argv[] = {"curl", "-s", "-o", "/dev/null", url.c_str(), nullptr};
            pid_t pid = 0;
            // posix_spawnp looks curl up on PATH. A failure to spawn skips the benchmark rather
            // than timing nothing.
            if (posix_spawnp(&pid, "curl", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
                state.SkipWithError("curl not found");
                break;
            }
            int status = 0;
            waitpid(pid, &status, 0);
            wall += std::chrono::duration<double>(Clock::now() - start).count();
            cpu += CpuSeconds(RUSAGE_CHILDREN) - before;
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                state.SkipWithError("curl failed");
                break;
            }
        } else {
            // RUSAGE_SELF covers every thread of this process, the client's workers included. It
            // excludes the server, which runs in the forked child.
            double before = CpuSeconds(RUSAGE_SELF);
            counter.Reset();
            client.RequestGet(u, 1);
            unsigned int end = counter.WaitEnd();
            wall += std::chrono::duration<double>(Clock::now() - start).count();
            cpu += CpuSeconds(RUSAGE_SELF) - before;
            // A run counts only if it completed and delivered exactly kBigSize body bytes.
            if (end != HTTP_EVENT_COMPLETE || counter.bytes() != kBigSize) {
                state.SkipWithError("download incomplete");
                break;
            }
        }
    }
    // Megabytes moved over all iterations: 100 MB times 3 iterations is 300. For example, 0.6 CPU
    // seconds over them gives cpu_ms_per_MB = 2.
    double mb = static_cast<double>(kBigSize) / (1 << 20) * static_cast<double>(state.iterations());
    if (wall > 0) state.counters["MB_per_s"] = mb / wall;
    if (mb > 0) state.counters["cpu_ms_per_MB"] = cpu * 1000.0 / mb;
    state.SetBytesProcessed(static_cast<int64_t>(kBigSize) * state.iterations());
}
BENCHMARK(BM_Download)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->ArgName("mode")
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Ignoring SIGPIPE makes a write on a socket the peer closed fail with an error instead of
    // ending the process.
    signal(SIGPIPE, SIG_IGN);
    // A child forked later could inherit locks held by threads that do not exist in the child.
    Server();  // forked before any thread starts
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

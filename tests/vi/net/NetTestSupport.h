// Shared pieces of the socket tests: a resolver the tests control, a socket
// owner that records every state its socket reports, and a manager that runs
// its socket thread for the length of a test.
#ifndef VI_TESTS_VI_NET_NETTESTSUPPORT_H
#define VI_TESTS_VI_NET_NETTESTSUPPORT_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "vos/VDNSParse.h"
#include "vos/VSocket.h"

namespace nettest {

// Resolves "127.0.0.1", "localhost" and every name ending in ".test" to
// 127.0.0.1 and nothing else, counting calls; installed for one scope.
class ScopedResolver {
public:
    explicit ScopedResolver(int delayMs = 0);
    ~ScopedResolver();
    ScopedResolver(const ScopedResolver&) = delete;
    ScopedResolver& operator=(const ScopedResolver&) = delete;
    int Calls() const;
    int CallsFor(const std::string& host) const;
};

// Records the states of its socket; sends its text when connected and reads
// whatever arrives.
class SocketOwner {
public:
    SocketOwner();
    _tamsu_vi::CVSocket socket;
    std::string toSend;

    // Queues create and connect.
    void Open(const char* host, unsigned short port);
    std::vector<int> States() const;
    std::string Received() const;
    // Waits until the state was reported; false after timeoutMs.
    bool WaitForState(int state, int timeoutMs) const;
    bool WaitForBytes(size_t n, int timeoutMs) const;
    bool Saw(int state) const;

private:
    static int OnState(void* owner);
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<int> m_states;
    std::string m_received;
    size_t m_sent = 0;
};

// A manager with room for 256 sockets whose thread runs until destruction.
class RunningMan {
public:
    RunningMan();
    ~RunningMan();
    _tamsu_vi::CVSocketMan man;
};

long long MsSince(std::chrono::steady_clock::time_point start);
// Polls done every few milliseconds; false after timeoutMs.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs);

}  // namespace nettest

#endif  // VI_TESTS_VI_NET_NETTESTSUPPORT_H

/*
 * Test helpers for the socket tests: a lookup function hooked into CVDNSParse that counts lookups
 * per name, a socket owner whose static callback records each state its socket reports and drives
 * sending and reading, and a wrapper that starts a manager's socket thread on construction and
 * stops it on destruction. The callbacks run on the DNS or socket thread while the test thread
 * reads their records. The lookup counts are guarded by a file-level mutex, and the owner's states
 * and received bytes by its own mutex. Every callback ends by notifying the owner's condition
 * variable, which wakes the waiting helpers.
 */
#include "NetTestSupport.h"

#include <arpa/inet.h>

#include <map>
#include <thread>

#include "vos/VString.h"

using namespace _tamsu_vi;

namespace nettest {

namespace {

std::mutex g_resolverMutex;
std::map<std::string, int> g_calls;
// Atomic because the lookup reads it on the DNS thread while ScopedResolver writes it on the test
// thread.
std::atomic<int> g_delayMs{0};

int TestResolve(const char* host, unsigned int* address) {
    std::string name(host);
    {
        std::lock_guard<std::mutex> lock(g_resolverMutex);
        ++g_calls[name];
    }
    // The optional delay keeps a lookup pending long enough for another request for the same name
    // to arrive while it is still in progress.
    if (g_delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(g_delayMs.load()));
    bool known = name == "127.0.0.1" || name == "localhost" ||
                 (name.size() > 5 && name.compare(name.size() - 5, 5, ".test") == 0);
    if (!known) return 0;
    *address = inet_addr("127.0.0.1");
    return 1;
}

}  // namespace

ScopedResolver::ScopedResolver(int delayMs) {
    {
        std::lock_guard<std::mutex> lock(g_resolverMutex);
        // Clears counts left by earlier tests, so Calls and CallsFor see only this scope's
        // lookups. The counts are file-level, so every ScopedResolver instance shares them.
        g_calls.clear();
    }
    g_delayMs = delayMs;
    CVDNSParse::SetResolveProc(&TestResolve);
}

ScopedResolver::~ScopedResolver() {
    CVDNSParse::SetResolveProc(nullptr);
    g_delayMs = 0;
}

int ScopedResolver::Calls() const {
    std::lock_guard<std::mutex> lock(g_resolverMutex);
    int n = 0;
    for (const auto& c : g_calls) n += c.second;
    return n;
}

int ScopedResolver::CallsFor(const std::string& host) const {
    std::lock_guard<std::mutex> lock(g_resolverMutex);
    auto it = g_calls.find(host);
    return it == g_calls.end() ? 0 : it->second;
}

SocketOwner::SocketOwner() {}

void SocketOwner::Open(const char* host, unsigned short port) {
    CVString name(host);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Resetting m_sent makes a reopened socket send toSend again from its start; the
        // keep-alive test relies on this to receive "oneone".
        m_sent = 0;
    }
    // Open is also called a second time on the same owner after the socket is marked kept alive,
    // and the keep-alive test then expects the same handle.
    socket.Close();
    socket.Create(VSOCK_TYPE_TCP, this, &SocketOwner::OnState);
    socket.Connect(name, port);
}

int SocketOwner::OnState(void* owner) {
    SocketOwner* self = static_cast<SocketOwner*>(owner);
    int state = self->socket.GetSocketState();
    {
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_states.push_back(state);
    }
    // Sends whatever is left of toSend, counting from m_sent. A partial send advances m_sent, and
    // the next SENT report sends the rest.
    if (state == VSOCK_STATE_CONNECTED || state == VSOCK_STATE_SENT) {
        if (self->m_sent < self->toSend.size()) {
            int n = self->socket.Send(self->toSend.data() + self->m_sent,
                                      static_cast<int>(self->toSend.size() - self->m_sent));
            if (n > 0) self->m_sent += static_cast<size_t>(n);
        } else {
            // Everything is out: wait for the answer.
            char buf[1];
            // A zero-length Recv reads nothing. In the echo test the report that follows is
            // READABLE, which is where the bytes are actually read.
            self->socket.Recv(buf, 0);
        }
    } else if (state == VSOCK_STATE_READABLE) {
        char buf[4096];
        int n = self->socket.Recv(buf, sizeof buf);
        if (n > 0) {
            std::lock_guard<std::mutex> lock(self->m_mutex);
            self->m_received.append(buf, static_cast<size_t>(n));
        }
    }
    // Notifies after every report so that both kinds of waiters re-check: those waiting for a
    // state and those waiting for bytes.
    self->m_changed.notify_all();
    return 0;
}

std::vector<int> SocketOwner::States() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_states;
}

std::string SocketOwner::Received() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

bool SocketOwner::Saw(int state) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int s : m_states)
        if (s == state) return true;
    return false;
}

bool SocketOwner::WaitForState(int state, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate scans the whole history, so a state reported before the call still ends the
    // wait at once.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        for (int s : m_states)
            if (s == state) return true;
        return false;
    });
}

bool SocketOwner::WaitForBytes(size_t n, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_received.size() >= n; });
}

RunningMan::RunningMan() {
    man.SetSocketMax(256);
    man.InitSocketMan();
    man.StartSocketProc();
}

RunningMan::~RunningMan() {
    man.UnInitSocketMan();
    man.RemoveAllSocket();
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    auto start = std::chrono::steady_clock::now();
    while (!done()) {
        // The deadline is checked only between 5 ms sleeps, so a wait that fails can run a few
        // milliseconds past timeoutMs.
        if (MsSince(start) > timeoutMs) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

long long MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace nettest

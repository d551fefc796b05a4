/*
 * Records every HTTP client event an observer receives and lets test threads block until a given
 * event arrives. Update runs on the socket thread. It copies the event, and the bytes of data and
 * complete events, into m_events under m_mutex, wakes all waiters through m_changed, and then
 * passes the event to onEvent. The wait and read methods take the same mutex and work on the
 * stored list, so a test may query it while requests are still running. Pattern, Str and Narrow
 * build test bytes and convert between std::string and CVString.
 */
#include "HttpTestSupport.h"

#include <chrono>

using namespace _tamsu_vi;

namespace httptest {

namespace {

// The codes after which WaitForEnd stops waiting. A redirect counts among them.
bool Ends(unsigned int code) {
    return code == HTTP_EVENT_COMPLETE || code == HTTP_EVENT_NETWORK_ERROR || code == HTTP_EVENT_DATA_ERROR ||
           code == HTTP_EVENT_NO_MEMORY || code == HTTP_EVENT_RANGE_REFUSED || code == HTTP_EVENT_CHECKCODE_MISMATCH ||
           code == HTTP_EVENT_STOPPED || code == HTTP_EVENT_TIMEOUT || code == HTTP_EVENT_REDIRECT;
}

}  // namespace

int Recorder::Update(void* sender, unsigned int event, unsigned long wParam, unsigned long lParam,
                     tag_MessageExtParam const& ext) {
    Event e;
    e.code = event;
    e.wParam = wParam;
    e.lParam = lParam;
    e.ext = ext;
    // For data and complete events, wParam holds the byte pointer and lParam the length. A zero
    // pointer or zero length records no bytes.
    if ((event == HTTP_EVENT_DATA || event == HTTP_EVENT_COMPLETE) && wParam != 0 && lParam > 0) {
        e.data.assign(reinterpret_cast<const char*>(wParam), lParam);
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(e);
    }
    // Waiters are woken after the lock is released, so they can take it at once.
    m_changed.notify_all();
    // onEvent runs outside the lock, so it may call Count, Clear or the other locking methods
    // without deadlocking.
    if (onEvent) return onEvent(*this, *static_cast<CVHttpClient*>(sender), e);
    return 0;
}

bool Recorder::WaitForEnd(int timeoutMs) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate runs again on every wake-up and first on entry, so an ending event recorded
    // before the call satisfies it at once.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        for (const Event& e : m_events)
            if (Ends(e.code)) return true;
        return false;
    });
}

bool Recorder::WaitFor(unsigned int code, int count, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        int n = 0;
        for (const Event& e : m_events)
            if (e.code == code) ++n;
        return n >= count;
    });
}

std::vector<Event> Recorder::Events() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
}

std::vector<unsigned int> Recorder::Codes() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<unsigned int> codes;
    for (const Event& e : m_events)
        if (e.code != HTTP_EVENT_NETWORK_CONNECTED) codes.push_back(e.code);
    return codes;
}

std::string Recorder::Body() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string body;
    for (const Event& e : m_events)
        if (e.code == HTTP_EVENT_DATA) body += e.data;
    return body;
}

int Recorder::Count(unsigned int code) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    int n = 0;
    for (const Event& e : m_events)
        if (e.code == code) ++n;
    return n;
}

void Recorder::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.clear();
}

std::string Pattern(size_t n, unsigned seed) {
    std::string s(n, '\0');
    unsigned x = seed * 2654435761u + 12345u;
    for (size_t i = 0; i < n; ++i) {
        // A linear congruential step. Bits 16 to 23 of the state become the byte, so equal n and
        // seed always give equal strings.
        x = x * 1103515245u + 12345u;
        s[i] = static_cast<char>((x >> 16) & 0xFF);
    }
    return s;
}

CVString Str(const std::string& s) { return CVString(s.c_str()); }

std::string Narrow(const CVString& s) {
    std::string out;
    // Keeps only the low 8 bits of each character, so only single-byte text narrows exactly.
    for (int i = 0; i < s.GetLength(); ++i) out.push_back(static_cast<char>(s.GetAt(i)));
    return out;
}

}  // namespace httptest

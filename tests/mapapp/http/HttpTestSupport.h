// A recording observer of HTTP client events, and helpers shared by the HTTP
// client tests.
#ifndef VI_TESTS_MAPAPP_HTTP_HTTPTESTSUPPORT_H
#define VI_TESTS_MAPAPP_HTTP_HTTPTESTSUPPORT_H

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "com/http/VHttpClient.h"

namespace httptest {

// One event as an observer saw it; the bytes of 1002 and 1003 are copied.
struct Event {
    unsigned int code;
    unsigned long wParam;
    unsigned long lParam;
    std::string data;
    _tamsu_vi::tag_MessageExtParam ext;
};

class Recorder : public _tamsu_vi::CVHttpEventObserver {
public:
    // Called inside Update (on the socket thread) after the event is recorded;
    // its answer is Update's answer.
    std::function<int(Recorder&, _tamsu_vi::CVHttpClient&, const Event&)> onEvent;

    int Update(void* sender, unsigned int event, unsigned long wParam, unsigned long lParam,
               _tamsu_vi::tag_MessageExtParam const& ext) override;

    // Waits for an event that ends a request (1003, 1004, 1006 to 1011,
    // 1120); false after timeoutMs.
    bool WaitForEnd(int timeoutMs = 10000) const;
    // Waits until count events with this code were seen.
    bool WaitFor(unsigned int code, int count = 1, int timeoutMs = 10000) const;
    std::vector<Event> Events() const;
    // The codes in order, without 1100 (which the first request of the
    // process may bring).
    std::vector<unsigned int> Codes() const;
    // The bytes of every 1002, joined.
    std::string Body() const;
    int Count(unsigned int code) const;
    void Clear();

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<Event> m_events;
};

// A deterministic pattern of n bytes.
std::string Pattern(size_t n, unsigned seed = 1);
_tamsu_vi::CVString Str(const std::string& s);
std::string Narrow(const _tamsu_vi::CVString& s);

}  // namespace httptest

#endif  // VI_TESTS_MAPAPP_HTTP_HTTPTESTSUPPORT_H

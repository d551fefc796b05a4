// A scripted route-plan server on a loopback HTTP server: GETs on
// "/direction" are answered from a queue of replies or by a function of the
// request, and recorded; anything else gets 404 (also recorded by the
// loopback server). Handle can serve "/direction" on a loopback server that
// other wrappers share.
#ifndef VI_TESTS_SUPPORT_NAVI_ROUTEPLANSERVER_H
#define VI_TESTS_SUPPORT_NAVI_ROUTEPLANSERVER_H

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "LoopbackServer.h"

namespace vitest {

class RoutePlanServer {
public:
    using Answer = std::function<HttpReply(const std::map<std::string, std::string>& keys, const HttpRequestRecord&)>;

    // Starts its own loopback server; false when listening fails.
    bool Start();
    void Stop() { m_server.Stop(); }
    LoopbackHttpServer& Server() { return m_server; }

    // Replies in order, one per route request; the queue wins over the
    // function.
    void Queue(HttpReply reply);
    void SetAnswer(Answer answer);
    // Answers a request of any loopback server: true (and reply set) for
    // "/direction".
    bool Handle(const HttpRequestRecord& request, HttpReply& reply);

    // The route requests seen so far, in order.
    std::vector<HttpRequestRecord> Requests() const;
    // The query keys of a target ("a=1&b=2").
    static std::map<std::string, std::string> Keys(const std::string& target);

private:
    LoopbackHttpServer m_server;
    mutable std::mutex m_mutex;
    std::deque<HttpReply> m_queue;
    Answer m_answer;
    std::vector<HttpRequestRecord> m_requests;
};

}  // namespace vitest

#endif

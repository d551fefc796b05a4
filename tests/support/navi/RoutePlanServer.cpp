/*
 * Serves route requests for a loopback HTTP server. Start installs Handle as the server's callback
 * and answers every other path with 404. Handle records each route request and then replies with
 * the next queued reply, or, when the queue is empty, with the answer function applied to the
 * parsed query keys. Queue, SetAnswer, Requests and Handle all share one mutex.
 */
#include "RoutePlanServer.h"

namespace vitest {

bool RoutePlanServer::Start() {
    return m_server.Start([this](const HttpRequestRecord& request) {
        HttpReply reply;
        if (Handle(request, reply)) return reply;
        return HttpReply::Text(404, "not found");
    });
}

void RoutePlanServer::Queue(HttpReply reply) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.push_back(std::move(reply));
}

void RoutePlanServer::SetAnswer(Answer answer) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answer = std::move(answer);
}

bool RoutePlanServer::Handle(const HttpRequestRecord& request, HttpReply& reply) {
    // Accepts "/direction" alone or followed by a query, so "/directions" or "/direction/x" return
    // false and the server's 404 applies.
    if (request.target.compare(0, 11, "/direction?") != 0 && request.target != "/direction") return false;
    Answer answer;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.push_back(request);
        if (!m_queue.empty()) {
            reply = m_queue.front();
            m_queue.pop_front();
            return true;
        }
        answer = m_answer;
    }
    // The answer is copied out under the lock and called after it is released, so the function may
    // call Queue or SetAnswer without locking the non-recursive mutex twice.
    reply = answer ? answer(Keys(request.target), request) : HttpReply::Text(404, "no route queued");
    return true;
}

std::vector<HttpRequestRecord> RoutePlanServer::Requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

std::map<std::string, std::string> RoutePlanServer::Keys(const std::string& target) {
    std::map<std::string, std::string> keys;
    size_t q = target.find('?');
    if (q == std::string::npos) return keys;
    size_t pos = q + 1;
    // Using <= also visits the empty piece after a trailing '&'; empty pieces are skipped, and a
    // later duplicate key overwrites an earlier one: "?a=1&&b&a=2" gives a → "2", b → "".
    while (pos <= target.size()) {
        size_t amp = target.find('&', pos);
        if (amp == std::string::npos) amp = target.size();
        std::string pair = target.substr(pos, amp - pos);
        size_t eq = pair.find('=');
        if (!pair.empty()) keys[pair.substr(0, eq)] = eq == std::string::npos ? "" : pair.substr(eq + 1);
        pos = amp + 1;
    }
    return keys;
}

}  // namespace vitest

// The search servers' stand-in.
#include "SearchServer.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "GzipBuilder.h"
#include "RelayedUrl.h"

namespace vitest {

namespace {

// The decoded fields of "a=1&b=2".
std::map<std::string, std::string> FormFields(const std::string& body) {
    std::map<std::string, std::string> fields;
    size_t at = 0;
    // Pairs are split at '&', and each pair at its first '='. A pair without '=' maps its name to
    // an empty value, empty pairs are skipped, and a repeated name keeps its last value:
    // "a=1&&b&a=2" gives a "2" and b "".
    while (at < body.size()) {
        size_t end = body.find('&', at);
        if (end == std::string::npos) end = body.size();
        const std::string pair = body.substr(at, end - at);
        const size_t eq = pair.find('=');
        if (!pair.empty()) {
            fields[PercentDecode(pair.substr(0, eq))] =
                eq == std::string::npos ? std::string() : PercentDecode(pair.substr(eq + 1));
        }
        at = end + 1;
    }
    return fields;
}

}  // namespace

SearchServer::~SearchServer() { Stop(); }

bool SearchServer::Start() {
    return server_.Start([this](const HttpRequestRecord& req) { return Answer(req); });
}

void SearchServer::Stop() { server_.Stop(); }

std::string SearchServer::Base() const { return server_.Url(""); }

std::string SearchServer::RouteOf(const std::string& url) {
    size_t start = url.find("://");
    // A URL with a scheme but no path after the host gives "/". A target without a scheme is read
    // as a path from its first character.
    start = start == std::string::npos ? 0 : url.find('/', start + 3);
    if (start == std::string::npos) return "/";
    const std::string rest = url.substr(start);
    const size_t query = rest.find('?');
    // A query may follow the path without "?" (the phone information of
    // the short-link service): the path ends at the first "&" too.
    const std::string path = rest.substr(0, std::min(query, rest.find('&')));
    if (query != std::string::npos) {
        // Prefixing "&" lets a qt that is the first query parameter match "&qt=" too.
        const std::string q = "&" + rest.substr(query + 1);
        const size_t qt = q.find("&qt=");
        if (qt != std::string::npos) {
            const size_t end = q.find('&', qt + 4);
            return "qt=" + q.substr(qt + 4, end == std::string::npos ? std::string::npos : end - qt - 4);
        }
    }
    return path.empty() ? "/" : path;
}

SearchRequest SearchServer::Record(const HttpRequestRecord& req) const {
    SearchRequest r;
    r.method = req.method;
    r.target = req.target;
    // A relayed request is recorded by its inner URL, so its route comes from the address inside
    // the relay, not from the relay target.
    const std::string inner = RelayedUrl(req);
    r.url = inner.empty() ? req.target : inner;
    r.route = RouteOf(r.url);
    if (req.method == "POST") r.form = FormFields(req.body);
    return r;
}

bool SearchServer::Handles(const HttpRequestRecord& req) const {
    // Every relayed request is taken; a direct one is taken only when it is a POST to a route that
    // has an answer set.
    if (!RelayedUrl(req).empty()) return true;
    std::lock_guard<std::mutex> lock(mutex_);
    return req.method == "POST" && answers_.count(RouteOf(req.target)) != 0;
}

void SearchServer::SetAnswer(const std::string& route, const SearchAnswer& answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_[route] = answer;
}

void SearchServer::ClearAnswers() {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_.clear();
}

HttpReply SearchServer::Answer(const HttpRequestRecord& req) {
    SearchRequest record = Record(req);
    SearchAnswer answer;
    bool found = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A range download asks several times for one answer; it is one request.
        const std::string range = req.Header("Range");
        // "bytes=0-99" is recorded, "bytes=100-" is not, and a request without Range is recorded.
        const bool laterPart = !range.empty() && range.compare(0, 8, "bytes=0-") != 0;
        if (!laterPart) requests_.push_back(record);
        auto it = answers_.find(record.route);
        if (it != answers_.end()) {
            answer = it->second;
            found = true;
        }
    }
    if (!found) return HttpReply::Text(404, "no answer for " + record.route);
    // The sleep runs after the lock is released, so a delayed answer does not hold up other
    // requests or test queries.
    if (answer.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(answer.delayMs));
    HttpReply reply;
    // A redirect takes priority over the body, encoding and cut settings.
    if (!answer.location.empty()) {
        reply.status = 302;
        reply.headers.push_back({"Location", answer.location});
        reply.SetBody(std::string());
        return reply;
    }
    const std::string bytes = answer.encoding == SearchAnswer::kGzip ? GzipMember(answer.body) : answer.body;
    // The header promises the full length while only half the bytes are sent before closing, so
    // the client sees a truncated body: 10 bytes announced, 5 sent.
    if (answer.cut) {
        reply.raw = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(bytes.size()) +
                    "\r\n\r\n" + bytes.substr(0, bytes.size() / 2);
        reply.closeAfter = true;
        return reply;
    }
    ResourceOptions options;
    // Chunked answers ignore Range and go out in 7-byte chunks.
    options.honourRange = answer.encoding != SearchAnswer::kChunked;
    reply = ServeResource(req, std::make_shared<const std::string>(bytes), options);
    reply.headers.push_back({"Content-Type", "text/plain; charset=utf-8"});
    if (answer.encoding == SearchAnswer::kGzip) reply.headers.push_back({"Content-Encoding", "gzip"});
    if (answer.encoding == SearchAnswer::kChunked) {
        reply.framing = HttpReply::kChunked;
        reply.chunkSize = 7;
    }
    return reply;
}

std::vector<SearchRequest> SearchServer::Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

size_t SearchServer::RequestCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_.size();
}

bool SearchServer::WaitForRequests(size_t n, int timeoutMs) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Polls the count every 5 ms and returns true as soon as n requests are recorded, so an n of 0
    // returns true at once. It returns false only once the deadline has passed with fewer than n
    // recorded.
    while (RequestCount() < n) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void SearchServer::ClearRequests() {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
}

}  // namespace vitest

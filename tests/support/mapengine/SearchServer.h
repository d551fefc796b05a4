// A stand-in for the search servers behind the search front: the search
// server ("?qt=s", "con", "bd", "inf", "bsl", "bus", "car", "walk2", "cen",
// ...), the suggestion service ("/su"), reverse geocoding ("qt=rgc"), the
// share server ("qt=cs"), the short-link service and the map site (POSTs),
// the configuration server ("/product/list") and short links (any other
// path). GETs arrive relayed through "/?qt=rg&url=<inner URL>&rc=0" as range
// downloads and are answered by range as ServeResource does; POSTs arrive
// direct. Answers come from a table keyed by route: "qt=<value>" when the
// (inner) URL has a "qt", else its path. Each answer is a UTF-8 JSON body
// sent plain, gzip or chunked, after a delay, cut short, or a 302 with a
// Location. Every request is recorded with its inner URL and form fields.
// Routes without an answer get a 404.
//
// It runs its own loopback server, or puts its routes on a shared one
// through Handles and Answer. Tests call vitest::UseLoopbackServer with its
// server first, so every endpoint of the engine points here.
#ifndef VI_TESTS_SUPPORT_MAPENGINE_SEARCHSERVER_H
#define VI_TESTS_SUPPORT_MAPENGINE_SEARCHSERVER_H

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "LoopbackServer.h"

namespace vitest {

// How one route is answered.
struct SearchAnswer {
    enum Encoding { kPlain, kGzip, kChunked };

    std::string body;  // UTF-8 JSON (or anything else), as the server sends it
    Encoding encoding = kPlain;
    int delayMs = 0;       // wait before answering
    bool cut = false;      // announce the whole body, send half of it and close
    std::string location;  // when set: a 302 to this Location, no body

    static SearchAnswer Json(std::string body, Encoding encoding = kPlain) {
        SearchAnswer a;
        a.body = std::move(body);
        a.encoding = encoding;
        return a;
    }
};

// One request as the search server saw it.
struct SearchRequest {
    std::string method;
    std::string target;                       // as sent (relayed form for GETs)
    std::string url;                          // the inner URL of a relayed GET; the target otherwise
    std::string route;                        // "qt=<value>" or the path
    std::map<std::string, std::string> form;  // decoded fields of a form POST
};

class SearchServer {
public:
    SearchServer() = default;
    ~SearchServer();
    SearchServer(const SearchServer&) = delete;
    SearchServer& operator=(const SearchServer&) = delete;

    // Starts its own loopback server; false when listening fails.
    bool Start();
    void Stop();
    LoopbackHttpServer& Server() { return server_; }
    // "http://127.0.0.1:<port>" of its own server.
    std::string Base() const;

    // For a shared server: whether req is one of the search routes (a relayed
    // GET or a POST to a route with an answer), and its answer.
    bool Handles(const HttpRequestRecord& req) const;
    HttpReply Answer(const HttpRequestRecord& req);

    // The answer of a route from now on ("qt=s", "/su", "/product/list", ...).
    void SetAnswer(const std::string& route, const SearchAnswer& answer);
    void ClearAnswers();

    std::vector<SearchRequest> Requests() const;
    size_t RequestCount() const;
    // Waits until at least n requests were recorded; false after timeoutMs.
    bool WaitForRequests(size_t n, int timeoutMs) const;
    void ClearRequests();

    // The route of a URL or target: "qt=<value>", else its path.
    static std::string RouteOf(const std::string& url);

private:
    SearchRequest Record(const HttpRequestRecord& req) const;

    LoopbackHttpServer server_;
    mutable std::mutex mutex_;
    std::map<std::string, SearchAnswer> answers_;
    std::vector<SearchRequest> requests_;
};

}  // namespace vitest

#endif  // VI_TESTS_SUPPORT_MAPENGINE_SEARCHSERVER_H

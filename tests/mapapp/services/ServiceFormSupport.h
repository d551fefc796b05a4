// What the online-service tests read from the requests a loopback server
// recorded: form fields in the order sent, from url-encoded or multipart
// bodies, and a wait for a condition.
#ifndef VI_TESTS_MAPAPP_SERVICES_SERVICEFORMSUPPORT_H
#define VI_TESTS_MAPAPP_SERVICES_SERVICEFORMSUPPORT_H

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "PostedMessages.h"

namespace servicetest {

using Fields = std::vector<std::pair<std::string, std::string>>;

inline std::string UrlDecode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else if (s[i] == '+') {
            out.push_back(' ');
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// The fields of an url-encoded body, in order.
inline Fields FormFields(const std::string& body) {
    Fields out;
    size_t at = 0;
    while (at <= body.size() && !body.empty()) {
        size_t end = body.find('&', at);
        if (end == std::string::npos) end = body.size();
        std::string pair = body.substr(at, end - at);
        size_t eq = pair.find('=');
        if (eq != std::string::npos) out.emplace_back(UrlDecode(pair.substr(0, eq)), UrlDecode(pair.substr(eq + 1)));
        at = end + 1;
    }
    return out;
}

// The parts of a multipart body (boundary taken from its first line), in
// order: name and bytes.
inline Fields MultipartFields(const std::string& body) {
    Fields out;
    size_t eol = body.find("\r\n");
    if (eol == std::string::npos) return out;
    const std::string boundary = "\r\n" + body.substr(0, eol);
    size_t at = eol + 2;
    while (at < body.size()) {
        size_t headEnd = body.find("\r\n\r\n", at);
        if (headEnd == std::string::npos) break;
        std::string head = body.substr(at, headEnd - at);
        size_t n = head.find("name=\"");
        std::string name = n == std::string::npos ? "" : head.substr(n + 6, head.find('"', n + 6) - n - 6);
        size_t end = body.find(boundary, headEnd + 4);
        if (end == std::string::npos) break;
        out.emplace_back(name, body.substr(headEnd + 4, end - headEnd - 4));
        at = end + boundary.size() + 2;
    }
    return out;
}

inline std::vector<std::string> Names(const Fields& fields) {
    std::vector<std::string> out;
    for (const auto& f : fields) out.push_back(f.first);
    return out;
}

inline std::vector<std::string> SortedNames(const Fields& fields) {
    std::vector<std::string> out = Names(fields);
    std::sort(out.begin(), out.end());
    return out;
}

inline std::string Value(const Fields& fields, const std::string& name) {
    for (const auto& f : fields) {
        if (f.first == name) return f.second;
    }
    return "<none>";
}

inline bool WaitFor(const std::function<bool()>& ready, int ms = 10000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return ready();
}

// The first message posted within waitMs and whatever follows it within
// quietMs: a test that expects one message does not wait longer than that.
inline std::vector<vitest::PostedMessage> Posted(vitest::PostedMessages& messages, long waitMs = 5000,
                                                 long quietMs = 150) {
    std::vector<vitest::PostedMessage> out;
    vitest::PostedMessage first;
    if (!messages.Next(first, waitMs)) return out;
    out.push_back(first);
    for (const vitest::PostedMessage& m : messages.Drain(quietMs)) out.push_back(m);
    return out;
}

}  // namespace servicetest

#endif  // VI_TESTS_MAPAPP_SERVICES_SERVICEFORMSUPPORT_H

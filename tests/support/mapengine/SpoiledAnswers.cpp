#include "SpoiledAnswers.h"

#include <cstdint>
#include <cstdio>

namespace vitest {

namespace {

// Bytes that are no JSON, no gzip or zlib stream and no tile package: a
// fixed pattern, so a failing run can be repeated.
std::string Garbage(size_t length) {
    std::string out(length, '\0');
    uint32_t x = 0x9E3779B9u;
    for (size_t i = 0; i < length; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = static_cast<char>(0x80u | (x & 0x7Fu));
    }
    return out;
}

// The reply's head and the first half of its body, announced whole.
std::string CutShort(const HttpReply& reply) {
    const std::string body =
        reply.BodyData() != nullptr ? std::string(reply.BodyData(), reply.BodySize()) : std::string();
    char line[64];
    std::snprintf(line, sizeof line, "HTTP/1.1 %d %s\r\n", reply.status,
                  reply.reason.empty() ? (reply.status < 300 ? "OK" : "Error") : reply.reason.c_str());
    std::string out = line;
    for (const auto& h : reply.headers) {
        if (h.first != "Content-Length" && h.first != "Transfer-Encoding") out += h.first + ": " + h.second + "\r\n";
    }
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    return out + body.substr(0, body.size() / 2);
}

}  // namespace

void SpoiledAnswers::Spoil(Match match, Kind kind) {
    std::lock_guard<std::mutex> lock(mutex_);
    match_ = std::move(match);
    kind_ = kind;
}

void SpoiledAnswers::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    match_ = nullptr;
}

bool SpoiledAnswers::Apply(const HttpRequestRecord& request, HttpReply& reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!match_ || !match_(request) || !reply.raw.empty() || reply.noAnswer) return false;
    spoiled_.push_back(request.target);
    if (kind_ == kGarbage) {
        reply.SetBody(Garbage(reply.BodySize()));
    } else {
        reply.raw = CutShort(reply);
        reply.closeAfter = true;
    }
    return true;
}

std::vector<std::string> SpoiledAnswers::Spoiled() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return spoiled_;
}

}  // namespace vitest

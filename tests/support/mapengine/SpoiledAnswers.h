// Bad answers from a server that otherwise answers well: for the requests a
// test picks, the good answer is replaced by garbage of the same length, or
// sent cut short (its whole length announced, half of it sent, the
// connection closed). It sits behind the real handlers of a loopback server,
// so every route (tiles, search, route plans) can misbehave the same ways.
// Any thread may call.
#ifndef VI_TESTS_SUPPORT_MAPENGINE_SPOILEDANSWERS_H
#define VI_TESTS_SUPPORT_MAPENGINE_SPOILEDANSWERS_H

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "LoopbackServer.h"

namespace vitest {

class SpoiledAnswers {
public:
    enum Kind {
        kGarbage,   // same status, headers and length; bytes that mean nothing
        kCutShort,  // the whole length announced, half the body sent, closed
    };
    using Match = std::function<bool(const HttpRequestRecord&)>;

    SpoiledAnswers() = default;
    SpoiledAnswers(const SpoiledAnswers&) = delete;
    SpoiledAnswers& operator=(const SpoiledAnswers&) = delete;

    // Spoils the answers of the requests match picks, from now on until
    // Clear.
    void Spoil(Match match, Kind kind);
    void Clear();
    // Spoils reply when request is picked; true when it did.
    bool Apply(const HttpRequestRecord& request, HttpReply& reply);
    // The targets whose answers were spoiled, in order.
    std::vector<std::string> Spoiled() const;

private:
    mutable std::mutex mutex_;
    Match match_;
    Kind kind_ = kGarbage;
    std::vector<std::string> spoiled_;
};

}  // namespace vitest

#endif  // VI_TESTS_SUPPORT_MAPENGINE_SPOILEDANSWERS_H

// The configuration server of cloud control on a loopback server that other
// wrappers share: GETs of "/ccf/c" are answered with the configuration a test
// set and recorded, so a test can read what the application asked with.
#ifndef VI_TESTS_SUPPORT_MAPENGINE_CLOUDCONTROLSERVER_H
#define VI_TESTS_SUPPORT_MAPENGINE_CLOUDCONTROLSERVER_H

#include <mutex>
#include <string>
#include <vector>

#include "LoopbackServer.h"

namespace vitest {

class CloudControlServer {
public:
    CloudControlServer() = default;
    CloudControlServer(const CloudControlServer&) = delete;
    CloudControlServer& operator=(const CloudControlServer&) = delete;

    // Whether request is a GET of "/ccf/c".
    static bool Handles(const HttpRequestRecord& request);
    // Records the request's target and answers the configuration with 200.
    HttpReply Answer(const HttpRequestRecord& request);
    // The body of later answers; until set, a successful answer with an
    // empty "content" array.
    void SetConfiguration(std::string json);
    // The targets asked for so far, in order.
    std::vector<std::string> Targets() const;

private:
    mutable std::mutex mutex_;
    std::string configuration_ = R"({"result":{"err_no":0},"content":[]})";
    std::vector<std::string> targets_;
};

}  // namespace vitest

#endif  // VI_TESTS_SUPPORT_MAPENGINE_CLOUDCONTROLSERVER_H

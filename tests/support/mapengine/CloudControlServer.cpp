/*
 * Answers each matching request with the current configuration. One mutex guards both that
 * configuration and the list of recorded targets.
 */
#include "CloudControlServer.h"

namespace vitest {

bool CloudControlServer::Handles(const HttpRequestRecord& request) {
    // The path is compared without its query, so "/ccf/c?x=1" matches.
    return request.method == "GET" && request.target.substr(0, request.target.find('?')) == "/ccf/c";
}

HttpReply CloudControlServer::Answer(const HttpRequestRecord& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    targets_.push_back(request.target);
    return HttpReply::Text(200, configuration_, "application/json");
}

void CloudControlServer::SetConfiguration(std::string json) {
    std::lock_guard<std::mutex> lock(mutex_);
    configuration_ = std::move(json);
}

std::vector<std::string> CloudControlServer::Targets() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return targets_;
}

}  // namespace vitest

// The log server of the usage log on a loopback server that the map data,
// search and route-plan servers share: batch files posted to "/up" as
// multipart forms, record texts sent by GET to "/ups?data=", and record
// texts sent as module 1 messages over the long link. It keeps what
// arrived, decoded (a batch's zlib bytes inflated back to its JSON text), so
// a test can hold the content against what the application recorded.
//
// Handles and Answer run on the HTTP server's threads, AnswerLongLink on
// the long-link server's; the readers may be called from any thread.
#ifndef VI_TESTS_SUPPORT_MAPENGINE_USAGELOGSERVER_H
#define VI_TESTS_SUPPORT_MAPENGINE_USAGELOGSERVER_H

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "LongLinkServer.h"
#include "LoopbackServer.h"

namespace vitest {

// One part of a multipart form body: its field name, content type and bytes.
struct FormPart {
    std::string name;
    std::string type;
    std::string data;
};

// The parts of a multipart form request, in order; empty when the request
// names no boundary. Parsing stops at the first part that is not closed.
std::vector<FormPart> FormParts(const HttpRequestRecord& request);

// One batch file as the server received it.
struct UsageLogBatch {
    std::vector<FormPart> fields;  // the form fields before the file, in order
    std::string fileType;          // the content type of the "datafile" part
    std::string json;              // the file inflated; empty when it does not inflate
    bool inflated = false;
};

class UsageLogServer {
public:
    UsageLogServer() = default;
    UsageLogServer(const UsageLogServer&) = delete;
    UsageLogServer& operator=(const UsageLogServer&) = delete;

    // Whether request is the log server's: a POST of "/up" or a GET of
    // "/ups".
    static bool Handles(const HttpRequestRecord& request);
    // Records the batch or the record text and answers 200 "ok"; a batch
    // without a "datafile" part gets 400.
    HttpReply Answer(const HttpRequestRecord& request);
    // A long-link script: answers the login (the link goes on line) and
    // every module 1 message with status 0, recording its text; other
    // frames are left unanswered.
    void AnswerLongLink(LongLinkServer& server, const longlink::Frame& frame);

    std::vector<UsageLogBatch> Batches() const;
    // Record texts by GET and over the long link, in arrival order.
    std::vector<std::string> Records() const;
    // Waits until pred holds for (batches, records); false after timeoutMs.
    bool WaitFor(const std::function<bool(size_t batches, size_t records)>& pred, int timeoutMs) const;

private:
    void Keep(const std::function<void()>& change);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<UsageLogBatch> batches_;
    std::vector<std::string> records_;
};

}  // namespace vitest

#endif  // VI_TESTS_SUPPORT_MAPENGINE_USAGELOGSERVER_H

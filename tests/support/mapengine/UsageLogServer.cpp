/*
 * Collects what the engine uploads. Multipart POSTs to /up become batches of form fields plus an
 * inflated datafile, while GETs to /ups and long-link frames of type 5 for module 1 become
 * records. Each change goes through Keep, which updates under the mutex and wakes WaitFor; Batches
 * and Records return copies.
 */
#include "UsageLogServer.h"

#include <chrono>

#include "RelayedUrl.h"
#include "UsageLogFiles.h"

namespace vitest {

// The delimiter is "--" plus all text after boundary=. After each delimiter, "--" ends the body.
// Otherwise the head runs to the blank line and the data to the CRLF before the next delimiter,
// and at then moves onto that delimiter. A part with no head end or next delimiter stops parsing.
// "--B\r\n...name=\"a\"\r\n\r\nxy\r\n--B--" gives part a with data xy.
std::vector<FormPart> FormParts(const HttpRequestRecord& request) {
    std::vector<FormPart> out;
    const std::string type = request.Header("Content-Type");
    const size_t b = type.find("boundary=");
    if (b == std::string::npos) return out;
    const std::string boundary = "--" + type.substr(b + 9);
    const std::string& body = request.body;
    size_t at = body.find(boundary);
    while (at != std::string::npos) {
        at += boundary.size();
        if (body.compare(at, 2, "--") == 0) break;
        const size_t headEnd = body.find("\r\n\r\n", at);
        const size_t next = headEnd == std::string::npos ? headEnd : body.find("\r\n" + boundary, headEnd);
        if (next == std::string::npos) break;
        const std::string head = body.substr(at, headEnd - at);
        FormPart part;
        const size_t n = head.find("name=\"");
        if (n != std::string::npos) part.name = head.substr(n + 6, head.find('"', n + 6) - n - 6);
        const size_t t = head.find("Content-Type: ");
        if (t != std::string::npos) part.type = head.substr(t + 14, head.find("\r\n", t) - t - 14);
        part.data = body.substr(headEnd + 4, next - headEnd - 4);
        out.push_back(part);
        at = next + 2;
    }
    return out;
}

namespace {

std::string PathOf(const std::string& target) { return target.substr(0, target.find('?')); }

}  // namespace

bool UsageLogServer::Handles(const HttpRequestRecord& request) {
    const std::string path = PathOf(request.target);
    return (request.method == "POST" && path == "/up") || (request.method == "GET" && path == "/ups");
}

HttpReply UsageLogServer::Answer(const HttpRequestRecord& request) {
    if (request.method == "GET") {
        const size_t data = request.target.find("data=");
        // Everything after data= to the end of the target is decoded, later parameters included;
        // without data= an empty record is kept.
        const std::string text = data == std::string::npos ? "" : PercentDecode(request.target.substr(data + 5));
        Keep([&] { records_.push_back(text); });
        return HttpReply::Text(200, "ok");
    }
    UsageLogBatch batch;
    bool hasFile = false;
    for (FormPart& part : FormParts(request)) {
        if (part.name != "datafile") {
            batch.fields.push_back(std::move(part));
            continue;
        }
        hasFile = true;
        batch.fileType = part.type;
        // A datafile that fails to inflate is kept with inflated false and an empty json; with
        // several datafile parts, the last one wins.
        batch.inflated = usagelog::Unzlib(part.data, batch.json);
        if (!batch.inflated) batch.json.clear();
    }
    if (!hasFile) return HttpReply::Text(400, "no datafile");
    Keep([&] { batches_.push_back(std::move(batch)); });
    return HttpReply::Text(200, "ok");
}

void UsageLogServer::AnswerLongLink(LongLinkServer& server, const longlink::Frame& frame) {
    longlink::Frame answer;
    // Type 1 gets a type 2 answer with fixed settings, and type 5 for module 1 is recorded and
    // acknowledged as type 7. Any other frame gets no answer.
    if (frame.type == 1) {
        answer.type = 2;
        answer.payload = "{\"en\":0,\"ht\":60,\"to\":30}";
    } else if (frame.type == 5 && frame.module == 1) {
        Keep([&] { records_.push_back(frame.payload); });
        answer.type = 7;
        answer.module = frame.module;
        answer.requestId = frame.requestId;
        answer.status = 0;
        answer.payload = "ok";
    } else {
        return;
    }
    server.SendFrame(frame.connection, answer);
}

std::vector<UsageLogBatch> UsageLogServer::Batches() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return batches_;
}

std::vector<std::string> UsageLogServer::Records() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
}

bool UsageLogServer::WaitFor(const std::function<bool(size_t, size_t)>& pred, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is checked first, so a condition already met returns true at once.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return pred(batches_.size(), records_.size()); });
}

void UsageLogServer::Keep(const std::function<void()>& change) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        change();
    }
    changed_.notify_all();
}

}  // namespace vitest

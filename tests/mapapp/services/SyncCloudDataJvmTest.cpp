// Cloud sync made through its factory against a loopback user server: the
// batches a run sends, the result it collects, and how each kind of answer
// ends it (message 521, read through Java).
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "GzipBuilder.h"
#include "LoopbackAddresses.h"
#include "LoopbackServer.h"
#include "PostedMessages.h"
#include "SearchTestSupport.h"
#include "ServiceFormSupport.h"
#include "com/http/VServerAddress.h"
#include "com/util/json/cJSON.h"
#include "core/VComServer.h"
#include "services/cloudsync/SyncCloudDataEngine.h"
#include "services/cloudsync/VSyncCloudDataInterface.h"

using namespace _tamsu_framework;
using _tamsu_vi::cJSON;
using vitest::PostedMessage;

namespace {

// {"size": size, "data": [{"id": 0}, ... {"id": count - 1}]}.
std::string Records(int count, int size) {
    // For example, Records(2, 2) gives {"size":2,"data":[{"id":0},{"id":1}]}; a size that differs
    // from count builds the inconsistent inputs that the refused runs use.
    std::string out = "{\"size\":" + std::to_string(size) + ",\"data\":[";
    // Only the first element has no leading comma.
    for (int i = 0; i < count; ++i) out += (i ? ",{\"id\":" : "{\"id\":") + std::to_string(i) + "}";
    return out + "]}";
}

// The "id"s of post_data's "data" and its "size" (-1 without one).
struct Batch {
    // The ids in the order they were sent.
    std::vector<int> ids;
    int size = -1;
    // Tells a missing "data" apart from an empty array.
    bool hasData = false;
};

// Returns the default Batch for text that does not parse; every element of "data" must carry an
// "id", because it is read without a check.
Batch ReadBatch(const std::string& postData) {
    Batch b;
    cJSON* root = _tamsu_vi::cJSON_Parse(postData.c_str());
    if (root == nullptr) return b;
    cJSON* size = _tamsu_vi::cJSON_GetObjectItem(root, "size");
    if (size != nullptr) b.size = size->valueint;
    cJSON* data = _tamsu_vi::cJSON_GetObjectItem(root, "data");
    b.hasData = data != nullptr;
    for (int i = 0; data != nullptr && i < _tamsu_vi::cJSON_GetArraySize(data); ++i) {
        b.ids.push_back(_tamsu_vi::cJSON_GetObjectItem(_tamsu_vi::cJSON_GetArrayItem(data, i), "id")->valueint);
    }
    // The values were copied out as ints, so the tree can be freed here.
    _tamsu_vi::cJSON_Delete(root);
    return b;
}

// A good answer confirming the given ids.
std::string Confirm(const std::vector<int>& ids, int uploadVersion = 7, int downloadVersion = 9) {
    // For example, Confirm({3}) echoes record 3 with data {"k":3}, upload version 7 and size 1,
    // plus one download record, id 100, with version 9.
    std::string up;
    for (size_t i = 0; i < ids.size(); ++i) {
        up += (i ? "," : "") + std::string("{\"id\":") + std::to_string(ids[i]) + ",\"action\":1,\"type\":2," +
              "\"data\":{\"k\":" + std::to_string(ids[i]) + "}}";
    }
    return "{\"status\":0,\"download\":{\"data\":[{\"id\":100,\"action\":0,\"type\":1,\"data\":{}}],\"data_version\":" +
           std::to_string(downloadVersion) +
           ",\"size\":1},\"upload\":{\"data_version\":" + std::to_string(uploadVersion) +
           ",\"size\":" + std::to_string(ids.size()) + ",\"data\":[" + up + "]}}";
}

class SyncCloudDataJvmTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(messages.Started());
        ASSERT_TRUE(searchtest::RegisterSearchComponents());
        CVComServer::ComRegist(CVString(kSyncCloudDataClsid), IVSyncCloudDataFactory::CreateInstance);
        // Runs on the server's thread; the lock guards answer, gzip, chunked and dropAfterFirst,
        // which the tests change from their own thread.
        ASSERT_TRUE(server.Start([this](const vitest::HttpRequestRecord& r) {
            std::lock_guard<std::mutex> lock(mutex);
            Batch b = ReadBatch(servicetest::Value(servicetest::FormFields(r.body), "post_data"));
            vitest::HttpReply reply = vitest::HttpReply::Text(200, answer ? answer(b) : Confirm(b.ids));
            if (gzip) {
                // The body is built again compressed, so answer is called a second time for the
                // same batch.
                reply.SetBody(vitest::GzipMember(answer ? answer(b) : Confirm(b.ids)));
                reply.headers.emplace_back("Content-Encoding", "gzip");
            }
            if (chunked) {
                reply.framing = vitest::HttpReply::kChunked;
                // Small chunks split even short answers over several chunks.
                reply.chunkSize = 7;
            }
            // Only the first batch is answered.
            reply.noAnswer = dropAfterFirst && !b.ids.empty() && b.ids.front() != 9;
            // Records(10, 10) sends the highest ids first, so the first batch starts at 9 and
            // every later batch meets a connection closed unanswered.
            return reply;
        }));
        ASSERT_TRUE(vitest::UseLoopbackServer(server));
        void* out = nullptr;
        ASSERT_EQ(V_S_OK,
                  CVComServer::ComCreateInstance(CVString(kSyncCloudDataClsid), CVString(kSyncCloudDataIid), &out));
        sync = static_cast<IVSyncCloudDataInterface*>(out);
        // A return of 1 means startup succeeded.
        ASSERT_EQ(1, sync->SCDStartup());
        CVBundle user;
        // The token is expected back as the "kquss" form field of each request.
        user.SetString(CVString("kquss"), CVString("tok"));
        sync->SetUserInfo(user);
        // Each test starts from an empty message queue.
        vitest::PostedMessages::Clear();
    }
    void TearDown() override {
        // The fixture holds the only reference, so this Release must end the object.
        if (sync != nullptr) EXPECT_EQ(0, sync->Release());
        server.Stop();
        _tamsu_vi::CVServerAddress::ResetAll();
    }
    // A null version leaves "version" out, which a run refuses; the result is what SyncData
    // returns, 1 for an accepted run and 0 for a refused one.
    int Start(const std::string& data, const char* version = "5") {
        CVBundle in;
        in.SetString(CVString("data"), CVString(data.c_str()));
        if (version != nullptr) in.SetString(CVString("version"), CVString(version));
        in.SetString(CVString("type"), CVString("fav"));
        return sync->SyncData(in);
    }
    std::vector<servicetest::Fields> Sent() {
        std::vector<servicetest::Fields> out;
        for (const auto& r : server.Requests()) out.push_back(servicetest::FormFields(r.body));
        return out;
    }

    vitest::PostedMessages messages;
    vitest::LoopbackHttpServer server;
    std::mutex mutex;
    std::function<std::string(const Batch&)> answer;
    // These switches are read by the server handler, so they are changed only under mutex.
    bool gzip = false;
    bool chunked = false;
    bool dropAfterFirst = false;
    IVSyncCloudDataInterface* sync = nullptr;
};

// Twenty records are sent at most eight at a time, highest id first, so they go out as batches of
// 8, 8 and 4.
TEST_F(SyncCloudDataJvmTest, TwentyRecordsGoInThreeBatchesHighestFirst) {
    ASSERT_EQ(1, Start(Records(20, 20)));
    EXPECT_EQ((std::vector<PostedMessage>{{521, 2, 0}}), servicetest::Posted(messages));
    std::vector<servicetest::Fields> sent = Sent();
    ASSERT_EQ(3u, sent.size());
    // Added in the order kquss, post_data, local_data_version, type; the
    // client keeps form fields in a map, which decides the order sent.
    EXPECT_EQ((std::vector<std::string>{"kquss", "local_data_version", "post_data", "type"}),
              servicetest::SortedNames(sent[0]));
    EXPECT_EQ("tok", servicetest::Value(sent[0], "kquss"));
    EXPECT_EQ("fav", servicetest::Value(sent[0], "type"));
    const std::vector<std::vector<int>> expected = {
        {19, 18, 17, 16, 15, 14, 13, 12}, {11, 10, 9, 8, 7, 6, 5, 4}, {3, 2, 1, 0}};
    for (size_t i = 0; i < 3; ++i) {
        Batch b = ReadBatch(servicetest::Value(sent[i], "post_data"));
        EXPECT_EQ(expected[i], b.ids) << i;
        // Each batch's "size" counts only its own records.
        EXPECT_EQ(static_cast<int>(expected[i].size()), b.size) << i;
    }
    // The caller's version first, then the larger of the answer's two.
    EXPECT_EQ("5", servicetest::Value(sent[0], "local_data_version"));
    // The answers carry 7 and 9, so the second batch sends 9.
    EXPECT_EQ("9", servicetest::Value(sent[1], "local_data_version"));
    EXPECT_EQ(0u, server.Requests()[0].target.find("/user/sync?&"));

    CVBundle out;
    // 23 is the 20 confirmed uploads plus one download record from each of the three answers.
    EXPECT_EQ(20 + 3, sync->GetSyncData(out));
    CVBundle* upload = out.GetBundle(CVString("upload"));
    CVBundle* download = out.GetBundle(CVString("download"));
    ASSERT_TRUE(upload != nullptr && download != nullptr);
    EXPECT_EQ(20, upload->GetInt(CVString("size")));
    EXPECT_EQ(7, upload->GetInt(CVString("version")));
    EXPECT_EQ(9, download->GetInt(CVString("version")));
    _tamsu_vi::CVArray<CVBundle>* up = upload->GetBundleArray(CVString("arrdata"));
    ASSERT_TRUE(up != nullptr);
    ASSERT_EQ(20, up->GetSize());
    // Each later batch goes in front: the last confirmed first.
    EXPECT_EQ(3, (*up)[0].GetInt(CVString("id")));
    EXPECT_EQ(12, (*up)[19].GetInt(CVString("id")));
    EXPECT_EQ(2, (*up)[0].GetInt(CVString("type")));
    EXPECT_NE(std::string::npos, searchtest::Narrow((*up)[0].GetString(CVString("data"))).find("\"k\""));
    _tamsu_vi::CVArray<CVBundle>* down = download->GetBundleArray(CVString("arrdata"));
    ASSERT_TRUE(down != nullptr);
    EXPECT_EQ(3, down->GetSize());

    // After a cancel there is no collected result left to read.
    EXPECT_EQ(1, sync->CancelSyncData());
    EXPECT_EQ(0, sync->GetSyncData(out));
}

// The first pass answers gzip-encoded and the second chunked; three records make one batch, so 3
// uploads plus 1 download are expected.
TEST_F(SyncCloudDataJvmTest, GzipAndChunkedAnswersAreRead) {
    for (int kind = 0; kind < 2; ++kind) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            gzip = kind == 0;
            chunked = kind == 1;
        }
        ASSERT_EQ(1, Start(Records(3, 3)));
        EXPECT_EQ((std::vector<PostedMessage>{{521, 2, 0}}), servicetest::Posted(messages)) << kind;
        CVBundle out;
        EXPECT_EQ(3 + 1, sync->GetSyncData(out)) << kind;
    }
}

// A missing version, a size of -1, a size of 4 for 3 records and a missing "data" are all refused
// before any request or message.
TEST_F(SyncCloudDataJvmTest, RefusedRunsSendNothing) {
    EXPECT_EQ(0, Start(Records(3, 3), nullptr));
    EXPECT_EQ(0, Start(Records(3, -1)));
    EXPECT_EQ(0, Start(Records(3, 4)));
    CVBundle noData;
    noData.SetString(CVString("version"), CVString("1"));
    EXPECT_EQ(0, sync->SyncData(noData));
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_TRUE(messages.Drain(200).empty());
}

// Only a size of 0 is posted, with no "data" key at all.
TEST_F(SyncCloudDataJvmTest, WithoutRecordsOnlyASizeOfZeroIsSent) {
    ASSERT_EQ(1, Start("{\"size\":0}"));
    EXPECT_EQ((std::vector<PostedMessage>{{521, 2, 0}}), servicetest::Posted(messages));
    ASSERT_EQ(1u, server.Requests().size());
    Batch b = ReadBatch(servicetest::Value(Sent()[0], "post_data"));
    EXPECT_FALSE(b.hasData);
    EXPECT_EQ(0, b.size);
}

// Each case answers the first batch and expects the run to stop there with its code in message
// 521.
TEST_F(SyncCloudDataJvmTest, EachKindOfAnswerEndsTheRunWithItsCode) {
    const struct {
        const char* name;
        std::function<std::string(const Batch&)> answer;
        int code;
        size_t requests;
    } kCases[] = {
        {"status 7", [](const Batch&) { return std::string("{\"status\":7}"); }, 3, 1},
        {"status 3", [](const Batch&) { return std::string("{\"status\":3}"); }, 4, 1},
        {"status 1", [](const Batch&) { return std::string("{\"status\":1}"); }, 5, 1},
        {"no upload", [](const Batch&) { return std::string("{\"status\":0,\"download\":{\"data\":[],\"size\":0}}"); },
         5, 1},
        {"not json", [](const Batch&) { return std::string("<html>"); }, 5, 1},
        {"data not an array",
         [](const Batch&) {
             return std::string("{\"status\":0,\"download\":{\"data\":{}},\"upload\":{\"data\":[],\"size\":0}}");
         },
         5, 1},
        // More confirmed than there are records.
        {"over-confirmed",
         [](const Batch&) {
             // Eleven ids are confirmed, but the first batch of Records(10, 10) holds only 8
             // records (9 down to 2).
             return Confirm({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
         },
         5, 1},
        // Nothing new confirmed: the same batch would go out for ever.
        {"nothing new", [](const Batch&) { return Confirm({}); }, 5, 1},
    };
    for (const auto& c : kCases) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            answer = c.answer;
        }
        // The server keeps the requests of earlier cases, so the count is taken relative to this
        // point.
        size_t before = server.Requests().size();
        ASSERT_EQ(1, Start(Records(10, 10))) << c.name;
        EXPECT_EQ((std::vector<PostedMessage>{{521, c.code, 0}}), servicetest::Posted(messages)) << c.name;
        EXPECT_EQ(before + c.requests, server.Requests().size()) << c.name;
    }
}

// The first batch (9 to 2) is confirmed and the second (1, 0) is dropped, so 8 uploads and 1
// download are kept while the run posts 5.
TEST_F(SyncCloudDataJvmTest, ATransportFailurePosts5AndKeepsWhatWasConfirmed) {
    // The second batch meets a connection closed unanswered.
    {
        std::lock_guard<std::mutex> lock(mutex);
        dropAfterFirst = true;
    }
    ASSERT_EQ(1, Start(Records(10, 10)));
    EXPECT_EQ((std::vector<PostedMessage>{{521, 5, 0}}), servicetest::Posted(messages));
    CVBundle out;
    EXPECT_EQ(8 + 1, sync->GetSyncData(out));
}

}  // namespace

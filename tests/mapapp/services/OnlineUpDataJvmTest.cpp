// The online update made through its factory against a loopback
// module-update server: the information request and its answers (message
// 2012), package downloads into a temporary folder (message 2013), read
// through Java.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "GzipBuilder.h"
#include "LoopbackAddresses.h"
#include "LoopbackServer.h"
#include "PostedMessages.h"
#include "SearchTestSupport.h"
#include "ServiceFormSupport.h"
#include "com/http/VServerAddress.h"
#include "core/VComServer.h"
#include "services/onlineupdata/OnlineUpData.h"
#include "services/onlineupdata/VOnlineUpDataInterface.h"

using namespace _tamsu_framework;
using vitest::PostedMessage;

namespace {

// stat fails for a path where nothing exists.
bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Reads the whole file as bytes. A missing file gives an empty string.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// i*7 walks through byte values, and i/251 shifts the cycle every 251 bytes. For example, i=1
// gives 7 and i=251 gives (1757+1)&0xFF = 222. A download that reorders or drops a piece therefore
// fails to match.
std::string Pattern(size_t n) {
    std::string out(n, '\0');
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return out;
}

class OnlineUpDataJvmTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(messages.Started());
        ASSERT_TRUE(searchtest::RegisterSearchComponents());
        // mkdtemp rewrites the XXXXXX in place, so pattern then holds the new folder. A trailing
        // "/" lets file names be appended directly.
        char pattern[] = "/tmp/onlineupdata-XXXXXX";
        ASSERT_NE(nullptr, ::mkdtemp(pattern));
        dir = std::string(pattern) + "/";
        CVComServer::ComRegist(CVString(kOnlineUpDataClsid), IVOnlineUpDataFactory::CreateInstance);
        // The handler runs on the server's thread and reads the shared fields under the mutex.
        ASSERT_TRUE(server.Start([this](const vitest::HttpRequestRecord&) {
            std::lock_guard<std::mutex> lock(mutex);
            // -2 means nothing is recorded yet, so only the first request samples subway.tmp. It
            // records the file's size then, or -1 if the file is absent.
            if (tmpSizeAtRequest == -2) {
                tmpSizeAtRequest =
                    Exists(dir + "subway.tmp") ? static_cast<long>(Slurp(dir + "subway.tmp").size()) : -1;
            }
            // With removeTmp set, the temporary file is deleted as each request arrives, before
            // the reply goes out.
            if (removeTmp) std::remove((dir + "subway.tmp").c_str());
            return reply;
        }));
        ASSERT_TRUE(vitest::UseLoopbackServer(server));
        void* out = nullptr;
        ASSERT_EQ(V_S_OK,
                  CVComServer::ComCreateInstance(CVString(kOnlineUpDataClsid), CVString(kOnlineUpDataIid), &out));
        up = static_cast<IVOnlineUpDataInterface*>(out);
        // Init must return 1. Messages from creation and Init are cleared right after.
        ASSERT_EQ(1, up->Init());
        vitest::PostedMessages::Clear();
    }
    void TearDown() override {
        if (up != nullptr) EXPECT_EQ(0, up->Release());
        server.Stop();
        _tamsu_vi::CVServerAddress::ResetAll();
        // Deletes the temporary folder with everything the downloads wrote into it.
        std::system(("rm -rf " + dir).c_str());
    }
    void Reply(const vitest::HttpReply& r) {
        std::lock_guard<std::mutex> lock(mutex);
        reply = r;
    }
    // A message-2012 job with every key the information request needs. The versions a and b appear
    // in the URL joined as "a|b".
    CVBundle InfoJob() {
        CVBundle job;
        job.SetInt(CVString("status"), 2012);
        _tamsu_vi::CVArray<CVString> versions;
        versions.Add(CVString("a"));
        versions.Add(CVString("b"));
        job.SetStringArray(CVString("module_ver"), versions);
        job.SetString(CVString("net"), CVString("1"));
        job.SetString(CVString("os"), CVString("x"));
        job.SetString(CVString("sv"), CVString("y"));
        return job;
    }
    // A message-2013 job fetching the loopback package into the temporary folder. The module name
    // gives the files their names.
    CVBundle DownloadJob(const char* module) {
        CVBundle job;
        job.SetInt(CVString("status"), 2013);
        job.SetString(CVString("fileurl"), CVString(server.Url("/pkg/file.zip").c_str()));
        job.SetString(CVString("filepath"), CVString(dir.c_str()));
        job.SetString(CVString("modulename"), CVString(module));
        return job;
    }
    std::string Info() {
        CVBundle* info = up->GetOnlineDataInfo();
        return info == nullptr ? "<none>" : searchtest::Narrow(info->GetString(CVString("updatainfo")));
    }

    vitest::PostedMessages messages;
    vitest::LoopbackHttpServer server;
    std::mutex mutex;
    vitest::HttpReply reply = vitest::HttpReply::Text(200, R"({"modules":[]})");
    long tmpSizeAtRequest = -2;  // of the first request
    bool removeTmp = false;      // the ".tmp" vanishes once the download started
    std::string dir;
    IVOnlineUpDataInterface* up = nullptr;
};

TEST_F(OnlineUpDataJvmTest, InformationRequestAndAnswers) {
    EXPECT_EQ("<none>", Info());
    CVBundle job = InfoJob();
    ASSERT_EQ(1, up->onLineUpData(job));
    // wParam 0 reports that the information arrived.
    EXPECT_EQ((std::vector<PostedMessage>{{2012, 0, 0}}), servicetest::Posted(messages));
    ASSERT_EQ(1u, server.Requests().size());
    EXPECT_EQ("POST", server.Requests()[0].method);
    // The request is a POST with every parameter in the query and an empty body.
    EXPECT_EQ("/mdup/getUpgradeInfo?module_ver=a|b&net=1&os=x&sv=y", server.Requests()[0].target);
    EXPECT_EQ("", server.Requests()[0].body);
    EXPECT_EQ(R"({"modules":[]})", Info());

    // Not JSON: the earlier information stays.
    Reply(vitest::HttpReply::Text(200, "<html>"));
    ASSERT_EQ(1, up->onLineUpData(job));
    // An answer that is not JSON posts 1004 as wParam.
    EXPECT_EQ((std::vector<PostedMessage>{{2012, 1004, 0}}), servicetest::Posted(messages));
    EXPECT_EQ(R"({"modules":[]})", Info());

    // A gzip answer is read whole, never from its compressed pieces.
    std::string big = "{\"modules\":[\"" + std::string(40000, 'm') + "\"]}";
    vitest::HttpReply gzip = vitest::HttpReply::Text(200, "");
    gzip.SetBody(vitest::GzipMember(big));
    gzip.headers.emplace_back("Content-Encoding", "gzip");
    // The compressed body arrives in 4000-byte pieces. Info must equal the whole inflated text, so
    // the pieces must not be decoded or stored one at a time.
    gzip.trickleBytes = 4000;
    Reply(gzip);
    ASSERT_EQ(1, up->onLineUpData(job));
    EXPECT_EQ((std::vector<PostedMessage>{{2012, 0, 0}}), servicetest::Posted(messages));
    EXPECT_EQ(big, Info());
}

TEST_F(OnlineUpDataJvmTest, IncompleteJobsSendNothing) {
    CVBundle noSv = InfoJob();
    noSv.Remove(CVString("sv"));
    // Without sv the job is incomplete: it returns 0 and nothing is requested.
    EXPECT_EQ(0, up->onLineUpData(noSv));
    CVBundle other = InfoJob();
    other.SetInt(CVString("status"), 7);
    // Status 7 is neither an information nor a download job, so it is refused.
    EXPECT_EQ(0, up->onLineUpData(other));
    // Each download key is removed in turn from an otherwise full job, and its absence alone must
    // make the job fail.
    for (const char* key : {"fileurl", "filepath", "modulename"}) {
        CVBundle job = DownloadJob("subway");
        job.Remove(CVString(key));
        EXPECT_EQ(0, up->onLineUpData(job)) << key;
    }
    EXPECT_TRUE(server.Requests().empty());
    // Drain waits 150 ms; rejected jobs must post nothing.
    EXPECT_TRUE(messages.Drain(150).empty());
}

TEST_F(OnlineUpDataJvmTest, DownloadsLandUnderTheModuleName) {
    // 70000 bytes trickled in 16384-byte pieces come as four full pieces and one of 4464 bytes.
    // The package is therefore built from several writes.
    const std::string bytes = Pattern(70000);
    vitest::HttpReply served = vitest::HttpReply::Text(200, bytes, "application/zip");
    served.trickleBytes = 16384;
    Reply(served);
    // A stale temporary file is emptied before the request goes out.
    std::ofstream(dir + "subway.tmp") << "stale";
    const struct {
        const char* module;
        int code;
    } kCases[] = {{"subway", 1984}, {"place", 1983}, {"roads", 1985}};
    for (const auto& c : kCases) {
        CVBundle job = DownloadJob(c.module);
        ASSERT_EQ(1, up->onLineUpData(job)) << c.module;
        EXPECT_EQ((std::vector<PostedMessage>{{2013, 0, c.code}}), servicetest::Posted(messages)) << c.module;
        // Comparing with == keeps 70000 bytes out of the failure output.
        EXPECT_TRUE(Slurp(dir + c.module + ".zip") == bytes) << c.module;
        // After success no temporary file is left beside the package.
        EXPECT_FALSE(Exists(dir + c.module + ".tmp")) << c.module;
    }
    // 0 at the first request means the stale content was already gone when it went out. -1 would
    // have meant the file was missing.
    EXPECT_EQ(0, tmpSizeAtRequest);
    // The first request fetched the package path with GET.
    EXPECT_EQ("/pkg/file.zip", server.Requests()[0].target);
    EXPECT_EQ("GET", server.Requests()[0].method);

    // A gzip package is written as it was inflated.
    vitest::HttpReply gzip = vitest::HttpReply::Text(200, "");
    // The gzip-compressed package must land on disk as the same bytes it held before compression.
    gzip.SetBody(vitest::GzipMember(bytes));
    gzip.headers.emplace_back("Content-Encoding", "gzip");
    Reply(gzip);
    CVBundle job = DownloadJob("subway");
    ASSERT_EQ(1, up->onLineUpData(job));
    EXPECT_EQ((std::vector<PostedMessage>{{2013, 0, 1984}}), servicetest::Posted(messages));
    EXPECT_TRUE(Slurp(dir + "subway.zip") == bytes);
}

TEST_F(OnlineUpDataJvmTest, FailedDownloadsLeaveNoPackage) {
    // A server error: the page it sends is no package.
    Reply(vitest::HttpReply::Text(404, "not here"));
    CVBundle job = DownloadJob("subway");
    ASSERT_EQ(1, up->onLineUpData(job));
    // Failure posts wParam 1004 with lParam 0. Neither the package nor the temporary file may
    // remain.
    EXPECT_EQ((std::vector<PostedMessage>{{2013, 1004, 0}}), servicetest::Posted(messages));
    EXPECT_FALSE(Exists(dir + "subway.zip"));
    EXPECT_FALSE(Exists(dir + "subway.tmp"));

    // The temporary file vanishes once the download started: its pieces
    // cannot be written.
    Reply(vitest::HttpReply::Text(200, Pattern(40000), "application/zip"));
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Set under the mutex, since the handler reads it on the server thread.
        removeTmp = true;
    }
    ASSERT_EQ(1, up->onLineUpData(job));
    EXPECT_EQ((std::vector<PostedMessage>{{2013, 1004, 0}}), servicetest::Posted(messages));
    EXPECT_FALSE(Exists(dir + "subway.zip"));
    EXPECT_FALSE(Exists(dir + "subway.tmp"));

    vitest::RefusingPort refusing;
    std::string closed = "http://127.0.0.1:" + std::to_string(refusing.port()) + "/pkg/file.zip";
    // Only fileurl changes; the job still names subway and the same folder.
    job.SetString(CVString("fileurl"), CVString(closed.c_str()));
    ASSERT_EQ(1, up->onLineUpData(job));
    // A refused connection also posts 1004 and leaves no file behind.
    EXPECT_EQ((std::vector<PostedMessage>{{2013, 1004, 0}}), servicetest::Posted(messages));
    EXPECT_FALSE(Exists(dir + "subway.zip"));
    EXPECT_FALSE(Exists(dir + "subway.tmp"));
}

}  // namespace

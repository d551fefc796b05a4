// The version update against a loopback server reached through the operator
// proxy's relay, with its messages read back through Java: the check URL,
// every kind of check answer, the fragment download with its progress, MD5
// and failures, Cancel and the hand-over to the installer.
#include <gtest/gtest.h>
#include <jni.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "EngineComponents.h"
#include "GzipBuilder.h"
#include "JvmEnvironment.h"
#include "LoopbackAddresses.h"
#include "LoopbackServer.h"
#include "PostedMessages.h"
#include "RelayedUrl.h"
#include "com/util/MD5.h"
#include "core/VComServer.h"
#include "core/VVersionUpdateEngine.h"
#include "vos/VCMMap.h"

namespace {

using namespace _tamsu_framework;
using vitest::HttpReply;
using vitest::HttpRequestRecord;
using vitest::PostedMessage;

// This bounds the wait for each posted message. SetUp sets the engine's own time-out far below it,
// so hitting this bound means a message never came.
const long kWaitMs = 15000;

// Each character is truncated to one byte; every value compared this way is ASCII.
std::string Narrow(const CVString& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) out += static_cast<char>(s.GetAt(i));
    return out;
}

std::string Md5Hex(const std::string& data) {
    // The buffer of 33 bytes is zeroed, so the hex digest MD5Check writes is read back as a
    // terminated string.
    unsigned char out[33] = {0};
    _tamsu_vi::MD5 md5;
    md5.MD5Check(out, reinterpret_cast<unsigned char*>(const_cast<char*>(data.data())),
                 static_cast<unsigned int>(data.size()));
    return reinterpret_cast<char*>(out);
}

std::string Bytes(size_t n, int seed) {
    std::string s(n, 0);
    // The bytes are deterministic. The seed makes fragments differ, and the i >> 9 term changes
    // the pattern every 512 bytes, so a block written in the wrong place changes both the file and
    // its MD5.
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 17 + (i >> 9)) & 0xFF);
    return s;
}

class VersionUpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Message collection must be running before the engine can post anything.
        ASSERT_TRUE(messages_.Started());
        ASSERT_TRUE(vitest::RegisterEngineComponents());
        // For each request, the server records the URL the relay carried, or "<direct>" plus the
        // target when there was none. This lets tests tell relayed requests from direct ones.
        ASSERT_TRUE(server_.Start([this](const HttpRequestRecord& req) {
            std::string inner = vitest::RelayedUrl(req);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                seen_.push_back(inner.empty() ? "<direct>" + req.target : inner);
            }
            // The handler is copied under the lock and run outside it. Handle can therefore swap
            // handlers while a delayed request is still being answered, and a request that arrives
            // with no handler set gets 404.
            std::function<HttpReply(const HttpRequestRecord&, const std::string&)> h;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                h = handler_;
            }
            return h ? h(req, inner) : HttpReply::Text(404, "");
        }));
        // The engine's proxy is pointed at this server, so requests arrive wrapped in the relay.
        ASSERT_TRUE(vitest::UseLoopbackServer(server_));
        void* out = nullptr;
        ASSERT_EQ(V_S_OK, CVComServer::ComCreateInstance(CVString(VI_VERSIONUPDATE_CLSID),
                                                         CVString(VI_VERSIONUPDATE_IID), &out));
        // The interface pointer is cast to the engine class to reach SetTimeOut and
        // SetFragmentRetries.
        engine_ = static_cast<CVVersionUpdateEngine*>(static_cast<IVVersionUpdateInterface*>(out));
        // The 300 ms time-out keeps the time-out cases short: replies delayed 3000 ms always miss
        // it, and those delayed 150 ms always make it.
        engine_->SetTimeOut(300);
        // With one retry, a fragment that fails is asked for twice in all, which
        // DownloadFailuresAreReported counts.
        engine_->SetFragmentRetries(1);
        package_ = dir_ + "/update.apk";
        // This removes any leftover package so it cannot pass as a freshly written one.
        std::remove(package_.c_str());
        Params("1.0");
    }
    void TearDown() override {
        if (engine_ != nullptr) {
            EXPECT_EQ(0, engine_->Release());
        }
        server_.Stop();
        std::remove(package_.c_str());
        CVComServer::UnitComServer();
    }
    void Handle(std::function<HttpReply(const HttpRequestRecord&, const std::string&)> h) {
        std::lock_guard<std::mutex> lock(mutex_);
        handler_ = std::move(h);
    }
    std::vector<std::string> Seen() {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }
    void Params(const char* sv, bool withKey = true, const std::string& path = "") {
        // The key is left out only to test a check that must not be sent. mb holds a space and a
        // slash so that its URL-encoding shows in the check URL, and an empty path means the
        // fixture's package file.
        CVBundle params;
        if (withKey) params.SetString(CVString("key"), CVString("K1"));
        params.SetString(CVString("sv"), CVString(sv));
        params.SetString(CVString("osv"), CVString("4.0.4"));
        params.SetString(CVString("channel"), CVString("ch"));
        params.SetString(CVString("mb"), CVString("A B/7"));
        params.SetString(CVString("os"), CVString("android"));
        params.SetString(CVString("im"), CVString("356"));
        params.SetString(CVString("resid"), CVString("01"));
        params.SetString(CVString("ver"), CVString("2"));
        params.SetInt(CVString("screen_x"), 480);
        params.SetInt(CVString("screen_y"), 800);
        params.SetInt(CVString("dpi_x"), 160);
        params.SetInt(CVString("dpi_y"), 240);
        params.SetInt(CVString("gpsloc"), 1);
        params.SetInt(CVString("netloc"), 0);
        ASSERT_EQ(1, engine_->SetVerUpdateParam(CVString((path.empty() ? package_ : path).c_str()), params));
    }
    // Answers the check with body (gzip when asked) and the fragments
    // "<n>.pkg" under "/pkg/" from frags (ranges, as the pooled client asks).
    void Serve(const std::string& body, bool gzip = false) {
        // frags_ is copied now, so later changes to frags_ only affect the next Serve.
        auto frags = frags_;
        Handle([body, gzip, frags](const HttpRequestRecord& req, const std::string& inner) {
            if (inner.find("/s/UpdateInfo.php") != std::string::npos) {
                // Served as a resource: the pooled client asks for ranges.
                HttpReply r = vitest::ServeResource(
                    req, std::make_shared<const std::string>(gzip ? vitest::GzipMember(body) : body));
                if (gzip) r.headers.emplace_back("Content-Encoding", "gzip");
                return r;
            }
            size_t at = inner.find("/pkg/");
            if (at != std::string::npos) {
                // atoi reads the number before ".pkg", so "/pkg/2.pkg" asks for frags[1]. A number
                // out of range or a null fragment gets 404.
                int n = std::atoi(inner.c_str() + at + 5);
                if (n >= 1 && n <= static_cast<int>(frags.size()) && frags[n - 1]) {
                    return vitest::ServeResource(req, frags[n - 1]);
                }
            }
            return HttpReply::Text(404, "missing");
        });
    }
    std::string Answer(const std::string& content, int error = 0) {
        // Wraps content in the envelope that check answers use, with error 0 unless one is given.
        return "{\"result\":{\"error\":" + std::to_string(error) + "},\"content\":{" + content + "}}";
    }
    std::string PackageAnswer(const std::string& md5, int force = 0) {
        // frag_num follows frags_ and filesize is always 4321, so every check message for these
        // answers carries 4321.
        return Answer("\"version\":\"2.0\",\"file\":\"" + server_.Url("/pkg/") +
                      "\",\"frag_num\":" + std::to_string(frags_.size()) + ",\"filesize\":4321,\"md5sum\":\"" + md5 +
                      "\",\"force\":" + std::to_string(force));
    }
    PostedMessage Next() {
        // On time-out a failure is recorded and {0, 0, 0} is returned, which no expected message
        // equals.
        PostedMessage m{0, 0, 0};
        EXPECT_TRUE(messages_.Next(m, kWaitMs));
        return m;
    }
    // Messages until one with wParam 502 and lParam 255 or 256, or a 2000.
    std::vector<PostedMessage> DownloadMessages() {
        std::vector<PostedMessage> got;
        PostedMessage m{0, 0, 0};
        while (messages_.Next(m, kWaitMs)) {
            got.push_back(m);
            // The loop stops at the first message that ends a download; anything posted after it
            // is left for a later Drain to catch.
            if (m.id == 2000 || m.lParam == 255 || m.lParam == 256) break;
        }
        return got;
    }
    void Check(const std::string& body) {
        Serve(body);
        ASSERT_EQ(1, engine_->NewVersionCheck());
    }

    vitest::PostedMessages messages_;
    vitest::LoopbackHttpServer server_;
    std::mutex mutex_;
    std::function<HttpReply(const HttpRequestRecord&, const std::string&)> handler_;
    std::vector<std::string> seen_;
    std::vector<std::shared_ptr<const std::string>> frags_;
    CVVersionUpdateEngine* engine_ = nullptr;
    std::string dir_ = vitest::tempDir("versionupdate");
    std::string package_;
};

TEST_F(VersionUpdateTest, TheCheckAsksTheUpdateServerWithTheParameters) {
    Serve(Answer("", -100));
    Params("1.0", false);
    // Without a key, the check answers 0, posts nothing and sends no request.
    EXPECT_EQ(0, engine_->NewVersionCheck());
    EXPECT_TRUE(messages_.Drain(300).empty());
    EXPECT_TRUE(Seen().empty());

    Params("1.0");
    ASSERT_EQ(1, engine_->NewVersionCheck());
    EXPECT_EQ((PostedMessage{2004, 501, 0}), Next());
    ASSERT_FALSE(Seen().empty());
    const std::string mb = Narrow(_tamsu_vi::CVCMMap::UrlEncode(CVString("A B/7")));
    ASSERT_NE("A B/7", mb);
    // The query follows the engine's own order, not the order the parameters were set in. screen_x
    // with screen_y and dpi_x with dpi_y are joined into pairs in parentheses.
    EXPECT_EQ(server_.Url("/s/UpdateInfo.php") + "?qt=upv&key=K1&osv=4.0.4&sv=1.0&channel=ch&os=android&im=356" +
                  "&resid=01&ver=2&mb=" + mb + "&screen=(480,800)&dpi=(160,240)&gpsloc=1&netloc=0",
              Seen()[0]);
}

TEST_F(VersionUpdateTest, CheckAnswersBecomeMessages) {
    engine_->SetTimeOut(10000);  // the large answer comes in many ranges
    const std::string newer = "\"version\":\"2.0\",\"file\":\"http://127.0.0.1:9/p/\",\"filesize\":777";
    const struct {
        const char* name;
        std::string body;
        bool gzip;
        PostedMessage expected;
    } kCases[] = {
        {"same version",
         Answer("\"version\":\"1.0\",\"file\":\"http://127.0.0.1:9/p/\",\"filesize\":5"),
         false,
         {2004, 501, 0}},
        {"error -100", Answer(newer, -100), false, {2004, 501, 0}},
        {"newer, force 1", Answer(newer + ",\"force\":1"), false, {2005, 501, 777}},
        {"newer, force 2, gzip", Answer(newer + ",\"force\":2"), true, {2006, 501, 777}},
        {"newer, force 0", Answer(newer + ",\"force\":0"), false, {2004, 501, 777}},
        {"newer without file", Answer("\"version\":\"2.0\",\"filesize\":777"), false, {2004, 501, 0}},
        {"another error", Answer(newer, 7), false, {2000, 501, 3}},
        {"not JSON", "<html>gateway</html>", false, {2000, 501, 3}},
        {"no result", "{\"content\":{}}", false, {2000, 501, 3}},
        {"result of the wrong type", "{\"result\":[0]}", false, {2000, 501, 3}},
        {"members of the wrong type",
         Answer("\"version\":7,\"file\":[],\"filesize\":\"9\",\"force\":{}"),
         false,
         {2004, 501, 0}},
        {"a megabyte, past the first buffer",
         Answer("\"desc\":\"" + std::string(1 << 20, 'd') + "\"," + newer),
         false,
         {2004, 501, 777}},
    };
    // The expected outcomes: same version or error -100 give lParam 0. A newer version with a file
    // gives its filesize 777, with id 2005 for force 1, 2006 for force 2 and 2004 for force 0 or
    // none. Other errors and unreadable answers give 2000 with 3. Drain proves each answer posts
    // exactly one message.
    for (const auto& c : kCases) {
        Serve(c.body, c.gzip);
        ASSERT_EQ(1, engine_->NewVersionCheck()) << c.name;
        EXPECT_EQ(c.expected, Next()) << c.name;
        EXPECT_TRUE(messages_.Drain(100).empty()) << c.name;
    }
}

TEST_F(VersionUpdateTest, FailedConnectionsAndTimeOutsEndTheCheck) {
    // Without any answer, the check ends in 2000 with 2. The next handler's 3000 ms delay, past
    // the 300 ms time-out, ends in 2000 with 8.
    Handle([](const HttpRequestRecord&, const std::string&) {
        HttpReply r;
        r.noAnswer = true;
        return r;
    });
    ASSERT_EQ(1, engine_->NewVersionCheck());
    EXPECT_EQ((PostedMessage{2000, 501, 2}), Next());
    Handle([](const HttpRequestRecord&, const std::string&) {
        HttpReply r = HttpReply::Text(200, "{}");
        r.delayMs = 3000;
        return r;
    });
    ASSERT_EQ(1, engine_->NewVersionCheck());
    EXPECT_EQ((PostedMessage{2000, 501, 8}), Next());
}

TEST_F(VersionUpdateTest, TheAnswerIsHandedOutWithTextsCutToTheirFields) {
    Check(Answer("\"oem\":\"" + std::string(100, 'o') + "\",\"version\":\"" + std::string(30, '9') +
                 "\",\"timestamp\":1700000000,\"file\":\"" + std::string(300, 'f') +
                 "\",\"frag_num\":3,\"filesize\":4321,\"md5sum\":\"" + std::string(60, 'a') +
                 "\",\"desc\":\"notes\",\"interval\":24,\"force\":2"));
    EXPECT_EQ((PostedMessage{2006, 501, 4321}), Next());
    CVBundle out;
    ASSERT_EQ(1, engine_->GetNetWorkResponse(out));
    // Each text comes back cut: oem from 100 to 63 characters, version from 30 to 19, file from
    // 300 to 255 and md5sum from 60 to 51. desc and the numbers come through whole.
    EXPECT_EQ(std::string(63, 'o'), Narrow(*out.GetString(CVString("oem"))));
    EXPECT_EQ(std::string(19, '9'), Narrow(*out.GetString(CVString("version"))));
    EXPECT_EQ(std::string(255, 'f'), Narrow(*out.GetString(CVString("file"))));
    EXPECT_EQ(std::string(51, 'a'), Narrow(*out.GetString(CVString("md5sum"))));
    EXPECT_EQ("notes", Narrow(*out.GetString(CVString("desc"))));
    EXPECT_EQ(1700000000, out.GetInt(CVString("timestamp")));
    EXPECT_EQ(3, out.GetInt(CVString("frag_num")));
    EXPECT_EQ(4321, out.GetInt(CVString("filesize")));
    EXPECT_EQ(24, out.GetInt(CVString("interval")));
    EXPECT_EQ(2, out.GetInt(CVString("force")));
}

TEST_F(VersionUpdateTest, FragmentsLandInOrderAndTheMd5IsChecked) {
    frags_ = {std::make_shared<const std::string>(Bytes(30000, 1)),
              std::make_shared<const std::string>(Bytes(25000, 2)),
              std::make_shared<const std::string>(Bytes(40960, 3))};
    const std::string whole = *frags_[0] + *frags_[1] + *frags_[2];
    for (bool matching : {true, false}) {
        {
            // A short older package is written first. written can only equal whole if the download
            // replaces this file rather than appending to it.
            FILE* old = std::fopen(package_.c_str(), "wb");
            ASSERT_NE(nullptr, old);
            std::fputs("an older package", old);
            std::fclose(old);
        }
        // With force 1, every message of the check and the download carries id 2005. The MD5
        // decides the last one: 255 when it matches, 256 when it does not.
        Check(PackageAnswer(matching ? Md5Hex(whole) : Md5Hex("other"), 1));
        ASSERT_EQ((PostedMessage{2005, 501, 4321}), Next());
        // DownLoadVersionUpFile answers 0 even when the download starts; its outcome arrives only
        // as messages.
        EXPECT_EQ(0, engine_->DownLoadVersionUpFile());
        std::vector<PostedMessage> got = DownloadMessages();
        ASSERT_FALSE(got.empty());
        EXPECT_EQ((PostedMessage{2005, 502, matching ? 255 : 256}), got.back());
        for (const auto& m : got) EXPECT_EQ(2005, m.id) << m.lParam;
        // The third fragment: its first block half of it, its body end 0.9.
        std::vector<int> progress;
        for (const auto& m : got) progress.push_back(m.lParam);
        // With three fragments and two done, progress stands at 2/3. Half of the third gives (2 +
        // 0.5) / 3 = 83.3 of 100, posted as 83, and 0.9 of it gives (2 + 0.9) / 3 = 96.7, posted
        // as 96, which must come after 83.
        auto at83 = std::find(progress.begin(), progress.end(), 83);
        EXPECT_NE(progress.end(), at83);
        EXPECT_NE(progress.end(), std::find(at83, progress.end(), 96));
        std::string written;
        {
            FILE* f = std::fopen(package_.c_str(), "rb");
            ASSERT_NE(nullptr, f);
            char buf[4096];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) written.append(buf, n);
            std::fclose(f);
        }
        EXPECT_TRUE(written == whole) << written.size();
        // Nothing may follow the final message of either round.
        EXPECT_TRUE(messages_.Drain(200).empty());
    }
}

TEST_F(VersionUpdateTest, ASecondCallWhileAFragmentLoadsSendsNothing) {
    frags_ = {std::make_shared<const std::string>(Bytes(1000, 1)), std::make_shared<const std::string>(Bytes(10, 2))};
    Check(PackageAnswer(Md5Hex(*frags_[0] + *frags_[1])));
    ASSERT_EQ((PostedMessage{2004, 501, 4321}), Next());
    auto frags = frags_;
    Handle([frags](const HttpRequestRecord& req, const std::string& inner) {
        // Requests for "1.pkg" get the first fragment and all others the second. The 150 ms delay
        // keeps the first request in flight when the second call arrives.
        HttpReply r = vitest::ServeResource(req, frags[inner.find("1.pkg") != std::string::npos ? 0 : 1]);
        r.delayMs = 150;  // within the shortened time-out
        return r;
    });
    // before marks where this download's requests begin in the record.
    size_t before = Seen().size();
    EXPECT_EQ(0, engine_->DownLoadVersionUpFile());
    EXPECT_EQ(0, engine_->DownLoadVersionUpFile());
    std::vector<PostedMessage> got = DownloadMessages();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(255, got.back().lParam);
    std::vector<std::string> seen = Seen();
    // The second call sent nothing, so exactly two requests follow, for 1.pkg and then 2.pkg.
    ASSERT_EQ(before + 2, seen.size()) << "one request per fragment";
    EXPECT_NE(std::string::npos, seen[before].find("/pkg/1.pkg"));
    EXPECT_NE(std::string::npos, seen[before + 1].find("/pkg/2.pkg"));
}

TEST_F(VersionUpdateTest, DownloadFailuresAreReported) {
    // The second fragment is null, so Serve answers it with 404.
    frags_ = {std::make_shared<const std::string>(Bytes(100, 1)), nullptr};
    Check(PackageAnswer("x"));
    ASSERT_EQ((PostedMessage{2004, 501, 4321}), Next());
    size_t before = Seen().size();
    EXPECT_EQ(0, engine_->DownLoadVersionUpFile());
    std::vector<PostedMessage> got = DownloadMessages();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ((PostedMessage{2000, 502, 2}), got.back());
    std::vector<std::string> seen = Seen();
    int asked = 0;
    // Counts the requests for the missing fragment: the first try plus the one retry set in SetUp.
    for (size_t i = before; i < seen.size(); ++i) asked += seen[i].find("/pkg/2.pkg") != std::string::npos;
    EXPECT_EQ(2, asked) << "the missing fragment is asked once more";

    // A package in a folder that does not exist cannot be written.
    frags_ = {std::make_shared<const std::string>(Bytes(100, 1))};
    // The package path now points into a folder that does not exist. Writing the first fragment
    // fails, and the download ends in 2000 with 4.
    Params("1.0", true, dir_ + "/no/such/folder/update.apk");
    Check(PackageAnswer("x"));
    ASSERT_EQ((PostedMessage{2004, 501, 4321}), Next());
    EXPECT_EQ(0, engine_->DownLoadVersionUpFile());
    got = DownloadMessages();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ((PostedMessage{2000, 502, 4}), got.back());
}

// Fragments that fail or come malformed end in a message, never past a
// buffer: one that never comes is asked once more and then reported as a
// time-out; one larger than its announced range is taken as the client hands
// it over and fails the MD5; one whose size is not told is reported failed.
TEST_F(VersionUpdateTest, FragmentsThatTimeOutOrComeMalformedEndInAMessage) {
    const std::string body(100, 'p');
    const struct {
        const char* name;
        std::function<HttpReply()> reply;
        PostedMessage expected;
        int asked;  // requests the server sees for the fragment; 0: not checked
    } kCases[] = {
        {"no answer in time",
         [body] {
             HttpReply r = HttpReply::Text(200, body);
             r.delayMs = 3000;
             return r;
         },
         {2000, 502, 8},
         2},
        {"larger than announced",
         [body] {
             HttpReply r;
             r.raw =
                 "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-49/50\r\nContent-Length: 100\r\n\r\n" + body;
             return r;
         },
         {2004, 502, 256},
         0},
        // The client itself asks again directly, without the range it was
        // refused.
        {"size not told",
         [body] {
             HttpReply r = HttpReply::Text(200, body);
             r.framing = HttpReply::kChunked;
             r.chunkSize = 30;
             return r;
         },
         {2000, 502, 2},
         0},
    };
    // One null fragment makes PackageAnswer announce a single fragment; the handler below answers
    // fragment requests itself.
    frags_ = {nullptr};
    const std::string check = PackageAnswer("x");
    for (const auto& c : kCases) {
        // The counter is shared with the handler running on the server's thread, so it is atomic
        // and kept alive by the shared pointer.
        auto asked = std::make_shared<std::atomic<int>>(0);
        Handle([asked, check, reply = c.reply](const HttpRequestRecord& req, const std::string& inner) {
            // A client refused its range asks again directly, without the relay.
            const std::string& target = inner.empty() ? req.target : inner;
            // The check answer is served whether the request came relayed or direct, so only
            // fragment requests are counted.
            if (target.find("/s/UpdateInfo.php") != std::string::npos) {
                return vitest::ServeResource(req, std::make_shared<const std::string>(check));
            }
            ++*asked;
            return reply();
        });
        ASSERT_EQ(1, engine_->NewVersionCheck()) << c.name;
        ASSERT_EQ((PostedMessage{2004, 501, 4321}), Next()) << c.name;
        EXPECT_EQ(0, engine_->DownLoadVersionUpFile()) << c.name;
        std::vector<PostedMessage> got = DownloadMessages();
        ASSERT_FALSE(got.empty()) << c.name;
        EXPECT_EQ(c.expected, got.back()) << c.name;
        // Cases left at 0 do not check the count.
        if (c.asked != 0) {
            EXPECT_EQ(c.asked, asked->load()) << c.name;
        }
        // Nothing may follow the final message, not even a late reply to a retry.
        EXPECT_TRUE(messages_.Drain(300).empty()) << c.name;
    }
}

// The client turns range mode, and with it the relay, off when a fragment
// comes without a size; the engine's next check and download still go
// through the relay in ranges, as on a client fresh from the pool.
TEST_F(VersionUpdateTest, AFragmentOfUntoldSizeLeavesLaterRequestsAsOnAFreshClient) {
    frags_ = {nullptr};
    const std::string check = PackageAnswer("x");
    Handle([check](const HttpRequestRecord& req, const std::string& inner) {
        const std::string& target = inner.empty() ? req.target : inner;
        if (target.find("/s/UpdateInfo.php") != std::string::npos) {
            return vitest::ServeResource(req, std::make_shared<const std::string>(check));
        }
        HttpReply r = HttpReply::Text(200, std::string(100, 'p'));
        r.framing = HttpReply::kChunked;
        r.chunkSize = 30;
        return r;
    });
    ASSERT_EQ(1, engine_->NewVersionCheck());
    ASSERT_EQ((PostedMessage{2004, 501, 4321}), Next());
    EXPECT_EQ(0, engine_->DownLoadVersionUpFile());
    std::vector<PostedMessage> got = DownloadMessages();
    ASSERT_FALSE(got.empty());
    // This first round reproduces the failure that turns the client's range mode off.
    ASSERT_EQ((PostedMessage{2000, 502, 2}), got.back());

    frags_ = {std::make_shared<const std::string>(Bytes(30000, 1)),
              std::make_shared<const std::string>(Bytes(25000, 2))};
    size_t before = Seen().size();
    Check(PackageAnswer(Md5Hex(*frags_[0] + *frags_[1])));  // answered only when relayed
    ASSERT_EQ((PostedMessage{2004, 501, 4321}), Next());
    EXPECT_EQ(0, engine_->DownLoadVersionUpFile());
    got = DownloadMessages();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ((PostedMessage{2004, 502, 255}), got.back());
    std::vector<std::string> seen = Seen();
    ASSERT_LT(before, seen.size());
    // Every later request must arrive relayed. A direct one would begin with "<direct>", and
    // Serve's handler, which looks only at the relayed URL, would answer it with 404.
    for (size_t i = before; i < seen.size(); ++i) EXPECT_EQ(0u, seen[i].rfind("<direct>", 0) == 0) << seen[i];
}

TEST_F(VersionUpdateTest, CancelDeletesThePackageAndSilencesTheRequest) {
    frags_ = {std::make_shared<const std::string>(Bytes(100, 1)), std::make_shared<const std::string>(Bytes(100, 2))};
    Check(PackageAnswer("x"));
    ASSERT_EQ((PostedMessage{2004, 501, 4321}), Next());
    auto frags = frags_;
    Handle([frags](const HttpRequestRecord& req, const std::string& inner) {
        HttpReply r = vitest::ServeResource(req, frags[inner.find("1.pkg") != std::string::npos ? 0 : 1]);
        // The second fragment is delayed 500 ms so that it is still in flight when Cancel runs.
        if (inner.find("2.pkg") != std::string::npos) r.delayMs = 500;
        return r;
    });
    EXPECT_EQ(0, engine_->DownLoadVersionUpFile());
    // Fragment 1 of 2 written: the message of the next one's start carries 50.
    PostedMessage m{0, 0, 0};
    // 50 means one of two fragments is done; earlier progress messages are skipped unchecked.
    while (messages_.Next(m, kWaitMs) && m.lParam != 50) {
    }
    EXPECT_EQ((PostedMessage{2004, 502, 50}), m);
    FILE* f = std::fopen(package_.c_str(), "rb");
    ASSERT_NE(nullptr, f) << "the first fragment is written";
    std::fclose(f);
    // Cancel must remove the partly written package and silence the pending request. Drain over
    // 1200 ms, longer than the 500 ms delay, must find no message from the late reply.
    EXPECT_EQ(1, engine_->Cancel());
    EXPECT_EQ(nullptr, std::fopen(package_.c_str(), "rb"));
    EXPECT_TRUE(messages_.Drain(1200).empty());
}

TEST_F(VersionUpdateTest, InstallHandsThePathToJava) {
    JNIEnv* env = vitest::env();
    ASSERT_NE(nullptr, env);
    jclass cls = env->FindClass("com/tamsu/vi/VDeviceAPI");
    ASSERT_NE(nullptr, cls);
    jmethodID take = env->GetStaticMethodID(cls, "takeCalls", "()Ljava/lang/String;");
    ASSERT_NE(nullptr, take);
    // The first call clears calls recorded earlier, so the check below sees only this install; the
    // returned local reference is dropped at once.
    env->DeleteLocalRef(env->CallStaticObjectMethod(cls, take));
    // A small package file is written at the path handed to the installer.
    FILE* f = std::fopen(package_.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fputs("package", f);
    std::fclose(f);
    EXPECT_EQ(1, engine_->InstallUpdateFile(CVString(package_.c_str())));
    auto calls = static_cast<jstring>(env->CallStaticObjectMethod(cls, take));
    // The recorded calls must include setupSoftware with the exact package path.
    EXPECT_NE(std::string::npos, vitest::stringOf(env, calls).find("setupSoftware(" + package_ + ")"));
    env->DeleteLocalRef(calls);
    env->DeleteLocalRef(cls);
}

}  // namespace

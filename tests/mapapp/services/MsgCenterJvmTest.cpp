// The message centre made through its factory against a loopback server:
// the token and registration requests, their answers as message 525 (read
// through Java), and the access key's scramble against known answers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackAddresses.h"
#include "LoopbackServer.h"
#include "PostedMessages.h"
#include "SearchTestSupport.h"
#include "ServiceFormSupport.h"
#include "com/http/VServerAddress.h"
#include "core/VComServer.h"
#include "services/msgcenter/MsgCenterEngine.h"
#include "services/msgcenter/VMsgCenterInterface.h"

using namespace _tamsu_framework;
using vitest::PostedMessage;

namespace {

const char kKey[] = "Hq7TzmPWb3KdXrNf0LsaYcVe";

// Each case pins the output of EncryptCodeAt for one data and tick. The same key at ticks 0, 61,
// 1000 and 7 gives four different 45-character strings. The three-letter "abc" also gives 45
// characters, so the output length does not follow the input length.
TEST(MsgCenterKeyCode, MatchesTheReferenceScript) {
    // tools/services/reference.py msgcenter-key DATA TICK
    const struct {
        const char* data;
        unsigned int tick;
        const char* expected;
    } kCases[] = {
        {kKey, 0, "XbSqMTflnN3GWPmaWrSPjDQn3q4B2tjRWqWqBQncnkcvZ"},
        {kKey, 61, "lbbVCyTKye5h15EctGvRwaQWmslc1bMDaqfV1vbByBeWA"},
        {kKey, 1000, "EabJdPmNRYEynDa6Kw0gdJqnc7W1Ouy03zfJ2MuORvnnR"},
        {kKey, 7, "CcukmRikLHILt6uaKsl3hJqzW1l3tACH11yklOqlLerAs"},
        {"abc", 5, "7OdOUyzCQCC4F4cAu1CEnMa9SX74f5Us54K3UyIsP84Eu"},
    };
    for (const auto& c : kCases) {
        CVString out;
        // The length passed is strlen of the data, as the token test passes 24 for the key. A
        // fresh out string each round keeps an earlier result from leaking into the next
        // comparison.
        CMsgCenterKeyCode::EncryptCodeAt(c.data, static_cast<int>(std::strlen(c.data)), c.tick, out);
        // Streaming data and tick into the failure message names the case that broke.
        EXPECT_EQ(c.expected, searchtest::Narrow(out)) << c.data << " " << c.tick;
    }
    // Nothing to digest: the output stays as it was.
    CVString kept("kept");
    // With zero length the call must leave out untouched. Seeding it with "kept" makes any
    // clearing or overwriting visible.
    CMsgCenterKeyCode::EncryptCodeAt("", 0, 3, kept);
    EXPECT_EQ("kept", searchtest::Narrow(kept));
}

// The fixture registers the message-centre factory, starts a loopback HTTP server, creates the
// interface and starts it up. It then clears posted messages so each test sees only its own.
class MsgCenterJvmTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(messages.Started());
        ASSERT_TRUE(searchtest::RegisterSearchComponents());
        CVComServer::ComRegist(CVString(kMsgCenterClsid), IVMsgCenterFactory::CreateInstance);
        // The handler runs on the server's thread, so it reads the answer fields under the mutex.
        // Queued answers and delays are each used front first, one per request. Once answers is
        // empty, every request gets the single answer string.
        ASSERT_TRUE(server.Start([this](const vitest::HttpRequestRecord&) {
            std::lock_guard<std::mutex> lock(mutex);
            vitest::HttpReply reply = vitest::HttpReply::Text(200, answers.empty() ? answer : answers.front());
            if (!answers.empty()) answers.erase(answers.begin());
            // Delays are used up separately from answers. A request with no delay left gets no
            // delay set here.
            if (!delays.empty()) {
                reply.delayMs = delays.front();
                delays.erase(delays.begin());
            }
            return reply;
        }));
        ASSERT_TRUE(vitest::UseLoopbackServer(server));
        void* out = nullptr;
        ASSERT_EQ(V_S_OK, CVComServer::ComCreateInstance(CVString(kMsgCenterClsid), CVString(kMsgCenterIid), &out));
        mc = static_cast<IVMsgCenterInterface*>(out);
        // Startup must report 1 before any request is made. Messages posted during creation and
        // startup are cleared just after, so they cannot appear in a test's expectations.
        ASSERT_EQ(1, mc->MSGCStartup());
        vitest::PostedMessages::Clear();
    }
    void TearDown() override {
        // Release must return 0, meaning the fixture held the last reference. The null check
        // covers a SetUp that stopped before mc was set.
        if (mc != nullptr) EXPECT_EQ(0, mc->Release());
        server.Stop();
        // ResetAll runs after every test, so an address changed with SetAll does not carry into
        // the next test.
        _tamsu_vi::CVServerAddress::ResetAll();
    }
    void Answer(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex);
        answer = text;
    }
    // GetCenterParam fills only keys already in the bundle, so "token" is seeded with an empty
    // string first. A token never set reads back as "".
    std::string Token() {
        CVBundle out;
        out.SetString(CVString("token"), CVString());
        mc->GetCenterParam(out);
        return searchtest::Narrow(out.GetString(CVString("token")));
    }

    vitest::PostedMessages messages;
    vitest::LoopbackHttpServer server;
    std::mutex mutex;
    std::string answer;
    std::vector<std::string> answers;
    std::vector<int> delays;
    IVMsgCenterInterface* mc = nullptr;
};

TEST_F(MsgCenterJvmTest, TokenRequestAndAnswer) {
    Answer(R"({"errno":0,"access_token":"T"})");
    ASSERT_EQ(1, mc->FetchAccessToken());
    // A single message 525 with wParam 1 reports a fetched token.
    EXPECT_EQ((std::vector<PostedMessage>{{525, 1, 0}}), servicetest::Posted(messages));
    ASSERT_EQ(1u, server.Requests().size());
    // find returning 0 means the target starts with this path, with the query opening "&" right
    // after "?".
    EXPECT_EQ(0u, server.Requests()[0].target.find("/get_accesstoken?&"));
    servicetest::Fields sent = servicetest::FormFields(server.Requests()[0].body);
    // Exactly these four form fields are sent. They are compared after sorting by name, so their
    // order in the body does not matter.
    EXPECT_EQ((std::vector<std::string>{"ak", "ap", "os", "qt"}), servicetest::SortedNames(sent));
    EXPECT_EQ("gat", servicetest::Value(sent, "qt"));
    EXPECT_EQ("map", servicetest::Value(sent, "ap"));
    EXPECT_EQ("android", servicetest::Value(sent, "os"));
    std::string ak = servicetest::Value(sent, "ak");
    // ak must be 45 characters, each one drawn from the scramble's alphabet.
    ASSERT_EQ(45u, ak.size());
    const std::string alphabet = CMsgCenterKeyCode::kAlphabet;
    EXPECT_EQ(std::string::npos, ak.find_first_not_of(alphabet));
    // The last letter names the offset; the rest is the key's scramble at it.
    CVString expected;
    // The tick is the index of ak's last character in the alphabet. For example, if that character
    // sits at index 7, then EncryptCodeAt(kKey, 24, 7) must reproduce ak exactly.
    CMsgCenterKeyCode::EncryptCodeAt(kKey, 24, static_cast<unsigned int>(alphabet.find(ak.back())), expected);
    EXPECT_EQ(searchtest::Narrow(expected), ak);

    EXPECT_EQ("T", Token());
    // Only the keys the bundle holds are filled.
    CVBundle onlyEnable;
    onlyEnable.SetInt(CVString("enable"), 7);
    EXPECT_EQ(1, mc->GetCenterParam(onlyEnable));
    // Seeding enable with 7 shows that the read-back 1 was written by the centre.
    EXPECT_EQ(1, onlyEnable.GetInt(CVString("enable")));
    EXPECT_FALSE(onlyEnable.ContainsKey(CVString("token")));
}

TEST_F(MsgCenterJvmTest, UnusableAnswersAndFailedTransfersPost0AndKeepTheToken) {
    CVBundle params;
    params.SetString(CVString("token"), CVString("old"));
    params.SetInt(CVString("enable"), 0);
    // A token "old" is stored first, so the later checks prove that no failed fetch replaced it.
    ASSERT_EQ(1, mc->SetCenterParam(params));
    for (const char* bad :
         {R"({"errno":1,"access_token":"T"})", R"({"errno":0})", R"({"errno":0,"access_token":5})", "not json", ""}) {
        Answer(bad);
        // The call still returns 1; the failure shows only as wParam 0 on message 525.
        ASSERT_EQ(1, mc->FetchAccessToken());
        EXPECT_EQ((std::vector<PostedMessage>{{525, 0, 0}}), servicetest::Posted(messages)) << bad;
    }
    EXPECT_EQ("old", Token());
    // RefusingPort supplies a local port that refuses connections. Pointing every server address
    // there makes the transfer itself fail.
    vitest::RefusingPort refusing;
    ASSERT_EQ(1, _tamsu_vi::CVServerAddress::SetAll(
                     CVString(("http://127.0.0.1:" + std::to_string(refusing.port())).c_str())));
    ASSERT_EQ(1, mc->FetchAccessToken());
    EXPECT_EQ((std::vector<PostedMessage>{{525, 0, 0}}), servicetest::Posted(messages));
    EXPECT_EQ("old", Token());
}

TEST_F(MsgCenterJvmTest, Registration) {
    CVBundle noUser;
    noUser.SetInt(CVString("st"), 3);
    // Without a userid, registration returns 0 and sends nothing.
    EXPECT_EQ(0, mc->RegMsgCenter(noUser));
    EXPECT_TRUE(server.Requests().empty());

    Answer(R"({"errno":0,"dstid":"d"})");
    CVBundle params;
    params.SetString(CVString("userid"), CVString("u"));
    params.SetInt(CVString("st"), 3);
    ASSERT_EQ(1, mc->RegMsgCenter(params));
    // wParam 2 reports a completed registration.
    EXPECT_EQ((std::vector<PostedMessage>{{525, 2, 0}}), servicetest::Posted(messages));
    ASSERT_EQ(1u, server.Requests().size());
    EXPECT_EQ(0u, server.Requests()[0].target.find("/device_reg?&"));
    servicetest::Fields sent = servicetest::FormFields(server.Requests()[0].body);
    // The userid travels as "pt" and st as its decimal text. "mc" carries 514 even though the
    // bundle has no such key.
    EXPECT_EQ((std::vector<std::string>{"ap", "mc", "pt", "st"}), servicetest::SortedNames(sent));
    EXPECT_EQ("u", servicetest::Value(sent, "pt"));
    EXPECT_EQ("map", servicetest::Value(sent, "ap"));
    EXPECT_EQ("514", servicetest::Value(sent, "mc"));
    EXPECT_EQ("3", servicetest::Value(sent, "st"));
}

TEST_F(MsgCenterJvmTest, ANewRequestCancelsTheOneInFlight) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The token request gets its answer 400 ms late; the registration that follows gets its
        // answer at once.
        answers = {R"({"errno":0,"access_token":"slow"})", R"({"errno":0,"dstid":"d"})"};
        delays = {400, 0};
    }
    ASSERT_EQ(1, mc->FetchAccessToken());
    // Waiting for the first request ensures the token fetch is in flight when registration starts.
    ASSERT_TRUE(server.WaitForRequests(1, 5000));
    CVBundle params;
    params.SetString(CVString("userid"), CVString("u"));
    ASSERT_EQ(1, mc->RegMsgCenter(params));
    // 600 ms outlasts the 400 ms delay, so an uncancelled token answer would have posted by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ((std::vector<PostedMessage>{{525, 2, 0}}), servicetest::Posted(messages));
    // No token was stored, so the slow token answer was dropped.
    EXPECT_EQ("", Token());
}

}  // namespace

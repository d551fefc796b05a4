// The user information upload made through its factory against a loopback
// usage-log server: which facts are sent and signed, the signature as the
// common layer's MD5, DES and Base64 give it, and message 539 for each kind
// of answer (read through Java).
#include <gtest/gtest.h>

#include <cstring>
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
#include "com/util/MD5.h"
#include "com/util/des.h"
#include "com/util/spatial/SpatialUtil.h"
#include "core/VComServer.h"
#include "services/userinfo/UserInfoSecure.h"
#include "services/userinfo/VUserInfoSecureInterface.h"
#include "vos/VMem.h"
#include "vos/VTime.h"

using namespace _tamsu_framework;
using vitest::PostedMessage;

namespace {

// "descri" of an ASCII signature text, step by step.
std::string ExpectedDescri(const std::string& signature) {
    // The buffer holds the signature's Base64 text: twice the size plus 8 leaves room for the 4/3
    // growth and the terminator.
    std::vector<char> b(signature.size() * 2 + 8, '\0');
    _tamsu_vi::encode(b.data(), signature.c_str());
    char d[33] = {0};
    _tamsu_vi::MD5 md5;
    md5.MD5Check(reinterpret_cast<unsigned char*>(d), reinterpret_cast<unsigned char*>(b.data()),
                 static_cast<unsigned int>(std::strlen(b.data())));
    char c[9] = {0};
    // The key comes from the digest text at offset 24, and DES runs over the 8 characters at
    // offset 8; c has a ninth byte that keeps it terminated.
    Des_SetKey(d + 24);
    Des_Run(c, d + 8, true);
    char out[16] = {0};
    // The 8-byte block encodes to 12 characters, which fit in out with the terminator.
    _tamsu_vi::encode(out, c);
    return out;
}

class UserInfoSecureJvmTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(messages.Started());
        ASSERT_TRUE(searchtest::RegisterSearchComponents());
        CVComServer::ComRegist(CVString(kUserInfoSecureClsid), IVUserInfoSecuryFactory::CreateInstance);
        // Answers every request with the current reply; Reply swaps it under the same lock.
        ASSERT_TRUE(server.Start([this](const vitest::HttpRequestRecord&) {
            std::lock_guard<std::mutex> lock(mutex);
            return reply;
        }));
        ASSERT_TRUE(vitest::UseLoopbackServer(server));
        void* out = nullptr;
        ASSERT_EQ(V_S_OK,
                  CVComServer::ComCreateInstance(CVString(kUserInfoSecureClsid), CVString(kUserInfoSecureIid), &out));
        ui = static_cast<IVUserInfoSecureInterface*>(out);
        ASSERT_EQ(1, ui->Init());
        vitest::PostedMessages::Clear();
    }
    void TearDown() override {
        if (ui != nullptr) EXPECT_EQ(0, ui->Release());
        server.Stop();
        _tamsu_vi::CVServerAddress::ResetAll();
    }
    void Reply(const vitest::HttpReply& r) {
        std::lock_guard<std::mutex> lock(mutex);
        reply = r;
    }
    // Each call replaces the whole set of facts, and it always adds the integer "im", which is
    // skipped.
    void Set(std::vector<std::pair<const char*, const char*>> facts) {
        CVBundle info;
        for (const auto& f : facts) info.SetString(CVString(f.first), CVString(f.second));
        info.SetInt(CVString("im"), 5);  // not a string: skipped
        ui->SetUserInfo(info);
    }

    vitest::PostedMessages messages;
    vitest::LoopbackHttpServer server;
    std::mutex mutex;
    // errorno 0 and kqstat 3 arrive as the message {539, 0, 3}.
    vitest::HttpReply reply = vitest::HttpReply::Text(200, R"({"errorno":0,"kqstat":3})");
    IVUserInfoSecureInterface* ui = nullptr;
};

// "kquss" and "net" are not signed, so a set without any signed fact sends nothing and returns 0.
TEST_F(UserInfoSecureJvmTest, OnlyPlainFactsSendNothing) {
    Set({{"kquss", "k"}, {"net", "1"}});
    EXPECT_EQ(0, ui->UploadUserInfo());
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_TRUE(messages.Drain(150).empty());
}

TEST_F(UserInfoSecureJvmTest, SignedUploadAndItsVerdict) {
    Set({{"ver", "Y"}, {"net", "1"}, {"mb", "X"}});
    // "mb" comes before "ver" although it was set after it, and "net" is left out of the
    // signature.
    EXPECT_EQ("mb=Xver=Y", searchtest::Narrow(static_cast<CVUserInfoSecure*>(ui)->Signature()));
    // The stamp is 0 before any upload; after one it lies between the clock readings taken around
    // it.
    unsigned long before = _tamsu_vi::V_GetTimeSecs();
    EXPECT_EQ(0u, ui->GetUploadTimeStamp());
    ASSERT_EQ(1, ui->UploadUserInfo());
    EXPECT_EQ((std::vector<PostedMessage>{{539, 0, 3}}), servicetest::Posted(messages));
    unsigned long after = _tamsu_vi::V_GetTimeSecs();
    EXPECT_GE(ui->GetUploadTimeStamp(), before);
    EXPECT_LE(ui->GetUploadTimeStamp(), after);

    ASSERT_EQ(1u, server.Requests().size());
    const vitest::HttpRequestRecord r = server.Requests()[0];
    EXPECT_EQ("POST", r.method);
    EXPECT_EQ("/c", r.target);
    servicetest::Fields sent = servicetest::FormFields(r.body);
    // Every string fact is sent, "net" included, next to "descri"; the integer "im" is not.
    EXPECT_EQ((std::vector<std::string>{"descri", "mb", "net", "ver"}), servicetest::SortedNames(sent));
    EXPECT_EQ("X", servicetest::Value(sent, "mb"));
    EXPECT_EQ(ExpectedDescri("mb=Xver=Y"), servicetest::Value(sent, "descri"));

    // A new set replaces the old one whole.
    Set({{"ap", "a"}});
    ASSERT_EQ(1, ui->UploadUserInfo());
    servicetest::Posted(messages);
    sent = servicetest::FormFields(server.Requests().back().body);
    // Nothing of the earlier set is left: only "ap" and its signature remain.
    EXPECT_EQ((std::vector<std::string>{"ap", "descri"}), servicetest::SortedNames(sent));
    EXPECT_EQ(ExpectedDescri("ap=a"), servicetest::Value(sent, "descri"));
}

TEST_F(UserInfoSecureJvmTest, EachKindOfAnswerPostsItsVerdict) {
    // The second value of the message is errorno and the third is kqstat, so this answer posts
    // {539, 2, 1}.
    vitest::HttpReply chunked = vitest::HttpReply::Text(200, R"({"errorno":2,"kqstat":1})");
    chunked.framing = vitest::HttpReply::kChunked;
    chunked.chunkSize = 5;
    vitest::HttpReply gzip = vitest::HttpReply::Text(200, "");
    gzip.SetBody(vitest::GzipMember(R"({"errorno":0,"kqstat":4})"));
    gzip.headers.emplace_back("Content-Encoding", "gzip");
    const struct {
        const char* name;
        vitest::HttpReply reply;
        PostedMessage expected;
    } kCases[] = {
        {"chunked", chunked, {539, 2, 1}},
        {"gzip", gzip, {539, 0, 4}},
        {"numbers missing", vitest::HttpReply::Text(200, R"({"kqstat":"3"})"), {539, 0, 0}},
        {"not json", vitest::HttpReply::Text(200, "<html>"), {539, 1004, 0}},
        {"empty", vitest::HttpReply::Text(200, ""), {539, 1004, 0}},
    };
    Set({{"mb", "X"}});
    for (const auto& c : kCases) {
        Reply(c.reply);
        ASSERT_EQ(1, ui->UploadUserInfo()) << c.name;
        EXPECT_EQ((std::vector<PostedMessage>{c.expected}), servicetest::Posted(messages)) << c.name;
    }
}

// A 1500 ms delay against a 300 ms timeout posts 1011 and leaves the upload stamp at 0.
TEST_F(UserInfoSecureJvmTest, FailedTransfersPost1004AndTimeOuts1011) {
    Set({{"mb", "X"}});
    vitest::HttpReply slow = vitest::HttpReply::Text(200, R"({"errorno":0,"kqstat":3})");
    slow.delayMs = 1500;
    Reply(slow);
    static_cast<CVUserInfoSecure*>(ui)->SetTimeOutMs(300);
    ASSERT_EQ(1, ui->UploadUserInfo());
    EXPECT_EQ((std::vector<PostedMessage>{{539, 1011, 0}}), servicetest::Posted(messages));
    EXPECT_EQ(0u, ui->GetUploadTimeStamp());

    vitest::RefusingPort refusing;
    // Points every server address at a port that refuses connections; TearDown's ResetAll restores
    // them.
    ASSERT_EQ(1, _tamsu_vi::CVServerAddress::SetAll(
                     CVString(("http://127.0.0.1:" + std::to_string(refusing.port())).c_str())));
    ASSERT_EQ(1, ui->UploadUserInfo());
    EXPECT_EQ((std::vector<PostedMessage>{{539, 1004, 0}}), servicetest::Posted(messages));
}

// The query adds a reference, so two Releases are needed, and ui is cleared so that TearDown does
// not release it again.
TEST_F(UserInfoSecureJvmTest, QueryInterfaceWithoutAnInstance) {
    void* out = nullptr;
    EXPECT_EQ(V_S_OK, ui->QueryInterface(CVString(kUserInfoSecureIid), &out));
    EXPECT_EQ(ui, out);
    ui->Release();
    EXPECT_EQ(0, ui->Release());
    ui = nullptr;
    // An object no factory handed out.
    CVUserInfoSecure* stray = _tamsu_vi::VNew<CVUserInfoSecure>(1, __FILE__, __LINE__);
    ASSERT_NE(nullptr, stray);
    out = nullptr;
    EXPECT_EQ(V_E_POINTER, stray->QueryInterface(CVString(kUserInfoSecureIid), &out));
    EXPECT_EQ(nullptr, out);
    _tamsu_vi::VDelete(stray);
}

}  // namespace

// The long link's message layer and login text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AllocFaultSweep.h"
#include "LongLinkTestSupport.h"
#include "com/util/spatial/SpatialUtil.h"
#include "longlink/LongLinkLogin.h"
#include "longlink/LongLinkMsg.h"

namespace {

using namespace _tamsu_app;
using namespace linktest;

// Keeps the low byte of each character, which is enough for the ASCII texts compared here.
std::string Narrow(const CVString& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) out.push_back(static_cast<char>(s.GetAt(i)));
    return out;
}

// Returns the encoder's text up to its terminating zero, in a buffer twice the input's size plus
// eight.
std::string B64(const std::string& in) {
    std::vector<char> out(in.size() * 2 + 8);
    _tamsu_vi::encode(out.data(), in.c_str());
    return out.data();
}

// Module 1 is registered to rec in every test; Add defaults to the payload "m" on module 1.
struct MsgFixture : ::testing::Test {
    CLongLinkMsg msg;
    Recorder rec;
    void SetUp() override { ASSERT_EQ(1, msg.Register(&rec, 1, &Recorder::Handler)); }
    int Add(int id, const std::string& text = "m", int module = 1) {
        return msg.Add(module, id, text.data(), static_cast<int>(text.size()), 0);
    }
    // The next frame the layer sends with idle, or nothing.
    Bytes Next(int idle = 0) {
        CVArray<SocketData> out;
        if (msg.GetWaitMsgs(out, idle) != 1) return {};
        EXPECT_EQ(1, out.GetSize());
        return Of(out[0]);
    }
    // Outgoing frames hold the request id little-endian at bytes 4 and 5, after the length (0 and
    // 1), the type (2) and the module (3).
    static int RequestId(const Bytes& frame) { return frame[4] | (frame[5] << 8); }
};

TEST_F(MsgFixture, AddCodesAndTheTenPendingLimit) {
    // Codes seen here: 1 for null data or a zero length, 2 for an unregistered module, 3 once a
    // module holds ten pending messages.
    EXPECT_EQ(1, msg.Add(1, 1, nullptr, 1, 0));
    EXPECT_EQ(1, msg.Add(1, 1, "x", 0, 0));
    EXPECT_EQ(2, Add(1, "m", 2));
    for (int id = 1; id <= 10; ++id) ASSERT_EQ(0, Add(id)) << id;
    EXPECT_EQ(3, Add(11));
    EXPECT_EQ(10, msg.GetPendingCount(1));
    // Sent and awaited still counts, and still blocks a repeated id.
    Bytes first = Next();
    // The first request id is 1: type 5, module 1, id 1 and the payload m.
    ASSERT_EQ((Bytes{5, 0, 5, 1, 1, 0, 'm'}), first);
    EXPECT_EQ(3, Add(11));
    // The answer is matched by its request id, and the handler gets the caller's id, 1.
    ASSERT_EQ(1, msg.DispatchMseeage(PROTOCL_MESSAGE_RES, RequestId(first), 1, 0, "ok", 2));
    EXPECT_EQ((std::vector<Call>{{0, 1, "ok", 0}}), rec.Take());
    EXPECT_EQ(9, msg.GetPendingCount(1));
    // The answer frees a slot, leaving 9 pending, so 11 fits and 12 meets the limit again.
    EXPECT_EQ(0, Add(11));
    EXPECT_EQ(3, Add(12));
}

TEST_F(MsgFixture, DuplicateOfAnAwaitedMessageAndRegistration) {
    ASSERT_EQ(0, Add(7));
    Next();
    // Code 5 marks an id that is already awaited.
    EXPECT_EQ(5, Add(7));
    Recorder other;
    // Registering the same owner and handler again answers 1; another owner on a taken module, or
    // a null owner, answers 0.
    EXPECT_EQ(1, msg.Register(&rec, 1, &Recorder::Handler));
    EXPECT_EQ(0, msg.Register(&other, 1,
                              [](void*, _tamsu_framework::_ELongLinkStatus, int, const void*, int, int) { return 0; }));
    EXPECT_EQ(0, msg.Register(nullptr, 2, &Recorder::Handler));
    // Type 6 with status 3 ends the awaited message: handler status 9 with the caller's id 7.
    ASSERT_EQ(1, msg.DispatchMseeage(PROTOCL_MESSAGE_TMPRES, 1, 1, 3, nullptr, 0));
    EXPECT_EQ((std::vector<Call>{{9, 7, "", 0}}), rec.Take());
    EXPECT_EQ(1, msg.UnRegister(1));
    EXPECT_EQ(0, msg.UnRegister(1));
}

// Every round that sends no message takes a heart, and each heart uses up one id. Round 1's heart
// takes 1 and round 2's message gets 2, so round i uses id i. Round 0xFFFF gets 0xFFFF, and round
// 0x10000 passes over 0 and gets 1.
TEST_F(MsgFixture, RequestIdsRunToFFFFAndStartAgainAtOne) {
    // Hearts and messages share the counter; 0 never goes out.
    std::vector<int> ids;
    for (int i = 1; i <= 0xFFFF + 2; ++i) {
        if (i == 0xFFFF || i == 0xFFFF + 1 || i == 2) {
            ASSERT_EQ(0, Add(i));
            Bytes f = Next();
            ids.push_back(RequestId(f));
            msg.DispatchMseeage(PROTOCL_MESSAGE_RES, RequestId(f), 1, 0, nullptr, 0);
            Next();  // the acknowledgement
        } else {
            // With idle 1 and nothing queued, the layer sends a heart.
            ASSERT_EQ((Bytes{1, 0, 3}), Next(1));
            msg.DispatchMseeage(PROTOCL_HEART_RES, 0, 0, 0, nullptr, 0);
        }
    }
    EXPECT_EQ((std::vector<int>{2, 0xFFFF, 1}), ids);
    // Hearts and messages both leave the pending total once they are answered.
    EXPECT_EQ(0, msg.GetPendingTotal());
}

TEST_F(MsgFixture, EachReceivedTypeAnswersAndCallsAsItShould) {
    ASSERT_EQ(0, Add(21, "a"));
    ASSERT_EQ(0, Add(22, "b"));
    int r21 = RequestId(Next());
    int r22 = RequestId(Next());
    // Hearts: a response goes out (a heart carries no module or id).
    ASSERT_EQ(1, msg.DispatchMseeage(PROTOCL_HEART, 0x0203, 4, 0, nullptr, 0));
    EXPECT_EQ((Bytes{1, 0, 4}), Next());
    ASSERT_EQ((Bytes{1, 0, 3}), Next(1));
    // The heart counts as pending with the two awaited messages until its response arrives.
    EXPECT_EQ(3, msg.GetPendingTotal());
    ASSERT_EQ(1, msg.DispatchMseeage(PROTOCL_HEART_RES, 0, 0, 0, nullptr, 0));
    EXPECT_EQ(2, msg.GetPendingTotal());
    // 6 with status 0 changes nothing.
    ASSERT_EQ(1, msg.DispatchMseeage(PROTOCL_MESSAGE_TMPRES, r21, 1, 0, nullptr, 0));
    EXPECT_TRUE(rec.Take().empty());
    EXPECT_EQ(2, msg.GetPendingCount(1));
    // 7 with a failure status: handler 9 with the caller's id, ack status 0.
    ASSERT_EQ(1, msg.DispatchMseeage(PROTOCL_MESSAGE_RES, r21, 1, 2, "no", 2));
    EXPECT_EQ((std::vector<Call>{{9, 21, "no", 0}}), rec.Take());
    // The ack echoes the module and the request id, with status 0 because module 1 has a handler;
    // r21 is 1 here, so its high byte is 0.
    EXPECT_EQ((Bytes{5, 0, 8, 1, static_cast<uint8_t>(r21), 0, 0}), Next());
    // An answer for an unregistered module still gets its ack, status 1.
    ASSERT_EQ(1, msg.DispatchMseeage(PROTOCL_MESSAGE_RES, 99, 5, 0, "x", 1));
    EXPECT_EQ((Bytes{5, 0, 8, 5, 99, 0, 1}), Next());
    // Push: type 10 goes out, the handler sees isPush 1.
    ASSERT_EQ(1, msg.DispatchMseeage(PROTOCL_PUSH, 0x0105, 1, 0, "p", 1));
    EXPECT_EQ((std::vector<Call>{{0, 0x0105, "p", 1}}), rec.Take());
    // The type 10 answer echoes 0x0105 as 5, 1 with status 0; for module 7, which has no handler,
    // the status is 1.
    EXPECT_EQ((Bytes{5, 0, 10, 1, 5, 1, 0}), Next());
    ASSERT_EQ(1, msg.DispatchMseeage(PROTOCL_PUSH, 6, 7, 0, "p", 1));
    EXPECT_EQ((Bytes{5, 0, 10, 7, 6, 0, 1}), Next());
    // The push response goes out with the push's id and waits for its 12.
    ASSERT_EQ(0, msg.AddPushRes(1, 30, 0x0105, "r", 1, 0));
    ASSERT_EQ(0, msg.AddPushRes(1, 31, 0x0106, "s", 1, 0));
    EXPECT_EQ((Bytes{6, 0, 11, 1, 5, 1, 0, 'r'}), Next());
    EXPECT_EQ((Bytes{6, 0, 11, 1, 6, 1, 0, 's'}), Next());
    int before = msg.GetPendingCount(1);
    ASSERT_EQ(1, msg.DispatchMseeage(PROTOCL_PUSH_RES_RES, 0x0105, 1, 0, nullptr, 0));
    // Type 12 with status 0 gives handler status 0 and with status 4 gives 9; both take the push
    // response off the pending count.
    ASSERT_EQ(1, msg.DispatchMseeage(PROTOCL_PUSH_RES_RES, 0x0106, 1, 4, nullptr, 0));
    EXPECT_EQ((std::vector<Call>{{0, 30, "", 0}, {9, 31, "", 0}}), rec.Take());
    EXPECT_EQ(before - 2, msg.GetPendingCount(1));
    // 6 with status 3 removes the awaited message.
    ASSERT_EQ(1, msg.DispatchMseeage(PROTOCL_MESSAGE_TMPRES, r22, 1, 3, nullptr, 0));
    EXPECT_EQ((std::vector<Call>{{9, 22, "", 0}}), rec.Take());
    EXPECT_EQ(0, msg.GetPendingCount(1));
    EXPECT_EQ(0, msg.GetPendingTotal());
    // A type 5 from the server answers 0, and a login answer given to this layer answers 1.
    EXPECT_EQ(0, msg.DispatchMseeage(PROTOCL_MESSAGE, 1, 1, 0, nullptr, 0));
    EXPECT_EQ(1, msg.DispatchMseeage(PROTOCL_LOGIN_RES, 0, 0, 0, nullptr, 0));
}

TEST_F(MsgFixture, FailuresHoldOneCopyForReload) {
    ASSERT_EQ(0, Add(1, "a"));
    ASSERT_EQ(0, Add(2, "b"));
    Next();  // 1 awaited, 2 queued
    ASSERT_EQ(0, msg.AddPushRes(1, 3, 9, "r", 1, 0));
    Next();
    Next();  // 2 awaited, 3 pushed
    ASSERT_EQ(0, Add(4, "d"));
    // State 14 fails everything pending, each with handler status 6: queued 4 first, then the
    // awaited 1 and 2, then push response 3.
    EXPECT_EQ(1, msg.HandleMessage(static_cast<_ESOCKETSTATES>(14)));
    EXPECT_EQ((std::vector<Call>{{6, 4, "", 0}, {6, 1, "", 0}, {6, 2, "", 0}, {6, 3, "", 0}}), rec.Take());
    EXPECT_EQ(0, msg.GetPendingCount(1));
    EXPECT_EQ(0, msg.Reload(1, 3));  // push responses are not held
    // Message 2 can come back only once; it is sent again with whatever request id the layer gives
    // it, read back from the frame.
    EXPECT_EQ(1, msg.Reload(1, 2));
    EXPECT_EQ(0, msg.Reload(1, 2));
    EXPECT_EQ(1, msg.GetPendingCount(1));
    Bytes again = Next();
    ASSERT_EQ(7u, again.size());
    EXPECT_EQ((Bytes{5, 0, 5, 1, again[4], again[5], 'b'}), again);
    // State 10 also fails the reloaded message with status 6.
    EXPECT_EQ(1, msg.HandleMessage(static_cast<_ESOCKETSTATES>(10)));
    EXPECT_EQ((std::vector<Call>{{6, 2, "", 0}}), rec.Take());
    EXPECT_EQ(0, msg.Reload(1, 2));  // failed twice: not held again
    // Module 5 has nothing held; state 5 answers 0.
    EXPECT_EQ(0, msg.Reload(5, 2));
    EXPECT_EQ(0, msg.HandleMessage(static_cast<_ESOCKETSTATES>(5)));
    // A time-out with nothing pending answers 0 and leaves the link alone.
    EXPECT_EQ(0, msg.HandleMessage(static_cast<_ESOCKETSTATES>(14)));
    EXPECT_TRUE(rec.Take().empty());
}

TEST_F(MsgFixture, CancelStopAndRestart) {
    Recorder second;
    ASSERT_EQ(1, msg.Register(&second, 2, &Recorder::Handler));
    ASSERT_EQ(0, Add(1, "a"));
    ASSERT_EQ(0, Add(2, "b", 2));
    // Cancel drops the pending message without calling a handler; with 3 nothing matches and it
    // answers 0.
    EXPECT_EQ(1, msg.Cancel(1));
    EXPECT_EQ(0, msg.Cancel(3));
    EXPECT_TRUE(rec.Take().empty());
    EXPECT_EQ(0, msg.GetPendingCount(1));
    EXPECT_EQ(1, msg.GetPendingTotal());
    // Stopping calls every registered handler once with status 10 and id 0 and clears all pending;
    // restarting calls each handler with 11.
    EXPECT_EQ(1, msg.StopSever());
    EXPECT_EQ((std::vector<Call>{{10, 0, "", 0}}), rec.Take());
    EXPECT_EQ((std::vector<Call>{{10, 0, "", 0}}), second.Take());
    EXPECT_EQ(0, msg.GetPendingTotal());
    EXPECT_EQ(0, msg.GetPendingCount(2));
    EXPECT_EQ(1, msg.RestartSever());
    EXPECT_EQ((std::vector<Call>{{11, 0, "", 0}}), rec.Take());
    EXPECT_EQ((std::vector<Call>{{11, 0, "", 0}}), second.Take());
}

TEST(LongLinkLoginTest, LoginTextAndEncoding) {
    CLongLinkLogin login;
    CVBundle params;
    CVString out;
    // The text needs both cuid and app, and with both it carries four keys.
    EXPECT_EQ(0, login.GetLoginData(params, out, 1234567));
    params.SetString(CVString("cuid"), CVString("D"));
    EXPECT_EQ(0, login.GetLoginData(params, out, 1234567));
    params.SetDouble(CVString("app"), 1);
    ASSERT_EQ(1, login.GetLoginData(params, out, 1234567));
    CVBundle sent;
    ASSERT_EQ(1, sent.InitWithString(out));
    CVArray<CVString> keys;
    sent.GetKeys(keys);
    EXPECT_EQ(4, keys.GetSize());
    EXPECT_EQ("D", Narrow(*sent.GetString(CVString("cuid"))));
    EXPECT_EQ(1, sent.GetInt(CVString("app")));
    // skey is 234567 for 1234567. ckey takes three encoding rounds, each adding the next two
    // digits of skey to the fixed prefix or to the previous result: 23, then 45, then 67.
    EXPECT_EQ("234567", Narrow(*sent.GetString(CVString("skey"))));
    EXPECT_EQ(B64(B64(B64("plimvask23") + "45") + "67"), Narrow(*sent.GetString(CVString("ckey"))));

    CVString encoded, digits;
    ASSERT_EQ(1, login.GetLonginEncode(encoded, digits, 4321));
    EXPECT_EQ("4321", Narrow(digits));
    // With 4321 the third round has no digits left and encodes the second result alone.
    EXPECT_EQ(B64(B64(B64("plimvask43") + "21")), Narrow(encoded));
    // Empty input answers 0.
    EXPECT_EQ(0, login.Base64Encode(CVString(), out));
}

TEST(LongLinkLoginTest, ReadsAnswers) {
    CLongLinkLogin login;
    CVBundle out;
    const char good[] = "{\"en\":0,\"ht\":60,\"to\":30}";
    // The length leaves out the literal's closing zero.
    ASSERT_EQ(1, login.ParserLogin(good, static_cast<int>(sizeof(good) - 1), out));
    EXPECT_EQ(60, out.GetInt(CVString("ht")));
    // Exactly len bytes are read: the rest of a longer buffer is not.
    ASSERT_EQ(1, login.ParserLogin("{\"en\":1}garbage", 8, out));
    EXPECT_EQ(1, out.GetInt(CVString("en")));
    // ht from the first answer is gone, so each call replaces out's content.
    EXPECT_FALSE(out.ContainsKey(CVString("ht")));
    // Text that does not parse, a zero length and null data all answer 0.
    EXPECT_EQ(0, login.ParserLogin("not json", 8, out));
    EXPECT_EQ(0, login.ParserLogin(good, 0, out));
    EXPECT_EQ(0, login.ParserLogin(nullptr, 3, out));
}

TEST(LongLinkMsgTest, SweepAllocationFailures) {
    // Queuing and sending under failing allocations: a failure queues
    // nothing and counts nothing; a success sends the message whole.
    std::unique_ptr<CLongLinkMsg> msg;
    Recorder rec;
    int code = -1;
    Bytes sent;
    vitest::AllocFaultSweep sweep;
    sweep.name = "long-link queue";
    sweep.setup = [&] {
        msg = std::make_unique<CLongLinkMsg>();
        ASSERT_EQ(1, msg->Register(&rec, 1, &Recorder::Handler));
        sent.clear();
        code = -1;
    };
    sweep.run = [&] {
        // Code 4 is what Add answers when an allocation fails, as verify expects.
        code = msg->Add(1, 1, "abc", 3, 0);
        if (code != 0) return false;
        CVArray<SocketData> out;
        if (msg->GetWaitMsgs(out, 0) != 1) return false;
        sent = Of(out[0]);
        return true;
    };
    // Three outcomes: Add failed, the frame went out whole, or sending failed after queuing.
    sweep.verify = [&](bool) {
        if (code != 0) {
            EXPECT_EQ(4, code);
            EXPECT_EQ(0, msg->GetPendingCount(1));
            EXPECT_EQ(0, msg->GetPendingTotal());
        } else if (!sent.empty()) {
            EXPECT_EQ((Bytes{7, 0, 5, 1, 1, 0, 'a', 'b', 'c'}), sent);
        } else {
            // Sending failed: the message is still queued, whole.
            EXPECT_EQ(1, msg->GetPendingTotal());
        }
    };
    sweep.teardown = [&] { msg.reset(); };
    vitest::SweepAllocationFailures(sweep);
}

}  // namespace

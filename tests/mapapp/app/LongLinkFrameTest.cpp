// The frame writer and reader of the long link, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AllocFaultSweep.h"
#include "LongLinkTestSupport.h"
#include "longlink/LongLinkPack.h"
#include "longlink/LongLinkParser.h"

namespace {

using namespace _tamsu_app;
using namespace linktest;

// Each call replaces out's contents, so Of(out) shows only the latest frame. Every frame starts
// with a two-byte little-endian length that counts the type byte and all that follows it. Message
// types then carry the module, the request id's low byte and the request id's high byte. Worked:
// type 5 with id 0x0102, module 1 and three payload bytes gives length 1 + 3 + 3 = 7 and the bytes
// 5, 1, 2, 1 before the payload.
TEST(LongLinkPackTest, WritesEveryOutgoingTypeByteForByte) {
    CLongLinkPack pack;
    SocketData out;
    const char xyz[] = "xyz";
    // Hearts ignore id, module and status.
    ASSERT_EQ(1, pack.PackProtocl(out, PROTOCL_HEART, xyz, 3, 77, 9, LONGLINK_CODE_NO_HANDLER));
    EXPECT_EQ((Bytes{1, 0, 3}), Of(out));
    ASSERT_EQ(1, pack.PackProtocl(out, PROTOCL_HEART_RES, nullptr, 0, 1234, 0, LONGLINK_CODE_OK));
    EXPECT_EQ((Bytes{1, 0, 4}), Of(out));
    const unsigned short ab[] = {'a', 'b'};
    ASSERT_EQ(1, pack.PackProtocl(out, PROTOCL_LOGIN, ab, 2, 0, 0, LONGLINK_CODE_OK));
    // The login payload is read as len 16-bit units, written one byte per unit, then a zero byte,
    // so two units give a length field of 4.
    EXPECT_EQ((Bytes{4, 0, 1, 0x61, 0x62, 0}), Of(out));
    ASSERT_EQ(1, pack.PackProtocl(out, PROTOCL_MESSAGE, xyz, 3, 0x0102, 1, LONGLINK_CODE_OK));
    EXPECT_EQ((Bytes{7, 0, 5, 1, 2, 1, 0x78, 0x79, 0x7A}), Of(out));
    ASSERT_EQ(1, pack.PackProtocl(out, PROTOCL_MESSAGE_RES_ACK, nullptr, 0, 0x0304, 2, LONGLINK_CODE_NO_HANDLER));
    // Acknowledgement types add a status byte after the id; LONGLINK_CODE_NO_HANDLER is written as
    // 1 and LONGLINK_CODE_OK as 0.
    EXPECT_EQ((Bytes{5, 0, 8, 2, 4, 3, 1}), Of(out));
    ASSERT_EQ(1, pack.PackProtocl(out, PROTOCL_PUSH_TMPRES, nullptr, 0, 7, 3, LONGLINK_CODE_OK));
    EXPECT_EQ((Bytes{5, 0, 10, 3, 7, 0, 0}), Of(out));
    const char five[] = "abcde";
    ASSERT_EQ(1, pack.PackProtocl(out, PROTOCL_PUSH_RES, five, 5, 9, 1, LONGLINK_CODE_OK));
    // Type 11 keeps the status byte and puts the payload after it: 1 + 3 + 1 + 5 = 10 in the
    // length field.
    EXPECT_EQ((Bytes{10, 0, 11, 1, 9, 0, 0, 'a', 'b', 'c', 'd', 'e'}), Of(out));
}

// Types the server sends, and values outside the protocol, answer 0; out is preloaded so the check
// also shows that a refusal leaves it empty.
TEST(LongLinkPackTest, RefusesServerTypesAndEmptyPayloads) {
    CLongLinkPack pack;
    const char x[] = "x";
    for (_EProtoclType t : {PROTOCL_LOGIN_RES, PROTOCL_MESSAGE_TMPRES, PROTOCL_MESSAGE_RES, PROTOCL_PUSH,
                            PROTOCL_PUSH_RES_RES, static_cast<_EProtoclType>(0), static_cast<_EProtoclType>(13)}) {
        SocketData out;
        out.SetData(x, 1);
        EXPECT_EQ(0, pack.PackProtocl(out, t, x, 1, 1, 1, LONGLINK_CODE_OK)) << t;
        EXPECT_EQ(0, out.nLen) << t;
    }
    // Login and message need a payload: a zero length and null data both answer 0 and write
    // nothing.
    for (_EProtoclType t : {PROTOCL_LOGIN, PROTOCL_MESSAGE}) {
        SocketData out;
        EXPECT_EQ(0, pack.PackProtocl(out, t, x, 0, 1, 1, LONGLINK_CODE_OK)) << t;
        EXPECT_EQ(0, pack.PackProtocl(out, t, nullptr, 1, 1, 1, LONGLINK_CODE_OK)) << t;
        EXPECT_EQ(0, out.nLen) << t;
    }
}

// Records login answers; frames for the message layer go to a real layer
// with module 1 registered.
struct LoginSink : CLongLinkLoginReceiver {
    std::vector<std::string> answers;
    // Keeps the answer as raw bytes so the tests can compare it without parsing it.
    int ParserLogin(const void* data, int len) override {
        answers.emplace_back(static_cast<const char*>(data), len);
        return 1;
    }
};

// Login answers go to sink and all other frames to msg; SetUp registers rec for module 1, so type
// 7 and 9 frames for module 1 reach rec.
struct ParserFixture : ::testing::Test {
    LoginSink sink;
    CLongLinkMsg msg;
    CLongLinkParser parser;
    Recorder rec;
    void SetUp() override {
        ASSERT_EQ(1, parser.SetObject(&sink, &msg));
        ASSERT_EQ(1, msg.Register(&rec, 1, &Recorder::Handler));
    }
    // The final argument 1 lets the parser read; with 0 it takes nothing, as the login test shows.
    int Feed(const Bytes& b) { return parser.ParserProtocl(b.data(), static_cast<int>(b.size()), 1); }
    // The frames the layer queued in answer, in sending order.
    std::vector<Bytes> Replies() {
        // Drains the queue one frame per call with idle 0, so replies left from earlier steps do
        // not leak into later checks.
        std::vector<Bytes> out;
        CVArray<SocketData> got;
        while (msg.GetWaitMsgs(got, 0) == 1) out.push_back(Of(got[0]));
        return out;
    }
};

TEST_F(ParserFixture, ReassemblesFramesCutAnywhereAndSplitsJoinedOnes) {
    // A heart response split after its first byte: nothing until the rest.
    ASSERT_EQ(1, Feed({1}));
    // The lone byte is held, because a frame needs its two length bytes plus the count they give.
    EXPECT_EQ(1, parser.GetHeldLength());
    ASSERT_EQ(1, Feed({0, 3}));
    EXPECT_EQ(0, parser.GetHeldLength());
    // The server's heart, type 3, is answered by queuing a heart response, type 4.
    EXPECT_EQ((std::vector<Bytes>{{1, 0, 4}}), Replies());

    // A type-7 answer cut at every position gives exactly one dispatch.
    Bytes answer = Frame(7, Route(1, 5, 0), "ok");
    for (size_t cut = 1; cut < answer.size(); ++cut) {
        ASSERT_EQ(1, Feed(Bytes(answer.begin(), answer.begin() + cut))) << cut;
        EXPECT_TRUE(rec.Take().empty()) << cut;
        ASSERT_EQ(1, Feed(Bytes(answer.begin() + cut, answer.end()))) << cut;
        // Status 0 reaches the handler unchanged, with id 5 as carried in the frame.
        EXPECT_EQ((std::vector<Call>{{0, 5, "ok", 0}}), rec.Take()) << cut;
    }
    // Drops the acknowledgements queued for the eight answers so the next checks start empty.
    Replies();

    // Two frames in one piece, in order; a third one started.
    Bytes two = Frame(9, {1, 8, 0}, "p");
    // Status 2 in a type 7 reaches the handler as 9; the type 9 push has only module and id, no
    // status, and arrives with isPush 1. The trailing 3 starts a next frame and stays held.
    Bytes joined = Frame(7, Route(1, 6, 2), "a");
    joined.insert(joined.end(), two.begin(), two.end());
    joined.push_back(3);
    ASSERT_EQ(1, Feed(joined));
    EXPECT_EQ((std::vector<Call>{{9, 6, "a", 0}, {0, 8, "p", 1}}), rec.Take());
    EXPECT_EQ(1, parser.GetHeldLength());
}

// Each piece answers 0 and leaves nothing held, even when an earlier frame in it was read fine.
TEST_F(ParserFixture, MalformedFramesAnswerZeroAndEmptyTheBuffer) {
    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"type 7 shorter than its header", {4, 0, 7, 1, 1, 0}},
        {"type 0", {1, 0, 0}},
        {"type 5 from the server", Frame(5, {1, 1, 0}, "x")},
        {"type 13", {1, 0, 13}},
        {"type 255", {3, 0, 255, 0, 0}},
        {"type 1 from the server", Frame(1, {}, "x")},
        {"login answer without payload", {1, 0, 2}},
        {"length field 0", {0, 0}},
        // A good frame, then a bad one in the same piece: the call fails.
        {"bad second frame",
         [] {
             // A heart response that reads fine, followed by a type 13 frame and the start of
             // another.
             Bytes b = Frame(4, {});
             Bytes bad = {1, 0, 13, 1, 0};
             b.insert(b.end(), bad.begin(), bad.end());
             return b;
         }()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(0, Feed(c.bytes)) << c.name;
        EXPECT_EQ(0, parser.GetHeldLength()) << c.name;
    }
    // Nothing of the rejected bytes stays behind: the next frame reads whole.
    ASSERT_EQ(1, Feed(Frame(2, {}, "{}")));
    EXPECT_EQ((std::vector<std::string>{"{}"}), sink.answers);
}

// Length 0xFFFF gives a frame of 0x10001 bytes and 0xFFFE one of 0x10000; kept in 16 bits these
// would become 1 and 0.
TEST_F(ParserFixture, LargestLengthFieldsWaitForTheirBytes) {
    // 0xFFFF + 2 bytes make the frame: the size must not wrap to 1 or 0.
    for (uint8_t low : {0xFE, 0xFF}) {
        // Seven bytes: the two length bytes, type 7 and its four header bytes; the payload
        // follows.
        Bytes head = {low, 0xFF, 7, 1, 1, 0, 0};
        ASSERT_EQ(1, Feed(head));
        EXPECT_EQ(7, parser.GetHeldLength());
        // For low 0xFF: 0xFFFF + 2 - 7 = 65530 payload bytes, all handed to the handler in one
        // call.
        Bytes rest(static_cast<size_t>(low) + 0xFF00 + 2 - 7, 'z');
        ASSERT_EQ(1, Feed(rest));
        EXPECT_EQ(0, parser.GetHeldLength());
        std::vector<Call> calls = rec.Take();
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ(static_cast<size_t>(low) + 0xFF00 + 2 - 7, calls[0].data.size());
        Replies();
    }
}

TEST_F(ParserFixture, LoginAnswersGoToTheEngineAndIgnoredInput) {
    // The answer is passed on without any check of its content.
    ASSERT_EQ(1, Feed(Frame(2, {}, "not json")));
    EXPECT_EQ((std::vector<std::string>{"not json"}), sink.answers);
    const uint8_t b = 1;
    // With the third argument 0 the parser takes nothing; null data and a zero length are ignored
    // too, and all three answer 1.
    EXPECT_EQ(1, parser.ParserProtocl(&b, 1, 0));
    EXPECT_EQ(1, parser.ParserProtocl(nullptr, 1, 1));
    EXPECT_EQ(1, parser.ParserProtocl(&b, 0, 1));
    EXPECT_EQ(0, parser.GetHeldLength());
    // Both the login receiver and the message layer must be given.
    EXPECT_EQ(0, parser.SetObject(nullptr, &msg));
    EXPECT_EQ(0, parser.SetObject(&sink, nullptr));
}

// A colon must part a non-empty host from a non-empty rest; the port comes from the digits after
// the first colon, kept in 16 bits, so 70000 gives 4464 and "x" gives 0.
TEST(LongLinkParserTest, ReadsEndpointText) {
    struct Case {
        const char* text;
        int result;
        const char* host;
        unsigned short port;
    } cases[] = {
        {"", 0, "", 0},
        {"h", 0, "", 0},
        {":80", 0, "", 0},
        {"h:", 0, "", 0},
        {"h:8080", 1, "h", 8080},
        {"a.b:1:2", 1, "a.b", 1},
        {"h:70000", 1, "h", 70000 - 65536},
        {"h:x", 1, "h", 0},
    };
    for (const Case& c : cases) {
        CVString host;
        unsigned short port = 0;
        EXPECT_EQ(c.result, CLongLinkParser::ParserHost(CVString(c.text), host, port)) << c.text;
        // Host and port are compared only on success.
        if (c.result == 1) {
            EXPECT_TRUE(host == CVString(c.host)) << c.text;
            EXPECT_EQ(c.port, port) << c.text;
        }
    }
}

// The stream is a login answer and then a heart response, fed as four bytes and then the rest, so
// a partial frame is held when the second piece arrives.
TEST(LongLinkParserTest, SweepAllocationFailures) {
    // Growing the buffer may fail at any piece: the read answers 0 with the
    // buffer emptied, or 1 with every frame dispatched.
    std::unique_ptr<CLongLinkMsg> msg;
    std::unique_ptr<CLongLinkParser> parser;
    LoginSink sink;
    Bytes stream = Frame(2, {}, "{\"en\":0}");
    Bytes more = Frame(4, {});
    stream.insert(stream.end(), more.begin(), more.end());
    int result = 0;
    vitest::AllocFaultSweep sweep;
    sweep.name = "long-link frames";
    // A fresh layer and parser for each round, so no held bytes or queued replies carry over
    // between fault points.
    sweep.setup = [&] {
        sink.answers.clear();
        msg = std::make_unique<CLongLinkMsg>();
        parser = std::make_unique<CLongLinkParser>();
        parser->SetObject(&sink, msg.get());
    };
    sweep.run = [&] {
        result = parser->ParserProtocl(stream.data(), 4, 1);
        if (result == 1) result = parser->ParserProtocl(stream.data() + 4, static_cast<int>(stream.size()) - 4, 1);
        return result == 1;
    };
    // Either outcome may happen; an answer of 0 must leave nothing held, and an answer of 1 must
    // have delivered the one login answer.
    sweep.verify = [&](bool) {
        if (result == 0) {
            EXPECT_EQ(0, parser->GetHeldLength());
        } else {
            EXPECT_EQ(1u, sink.answers.size());
        }
    };
    sweep.teardown = [&] {
        parser.reset();
        msg.reset();
    };
    vitest::SweepAllocationFailures(sweep);
}

}  // namespace

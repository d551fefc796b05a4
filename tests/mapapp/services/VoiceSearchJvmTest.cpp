// Voice search made through its factory, with the Java recorder and speech
// front end stand-ins (chunks handed in through AudioRecorder.feed, detector
// states scripted in MFE) and a loopback voice-search server. Message 8021
// is read through Java; code 9 is delivered back to the natives, as the
// application's message loop would.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "JvmEnvironment.h"
#include "LoopbackAddresses.h"
#include "LoopbackServer.h"
#include "PostedMessages.h"
#include "SearchTestSupport.h"
#include "ServiceFormSupport.h"
#include "com/http/VServerAddress.h"
#include "com/util/MD5.h"
#include "core/VComServer.h"
#include "services/voicesearch/VVoiceSearchInterface.h"
#include "services/voicesearch/VoiceSearchEngine.h"

using namespace _tamsu_framework;

namespace {

const char kRecorder[] = "com/tamsu/vi/AudioRecorder";
const char kMfe[] = "com/tamsu/vi/MFE";

// Promotes the local class reference to a global one so it outlives the current local frame; every
// caller must pair it with DeleteGlobalRef.
jclass Class(const char* name) {
    JNIEnv* env = vitest::env();
    jclass local = env->FindClass(name);
    jclass global = static_cast<jclass>(env->NewGlobalRef(local));
    env->DeleteLocalRef(local);
    return global;
}

void SetStaticInt(const char* cls, const char* field, int v) {
    JNIEnv* env = vitest::env();
    jclass c = Class(cls);
    env->SetStaticIntField(c, env->GetStaticFieldID(c, field, "I"), v);
    env->DeleteGlobalRef(c);
}

// Hands the detector states to MFE.scriptDetect in order; an empty list passes a null array, which
// SetUp and TearDown use so no test inherits another's script.
void ScriptDetect(const std::vector<int>& states) {
    JNIEnv* env = vitest::env();
    jclass c = Class(kMfe);
    jintArray a = nullptr;
    // NewIntArray is skipped for an empty list, so the Java side receives null rather than a
    // zero-length array.
    if (!states.empty()) {
        a = env->NewIntArray(static_cast<jsize>(states.size()));
        env->SetIntArrayRegion(a, 0, static_cast<jsize>(states.size()), states.data());
    }
    env->CallStaticVoidMethod(c, env->GetStaticMethodID(c, "scriptDetect", "([I)V"), a);
    if (a != nullptr) env->DeleteLocalRef(a);
    env->DeleteGlobalRef(c);
}

// The recorder object the native side made last.
jobject LastRecorder(JNIEnv* env, jclass c) {
    return env->GetStaticObjectField(c, env->GetStaticFieldID(c, "last", "Lcom/tamsu/vi/AudioRecorder;"));
}

// Hands one chunk of silence-shaped samples to the recorder, or a failure.
void Feed(int bytes = 1600, bool fail = false) {
    // The ASSERT macros here only return from this helper, not from the calling test, so a missing
    // recorder or a Java exception marks the test failed while the test body keeps running.
    JNIEnv* env = vitest::env();
    jclass c = Class(kRecorder);
    jobject last = LastRecorder(env, c);
    ASSERT_NE(nullptr, last);
    if (fail) {
        env->CallVoidMethod(last, env->GetMethodID(c, "fail", "(I)V"), 1);
    } else {
        // NewByteArray fills the array with zeros, so every fed chunk carries the same bytes and
        // only its length varies.
        jbyteArray a = env->NewByteArray(bytes);
        env->CallVoidMethod(last, env->GetMethodID(c, "feed", "([BI)V"), a, bytes);
        env->DeleteLocalRef(a);
    }
    ASSERT_FALSE(vitest::checkAndClearException(env));
    env->DeleteLocalRef(last);
    env->DeleteGlobalRef(c);
}

// Reads the seven ints the last recorder was constructed with; every slot stays -1 when no
// recorder exists yet, so a check against a real value fails rather than crashing.
std::vector<int> RecorderArgs() {
    JNIEnv* env = vitest::env();
    jclass c = Class(kRecorder);
    jobject last = LastRecorder(env, c);
    std::vector<int> out(7, -1);
    if (last != nullptr) {
        jintArray args = static_cast<jintArray>(env->GetObjectField(last, env->GetFieldID(c, "args", "[I")));
        env->GetIntArrayRegion(args, 0, 7, out.data());
        env->DeleteLocalRef(args);
        env->DeleteLocalRef(last);
    }
    env->DeleteGlobalRef(c);
    return out;
}

// Returns the recorder's call log, newline-separated as FailuresEndTheSearch expects, e.g.
// "start\nstop\nrelease".
std::string RecorderCalls() {
    JNIEnv* env = vitest::env();
    jclass c = Class(kRecorder);
    jobject last = LastRecorder(env, c);
    jstring s = static_cast<jstring>(env->CallObjectMethod(last, env->GetMethodID(c, "calls", "()Ljava/lang/String;")));
    std::string out = vitest::stringOf(env, s);
    env->DeleteLocalRef(s);
    env->DeleteLocalRef(last);
    env->DeleteGlobalRef(c);
    return out;
}

// The buffer is zero-filled and one byte longer than the 32 hex digits, so the returned string
// ends at the last digit MD5Check writes.
std::string Md5Hex(const std::string& text) {
    char hex[33] = {0};
    _tamsu_vi::MD5 md5;
    md5.MD5Check(reinterpret_cast<unsigned char*>(hex),
                 reinterpret_cast<unsigned char*>(const_cast<char*>(text.data())),
                 static_cast<unsigned int>(text.size()));
    return hex;
}

class VoiceSearchJvmTest : public ::testing::Test {
protected:
    // Order matters: the factory must be registered under the CLSID and the loopback server
    // installed before ComCreateInstance, and posted messages are cleared last so messages from
    // setup do not reach Codes.
    void SetUp() override {
        ASSERT_TRUE(messages.Started());
        ASSERT_TRUE(searchtest::RegisterSearchComponents());
        CVComServer::ComRegist(CVString(kVoiceSearchClsid), IVVoiceSearchFactory::CreateInstance);
        SetStaticInt(kRecorder, "minBufferSize", 640);
        SetStaticInt(kRecorder, "startResult", 0);
        SetStaticInt(kMfe, "result", 0);
        SetStaticInt(kMfe, "callbackDataReport", -1);
        ScriptDetect({});
        // The handler counts concurrent requests into maxInFlight, and the 20 ms sleep keeps each
        // request open long enough for an overlapping send to be counted; only a request whose idx
        // starts with '-' gets finalAnswer, every other one gets "{}".
        ASSERT_TRUE(server.Start([this](const vitest::HttpRequestRecord& r) {
            int now = ++inFlight;
            if (now > maxInFlight) maxInFlight = now;
            servicetest::Fields parts = servicetest::MultipartFields(r.body);
            std::string idx = servicetest::Value(parts, "idx");
            vitest::HttpReply reply = vitest::HttpReply::Text(200, "{}");
            {
                // finalAnswer is read on the server thread while FailuresEndTheSearch replaces it
                // on the test thread, so both sides take the mutex.
                std::lock_guard<std::mutex> lock(mutex);
                if (!idx.empty() && idx[0] == '-') reply = vitest::HttpReply::Text(200, finalAnswer);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            --inFlight;
            return reply;
        }));
        ASSERT_TRUE(vitest::UseLoopbackServer(server));
        void* out = nullptr;
        ASSERT_EQ(V_S_OK, CVComServer::ComCreateInstance(CVString(kVoiceSearchClsid), CVString(kVoiceSearchIid), &out));
        vs = static_cast<IVVoiceSearchInterface*>(out);
        engine()->SetPacketIntervalMs(40);
        vitest::PostedMessages::Clear();
    }
    // Stop comes before Release, and Release must return 0, meaning the test held the last
    // reference; ResetAll undoes both the loopback redirection and SetAll.
    void TearDown() override {
        if (vs != nullptr) {
            vs->Stop();
            EXPECT_EQ(0, vs->Release());
        }
        ScriptDetect({});
        server.Stop();
        _tamsu_vi::CVServerAddress::ResetAll();
    }
    // The static_cast assumes the factory created a CVoiceSearchEngine, which lets tests change
    // the packet interval.
    CVoiceSearchEngine* engine() { return static_cast<CVoiceSearchEngine*>(vs); }
    // Defaults to parameters SetVoiceParam accepts; only the time limit and identity vary per
    // test.
    CVBundle Params(int overTime = 10000, const char* identity = "ident") {
        CVBundle p;
        p.SetInt(CVString("AudioRate"), 8000);
        p.SetInt(CVString("AudioChannel"), 1);
        p.SetInt(CVString("AudioFormat"), 1);
        p.SetInt(CVString("AudioBits"), 16);
        p.SetInt(CVString("OverTime"), overTime);
        p.SetString(CVString("Identity"), CVString(identity));
        p.SetString(CVString("channel"), CVString("chan"));
        p.SetString(CVString("Product"), CVString("prod"));
        return p;
    }
    // The codes of 8021 until none comes for quietMs; code 9 is delivered
    // back to the natives, which sends the next packet.
    std::vector<int> Codes(long quietMs = 250) {
        // Each round waits up to quietMs in 5 ms steps for a message, so the default of 250 allows
        // about 50 checks; a code-9 message is pumped to the natives, and every other message,
        // whether 8021 or not, is only taken off the queue.
        std::vector<int> codes;
        for (;;) {
            std::vector<int> head;
            for (long waited = 0; waited < quietMs && (head = vitest::PostedMessages::Peek()).empty(); waited += 5) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            if (head.empty()) return codes;
            if (head[0] == 8021) codes.push_back(head[1]);
            if (head[0] == 8021 && head[1] == 9) {
                vitest::PostedMessages::PumpOne(100);
            } else {
                vitest::PostedMessages::Poll(100);
            }
        }
    }
    // The idx field of every request the server got, in arrival order.
    std::vector<std::string> Indices() {
        std::vector<std::string> out;
        for (const auto& r : server.Requests()) {
            out.push_back(servicetest::Value(servicetest::MultipartFields(r.body), "idx"));
        }
        return out;
    }

    vitest::PostedMessages messages;
    vitest::LoopbackHttpServer server;
    std::mutex mutex;
    // The default final answer holds two texts, which SpeechGoesInNumberedPacketsAndEndsInTexts
    // reads back through GetVoiceSearchResult.
    std::string finalAnswer = u8R"({"content":{"item":["北京","背景"]}})";
    std::atomic<int> inFlight{0};
    std::atomic<int> maxInFlight{0};
    IVVoiceSearchInterface* vs = nullptr;
};

TEST_F(VoiceSearchJvmTest, ParametersAreCheckedInOrder) {
    // A 16000 rate is refused, and so is an empty identity, yet the 1234 time limit from that
    // refused bundle is still stored, as GetVoiceParam then shows.
    CVBundle rate = Params();
    rate.SetInt(CVString("AudioRate"), 16000);
    EXPECT_EQ(0, vs->SetVoiceParam(rate));
    CVBundle noIdentity = Params(1234, "");
    EXPECT_EQ(0, vs->SetVoiceParam(noIdentity));
    CVBundle out;
    vs->GetVoiceParam(out);
    EXPECT_EQ(1234, out.GetInt(CVString("OverTime")));
    // With no accepted parameters, Start refuses.
    EXPECT_EQ(0, vs->Start());

    CVBundle good = Params(5000);
    EXPECT_EQ(1, vs->SetVoiceParam(good));
    // The stale key shows that GetVoiceParam empties the output bundle before filling it.
    out.SetInt(CVString("stale"), 1);
    EXPECT_EQ(1, vs->GetVoiceParam(out));
    EXPECT_FALSE(out.ContainsKey(CVString("stale")));
    EXPECT_EQ("ident", searchtest::Narrow(out.GetString(CVString("Identity"))));
    EXPECT_EQ("prod", searchtest::Narrow(out.GetString(CVString("Product"))));
    EXPECT_EQ(5000, out.GetInt(CVString("OverTime")));
    EXPECT_EQ(8000, out.GetInt(CVString("AudioRate")));
    EXPECT_EQ(1, out.GetInt(CVString("AudioChannel")));
    EXPECT_EQ(1, out.GetInt(CVString("AudioFormat")));
    EXPECT_EQ(16, out.GetInt(CVString("AudioBits")));
}

TEST_F(VoiceSearchJvmTest, StartMakesTheRecorder) {
    CVBundle p = Params();
    ASSERT_EQ(1, vs->SetVoiceParam(p));
    // Each round runs a full Start and Stop; a second Start while recording is refused. The
    // expected buffer size is 2624 when the minimum is 640, and the minimum itself when it is
    // 4096.
    for (int minimum : {640, 4096}) {
        SetStaticInt(kRecorder, "minBufferSize", minimum);
        ASSERT_EQ(1, vs->Start()) << minimum;
        EXPECT_EQ(0, vs->Start()) << minimum;
        std::vector<int> args = RecorderArgs();
        EXPECT_EQ(minimum == 640 ? 2624 : 4096, args[4]);
        EXPECT_EQ(1600, args[5]);
        EXPECT_EQ(1, args[6]);
        // No chunk is fed, so only code 4 is posted within 150 ms.
        EXPECT_EQ((std::vector<int>{4}), Codes(150));
        EXPECT_EQ(1, vs->Stop());
    }
}

TEST_F(VoiceSearchJvmTest, SpeechGoesInNumberedPacketsAndEndsInTexts) {
    CVBundle p = Params();
    ASSERT_EQ(1, vs->SetVoiceParam(p));
    ASSERT_EQ(1, vs->SetCurCityID(131));
    // Five states for five chunks. The 50 ms gap between feeds is longer than the 40 ms packet
    // interval set in SetUp.
    ScriptDetect({1, 1, 1, 1, 2});
    ASSERT_EQ(1, vs->Start());
    for (int i = 0; i < 5; ++i) {
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Feed();
    }
    // Code 9 follows each answer without texts, whenever it comes in.
    std::vector<int> codes = Codes();
    EXPECT_EQ(3, std::count(codes.begin(), codes.end(), 9));
    codes.erase(std::remove(codes.begin(), codes.end(), 9), codes.end());
    EXPECT_EQ((std::vector<int>{4, 5, 6, 3}), codes) << "packets then the final answer";
    // Packets are numbered from 1, and the final one carries its number negated; maxInFlight of 1
    // shows each packet waits until the previous one has been answered and code 9 delivered.
    EXPECT_EQ((std::vector<std::string>{"1", "2", "3", "-4"}), Indices());
    EXPECT_EQ(1, maxInFlight.load());

    servicetest::Fields first = servicetest::MultipartFields(server.Requests()[0].body);
    EXPECT_EQ((std::vector<std::string>{"channel", "content", "encode", "global_key", "identity", "idx", "product",
                                        "prop", "return_type", "tk"}),
              servicetest::SortedNames(first));
    EXPECT_EQ("content", first.back().first) << "the audio goes after the fields";
    EXPECT_EQ("ident", servicetest::Value(first, "identity"));
    EXPECT_EQ("prod", servicetest::Value(first, "product"));
    EXPECT_EQ("utf-8", servicetest::Value(first, "encode"));
    EXPECT_EQ("json", servicetest::Value(first, "return_type"));
    EXPECT_EQ("chan", servicetest::Value(first, "channel"));
    EXPECT_EQ("131", servicetest::Value(first, "prop"));
    std::string key = servicetest::Value(first, "global_key");
    // tk must equal the MD5 hex digits of global_key, identity and channel joined, from position
    // 17 on, leaving 15 of the 32 digits.
    EXPECT_EQ(Md5Hex(key + "identchan").substr(17), servicetest::Value(first, "tk"));
    EXPECT_EQ(3024u, servicetest::Value(first, "content").size());
    EXPECT_EQ(0u, server.Requests()[0].target.find("/echo.fcgi?&"));

    _tamsu_vi::CVArray<CVString> texts;
    ASSERT_EQ(1, vs->GetVoiceSearchResult(texts));
    ASSERT_EQ(2, texts.GetSize());
    EXPECT_EQ(CVString(reinterpret_cast<const unsigned short*>(u"北京")).Compare(texts[0]), 0);
    EXPECT_EQ(CVString(reinterpret_cast<const unsigned short*>(u"背景")).Compare(texts[1]), 0);

    // Stop also resets the city set with SetCurCityID back to 0.
    vs->Stop();
    EXPECT_EQ(0, vs->GetCurCityID());
}

TEST_F(VoiceSearchJvmTest, EndOfSpeechAtOnceSendsOnePacket) {
    CVBundle p = Params();
    ASSERT_EQ(1, vs->SetVoiceParam(p));
    // A single end state sends one final packet numbered -1, and code 5 is never posted.
    ScriptDetect({2});
    ASSERT_EQ(1, vs->Start());
    Feed();
    EXPECT_EQ((std::vector<int>{4, 6, 3}), Codes());
    EXPECT_EQ((std::vector<std::string>{"-1"}), Indices());
}

TEST_F(VoiceSearchJvmTest, SilenceUntilTheTimeLimitSendsNothing) {
    // A 100 ms time limit; the second chunk arrives after 150 ms of silence, which posts code 2
    // with no request sent.
    CVBundle p = Params(100);
    ASSERT_EQ(1, vs->SetVoiceParam(p));
    ScriptDetect({0});
    ASSERT_EQ(1, vs->Start());
    Feed();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    Feed();
    EXPECT_EQ((std::vector<int>{4, 2}), Codes());
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(VoiceSearchJvmTest, FailuresEndTheSearch) {
    CVBundle p = Params();
    ASSERT_EQ(1, vs->SetVoiceParam(p));
    // The front end fails: the recorder is stopped and released from inside
    // its own callback.
    ScriptDetect({3});
    // Each case below starts again on the same object without Stop, so each failure must leave the
    // engine able to restart.
    ASSERT_EQ(1, vs->Start());
    Feed();
    EXPECT_EQ((std::vector<int>{4, 0}), Codes(200));
    EXPECT_EQ("start\nstop\nrelease", RecorderCalls());
    // The recorder delivers nothing.
    ScriptDetect({0});
    ASSERT_EQ(1, vs->Start());
    Feed(0, true);
    // A recorder failure posts code 10 instead of any packet code.
    EXPECT_EQ((std::vector<int>{4, 10}), Codes(200));
    // The server refuses the query.
    {
        std::lock_guard<std::mutex> lock(mutex);
        // An err_no answer ends the search with code 1 after the packet code 6.
        finalAnswer = R"({"result":{"err_no":5}})";
    }
    ScriptDetect({2});
    ASSERT_EQ(1, vs->Start());
    Feed();
    EXPECT_EQ((std::vector<int>{4, 6, 1}), Codes());
    // Nobody listens.
    vitest::RefusingPort refusing;
    // Every server address is pointed at a port that refuses connections; the longer 600 ms quiet
    // time allows for the failed connection, and TearDown's ResetAll restores the addresses.
    ASSERT_EQ(1, _tamsu_vi::CVServerAddress::SetAll(
                     CVString(("http://127.0.0.1:" + std::to_string(refusing.port())).c_str())));
    ASSERT_EQ(1, vs->Start());
    Feed();
    EXPECT_EQ((std::vector<int>{4, 6, 1}), Codes(600));
    _tamsu_vi::CVArray<CVString> texts;
    EXPECT_EQ(0, vs->GetVoiceSearchResult(texts));
}

TEST_F(VoiceSearchJvmTest, AnUtteranceLargerThanThePacketCacheEndsIt) {
    CVBundle p = Params();
    ASSERT_EQ(1, vs->SetVoiceParam(p));
    // A zero interval lets packets be built as fast as chunks arrive.
    engine()->SetPacketIntervalMs(0);
    ScriptDetect({1});
    ASSERT_EQ(1, vs->Start());
    // 3024-byte packets: the 31st does not fit the 92160-byte cache. Code 9
    // is not delivered meanwhile, so most packets queue behind the first
    // few.
    for (int i = 0; i < 34; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        Feed();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    size_t sent = server.Requests().size();
    // After a 100 ms wait, fewer than 30 requests show the queue was not drained while code 9 was
    // held back.
    EXPECT_LT(sent, 30u);
    std::vector<int> codes = Codes();
    codes.erase(std::remove(codes.begin(), codes.end(), 9), codes.end());
    EXPECT_EQ((std::vector<int>{4, 5, 1}), codes);
    EXPECT_EQ(sent, server.Requests().size()) << "nothing queued is sent after the overflow";
}

}  // namespace

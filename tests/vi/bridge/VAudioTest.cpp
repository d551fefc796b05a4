// Audio recorder, speech front end and audio file player against their Java
// stand-ins.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "BridgeTestSupport.h"
#include "JvmEnvironment.h"
#include "vos/VAudioFilePlayer.h"
#include "vos/VAudioRecorder.h"
#include "vos/VMFE.h"

using namespace _tamsu_vi;

namespace {

// Java class names in JNI slash form, used both to cache the classes and to read their statics.
const char kRecorder[] = "com/tamsu/vi/AudioRecorder";
const char kMfe[] = "com/tamsu/vi/MFE";
const char kPlayer[] = "com/tamsu/vi/AudioFilePlayer";

// The object a stand-in class made last (its static field "last").
jobject Last(const char* cls, const char* signature) {
    // Returns a local reference that each test deletes itself when done.
    JNIEnv* env = vitest::env();
    jfieldID f = env->GetStaticFieldID(bridgetest::Class(cls), "last", signature);
    return env->GetStaticObjectField(bridgetest::Class(cls), f);
}

std::string Calls(jobject o) {
    JNIEnv* env = vitest::env();
    jclass cls = env->GetObjectClass(o);
    jstring s = static_cast<jstring>(env->CallObjectMethod(o, env->GetMethodID(cls, "calls", "()Ljava/lang/String;")));
    std::string out = vitest::stringOf(env, s);
    env->DeleteLocalRef(s);
    env->DeleteLocalRef(cls);
    return out;
}

// ---- recorder

struct Captured {
    // Each delivery is copied because the recorder's buffer is not kept after the callback
    // returns; errors counts deliveries with a null data pointer.
    std::vector<std::vector<unsigned char>> blocks;
    int errors = 0;
    static void Callback(const unsigned char* data, int length, void* user) {
        Captured* c = static_cast<Captured*>(user);
        // A Java failure reaches the callback as null data with length 0, so a null pointer with
        // any other length fails the test.
        if (data == nullptr) {
            EXPECT_EQ(0, length);
            ++c->errors;
        } else {
            c->blocks.emplace_back(data, data + length);
        }
    }
};

// The array always holds every byte given, while length is passed separately so a test can claim
// fewer or more bytes than were sent.
void Feed(jobject javaRecorder, const std::vector<signed char>& bytes, int length) {
    JNIEnv* env = vitest::env();
    jbyteArray a = env->NewByteArray(static_cast<jsize>(bytes.size()));
    env->SetByteArrayRegion(a, 0, static_cast<jsize>(bytes.size()), bytes.data());
    jclass cls = bridgetest::Class(kRecorder);
    env->CallVoidMethod(javaRecorder, env->GetMethodID(cls, "feed", "([BI)V"), a, length);
    env->DeleteLocalRef(a);
}

void Fail(jobject javaRecorder, int error) {
    JNIEnv* env = vitest::env();
    jclass cls = bridgetest::Class(kRecorder);
    env->CallVoidMethod(javaRecorder, env->GetMethodID(cls, "fail", "(I)V"), error);
}

class RecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bridgetest::EnsureBridge());
        bridgetest::SetStaticInt(kRecorder, "minBufferSize", 640);
        bridgetest::SetStaticInt(kRecorder, "startResult", 0);
    }
    // Any Java exception left pending by a bridge call fails the test.
    void TearDown() override { EXPECT_FALSE(vitest::checkAndClearException(vitest::env())); }
    // Its four values are the first four of the seven integers the Java object receives.
    const _AudioFormat format = {1, 16000, 16, 2};
    const ECallBackWay way = static_cast<ECallBackWay>(3);
};

TEST_F(RecorderTest, InitChecksItsArguments) {
    CVAudioRecorder r;
    Captured c;
    struct Case {
        int buffer, read;
        VAudioDataCallback cb;
        int expected;
    } cases[] = {
        {1000, 2000, Captured::Callback, 1},  // read size beyond the buffer
        {500, 100, Captured::Callback, 1},    // below Java's minimum of 640
        {0, 0, Captured::Callback, 1},       {1000, 0, Captured::Callback, 1}, {1000, 500, nullptr, 1},
    };
    for (const Case& k : cases) {
        // Each bad combination answers 1: read size above the buffer, buffer under the 640
        // minimum, zero sizes or no callback.
        EXPECT_EQ(k.expected, r.Init(format, k.buffer, k.read, k.cb, &c, way)) << k.buffer << "/" << k.read;
    }
    // A negative minimum from Java makes Init answer 1 even for sizes that pass with 640.
    bridgetest::SetStaticInt(kRecorder, "minBufferSize", -2);
    EXPECT_EQ(1, r.Init(format, 1000, 500, Captured::Callback, &c, way)) << "Java has no size";
    bridgetest::SetStaticInt(kRecorder, "minBufferSize", 640);
    EXPECT_EQ(640, CVAudioRecorder::GetMinBufferSize(format));

    ASSERT_EQ(0, r.Init(format, 1000, 500, Captured::Callback, &c, way));
    // A second Init on an already initialised recorder answers 2.
    EXPECT_EQ(2, r.Init(format, 1000, 500, Captured::Callback, &c, way));

    // The Java object got the seven values in order and a handle to find us.
    JNIEnv* env = vitest::env();
    jobject java = Last(kRecorder, "Lcom/tamsu/vi/AudioRecorder;");
    jintArray args =
        static_cast<jintArray>(env->GetObjectField(java, env->GetFieldID(bridgetest::Class(kRecorder), "args", "[I")));
    jint values[7];
    env->GetIntArrayRegion(args, 0, 7, values);
    // Order traced: format 1, 16000, 16, 2, then buffer 1000, read 500 and way 3.
    EXPECT_EQ((std::vector<int>{1, 16000, 16, 2, 1000, 500, 3}), std::vector<int>(values, values + 7));
    // A non-zero mJniData is what lets Java's feed and fail calls find this native recorder.
    EXPECT_NE(0, env->GetIntField(java, env->GetFieldID(bridgetest::Class(kRecorder), "mJniData", "I")));
    env->DeleteLocalRef(args);
    env->DeleteLocalRef(java);
}

TEST_F(RecorderTest, DataReachesTheCallbackOnlyWhileStarted) {
    CVAudioRecorder r;
    Captured c;
    ASSERT_EQ(0, r.Init(format, 1000, 500, Captured::Callback, &c, way));
    jobject java = Last(kRecorder, "Lcom/tamsu/vi/AudioRecorder;");

    Feed(java, {1, 2, 3}, 3);
    EXPECT_TRUE(c.blocks.empty()) << "not started";

    bridgetest::SetStaticInt(kRecorder, "startResult", 1);
    // When Java refuses to start, Start passes its 1 back and the recorder does not count as
    // started, so fed data is still dropped.
    EXPECT_EQ(1, r.Start()) << "Java refused";
    EXPECT_EQ(0, r.IsStarted());
    Feed(java, {1, 2, 3}, 3);
    EXPECT_TRUE(c.blocks.empty());

    bridgetest::SetStaticInt(kRecorder, "startResult", 0);
    EXPECT_EQ(0, r.Start());
    Feed(java, {1, 2, 3, 4}, 3);
    Feed(java, {9, 8}, 50);  // Java claims more than it sent
    Feed(java, {7}, 0);
    // Traced: 4 bytes with length 3 give 3 bytes, 2 bytes with length 50 give the 2 actually sent,
    // and length 0 gives no delivery at all.
    ASSERT_EQ(2u, c.blocks.size());
    EXPECT_EQ((std::vector<unsigned char>{1, 2, 3}), c.blocks[0]);
    EXPECT_EQ((std::vector<unsigned char>{9, 8}), c.blocks[1]);
    Fail(java, 5);
    EXPECT_EQ(1, c.errors);

    // After Stop both data and failures are dropped, so the counts stay at two blocks and one
    // error.
    EXPECT_EQ(0, r.Stop());
    Feed(java, {1}, 1);
    Fail(java, 5);
    EXPECT_EQ(2u, c.blocks.size());
    EXPECT_EQ(1, c.errors);

    r.Release();
    // The refused Start still reached Java, hence two starts in the log.
    EXPECT_EQ("start\nstart\nstop\nrelease", Calls(java));
    // The released recorder's handle leads nowhere, even once started again.
    EXPECT_EQ(3, r.Start());
    // Data fed after Release reaches no callback even though Start was called again.
    Feed(java, {1}, 1);
    EXPECT_EQ(2u, c.blocks.size());
    vitest::env()->DeleteLocalRef(java);
}

TEST_F(RecorderTest, CallbackCanBeChangedAfterInit) {
    CVAudioRecorder r;
    Captured first, second;
    // Before Init there is no recorder to change, so the call answers 1.
    EXPECT_EQ(1, r.SetCallBackFun(Captured::Callback, &second, way)) << "no callback yet";
    ASSERT_EQ(0, r.Init(format, 1000, 500, Captured::Callback, &first, way));
    jobject java = Last(kRecorder, "Lcom/tamsu/vi/AudioRecorder;");
    // The new way value is forwarded to Java at once as setWay(7), ahead of the later start in the
    // log.
    EXPECT_EQ(0, r.SetCallBackFun(Captured::Callback, &second, static_cast<ECallBackWay>(7)));
    ASSERT_EQ(0, r.Start());
    Feed(java, {4, 5}, 2);
    // The replacement takes effect immediately: the first Captured gets nothing.
    EXPECT_TRUE(first.blocks.empty());
    EXPECT_EQ(1u, second.blocks.size());
    EXPECT_EQ("setWay(7)\nstart", Calls(java));
    r.Release();
    EXPECT_EQ(1, r.SetCallBackFun(Captured::Callback, &second, way)) << "released";
    vitest::env()->DeleteLocalRef(java);
}

// ---- speech front end

TEST(MfeTest, CallsReachJavaAndDataIsBoundedByTheBuffer) {
    ASSERT_TRUE(bridgetest::EnsureBridge());
    CVMFE mfe;
    // Every wrapper answers 0 while no Java object exists.
    EXPECT_EQ(0, mfe.mfeOpen()) << "before init there is no Java object";
    // The instance counter is static and survives earlier tests, so only the increase is checked.
    int instances = bridgetest::GetStaticInt(kMfe, "instances");
    // Every Java method answers this 5, so a wrapper returning 5 shows its call reached Java.
    bridgetest::SetStaticInt(kMfe, "result", 5);
    EXPECT_EQ(5, mfe.mfeInit());
    // A second init reuses the existing Java object; initA and initB hold the latest arguments.
    EXPECT_EQ(5, mfe.mfeInit(8000, 2));
    EXPECT_EQ(instances + 1, bridgetest::GetStaticInt(kMfe, "instances")) << "one Java object";
    EXPECT_EQ(8000, bridgetest::GetStaticInt(kMfe, "initA"));
    EXPECT_EQ(2, bridgetest::GetStaticInt(kMfe, "initB"));
    for (int (CVMFE::*call)() :
         {&CVMFE::mfeOpen, &CVMFE::mfeStart, &CVMFE::mfeDetect, &CVMFE::mfeStop, &CVMFE::mfeClose}) {
        EXPECT_EQ(5, (mfe.*call)());
    }

    short samples[161];
    for (int i = 0; i < 161; ++i) samples[i] = static_cast<short>(i * 100 - 8000);
    // Byte counts become whole samples: 321 / 2 = 160, so the odd byte and the 161st sample are
    // not sent.
    EXPECT_EQ(160, mfe.mfeSendData(samples, 321)) << "321 bytes are 160 samples";
    EXPECT_EQ(160, bridgetest::GetStaticInt(kMfe, "lastSampleCount"));
    JNIEnv* env = vitest::env();
    jshortArray sent = static_cast<jshortArray>(env->GetStaticObjectField(
        bridgetest::Class(kMfe), env->GetStaticFieldID(bridgetest::Class(kMfe), "lastSamples", "[S")));
    ASSERT_EQ(160, env->GetArrayLength(sent));
    short back[160];
    env->GetShortArrayRegion(sent, 0, 160, back);
    EXPECT_EQ(0, std::memcmp(samples, back, sizeof back));
    env->DeleteLocalRef(sent);

    unsigned char buf[12];
    // 0xEE marks bytes the call did not write.
    std::memset(buf, 0xEE, sizeof buf);
    bridgetest::SetStaticInt(kMfe, "callbackDataReport", 4);
    EXPECT_EQ(4, mfe.mfeGetCallbackData(buf, 8));
    EXPECT_EQ((std::vector<unsigned char>{1, 2, 3, 4, 0xEE}), std::vector<unsigned char>(buf, buf + 5));
    bridgetest::SetStaticInt(kMfe, "callbackDataReport", 1000);
    // A report of 1000 is cut to the 8-byte capacity, so buf[7] is written and buf[8] is not.
    EXPECT_EQ(8, mfe.mfeGetCallbackData(buf, 8)) << "never more than the buffer holds";
    EXPECT_EQ(8, buf[7]);
    EXPECT_EQ(0xEE, buf[8]);
    bridgetest::SetStaticInt(kMfe, "callbackDataReport", -1);

    // mfeExit still passes Java's result back, then drops the Java object, so the next mfeOpen
    // answers 0.
    EXPECT_EQ(5, mfe.mfeExit());
    EXPECT_EQ(0, mfe.mfeOpen()) << "the Java object is gone";
    bridgetest::SetStaticInt(kMfe, "result", 0);
    EXPECT_FALSE(vitest::checkAndClearException(env));
}

// ---- file player

class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bridgetest::EnsureBridge());
        // Throw switches are static and reset before each test so a failing test cannot leave them
        // on.
        bridgetest::SetStaticBool(kPlayer, "throwOnSetDataSource", false);
        bridgetest::SetStaticBool(kPlayer, "throwOnStart", false);
        file = vitest::tempDir("player") + "/tune.mp3";
        // Only an existing file is accepted as a data source; its content is never checked here.
        std::ofstream(file) << "ID3";
    }
    void TearDown() override { EXPECT_FALSE(vitest::checkAndClearException(vitest::env())); }

    static void Completed(CVAudioFilePlayer* p) { s_completed = p; }
    // Answers 1 only for error code 42, which lets a test see the callback's answer travel back
    // through Java.
    static int Error(CVAudioFilePlayer*, int what) { return what == 42 ? 1 : 0; }

    // Tells the Java side to report the end of playback or an error.
    static int JavaReport(jobject java, const char* what, int code = 0) {
        JNIEnv* env = vitest::env();
        jclass cls = bridgetest::Class(kPlayer);
        if (std::strcmp(what, "complete") == 0) {
            env->CallVoidMethod(java, env->GetMethodID(cls, "complete", "()V"));
            return 0;
        }
        return env->CallIntMethod(java, env->GetMethodID(cls, "error", "(I)I"), code);
    }

    std::string file;
    // Static because the completion callback is a plain function that receives only the player.
    static CVAudioFilePlayer* s_completed;
};

CVAudioFilePlayer* PlayerTest::s_completed = nullptr;

TEST_F(PlayerTest, StatesAndResults) {
    CVAudioFilePlayer p;
    // Fetched just after construction: building a CVAudioFilePlayer creates its Java object.
    jobject java = Last(kPlayer, "Lcom/tamsu/vi/AudioFilePlayer;");
    p.SetOnCompletedCallback(Completed);

    // Without a data source Start answers 7, and the queries answer 0, 0 and -1.0 volume without
    // asking for playback.
    EXPECT_EQ(7, p.Start()) << "nothing to play yet";
    EXPECT_EQ(0, p.GetDuration());
    EXPECT_EQ(0, p.GetCurrentPosition());
    EXPECT_EQ(-1.0f, p.GetVolume());
    // A missing file answers 2 and leaves the player idle.
    EXPECT_EQ(2, p.SetDataSource(CVString("/no/such/tune.mp3")));
    EXPECT_EQ(CVAudioFilePlayer::STATE_IDLE, p.GetState());

    ASSERT_EQ(0, p.SetDataSource(CVString(file.c_str())));
    EXPECT_EQ(CVAudioFilePlayer::STATE_PREPARED, p.GetState());
    // A prepared player refuses another source with 7.
    EXPECT_EQ(7, p.SetDataSource(CVString(file.c_str()))) << "a second data source";
    ASSERT_EQ(0, p.Start());
    EXPECT_EQ(CVAudioFilePlayer::STATE_PLAYING, p.GetState());
    EXPECT_EQ(1, p.IsPlaying());
    EXPECT_EQ(30000, p.GetDuration());
    p.SeekTo(1234);
    EXPECT_EQ(1234, p.GetCurrentPosition());
    p.SetVolume(0.25f);
    EXPECT_EQ(0.25f, p.GetVolume());
    p.Pause();
    EXPECT_EQ(CVAudioFilePlayer::STATE_PAUSED, p.GetState());
    EXPECT_EQ(0, p.Start());

    JavaReport(java, "complete");
    // Java's completion moves the player to stopped and passes the player's own address to the
    // callback.
    EXPECT_EQ(CVAudioFilePlayer::STATE_STOPPED, p.GetState());
    EXPECT_EQ(&p, s_completed);
    EXPECT_EQ(7, p.Start()) << "a finished player must be reset first";
    p.SeekTo(5);  // not allowed when stopped: Java is not asked
    p.Reset();
    EXPECT_EQ(CVAudioFilePlayer::STATE_IDLE, p.GetState());
    EXPECT_EQ(0, p.SetDataSource(CVString(file.c_str())));
    p.Release();
    EXPECT_EQ(CVAudioFilePlayer::STATE_RELEASED, p.GetState());
    // After Release the volume reads -1.0 again, as before any source was set.
    EXPECT_EQ(-1.0f, p.GetVolume());

    // The log holds neither the SeekTo(5) made while stopped nor any volume call.
    EXPECT_EQ("SetDataSource(" + file + ")\nStart\nSeekTo(1234)\nPause\nStart\nStop\nReset\n" + "SetDataSource(" +
                  file + ")\nRelease",
              Calls(java));
    vitest::env()->DeleteLocalRef(java);
}

TEST_F(PlayerTest, JavaFailuresAreAnsweredAndCleared) {
    CVAudioFilePlayer p;
    p.SetOnErrorCallback(Error);
    jobject java = Last(kPlayer, "Lcom/tamsu/vi/AudioFilePlayer;");
    bridgetest::SetStaticBool(kPlayer, "throwOnSetDataSource", true);
    // An exception thrown by Java's setDataSource turns into 4, the player stays idle and no
    // exception is left pending.
    EXPECT_EQ(4, p.SetDataSource(CVString(file.c_str())));
    EXPECT_EQ(CVAudioFilePlayer::STATE_IDLE, p.GetState());
    EXPECT_FALSE(vitest::env()->ExceptionCheck());
    bridgetest::SetStaticBool(kPlayer, "throwOnSetDataSource", false);

    ASSERT_EQ(0, p.SetDataSource(CVString(file.c_str())));
    bridgetest::SetStaticBool(kPlayer, "throwOnStart", true);
    // A throwing start answers 1 and keeps the player prepared, so a later Start can still
    // succeed.
    EXPECT_EQ(1, p.Start());
    EXPECT_EQ(CVAudioFilePlayer::STATE_PREPARED, p.GetState());
    bridgetest::SetStaticBool(kPlayer, "throwOnStart", false);
    ASSERT_EQ(0, p.Start());

    // Error 42 makes the callback answer 1, which Java receives, and the player ends up stopped.
    EXPECT_EQ(1, JavaReport(java, "error", 42)) << "the error callback answered non-zero";
    EXPECT_EQ(CVAudioFilePlayer::STATE_STOPPED, p.GetState());
    // Any other code makes the callback answer 0.
    EXPECT_EQ(0, JavaReport(java, "error", 1));
    vitest::env()->DeleteLocalRef(java);
}

TEST_F(PlayerTest, ReportsForADestroyedPlayerAreIgnored) {
    jobject java = nullptr;
    {
        CVAudioFilePlayer p;
        p.SetOnCompletedCallback(Completed);
        java = Last(kPlayer, "Lcom/tamsu/vi/AudioFilePlayer;");
        ASSERT_EQ(0, p.SetDataSource(CVString(file.c_str())));
    }
    s_completed = nullptr;
    JavaReport(java, "complete");
    // After destruction even code 42 answers 0, since no callback is reached.
    EXPECT_EQ(0, JavaReport(java, "error", 42));
    EXPECT_EQ(nullptr, s_completed);

    // The next player finds the class again.
    CVAudioFilePlayer next;
    // A new player works normally after the old one's Java object was orphaned.
    EXPECT_EQ(0, next.SetDataSource(CVString(file.c_str())));
    vitest::env()->DeleteLocalRef(java);
}

}  // namespace

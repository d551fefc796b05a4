// The base layer in a process where no Java VM was handed over: the start
// fails cleanly and can be retried, and every Java bridge answers failure
// instead of crashing.
#include <gtest/gtest.h>

#include <android/log_capture.h>

#include "vos/JVMContainer.h"
#include "vos/VAudioFilePlayer.h"
#include "vos/VAudioRecorder.h"
#include "vos/VCompass.h"
#include "vos/VDeviceAPI.h"
#include "vos/VGpsMan.h"
#include "vos/VMFE.h"
#include "vos/VMsg.h"
#include "vos/VVos.h"

using namespace _tamsu_vi;

namespace {

// Answers 0 to every update, so it can be handed to the message calls below without doing
// anything; here it is only ever refused.
class Silent : public CVMsgObserver {
public:
    int Update(unsigned, unsigned, int) override { return 0; }
};

// The first assert stops the test unless no JVM is stored in JVMContainer for this process,
// because every later expectation assumes the start fails.
TEST(NoVmTest, FailedStartRollsBackSoALaterStartRetries) {
    ASSERT_EQ(nullptr, JVMContainer::GetJVM());
    _VosEnv_t env{};
    EXPECT_EQ(0, CVVos::GlobalInit(env));
    EXPECT_EQ(0u, CVVos::m_ulRefCnt) << "a failed start is not counted";
    // m_hMsg staying null after the failed start means the later message tests see a message layer
    // that was never started.
    EXPECT_EQ(nullptr, CVMsg::m_hMsg);
    EXPECT_EQ(0, CVVos::GlobalInit(env)) << "the second start tries again and fails again";
    EXPECT_EQ(0u, CVVos::m_ulRefCnt);

    // The bridge stops even after a failed start; at a count of 0 that does
    // nothing (and does not wrap the count).
    CVVos::GlobalUnInit();
    CVVos::GlobalUnInit();
    EXPECT_EQ(0u, CVVos::m_ulRefCnt);
}

TEST(NoVmTest, MessagesAreRefusedBeforeStart) {
    Silent o;
    // With no message handle, each call answers 0, including the free dispatcher and the JNI post
    // entry.
    EXPECT_EQ(0, CVMsg::PostMessage(100, 0, 0));
    EXPECT_EQ(0, CVMsg::SendMessage(100, 0, 0));
    EXPECT_EQ(0, CVMsg::AttachMsgObserver(100, &o));
    EXPECT_EQ(0, CVMsg::AttachAllMsgsObserver(&o));
    EXPECT_EQ(0, CVMsg::DetachMsgObserver(100, &o));
    EXPECT_EQ(0, CVMsg::DetachAllMsgsObserver(&o));
    EXPECT_EQ(0, CVMsg::RemoveAllMsgObserver());
    EXPECT_EQ(0, DispatchVMsgToObservers(100, 0, 0));
    EXPECT_EQ(0, VMsg_JNI_PostMessage(100, 0, 0));
}

TEST(NoVmTest, GetEnvironmentWritesNothingWithoutAVm) {
    // Seeds env with a recognisable non-null value, so the check after the call can tell whether
    // GetEnvironment wrote through the pointer.
    JNIEnv* env = reinterpret_cast<JNIEnv*>(0x1234);
    JVMContainer::GetEnvironment(&env);
    EXPECT_EQ(reinterpret_cast<JNIEnv*>(0x1234), env);
}

TEST(NoVmTest, BridgesAnswerFailure) {
    CVString text;
    long a = 5, b = 6;
    EXPECT_EQ(0, CVUtilsOS::GetOsVersion(text));
    // a and b start at 5 and 6; a still being 5 afterwards shows the failed query left its output
    // alone.
    EXPECT_EQ(0, CVUtilsOS::GetSpaceInfo(a, b));
    EXPECT_EQ(5, a);
    EXPECT_EQ(0, CVUtilsNetwork::IsWifiConnected());
    EXPECT_EQ(0, CVUtilsTelephony::GetUniqueID(text));
    EXPECT_EQ(0, CVUtilsScreen::SetScreenOn(1));
    // What needs no Java still answers.
    EXPECT_EQ(1, CVUtilsOS::GetOsTypeName(text));
    EXPECT_EQ(0, text.Compare("Android"));
    EOsType type = static_cast<EOsType>(0);
    EXPECT_EQ(1, CVUtilsOS::GetOsType(type));
    EXPECT_EQ(EOsTypeAndroid, type);

    EXPECT_EQ(0, CVGpsMan::Initialize());
    // The failed Initialize leaves m_hHandle null, and UnInitialize then answers 0 as well.
    EXPECT_EQ(nullptr, CVGpsMan::m_hHandle);
    EXPECT_EQ(0, CVGpsMan::UnInitialize());
    EXPECT_EQ(0, CVCompass::Init());
    EXPECT_EQ(0, CVCompass::UnInit());

    CVAudioRecorder recorder;
    _AudioFormat format = {1, 8000, 16, 2};
    EXPECT_EQ(0, CVAudioRecorder::GetMinBufferSize(format));
    // Init and Start answer 3 when Java cannot be reached, unlike the 0 from the static size
    // query; the lambda only fills the callback slot.
    EXPECT_EQ(3,
              recorder.Init(
                  format, 1000, 500, [](const unsigned char*, int, void*) {}, nullptr, static_cast<ECallBackWay>(1)));
    EXPECT_EQ(3, recorder.Start());

    CVMFE mfe;
    EXPECT_EQ(0, mfe.mfeInit());
    short samples[4] = {};
    EXPECT_EQ(0, mfe.mfeSendData(samples, 8));

    CVAudioFilePlayer player;
    EXPECT_EQ(CVAudioFilePlayer::STATE_IDLE, player.GetState());
    // A fresh player reports STATE_IDLE, and Start answers 7 when there is no VM.
    EXPECT_EQ(7, player.Start());
}

// Before GPS runs, the stored fix has status 1 with zero longitude and satellites, and
// SetDetailInfo leaves it unchanged.
TEST(NoVmTest, GpsKeepsItsFirstFixUntilItRuns) {
    CVGpsDetailInfo fix = CVGpsMan::GetLastLocation();
    EXPECT_EQ(1, fix.nStatus);
    EXPECT_EQ(0.0f, fix.fLongitude);
    EXPECT_EQ(0, fix.usSatellites);
    CVGpsDetailInfo pushed;
    pushed.fLongitude = 116.0f;
    CVGpsMan::SetDetailInfo(pushed);  // not running: ignored
    EXPECT_EQ(0.0f, CVGpsMan::GetLastLocation().fLongitude);

    // Seeds info with 7s; GetCompassInfo still answers 0 after SetCompassInfo, while
    // IsHaveCompassSensor answers 1.
    tagCompassInfo info = {7, 7, 7};
    CVCompass::SetCompassInfo(info);
    EXPECT_EQ(0, CVCompass::GetCompassInfo(info));
    EXPECT_EQ(1, CVCompass::IsHaveCompassSensor());
}

}  // namespace

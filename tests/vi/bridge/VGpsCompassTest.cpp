// GPS and compass bridges against the Java stand-ins VGps and VCompass:
// starting and stopping the Java side, fixes and readings pushed from Java.
#include <gtest/gtest.h>

#include <vector>

#include "BridgeTestSupport.h"
#include "JvmEnvironment.h"
#include "vos/VCompass.h"
#include "vos/VGpsMan.h"

using namespace _tamsu_vi;

namespace {

// Class paths of the Java classes whose static fields and methods these tests read, set and call
// through bridgetest.
const char kGps[] = "com/tamsu/vi/VGps";
const char kCompass[] = "com/tamsu/vi/VCompass";

// Hands one fix to the Java side through its static pushFix, as the JNI signature DDFFFI gives it:
// longitude and latitude as doubles, speed, direction and radius as floats, and the satellite
// count as an int.
void PushFix(double lon, double lat, float speed, float direction, float radius, int satellites) {
    JNIEnv* env = vitest::env();
    jclass cls = bridgetest::Class(kGps);
    jmethodID push = env->GetStaticMethodID(cls, "pushFix", "(DDFFFI)V");
    env->CallStaticVoidMethod(cls, push, lon, lat, speed, direction, radius, satellites);
}

// Same path for the compass: one int reading goes to the Java pushReading.
void PushReading(int reading) {
    JNIEnv* env = vitest::env();
    jclass cls = bridgetest::Class(kCompass);
    env->CallStaticVoidMethod(cls, env->GetStaticMethodID(cls, "pushReading", "(I)V"), reading);
}

// Keeps a copy of every fix it is given, so a test can count notifications and inspect their
// fields.
class FixLog : public CVGpsObserver {
public:
    void Update(CVGpsDetailInfo const& fix) override { fixes.push_back(fix); }
    std::vector<CVGpsDetailInfo> fixes;
};

class GpsTest : public ::testing::Test {
protected:
    // The manager is static, so each test starts by stopping it if a handle is left over,
    // resetting the Java counters, and making both the Java start and the Java stop answer true
    // again.
    void SetUp() override {
        ASSERT_TRUE(bridgetest::EnsureBridge());
        // Stops only when a handle exists, since UnInitialize on a stopped manager answers 0 and
        // does nothing.
        if (CVGpsMan::m_hHandle != nullptr) CVGpsMan::UnInitialize();
        bridgetest::CallStaticVoid(kGps, "resetCounts");
        bridgetest::SetStaticBool(kGps, "initResult", true);
        bridgetest::SetStaticBool(kGps, "unInitResult", true);
        // Clears any pause left by an earlier test; while paused, pushed fixes are not stored (see
        // the paused-source test).
        CVGpsMan::Pause(0);
    }
    void TearDown() override {
        if (CVGpsMan::m_hHandle != nullptr) CVGpsMan::UnInitialize();
        // Any JNI exception left pending by the test fails it here and is cleared, so it cannot
        // spill into the next test.
        EXPECT_FALSE(vitest::checkAndClearException(vitest::env()));
    }
};

TEST_F(GpsTest, FixesBeforeInitializeAreIgnored) {
    // With no handle, the pushed fix must leave the stored location unchanged in longitude and
    // satellite count, and attaching answers 0.
    CVGpsDetailInfo before = CVGpsMan::GetLastLocation();
    PushFix(1.5, 2.5, 3, 4, 5, 6);
    CVGpsDetailInfo after = CVGpsMan::GetLastLocation();
    EXPECT_EQ(before.fLongitude, after.fLongitude);
    EXPECT_EQ(before.usSatellites, after.usSatellites);
    EXPECT_EQ(0, CVGpsMan::AttachGpsObserver(nullptr));
}

TEST_F(GpsTest, InitializeMakesOneJavaObjectAndStartsIt) {
    // A second Initialize while running answers 1 but makes no second Java object and no second
    // init call; the state reads 0 before any fix has arrived.
    ASSERT_EQ(1, CVGpsMan::Initialize());
    EXPECT_EQ(1, bridgetest::GetStaticInt(kGps, "instances"));
    EXPECT_EQ(1, bridgetest::GetStaticInt(kGps, "initCalls"));
    EXPECT_EQ(0, CVGpsMan::GetGPSState());
    EXPECT_EQ(1, CVGpsMan::Initialize()) << "already running";
    EXPECT_EQ(1, bridgetest::GetStaticInt(kGps, "instances"));
    EXPECT_EQ(1, bridgetest::GetStaticInt(kGps, "initCalls"));

    EXPECT_EQ(1, CVGpsMan::UnInitialize());
    EXPECT_EQ(1, bridgetest::GetStaticInt(kGps, "unInitCalls"));
    EXPECT_EQ(nullptr, CVGpsMan::m_hHandle);
    EXPECT_EQ(0, CVGpsMan::UnInitialize()) << "nothing to stop";

    // When the Java stop answers false, UnInitialize passes that on as 0 but still clears the
    // handle.
    bridgetest::SetStaticBool(kGps, "unInitResult", false);
    ASSERT_EQ(1, CVGpsMan::Initialize());
    EXPECT_EQ(0, CVGpsMan::UnInitialize()) << "Java's unInit answered false";
    EXPECT_EQ(nullptr, CVGpsMan::m_hHandle) << "stopped all the same";
}

TEST_F(GpsTest, RefusedStartLeavesNothingAndIsRetried) {
    // A start refused by Java keeps no handle, so every Initialize calls init again: initCalls
    // goes 1, 2, then 3 once initResult is true.
    bridgetest::SetStaticBool(kGps, "initResult", false);
    EXPECT_EQ(0, CVGpsMan::Initialize());
    EXPECT_EQ(nullptr, CVGpsMan::m_hHandle);
    EXPECT_EQ(0, CVGpsMan::Initialize()) << "the failed start is retried, not taken as running";
    EXPECT_EQ(2, bridgetest::GetStaticInt(kGps, "initCalls"));
    PushFix(50, 60, 1, 1, 1, 1);
    EXPECT_NE(50.0f, CVGpsMan::GetLastLocation().fLongitude) << "not running: fix ignored";

    bridgetest::SetStaticBool(kGps, "initResult", true);
    EXPECT_EQ(1, CVGpsMan::Initialize());
    EXPECT_EQ(3, bridgetest::GetStaticInt(kGps, "initCalls"));
}

TEST_F(GpsTest, ObserversGetChangedFixesOnly) {
    ASSERT_EQ(1, CVGpsMan::Initialize());
    FixLog first, second;
    EXPECT_EQ(1, CVGpsMan::AttachGpsObserver(&first));
    EXPECT_EQ(0, CVGpsMan::AttachGpsObserver(&first));
    EXPECT_EQ(1, CVGpsMan::AttachGpsObserver(&second));

    // The doubles come back as floats, so 116.404 is compared with 116.404f; pushFix sends no
    // altitude or time, and both read 0.
    PushFix(116.404, 39.915, 10.5f, 90.0f, 5.0f, 7);
    ASSERT_EQ(1u, first.fixes.size());
    const CVGpsDetailInfo& fix = first.fixes[0];
    EXPECT_EQ(1, fix.nStatus);
    EXPECT_EQ(116.404f, fix.fLongitude);
    EXPECT_EQ(39.915f, fix.fLatitude);
    EXPECT_EQ(10.5f, fix.fSpeed);
    EXPECT_EQ(90.0f, fix.fDirection);
    EXPECT_EQ(5.0f, fix.fRadius);
    EXPECT_EQ(7, fix.usSatellites);
    EXPECT_EQ(0.0f, fix.fAltitude);
    EXPECT_EQ(0, fix.time.year);
    EXPECT_EQ(1u, second.fixes.size());

    // Observers are only told of a fix that differs in a compared field: the same fix gives
    // nothing, a new speed gives a second call, and a new radius alone gives none although
    // GetLastLocation stores it.
    PushFix(116.404, 39.915, 10.5f, 90.0f, 5.0f, 7);
    EXPECT_EQ(1u, first.fixes.size()) << "the same fix again";
    PushFix(116.404, 39.915, 11.0f, 90.0f, 5.0f, 7);
    EXPECT_EQ(2u, first.fixes.size()) << "speed changed";
    PushFix(116.404, 39.915, 11.0f, 90.0f, 8.0f, 7);
    EXPECT_EQ(2u, first.fixes.size()) << "the radius is not compared";
    EXPECT_EQ(8.0f, CVGpsMan::GetLastLocation().fRadius) << "but stored";

    // Detaching answers 1 once and 0 afterwards; from here only second counts, reaching 3 from the
    // first fix, the speed change and this fix.
    EXPECT_EQ(1, CVGpsMan::DetachGpsObserver(&first));
    EXPECT_EQ(0, CVGpsMan::DetachGpsObserver(&first));
    PushFix(1, 2, 3, 4, 5, 6);
    EXPECT_EQ(2u, first.fixes.size());
    EXPECT_EQ(3u, second.fixes.size());
}

TEST_F(GpsTest, PausedSourceKeepsTheLastFixWhichOutlivesTheStop) {
    ASSERT_EQ(1, CVGpsMan::Initialize());
    PushFix(10, 20, 1, 2, 3, 4);
    // Pause(1) answers 0 and Pause(0) answers 1 here; the fix at longitude 11, pushed while
    // paused, is not stored.
    EXPECT_EQ(0, CVGpsMan::Pause(1));
    PushFix(11, 21, 1, 2, 3, 4);
    EXPECT_EQ(10.0f, CVGpsMan::GetLastLocation().fLongitude);
    EXPECT_EQ(1, CVGpsMan::Pause(0));
    PushFix(12, 22, 1, 2, 3, 4);
    EXPECT_EQ(12.0f, CVGpsMan::GetLastLocation().fLongitude);

    // After the stop, pushed fixes are ignored, but the last stored fix stays readable.
    ASSERT_EQ(1, CVGpsMan::UnInitialize());
    PushFix(13, 23, 1, 2, 3, 4);
    CVGpsDetailInfo last = CVGpsMan::GetLastLocation();
    EXPECT_EQ(12.0f, last.fLongitude);
    EXPECT_EQ(22.0f, last.fLatitude);
    FixLog late;
    EXPECT_EQ(0, CVGpsMan::AttachGpsObserver(&late)) << "observers are dropped with the stop";
}

TEST_F(GpsTest, ObserverMayDetachItselfWhileNotified) {
    ASSERT_EQ(1, CVGpsMan::Initialize());
    // Detaches itself inside Update; it must be called exactly once, and the observer after it
    // must still receive the fix.
    struct Once : CVGpsObserver {
        int calls = 0;
        void Update(CVGpsDetailInfo const&) override {
            ++calls;
            CVGpsMan::DetachGpsObserver(this);
        }
    } once;
    FixLog after;
    CVGpsMan::AttachGpsObserver(&once);
    CVGpsMan::AttachGpsObserver(&after);
    PushFix(30, 40, 1, 1, 1, 1);
    PushFix(31, 40, 1, 1, 1, 1);
    EXPECT_EQ(1, once.calls);
    EXPECT_GE(after.fixes.size(), 1u);
}

// Not a fixture, so the Java instance count is read first and checked relative to that; readings
// are kept only between Init and UnInit.
TEST(CompassTest, ReadingsAreStoredOnlyWhileRunning) {
    ASSERT_TRUE(bridgetest::EnsureBridge());
    tagCompassInfo info = {0, 0, 0};
    PushReading(90);
    EXPECT_EQ(0, CVCompass::GetCompassInfo(info)) << "not running";

    int instances = bridgetest::GetStaticInt(kCompass, "instances");
    // A second Init answers 1 and creates no second Java object.
    ASSERT_EQ(1, CVCompass::Init());
    EXPECT_EQ(1, CVCompass::Init());
    EXPECT_EQ(instances + 1, bridgetest::GetStaticInt(kCompass, "instances"));
    PushReading(270);
    ASSERT_EQ(1, CVCompass::GetCompassInfo(info));
    EXPECT_EQ(1, info.nValid);
    EXPECT_EQ(270, info.nReading);
    // The tick is only checked to lie between 0 and 3, so the test does not depend on exactly when
    // the reading was taken.
    EXPECT_GE(info.nTick, 0);
    EXPECT_LE(info.nTick, 3);

    EXPECT_EQ(1, CVCompass::UnInit());
    EXPECT_EQ(0, CVCompass::GetCompassInfo(info));
    // UnInit on a stopped compass still answers 1, unlike CVGpsMan::UnInitialize, which answers 0.
    EXPECT_EQ(1, CVCompass::UnInit()) << "stopping a stopped compass";
    EXPECT_FALSE(vitest::checkAndClearException(vitest::env()));
}

}  // namespace

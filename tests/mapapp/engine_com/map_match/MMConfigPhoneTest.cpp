// The device sections of the map-match configuration follow the phone type
// the Java host reports (the JNINavi stand-in inside a real VM).
#include <gtest/gtest.h>
#include <jni.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "JvmEnvironment.h"
#include "map_match/MMConfig.h"
#include "util/android/NaviJNI.h"

namespace {

// Java class whose static phoneType field each case writes; SetUp registers an instance of it in
// g_naviHostObject, and the loads below are expected to report the value written here.
const char kHostClass[] = "com/tamsu/platform/comjni/map/navi/JNINavi";

// Every section is built so its numbers identify it: GPS sections 1, 2 and 3 differ only in
// maxYawDistance (90, 80, 70), and sensor sections 1 and 2 only in insCalcMaxTime (7000, 5000).
// phoneType maps "other" to GPS id 3, "A1" and "GT-I9100" to GPS id 2, "GT-I9100" to sensor id 2,
// and everything else to GPS id 1 and sensor id 1.
std::string ConfigWithPhones() {
    // One special_gps element with single-entry yaw, weight and position tables, identical across
    // ids apart from gpsTypeID and maxYawDistance.
    auto gps = [](int id, int maxYawDistance) {
        return "{\"gpsTypeID\":" + std::to_string(id) +
               ",\"maxYawGpsCnt\":10,\"maxYawDistance\":" + std::to_string(maxYawDistance) +
               ",\"freqYawMinInterval\":30000,\"freqYawMinDistance\":100,\"pastMatchPointCnt\":5,\"weightDatumDist\":"
               "50,"
               "\"optimalMatchDistThreshold\":30,\"optimalMatchAngleThreshold\":30,\"optimalMatchSpeedThreshold\":3,"
               "\"waitWeightThreshold\":3,\"iosGPSPrecision\":31,\"androidGPSPrecision\":90,\"gpsLinkMatchRadius\":"
               "0.001,\"yawThresholds\":[{\"roadLevel\":1,\"weightThresholds\":[{\"gpsBias\":0,\"thresholdsList\":[6]}]"
               "}],"
               "\"matchWeightFactors\":[{\"speed\":9,\"factors\":{\"gpsDiffAngleFac\":1,\"projectDisFac\":1,"
               "\"gpsLineDiffAngleFac\":1}}],\"posWeightFactors\":[{\"disToCross\":9,\"factor\":1}]}";
    };
    return "{\"ver\":\"2.0\",\"config\":{\"common\":{\"arrive1RadiusHighwayOnRoute\":500,"
           "\"arrive1RadiusFastwayOnRoute\":"
           "300,\"arrive1RadiusCommonOnRoute\":100,\"arrive2Radius\":50,\"arrive1DiffRadiusOffRoute\":50,"
           "\"matchSpeedBoundary\":0.5,\"fetchReRouteLinkDist\":150,\"isUseAroundRoad\":0,\"gpsConfidenceFactor\":1,"
           "\"aveSpeedCalcMaxTime\":10000,\"gpsCalcMaxJudgeLinkCnt\":10,\"dummyLinkLength\":20,"
           "\"crossWaitDisThreshold\":30,\"fishboneRoadNetworkUpdateDist\":500},\"phoneType\":{\"defaultGpsTypeID\":1,"
           "\"specialGpsTypes\":[{\"gpsTypeID\":3,\"phoneTypes\":[\"other\"]},{\"gpsTypeID\":2,\"phoneTypes\":[\"A1\","
           "\"GT-I9100\"]}],\"defaultSensorTypeID\":1,\"specialSensorTypes\":[{\"sensorTypeID\":2,\"phoneTypes\":["
           "\"GT-I9100\"]}]},\"special_gps\":[" +
           gps(1, 90) + "," + gps(2, 80) + "," + gps(3, 70) +
           "],\"special_sensor\":[{\"sensorTypeID\":1,\"insCalcMaxTime\":7000},{\"sensorTypeID\":2,"
           "\"insCalcMaxTime\":5000}]}}";
}

class MMConfigPhoneTest : public ::testing::Test {
protected:
    // Order matters: the VM must run before the class lookup, and the host object and VM must be
    // published in the globals before any CMMConfig reads the phone type.
    void SetUp() override {
        ASSERT_TRUE(vitest::startVm());
        env = vitest::env();
        // FindClass returns a local reference, so a global one keeps the class valid across
        // SetPhoneType calls; a failed lookup leaves a null global that the next assertion
        // reports.
        cls = static_cast<jclass>(env->NewGlobalRef(env->FindClass(kHostClass)));
        ASSERT_NE(nullptr, cls);
        jobject host = env->NewObject(cls, env->GetMethodID(cls, "<init>", "()V"));
        g_naviJavaVM = vitest::vm();
        // The global reference keeps the host object alive after its local reference is deleted on
        // the next line.
        g_naviHostObject = env->NewGlobalRef(host);
        env->DeleteLocalRef(host);
        // mkdtemp fills in the XXXXXX in place; the trailing slash lets the directory be used as a
        // prefix for "MMConfig.cfg".
        char tmpl[] = "/tmp/mmphoneXXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        dir = std::string(tmpl) + "/";
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before any test loads it.
        std::ofstream(dir + "MMConfig.cfg") << ConfigWithPhones();
    }
    void TearDown() override {
        // Resets the static field while cls is still a valid reference, so a later test does not
        // start with the last case's phone type.
        SetPhoneType("phone");
        env->DeleteGlobalRef(g_naviHostObject);
        g_naviHostObject = nullptr;
        // Clearing both globals leaves no dangling host reference for code that runs after this
        // fixture.
        g_naviJavaVM = nullptr;
        env->DeleteGlobalRef(cls);
        std::remove((dir + "MMConfig.cfg").c_str());
        // rmdir only removes an empty directory, hence the file is removed first.
        rmdir(dir.c_str());
    }
    void SetPhoneType(const char* value) {
        jstring s = vitest::newString(env, value);
        env->SetStaticObjectField(cls, env->GetStaticFieldID(cls, "phoneType", "Ljava/lang/String;"), s);
        // The local string reference is released at once because the test's native frame is never
        // popped.
        env->DeleteLocalRef(s);
    }

    JNIEnv* env = nullptr;
    jclass cls = nullptr;
    std::string dir;
};

// Each case sets the phone type before constructing its CMMConfig, then checks which GPS and
// sensor sections the load applied.
TEST_F(MMConfigPhoneTest, PhoneTypeSelectsTheDeviceSections) {
    struct Case {
        const char* phone;
        int maxYawDistance;
        // Trace for "GT-I9100": it is in both special lists, so GPS 2 gives 80 and sensor 2 gives
        // 5000; "other" has a GPS id but no sensor entry, so 70 with the default 7000.
        int insCalcMaxTime;
    } cases[] = {
        {"GT-I9100", 80, 5000},  // listed second in the second element
        {"other", 70, 7000},     // a GPS section of its own, the default sensor
        {"Nexus", 90, 7000},     // not listed: the default ids
    };
    for (const Case& c : cases) {
        SetPhoneType(c.phone);
        // A new object per case is needed because the phone type is cached by the object once
        // read.
        navi::CMMConfig cfg;
        cfg.SetPath(_tamsu_vi::CVString(dir.c_str()));
        ASSERT_EQ(1, cfg.LoadConfig()) << c.phone;
        EXPECT_EQ(c.maxYawDistance, cfg.m_nMaxYawDistance) << c.phone;
        EXPECT_EQ(c.insCalcMaxTime, cfg.m_nInsCalcMaxTime) << c.phone;
        EXPECT_EQ(_tamsu_vi::CVString(c.phone), cfg.GetPhoneType());
        // This platform reports OS type 2; the parsed precision is kept apart.
        EXPECT_FLOAT_EQ(101.0f, cfg.m_fGPSPrecision);
        // All three sections carry androidGPSPrecision 90, so this value is the same whichever
        // section was chosen.
        EXPECT_FLOAT_EQ(90.0f, cfg.m_fAndroidGPSPrecision);
        // The phone type is read once and cached.
        SetPhoneType("GT-I9100");
        // For the GT-I9100 case this holds trivially; for "other" and "Nexus" it shows the cached
        // value survives the field change.
        EXPECT_EQ(_tamsu_vi::CVString(c.phone), cfg.GetPhoneType());
    }
}

}  // namespace

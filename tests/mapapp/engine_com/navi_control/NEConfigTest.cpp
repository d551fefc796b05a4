// The engine configuration: version, loading the map-match file from the
// configuration directory, its update check, and the values passed on to
// geolocation.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "LoopbackAddresses.h"
#include "com/http/VServerAddress.h"
#include "navi_control/NEConfig.h"

namespace {

// Each test gets a fresh temporary directory for the map-match file and a loopback HTTP server
// that answers every request with an empty 404. UseLoopbackServer points the configuration's
// update check at that server, so the requests it records can be inspected.
class NEConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array. The
        // trailing slash lets dir + "MMConfig.cfg" name a file inside the directory.
        char tmpl[] = "/tmp/neconfigXXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        dir = std::string(tmpl) + "/";
        ASSERT_TRUE(server.Start([](const vitest::HttpRequestRecord&) { return vitest::HttpReply::Text(404, ""); }));
        ASSERT_TRUE(vitest::UseLoopbackServer(server));
    }
    void TearDown() override {
        server.Stop();
        _tamsu_vi::CVServerAddress::ResetAll();
        // The file is removed before rmdir because rmdir fails on a directory that is not empty.
        std::remove((dir + "MMConfig.cfg").c_str());
        rmdir(dir.c_str());
    }
    void Write(const std::string& text) {
        // trunc makes each Write replace the whole file, and binary writes the JSON byte for byte.
        std::ofstream out(dir + "MMConfig.cfg", std::ios::binary | std::ios::trunc);
        out << text;
    }
    // Loads with a configuration-file path that does not exist.
    void Load(navi::CNEConfig& config) {
        config.m_clMMConfig.SetPath(_tamsu_vi::CVString(dir.c_str()));
        const std::u16string missing = u"/nonexistent/navi.cfg";
        // Load is given a path that cannot exist, so only the map-match file in dir can supply
        // values; Load must still answer 1.
        EXPECT_EQ(1, config.Load(reinterpret_cast<const uint16_t*>(missing.c_str())));
    }

    std::string dir;
    vitest::LoopbackHttpServer server;
};

TEST_F(NEConfigTest, WithoutAFileGeolocationGetsTheDefaults) {
    navi::CNEConfig config;
    EXPECT_STREQ("13-04-10-10-16-22331", config.GetVersion());
    // The version's 32-byte buffer ends in a terminator, so the string never runs past its field.
    EXPECT_EQ(0, config.m_szVersion[31]);
    Load(config);
    const navi::CGLConfig& gl = config.m_clGLConfig;
    EXPECT_EQ(10000, gl.m_nInsMaxTime);
    EXPECT_EQ(10000, gl.m_nAveSpeedMaxTime);
    EXPECT_EQ(10, gl.m_nProjLinkLimit);
    EXPECT_EQ(101.0f, gl.m_fGPSPrecision);
    // The rest keeps its built-in values.
    EXPECT_EQ(20, gl.m_nRouteDemoSpeed);
    EXPECT_EQ(50, gl.m_nRouteDemoPeriod);
    EXPECT_EQ(1000, gl.m_nGPSPeriod);
    EXPECT_EQ(0, gl.m_bRecord);
    // The update check asks the configuration server for its version.
    ASSERT_TRUE(server.WaitForRequests(1, 10000));
    EXPECT_EQ("/version.txt", server.Requests()[0].target);
}

// The common section supplies aveSpeedCalcMaxTime 9000 and gpsCalcMaxJudgeLinkCnt 11. The
// insCalcMaxTime of 5000 comes from the special_sensor entry for sensor type 1, not from the 7000
// of type 2. The iosGPSPrecision 32 and androidGPSPrecision 55 leave the precision at 101.
TEST_F(NEConfigTest, TheMapMatchFileSetsTheSharedValuesButNotThePrecision) {
    // The device's sensor type is the default one, 1.
    Write(
        "{\"ver\":\"2.0\",\"config\":{\"common\":{\"arrive1RadiusHighwayOnRoute\":510,"
        "\"arrive1RadiusFastwayOnRoute\":310,\"arrive1RadiusCommonOnRoute\":110,\"arrive2Radius\":60,"
        "\"arrive1DiffRadiusOffRoute\":70,\"matchSpeedBoundary\":0.8,\"fetchReRouteLinkDist\":160,"
        "\"isUseAroundRoad\":1,\"gpsConfidenceFactor\":0.9,\"aveSpeedCalcMaxTime\":9000,"
        "\"gpsCalcMaxJudgeLinkCnt\":11,\"dummyLinkLength\":21,\"crossWaitDisThreshold\":31,"
        "\"fishboneRoadNetworkUpdateDist\":510},\"phoneType\":{\"defaultGpsTypeID\":1,\"specialGpsTypes\":[{"
        "\"gpsTypeID\":2,\"phoneTypes\":[\"X\"]}],"
        "\"defaultSensorTypeID\":1,\"specialSensorTypes\":[{\"sensorTypeID\":2,\"phoneTypes\":[\"X\"]}]},"
        "\"special_gps\":[{\"gpsTypeID\":1,\"maxYawGpsCnt\":12,\"maxYawDistance\":90,"
        "\"freqYawMinInterval\":31000,\"freqYawMinDistance\":101,\"pastMatchPointCnt\":6,"
        "\"weightDatumDist\":51,\"optimalMatchDistThreshold\":32,\"optimalMatchAngleThreshold\":33,"
        "\"optimalMatchSpeedThreshold\":4,\"waitWeightThreshold\":3.5,\"iosGPSPrecision\":32,"
        "\"androidGPSPrecision\":55,\"gpsLinkMatchRadius\":0.002,\"yawThresholds\":[{\"roadLevel\":3,"
        "\"weightThresholds\":[{\"gpsBias\":0,\"thresholdsList\":[9,8]}]}],\"matchWeightFactors\":[{\"speed\":7,"
        "\"factors\":{\"gpsDiffAngleFac\":1.5,\"projectDisFac\":2.5,\"gpsLineDiffAngleFac\":3.5}}],"
        "\"posWeightFactors\":[{\"disToCross\":40,\"factor\":2.0}]}],\"special_sensor\":[{\"sensorTypeID\":1,"
        "\"insCalcMaxTime\":5000},{\"sensorTypeID\":2,\"insCalcMaxTime\":7000}]}}");
    navi::CNEConfig config;
    Load(config);
    EXPECT_EQ(5000, config.m_clGLConfig.m_nInsMaxTime);
    EXPECT_EQ(9000, config.m_clGLConfig.m_nAveSpeedMaxTime);
    EXPECT_EQ(11, config.m_clGLConfig.m_nProjLinkLimit);
    EXPECT_EQ(101.0f, config.m_clGLConfig.m_fGPSPrecision);
    char version[32] = {};
    ASSERT_EQ(1, config.m_clMMConfig.GetMMConfigVer(version, sizeof(version)));
    EXPECT_STREQ("2.0", version);
    // The answer is ignored; the wait only lets the update request finish before TearDown stops
    // the server.
    server.WaitForRequests(1, 10000);
}

}  // namespace

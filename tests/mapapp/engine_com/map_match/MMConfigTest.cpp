// The map-match configuration: its defaults, the configuration file with
// its sections (this binary has no Java host, so the phone type is empty and
// the default ids select the sections), the version text, and the update
// check against a scripted loopback server.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AllocFaultSweep.h"
#include "LoopbackAddresses.h"
#include "LoopbackServer.h"
#include "com/http/VServerAddress.h"
#include "com/util/MD5.h"
#include "map_match/MMConfig.h"

namespace {

using navi::CMMConfig;

// The digest is written as 32 characters; the 33rd zero byte of the zero-filled buffer terminates
// it for the string conversion.
std::string Md5Of(const std::string& bytes) {
    unsigned char out[33] = {};
    _tamsu_vi::MD5 md5;
    md5.MD5Check(out, reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data())),
                 static_cast<unsigned int>(bytes.size()));
    return reinterpret_cast<char*>(out);
}

// Reads the whole file as bytes; a missing file gives an empty string, which never equals a
// written configuration.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Existence only, via access with F_OK.
bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Copies one record's threshold list for a road level; an empty vector when the level has no table
// or the record index is past the end, so a mismatch fails the comparison instead of crashing.
std::vector<double> Thresholds(const CMMConfig& cfg, int level, int record = 0) {
    std::vector<double> out;
    auto* records = cfg.GetYawThresholds(level);
    if (records == nullptr || record >= records->GetSize()) return out;
    const auto& list = records->GetData()[record].thresholdsList;
    for (int i = 0; i < list.GetSize(); ++i) out.push_back(list.GetData()[i]);
    return out;
}

// A full "config" object; pieces can be replaced by the tests.
struct ConfigText {
    // Every value differs from the built-in default (510 against 500, 0.8 against 0.5 and so on),
    // so a check can tell a loaded value from a kept one.
    std::string common =
        "{\"arrive1RadiusHighwayOnRoute\":510,\"arrive1RadiusFastwayOnRoute\":310,\"arrive1RadiusCommonOnRoute\":110,"
        "\"arrive2Radius\":60,\"arrive1DiffRadiusOffRoute\":70,\"matchSpeedBoundary\":0.8,\"fetchReRouteLinkDist\":"
        "160,\"isUseAroundRoad\":1,\"gpsConfidenceFactor\":0.9,\"aveSpeedCalcMaxTime\":9000,\"gpsCalcMaxJudgeLinkCnt\""
        ":11,\"dummyLinkLength\":21,\"crossWaitDisThreshold\":31,\"fishboneRoadNetworkUpdateDist\":510}";
    // Only "GT-I9100" maps to the special ids 2, so with no phone type the default ids 1 select
    // GPS section 1 and sensor 1.
    std::string phoneType =
        "{\"defaultGpsTypeID\":1,\"specialGpsTypes\":[{\"gpsTypeID\":2,\"phoneTypes\":[\"GT-I9100\"]}],"
        "\"defaultSensorTypeID\":1,\"specialSensorTypes\":[{\"sensorTypeID\":2,\"phoneTypes\":[\"GT-I9100\"]}]}";
    // Road level 3 only, with two records (gpsBias 0 and 5) in this order.
    std::string yaw =
        "[{\"roadLevel\":3,\"weightThresholds\":[{\"gpsBias\":0,\"thresholdsList\":[9,8,7,6,5,4]},"
        "{\"gpsBias\":5,\"thresholdsList\":[3,2]}]}]";
    // A single row, so a successful load is visible as the six-row default table shrinking to one.
    std::string speed =
        "[{\"speed\":7,\"factors\":{\"gpsDiffAngleFac\":1.5,\"projectDisFac\":2.5,"
        "\"gpsLineDiffAngleFac\":3.5}}]";
    // Two rows replacing the four default rows.
    std::string pos = "[{\"disToCross\":40,\"factor\":2.0},{\"disToCross\":90,\"factor\":3.0}]";

    // Only the id and maxYawDistance vary, so 90 against 80 shows whether section 1 or 2 was
    // applied.
    std::string GpsSection(int id, int maxYawDistance) const {
        return "{\"gpsTypeID\":" + std::to_string(id) +
               ",\"maxYawGpsCnt\":12,\"maxYawDistance\":" + std::to_string(maxYawDistance) +
               ",\"freqYawMinInterval\":31000,\"freqYawMinDistance\":101,\"pastMatchPointCnt\":6,\"weightDatumDist\":"
               "51,\"optimalMatchDistThreshold\":32,\"optimalMatchAngleThreshold\":33,\"optimalMatchSpeedThreshold\":4,"
               "\"waitWeightThreshold\":3.5,\"iosGPSPrecision\":32,\"androidGPSPrecision\":99,\"gpsLinkMatchRadius\":"
               "0.002,\"yawThresholds\":" +
               yaw + ",\"matchWeightFactors\":" + speed + ",\"posWeightFactors\":" + pos + "}";
    }
    // Defaults to version "1.1", which differs from the built-in "1.0".
    std::string Text(const std::string& ver = "1.1") const {
        return "{\"ver\":\"" + ver + "\",\"config\":{\"common\":" + common + ",\"phoneType\":" + phoneType +
               ",\"special_gps\":[" + GpsSection(1, 90) + "," + GpsSection(2, 80) +
               "],\"special_sensor\":[{\"sensorTypeID\":1,\"insCalcMaxTime\":7000},{\"sensorTypeID\":2,"
               "\"insCalcMaxTime\":5000}]}}";
    }
};

class MMConfigTest : public ::testing::Test {
protected:
    // Each test gets its own temporary directory, and cfg is pointed at it before any load.
    void SetUp() override {
        char tmpl[] = "/tmp/mmconfigXXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        dir = std::string(tmpl) + "/";
        cfg.SetPath(_tamsu_vi::CVString(dir.c_str()));
    }
    // MMConfig.tmp is also removed since the update tests may leave it; the directory can only go
    // once both are gone.
    void TearDown() override {
        std::remove((dir + "MMConfig.cfg").c_str());
        std::remove((dir + "MMConfig.tmp").c_str());
        rmdir(dir.c_str());
    }
    // Truncates, so each write fully replaces the previous content.
    void Write(const std::string& text) {
        std::ofstream out(dir + "MMConfig.cfg", std::ios::binary | std::ios::trunc);
        out << text;
    }
    // Uses a 32-byte buffer and expects success, so a stored version must fit in 31 characters.
    std::string Version() const {
        char buf[32] = {};
        EXPECT_EQ(1, cfg.GetMMConfigVer(buf, sizeof(buf)));
        return buf;
    }
    std::string dir;
    CMMConfig cfg;
};

// A freshly constructed object, no load: every field must equal the built-in table.
TEST_F(MMConfigTest, DefaultsAreTheBuiltInTable) {
    EXPECT_EQ(500, cfg.m_nArrive1RadiusHighwayOnRoute);
    EXPECT_EQ(300, cfg.m_nArrive1RadiusFastwayOnRoute);
    EXPECT_EQ(100, cfg.m_nArrive1RadiusCommonOnRoute);
    EXPECT_EQ(50, cfg.m_nArrive2Radius);
    EXPECT_EQ(50, cfg.m_nArrive1DiffRadiusOffRoute);
    EXPECT_DOUBLE_EQ(0.5, cfg.m_dMatchSpeedBoundary);
    EXPECT_EQ(150, cfg.m_nFetchReRouteLinkDist);
    EXPECT_EQ(0, cfg.m_bIsUseAroundRoad);
    EXPECT_EQ(100, cfg.m_nMaxYawDistance);
    EXPECT_EQ(10, cfg.m_nMaxYawGpsCnt);
    EXPECT_EQ(30000, cfg.m_nFreqYawMinInterval);
    EXPECT_EQ(100, cfg.m_nFreqYawMinDistance);
    EXPECT_EQ(5, cfg.m_nPastMatchPointCnt);
    EXPECT_DOUBLE_EQ(50.0, cfg.m_dWeightDatumDist);
    EXPECT_EQ(30, cfg.m_nOptimalMatchDistThreshold);
    EXPECT_EQ(30, cfg.m_nOptimalMatchAngleThreshold);
    EXPECT_EQ(3, cfg.m_nOptimalMatchSpeedThreshold);
    EXPECT_DOUBLE_EQ(1.0, cfg.m_dGpsConfidenceFactor);
    EXPECT_EQ(30, cfg.m_nCrossWaitDisThreshold);
    EXPECT_DOUBLE_EQ(3.0, cfg.m_dWaitWeightThreshold);
    EXPECT_DOUBLE_EQ(0.001, cfg.m_dGpsLinkMatchRadius);
    EXPECT_DOUBLE_EQ(50.0, cfg.m_dAroundRoadRange);
    EXPECT_EQ(500, cfg.m_nFishboneRoadNetworkUpdateDist);
    EXPECT_EQ(20, cfg.m_nDummyLinkLength);
    EXPECT_EQ(10000, cfg.m_nInsCalcMaxTime);
    EXPECT_EQ(10000, cfg.m_nAveSpeedCalcMaxTime);
    EXPECT_EQ(10, cfg.m_nGpsCalcMaxJudgeLinkCnt);
    EXPECT_FLOAT_EQ(31.0f, cfg.m_fIosGPSPrecision);
    EXPECT_FLOAT_EQ(101.0f, cfg.m_fAndroidGPSPrecision);
    EXPECT_FLOAT_EQ(101.0f, cfg.m_fGPSPrecision);
    EXPECT_EQ("1.0", Version());

    // Columns are gpsDiffAngleFac, projectDisFac, gpsLineDiffAngleFac and speed, in the order the
    // loop compares them.
    const double kSpeed[6][4] = {{0, 4, 0, 1},  {0, 4, 0, 2},  {1, 6, 1, 5},
                                 {4, 3, 3, 10}, {4, 3, 3, 20}, {4, 3, 3, 2000}};
    ASSERT_EQ(6, cfg.m_arrMatchWeightFactors.GetSize());
    for (int i = 0; i < 6; ++i) {
        const auto& r = cfg.m_arrMatchWeightFactors[i];
        EXPECT_EQ(kSpeed[i][0], r.gpsDiffAngleFac) << i;
        EXPECT_EQ(kSpeed[i][1], r.projectDisFac) << i;
        EXPECT_EQ(kSpeed[i][2], r.gpsLineDiffAngleFac) << i;
        EXPECT_EQ(kSpeed[i][3], r.speed) << i;
    }
    const int kPos[4] = {50, 120, 200, 2147483647};
    ASSERT_EQ(4, cfg.m_arrPosWeightFactors.GetSize());
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(kPos[i], cfg.m_arrPosWeightFactors[i].disToCross);
        EXPECT_EQ(1.0, cfg.m_arrPosWeightFactors[i].factor);
    }
    // Levels 0 through 9 each have one record with gpsBias 0 and the same six thresholds; level 10
    // has no table at all.
    for (int level = 0; level <= 9; ++level) {
        ASSERT_NE(nullptr, cfg.GetYawThresholds(level)) << level;
        ASSERT_EQ(1, cfg.GetYawThresholds(level)->GetSize());
        EXPECT_EQ(0, cfg.GetYawThresholds(level)->GetData()[0].gpsBias);
        EXPECT_EQ((std::vector<double>{5.5, 5.0, 4.5, 4.0, 3.5, 3.0}), Thresholds(cfg, level)) << level;
    }
    EXPECT_EQ(nullptr, cfg.GetYawThresholds(10));
}

// LoadConfig returns 1 for a full load, 2 when ver or config is missing or ver is not a string,
// and 0 when the file is absent or not JSON; on 0 the defaults stay.
TEST_F(MMConfigTest, LoadConfigResults) {
    struct Case {
        const char* name;
        bool write;
        std::string text;
        int result;
    };
    ConfigText t;
    const Case cases[] = {
        {"fixture", true, t.Text(), 1},
        {"no ver", true, "{\"config\":{}}", 2},
        {"no config", true, "{\"ver\":\"1.2\"}", 2},
        {"ver not a string", true, "{\"ver\":1,\"config\":{}}", 2},
        {"missing file", false, "", 0},
        {"not JSON", true, "ver=1.2", 0},
    };
    for (const Case& c : cases) {
        // A new object per case keeps one case's loaded values from affecting the next.
        CMMConfig fresh;
        fresh.SetPath(_tamsu_vi::CVString(dir.c_str()));
        // Removing first makes the "missing file" case see no file left by the previous case.
        std::remove((dir + "MMConfig.cfg").c_str());
        if (c.write) Write(c.text);
        EXPECT_EQ(c.result, fresh.LoadConfig()) << c.name;
        if (c.result == 0) {
            EXPECT_EQ(500, fresh.m_nArrive1RadiusHighwayOnRoute) << c.name;
            EXPECT_EQ(6, fresh.m_arrMatchWeightFactors.GetSize()) << c.name;
        }
    }
    // A version of 40 characters keeps 31.
    std::string longVer(40, 'v');
    Write("{\"ver\":\"" + longVer + "\",\"config\":{}}");
    // Version() passes 32 bytes and needs room for the terminator, so the 31-character result
    // shows the cap is applied when the version is stored, not when it is read.
    cfg.LoadConfig();
    EXPECT_EQ(std::string(31, 'v'), Version());
}

// Loads the full fixture with no phone type and checks both common values and the sections chosen
// by the default ids.
TEST_F(MMConfigTest, FixtureAppliesTheDefaultDeviceSections) {
    ConfigText t;
    Write(t.Text());
    ASSERT_EQ(1, cfg.LoadConfig());
    EXPECT_EQ("1.1", Version());
    EXPECT_EQ(510, cfg.m_nArrive1RadiusHighwayOnRoute);
    EXPECT_EQ(70, cfg.m_nArrive1DiffRadiusOffRoute);
    EXPECT_DOUBLE_EQ(0.8, cfg.m_dMatchSpeedBoundary);
    EXPECT_DOUBLE_EQ(0.9, cfg.m_dGpsConfidenceFactor);
    EXPECT_EQ(510, cfg.m_nFishboneRoadNetworkUpdateDist);
    // No phone type here: the default ids select section 1 and sensor 1.
    EXPECT_EQ(90, cfg.m_nMaxYawDistance);
    EXPECT_EQ(7000, cfg.m_nInsCalcMaxTime);
    EXPECT_EQ(6, cfg.m_nPastMatchPointCnt);
    EXPECT_DOUBLE_EQ(0.002, cfg.m_dGpsLinkMatchRadius);
    EXPECT_FLOAT_EQ(99.0f, cfg.m_fAndroidGPSPrecision);
    // The platform precision is chosen at construction only.
    EXPECT_FLOAT_EQ(101.0f, cfg.m_fGPSPrecision);
    // One speed row replaces all six; the position table follows the file.
    ASSERT_EQ(1, cfg.m_arrMatchWeightFactors.GetSize());
    EXPECT_EQ(7.0, cfg.m_arrMatchWeightFactors[0].speed);
    EXPECT_EQ(2.5, cfg.m_arrMatchWeightFactors[0].projectDisFac);
    ASSERT_EQ(2, cfg.m_arrPosWeightFactors.GetSize());
    EXPECT_EQ(90, cfg.m_arrPosWeightFactors[1].disToCross);
    // Level 3 takes the parsed records, in file order; others keep theirs.
    ASSERT_EQ(2, cfg.GetYawThresholds(3)->GetSize());
    EXPECT_EQ((std::vector<double>{9, 8, 7, 6, 5, 4}), Thresholds(cfg, 3, 0));
    EXPECT_EQ((std::vector<double>{3, 2}), Thresholds(cfg, 3, 1));
    EXPECT_EQ(5, cfg.GetYawThresholds(3)->GetData()[1].gpsBias);
    // Level 4 was not in the file, so it keeps the built-in six thresholds.
    EXPECT_EQ((std::vector<double>{5.5, 5.0, 4.5, 4.0, 3.5, 3.0}), Thresholds(cfg, 4));
}

// Each case edits one piece of the fixture text, loads it into a new object and checks what was
// applied and what kept its default.
TEST_F(MMConfigTest, PartialAndMalformedSections) {
    struct Case {
        const char* name;
        void (*edit)(ConfigText&);
        void (*check)(const CMMConfig&);
    };
    const Case cases[] = {
        {"common stops at the first missing key",
         [](ConfigText& t) {
             // matchSpeedBoundary is absent after arrive1DiffRadiusOffRoute, so values from 1 to 5
             // apply, fetchReRouteLinkDist 6 after the gap stays 150, and maxYawDistance 100 shows
             // the device sections were not applied either.
             t.common =
                 "{\"arrive1RadiusHighwayOnRoute\":1,\"arrive1RadiusFastwayOnRoute\":2,"
                 "\"arrive1RadiusCommonOnRoute\":3,\"arrive2Radius\":4,"
                 "\"arrive1DiffRadiusOffRoute\":5,\"fetchReRouteLinkDist\":6}";
         },
         [](const CMMConfig& c) {
             EXPECT_EQ(1, c.m_nArrive1RadiusHighwayOnRoute);
             EXPECT_EQ(5, c.m_nArrive1DiffRadiusOffRoute);
             EXPECT_DOUBLE_EQ(0.5, c.m_dMatchSpeedBoundary);
             EXPECT_EQ(150, c.m_nFetchReRouteLinkDist);
             EXPECT_EQ(100, c.m_nMaxYawDistance);
         }},
        {"phoneType without defaultGpsTypeID selects no section",
         [](ConfigText& t) { t.phoneType = "{\"specialGpsTypes\":[{\"gpsTypeID\":2,\"phoneTypes\":[\"x\"]}]}"; },
         [](const CMMConfig& c) {
             EXPECT_EQ(100, c.m_nMaxYawDistance);
             EXPECT_EQ(10000, c.m_nInsCalcMaxTime);
         }},
        {"a missing speed factor keeps the previous element's",
         [](ConfigText& t) {
             // Row 1 lacks projectDisFac and gets 0; row 3 lacks projectDisFac and
             // gpsLineDiffAngleFac, so it carries row 2's 6 and 7 while its own gpsDiffAngleFac 8
             // applies.
             t.speed =
                 "[{\"speed\":3,\"factors\":{\"gpsDiffAngleFac\":1,\"gpsLineDiffAngleFac\":2}},"
                 "{\"speed\":9,\"factors\":{\"gpsDiffAngleFac\":5,\"projectDisFac\":6,\"gpsLineDiffAngleFac\":"
                 "7}},{\"speed\":12,\"factors\":{\"gpsDiffAngleFac\":8}}]";
         },
         [](const CMMConfig& c) {
             ASSERT_EQ(3, c.m_arrMatchWeightFactors.GetSize());
             EXPECT_EQ(0.0, c.m_arrMatchWeightFactors[0].projectDisFac);
             EXPECT_EQ(6.0, c.m_arrMatchWeightFactors[2].projectDisFac);
             EXPECT_EQ(7.0, c.m_arrMatchWeightFactors[2].gpsLineDiffAngleFac);
             EXPECT_EQ(8.0, c.m_arrMatchWeightFactors[2].gpsDiffAngleFac);
         }},
        {"a malformed threshold list leaves the level's default",
         [](ConfigText& t) {
             // The string in level 3's list leaves level 3 at its default, level 4 is still
             // replaced, and level 12 is accepted although the built-in table ends at level 9.
             t.yaw =
                 "[{\"roadLevel\":3,\"weightThresholds\":[{\"gpsBias\":0,\"thresholdsList\":[9,\"x\"]}]},"
                 "{\"roadLevel\":4,\"weightThresholds\":[{\"gpsBias\":0,\"thresholdsList\":[1,2,3,4,5,6]}]},"
                 "{\"roadLevel\":12,\"weightThresholds\":[{\"gpsBias\":2,\"thresholdsList\":[7]}]}]";
         },
         [](const CMMConfig& c) {
             EXPECT_EQ((std::vector<double>{5.5, 5.0, 4.5, 4.0, 3.5, 3.0}), Thresholds(c, 3));
             EXPECT_EQ((std::vector<double>{1, 2, 3, 4, 5, 6}), Thresholds(c, 4));
             EXPECT_EQ((std::vector<double>{7}), Thresholds(c, 12));
         }},
        {"the position list ends at the first non-object",
         [](ConfigText& t) { t.pos = "[{\"disToCross\":10,\"factor\":2},7,{\"disToCross\":30,\"factor\":4}]"; },
         [](const CMMConfig& c) {
             ASSERT_EQ(1, c.m_arrPosWeightFactors.GetSize());
             EXPECT_EQ(10, c.m_arrPosWeightFactors[0].disToCross);
         }},
    };
    for (const Case& c : cases) {
        // Labels any failure inside the case's check with the case name.
        SCOPED_TRACE(c.name);
        ConfigText t;
        c.edit(t);
        CMMConfig fresh;
        fresh.SetPath(_tamsu_vi::CVString(dir.c_str()));
        Write(t.Text());
        fresh.LoadConfig();
        c.check(fresh);
    }
}

// "1.0" needs 4 bytes with its terminator: a size of 3 fails without touching the buffer, and a
// null buffer fails whatever the size.
TEST_F(MMConfigTest, GetMMConfigVerNeedsRoomForTheTerminator) {
    char buf[8];
    std::memset(buf, 'x', sizeof(buf));
    EXPECT_EQ(0, cfg.GetMMConfigVer(buf, 3));
    EXPECT_EQ('x', buf[0]);
    EXPECT_EQ(1, cfg.GetMMConfigVer(buf, 4));
    EXPECT_STREQ("1.0", buf);
    EXPECT_EQ(0, cfg.GetMMConfigVer(nullptr, 8));
}

// Whatever the load returns, each table must be either the whole default or the whole parsed one:
// 6 or 1 speed rows and 4 or 2 position rows, never a mix.
TEST_F(MMConfigTest, LoadConfigSweep) {
    ConfigText t;
    Write(t.Text());
    std::unique_ptr<CMMConfig> fresh;
    int result = 0;
    vitest::AllocFaultSweep sweep;
    sweep.name = "LoadConfig";
    // Each sweep round starts from a new object so a failed round cannot carry state into the
    // next.
    sweep.setup = [&] {
        fresh.reset(new CMMConfig);
        fresh->SetPath(_tamsu_vi::CVString(dir.c_str()));
    };
    sweep.run = [&] {
        result = fresh->LoadConfig();
        // Only a result of 1 counts as success; verify then also requires the parsed table sizes.
        return result == 1;
    };
    sweep.mayRecover = true;
    sweep.verify = [&](bool) {
        if (result == 1) {
            EXPECT_EQ(1, fresh->m_arrMatchWeightFactors.GetSize());
            EXPECT_EQ(2, fresh->m_arrPosWeightFactors.GetSize());
        }
        // Tables are replaced whole or not at all.
        int rows = fresh->m_arrMatchWeightFactors.GetSize();
        EXPECT_TRUE(rows == 1 || rows == 6) << rows;
        int pos = fresh->m_arrPosWeightFactors.GetSize();
        EXPECT_TRUE(pos == 2 || pos == 4) << pos;
    };
    sweep.teardown = [&] { fresh.reset(); };
    vitest::SweepAllocationFailures(sweep);
}

// ---------------------------------------------------------------------------
// Update check

class MMConfigUpdateTest : public MMConfigTest {
protected:
    // The server answers /version.txt with versionAnswer and /MMConfig.cfg with the 1.1 file in
    // 7000-byte chunks, anything else with 404; the file on disk is written and loaded as 1.0 so
    // the object's version is "1.0".
    void SetUp() override {
        MMConfigTest::SetUp();
        file = ConfigText().Text("1.1");
        ASSERT_TRUE(server.Start([this](const vitest::HttpRequestRecord& req) {
            if (req.target == "/version.txt") return vitest::HttpReply::Text(200, versionAnswer);
            if (req.target == "/MMConfig.cfg") {
                vitest::HttpReply r = vitest::HttpReply::Text(200, file);
                r.framing = vitest::HttpReply::kChunked;
                r.chunkSize = 7000;
                return r;
            }
            return vitest::HttpReply::Text(404, "");
        }));
        // Points the configuration's server addresses at the loopback server; TearDown resets
        // them.
        ASSERT_TRUE(vitest::UseLoopbackServer(server));
        original = ConfigText().Text("1.0");
        Write(original);
        ASSERT_EQ(1, cfg.LoadConfig());
    }
    void TearDown() override {
        server.Stop();
        // Addresses are reset after the server stops and before the base class removes the files.
        _tamsu_vi::CVServerAddress::ResetAll();
        MMConfigTest::TearDown();
    }
    // Waits until the file differs from the original; false after 10 s.
    bool WaitForReplacement() {
        // 1000 polls of 10 ms give the 10 s limit.
        for (int i = 0; i < 1000; ++i) {
            if (ReadFile(dir + "MMConfig.cfg") != original) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // Runs the check and lets a second request, if any, arrive.
    void CheckAndSettle(size_t expectRequests) {
        ASSERT_EQ(1, cfg.CheckConfig());
        ASSERT_TRUE(server.WaitForRequests(expectRequests, 10000));
        // The pause gives a download started by the version answer time to make its request before
        // the count is compared.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }

    vitest::LoopbackHttpServer server;
    std::string versionAnswer;
    std::string file;
    std::string original;
};

// The answer is "version;digest": 1.1 differs from the loaded 1.0 and the digest matches, so a
// second request fetches the file.
TEST_F(MMConfigUpdateTest, NewVersionReplacesTheFileForTheNextLoad) {
    versionAnswer = "1.1;" + Md5Of(file);
    ASSERT_EQ(1, cfg.CheckConfig());
    ASSERT_TRUE(WaitForReplacement());
    ASSERT_TRUE(server.WaitForRequests(2, 5000));
    EXPECT_EQ("/MMConfig.cfg", server.Requests()[1].target);
    EXPECT_EQ(file, ReadFile(dir + "MMConfig.cfg"));
    EXPECT_FALSE(Exists(dir + "MMConfig.tmp"));
    // The file on disk changed but the object keeps "1.0" until the next LoadConfig.
    EXPECT_EQ("1.0", Version());
    EXPECT_EQ(1, cfg.LoadConfig());
    EXPECT_EQ("1.1", Version());
}

TEST_F(MMConfigUpdateTest, LargeFileInChunksArrivesWhole) {
    // Padding to 250000 bytes makes the server send 36 chunks of 7000 bytes, the last one partial.
    file.append(250000 - file.size(), ' ');
    versionAnswer = "1.1;" + Md5Of(file);
    ASSERT_EQ(1, cfg.CheckConfig());
    ASSERT_TRUE(WaitForReplacement());
    // The rename puts the whole file in place in one step.
    EXPECT_EQ(file, ReadFile(dir + "MMConfig.cfg"));
}

// A same version or a missing ';' stops after the version request; a wrong or short digest still
// downloads (two requests), but the file stays the original and no MMConfig.tmp is left.
TEST_F(MMConfigUpdateTest, AnswersThatStartNoDownload) {
    struct Case {
        const char* name;
        std::string answer;
        size_t requests;
    };
    const Case cases[] = {
        {"same version", "1.0;" + Md5Of(file), 1},
        {"no separator", "1.1" + Md5Of(file), 1},
        {"MD5 one character off", "1.1;" + Md5Of(file).substr(0, 31) + "x", 2},
        {"MD5 cut short", "1.1;" + Md5Of(file).substr(0, 20), 2},
    };
    // Counts accumulate over the cases because the same server runs for all of them.
    size_t seen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        versionAnswer = c.answer;
        CheckAndSettle(seen + 1);
        EXPECT_EQ(seen + c.requests, server.RequestCount());
        seen = server.RequestCount();
        EXPECT_EQ(original, ReadFile(dir + "MMConfig.cfg"));
        EXPECT_FALSE(Exists(dir + "MMConfig.tmp"));
    }
}

TEST_F(MMConfigUpdateTest, FailedRequestLeavesNothingBuffered) {
    // A partial answer ended by a failure or a time-out must not prefix the
    // next one: "9;" in front would read as another version.
    versionAnswer = "1.0;" + Md5Of(file);
    size_t seen = 0;
    for (unsigned int event : {1004u, 1011u}) {
        SCOPED_TRACE(event);
        const char junk[] = "9;";
        _tamsu_vi::tag_MessageExtParam ext = {0, 400, 0};
        // Feeds the two bytes "9;" as received data, then ends the request with the event under
        // test, before a real check whose answer must lead to no download.
        cfg.Update(nullptr, 1002, reinterpret_cast<unsigned long>(junk), 2, ext);
        cfg.Update(nullptr, event, 0, 0, ext);
        CheckAndSettle(seen + 1);
        // Exactly one new request means the version answer was read as "1.0" and no download
        // followed.
        EXPECT_EQ(seen + 1, server.RequestCount());
        seen = server.RequestCount();
    }
}

}  // namespace

// The navigation controller between Java and the engine: start-up of the
// voice queue, engine and statistics, the engine configuration with the
// filtered phone information, route and guidance commands, position input
// and the state queries, against a recording engine.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "NaviControlTestSupport.h"
#include "core/VComServer.h"
#include "core/VCommonMemCacheInterface.h"
#include "util/CoordTransform.h"
#include "util/NaviFunc.h"

using _tamsu_framework::CVComServer;
using _tamsu_vi::CVArray;
using _tamsu_vi::CVString;
using navi::_NE_Pos_t;
using navitest::NaviControlFixture;
using Calls = std::vector<std::string>;

namespace {

// A memory cache whose phone information is a set text.
class TextMemCache : public _tamsu_framework::IVCommonMemCacheInterface {
public:
    // Ignores both int arguments and hands back the current s_text, returning 1.
    int GetPhoneInfoUrl(CVString& out, int, int) override {
        out = s_text.c_str();
        return 1;
    }
    // Shared by every instance; each case sets it before Init reads the phone information.
    static std::string s_text;
};
std::string TextMemCache::s_text;

// Each call hands out the same function-local instance and reports V_S_OK.
_tamsu_framework::VHRESULT MakeTextCache(CVString const&, void** out) {
    static TextMemCache cache;
    *out = &cache;
    return _tamsu_framework::V_S_OK;
}

// Always fails, so making the memory cache through the COM server fails.
_tamsu_framework::VHRESULT MakeNoCache(CVString const&, void**) { return _tamsu_framework::V_E_NOTIMPL; }

// Puts factory in place of the memory cache's.
void ReplaceCacheFactory(_tamsu_framework::VComFactoryFunc factory) {
    // All registrations are dropped first, so afterwards only the memory cache class, with the
    // given factory, is registered.
    CVComServer::UnitComServer();
    CVComServer::ComRegist(CVString(_tamsu_framework::kCommonMemCacheClsid), factory);
}

// Copies 16-bit units until a zero or max units, whichever comes first; a 256-unit buffer with no
// zero yields all 256.
std::u16string Text16(const uint16_t* text, size_t max) {
    std::u16string out;
    for (size_t i = 0; i < max && text[i] != 0; ++i) out.push_back(static_cast<char16_t>(text[i]));
    return out;
}

class NaviControlTest : public NaviControlFixture {};

TEST_F(NaviControlTest, InitMakesAndConfiguresVoiceEngineAndStatistics) {
    _tamsu_framework::IVCommonMemCacheInterface* cache = nullptr;
    {
        void* out = nullptr;
        ASSERT_EQ(_tamsu_framework::V_S_OK,
                  CVComServer::ComCreateInstance(CVString(_tamsu_framework::kCommonMemCacheClsid),
                                                 CVString(_tamsu_framework::kCommonMemCacheIid), &out));
        cache = static_cast<_tamsu_framework::IVCommonMemCacheInterface*>(out);
    }
    _tamsu_vi::CVBundle info;
    // Each key carries a one-letter value so the expected phone information below shows which
    // survive: cpu, glr and glv are left out, the other nine keep their order behind a leading &,
    // and &ver=1 is appended; the screen sizes and densities never appear.
    const char* const keys[][2] = {{"mb", "M"},     {"os", "O"},    {"sv", "S"},       {"im", "I"},
                                   {"imrand", "R"}, {"net", "N"},   {"cpu", "C"},      {"glr", "G"},
                                   {"glv", "V"},    {"resid", "Q"}, {"deviceid", "D"}, {"channel", "H"}};
    for (const auto& kv : keys) info.SetString(CVString(kv[0]), CVString(kv[1]));
    info.SetInt(CVString("screen_x"), 480);
    info.SetInt(CVString("screen_y"), 800);
    info.SetInt(CVString("dpi_x"), 160);
    info.SetInt(CVString("dpi_y"), 160);
    cache->Init(info);

    ASSERT_EQ(1, control->Init("/res"));
    cache->Release();  // held so far: the last reference ends the cache
    // The voice queue is made from this fixed resource path, not from the /res given to Init, and
    // is set to mute off, language and role 0, speed 4 and volume 9 before Start.
    EXPECT_EQ("/data/data/com.tamsu.map/Resource.dat", voicePath);
    EXPECT_EQ(
        (Calls{"SetMute(0)", "SetSpeakLanguage(0)", "SetSpeakRole(0)", "SetSpeakSpeed(4)", "SetVolume(9)", "Start()"}),
        voice.TakeCalls());
    const navi::_NE_Config_t& config = control->GetConfig();
    EXPECT_EQ(u"./ParamsConfig.dat", Text16(config.szConfigFile, 256));
    EXPECT_EQ(u"/res", Text16(config.szResPath, 256));
    EXPECT_STREQ("&mb=M&os=O&sv=S&im=I&imrand=R&net=N&resid=Q&deviceid=D&channel=H&ver=1", config.szPhoneInfo);
    EXPECT_EQ(180000u, config.unRoadConditionInterval);
    EXPECT_EQ(2, config.enPixelFormat);
    EXPECT_EQ(1, config.nGeoLocationOption);
    EXPECT_EQ(1, config.enSoundMode);
    EXPECT_EQ(4000, config.nVehicleJumpThreshold);
    // Engine messages go to the controller's static callback with the controller itself as user
    // data.
    EXPECT_EQ(&CNaviControl::NaviEngineCallback, config.pfnOutMessage);
    EXPECT_EQ(control.get(), config.pUserData);
    EXPECT_EQ((Calls{"Start()", "SetBrowseStatus(0)"}), engine.TakeCalls());
    EXPECT_EQ((Calls{"Init()", "NaviStart()"}), statistics.TakeCalls());
    // The statistics object is handed the engine that Init made.
    EXPECT_EQ(&engine, statistics.Engine());

    // A second start keeps the engine it has.
    EXPECT_EQ(0, control->Init("/res"));
    EXPECT_EQ(1, enginesMade);
    EXPECT_TRUE(voice.TakeCalls().empty()) << "the voice queue is made once";
    EXPECT_EQ((Calls{"SetBrowseStatus(0)"}), engine.TakeCalls());

    // Uninit stops the engine, the voice queue and the statistics, each once.
    EXPECT_EQ(1, control->Uninit());
    EXPECT_EQ((Calls{"Stop()"}), engine.TakeCalls());
    EXPECT_EQ((Calls{"Stop()"}), voice.TakeCalls());
    EXPECT_EQ((Calls{"NaviStop()"}), statistics.TakeCalls());
}

TEST_F(NaviControlTest, PhoneInformationKeepsParametersOneToSevenAndElevenToFourteenCutAt255) {
    ReplaceCacheFactory(MakeTextCache);
    std::string fifteen;
    // Builds p1=v&p2=v&...&p15=v: only the first parameter has no leading &.
    for (int i = 1; i <= 15; ++i) fifteen += (i > 1 ? "&p" : "p") + std::to_string(i) + "=v";
    const std::string longText = "a=" + std::string(400, 'x');
    // Parameters 8 to 10 and 15 are dropped while the rest keep their order; a 402-character text
    // with no & is cut to its first 255 characters.
    const struct {
        std::string text;
        std::string stored;
    } cases[] = {
        {fifteen, "p1=v&p2=v&p3=v&p4=v&p5=v&p6=v&p7=v&p11=v&p12=v&p13=v&p14=v"},
        {longText, longText.substr(0, 255)},
    };
    for (const auto& c : cases) {
        TextMemCache::s_text = c.text;
        // A fresh controller for each case, since a second Init on one controller returns 0; the
        // release functions do nothing because the fakes belong to the fixture.
        control.reset(new CNaviControl);
        control->SetEngineMaker([this](const navi::_NE_Config_t&) { return &engine; }, [](navi::CNaviEngineIF*) {});
        control->SetVoiceMaker([this](const char*) { return &voice; }, [](CVoiceIF*) {});
        control->SetStatisticsGetter([this] { return &statistics; });
        ASSERT_EQ(1, control->Init("/res"));
        EXPECT_EQ(c.stored, std::string(control->GetConfig().szPhoneInfo)) << c.text.substr(0, 40);
    }
}

TEST_F(NaviControlTest, WithoutVoiceQueueOrMemoryCacheNoEngineIsMade) {
    // A voice maker that returns null makes Init fail before any engine is made.
    failVoice = true;
    EXPECT_EQ(0, control->Init("/res"));
    EXPECT_EQ(0, enginesMade);
    failVoice = false;
    // With the voice queue back but the memory cache factory failing, Init still fails and makes
    // no engine.
    ReplaceCacheFactory(MakeNoCache);
    EXPECT_EQ(0, control->Init("/res"));
    EXPECT_EQ(0, enginesMade);
    // The voice queue of the second start is given back; nothing missing is
    // touched.
    EXPECT_EQ(1, control->Uninit());
    EXPECT_TRUE(engine.TakeCalls().empty());
    EXPECT_TRUE(statistics.TakeCalls().empty());
    // Without an engine, guidance and route calculation return 0 and the status query returns -1.
    EXPECT_EQ(0, control->StartNavi(navi::NE_Locate_Mode_GPS, nullptr));
    unsigned int id = 0;
    EXPECT_EQ(0, control->CalcNaviRoute(2, id));
    EXPECT_EQ(-1, control->GetNaviSysStatus());
}

TEST_F(NaviControlTest, RoutePointsReachTheEngineInGcj02) {
    InitControl();
    navi::_NE_RouteNode_t start;
    std::memset(&start, 0, sizeof start);
    start.unType = 1;
    start.stPos = _NE_Pos_t{12958000, 4826000};
    ASSERT_EQ(1, control->SetNaviStartPoint(start));
    navi::_NE_RouteNode_t atEngine;
    ASSERT_EQ(1, engine.GetStartPos(atEngine));
    double x = 0, y = 0;
    // The engine receives the point converted from map units to GCJ-02, matching coordtrans
    // exactly.
    ASSERT_EQ(0, coordtrans("kq09mc", "gcj02ll", 12958000, 4826000, x, y));
    EXPECT_DOUBLE_EQ(x, atEngine.stPos.x);
    EXPECT_DOUBLE_EQ(y, atEngine.stPos.y);
    navi::_NE_RouteNode_t original;
    ASSERT_EQ(1, control->GetNaviOriginalStartPoint(original));
    EXPECT_EQ(12958000, original.stPos.x) << "the saved start is Java's own";
    navi::_NE_RouteNode_t back;
    // Reading the start back converts GCJ-02 to map units again, landing within 1 unit of the
    // original.
    ASSERT_EQ(1, control->GetNaviStartPoint(back));
    EXPECT_NEAR(12958000, back.stPos.x, 1.0);
    EXPECT_NEAR(4826000, back.stPos.y, 1.0);
}

TEST_F(NaviControlTest, CalcNaviRouteDropsShownRoutesFirst) {
    InitControl();
    Announce(RouteShape(2, {{116.30, 39.90}, {116.31, 39.90}}));
    // Drains the map requests the announcement raised so only those from CalcNaviRoute are
    // compared.
    MapOps();
    unsigned int id = 0;
    ASSERT_EQ(1, control->CalcNaviRoute(8, id));
    // Shown routes are removed before the mode is set and the calculation starts; the map is asked
    // for 9, 7 and 8 in that order, the mode-2 route is gone, and this first calculation gets id
    // 1.
    EXPECT_EQ((Calls{"RemoveRoute()", "SetCalcMode(8)", "CalcRoute()"}), engine.TakeCalls());
    EXPECT_EQ((std::vector<unsigned>{9, 7, 8}), MapOps());
    EXPECT_EQ(8, control->GetCurRouteMode());
    EXPECT_EQ(0, control->hasRoute(2));
    EXPECT_EQ(1u, id);
}

TEST_F(NaviControlTest, SelectNaviRouteWaitsForTheCalculationAndMovesTheChosenRouteToRecordZero) {
    InitControl();
    // Lengths 1000 and 2000 for modes 2 and 4; the 2000 later identifies the mode-4 route in
    // record 0.
    engine.SetRouteInfo(2, 1000, 60, {});
    engine.SetRouteInfo(4, 2000, 120, {});
    Announce(RouteShape(2, {{116.30, 39.90}, {116.31, 39.90}}));
    Announce(RouteShape(4, {{116.30, 39.90}, {116.30, 39.95}, {116.31, 39.95}}));
    navi::_NE_OutMessage_t rc = navi::_NE_OutMessage_t{};
    rc = vitest::FakeNaviEngine::Message(navi::NE_OutMessage_Type_MapRefresh);
    // Road condition for plan mode 4: two items, the first with status 3.
    rc.uContent.stMapRefresh.enKind = navi::NE_MapRefresh_RoadCondition;
    rc.uContent.stMapRefresh.enPlanMode = 4;
    rc.uContent.stMapRefresh.pItems = vitest::FakeNaviEngine::OwnedItems({{1, 3}, {2, 1}});
    rc.uContent.stMapRefresh.unItemCnt = 2;
    Announce(rc);
    engine.TakeCalls();

    EXPECT_EQ(0, control->SelectNaviRoute(4)) << "no finished calculation reported";
    EXPECT_TRUE(engine.TakeCalls().empty());
    int mode = 0;
    CVArray<_NE_Pos_t> shape;
    // Before selection the mode-4 route sits in record 1, after the mode-2 route.
    ASSERT_EQ(1, control->GetRouteRecord(1, mode, shape));
    EXPECT_EQ(4, mode);

    // After a sync-call result with operation 2 the same selection goes through.
    Announce(SyncDone(2));
    ASSERT_EQ(1, control->SelectNaviRoute(4));
    EXPECT_EQ((Calls{"SelectRoute(4)"}), engine.TakeCalls());
    navi::_NE_RouteInfo_t info{};
    // The chosen route's 3-point shape, its route info and its road condition now sit in record 0.
    ASSERT_EQ(1, control->GetRouteRecord(0, mode, shape, &info));
    EXPECT_EQ(4, mode);
    EXPECT_EQ(3, shape.GetSize());
    EXPECT_EQ(2000u, info.unLength);
    CVArray<navi::_NE_RoadCondition_Item_t> items;
    ASSERT_EQ(1, control->GetRoadConditionRecord(0, mode, items));
    EXPECT_EQ(4, mode);
    ASSERT_EQ(2, items.GetSize());
    EXPECT_EQ(3, items[0].nStatus);
    // Records 1 to 3 are emptied, so the mode-2 route is not kept.
    for (int i = 1; i < 4; ++i) {
        ASSERT_EQ(1, control->GetRouteRecord(i, mode, shape));
        EXPECT_EQ(0, mode) << i;
        EXPECT_EQ(0, shape.GetSize()) << i;
        ASSERT_EQ(1, control->GetRoadConditionRecord(i, mode, items));
        EXPECT_EQ(0, items.GetSize()) << i;
    }
    EXPECT_EQ(4, control->GetCurRouteMode());
}

TEST_F(NaviControlTest, StartNaviNeedsASelectedRouteAndPrimesTheEngineWithTwoFixes) {
    InitControl();
    Announce(RouteShape(2, {{116.30, 39.90}, {116.31, 39.90}}));
    MapOps();
    // A route shape without a sync result is not enough to start: nothing reaches the engine.
    EXPECT_EQ(0, control->StartNavi(navi::NE_Locate_Mode_GPS, nullptr));
    EXPECT_TRUE(engine.TakeCalls().empty());

    // After a sync result with operation 4 guidance can start; the map requests and posts raised
    // so far are drained first.
    Announce(SyncDone(4));
    MapOps();
    Posts();
    ASSERT_EQ(1, control->StartNavi(navi::NE_Locate_Mode_GPS, nullptr));
    EXPECT_EQ((Calls{"SetLocateMode(1)", "SetNemaDemoParam(null)", "StartRouteGuide()", "SetBrowseStatus(0)",
                     "TriggerGPSPosChange()", "TriggerGPSPosChange()"}),
              engine.TakeCalls());
    std::vector<navi::_NE_GPS_Pos_t> fixes = engine.Fixes();
    ASSERT_EQ(2u, fixes.size());
    // The first primed fix sits on the route's first point and the second 1e-05 further along x at
    // the same y, both at speed 0.1, DR type 2 and a nonzero tick.
    EXPECT_NEAR(116.30, fixes[0].stPos.x, 1e-6);
    EXPECT_NEAR(39.90, fixes[0].stPos.y, 1e-6);
    EXPECT_DOUBLE_EQ(fixes[0].stPos.x + 1e-05, fixes[1].stPos.x);
    EXPECT_DOUBLE_EQ(fixes[0].stPos.y, fixes[1].stPos.y);
    for (const navi::_NE_GPS_Pos_t& fix : fixes) {
        EXPECT_FLOAT_EQ(0.1f, fix.fSpeed);
        EXPECT_EQ(2, fix.nDRType);
        EXPECT_NE(0u, fix.unTickCount);
    }
    // Starting guidance asks the map for 4, once.
    EXPECT_EQ((std::vector<unsigned>{4}), MapOps());

    ASSERT_EQ(1, control->StopNavi());
    // Stopping ends guidance and sets the browse status to 1.
    EXPECT_EQ((Calls{"StopRouteGuide()", "SetBrowseStatus(1)"}), engine.TakeCalls());
}

TEST_F(NaviControlTest, FixesAreFilteredAndConvertedFromWgs84) {
    InitControl();
    // A longitude or a latitude of 0.05 is dropped.
    control->PushGPSDataChange(0.05, 39.9, 10, 90, 5, 0, 0);
    control->PushGPSDataChange(116.3, 0.05, 10, 90, 5, 0, 0);
    EXPECT_TRUE(engine.Fixes().empty()) << "coordinates below 0.1";
    control->SetIsSettingPoint(1);
    control->PushGPSDataChange(116.3, 39.9, 10, 90, 5, 0, 0);
    EXPECT_TRUE(engine.Fixes().empty()) << "while a point is being set";
    control->SetIsSettingPoint(0);

    // An accepted fix is converted from WGS-84 to GCJ-02, while speed, angle and horizontal
    // precision pass through unchanged with DR type 2.
    control->PushGPSDataChange(116.3, 39.9, 10, 90, 5, 0, 0);
    std::vector<navi::_NE_GPS_Pos_t> fixes = engine.Fixes();
    ASSERT_EQ(1u, fixes.size());
    double x = 0, y = 0;
    ASSERT_EQ(0, coordtrans("wgs84ll", "gcj02ll", 116.3, 39.9, x, y));
    EXPECT_DOUBLE_EQ(x, fixes[0].stPos.x);
    EXPECT_DOUBLE_EQ(y, fixes[0].stPos.y);
    EXPECT_FLOAT_EQ(10, fixes[0].fSpeed);
    EXPECT_FLOAT_EQ(90, fixes[0].fAngle);
    EXPECT_FLOAT_EQ(5, fixes[0].fHPrecision);
    EXPECT_EQ(2, fixes[0].nDRType);

    control->StopNavi();
    // After StopNavi fixes no longer reach the engine, though guidance was never started here.
    control->PushGPSDataChange(116.3, 39.9, 10, 90, 5, 0, 0);
    EXPECT_EQ(1u, engine.Fixes().size()) << "after StopNavi";
}

// Fixes and samples are stamped on the engine's clock, the one its timing
// rules (a lost fix, reckoning between fixes) read; a second clock would let
// a fix look fresh to the engine while its clock runs on.
TEST_F(NaviControlTest, FixesAndSamplesCarryTheEngineClock) {
    InitControl();
    // A constant tick of 4242 replaces the clock for both pushes and is removed before the checks
    // so later code reads the normal clock.
    V_SetTickCountSource([]() -> unsigned int { return 4242u; });
    control->PushGPSDataChange(116.3, 39.9, 10, 90, 5, 0, 0);
    control->PushSensorChange(1, 2, 3, 4, 5, 6);
    V_SetTickCountSource(nullptr);
    ASSERT_EQ(1u, engine.Fixes().size());
    EXPECT_EQ(4242u, engine.Fixes()[0].unTickCount);
    ASSERT_EQ(1u, engine.Sensors().size());
    EXPECT_EQ(4242u, engine.Sensors()[0].unTickCount);
}

TEST_F(NaviControlTest, SensorNetworkRoadConditionAndSpeakSettingsReachTheEngine) {
    InitControl();
    control->PushSensorChange(1, 2, 3, 4, 5, 6);
    std::vector<navi::_NE_Sensor_Info_t> sensors = engine.Sensors();
    ASSERT_EQ(1u, sensors.size());
    // The first three arguments arrive as accelerations x, y, z and the last three as azimuth,
    // pitch and roll.
    const double expected[6] = {4, 5, 6, 1, 2, 3};
    const double got[6] = {sensors[0].dAzimuth, sensors[0].dPitch, sensors[0].dRoll,
                           sensors[0].dAccX,    sensors[0].dAccY,  sensors[0].dAccZ};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(expected[i], got[i]) << i;
    EXPECT_NE(0u, sensors[0].unTickCount);
    engine.TakeCalls();

    control->PushNetStatusChange(2);
    // Status 2 passes through as is; 5 reaches the engine as 0.
    control->PushNetStatusChange(5);
    EXPECT_EQ((Calls{"TriggerNetStatusChange(2)", "TriggerNetStatusChange(0)"}), engine.TakeCalls());

    // The engine reports road-condition kinds 2, 8 and 32 with states 1, 3 and 1.
    engine.SetRoadConditionState(2, 1);
    engine.SetRoadConditionState(8, 3);
    engine.SetRoadConditionState(32, 1);
    // Disabling sends 0 for all three kinds; enabling sends 1 only for kind 2.
    EXPECT_EQ(1, control->EnableRoadCondition(0));
    EXPECT_EQ((Calls{"EnableRoadCondition(2, 0)", "EnableRoadCondition(8, 0)", "EnableRoadCondition(32, 0)"}),
              engine.TakeCalls());
    EXPECT_EQ(1, control->EnableRoadCondition(1));
    EXPECT_EQ((Calls{"EnableRoadCondition(2, 1)"}), engine.TakeCalls());

    navi::_NE_Guide_Setting_t setting;
    // Each word gets a distinct value 100 + i, so any word the write changes shows up in the
    // compare.
    for (int i = 0; i < 32; ++i) setting.aunWords[i] = 100u + i;
    engine.SetGuideSetting(setting);
    control->ChangeSpeakNotifySetting(16, 1);
    navi::_NE_Guide_Setting_t unchanged = engine.LastGuideSetting();
    EXPECT_EQ(0, std::memcmp(&setting, &unchanged, sizeof setting)) << "kind 16 changes nothing";
    // Turning kind 3 on writes 1 into word 4 and leaves every other word as it was read.
    control->ChangeSpeakNotifySetting(3, 1);
    navi::_NE_Guide_Setting_t written = engine.LastGuideSetting();
    EXPECT_EQ(1u, written.aunWords[4]);
    written.aunWords[4] = setting.aunWords[4];
    EXPECT_EQ(0, std::memcmp(&setting, &written, sizeof setting)) << "only word 4";
}

TEST_F(NaviControlTest, GuidanceStatusMapsToTheSystemStatus) {
    InitControl();
    // Guide 1 gives 3 with browse off but 0 with browse on, guide 2 gives 1, guide 3 gives 2, and
    // 7 gives -1.
    const struct { int guide, browse, status; } cases[] = {{1, 0, 3}, {1, 1, 0}, {2, 0, 1}, {3, 1, 2}, {7, 0, -1}};
    for (const auto& c : cases) {
        // Arguments are browse, 0, guide, 1.
        engine.SetGuideStatus(c.browse, 0, c.guide, 1);
        EXPECT_EQ(c.status, control->GetNaviSysStatus()) << c.guide << "/" << c.browse;
    }
}

TEST_F(NaviControlTest, CarPointBeforeACarReportIsTheStart) {
    InitControl();
    const _NE_Pos_t start{116.30, 39.90};
    Announce(PointRefresh(navi::NE_MapRefresh_Start, start));
    _tamsu_vi::_VPoint car;
    ASSERT_EQ(1, control->GetCarPoint(car));
    _NE_Pos_t mc = MC100(start);
    // MC100 scales map units by 100, so dividing by 100 and truncating to int gives the car point
    // in map units.
    EXPECT_EQ(static_cast<int32_t>(mc.x / 100), car.x);
    EXPECT_EQ(static_cast<int32_t>(mc.y / 100), car.y);
}

TEST_F(NaviControlTest, FullViewBoundWidensByMode) {
    InitControl();
    // A route along the x axis of the map: 1000 map units wide.
    double x0 = 0, y0 = 0;
    ASSERT_EQ(0, coordtrans("kq09mc", "gcj02ll", 12950000, 4825000, x0, y0));
    double x1 = 0, y1 = 0;
    ASSERT_EQ(0, coordtrans("kq09mc", "gcj02ll", 12951000, 4825000, x1, y1));
    Announce(RouteShape(2, {{x0, y0}, {x1, y1}}));
    _tamsu_vi::CVRect plain, wide;
    ASSERT_EQ(1, control->GetNaviRouteBoundFullView(plain, 0));
    ASSERT_EQ(1, control->GetNaviRouteBoundFullView(wide, 3));
    // Mode 0 gives the route's own extent, 1000 wide.
    EXPECT_NEAR(1000, plain.right - plain.left, 1);
    // Mode 3 moves the left edge out by a fifth of the width, 1000 / 5 = 200, and leaves the right
    // edge.
    EXPECT_EQ(plain.left - (plain.right - plain.left) / 5, wide.left);
    EXPECT_NEAR(plain.left - 200, wide.left, 1);
    EXPECT_EQ(plain.right, wide.right);
    // With mode 4 marked current and only a mode-2 route shown, no bound is given.
    control->MarkCurRouteMode(4);
    EXPECT_EQ(0, control->GetNaviRouteBoundFullView(wide, 3)) << "no route of the current mode";
}

TEST_F(NaviControlTest, ContinueGuidePromptIsQueuedWithTheVoiceClock) {
    InitControl();
    // The voice queue's Speak result 0 comes back as the method's result.
    voice.SetSpeakResult(0);
    EXPECT_EQ(0, control->GenerateContinueGuideSpeak());
    EXPECT_EQ((Calls{"SetSpeakMode(0)", "Speak(16)"}), voice.TakeCalls());
    std::vector<vitest::SpokenPrompt> prompts = voice.Prompts();
    ASSERT_EQ(1u, prompts.size());
    const std::u16string text = u"坦苏帝图将持续为您导航";
    // The prompt is the fixed sentence plus its terminating zero, which counts in its length,
    // stamped with a nonzero voice-clock tick.
    EXPECT_EQ(text.size() + 1, prompts[0].length);
    EXPECT_EQ(text + u'\0', prompts[0].text);
    EXPECT_NE(0u, prompts[0].tick);
}

}  // namespace

// getNaviBundle's native side: the request id picks one filler, which copies
// one record of the manager's navigation controller into a Java Bundle.
// Bundles are read back through their own Java methods.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BridgeTestSupport.h"
#include "JvmEnvironment.h"
#include "NaviBundle.h"
#include "NaviControlTestSupport.h"

using bridgetest::GetInt;
using bridgetest::GetString;
using bridgetest::KeyCount;
using bridgetest::NewBundle;
using navi::_NE_OutMessage_t;
using navitest::NaviControlFixture;
using vitest::FakeNaviEngine;

namespace {

// An absent or null value gives an empty vector, and an empty array skips the region copy. The
// local reference is deleted once the ints are copied.
std::vector<int> IntArray(jobject bundle, const char* key) {
    JNIEnv* e = vitest::env();
    auto array = static_cast<jintArray>(bridgetest::RawValue(bundle, key));
    std::vector<int> out;
    if (array == nullptr) return out;
    out.resize(static_cast<size_t>(e->GetArrayLength(array)));
    if (!out.empty()) e->GetIntArrayRegion(array, 0, static_cast<jsize>(out.size()), out.data());
    e->DeleteLocalRef(array);
    return out;
}

// The elements of the String[] under key: "<null>" for a null element.
std::vector<std::string> Strings(jobject bundle, const char* key) {
    JNIEnv* e = vitest::env();
    auto array = static_cast<jobjectArray>(bridgetest::RawValue(bundle, key));
    std::vector<std::string> out;
    if (array == nullptr) return out;
    // Each element's local reference is deleted in the loop, so a long array does not pile up
    // references.
    for (jsize i = 0; i < e->GetArrayLength(array); ++i) {
        auto s = static_cast<jstring>(e->GetObjectArrayElement(array, i));
        out.push_back(s == nullptr ? "<null>" : vitest::stringOf(e, s));
        if (s != nullptr) e->DeleteLocalRef(s);
    }
    e->DeleteLocalRef(array);
    return out;
}

// Copies UTF-16 units up to N - 1 and always terminates, so longer text is cut (N 4 with "bg01"
// gives "bg0"), and empty text gives an empty string.
template <size_t N>
void SetText(uint16_t (&dst)[N], const char16_t* text) {
    size_t i = 0;
    for (; text[i] != 0 && i + 1 < N; ++i) dst[i] = static_cast<uint16_t>(text[i]);
    dst[i] = 0;
}

// Value-initialised, so every field not set here is 0.
navi::_NE_RouteInfo_Item_t Item(int kind, const char16_t* name, unsigned length, unsigned time) {
    navi::_NE_RouteInfo_Item_t item{};
    item.enManeuverKind = kind;
    SetText(item.szNextRoadName, name);
    item.unLength = length;
    item.unTime = time;
    return item;
}

// The fillers reach the navigation controller through g_pGlobalMan. SetUp points the manager at
// the fixture's control only after InitControl. TearDown clears the global before the base
// teardown, so no filler sees the manager after the control is gone.
class NaviBundleTest : public NaviControlFixture {
protected:
    void SetUp() override {
        NaviControlFixture::SetUp();
        ASSERT_EQ(1, bridgetest::InitClass(NewBundle(), 0));
        InitControl();
        manager.m_pNaviControl = control.get();
        g_pGlobalMan = &manager;
    }
    void TearDown() override {
        g_pGlobalMan = nullptr;
        NaviControlFixture::TearDown();
    }
    // A new bundle filled for requestId; proc takes NaviBundleProc's answer.
    jobject Fill(int requestId, int wParam, int lParam, int* proc = nullptr) {
        // The bundle goes by address into the dispatcher; its answer is kept only when proc is
        // given.
        jobject bundle = NewBundle();
        int answer = NaviBundleProc(vitest::env(), &bundle, requestId, wParam, lParam);
        if (proc != nullptr) *proc = answer;
        return bundle;
    }

    CVNaviGlobalMan manager;
};

TEST_F(NaviBundleTest, IdsOutsideTheTableAndTheUnusedOneWriteNothing) {
    for (int id : {0x0FE30004, 0x0FE30008, 0x0FE2FFFF, 0}) {
        int proc = -1;
        jobject bundle = Fill(id, 0, 0, &proc);
        EXPECT_EQ(0, proc) << std::hex << id;
        EXPECT_EQ(0, KeyCount(bundle)) << std::hex << id;
    }
}

// Two routes are stored, for modes 2 and 8. lParam 88 asks for the three-key summary and lParam 0
// for all seven keys; wParam 0 gives mode 2's route.
TEST_F(NaviBundleTest, RouteResultOfTheCurrentOrAskedMode) {
    engine.SetRouteInfo(2, 5000, 600, {Item(3, u"Main Street", 1200, 100), Item(21, u"", 3800, 500)});
    engine.SetRouteInfo(8, 7000, 900, {Item(1, u"Ring Road", 7000, 900)});

    jobject summary = Fill(NAVI_BUNDLE_ROUTE_RESULT, 0, 88);
    EXPECT_EQ(3, KeyCount(summary));
    EXPECT_EQ(5000, GetInt(summary, "totaldistance"));
    EXPECT_EQ(600, GetInt(summary, "totaltime"));
    EXPECT_EQ(2, GetInt(summary, "nodenum"));

    // Only wParam 8 picks the second route; 16, 1 and 2 all answer mode 2's distance.
    const struct { int wParam, distance; } modes[] = {{16, 5000}, {1, 5000}, {8, 7000}, {2, 5000}};
    for (const auto& m : modes)
        EXPECT_EQ(m.distance, GetInt(Fill(NAVI_BUNDLE_ROUTE_RESULT, m.wParam, 88), "totaldistance")) << m.wParam;

    // The per-step arrays follow step order, and an empty road name stays an empty string rather
    // than a null element.
    jobject full = Fill(NAVI_BUNDLE_ROUTE_RESULT, 0, 0);
    EXPECT_EQ(7, KeyCount(full));
    EXPECT_EQ((std::vector<std::string>{"Main Street", ""}), Strings(full, "nextroadname"));
    EXPECT_EQ((std::vector<int>{1200, 3800}), IntArray(full, "distance"));
    EXPECT_EQ((std::vector<int>{100, 500}), IntArray(full, "time"));
    EXPECT_EQ((std::vector<int>{3, 21}), IntArray(full, "turntype"));

    // A mode without a route: zeros and empty arrays.
    jobject none = Fill(NAVI_BUNDLE_ROUTE_RESULT, 32, 0);
    EXPECT_EQ(0, GetInt(none, "totaldistance"));
    EXPECT_EQ(0, GetInt(none, "nodenum"));
    EXPECT_TRUE(IntArray(none, "distance").empty());
    EXPECT_EQ(7, KeyCount(none));
}

TEST_F(NaviBundleTest, DisplayRecordsUnderTheirKeys) {
    _NE_OutMessage_t expand = FakeNaviEngine::Message(navi::NE_OutMessage_Type_GridMap);
    expand.uContent.stRasterMap.nState = 1;
    SetText(expand.uContent.stRasterMap.szPicture[0], u"bg01");
    SetText(expand.uContent.stRasterMap.szPicture[1], u"arrow01");
    SetText(expand.uContent.stRasterMap.szPicture[2], u"progress");
    SetText(expand.uContent.stRasterMap.szOtherInfo, u"Ring Road");
    expand.uContent.stRasterMap.anValue[0] = 900;
    expand.uContent.stRasterMap.anValue[1] = 300;
    expand.uContent.stRasterMap.anValue[2] = 40;
    Announce(expand);
    jobject raster = Fill(NAVI_BUNDLE_RASTER_MAP, 0, 0);
    EXPECT_EQ(6, KeyCount(raster));
    EXPECT_EQ("bg01", GetString(raster, "bg_name"));
    EXPECT_EQ("arrow01", GetString(raster, "arrow_name"));
    EXPECT_EQ("Ring Road", GetString(raster, "road_name"));
    EXPECT_EQ(900, GetInt(raster, "total_dist"));
    EXPECT_EQ(300, GetInt(raster, "remain_dist"));
    EXPECT_EQ(40, GetInt(raster, "remain_time"));

    // The same raster content announced as a direction board gives four keys: the road name and
    // the remaining time (anValue[2]) are not copied.
    expand.enType = navi::NE_OutMessage_Type_DirectionBoard;
    Announce(expand);
    jobject board = Fill(NAVI_BUNDLE_DIRECT_BOARD, 0, 0);
    EXPECT_EQ(4, KeyCount(board)) << "no road name and no time";
    EXPECT_EQ("bg01", GetString(board, "bg_name"));
    EXPECT_EQ("arrow01", GetString(board, "arrow_name"));
    EXPECT_EQ(900, GetInt(board, "total_dist"));
    EXPECT_EQ(300, GetInt(board, "remain_dist"));

    // anValue[0] is set but has no key of its own, so the record still has four keys.
    _NE_OutMessage_t simple = FakeNaviEngine::Message(navi::NE_OutMessage_Type_SimpleMap);
    simple.uContent.stSimpleMap.nState = 3;
    simple.uContent.stSimpleMap.anValue[0] = 5;
    simple.uContent.stSimpleMap.anValue[1] = 250;
    simple.uContent.stSimpleMap.anValue[2] = 30;
    SetText(simple.uContent.stSimpleMap.szPicture, u"turn_right");
    // A non-ASCII name checks that UTF-16 text reaches the Java string intact.
    SetText(simple.uContent.stSimpleMap.szOtherInfo, u"长安街");
    Announce(simple);
    jobject turn = Fill(NAVI_BUNDLE_SIMPLE_MAP, 0, 0);
    EXPECT_EQ(4, KeyCount(turn));
    EXPECT_EQ("turn_right", GetString(turn, "icon_name"));
    EXPECT_EQ("长安街", GetString(turn, "road_name"));
    EXPECT_EQ(250, GetInt(turn, "remain_dist"));
    EXPECT_EQ(30, GetInt(turn, "remain_time"));

    _NE_OutMessage_t road = FakeNaviEngine::Message(navi::NE_OutMessage_Type_CurRoadChange);
    SetText(road.uContent.stCurRoad.szName, u"Main Street");
    Announce(road);
    jobject name = Fill(NAVI_BUNDLE_CUR_ROAD, 0, 0);
    EXPECT_EQ(1, KeyCount(name));
    EXPECT_EQ("Main Street", GetString(name, "road_name"));

    control->SetHUDEnabled(1);
    _NE_OutMessage_t car = PointRefresh(navi::NE_MapRefresh_Vehicle, {116.3, 39.9});
    car.uContent.stMapRefresh.fDirection = -30;
    car.uContent.stMapRefresh.unAddDist = 420;
    car.uContent.stMapRefresh.unMatchSpeed = 35;
    Announce(car);
    jobject hud = Fill(NAVI_BUNDLE_HUD, 0, 0);
    EXPECT_EQ(3, KeyCount(hud));
    EXPECT_EQ(35, GetInt(hud, "hud_speed"));
    EXPECT_EQ(420, GetInt(hud, "hud_remain_dist"));
    EXPECT_EQ(7, GetInt(hud, "hud_head_angle")) << "the sector, not degrees";
    Posts();
    MapOps();
}

// Two lanes give two words: lane 0's added-lane flag in bit 10 (1024) and lane 1's code-5 flag in
// bit 0. A count of 9 yields eight words, and a count of -1 an empty array while lane_count still
// reads -1. All three cases keep five keys.
TEST_F(NaviBundleTest, LanesPackElevenFlagsFirstInBitTen) {
    const struct {
        int count;
        std::vector<int> words;
    } cases[] = {
        {2, {1024, 1}},
        {9, {1024, 1, 0, 0, 0, 0, 0, 0}},
        {-1, {}},
    };
    for (const auto& c : cases) {
        _NE_OutMessage_t m = FakeNaviEngine::Message(navi::NE_OutMessage_Type_LaneInfo);
        m.uContent.stLane.nState = 2;
        m.uContent.stLane.stLane.astLanes[0].bAddLane = 1;
        m.uContent.stLane.stLane.astLanes[1].bCode5Recommended = 1;
        m.uContent.stLane.stLane.nLaneCnt = c.count;
        m.uContent.stLane.stLane.nPictureDist = 600;
        m.uContent.stLane.stLane.nRemainDist = 250;
        m.uContent.stLane.stLane.nGuideAddDist = 77;
        Announce(m);
        jobject lanes = Fill(NAVI_BUNDLE_LANE, 0, 0);
        EXPECT_EQ(5, KeyCount(lanes));
        EXPECT_EQ(c.words, IntArray(lanes, "lanes")) << c.count;
        EXPECT_EQ(c.count, GetInt(lanes, "lane_count"));
        EXPECT_EQ(600, GetInt(lanes, "start_dist"));
        EXPECT_EQ(250, GetInt(lanes, "remain_dist"));
        EXPECT_EQ(77, GetInt(lanes, "id"));
    }
    // Every flag in its own bit.
    _NE_OutMessage_t all = FakeNaviEngine::Message(navi::NE_OutMessage_Type_LaneInfo);
    all.uContent.stLane.nState = 2;
    all.uContent.stLane.stLane.nLaneCnt = 1;
    navi::_NE_LaneInfo_t& lane = all.uContent.stLane.stLane.astLanes[0];
    lane.bAddLane = lane.bNoArrow = lane.bCode1Recommended = 1;
    lane.bCode7Recommended = lane.bCode3Recommended = lane.bCode5Recommended = 1;
    Announce(all);
    EXPECT_EQ(std::vector<int>{0x555}, IntArray(Fill(NAVI_BUNDLE_LANE, 0, 0), "lanes"));
}

// Each filler is called directly with no manager and answers 0 with an empty bundle. The
// dispatcher is then checked separately through Fill.
TEST_F(NaviBundleTest, FillersWithoutAManagerWriteNothing) {
    g_pGlobalMan = nullptr;
    using Filler = int (*)(JNIEnv*, jobject*, int, int);
    const Filler fillers[] = {GetNaviRouteResult, GetRasterMapInfo,   GetSimpleMapInfo, GetCurRoadName,
                              GetLaneInfo,        GetDirectBoardInfo, GetHUDData};
    for (Filler filler : fillers) {
        jobject bundle = NewBundle();
        EXPECT_EQ(0, filler(vitest::env(), &bundle, 0, 0));
        EXPECT_EQ(0, KeyCount(bundle));
    }
    int proc = -1;
    jobject bundle = Fill(NAVI_BUNDLE_HUD, 0, 0, &proc);
    EXPECT_EQ(1, proc) << "the dispatcher answers 1 whatever the filler answers";
    EXPECT_EQ(0, KeyCount(bundle));
}

}  // namespace

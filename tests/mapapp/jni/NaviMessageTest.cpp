// Engine out-messages through the navigation controller: what each type
// stores, which UI messages reach Java and which map operations the manager
// is asked for, in order, with every owned content given back once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AllocFaultSweep.h"
#include "NaviControlTestSupport.h"

using navi::_NE_OutMessage_t;
using navi::_NE_Pos_t;
using navitest::NaviControlFixture;
using vitest::FakeNaviEngine;
using vitest::PostedMessage;
using Posted = std::vector<PostedMessage>;
using Ops = std::vector<unsigned int>;

namespace {

// Base of the UI message ids posted to Java; expectations write each id as this base plus an
// offset, while a few posts, such as the 7000 ones, use ids outside it.
constexpr int kUI = 0x0FF30000;

// Every test starts from a control already set up by InitControl, with the posts and given-back
// types gathered during that start-up dropped, so each expectation counts only what its own
// announcements cause.
class NaviMessageTest : public NaviControlFixture {
protected:
    // The base SetUp runs first because InitControl works on what it builds; Posts() is called
    // only to collect and discard, so posts made during initialisation never reach a test's first
    // comparison.
    void SetUp() override {
        NaviControlFixture::SetUp();
        InitControl();
        Posts();
        released.clear();
    }
};

// Builds a status-change message from plain ints cast straight to the two enums, so the cases can
// list raw pairs such as 2/2.
_NE_OutMessage_t Status(int guide, int sub) {
    _NE_OutMessage_t m = FakeNaviEngine::Message(navi::NE_OutMessage_Type_NaviStatusChange);
    m.uContent.stStatus.enGuideStatus = static_cast<navi::_NE_Guide_Status_Enum>(guide);
    m.uContent.stStatus.enGuideSubStatus = static_cast<navi::_NE_Guide_SubStatus_Enum>(sub);
    return m;
}

// Distance goes in anValue[0] and the remainder in anValue[1]; the posts carry them the other way
// round, so SimpleMap(1, 33, 120) is expected to post {kUI + 9, 120, 33}.
_NE_OutMessage_t SimpleMap(int state, int distance, int remain) {
    _NE_OutMessage_t m = FakeNaviEngine::Message(navi::NE_OutMessage_Type_SimpleMap);
    m.uContent.stSimpleMap.nState = state;
    m.uContent.stSimpleMap.anValue[0] = distance;
    m.uContent.stSimpleMap.anValue[1] = remain;
    return m;
}

// Camera speed is fixed at 60 and the joint at right; with state 1 that 60 comes back as the
// post's last value, which is how the cases check the field.
_NE_OutMessage_t Icon(int state, int kind, int start, int remain) {
    _NE_OutMessage_t m = FakeNaviEngine::Message(navi::NE_OutMessage_Type_AssistantIcon);
    m.uContent.stIcon.nState = state;
    m.uContent.stIcon.nIconKind = kind;
    m.uContent.stIcon.unCameraSpeed = 60;
    m.uContent.stIcon.enJointType = static_cast<int32_t>(navi::NE_Joint_Type_Right);
    m.uContent.stIcon.anValue[0] = start;
    m.uContent.stIcon.anValue[1] = remain;
    return m;
}

// While the engine is switched off, an announced message is neither posted nor counted in the
// statistics and stays stored with the engine; the stored count still reads 1 at the end, so
// messages announced after switching back on are not stored.
TEST_F(NaviMessageTest, SwitchedOffMessagesStayStoredAndEveryContentIsGivenBackOnce) {
    control->EnableNaviEngine(0);
    Announce(Status(2, 1));
    EXPECT_TRUE(Posts().empty());
    EXPECT_EQ(1u, engine.StoredCount()) << "the message stays with the engine";
    EXPECT_TRUE(statistics.TakeCalls().empty());
    control->EnableNaviEngine(1);

    _NE_OutMessage_t vector = FakeNaviEngine::Message(navi::NE_OutMessage_Type_VectorMap);
    vector.uContent.stVectorMap.nState = 1;
    Announce(vector);
    EXPECT_EQ(std::vector<int>{10}, released) << "type 10 is given back at once";
    EXPECT_TRUE(Posts().empty());

    // One message of every other type: those with content are given back
    // exactly once, each reaches the statistics.
    released.clear();
    statistics.TakeCalls();
    // Type 10 is covered above, so the list runs from 1 to 14 without it.
    const int types[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14};
    for (int type : types) {
        _NE_OutMessage_t m = FakeNaviEngine::Message(static_cast<navi::_NE_OutMessage_Type_Enum>(type));
        if (type == 2) {
            // The length 4 counts the three characters of "abc" plus the terminator.
            m.uContent.stSound.pText = FakeNaviEngine::OwnedText(u"abc");
            m.uContent.stSound.unTextLen = 4;
        }
        if (type == 4) {
            // A destination refresh with one owned position, so that type 4 has content to give
            // back.
            m.uContent.stMapRefresh.enKind = navi::NE_MapRefresh_Dest;
            m.uContent.stMapRefresh.pPos = FakeNaviEngine::OwnedPositions({{116.3, 39.9}});
            m.uContent.stMapRefresh.unPosCnt = 1;
        }
        Announce(m);
    }
    // Types 1 and 14 reach the statistics but have nothing given back; the rest appear in
    // announcement order, so a second release of any content would show as a repeated type.
    EXPECT_EQ((std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13}), released);
    std::vector<std::string> events = statistics.TakeCalls();
    ASSERT_EQ(13u, events.size());
    for (size_t i = 0; i < events.size(); ++i) EXPECT_EQ("PostNaviEvent(" + std::to_string(types[i]) + ")", events[i]);
    EXPECT_EQ(1u, engine.StoredCount()) << "only the one announced while switched off";
    // Posts and map operations caused above are collected and dropped, since this test checks only
    // releases, statistics and storage.
    Posts();
    MapOps();
}

TEST_F(NaviMessageTest, SynchronousReportsSetTheirFlag) {
    // Report 2 sets its flag and posts kUI + 0x21 with the report number first, asking no map
    // operation.
    Announce(SyncDone(2));
    EXPECT_EQ(1, control->GetSyncFlag(2));
    EXPECT_EQ((Posted{{kUI + 0x21, 2, 0}}), Posts());
    EXPECT_TRUE(MapOps().empty());
    // With the second Announce argument false, the report for 5 also asks map operation 3 besides
    // its post.
    Announce(SyncDone(5), false);
    EXPECT_EQ(1, control->GetSyncFlag(5));
    EXPECT_EQ(Ops{3}, MapOps());
    EXPECT_EQ((Posted{{kUI + 0x21, 5, 0}}), Posts());
}

TEST_F(NaviMessageTest, RoutePlanResultRefreshesTheMapThenAnnouncesTheResult) {
    _NE_OutMessage_t m = FakeNaviEngine::Message(navi::NE_OutMessage_Type_RoutePlanResult);
    m.uContent.stRouteResult.enResult = 0;
    m.uContent.stRouteResult.bReRoute = 1;
    // A successful plan (result 0) marked as a re-route posts 7000 with 5 first, then kUI + 4
    // whose values 0 and 1 match the result and the flag; the controller then reports a route.
    Announce(m);
    EXPECT_EQ((Posted{{7000, 5, 0}, {kUI + 4, 0, 1}}), Posts());
    EXPECT_EQ(1, control->IsHasRoute());
}

TEST_F(NaviMessageTest, GuidanceStatusChangesByGuideAndSubStatus) {
    // A mode-2 route and node index 3 are set up first so the final 2/2 case has a route and an
    // index to clear; MapOps() drops the operations the route shape asked for.
    Announce(RouteShape(2, {{116.30, 39.90}, {116.31, 39.90}}));
    control->SetNodeIndex(3);
    MapOps();
    const struct {
        int guide, sub;
        Posted posts;
    } cases[] = {
        {1, 1, {}},
        {1, 2, {}},
        {2, 1, {{0x0FF29999, 0, 0}}},
        {2, 4, {{kUI + 2, 0, 1}}},
        {3, 4, {{kUI + 2, 0, 0}}},
        {2, 3, {{kUI + 1, 0, 0}}},
    };
    // Each pair is compared with what it alone posted: guide 1 posts nothing, 2/1 posts an id
    // outside the kUI range, and 2/4 and 3/4 post the same id with last value 1 and 0.
    for (const auto& c : cases) {
        Announce(Status(c.guide, c.sub));
        EXPECT_EQ(c.posts, Posts()) << c.guide << "/" << c.sub;
    }
    EXPECT_EQ(1, control->hasRoute(2)) << "nothing above drops the route";
    EXPECT_TRUE(MapOps().empty());

    // Guide 2 with sub-status 2 is the only pair here that drops the route, resets the node index
    // to -1, raises the clear-data flag, asks map operation 3 and posts the bare kUI id.
    Announce(Status(2, 2));
    EXPECT_EQ(0, control->hasRoute(2));
    EXPECT_EQ(-1, control->GetNodeIndex());
    EXPECT_EQ(1, control->IsClearData());
    EXPECT_EQ(Ops{3}, MapOps());
    EXPECT_EQ((Posted{{kUI, 0, 0}}), Posts());
}

TEST_F(NaviMessageTest, RoadNameAndGpsState) {
    _NE_OutMessage_t road = FakeNaviEngine::Message(navi::NE_OutMessage_Type_CurRoadChange);
    const char16_t name[] = u"长安街";
    for (int i = 0; i < 3; ++i) road.uContent.stCurRoad.szName[i] = name[i];
    Announce(road);
    // A road change posts 7000 with 9 before kUI + 0x19 and keeps the name for GetCurRoadName.
    EXPECT_EQ((Posted{{7000, 9, 0}, {kUI + 0x19, 0, 0}}), Posts());
    navi::_NE_CurRoad_t stored;
    control->GetCurRoadName(stored);
    EXPECT_EQ(name[2], stored.szName[2]);

    _NE_OutMessage_t gps = FakeNaviEngine::Message(navi::NE_OutMessage_Type_GPSChange);
    gps.uContent.stGPSChange.bFixed = 0;
    // GPS state is posted only when it changes: the first report posts 0, a repeat of 0 posts
    // nothing, and a switch to 1 posts 1, which GetNaviGPS then returns.
    Announce(gps);
    EXPECT_EQ((Posted{{kUI + 0x29, 0, 0}}), Posts());
    Announce(gps);
    EXPECT_TRUE(Posts().empty()) << "the same state again";
    gps.uContent.stGPSChange.bFixed = 1;
    Announce(gps);
    EXPECT_EQ((Posted{{kUI + 0x29, 1, 0}}), Posts());
    EXPECT_EQ(1, control->GetNaviGPS());
}

TEST_F(NaviMessageTest, AssistantIconProgress) {
    // State 2 posts the share of the start already covered: start 500 and remain 125 give (500 -
    // 125) * 100 / 500 = 75; a remain above the start reads 0, and a zero start or zero remain
    // reads 100. State 3 posts kUI + 0x18 with 2.
    const struct {
        int state, kind, start, remain;
        PostedMessage post;
    } cases[] = {
        {2, 3, 500, 125, {kUI + 0x17, 3, 75}}, {2, 3, 500, 600, {kUI + 0x17, 3, 0}},
        {2, 3, 0, 125, {kUI + 0x17, 3, 100}},  {2, 3, 500, 0, {kUI + 0x17, 3, 100}},
        {1, 3, 500, 125, {kUI + 0x16, 3, 60}}, {3, 0, 500, 125, {kUI + 0x18, 0, 2}},
    };
    for (const auto& c : cases) {
        Announce(Icon(c.state, c.kind, c.start, c.remain));
        EXPECT_EQ(Posted{c.post}, Posts()) << c.state << " " << c.start << " " << c.remain;
    }
}

TEST_F(NaviMessageTest, SimpleMapZoomsInNearTheTurnAndBackAfterIt) {
    // Remaining distances go 120, 60, 70, 120; each report posts its own kUI + 9, but across all
    // four only two map operations are asked, 5 then 6.
    const int remains[] = {120, 60, 70, 120};
    Posted expected;
    for (int r : remains) {
        Announce(SimpleMap(1, 33, r));
        expected.push_back({kUI + 9, r, 33});
    }
    EXPECT_EQ(expected, Posts());
    EXPECT_EQ((Ops{5, 6}), MapOps());

    // Browsing or a coloured route style keeps the zoom as the user left it.
    for (int variant = 0; variant < 2; ++variant) {
        // The zoom state is reset before each variant so zoom left by the part above can't hide
        // whether these reports would ask for a change; variant 0 pairs SetGuideStatus first value
        // 1 with route style 1, variant 1 pairs 0 with style 2.
        control->ResetMapZoomState();
        engine.SetGuideStatus(variant == 0 ? 1 : 0, 0, 2, 1);
        control->SetRouteStyle(variant == 0 ? 1 : 2);
        for (int r : remains) Announce(SimpleMap(1, 33, r));
        EXPECT_TRUE(MapOps().empty()) << variant;
        // All four posts still arrive; only the map operations are held back.
        EXPECT_EQ(4u, Posts().size());
    }
}

TEST_F(NaviMessageTest, SimpleMapCrossShapeCountIsBoundedToTheShape) {
    // Counts are cut to the 50 shape slots: 3 stays 3, 1000 becomes 50 and -5 becomes 0.
    const struct { int count, stored; } cases[] = {{3, 3}, {1000, 50}, {-5, 0}};
    for (const auto& c : cases) {
        _NE_OutMessage_t m = SimpleMap(1, 10, 200);
        // All 50 slots are filled, so whatever count is kept reads set points.
        for (int i = 0; i < 50; ++i) m.uContent.stSimpleMap.stShape.astPoints[i] = _NE_Pos_t{116.3, 39.9};
        m.uContent.stSimpleMap.stShape.nPointCnt = c.count;
        Announce(m);
        navi::_NE_CrossShape_t shape;
        control->GetCrossShape(shape);
        EXPECT_EQ(c.stored, shape.nPointCnt) << c.count;
        if (c.stored > 0) {
            // Stored points are converted with MC100, so the last kept point must equal the
            // converted input; a count of 0 leaves nothing to compare.
            _NE_Pos_t mc = MC100({116.3, 39.9});
            EXPECT_DOUBLE_EQ(mc.x, shape.astPoints[c.stored - 1].x) << c.count;
        }
    }
    Posts();
    MapOps();
}

TEST_F(NaviMessageTest, MapRefreshKeepsRoutesPointsAndTheCar) {
    navi::_NE_RouteInfo_Item_t item{};
    item.unLength = 500;
    // Mode-4 route info of length 1500 with two items of 500; the record later reports that length
    // and an item count of 2.
    engine.SetRouteInfo(4, 1500, 90, {item, item});
    const std::vector<_NE_Pos_t> points = {{116.30, 39.90}, {116.31, 39.91}};
    Announce(RouteShape(4, points));
    int mode = 0;
    _tamsu_vi::CVArray<_NE_Pos_t> shape;
    navi::_NE_RouteInfo_t info{};
    // Record 1 holds the mode-4 route just announced, with its two points converted by MC100; the
    // announcement asked map operations 7 then 9.
    ASSERT_EQ(1, control->GetRouteRecord(1, mode, shape, &info));
    EXPECT_EQ(4, mode);
    ASSERT_EQ(2, shape.GetSize());
    for (int i = 0; i < 2; ++i) {
        _NE_Pos_t mc = MC100(points[i]);
        EXPECT_DOUBLE_EQ(mc.x, shape[i].x);
        EXPECT_DOUBLE_EQ(mc.y, shape[i].y);
    }
    EXPECT_EQ(1500u, info.unLength);
    EXPECT_EQ(2u, info.unItemCount);
    EXPECT_EQ((Ops{7, 9}), MapOps());

    // Road conditions of a mode without a record change nothing.
    _NE_OutMessage_t rc = FakeNaviEngine::Message(navi::NE_OutMessage_Type_MapRefresh);
    rc.uContent.stMapRefresh.enKind = navi::NE_MapRefresh_RoadCondition;
    // Plan mode 16 has no route record, so its road conditions are only given back as type 4, with
    // no map operation, and none of records 0 to 3 gains items.
    rc.uContent.stMapRefresh.enPlanMode = 16;
    rc.uContent.stMapRefresh.pItems = FakeNaviEngine::OwnedItems({{1, 2}});
    rc.uContent.stMapRefresh.unItemCnt = 1;
    released.clear();
    Announce(rc);
    EXPECT_EQ(std::vector<int>{4}, released);
    EXPECT_TRUE(MapOps().empty());
    for (int i = 0; i < 4; ++i) {
        _tamsu_vi::CVArray<navi::_NE_RoadCondition_Item_t> items;
        control->GetRoadConditionRecord(i, mode, items);
        EXPECT_EQ(0, items.GetSize());
    }

    // A kind-3 point refresh asks operation 11; start and destination then ask 10 and 15 in that
    // order.
    Announce(PointRefresh(3, {116.32, 39.92}));
    EXPECT_EQ(Ops{11}, MapOps());
    _tamsu_vi::CVRect bound;
    Announce(PointRefresh(navi::NE_MapRefresh_Start, {116.30, 39.90}));
    Announce(PointRefresh(navi::NE_MapRefresh_Dest, {116.31, 39.91}));
    EXPECT_EQ((Ops{10, 15}), MapOps());
    // With mode 4 marked current, the bound must take in the kind-3 point, which lies east of both
    // route points: its right edge is that point's MC100 x divided by 100 and truncated.
    control->MarkCurRouteMode(4);
    ASSERT_EQ(1, control->GetNaviRouteBound(bound));
    _NE_Pos_t via = MC100({116.32, 39.92});
    EXPECT_EQ(static_cast<int32_t>(via.x / 100), bound.right) << "the via widens the bound";
    EXPECT_TRUE(Posts().empty());
}

TEST_F(NaviMessageTest, CarReportsTurnTheHudSector) {
    control->SetHUDEnabled(1);
    // The expected sectors match eight 45-degree sectors centred on multiples of 45, heading taken
    // modulo 360: -30 is 330 and rounds to 7, 350 rounds up to 360 and so 0, 45 is 1, and 765 is
    // 720 + 45, also 1.
    const struct {
        float angle;
        int sector;
        bool posted;
    } cases[] = {{-30, 7, true}, {350, 0, true}, {45, 1, true}, {765, 1, false}};
    auto report = [this](float angle) {
        _NE_OutMessage_t m = PointRefresh(navi::NE_MapRefresh_Vehicle, {116.3, 39.9});
        m.uContent.stMapRefresh.fDirection = angle;
        m.uContent.stMapRefresh.unAddDist = 420;
        m.uContent.stMapRefresh.unMatchSpeed = 35;
        Announce(m);
    };
    // A sector is posted only when it changes, so 765 after 45 posts nothing; every report still
    // asks map operation 8 and copies the added distance and match speed into the HUD data.
    for (const auto& c : cases) {
        report(c.angle);
        NaviHUDData hud;
        control->GetHUDData(hud);
        EXPECT_EQ(c.sector, hud.nDirection) << c.angle;
        EXPECT_EQ(420, hud.nRemainDist);
        EXPECT_EQ(35, hud.nSpeed);
        EXPECT_EQ(c.posted ? Posted({{kUI + 0x60, 0, 0}}) : Posted(), Posts()) << c.angle;
        EXPECT_EQ(Ops{8}, MapOps());
    }
    // An absurd heading still lands in a sector, at once.
    report(1e30f);
    NaviHUDData hud;
    control->GetHUDData(hud);
    EXPECT_GE(hud.nDirection, 0);
    EXPECT_LE(hud.nDirection, 7);
    Posts();
    MapOps();
    _tamsu_vi::_VPoint car;
    // The car point is the MC100 position divided by 100, the same scale as the route bound.
    control->GetCarPoint(car);
    _NE_Pos_t mc = MC100({116.3, 39.9});
    EXPECT_EQ(static_cast<int32_t>(mc.x / 100), car.x);
}

TEST_F(NaviMessageTest, SoundGoesToTheVoiceQueueInItsMode) {
    _NE_OutMessage_t m = FakeNaviEngine::Message(navi::NE_OutMessage_Type_PlaySound);
    m.uContent.stSound.enLevel = 14;
    m.uContent.stSound.nSecond = 2;
    m.uContent.stSound.unTickCount = 4321;
    m.uContent.stSound.pText = FakeNaviEngine::OwnedText(u"前方右转");
    // Five units: four characters plus the terminator.
    m.uContent.stSound.unTextLen = 5;
    // Earlier voice calls are drained so the comparison sees only this announcement: speak mode 1
    // is set before Speak gets level 14.
    voice.TakeCalls();
    Announce(m);
    EXPECT_EQ((std::vector<std::string>{"SetSpeakMode(1)", "Speak(14)"}), voice.TakeCalls());
    std::vector<vitest::SpokenPrompt> prompts = voice.Prompts();
    ASSERT_EQ(1u, prompts.size());
    EXPECT_EQ(4321u, prompts[0].tick);
    // The prompt keeps the tick and all five units, terminator included.
    EXPECT_EQ(std::u16string(u"前方右转\0", 5), prompts[0].text);
}

TEST_F(NaviMessageTest, DisplayUpdatesPostTheirStateIds) {
    struct Case {
        int type, state;
        Posted posts;
    };
    // Types 9 and 12 post one id per state, carrying 900 and 300 for states 1 and 2 and zeros for
    // state 3; lane type 11 posts its state and guide distance 77 for states 1 and 3 and nothing
    // for 2; type 14 posts distance and time.
    const Case cases[] = {
        {9, 1, {{kUI + 0x11, 900, 300}}},  {9, 2, {{kUI + 0x12, 900, 300}}},
        {9, 3, {{kUI + 0x13, 0, 0}}},      {12, 1, {{kUI + 0x26, 900, 300}}},
        {12, 2, {{kUI + 0x27, 900, 300}}}, {12, 3, {{kUI + 0x28, 0, 0}}},
        {11, 1, {{kUI + 0x23, 1, 77}}},    {11, 2, {}},
        {11, 3, {{kUI + 0x24, 3, 77}}},    {14, 1, {{kUI + 0x15, 900, 300}}},
    };
    for (const Case& c : cases) {
        _NE_OutMessage_t m = FakeNaviEngine::Message(static_cast<navi::_NE_OutMessage_Type_Enum>(c.type));
        // Types 9 and 12 share the raster-map content; type 14 is filled through the remain
        // content.
        if (c.type == 9 || c.type == 12) {
            m.uContent.stRasterMap.nState = c.state;
            m.uContent.stRasterMap.anValue[0] = 900;
            m.uContent.stRasterMap.anValue[1] = 300;
        } else if (c.type == 11) {
            m.uContent.stLane.nState = c.state;
            m.uContent.stLane.stLane.nGuideAddDist = 77;
        } else {
            m.uContent.stRemain.nState = c.state;
            m.uContent.stRemain.nRemainDist = 900;
            m.uContent.stRemain.nRemainTime = 300;
        }
        Announce(m);
        EXPECT_EQ(c.posts, Posts()) << c.type << "/" << c.state;
    }
}

// A route or road-condition refresh that runs out of memory leaves the
// stored record whole (the old one or the new one) and still gives the
// content back once.
TEST_F(NaviMessageTest, RefreshesUnderFailingAllocationsKeepWholeRecords) {
    // The shapes differ in count (2 against 4) and in latitude, so verify can tell which record
    // survived and check it point by point.
    const std::vector<_NE_Pos_t> oldShape = {{116.30, 39.90}, {116.31, 39.90}};
    const std::vector<_NE_Pos_t> newShape = {{116.30, 39.90}, {116.30, 39.95}, {116.31, 39.95}, {116.32, 39.95}};
    engine.SetRouteInfo(2, 1000, 60, {navi::_NE_RouteInfo_Item_t{}});
    vitest::AllocFaultSweep sweep;
    sweep.name = "route and road-condition refresh";
    sweep.mayRecover = true;
    // Each round installs a two-point route and a one-item road condition, then clears the
    // given-back list so verify counts only the two releases of the run.
    sweep.setup = [&] {
        Announce(RouteShape(2, oldShape), false);
        _NE_OutMessage_t rc = FakeNaviEngine::Message(navi::NE_OutMessage_Type_MapRefresh);
        rc.uContent.stMapRefresh.enKind = navi::NE_MapRefresh_RoadCondition;
        rc.uContent.stMapRefresh.enPlanMode = 2;
        rc.uContent.stMapRefresh.pItems = FakeNaviEngine::OwnedItems({{1, 1}});
        rc.uContent.stMapRefresh.unItemCnt = 1;
        Announce(rc, false);
        released.clear();
    };
    sweep.run = [&] {
        Announce(RouteShape(2, newShape), false);
        _NE_OutMessage_t rc = FakeNaviEngine::Message(navi::NE_OutMessage_Type_MapRefresh);
        rc.uContent.stMapRefresh.enKind = navi::NE_MapRefresh_RoadCondition;
        rc.uContent.stMapRefresh.enPlanMode = 2;
        // The first new item has status 3 against the old 1, which tells the records apart.
        rc.uContent.stMapRefresh.pItems = FakeNaviEngine::OwnedItems({{1, 3}, {2, 2}, {3, 1}, {4, 1}, {5, 2}});
        rc.uContent.stMapRefresh.unItemCnt = 5;
        Announce(rc, false);
        return true;
    };
    sweep.verify = [&](bool) {
        // Both run announcements give their content back exactly once, whatever allocation failed.
        EXPECT_EQ((std::vector<int>{4, 4}), released);
        int mode = 0;
        _tamsu_vi::CVArray<_NE_Pos_t> shape;
        ASSERT_EQ(1, control->GetRouteRecord(0, mode, shape));
        EXPECT_EQ(2, mode);
        // The size picks the expected shape and the y values are checked against it, so a partly
        // replaced shape fails.
        const std::vector<_NE_Pos_t>& expected = shape.GetSize() == 4 ? newShape : oldShape;
        ASSERT_EQ(static_cast<int>(expected.size()), shape.GetSize());
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_DOUBLE_EQ(MC100(expected[i]).y, shape[static_cast<int>(i)].y) << i;
        _tamsu_vi::CVArray<navi::_NE_RoadCondition_Item_t> items;
        ASSERT_EQ(1, control->GetRoadConditionRecord(0, mode, items));
        // One item means the old road condition was kept, five the new one; the first status, 1 or
        // 3, must agree with that choice.
        ASSERT_TRUE(items.GetSize() == 1 || items.GetSize() == 5) << items.GetSize();
        EXPECT_EQ(items.GetSize() == 1 ? 1 : 3, items[0].nStatus);
        Posts();
        MapOps();
    };
    vitest::SweepAllocationFailures(sweep);
}

}  // namespace

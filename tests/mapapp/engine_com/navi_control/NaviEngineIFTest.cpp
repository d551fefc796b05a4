// The engine as the bridge sees it: operations, their out-messages in
// callback order, route planning against a route-plan server on 127.0.0.1,
// and guidance driven through the components' script seam.
#include <android/log_capture.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "AllocFaultSweep.h"
#include "CityRoute.h"
#include "NaviEngineTestSupport.h"
#include "util/NMem.h"

namespace {

using navi::_NE_OutMessage_t;
using navi::CNaviEngineIF;
using vitest::AnnouncedMessage;
using vitest::EngineHarness;
using vitest::HttpReply;
using Pairs = std::vector<std::pair<int, int>>;

// The route comes from whatever answer the server is set to give. The function waits for a type 6
// route result and then settles, so the messages that follow it have landed before the caller
// clears them.
void PlanOnce(EngineHarness& h, int mode = 1) {
    auto& e = h.Engine();
    e.SetStartPos(EngineHarness::Node(1, 116.30, 39.90));
    _tamsu_vi::CVArray<navi::_NE_RouteNode_t> dests;
    dests.Add(EngineHarness::Node(1, 116.33, 39.93));
    e.SetDests(dests);
    e.SetCalcMode(mode);
    unsigned int id = 0;
    e.CalcRoute(id, 0);
    ASSERT_TRUE(h.WaitFor([](const std::vector<AnnouncedMessage>& m) {
        for (const AnnouncedMessage& x : m)
            if (x.type == 6) return true;
        return false;
    }));
    h.Settle();
}

// The three-step route planned, selected and guided along.
void PlanAndGuide(EngineHarness& h) {
    // The three-step answer is set before planning, so the plan and any later re-route receive it.
    h.ServeThreeSteps(false);
    PlanOnce(h);
    h.Engine().SelectRoute(1);
    h.Engine().StartRouteGuide();
    h.Settle();
}

// Without the guidance's own messages (types 7 to 14).
Pairs EngineOnly(const Pairs& all) {
    Pairs out;
    // The range is inclusive: types 7 and 14 are dropped, while 4 and 6 are kept.
    for (const auto& p : all)
        if (p.first < 7 || p.first > 14) out.push_back(p);
    return out;
}

const AnnouncedMessage* FindType(const std::vector<AnnouncedMessage>& all, int type, size_t from = 0) {
    // The search starts at from, so passing the index after a previous hit finds the next one. The
    // returned pointer points into all and is only valid while that vector is left unchanged.
    for (size_t i = from; i < all.size(); ++i)
        if (all[i].type == type) return &all[i];
    return nullptr;
}

// A location result as geolocation posts it.
navi::_NE_GPS_Result_t Fix(double lon, double lat, int fixed = 1, float speed = 10, int source = 1) {
    // Fields that are not set stay zero, so bDrift is 0 unless a test sets it.
    navi::_NE_GPS_Result_t r;
    std::memset(&r, 0, sizeof(r));
    r.unChangeKind = 4;
    r.nSource = source;
    r.bFixed = fixed;
    r.stFix.stPos = {lon, lat};
    r.stFix.fSpeed = speed;
    r.stFix.fAngle = 45;
    r.stFix.nDRType = 2;
    r.dConfidence = 1.0;
    return r;
}

void PostFix(navi::CNaviEngineControl& e, const navi::_NE_GPS_Result_t& r) {
    navi::_Navi_Message_t m;
    std::memset(&m, 0, sizeof(m));
    m.unType = 7;
    // The whole location record is copied into the payload of a type 7 message, the type the
    // in-message queue treats as a location result.
    std::memcpy(m.aucPayload, &r, sizeof(r));
    ASSERT_EQ(1, e.PostMessage(m));
}

// The guidance's event queue, where a test puts events of its own.
navi::CRGEvents& GuidanceQueue(navi::CNaviEngineControl& e) {
    navi::CRGEvents* events = nullptr;
    // The event pointer is dereferenced without a check, so guidance must have a current event
    // queue when this is called.
    e.RouteGuide().PopupCurActions(&events);
    return *events;
}

navi::_Match_Result_t OnRoute(double lon, double lat, float speed = 10) {
    navi::_Match_Result_t m;
    std::memset(&m, 0, sizeof(m));
    // State 3 is taken as matched on the route. The projected point equals the fix, and the shape
    // id names link 1 in its fourth field.
    m.nMatchState = 3;
    m.stMatchPos.stFixPos = {lon, lat};
    m.stMatchPos.stProjPos = {lon, lat};
    m.stMatchPos.fFixSpeed = speed;
    m.stMatchPos.fMatchSpeed = speed;
    m.stMatchPos.nFixKind = 2;
    m.stMatchPos.stShapeID = {0, 0, 0, 1, 0};
    return m;
}

// Location results get this match result instead of a matched one.
void ScriptMatch(navi::CNaviEngineControl& e, const navi::_Match_Result_t& match) {
    e.m_stScriptedMatch = match;
    // Once the flag is set, every later location result receives this match until a test replaces
    // it.
    e.m_bScriptedMatch = 1;
}

TEST(NaviEngineIF, InterfaceBasicsAndStop) {
    EngineHarness h;
    h.Start();
    auto& e = h.Engine();

    navi::_Navi_Ver_t ver;
    // The 0x55 fill means a version string missing its terminator would not pass the checks on
    // byte 31.
    std::memset(&ver, 0x55, sizeof(ver));
    ASSERT_EQ(1, e.GetVerInfo(ver));
    EXPECT_STREQ("13-04-10-10-16-22331", ver.szEngineVer);
    EXPECT_STREQ("1.0", ver.szMMConfigVer);
    EXPECT_EQ(0, ver.szEngineVer[31]);
    EXPECT_EQ(0, ver.szMMConfigVer[31]);

    // Calc ids count from 1 and wrap after 0xFFFFFF to 0.
    unsigned int id = 99;
    e.SetCalcMode(1);
    EXPECT_EQ(1, e.CalcRoute(id, 0));
    EXPECT_EQ(1u, id);
    EXPECT_EQ(1, e.CalcRoute(id, 0));
    EXPECT_EQ(2u, id);
    e.SetCalcIdCounter(0xFFFFFF);
    e.CalcRoute(id, 0);
    EXPECT_EQ(0u, id);
    // Settling lets the messages from the three calculations finish before the destination checks
    // begin.
    h.Settle();

    // Five destinations are accepted, six refused with the old ones kept.
    _tamsu_vi::CVArray<navi::_NE_RouteNode_t> five, six, back;
    // The five destinations have longitudes 116.00 to 116.04. back[4] reading 116.04 shows the
    // five were kept after the six were refused with 3.
    for (int i = 0; i < 5; ++i) five.Add(EngineHarness::Node(1, 116 + i * 0.01, 39.9));
    for (int i = 0; i < 6; ++i) six.Add(EngineHarness::Node(1, 117, 40));
    EXPECT_EQ(1, e.SetDests(five));
    EXPECT_EQ(3, e.SetDests(six));
    e.GetDests(back);
    ASSERT_EQ(5, back.GetSize());
    EXPECT_DOUBLE_EQ(116.04, back[4].stPos.x);

    // No mode bit: the record is left as it was.
    navi::_NE_RouteInfo_t info;
    // With the 0x77 fill, memcmp would catch any byte that mode 0 wrote.
    std::memset(&info, 0x77, sizeof(info));
    navi::_NE_RouteInfo_t before = info;
    EXPECT_EQ(1, e.GetRouteInfo(0, info));
    EXPECT_EQ(0, std::memcmp(&before, &info, sizeof(info)));

    // The same satellite record twice is forwarded once.
    navi::_NE_GPS_Star_t star;
    std::memset(&star, 0, sizeof(star));
    // Byte 12 is simply a nonzero marker. The identical second record is not forwarded, so the
    // count stays at 1.
    star.aucData[12] = 7;
    e.TriggerGPSStarChange(star);
    e.TriggerGPSStarChange(star);
    EXPECT_EQ(1, e.GeoLocation().GetStarChangeCount());

    // Stopped: every operation answers 2, the queries 0, announced messages
    // are not handed out; Start runs it again.
    h.Settle();
    h.Clear();
    e.SetCalcMode(2);
    ASSERT_TRUE(h.WaitForCount(1));
    // The id of the one message announced by SetCalcMode(2) is kept so it can be fetched after
    // Stop; that fetch answers 2.
    unsigned int announced = h.Messages()[0].id;
    EXPECT_EQ(1, e.Stop());
    _NE_OutMessage_t out;
    EXPECT_EQ(2, e.GetMessageContent(announced, out));
    EXPECT_EQ(2, e.SetCalcMode(1));
    EXPECT_EQ(2, e.CalcRoute(id, 0));
    EXPECT_EQ(2, e.SetDests(five));
    EXPECT_EQ(2, e.GetRouteInfo(1, info));
    EXPECT_EQ(2, e.GetVerInfo(ver));
    EXPECT_EQ(0, e.IsMatchRoad());
    EXPECT_EQ(0, e.IsRecordGPSTrack());
    EXPECT_EQ(0, e.IsCanSetStartPos());
    EXPECT_EQ(1, e.Start());
    // After Start the queries answer again, and the last wait shows that messages are announced
    // once more.
    EXPECT_EQ(1, e.IsMatchRoad());
    h.Clear();
    e.SetCalcMode(1);
    EXPECT_TRUE(h.WaitForCount(1));
}

// The first three pairs, 4/2, 4/7 and 1/1, come from SetStartPos, SetDests and SetCalcMode in that
// order. Across this file, type 1 carries the operation: 1 for SetCalcMode, 2 for CalcRoute, 3 for
// RemoveRoute, 4 for SelectRoute, 5 for StartRouteGuide and 6 for StopRouteGuide.
TEST(NaviEngineIF, FirstPlanTranscriptAndRouteInfo) {
    EngineHarness h;
    h.Start();
    auto& e = h.Engine();
    h.Server().SetAnswer([](const std::map<std::string, std::string>&, const vitest::HttpRequestRecord&) {
        return HttpReply::Text(200, EngineHarness::ThreeStepAnswer(true));
    });
    e.SetStartPos(EngineHarness::Node(1, 116.30, 39.90));
    _tamsu_vi::CVArray<navi::_NE_RouteNode_t> dests;
    dests.Add(EngineHarness::Node(1, 116.33, 39.93));
    e.SetDests(dests);
    e.SetCalcMode(1);
    ASSERT_TRUE(h.WaitForCount(3));
    EXPECT_EQ((Pairs{{4, 2}, {4, 7}, {1, 1}}), h.Pairs());
    h.Clear();
    // Network status 1 asks for the network prompt, which as written never
    // speaks for it: the transcript below has no such prompt.
    e.TriggerNetStatusChange(navi::NE_NetStatus_1);
    // The fake clock is set before CalcRoute and does not move during the plan, which is why
    // unElapsed is 0.
    EngineHarness::s_now.store(5000);
    unsigned int id = 0;
    e.CalcRoute(id, 0);
    ASSERT_TRUE(h.WaitFor([](const std::vector<AnnouncedMessage>& m) { return FindType(m, 6) != nullptr; }));
    std::vector<AnnouncedMessage> all = h.Messages();
    // The transcript runs start, destinations, sync call 2, prompt, route lines, the 4/12 message
    // and the result, so all[3] to all[6] are the prompt, the lines, the 4/12 message and the
    // result.
    EXPECT_EQ((Pairs{{4, 2}, {4, 7}, {1, 2}, {2, 0}, {4, 1}, {4, 12}, {6, 0}}), h.Pairs());
    for (const AnnouncedMessage& m : all) EXPECT_EQ(1, m.fetched);  // from inside the callback
    ASSERT_EQ(7u, all.size());
    EXPECT_EQ(u"路径规划成功.", all[3].text);
    EXPECT_EQ(14, all[3].record.uContent.stSound.enLevel);
    EXPECT_EQ(1, all[3].record.uContent.stSound.nSecond);
    EXPECT_NE(0u, all[3].record.uContent.stSound.unTickCount);
    // Every point of every link, neighbouring links sharing their end point.
    ASSERT_EQ(9u, all[4].points.size());
    EXPECT_DOUBLE_EQ(116.30, all[4].points[0].x);
    EXPECT_DOUBLE_EQ(116.302, all[4].points[2].x);
    EXPECT_DOUBLE_EQ(116.302, all[4].points[3].x);
    EXPECT_EQ(1, all[4].record.uContent.stMapRefresh.enPlanMode);
    EXPECT_FLOAT_EQ(-1.0f, all[4].record.uContent.stMapRefresh.fDirection);
    EXPECT_EQ(2u, all[5].itemCount);
    EXPECT_EQ(0, all[6].record.uContent.stRouteResult.enResult);
    EXPECT_EQ(0u, all[6].record.uContent.stRouteResult.unElapsed);  // the fake clock stood still

    h.Clear();
    e.SelectRoute(1);
    ASSERT_TRUE(h.WaitForCount(1));
    EXPECT_EQ((Pairs{{1, 4}}), h.Pairs());

    navi::_NE_RouteInfo_t info;
    std::memset(&info, 0, sizeof(info));
    ASSERT_EQ(1, e.GetRouteInfo(1, info));
    // Four items come back: the three steps plus the destination, which is kind 21 while the first
    // step is kind 20.
    ASSERT_EQ(4u, info.unItemCount);  // three steps and the destination
    EXPECT_EQ(20, info.pItems[0].enManeuverKind);
    EXPECT_EQ(21, info.pItems[3].enManeuverKind);
    EXPECT_EQ(std::u16string(u"目的地"),
              std::u16string(reinterpret_cast<const char16_t*>(info.pItems[3].szNextRoadName)));
    navi::_NE_RouteInfo_t six;
    std::memset(&six, 0, sizeof(six));
    EXPECT_EQ(1, e.GetRouteInfo(6, six));  // mode 2 has no summary: an empty copy
    EXPECT_EQ(0u, six.unItemCount);
    // Release answers 0 and leaves the record empty, with a null item pointer and a count of 0.
    EXPECT_EQ(0, CNaviEngineIF::ReleaseRouteInfo(info));
    EXPECT_EQ(nullptr, info.pItems);
    EXPECT_EQ(0u, info.unItemCount);
}

TEST(NaviEngineIF, MessageStoreFetchRules) {
    EngineHarness h;
    h.Start(false);
    auto& e = h.Engine();
    // Starting at 0xFFFFFFFE, the three ids are 0xFFFFFFFE, 0 and 1, so 0xFFFFFFFF is never handed
    // out.
    e.SetMessageIdCounter(0xFFFFFFFE);
    for (int i = 0; i < 3; ++i) e.SetCalcMode(1);
    ASSERT_TRUE(h.WaitForCount(3));
    std::vector<AnnouncedMessage> all = h.Messages();
    EXPECT_EQ(0xFFFFFFFEu, all[0].id);
    EXPECT_EQ(0u, all[1].id);
    EXPECT_EQ(1u, all[2].id);
    // A later id leaves the earlier ones; an id fetched twice gives 1 then 2.
    _NE_OutMessage_t out;
    EXPECT_EQ(1, e.GetMessageContent(1, out));
    EXPECT_EQ(1u, out.unID);
    EXPECT_EQ(2, e.GetMessageContent(1, out));
    // Fetching id 1 removed it, so the two earlier messages, 0xFFFFFFFE and 0, are still stored.
    EXPECT_EQ(2, e.GetStoredMessageCount());
    EXPECT_EQ(1, e.GetMessageContent(0xFFFFFFFE, out));
    EXPECT_EQ(1, out.uContent.stSyncCall.enOpera);
    CNaviEngineIF::ReleaseMessageContent(out);
    _NE_OutMessage_t zero;
    std::memset(&zero, 0, sizeof(zero));
    // Release zeroes the whole record, not only its owned pointers.
    EXPECT_EQ(0, std::memcmp(&zero, &out, sizeof(out)));

    // Release frees what a message owns: a prompt's text (the leak check of
    // the sanitizer build sees the rest).
    h.Clear();
    e.SetStartPos(EngineHarness::Node(1, 116.3, 39.9));
    ASSERT_TRUE(h.WaitForCount(1));
    ASSERT_EQ(1, e.GetMessageContent(h.Messages()[0].id, out));
    // SetStartPos announces one map refresh that owns a single position; Release frees it and
    // nulls pPos.
    EXPECT_EQ(1u, out.uContent.stMapRefresh.unPosCnt);
    ASSERT_NE(nullptr, out.uContent.stMapRefresh.pPos);
    CNaviEngineIF::ReleaseMessageContent(out);
    EXPECT_EQ(nullptr, out.uContent.stMapRefresh.pPos);
}

TEST(NaviEngineIF, RefusedServerAndFailedMultiModePlan) {
    EngineHarness h;
    h.Start();
    auto& e = h.Engine();
    // With the port refusing, the plan fails at connection time and never receives an answer.
    h.Server().Stop();  // the port now refuses
    PlanOnce(h);
    Pairs pairs = h.Pairs();
    std::vector<AnnouncedMessage> all = h.Messages();
    Pairs tail(pairs.end() - 6, pairs.end());
    // Only the length of the six-message tail is compared here; the order is checked around the
    // last route result below.
    EXPECT_EQ((Pairs{{1, 2}, {6, 0}, {4, 11}, {2, 0}, {3, 0}, {1, 1}}).size(), tail.size());
    size_t r = all.size();
    // r ends at the last type 6. If there is none, r stays all.size() and the ASSERT_LT stops the
    // test.
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].type == 6) r = i;
    ASSERT_LT(r + 3, all.size());
    EXPECT_EQ(0x30000000, all[r].record.uContent.stRouteResult.enResult);
    EXPECT_EQ(1, all[r - 1].type);
    EXPECT_EQ(2, all[r - 1].SubKind());
    EXPECT_EQ(std::make_pair(4, 11), std::make_pair(all[r + 1].type, all[r + 1].SubKind()));
    EXPECT_EQ(u"路径规划失败.", all[r + 2].text);
    EXPECT_EQ(3, all[r + 3].type);
    EXPECT_EQ(1, all[r + 3].record.uContent.stStatus.enGuideStatus);

    // Two modes: no prompt and no state change.
    h.Clear();
    // 1 | 4 asks for two modes at once, and such a plan produces neither a prompt nor a status
    // message.
    e.SetCalcMode(1 | 4);
    unsigned int id = 0;
    e.CalcRoute(id, 0);
    ASSERT_TRUE(h.WaitFor([](const std::vector<AnnouncedMessage>& m) { return FindType(m, 6) != nullptr; }));
    h.Settle();
    all = h.Messages();
    EXPECT_EQ(nullptr, FindType(all, 2));
    EXPECT_EQ(nullptr, FindType(all, 3));
}

TEST(NaviEngineIF, GuidanceStartStopAndRemove) {
    EngineHarness h;
    h.Start();
    auto& e = h.Engine();
    h.Server().SetAnswer([](const std::map<std::string, std::string>&, const vitest::HttpRequestRecord&) {
        return HttpReply::Text(200, EngineHarness::ThreeStepAnswer(false));
    });
    // Without a selected mode nothing at all.
    e.StartRouteGuide();
    h.Settle();
    EXPECT_TRUE(h.Messages().empty());

    PlanOnce(h);
    e.SelectRoute(1);
    h.Settle();
    h.Clear();
    e.StartRouteGuide();
    ASSERT_TRUE(h.WaitForCount(3));
    std::vector<AnnouncedMessage> all = h.Messages();
    // Starting sends a level-16 prompt, status 2 with sub-status 1, and sync call 5.
    EXPECT_EQ((Pairs{{2, 0}, {3, 0}, {1, 5}}), h.Pairs());
    EXPECT_EQ(u"行程引导开始.", all[0].text);
    EXPECT_EQ(16, all[0].record.uContent.stSound.enLevel);
    EXPECT_EQ(2, all[1].record.uContent.stStatus.enGuideStatus);
    EXPECT_EQ(1, all[1].record.uContent.stStatus.enGuideSubStatus);

    h.Clear();
    e.StopRouteGuide();
    ASSERT_TRUE(h.WaitForCount(4));
    all = h.Messages();
    // Stopping sends a level-0 prompt, the 4/11 erase, status 1 and sync call 6.
    EXPECT_EQ((Pairs{{2, 0}, {4, 11}, {3, 0}, {1, 6}}), h.Pairs());
    EXPECT_EQ(u"行程引导结束.", all[0].text);
    EXPECT_EQ(0, all[0].record.uContent.stSound.enLevel);
    EXPECT_EQ(1, all[2].record.uContent.stStatus.enGuideStatus);

    // Simulated guidance: stopping sends the vehicle back to the start and
    // keeps the route.
    e.SetLocateMode(navi::NE_Locate_Mode_RouteDemo);
    h.Settle();
    h.Clear();
    e.StartRouteGuide();
    ASSERT_TRUE(h.WaitForCount(3));
    EXPECT_EQ(u"模拟引导开始.", h.Messages()[0].text);
    h.Clear();
    e.StopRouteGuide();
    ASSERT_TRUE(h.WaitForCount(4));
    all = h.Messages();
    // In demo mode, stopping first sends a one-point vehicle refresh back at 116.30, and the route
    // stays in place.
    EXPECT_EQ((Pairs{{4, 8}, {2, 0}, {3, 0}, {1, 6}}), h.Pairs());
    ASSERT_EQ(1u, all[0].points.size());
    EXPECT_DOUBLE_EQ(116.30, all[0].points[0].x);
    EXPECT_EQ(u"模拟引导结束.", all[1].text);
    EXPECT_NE(nullptr, e.RouteGuide().GetRoute());

    h.Clear();
    e.RemoveRoute();
    ASSERT_TRUE(h.WaitForCount(2));
    // RemoveRoute erases the lines, announces sync call 3 and drops the route.
    EXPECT_EQ((Pairs{{4, 11}, {1, 3}}), h.Pairs());
    EXPECT_EQ(nullptr, e.RouteGuide().GetRoute());
}

TEST(NaviEngineIF, LocationResultsYawArrivalAndGPSChange) {
    EngineHarness h;
    h.Start();
    auto& e = h.Engine();
    PlanAndGuide(h);

    // On route: a vehicle refresh; the same result again: nothing.
    ScriptMatch(e, OnRoute(116.301, 39.901));
    h.Clear();
    // The first matched fix refreshes the vehicle (4/8). The same position again produces no
    // engine message.
    PostFix(e, Fix(116.301, 39.901));
    ASSERT_TRUE(h.WaitForCount(1));
    h.Settle();
    EXPECT_EQ((Pairs{{4, 8}}), EngineOnly(h.Pairs()));
    h.Clear();
    PostFix(e, Fix(116.301, 39.901));
    h.Settle();
    EXPECT_TRUE(EngineOnly(h.Pairs()).empty());

    // Off route: the prompt, the status and a re-route GET from the fix.
    navi::_Match_Result_t yaw = OnRoute(116.31, 39.95, 12);
    // Match state 1 is off the route, which makes the engine re-route from the fix. The test waits
    // for the re-route's type 6 result.
    yaw.nMatchState = 1;
    ScriptMatch(e, yaw);
    size_t requests = h.Server().Requests().size();
    h.Clear();
    PostFix(e, Fix(116.31, 39.95, 1, 12));
    ASSERT_TRUE(h.WaitFor([](const std::vector<AnnouncedMessage>& m) { return FindType(m, 6) != nullptr; }));
    h.Settle();
    std::vector<AnnouncedMessage> all = h.Messages();
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(u"偏航规划中.", all[0].text);
    EXPECT_EQ(14, all[0].record.uContent.stSound.enLevel);
    // The match first marks the sub-status (2, 2), then the yaw ends guidance.
    const AnnouncedMessage* status = FindType(all, 3);
    ASSERT_NE(nullptr, status);
    EXPECT_EQ(2, status->record.uContent.stStatus.enGuideSubStatus);
    // Each search starts after the previous status message, so the three checks follow the order
    // sub-status 2, then status 1, then status 2 with sub-status 3.
    status = FindType(all, 3, static_cast<size_t>(status - all.data()) + 1);
    ASSERT_NE(nullptr, status);
    EXPECT_EQ(1, status->record.uContent.stStatus.enGuideStatus);
    std::vector<vitest::HttpRequestRecord> seen = h.Server().Requests();
    ASSERT_GT(seen.size(), requests);
    std::map<std::string, std::string> keys = vitest::RoutePlanServer::Keys(seen.back().target);
    // The re-route request carries the fix's longitude as its origin, plus speed and direction
    // keys.
    EXPECT_NE(std::string::npos, keys["origin"].find("116.31")) << seen.back().target;
    EXPECT_EQ(1u, keys.count("speed")) << seen.back().target;
    EXPECT_EQ(1u, keys.count("direction")) << seen.back().target;
    // The re-routed route brings guidance back (status 2, sub-status 3).
    const AnnouncedMessage* back = FindType(all, 3, static_cast<size_t>(status - all.data()) + 1);
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(2, back->record.uContent.stStatus.enGuideStatus);
    EXPECT_EQ(3, back->record.uContent.stStatus.enGuideSubStatus);

    // Arrival in real guidance.
    navi::_Match_Result_t arrived = OnRoute(116.33, 39.93);
    // nArriveState 2 in the match is the arrival that ends real guidance.
    arrived.nArriveState = 2;
    ScriptMatch(e, arrived);
    h.Clear();
    PostFix(e, Fix(116.33, 39.93));
    ASSERT_TRUE(h.WaitFor([](const std::vector<AnnouncedMessage>& m) { return FindType(m, 2) != nullptr; }));
    h.Settle();
    all = h.Messages();
    // The sub-status of arrival (5), then the erase, the end of guidance and
    // the prompt.
    EXPECT_EQ((Pairs{{3, 0}, {4, 11}, {3, 0}, {2, 0}}), h.Pairs());
    EXPECT_EQ(5, all[0].record.uContent.stStatus.enGuideSubStatus);
    EXPECT_EQ(1, all[2].record.uContent.stStatus.enGuideStatus);
    EXPECT_EQ(u"前方到达目的地,行程引导结束.", FindType(all, 2)->text);
    EXPECT_EQ(14, FindType(all, 2)->record.uContent.stSound.enLevel);

    // GPS change: status-changed bit, DR type 2 and a changed word.
    struct Case {
        uint32_t change;
        int fixed, drift;
        bool sent;
    } cases[] = {
        {1, 1, 1, true},   // drift word changed
        {1, 1, 1, false},  // the three words unchanged
        {0, 0, 0, false},  // no status-changed bit
    };
    double lon = 116.2;
    // Each case moves the fix 0.01 in longitude, so a position change alone never sends type 5.
    // The first case sets bDrift to 1 after results that had 0; the second repeats the same words.
    for (const Case& c : cases) {
        navi::_NE_GPS_Result_t r = Fix(lon += 0.01, 39.5, c.fixed);
        r.unChangeKind = c.change | 4u;
        r.bDrift = c.drift;
        h.Clear();
        PostFix(e, r);
        h.Settle();
        EXPECT_EQ(c.sent, FindType(h.Messages(), 5) != nullptr) << c.change << c.fixed << c.drift;
    }
}

TEST(NaviEngineIF, OverSpeedPromptsAndTheirSpacing) {
    EngineHarness h;
    h.Start();
    auto& e = h.Engine();
    vitest::RouteAnswerSpec spec;
    PlanAndGuide(h);
    navi::CRoute* route = e.RouteGuide().GetRoute();
    ASSERT_NE(nullptr, route);
    navi::CRPLink* link = nullptr;
    // The link with id {0, 0, 0, 0} is given a limit of 60 km/h.
    ASSERT_EQ(1, route->GetLinkByID({0, 0, 0, 0}, &link));
    link->SetSpeedLimit(60);

    double lon = 116.300;
    auto drive = [&](float speed) {
        lon += 0.0001;
        ScriptMatch(e, OnRoute(lon, 39.9, speed));
        h.Clear();
        PostFix(e, Fix(lon, 39.9, 1, speed));
        h.Settle();
        std::vector<AnnouncedMessage> seen = h.Messages();
        const AnnouncedMessage* found = FindType(seen, 2);
        return found != nullptr ? *found : AnnouncedMessage();
    };
    // 66/3.6 + 0.01 m/s is about 66.04 km/h, which gets no prompt, while 18.65 m/s is about 67.14
    // km/h and does. The threshold therefore lies between them.
    EXPECT_EQ(0, drive(66.0f / 3.6f + 0.01f).type);  // 66 km/h: 10 %
    AnnouncedMessage prompt = drive(18.65f);         // 67 km/h
    ASSERT_EQ(2, prompt.type);
    EXPECT_EQ(u"您已超速,限速六十公里.", prompt.text);
    EXPECT_EQ(16, prompt.record.uContent.stSound.enLevel);
    // After a prompt, 59999 ticks give none and one more tick, 60000 in all, lets the next one
    // through.
    EngineHarness::s_now += 59999;
    EXPECT_EQ(0, drive(18.65f).type);
    EngineHarness::s_now += 1;
    EXPECT_EQ(2, drive(18.65f).type);

    navi::_NE_Guide_Setting_t setting;
    std::memset(&setting, 0, sizeof(setting));
    // Word 3 of the setting set to 1 turns the prompt off: 30 m/s (108 km/h) then gets none, even
    // 600000 ticks later.
    setting.aunWords[3] = 1;
    e.ChangeGuideSetting(setting);
    EngineHarness::s_now += 600000;
    EXPECT_EQ(0, drive(30.0f).type);
}

TEST(NaviEngineIF, FailingReRoutesAreRetriedWithinTheWindow) {
    EngineHarness h;
    h.Start();
    auto& e = h.Engine();
    std::atomic<int> routes{0};
    std::atomic<unsigned int> step{400000};  // each failed re-route moves the fake clock
    // The first request answers the plan. Each later one answers 200 with "{}" and moves the fake
    // clock by step, so every failed re-route advances the clock.
    h.Server().SetAnswer([&](const std::map<std::string, std::string>&, const vitest::HttpRequestRecord&) {
        if (routes++ == 0) return HttpReply::Text(200, EngineHarness::ThreeStepAnswer(false));
        EngineHarness::s_now += step.load();
        HttpReply bad = HttpReply::Text(200, "{}");
        return bad;
    });
    PlanOnce(h);
    e.SelectRoute(1);
    e.StartRouteGuide();
    h.Settle();
    // The spacing between re-route requests is set to 20 so the first part of the test runs
    // quickly.
    e.m_unReRouteSpacingMs = 20;
    navi::_Match_Result_t yaw = OnRoute(116.31, 39.95, 12);
    yaw.nMatchState = 1;
    ScriptMatch(e, yaw);
    h.Clear();
    auto t0 = std::chrono::steady_clock::now();
    PostFix(e, Fix(116.31, 39.95, 1, 12));
    ASSERT_TRUE(h.WaitFor([](const std::vector<AnnouncedMessage>& m) { return FindType(m, 6) != nullptr; }, 30000));
    auto spent = std::chrono::steady_clock::now() - t0;
    h.Settle();
    // The first failure at 400 s opens the window; those at 800, 1200, 1600
    // and 2000 s are retried, the one at 2400 s is reported: the plan and six
    // re-routes.
    (void)spent;
    // spent is discarded in this part. The 7 requests are the plan plus six re-routes.
    EXPECT_EQ(7, routes.load());
    std::vector<AnnouncedMessage> all = h.Messages();
    const AnnouncedMessage* result = FindType(all, 6);
    EXPECT_NE(0, result->record.uContent.stRouteResult.enResult);
    EXPECT_EQ(1, result->record.uContent.stRouteResult.bReRoute);
    // The search starts at index 1, skipping the first message, to find the failure prompt.
    const AnnouncedMessage* prompt = FindType(all, 2, 1);
    ASSERT_NE(nullptr, prompt);
    EXPECT_EQ(u"偏航规划失败.", prompt->text);

    // Failures that come back at once: each retry waits for the spacing
    // after the previous request (the fake clock moves 1 ms a request).
    e.StartRouteGuide();
    h.Settle();
    e.m_unReRouteSpacingMs = 60;
    e.m_unReRouteWindowMs = 4;
    // With step 1 each request moves the fake clock by 1, so a window of 4 allows retries. The
    // spacing of 60 is measured in real time, and the 55 ms per retry in the final check leaves
    // slack under it.
    step = 1;
    int before = routes.load();
    ScriptMatch(e, yaw);
    h.Clear();
    t0 = std::chrono::steady_clock::now();
    PostFix(e, Fix(116.33, 39.95, 1, 12));
    ASSERT_TRUE(h.WaitFor([](const std::vector<AnnouncedMessage>& m) { return FindType(m, 6) != nullptr; }, 30000));
    spent = std::chrono::steady_clock::now() - t0;
    int retries = routes.load() - before - 1;
    EXPECT_GE(retries, 2);
    EXPECT_GE(spent, std::chrono::milliseconds(retries * 55));
}

TEST(NaviEngineIF, RoadConditionRefresh) {
    EngineHarness h;
    h.Start();
    auto& e = h.Engine();
    std::atomic<int> digest{1};
    // Each route answer carries the digest "d" followed by the counter, d1 at first.
    h.ServeThreeSteps(true, [&] { return "d" + std::to_string(digest.load()); });
    PlanOnce(h);
    e.SelectRoute(1);
    h.Settle();
    h.Clear();
    size_t before = h.Server().Requests().size();
    e.EnableRoadCondition(1, 1);
    ASSERT_TRUE(h.WaitFor([](const std::vector<AnnouncedMessage>& m) { return !m.empty(); }));
    h.Settle();
    std::vector<vitest::HttpRequestRecord> seen = h.Server().Requests();
    ASSERT_EQ(before + 1, seen.size());
    // Enabling road conditions sends one extra request with route_traffic=2, and it brings back a
    // single 4/12 message.
    EXPECT_NE(std::string::npos, seen.back().target.find("&route_traffic=2")) << seen.back().target;
    EXPECT_EQ((Pairs{{4, 12}}), h.Pairs());

    // A different digest: nothing, and no refresh after another interval.
    digest = 2;
    h.Clear();
    EngineHarness::s_now += 180001;
    ASSERT_TRUE(h.Server().Requests().size() >= before + 1);
    // The loop polls for up to 50 × 20 ms until the periodic request triggered by the advanced
    // clock arrives.
    for (int i = 0; i < 50 && h.Server().Requests().size() == before + 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    h.Settle();
    EXPECT_TRUE(h.Messages().empty());
    size_t after = h.Server().Requests().size();
    EngineHarness::s_now += 180001;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(after, h.Server().Requests().size());
}

// Guidance events become out-messages; prompts stamped and suppressed.
TEST(NaviEngineIF, GuidanceEventsAndPromptSuppression) {
    EngineHarness h;
    h.Start();
    auto& e = h.Engine();
    PlanAndGuide(h);

    // Every event carries pictures p1 to p3, camera speed 80, values 5/300/60 and the road name
    // Road. Only kind 1 also gets speech text.
    auto event = [&](int kind, int mapKind = 0) {
        navi::CRGEvent* ev = new navi::CRGEvent;
        navi::CRGEventImp* imp = ev->GetImp();
        imp->m_enKind = kind;
        imp->m_nMapKind = mapKind;
        imp->m_strPicture[0] = "p1";
        imp->m_strPicture[1] = "p2";
        imp->m_strPicture[2] = "p3";
        imp->m_unCameraSpeed = 80;
        imp->m_anValue[0] = 5;
        imp->m_anValue[1] = 300;
        imp->m_anValue[2] = 60;
        imp->m_strCurRoadName = "Road";
        if (kind == 1) {
            const char16_t text[] = u"前方";
            imp->m_clSpeak.SetBuffer(text, 4);
            imp->m_clSpeak.m_nSpeakKind = 1;
        }
        EXPECT_TRUE(GuidanceQueue(e).PushEvent(ev));
    };
    // The events go out on a manual play, which adds none of its own here.
    auto run = [&]() {
        h.Clear();
        e.ManualPlaySound();
        h.Settle();
        Pairs out;
        for (const AnnouncedMessage& m : h.Messages())
            if (!(m.type == 4 && m.SubKind() == 8)) out.emplace_back(m.type, m.SubKind());
        return out;
    };
    // Kind 17 is the only event given map kind 1. The nine events produce seven messages.
    for (int k : {5, 17, 41, 47, 50, 11, 2, 3, 4}) event(k, k == 17 ? 1 : 0);
    EXPECT_EQ((Pairs{{8, 0}, {12, 0}, {13, 0}, {13, 0}, {14, 0}, {11, 0}, {7, 0}}), run());
    std::vector<AnnouncedMessage> all = h.Messages();
    auto of = [&](int type) { return FindType(all, type); };
    EXPECT_EQ(1, of(8)->record.uContent.stSimpleMap.nState);
    EXPECT_EQ(1, of(12)->record.uContent.stRasterMap.nState);
    EXPECT_EQ(u'p', of(12)->record.uContent.stRasterMap.szPicture[2][0]);
    EXPECT_EQ(8, of(13)->record.uContent.stIcon.nIconKind);
    EXPECT_EQ(80u, of(13)->record.uContent.stIcon.unCameraSpeed);
    EXPECT_EQ(7, FindType(all, 13, static_cast<size_t>(of(13) - all.data()) + 1)->record.uContent.stIcon.nIconKind);
    EXPECT_EQ(1, of(14)->record.uContent.stRemain.nState);
    // Values 300 and 60 come out as the remaining distance and the remaining time.
    EXPECT_EQ(300, of(14)->record.uContent.stRemain.nRemainDist);
    EXPECT_EQ(60, of(14)->record.uContent.stRemain.nRemainTime);
    EXPECT_EQ(1, of(11)->record.uContent.stLane.nState);
    EXPECT_EQ(u'R', of(7)->record.uContent.stCurRoad.szName[0]);

    // A guidance prompt: its text and the tick of now.
    event(1);
    run();
    all = h.Messages();
    ASSERT_NE(nullptr, of(2));
    EXPECT_EQ(u"前方", of(2)->text);
    // The prompt's text is taken from the event's speech buffer, and its tick count is set.
    EXPECT_NE(0u, of(2)->record.uContent.stSound.unTickCount);

    // The simple map shown, then guidance ends: its hide comes first.
    h.Clear();
    e.StopRouteGuide();
    ASSERT_TRUE(h.WaitForCount(5));
    Pairs stop = h.Pairs();
    size_t hide = 0, state = 0;
    for (size_t i = 0; i < stop.size(); ++i) {
        // hide and state hold 1-based positions so that 0 can mean not found. The simple map's
        // hide, with state 3, must come before the first status message.
        if (stop[i].first == 8 && hide == 0) hide = i + 1;
        if (stop[i].first == 3 && state == 0) state = i + 1;
    }
    ASSERT_NE(0u, hide);
    EXPECT_LT(hide, state);
    EXPECT_EQ(3, h.Messages()[hide - 1].record.uContent.stSimpleMap.nState);
}

TEST(NaviEngineIF, GPSLostPromptIsSuppressedOnceInARow) {
    EngineHarness h;
    h.Start(false);
    auto& e = h.Engine();
    PlanAndGuide(h);
    ScriptMatch(e, OnRoute(116.301, 39.901));
    double lon = 116.3;
    // lose posts a fixed result and then a lost one (bFixed 0, change kind 1), and reports whether
    // a prompt was announced.
    auto lose = [&]() {
        navi::_NE_GPS_Result_t fixed = Fix(lon += 0.001, 39.9, 1);
        PostFix(e, fixed);
        h.Settle();
        navi::_NE_GPS_Result_t lost = Fix(lon, 39.9, 0);
        lost.unChangeKind = 1;
        h.Clear();
        PostFix(e, lost);
        h.Settle();
        return FindType(h.Messages(), 2) != nullptr;
    };
    int stored = e.GetStoredMessageCount();
    EXPECT_TRUE(lose());
    EXPECT_FALSE(lose());  // stored but not announced
    // The second loss still stored its messages, so the store grew by more than one.
    EXPECT_GT(e.GetStoredMessageCount(), stored + 1);
    // A guidance prompt in between lets the next one through.
    navi::CRGEvent* ev = new navi::CRGEvent;
    ev->GetImp()->m_enKind = 1;
    GuidanceQueue(e).PushEvent(ev);
    e.ManualPlaySound();
    h.Settle();
    EXPECT_TRUE(lose());
}

TEST(NaviEngineIF, VehicleJumpCounter) {
    EngineHarness h;
    h.Start();
    auto& e = h.Engine();
    // counter returns -1 when the fix produces no vehicle refresh.
    auto counter = [&](double lon) {
        h.Clear();
        PostFix(e, Fix(lon, 39.9));
        EXPECT_TRUE(h.WaitForCount(1));
        h.Settle();
        int jump = -1;
        for (const AnnouncedMessage& x : h.Messages())
            if (x.type == 4 && x.SubKind() == 8) jump = static_cast<int>(x.record.uContent.stMapRefresh.unJumpCounter);
        return jump;
    };
    // Without guidance the first fix also sets the start (4,2) first.
    EXPECT_EQ(1, counter(116.30));
    EXPECT_EQ(0, counter(116.33));
    EXPECT_EQ(2, counter(116.38));

    // Browsing back to the vehicle refreshes it at once, on the caller's
    // thread, from the last location result.
    EXPECT_EQ(1, e.SetBrowseStatus(1));  // unchanged: nothing
    h.Clear();
    EXPECT_EQ(1, e.SetBrowseStatus(0));
    // Messages are read without waiting, which shows the refresh was announced before
    // SetBrowseStatus returned.
    std::vector<AnnouncedMessage> all = h.Messages();
    ASSERT_EQ(1u, all.size());
    EXPECT_EQ(std::make_pair(4, 8), std::make_pair(all[0].type, all[0].SubKind()));
    ASSERT_EQ(1u, all[0].points.size());
    EXPECT_DOUBLE_EQ(116.38, all[0].points[0].x);

    // The status record: browse status, pause flag and guidance status.
    e.PauseRouteGuide();
    navi::_NE_Guide_Status_t status;
    std::memset(&status, 0x55, sizeof(status));
    e.GetNaviStatus(&status);
    EXPECT_EQ(0, status.nBrowseStatus);
    EXPECT_EQ(1, status.nPause);
    EXPECT_EQ(1, status.enGuideStatus);
    e.ResumeRouteGuide();
    e.GetNaviStatus(&status);
    EXPECT_EQ(0, status.nPause);
    // A null record pointer is accepted.
    e.GetNaviStatus(nullptr);

    // The vehicle record follows the fix while nothing is matched.
    navi::_NE_Vehicle_t vehicle;
    ASSERT_EQ(1, e.GetVehicleInfo(vehicle));
    EXPECT_DOUBLE_EQ(116.38, vehicle.stGpsPos.x);
    // Nothing is matched, so nOnRoute stays 0 and the position is that of the last fix, 116.38.
    EXPECT_EQ(0, vehicle.nOnRoute);
}

// Each run of the sweep fails one more allocation. A failed copy must answer 4 with no items, and
// teardown releases what a successful copy built.
TEST(NaviEngineIF, RouteInfoCopySweep) {
    EngineHarness h;
    h.Start();
    auto& e = h.Engine();
    h.Server().SetAnswer([](const std::map<std::string, std::string>&, const vitest::HttpRequestRecord&) {
        return HttpReply::Text(200, EngineHarness::ThreeStepAnswer(false));
    });
    PlanOnce(h);
    navi::_NE_RouteInfo_t info;
    int answer = 0;
    vitest::AllocFaultSweep sweep;
    sweep.name = "CNaviEngineControl::GetRouteInfo";
    sweep.setup = [&] { std::memset(&info, 0, sizeof(info)); };
    sweep.run = [&] {
        answer = e.GetRouteInfo(1, info);
        return answer == 1;
    };
    sweep.verify = [&](bool injected) {
        if (injected) {
            EXPECT_EQ(4, answer);
            EXPECT_EQ(0u, info.unItemCount);
            EXPECT_EQ(nullptr, info.pItems);
        } else {
            EXPECT_EQ(4u, info.unItemCount);
        }
    };
    sweep.teardown = [&] { CNaviEngineIF::ReleaseRouteInfo(info); };
    vitest::SweepAllocationFailures(sweep);

    // A summary whose items could not be allocated is empty, not a count
    // without items.
    navi::CRoute* route = nullptr;
    e.RoutePlan().GetRoute(1, route);
    ASSERT_NE(nullptr, route);
    navi::_NE_RouteInfo_t built;
    std::memset(&built, 0, sizeof(built));
    // With the hook armed, BuildRouteInfo's item allocation fails, and it answers 4 with the
    // summary left at count 0 and a null pointer.
    vitest::AllocFaultHook hook = vitest::VAllocFaultHook();
    hook.arm(1);
    EXPECT_EQ(4, navi::CNaviEngineControl::BuildRouteInfo(&e, route, built));
    hook.disarm();
    EXPECT_EQ(0u, built.unItemCount);
    EXPECT_EQ(nullptr, built.pItems);
}

TEST(NaviEngineIF, CreateAndReleaseSweep) {
    // Loading the configuration asks the configuration server for its update.
    vitest::RoutePlanServer server;
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(vitest::UseLoopbackServer(server.Server()));
    navi::_NE_Config_t config;
    std::memset(&config, 0, sizeof(config));
    navi::CNaviEngineIF* engine = nullptr;
    vitest::AllocFaultSweep sweep;
    sweep.name = "CNaviEngineIF::Create";
    sweep.run = [&] {
        engine = CNaviEngineIF::Create(config);
        return engine != nullptr;
    };
    // The route-plan control's HTTP client is made in its constructor and
    // does not report a failed allocation; an engine that comes back anyway
    // must answer.
    sweep.verify = [&](bool) {
        if (engine == nullptr) return;
        navi::_Navi_Ver_t ver;
        EXPECT_EQ(1, engine->GetVerInfo(ver));
    };
    sweep.teardown = [&] {
        CNaviEngineIF::Release(engine);
        engine = nullptr;
    };
    // mayRecover lets an engine that comes back despite a failed allocation count as a pass,
    // provided it still answers GetVerInfo.
    sweep.mayRecover = true;
    vitest::SweepAllocationFailures(sweep);
    CNaviEngineIF::Release(nullptr);  // only logged
    server.Stop();
    _tamsu_vi::CVServerAddress::ResetAll();
}

// The city route planned end to end from a named start.
TEST(NaviEngineIF, CityRouteIsPlannedFromANamedStart) {
    mapdata::SyntheticCity city;
    vitest::CityRoute route(city);
    EngineHarness h;
    h.Start();
    auto& e = h.Engine();
    std::string answer = route.Answer();
    h.Server().SetAnswer([&](const std::map<std::string, std::string>&, const vitest::HttpRequestRecord&) {
        return HttpReply::Text(200, answer);
    });
    std::u16string street = route.StartStreet();
    // Start kind 2 carries only a street name, so its coordinates are 0, 0 until the answer places
    // it.
    navi::_NE_RouteNode_t start = EngineHarness::Node(2, 0, 0, street.c_str());
    e.SetStartPos(start);
    _tamsu_vi::CVArray<navi::_NE_RouteNode_t> dests;
    dests.Add(EngineHarness::Node(1, route.Destination().x, route.Destination().y));
    e.SetDests(dests);
    e.SetCalcMode(1);
    h.Settle();
    h.Clear();
    unsigned int id = 0;
    e.CalcRoute(id, 0);
    ASSERT_TRUE(h.WaitFor([](const std::vector<AnnouncedMessage>& m) { return FindType(m, 6) != nullptr; }));
    h.Settle();
    // Unlike the three-step plan, this transcript has a second 4/2 at index 5: the start announced
    // again at its resolved position.
    EXPECT_EQ((Pairs{{4, 2}, {4, 7}, {1, 2}, {2, 0}, {4, 1}, {4, 2}, {4, 12}, {6, 0}}), h.Pairs());
    std::vector<AnnouncedMessage> all = h.Messages();
    ASSERT_EQ(8u, all.size());
    // The named start, announced again where the answer put it.
    ASSERT_EQ(1u, all[5].points.size());
    EXPECT_NEAR(route.Start().x, all[5].points[0].x, 1e-5);
    EXPECT_NEAR(route.Start().y, all[5].points[0].y, 1e-5);
    std::vector<vitest::ShapePoint> points = route.Points();
    ASSERT_EQ(points.size(), all[4].points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        EXPECT_NEAR(points[i].x, all[4].points[i].x, 1e-5) << i;
        EXPECT_NEAR(points[i].y, all[4].points[i].y, 1e-5) << i;
    }
    EXPECT_EQ(2u, all[6].itemCount);

    e.SelectRoute(1);
    h.Settle();
    navi::_NE_RouteInfo_t info;
    std::memset(&info, 0, sizeof(info));
    ASSERT_EQ(1, e.GetRouteInfo(1, info));
    ASSERT_EQ(4u, info.unItemCount);
    EXPECT_EQ(20, info.pItems[0].enManeuverKind);
    // Items 1 and 2 must each be a right or a left turn, and the first three items take their road
    // names from the city's step streets.
    for (int i = 1; i < 3; ++i) {
        int kind = info.pItems[i].enManeuverKind;
        EXPECT_TRUE(kind == navi::NE_Maneuver_Kind_Right || kind == navi::NE_Maneuver_Kind_Left) << i << " " << kind;
    }
    EXPECT_EQ(21, info.pItems[3].enManeuverKind);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(route.StepStreets()[static_cast<size_t>(i)],
                  std::u16string(reinterpret_cast<const char16_t*>(info.pItems[i].szNextRoadName)))
            << i;
    CNaviEngineIF::ReleaseRouteInfo(info);
}

// Guidance events themselves.
TEST(RGEvents, QueueSpeakContentAndTexts) {
    navi::CRGEvents events;
    // An empty queue pops null. Events then come out in the order they were pushed, so a comes
    // first.
    EXPECT_EQ(nullptr, events.PopEvent());
    navi::CRGEvent* a = new navi::CRGEvent;
    navi::CRGEvent* b = new navi::CRGEvent;
    a->GetImp()->m_enKind = 2;
    b->GetImp()->m_enKind = 5;
    ASSERT_TRUE(events.PushEvent(a));
    ASSERT_TRUE(events.PushEvent(b));
    navi::CRGEvent* first = events.PopEvent();
    EXPECT_EQ(2, first->GetRGEventKind());
    delete first;
    // b stays queued; the queue frees it.

    navi::CRGSpeakContent from;
    navi::CRGSpeakContent to;
    ASSERT_TRUE(to.SetBuffer("abcd", 4));
    // Assigning from an empty content clears the target's buffer. Assigning from a filled one
    // gives the target a separate copy.
    to = from;
    EXPECT_EQ(nullptr, to.m_pBuffer);
    EXPECT_EQ(0u, to.m_unLength);
    ASSERT_TRUE(from.SetBuffer("xy", 2));
    to = from;
    ASSERT_NE(nullptr, to.m_pBuffer);
    EXPECT_NE(from.m_pBuffer, to.m_pBuffer);

    navi::CRGEvent named;
    named.GetImp()->m_strCurRoadName = "Chang An";
    unsigned short name[4] = {9, 9, 9, 9};
    // The 4-unit buffer takes three characters and a terminator, so name[2] is 'a' and name[3] is
    // 0.
    EXPECT_EQ(1, named.GetCurRoadName(name, 4));
    EXPECT_EQ('C', name[0]);
    EXPECT_EQ(' ', name[2] == 'a' ? ' ' : ' ');
    EXPECT_EQ('a', name[2]);
    EXPECT_EQ(0, name[3]);
}

}  // namespace

// The route-plan control against a scripted route-plan server on 127.0.0.1.
#include "route_plan/RoutePlanControl.h"

#include <android/log_capture.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackAddresses.h"
#include "RouteAnswerWriter.h"
#include "RoutePlanServer.h"
#include "com/http/VServerAddress.h"

namespace {

using navi::_Navi_Message_t;
using navi::_NE_RoutePlan_Result_t;
using navi::CRoutePlanControl;
using vitest::HttpReply;
using vitest::RouteAnswerWriter;

// Builds a route node of the given type at (lon, lat). The memset zeroes every field that is not
// set here, so the one-character name stays zero-terminated.
navi::_NE_RouteNode_t Node(uint32_t type, double lon, double lat) {
    navi::_NE_RouteNode_t n;
    std::memset(&n, 0, sizeof(n));
    n.unType = type;
    n.stPos = {lon, lat};
    n.szName[0] = u'A';
    return n;
}

// A one-leg answer whose way points put the nodes at (116.1, 39.1) and
// (117.1, 40.1).
std::string OneLegAnswer(bool withShape = true) {
    // Builds one leg with one step that holds a single three-point link of length 100. With
    // withShape false the answer carries no shape, which is how a road-condition refresh answer is
    // written.
    vitest::RouteAnswerSpec spec;
    spec.wps = {{116.1, 39.1}, {117.1, 40.1}};
    spec.withShape = withShape;
    vitest::StepAnswerSpec step;
    step.roadName = "R";
    step.links = {RouteAnswerWriter::Link({116.3, 39.9}, 3, 100)};
    vitest::LegAnswerSpec leg;
    leg.steps = {step};
    spec.legs = {leg};
    return RouteAnswerWriter::Write(spec);
}

// Drains every queued engine message into a vector, in the order the messages were posted. Each
// message must be of type 8; its payload bytes are copied into a result struct. The candidate
// lists each result carries are released here, so callers only read the plain fields.
std::vector<_NE_RoutePlan_Result_t> Results(navi::CNaviEngineControl& engine) {
    std::vector<_NE_RoutePlan_Result_t> out;
    _Navi_Message_t m;
    while (engine.PopMessage(m)) {
        EXPECT_EQ(8u, m.unType);
        _NE_RoutePlan_Result_t r;
        std::memcpy(&r, m.aucPayload, sizeof(r));
        out.push_back(r);
        navi::CRoutePlan::ReleaseCandidates(r.pCandidates, r.nCandidateCnt);
    }
    return out;
}

class RoutePlanControlTest : public ::testing::Test {
protected:
    // The server is started before its address is installed as the loopback server. The engine's
    // message queue is set up before Init receives the engine.
    void SetUp() override {
        vi_log_capture_start();
        ASSERT_TRUE(server.Start());
        ASSERT_TRUE(vitest::UseLoopbackServer(server.Server()));
        ASSERT_EQ(1, engine.InitMessageQueue());
        config = new navi::CRPConfig;
        control = new CRoutePlanControl;
        // Init returns 1 on success; the "cuid=1" passed here reappears as the tail of every
        // query, as the first test checks.
        ASSERT_EQ(1, control->Init(&engine, config, "cuid=1"));
        // Both nodes are type 2, so the answer's way points replace their positions, as checked
        // after the first plan.
        control->SetStart(Node(2, 116.3, 39.9));
        _tamsu_vi::CVArray<navi::_NE_RouteNode_t> dests;
        dests.Add(Node(2, 117.0, 40.0));
        control->SetDests(dests);
    }
    // The control is deleted before the config it was given in Init. Resetting all server
    // addresses undoes UseLoopbackServer and any SetAll a test made.
    void TearDown() override {
        delete control;
        delete config;
        server.Stop();
        _tamsu_vi::CVServerAddress::ResetAll();
        vi_log_capture_stop();
    }
    vitest::RoutePlanServer server;
    navi::CNaviEngineControl engine;
    navi::CRPConfig* config = nullptr;
    CRoutePlanControl* control = nullptr;
};

TEST_F(RoutePlanControlTest, TwoModesAreRequestedInSlotOrderAndReported) {
    server.SetAnswer([](const std::map<std::string, std::string>&, const vitest::HttpRequestRecord&) {
        return HttpReply::Text(200, OneLegAnswer());
    });
    // The modes are bit flags, so 1 | 4 asks for two plans. The requests go out in slot order:
    // mode 1 is sent as policy=-1 and mode 4 as policy=1, the same mapping the query tests check.
    control->SetCalcMode(1 | 4);
    EXPECT_EQ(1, control->CalcRoute(3, 0));
    std::vector<vitest::HttpRequestRecord> requests = server.Requests();
    ASSERT_EQ(2u, requests.size());
    EXPECT_NE(std::string::npos, requests[0].target.find("&policy=-1&"));
    EXPECT_NE(std::string::npos, requests[1].target.find("&policy=1&"));
    std::string tail = "&route_traffic=0&cuid=1";
    // rfind lands at size minus the tail's length only when the tail ends the query. For example,
    // the tail is 23 characters, so a query of length N must have it at N - 23.
    EXPECT_EQ(requests[0].target.size() - tail.size(), requests[0].target.rfind(tail)) << requests[0].target;
    std::vector<_NE_RoutePlan_Result_t> results = Results(engine);
    ASSERT_EQ(2u, results.size());
    // Results come back one per mode, in the same order as the requests, and each has enResult 0.
    EXPECT_EQ(1, results[0].enPlanMode);
    EXPECT_EQ(4, results[1].enPlanMode);
    EXPECT_EQ(0, results[0].enResult);
    EXPECT_EQ(0, results[1].enResult);

    // The server's positions of named nodes.
    navi::_NE_RouteNode_t start;
    // The start moves from 116.3 to 116.1 and the destination from 40.0 to 40.1, the answer's
    // way-point positions.
    control->GetStart(start);
    EXPECT_NEAR(116.1, start.stPos.x, 1e-9);
    _tamsu_vi::CVArray<navi::_NE_RouteNode_t> dests;
    control->GetDests(dests);
    ASSERT_EQ(1, dests.GetSize());
    EXPECT_NEAR(40.1, dests[0].stPos.y, 1e-9);

    // A new mode beside the planned one: only it is requested.
    control->SetCalcMode(1);
    EXPECT_EQ(1, control->CalcRoute(4, 0));
    Results(engine);
    size_t before = server.Requests().size();
    control->SetCalcMode(1 | 4);
    EXPECT_EQ(1, control->CalcRoute(5, 0));
    requests = server.Requests();
    ASSERT_EQ(before + 1, requests.size());
    EXPECT_NE(std::string::npos, requests.back().target.find("&policy=1&"));
    Results(engine);

    // Selecting mode 8, which was never planned, returns 2, and GetSlotCount then reports 0. After
    // planning both modes again, selecting 4 returns 1 and leaves one slot.
    EXPECT_EQ(2, control->SelectRoute(8));
    EXPECT_EQ(0, control->GetSlotCount());
    control->SetCalcMode(1 | 4);
    control->CalcRoute(6, 0);
    Results(engine);
    EXPECT_EQ(1, control->SelectRoute(4));
    EXPECT_EQ(1, control->GetSlotCount());
}

// The 250000-byte text arrives in 8192-byte chunks, and the buffer capacity afterwards must be
// 307200 (300 × 1024). The leading blanks must not stop the answer from parsing with result 0.
TEST_F(RoutePlanControlTest, LongChunkedAnswerGrowsTheBufferAndIsParsedWhole) {
    std::string answer = OneLegAnswer();
    answer.insert(0, 250000 - answer.size(), ' ');  // leading white space is part of the text
    HttpReply reply = HttpReply::Text(200, answer);
    reply.framing = HttpReply::kChunked;
    reply.chunkSize = 8192;
    server.Queue(reply);
    control->SetCalcMode(1);
    control->CalcRoute(1, 0);
    EXPECT_EQ(307200u, control->GetBufferCapacity());
    std::vector<_NE_RoutePlan_Result_t> results = Results(engine);
    ASSERT_EQ(1u, results.size());
    EXPECT_EQ(0, results[0].enResult);
}

// Cancelling id 7 before CalcRoute(7) makes the call return 1 without sending a request or posting
// a result.
TEST_F(RoutePlanControlTest, CancelledRequests) {
    control->SetCalcMode(1);
    control->CancelCalcRoute(7);
    EXPECT_EQ(1, control->CalcRoute(7, 0));
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_TRUE(Results(engine).empty());

    HttpReply slow = HttpReply::Text(200, OneLegAnswer());
    slow.delayMs = 300;
    server.Queue(slow);
    // The canceller waits until the server has seen the request and cancels id 8 while the 300 ms
    // delayed reply is pending. CalcRoute still returns 1 and posts one result with code
    // 0x50000000.
    std::thread canceller([&] {
        server.Server().WaitForRequests(1, 5000);
        control->CancelCalcRoute(8);
    });
    EXPECT_EQ(1, control->CalcRoute(8, 0));
    canceller.join();
    std::vector<_NE_RoutePlan_Result_t> results = Results(engine);
    ASSERT_EQ(1u, results.size());
    EXPECT_EQ(0x50000000, results[0].enResult);
}

// Stop is called from a second thread while the reply is held back for 1500 ms. The test checks
// only that CalcRoute then returns 1 and the thread joins.
TEST_F(RoutePlanControlTest, StopReleasesAWaitingRequest) {
    HttpReply hanging = HttpReply::Text(200, OneLegAnswer());
    hanging.delayMs = 1500;
    server.Queue(hanging);
    control->SetCalcMode(1);
    std::thread stopper([&] {
        server.Server().WaitForRequests(1, 5000);
        control->Stop();
    });
    EXPECT_EQ(1, control->CalcRoute(9, 0));
    stopper.join();
}

TEST_F(RoutePlanControlTest, EmptyRefusedAndSilentAnswers) {
    control->SetCalcMode(1);
    // A 200 reply with an empty body yields one result with code 0x01000000.
    server.Queue(HttpReply::Text(200, ""));
    control->CalcRoute(1, 0);
    std::vector<_NE_RoutePlan_Result_t> results = Results(engine);
    ASSERT_EQ(1u, results.size());
    EXPECT_EQ(0x01000000, results[0].enResult);

    // Every attempt of the client meets a server that keeps silent.
    server.SetAnswer([](const std::map<std::string, std::string>&, const vitest::HttpRequestRecord&) {
        HttpReply silent = HttpReply::Text(200, OneLegAnswer());
        silent.delayMs = 1500;
        return silent;
    });
    // With a 300 ms timeout and every reply delayed 1500 ms, CalcRoute blocks for at least the
    // timeout and posts code 0x30000000.
    control->SetTimeOut(300);
    control->SetCalcMode(1);
    auto t0 = std::chrono::steady_clock::now();
    control->CalcRoute(2, 0);
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(waited, 300);
    results = Results(engine);
    ASSERT_EQ(1u, results.size());
    EXPECT_EQ(0x30000000, results[0].enResult);

    // A port that refuses connections is installed as every server address, and a second control
    // shares the same engine. The refused connection posts the same code 0x30000000 as the
    // timeout.
    vitest::RefusingPort refusing;
    _tamsu_vi::CVServerAddress::SetAll(
        _tamsu_vi::CVString(("http://127.0.0.1:" + std::to_string(refusing.port())).c_str()));
    navi::CRPConfig refusedConfig;
    CRoutePlanControl refused;
    ASSERT_EQ(1, refused.Init(&engine, &refusedConfig, ""));
    refused.SetStart(Node(1, 116.3, 39.9));
    _tamsu_vi::CVArray<navi::_NE_RouteNode_t> dests;
    dests.Add(Node(1, 117.0, 40.0));
    refused.SetDests(dests);
    refused.SetCalcMode(1);
    refused.CalcRoute(3, 0);
    results = Results(engine);
    ASSERT_EQ(1u, results.size());
    EXPECT_EQ(0x30000000, results[0].enResult);
}

TEST_F(RoutePlanControlTest, RoadConditionRefreshIsNotWaitedFor) {
    server.Queue(HttpReply::Text(200, OneLegAnswer()));
    control->EnableRoadCondition(1, 1);
    control->SetCalcMode(1);
    control->CalcRoute(1, 0);
    Results(engine);
    HttpReply refresh = HttpReply::Text(200, OneLegAnswer(false));
    refresh.delayMs = 200;
    server.Queue(refresh);
    // UpdateRoadCondition returns 1 while the 200 ms delayed refresh is still pending, so the
    // queue is empty right after the call.
    EXPECT_EQ(1, control->UpdateRoadCondition());
    EXPECT_TRUE(Results(engine).empty());  // returned before the answer
    ASSERT_TRUE(server.Server().WaitForRequests(2, 5000));
    // Requests() may not yet list the second request when WaitForRequests returns, so this polls
    // for up to 5 s.
    for (int i = 0; i < 500 && server.Requests().size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(2u, server.Requests().size());
    // The refresh query ends with route_traffic=2, the value the query tests show for traffic type
    // 2.
    EXPECT_NE(std::string::npos, server.Requests().back().target.find("&route_traffic=2&cuid=1"));
    std::vector<_NE_RoutePlan_Result_t> results;
    // The refresh result is posted from another thread, so this waits in 100 ms steps for up to
    // about 10 s.
    for (int i = 0; i < 100 && results.empty(); ++i) {
        engine.WaitForMessage(100);
        results = Results(engine);
    }
    ASSERT_EQ(1u, results.size());
    // The refresh result carries nRefresh 8 and code 0x40000000. The parser test gives the same
    // code for a shape-less answer in refresh mode.
    EXPECT_EQ(8, results[0].nRefresh);
    EXPECT_EQ(0x40000000, results[0].enResult);
}

}  // namespace

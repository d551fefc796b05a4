// The navigation controller over the real engine: the city route is planned
// by a route-plan server on 127.0.0.1, the engine's messages come back
// through the controller's callback, and Java's bundle reads the result.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "BridgeTestSupport.h"
#include "CityRoute.h"
#include "JvmEnvironment.h"
#include "NaviBundle.h"
#include "NaviControlTestSupport.h"
#include "RoutePlanServer.h"
#include "SyntheticCity.h"
#include "com/http/VServerAddress.h"
#include "navi_control/NaviEngineControl.h"
#include "route_plan/RoutePlanControl.h"
#include "util/CoordTransform.h"
#include "vos/VDNSParse.h"

using navi::_NE_Pos_t;
using navitest::NaviControlFixture;
using vitest::PostedMessage;

namespace {

int LoopbackOnly(const char* host, unsigned int* address) {
    if (host == nullptr || std::strcmp(host, "127.0.0.1") != 0) return 0;
    if (address != nullptr) *address = htonl(INADDR_LOOPBACK);
    return 1;
}

// A route node at a GCJ-02 point, given in map units as Java gives it.
navi::_NE_RouteNode_t MapNode(double lon, double lat) {
    navi::_NE_RouteNode_t node;
    std::memset(&node, 0, sizeof node);
    node.unType = 1;
    EXPECT_EQ(0, coordtrans("gcj02ll", "kq09mc", lon, lat, node.stPos.x, node.stPos.y));
    return node;
}

class NaviControlRouteTest : public NaviControlFixture {
protected:
    // The global manager pointer is cleared and the base teardown destroys the controller while
    // the route-plan server is still running; the server addresses and resolver are reset last so
    // later tests start from the defaults.
    void TearDown() override {
        g_pGlobalMan = nullptr;
        NaviControlFixture::TearDown();
        server.Stop();
        _tamsu_vi::CVServerAddress::ResetAll();
        _tamsu_vi::CVDNSParse::SetResolveProc(nullptr);
    }

    vitest::RoutePlanServer server;
};

// Each request, whatever its query, is answered 200 with the same text of the planned city route.
TEST_F(NaviControlRouteTest, CityRouteIsPlannedAndReadBackThroughTheController) {
    mapdata::SyntheticCity city;
    vitest::CityRoute route(city);
    // The server must run before its port goes into the address that SetAll gives every server;
    // the resolver lets that loopback host through.
    ASSERT_TRUE(server.Start());
    _tamsu_vi::CVDNSParse::SetResolveProc(LoopbackOnly);
    std::string address = "http://127.0.0.1:" + std::to_string(server.Server().port());
    ASSERT_EQ(1, _tamsu_vi::CVServerAddress::SetAll(_tamsu_vi::CVString(address.c_str())));
    const std::string answer = route.Answer();
    server.SetAnswer([&](const std::map<std::string, std::string>&, const vitest::HttpRequestRecord&) {
        return vitest::HttpReply::Text(200, answer);
    });

    // The real engine is made, but with a shorter wake wait and idle poll and a route-plan timeout
    // of 5000, so the calculation answers within the test's waits; it is freed through
    // CNaviEngineIF::Release.
    control->SetEngineMaker(
        [](const navi::_NE_Config_t& config) -> navi::CNaviEngineIF* {
            navi::CNaviEngineIF* engine = navi::CNaviEngineIF::Create(config);
            if (engine != nullptr) {
                auto* control = static_cast<navi::CNaviEngineControl*>(engine);
                control->m_unWakeWaitMs = 50;
                control->m_unIdlePollMs = 1;
                control->RoutePlan().SetTimeOut(5000);
            }
            return engine;
        },
        navi::CNaviEngineIF::Release);
    ASSERT_EQ(1, control->Init("/res"));
    // Endpoints go in as Java gives them, in map units converted from the route's GCJ-02 points.
    navi::_NE_RouteNode_t start = MapNode(route.Start().x, route.Start().y);
    ASSERT_EQ(1, control->SetNaviStartPoint(start));
    _tamsu_vi::CVArray<navi::_NE_RouteNode_t> dests;
    dests.Add(MapNode(route.Destination().x, route.Destination().y));
    ASSERT_EQ(1, control->SetNaviEndPoint(dests));
    // Drains what setup posted so the loop below sees only messages from the calculation.
    Posts();

    unsigned int id = 0;
    ASSERT_EQ(1, control->CalcNaviRoute(2, id));
    std::vector<PostedMessage> refreshes;
    PostedMessage m{};
    // Each wait allows 10000 for the next message; only ids 7000 and 0x0FF30004 are kept and the
    // latter ends the wait, so exactly one 7000, carrying 5 and 0, must come before it.
    while (messages.Next(m, 10000)) {
        if (m.id == 7000 || m.id == 0x0FF30004) refreshes.push_back(m);
        if (m.id == 0x0FF30004) break;
    }
    EXPECT_EQ((std::vector<PostedMessage>{{7000, 5, 0}, {0x0FF30004, 0, 0}}), refreshes);
    EXPECT_EQ(1, control->IsHasRoute());

    int mode = 0;
    _tamsu_vi::CVArray<_NE_Pos_t> shape;
    // Record 0 holds the planned route in mode 2; each point is compared with the answer's point
    // converted to map units times 100.
    ASSERT_EQ(1, control->GetRouteRecord(0, mode, shape));
    EXPECT_EQ(2, mode);
    std::vector<vitest::ShapePoint> points = route.Points();
    ASSERT_EQ(static_cast<int>(points.size()), shape.GetSize());
    for (size_t i = 0; i < points.size(); ++i) {
        _NE_Pos_t mc = MC100({points[i].x, points[i].y});
        EXPECT_NEAR(mc.x, shape[static_cast<int>(i)].x, 200) << i;  // 1e-5 degree of the answer's precision
        EXPECT_NEAR(mc.y, shape[static_cast<int>(i)].y, 200) << i;
    }

    // NaviBundleProc reaches the controller through g_pGlobalMan, so a local manager pointing at
    // it is installed here and cleared again before Uninit.
    CVNaviGlobalMan manager;
    manager.m_pNaviControl = control.get();
    g_pGlobalMan = &manager;
    ASSERT_EQ(1, bridgetest::InitClass(bridgetest::NewBundle(), 0));
    jobject bundle = bridgetest::NewBundle();
    ASSERT_EQ(1, NaviBundleProc(vitest::env(), &bundle, NAVI_BUNDLE_ROUTE_RESULT, 0, 0));
    navi::_NE_RouteInfo_t info;
    std::memset(&info, 0, sizeof info);
    // The bundle's totals are checked against the same route result read straight from the
    // controller, which is given back with ReleaseRouteResult.
    ASSERT_EQ(1, control->GetRouteResult(2, info));
    EXPECT_GT(info.unLength, 0u);
    EXPECT_EQ(static_cast<int>(info.unLength), bridgetest::GetInt(bundle, "totaldistance"));
    EXPECT_EQ(static_cast<int>(info.unPassTime), bridgetest::GetInt(bundle, "totaltime"));
    EXPECT_EQ(static_cast<int>(info.unItemCount), bridgetest::GetInt(bundle, "nodenum"));
    std::vector<std::string> names = bridgetest::StringArray(bundle, "nextroadname");
    ASSERT_EQ(info.unItemCount, names.size());
    EXPECT_EQ(bridgetest::Narrow(
                  _tamsu_vi::CVString(reinterpret_cast<const unsigned short*>(route.StepStreets()[0].c_str()))),
              names[0]);
    control->ReleaseRouteResult(info);
    g_pGlobalMan = nullptr;
    EXPECT_EQ(1, control->Uninit());
}

}  // namespace

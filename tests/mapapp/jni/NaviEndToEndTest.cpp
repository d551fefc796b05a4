// Navigation from Java end to end: the natives start the real engine and the
// real map control, the city route is planned by a route-plan server that
// shares one loopback server with the map data stand-in, and the engine's
// answers come back as the UI messages Java reads.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "BridgeTestSupport.h"
#include "CityRoute.h"
#include "CityStyle.h"
#include "JniClassCalls.h"
#include "JvmEnvironment.h"
#include "MapDataServer.h"
#include "NativeMapView.h"
#include "NaviControlTestSupport.h"
#include "RoutePlanServer.h"
#include "SyntheticCity.h"
#include "com/http/VServerAddress.h"
#include "com/util/spatial/ComplexPt.h"
#include "util/CoordTransform.h"
#include "util/android/NaviJNI.h"
#include "view/VMapControl.h"
#include "vos/VDNSParse.h"

using navitest::NaviControlFixture;
using vitest::PostedMessage;

namespace {

JNIEnv* Env() { return vitest::env(); }

int LoopbackOnly(const char* host, unsigned int* address) {
    if (host == nullptr || std::strcmp(host, "127.0.0.1") != 0) return 0;
    if (address != nullptr) *address = htonl(INADDR_LOOPBACK);
    return 1;
}

class NaviEndToEndTest : public NaviControlFixture {
protected:
    void SetUp() override {
        NaviControlFixture::SetUp();
        ASSERT_EQ(1, bridgetest::InitClass(bridgetest::NewBundle(), 0));
        host = bridgetest::NewObject("com/tamsu/platform/comjni/map/navi/JNINavi");
        ASSERT_NE(nullptr, host);
        cls = Env()->GetObjectClass(host);
        map_.reset(new bridgetest::JniClass("com/tamsu/platform/comjni/map/basemap/JNIBaseMap"));

        // One server for routes and map data, as the application reaches
        // both through the one address table.
        ASSERT_TRUE(shared.Start([this](const vitest::HttpRequestRecord& request) {
            vitest::HttpReply reply;
            if (routes.Handle(request, reply)) return reply;
            return data.Answer(request);
        }));
        _tamsu_vi::CVDNSParse::SetResolveProc(LoopbackOnly);
        const std::string address = "http://127.0.0.1:" + std::to_string(shared.port());
        ASSERT_EQ(1, _tamsu_vi::CVServerAddress::SetAll(_tamsu_vi::CVString(address.c_str())));
    }
    void TearDown() override {
        if (g_pGlobalMan != nullptr) Call("UnInitNaviEngine", "()I");
        view.reset();
        if (engineStarted) bridgetest::UnInitEngine();
        if (mapHandle != 0) map_->Int("Release", "(I)I", mapHandle);
        map_.reset();
        shared.Stop();
        _tamsu_vi::CVServerAddress::ResetAll();
        _tamsu_vi::CVDNSParse::SetResolveProc(nullptr);
        NaviControlFixture::TearDown();
    }

    int Call(const char* name, const char* sig, ...) {
        va_list args;
        va_start(args, sig);
        const int r = Env()->CallIntMethodV(host, Env()->GetMethodID(cls, name, sig), args);
        va_end(args);
        return r;
    }
    // A route point at a GCJ-02 place, in the map units Java gives.
    jobject Point(const vitest::ShapePoint& ll) {
        double x = 0, y = 0;
        EXPECT_EQ(0, coordtrans("gcj02ll", "kq09mc", ll.x, ll.y, x, y));
        jobject b = bridgetest::NewBundle();
        bridgetest::PutInt(b, "ptx", static_cast<int>(x));
        bridgetest::PutInt(b, "pty", static_cast<int>(y));
        return b;
    }
    // The UI messages up to and including the first one of id and wParam,
    // waiting up to 10 s for each; empty when it never came.
    std::vector<PostedMessage> Until(unsigned int id, unsigned int wParam) {
        std::vector<PostedMessage> seen;
        PostedMessage m{};
        while (messages.Next(m, 10000)) {
            seen.push_back(m);
            if (static_cast<unsigned int>(m.id) == id && static_cast<unsigned int>(m.wParam) == wParam) return seen;
        }
        ADD_FAILURE() << "no message " << id << " " << wParam;
        return {};
    }

    vitest::LoopbackHttpServer shared;
    vitest::RoutePlanServer routes;
    vitest::MapDataServer data;
    jobject host = nullptr;
    jclass cls = nullptr;
    std::unique_ptr<bridgetest::JniClass> map_;
    int mapHandle = 0;
    // The map drawn on GL through the natives, for the render test.
    std::unique_ptr<bridgetest::NativeMapView> view;
    bool engineStarted = false;
};

TEST_F(NaviEndToEndTest, CityRouteIsPlannedAndSelectedThroughTheNatives) {
    mapdata::SyntheticCity city;
    vitest::CityRoute route(city);
    const std::string answer = route.Answer();
    routes.SetAnswer([&](const std::map<std::string, std::string>&, const vitest::HttpRequestRecord&) {
        return vitest::HttpReply::Text(200, answer);
    });

    // The map view first, through the map natives, then navigation on it.
    mapHandle = map_->Int("Create", "()I");
    ASSERT_NE(0, mapHandle);
    ASSERT_EQ(1, Call("InitNaviEngine", "(Ljava/lang/String;)I", Env()->NewStringUTF("/res")));
    // The navigation layers go in beneath the compass the map view added.
    _tamsu_framework::CVMapControl* map = _tamsu_framework::CVMapControl::GetInstance();
    ASSERT_NE(nullptr, map);
    const int compass =
        map_->Int("AddLayer", "(IIILjava/lang/String;)I", mapHandle, 0, 0, Env()->NewStringUTF("compass"));
    ASSERT_NE(0, compass);
    ASSERT_EQ(1, Call("AddNaviLayers", "(I)I", compass));
    EXPECT_EQ(map->GetLayerPos(static_cast<unsigned int>(compass)),
              map->GetLayerPos(static_cast<unsigned int>(Call("getNavNodeLayerID", "()I"))) + 1)
        << "the node layer right beneath the compass";
    EXPECT_GE(map->GetLayerPos(static_cast<unsigned int>(Call("getNavRouteLayerID", "()I"))), 0);
    ASSERT_EQ(1, Call("SetNaviStartPoint", "(Landroid/os/Bundle;)I", Point(route.Start())));
    ASSERT_EQ(1, Call("SetNaviEndPoint", "(Landroid/os/Bundle;)I", Point(route.Destination())));
    Posts();

    jobject plan = bridgetest::NewBundle();
    bridgetest::PutInt(plan, "routeplanmode", 2);
    ASSERT_EQ(1, Call("CalcNaviRoute", "(Landroid/os/Bundle;)I", plan));
    std::vector<PostedMessage> seen = Until(0x0FF30004, 0);
    std::vector<PostedMessage> refreshes;
    for (const PostedMessage& m : seen)
        if (m.id == 7000 || m.id == 0x0FF30004) refreshes.push_back(m);
    EXPECT_EQ((std::vector<PostedMessage>{{7000, 5, 0}, {0x0FF30004, 0, 0}}), refreshes);
    ASSERT_EQ(1u, routes.Requests().size()) << "one plan asked of the server";

    // The route chosen once the engine reported the plan's operation done.
    const PostedMessage planDone{0x0FF30021, 2, 0};
    if (std::find(seen.begin(), seen.end(), planDone) == seen.end()) {
        const std::vector<PostedMessage> more = Until(0x0FF30021, 2);
        ASSERT_FALSE(more.empty());
        EXPECT_EQ(planDone, more.back());
    }
    EXPECT_EQ(1, Call("SelectNaviRoute", "(I)I", 2));

    // What the route layer is handed in the plain style: the planned line,
    // drawn in line style 80.
    ASSERT_NE(nullptr, g_pGlobalMan);
    ASSERT_EQ(1, g_pGlobalMan->SwitchRouteStyle(1));
    _tamsu_vi::CVBundle layer;
    unsigned long unused = 0;
    ASSERT_EQ(1, CVNaviGlobalMan::GetNaviRouteDataCallback(layer, 0, unused));
    _tamsu_vi::CVArray<_tamsu_vi::CVBundle>* dataset = layer.GetBundleArray(_tamsu_vi::CVString("dataset"));
    ASSERT_NE(nullptr, dataset);
    ASSERT_EQ(1, dataset->GetSize());
    const _tamsu_vi::CVBundle& line = (*dataset)[0];
    EXPECT_EQ(2, line.GetInt(_tamsu_vi::CVString("ty")));
    EXPECT_EQ(80, line.GetInt(_tamsu_vi::CVString("nst")));
    EXPECT_EQ(80, line.GetInt(_tamsu_vi::CVString("fst")));
    _tamsu_vi::CComplexPt geo;
    _tamsu_vi::CVString* text = line.GetString(_tamsu_vi::CVString("geo"));
    ASSERT_TRUE(text != nullptr && geo.JsonToComplexPt(text) != 0);
    ASSERT_EQ(1, geo.GetPartSize());
    EXPECT_GT(geo.GetPartContentSize(0), 2) << "the city route's turns";

    // In the road-condition style the answer's traffic sections (status
    // 1, then 3) become lines of their own styles; status 3 is style 120.
    ASSERT_EQ(1, g_pGlobalMan->SwitchRouteStyle(2));
    _tamsu_vi::CVBundle its;
    ASSERT_EQ(1, CVNaviGlobalMan::GetNaviRouteDataCallback(its, 0, unused));
    _tamsu_vi::CVArray<_tamsu_vi::CVBundle>* lines = its.GetBundleArray(_tamsu_vi::CVString("dataset"));
    ASSERT_NE(nullptr, lines);
    std::vector<std::pair<int, int>> styles;
    for (int i = 0; i < lines->GetSize(); ++i)
        styles.emplace_back((*lines)[i].GetInt(_tamsu_vi::CVString("nst")),
                            (*lines)[i].GetInt(_tamsu_vi::CVString("fst")));
    EXPECT_EQ((std::vector<std::pair<int, int>>{{116, 117}, {120, 121}, {114, 115}}), styles);

    jobject ver = Env()->CallObjectMethod(host, Env()->GetMethodID(cls, "GetEngineVer", "()Landroid/os/Bundle;"));
    ASSERT_NE(nullptr, ver);
    EXPECT_EQ("13-04-10-10-16-22331", bridgetest::GetString(ver, "EngineVer"));
    EXPECT_EQ("1.0", bridgetest::GetString(ver, "MMConfigVer"));

    EXPECT_EQ(1, Call("UnInitNaviEngine", "()I"));
    EXPECT_EQ(nullptr, g_pGlobalMan);
    map_->Int("RemoveLayer", "(II)I", mapHandle, compass);
}

// The planned city route drawn on GL through the natives: in the plain style
// its line in line style 80's colour with the city's background beside it;
// in the road-condition style, with the first stretch congested, that
// stretch in style 120's colour.
TEST_F(NaviEndToEndTest, CityRouteIsDrawnInItsStyles) {
    mapdata::SyntheticCity city;
    vitest::CityRoute route(city);
    vitest::RouteAnswerSpec congestedFirst = route.Spec();
    congestedFirst.traffic.status = {3, 1};
    const std::string answer = vitest::RouteAnswerWriter::Write(congestedFirst);
    routes.SetAnswer([&](const std::map<std::string, std::string>&, const vitest::HttpRequestRecord&) {
        return vitest::HttpReply::Text(200, answer);
    });
    // The frames need the engine running.
    ASSERT_EQ(1, bridgetest::InitEngine(bridgetest::NewBundle()));
    engineStarted = true;
    view.reset(new bridgetest::NativeMapView);
    ASSERT_TRUE(view->Start("navirender")) << view->error();
    ASSERT_EQ(1, Call("InitNaviEngine", "(Ljava/lang/String;)I", Env()->NewStringUTF("/res")));
    const int compass =
        view->api().Int("AddLayer", "(IIILjava/lang/String;)I", view->handle(), 0, 0, Env()->NewStringUTF("compass"));
    ASSERT_NE(0, compass);
    ASSERT_EQ(1, Call("AddNaviLayers", "(I)I", compass));
    ASSERT_EQ(1, Call("SetNaviStartPoint", "(Landroid/os/Bundle;)I", Point(route.Start())));
    ASSERT_EQ(1, Call("SetNaviEndPoint", "(Landroid/os/Bundle;)I", Point(route.Destination())));
    jobject plan = bridgetest::NewBundle();
    bridgetest::PutInt(plan, "routeplanmode", 2);
    ASSERT_EQ(1, Call("CalcNaviRoute", "(Landroid/os/Bundle;)I", plan));
    ASSERT_TRUE(view->FramesUntil(0x0FF30021, 2, 1000)) << "the plan was not reported done";
    ASSERT_EQ(1, Call("SelectNaviRoute", "(I)I", 2));

    // The plain style, at the route's first street, beside the first
    // north-south main street it passes.
    Call("SwitchNaviDisplayStyle", "(II)I", 1, 0);
    bridgetest::CitySpot spot{};
    const int startY = bridgetest::GetInt(Point(route.Start()), "pty");
    int streetY = 0;
    for (const mapdata::CityStreet& s : city.Streets()) {
        const int y = s.mapLine.front().second;
        if (y == s.mapLine.back().second && std::abs(y - startY) < 3) streetY = y;
    }
    ASSERT_TRUE(bridgetest::SpotAt(city, streetY, 0, spot));
    int onRoute[2], beside[2];
    ASSERT_TRUE(bridgetest::ShowSpot(*view, spot, onRoute, beside));
    const int sx = onRoute[0], sy = onRoute[1], gx = beside[0], gy = beside[1];
    EXPECT_TRUE(view->DrawUntil([&] {
        return vitest::closeTo(view->Pixel(sx, sy), bridgetest::Colour(mapapp::LineStyleRgb(80)), 24);
    })) << "route at "
        << sx << "," << sy << ": " << view->Pixel(sx, sy);
    EXPECT_TRUE(vitest::closeTo(view->Pixel(gx, gy), bridgetest::Colour(bridgetest::kCityBackground), 6))
        << "beside it at " << gx << "," << gy << ": " << view->Pixel(gx, gy);
    view->Write("navirender-plain");

    // The road-condition style: the first stretch is congested (status 3).
    // Plain lines take the first element's style for the whole route, and
    // the car's piece its element's, so the stretch shows style 120.
    Call("SwitchNaviDisplayStyle", "(II)I", 1, 1);
    EXPECT_TRUE(view->DrawUntil([&] {
        return vitest::closeTo(view->Pixel(sx, sy), bridgetest::Colour(mapapp::LineStyleRgb(120)), 24);
    })) << "congested stretch at "
        << sx << "," << sy << ": " << view->Pixel(sx, sy);
    view->Write("navirender-roadconditions");

    EXPECT_EQ(1, Call("UnInitNaviEngine", "()I"));
    view->api().Int("RemoveLayer", "(II)I", view->handle(), compass);
}

}  // namespace

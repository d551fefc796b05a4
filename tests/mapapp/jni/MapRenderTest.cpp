// The map drawn on Mesa's GL ES 1.1 through the natives alone, as Java's map
// view drives it: the synthetic city from the map data server stand-in with
// the city's styles at level 17, an extension layer whose data Java's
// callback answers with a car route, and a drag through MapProc. Frames are
// written under the test output's frames folder.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "BridgeTestSupport.h"
#include "CityStyle.h"
#include "JniClassCalls.h"
#include "JvmEnvironment.h"
#include "MapDataServer.h"
#include "NativeMapView.h"
#include "PostedMessages.h"
#include "SyntheticCity.h"
#include "com/http/VServerAddress.h"
#include "com/util/spatial/ComplexPt.h"
#include "vos/VDNSParse.h"

using namespace bridgetest;

namespace {

// The main street's fill.
constexpr unsigned int kRoadFill = 0xFFD870;
constexpr int kTolerance = 24;

int LoopbackOnly(const char* host, unsigned int* address) {
    if (host == nullptr || std::strcmp(host, "127.0.0.1") != 0) return 0;
    if (address != nullptr) *address = htonl(INADDR_LOOPBACK);
    return 1;
}

// The geometry text of a point or a line in map units (the layers' units
// are map units x 100).
std::string Geo(std::initializer_list<std::pair<int, int>> points) {
    _tamsu_vi::CComplexPt g;
    _tamsu_vi::CVArray<_tamsu_vi::_VPoint> part;
    for (const auto& p : points) part.Add(_tamsu_vi::_VPoint{p.first * 100, p.second * 100});
    if (part.GetSize() == 1) {
        g = _tamsu_vi::CComplexPt(part[0]);
    } else {
        g.SetType(_tamsu_vi::VECTOR_TYPE_LINE);
        g.AddPart(&part);
    }
    _tamsu_vi::CVString text;
    g.ComplexPtToJson(&text);
    return Narrow(text);
}

std::string Q(const std::string& s) { return "\"" + s + "\""; }

// A car route's answer of two steps along the street through y, from x0
// over x1 to x2.
std::string CarRoute(int x0, int x1, int x2, int y) {
    auto step = [y](int from, int to, int i) {
        return "{\"direction\":" + std::to_string(i) + ",\"start_loc\":" + Q(Geo({{from, y}})) +
               ",\"end_loc\":" + Q(Geo({{to, y}})) + ",\"path\":" + Q(Geo({{from, y}, {to, y}})) + "}";
    };
    return "{\"result_type\":20,\"start_point\":{\"geo\":" + Q(Geo({{x0, y}})) +
           "},\"end_point\":{\"geo\":" + Q(Geo({{x2, y}})) + "},\"routes\":{\"legs\":{\"steps\":[" + step(x0, x1, 1) +
           "," + step(x1, x2, 2) + "]}}}";
}

// The left edge of a north-south street in row sy: the first pixel from
// fromX rightwards that is no longer the background; -1 when none within
// 80 px.
int RoadEdge(const NativeMapView& view, int fromX, int sy) {
    for (int x = fromX; x < fromX + 80 && x < NativeMapView::kWidth; ++x) {
        if (x >= 0 && !vitest::closeTo(view.Pixel(x, sy), Colour(kCityBackground), 6)) return x;
    }
    return -1;
}

class MapRenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(LoadBridge());
        ASSERT_TRUE(messages.Started());
        ASSERT_TRUE(server.Start());
        _tamsu_vi::CVDNSParse::SetResolveProc(LoopbackOnly);
        ASSERT_EQ(1, _tamsu_vi::CVServerAddress::SetAll(_tamsu_vi::CVString(server.Server().Url("").c_str())));
        ASSERT_EQ(1, InitClass(NewBundle(), 0));
        ASSERT_EQ(1, InitEngine(NewBundle()));
        engineStarted = true;
    }
    void TearDown() override {
        view.reset();
        if (engineStarted) UnInitEngine();
        server.Stop();
        _tamsu_vi::CVServerAddress::ResetAll();
        _tamsu_vi::CVDNSParse::SetResolveProc(nullptr);
    }

    vitest::PostedMessages messages;
    vitest::MapDataServer server;
    std::unique_ptr<NativeMapView> view{new NativeMapView};
    bool engineStarted = false;
};

TEST_F(MapRenderTest, CityRouteLayerAndDragDrawThroughTheNatives) {
    mapdata::SyntheticCity city;
    CitySpot spot{};
    // The fourth east-west main street: its block to the north is built up.
    const int streetY = mapdata::SyntheticCity::kBottom + 600 + 3 * 1174;
    ASSERT_TRUE(SpotAt(city, streetY, 1, spot));
    ASSERT_TRUE(view->Start("maprender")) << view->error();

    JniClass api("com/tamsu/platform/comjni/map/basemap/JNIBaseMap");
    jobject callback = NewObject("com/tamsu/platform/comjni/map/basemap/BaseMapCallback");
    ASSERT_EQ(1, api.Int("SetCallback", "(ILjava/lang/Object;)I", 0, callback));

    int road[2], block[2];
    ASSERT_TRUE(ShowSpot(*view, spot, road, block));
    const int sx = road[0], sy = road[1], gx = block[0], gy = block[1];
    EXPECT_TRUE(view->DrawUntil([&] { return vitest::closeTo(view->Pixel(sx, sy), Colour(kRoadFill), kTolerance); }))
        << "road at " << sx << "," << sy << ": " << view->Pixel(sx, sy);
    EXPECT_TRUE(vitest::closeTo(view->Pixel(gx, gy), Colour(kCityBackground), 6))
        << "block at " << gx << "," << gy << ": " << view->Pixel(gx, gy);
    view->Write("maprender-street");

    // A car route along the street, answered by Java's callback as type 12.
    const int routeX = spot.x + 150;
    jclass cb = vitest::env()->GetObjectClass(callback);
    jobject param = NewBundle();
    PutInt(param, "routeIndex", 0);
    vitest::env()->CallVoidMethod(
        callback, vitest::env()->GetMethodID(cb, "set", "(ILjava/lang/String;Landroid/os/Bundle;)V"), 12,
        vitest::env()->NewStringUTF(CarRoute(spot.x - 400, spot.x, spot.x + 400, spot.streetY).c_str()), param);
    const int layer =
        api.Int("AddLayer", "(IIILjava/lang/String;)I", view->handle(), 2, 0, vitest::env()->NewStringUTF("route"));
    ASSERT_NE(0, layer);
    api.Void("UpdateLayers", "(II)V", view->handle(), layer);
    int rx = 0, ry = 0;
    ASSERT_TRUE(view->ScreenOf(routeX, spot.streetY, rx, ry));
    EXPECT_TRUE(view->DrawUntil([&] {
        return vitest::closeTo(view->Pixel(rx, ry), Colour(mapapp::LineStyleRgb(63)), kTolerance);
    })) << "route at "
        << rx << "," << ry << ": " << view->Pixel(rx, ry);
    view->Write("maprender-route");
    EXPECT_GT(vitest::env()->GetIntField(callback, vitest::env()->GetFieldID(cb, "calls", "I")), 0);

    // A drag of (40, 0) through MapProc moves the north-south street's edge
    // 40 px to the right, in the block's open strip.
    int nx = 0, ny = 0;
    ASSERT_TRUE(view->ScreenOf(spot.nsX, spot.gapY, nx, ny));
    const int edge = RoadEdge(*view, nx - 40, gy);
    ASSERT_GE(edge, 0);
    JniClass controller("com/tamsu/platform/comapi/map/MapController");
    auto packed = [](int x, int y) { return static_cast<int>(static_cast<uint32_t>(y) << 16 | (x & 0xFFFF)); };
    controller.Int("MapProc", "(IIII)I", view->handle(), 4, 0, packed(200, 600));
    controller.Int("MapProc", "(IIII)I", view->handle(), 3, 0, packed(240, 600));
    controller.Int("MapProc", "(IIII)I", view->handle(), 5, 0, packed(240, 600));
    int moved = -1;
    view->DrawUntil([&] {
        moved = RoadEdge(*view, nx, gy);
        return std::abs(moved - (edge + 40)) <= 1;
    });
    EXPECT_NEAR(edge + 40, moved, 1) << "edge before the drag at " << edge;
    view->Write("maprender-dragged");
    api.Int("RemoveLayer", "(II)I", view->handle(), layer);
}

}  // namespace

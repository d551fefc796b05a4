// The global navigation manager over a recording map registered as the
// process's map control, under the real navigation map control: the layers
// it inserts, the builder each layer's callback reaches, the map operations
// the controller asks for and the full view.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "BridgeTestSupport.h"
#include "JvmEnvironment.h"
#include "NaviControlTestSupport.h"
#include "RecordingMapControl.h"
#include "core/VComServer.h"
#include "view/VMapbaseInterface.h"
#include "view/VNaviMapControl.h"
#include "vos/VMem.h"

using _tamsu_framework::CMapStatus;
using _tamsu_vi::CVBundle;
using _tamsu_vi::CVString;
using navi::_NE_OutMessage_t;
using navitest::NaviControlFixture;
using vitest::FakeNaviEngine;
using vitest::RecordingMapControl;

namespace {

// The recorder the factory hands out. SetUp sets it before registering the factory, and TearDown
// clears it, so creation only reaches the fixture that is running.
RecordingMapControl* g_recorder = nullptr;

// Registered under the map-base class id, this factory ignores the requested name and gives every
// caller the current recorder, cast to the map-base interface. That is how the manager's Init ends
// up driving the recorder instead of a real map.
_tamsu_framework::VHRESULT RecorderFactory(CVString const&, void** out) {
    *out = static_cast<_tamsu_framework::IVMapbaseInterface*>(g_recorder);
    return _tamsu_framework::V_S_OK;
}

// Flattens the recorded calls into "op arg arg" strings so whole sequences compare in one
// expectation. GetMapStatus reads are dropped because they are queries, not operations. Arguments
// are truncated through long long, so a SetMapStatus level of 19.0 prints as "19".
std::vector<std::string> Ops(const std::vector<RecordingMapControl::Call>& calls) {
    std::vector<std::string> ops;
    for (const auto& c : calls) {
        if (c.op == "GetMapStatus") continue;
        std::string op = c.op;
        for (double a : c.args) op += " " + std::to_string(static_cast<long long>(a));
        ops.push_back(op);
    }
    return ops;
}

class NaviGlobalManTest : public NaviControlFixture {
protected:
    void SetUp() override {
        NaviControlFixture::SetUp();
        g_recorder = &map;
        // Registered first, the recorder stays the map control of Init.
        _tamsu_framework::CVComServer::ComRegist(CVString(VI_MAPBASE_CLSID), RecorderFactory);
        // Level 15 and a 700 x 500 window are the status the map starts from. The full-view test
        // derives its offsets from this window: a tenth of 500 is 50, and a seventh of 700 is 100.
        CMapStatus s;
        s.level = 15;
        s.winRound = _tamsu_vi::CVRect(0, 0, 700, 500);
        map.SetStatus(s);
        man = new CVNaviGlobalMan;
        man->m_pNaviControl = _tamsu_vi::VNew<CNaviControl>(1, __FILE__, __LINE__);
        ASSERT_NE(nullptr, man->m_pNaviControl);
        Equip(*man->m_pNaviControl);
        // Init obtains its map control through the factory registered above. The assertion after
        // it confirms that the recorder was picked up.
        man->Init("/res");
        ASSERT_NE(nullptr, man->m_MapControl);
        g_pGlobalMan = man;
        // Drops the calls Init made, so each test sees only the map calls it caused.
        map.ClearCalls();
    }
    void TearDown() override {
        // The global is reset before UnInit and delete, so it never points at a deleted manager.
        // The null check on man covers a SetUp that stopped before the new.
        g_pGlobalMan = nullptr;
        if (man != nullptr) {
            man->UnInit();
            delete man;
        }
        g_recorder = nullptr;
        NaviControlFixture::TearDown();
    }
    CNaviControl& Control() { return *man->m_pNaviControl; }
    // A route of plan mode 2 (the current one) through the controller's
    // handler.
    void Route() {
        // A three-point shape. Its refresh may touch the map, so those calls are cleared as well,
        // leaving each test only its own calls.
        Announce(RouteShape(2, {{116.30, 39.90}, {116.31, 39.91}, {116.32, 39.90}}));
        map.ClearCalls();
    }
    // Changes only the zoom level and keeps the rest of the recorded status, including the window.
    void Level(float level) {
        CMapStatus s = map.GetMapStatus();
        s.level = level;
        map.SetStatus(s);
    }

    RecordingMapControl map;
    CVNaviGlobalMan* man = nullptr;
};

// A manager that was never initialised has no map control and answers 0. The scripts then make
// GetLayerPos return 4, every InsertLayerAt return 11 and InsertNavigationLayerAt return 12. As a
// result, both plain layers appear as id 11, and only the last one inserted is made clickable.
TEST_F(NaviGlobalManTest, LayersAreInsertedHiddenWithOnlyTheNodeSpecLayerClickable) {
    CVNaviGlobalMan bare;
    EXPECT_EQ(0, bare.AddNaviLayers(5)) << "no map control";

    map.Script("GetLayerPos", 4);
    map.Script("InsertLayerAt", 11);
    map.Script("InsertNavigationLayerAt", 12);
    EXPECT_EQ(1, man->AddNaviLayers(5));
    EXPECT_EQ(
        (std::vector<std::string>{"GetLayerPos 5", "InsertLayerAt 4 0 0", "ShowLayers 11 0", "SetLayersClickable 11 0",
                                  "InsertNavigationLayerAt 2 0 0", "ShowLayers 12 0", "SetLayersClickable 12 0",
                                  "InsertLayerAt 2 0 0", "ShowLayers 11 0", "SetLayersClickable 11 1"}),
        Ops(map.Calls()));
    map.ClearCalls();
    // Removal hides each layer just before removing it, following the order the layers were
    // inserted in.
    EXPECT_EQ(1, man->RemoveNaviLayers());
    EXPECT_EQ((std::vector<std::string>{"ShowLayers 11 0", "RemoveLayer 11", "ShowLayers 12 0", "RemoveLayer 12",
                                        "ShowLayers 11 0", "RemoveLayer 11"}),
              Ops(map.Calls()));
}

// Style 3 feeds only the node-spec callback, and the route callback answers 0 in that style. The
// route's pending update must survive the style-3 call, which is why dataupdate is still set once
// style 1 is in force.
TEST_F(NaviGlobalManTest, CallbacksReachTheBuilderOfTheRouteStyle) {
    navi::_NE_RouteInfo_Item_t maneuver{};
    maneuver.unShapePointIdx = 1;
    engine.SetRouteInfo(2, 100, 10, {maneuver});
    Route();
    unsigned long unused = 0;
    Control().SetRouteStyle(3);
    CVBundle none;
    EXPECT_EQ(0, CVNaviGlobalMan::GetNaviRouteDataCallback(none, 0, unused));
    EXPECT_EQ(1, CVNaviGlobalMan::GetNaviNodeSpecDataCallback(none, 0, unused)) << "style 3 is the node-spec layer's";
    Control().SetRouteStyle(1);
    CVBundle route;
    EXPECT_EQ(1, CVNaviGlobalMan::GetNaviRouteDataCallback(route, 0, unused));
    EXPECT_EQ(1, route.GetBool(CVString("dataupdate"))) << "the style-3 call did not reach the route builder";
    EXPECT_EQ(0, CVNaviGlobalMan::GetNaviNodeSpecDataCallback(none, 0, unused));

    // The junction detail of the node layer: above level 17, not in style 2.
    _NE_OutMessage_t cross = FakeNaviEngine::Message(navi::NE_OutMessage_Type_SimpleMap);
    cross.uContent.stSimpleMap.stShape.nPointCnt = 2;
    cross.uContent.stSimpleMap.stShape.astPoints[0] = {116.30, 39.90};
    cross.uContent.stSimpleMap.stShape.astPoints[1] = {116.301, 39.90};
    Announce(cross);
    Control().SetGuideLineShow(1);
    engine.SetGuideStatus(0, 0, 2, 1);
    const struct {
        float level;
        int style;
        bool detail;
    } cases[] = {{17.5f, 1, true}, {17.0f, 1, false}, {17.5f, 2, false}};
    for (const auto& c : cases) {
        Level(c.level);
        Control().SetRouteStyle(c.style);
        CVBundle nodes;
        EXPECT_EQ(c.detail ? 1 : 0, CVNaviGlobalMan::GetNaviNodeDataCallback(nodes, 0, unused));
        _tamsu_vi::CVArray<CVBundle>* list = nodes.GetBundleArray(CVString("dataset"));
        const bool hasCross = list != nullptr && list->GetSize() > 0 && (*list)[0].GetInt(CVString("nst")) == 122;
        EXPECT_EQ(c.detail, hasCross) << c.level << " style " << c.style;
    }

    // With no global manager, each of the three static callbacks answers 0.
    g_pGlobalMan = nullptr;
    CVBundle after;
    EXPECT_EQ(0, CVNaviGlobalMan::GetNaviRouteDataCallback(after, 0, unused));
    EXPECT_EQ(0, CVNaviGlobalMan::GetNaviNodeSpecDataCallback(after, 0, unused));
    EXPECT_EQ(0, CVNaviGlobalMan::GetNaviNodeDataCallback(after, 0, unused));
}

// The route layer scales the car position from map units to its geometry
// itself; the builders write map units x 100, so the callback hands it over
// in map units. Handed over as built, the layer drew the route from a point
// a hundred times too far out.
TEST_F(NaviGlobalManTest, RouteLayerGetsTheCarPositionInMapUnits) {
    // No car has been announced, so the builder's car position is the first shape point plus 1.0,
    // in map units x 100. The callback divides that by 100 and truncates, which is what the
    // expectations recompute.
    Route();
    const navi::_NE_Pos_t first = MC100({116.30, 39.90});
    unsigned long unused = 0;
    for (int style : {1, 2}) {
        SCOPED_TRACE(style);
        Control().SetRouteStyle(style);
        CVBundle handed;
        ASSERT_EQ(1, CVNaviGlobalMan::GetNaviRouteDataCallback(handed, 0, unused));
        EXPECT_EQ(static_cast<int>((first.x + 1.0) / 100), handed.GetInt(CVString("carpos_x")));
        EXPECT_EQ(static_cast<int>((first.y + 1.0) / 100), handed.GetInt(CVString("carpos_y")));
    }
}

// Map operations are sent with their ids and sub-operations. From level 15, sub-operation 5 sets
// level 19 and sub-operation 6 sets level 18, and both reload the layers and the base layers.
// Sub-operation 9 reloads the layer that belongs to the route style: 11 for style 4, 12 for style
// 2, and nothing for style 1. Only 7001/7 answers 1.
TEST_F(NaviGlobalManTest, MapOperationsMoveTheMapAndReloadLayers) {
    map.Script("GetLayerPos", 4);
    map.Script("InsertLayerAt", 11);
    map.Script("InsertNavigationLayerAt", 12);
    man->AddNaviLayers(5);
    map.ClearCalls();
    const struct {
        unsigned int id, op;
        int style;
        int answer;
        std::vector<std::string> calls;
    } cases[] = {
        {7001, 7, 1, 1, {}},
        {7000, 3, 1, 0, {}},
        {7001, 16, 1, 0, {}},
        {7001, 5, 1, 0, {"SetMapStatus 1 300 19 0 0 0 0", "UpdataLayers 11", "UpdataBaseLayers"}},
        {7001, 6, 1, 0, {"SetMapStatus 1 300 18 0 0 0 0", "UpdataLayers 11", "UpdataBaseLayers"}},
        {7001, 9, 4, 0, {"UpdataLayers 11"}},
        {7001, 9, 2, 0, {"UpdataLayers 12"}},
        {7001, 9, 1, 0, {}},
        {7001, 12, 1, 0, {"UpdataLayers 11"}},
    };
    for (const auto& c : cases) {
        // The level is reset to 15 before each case, so a zoom from an earlier case does not
        // change the level the next case starts from.
        Level(15);
        map.ClearCalls();
        Control().SetRouteStyle(c.style);
        EXPECT_EQ(c.answer, man->NaviOperateMap(c.id, c.op, 0)) << c.op;
        EXPECT_EQ(c.calls, Ops(map.Calls())) << c.id << " op " << c.op;
    }
}

// The start and vehicle refreshes put the car at a point with direction 30. GetCarPoint then reads
// back the map point the later expectations compare against.
TEST_F(NaviGlobalManTest, CarIsFollowedAndTurnedWhileGuiding) {
    Announce(PointRefresh(navi::NE_MapRefresh_Start, {116.30, 39.90}));
    _NE_OutMessage_t car = PointRefresh(navi::NE_MapRefresh_Vehicle, {116.31, 39.91});
    car.uContent.stMapRefresh.fDirection = 30;
    Announce(car);
    _tamsu_vi::_VPoint point{0, 0};
    Control().GetCarPoint(point);
    // Guiding or idle without browsing: centred on the car, then turned to
    // its angle; browsing: the map stays.
    const struct {
        int guide, browse;
        bool moves;
    } cases[] = {{2, 0, true}, {1, 0, true}, {2, 1, false}, {1, 1, false}};
    for (const auto& c : cases) {
        engine.SetGuideStatus(c.browse, 0, c.guide, 1);
        map.ClearCalls();
        man->NaviOperateMap(7001, 8, 0);
        const auto set = map.CallsOf("SetMapStatus");
        // When the map moves, it takes two status sets: the first centres the map on the car
        // through arguments 5 and 6, and the second carries the rotation in argument 3.
        ASSERT_EQ(c.moves ? 2u : 0u, set.size()) << c.guide << "/" << c.browse;
        if (c.moves) {
            EXPECT_EQ(point.x, set[0].args[5]);
            EXPECT_EQ(point.y, set[0].args[6]);
            EXPECT_EQ(30, set[1].args[3]) << "rotation";
        }
    }
}

// Returns the first status set of a full view. When there is none, it records a failure and
// returns an empty Call, so the indexing that follows stays within bounds.
TEST_F(NaviGlobalManTest, FullViewFramesTheRouteAndReusesItsFrameForTheSameMode) {
    Route();
    auto frame = [&](int mode) {
        map.ClearCalls();
        man->ChangeToFullView(mode);
        const auto set = map.CallsOf("SetMapStatus");
        EXPECT_FALSE(set.empty());
        return set.empty() ? RecordingMapControl::Call{} : set.front();
    };
    RecordingMapControl::Call first = frame(2);
    ASSERT_EQ(7u, first.args.size());
    EXPECT_EQ(500, first.args[1]);
    // The level set is the stored full-view level minus 0.5. The route style becomes 5, and the
    // engine is told to browse.
    EXPECT_FLOAT_EQ(man->m_fFullViewLevel - 0.5f, static_cast<float>(first.args[2]));
    EXPECT_EQ(1.0, first.args[3]) << "rotation";
    EXPECT_EQ(0.0, first.args[4]) << "overlook";
    EXPECT_EQ(man->m_nFullViewCenterX, first.args[5]);
    EXPECT_EQ(5, Control().GetRouteStyle());
    const std::vector<std::string> engineCalls = engine.TakeCalls();
    EXPECT_NE(engineCalls.end(), std::find(engineCalls.begin(), engineCalls.end(), "SetBrowseStatus(1)"));
    CMapStatus moved = map.GetMapStatus();
    EXPECT_EQ(-50, moved.yoffset) << "a tenth of the height kept free";
    EXPECT_EQ(0, moved.xoffset);

    // The same mode keeps the stored frame even when it was moved by hand.
    man->m_fFullViewLevel = 12.0f;
    RecordingMapControl::Call again = frame(2);
    EXPECT_FLOAT_EQ(11.5f, static_cast<float>(again.args[2]));
    RecordingMapControl::Call other = frame(4);
    EXPECT_NE(11.5f, static_cast<float>(other.args[2])) << "another mode computes again";
    EXPECT_FLOAT_EQ(man->m_fFullViewLevel - 0.5f, static_cast<float>(other.args[2]));
    moved = map.GetMapStatus();
    EXPECT_EQ(100, moved.xoffset) << "a seventh of the width kept free";
    EXPECT_EQ(0, moved.yoffset);
}

// m_fFullViewLevel holds -1 until a full view computes it. The first full view of mode 1 must
// therefore compute a level rather than reuse that value, and it sets the map status exactly once.
TEST_F(NaviGlobalManTest, FirstFullViewOfTheInitialModeComputesItsLevel) {
    Route();
    EXPECT_EQ(-1.0f, man->m_fFullViewLevel);
    map.ClearCalls();
    man->ChangeToFullView(1);
    const auto set = map.CallsOf("SetMapStatus");
    ASSERT_EQ(1u, set.size());
    EXPECT_NE(-1.0f, man->m_fFullViewLevel);
    EXPECT_FLOAT_EQ(man->m_fFullViewLevel - 0.5f, static_cast<float>(set[0].args[2]));
}

// InitClass binds the JNINavi natives used below. SetNaviLayerUpdateType answers 1 for each kind:
// kinds 1 and 2 set the update type of navigation layer 12, and kind 3 makes no map call.
TEST_F(NaviGlobalManTest, DisplayNativesSwitchStylesAndUpdateKinds) {
    ASSERT_EQ(1, bridgetest::InitClass(bridgetest::NewBundle(), 0));
    map.Script("GetLayerPos", 4);
    map.Script("InsertLayerAt", 11);
    map.Script("InsertNavigationLayerAt", 12);
    man->AddNaviLayers(5);
    JNIEnv* env = vitest::env();
    jobject host = bridgetest::NewObject("com/tamsu/platform/comjni/map/navi/JNINavi");
    ASSERT_NE(nullptr, host);
    jclass cls = env->GetObjectClass(host);
    jmethodID updateType = env->GetMethodID(cls, "SetNaviLayerUpdateType", "(I)I");
    const struct {
        int type;
        std::vector<std::string> calls;
    } kinds[] = {{1, {"SetDataUpdataType 12 0 0"}}, {2, {"SetDataUpdataType 12 2 0"}}, {3, {}}};
    for (const auto& k : kinds) {
        map.ClearCalls();
        EXPECT_EQ(1, env->CallIntMethod(host, updateType, k.type));
        EXPECT_EQ(k.calls, Ops(map.Calls())) << k.type;
    }

    jmethodID display = env->GetMethodID(cls, "SwitchNaviDisplayStyle", "(II)I");
    // Each pair maps a (wParam, lParam) to a route style. The pair (4, 1) ends at style 3, the
    // same style the previous case left. Each of these calls answers 0.
    const struct { int wParam, lParam, style; } styles[] = {{1, 1, 2}, {1, 0, 1}, {2, 1, 4}, {2, 0, 3}, {4, 1, 3}};
    for (const auto& c : styles) {
        EXPECT_EQ(0, env->CallIntMethod(host, display, c.wParam, c.lParam));
        EXPECT_EQ(c.style, Control().GetRouteStyle()) << c.wParam << "/" << c.lParam;
    }
    map.ClearCalls();
    // wParam 5 makes no style change here. It hides and reloads each of the three layers in turn.
    env->CallIntMethod(host, display, 5, 0);
    EXPECT_EQ((std::vector<std::string>{"ShowLayers 11 0", "UpdataLayers 11", "ShowLayers 11 0", "UpdataLayers 11",
                                        "ShowLayers 12 0", "UpdataLayers 12"}),
              Ops(map.Calls()));
}

}  // namespace

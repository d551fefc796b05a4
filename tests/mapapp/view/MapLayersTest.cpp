// The map control's creation and its layer lists, with fakes registered
// under every component id it makes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineComponents.h"
#include "MapViewFakes.h"
#include "core/VComServer.h"
#include "view/VMapControl.h"

namespace {

using namespace _tamsu_framework;
using _tamsu_vi::CVString;
using vitest::FakeLayer;

// A data callback that supplies nothing. AddLayer and the insert calls only need a function of
// this signature.
int NoData(_tamsu_vi::CVBundle&, unsigned long, unsigned long&) { return 0; }

// Every layer the control makes in these tests comes from the fakes registered by the fixture. The
// cast to FakeLayer is how the test reads back which class id was made for each slot.
std::string Clsid(CBaseLayer* layer) { return static_cast<FakeLayer*>(layer)->clsid; }

// The draw list as "clsid type" rows.
std::vector<std::string> DrawRows(CVMapControl& c) {
    // A layer drawn twice shows as two rows with different types. The POI layer, for example,
    // shows as type 1 and type 2, so duplicates in the draw list stay visible.
    std::vector<std::string> rows;
    for (int i = 0; i < c.m_drawList.GetSize(); ++i)
        rows.push_back(Clsid(c.m_drawList[i].layer) + " " + std::to_string(c.m_drawList[i].type));
    return rows;
}

// The load list as class ids, one row per layer, in load order.
std::vector<std::string> LoadRows(CVMapControl& c) {
    std::vector<std::string> rows;
    for (int i = 0; i < c.m_loadList.GetSize(); ++i) rows.push_back(Clsid(c.m_loadList[i]));
    return rows;
}

// Register fills the component server with the engine components and the fake view components,
// optionally leaving out the class id in skip, then forgets the fakes made so far. Control builds
// the CVMapControl lazily on first use and checks OnCreate, so a test can call Register with a
// skip before any control exists. TearDown destroys the control and then requires that no fake is
// still alive.
class MapLayersTest : public ::testing::Test {
protected:
    void Register(const char* skip = nullptr) {
        ASSERT_TRUE(vitest::RegisterEngineComponents());
        ASSERT_TRUE(vitest::RegisterFakeViewComponents(skip));
        vitest::ClearFakeComponentsMade();
    }
    void SetUp() override { Register(); }
    void TearDown() override {
        control_.reset();
        EXPECT_EQ(0, vitest::FakeComponentsAlive()) << "the control released every component it made";
    }
    CVMapControl& Control() {
        if (!control_) {
            control_ = std::make_unique<CVMapControl>();
            EXPECT_EQ(V_S_OK, control_->OnCreate());
        }
        return *control_;
    }
    // Puts one layer of the given tag through AddLayer with the bound update type, answering its
    // handle, or 0 when AddLayer fails.
    unsigned int Add(const char* tag) { return Control().AddLayer(NoData, EXTENSION_UPDATA_BOUND, 0, CVString(tag)); }
    std::unique_ptr<CVMapControl> control_;
};

// After creation the draw list has ten rows and the load list nine layers. The POI layer is drawn
// twice, with types 1 and 2, around the traffic event layer. The street grid layer is drawn third
// but loaded last.
TEST_F(MapLayersTest, CreationFillsBothListsInTheirOrder) {
    CVMapControl& c = Control();
    const std::vector<std::string> draw = {
        "tamsu_map_vbaselayer_0 0",         "tamsu_map_vtrafficlayer_0 0",      "tamsu_map_gstreetlayer_0 0",
        "tamsu_map_vbasepoilayer_0 1",      "tamsu_map_vtrafficeventlayer_0 0", "tamsu_map_vbasepoilayer_0 2",
        "tamsu_map_vindoormappoilayer_0 0", "tamsu_map_vindoormaplayer_0 0",    "tamsu_map_vindoormapmarkerlayer_0 0",
        "tamsu_map_vstreetlayer_0 0"};
    EXPECT_EQ(draw, DrawRows(c));
    const std::vector<std::string> load = {"tamsu_map_vbaselayer_0",
                                           "tamsu_map_vtrafficlayer_0",
                                           "tamsu_map_vbasepoilayer_0",
                                           "tamsu_map_vtrafficeventlayer_0",
                                           "tamsu_map_vindoormappoilayer_0",
                                           "tamsu_map_vindoormaplayer_0",
                                           "tamsu_map_vindoormapmarkerlayer_0",
                                           "tamsu_map_vstreetlayer_0",
                                           "tamsu_map_gstreetlayer_0"};
    EXPECT_EQ(load, LoadRows(c));
    // Traced from the table: only the grid, POI and street grid layers start shown. The POI,
    // traffic event, indoor POI and street layers start clickable.
    const struct {
        CBaseLayer* layer;
        int shown;
        int clickable;
    } flags[] = {{c.m_pGridLayer, 1, 0},      {c.m_pPoiLayer, 1, 1},          {c.m_pStreetGridLayer, 1, 0},
                 {c.m_pTrafficLayer, 0, 0},   {c.m_pTrafficEventLayer, 0, 1}, {c.m_pIndoorPoiLayer, 0, 1},
                 {c.m_pIndoorMapLayer, 0, 0}, {c.m_pIndoorMarkerLayer, 0, 0}, {c.m_pStreetLayer, 0, 1}};
    for (const auto& f : flags) {
        ASSERT_NE(nullptr, f.layer);
        EXPECT_EQ(f.shown, f.layer->m_bShow.load()) << Clsid(f.layer);
        EXPECT_EQ(f.clickable, f.layer->m_bClickable) << Clsid(f.layer);
    }
    EXPECT_NE(nullptr, c.m_pDataEngine);
    EXPECT_NE(nullptr, c.m_pStyle);
}

// With the style engine's class id left unregistered, OnCreate fails with V_E_UNEXPECTED after ten
// fakes were made. All ten must be released again. Every layer pointer and the data engine and
// style pointers must be back at null, and both lists must be empty. The control is built directly
// here, so TearDown has no control to destroy.
TEST_F(MapLayersTest, FailedCreationKeepsNothingAndReleasesWhatItMade) {
    Register(VI_STYLE_CLSID);
    CVMapControl c;
    EXPECT_EQ(V_E_UNEXPECTED, c.OnCreate());
    EXPECT_EQ(10u, vitest::FakeComponentsMade().size()) << "everything before the style engine was made";
    EXPECT_EQ(0, vitest::FakeComponentsAlive()) << "and released again";
    for (CBaseLayer* member :
         {c.m_pGridLayer, c.m_pPoiLayer, c.m_pTrafficLayer, c.m_pTrafficEventLayer, c.m_pIndoorPoiLayer,
          c.m_pIndoorMapLayer, c.m_pIndoorMarkerLayer, c.m_pStreetLayer, c.m_pStreetGridLayer})
        EXPECT_EQ(nullptr, member);
    EXPECT_EQ(nullptr, c.m_pDataEngine);
    EXPECT_EQ(nullptr, c.m_pStyle);
    EXPECT_EQ(0, c.m_loadList.GetSize());
    EXPECT_EQ(0, c.m_drawList.GetSize());
}

// Each tag picks a layer class. The three popup tags share the popup class, streetpopup has its
// own, and overlay gets the extension class. Each handle must be neither 0 nor VI_MAPLAYER_ALL and
// must find its layer through GetLayerPos. That layer keeps the tag, points at the control's style
// engine and carries the update type passed in.
TEST_F(MapLayersTest, AddLayerMakesEachTagsComponent) {
    const struct {
        const char* tag;
        const char* clsid;
    } kinds[] = {{"location", "tamsu_map_vlocationlayer_0"}, {"compass", "tamsu_map_vcompasslayer_0"},
                 {"popup", "tamsu_map_vpopuplayer_0"},       {"locpopup", "tamsu_map_vpopuplayer_0"},
                 {"flspopup", "tamsu_map_vpopuplayer_0"},    {"streetpopup", "tamsu_map_vstreetpopuplayer_0"},
                 {"item", "tamsu_map_vitemlayer_0"},         {"overlay", "tamsu_map_vextensionlayer_0"}};
    CVMapControl& c = Control();
    for (const auto& k : kinds) {
        const unsigned int handle = Add(k.tag);
        ASSERT_NE(0u, handle) << k.tag;
        EXPECT_NE(VI_MAPLAYER_ALL, handle);
        const int pos = c.GetLayerPos(handle);
        ASSERT_GE(pos, 0) << k.tag;
        EXPECT_EQ(k.clsid, Clsid(c.m_loadList[pos])) << k.tag;
        EXPECT_EQ(0, c.m_loadList[pos]->m_strTag.Compare(k.tag));
        EXPECT_EQ(c.m_pStyle, c.m_loadList[pos]->m_pStyle);
        EXPECT_EQ(EXTENSION_UPDATA_BOUND, c.m_loadList[pos]->m_iUpdataType);
    }
    // Adding a streetpopup layer also fills the control's street popup member and hands that layer
    // the control's data engine.
    ASSERT_NE(nullptr, c.m_pStreetPopupLayer);
    EXPECT_EQ(c.m_pDataEngine, c.m_pStreetPopupLayer->m_pDataEngine);
    // AddNavigationLayer makes the navigation layer class even when given the location tag.
    const unsigned int navi = c.AddNavigationLayer(NoData, EXTENSION_UPDATA_BOUND, 0, CVString("location"));
    ASSERT_NE(0u, navi);
    EXPECT_EQ("tamsu_map_vnavigationlayer_0", Clsid(c.m_loadList[c.GetLayerPos(navi)])) << "whatever the tag";
}

// With the item layer's class unregistered, AddLayer for "item" answers 0, and the load list keeps
// only its nine built-in layers.
TEST_F(MapLayersTest, FailedLayerCreationAnswersZero) {
    Register("tamsu_map_vitemlayer_0");
    EXPECT_EQ(0u, Add("item"));
    EXPECT_EQ(9, Control().m_loadList.GetSize());
}

// The naviroute tag makes an extension layer that is drawn twice: with type 1 straight after the
// POI layer's type-1 row, and with type 2 as the last row. The draw list therefore grows from ten
// rows to twelve.
TEST_F(MapLayersTest, RouteLayerDrawsTwicePositionsAndRemovalFollow) {
    CVMapControl& c = Control();
    const unsigned int route = Add("naviroute");
    ASSERT_NE(0u, route);
    const std::vector<std::string> draw = DrawRows(c);
    ASSERT_EQ(12u, draw.size());
    EXPECT_EQ("tamsu_map_vbasepoilayer_0 1", draw[3]);
    EXPECT_EQ("tamsu_map_vextensionlayer_0 1", draw[4]);
    EXPECT_EQ("tamsu_map_vtrafficeventlayer_0 0", draw[5]);
    EXPECT_EQ("tamsu_map_vextensionlayer_0 2", draw[11]);

    // InsertLayerAt places the layer at the given load position and mirrors it in the draw list.
    // At 0 it becomes the first row of both lists. A negative position is refused with 0. A
    // position past the end, 100, puts the layer last in both lists.
    const unsigned int first = c.InsertLayerAt(0, NoData, EXTENSION_UPDATA_BOUND, 0, CVString("first"));
    ASSERT_NE(0u, first);
    EXPECT_EQ(0, c.GetLayerPos(first));
    EXPECT_EQ(c.m_loadList[0], c.m_drawList[0].layer);
    EXPECT_EQ(0u, c.InsertLayerAt(-1, NoData, EXTENSION_UPDATA_BOUND, 0, CVString("neg")));
    const unsigned int last = c.InsertLayerAt(100, NoData, EXTENSION_UPDATA_BOUND, 0, CVString("last"));
    EXPECT_EQ(c.m_loadList.GetSize() - 1, c.GetLayerPos(last));
    EXPECT_EQ(c.m_loadList[c.m_loadList.GetSize() - 1], c.m_drawList[c.m_drawList.GetSize() - 1].layer);

    EXPECT_EQ(10, c.GetLayerPos(route));  // nine built-ins, then "first" before them
    // RemoveLayer answers the position the layer had. Traced: twelve draw rows plus first and last
    // make fourteen, and removing both of the route's rows leaves the twelve counted below. A
    // second removal, handle 0 and VI_MAPLAYER_ALL each answer -1.
    EXPECT_EQ(10, c.RemoveLayer(route));
    EXPECT_EQ(-1, c.RemoveLayer(route));
    EXPECT_EQ(-1, c.GetLayerPos(route));
    EXPECT_EQ(-1, c.RemoveLayer(0));
    EXPECT_EQ(-1, c.RemoveLayer(VI_MAPLAYER_ALL));
    for (const std::string& row : DrawRows(c)) EXPECT_NE("tamsu_map_vextensionlayer_0 2", row);
    EXPECT_EQ(12u, DrawRows(c).size());
}

// Show, clickable and update settings land on the layer of the handle given. LayersIsShow answers
// 0 for a handle no layer has, such as 12345.
TEST_F(MapLayersTest, FlagsAndClearsReachTheRightLayers) {
    CVMapControl& c = Control();
    const unsigned int a = Add("a");
    const unsigned int b = Add("b");
    c.ShowLayers(b, 0);
    EXPECT_EQ(1, c.LayersIsShow(a));
    EXPECT_EQ(0, c.LayersIsShow(b));
    EXPECT_EQ(0, c.LayersIsShow(12345));
    c.SetLayersClickable(a, 1);
    EXPECT_EQ(1, c.m_loadList[c.GetLayerPos(a)]->m_bClickable);

    // Updating all layers sets the reload reason to 1 on exactly the shown layers. The loop then
    // zeroes each reason, so the single-handle update that follows can be checked on its own.
    c.UpdataLayers(VI_MAPLAYER_ALL);
    for (int i = 0; i < c.m_loadList.GetSize(); ++i) {
        CBaseLayer* l = c.m_loadList[i];
        EXPECT_EQ(l->m_bShow.load() != 0 ? 1 : 0, l->m_iReloadReason.load()) << Clsid(l);
        l->m_iReloadReason.store(0);
    }
    c.UpdataLayers(a);
    EXPECT_EQ(1, c.m_loadList[c.GetLayerPos(a)]->m_iReloadReason.load());
    EXPECT_EQ(0, c.m_pGridLayer->m_iReloadReason.load());

    // Clearing all layers reaches four layers: grid, POI, traffic and traffic event, whatever
    // their show flag. The tagged layers and the other built-ins get no ClearLayer call, so the
    // total counted is 4.
    c.ClearLayer(VI_MAPLAYER_ALL);
    int cleared = 0;
    for (int i = 0; i < c.m_loadList.GetSize(); ++i) {
        for (const auto& call : static_cast<FakeLayer*>(c.m_loadList[i])->Calls()) cleared += call.op == "ClearLayer";
    }
    EXPECT_EQ(4, cleared);
    for (CBaseLayer* base : {c.m_pGridLayer, c.m_pPoiLayer, c.m_pTrafficLayer, c.m_pTrafficEventLayer})
        EXPECT_EQ("ClearLayer", static_cast<FakeLayer*>(base)->Calls().back().op);

    // Mouse events reach the shown grid layer but skip the traffic layer, which starts hidden.
    c.MouseEvent(1, 2, 3);
    EXPECT_EQ("MouseEvent", static_cast<FakeLayer*>(c.m_pGridLayer)->Calls().back().op);
    EXPECT_NE("MouseEvent", static_cast<FakeLayer*>(c.m_pTrafficLayer)->Calls().back().op) << "hidden";
    // The timer update type carries its interval, 250, into the layer's m_uiInterval.
    c.SetDataUpdataType(a, EXTENSION_UPDATA_TIMER, 250);
    EXPECT_EQ(250u, c.m_loadList[c.GetLayerPos(a)]->m_uiInterval);
}

}  // namespace

// The map control over doubles of every component it makes: start-up, the
// control modes, the data stores' progress message and the load round
// driven alone (one test runs the real load thread).
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "MapControlFakes.h"
#include "view/VMapControl.h"

namespace {

using namespace _tamsu_framework;
using _tamsu_vi::CVBundle;
using _tamsu_vi::CVString;
using vitest::PlainControlLayer;

int NoData(CVBundle&, unsigned long, unsigned long&) { return 0; }

// No GL context here: only the component doubles and the control's logic run.
class MapControlTest : public ::testing::Test {
protected:
    void SetUp() override { Make(); }
    // The control is destroyed before the count is checked. m_lastTicket is static and outlives
    // the control, so it is put back to all ones for the next test.
    void TearDown() override {
        control_.reset();
        EXPECT_EQ(0, vitest::MapControlFakesAlive()) << "the control released every component it made";
        CVMapControl::m_lastTicket.store(0xFFFFFFFFu);
    }
    // The old control, and with it its doubles, goes before a new one is made at (0, 0) level 15,
    // so call records start empty.
    void Make() {
        control_.reset();
        control_ = vitest::MakeControlOverFakes(480, 800, 0, 0, 15);
        ASSERT_NE(nullptr, control_);
    }
    template <class T = PlainControlLayer>
    static T* Fake(const char* clsid) {
        return static_cast<T*>(vitest::MapControlFake(clsid));
    }
    vitest::FakeControlDataEngine* Data() { return Fake<vitest::FakeControlDataEngine>(VI_MAPDATA_CLSID); }
    vitest::FakeControlStyle* Style() { return Fake<vitest::FakeControlStyle>(VI_STYLE_CLSID); }
    CBaseLayer* Grid() { return control_->m_pGridLayer; }
    // The start-up bundle Init reads. maptmpmax 7 and ssgtmpmax 9 come back as the last two
    // arguments of the data engine's Init.
    static CVBundle Params(int ndpi, float fdpi) {
        CVBundle p;
        p.SetString(CVString("cfgdataroot"), CVString("/cfg/"));
        p.SetString(CVString("stylerespath"), CVString("/style/"));
        CVBundle size;
        size.SetInt(CVString("cx"), 480);
        size.SetInt(CVString("cy"), 800);
        p.SetBundle(CVString("viewsize"), size);
        p.SetInt(CVString("ndpi"), ndpi);
        p.SetFloat(CVString("fdpi"), fdpi);
        p.SetInt(CVString("maptmpmax"), 7);
        p.SetInt(CVString("ssgtmpmax"), 9);
        return p;
    }
    // The target status centred on (x, y) at level 15 on a 480 x 800 screen.
    void Status(double x, double y) {
        CMapStatus s;
        s.level = 15;
        s.rotation = 30;
        s.overlooking = -20;
        s.centerptx = x;
        s.centerpty = y;
        s.winRound = CVRect(0, 0, 480, 800);
        control_->SetMapStatus(s, 0, 0);
    }
    // The show flags of the load list, in order.
    std::vector<int> Shown() {
        std::vector<int> flags;
        for (int i = 0; i < control_->m_loadList.GetSize(); ++i)
            flags.push_back(control_->m_loadList[i]->m_bShow.load());
        return flags;
    }
    std::unique_ptr<CVMapControl> control_;
};

TEST_F(MapControlTest, InitStartsBothEnginesForTheScreenDensity) {
    const struct {
        int ndpi;
        float fdpi;
        int densityClass;
        float scale;
    } cases[] = {{180, 320, 1, 2.0f}, {181, 504, 2, 2.0f}, {120, 80, 1, 0.5f}};
    for (const auto& c : cases) {
        Make();
        Style()->defaultImage = {1, 2, 3};
        CVBundle params = Params(c.ndpi, c.fdpi);
        // Street mode is set first, so a finished Init can be seen switching to normal.
        control_->m_eControlMode.store(MAPCONTROL_MODE_STREET);
        EXPECT_EQ(1, control_->Init(params)) << c.ndpi;
        const std::vector<vitest::FakeCall> init = Data()->Calls();
        ASSERT_FALSE(init.empty());
        EXPECT_EQ("Init", init[0].op);
        EXPECT_EQ((std::vector<long long>{480, 800, c.densityClass, 7, 9}), init[0].args) << c.ndpi;
        EXPECT_EQ("/cfg/", Data()->cfgRoot);
        EXPECT_FLOAT_EQ(c.scale, Style()->scale) << c.ndpi;
        EXPECT_EQ(1, Style()->Count("InitResPackFile"));
        EXPECT_EQ(1, Style()->Count("LoadExtensionRes"));
        ASSERT_EQ(2u, init.size()) << "the default image follows";
        // The second data-engine call hands over the style's default image; its second argument,
        // 3, is the image's size.
        EXPECT_EQ((std::vector<long long>{111, 3}), init[1].args);
        // Pointer equality: the engine gets the style's own buffer.
        EXPECT_EQ(Style()->defaultImage.data(), Data()->image);
        EXPECT_EQ(MAPCONTROL_MODE_NORMAL, control_->GetMapControlMode()) << "mode 1 ends the start-up";
    }
    // Update types and intervals of the built-in layers.
    const struct {
        CBaseLayer* layer;
        int type;
        uint32_t interval;
        // After Init only the grid and the base POI layer are shown, and every built-in layer
        // holds both engines.
        int shown;
    } layers[] = {
        {control_->m_pGridLayer, 2 | 4, 500, 1},       {control_->m_pPoiLayer, 4, 500, 1},
        {control_->m_pTrafficLayer, 2 | 8, 180000, 0}, {control_->m_pTrafficEventLayer, 2 | 8, 180000, 0},
        {control_->m_pIndoorPoiLayer, 4, 600, 0},      {control_->m_pIndoorMapLayer, 2, 0, 0},
        {control_->m_pIndoorMarkerLayer, 2, 0, 0},     {control_->m_pStreetLayer, 2, 0, 0},
        {control_->m_pStreetGridLayer, 2, 0, 0},
    };
    for (const auto& l : layers) {
        const std::string id = vitest::MapControlFakeId(l.layer);
        EXPECT_EQ(l.type, l.layer->m_iUpdataType) << id;
        EXPECT_EQ(l.interval, l.layer->m_uiInterval) << id;
        EXPECT_EQ(l.shown, l.layer->m_bShow.load()) << id;
        EXPECT_EQ(static_cast<IVMapDataengineInterface*>(Data()), l.layer->m_pDataEngine) << id;
        EXPECT_EQ(static_cast<IVStyleInterface*>(Style()), l.layer->m_pStyle) << id;
    }
}

TEST_F(MapControlTest, InitFailures) {
    // Each style step that fails gives the style's resources back and ends
    // the start-up before the mode is set.
    for (const char* step : {"InitResPackFile", "LoadExtensionRes", "LoadMapRes"}) {
        // A fresh control per step, so each failure's release calls are counted alone.
        Make();
        Style()->fail = step;
        control_->m_eControlMode.store(MAPCONTROL_MODE_STREET);
        CVBundle params = Params(160, 160);
        // A failing style step returns 0 and releases both kinds of style resources. The mode
        // stays street, because the start-up ends before mode 1 is set.
        EXPECT_EQ(0, control_->Init(params)) << step;
        EXPECT_EQ(1, Style()->Count("ReleaseMapRes")) << step;
        EXPECT_EQ(1, Style()->Count("ReleaseExtensionRes")) << step;
        EXPECT_EQ(MAPCONTROL_MODE_STREET, control_->GetMapControlMode()) << step;
    }
    // A data engine that does not start: no style call, no layer set up,
    // but the mode is still set.
    Make();
    // When the data engine fails to start, the style is never called and no layer is wired to an
    // engine, but mode 1 is still set.
    Data()->initAnswer = 0;
    control_->m_eControlMode.store(MAPCONTROL_MODE_STREET);
    CVBundle params = Params(160, 160);
    EXPECT_EQ(0, control_->Init(params));
    EXPECT_TRUE(Style()->Calls().empty());
    EXPECT_EQ(nullptr, Grid()->m_pDataEngine);
    EXPECT_EQ(MAPCONTROL_MODE_NORMAL, control_->GetMapControlMode());
}

TEST_F(MapControlTest, IndoorModeShowsTheBuildingAndTheReturnRestoresTheMap) {
    const unsigned int location = control_->AddLayer(NoData, EXTENSION_UPDATA_NONE, 0, CVString("location"));
    const unsigned int overlay = control_->AddLayer(NoData, EXTENSION_UPDATA_NONE, 0, CVString("mine"));
    ASSERT_NE(0u, location);
    ASSERT_NE(0u, overlay);
    // The location layer is hidden beforehand; indoor mode must show it anyway because of its tag.
    control_->ShowLayers(location, 0);
    Status(12958000, 4825000);
    const std::vector<int> before = Shown();
    CVBundle range;
    // The building's range: the fractional edges end up as whole units 1000 and 1200, and the view
    // centres on their midpoint (1100, 5200).
    range.SetDouble(CVString("leftpos"), 1000.7);
    range.SetDouble(CVString("rightpos"), 1200.2);
    range.SetDouble(CVString("toppos"), 5300);
    range.SetDouble(CVString("bottompos"), 5100);
    auto* indoorPoi = Fake<vitest::FakeIndoorPoiLayer>("tamsu_map_vindoormappoilayer_0");
    indoorPoi->detail.SetBundle(CVString("rangerect"), range);

    // With a building in focus, the view jumps to level 21, flat and unturned, and the map limits
    // shrink to the building's range.
    EXPECT_EQ(MAPCONTROL_MODE_INDOOR, control_->SetMapControlMode(MAPCONTROL_MODE_INDOOR));
    EXPECT_EQ(1, control_->IsIndoorMode());
    const CMapStatus indoor = control_->GetMapStatus();
    EXPECT_EQ(1100, indoor.centerptx);
    EXPECT_EQ(5200, indoor.centerpty);
    EXPECT_EQ(21, indoor.level);
    EXPECT_EQ(0, indoor.rotation);
    EXPECT_EQ(0, indoor.overlooking);
    EXPECT_EQ(1000, _MOCTO_MAP_MIN_X_.load());
    EXPECT_EQ(1200, _MOCTO_MAP_MAX_X_.load());
    EXPECT_EQ(5100, _MOCTO_MAP_MIN_Y_.load());
    EXPECT_EQ(5300, _MOCTO_MAP_MAX_Y_.load());
    // Only the indoor map, the indoor marker and the layer tagged location stay shown.
    for (int i = 0; i < control_->m_loadList.GetSize(); ++i) {
        CBaseLayer* layer = control_->m_loadList[i];
        const bool wanted = layer == control_->m_pIndoorMapLayer || layer == control_->m_pIndoorMarkerLayer ||
                            layer->m_strTag.Compare("location") == 0;
        EXPECT_EQ(wanted ? 1 : 0, layer->m_bShow.load()) << i;
    }
    EXPECT_EQ(1, indoorPoi->Count("SetIndoorDetail"));
    EXPECT_EQ((std::vector<long long>{1}), indoorPoi->Calls().back().args);
    EXPECT_EQ(1, Fake("tamsu_map_vindoormaplayer_0")->Count("UpdataFloor"));
    EXPECT_EQ(1, Fake("tamsu_map_vindoormapmarkerlayer_0")->Count("UpdataFloor"));
    EXPECT_EQ(1, Fake("tamsu_map_vbaselayer_0")->Count("ClearLayer"));

    // Back: visibility and the view as they were, around the centre now.
    CMapStatus moved = control_->GetMapStatus();
    // The centre is moved while indoors. The return restores level, rotation, overlook and
    // visibility, but keeps this centre.
    moved.centerptx = 1150;
    control_->SetMapStatus(moved, 0, 0);
    EXPECT_EQ(MAPCONTROL_MODE_NORMAL, control_->SetMapControlMode(MAPCONTROL_MODE_NORMAL));
    EXPECT_EQ(before, Shown());
    const CMapStatus back = control_->GetMapStatus();
    EXPECT_EQ(15, back.level);
    EXPECT_EQ(30, back.rotation);
    EXPECT_EQ(-20, back.overlooking);
    EXPECT_EQ(1150, back.centerptx);
    EXPECT_EQ(20037508, _MOCTO_MAP_MAX_X_.load());
    EXPECT_EQ(1, Fake("tamsu_map_vindoormaplayer_0")->Count("ClearLayer"));
    EXPECT_EQ(1, Fake("tamsu_map_vstreetlayer_0")->Count("ClearLayer"));
    // Returning marks the grid dirty, so it reloads for the restored view.
    EXPECT_EQ(EXTENSION_UPDATA_DIRTY, Grid()->m_iReloadReason.load());
}

TEST_F(MapControlTest, IndoorModeWithoutABuildingOnlySetsTheModeAndItsReturnKeepsTheView) {
    Status(12958000, 4825000);
    const std::vector<int> before = Shown();
    // With no building, indoor mode only sets the level limits 17 to 22; neither the view nor the
    // visibility changes.
    EXPECT_EQ(MAPCONTROL_MODE_INDOOR, control_->SetMapControlMode(MAPCONTROL_MODE_INDOOR));
    EXPECT_EQ(17, _MOCTO_MIN_LEVEL_.load());
    EXPECT_EQ(22, _MOCTO_MAX_LEVEL_.load());
    EXPECT_EQ(12958000, control_->GetMapStatus().centerptx);
    EXPECT_EQ(15, control_->GetMapStatus().level) << "nothing moves";
    EXPECT_EQ(before, Shown());
    // Nothing was saved: the return keeps the view, not a default status.
    EXPECT_EQ(MAPCONTROL_MODE_NORMAL, control_->SetMapControlMode(MAPCONTROL_MODE_NORMAL));
    const CMapStatus back = control_->GetMapStatus();
    EXPECT_EQ(15, back.level);
    EXPECT_EQ(30, back.rotation);
    EXPECT_EQ(-20, back.overlooking);
    EXPECT_EQ(12958000, back.centerptx);
    EXPECT_EQ(before, Shown());
}

TEST_F(MapControlTest, PanoramaModeShowsTheStreetLayerAndTheReturnRestoresVisibility) {
    // The traffic layer is shown first, so the restored visibility includes a flag that differs
    // from the default.
    control_->m_pTrafficLayer->Show(1);
    Status(12958000, 4825000);
    const std::vector<int> before = Shown();
    EXPECT_EQ(MAPCONTROL_MODE_STREET, control_->SetMapControlMode(MAPCONTROL_MODE_STREET));
    const CMapStatus panorama = control_->GetMapStatus();
    // Street mode sets bfpp, level 18 and overlook -90, and shows the street layer alone, marked
    // dirty.
    EXPECT_EQ(1, panorama.bfpp);
    EXPECT_EQ(18, panorama.level);
    EXPECT_EQ(-90, panorama.overlooking);
    for (int i = 0; i < control_->m_loadList.GetSize(); ++i)
        EXPECT_EQ(control_->m_loadList[i] == control_->m_pStreetLayer ? 1 : 0, control_->m_loadList[i]->m_bShow.load())
            << i;
    EXPECT_EQ(EXTENSION_UPDATA_DIRTY, control_->m_pStreetLayer->m_iReloadReason.load());
    EXPECT_EQ(MAPCONTROL_MODE_NORMAL, control_->SetMapControlMode(MAPCONTROL_MODE_NORMAL));
    EXPECT_EQ(before, Shown());
    EXPECT_EQ(15, control_->GetMapStatus().level);
    EXPECT_EQ(0, control_->GetMapStatus().bfpp);
}

TEST_F(MapControlTest, DataProgressMessageMarksTheLayersOfEachCode) {
    // Every built-in layer shown, so a mark shows as reason 1.
    const struct {
        unsigned int code;
        int lParam;
        int answer;
        std::vector<const char*> marked;
    } cases[] = {
        {11, 0, 1, {"tamsu_map_vbasepoilayer_0"}},
        {11, 1, 1, {"tamsu_map_vbaselayer_0", "tamsu_map_vbasepoilayer_0"}},
        {31, 0, 1, {"tamsu_map_vbaselayer_0", "tamsu_map_vbasepoilayer_0"}},
        {21, 0, 1, {"tamsu_map_vtrafficlayer_0", "tamsu_map_vtrafficeventlayer_0"}},
        {12, 0, 1, {}},
        {13, 0, 0, {}},
        {13, 1, 0, {}},
        {50, 0, 0, {"tamsu_map_vindoormappoilayer_0"}},
        {60, 0, 1, {"tamsu_map_vstreetlayer_0"}},
        {64, 0, 1, {"tamsu_map_vstreetlayer_0"}},
        {67, 0, 1, {"tamsu_map_gstreetlayer_0"}},
        {66, 0, 0, {"tamsu_map_vstreetlayer_0"}},  // no street popup layer
        {63, 0, 0, {}},
        {71, 0, 1, {}},  // nothing to clear
        {99, 1, 0, {}},
    };
    for (const auto& c : cases) {
        // Every layer is shown and its reason cleared before each case, so a mark reads as exactly
        // 1 and nothing carries over.
        for (int i = 0; i < control_->m_loadList.GetSize(); ++i) {
            control_->m_loadList[i]->Show(1);
            control_->m_loadList[i]->m_iReloadReason.store(0);
        }
        EXPECT_EQ(c.answer, control_->Update(CVMapControl::kDataMessage, c.code, c.lParam)) << c.code;
        for (int i = 0; i < control_->m_loadList.GetSize(); ++i) {
            CBaseLayer* layer = control_->m_loadList[i];
            const std::string id = vitest::MapControlFakeId(layer);
            bool want = false;
            for (const char* m : c.marked) want = want || id == m;
            EXPECT_EQ(want ? 1 : 0, layer->m_iReloadReason.load()) << c.code << " " << c.lParam << " " << id;
        }
    }
    // Counted across the whole table: the style is updated only once.
    EXPECT_EQ(1, Style()->Count("UpdateMapStyle")) << "only code 13 with lParam 1";
    EXPECT_EQ((std::vector<long long>{210, 0, 0}), Data()->Calls().back().args);
    // Another message id is not a progress message and answers 0.
    EXPECT_EQ(0, control_->Update(65290, 11, 1)) << "another id";
}

TEST_F(MapControlTest, StreetPointLookUpMovesTheMapToTheMatchedPoint) {
    // Adding a layer tagged streetpopup gives code 66 a popup layer to mark.
    const unsigned int popup = control_->AddLayer(NoData, EXTENSION_UPDATA_NONE, 0, CVString("streetpopup"));
    ASSERT_NE(0u, popup);
    auto* layer = Fake<vitest::FakeStreetPopupLayer>("tamsu_map_vstreetpopuplayer_0");
    Status(1000, 2000);
    CVBundle answer;
    // The answer's X and Y are cut to whole hundredths: 1234599 becomes 12345 and 7654321 becomes
    // 76543, and the layer's key is built as x_y_0.
    answer.SetInt(CVString("X"), 1234599);
    answer.SetInt(CVString("Y"), 7654321);
    Data()->streetAnswer = answer;
    EXPECT_EQ(0, control_->Update(CVMapControl::kDataMessage, 66, 0));
    const CMapStatus moved = control_->GetMapStatus();
    EXPECT_EQ(12345, moved.centerptx);
    EXPECT_EQ(76543, moved.centerpty);
    // The move is immediate: no animation is left running.
    EXPECT_EQ(0, control_->IsRunning()) << "no animation";
    EXPECT_EQ((std::vector<std::string>{"12345_76543_0"}), layer->keys);
    EXPECT_EQ(EXTENSION_UPDATA_DIRTY, layer->m_iReloadReason.load());
    EXPECT_TRUE(Data()->streetRequest.ContainsKey(CVString("x")));

    Status(1000, 2000);
    layer->m_iReloadReason.store(0);
    // With an error key in the answer, the map stays put and no key is added, but the popup layer
    // is still marked dirty.
    answer.SetString(CVString("error"), CVString("none"));
    Data()->streetAnswer = answer;
    EXPECT_EQ(0, control_->Update(CVMapControl::kDataMessage, 66, 0));
    EXPECT_EQ(1000, control_->GetMapStatus().centerptx) << "an error changes nothing";
    EXPECT_EQ(1u, layer->keys.size());
    EXPECT_EQ(EXTENSION_UPDATA_DIRTY, layer->m_iReloadReason.load()) << "but the layer is marked";
}

TEST_F(MapControlTest, LoadRoundAsksForFramesOnlyWhenTheLastFrameWasIdle) {
    PlainControlLayer* grid = Fake("tamsu_map_vbaselayer_0");
    // While paused, the round asks no layer and returns 100.
    EXPECT_EQ(100u, control_->LoadCycle()) << "paused";
    EXPECT_EQ(0, grid->Count("Req"));
    vitest::ViewClock clock(50000);
    // Resuming sets the last frame answer to 1 and m_lastTicket to the clock's time, 50000.
    control_->OnResume();
    EXPECT_EQ(1, control_->m_iLastFrameAnswer.load());
    EXPECT_EQ(50000u, CVMapControl::m_lastTicket.load());
    grid->reqAnswer = 1;
    control_->m_bForceRedraw.store(0);
    vitest::ViewClock::Advance(10);
    // The grid wants data, but the last frame still answered 1, so the round returns 100 and
    // leaves the ticket alone. Hidden layers are not asked.
    EXPECT_EQ(100u, control_->LoadCycle()) << "frames are still coming";
    EXPECT_EQ(1, grid->Count("Req"));
    EXPECT_EQ(0, Fake("tamsu_map_vtrafficlayer_0")->Count("Req")) << "hidden layers are not asked";
    EXPECT_EQ(1, control_->m_iLastLoadAnswer.load());
    EXPECT_EQ(50000u, CVMapControl::m_lastTicket.load());

    control_->m_iLastFrameAnswer.store(0);  // a frame found nothing to do
    // After an idle frame, the round returns 1 and moves the ticket to now: 50000 + 10 = 50010.
    EXPECT_EQ(1u, control_->LoadCycle());
    EXPECT_EQ(50010u, CVMapControl::m_lastTicket.load());
    EXPECT_EQ(0, control_->m_iLastFrameAnswer.load());

    grid->reqAnswer = 0;
    control_->m_iLastFrameAnswer.store(1);
    control_->m_bForceRedraw.store(1);
    // A forced redraw alone makes the round return 1, and the flag is consumed, so the next round
    // is back to 100.
    EXPECT_EQ(1u, control_->LoadCycle()) << "a forced redraw";
    EXPECT_EQ(0, control_->m_bForceRedraw.load());
    EXPECT_EQ(100u, control_->LoadCycle());

    // Pausing resets the ticket to all ones, and later rounds ask no layer.
    control_->OnPause();
    EXPECT_EQ(0xFFFFFFFFu, CVMapControl::m_lastTicket.load());
    const int asked = grid->Count("Req");
    EXPECT_EQ(100u, control_->LoadCycle());
    EXPECT_EQ(asked, grid->Count("Req"));
}

TEST_F(MapControlTest, PauseTakesTheLocksInTheOrderOfEveryoneElse) {
    // A pause that took the draw mutex before the load mutex would wait
    // forever for a mode switch holding load and waiting for draw.
    std::atomic<bool> go{false};
    std::thread pauser([this, &go] {
        while (!go.load()) {
        }
        // m_bPaused is cleared after each pause, so every OnPause does its full work instead of
        // returning early.
        for (int i = 0; i < 20000; ++i) {
            control_->OnPause();
            control_->m_bPaused.store(0);
        }
    });
    go.store(true);
    // 4000 switches alternate and end on i = 3999, an odd i, so the final mode is normal; a
    // lock-order deadlock would hang here instead.
    for (int i = 0; i < 4000; ++i)
        control_->SetMapControlMode(i % 2 == 0 ? MAPCONTROL_MODE_STREET : MAPCONTROL_MODE_NORMAL);
    pauser.join();
    EXPECT_EQ(MAPCONTROL_MODE_NORMAL, control_->GetMapControlMode());
}

TEST_F(MapControlTest, LoadThreadRunsUntilTheControlEnds) {
    Make();
    // The flag is set before OnResume, so the resume starts the real load thread.
    control_->m_bStartLoadThread = true;
    PlainControlLayer* grid = Fake("tamsu_map_vbaselayer_0");
    control_->OnResume();
    // Waits up to 500 x 2 ms for the thread to ask the grid twice.
    for (int i = 0; i < 500 && grid->Count("Req") < 2; ++i) usleep(2000);
    EXPECT_GE(grid->Count("Req"), 2);
    control_.reset();  // waits for the thread; ASan sees any use after it
    EXPECT_EQ(0, vitest::MapControlFakesAlive());
}

}  // namespace

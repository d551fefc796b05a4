// The map interface's defaults, the map factory and the control's identity,
// and the view's rounding helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "EngineComponents.h"
#include "core/VComServer.h"
#include "view/VMapControl.h"
#include "view/VMathUtil.h"

namespace {

using namespace _tamsu_framework;
using _tamsu_vi::CVString;

// Each row pairs an input with the V_Ceil result the test expects. Fractions round up toward
// positive infinity, so 2.5 gives 3, -2.5 gives -2 and -0.5 gives 0. An input beyond the int32
// range, 1e10, must come back as INT32_MAX, and NaN must come back as 0. The input is streamed
// into the failure message so a failing row names itself.
TEST(VMathUtilTest, CeilTakesTheNextIntegerAboveFractions) {
    const struct {
        float in;
        int32_t out;
    } cases[] = {{2.0f, 2}, {2.5f, 3}, {-2.5f, -2}, {-0.5f, 0}, {0.0f, 0}, {1e10f, INT32_MAX}, {NAN, 0}};
    for (const auto& c : cases) EXPECT_EQ(c.out, V_Ceil(c.in)) << c.in;
}

// Overrides nothing: every operation shows the interface's own answer.
class BareMap : public IVMapbaseInterface {};

// A layer data callback that supplies nothing. The layer operations in the table below only need a
// function of this signature to be passed in.
int NoCallback(_tamsu_vi::CVBundle&, unsigned long, unsigned long&) { return 0; }

// Every row calls one operation of the bare interface through a lambda that widens its answer to
// long long, so answers of different return types can be compared in one loop. Most rows expect 0.
// RemoveLayer, GetLayerPos, both insert calls and GetCacheSize expect -1. QueryInterface expects
// the refusal code written in its row. The insert calls are cast to int first, so their unsigned
// answer reads as -1.
TEST(MapbaseInterfaceTest, EveryDefaultAnswersTheNotServedValue) {
    BareMap m;
    _tamsu_vi::CVBundle bundle;
    CVString text("x");
    CMapStatus status;
    CVPoint point;
    _tamsu_vi::_VDPoint dpoint;
    short floor = 1;
    // out starts out pointing at m, so the check after the loop can tell whether the refused
    // QueryInterface wrote through it.
    void* out = &m;
    const EEXTENSIONUPDATATYPE two = EXTENSION_UPDATA_BOUND;
    const struct {
        const char* op;
        std::function<long long()> call;
        long long expected;
    } cases[] = {
        {"QueryInterface", [&] { return (long long)m.QueryInterface(CVString(VI_MAPCONTROL_IID), &out); },
         0x80004001LL},
        {"Release", [&] { return (long long)m.Release(); }, 0},
        {"AddRef", [&] { return (long long)m.AddRef(); }, 0},
        {"Init", [&] { return (long long)m.Init(bundle); }, 0},
        {"GetMapRenderType", [&] { return (long long)m.GetMapRenderType(); }, 0},
        {"GetZoomToBound", [&] { return (long long)m.GetZoomToBound(CVRect(0, 10, 10, 0)); }, 0},
        {"SetCurFocus", [&] { return (long long)m.SetCurFocus(point); }, 0},
        {"SwitchFloor", [&] { return (long long)m.SwitchFloor(floor); }, 0},
        {"GetIndoorDetail", [&] { return (long long)m.GetIndoorDetail(bundle); }, 0},
        {"IsIndoorMode", [&] { return (long long)m.IsIndoorMode(); }, 0},
        {"LayersIsShow", [&] { return (long long)m.LayersIsShow(1); }, 0},
        {"AddLayer", [&] { return (long long)m.AddLayer(NoCallback, two, 0, text); }, 0},
        {"AddNavigationLayer", [&] { return (long long)m.AddNavigationLayer(NoCallback, two, 0, text); }, 0},
        {"RemoveLayer", [&] { return (long long)m.RemoveLayer(1); }, -1},
        {"GetLayerPos", [&] { return (long long)m.GetLayerPos(1); }, -1},
        {"InsertLayerAt", [&] { return (long long)(int)m.InsertLayerAt(0, NoCallback, two, 0, text); }, -1},
        {"InsertNavigationLayerAt",
         [&] { return (long long)(int)m.InsertNavigationLayerAt(0, NoCallback, two, 0, text); }, -1},
        {"GetNearlyObjID", [&] { return (long long)m.GetNearlyObjID(1, point, bundle, 0); }, 0},
        {"SetMapControlMode", [&] { return (long long)m.SetMapControlMode(MAPCONTROL_MODE_INDOOR); }, 0},
        {"ScrPtToGeoPoint", [&] { return (long long)m.ScrPtToGeoPoint(point, dpoint); }, 0},
        {"GeoPointToScrpt", [&] { return (long long)m.GeoPointToScrpt(point, point); }, 0},
        {"SetItsPreTime", [&] { return (long long)m.SetItsPreTime(1, 2); }, 0},
        {"OnRecordAdd", [&] { return (long long)m.OnRecordAdd(1); }, 0},
        {"OnUsrcityMsgInterval", [&] { return (long long)m.OnUsrcityMsgInterval(1); }, 0},
        {"OnRecordStart", [&] { return (long long)m.OnRecordStart(1, 0, 0); }, 0},
        {"OnRecordSuspend", [&] { return (long long)m.OnRecordSuspend(1, 0, 0); }, 0},
        {"OnRecordReload", [&] { return (long long)m.OnRecordReload(1, 0); }, 0},
        {"OnRecordRemove", [&] { return (long long)m.OnRecordRemove(1, 0); }, 0},
        {"OnRecordGetAll", [&] { return (long long)m.OnRecordGetAll(bundle); }, 0},
        {"OnRecordGetAt", [&] { return (long long)m.OnRecordGetAt(1, bundle); }, 0},
        {"OnRecordImport", [&] { return (long long)m.OnRecordImport(0); }, 0},
        {"OnHotcityGet", [&] { return (long long)m.OnHotcityGet(bundle); }, 0},
        {"OnSchcityGet", [&] { return (long long)m.OnSchcityGet(text, bundle); }, 0},
        {"OnWifilogRecordAdd", [&] { return (long long)m.OnWifilogRecordAdd(0); }, 0},
        {"CleanCache", [&] { return (long long)m.CleanCache(MAPLAYER_TYPE_BASE); }, 0},
        {"CloseCache", [&] { return (long long)m.CloseCache(); }, 0},
        {"ResumeCache", [&] { return (long long)m.ResumeCache(); }, 0},
        {"GetCacheSize", [&] { return (long long)m.GetCacheSize(MAPLAYER_TYPE_BASE); }, -1},
        {"SetStyleMode", [&] { return (long long)m.SetStyleMode(MAPSTYLE_MODE_NAVI_NIGHT); }, 0},
        {"GetStyleMode", [&] { return (long long)m.GetStyleMode(); }, 0},
        {"GetVMPMapCityInfo", [&] { return (long long)m.GetVMPMapCityInfo(bundle); }, 0},
        {"AddPopupData", [&] { return (long long)m.AddPopupData(bundle); }, 0},
        {"AddItemData", [&] { return (long long)m.AddItemData(bundle); }, 0},
        {"IsPressedOnPopup", [&] { return (long long)m.IsPressedOnPopup(status, point, 1); }, 0},
        {"IsRunning", [&] { return (long long)m.IsRunning(); }, 0},
        {"SaveCache", [&] { return (long long)m.SaveCache(); }, 0},
        {"GetMapControlMode", [&] { return (long long)m.GetMapControlMode(); }, 0},
    };
    // The operation's name goes into each failure message, so a mismatch points at its row rather
    // than at the loop.
    for (const auto& c : cases) EXPECT_EQ(c.expected, c.call()) << c.op;
    EXPECT_EQ(&m, out) << "a refused query leaves out alone";

    // status is given non-default values before it is passed to SetMapStatus below. GetMapStatus
    // is read before that call and must still match a default-built CMapStatus by map bound, with
    // centerptz at 0.
    status.level = 7;
    status.centerptx = 3;
    const CMapStatus fresh = m.GetMapStatus();
    EXPECT_TRUE(CMapStatus::IsEqualMapBound(CMapStatus(), fresh));
    EXPECT_EQ(0.0, fresh.centerptz);
    // The operations without an answer change nothing and do not crash.
    m.Draw();
    m.OnPause();
    m.OnResume();
    m.ResetImageRes();
    // Nothing after these calls reads the map back, so they are checked only for returning without
    // a crash.
    m.SetMapStatus(status, 1, 300);
    m.DragMap(point, point, 0, 0);
    m.ShowLayers(1, 1);
    m.UpdataLayers(VI_MAPLAYER_ALL);
    m.ClearLayer(VI_MAPLAYER_ALL);
    m.SaveScreenToLocal(text);
    m.StopAnimation();
}

// SetUp registers the engine components before every test. Create asks the component server for
// the map base class under the given interface id and writes the object it made to out.
class MapFactoryTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(vitest::RegisterEngineComponents()); }
    static VHRESULT Create(const char* iid, void** out) {
        return CVComServer::ComCreateInstance(CVString(VI_MAPBASE_CLSID), CVString(iid), out);
    }
};

// Three requests are refused with V_E_NOTIMPL: a null out pointer passed straight to the factory,
// an interface id nothing answers to, and the device-context control's id, whose components are
// not registered. Where an out pointer is given, it must stay null.
TEST_F(MapFactoryTest, RefusesNullOutAndUnknownInterfaces) {
    EXPECT_EQ(V_E_NOTIMPL, IVMapbaseFactory::CreateInstance(CVString(VI_MAPCONTROL_IID), nullptr));
    void* out = nullptr;
    EXPECT_EQ(V_E_NOTIMPL, Create("tamsu_map_vmap_nothing", &out));
    EXPECT_EQ(nullptr, out);
    // No component of the device-context control is registered: none is made.
    EXPECT_EQ(V_E_NOTIMPL, Create(VI_GMAPCONTROL_IID, &out));
    EXPECT_EQ(nullptr, out);
}

// Two creations under the control's interface id must hand back the same object. The first Release
// answers 1 while GetInstance still returns that object, and the second answers 0. A creation
// after that yields a control whose first AddRef answers 2, so each new control starts at one
// reference.
TEST_F(MapFactoryTest, OneControlIsSharedUntilItsLastRelease) {
    void* first = nullptr;
    void* second = nullptr;
    ASSERT_EQ(V_S_OK, Create(VI_MAPCONTROL_IID, &first));
    ASSERT_EQ(V_S_OK, Create(VI_MAPCONTROL_IID, &second));
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(first, second);
    auto* map = static_cast<IVMapbaseInterface*>(first);

    void* other = nullptr;
    // The control refuses the device-context id, the class id used as an interface id, and a null
    // out pointer, and other is never written.
    EXPECT_EQ(V_E_NOTIMPL, map->QueryInterface(CVString(VI_GMAPCONTROL_IID), &other));
    EXPECT_EQ(V_E_NOTIMPL, map->QueryInterface(CVString(VI_MAPBASE_CLSID), &other));
    EXPECT_EQ(V_E_NOTIMPL, map->QueryInterface(CVString(VI_MAPCONTROL_IID), nullptr));
    EXPECT_EQ(nullptr, other);

    // A newly made control reports the default status by map bound before any SetMapStatus.
    EXPECT_TRUE(CMapStatus::IsEqualMapBound(CMapStatus(), map->GetMapStatus()));
    EXPECT_EQ(1, map->Release());
    EXPECT_EQ(first, CVMapControl::GetInstance()) << "still alive with one reference";
    EXPECT_EQ(0, map->Release());

    void* third = nullptr;
    ASSERT_EQ(V_S_OK, Create(VI_MAPCONTROL_IID, &third));
    ASSERT_NE(nullptr, third);
    auto* fresh = static_cast<IVMapbaseInterface*>(third);
    EXPECT_EQ(2, fresh->AddRef()) << "a fresh control counts from 0 again";
    EXPECT_EQ(1, fresh->Release());
    EXPECT_EQ(0, fresh->Release());
}

}  // namespace

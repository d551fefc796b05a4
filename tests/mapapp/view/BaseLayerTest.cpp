// The layer base's reload rule, the draw-data hand-over between the load
// and GL threads, and the layers' geometry records.
#include <gtest/gtest.h>

#include <atomic>
#include <initializer_list>
#include <chrono>
#include <thread>
#include <vector>

#include "MapViewFakes.h"
#include "view/GeoElement.h"
#include "view/VIndoorMapLayerInterface.h"
#include "view/VIndoorMapMarkerLayerInterface.h"
#include "view/VIndoorMapPOILayerInterface.h"
#include "view/VStreetPopuplayerInterface.h"

namespace {

using namespace _tamsu_framework;
using _tamsu_vi::CVString;
using vitest::FakeLayer;
using vitest::ViewClock;

// ---------------------------------------------------------------- IsNeedLoad

enum StepKind { kCheck, kMove, kAdvance, kMark, kClear, kHide, kPend, kUnpend };

// One scripted action; arg is used only by kAdvance and expect only by kCheck and kMove.
struct Step {
    StepKind kind;
    long arg;    // ms for kAdvance
    int expect;  // answer of kCheck and kMove
};

// A named scenario: the update type and interval given to SetDataUpdataType, and the steps run
// against one fresh layer.
struct ReloadRow {
    const char* name;
    int type;
    unsigned long interval;
    std::vector<Step> steps;
};

TEST(IsNeedLoadTest, ReasonsFollowTheUpdateTypeAndTheClock) {
    // In the second row, 500 ms after the reason is cleared is not enough and 501 ms gives 4, so
    // the interval must be strictly exceeded. A marked reason of 1 is returned ahead of the
    // interval check.
    const std::vector<ReloadRow> rows = {
        {"2: once per bound change",
         2,
         0,
         {{kMove, 0, 2},
          {kCheck, 0, 2},
          {kClear, 0, 0},
          {kCheck, 0, 0},
          {kAdvance, 100000, 0},
          {kCheck, 0, 0},
          {kMove, 0, 2}}},
        {"2|4: settled after the interval",
         6,
         500,
         {{kMove, 0, 2},
          {kClear, 0, 0},
          {kAdvance, 500, 0},
          {kCheck, 0, 0},
          {kAdvance, 1, 0},
          {kCheck, 0, 4},
          {kClear, 0, 0},
          {kAdvance, 10000, 0},
          {kCheck, 0, 0},
          {kMark, 0, 0},
          {kCheck, 0, 1},
          {kClear, 0, 0},
          {kAdvance, 500, 0},
          {kCheck, 0, 0},
          {kAdvance, 1, 0},
          {kCheck, 0, 4}}},
        {"8: every interval on a standing map",
         8,
         1000,
         {{kCheck, 0, 8},
          {kClear, 0, 0},
          {kAdvance, 1000, 0},
          {kCheck, 0, 0},
          {kAdvance, 1, 0},
          {kCheck, 0, 8},
          {kClear, 0, 0},
          {kAdvance, 1001, 0},
          {kCheck, 0, 8}}},
        {"hidden: the stored reason unchanged",
         2,
         0,
         {{kHide, 0, 0}, {kMove, 0, 0}, {kMark, 0, 0}, {kMove, 0, 1}, {kClear, 0, 0}, {kMove, 0, 0}}},
        {"pending swap: 16, the status left for the next call",
         2,
         0,
         {{kPend, 0, 0}, {kMove, 0, 16}, {kCheck, 0, 16}, {kUnpend, 0, 0}, {kCheck, 0, 2}}},
    };
    for (const ReloadRow& row : rows) {
        // The clock starts at 10000 and a fresh layer is built for each row, so no row sees
        // another's state.
        ViewClock clock(10000);
        FakeLayer layer;
        layer.SetDataUpdataType(static_cast<EEXTENSIONUPDATATYPE>(row.type), row.interval);
        CMapStatus status;
        status.level = 12;
        int n = 0;
        for (const Step& s : row.steps) {
            ++n;
            switch (s.kind) {
                case kMove:
                    // Each move shifts the centre by 1000 so the bound changes; n is counted only
                    // to name the failing step.
                    status.centerptx += 1000;
                    EXPECT_EQ(s.expect, layer.IsNeedLoad(status)) << row.name << " step " << n;
                    break;
                case kCheck:
                    EXPECT_EQ(s.expect, layer.IsNeedLoad(status)) << row.name << " step " << n;
                    break;
                case kAdvance:
                    ViewClock::Advance(static_cast<uint64_t>(s.arg));
                    break;
                case kMark:
                    layer.m_iReloadReason.store(1);
                    break;
                case kClear:
                    layer.m_iReloadReason.store(0);
                    break;
                case kHide:
                    layer.Show(0);
                    break;
                case kPend:
                    layer.m_dataControl.SwapBuffers();
                    break;
                case kUnpend:
                    layer.m_dataControl.CancelSwap();
                    break;
            }
        }
    }
}

// ---------------------------------------------------------------- hand-over

int Generation(CBaseLayerData* data) { return data ? static_cast<FakeLayer::Data*>(data)->generation : -1; }

// Holds a layer's data-control mutex on another thread until let go.
class MutexHolder {
public:
    // The constructor returns only after the other thread holds the mutex, so the test's next call
    // always meets a locked mutex.
    explicit MutexHolder(CDataControl& control)
        : thread_([this, &control] {
              control.m_mutex.Lock();
              held_.store(true);
              while (!release_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
              // released_ is set before Unlock, so a caller that gets the mutex next already sees
              // Released() as true.
              released_.store(true);
              control.m_mutex.Unlock();
          }) {
        while (!held_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Lets go if no one has yet, then joins, so the mutex is always unlocked before the holder is
    // gone.
    ~MutexHolder() {
        release_.store(true);
        thread_.join();
    }
    // Lets go after ms milliseconds from a detached thread while the test thread is blocked in the
    // call under test.
    void ReleaseAfter(int ms) {
        std::thread([this, ms] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            release_.store(true);
        }).detach();
    }
    void Release() { release_.store(true); }
    bool Released() const { return released_.load(); }

private:
    std::atomic<bool> held_{false};
    std::atomic<bool> release_{false};
    std::atomic<bool> released_{false};
    std::thread thread_;
};

TEST(DataControlTest, ShowDataWithoutForceNeverWaitsForTheLoader) {
    ViewClock clock;
    FakeLayer layer;
    layer.SetDataUpdataType(EXTENSION_UPDATA_BOUND, 0);
    CMapStatus status;
    status.centerptx = 5;
    ASSERT_EQ(1, layer.Req(status));
    // An unused resource that EndSwitch's ReleaseImageRes must free.
    tagImageRes image;
    image.width = image.height = image.textureWidth = image.textureHeight = 2;
    CVString name("unused");
    ASSERT_NE(nullptr, layer.AddImageToGroup(name, &image));
    layer.ReleaseTextrueFromGroup(name);
    ASSERT_EQ(1, layer.m_imageGroup.GetCount());

    int force = 0;
    {
        MutexHolder loader(layer.m_dataControl);
        // With force 0 and the mutex held, the old show data (generation 0) comes back, force is
        // raised to 1, the swap status stays 1, and the image is kept.
        EXPECT_EQ(0, Generation(layer.m_dataControl.GetShowData(status, force)));
        EXPECT_EQ(1, force) << "the swap stays pending";
        EXPECT_EQ(1, layer.m_dataControl.GetSwapStatus());
        EXPECT_EQ(1, layer.m_imageGroup.GetCount());
    }
    force = 0;
    EXPECT_EQ(1, Generation(layer.m_dataControl.GetShowData(status, force)));
    EXPECT_EQ(0, force);
    EXPECT_EQ(0, layer.m_imageGroup.GetCount()) << "EndSwitch ran the owner's ReleaseImageRes";
}

TEST(DataControlTest, ShowDataWithForceWaitsForTheMutex) {
    ViewClock clock;
    FakeLayer layer;
    layer.SetDataUpdataType(EXTENSION_UPDATA_BOUND, 0);
    CMapStatus status;
    status.centerptx = 5;
    ASSERT_EQ(1, layer.Req(status));
    MutexHolder loader(layer.m_dataControl);
    // With force 1, GetShowData blocks until the holder lets go about 50 ms later; Released()
    // being true afterwards proves it waited.
    loader.ReleaseAfter(50);
    int force = 1;
    EXPECT_EQ(1, Generation(layer.m_dataControl.GetShowData(status, force)));
    EXPECT_TRUE(loader.Released());
    EXPECT_EQ(0, force);
}

TEST(DataControlTest, TwoBufferLayerHandsOverThroughTheReadyBuffer) {
    ViewClock clock;
    // Built with false, the layer has no build buffer, so each Req puts its generation straight
    // into the ready buffer, from which GetShowData takes it.
    FakeLayer layer(false);
    layer.SetDataUpdataType(EXTENSION_UPDATA_BOUND, 0);
    ASSERT_EQ(nullptr, layer.m_dataControl.GetBufferData(DATACONTROL_BUILD));
    CMapStatus status;
    for (int generation = 1; generation <= 2; ++generation) {
        // Moving the centre by 10 makes each Req a bound change, so every round produces the next
        // generation.
        status.centerptx += 10;
        ASSERT_EQ(1, layer.Req(status));
        EXPECT_EQ(generation, Generation(layer.m_dataControl.GetBufferData(DATACONTROL_READY)));
        int force = 0;
        EXPECT_EQ(generation, Generation(layer.m_dataControl.GetShowData(status, force)));
        EXPECT_EQ(0, force);
    }
}

TEST(DataControlTest, BufferTypesOutsideTheThreeAnswerNull) {
    FakeLayer layer;
    CDataControl& c = layer.m_dataControl;
    // Types 0, 1 and 2 select the show, ready and build buffers; a default layer has a build
    // buffer, unlike the two-buffer layer above.
    EXPECT_EQ(c.m_pShowData, c.GetBufferData(0));
    EXPECT_EQ(c.m_pReadyData, c.GetBufferData(1));
    EXPECT_EQ(c.m_pBuildData, c.GetBufferData(2));
    EXPECT_NE(nullptr, c.GetBufferData(2));
    EXPECT_EQ(nullptr, c.GetBufferData(3));
    EXPECT_EQ(nullptr, c.GetBufferData(-1));
}

// The real threads: a loader handing over while the GL thread draws never
// shows a generation older than one it showed before.
TEST(DataControlTest, LoaderAndDrawerOnTheirOwnThreadsSeeGenerationsInOrder) {
    ViewClock clock;
    FakeLayer layer;
    layer.SetDataUpdataType(EXTENSION_UPDATA_BOUND, 0);
    std::atomic<bool> done{false};
    // 300 Reqs, each a new bound, while the test thread draws until the loader is done; one last
    // draw after the join must still not go back.
    std::thread loader([&] {
        CMapStatus status;
        for (int i = 0; i < 300; ++i) {
            status.centerptx += 1;
            layer.Req(status);
        }
        done.store(true);
    });
    CMapStatus status;
    int last = 0;
    while (!done.load()) {
        layer.Draw(status, 0);
        EXPECT_GE(layer.LastDrawn(), last);
        last = layer.LastDrawn();
    }
    loader.join();
    layer.Draw(status, 0);
    EXPECT_GE(layer.LastDrawn(), last);
}

// ---------------------------------------------------------------- handles

TEST(LayerHandleTest, HandlesNameLayersUntilDetachedAndNeverAll) {
    FakeLayer a;
    FakeLayer b;
    // Each handle must be nonzero, differ from VI_MAPLAYER_ALL and from the other, and resolve to
    // its layer; 0 and VI_MAPLAYER_ALL resolve to null.
    const unsigned int ha = CBaseLayer::AttachHandle(&a);
    const unsigned int hb = CBaseLayer::AttachHandle(&b);
    for (unsigned int h : {ha, hb}) {
        EXPECT_NE(0u, h);
        EXPECT_NE(VI_MAPLAYER_ALL, h);
    }
    EXPECT_NE(ha, hb);
    EXPECT_EQ(&a, CBaseLayer::ResolveHandle(ha));
    EXPECT_EQ(&b, CBaseLayer::ResolveHandle(hb));
    EXPECT_EQ(nullptr, CBaseLayer::ResolveHandle(0));
    EXPECT_EQ(nullptr, CBaseLayer::ResolveHandle(VI_MAPLAYER_ALL));
    CBaseLayer::DetachHandle(ha);
    CBaseLayer::DetachHandle(hb);
#if UINTPTR_MAX != 0xFFFFFFFFu
    // On the target the handle is the address itself and stays resolvable;
    // the control's lists decide whether it names a layer.
    EXPECT_EQ(nullptr, CBaseLayer::ResolveHandle(ha));
#endif
}

// ---------------------------------------------------------------- layer interfaces

// The interfaces the map control calls on its indoor and street layers
// answer "not served" until a layer overrides them, and keep the base's
// show flag and style mode.
TEST(LayerInterfaceTest, DefaultsAnswerNothingAndKeepTheBaseBehaviour) {
    IVIndoorMapPOILayerInterface poi;
    IVIndoorMapLayerInterface plan;
    IVIndoorMapMarkerLayerInterface marker;
    IVStreetPopuplayerInterface popup;
    CMapStatus status;
    CVBundle bundle;
    short floor = 2;
    _tamsu_vi::_VPoint point;
    EXPECT_EQ(0, poi.GetIndoorDetail(bundle));
    EXPECT_EQ(0, poi.SetIndoorDetail(floor));
    EXPECT_EQ(0, poi.SetCurFocus(point));
    EXPECT_EQ(0, marker.DrawExt(status));
    EXPECT_EQ(0, plan.Req(status));
    EXPECT_EQ(0, plan.Draw(status, 0));
    CVString key("k");
    // GetCurReqKey leaves the key it is given unchanged.
    popup.GetCurReqKey(key);
    EXPECT_EQ(0, key.Compare("k"));
    for (CBaseLayer* layer : std::initializer_list<CBaseLayer*>{&poi, &plan, &marker, &popup}) {
        layer->Show(0);
        EXPECT_EQ(0, layer->m_bShow.load());
        layer->SetStyleMode(MAPSTYLE_MODE_NAVI_NIGHT);
        EXPECT_EQ(MAPSTYLE_MODE_NAVI_NIGHT, layer->GetStyleMode());
    }
}

// ---------------------------------------------------------------- records

TEST(GeoRecordTest, AttributeCopyKeepsItsFirstStringOnlyOnAssignment) {
    Attribute a;
    a.m_strUd = "ud";
    a.m_iTy = 7;
    a.m_iDir = 3;
    a.m_strTexture = "tx";
    a.m_bundle.SetInt(CVString("k"), 5);
    // The copy constructor leaves m_strUd empty while copying the other fields and the bundle;
    // assignment copies m_strUd too. A default Attribute has m_iDir of -1.
    Attribute copy(a);
    EXPECT_TRUE(copy.m_strUd.IsEmpty());
    EXPECT_EQ(7, copy.m_iTy);
    EXPECT_EQ(3, copy.m_iDir);
    EXPECT_EQ(0, copy.m_strTexture.Compare("tx"));
    EXPECT_EQ(5, copy.m_bundle.GetInt(CVString("k")));
    Attribute assigned;
    EXPECT_EQ(-1, assigned.m_iDir);
    assigned = a;
    EXPECT_EQ(0, assigned.m_strUd.Compare("ud"));
    EXPECT_EQ(7, assigned.m_iTy);
}

// Builds an element with one part holding the given points, under the given type and the ud "id".
CGeoElement Element(int ty, std::vector<_tamsu_vi::_VPoint> points) {
    CGeoElement e;
    e.m_attr.m_iTy = ty;
    e.m_attr.m_strUd = "id";
    _tamsu_vi::CVArray<_tamsu_vi::_VPoint> part;
    for (const auto& p : points) part.Add(p);
    e.m_geo.AddPart(&part);
    return e;
}

TEST(GeoRecordTest, ElementConvertsTo3DAsTheGeometryDoes) {
    CGeoElement e = Element(4, {{12345, -678}, {200, 300}});
    CGeoElement3D e3;
    e3.m_str1 = "kept";
    // Assigning a 2D element keeps the 3D object's own m_str1, and divides each coordinate by 100,
    // truncating toward zero: 12345 gives 123, -678 gives -6 and 200 gives 2, with z set to 0.
    e3 = e;
    EXPECT_EQ(4, e3.m_attr.m_iTy);
    EXPECT_EQ(0, e3.m_attr.m_strUd.Compare("id"));
    EXPECT_EQ(0, e3.m_str1.Compare("kept"));
    ASSERT_EQ(1, e3.m_geo.GetPartSize());
    ASSERT_EQ(2, e3.m_geo.GetPartContentSize(0));
    const _tamsu_vi::_VPoint3 p = e3.m_geo.GetPartPt(0, 0);
    EXPECT_EQ(123, p.x);
    EXPECT_EQ(-6, p.y);
    EXPECT_EQ(0, p.z);
    EXPECT_EQ(2, e3.m_geo.GetPartPt(0, 1).x);
}

TEST(GeoRecordTest, DatasetAssignmentClearsTheOldElementsFirst) {
    tagDataset source;
    for (int i = 0; i < 4; ++i) source.m_values[i] = i + 1;
    source.m_elements.Add(Element(1, {{100, 100}}));
    source.m_elements.Add(Element(2, {{300, 300}}));
    CDataset3D d;
    // The second assignment leaves one element, not three, so the old elements are cleared first;
    // the remaining point at 300 becomes 3 through the same divide by 100, and m_values are copied
    // again.
    d = source;
    ASSERT_EQ(2, d.m_elements.GetSize());
    source.m_elements.RemoveAt(0);
    source.m_values[3] = 9;
    d = source;
    ASSERT_EQ(1, d.m_elements.GetSize());
    EXPECT_EQ(2, d.m_elements[0].m_attr.m_iTy);
    EXPECT_EQ(3, d.m_elements[0].m_geo.GetPartPt(0, 0).x);
    EXPECT_EQ(9, d.m_values[3]);
    EXPECT_EQ(1, d.m_values[0]);
    d.Clear();
    EXPECT_EQ(0, d.m_elements.GetSize());

    CLayerObjID a;
    a.m_iValue1 = 1;
    a.m_iValue4 = 4;
    a.m_element = source.m_elements[0];
    CLayerObjID b;
    // CLayerObjID assignment copies its values and its element.
    b = a;
    EXPECT_EQ(1, b.m_iValue1);
    EXPECT_EQ(4, b.m_iValue4);
    EXPECT_EQ(2, b.m_element.m_attr.m_iTy);
}

}  // namespace

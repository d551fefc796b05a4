// The navigation map facade over a recording map: the setters' limits and
// how they apply, the level for a bound, the scale, the screen size, the
// forwarding of the layer operations with and without a map, and the
// facade's identity.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Gles1Test.h"
#include "RecordingMapControl.h"
#include "com/gdi/bgl/VBGL.h"
#include "com/util/spatial/SpatialUtil.h"
#include "view/VMapControl.h"
#include "view/VNaviMapControl.h"

namespace {

using namespace _tamsu_framework;
using vitest::RecordingMapControl;

// The fixture runs on a 200 by 100 GLES1 surface. It builds the facade through its factory and
// seeds the recording map with level 15, rotation 10, overlook -5, centre (1000, 2000) and a 500
// by 500 window.
class NaviMapControlTest : public vitest::Gles1SizedTest<200, 100> {
protected:
    void SetUp() override {
        vitest::Gles1SizedTest<200, 100>::SetUp();
        void* out = nullptr;
        // The factory writes the new facade into out, and TearDown's Release must bring its count
        // to 0.
        ASSERT_EQ(V_S_OK, IVNaviMapFactory::CreateInstance(CVString(VI_NAVIMAP_IID), &out));
        facade_ = static_cast<CVNaviMapControl*>(out);
        CMapStatus s;
        s.level = 15;
        s.rotation = 10;
        s.overlooking = -5;
        s.centerptx = 1000;
        s.centerpty = 2000;
        s.winRound = CVRect(0, 500, 500, 0);
        map_.SetStatus(s);
    }
    void TearDown() override {
        // The map is detached before the last Release, so the facade does not keep a pointer to
        // the fixture's map.
        facade_->Init(nullptr);
        EXPECT_EQ(0, facade_->Release());
        vitest::Gles1SizedTest<200, 100>::TearDown();
    }
    RecordingMapControl map_;
    CVNaviMapControl* facade_ = nullptr;
};

TEST_F(NaviMapControlTest, SettersHoldTheirLimitsAndApplyAtOnce) {
    // The rows show the facade's own limits: level 25 becomes 20 and level 1 or ZoomTo(2) becomes
    // 3; overlook 10 becomes 0 and -60 becomes -45; rotation -30 becomes 330 and 720 becomes 360,
    // while in-range values pass unchanged.
    ASSERT_EQ(1, facade_->Init(&map_));
    struct Case {
        const char* name;
        std::function<int(CVNaviMapControl&)> set;
        int field;  // SetMapStatus argument: 2 level, 3 rotation, 4 overlook
        double want;
    } cases[] = {
        {"level 25", [](CVNaviMapControl& f) { return f.SetLevel(25); }, 2, 20},
        {"level 1", [](CVNaviMapControl& f) { return f.SetLevel(1); }, 2, 3},
        {"level 12.5", [](CVNaviMapControl& f) { return f.SetLevel(12.5f); }, 2, 12.5},
        {"zoom to 2", [](CVNaviMapControl& f) { return f.ZoomTo(2); }, 2, 3},
        {"overlook 10", [](CVNaviMapControl& f) { return f.SetOverlook(10); }, 4, 0},
        {"overlook -60", [](CVNaviMapControl& f) { return f.SetOverlook(-60); }, 4, -45},
        {"overlook -20", [](CVNaviMapControl& f) { return f.SetOverlook(-20); }, 4, -20},
        {"rotate -30", [](CVNaviMapControl& f) { return f.SetRotate(-30, 0); }, 3, 330},
        {"rotate 720", [](CVNaviMapControl& f) { return f.SetRotate(720, 1); }, 3, 360},
        {"rotate 90", [](CVNaviMapControl& f) { return f.SetRotate(90, 0); }, 3, 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The recording map applies each set, so each case takes its "before" afresh and sees the
        // values the previous case left.
        const CMapStatus before = map_.GetMapStatus();
        map_.ClearCalls();
        EXPECT_EQ(1, c.set(*facade_));
        const auto sets = map_.CallsOf("SetMapStatus");
        ASSERT_EQ(1u, sets.size());
        // In the recorded arguments, index 0 is the animation flag, index 1 the duration, indexes
        // 2 to 4 level, rotation and overlook, and indexes 5 and 6 the centre.
        EXPECT_EQ(0, sets[0].args[0]) << "not animated";
        EXPECT_EQ(300, sets[0].args[1]);
        EXPECT_DOUBLE_EQ(c.want, sets[0].args[c.field]);
        // The array is laid out by argument index, so kept[f] lines up with args[f]; only indexes
        // 2 to 4 are compared.
        const double kept[] = {0, 0, before.level, before.rotation, before.overlooking};
        for (int f = 2; f <= 4; ++f)
            if (f != c.field) EXPECT_FLOAT_EQ(static_cast<float>(kept[f]), static_cast<float>(sets[0].args[f]));
        // No setter moves the centre, so x stays at the seeded 1000.
        EXPECT_EQ(1000, sets[0].args[5]);
    }
    map_.ClearCalls();
    // MoveTo with a point keeps the other fields and sets the centre to (7, -8).
    EXPECT_EQ(1, facade_->MoveTo(_VPoint{7, -8}));
    auto sets = map_.CallsOf("SetMapStatus");
    ASSERT_EQ(1u, sets.size());
    EXPECT_EQ(7, sets[0].args[5]);
    EXPECT_EQ(-8, sets[0].args[6]);
    CMapStatus target = map_.GetMapStatus();
    target.level = 17;
    map_.ClearCalls();
    // MoveTo with a status and a duration is the only call here that animates, and it passes the
    // 450 through.
    EXPECT_EQ(1, facade_->MoveTo(target, 450));
    sets = map_.CallsOf("SetMapStatus");
    ASSERT_EQ(1u, sets.size());
    EXPECT_EQ(1, sets[0].args[0]) << "animated";
    EXPECT_EQ(450, sets[0].args[1]);
    // The last rotation the table set was 90, and GetRotate reads it back from the map.
    EXPECT_FLOAT_EQ(90, facade_->GetRotate());
}

// On a 500-pixel screen, a 1000-unit bound gives 16, a 100-unit bound would give 20 but is held to
// 19, and a 16-pixel screen gives 10.
TEST_F(NaviMapControlTest, ZoomToBoundCountsHalvingsWithinTheLevelLimits) {
    struct Case {
        const char* name;
        int screen;  // square screen side, pixels
        CVRect bound;
        float want;
    } cases[] = {
        {"no width", 500, CVRect(10, 900, 10, 0), 18},
        {"no height", 500, CVRect(0, 5, 900, 5), 18},
        {"100 units: 20, held to 19", 500, CVRect(0, 100, 100, 0), 19},
        {"1000 units", 500, CVRect(0, 1000, 1000, 0), 16},
        {"a screen not sized yet", 16, CVRect(0, 1000, 1000, 0), 10},
    };
    ASSERT_EQ(1, facade_->Init(&map_));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMapStatus s = map_.GetMapStatus();
        s.winRound = CVRect(0, c.screen, c.screen, 0);
        map_.SetStatus(s);
        EXPECT_FLOAT_EQ(c.want, facade_->GetZoomToBound(c.bound));
    }
    facade_->Init(nullptr);
    // Without a map, a bound with no width still gives 18, so this answer does not come from the
    // map's level of 15.
    EXPECT_FLOAT_EQ(18, facade_->GetZoomToBound(CVRect(10, 900, 10, 0)));
}

TEST_F(NaviMapControlTest, ScaleIsTheGroundDistanceOfTenPixels) {
    // The viewport and matrix are set up here so World2Screen can project the world origin to the
    // screen point (sx, sy).
    _tamsu_vi::CVBGL::VBGLResize(kWidth, kHeight, 0, 0, 0);
    CVPoint offset(0, 0);
    _tamsu_vi::CVBGL::SaveMatrix(offset, kWidth, kHeight, 0, 0, 1, 0);
    int sx = 0, sy = 0;
    ASSERT_EQ(1, _tamsu_vi::CVBGL::World2Screen(0, 0, 0, &sx, &sy));
    ASSERT_EQ(1, facade_->Init(&map_));
    // With a screen scale of 2, the expected value is the ground distance between (sx, sy) and (sx
    // + 10, sy), both scaled by 2, divided by 10.
    map_.ScriptScreenScale(2.0);
    double scale = -1;
    int unused = 77;
    ASSERT_EQ(1, facade_->GetScaleData(scale, unused));
    const double want = _tamsu_vi::getDistanceByMC(_tamsu_vi::_VDPoint{sx * 2.0, sy * 2.0},
                                                   _tamsu_vi::_VDPoint{(sx + 10) * 2.0, sy * 2.0}) /
                        10;
    EXPECT_DOUBLE_EQ(want, scale);
    EXPECT_GT(scale, 0);
    // The int argument is neither read nor written, so it keeps its 77.
    EXPECT_EQ(77, unused);
    // A point without a map point: 0, the scale kept.
    map_.ScriptScreenScale(0);
    EXPECT_EQ(0, facade_->GetScaleData(scale, unused));
    EXPECT_DOUBLE_EQ(want, scale);
}

// The status starts with an empty window at (5, 7). A 150 by 90 size then grows it from that
// corner to right 155 and top 97, and the GL viewport becomes 150 by 90 through one SetMapStatus
// call with a duration of 300.
TEST_F(NaviMapControlTest, ScreenSizeSizesTheStatusAndTheViewport) {
    ASSERT_EQ(1, facade_->Init(&map_));
    CMapStatus s = map_.GetMapStatus();
    s.winRound = CVRect(5, 7, 5, 7);
    map_.SetStatus(s);
    map_.ClearCalls();
    CVRect size(0, 90, 150, 0);
    EXPECT_EQ(1, facade_->SetScreenSize(size));
    const CMapStatus after = map_.GetMapStatus();
    EXPECT_EQ(155, after.winRound.right);
    EXPECT_EQ(97, after.winRound.top);
    EXPECT_EQ(150, _tamsu_vi::CVBGL::m_viewport[2]);
    EXPECT_EQ(90, _tamsu_vi::CVBGL::m_viewport[3]);
    const auto sets = map_.CallsOf("SetMapStatus");
    ASSERT_EQ(1u, sets.size());
    EXPECT_EQ(300, sets[0].args[1]);
}

// Without a map, every call answers its withoutMap value (0, -1 or 0xFFFFFFFF) and records
// nothing. With a map, it forwards exactly once and answers withMap. Setters answer 1 even when
// the map answers 0, while handle, position and query answers pass through.
TEST_F(NaviMapControlTest, OperationsForwardWithAMapAndAnswerNothingWithout) {
    struct Case {
        const char* name;
        std::function<long long(CVNaviMapControl&)> call;
        long long withoutMap;
        const char* forwarded;  // the map's operation
        long long scripted;     // its answer
        long long withMap;      // the facade's answer then
        std::string tag;        // the tag the map gets
    } cases[] = {
        {"ShowLayers", [](CVNaviMapControl& f) { return f.ShowLayers(5, 1); }, 0, "ShowLayers", 0, 1, ""},
        {"LayersIsShow", [](CVNaviMapControl& f) { return f.LayersIsShow(5); }, 0, "LayersIsShow", 1, 1, ""},
        {"SetLayersClickable", [](CVNaviMapControl& f) { return f.SetLayersClickable(5, 1); }, 0, "SetLayersClickable",
         0, 1, ""},
        {"UpdataLayers", [](CVNaviMapControl& f) { return f.UpdataLayers(5); }, 0, "UpdataLayers", 0, 1, ""},
        {"UpdataBaseLayers", [](CVNaviMapControl& f) { return f.UpdataBaseLayers(); }, 0, "UpdataBaseLayers", 0, 1, ""},
        {"AddLayer",
         [](CVNaviMapControl& f) { return f.AddLayer(nullptr, EXTENSION_UPDATA_BOUND, 0, CVString("compass")); },
         0xFFFFFFFFll, "AddLayer", 41, 41, "compass"},
        {"AddNavigationLayer",
         [](CVNaviMapControl& f) {
             return f.AddNavigationLayer(nullptr, EXTENSION_UPDATA_BOUND, 0, CVString("naviroute"));
         },
         0xFFFFFFFFll, "AddNavigationLayer", 42, 42, "naviroute"},
        {"RemoveLayer", [](CVNaviMapControl& f) { return f.RemoveLayer(5); }, -1, "RemoveLayer", 3, 3, ""},
        {"ClearLayer",
         [](CVNaviMapControl& f) {
             f.ClearLayer(5);
             return 0ll;
         },
         0, "ClearLayer", 0, 0, ""},
        {"GetLayerPos", [](CVNaviMapControl& f) { return f.GetLayerPos(5); }, -1, "GetLayerPos", 2, 2, ""},
        {"InsertLayerAt",
         [](CVNaviMapControl& f) { return f.InsertLayerAt(1, nullptr, EXTENSION_UPDATA_BOUND, 0, CVString("item")); },
         0xFFFFFFFFll, "InsertLayerAt", 43, 43, "item"},
        {"InsertNavigationLayerAt",
         [](CVNaviMapControl& f) {
             // The map receives an empty tag for this call, unlike AddLayer, AddNavigationLayer
             // and InsertLayerAt, which pass their tag on.
             return f.InsertNavigationLayerAt(1, nullptr, EXTENSION_UPDATA_BOUND, 0, CVString("itsroute"));
         },
         0xFFFFFFFFll, "InsertNavigationLayerAt", 44, 44, ""},
        {"SetFocus",
         [](CVNaviMapControl& f) {
             CVBundle b;
             f.SetFocus(5, 9, 1, b);
             return 0ll;
         },
         0, "SetFocus", 0, 0, ""},
        {"SetDataUpdataType",
         [](CVNaviMapControl& f) {
             f.SetDataUpdataType(5, EXTENSION_UPDATA_TIMER, 1000);
             return 0ll;
         },
         0, "SetDataUpdataType", 0, 0, ""},
        {"SetStyleMode", [](CVNaviMapControl& f) { return f.SetStyleMode(MAPSTYLE_MODE_NAVI_NIGHT); }, 0,
         "SetStyleMode", 1, 1, ""},
        {"GetStyleMode", [](CVNaviMapControl& f) { return static_cast<long long>(f.GetStyleMode()); }, 0,
         "GetStyleMode", 2, 2, ""},
        {"SetMapStatus",
         [](CVNaviMapControl& f) {
             CMapStatus s;
             return static_cast<long long>(f.SetMapStatus(s));
         },
         0, "SetMapStatus", 0, 1, ""},
        {"SetLevel", [](CVNaviMapControl& f) { return f.SetLevel(12); }, 0, "SetMapStatus", 0, 1, ""},
        {"MoveTo",
         [](CVNaviMapControl& f) {
             return f.MoveTo(_VPoint{1, 2});
         },
         0, "SetMapStatus", 0, 1, ""},
        {"SetScreenSize",
         [](CVNaviMapControl& f) {
             CVRect r(0, 10, 10, 0);
             return static_cast<long long>(f.SetScreenSize(r));
         },
         0, "SetMapStatus", 0, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        facade_->Init(nullptr);
        map_.ClearCalls();
        // The answer is scripted before both calls, but only the call made with the map attached
        // may reach it.
        map_.Script(c.forwarded, c.scripted);
        EXPECT_EQ(c.withoutMap, c.call(*facade_));
        EXPECT_TRUE(map_.Calls().empty()) << "nothing touched without a map";
        facade_->Init(&map_);
        EXPECT_EQ(c.withMap, c.call(*facade_));
        const auto calls = map_.CallsOf(c.forwarded);
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ(c.tag, calls[0].text);
    }
    // The getters without a map.
    facade_->Init(nullptr);
    double scale = 3;
    int unused = 0;
    // Without a map, GetScaleData answers 0 and leaves the 3 already in scale. The status, bound
    // and rotation read back as zero.
    EXPECT_EQ(0, facade_->GetScaleData(scale, unused));
    EXPECT_EQ(3, scale);
    EXPECT_EQ(0, facade_->GetMapStatus().level);
    EXPECT_EQ(0, facade_->GetMapBound().rt.x);
    EXPECT_EQ(0, facade_->GetRotate());
}

// Here the facade drives the real shared control, so two sets of limits meet. The facade lets
// level 25 through as 20, and the control's normal mode then holds it to 19. Rotation -30 and
// overlook -60 end up as 330 and -45, and MoveTo moves the centre.
TEST_F(NaviMapControlTest, DrivesTheMapControlWithinItsOwnLimits) {
    CVMapControl* control = CVMapControl::GetInstance();
    ASSERT_NE(nullptr, control);
    // The control reference is taken here and released at the end, after the facade has been
    // detached.
    control->AddRef();
    CMapStatus s;
    s.level = 15;
    s.centerptx = 12958000;
    s.centerpty = 4825000;
    s.winRound = CVRect(0, kHeight, kWidth, 0);
    control->SetMapStatus(s, 0, 0);
    ASSERT_EQ(1, facade_->Init(control));
    EXPECT_EQ(1, facade_->SetLevel(25));
    EXPECT_FLOAT_EQ(19, control->GetMapStatus().level) << "the control's normal mode stops at 19";
    EXPECT_EQ(1, facade_->SetRotate(-30, 0));
    EXPECT_FLOAT_EQ(330, control->GetMapStatus().rotation);
    EXPECT_EQ(1, facade_->SetOverlook(-60));
    EXPECT_FLOAT_EQ(-45, control->GetMapStatus().overlooking);
    EXPECT_EQ(1, facade_->MoveTo(_VPoint{12959000, 4826000}));
    EXPECT_DOUBLE_EQ(12959000, control->GetMapStatus().centerptx);
    facade_->Init(nullptr);
    control->Release();
}

TEST_F(NaviMapControlTest, OnlyItsOwnInterfaceIsAnsweredAndTheLastReleaseForgetsTheMap) {
    void* out = reinterpret_cast<void*>(1);
    // The factory and QueryInterface answer V_E_NOTIMPL for any other interface id and for a null
    // out pointer; GetInstance hands back this same facade.
    EXPECT_EQ(V_E_NOTIMPL, IVNaviMapFactory::CreateInstance(CVString("tamsu_map_vmap_control"), &out));
    EXPECT_EQ(V_E_NOTIMPL, IVNaviMapFactory::CreateInstance(CVString(VI_NAVIMAP_IID), nullptr));
    EXPECT_EQ(V_E_NOTIMPL, facade_->QueryInterface(CVString("tamsu_map_navimap"), &out));
    EXPECT_EQ(V_E_NOTIMPL, facade_->QueryInterface(CVString(VI_NAVIMAP_IID), nullptr));
    EXPECT_EQ(facade_, CVNaviMapControl::GetInstance());
    ASSERT_EQ(1, facade_->Init(&map_));
    // The last reference goes: a new facade has no map.
    EXPECT_EQ(0, facade_->Release());
    void* again = nullptr;
    ASSERT_EQ(V_S_OK, IVNaviMapFactory::CreateInstance(CVString(VI_NAVIMAP_IID), &again));
    // facade_ now points at the new facade, so TearDown releases that one.
    facade_ = static_cast<CVNaviMapControl*>(again);
    map_.ClearCalls();
    EXPECT_EQ(0, facade_->SetLevel(10));
    EXPECT_TRUE(map_.Calls().empty());
    EXPECT_EQ(0, facade_->Init(nullptr));
}

}  // namespace

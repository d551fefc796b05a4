// The label layout of the base POI layer: placement against the byte mask,
// text positions, the tilt band, carry-over between layouts, keys, road
// names along the road and the texture references a layout takes. The
// camera is the real one of a GL ES 1.1 context, 200 x 200 pixels, at level
// 18 where one map unit is one pixel (y up on the map, down on the screen).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Gles1Test.h"
#include "AllocFaultSweep.h"
#include "GridTestSupport.h"
#include "LabelFixtures.h"
#include "com/gdi/bgl/VBGL.h"
#include "data/BVDBGeoBArcLable.h"
#include "data/BVDBGeoObj.h"
#include "view/POIData.h"
#include "vos/VAllocFault.h"
#include "vos/VMem.h"

namespace {

using namespace _tamsu_framework;
using _tamsu_vi::CVRect;

constexpr double kCx = 1000000;  // map centre
constexpr double kCy = 2000000;
constexpr int kPoiStyle = 7;
constexpr int kTextOnlyStyle = 8;
constexpr int kRoadStyle = 9;
constexpr int kShieldStyle = 10;

using vitest::labels::GroupLayer;
using vitest::labels::Poi;
using vitest::labels::Road;

std::unique_ptr<CBVDBEntiySet> Labels(const std::vector<Poi>& pois, const std::vector<Road>& roads) {
    return vitest::labels::Labels(pois, roads, static_cast<int32_t>(kCx), static_cast<int32_t>(kCy));
}

class POILayoutTest : public vitest::Gles1SizedTest<200, 200> {
protected:
    void SetUp() override {
        vitest::Gles1SizedTest<200, 200>::SetUp();
        _tamsu_vi::CVBGL::VBGLInit(nullptr);
        _tamsu_vi::CVBGL::VBGLResize(kWidth, kHeight, 0, 0, 0);
        Camera(0);
        icon_.kind = MAPDISSTYLE_ICON;
        icon_.fileName = CVString("poi");
        font_.kind = MAPDISSTYLE_TEXT;
        font_.fontSize = 10;
        shield_.kind = MAPDISSTYLE_ICON;
        shield_.fileName = CVString("shield");
        style_.Put(kPoiStyle, &icon_);
        style_.Put(kPoiStyle, &font_);
        style_.Put(kTextOnlyStyle, &font_);
        style_.Put(kRoadStyle, &font_);
        style_.Put(kShieldStyle, &font_);
        style_.Put(kShieldStyle, &shield_);
        style_.icons["poi"] = {16, 16, 0xFFFF0000u};
        style_.icons["shield"] = {20, 12, 0xFF00FF00u};
        layer_.m_pStyle = &style_;
        data_ = std::make_unique<CPOIData>(&layer_);
        old_ = std::make_unique<CPOIData>(&layer_);
        status_.level = 18;
        status_.centerptx = kCx;
        status_.centerpty = kCy;
        status_.winRound = CVRect(0, 0, kWidth, kHeight);
    }
    void TearDown() override {
        data_.reset();
        old_.reset();
        vitest::Gles1SizedTest<200, 200>::TearDown();
    }
    void Camera(float overlook) {
        CVPoint offset(0, 0);
        _tamsu_vi::CVBGL::SaveMatrix(offset, kWidth, kHeight, overlook, 0, 1.0f, 0);
    }
    // A fresh mask of the screen: an empty layout.
    void ClearMask() {
        auto none = Labels({}, {});
        data_->SetData(nullptr, none.get(), status_, MAPSTYLE_MAP, 0);
    }
    static tagImageTextrueRes Box(uint32_t w, uint32_t h) {
        tagImageTextrueRes r;
        r.imageWidth = w;
        r.imageHeight = h;
        return r;
    }
    sPOIMark* Mark(CPOIData& d, const std::string& key) {
        void* v = nullptr;
        return d.m_mapPOI.Lookup(CVString(key.c_str()), v) != 0 ? static_cast<sPOIMark*>(v) : nullptr;
    }
    uint8_t MaskAt(int x, int y) { return CPOIData::m_LoaderMask.pBits[y * CPOIData::m_LoaderMask.width + x]; }
    void Lay(CPOIData& d, CPOIData* previous, const std::vector<Poi>& pois, const std::vector<Road>& roads,
             int type = 0) {
        d.Release();
        d.m_nLevel = 18;
        auto set = Labels(pois, roads);
        d.SetData(previous, set.get(), status_, MAPSTYLE_MAP, type);
    }

    GroupLayer layer_;
    vitest::grid::TableStyle style_;
    tagMapDisIconStyle icon_;
    tagMapDisIconStyle shield_;
    tagMapDisTextStyle font_;
    std::unique_ptr<CPOIData> data_;
    std::unique_ptr<CPOIData> old_;
    CMapStatus status_;
};

TEST_F(POILayoutTest, TextBoxesKeepFourFreeColumnsBetweenThem) {
    struct Case {
        int freeColumns;
        int second;
    } cases[] = {{3, 0}, {4, 1}, {10, 1}};
    tagImageTextrueRes text = Box(20, 10);
    for (const Case& c : cases) {
        ClearMask();
        int pos = 255;
        _VPoint a{50, 100};
        ASSERT_EQ(1, data_->POIMask(a, pos, nullptr, &text, status_));  // columns 40 to 59
        _VPoint b{60 + c.freeColumns + 10, 100};
        EXPECT_EQ(c.second, data_->POIMask(b, pos, nullptr, &text, status_)) << c.freeColumns;
    }
}

TEST_F(POILayoutTest, TextPositionIsTriedFirstThenBottomTopRightLeft) {
    tagImageTextrueRes icon = Box(16, 16);
    tagImageTextrueRes text = Box(30, 10);
    struct Case {
        int given;
        std::vector<std::pair<int, int>> blocked;  // boxes marked before (centre points of 6 x 6 text boxes)
        int answer;
        int position;
    } cases[] = {
        {1, {}, 1, 1},            // given position fits: unchanged
        {3, {}, 1, 3},            //
        {5, {}, 1, 0},            // automatic: bottom first
        {1, {{130, 100}}, 1, 0},  // right blocked: bottom
        {5, {{100, 118}}, 1, 2},  // bottom blocked: top
        {5, {{100, 118}, {100, 82}}, 1, 1},
        {5, {{100, 118}, {100, 82}, {130, 100}}, 1, 3},
        {5, {{100, 118}, {100, 82}, {130, 100}, {70, 100}}, 0, 5},
        {255, {}, 0, 255},  // icon and text without a position never fit
        {6, {}, 0, 6},
    };
    tagImageTextrueRes small = Box(6, 6);
    for (const Case& c : cases) {
        ClearMask();
        for (auto& b : c.blocked) {
            int p = 0;
            _VPoint at{b.first, b.second};
            ASSERT_EQ(1, data_->POIMask(at, p, nullptr, &small, status_));
        }
        int pos = c.given;
        _VPoint at{100, 100};
        EXPECT_EQ(c.answer, data_->POIMask(at, pos, &icon, &text, status_)) << c.given;
        EXPECT_EQ(c.position, pos) << c.given;
    }
    // With only an icon or only a text the position is ignored.
    for (int given : {255, 6}) {
        ClearMask();
        int pos = given;
        _VPoint at{100, 100};
        EXPECT_EQ(1, data_->POIMask(at, pos, &icon, nullptr, status_));
        _VPoint at2{30, 30};
        EXPECT_EQ(1, data_->POIMask(at2, pos, nullptr, &text, status_));
    }
}

TEST_F(POILayoutTest, LabelHalfOffTheEdgeMarksItsVisibleHalf) {
    ClearMask();
    tagImageTextrueRes icon = Box(20, 20);
    int pos = 5;
    _VPoint at{0, 100};
    ASSERT_EQ(1, data_->POIMask(at, pos, &icon, nullptr, status_));
    EXPECT_EQ(1, MaskAt(0, 100));
    EXPECT_EQ(1, MaskAt(13, 100));  // visible half 0..9 grown by 4
    EXPECT_EQ(0, MaskAt(14, 100));
    // Entirely off the screen: never fits.
    _VPoint off{-30, 100};
    EXPECT_EQ(0, data_->POIMask(off, pos, &icon, nullptr, status_));
}

TEST_F(POILayoutTest, MaskIsScreenPlusOneAndKeptWhileTheSizeStays) {
    ClearMask();
    EXPECT_EQ(201, CPOIData::m_LoaderMask.width);
    EXPECT_EQ(201, CPOIData::m_LoaderMask.height);
    const uint8_t* bits = CPOIData::m_LoaderMask.pBits;
    ClearMask();
    EXPECT_EQ(bits, CPOIData::m_LoaderMask.pBits);
    // A buffer made afterwards (a layer's next one, the indoor twin) neither
    // drops nor leaks the shared mask.
    auto another = std::make_unique<CPOIData>(&layer_);
    EXPECT_EQ(bits, CPOIData::m_LoaderMask.pBits);
    another.reset();
    ClearMask();
    status_.winRound = CVRect(0, 0, 100, 50);
    ClearMask();
    EXPECT_EQ(101, CPOIData::m_LoaderMask.width);
    EXPECT_EQ(51, CPOIData::m_LoaderMask.height);
}

TEST_F(POILayoutTest, TiltBandStaysFreeAndCallersStatusIsUnchanged) {
    Camera(60);
    status_.overlooking = 60;
    std::vector<Poi> pois;
    for (int y = -95; y <= 95; y += 10) pois.push_back({0, y, "", kPoiStyle, 5});
    Lay(*data_, nullptr, pois, {});
    EXPECT_EQ(0, status_.winRound.top) << "the caller's rectangle is not raised";
    ASSERT_GT(data_->m_mapPOI.GetCount(), 0);
    _tamsu_vi::VPOSITION p = data_->m_mapPOI.GetStartPosition();
    while (p != nullptr) {
        CVString key;
        void* v = nullptr;
        data_->m_mapPOI.GetNextAssoc(p, key, v);
        sPOIMark* m = static_cast<sPOIMark*>(v);
        float sx = 0, sy = 0;
        ASSERT_EQ(1, _tamsu_vi::CVBGL::World2ScreenF(m->x - static_cast<int>(kCx), m->y - static_cast<int>(kCy), 0, &sx,
                                                     &sy));
        EXPECT_GE(sy, 50.0f) << "no label in the top quarter";
    }
    for (int x = 0; x < 200; ++x) EXPECT_EQ(0, MaskAt(x, 49));
}

TEST_F(POILayoutTest, KeysAndTextureReferences) {
    Lay(*data_, nullptr, {{12, 34, "AB", kPoiStyle, 0}, {-40, -40, "AB", kPoiStyle, 0}},
        {{{{-90, -60}, {90, -60}}, "Long", kRoadStyle}, {{{-90, 60}, {90, 60}}, "Long", kRoadStyle}});
    const std::string key =
        std::to_string(static_cast<int>(kCx) + 12) + "_" + std::to_string(static_cast<int>(kCy) + 34) + "_0AB";
    sPOIMark* m = Mark(*data_, key);
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(0, m->textKey.Compare(CVString("7_18_0AB")));
    EXPECT_EQ(0, m->iconKey.Compare(CVString("poi")));
    EXPECT_EQ(0, m->position);
    EXPECT_EQ(2, data_->m_mapPOI.GetCount());
    // Two roads of one name and style: one label.
    EXPECT_EQ(1, data_->m_mapArc.GetCount());
    void* v = nullptr;
    EXPECT_EQ(1, data_->m_mapArc.Lookup(CVString("9_18_0Long"), v));
    EXPECT_EQ(2, layer_.Users("poi"));
    EXPECT_EQ(2, layer_.Users("7_18_0AB"));
    EXPECT_EQ(1, layer_.Users("9_18_0Long"));
    data_->Release();
    EXPECT_EQ(0, data_->m_nLevel);
    EXPECT_EQ(0, layer_.Users("poi"));
    EXPECT_EQ(0, layer_.Users("7_18_0AB"));
    EXPECT_EQ(0, layer_.Users("9_18_0Long"));
}

TEST_F(POILayoutTest, PanningKeepsPlacesAndMovedLabelsFadeAgain) {
    // The second label takes the top when the first label's text takes the bottom.
    Lay(*old_, nullptr, {{0, 0, "AAAA", kPoiStyle, 0}, {0, 40, "BBBB", kPoiStyle, 5}}, {});
    const std::string a =
        std::to_string(static_cast<int>(kCx)) + "_" + std::to_string(static_cast<int>(kCy)) + "_0AAAA";
    const std::string b =
        std::to_string(static_cast<int>(kCx)) + "_" + std::to_string(static_cast<int>(kCy) + 40) + "_0BBBB";
    ASSERT_NE(nullptr, Mark(*old_, a));
    ASSERT_NE(nullptr, Mark(*old_, b));
    EXPECT_EQ(0, Mark(*old_, a)->position);
    const int bPos = Mark(*old_, b)->position;
    Mark(*old_, a)->alpha = 1;
    Mark(*old_, b)->alpha = 1;
    // Pan by 5 units: both keep their places and alpha.
    status_.centerptx = kCx + 5;
    Lay(*data_, old_.get(), {{0, 0, "AAAA", kPoiStyle, 0}, {0, 40, "BBBB", kPoiStyle, 5}}, {});
    ASSERT_NE(nullptr, Mark(*data_, a));
    ASSERT_NE(nullptr, Mark(*data_, b));
    EXPECT_EQ(0, Mark(*data_, a)->position);
    EXPECT_EQ(bPos, Mark(*data_, b)->position);
    EXPECT_EQ(1.0f, Mark(*data_, a)->alpha);
    // A label whose previous position no longer fits: an icon kept above
    // it (laid out first) now covers the room of its text at the top.
    status_.centerptx = kCx;
    const std::vector<Poi> pois = {{0, 25, "", kPoiStyle, 5}, {0, 0, "AAAA", kPoiStyle, 0}};
    Lay(*old_, nullptr, pois, {});
    ASSERT_NE(nullptr, Mark(*old_, a));
    Mark(*old_, a)->position = 2;
    Mark(*old_, a)->alpha = 1;
    Lay(*data_, old_.get(), pois, {});
    ASSERT_NE(nullptr, Mark(*data_, a));
    EXPECT_EQ(0, Mark(*data_, a)->position);
    EXPECT_EQ(0.0f, Mark(*data_, a)->alpha);
    EXPECT_EQ(2, data_->m_mapPOI.GetCount());
}

TEST_F(POILayoutTest, CurvedNameFollowsAStraightRoad) {
    sArcMark mark;
    mark.text = CVString("ABC");
    mark.fontSize = 10;
    struct Case {
        double ux, uy;
        float angle;
    } cases[] = {{1, 0, 0}, {0, 1, 90}, {-1, 0, 180}, {0, -1, 270}};
    for (const Case& c : cases) {
        _VDPoint3 path[2];
        path[0].x = 1000.5;
        path[0].y = 2000;
        path[1].x = 1000.5 + 100 * c.ux;
        path[1].y = 2000 + 100 * c.uy;
        ASSERT_EQ(1, data_->ArcCoorTextrue(&mark, path, 2, 3, 10));
        EXPECT_EQ(1000, mark.x);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(0.5 + (i + 1) * 10 * c.ux, mark.glyphPos[i].x, 1e-4);
            EXPECT_NEAR((i + 1) * 10 * c.uy, mark.glyphPos[i].y, 1e-4);
            EXPECT_NEAR(c.angle, mark.glyphAngle[i], 1e-3);
        }
    }
    // A path shorter than the name: fails.
    _VDPoint3 shortPath[2];
    shortPath[1].x = 20;
    EXPECT_EQ(0, data_->ArcCoorTextrue(&mark, shortPath, 2, 3, 10));
}

TEST_F(POILayoutTest, BendsOfMoreThanFifteenDegreesBreakTheName) {
    sArcMark mark;
    mark.text = CVString("ABCD");
    struct Case {
        double degrees;
        int answer;
    } cases[] = {{0, 1}, {14, 1}, {-14, 1}, {16, 0}, {20, 0}, {-20, 0}};
    for (const Case& c : cases) {
        const double r = c.degrees * 3.14159265358979 / 180;
        _VDPoint3 path[3];
        path[1].x = 20;
        path[2].x = 20 + 30 * std::cos(r);
        path[2].y = 30 * std::sin(r);
        EXPECT_EQ(c.answer, data_->ArcCoorTextrue(&mark, path, 3, 4, 10)) << c.degrees;
    }
}

TEST_F(POILayoutTest, RoadNamesOnTheScreenAndOffIt) {
    // Straight road across the screen: the name is laid out along it, its
    // glyphs 10 units apart, angle 0.
    Lay(*data_, nullptr, {}, {{{{-90, 0}, {90, 0}}, "Main", kRoadStyle}});
    void* v = nullptr;
    ASSERT_EQ(1, data_->m_mapArc.Lookup(CVString("9_18_0Main"), v));
    sArcMark* m = static_cast<sArcMark*>(v);
    ASSERT_EQ(4, m->glyphPos.GetSize());
    EXPECT_NEAR(10, m->glyphPos[1].x - m->glyphPos[0].x, 0.01);
    EXPECT_NEAR(0, m->glyphAngle[0], 0.01);
    EXPECT_TRUE(m->iconKey.IsEmpty());
    // A road whose whole length lies across the screen edge: the name's box
    // would leave the screen, so it never fits.
    Lay(*data_, nullptr, {}, {{{{-140, 0}, {-80, 0}}, "Main", kRoadStyle}});
    EXPECT_EQ(0, data_->m_mapArc.GetCount());
    // A shield sits on the road, its anchor on the road line.
    Lay(*data_, nullptr, {}, {{{{-90, 20}, {90, 20}}, "S1", kShieldStyle}});
    ASSERT_EQ(1, data_->m_mapArc.Lookup(CVString("10_18_0S1"), v));
    m = static_cast<sArcMark*>(v);
    EXPECT_EQ(0, m->iconKey.Compare(CVString("shield")));
    EXPECT_EQ(static_cast<int>(kCy) + 20, m->y);
}

TEST_F(POILayoutTest, StepAdvancesAtLeastOneUnit) {
    CMapStatus s;
    struct Case {
        float level;
        int font;
        double step;
    } cases[] = {{18, 10, 10}, {16, 10, 40}, {21, 1, 1}, {21, 4, 1}, {21, 9, 1}, {20, 0, 1}};
    for (const Case& c : cases) {
        s.level = c.level;
        EXPECT_EQ(c.step, CPOIData::LabelStep(c.font, s)) << c.level << " " << c.font;
    }
}

}  // namespace

namespace {

TEST_F(POILayoutTest, ZoomWithinOneLevelKeepsPointsAndRelaysCurvedNames) {
    const std::vector<Poi> pois = {{0, 30, "AB", kPoiStyle, 0}};
    const std::vector<Road> roads = {{{{-90, -40}, {90, -40}}, "Main", kRoadStyle}};
    Lay(*old_, nullptr, pois, roads);
    void* v = nullptr;
    ASSERT_EQ(1, old_->m_mapArc.Lookup(CVString("9_18_0Main"), v));
    static_cast<sArcMark*>(v)->alpha = 1;
    ASSERT_EQ(1, old_->m_mapPOI.GetCount());
    _tamsu_vi::VPOSITION p = old_->m_mapPOI.GetStartPosition();
    CVString key;
    old_->m_mapPOI.GetNextAssoc(p, key, v);
    static_cast<sPOIMark*>(v)->alpha = 1;

    struct Case {
        float level;
        float arcAlpha;
    } cases[] = {{18.0f, 1.0f}, {18.3f, 0.0f}};
    for (const Case& c : cases) {
        status_.level = c.level;
        CVPoint offset(0, 0);
        _tamsu_vi::CVBGL::SaveMatrix(offset, kWidth, kHeight, 0, 0, std::pow(2.0f, c.level - 18), 0);
        Lay(*data_, old_.get(), pois, roads);
        ASSERT_EQ(1, data_->m_mapArc.Lookup(CVString("9_18_0Main"), v)) << c.level;
        EXPECT_EQ(c.arcAlpha, static_cast<sArcMark*>(v)->alpha) << c.level;
        EXPECT_EQ(c.level, static_cast<sArcMark*>(v)->level);
        ASSERT_EQ(1, data_->m_mapPOI.Lookup(key, v)) << c.level;
        EXPECT_EQ(1.0f, static_cast<sPOIMark*>(v)->alpha) << "point labels stay at the same rounded level";
    }
    data_->Release();
    old_->Release();
    EXPECT_EQ(0, layer_.Users("poi"));
    EXPECT_EQ(0, layer_.Users("9_18_0Main"));
}

TEST_F(POILayoutTest, LabelTypesCopyTheOtherKindFromThePreviousLayout) {
    Lay(*old_, nullptr, {{0, 30, "AB", kPoiStyle, 0}}, {{{{-90, -40}, {90, -40}}, "Main", kRoadStyle}});
    ASSERT_EQ(1, old_->m_mapPOI.GetCount());
    ASSERT_EQ(1, old_->m_mapArc.GetCount());
    // 16: point labels copied as they are, road names laid out; the mask
    // keeps the previous layout's marks.
    const uint8_t before = MaskAt(100, 70);
    ASSERT_EQ(1, before);
    Lay(*data_, old_.get(), {}, {{{{-90, 60}, {90, 60}}, "Side", kRoadStyle}}, 16);
    EXPECT_EQ(1, data_->m_mapPOI.GetCount());
    EXPECT_EQ(1, data_->m_mapArc.GetCount());
    EXPECT_EQ(1, MaskAt(100, 70)) << "not cleared";
    EXPECT_EQ(2, layer_.Users("7_18_0AB"));
    // 1 at the previous layout's level: road names copied, points laid out.
    Lay(*data_, old_.get(), {{-50, 0, "CD", kPoiStyle, 0}}, {}, 1);
    EXPECT_EQ(1, data_->m_mapPOI.GetCount());
    EXPECT_EQ(1, data_->m_mapArc.GetCount());
    EXPECT_EQ(0, MaskAt(100, 70)) << "cleared";
    // 1 at another level: no road names.
    old_->m_nLevel = 17;
    Lay(*data_, old_.get(), {{-50, 0, "CD", kPoiStyle, 0}}, {}, 1);
    EXPECT_EQ(0, data_->m_mapArc.GetCount());
}

TEST_F(POILayoutTest, FailedMaskAllocationLeavesTheBufferEmpty) {
    ClearMask();
    status_.winRound = CVRect(0, 0, 150, 150);
    auto set = Labels({{0, 0, "AB", kPoiStyle, 0}}, {});
    data_->Release();
    _tamsu_vi::VAllocFault::Arm(1);
    data_->SetData(nullptr, set.get(), status_, MAPSTYLE_MAP, 0);
    _tamsu_vi::VAllocFault::Disarm();
    EXPECT_EQ(0, data_->m_mapPOI.GetCount());
    EXPECT_EQ(nullptr, CPOIData::m_LoaderMask.pBits);
    data_->SetData(nullptr, set.get(), status_, MAPSTYLE_MAP, 0);
    EXPECT_EQ(151, CPOIData::m_LoaderMask.width);
    EXPECT_EQ(1, data_->m_mapPOI.GetCount());
}

TEST_F(POILayoutTest, StartThatCrossesABendSlidesOnByStep) {
    ClearMask();
    sArcMark mark;
    mark.text = CVString("AB");
    mark.fontSize = 10;  // length 20, step 10 at level 18
    const double r = 20 * 3.14159265358979 / 180;
    _VPoint road[3] = {
        {10, 100}, {18, 100}, {18 + static_cast<int>(60 * std::cos(r)), 100 - static_cast<int>(60 * std::sin(r))}};
    ASSERT_EQ(1, data_->CalculateMask(&mark, 20, road, 3, status_));
    // The start at 0 puts the second character past the bend at 8 (more
    // than half an advance); the next start, 10, lies beyond the first
    // segment, so the label starts step into the bent one.
    EXPECT_NEAR(kCx - 82 + 10 * std::cos(r), mark.x, 1.5);
    EXPECT_NEAR(kCy + 10 * std::sin(r), mark.y, 1.5);
    EXPECT_NEAR(20, mark.glyphAngle[0], 0.5);
    // A road that ends before the name does: 0.
    _VPoint shortRoad[2] = {{10, 100}, {25, 100}};
    EXPECT_EQ(0, data_->CalculateMask(&mark, 20, shortRoad, 2, status_));
}

}  // namespace

namespace {

// A layout and its carried-over successor with allocations failing one at a
// time: whatever was placed is whole, and releasing both buffers gives every
// texture reference back.
TEST_F(POILayoutTest, AllocationFailuresLeaveWholeLayoutsAndNoReferences) {
    const std::vector<Poi> pois = {{0, 30, "AB", kPoiStyle, 0}, {-50, -20, "", kPoiStyle, 5}};
    const std::vector<Road> roads = {{{{-90, -40}, {90, -40}}, "Main", kRoadStyle},
                                     {{{-90, 60}, {0, 60}, {90, 50}}, "S1", kShieldStyle}};
    std::unique_ptr<CBVDBEntiySet> set;
    vitest::AllocFaultSweep sweep;
    sweep.name = "label layout";
    sweep.setup = [&] {
        set = Labels(pois, roads);
        old_->Release();
        data_->Release();
        old_->m_nLevel = data_->m_nLevel = 18;
    };
    sweep.run = [&] {
        old_->SetData(nullptr, set.get(), status_, MAPSTYLE_MAP, 0);
        data_->SetData(old_.get(), set.get(), status_, MAPSTYLE_MAP, 0);
        return data_->m_mapPOI.GetCount() == 2 && data_->m_mapArc.GetCount() == 2;
    };
    sweep.verify = [&](bool) {
        for (CPOIData* d : {old_.get(), data_.get()}) {
            _tamsu_vi::VPOSITION p = d->m_mapArc.GetStartPosition();
            while (p != nullptr) {
                CVString key;
                void* v = nullptr;
                d->m_mapArc.GetNextAssoc(p, key, v);
                sArcMark* m = static_cast<sArcMark*>(v);
                EXPECT_FALSE(m->textKey.IsEmpty());
                if (m->iconKey.IsEmpty()) {
                    EXPECT_EQ(m->text.GetLength(), m->glyphPos.GetSize());
                }
            }
        }
        old_->Release();
        data_->Release();
        for (const char* name : {"poi", "shield", "7_18_0AB", "9_18_0Main", "10_18_0S1"})
            EXPECT_EQ(0, layer_.Users(name)) << name;
    };
    sweep.teardown = [&] {
        set.reset();
        layer_.ReleaseImageRes();
    };
    sweep.mayRecover = true;
    EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 0u);
}

}  // namespace

// The navigation controller's layer builders over a map copy filled through
// the engine's out-messages: which elements each layer gets, over which
// shape points, with which styles, and when the stored lists are handed.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "NaviControlTestSupport.h"
#include "com/util/spatial/ComplexPt.h"

using _tamsu_vi::CComplexPt;
using _tamsu_vi::CVArray;
using _tamsu_vi::CVBundle;
using _tamsu_vi::CVString;
using navi::_NE_OutMessage_t;
using navi::_NE_Pos_t;
using navi::_NE_RoadCondition_Item_t;
using navitest::NaviControlFixture;
using vitest::FakeNaviEngine;

namespace {

// An element as the layer reads it: its keys (-1 when absent) and the shape
// indexes of its first and last geometry points with their count.
struct Elem {
    int ty, nst, fst, in;
    // first and last stay -1 when the element has no geometry. They become -2 when a point matches
    // no entry in the mode's shape table (see Dataset).
    int first, last, count;

    bool operator==(const Elem& o) const {
        return ty == o.ty && nst == o.nst && fst == o.fst && in == o.in && first == o.first && last == o.last &&
               count == o.count;
    }
};

// Lets gtest print mismatched elements with their keys and point ranges.
std::ostream& operator<<(std::ostream& os, const Elem& e) {
    return os << "{ty " << e.ty << " nst " << e.nst << " fst " << e.fst << " in " << e.in << " pts " << e.first << ".."
              << e.last << " #" << e.count << "}";
}

using Elems = std::vector<Elem>;

CVString K(const char* key) { return CVString(key); }

// Gives -1 for an absent key, so an absent key never compares equal to a stored 0.
int IntOr(const CVBundle& b, const char* key) { return b.ContainsKey(K(key)) ? b.GetInt(K(key)) : -1; }

std::u16string Text(const CVBundle& b, const char* key) {
    CVString* s = b.GetString(K(key));
    if (s == nullptr) return u"<none>";
    const unsigned short* p = *s;
    std::u16string out;
    for (; p != nullptr && *p != 0; ++p) out.push_back(static_cast<char16_t>(*p));
    return out;
}

// A line along a street near the city centre; every point converts.
std::vector<_NE_Pos_t> Street(int count, double lat = 39.90) {
    std::vector<_NE_Pos_t> points;
    for (int i = 0; i < count; ++i) points.push_back(_NE_Pos_t{116.30 + i * 0.0002, lat});
    return points;
}

class NaviLayerDataTest : public NaviControlFixture {
protected:
    void SetUp() override {
        // Each test starts with the controller initialised and Init's engine calls dropped.
        NaviControlFixture::SetUp();
        InitControl();
    }

    // The route of mode over points; its points in map units x 100 join the
    // table that geometry is read back against.
    void Route(int mode, const std::vector<_NE_Pos_t>& points) {
        // The table gains the points truncated to int32, the form in which the builders' geometry
        // is compared. Calls for the same mode append to its table, which is why tests that reuse
        // a mode clear the shapes first.
        Announce(RouteShape(mode, points));
        for (const _NE_Pos_t& p : points) {
            _NE_Pos_t mc = MC100(p);
            shapes[mode].push_back(_tamsu_vi::_VPoint{static_cast<int32_t>(mc.x), static_cast<int32_t>(mc.y)});
        }
    }

    // Sends a road-condition refresh for the given mode. As the tests use them, each item pairs
    // the shape index where it ends with a status. The item array comes from OwnedItems, and its
    // count is set alongside it.
    void RoadConditions(int mode, const std::vector<_NE_RoadCondition_Item_t>& items) {
        _NE_OutMessage_t m = FakeNaviEngine::Message(navi::NE_OutMessage_Type_MapRefresh);
        m.uContent.stMapRefresh.enKind = navi::NE_MapRefresh_RoadCondition;
        m.uContent.stMapRefresh.enPlanMode = mode;
        m.uContent.stMapRefresh.pItems = FakeNaviEngine::OwnedItems(items);
        m.uContent.stMapRefresh.unItemCnt = static_cast<uint32_t>(items.size());
        Announce(m);
    }

    // The total shape index is the position the builders report as the car's index, and the angle
    // is the car's direction.
    void Car(_NE_Pos_t ll, int shapeIndex, float angle = 0) {
        _NE_OutMessage_t m = PointRefresh(navi::NE_MapRefresh_Vehicle, ll);
        m.uContent.stMapRefresh.nTotalShapeIdx = shapeIndex;
        m.uContent.stMapRefresh.fDirection = angle;
        Announce(m);
    }

    static navi::_NE_RouteInfo_Item_t Maneuver(uint32_t shapeIndex, int angle = 0) {
        navi::_NE_RouteInfo_Item_t item{};
        item.unShapePointIdx = shapeIndex;
        item.nKeyOutLinkAngle = angle;
        return item;
    }

    // The dataset of out, its geometry read back as indexes of mode's shape.
    Elems Dataset(const CVBundle& out, int mode) {
        Elems elems;
        CVArray<CVBundle>* list = out.GetBundleArray(K("dataset"));
        if (list == nullptr) return elems;
        const std::vector<_tamsu_vi::_VPoint>& shape = shapes[mode];
        auto indexOf = [&](_tamsu_vi::_VPoint p) {
            for (size_t i = 0; i < shape.size(); ++i) {
                if (shape[i].x == p.x && shape[i].y == p.y) return static_cast<int>(i);
            }
            return -2;
        };
        for (int i = 0; i < list->GetSize(); ++i) {
            const CVBundle& b = (*list)[i];
            CComplexPt geo;
            CVString* text = b.GetString(K("geo"));
            EXPECT_TRUE(text != nullptr && geo.JsonToComplexPt(text) != 0);
            const int n = geo.GetPartSize() > 0 ? geo.GetPartContentSize(0) : 0;
            Elem e{IntOr(b, "ty"), IntOr(b, "nst"), IntOr(b, "fst"), IntOr(b, "in"), -1, -1, n};
            if (n > 0) {
                e.first = indexOf(geo.GetPartPt(0, 0));
                e.last = indexOf(geo.GetPartPt(0, n - 1));
            }
            elems.push_back(e);
        }
        return elems;
    }

    // Calls a controller builder through a member pointer, with item 0 and an output argument the
    // tests ignore.
    template <class Builder>
    int Build(Builder builder, CVBundle& out) {
        unsigned long unused = 0;
        return (control.get()->*builder)(out, 0, unused);
    }

    std::map<int, std::vector<_tamsu_vi::_VPoint>> shapes;
};

// Routes of modes 2, 8 and 32 are stored, but only mode 2's three points reach the dataset.
// Because the current mode's record is visited last, its line is the one handed over. With no car
// announced, the car position is the first shape point plus 1.0.
TEST_F(NaviLayerDataTest, RouteLayerHandsTheCurrentRouteAfterARebuild) {
    Route(2, Street(3));
    Route(8, Street(4, 39.91));
    Route(32, Street(5, 39.92));
    CVBundle out;
    EXPECT_EQ(1, Build(&CNaviControl::GetNaviRouteData, out));
    EXPECT_EQ(Elems({{2, 80, 80, 0, 0, 2, 3}}), Dataset(out, 2)) << "the current route's record is visited last";
    EXPECT_EQ(0, out.GetInt(K("carpos_index")));
    EXPECT_EQ(0, out.GetBool(K("scanview")));
    EXPECT_EQ(1, out.GetBool(K("dataupdate")));
    _NE_Pos_t first = MC100(Street(3)[0]);
    EXPECT_DOUBLE_EQ(first.x + 1.0, out.GetDouble(K("carpos_x"))) << "no car: the first shape point";
    EXPECT_DOUBLE_EQ(first.y + 1.0, out.GetDouble(K("carpos_y")));

    // Unchanged: no dataset, the car where the engine put it.
    Car({116.3004, 39.9001}, 7);
    CVBundle again;
    EXPECT_EQ(1, Build(&CNaviControl::GetNaviRouteData, again));
    EXPECT_FALSE(again.ContainsKey(K("dataset")));
    EXPECT_EQ(0, again.GetBool(K("dataupdate")));
    EXPECT_EQ(7, again.GetInt(K("carindex")));
    _NE_Pos_t car = MC100({116.3004, 39.9001});
    EXPECT_DOUBLE_EQ(car.x + 1.0, again.GetDouble(K("carpos_x")));
    EXPECT_DOUBLE_EQ(car.y + 1.0, again.GetDouble(K("carpos_y")));

    // A style switch hands the stored list again.
    control->SetEnableSwitchRouteStyle(1);
    CVBundle switched;
    Build(&CNaviControl::GetNaviRouteData, switched);
    EXPECT_EQ(Elems({{2, 80, 80, 0, 0, 2, 3}}), Dataset(switched, 2));

    // No record of the current mode: the records in their own order, the
    // last one's line stays; cleared routes set the clear flag once.
    control->MarkCurRouteMode(16);
    Announce(PointRefresh(navi::NE_MapRefresh_RouteErase, {0, 0}));
    CVBundle other;
    Build(&CNaviControl::GetNaviRouteData, other);
    EXPECT_EQ(Elems({{2, 80, 80, 0, 0, 4, 5}}), Dataset(other, 32));
    EXPECT_EQ(1, other.GetBool(K("cleardata")));
    CVBundle after;
    Build(&CNaviControl::GetNaviRouteData, after);
    EXPECT_EQ(0, after.GetBool(K("cleardata")));
}

// 450 points ending in a single status-3 item give styles 120/121. They are cut into chunks of at
// most 201 points: 0-200, 200-400 and 400-449 (50 points). Neighbouring chunks share their end
// points. carpos_index is the chunk that holds the car's shape index, and switching the style each
// round makes the builder hand the list again.
TEST_F(NaviLayerDataTest, RoadConditionRouteIsCutIntoChunksThatShareTheirEnds) {
    Route(2, Street(450));
    RoadConditions(2, {{449, 3}});
    const struct {
        int car;
        int chunk;
    } cases[] = {{100, 0}, {250, 1}, {449, 2}};
    for (const auto& c : cases) {
        Car({116.3004, 39.9001}, c.car);
        control->SetEnableSwitchRouteStyle(1);
        CVBundle out;
        EXPECT_EQ(1, Build(&CNaviControl::GetNaviITSRouteData, out));
        EXPECT_EQ(c.chunk, out.GetInt(K("carpos_index"))) << c.car;
        EXPECT_EQ(1, out.GetBool(K("itsroute")));
        EXPECT_EQ(
            Elems({{2, 120, 121, -1, 0, 200, 201}, {2, 120, 121, -1, 200, 400, 201}, {2, 120, 121, -1, 400, 449, 50}}),
            Dataset(out, 2));
    }
}

// Status 1 gives 116/117 in the ITS lines and 84/88 in the full view. An unknown status, or no
// items at all, gives 114/115 and 83/87 over the whole route. In the "cut back" case, the item
// ending at 5 lies behind 10, and the item at 40 lies past index 29. The route is then closed at
// its end with the 114/115 line. Lists whose first item already lies beyond the route are
// rejected.
TEST_F(NaviLayerDataTest, RoadConditionsAreRepairedStyledOrRejected) {
    const int kNone = -1;
    const struct {
        const char* name;
        std::vector<_NE_RoadCondition_Item_t> items;
        int its;          // ITS route builder's answer
        Elems itsLines;   // its dataset
        Elems fullSpans;  // the full view's dataset
    } cases[] = {
        {"none", {}, 1, {{2, 114, 115, kNone, 0, 29, 30}}, {{2, 83, 87, kNone, 0, 29, 30}}},
        {"cut back and closed",
         {{10, 1}, {5, 2}, {40, 3}},
         1,
         {{2, 116, 117, kNone, 0, 10, 11}, {2, 114, 115, kNone, 10, 29, 20}},
         {{2, 84, 88, kNone, 0, 10, 11}, {2, 83, 87, kNone, 10, 29, 20}}},
        {"unknown status", {{29, 7}}, 1, {{2, 114, 115, kNone, 0, 29, 30}}, {{2, 83, 87, kNone, 0, 29, 30}}},
        {"beyond the route", {{40, 1}}, 0, {}, {}},
        {"beyond yet ending at the last point", {{40, 1}, {29, 2}}, 0, {}, {}},
    };
    for (const auto& c : cases) {
        // Route appends to mode 2's table, so the table is cleared before each case rebuilds it
        // from 30 points.
        shapes.clear();
        Route(2, Street(30));
        RoadConditions(2, c.items);
        CVBundle its;
        EXPECT_EQ(c.its, Build(&CNaviControl::GetNaviITSRouteData, its)) << c.name;
        EXPECT_EQ(c.itsLines, Dataset(its, 2)) << c.name;
        // A rejected list leaves the bundle empty, and the builder keeps answering 0 on the next
        // call.
        if (c.its == 0) {
            CVArray<CVString> keys;
            its.GetKeys(keys);
            EXPECT_EQ(0, keys.GetSize()) << c.name << ": nothing written";
            CVBundle retry;
            EXPECT_EQ(0, Build(&CNaviControl::GetNaviITSRouteData, retry)) << c.name << ": the flag stays set";
        }
        CVBundle full;
        // The full-view builder answers 1 exactly when it has spans to hand over.
        EXPECT_EQ(c.fullSpans.empty() ? 0 : 1, Build(&CNaviControl::GetNaviAllViewRouteData, full)) << c.name;
        EXPECT_EQ(c.fullSpans, Dataset(full, 2)) << c.name;
    }
}

// Route 2 has five points, so the maneuvers at 99 and 0xFFFFFFFF fall beyond its shape. Each
// maneuver that remains becomes a point element (ty 8, style 52), and each stretch between
// maneuvers becomes a segment (styles 101/102) starting at the route's first point.
TEST_F(NaviLayerDataTest, SpecialViewsDrawManeuversAndTheirSegments) {
    engine.SetRouteInfo(2, 1000, 60, {Maneuver(2, 90), Maneuver(4), Maneuver(99), Maneuver(0xFFFFFFFFu)});
    Route(2, Street(5));
    engine.SetRouteInfo(4, 1000, 60, {Maneuver(3)});
    Route(4, Street(4, 39.91));
    CVBundle out;
    EXPECT_EQ(1, Build(&CNaviControl::GetNaviRouteSpecData, out));
    Elems got = Dataset(out, 2);
    ASSERT_EQ(6u, got.size());
    // Maneuvers beyond the shape are skipped.
    EXPECT_EQ(
        (Elems{{8, 52, 52, 0, 2, 2, 1}, {8, 52, 52, 1, 4, 4, 1}, {2, 101, 102, 2, 0, 2, 3}, {2, 101, 102, 3, 2, 4, 3}}),
        Elems(got.begin(), got.begin() + 4));
    CVArray<CVBundle>* list = out.GetBundleArray(K("dataset"));
    EXPECT_EQ(90, (*list)[0].GetInt(K("dir")));
    EXPECT_EQ(u"", Text((*list)[0], "tx"));
    // The first four elements belong to route 2 and would read as -2 against mode 4's table, so
    // only the rest are compared.
    Elems second = Dataset(out, 4);
    EXPECT_EQ((Elems{{8, 52, 52, 2, 3, 3, 1}, {2, 101, 102, 3, 0, 3, 4}}), Elems(second.begin() + 4, second.end()))
        << "the second route's segment starts at its own first point";
    // The stored list is handed on every call.
    CVBundle again;
    EXPECT_EQ(1, Build(&CNaviControl::GetNaviRouteSpecData, again));
    EXPECT_EQ(got, Dataset(again, 2));
}

// The maneuver at 30 lies beyond the 30 points (indexes 0 to 29). Segments are cut at maneuvers
// and also where road-condition items end: 0-10 and 10-15 take status 1's 84/88, and 15-29 takes
// status 2's 85/89. The last two share the same in value.
TEST_F(NaviLayerDataTest, RoadConditionSpecialViewCutsSegmentsWhereItemsEnd) {
    engine.SetRouteInfo(2, 1000, 60, {Maneuver(10), Maneuver(29), Maneuver(30)});
    Route(2, Street(30));
    RoadConditions(2, {{15, 1}, {29, 2}});
    CVBundle out;
    EXPECT_EQ(1, Build(&CNaviControl::GetNaviITSRouteSpecData, out));
    EXPECT_EQ((Elems{{8, 52, 52, 0, 10, 10, 1},
                     {8, 52, 52, 1, 29, 29, 1},
                     {2, 84, 88, 2, 0, 10, 11},
                     {2, 84, 88, 3, 10, 15, 6},
                     {2, 85, 89, 3, 15, 29, 15}}),
              Dataset(out, 2));

    // Irreparable road conditions: the plain special view.
    RoadConditions(2, {{40, 1}});
    CVBundle plain;
    EXPECT_EQ(1, Build(&CNaviControl::GetNaviITSRouteSpecData, plain));
    EXPECT_EQ((Elems{{8, 52, 52, 0, 10, 10, 1},
                     {8, 52, 52, 1, 29, 29, 1},
                     {2, 101, 102, 2, 0, 10, 11},
                     {2, 101, 102, 3, 10, 29, 20}}),
              Dataset(plain, 2));
}

// The table indexes the start, the two via points, the destination and the car as 0 to 4. While
// guiding, the car appears twice, as style 61 and as style 48, at index 4. The guide line (style
// 110) runs from the car to the destination. The car's direction of 45.7 is truncated to 45, and
// the start element carries no direction at all.
TEST_F(NaviLayerDataTest, NodeLayerNumbersPointsAndShowsTheCarOnlyWhileGuiding) {
    const _NE_Pos_t start{116.30, 39.90}, via0{116.31, 39.90}, via1{116.32, 39.90}, dest{116.33, 39.90},
        car{116.305, 39.90};
    Announce(PointRefresh(navi::NE_MapRefresh_Start, start));
    Announce(PointRefresh(3, via0));
    Announce(PointRefresh(4, via1));
    Announce(PointRefresh(navi::NE_MapRefresh_Dest, dest));
    Car(car, 3, 45.7f);
    control->SetGuideLineShow(1);
    for (const _NE_Pos_t& p : {start, via0, via1, dest, car}) {
        _NE_Pos_t mc = MC100(p);
        shapes[0].push_back(_tamsu_vi::_VPoint{static_cast<int32_t>(mc.x), static_cast<int32_t>(mc.y)});
    }
    unsigned long unused = 0;

    engine.SetGuideStatus(0, 0, 2, 1);
    CVBundle guiding;
    EXPECT_EQ(1, control->GetNaviNodeData(guiding, 0, unused, 0));
    EXPECT_EQ((Elems{{1, 46, 46, 0, 0, 0, 1},
                     {2, 53, 53, 1, 1, 1, 1},
                     {2, 53, 53, 2, 2, 2, 1},
                     {2, 47, 47, 3, 3, 3, 1},
                     {8, 61, 61, 4, 4, 4, 1},
                     {8, 48, 48, 5, 4, 4, 1},
                     {2, 110, 110, 6, 4, 3, 2}}),
              Dataset(guiding, 0));
    CVArray<CVBundle>* list = guiding.GetBundleArray(K("dataset"));
    const std::u16string labels[] = {u"起点", u"途经点0", u"途经点1", u"终点", u"我的车点", u"我的车点"};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(labels[i], Text((*list)[i], "tx")) << i;
    EXPECT_EQ(45, (*list)[4].GetInt(K("dir")));
    EXPECT_FALSE((*list)[0].ContainsKey(K("dir")));

    // Outside guiding, the list drops the car elements and the guide line, leaving start, via
    // points and destination.
    engine.SetGuideStatus(0, 0, 1, 0);
    CVBundle idle;
    EXPECT_EQ(1, control->GetNaviNodeData(idle, 0, unused, 0));
    EXPECT_EQ(4u, Dataset(idle, 0).size()) << "no car and no guide line when not guiding";
}

// The exit direction of 270.9 is truncated to 270. With the detail flag set, the junction line
// (style 122) over all three points leads the list, followed by the arrow at the last point.
TEST_F(NaviLayerDataTest, JunctionArrowLeadsTheNodeListWithShowDetail) {
    _NE_OutMessage_t m = FakeNaviEngine::Message(navi::NE_OutMessage_Type_SimpleMap);
    m.uContent.stSimpleMap.stShape.nPointCnt = 3;
    m.uContent.stSimpleMap.stShape.astPoints[0] = {116.30, 39.90};
    m.uContent.stSimpleMap.stShape.astPoints[1] = {116.301, 39.90};
    m.uContent.stSimpleMap.stShape.astPoints[2] = {116.301, 39.901};
    m.uContent.stSimpleMap.stShape.dExitDirection = 270.9;
    Announce(m);
    for (const _NE_Pos_t& p : {m.uContent.stSimpleMap.stShape.astPoints[0], m.uContent.stSimpleMap.stShape.astPoints[1],
                               m.uContent.stSimpleMap.stShape.astPoints[2]}) {
        _NE_Pos_t mc = MC100(p);
        shapes[0].push_back(_tamsu_vi::_VPoint{static_cast<int32_t>(mc.x), static_cast<int32_t>(mc.y)});
    }
    control->SetGuideLineShow(1);
    engine.SetGuideStatus(0, 0, 2, 1);
    unsigned long unused = 0;
    CVBundle out;
    EXPECT_EQ(1, control->GetNaviNodeData(out, 0, unused, 1));
    EXPECT_EQ((Elems{{2, 122, 122, -1, 0, 2, 3}, {8, 50, 50, -1, 2, 2, 1}}), Dataset(out, 0));
    CVArray<CVBundle>* list = out.GetBundleArray(K("dataset"));
    EXPECT_EQ(u"机动点箭头", Text((*list)[1], "tx"));
    EXPECT_EQ(270, (*list)[1].GetInt(K("dir")));

    // Without the detail flag, the junction alone produces no dataset and the builder answers 0,
    // even while guiding.
    CVBundle plain;
    EXPECT_EQ(0, control->GetNaviNodeData(plain, 0, unused, 0)) << "nothing to show without the detail";
    EXPECT_FALSE(plain.ContainsKey(K("dataset")));
}

}  // namespace

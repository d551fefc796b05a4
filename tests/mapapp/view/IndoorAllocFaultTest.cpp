// The indoor layers' loads when memory runs out: a floor plan is built whole
// (every object's arrays in step, or empty) and the pool keeps only what it
// counted; building labels, their name textures and their building list
// stay in step; a floor's label layout leaks nothing.
#include <gtest/gtest.h>

#include <memory>

#include "AllocFaultSweep.h"
#include "GridTestSupport.h"
#include "IndoorFixtures.h"
#include "com/gdi/bgl/VBGL.h"
#include "view/IndoorMapLayer.h"
#include "view/IndoorMapPOILayer.h"
#include "view/IndoorMapPoiMarkLayer.h"

namespace {

using namespace _tamsu_framework;
using vitest::grid::TableStyle;
namespace in = vitest::indoor;

// Every unit id, building and label position below is placed relative to this map centre, so the
// view built by Status() has them all in sight.
constexpr int32_t kCx = 1200000;
constexpr int32_t kCy = 3400000;

// Style 5 styles the rooms of the floor unit, and style 6 carries both an icon and a text style,
// which the building and floor labels use.
struct Styles {
    Styles() {
        room.kind = MAPDISSTYLE_SURFACE;
        room.colour = 0xFF808080u;
        room.borderWidth = 20;
        room.borderColour = 0xFF000000u;
        icon.kind = MAPDISSTYLE_ICON;
        icon.fileName = CVString("icon");
        font.kind = MAPDISSTYLE_TEXT;
        font.fontSize = 10;
        table.Put(5, &room);
        table.Put(6, &icon);
        table.Put(6, &font);
        // The "icon" image is entered at 8 x 8, so the icon style's file name finds a size in the
        // table.
        table.icons["icon"] = {8, 8, 0xFFFFFFFFu};
    }
    TableStyle table;
    tagMapDisSurfaceStyle room;
    tagMapDisIconStyle icon;
    tagMapDisTextStyle font;
};

// A fresh layer of kind T over the styles and the scripted engine.
template <class T>
std::unique_ptr<T> FreshLayer(Styles& styles, in::IndoorEngine& engine) {
    // Each sweep attempt gets its own layer from setup, so a failed attempt's partial state cannot
    // carry into the next one; style and engine are set before any Req.
    auto layer = std::make_unique<T>();
    layer->m_pStyle = &styles.table;
    layer->m_pDataEngine = &engine;
    return layer;
}

// The view is level 18, 200 x 200 pixels, centred on the centre the units are built around.
CMapStatus Status() {
    CMapStatus s;
    s.level = 18;
    s.centerptx = kCx;
    s.centerpty = kCy;
    s.winRound = _tamsu_vi::CVRect(0, 0, 200, 200);
    return s;
}

TEST(IndoorAllocFault, AFloorPlanIsBuiltWholeOrEmpty) {
    Styles styles;
    in::IndoorEngine engine;
    // The two rooms share one unit of style 5; a whole load shows them as one group holding one
    // entry with one object and one surface key, as run checks.
    engine.backs = in::UnitSet(in::UnitId(kCx, kCy), in::FloorUnit(5, {{0, 0, 400, 400}, {500, 0, 900, 300}}));
    ASSERT_NE(nullptr, engine.backs);
    // Without an answered focus UpdataFloor changes nothing and Req would not be due.
    engine.has604 = true;
    engine.index604.m_x = kCx;
    engine.index604.m_y = kCy;
    std::unique_ptr<CIndoorMapLayer> layer;
    vitest::AllocFaultSweep sweep;
    sweep.name = "indoor floor plan";
    sweep.setup = [&] {
        layer = FreshLayer<CIndoorMapLayer>(styles, engine);
        // UpdataFloor reads the focus and marks the layer due, so run's Req answers 1 when no
        // allocation fails.
        layer->UpdataFloor();
    };
    sweep.run = [&] {
        CMapStatus s = Status();
        // An answer other than 1 counts as a failed attempt; verify still runs on whatever buffer
        // is shown.
        if (layer->Req(s) != 1) return false;
        // SwitchData makes the freshly built buffer the shown one; without it m_pShowData would
        // still be the previous buffer.
        layer->m_dataControl.SwitchData(s, 1);
        CIndoorMapData* shown = static_cast<CIndoorMapData*>(layer->m_dataControl.m_pShowData);
        return shown->m_arrGroups.GetSize() == 1 && shown->m_arrGroups[0]->GetSize() == 1 &&
               (*shown->m_arrGroups[0])[0]->GetSize() == 1 &&
               (*(*shown->m_arrGroups[0])[0])[0]->m_arrSurfaceKey.GetSize() == 1;
    };
    // The outcome flag is ignored: after success or failure every shown entry and object must hold
    // the rules below.
    sweep.verify = [&](bool) {
        CIndoorMapData* shown = static_cast<CIndoorMapData*>(layer->m_dataControl.m_pShowData);
        for (int g = 0; g < shown->m_arrGroups.GetSize(); ++g) {
            for (int e = 0; e < shown->m_arrGroups[g]->GetSize(); ++e) {
                IndoorDrawLayerMan* entry = (*shown->m_arrGroups[g])[e];
                // Each entry is counted once, by the shown buffer alone; a failed build must not
                // leave an extra count behind.
                EXPECT_EQ(1, entry->m_iRef) << "counted once, for the shown buffer";
                for (int o = 0; o < entry->GetSize(); ++o) {
                    GridDrawObj* obj = (*entry)[o];
                    EXPECT_TRUE(obj->IsConsistent());
                    // The short and float vertex arrays must have the same length, including both
                    // empty after a failed build.
                    EXPECT_EQ(obj->m_arrShortVertex.GetSize(), obj->m_arrFloatPoint.GetSize());
                }
            }
        }
        // At most the single unit this test builds may sit in the pool.
        EXPECT_LE(layer->m_arrPool.GetSize(), 1);
    };
    // Dropping the layer here releases everything each attempt built.
    sweep.teardown = [&] { layer.reset(); };
    sweep.mayRecover = true;
    // Requiring at least one injected failure shows the load allocates, so the sweep really
    // reached failure points.
    EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 0u);
}

TEST(IndoorAllocFault, BuildingLabelsStayInStepWithTheirBuildings) {
    Styles styles;
    in::IndoorEngine engine;
    // Buildings A and B lie 40 units apart, both with style 6, in one unit whose id is 512 below
    // the centre on both axes.
    engine.labels[EBVDE_LABLE_IDMPOINT] =
        in::UnitSet(in::UnitId(kCx - 512, kCy - 512),
                    in::BuildingUnit({{u"A", kCx, kCy, kCx - 9, kCy - 9, kCx + 9, kCy + 9, 1, 2, 6},
                                      {u"B", kCx + 40, kCy, kCx + 31, kCy - 9, kCx + 49, kCy + 9, 0, 1, 6}}));
    ASSERT_NE(nullptr, engine.labels[EBVDE_LABLE_IDMPOINT]);
    std::unique_ptr<CIndoorMapPOILayer> layer;
    vitest::AllocFaultSweep sweep;
    sweep.name = "indoor building labels";
    sweep.setup = [&] {
        layer = FreshLayer<CIndoorMapPOILayer>(styles, engine);
        // Marking the layer dirty makes Req due without a focus.
        layer->m_iReloadReason.store(EXTENSION_UPDATA_DIRTY);
    };
    sweep.run = [&] {
        CMapStatus s = Status();
        if (layer->Req(s) != 1) return false;
        layer->m_dataControl.SwitchData(s, 1);
        // Success needs both buildings in the shown buffer.
        return static_cast<CIndoorMapPOIData*>(layer->m_dataControl.m_pShowData)->m_arrBuilding.GetSize() == 2;
    };
    sweep.verify = [&](bool) {
        CIndoorMapPOIData* shown = static_cast<CIndoorMapPOIData*>(layer->m_dataControl.m_pShowData);
        // Even after a failure, the shown buffer has exactly one label per building.
        EXPECT_EQ(shown->m_arrBuilding.GetSize(), shown->m_labels.m_elements.GetSize());
        // A label names only a name texture it holds.
        for (int i = 0; i < shown->m_labels.m_elements.GetSize(); ++i) {
            // An empty name means the label names no texture, so there is nothing to look up.
            CVString& name = shown->m_labels.m_elements[i].m_str2;
            if (!name.IsEmpty()) {
                EXPECT_NE(nullptr, layer->GetImageFromGroup(name));
            }
        }
    };
    sweep.teardown = [&] { layer.reset(); };
    sweep.mayRecover = true;
    EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 0u);
}

TEST(IndoorAllocFault, AFloorLabelLayoutLeaksNothing) {
    Styles styles;
    in::IndoorEngine engine;
    // Two labels of style 6 with empty text, 40 units apart on both axes.
    engine.labels[EBVDE_LABLE_IDM] = in::UnitSet(in::UnitId(kCx - 512, kCy - 512),
                                                 in::LabelUnit({{kCx, kCy, 6, u""}, {kCx + 40, kCy + 40, 6, u""}}));
    ASSERT_NE(nullptr, engine.labels[EBVDE_LABLE_IDM]);
    // The screen the layout projects to: 200 x 200 pixels, one map unit each.
    _tamsu_vi::CVBGL::VBGLResize(200, 200, 0, 0, 0);
    CVPoint offset(0, 0);
    _tamsu_vi::CVBGL::SaveMatrix(offset, 200, 200, 0, 0, 1.0f, 0);
    std::unique_ptr<CIndoorMapPoiMarkLayer> layer;
    vitest::AllocFaultSweep sweep;
    sweep.name = "indoor floor labels";
    sweep.setup = [&] {
        layer = FreshLayer<CIndoorMapPoiMarkLayer>(styles, engine);
        layer->m_iReloadReason.store(EXTENSION_UPDATA_DIRTY);
    };
    sweep.run = [&] {
        CMapStatus s = Status();
        if (layer->Req(s) != 1) return false;
        layer->m_dataControl.SwitchData(s, 1);
        // Success needs both labels in the shown POI map.
        return static_cast<CPOIData*>(layer->m_dataControl.m_pShowData)->m_mapPOI.GetCount() == 2;
    };
    // Nothing is checked on the shown data; the result rests on setup, run and teardown for each
    // attempt and on at least one failure being injected.
    sweep.verify = [&](bool) {};
    sweep.teardown = [&] { layer.reset(); };
    sweep.mayRecover = true;
    EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 0u);
}

}  // namespace

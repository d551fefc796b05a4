// The grid layer's loading when memory runs out at any allocation: a tile
// is built whole or left out, every built object's arrays pair up so that
// drawing never reads past them, the pool and the buffers agree on every
// reference, and nothing leaks.
#include <gtest/gtest.h>

#include <memory>

#include "AllocFaultSweep.h"
#include "GridTestSupport.h"
#include "view/GridLayer.h"

namespace {

using namespace _tamsu_framework;
using vitest::grid::TableStyle;
using vitest::grid::TileEngine;
using vitest::grid::TileId;
using vitest::grid::TileSet;
namespace md = vitest::mapdata;

// How many buffers list man.
int Holders(CGridLayer& layer, GridDrawLayerMan* man) {
    int n = 0;
    // Counts every slot, main and fallback, in every buffer of the layer that lists man, so a tile
    // listed twice in one buffer counts twice; verify compares this with the tile's reference
    // count.
    for (CGridData& d : layer.m_data) {
        for (int i = 0; i < d.m_arrMan.GetSize(); ++i) n += d.m_arrMan[i] == man ? 1 : 0;
        for (int i = 0; i < d.m_arrFallbackMan.GetSize(); ++i) n += d.m_arrFallbackMan[i] == man ? 1 : 0;
    }
    return n;
}

TEST(GridAllocFault, LoadingBuildsWholeTilesAndKeepsReferencesTrue) {
    TableStyle style;
    tagMapDisLineStyle road;
    road.kind = MAPDISSTYLE_LINE;
    road.flags = 0x11;
    road.width = 6;
    road.borderWidth = 10;
    style.Put(2, &road);
    tagMapDisLineStyle thin;
    thin.kind = MAPDISSTYLE_LINE;
    thin.width = 1;
    style.Put(3, &thin);
    tagMapDisSurfaceStyle surface;
    surface.kind = MAPDISSTYLE_SURFACE;
    style.Put(1, &surface);
    tagMapDisBuildingStyle house;
    house.kind = MAPDISSTYLE_BUILDING;
    house.heightScale = 1.0f;
    style.Put(8, &house);

    // The pooled tile is loaded and shown during setup, so each run must find it again in the
    // pool; the fresh tile is built inside the run, where the injected allocation failures land.
    const CBVDBID pooled = TileId(18, 0, 0);
    const CBVDBID fresh = TileId(18, 1, 0);
    TileEngine engine;
    engine.wanted = {pooled, fresh};
    // Both tiles carry the same content: a surface, a bordered road of four points, a thin line
    // and a building.
    for (const CBVDBID& id : {pooled, fresh}) {
        md::TileWriter w;
        int area = w.AddLayer(md::kArea);
        w.AddObject(area, w.AddSet(area, 1), md::Area(0xFF, {{0, 0}, {0, 100}, {100, 100}, {100, 0}}));
        int roads = w.AddLayer(md::kLine);
        w.AddObject(roads, w.AddSet(roads, 2), md::Line(0xFF, {{0, 0}, {100, 0}, {100, 100}, {300, 120}}));
        w.AddObject(roads, w.AddSet(roads, 3), md::Line(0xFF, {{0, 500}, {100, 600}}));
        int houses = w.AddLayer(md::kArea3D);
        w.AddObject(houses, w.AddSet(houses, 8), md::Area3D(30, 0xFF, {{200, 200}, {200, 260}, {260, 260}}));
        engine.Put(id, TileSet(id, w.Build()));
    }
    CMapStatus status;
    status.level = 18;

    std::unique_ptr<CGridLayer> layer;
    vitest::AllocFaultSweep sweep;
    sweep.name = "grid tile loading";
    // Loads and shows only the pooled tile, then widens the wanted ids, so the run asks for one
    // pooled and one new tile.
    sweep.setup = [&] {
        layer = std::make_unique<CGridLayer>();
        layer->m_pStyle = &style;
        layer->m_pDataEngine = &engine;
        layer->m_uiMovePauseMs = 0;
        // The first tile is built and pooled before the sweep's run.
        engine.wanted = {pooled};
        // The reload reason is stored again before each Req, here and in the run.
        layer->m_iReloadReason.store(EXTENSION_UPDATA_STILL);
        layer->Req(status);
        int pending = 0;
        layer->m_dataControl.GetShowData(status, pending);
        engine.wanted = {pooled, fresh};
    };
    sweep.run = [&] {
        layer->m_iReloadReason.store(EXTENSION_UPDATA_STILL);
        // The run counts as a success only when Req returns 1.
        return layer->Req(status) == 1;
    };
    // The result is ignored: the checks below must hold whether loading finished or an allocation
    // failed part way.
    sweep.verify = [&](bool) {
        ASSERT_GE(layer->m_arrPool.GetSize(), 1);
        for (int p = 0; p < layer->m_arrPool.GetSize(); ++p) {
            GridDrawLayerMan* man = layer->m_arrPool[p];
            ASSERT_NE(man, nullptr);
            // A failed build must leave no reference that no buffer holds, and no buffer listing a
            // tile that was not counted.
            EXPECT_EQ(man->m_iRef, Holders(*layer, man)) << "pool entry " << p;
            // Each object's arrays must pair up, so that drawing never reads past them.
            for (int o = 0; o < man->GetSize(); ++o) EXPECT_TRUE((*man)[o]->IsConsistent()) << o;
        }
        // The pooled tile is found again whatever failed.
        bool found = false;
        for (int p = 0; p < layer->m_arrPool.GetSize(); ++p) found = found || layer->m_arrPool[p]->m_id == pooled;
        EXPECT_TRUE(found);
    };
    sweep.teardown = [&] { layer.reset(); };
    sweep.mayRecover = true;
    // At least one allocation failure must have been injected.
    EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 0u);
}

}  // namespace

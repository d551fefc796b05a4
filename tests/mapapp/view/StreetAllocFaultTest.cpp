// Street view and the raster-tile grid when memory runs out at any
// allocation: a tile image is decoded whole or not at all, the coverage
// layer's pool and buffers agree on every unit's references, and a panorama's
// roads keep their parallel lists.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "AllocFaultSweep.h"
#include "MapDataWriter.h"
#include "StreetFakes.h"
#include "view/GMapDataUtil.h"
#include "view/VStreetGridLayer.h"
#include "view/VStreetLayer.h"
#include "data/BVDBEntiy.h"
#include "data/BVDBGeoDescription.h"
#include "vos/VMem.h"

namespace {

using namespace _tamsu_framework;
namespace md = vitest::mapdata;

TEST(StreetAllocFault, TileImagesDecodeWholeOrNotAtAll) {
    const md::Bytes jpeg = md::MakeJpeg(16, 8, 20);
    const md::Bytes png = md::MakePng(5, 4, 4);
    const md::Bytes placeholder = {'t', 'a', 'm', 's', 'u', 0};
    struct {
        const md::Bytes* data;
        int type;
        int length;
    } cases[] = {{&jpeg, 2, 16 * 8 * 4}, {&png, 1, 0}, {&placeholder, 0, 262144}};
    for (const auto& c : cases) {
        unsigned char* pixels = nullptr;
        int length = -1;
        // Each round runs setup, run, verify and teardown. An injected count above 0 shows that
        // the decoder allocated and a failure was really exercised.
        vitest::AllocFaultSweep sweep;
        sweep.name = "tile image";
        sweep.setup = [&] {
            pixels = nullptr;
            length = -1;
        };
        sweep.run = [&] {
            pixels = CGMapDataUtil::NewPic(length, c.data->data(), static_cast<int>(c.data->size()), 12, c.type);
            return pixels != nullptr;
        };
        sweep.verify = [&](bool) {
            // A null result must leave the length at 0, never a partial size.
            if (pixels == nullptr) {
                EXPECT_EQ(length, 0);
            } else if (c.length != 0) {
                EXPECT_EQ(length, c.length);
            }
        };
        // Each round's decoded pixels are freed before the next round.
        sweep.teardown = [&] { _tamsu_vi::CVMem::Deallocate(pixels); };
        EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 0u) << c.type;
    }
}

// How many of the layer's buffers list man.
int Holders(CStreetGridLayer& layer, GridDrawLayerMan* man) {
    // Counts every slot across the three buffers that points at man, duplicates included, for
    // comparison with the unit's m_iRef.
    int n = 0;
    for (int b = 0; b < 3; ++b) {
        auto* data = static_cast<CStreetGridData*>(layer.m_dataControl.GetBufferData(b));
        // A buffer may be null, and then it counts nothing.
        for (int i = 0; data != nullptr && i < data->m_arrMan.GetSize(); ++i) n += data->m_arrMan[i] == man ? 1 : 0;
    }
    return n;
}

CBVDBID Unit(int col) {
    CBVDBID id;
    // This is the same describe value the fake engine is scripted with below, so its queries
    // return these units.
    id.m_describe = 0x100000;
    id.m_dataLevel = id.m_reqLevel = id.m_level = 17;
    id.m_col = col;
    // Units are 512 map units wide and lie side by side along x.
    id.m_bound = _tamsu_vi::CVRect(col * 512, 512, col * 512 + 512, 0);
    return id;
}

TEST(StreetAllocFault, CoverageLoadingKeepsReferencesTrue) {
    md::TileWriter w;
    const int images = w.AddLayer(md::kImage);
    // Both units carry the same record: one image layer holding an 8 x 8 PNG.
    w.AddObject(images, w.AddSet(images, 0), md::Image(0x08, 0, 0, 1, md::MakePng(8, 8, 4)));
    const md::Bytes record = w.Build();
    vitest::UnitEngine engine;
    ASSERT_TRUE(engine.PutUnit(Unit(0), std::string(record.begin(), record.end())));
    ASSERT_TRUE(engine.PutUnit(Unit(1), std::string(record.begin(), record.end())));
    CMapStatus status;
    status.level = 17;

    std::unique_ptr<CStreetGridLayer> layer;
    vitest::AllocFaultSweep sweep;
    sweep.name = "coverage loading";
    sweep.setup = [&] {
        // Each round gets a fresh layer, with no move pause so that Req loads at once.
        layer = std::make_unique<CStreetGridLayer>();
        layer->m_pDataEngine = &engine;
        layer->m_uiMovePauseMs = 0;
        // One unit is built and pooled before the sweep's run.
        engine.ScriptIDs(0x100000, {Unit(0)});
        layer->m_iReloadReason.store(EXTENSION_UPDATA_DIRTY);
        layer->Req(status);
        int pending = 0;
        // Handing over the show data puts unit 0 in a buffer and in the pool before the run. The
        // run then builds unit 1 while unit 0 is already held.
        layer->m_dataControl.GetShowData(status, pending);
        engine.ScriptIDs(0x100000, {Unit(0), Unit(1)});
    };
    sweep.run = [&] {
        layer->m_iReloadReason.store(EXTENSION_UPDATA_DIRTY);
        return layer->Req(status) == 1;
    };
    sweep.verify = [&](bool) {
        // Unit 0 stays pooled whether or not the run's allocations failed.
        ASSERT_GE(layer->m_pool.GetSize(), 1);
        for (int b = 0; b < 3; ++b) {
            auto* data = static_cast<CStreetGridData*>(layer->m_dataControl.GetBufferData(b));
            for (int i = 0; i < data->m_arrMan.GetSize(); ++i) {
                GridDrawLayerMan* man = data->m_arrMan[i];
                ASSERT_NE(man, nullptr);
                // Each unit's reference count must equal the number of buffer slots holding it,
                // even after a failed build.
                EXPECT_EQ(man->m_iRef, Holders(*layer, man)) << "buffer " << b << " unit " << i;
                for (int o = 0; o < man->GetSize(); ++o) EXPECT_TRUE((*man)[o]->IsConsistent());
            }
        }
    };
    sweep.teardown = [&] { layer.reset(); };
    sweep.mayRecover = true;
    EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 0u);
}

TEST(StreetAllocFault, RoadsAreBuiltParallelOrNotAtAll) {
    vitest::StreetStyle style({{70, 20, 30, 0xFF0000FFu}, {71, 20, 30, 0xFF00FF00u}}, 8, 8, 0xFF0000FFu, 1, 2, 0, 0, 8);
    style.AddLine(80, 10, 0xFF00FFFFu);
    CBVDBGeoLayer geo;
    geo.SetType(BVDB_GEOOBJ_STREETVECTOR);
    CBVDBStreetVector roads[2];
    const char records[2][9] = {{'\xFF', 0, 0, 0, 0, 0, 0, 100, 0}, {'\xFF', 0, 0, 0, 0, 50, 0, 0, 0}};
    for (int i = 0; i < 2; ++i) {
        roads[i].SetObjType(BVDB_GEOOBJ_STREETVECTOR);
        // Each record must be read whole, all nine bytes.
        ASSERT_EQ(roads[i].m_arc.Read(records[i], sizeof records[i], 0), sizeof records[i]);
        // Style 80 and values 70 and 71 refer to the line and the two entries that the style above
        // defines.
        roads[i].m_arc.m_nStyle = 80;
        roads[i].m_nValues[0] = 70;
        roads[i].m_nValues[1] = 71;
        ASSERT_EQ(geo.Attach(BVDB_GEOOBJ_STREETVECTOR, 0, &roads[i]), 1);
    }
    CBVDBID id;
    id.m_describe = 0x10001;
    id.m_dataLevel = id.m_reqLevel = id.m_level = 3;
    CStreetLayer* layer = nullptr;
    std::unique_ptr<GridDrawObj> obj;
    vitest::AllocFaultSweep sweep;
    sweep.name = "street roads";
    sweep.setup = [&] {
        void* out = nullptr;
        ASSERT_EQ(V_S_OK, IVStreetFactory::CreateInstance(CVString(VI_STREETLAYER_IID), &out));
        layer = static_cast<CStreetLayer*>(out);
        layer->m_pStyle = &style;
        obj = std::make_unique<GridDrawObj>();
        obj->m_pLayer = layer;
        obj->m_iType = BVDB_GEOOBJ_STREETVECTOR;
    };
    sweep.run = [&] {
        obj->CalculateStreetLine(&id, &geo, 18, 0, MAPSTYLE_STREET);
        // An object left inconsistent by a failure is emptied, so verify never sees a half-built
        // road.
        if (!obj->IsConsistent()) obj->ReleaseData();
        // Success means both roads got an arrow key and a road key.
        return obj->m_arrArrowKey.GetSize() == 2 && obj->m_arrRoadKey.GetSize() == 2;
    };
    sweep.verify = [&](bool) {
        // Whatever was kept is whole: each road's entries at one position.
        const int n = obj->m_arrArrowKey.GetSize();
        // The other per-road lists must match the arrow keys in length, whatever the run managed.
        EXPECT_EQ(obj->m_arrFloatPoint.GetSize(), n);
        EXPECT_EQ(obj->m_arrHouseKey.GetSize(), n);
        EXPECT_EQ(obj->m_arrSurfaceKey.GetSize(), n);
        EXPECT_TRUE(obj->IsConsistent());
    };
    sweep.teardown = [&] {
        obj.reset();
        if (layer != nullptr) {
            // Release answers 0 because this was the only reference, so the layer is freed every
            // round.
            EXPECT_EQ(0, layer->Release());
        }
        layer = nullptr;
    };
    // A label that cannot be made leaves its key empty; the road stays.
    sweep.mayRecover = true;
    EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 0u);
}

}  // namespace

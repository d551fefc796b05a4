// The satellite and indoor temporary stores through every failing
// allocation: storing the tiles of an answer and reading them back (decoded
// images, whole indoor tiles and floor plans).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AllocFaultSweep.h"
#include "DataTestSupport.h"
#include "EngineComponents.h"
#include "MapDataWriter.h"
#include "SyntheticCity.h"
#include "core/VDataStorageInterface.h"
#include "data/BVDBBuffer.h"
#include "data/BVDBEntiy.h"
#include "data/BVDBID.h"
#include "data/BVDDDataTMP.h"
#include "data/BVDEDataCfg.h"
#include "data/BVDEDataIDM.h"
#include "data/BVIDMDataTMP.h"
#include "data/BVMDCache.h"
#include "vos/VMem.h"

namespace {

using namespace _tamsu_framework;
using _tamsu_vi::CVString;
namespace md = vitest::mapdata;
using City = ::mapdata::SyntheticCity;

// Builds a level 18 tile of row 3 at the given column, 256 units wide, with its bound taken from
// the column and row; for example, col 2 gives left 512, right 768, bottom 768 and top 1024.
CBVDBID SatelliteTile(int col) {
    CBVDBID id;
    id.m_describe = 256;
    id.m_reqLevel = 18;
    id.m_level = 18;
    id.m_col = col;
    id.m_row = 3;
    id.m_bound.SetRect(col * 256, 4 * 256, col * 256 + 256, 3 * 256);
    return id;
}

// Only a result of 1 counts here; the indoor test below also expects IsExisted to give 2 for an
// entry answered as empty.
bool Present(CBVDDDataTMP& store, const CBVDBID& id) { return store.IsExisted(&id) == 1; }

TEST(SatelliteStoreAllocFault, StoreAnAnswerAndDecodeItsTiles) {
    ASSERT_TRUE(vitest::RegisterEngineComponents());
    CBVDEDataCfg cfg;
    // The directory is empty (no coverage anywhere): Query decodes the
    // default image, so the sweep also passes through that path.
    const md::Bytes fallback = md::MakeJpeg(4, 4, 5);
    // The default image is copied into a block from CVMem's allocator before it is passed to the
    // configuration through OnCommand, which must accept it with 1.
    auto* copy = static_cast<unsigned char*>(_tamsu_vi::CVMem::Allocate(fallback.size(), __FILE__, __LINE__));
    ASSERT_NE(nullptr, copy);
    std::memcpy(copy, fallback.data(), fallback.size());
    BVDEImageParam param{copy, static_cast<int32_t>(fallback.size())};
    ASSERT_EQ(1, cfg.OnCommand(EBVDB_ACTION_DOMRES_DEFAULT, &param, nullptr));
    CBVDBBuffer buffer;
    CBVMDCache cache;
    std::unique_ptr<CBVDDDataTMP> store;
    const std::vector<CBVDBID> ids = {SatelliteTile(1), SatelliteTile(2), SatelliteTile(3)};
    const md::Bytes answer = md::SatelliteAnswer(
        {md::SatelliteImage(md::MakeJpeg(8, 8, 1)), md::SatelliteNone(), md::SatelliteImage(md::MakeJpeg(8, 8, 2))});
    // Each run gets a new store in a new directory, so a run that failed part-way leaves nothing
    // behind for the next run. The package is emptied first, and then it is told to expect the
    // three ids in the same order as the answer's entries.
    auto open = [&] {
        store.reset(new CBVDDDataTMP);
        const std::string dir = datatest::FreshDir("satellite_fault");
        ASSERT_EQ(1, store->Init(CVString(dir.c_str()), CVString(""), &cfg, &buffer, &cache, 2, 100, -1));
        store->m_package.Release();
        for (const CBVDBID& id : ids) ASSERT_TRUE(store->m_package.m_arrIds.Add(id) >= 0);
        store->m_package.m_nExpected = 3;
    };
    vitest::AllocFaultSweep sweep;
    sweep.name = "satellite store";
    sweep.mayRecover = true;
    sweep.setup = open;
    sweep.run = [&] {
        // Success needs all three tiles present, including the middle one that was answered with
        // no image.
        store->RstParse(reinterpret_cast<const char*>(answer.data()), answer.size());
        int n = 0;
        for (const CBVDBID& id : ids) n += Present(*store, id);
        return n == 3;
    };
    sweep.verify = [&](bool) {
        // A stored tile is whole: it decodes once memory is there again.
        for (const CBVDBID& id : ids) {
            CVString key;
            id.GetDOMCID(key);
            char* data = nullptr;
            int length = 0;
            // A tile that never reached storage is skipped. Any buffer GetKey hands back is freed
            // with CVMem::Deallocate.
            if (!store->Storage()->GetKey(key, data, length)) continue;
            EXPECT_GT(length, 0);
            _tamsu_vi::CVMem::Deallocate(data);
        }
    };
    sweep.teardown = [&] { store.reset(); };
    // Requiring at least one injected failure keeps the sweep from passing without ever failing an
    // allocation.
    EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 0u);

    // For the second sweep, the answer is parsed once with no faults, so only Query runs under
    // failing allocations.
    open();
    store->RstParse(reinterpret_cast<const char*>(answer.data()), answer.size());
    ASSERT_TRUE(Present(*store, ids[0]));
    CBVDBEntiy* entity = nullptr;
    vitest::AllocFaultSweep query;
    query.name = "satellite query";
    query.mayRecover = true;
    query.run = [&] { return (entity = store->Query(&ids[0])) != nullptr; };
    query.verify = [&](bool) {
        // Memory running out never costs the stored tile.
        EXPECT_TRUE(Present(*store, ids[0]));
        if (entity != nullptr) {
            EXPECT_EQ(3, entity->GetSize());
        }
        _tamsu_vi::VDelete(entity);
        // The pointer is cleared so that the next run's verify never sees an entity left over from
        // an earlier run.
        entity = nullptr;
    };
    EXPECT_GT(vitest::SweepAllocationFailures(query).injected, 0u);
    store.reset();
}

TEST(IndoorStoreAllocFault, StoreAnAnswerAndCutFloorPlans) {
    ASSERT_TRUE(vitest::RegisterEngineComponents());
    City city;
    CBVDEDataCfg cfg;
    // The local indoor data version is set to 3, the same version that the stored tile below is
    // written with.
    cfg.m_version.m_local.m_values[EBVDC_VER_IDM_DATA] = 3;
    CBVDBBuffer buffer;
    CBVIDMCache cache;
    std::unique_ptr<CBVIDMDataTMP> store;
    const md::Bytes tile = [&] {
        md::Bytes record;
        city.StoredIndoorTile(City::RequestText(18, City::kIndoorColumn, City::kIndoorRow), 3, record);
        return record;
    }();
    // The rectangle is one unit wide at the building's key point, with its top one above its
    // bottom, so the level 18 query finds the tile that holds the building.
    const CVRect at(city.Indoor().keyX, city.Indoor().keyY + 1, city.Indoor().keyX + 1, city.Indoor().keyY);
    CVArray<CBVDBID> ids;
    ASSERT_EQ(1, CBVIDMID_Query(18, &at, ids, 0));
    CBVDBID empty = ids[0];
    // The second id differs from the first only in one cell value; it is paired with the empty
    // entry of the package built below.
    empty.m_cell[3] += 1;
    ids.Add(empty);
    const md::Bytes package = md::ResponsePackage({md::Entry(tile), md::EmptyEntry()});
    // The index picks the building by its key position and asks for floor 2, so that Query can cut
    // out that floor's plan.
    CBVDBIDMIndex index;
    index.m_x = city.Indoor().keyX;
    index.m_y = city.Indoor().keyY;
    index.m_floor = 2;
    auto open = [&] {
        store.reset(new CBVIDMDataTMP);
        const std::string dir = datatest::FreshDir("indoor_fault");
        ASSERT_EQ(1, store->Init(CVString(dir.c_str()), CVString(""), &cfg, &buffer, &cache, 2, 100, -1));
        store->m_package.Release();
        for (int i = 0; i < ids.GetSize(); ++i) ASSERT_TRUE(store->m_package.m_arrIds.Add(ids[i]) >= 0);
        store->m_package.m_nExpected = ids.GetSize();
    };
    vitest::AllocFaultSweep sweep;
    sweep.name = "indoor store";
    sweep.mayRecover = true;
    sweep.setup = open;
    sweep.run = [&] {
        store->RstParse(reinterpret_cast<const char*>(package.data()), package.size());
        // The tile that has data must read 1, and the empty entry must read 2.
        return store->IsExisted(&ids[0]) == 1 && store->IsExisted(&ids[1]) == 2;
    };
    sweep.verify = [&](bool) {
        // What was stored reads back whole.
        if (store->IsExisted(&ids[0]) == 1) {
            // With 1 and no index, Query reads the stored tile back as a whole rather than cutting
            // a floor from it.
            CBVDBEntiy* e = store->Query(&ids[0], 1, nullptr);
            if (e != nullptr) {
                EXPECT_EQ(2, e->GetSize());
            }
            _tamsu_vi::VDelete(e);
        }
    };
    sweep.teardown = [&] { store.reset(); };
    EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 0u);

    open();
    store->RstParse(reinterpret_cast<const char*>(package.data()), package.size());
    ASSERT_EQ(1, store->IsExisted(&ids[0]));
    CBVDBEntiy* plan = nullptr;
    vitest::AllocFaultSweep query;
    query.name = "indoor floor plan";
    query.mayRecover = true;
    // With 0 and the index, Query returns the plan of floor 2 in the building at the key position.
    query.run = [&] { return (plan = store->Query(&ids[0], 0, &index)) != nullptr; };
    query.verify = [&](bool) {
        EXPECT_EQ(1, store->IsExisted(&ids[0]));
        if (plan != nullptr) {
            EXPECT_EQ(2, plan->GetSize());  // rooms and shop labels
        }
        _tamsu_vi::VDelete(plan);
        plan = nullptr;
    };
    EXPECT_GT(vitest::SweepAllocationFailures(query).injected, 0u);
    store.reset();
}

}  // namespace

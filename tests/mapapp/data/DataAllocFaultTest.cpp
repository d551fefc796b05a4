// The tile object model driven through every failing allocation: the tile
// record read, deep copies of an entity, and stored records unpacked into
// entities. Each answers failure or a whole result; the source it reads or
// copies from stays as it was, and nothing leaks.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AllocFaultSweep.h"
#include "MapDataWriter.h"
#include "data/BVDBBuffer.h"
#include "data/BVDBEntiy.h"
#include "data/BVDBGeoBArcLable.h"
#include "data/BVDBGeoObj.h"
#include "data/BVDCPhone.h"
#include "data/BVMDBinaryPackage.h"
#include "vos/VMem.h"

namespace {

using namespace _tamsu_framework;
namespace md = vitest::mapdata;

const char* C(const md::Bytes& b) { return reinterpret_cast<const char*>(b.data()); }

// Lines, a road label over them, areas and labels: every kind of set that
// the read makes and that a copy attaches again.
md::Bytes SweptTile() {
    md::TileWriter w;
    int labels = w.AddLayer(md::kPointLabel);
    int ls = w.AddSet(labels, 77);
    w.AddObject(labels, ls, md::PointLabel1000(0x20, 10, 10, 1, 0, 5, 0x08, u"low"));
    w.AddObject(labels, ls, md::PointLabel1000(0x20, 20, 20, 2, 0, 9, 0x09, u"high"));
    int lines = w.AddLayer(md::kLine);
    int lineSet = w.AddSet(lines, 4);
    md::ObjectRef a = w.AddObject(lines, lineSet, md::Line(0xFF, {{0, 0}, {100, 1}, {200, 0}}));
    md::ObjectRef b = w.AddObject(lines, lineSet, md::Line(0x80, {{200, 0}, {300, 0}}));
    int roads = w.AddLayer(md::kRoadLabel);
    md::RoadLabel road;
    road.name = u"Main";
    road.pieces = {a, b};
    w.AddRoadLabel(roads, w.AddSet(roads, 9), road);
    int areas = w.AddLayer(md::kArea);
    w.AddObject(areas, w.AddSet(areas, 1), md::Area(0xFF, {{0, 0}, {9, 0}, {9, 9}}));
    return w.Build();
}

// What an entity holds, as far as the sweeps compare it: per layer its sets
// and per set its objects, and the road label's pieces.
std::vector<int> Shape(CBVDBEntiy& e) {
    std::vector<int> shape{e.GetSize()};
    for (int l = 0; l < e.GetSize(); ++l) {
        CBVDBGeoLayer* layer = e.GetData()[l];
        shape.push_back(layer->GetData().GetSize());
        for (int s = 0; s < layer->GetData().GetSize(); ++s) shape.push_back(layer->GetData()[s]->GetData().GetSize());
    }
    CBVDBGeoLayer* roads = nullptr;
    if (e.GetLabel(BVDB_GEOOBJ_BARCLABLE, roads) == 1)
        shape.push_back(static_cast<CBVDBGeoBArcLable*>(roads->GetData()[0]->GetData()[0])->GetSize());
    return shape;
}

class DataAllocFault : public ::testing::Test {
protected:
    void SetUp() override { CBVDCPhone::SetScreenType(1); }
    const md::Bytes tile_ = SweptTile();
};

TEST_F(DataAllocFault, TileRecordRead) {
    CBVDBEntiy whole;
    ASSERT_EQ(tile_.size(), whole.Read(C(tile_), tile_.size(), 1000));
    const std::vector<int> shape = Shape(whole);
    std::unique_ptr<CBVDBEntiy> e;
    vitest::AllocFaultSweep sweep;
    sweep.setup = [&] { e = std::make_unique<CBVDBEntiy>(); };
    sweep.run = [&] { return e->Read(C(tile_), tile_.size(), 1000) == tile_.size(); };
    sweep.verify = [&](bool injected) {
        if (!injected) {
            EXPECT_EQ(shape, Shape(*e));
        } else {
            EXPECT_EQ(0, e->GetSize()) << "a failed read leaves layers behind";
        }
    };
    sweep.teardown = [&] { e.reset(); };
    EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 10u);
}

TEST_F(DataAllocFault, EntityCopy) {
    CBVDBEntiy source;
    ASSERT_EQ(tile_.size(), source.Read(C(tile_), tile_.size(), 1000));
    const std::vector<int> shape = Shape(source);
    std::unique_ptr<CBVDBEntiy> copy;
    vitest::AllocFaultSweep sweep;
    sweep.setup = [&] { copy = std::make_unique<CBVDBEntiy>(); };
    sweep.run = [&] { return copy->CopyFrom(source); };
    sweep.verify = [&](bool injected) {
        EXPECT_EQ(shape, Shape(source)) << "the source of a copy changed";
        if (!injected) {
            EXPECT_EQ(shape, Shape(*copy));
        } else {
            EXPECT_EQ(0, copy->GetSize()) << "a failed copy leaves layers behind";
        }
    };
    sweep.teardown = [&] { copy.reset(); };
    EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 10u);
}

TEST_F(DataAllocFault, StoredRecordUnpack) {
    CBVDBID id;
    id.m_reqLevel = 18;
    id.m_cell[3] = 5;
    for (int version : {1000, 2000}) {
        for (bool packed : {false, true}) {
            SCOPED_TRACE(testing::Message() << "version " << version << (packed ? " packed" : " plain"));
            const md::Bytes rec = md::StoredRecord(version, 42, tile_, packed);
            const md::Bytes before = rec;
            CBVDBBuffer buffer;
            CBVDBEntiy* e = UnpackStoredEntity(C(rec), rec.size(), &id, &buffer);
            ASSERT_NE(nullptr, e);
            const std::vector<int> shape = Shape(*e);
            _tamsu_vi::VDelete(static_cast<CBVDBBase*>(e));
            e = nullptr;
            const std::string name = "version " + std::to_string(version) + (packed ? " packed" : " plain");
            vitest::AllocFaultSweep sweep;
            sweep.name = name.c_str();
            sweep.run = [&] { return (e = UnpackStoredEntity(C(rec), rec.size(), &id, &buffer)) != nullptr; };
            sweep.verify = [&](bool) {
                EXPECT_EQ(before, rec);
                if (e == nullptr) return;
                EXPECT_EQ(5, e->GetID().m_cell[3]);
                EXPECT_EQ(0, e->m_bEmpty);
                EXPECT_EQ(shape, Shape(*e));
            };
            sweep.teardown = [&] {
                if (e != nullptr) _tamsu_vi::VDelete(static_cast<CBVDBBase*>(e));
                e = nullptr;
            };
            EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 0u);
        }
    }
}

}  // namespace

// The map data engine's data side driven through every failing allocation:
// the tile record read, deep copies of an entity, stored records unpacked
// into entities, and the downloads' files and lists. Each answers failure or a whole result; the source it reads or
// copies from stays as it was, and nothing leaks.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AllocFaultSweep.h"
#include "DataTestSupport.h"
#include "MapDataWriter.h"
#include "data/BVDBBuffer.h"
#include "data/BVDBID.h"
#include "data/BVDBMission.h"
#include "data/BVDBEntiy.h"
#include "data/BVDBGeoBArcLable.h"
#include "data/BVDBGeoObj.h"
#include "data/BVDCPhone.h"
#include "data/BVDCStreetCfg.h"
#include "data/BVMDBinaryPackage.h"
#include "vos/VMem.h"

namespace {

using namespace _tamsu_framework;
namespace md = vitest::mapdata;

// Views the byte buffer as the char pointer that the engine's read and unpack calls take; the
// pointer is valid only while b lives and is not resized.
const char* C(const md::Bytes& b) { return reinterpret_cast<const char*>(b.data()); }

// Lines, a road label over them, areas and labels: every kind of set that
// the read makes and that a copy attaches again.
md::Bytes SweptTile() {
    // The tile is built in writer order: a layer, then its sets, then their objects. The road
    // label names the two line objects by the references AddObject returned, so those lines must
    // be added before the label.
    md::TileWriter w;
    int labels = w.AddLayer(md::kPointLabel);
    int ls = w.AddSet(labels, 77);
    w.AddObject(labels, ls, md::PointLabel1000(0x20, 10, 10, 1, 0, 5, 0x08, u"low"));
    w.AddObject(labels, ls, md::PointLabel1000(0x20, 20, 20, 2, 0, 9, 0x09, u"high"));
    int lines = w.AddLayer(md::kLine);
    int lineSet = w.AddSet(lines, 4);
    // a and b are kept so the road label can list them as its pieces; the second line starts at
    // the first one's last point, (200, 0).
    md::ObjectRef a = w.AddObject(lines, lineSet, md::Line(0xFF, {{0, 0}, {100, 1}, {200, 0}}));
    md::ObjectRef b = w.AddObject(lines, lineSet, md::Line(0x80, {{200, 0}, {300, 0}}));
    int roads = w.AddLayer(md::kRoadLabel);
    md::RoadLabel road;
    road.name = u"Main";
    road.pieces = {a, b};
    // The road label gets its own layer and set (9), apart from the line layer whose objects it
    // refers to.
    w.AddRoadLabel(roads, w.AddSet(roads, 9), road);
    int areas = w.AddLayer(md::kArea);
    w.AddObject(areas, w.AddSet(areas, 1), md::Area(0xFF, {{0, 0}, {9, 0}, {9, 9}}));
    // The serialised tile that each fixture reads with version 1000.
    return w.Build();
}

// What an entity holds, as far as the sweeps compare it: per layer its sets
// and per set its objects, and the road label's pieces.
std::vector<int> Shape(CBVDBEntiy& e) {
    // The vector starts with the layer count, then per layer its set count followed by each set's
    // object count. For example, two layers, the first with one set of three objects and the
    // second with two sets of one object each, give {2, 1, 3, 2, 1, 1}.
    std::vector<int> shape{e.GetSize()};
    for (int l = 0; l < e.GetSize(); ++l) {
        CBVDBGeoLayer* layer = e.GetData()[l];
        shape.push_back(layer->GetData().GetSize());
        for (int s = 0; s < layer->GetData().GetSize(); ++s) shape.push_back(layer->GetData()[s]->GetData().GetSize());
    }
    CBVDBGeoLayer* roads = nullptr;
    // Only when GetLabel answers 1 is the first object of the road layer's first set taken as a
    // CBVDBGeoBArcLable, and its size appended; an entity without that layer adds nothing here.
    if (e.GetLabel(BVDB_GEOOBJ_BARCLABLE, roads) == 1)
        shape.push_back(static_cast<CBVDBGeoBArcLable*>(roads->GetData()[0]->GetData()[0])->GetSize());
    return shape;
}

// gtest makes a new fixture for each test, so each test gets its own tile_, built from SweptTile.
class DataAllocFault : public ::testing::Test {
protected:
    // The screen type is set through a static call before any test reads a tile.
    void SetUp() override { CBVDCPhone::SetScreenType(1); }
    const md::Bytes tile_ = SweptTile();
};

TEST_F(DataAllocFault, TileRecordRead) {
    CBVDBEntiy whole;
    // Read must consume the whole tile; this reference read, done without injected failures, gives
    // the shape that every successful step must match.
    ASSERT_EQ(tile_.size(), whole.Read(C(tile_), tile_.size(), 1000));
    const std::vector<int> shape = Shape(whole);
    std::unique_ptr<CBVDBEntiy> e;
    vitest::AllocFaultSweep sweep;
    // Each step gets a fresh entity, so layers from one attempt cannot reach the next; teardown
    // frees it.
    sweep.setup = [&] { e = std::make_unique<CBVDBEntiy>(); };
    // A step succeeds only when Read reports every byte of the tile consumed.
    sweep.run = [&] { return e->Read(C(tile_), tile_.size(), 1000) == tile_.size(); };
    // With the flag false the entity must match the reference shape; with it true it must hold no
    // layers at all, not part of a tile.
    sweep.verify = [&](bool injected) {
        if (!injected) {
            EXPECT_EQ(shape, Shape(*e));
        } else {
            EXPECT_EQ(0, e->GetSize()) << "a failed read leaves layers behind";
        }
    };
    sweep.teardown = [&] { e.reset(); };
    // More than ten injected failures are required, so the read is driven through many of its
    // allocations.
    EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 10u);
}

TEST_F(DataAllocFault, EntityCopy) {
    CBVDBEntiy source;
    // The source is read once and shared by every step, so verify checks its shape after each copy
    // attempt, whether that attempt succeeded or failed.
    ASSERT_EQ(tile_.size(), source.Read(C(tile_), tile_.size(), 1000));
    const std::vector<int> shape = Shape(source);
    std::unique_ptr<CBVDBEntiy> copy;
    vitest::AllocFaultSweep sweep;
    sweep.setup = [&] { copy = std::make_unique<CBVDBEntiy>(); };
    // CopyFrom's answer is used as the step's success flag.
    sweep.run = [&] { return copy->CopyFrom(source); };
    sweep.verify = [&](bool injected) {
        EXPECT_EQ(shape, Shape(source)) << "the source of a copy changed";
        if (!injected) {
            EXPECT_EQ(shape, Shape(*copy));
        } else {
            // A failed copy must leave the target empty rather than holding the layers it had made
            // before the failure.
            EXPECT_EQ(0, copy->GetSize()) << "a failed copy leaves layers behind";
        }
    };
    sweep.teardown = [&] { copy.reset(); };
    EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 10u);
}

TEST_F(DataAllocFault, StoredRecordUnpack) {
    CBVDBID id;
    // The id supplies the level and a cell value; verify checks that cell value 5 shows up in the
    // unpacked entity's id.
    id.m_reqLevel = 18;
    id.m_cell[3] = 5;
    // Four records: versions 1000 and 2000, each plain and packed, all built around the same tile
    // with 42 passed to StoredRecord.
    for (int version : {1000, 2000}) {
        for (bool packed : {false, true}) {
            SCOPED_TRACE(testing::Message() << "version " << version << (packed ? " packed" : " plain"));
            const md::Bytes rec = md::StoredRecord(version, 42, tile_, packed);
            // before is a copy of the record, compared after each step to show that the unpack
            // never writes into its input.
            const md::Bytes before = rec;
            CBVDBBuffer buffer;
            // A first unpack outside the sweep gives the reference shape. The entity is freed with
            // VDelete through its CBVDBBase pointer, the same way teardown frees each step's
            // result.
            CBVDBEntiy* e = UnpackStoredEntity(C(rec), rec.size(), &id, &buffer);
            ASSERT_NE(nullptr, e);
            const std::vector<int> shape = Shape(*e);
            _tamsu_vi::VDelete(static_cast<CBVDBBase*>(e));
            e = nullptr;
            // The name is held in a std::string that outlives the sweep, because sweep.name keeps
            // only its c_str pointer.
            const std::string name = "version " + std::to_string(version) + (packed ? " packed" : " plain");
            vitest::AllocFaultSweep sweep;
            sweep.name = name.c_str();
            // The result goes into e so that verify and teardown see it; nullptr is the failure
            // answer.
            sweep.run = [&] { return (e = UnpackStoredEntity(C(rec), rec.size(), &id, &buffer)) != nullptr; };
            sweep.verify = [&](bool) {
                EXPECT_EQ(before, rec);
                // After a failure only the untouched record is checked. A returned entity must
                // carry the id's cell value, have m_bEmpty zero and match the reference shape.
                if (e == nullptr) return;
                EXPECT_EQ(5, e->GetID().m_cell[3]);
                EXPECT_EQ(0, e->m_bEmpty);
                EXPECT_EQ(shape, Shape(*e));
            };
            // Frees whatever the step returned and clears e, so no freed pointer stays in it.
            sweep.teardown = [&] {
                if (e != nullptr) _tamsu_vi::VDelete(static_cast<CBVDBBase*>(e));
                e = nullptr;
            };
            // These sweeps require at least one injected failure, not more than ten.
            EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 0u);
        }
    }
}

// The downloads' side: the street configuration load, the Wi-Fi city list's
// add, the mission queue, a mission's received segment and the tile
// enumeration. Out of memory each answers failure and leaves its files,
// lists and outputs as they were.
const char kStreet[] =
    "{\"fver\":2,\"dver\":17,\"cities\":["
    "{\"i\":131,\"n\":\"Haidian\",\"bl\":100,\"bt\":900,\"br\":600,\"bb\":200},"
    "{\"i\":289,\"n\":\"Xuhui\",\"bl\":1000,\"bt\":1900,\"br\":1600,\"bb\":1200}]}";

TEST(DownloadAllocFault, StreetConfigLoad) {
    const std::string dir = datatest::FreshDir("street_sweep");
    // The file is written once. Every step loads it into a new CBVDCStreetCfg, and verify checks
    // that the file text is unchanged even when Init fails.
    datatest::WriteFile(dir + "DVStreet.cfg", kStreet);
    const CVString where = datatest::S(dir.c_str());
    std::unique_ptr<CBVDCStreetCfg> cfg;
    bool ok = false;
    vitest::AllocFaultSweep sweep;
    sweep.setup = [&] { cfg = std::make_unique<CBVDCStreetCfg>(); };
    // Init answers 1 on success; ok is kept so that verify checks the loaded contents only after a
    // good load.
    sweep.run = [&] { return ok = cfg->Init(where) == 1; };
    sweep.verify = [&](bool) {
        EXPECT_EQ(kStreet, datatest::ReadFile(dir + "DVStreet.cfg"));
        if (!ok) return;
        // Both cities in kStreet are loaded. GetAt(289) finds the city whose "i" is 289, and its
        // "bb" value 1200 becomes the bound's bottom.
        ASSERT_EQ(2, cfg->GetSize());
        const CBVDCStreetCfgRecord* r = cfg->GetAt(289);
        ASSERT_NE(nullptr, r);
        EXPECT_EQ("Xuhui", datatest::Narrow(r->m_strName));
        EXPECT_EQ(1200, r->m_rcBound.bottom);
    };
    sweep.teardown = [&] { cfg.reset(); };
    EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 10u);
}

TEST(DownloadAllocFault, WifiListAdd) {
    const std::string dir = datatest::FreshDir("wifi_sweep");
    {
        CBVDCWifilog log;
        ASSERT_EQ(1, log.Init(datatest::S(dir.c_str())));
        ASSERT_EQ(1, log.Add(CBVDCWifilogRecord(131)));
    }
    const std::string before = datatest::ReadFile(dir + "DVWifilog.cfg");
    // added is a second record, made from -4. After the first Add answered 1, a successful Add of
    // this one must answer 2.
    const CBVDCWifilogRecord added(-4);
    std::unique_ptr<CBVDCWifilog> log;
    bool ok = false;
    vitest::AllocFaultSweep sweep;
    // Each step restores the file to its saved text and loads a new log from it, so a success in
    // one step does not leave two records for the next.
    sweep.setup = [&] {
        datatest::WriteFile(dir + "DVWifilog.cfg", before);
        log = std::make_unique<CBVDCWifilog>();
        EXPECT_EQ(1, log->Init(datatest::S(dir.c_str())));
    };
    sweep.run = [&] { return ok = log->Add(added) == 2; };
    sweep.verify = [&](bool) {
        // The size is checked in memory and again by loading the file afresh. After a failure the
        // file must also equal before, and in every case no DVWifilog.cfg_tmp may be left behind.
        EXPECT_EQ(ok ? 2 : 1, log->GetSize()) << "the list in memory";
        CBVDCWifilog again;
        ASSERT_EQ(1, again.Init(datatest::S(dir.c_str())));
        EXPECT_EQ(ok ? 2 : 1, again.GetSize()) << "the list on file";
        if (!ok) {
            EXPECT_EQ(before, datatest::ReadFile(dir + "DVWifilog.cfg"));
        }
        EXPECT_FALSE(datatest::FileExists(dir + "DVWifilog.cfg_tmp"));
    };
    sweep.teardown = [&] { log.reset(); };
    EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 0u);
}

// Builds a mission with a type, a name and a URL on a reserved .invalid host name.
CBVDBMission Mission(int32_t type, const char* name) {
    CBVDBMission m;
    m.m_eType = type;
    m.m_strName = name;
    m.m_strUrl = "http://x.invalid/f";
    return m;
}

// Drains the queue from its head and joins the names in order, so the queue is empty afterwards;
// for the base queue it gives "ab".
std::string Names(CBVDBMissionQueue& queue) {
    std::string names;
    // One mission object is reused, and GetHead fills it on each call until the queue is empty.
    CBVDBMission m;
    while (queue.GetHead(m)) names += datatest::Narrow(m.m_strName);
    return names;
}

// Each case adds to a queue holding a then b. whole is the expected head-to-tail order on success,
// and the test expects abxy for the pair added at the head as well as at the tail. After a failure
// the queue must still read ab.
TEST(DownloadAllocFault, MissionQueueAdd) {
    CVArray<CBVDBMission> pair;
    pair.Add(Mission(2, "x"));
    pair.Add(Mission(2, "y"));
    const CBVDBMission head = Mission(2, "h");
    const CBVDBMission tail = Mission(2, "t");
    struct Case {
        const char* name;
        std::function<int(CBVDBMissionQueue&)> add;
        const char* whole;
    } cases[] = {
        {"one at the head", [&](CBVDBMissionQueue& q) { return q.AddHead(head); }, "hab"},
        {"one at the tail", [&](CBVDBMissionQueue& q) { return q.AddTail(tail); }, "abt"},
        {"two at the head", [&](CBVDBMissionQueue& q) { return q.AddHead(pair); }, "abxy"},
        {"two at the tail", [&](CBVDBMissionQueue& q) { return q.AddTail(pair); }, "abxy"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CBVDBMissionQueue> queue;
        bool ok = false;
        vitest::AllocFaultSweep sweep;
        sweep.name = c.name;
        sweep.setup = [&] {
            queue = std::make_unique<CBVDBMissionQueue>();
            // The base queue is rebuilt at each step, so a successful add never carries over into
            // the next.
            EXPECT_EQ(1, queue->AddTail(Mission(2, "a")));
            EXPECT_EQ(1, queue->AddTail(Mission(2, "b")));
        };
        sweep.run = [&] { return ok = c.add(*queue) == 1; };
        sweep.verify = [&](bool) { EXPECT_EQ(ok ? c.whole : "ab", Names(*queue)) << c.name; };
        sweep.teardown = [&] { queue.reset(); };
        EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 0u) << c.name;
    }
}

TEST(DownloadAllocFault, MissionSegmentReceived) {
    const std::string dir = datatest::FreshDir("mission_sweep");
    // The segment file name is the mission name with _seg appended, inside the given directory.
    const std::string segment = dir + "DVHotcity.cfg_seg";
    CBVDBMission m = Mission(3, "DVHotcity");
    const CVString where = datatest::S(dir.c_str());
    bool ok = false;
    vitest::AllocFaultSweep sweep;
    // Each step rewrites the first part of the JSON text. No teardown is needed, because m and the
    // directory are reused across steps.
    sweep.setup = [&] { datatest::WriteFile(segment, "{\"a\":"); };
    // Recevied gets the last two bytes, a length of 2 and a final 0. On success the file reads the
    // whole JSON; on failure it must still hold only the first part.
    sweep.run = [&] { return ok = m.Recevied(where, "1}", 2, 0) == 1; };
    sweep.verify = [&](bool) { EXPECT_EQ(ok ? "{\"a\":1}" : "{\"a\":", datatest::ReadFile(segment)); };
    EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 0u);
}

TEST(DownloadAllocFault, TileEnumeration) {
    // The rectangle is given with the larger y second, and the reference query at level 16 must
    // list more than one tile.
    const _tamsu_vi::CVRect rect(12958000, 4826500, 12961000, 4824100);
    CVArray<CBVDBID> whole;
    ASSERT_EQ(1, CBVMDID_Query(16, &rect, whole, 0));
    ASSERT_GT(whole.GetSize(), 1);
    CVArray<CBVDBID> ids;
    bool ok = false;
    vitest::AllocFaultSweep sweep;
    // ids is emptied before each step, so after a failure any entry left in it could only come
    // from the failed query.
    sweep.setup = [&] { ids.RemoveAll(); };
    sweep.run = [&] { return ok = CBVMDID_Query(16, &rect, ids, 0) == 1; };
    sweep.verify = [&](bool) {
        if (!ok) {
            EXPECT_EQ(0, ids.GetSize()) << "a failed enumeration lists tiles";
            return;
        }
        ASSERT_EQ(whole.GetSize(), ids.GetSize());
        // A successful query must list the same bounds in the same order as the reference query.
        for (int i = 0; i < ids.GetSize(); ++i) EXPECT_TRUE(ids[i].m_bound == whole[i].m_bound) << i;
    };
    sweep.teardown = [&] { ids.RemoveAll(); };
    EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 0u);
}

}  // namespace

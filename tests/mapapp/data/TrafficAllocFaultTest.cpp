// The traffic readers and stores through every failing allocation: entry
// decoding, the events answer taken into the lists, the description cache
// and the temporary store's storing and querying of a package.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AllocFaultSweep.h"
#include "CityTraffic.h"
#include "DataTestSupport.h"
#include "EngineComponents.h"
#include "SyntheticCity.h"
#include "TrafficPackageWriter.h"
#include "data/BVDBBuffer.h"
#include "data/BVDBEntiy.h"
#include "data/BVDEDataCfg.h"
#include "data/BVIDCache.h"
#include "data/BVIDDataEVT.h"
#include "data/BVIDDataTMP.h"
#include "vos/VMem.h"

namespace {

using namespace _tamsu_framework;
using _tamsu_vi::CVString;
namespace md = vitest::mapdata;

// The city's left-bottom corner; every traffic entry here covers the 8192-unit square from it.
const int32_t kL = mapdata::SyntheticCity::kLeft;
const int32_t kB = mapdata::SyntheticCity::kBottom;

md::Bytes CityEntry() {
    // Built once, on the first call.
    static mapdata::SyntheticCity city;
    return md::TrafficPackageWriter::EntryBytes(mapdata::CityTrafficEntry(city, kL, kB, kL + 8192, kB + 8192, 0, 3, 4));
}

// Two roads of three arcs: small enough to sweep the stores quickly.
md::Bytes SmallEntry() {
    md::TrafficEntry e;
    e.left = kL;
    e.bottom = kB;
    e.right = kL + 8192;
    e.top = kB + 8192;
    for (int j = 0; j < 2; ++j) {
        md::TrafficElement el;
        // Each group gets id 100 + j and three two-point arcs running from (k, 0) to (k + 5, 9).
        md::TrafficGroup g{static_cast<uint32_t>(100 + j), {}};
        for (int16_t k = 0; k < 3; ++k) g.arcs.push_back(md::Line(0xFF, {{k, 0}, {static_cast<int16_t>(k + 5), 9}}));
        el.groups = {g};
        el.states = {1, 2, 3};
        e.elements.push_back(el);
    }
    return md::TrafficPackageWriter::EntryBytes(e);
}

TEST(TrafficAllocFault, EntryDecoding) {
    md::Bytes entry = CityEntry();
    const char* bytes = reinterpret_cast<const char*>(entry.data());
    CBVIDBinaryPackage::s_ulStateTimestamp = 0;
    CBVIDDataTMPEntity entity;
    int decoded = -1;
    vitest::AllocFaultSweep sweep;
    sweep.name = "traffic entry decoding";
    // Releasing before each run makes every attempt start from an empty entity.
    sweep.setup = [&] { entity.Release(); };
    sweep.run = [&] {
        int error = 0;
        decoded = entity.ReadShape(bytes, entry.size(), error);
        // A result of 0 means success, so states are read only after the shapes were read.
        if (decoded == 0) decoded = entity.ReadState(bytes, entry.size(), error);
        return decoded == 0;
    };
    // A failed decode must leave the entity empty; a full decode must leave it with more than one
    // element.
    sweep.verify = [&](bool) {
        if (decoded != 0) {
            EXPECT_EQ(0, entity.GetSize());
        }
        if (decoded == 0) {
            EXPECT_GT(entity.GetSize(), 1);
        }
    };
    sweep.teardown = [&] { entity.Release(); };
    // A nonzero injected count shows the sweep really failed at least one allocation.
    EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 0u);
}

TEST(TrafficAllocFault, EventAnswerIntoTheLists) {
    CBVDEDataCfg cfg;
    CBVDBBuffer buffer;
    CBVIDCache cache;
    CBVIDDataEVT events;
    std::vector<md::TrafficEvent> list(3);
    for (int i = 0; i < 3; ++i) {
        list[i].title = "event " + std::to_string(i);
        list[i].des = "works";
        list[i].x = kL + i;
        list[i].y = kB + i;
    }
    // The first answer lists three events at time 500; the next lists one event at time 600.
    const std::string first = md::TrafficEventAnswer("0", 500, 131, list, "5");
    const std::string next = md::TrafficEventAnswer("0", 600, 131, {list[0]}, "2");
    int answered = -1;
    vitest::AllocFaultSweep sweep;
    sweep.name = "traffic events answer";
    // A label whose texts found no memory keeps them empty (the label reader's
    // way); the lists are still either the old one or the new one whole.
    sweep.mayRecover = true;
    // Each run starts from the first answer already stored for id 131.
    sweep.setup = [&] {
        ASSERT_EQ(1, events.Init(CVString("/tmp/"), &cfg, &buffer, 10, &cache));
        int error = 0;
        ASSERT_EQ(0, events.RstParse(CVString("131"), first.data(), first.size(), error));
    };
    sweep.run = [&] {
        int error = 0;
        answered = events.RstParse(CVString("131"), next.data(), next.size(), error);
        return answered == 0;
    };
    // Either the old list stays whole (time 500, three labels, interval 300) or the new one
    // replaces it whole (time 600, one label, interval 120). There is never a mix.
    sweep.verify = [&](bool) {
        EXPECT_EQ(1, events.GetCount());
        CBVIDDataEVTElement stored;
        ASSERT_EQ(1, events.Query(131, stored));
        if (answered != 0) {
            EXPECT_EQ(500, stored.m_nDataTime);
        }
        if (answered == 0) {
            EXPECT_EQ(600, stored.m_nDataTime);
        }
        EXPECT_EQ(answered == 0 ? 1 : 3, stored.m_arrLables.GetSize());
        EXPECT_EQ(answered == 0 ? 120 : 300, events.OnEVTIntervalGet());
    };
    sweep.teardown = [&] { events.Release(); };
    EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 0u);
}

TEST(TrafficAllocFault, DescriptionCachePush) {
    CBVSDDesCache cache;
    const CVString key("key B");
    const CVString text("text B");
    bool ok = false;
    vitest::AllocFaultSweep sweep;
    sweep.setup = [&] {
        // After Init(1) and key A, the cache holds one entry either way: key B when the push
        // succeeded, key A when it failed.
        cache.Init(1);
        ASSERT_EQ(1, cache.Push(CVString("key A"), CVString("text A")));
    };
    sweep.run = [&] { return ok = cache.Push(key, text) == 1; };
    sweep.verify = [&](bool) {
        EXPECT_EQ(1, cache.GetCacheSize());
        EXPECT_EQ(0, cache.ElementAt(0).m_strKey.Compare(ok ? "key B" : "key A"));
    };
    sweep.teardown = [&] { cache.Release(); };
    EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 0u);
}

class TrafficStoreAllocFault : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(vitest::RegisterEngineComponents());
        CBVIDBinaryPackage::s_ulStateTimestamp = 0;
        dir_ = datatest::FreshDir("traffic_fault");
        ASSERT_FALSE(dir_.empty());
        // Sets up the store in a fresh directory for the tests that follow.
        ASSERT_EQ(1, tmp_.Init(CVString(dir_.c_str()), CVString(""), &cfg_, &buffer_, &cache_, 4, 100, -1));
        id_.m_describe = 16;
        id_.m_tierMinLevel = 17;
        // The tile's column and row are the corner divided by 8192. The bound is that square,
        // given as left, top, right, bottom.
        id_.m_col = kL / 8192;
        id_.m_row = kB / 8192;
        id_.m_bound = _tamsu_vi::CVRect(kL, kB + 8192, kL + 8192, kB);
        package_ = md::TrafficPackageWriter::Package(std::vector<md::Bytes>{SmallEntry()});
    }
    // Resets the pending request to exactly this one id, with one requested; it is called before
    // each RstParse.
    void Expect() {
        tmp_.m_package.Release();
        tmp_.m_package.m_arrIds.Add(id_);
        tmp_.m_package.m_nRequested = 1;
    }
    const char* Body() const { return reinterpret_cast<const char*>(package_.data()); }

    std::string dir_;
    CBVDEDataCfg cfg_;
    CBVDBBuffer buffer_;
    CBVIDCache cache_;
    CBVIDDataTMP tmp_;
    CBVDBID id_;
    md::Bytes package_;
};

TEST_F(TrafficStoreAllocFault, StoreAndQueryAPackage) {
    int stored = 0;
    vitest::AllocFaultSweep sweep;
    sweep.name = "traffic store";
    sweep.mayRecover = true;
    sweep.setup = [&] {
        // Fresh stores each run: this sweeps the traffic store, not theirs.
        std::string dir = datatest::FreshDir("traffic_fault");
        ASSERT_EQ(1, tmp_.Init(CVString(dir.c_str()), CVString(""), &cfg_, &buffer_, &cache_, 4, 100, -1));
        Expect();
    };
    // RstParse returns 1 when the package was stored.
    sweep.run = [&] { return (stored = tmp_.RstParse(Body(), package_.size())) == 1; };
    sweep.verify = [&](bool) {
        // Whatever was stored reads back whole, or not at all.
        CBVDBEntiy* e = tmp_.Query(&id_);
        if (stored == 1) {
            ASSERT_NE(nullptr, e);
        }
        if (e != nullptr) {
            EXPECT_GT(e->GetSize(), 0);
        }
        _tamsu_vi::VDelete(e);
    };
    EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 0u);

    // After the sweep, the store is set up again in the fixture's directory and fed the package
    // once with no faults. The second sweep then fails allocations inside Query alone.
    ASSERT_EQ(1, tmp_.Init(CVString(dir_.c_str()), CVString(""), &cfg_, &buffer_, &cache_, 4, 100, -1));
    Expect();
    ASSERT_EQ(1, tmp_.RstParse(Body(), package_.size()));
    CBVDBEntiy* entity = nullptr;
    vitest::AllocFaultSweep query;
    query.name = "traffic store query";
    query.run = [&] { return (entity = tmp_.Query(&id_)) != nullptr; };
    query.verify = [&](bool) {
        if (entity != nullptr) {
            EXPECT_GT(entity->GetSize(), 1);
        }
    };
    // Freeing and clearing the entity after each run keeps a stale pointer from reaching the next
    // verify.
    query.teardown = [&] {
        _tamsu_vi::VDelete(entity);
        entity = nullptr;
    };
    query.mayRecover = true;
    EXPECT_GT(vitest::SweepAllocationFailures(query).injected, 0u);
}

}  // namespace

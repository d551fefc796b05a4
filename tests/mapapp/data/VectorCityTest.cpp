// The vector map part over the synthetic city with the map data server
// stand-in: a view filled from an empty store, and a tile held both in an
// offline city file and in the store (the offline one wins).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DataTestSupport.h"
#include "EngineComponents.h"
#include "LoopbackAddresses.h"
#include "MapDataServer.h"
#include "MapDataWriter.h"
#include "PostedMessages.h"
#include "SyntheticCity.h"
#include "core/VDataStorageInterface.h"
#include "data/BVDBBuffer.h"
#include "data/BVDBEntiy.h"
#include "data/BVDCUserdat.h"
#include "data/BVDEDataCfg.h"
#include "data/BVDEDataMap.h"
#include "data/BVMTTools.h"

namespace {

using namespace _tamsu_framework;
using _tamsu_vi::CVString;
using vitest::PostedMessage;
namespace md = vitest::mapdata;
using City = ::mapdata::SyntheticCity;

const long kWaitMs = 15000;

// Converts a std::string to the engine's string type.
CVString S(const std::string& s) { return CVString(s.c_str()); }

// Builds an axis-aligned square view of half side h around (cx, cy), with corners in the order lb,
// lt, rt, rb.
tagQuadrangle Square(int32_t cx, int32_t cy, int32_t h) {
    tagQuadrangle q;
    q.lb = CVPoint(cx - h, cy - h);
    q.lt = CVPoint(cx - h, cy + h);
    q.rt = CVPoint(cx + h, cy + h);
    q.rb = CVPoint(cx + h, cy - h);
    return q;
}

class VectorCity : public ::testing::Test {
protected:
    // The message capture starts first so that messages posted during Init are caught. The
    // config's local map version is set to the server's data version before Init reads it.
    void SetUp() override {
        ASSERT_TRUE(messages_.Started());
        ASSERT_TRUE(vitest::RegisterEngineComponents());
        dir_ = datatest::FreshDir("vectorcity");
        ASSERT_FALSE(dir_.empty());
        ASSERT_TRUE(server_.Start());
        ASSERT_TRUE(vitest::UseLoopbackServer(server_.Server()));
        cfg_.m_version.m_local.m_values[EBVDC_VER_MAP_DATA] = vitest::MapDataServer::kDataVersion;
        part_.reset(new CBVDEDataMap);
        ASSERT_EQ(1, part_->Init(S(dir_ + "cfg/"), S(dir_ + "vmp/"), S(dir_ + "tmp/"), S(dir_ + "past/"),
                                 S(dir_ + "import/"), &cfg_, &buffer_, 4, 64, 10, 2000, 1 << 22));
        // The offline manager's first version check.
        ASSERT_TRUE(server_.Server().WaitForRequests(1, kWaitMs));
        Settle();
    }
    void TearDown() override {
        // The map part is destroyed before the server stops, so its clients never outlive the
        // server they talk to.
        part_.reset();
        server_.Stop();
        vitest::PostedMessages::Clear();
    }
    CBVMDDataTMP& Unit() { return part_->Dataset().Store(EBVDB_DESCRIBE_UNIT); }
    // Polls the unit store's client for up to 1500 rounds of 10 ms until it is idle. It then adds
    // the newly posted messages to seen_, which collects them across calls.
    void Settle() {
        for (int i = 0; i < 1500 && Unit().Client()->IsBusy(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::vector<PostedMessage> more = messages_.Drain(300);
        seen_.insert(seen_.end(), more.begin(), more.end());
    }

    vitest::PostedMessages messages_;
    std::string dir_;
    CBVDEDataCfg cfg_;
    CBVDBBuffer buffer_;
    vitest::MapDataServer server_;
    std::unique_ptr<CBVDEDataMap> part_;
    std::vector<PostedMessage> seen_;
};

TEST_F(VectorCity, AViewIsFilledFromTheServerAndKnownTilesAreNotAskedAgain) {
    const int32_t cx = City::kLeft + City::kSize / 2;
    const int32_t cy = City::kBottom + City::kSize / 2;
    // Level 18 over most of the city and a margin outside it.
    tagQuadrangle view = Square(cx, cy, 4600);
    CVArray<CBVDBID> ids;
    server_.SetPieces(3);
    ASSERT_EQ(1, part_->GetIDSet(18, &view, ids, 1));
    ASSERT_GT(ids.GetSize(), 64);
    // Ids are asked for in batches of up to 30, rounded up, so 100 ids would take 4 vUnit
    // requests.
    const size_t batches = (static_cast<size_t>(ids.GetSize()) + 29) / 30;
    // Each batch follows the last one's answer.
    for (int i = 0; i < 1500 && server_.RequestsFor("vUnit") < static_cast<int>(batches); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Settle();
    EXPECT_EQ(static_cast<int>(batches), server_.RequestsFor("vUnit"));
    int withData = 0;
    int empty = 0;
    for (int i = 0; i < ids.GetSize(); ++i) {
        // Every id in the view must now be in the store, either with data or marked empty.
        ASSERT_EQ(1, part_->Dataset().IsExisted(&ids[i], EBVDB_DESCRIBE_UNIT)) << i;
        CBVDBEntiy* e = part_->Dataset().Query(&ids[i], EBVDB_DESCRIBE_UNIT);
        ASSERT_NE(nullptr, e) << i;
        if (e->m_bEmpty) {
            ++empty;
        } else {
            ++withData;
        }
    }
    // The city's 64 tiles come with data, those around it as empty tiles.
    EXPECT_EQ(64, withData);
    EXPECT_EQ(ids.GetSize() - 64, empty);
    EXPECT_NE(std::find(seen_.begin(), seen_.end(), PostedMessage{65289, 11, 1}), seen_.end());
    // The same view again asks for nothing.
    CVArray<CBVDBID> again;
    // Asking again for ids already in the store sends no vUnit request, so the count stays at
    // batches.
    ASSERT_EQ(1, part_->GetIDSet(18, &view, again, 1));
    Settle();
    EXPECT_EQ(static_cast<int>(batches), server_.RequestsFor("vUnit"));
}

TEST_F(VectorCity, ATileHeldOfflineAndInTheStoreComesFromTheOfflineFile) {
    City city;
    const md::Bytes package = city.OfflinePackage(1000);
    datatest::WriteFile(dir_ + "vmp/c131.dat", std::string(package.begin(), package.end()));
    CBVDCUserdatRecord record;
    record.m_local.m_nId = City::kCityId;
    record.m_local.m_strFile = S("c131");
    record.m_nFormat = 1000;
    record.m_rcBound = CVRect(City::kLeft, City::kBottom + City::kSize, City::kLeft + City::kSize, City::kBottom);
    ASSERT_EQ(1, cfg_.m_userdat.Add(record));
    // A tile of the city, stored too with a one-layer stand-in.
    int32_t bound[4];
    // Takes a small rect inside tile (2, 5) at level 18, so the id query returns that tile first.
    City::TileBound(18, 2, 5, bound);
    const CVRect inside(bound[0] + 10, bound[1] - 10, bound[0] + 20, bound[1] - 20);
    CVArray<CBVDBID> ids;
    ASSERT_EQ(1, CBVMDID_Query(18, &inside, ids, 0));
    CBVDBID id = ids[0];
    md::TileWriter w;
    const int lines = w.AddLayer(md::kLine);
    w.AddObject(lines, w.AddSet(lines, 1), md::Line(0xFF, {{0, 0}, {9, 0}}));
    // The store gets a different, one-layer record for the same tile, so the entity's size shows
    // which source it was read from.
    const md::Bytes stored = md::StoredRecord(1000, vitest::MapDataServer::kDataVersion, w.Build(), false);
    CVString key;
    id.GetMapCID(key);
    std::string copy(stored.begin(), stored.end());
    ASSERT_TRUE(Unit().Storage()->SetKey(key, &copy[0], static_cast<int>(copy.size())));
    md::Bytes expected;
    ASSERT_TRUE(city.TileRecord(City::RequestText(18, 2, 5), 1000, expected));
    CBVDBEntiy reference;
    // The reference entity is parsed from the city's own tile record, and it must hold more than
    // one item so it differs from the stored record.
    ASSERT_EQ(expected.size(), reference.Read(reinterpret_cast<const char*>(expected.data()), expected.size(), 1000));
    ASSERT_GT(reference.GetSize(), 1);

    // The request counters are read before the query so the checks below compare against these
    // values.
    const uint32_t offline = g_ulOfflineReqNum.load();
    const uint32_t fromStore = g_ulOnCacheReqNum.load();
    CBVDBEntiy* e = part_->Dataset().Query(&id, EBVDB_DESCRIBE_UNIT);
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(reference.GetSize(), e->GetSize());
    // The query counts one offline read and no store read.
    EXPECT_EQ(offline + 1, g_ulOfflineReqNum.load());
    EXPECT_EQ(fromStore, g_ulOnCacheReqNum.load());
    // The store's own record stays, for when the city file goes.
    EXPECT_TRUE(Unit().Storage()->IsExist(key));
    // A second query returns the same entity pointer and reads nothing more from the offline file.
    EXPECT_EQ(e, part_->Dataset().Query(&id, EBVDB_DESCRIBE_UNIT));
    EXPECT_EQ(offline + 1, g_ulOfflineReqNum.load());
}

}  // namespace

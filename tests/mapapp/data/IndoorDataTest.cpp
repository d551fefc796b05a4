// Indoor maps: the store and part against the map data server stand-in
// (only stored tiles answered, batches of 100, restamps, the cancel flag,
// floor plans, labels and points of interest, the commands).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
#include "com/util/VBundle.h"
#include "core/VDataStorageInterface.h"
#include "data/BVDBBuffer.h"
#include "data/BVDBByteReader.h"
#include "data/BVDBEntiy.h"
#include "data/BVDBGeoMEventLable.h"
#include "data/BVDEDataCfg.h"
#include "data/BVDEDataIDM.h"
#include "vos/VMem.h"

namespace {

using namespace _tamsu_framework;
using _tamsu_vi::CVBundle;
using _tamsu_vi::CVString;
using vitest::PostedMessage;
namespace md = vitest::mapdata;
using City = ::mapdata::SyntheticCity;
using ::mapdata::IndoorBuilding;

const long kWaitMs = 15000;
// Message counted after downloads; a cancelled download must post none of these.
const PostedMessage kStored{65289, 50, 0};

std::string Str(const md::Bytes& b) { return std::string(b.begin(), b.end()); }
CVString S(const std::string& s) { return CVString(s.c_str()); }

// Axis-aligned quadrangle centred on (cx, cy); the halves use integer division, so Rect(0, 0,
// 3000, 2000) spans x -1500 to 1500 and y -1000 to 1000.
tagQuadrangle Rect(int32_t cx, int32_t cy, int32_t w, int32_t h) {
    tagQuadrangle q;
    q.lb = CVPoint(cx - w / 2, cy - h / 2);
    q.lt = CVPoint(cx - w / 2, cy + h / 2);
    q.rt = CVPoint(cx + w / 2, cy + h / 2);
    q.rb = CVPoint(cx + w / 2, cy - h / 2);
    return q;
}

// ------------------------------------------------------------- the store and part

class IndoorData : public ::testing::Test {
protected:
    // The server is started and routed through the loopback address, and the data version set,
    // before Init runs. The cancel flag is cleared here and in TearDown so a flag left by one test
    // cannot stop the next test's downloads.
    void SetUp() override {
        ASSERT_TRUE(messages_.Started());
        ASSERT_TRUE(vitest::RegisterEngineComponents());
        dir_ = datatest::FreshDir("indoor");
        ASSERT_FALSE(dir_.empty());
        ASSERT_TRUE(server_.Start());
        ASSERT_TRUE(vitest::UseLoopbackServer(server_.Server()));
        SetVersion(vitest::MapDataServer::kDataVersion);
        part_.reset(new CBVDEDataIDM);
        ASSERT_EQ(1, part_->Init(S(dir_ + "cfg/"), S(dir_ + "vmp/"), S(dir_ + "tmp/"), S(dir_ + "past/"), &cfg_,
                                 &buffer_, 16, 16, 2, 2000, 1 << 22));
        g_shouldCancelIDMHttp = 0;
    }
    void TearDown() override {
        g_shouldCancelIDMHttp = 0;
        part_.reset();
        server_.Stop();
        vitest::PostedMessages::Clear();
    }
    // Local indoor data version held in cfg_; the tests below show that a stored record with a
    // different version counts as absent (0).
    void SetVersion(int32_t v) { cfg_.m_version.m_local.m_values[EBVDC_VER_IDM_DATA] = v; }
    CBVIDMDataTMP& Store() { return part_->Dataset().Store(); }
    // Polls up to 1500 times 10 ms, the same 15 s as kWaitMs, while the store's client is busy,
    // then appends every drained message to seen_, so Count covers all messages since SetUp.
    void Settle() {
        for (int i = 0; i < 1500 && Store().Client()->IsBusy(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::vector<PostedMessage> more = messages_.Drain(300);
        seen_.insert(seen_.end(), more.begin(), more.end());
    }
    int Count(const PostedMessage& m) const {
        int n = 0;
        for (const PostedMessage& s : seen_) n += s == m ? 1 : 0;
        return n;
    }
    // The city's indoor tile.
    CBVDBID BuildingTile() {
        // A one-unit rectangle at the building's key point yields the single level-18 tile holding
        // it; with no answer a default identifier comes back rather than reading past the array.
        const IndoorBuilding& b = city_.Indoor();
        const CVRect r(b.keyX, b.keyY + 1, b.keyX + 1, b.keyY);
        CVArray<CBVDBID> ids;
        EXPECT_EQ(1, CBVIDMID_Query(18, &r, ids, 0));
        return ids.GetSize() > 0 ? ids[0] : CBVDBID();
    }
    // Reads the raw value under the tile's indoor cid key and frees the store's block with
    // CVMem::Deallocate after copying it; a missing key gives an empty string.
    std::string Stored(const CBVDBID& id) {
        CVString key;
        id.GetIDMCID(key);
        char* data = nullptr;
        int length = 0;
        if (!Store().Storage()->GetKey(key, data, length) || data == nullptr) return std::string();
        std::string out(data, static_cast<size_t>(length));
        _tamsu_vi::CVMem::Deallocate(data);
        return out;
    }
    // Removing the key first makes the stored value exactly this one; the copy gives SetKey a
    // writable buffer.
    void Put(const CBVDBID& id, const std::string& value) {
        CVString key;
        id.GetIDMCID(key);
        std::string copy = value;
        Store().Storage()->Remove(key);
        ASSERT_TRUE(Store().Storage()->SetKey(key, &copy[0], static_cast<int>(copy.size())));
    }
    // GetBacks and GetLabel take the level, floor and building key point from this bundle; a
    // bundle without them makes GetBacks fail.
    CVBundle Floor(int floor, int level = 18) {
        CVBundle b;
        b.SetInt(CVString("level"), level);
        b.SetInt(CVString("floor"), floor);
        b.SetInt(CVString("x"), city_.Indoor().keyX);
        b.SetInt(CVString("y"), city_.Indoor().keyY);
        return b;
    }
    // Writes the city's level-18 indoor record, stamped with the server's data version, under the
    // building tile without any download.
    void StoreBuilding() {
        md::Bytes record;
        ASSERT_TRUE(city_.StoredIndoorTile(City::RequestText(18, City::kIndoorColumn, City::kIndoorRow),
                                           vitest::MapDataServer::kDataVersion, record));
        Put(BuildingTile(), Str(record));
    }

    City city_;
    vitest::PostedMessages messages_;
    std::string dir_;
    CBVDEDataCfg cfg_;
    CBVDBBuffer buffer_;
    vitest::MapDataServer server_;
    std::unique_ptr<CBVDEDataIDM> part_;
    std::vector<PostedMessage> seen_;
};

// With a last argument of 0 GetIDSet lists every tile in the view; with 1 it answers only stored
// tiles and requests the rest, so the first such call answers nothing.
TEST_F(IndoorData, OnlyStoredTilesAreAnsweredAndMissingOnesAreFetched) {
    const IndoorBuilding& b = city_.Indoor();
    tagQuadrangle view = Rect(b.keyX, b.keyY, 3000, 2000);
    CVArray<CBVDBID> all;
    ASSERT_EQ(1, part_->GetIDSet(18, &view, all, 0));
    ASSERT_GT(all.GetSize(), 4);
    CVArray<CBVDBID> ids;
    ASSERT_EQ(1, part_->GetIDSet(18, &view, ids, 1));
    EXPECT_EQ(0, ids.GetSize());
    ASSERT_TRUE(server_.Server().WaitForRequests(1, kWaitMs));
    Settle();
    EXPECT_EQ(1, server_.RequestsFor("idm"));
    EXPECT_GE(Count(kStored), 1);
    // The building's tile now; the others hold nothing and are neither
    // answered nor asked for again.
    CVArray<CBVDBID> later;
    ASSERT_EQ(1, part_->GetIDSet(18, &view, later, 1));
    ASSERT_EQ(1, later.GetSize());
    EXPECT_EQ(1, later[0] == BuildingTile());
    for (int i = 0; i < all.GetSize(); ++i) {
        if (all[i] == BuildingTile()) continue;
        // Tiles the answer showed empty are marked 2, which is why the repeated GetIDSet sends no
        // new request.
        EXPECT_EQ(2, part_->Dataset().IsExisted(&all[i])) << i;
    }
    Settle();
    EXPECT_EQ(1, server_.RequestsFor("idm"));
    // Known in the existence cache, a tile is not looked for in the store.
    Store().Storage()->Clear();
    CVArray<CBVDBID> cached;
    ASSERT_EQ(1, part_->GetIDSet(18, &view, cached, 1));
    EXPECT_EQ(0, cached.GetSize());
    ASSERT_TRUE(server_.Server().WaitForRequests(2, kWaitMs));
    Settle();
    // Only the building tile, whose data was cleared, is asked for again: the second URL names one
    // tile, since the empty tiles stay known from the existence cache.
    const std::vector<std::string> targets = server_.Targets("idm");
    ASSERT_EQ(2u, targets.size());
    EXPECT_EQ(1u, datatest::Split(vitest::MapDataServer::Param(targets[1], "c"), ',').size());
}

TEST_F(IndoorData, LargeRequestsNameAHundredTilesPerUrl) {
    // 15 x 10 tiles around the building's.
    const int32_t tl = City::kLeft + City::kIndoorColumn * 1024;
    const int32_t tb = City::kBottom + City::kIndoorRow * 1024;
    // With tl and tb at the building tile's corner, right and top stop one unit short of a tile
    // edge, so columns start from tl - 7 * 1024 to tl + 7 * 1024 and rows from tb - 5 * 1024 to tb
    // + 4 * 1024: 15 x 10 = 150 tiles.
    const CVRect r(tl - 7 * 1024, tb + 5 * 1024 - 1, tl + 8 * 1024 - 1, tb - 5 * 1024);
    CVArray<CBVDBID> ids;
    ASSERT_EQ(1, CBVIDMID_Query(18, &r, ids, 0));
    ASSERT_EQ(150, ids.GetSize());
    std::vector<CBVDBID*> p;
    for (int i = 0; i < ids.GetSize(); ++i) p.push_back(&ids[i]);
    server_.SetPieces(4);
    ASSERT_EQ(1, Store().Request(p.data(), 150));
    ASSERT_TRUE(server_.Server().WaitForRequests(2, kWaitMs));
    Settle();
    const std::vector<std::string> targets = server_.Targets("idm");
    ASSERT_EQ(2u, targets.size());
    EXPECT_NE(std::string::npos, targets[0].find("/idmap/"));
    EXPECT_EQ(100u, datatest::Split(vitest::MapDataServer::Param(targets[0], "c"), ',').size());
    EXPECT_EQ(50u, datatest::Split(vitest::MapDataServer::Param(targets[1], "c"), ',').size());
    // Afterwards the building's tile must be present (1) and each of the other 149 recorded empty
    // (2), none left unknown (0).
    int present = 0;
    int empty = 0;
    for (int i = 0; i < 150; ++i) {
        const int found = Store().IsExisted(&ids[i]);
        present += found == 1;
        empty += found == 2;
    }
    EXPECT_EQ(1, present);
    EXPECT_EQ(149, empty);
}

TEST_F(IndoorData, UnchangedAnswerWritesTheCurrentVersionAndEventsRepeatTheRequest) {
    StoreBuilding();
    CBVDBID id = BuildingTile();
    // Raising the local version makes the stored record stale (0), and id.m_version then holds the
    // record's own version, not the new local one.
    EXPECT_EQ(1, Store().IsExisted(&id));
    SetVersion(vitest::MapDataServer::kDataVersion + 1);
    EXPECT_EQ(0, Store().IsExisted(&id));
    EXPECT_EQ(vitest::MapDataServer::kDataVersion, id.m_version);
    CBVDBID* p[] = {&id};
    ASSERT_EQ(1, Store().Request(p, 1));
    ASSERT_TRUE(server_.Server().WaitForRequests(1, kWaitMs));
    Settle();
    EXPECT_EQ(1, Store().IsExisted(&id));
    // The stored value starts with its 32-bit version; after the server's answer it reads the new
    // local version.
    EXPECT_EQ(vitest::MapDataServer::kDataVersion + 1, BVReadI32(Stored(id).data()));
    // A changed network and a redirect each repeat the last request.
    _tamsu_vi::tag_MessageExtParam ext{};
    // Both events carry the store's request type, and each makes it repeat its last request: three
    // targets, all the same URL.
    ext.nRequestType = kBVIDMTmpRequestType;
    Store().Update(nullptr, 1100, 0, 0, ext);
    ASSERT_TRUE(server_.Server().WaitForRequests(2, kWaitMs));
    Settle();
    Store().Update(nullptr, 1120, 0, 0, ext);
    ASSERT_TRUE(server_.Server().WaitForRequests(3, kWaitMs));
    Settle();
    const std::vector<std::string> targets = server_.Targets("idm");
    ASSERT_EQ(3u, targets.size());
    EXPECT_EQ(3, server_.RequestsForUrl(targets[0]));
    // A value too short for a record (the marker) is left alone by -2.
    Put(id, std::string(1, '\0'));
    EXPECT_EQ(2, Store().IsExisted(&id));
}

TEST_F(IndoorData, TheCancelFlagStopsTheDownloadUntilTheNextRequest) {
    CBVDBID id = BuildingTile();
    CBVDBID* p[] = {&id};
    // The 500 ms server delay keeps the download open when the flag is set; after 900 ms the tile
    // must still be absent and no stored message posted.
    server_.SetDelayMs(500);
    ASSERT_EQ(1, Store().Request(p, 1));
    g_shouldCancelIDMHttp = 1;
    // Whichever event comes next (the connection, the answer) cancels.
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    Settle();
    EXPECT_EQ(0, Store().IsExisted(&id));
    EXPECT_EQ(0, Count(kStored));
    // A new request clears the flag.
    server_.SetDelayMs(0);
    ASSERT_EQ(1, Store().Request(p, 1));
    // The flag is atomic; Request must have reset it to 0 by the time it returns.
    EXPECT_EQ(0, g_shouldCancelIDMHttp.load());
    ASSERT_TRUE(server_.Server().WaitForRequests(1, kWaitMs));
    Settle();
    EXPECT_EQ(1, Store().IsExisted(&id));
}

TEST_F(IndoorData, FloorPlansLabelsAndPointsOfInterest) {
    StoreBuilding();
    CBVDBID id = BuildingTile();
    CBVDBEntiySet* out = nullptr;
    CVBundle first = Floor(1);
    // Floor 1 gives one entity whose single layer is a 2-D region layer of two objects, at level
    // 18.
    ASSERT_EQ(1, part_->GetBacks(&id, 1, out, &first));
    ASSERT_NE(nullptr, out);
    ASSERT_EQ(1, out->GetData().GetSize());
    CBVDBEntiy* plan = out->GetData()[0];
    ASSERT_EQ(1, plan->GetSize());
    EXPECT_EQ(BVDB_GEOOBJ_BREGION2D, plan->GetData()[0]->GetType());
    EXPECT_EQ(2, plan->GetData()[0]->GetSize());  // the outline and the rooms
    EXPECT_EQ(18, out->GetLevel());
    // Floor 0, a missing key, several ids, or a floor the building lacks: 0.
    CVBundle ground = Floor(0);
    EXPECT_EQ(0, part_->GetBacks(&id, 1, out, &ground));
    CVBundle none;
    EXPECT_EQ(0, part_->GetBacks(&id, 1, out, &none));
    CBVDBID two[] = {id, id};
    EXPECT_EQ(0, part_->GetBacks(two, 2, out, &first));
    CVBundle high = Floor(4);
    EXPECT_EQ(0, part_->GetBacks(&id, 1, out, &high));
    // Shop labels of floor 1; the basement has none.
    ASSERT_EQ(1, part_->GetLabel(&id, 1, out, &first));
    ASSERT_EQ(1, out->GetData().GetSize());
    CBVDBGeoLayer* labels = out->GetData()[0]->GetData()[0];
    EXPECT_EQ(BVDB_GEOOBJ_POINTLABLE, labels->GetType());
    ASSERT_EQ(1, labels->GetSize());
    // One point label per entry in shops[1] of the city's building.
    EXPECT_EQ(static_cast<int>(city_.Indoor().shops[1].size()), labels->GetData()[0]->GetData().GetSize());
    CVBundle basement = Floor(-1);
    // out is reset so the check below shows that a failed GetLabel leaves it unset.
    out = nullptr;
    EXPECT_EQ(0, part_->GetLabel(&id, 1, out, &basement));
    EXPECT_EQ(nullptr, out);
    // Points of interest: the whole tiles in the cache meeting the view.
    const IndoorBuilding& b = city_.Indoor();
    tagQuadrangle view = Rect(b.keyX, b.keyY, 200, 200);
    // A 200-unit view at the key point gives one entity of two layers; a view 50000 units east
    // meets no cached tile and gives 0.
    ASSERT_EQ(1, part_->GetPOILabel(&id, 1, out, &view));
    ASSERT_EQ(1, out->GetData().GetSize());
    EXPECT_EQ(2, out->GetData()[0]->GetSize());  // buildings and their name labels
    tagQuadrangle away = Rect(b.keyX + 50000, b.keyY, 200, 200);
    EXPECT_EQ(0, part_->GetPOILabel(&id, 1, out, &away));
    CVArray<CBVDBID> wanted;
    CVArray<CBVDBID> substitutes;
    // GetIDTab gives 0 for this part even where the view holds a stored tile.
    EXPECT_EQ(0, part_->GetIDTab(18, &view, wanted, substitutes));
}

TEST_F(IndoorData, Commands) {
    StoreBuilding();
    CBVDBID id = BuildingTile();
    // Raising the version by 3 makes the record stale; TEMPORY_SETUPDATE with an int of 0 makes it
    // count as present again.
    SetVersion(vitest::MapDataServer::kDataVersion + 3);
    EXPECT_EQ(0, Store().IsExisted(&id));
    int off = 0;
    EXPECT_EQ(1, part_->OnCommand(EBVIDM_ACTION_TEMPORY_SETUPDATE, &off, nullptr));
    EXPECT_EQ(1, Store().IsExisted(&id));
    EXPECT_GT(part_->OnCommand(EBVIDM_ACTION_TEMPORY_GETSIZE, nullptr, nullptr), 0);
    // TEMPORY_SAVE returns exactly what the storage's Flush returns.
    EXPECT_EQ(Store().Storage()->Flush(), part_->OnCommand(EBVIDM_ACTION_TEMPORY_SAVE, nullptr, nullptr));
    CBVDBIDMIndex index;
    index.m_x = 11;
    index.m_floor = -1;
    // INDEX_SET returns 0 yet keeps the index: INDEX_GET then hands out a pointer to an index
    // equal to it.
    EXPECT_EQ(0, part_->OnCommand(EBVIDM_ACTION_INDEX_SET, &index, nullptr));
    void* held = nullptr;
    EXPECT_EQ(0, part_->OnCommand(EBVIDM_ACTION_INDEX_GET, nullptr, &held));
    ASSERT_NE(nullptr, held);
    EXPECT_EQ(1, *static_cast<CBVDBIDMIndex*>(held) == index);
    // Clean: the store, the caches and the former directory's files.
    CBVDBEntiySet* out = nullptr;
    CVBundle first = Floor(1);
    // GetBacks succeeds first, so its failure after TEMPORY_CLEAN shows the clean reaches the data
    // GetBacks uses, besides the files in past/.
    ASSERT_EQ(1, part_->GetBacks(&id, 1, out, &first));
    const std::string past = dir_ + "past/";
    std::filesystem::create_directories(past);
    std::ofstream(past + "IDMTempidx.tmp") << "x";
    std::ofstream(past + "IDMTempdat.tmp") << "x";
    EXPECT_EQ(1, part_->OnCommand(EBVIDM_ACTION_TEMPORY_CLEAN, nullptr, nullptr));
    EXPECT_FALSE(datatest::FileExists(past + "IDMTempidx.tmp"));
    EXPECT_FALSE(datatest::FileExists(past + "IDMTempdat.tmp"));
    EXPECT_EQ(0, part_->GetBacks(&id, 1, out, &first));
    // An unknown command number gives 0, and MsgProc with zero arguments gives -1.
    EXPECT_EQ(0, part_->OnCommand(606, nullptr, nullptr));
    EXPECT_EQ(-1, part_->MsgProc(0, 0, 0));
}

}  // namespace

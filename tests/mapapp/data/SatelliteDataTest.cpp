// Satellite imagery: the temporary store against the map data server
// stand-in (batches of 30, default images, abandoned batches, undecodable
// tiles), substitutes and the part's answers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ConfigWriter.h"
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
#include "data/BVDBGeoImage.h"
#include "data/BVDDBinaryPackage.h"
#include "data/BVDEDataCfg.h"
#include "data/BVDEDataDOM.h"
#include "vos/VMem.h"

namespace {

using namespace _tamsu_framework;
using _tamsu_vi::CVString;
using vitest::PostedMessage;
namespace md = vitest::mapdata;

// The upper bound, in milliseconds, on waiting for the server to see requests.
const long kWaitMs = 15000;
// Count compares seen_ entries against this; after two batches it must occur at least twice.
const PostedMessage kStored{65289, 31, 0};

// Copies the bytes one for one into a string, so that Put can store JPEG data.
std::string Str(const md::Bytes& b) { return std::string(b.begin(), b.end()); }
CVString S(const std::string& s) { return CVString(s.c_str()); }
// Narrows each character to char, which only suits ASCII text such as tile names like "3_3".
std::string Text(const CVString& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) out.push_back(static_cast<char>(s.GetAt(i)));
    return out;
}

// Builds an axis-aligned quadrangle centred on (cx, cy). Rect(1000, 1000, 600, 300) spans x
// 700..1300 and y 850..1150; halving truncates, so an odd w or h loses one unit.
tagQuadrangle Rect(int32_t cx, int32_t cy, int32_t w, int32_t h) {
    tagQuadrangle q;
    q.lb = CVPoint(cx - w / 2, cy - h / 2);
    q.lt = CVPoint(cx - w / 2, cy + h / 2);
    q.rt = CVPoint(cx + w / 2, cy + h / 2);
    q.rb = CVPoint(cx + w / 2, cy - h / 2);
    return q;
}

// A covered area around the origin and the synthetic city's square.
std::string DirectoryFile() {
    // The origin square spans ±200000 on both axes. The city copies its kind, dom and tree level,
    // and replaces the id, name, file and bounds with the synthetic city's square.
    md::CityRecord origin;
    origin.id = 500;
    origin.name = "Origin";
    origin.file = "origin";
    origin.kind = 1;
    origin.left = -200000;
    origin.top = 200000;
    origin.right = 200000;
    origin.bottom = -200000;
    origin.dom = 1;
    origin.treeLevel = 2;
    md::CityRecord city = origin;
    city.id = ::mapdata::SyntheticCity::kCityId;
    city.name = "Synthetic";
    city.file = ::mapdata::SyntheticCity::FileName();
    city.left = ::mapdata::SyntheticCity::kLeft;
    city.bottom = ::mapdata::SyntheticCity::kBottom;
    city.right = city.left + ::mapdata::SyntheticCity::kSize;
    city.top = city.bottom + ::mapdata::SyntheticCity::kSize;
    return md::CityFileJson(1, 1, {origin, city});
}

// ------------------------------------------------------------- the store and part

class SatelliteData : public ::testing::Test {
protected:
    // The order matters. The message sink and components come first, then a fresh directory, the
    // server and loopback routing. The directory file must be written before the config's
    // directory Init reads it. Only then is the part opened, with a query cache of one.
    void SetUp() override {
        ASSERT_TRUE(messages_.Started());
        ASSERT_TRUE(vitest::RegisterEngineComponents());
        dir_ = datatest::FreshDir("satellite");
        ASSERT_FALSE(dir_.empty());
        ASSERT_TRUE(server_.Start());
        ASSERT_TRUE(vitest::UseLoopbackServer(server_.Server()));
        std::ofstream(dir_ + "DVDirectory.cfg") << DirectoryFile();
        ASSERT_EQ(1, cfg_.m_directory.Init(S(dir_)));
        Open(1);
    }
    // The part is released before the server stops and before the posted messages are cleared.
    void TearDown() override {
        part_.reset();
        server_.Stop();
        vitest::PostedMessages::Clear();
    }
    void Open(int cacheSize) {
        part_.reset(new CBVDEDataDOM);
        // Each store location gets its own subdirectory of dir_; cacheSize is the only Init
        // argument the tests vary.
        ASSERT_EQ(1, part_->Init(S(dir_ + "cfg/"), S(dir_ + "vmp/"), S(dir_ + "tmp/"), S(dir_ + "past/"), &cfg_,
                                 &buffer_, 2000, cacheSize, 2, 2000, 1 << 22));
        // Lowered to 200 ms so the busy-store save test returns quickly.
        Store().m_nSaveWaitMs = 200;
    }
    CBVDDDataTMP& Store() { return part_->Dataset().Store(); }
    void AttachDefault(const md::Bytes& jpeg) {
        // Copies the JPEG into CVMem memory and hands it to the config through its default-image
        // command, which must return 1.
        auto* copy = static_cast<unsigned char*>(_tamsu_vi::CVMem::Allocate(jpeg.size(), __FILE__, __LINE__));
        std::memcpy(copy, jpeg.data(), jpeg.size());
        BVDEImageParam param{copy, static_cast<int32_t>(jpeg.size())};
        ASSERT_EQ(1, cfg_.OnCommand(EBVDB_ACTION_DOMRES_DEFAULT, &param, nullptr));
    }
    void Settle() {
        // Polls every 10 ms, for at most 1500 rounds (about 15 s), while the client is busy. Then
        // it drains further posted messages into seen_, so Count sees everything so far.
        for (int i = 0; i < 1500 && Store().Client()->IsBusy(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::vector<PostedMessage> more = messages_.Drain(300);
        seen_.insert(seen_.end(), more.begin(), more.end());
    }
    // The tiles of a view in the city, requested.
    std::vector<CBVDBID> Request(const tagQuadrangle& view, uint16_t level) {
        tagQuadrangle q = view;
        CVArray<CBVDBID> ids;
        // The last argument 1 makes the call request the missing tiles, as well as listing them.
        EXPECT_EQ(1, part_->GetIDSet(level, &q, ids, 1));
        return std::vector<CBVDBID>(ids.GetData(), ids.GetData() + ids.GetSize());
    }
    // IsExisted returns exactly 1 for a held tile.
    bool Stored(const CBVDBID& id) { return Store().IsExisted(&id) == 1; }
    // Writes straight under the tile's DOM key, bypassing the server. The string is copied because
    // SetKey takes a non-const pointer.
    void Put(const CBVDBID& id, const std::string& value) {
        CVString key;
        id.GetDOMCID(key);
        std::string copy = value;
        ASSERT_TRUE(Store().Storage()->SetKey(key, &copy[0], static_cast<int>(copy.size())));
    }
    // The inner URLs of the satellite requests, and their "c" lists.
    std::vector<std::vector<std::string>> Named() {
        std::vector<std::vector<std::string>> out;
        for (const std::string& t : server_.Targets("sat")) {
            out.push_back(datatest::Split(vitest::MapDataServer::Param(vitest::MapDataServer::Relayed(t), "c"), ','));
        }
        return out;
    }
    int Count(const PostedMessage& m) const {
        int n = 0;
        for (const PostedMessage& s : seen_) n += s == m ? 1 : 0;
        return n;
    }

    vitest::PostedMessages messages_;
    std::string dir_;
    CBVDEDataCfg cfg_;
    CBVDBBuffer buffer_;
    vitest::MapDataServer server_;
    std::unique_ptr<CBVDEDataDOM> part_;
    std::vector<PostedMessage> seen_;
};

// 4096 units in from the synthetic city's lower-left corner, on both axes.
const int32_t kCx = ::mapdata::SyntheticCity::kLeft + 4096;
const int32_t kCy = ::mapdata::SyntheticCity::kBottom + 4096;

TEST_F(SatelliteData, IdsOfAViewComeNearestFirstAndOnlyWhereCovered) {
    tagQuadrangle view = Rect(1000, 1000, 600, 300);
    CVArray<CBVDBID> ids;
    // The last argument 0 only lists ids; it requests nothing.
    ASSERT_EQ(1, part_->GetIDSet(18, &view, ids, 0));
    ASSERT_EQ(8, ids.GetSize());
    CVString text;
    ids[0].GetDOMRID(text);
    EXPECT_EQ("3_3", Text(text));
    int32_t centre[2] = {1000, 1000};
    // Compare_ID against the view centre must be non-positive for every adjacent pair, so the list
    // is sorted nearest first.
    for (int i = 1; i < ids.GetSize(); ++i) EXPECT_LE(CBVDTCallBack_Compare_ID(&ids[i - 1], &ids[i], centre), 0);
    // The same level and bound again: the same list; ids must come empty.
    CVArray<CBVDBID> again;
    ASSERT_EQ(1, part_->GetIDSet(18, &view, again, 0));
    ASSERT_EQ(ids.GetSize(), again.GetSize());
    for (int i = 0; i < ids.GetSize(); ++i) EXPECT_EQ(1, ids[i] == again[i]);
    // A second call given the already-filled array returns 0, and so does a null view.
    EXPECT_EQ(0, part_->GetIDSet(18, &view, again, 0));
    EXPECT_EQ(0, part_->GetIDSet(18, nullptr, ids, 0));
    // A rotated view drops the tiles its corners miss.
    tagQuadrangle diamond;
    diamond.lb = CVPoint(0, 1000);
    diamond.lt = CVPoint(1000, 2000);
    diamond.rt = CVPoint(2000, 1000);
    diamond.rb = CVPoint(1000, 0);
    CVArray<CBVDBID> square;
    CVArray<CBVDBID> rotated;
    const CVRect bound = diamond.GetBoundRect();
    // The diamond's bound is the 2000-unit square. Querying that square lists every tile in it,
    // while the part keeps only the tiles the rotated view touches.
    ASSERT_EQ(1, CBVDDID_Query(18, &bound, square, 0));
    ASSERT_EQ(1, part_->GetIDSet(18, &diamond, rotated, 0));
    EXPECT_LT(rotated.GetSize(), square.GetSize());
    // No satellite coverage there: nothing.
    tagQuadrangle far = Rect(-20000000, -20000000, 600, 300);
    CVArray<CBVDBID> none;
    EXPECT_EQ(0, part_->GetIDSet(18, &far, none, 0));
    // Nor at a level where the directory answers for no city.
    EXPECT_EQ(0, part_->GetIDSet(12, &view, none, 0));
}

TEST_F(SatelliteData, MissingTilesComeInBatchesOfThirtyAndDecodeIntoImages) {
    // 9 x 5 tiles of 256 units at level 18.
    const std::vector<CBVDBID> ids = Request(Rect(kCx + 128, kCy + 128, 9 * 256 - 2, 5 * 256 - 2), 18);
    ASSERT_EQ(45u, ids.size());
    // The 45 missing tiles go out as two requests of 30 and 15.
    ASSERT_TRUE(server_.Server().WaitForRequests(2, kWaitMs));
    Settle();
    const std::vector<std::vector<std::string>> named = Named();
    ASSERT_EQ(2u, named.size());
    EXPECT_EQ(30u, named[0].size());
    EXPECT_EQ(15u, named[1].size());
    // The part hands the missing tiles over last first and the store walks
    // them from the last: the first request names the nearest 30.
    CVString text;
    ids.front().GetDOMRID(text);
    EXPECT_EQ(Text(text), named[0][0]);
    ids.back().GetDOMRID(text);
    EXPECT_EQ(Text(text), named[1].back());
    const std::string target = server_.Targets("sat")[0];
    // Requests go through the relay path, with the satellite URL carried as its url parameter.
    EXPECT_EQ(0u, target.find("/?qt=rg&url="));
    const std::string inner = vitest::MapDataServer::Relayed(target);
    EXPECT_NE(std::string::npos, inner.find("&l=18"));
    EXPECT_NE(std::string::npos, inner.find("&c=" + named[0][0] + ","));
    EXPECT_GE(Count(kStored), 2);
    for (const CBVDBID& id : ids) EXPECT_TRUE(Stored(id));
    // Every tile decodes into an image layer and two empty line layers.
    CBVDBEntiy* e = part_->Dataset().Query(&ids[3]);
    ASSERT_NE(nullptr, e);
    ASSERT_EQ(3, e->GetSize());
    EXPECT_EQ(BVDB_GEOOBJ_IMAGE, e->GetData()[0]->GetType());
    ASSERT_EQ(1, e->GetData()[0]->GetSize());
    ASSERT_EQ(1, e->GetData()[0]->GetData()[0]->GetData().GetSize());
    const auto* image = static_cast<const CBVDBGeoImage*>(e->GetData()[0]->GetData()[0]->GetData()[0]);
    EXPECT_EQ(8u, image->m_nWidth);
    EXPECT_EQ(8u, image->m_nHeight);
    // 8 × 8 pixels × 3 bytes per pixel = 192 data bytes.
    EXPECT_EQ(8 * 8 * 3, image->m_lDataLen);
    for (int i : {1, 2}) {
        EXPECT_EQ(BVDB_GEOOBJ_BARC, e->GetData()[i]->GetType());
        EXPECT_EQ(0, e->GetData()[i]->GetSize());
    }
    // Everything held: the same view asks for nothing.
    Request(Rect(kCx + 128, kCy + 128, 9 * 256 - 2, 5 * 256 - 2), 17);
    Request(Rect(kCx + 128, kCy + 128, 9 * 256 - 2, 5 * 256 - 2), 18);
    Settle();
    EXPECT_EQ(3, server_.RequestsFor("sat"));
}

TEST_F(SatelliteData, TilesWithoutAnImageTakeTheDefaultOne) {
    const md::Bytes fallback = md::MakeJpeg(4, 4, 9);
    tagQuadrangle view = Rect(1000, 1000, 600, 300);
    CVArray<CBVDBID> ids;
    ASSERT_EQ(1, part_->GetIDSet(18, &view, ids, 0));
    CVString first;
    CVString second;
    ids[0].GetDOMRID(first);
    ids[1].GetDOMRID(second);
    // The server answers these two tiles without an image.
    server_.SetSatelliteMissing(Text(first));
    server_.SetSatelliteMissing(Text(second));
    // Without a default image nothing is kept.
    CBVDBID* p[] = {&ids[0], &ids[1]};
    // A count of 1 sends only ids[0].
    ASSERT_EQ(1, Store().Request(p, 1));
    ASSERT_TRUE(server_.Server().WaitForRequests(1, kWaitMs));
    Settle();
    EXPECT_FALSE(Stored(ids[0]));
    AttachDefault(fallback);
    // With the default attached, ids[1] is stored even though the server had no image for it.
    ASSERT_EQ(1, Store().Request(p + 1, 1));
    ASSERT_TRUE(server_.Server().WaitForRequests(2, kWaitMs));
    Settle();
    EXPECT_TRUE(Stored(ids[1]));
    // Asked again, ids[0] now stores the default too; its width of 4 shows it came from the
    // default JPEG.
    ASSERT_EQ(1, Store().Request(p, 1));
    ASSERT_TRUE(server_.Server().WaitForRequests(3, kWaitMs));
    Settle();
    ASSERT_TRUE(Stored(ids[0]));
    CBVDBEntiy* e = part_->Dataset().Query(&ids[0]);
    ASSERT_NE(nullptr, e);
    const auto* image = static_cast<const CBVDBGeoImage*>(e->GetData()[0]->GetData()[0]->GetData()[0]);
    EXPECT_EQ(4u, image->m_nWidth);
    // Outside the covered area every tile is the default image, stored or not.
    tagQuadrangle far = Rect(-20000000, -20000000, 600, 300);
    CVArray<CBVDBID> farIds;
    const CVRect farBound = far.GetBoundRect();
    // Ids are taken from CBVDDID_Query, since GetIDSet returns none where there is no coverage.
    ASSERT_EQ(1, CBVDDID_Query(18, &farBound, farIds, 0));
    CBVDBEntiy* outside = part_->Dataset().Query(&farIds[0]);
    ASSERT_NE(nullptr, outside);
    EXPECT_EQ(4u, static_cast<const CBVDBGeoImage*>(outside->GetData()[0]->GetData()[0]->GetData()[0])->m_nWidth);
}

TEST_F(SatelliteData, AbandonedOrStaleAnswersLeaveTheTilesToAskAgain) {
    tagQuadrangle view = Rect(1000, 1000, 600, 300);
    CVArray<CBVDBID> ids;
    ASSERT_EQ(1, part_->GetIDSet(18, &view, ids, 0));
    std::vector<CBVDBID*> p;
    for (int i = 0; i < ids.GetSize(); ++i) p.push_back(&ids[i]);
    // While a batch is in flight, its tiles are not asked for twice; each of
    // these events abandons it (a refused range is not retried), so the
    // tiles can go again at once.
    server_.SetDelayMs(400);
    uint32_t counter = 0;
    _tamsu_vi::tag_MessageExtParam ext{};
    ext.nRequestType = kBVDDTmpRequestType;
    // For each event the pattern repeats. A fresh request is accepted and counter tracks it. While
    // it is in flight, repeating it or asking for any of its tiles is refused. An event carrying
    // an older counter still returns 1, yet leaves the batch in flight. Only the current counter
    // abandons it, so the next round can ask again.
    for (unsigned event : {1004u, 1005u, 1006u, 1007u, 1008u, 1011u}) {
        ASSERT_EQ(1, Store().Request(p.data(), 8)) << event;
        counter += 1;
        EXPECT_EQ(0, Store().Request(p.data(), 8)) << event;
        EXPECT_EQ(0, Store().Request(p.data() + 2, 1)) << event;
        ext.nUserData = counter - 1;  // an older request's event changes nothing
        EXPECT_EQ(1, Store().Update(nullptr, event, 0, 0, ext));
        EXPECT_EQ(0, Store().Request(p.data(), 8)) << event;
        ext.nUserData = counter;
        EXPECT_EQ(1, Store().Update(nullptr, event, 0, 0, ext));
    }
    // The last request's answer is stored; the abandoned ones' are dropped.
    ASSERT_EQ(1, Store().Request(p.data(), 8));
    // (The client may give up a superseded request before sending it.)
    for (int i = 0; i < 1500 && !Stored(ids[0]); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Settle();
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(Stored(ids[i])) << i;
    // An answer for an older request id is dropped.
    const md::Bytes answer = md::SatelliteAnswer({md::SatelliteImage(md::MakeJpeg(8, 8))});
    // Request id 1 is older than counter, so the store returns -1 and stores nothing. Null data
    // under a newer id returns 0.
    EXPECT_EQ(-1, Store().RstProc(reinterpret_cast<const char*>(answer.data()), answer.size(), 1));
    EXPECT_EQ(0, Store().RstProc(nullptr, 0, counter + 1));
    // Events of other request types are not the store's.
    ext.nRequestType = 14;
    EXPECT_EQ(0, Store().Update(nullptr, 1004, 0, 0, ext));
    ext.nRequestType = kBVDDTmpRequestType;
    EXPECT_EQ(1, Store().Update(nullptr, 1004, 0, 0, ext));
}

TEST_F(SatelliteData, UndecodableTilesAreRemovedAndParentsStandIn) {
    tagQuadrangle view = Rect(kCx, kCy, 600, 300);
    CVArray<CBVDBID> ids;
    ASSERT_EQ(1, part_->GetIDSet(18, &view, ids, 0));
    // Stored bytes that do not decode make Query return null and drop the key from the store.
    Put(ids[0], "not a jpeg at all");
    EXPECT_EQ(nullptr, part_->Dataset().Query(&ids[0]));
    EXPECT_FALSE(Stored(ids[0]));
    // Parents one and two rows up are held: they stand in, coarsest first.
    CVArray<CBVDBID> parent;
    CVArray<CBVDBID> grand;
    // The last argument selects the level one and two rows up, so the parent covers ids[0] and the
    // grandparent covers ids[1].
    ASSERT_EQ(1, CBVDDID_Query(18, &ids[0].m_bound, parent, 1));
    ASSERT_EQ(1, CBVDDID_Query(18, &ids[1].m_bound, grand, 2));
    const std::string jpeg = Str(md::MakeJpeg(8, 8));
    Put(parent[0], jpeg);
    Put(grand[0], jpeg);
    CVArray<CBVDBID> substitutes;
    // The substitutes start with the grandparent, the coarsest tile. Widths never grow along the
    // list, and it holds at most kBVDDMaxSubstitutes.
    ASSERT_EQ(1, part_->GetIDTab(18, &view, ids, substitutes));
    ASSERT_GE(substitutes.GetSize(), 1);
    EXPECT_LE(substitutes.GetSize(), kBVDDMaxSubstitutes);
    EXPECT_EQ(1, substitutes[0] == grand[0]);
    for (int i = 1; i < substitutes.GetSize(); ++i) {
        EXPECT_GE(substitutes[i - 1].m_bound.right - substitutes[i - 1].m_bound.left,
                  substitutes[i].m_bound.right - substitutes[i].m_bound.left);
    }
    CVArray<CBVDBID> nothing;
    // No ids still succeeds, with an empty substitute list; a null view returns 0.
    EXPECT_EQ(1, part_->GetIDTab(18, &view, nothing, substitutes));
    EXPECT_EQ(0, substitutes.GetSize());
    EXPECT_EQ(0, part_->GetIDTab(18, nullptr, ids, substitutes));
}

TEST_F(SatelliteData, EveryEntityOfAnAnswerStaysValidUntilTheNextQuery) {
    tagQuadrangle view = Rect(1000, 1000, 600, 300);
    CVArray<CBVDBID> ids;
    ASSERT_EQ(1, part_->GetIDSet(18, &view, ids, 0));
    // The shades are 0, 40 and 80, which the blue-channel check below reads back.
    for (int i = 0; i < 3; ++i) Put(ids[i], Str(md::MakeJpeg(8, 8, static_cast<uint8_t>(40 * i))));
    CBVDBEntiySet* set = nullptr;
    // The query cache keeps one tile, the answer all three.
    ASSERT_EQ(1, part_->GetBacks(ids.GetData(), 3, set));
    ASSERT_NE(nullptr, set);
    ASSERT_EQ(3, set->GetData().GetSize());
    for (int i = 0; i < 3; ++i) {
        CBVDBEntiy* e = set->GetData()[i];
        EXPECT_EQ(1, e->GetID() == ids[i]);
        const auto* image = static_cast<const CBVDBGeoImage*>(e->GetData()[0]->GetData()[0]->GetData()[0]);
        ASSERT_EQ(8u, image->m_nWidth);
        // The blue channel carries the shade of each tile.
        EXPECT_NEAR(128 + 40 * i, static_cast<uint8_t>(image->m_pData[2]), 12) << i;
    }
    EXPECT_EQ(18, set->GetLevel());
    // Tiles not held: nothing.
    EXPECT_EQ(0, part_->GetBacks(ids.GetData() + 5, 3, set));
    EXPECT_EQ(0, part_->GetBacks(ids.GetData(), 0, set));
}

TEST_F(SatelliteData, CommandsMeasureCleanAndSave) {
    tagQuadrangle view = Rect(1000, 1000, 600, 300);
    CVArray<CBVDBID> ids;
    ASSERT_EQ(1, part_->GetIDSet(18, &view, ids, 0));
    Put(ids[0], Str(md::MakeJpeg(8, 8)));
    // The save command's result must match a direct Flush of the storage.
    EXPECT_EQ(Store().Storage()->Flush(), part_->OnCommand(EBVDD_ACTION_TEMPORY_SAVE, nullptr, nullptr));
    EXPECT_GT(part_->OnCommand(EBVDD_ACTION_TEMPORY_GETSIZE, nullptr, nullptr), 0);
    {
        // The store busy past the save's wait: not saved.
        _tamsu_vi::CVMutexLock held(Store().StoreMutex());
        int saved = -1;
        std::thread saver([&] { saved = part_->OnCommand(EBVDD_ACTION_TEMPORY_SAVE, nullptr, nullptr); });
        saver.join();
        EXPECT_EQ(0, saved);
    }
    const std::string past = dir_ + "past/";
    std::filesystem::create_directories(past);
    // The clean command must delete these placeholder files in past/ as well as the tiles already
    // stored.
    std::ofstream(past + "DMTempidx.tmp") << "x";
    std::ofstream(past + "DMTempdat.tmp") << "x";
    ASSERT_NE(nullptr, part_->Dataset().Query(&ids[0]));
    EXPECT_EQ(1, part_->OnCommand(EBVDD_ACTION_TEMPORY_CLEAN, nullptr, nullptr));
    EXPECT_FALSE(datatest::FileExists(past + "DMTempidx.tmp"));
    EXPECT_FALSE(datatest::FileExists(past + "DMTempdat.tmp"));
    EXPECT_FALSE(Stored(ids[0]));
    EXPECT_EQ(nullptr, part_->Dataset().Query(&ids[0]));
    // An unknown command returns 0, and MsgProc returns -1.
    EXPECT_EQ(0, part_->OnCommand(503, nullptr, nullptr));
    EXPECT_EQ(-1, part_->MsgProc(0, 0, 0));
}

}  // namespace

// The vector map temporary store against a scripted loopback server: tiles
// requested in steps of 30, answers parsed as they arrive and stored once,
// the empty and unchanged entries, version checks against the version table,
// retries and failures, and the store's commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DataTestSupport.h"
#include "EngineComponents.h"
#include "LoopbackAddresses.h"
#include "LoopbackServer.h"
#include "MapDataWriter.h"
#include "OfflineFrameSupport.h"
#include "PostedMessages.h"
#include "core/VDataStorageInterface.h"
#include "data/BVDBBuffer.h"
#include "data/BVDBEntiy.h"
#include "data/BVDBID.h"
#include "data/BVDEDataCfg.h"
#include "data/BVMDCache.h"
#include "data/BVDEDataMap.h"
#include "data/BVMDDataTMP.h"
#include "data/BVMTGeometry.h"
#include "data/BVMTTools.h"

namespace {

using namespace _tamsu_framework;
using _tamsu_vi::CVString;
using vitest::HttpReply;
using vitest::HttpRequestRecord;
using vitest::PostedMessage;
namespace md = vitest::mapdata;

// Upper bound on every wait for server requests; SettleOn's poll of 1500 steps of 10 ms matches
// it.
const long kWaitMs = 15000;
// The posted message the tests count as the store's notice that it has stored an answer.
const PostedMessage kStored{65289, 11, 1};

std::string Str(const md::Bytes& b) { return std::string(b.begin(), b.end()); }
// Each character is narrowed to one byte, which only holds for ASCII text such as tile ids.
std::string Text(const CVString& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) out.push_back(static_cast<char>(s.GetAt(i)));
    return out;
}

using datatest::Param;

// The comma-separated texts of a request parameter (none for "").
std::vector<std::string> Split(const std::string& s) {
    // A missing or empty parameter yields no items, so a request with no c counts zero tiles.
    return s.empty() ? std::vector<std::string>() : datatest::Split(s, ',');
}

// A level-14 tile of tier 2; n picks its last cell.
CBVDBID Tile(int n) {
    // Only m_cell[3] differs between tiles, so the 40 fixture ids differ just in their last cell.
    CBVDBID id;
    id.m_describe = 1;
    id.m_tierDepth = 4;
    id.m_tier = 2;
    id.m_reqLevel = 14;
    id.m_dataLevel = 14;
    id.m_level = 14;
    id.m_cell[0] = 1;
    id.m_cell[1] = 2;
    id.m_cell[2] = 3;
    id.m_cell[3] = n;
    return id;
}

// The text form a tile takes in the request's c parameter; it keys script_ and is compared against
// request order.
std::string Rid(const CBVDBID& id) {
    CVString s;
    id.GetMapRID(s);
    return Text(s);
}

class VectorStore : public ::testing::Test {
protected:
    void SetUp() override {
        // The message collector must run before the store can post anything.
        ASSERT_TRUE(messages_.Started());
        ASSERT_TRUE(vitest::RegisterEngineComponents());
        dir_ = datatest::FreshDir("vectorstore");
        ASSERT_FALSE(dir_.empty());
        // Answer runs on the server's thread, which is why it and Targets share mutex_.
        ASSERT_TRUE(server_.Start([this](const HttpRequestRecord& req) { return Answer(req); }));
        ASSERT_TRUE(vitest::UseLoopbackServer(server_));
        // Data version 5 matches the default answer records, so those count as current.
        SetVersion(EBVDC_VER_MAP_DATA, 5);
        for (int i = 0; i < 40; ++i) ids_.push_back(Tile(i));
        // Every test starts with a unit store; tests that need another kind call Open again.
        Open(EBVDB_DESCRIBE_UNIT);
    }
    void TearDown() override {
        store_.reset();
        server_.Stop();
        vitest::PostedMessages::Clear();
    }
    void Open(int32_t description) {
        store_.reset(new CBVMDDataTMP);
        store_->m_nDescription = description;
        ASSERT_NE(nullptr, store_->Client());
        ASSERT_EQ(1, store_->Init(S(dir_ + "tmp/"), S(dir_ + "past/"), &cfg_, &buffer_, &cache_, 10, 100, 1 << 20));
    }
    static CVString S(const std::string& s) { return CVString(s.c_str()); }
    void SetVersion(int which, int32_t v) { cfg_.m_version.m_local.m_values[which] = v; }

    // Each named tile is answered with its scripted entry, or a version-1000
    // record of data version 5.
    HttpReply Answer(const HttpRequestRecord& req) {
        std::lock_guard<std::mutex> lock(mutex_);
        targets_.push_back(req.target);
        // Every request is refused while notFound_ is set; the target is still recorded first.
        if (notFound_) return HttpReply::Text(404, "no");
        std::vector<md::PackageEntry> entries;
        // One entry per named tile, in the order of the c parameter; a tile without a script gets
        // the default record.
        for (const std::string& c : Split(Param(req.target, "c"))) {
            auto it = script_.find(c);
            entries.push_back(it != script_.end()
                                  ? it->second
                                  : md::Entry(md::StoredRecord(1000, 5, offlinetest::TinyTile(300), true)));
        }
        vitest::ResourceOptions options;
        // With ignoreRange_ the server answers a range request with the whole body.
        options.honourRange = !ignoreRange_;
        std::string body = Str(md::ResponsePackage(entries));
        // Dropping the last cutBytes_ bytes leaves the final entry incomplete.
        body.resize(body.size() - cutBytes_);
        HttpReply r = vitest::ServeResource(req, std::make_shared<const std::string>(body), options);
        r.delayMs = delayMs_;
        if (pieces_ > 0) {
            // The body goes out in at most pieces_ chunks 100 ms apart: a 1000-byte body with 5
            // pieces sends four chunks of 201 bytes and one of 196.
            r.trickleBytes = r.BodySize() / static_cast<size_t>(pieces_) + 1;
            r.trickleDelayMs = 100;
        }
        return r;
    }
    std::vector<std::string> Targets() {
        std::lock_guard<std::mutex> lock(mutex_);
        return targets_;
    }
    // Request takes an array of pointers; they point into ids, so that vector must not be resized
    // while they are used.
    std::vector<CBVDBID*> Pointers(std::vector<CBVDBID>& ids) {
        std::vector<CBVDBID*> out;
        for (CBVDBID& id : ids) out.push_back(&id);
        return out;
    }
    // Requests ids and waits until the client is idle and no message came for a while.
    int RequestAndSettle(std::vector<CBVDBID>& ids, size_t requests) {
        std::vector<CBVDBID*> p = Pointers(ids);
        int sent = store_->Request(p.data(), static_cast<int>(p.size()));
        EXPECT_TRUE(server_.WaitForRequests(requests, kWaitMs));
        Settle();
        return sent;
    }
    void Settle() { SettleOn(store_->Client()); }
    // Waits until the client that fetches is idle, then for a quiet spell of
    // posted messages.
    void SettleOn(_tamsu_vi::CVHttpClient* client) {
        // Polls every 10 ms, up to about 15 seconds, until the client has nothing in flight.
        for (int i = 0; i < 1500 && client->IsBusy(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Drained messages are added to seen_, so Count covers everything posted since the test
        // began.
        std::vector<PostedMessage> more = messages_.Drain(300);
        seen_.insert(seen_.end(), more.begin(), more.end());
    }
    int Count(const PostedMessage& m) const {
        int n = 0;
        for (const PostedMessage& s : seen_) n += s == m ? 1 : 0;
        return n;
    }
    // Query hands over an entity the caller must free with VDelete; the deleter does that when the
    // pointer goes out of scope.
    std::unique_ptr<CBVDBEntiy, void (*)(CBVDBEntiy*)> Query(const CBVDBID& id) {
        return {store_->Query(&id), [](CBVDBEntiy* e) { _tamsu_vi::VDelete(e); }};
    }
    // Replaces whatever is stored under the tile's key with value; SetKey takes a non-const
    // pointer, hence the copy.
    void Put(const CBVDBID& id, const std::string& value) {
        CVString key;
        id.GetMapCID(key);
        std::string copy = value;
        store_->Storage()->Remove(key);
        ASSERT_TRUE(store_->Storage()->SetKey(key, &copy[0], static_cast<int>(copy.size())));
    }
    // Raw presence in storage, without the version checks IsExisted applies.
    bool Stored(const CBVDBID& id) {
        CVString key;
        id.GetMapCID(key);
        return store_->Storage()->IsExist(key) != 0;
    }

    vitest::PostedMessages messages_;
    std::string dir_;
    CBVDEDataCfg cfg_;
    CBVDBBuffer buffer_;
    CBVMDCache cache_;
    vitest::LoopbackHttpServer server_;
    std::unique_ptr<CBVMDDataTMP> store_;
    std::vector<CBVDBID> ids_;
    std::vector<PostedMessage> seen_;
    std::mutex mutex_;
    std::vector<std::string> targets_;
    std::map<std::string, md::PackageEntry> script_;
    bool notFound_ = false;
    bool ignoreRange_ = false;
    int delayMs_ = 0;
    int pieces_ = 0;
    size_t cutBytes_ = 0;
};

TEST_F(VectorStore, FortyTilesGoOutAsThirtyThenTenAndOutstandingOnesAreNotAskedAgain) {
    // Delaying each answer by 400 ms keeps the first request outstanding while the repeat calls
    // below are made.
    delayMs_ = 400;
    std::vector<CBVDBID*> p = Pointers(ids_);
    ASSERT_EQ(1, store_->Request(p.data(), 40));
    // Every tile is part of the outstanding request: nothing new to ask.
    EXPECT_EQ(0, store_->Request(p.data(), 40));
    EXPECT_EQ(0, store_->Request(p.data() + 3, 1));
    // Two requests in all: 30 tiles first, then the 10 left over once the first answer is in.
    ASSERT_TRUE(server_.WaitForRequests(2, kWaitMs));
    Settle();
    std::vector<std::string> t = Targets();
    ASSERT_EQ(2u, t.size());
    EXPECT_NE(std::string::npos, t[0].find("?qt=vUnit&c="));
    EXPECT_NE(std::string::npos, t[0].find("&fv=1000"));
    std::vector<std::string> first = Split(Param(t[0], "c"));
    std::vector<std::string> second = Split(Param(t[1], "c"));
    ASSERT_EQ(30u, first.size());
    ASSERT_EQ(10u, second.size());
    // One v value goes with each named tile.
    EXPECT_EQ(30u, Split(Param(t[0], "v")).size());
    // Walked from the last id: the first request names tiles 39 .. 10.
    EXPECT_EQ(Rid(ids_[39]), first[0]);
    EXPECT_EQ(Rid(ids_[10]), first[29]);
    // The follow-up names the rest in the order they were requested.
    EXPECT_EQ(Rid(ids_[9]), second[0]);
    EXPECT_EQ(Rid(ids_[0]), second[9]);
    for (const CBVDBID& id : ids_) {
        EXPECT_EQ(1, store_->IsExisted(const_cast<CBVDBID*>(&id)));
        auto e = Query(id);
        ASSERT_NE(nullptr, e);
        EXPECT_EQ(1, e->GetSize());
    }
    // At least one store notice for each of the two answers.
    EXPECT_GE(Count(kStored), 2);
}

TEST_F(VectorStore, AnswerInPiecesIsStoredOnceAndEntriesAreKeptByKind) {
    std::vector<CBVDBID> ids(ids_.begin(), ids_.begin() + 5);
    // The single answer arrives in five chunks, so entries are parsed across several reads.
    pieces_ = 5;
    script_[Rid(ids[0])] = md::EmptyEntry();
    // A unit store keeps only version-1000 records, and only whole ones.
    script_[Rid(ids[1])] = md::Entry(md::StoredRecord(2000, 5, offlinetest::TinyTile(3), false));
    // Raw bytes rather than a built record, which the store must not keep either.
    script_[Rid(ids[2])] = md::Entry(md::Bytes{1, 2, 3, 4, 0xE8, 3, 0, 0});
    // The counter must rise by one per named tile, 5 here, although only one HTTP request goes
    // out.
    const uint32_t online = g_ulOnlinesReqNum.load();
    ASSERT_EQ(1, RequestAndSettle(ids, 1));
    EXPECT_EQ(1u, server_.RequestCount());
    EXPECT_EQ(5u, g_ulOnlinesReqNum.load() - online);
    EXPECT_GE(Count(kStored), 1);
    EXPECT_LE(Count(kStored), 5);
    // The empty tile counts as present and reads as an entity with the marker.
    EXPECT_EQ(1, store_->IsExisted(&ids[0]));
    auto empty = Query(ids[0]);
    ASSERT_NE(nullptr, empty);
    EXPECT_EQ(1, empty->m_bEmpty);
    EXPECT_FALSE(Stored(ids[1]));
    EXPECT_FALSE(Stored(ids[2]));
    // The last tile got the default record and is kept.
    EXPECT_EQ(1, store_->IsExisted(&ids[4]));
}

TEST_F(VectorStore, OlderStoredVersionIsAskedAgainAndUnchangedAnswerRestampsIt) {
    std::vector<CBVDBID> ids(ids_.begin(), ids_.begin() + 2);
    // The first round stores data-version-5 records for both tiles.
    ASSERT_EQ(1, RequestAndSettle(ids, 1));
    ASSERT_EQ(1, store_->IsExisted(&ids[0]));
    // Raising the table version to 7 outdates the stored 5: IsExisted answers 0 and writes the
    // stored version, 5, into m_version.
    SetVersion(EBVDC_VER_MAP_DATA, 7);
    ids[0].m_version = 0;
    EXPECT_EQ(0, store_->IsExisted(&ids[0]));
    EXPECT_EQ(5, ids[0].m_version);
    // With the check off, presence alone counts.
    int off = 0;
    // Argument 0 turns the version check off; the command returns 1.
    EXPECT_EQ(1, store_->OnCommand(EBVMD_ACTION_TEMPORY_SETUPDATE, &off, nullptr));
    EXPECT_EQ(1, store_->IsExisted(&ids[1]));
    int on = 1;
    store_->OnCommand(EBVMD_ACTION_TEMPORY_SETUPDATE, &on, nullptr);
    // Unchanged answers: the record is restamped; the empty marker, too
    // short to hold a version, is left as it is.
    script_[Rid(ids[0])] = md::UnchangedEntry();
    script_[Rid(ids[1])] = md::UnchangedEntry();
    // A single zero byte is stored for ids[1]; it queries as the empty marker.
    Put(ids[1], std::string(1, '\0'));
    std::vector<CBVDBID> again{ids[0], ids[1]};
    // Cumulative count: this is the second request of the test.
    ASSERT_EQ(1, RequestAndSettle(again, 2));
    // Names are walked from the last id, so the last v belongs to ids[0] and carries its stored
    // version, 5.
    EXPECT_EQ("5", Split(Param(Targets().back(), "v")).back());
    // After the restamp the record counts as current under table version 7.
    EXPECT_EQ(1, store_->IsExisted(&ids[0]));
    auto e = Query(ids[0]);
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(1, e->GetSize());
    auto marker = Query(ids[1]);
    ASSERT_NE(nullptr, marker);
    EXPECT_EQ(1, marker->m_bEmpty);
}

TEST_F(VectorStore, RefusedRangeIsRetriedOnceThenTheRequestEnds) {
    // The server ignores every range request and sends the whole body.
    ignoreRange_ = true;
    std::vector<CBVDBID> ids(ids_.begin(), ids_.begin() + 3);
    // Two requests: the original and one retry.
    ASSERT_EQ(1, RequestAndSettle(ids, 2));
    std::vector<std::string> t = Targets();
    ASSERT_EQ(2u, t.size());
    EXPECT_EQ(std::string::npos, t[0].find("range"));
    // The first carries no range, and the retry's target differs from it.
    EXPECT_NE(t[0], t[1]);
    // The tiles are not refused by a request that can no longer answer.
    ASSERT_EQ(1, RequestAndSettle(ids, 3));
}

TEST_F(VectorStore, FailedOrShortAnswersEndTheRequest) {
    std::vector<CBVDBID> ids(ids_.begin(), ids_.begin() + 3);
    notFound_ = true;
    // A 404 ends the request after one try; asking again sends a second request.
    ASSERT_EQ(1, RequestAndSettle(ids, 1));
    EXPECT_EQ(1, RequestAndSettle(ids, 2));
    notFound_ = false;
    // An answer cut short in its last entry sends no follow-up: the request
    // ends with the complete entries stored.
    cutBytes_ = 10;
    // The tiles go out as ids[2], ids[1], ids[0], so the cut entry is ids[0]'s, while ids[2] and
    // ids[1] arrive whole.
    ASSERT_EQ(1, RequestAndSettle(ids, 3));
    EXPECT_EQ(3u, server_.RequestCount());
    EXPECT_EQ(1, store_->IsExisted(&ids[2]));
    EXPECT_EQ(0, store_->IsExisted(&ids[0]));
    cutBytes_ = 0;
    ASSERT_EQ(1, RequestAndSettle(ids, 4));
    // An uncut answer stores the tile that the cut one lost.
    EXPECT_EQ(1, store_->IsExisted(&ids[0]));
}

TEST_F(VectorStore, CorruptRecordsAreRemovedWhenFound) {
    const std::string good = Str(md::StoredRecord(1000, 5, offlinetest::TinyTile(300), true));
    std::string unknown = good;
    unknown[4] = 7;  // record version 7
    std::string spoilt = good;
    spoilt[20] ^= 0x5A;  // packed data no longer inflates
    Put(ids_[0], unknown);
    Put(ids_[1], spoilt);
    Put(ids_[2], good.substr(0, 10));
    // A record of an unknown version reads as absent and is removed from storage.
    EXPECT_EQ(0, store_->IsExisted(&ids_[0]));
    EXPECT_FALSE(Stored(ids_[0]));
    // Packed data that will not inflate gives no entity and is removed as well.
    EXPECT_EQ(nullptr, Query(ids_[1]));
    EXPECT_FALSE(Stored(ids_[1]));
    // A short value is not a record, but nothing says it is corrupt either.
    EXPECT_EQ(nullptr, Query(ids_[2]));
    EXPECT_TRUE(Stored(ids_[2]));
}

TEST_F(VectorStore, BackgroundStoreKeepsVersion2000RecordsAndRestampsAtSixteen) {
    // A background store checks its records against the background entry of the version table, not
    // the map data one.
    SetVersion(EBVDC_VER_BACKGROUND, 3);
    // Reopening with the background description changes the request to qt=vBak, checked below.
    Open(EBVDB_DESCRIBE_BACKS);
    std::vector<CBVDBID> ids(ids_.begin(), ids_.begin() + 2);
    script_[Rid(ids[0])] = md::Entry(md::StoredRecord(2000, 3, offlinetest::TinyTile(3), false));
    script_[Rid(ids[1])] = md::Entry(md::StoredRecord(1000, 3, offlinetest::TinyTile(3), false));
    ASSERT_EQ(1, RequestAndSettle(ids, 1));
    EXPECT_NE(std::string::npos, Targets()[0].find("?qt=vBak&c="));
    EXPECT_EQ(1, store_->IsExisted(&ids[0]));
    // The version-1000 record is not kept by the background store.
    EXPECT_FALSE(Stored(ids[1]));
    // Raising the background version to 4 outdates the stored 3, which IsExisted writes into
    // m_version.
    SetVersion(EBVDC_VER_BACKGROUND, 4);
    EXPECT_EQ(0, store_->IsExisted(&ids[0]));
    EXPECT_EQ(3, ids[0].m_version);
    script_[Rid(ids[0])] = md::UnchangedEntry();
    std::vector<CBVDBID> again{ids[0]};
    // An unchanged answer restamps the record, so it counts as current again.
    ASSERT_EQ(1, RequestAndSettle(again, 2));
    EXPECT_EQ(1, store_->IsExisted(&ids[0]));
}

TEST_F(VectorStore, CommandsSaveSizeAndClean) {
    std::vector<CBVDBID> ids(ids_.begin(), ids_.begin() + 2);
    ASSERT_EQ(1, RequestAndSettle(ids, 1));
    // After storing two tiles the store reports a size above zero.
    EXPECT_GT(store_->OnCommand(EBVMD_ACTION_TEMPORY_GETSIZE, nullptr, nullptr), 0);
    // The save answers the storage's flush (the file engine has nothing to commit).
    EXPECT_EQ(store_->Storage()->Flush(), store_->OnCommand(EBVMD_ACTION_TEMPORY_SAVE, nullptr, nullptr));
    // A save gives up when the store stays busy past its wait.
    store_->m_nSaveWaitMs = 100;
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    std::thread holder([&] {
        // The holder thread takes the store mutex and keeps it until release is set, so the save
        // cannot get in within its 100 ms.
        store_->StoreMutex().Lock();
        held = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        store_->StoreMutex().Unlock();
    });
    while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(0, store_->OnTemporySave());
    // Released only after the save has given up; the join frees the mutex before the clean below
    // needs the store.
    release = true;
    holder.join();
    // Cleaning empties the store and removes the old directory's files.
    const std::string past = dir_ + "past/";
    datatest::WriteFile(past + "DTTempidx.tmp", "x");
    datatest::WriteFile(past + "DTTempdat.tmp", "x");
    datatest::WriteFile(past + "DTTempdat.sdb", "x");
    // Cleaning answers 1; afterwards the stored tile reads as absent.
    EXPECT_EQ(1, store_->OnCommand(EBVMD_ACTION_TEMPORY_CLEAN, nullptr, nullptr));
    EXPECT_FALSE(datatest::FileExists(past + "DTTempidx.tmp"));
    EXPECT_FALSE(datatest::FileExists(past + "DTTempdat.tmp"));
    EXPECT_FALSE(datatest::FileExists(past + "DTTempdat.sdb"));
    EXPECT_EQ(0, store_->IsExisted(&ids[0]));
    // An unknown command answers 0.
    EXPECT_EQ(0, store_->OnCommand(399, nullptr, nullptr));
}

// ------------------------------------------------------------- the part

tagQuadrangle Quad(CVPoint lb, CVPoint lt, CVPoint rt, CVPoint rb) {
    tagQuadrangle q;
    q.lb = lb;
    q.lt = lt;
    q.rt = rt;
    q.rb = rb;
    return q;
}

// Centre point of Square and Diamond.
const int32_t kCx = 12951552 + 4096;
const int32_t kCy = 4825088 + 4096;

// A square view of half-side h around the city's centre, and the diamond
// inscribed in it (the same bound, rotated by 45 degrees).
tagQuadrangle Square(int32_t h) {
    return Quad(CVPoint(kCx - h, kCy - h), CVPoint(kCx - h, kCy + h), CVPoint(kCx + h, kCy + h),
                CVPoint(kCx + h, kCy - h));
}
// The corners sit at the midpoints of Square(h)'s sides, so both give the same bound rectangle.
tagQuadrangle Diamond(int32_t h) {
    return Quad(CVPoint(kCx - h, kCy), CVPoint(kCx, kCy + h), CVPoint(kCx + h, kCy), CVPoint(kCx, kCy - h));
}

// Tile-record builders: a tile of a line layer, a 3D line layer, an area
// layer and a point-label layer of the given ranks.
md::Bytes LayeredTile(const std::vector<uint16_t>& ranks) {
    md::TileWriter w;
    int lines = w.AddLayer(md::kLine);
    w.AddObject(lines, w.AddSet(lines, 1), md::Line(0xFF, {{0, 0}, {100, 0}}));
    int lines3d = w.AddLayer(md::kLine3D);
    w.AddObject(lines3d, w.AddSet(lines3d, 2), md::Line3D(0xFF, {{0, 0, 1}, {0, 100, 1}}));
    int areas = w.AddLayer(md::kArea);
    w.AddObject(areas, w.AddSet(areas, 3), md::Area(0xFF, {{0, 0}, {50, 0}, {50, 50}}));
    if (!ranks.empty()) {
        int labels = w.AddLayer(md::kPointLabel);
        int set = w.AddSet(labels, 4);
        for (uint16_t r : ranks) {
            w.AddObject(labels, set, md::PointLabel1000(0xFF, 10 + r, 10, r, 0, r, 0x88, u"shop"));
        }
    }
    return w.Build();
}

// A tile whose road label "Long" runs along its bottom edge from x0 to x1
// (tile units).
md::Bytes RoadTile(int16_t x0, int16_t x1) {
    // The road label's one piece is the line object, which ties the name to that line's span.
    md::TileWriter w;
    int lines = w.AddLayer(md::kLine);
    int lineSet = w.AddSet(lines, 0);
    int roads = w.AddLayer(md::kRoadLabel);
    md::RoadLabel head;
    head.name = u"Long";
    head.pieces.push_back(w.AddObject(lines, lineSet, md::Line(0xFF, {{x0, 0}, {x1, 0}})));
    w.AddRoadLabel(roads, w.AddSet(roads, 1), head);
    return w.Build();
}

class VectorPart : public VectorStore {
protected:
    void SetUp() override {
        // The base SetUp runs first so the server, the version table and the fixture store are
        // ready before the part opens its own stores.
        VectorStore::SetUp();
        part_.reset(new CBVDEDataMap);
        ASSERT_EQ(1, part_->Init(S(dir_ + "cfg/"), S(dir_ + "vmp/"), S(dir_ + "parttmp/"), S(dir_ + "partpast/"),
                                 S(dir_ + "import/"), &cfg_, &buffer_, 4, 64, 10, 2000, 1 << 22));
        // The offline manager sends a version check at start; TileRequests later leaves it out.
        ASSERT_TRUE(server_.WaitForRequests(1, kWaitMs));  // the offline manager's first version check
        Settle();
    }
    void TearDown() override {
        part_.reset();
        VectorStore::TearDown();
    }
    CBVMDDataTMP& Unit() { return part_->Dataset().Store(EBVDB_DESCRIBE_UNIT); }
    // The part fetches through its own stores' clients, not the fixture's.
    void Settle() { SettleOn(Unit().Client()); }
    void PutTile(const CBVDBID& id, const md::Bytes& record) {
        CVString key;
        id.GetMapCID(key);
        std::string copy = Str(record);
        Unit().Storage()->Remove(key);
        ASSERT_TRUE(Unit().Storage()->SetKey(key, &copy[0], static_cast<int>(copy.size())));
    }
    // Only tile requests, leaving out the offline manager's traffic.
    std::vector<std::string> TileRequests() {
        std::vector<std::string> out;
        for (const std::string& t : Targets()) {
            if (t.find("qt=vUnit") != std::string::npos) out.push_back(t);
        }
        return out;
    }
    std::vector<CBVDBID> Ids(uint16_t level, tagQuadrangle q) {
        CVArray<CBVDBID> ids;
        EXPECT_EQ(1, part_->GetIDSet(level, &q, ids, 0));
        return std::vector<CBVDBID>(ids.GetData(), ids.GetData() + ids.GetSize());
    }

    std::unique_ptr<CBVDEDataMap> part_;
};

TEST_F(VectorPart, IdsOfARotatedViewComeNearestFirstAndAreRemembered) {
    tagQuadrangle square = Square(3000);
    tagQuadrangle diamond = Diamond(3000);
    CVArray<CBVDBID> all;
    const CVRect bound = square.GetBoundRect();
    // All level-17 tiles meeting the square's bound; the diamond, with the same bound, should meet
    // fewer of them.
    ASSERT_EQ(1, CBVMDID_Query(17, &bound, all, 0));
    std::vector<CBVDBID> seen = Ids(17, diamond);
    ASSERT_GT(all.GetSize(), 4);
    EXPECT_LT(seen.size(), static_cast<size_t>(all.GetSize()));
    const CVPoint corners[4] = {diamond.lb, diamond.lt, diamond.rt, diamond.rb};
    // Each id must meet the diamond, and the comparator against the centre must never fall as the
    // list goes on.
    int32_t centre[2] = {kCx, kCy};
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(1, CBVMTClipper::IsBoundIntersect(&seen[i].m_bound, corners, 4));
        if (i > 0) {
            EXPECT_LE(CBVMTCallBack_Compare_ID(&seen[i - 1], &seen[i], centre), 0) << i;
        }
    }
    // The same level and view again: the same ids.
    std::vector<CBVDBID> again = Ids(17, diamond);
    ASSERT_EQ(seen.size(), again.size());
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(1, seen[i] == again[i]);
    CVArray<CBVDBID> notEmpty;
    notEmpty.Add(seen[0]);
    // GetIDSet refuses an output array that is not empty, and a null view, with 0.
    EXPECT_EQ(0, part_->GetIDSet(17, &diamond, notEmpty, 0));
    EXPECT_EQ(0, part_->GetIDSet(17, nullptr, notEmpty, 0));
    // A large view keeps the 500 nearest.
    tagQuadrangle large = Square(200000);
    // The large view is capped at kBVDEMapMaxTiles ids.
    EXPECT_EQ(static_cast<size_t>(kBVDEMapMaxTiles), Ids(17, large).size());
}

TEST_F(VectorPart, RequestAsksOnlyForMissingTiles) {
    tagQuadrangle view = Square(3000);
    CVArray<CBVDBID> ids;
    ASSERT_EQ(1, part_->GetIDSet(17, &view, ids, 1));
    // 30 named at once, the rest once those are in.
    const size_t batches = (static_cast<size_t>(ids.GetSize()) + 29) / 30;
    // One request more for the offline manager's check made in SetUp.
    ASSERT_TRUE(server_.WaitForRequests(1 + batches, kWaitMs));
    Settle();
    ASSERT_EQ(batches, TileRequests().size());
    size_t named = 0;
    for (const std::string& t : TileRequests()) named += Split(Param(t, "c")).size();
    EXPECT_EQ(static_cast<size_t>(ids.GetSize()), named);
    for (int i = 0; i < ids.GetSize(); ++i) EXPECT_EQ(1, part_->Dataset().IsExisted(&ids[i], 1)) << i;
    // Two tiles go missing: the same view asks for those two only.
    for (int i : {0, 1}) {
        CVString key;
        ids[i].GetMapCID(key);
        // Removing the keys straight from storage makes those two tiles missing while the rest
        // stay stored.
        Unit().Storage()->Remove(key);
    }
    CVArray<CBVDBID> again;
    ASSERT_EQ(1, part_->GetIDSet(17, &view, again, 1));
    ASSERT_TRUE(server_.WaitForRequests(2 + batches, kWaitMs));
    Settle();
    ASSERT_EQ(batches + 1, TileRequests().size());
    std::vector<std::string> last = Split(Param(TileRequests().back(), "c"));
    ASSERT_EQ(2u, last.size());
    // The two missing tiles are named in the order the id set gave them.
    EXPECT_EQ(Rid(ids[0]), last[0]);
    EXPECT_EQ(Rid(ids[1]), last[1]);
}

TEST_F(VectorPart, QueryTakesTheCacheThenTheStoreAndCommand302Empties) {
    std::vector<CBVDBID> ids = Ids(17, Square(3000));
    PutTile(ids[0], md::StoredRecord(1000, 5, LayeredTile({}), false));
    // The counter rises only when a tile is read from the store: the second query comes from the
    // cache and returns the same entity.
    const uint32_t fromStore = g_ulOnCacheReqNum.load();
    CBVDBEntiy* first = part_->Dataset().Query(&ids[0], 1);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(fromStore + 1, g_ulOnCacheReqNum.load());
    EXPECT_EQ(first, part_->Dataset().Query(&ids[0], 1));
    EXPECT_EQ(fromStore + 1, g_ulOnCacheReqNum.load());
    // QueryLBPoi finds the same cached entity.
    EXPECT_EQ(first, part_->Dataset().QueryLBPoi(&ids[0]));
    EXPECT_EQ(nullptr, part_->Dataset().Query(&ids[0], 2));
    // The three stores each answer 1; the caches are emptied and the store too.
    EXPECT_EQ(3, part_->OnCommand(EBVMD_ACTION_TEMPORY_CLEAN, nullptr, nullptr));
    EXPECT_EQ(nullptr, part_->Dataset().QueryLBPoi(&ids[0]));
    EXPECT_EQ(nullptr, part_->Dataset().Query(&ids[0], 1));
    // The part's size is the sum of its three stores: unit, 16 and 256.
    const int size = Unit().OnTemporyGetSize() + part_->Dataset().Store(16).OnTemporyGetSize() +
                     part_->Dataset().Store(256).OnTemporyGetSize();
    EXPECT_EQ(size, part_->OnCommand(EBVMD_ACTION_TEMPORY_GETSIZE, nullptr, nullptr));
    // The offline manager's commands reach it.
    EXPECT_EQ(part_->Dataset().Offline().OnCommand(EBVMD_ACTION_USRCITY_GETSIZE, nullptr, nullptr),
              part_->OnCommand(EBVMD_ACTION_USRCITY_GETSIZE, nullptr, nullptr));
    // An unknown command answers 0.
    EXPECT_EQ(0, part_->OnCommand(299, nullptr, nullptr));
}

TEST_F(VectorPart, SubstitutesComeFromCoarserTiersCoarsestFirstAtMostTwenty) {
    // Level-16 tiles of one long row, one in each tile of the next tier.
    const CVRect row(kCx - 150000, kCy + 500, kCx + 150000, kCy);
    CVArray<CBVDBID> all;
    ASSERT_EQ(1, CBVMDID_Query(16, &row, all, 0));
    std::vector<CBVDBID> distinct;
    std::vector<std::string> keys;
    for (int i = 0; i < all.GetSize(); ++i) {
        CVArray<CBVDBID> coarse;
        // An offset of 1 gives the tile one tier coarser; tiles sharing a coarser tile are
        // skipped, so each kept tile has its own.
        ASSERT_EQ(1, CBVMDID_Query(16, &all[i].m_bound, coarse, 1));
        CVString key;
        coarse[0].GetMapCID(key);
        if (std::find(keys.begin(), keys.end(), Text(key)) != keys.end()) continue;
        keys.push_back(Text(key));
        distinct.push_back(all[i]);
    }
    ASSERT_GE(distinct.size(), 30u);
    auto present = [&](const CBVDBID& id, uint16_t offset) {
        CVArray<CBVDBID> coarse;
        ASSERT_EQ(1, CBVMDID_Query(16, &id.m_bound, coarse, offset));
        // Stores a record for the tile offset tiers above id, making it available as a substitute.
        PutTile(coarse[0], md::StoredRecord(1000, 5, LayeredTile({}), false));
    };
    auto tab = [&](size_t n, CVArray<CBVDBID>& substitutes) {
        CVArray<CBVDBID> wanted;
        for (size_t i = 0; i < n; ++i) wanted.Add(distinct[i]);
        tagQuadrangle view = Square(3000);
        return part_->GetIDTab(16, &view, wanted, substitutes);
    };
    // 30 wanted tiles whose coarser tiles are all there: 20 substitutes.
    for (size_t i = 0; i < 30; ++i) present(distinct[i], 1);
    CVArray<CBVDBID> substitutes;
    ASSERT_EQ(1, tab(30, substitutes));
    // 30 candidates, but the list is capped at kBVDEMapMaxSubstitutes.
    EXPECT_EQ(kBVDEMapMaxSubstitutes, substitutes.GetSize());
    // One tile has only its tile two tiers up: it comes first.
    ASSERT_EQ(3, part_->OnCommand(EBVMD_ACTION_TEMPORY_CLEAN, nullptr, nullptr));
    present(distinct[0], 2);
    for (size_t i = 1; i < 6; ++i) present(distinct[i], 1);
    ASSERT_EQ(1, tab(6, substitutes));
    ASSERT_EQ(6, substitutes.GetSize());
    // The five tiles one tier up share a width; the one two tiers up is wider and comes first.
    for (int i = 2; i < 6; ++i) EXPECT_EQ(substitutes[1].m_bound.Width(), substitutes[i].m_bound.Width());
    EXPECT_GT(substitutes[0].m_bound.Width(), substitutes[1].m_bound.Width());
    // Thumbnails need an empty list to fill; nothing wanted gives nothing.
    CVArray<CBVDBID> thumb;
    thumb.Add(distinct[0]);
    tagQuadrangle view = Square(3000);
    // GetIDThumb refuses an array that already holds an id.
    EXPECT_EQ(0, part_->GetIDThumb(16, &view, thumb));
    CVArray<CBVDBID> none;
    // With nothing wanted, GetIDTab still answers 1 and leaves the list from the last round empty.
    EXPECT_EQ(1, part_->GetIDTab(16, &view, none, substitutes));
    EXPECT_EQ(0, substitutes.GetSize());
}

TEST_F(VectorPart, GeometryGivesEachTileItsOwnEntity) {
    std::vector<CBVDBID> ids = Ids(17, Square(3000));
    ASSERT_GE(ids.size(), 3u);
    ids.resize(3);
    // A single zero byte is the empty marker.
    PutTile(ids[0], md::Bytes{0});
    PutTile(ids[1], md::StoredRecord(1000, 5, LayeredTile({3}), false));
    PutTile(ids[2], md::StoredRecord(1000, 5, LayeredTile({}), false));
    CBVDBEntiySet* out = nullptr;
    ASSERT_EQ(1, part_->GetBacks(ids.data(), 3, out));
    ASSERT_EQ(3, out->GetData().GetSize());
    for (int i = 0; i < 3; ++i) {
        CBVDBEntiy* e = out->GetData()[i];
        EXPECT_EQ(1, e->GetID() == ids[i]) << i;
        // The empty marker gives an entity with no layers and m_bEmpty set; the two records give
        // three layers each.
        EXPECT_EQ(i == 0 ? 0 : 3, e->GetSize()) << i;
        EXPECT_EQ(i == 0 ? 1 : 0, e->m_bEmpty) << i;
    }
    // Roads are read for the two real records only.
    ASSERT_EQ(1, part_->GetRoads(ids.data() + 1, 2, out));
    ASSERT_EQ(2, out->GetData().GetSize());
    for (int i = 0; i < 2; ++i) {
        CBVDBEntiy* e = out->GetData()[i];
        EXPECT_EQ(1, e->GetID() == ids[1 + i]);
        ASSERT_EQ(3, e->GetSize());
        EXPECT_EQ(BVDB_GEOOBJ_IMAGE, e->GetData()[0]->GetType());
        EXPECT_EQ(0, e->GetData()[0]->GetSize());
        EXPECT_EQ(BVDB_GEOOBJ_BARC, e->GetData()[1]->GetType());
        EXPECT_EQ(BVDB_GEOOBJ_BARC3D, e->GetData()[2]->GetType());
    }
    std::vector<CBVDBID> missing{ids[0]};
    // Moving the last cell by 1000 gives an id with nothing stored, and GetBacks answers 0, as it
    // does for a count of 0.
    missing[0].m_cell[3] += 1000;
    EXPECT_EQ(0, part_->GetBacks(missing.data(), 1, out));
    EXPECT_EQ(0, part_->GetBacks(ids.data(), 0, out));
}

TEST_F(VectorPart, LabelsMergeRoadNamesAcrossTilesAndSortPointsByRank) {
    // Two neighbouring tiles of one row.
    std::vector<CBVDBID> all = Ids(17, Square(3000));
    CBVDBID a = all[0];
    CBVDBID b;
    bool found = false;
    for (const CBVDBID& o : all) {
        // b is a's right-hand neighbour on the same bottom edge.
        if (o.m_bound.left == a.m_bound.right && o.m_bound.bottom == a.m_bound.bottom) {
            b = o;
            found = true;
        }
    }
    ASSERT_TRUE(found);
    std::vector<CBVDBID> ids{a, b};
    CBVDBEntiySet* out = nullptr;
    // Not in the unit cache: an empty answer.
    ASSERT_EQ(1, part_->GetLable(ids.data(), 2, out));
    EXPECT_EQ(0, out->GetData().GetSize());
    // Tile units per map unit; at data level 17 the scale is 1 << 1 = 2, so a bound 2000 wide is
    // 1000 tile units.
    const int scale = 1 << (18 - a.m_dataLevel);
    const int16_t w = static_cast<int16_t>(a.m_bound.Width() / scale);
    md::TileWriter none;
    // a's road runs to its right edge, where b's starts at 0, so the two names meet and merge into
    // one label.
    PutTile(a, md::StoredRecord(1000, 5, RoadTile(0, w), false));
    PutTile(b, md::StoredRecord(1000, 5, RoadTile(0, 20), false));
    // Querying loads the tiles into the unit cache, which GetLable reads from.
    ASSERT_NE(nullptr, part_->Dataset().Query(&a, 1));
    ASSERT_NE(nullptr, part_->Dataset().Query(&b, 1));
    ASSERT_EQ(1, part_->GetLable(ids.data(), 2, out));
    ASSERT_EQ(1, out->GetData().GetSize());
    CBVDBEntiy* merged = out->GetData()[0];
    ASSERT_EQ(1, merged->GetSize());
    CBVDBGeoLayer* layer = merged->GetData()[0];
    EXPECT_EQ(BVDB_GEOOBJ_MARCLABLE, layer->GetType());
    int labels = 0;
    // Counts label objects over every set of the layer; one means the two tiles' names were
    // merged.
    for (int s = 0; s < layer->GetSize(); ++s) labels += layer->GetData()[s]->GetData().GetSize();
    EXPECT_EQ(1, labels);

    // Point labels of two tiles in one entity, by descending rank.
    CBVDBID c = all[1], d = all[2];
    PutTile(c, md::StoredRecord(1000, 5, LayeredTile({5}), false));
    PutTile(d, md::StoredRecord(1000, 5, LayeredTile({9, 1}), false));
    ASSERT_NE(nullptr, part_->Dataset().Query(&c, 1));
    ASSERT_NE(nullptr, part_->Dataset().Query(&d, 1));
    std::vector<CBVDBID> points{c, d};
    ASSERT_EQ(1, part_->GetLable(points.data(), 2, out));
    ASSERT_EQ(1, out->GetData().GetSize());
    CBVDBGeoLayer* pl = out->GetData()[0]->GetData()[0];
    EXPECT_EQ(BVDB_GEOOBJ_POINTLABLE, pl->GetType());
    ASSERT_EQ(1, pl->GetSize());
    auto& objs = pl->GetData()[0]->GetData();
    ASSERT_EQ(3, objs.GetSize());
    std::vector<int> ranks;
    for (int i = 0; i < objs.GetSize(); ++i) ranks.push_back(static_cast<CBVDBGeoMPointLable*>(objs[i])->m_nRank);
    // Rank 5 from c and ranks 9 and 1 from d end up in one list, highest rank first.
    EXPECT_EQ((std::vector<int>{9, 5, 1}), ranks);
}

}  // namespace

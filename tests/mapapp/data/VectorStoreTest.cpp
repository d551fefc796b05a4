// The vector map temporary store against a scripted loopback server: tiles
// requested in steps of 30, answers parsed as they arrive and stored once,
// the empty and unchanged entries, version checks against the version table,
// retries and failures, and the store's commands.
#include <gtest/gtest.h>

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
#include "data/BVMDDataTMP.h"
#include "data/BVMTTools.h"

namespace {

using namespace _tamsu_framework;
using _tamsu_vi::CVString;
using vitest::HttpReply;
using vitest::HttpRequestRecord;
using vitest::PostedMessage;
namespace md = vitest::mapdata;

const long kWaitMs = 15000;
const PostedMessage kStored{65289, 11, 1};

std::string Str(const md::Bytes& b) { return std::string(b.begin(), b.end()); }
std::string Text(const CVString& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) out.push_back(static_cast<char>(s.GetAt(i)));
    return out;
}

std::string Param(const std::string& target, const std::string& name) {
    size_t at = target.find("&" + name + "=");
    if (at == std::string::npos) at = target.find("?" + name + "=");
    if (at == std::string::npos) return "";
    at += name.size() + 2;
    return target.substr(at, target.find('&', at) - at);
}

std::vector<std::string> Split(const std::string& s) {
    std::vector<std::string> out;
    size_t at = 0;
    while (!s.empty()) {
        size_t next = s.find(',', at);
        out.push_back(s.substr(at, next == std::string::npos ? std::string::npos : next - at));
        if (next == std::string::npos) break;
        at = next + 1;
    }
    return out;
}

// A level-14 tile of tier 2; n picks its last cell.
CBVDBID Tile(int n) {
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

std::string Rid(const CBVDBID& id) {
    CVString s;
    id.GetMapRID(s);
    return Text(s);
}

class VectorStore : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(messages_.Started());
        ASSERT_TRUE(vitest::RegisterEngineComponents());
        dir_ = datatest::FreshDir("vectorstore");
        ASSERT_FALSE(dir_.empty());
        ASSERT_TRUE(server_.Start([this](const HttpRequestRecord& req) { return Answer(req); }));
        ASSERT_TRUE(vitest::UseLoopbackServer(server_));
        SetVersion(EBVDC_VER_MAP_DATA, 5);
        for (int i = 0; i < 40; ++i) ids_.push_back(Tile(i));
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
        if (notFound_) return HttpReply::Text(404, "no");
        std::vector<md::PackageEntry> entries;
        for (const std::string& c : Split(Param(req.target, "c"))) {
            auto it = script_.find(c);
            entries.push_back(it != script_.end()
                                  ? it->second
                                  : md::Entry(md::StoredRecord(1000, 5, offlinetest::TinyTile(300), true)));
        }
        vitest::ResourceOptions options;
        options.honourRange = !ignoreRange_;
        std::string body = Str(md::ResponsePackage(entries));
        body.resize(body.size() - cutBytes_);
        HttpReply r = vitest::ServeResource(req, std::make_shared<const std::string>(body), options);
        r.delayMs = delayMs_;
        if (pieces_ > 0) {
            r.trickleBytes = r.BodySize() / static_cast<size_t>(pieces_) + 1;
            r.trickleDelayMs = 100;
        }
        return r;
    }
    std::vector<std::string> Targets() {
        std::lock_guard<std::mutex> lock(mutex_);
        return targets_;
    }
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
    void Settle() {
        for (int i = 0; i < 1500 && store_->Client()->IsBusy(); ++i) {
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
    std::unique_ptr<CBVDBEntiy, void (*)(CBVDBEntiy*)> Query(const CBVDBID& id) {
        return {store_->Query(&id), [](CBVDBEntiy* e) { _tamsu_vi::VDelete(e); }};
    }
    void Put(const CBVDBID& id, const std::string& value) {
        CVString key;
        id.GetMapCID(key);
        std::string copy = value;
        store_->Storage()->Remove(key);
        ASSERT_TRUE(store_->Storage()->SetKey(key, &copy[0], static_cast<int>(copy.size())));
    }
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
    delayMs_ = 400;
    std::vector<CBVDBID*> p = Pointers(ids_);
    ASSERT_EQ(1, store_->Request(p.data(), 40));
    // Every tile is part of the outstanding request: nothing new to ask.
    EXPECT_EQ(0, store_->Request(p.data(), 40));
    EXPECT_EQ(0, store_->Request(p.data() + 3, 1));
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
    EXPECT_GE(Count(kStored), 2);
}

TEST_F(VectorStore, AnswerInPiecesIsStoredOnceAndEntriesAreKeptByKind) {
    std::vector<CBVDBID> ids(ids_.begin(), ids_.begin() + 5);
    pieces_ = 5;
    script_[Rid(ids[0])] = md::EmptyEntry();
    // A unit store keeps only version-1000 records, and only whole ones.
    script_[Rid(ids[1])] = md::Entry(md::StoredRecord(2000, 5, offlinetest::TinyTile(3), false));
    script_[Rid(ids[2])] = md::Entry(md::Bytes{1, 2, 3, 4, 0xE8, 3, 0, 0});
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
    EXPECT_EQ(1, store_->IsExisted(&ids[4]));
}

TEST_F(VectorStore, OlderStoredVersionIsAskedAgainAndUnchangedAnswerRestampsIt) {
    std::vector<CBVDBID> ids(ids_.begin(), ids_.begin() + 2);
    ASSERT_EQ(1, RequestAndSettle(ids, 1));
    ASSERT_EQ(1, store_->IsExisted(&ids[0]));
    SetVersion(EBVDC_VER_MAP_DATA, 7);
    ids[0].m_version = 0;
    EXPECT_EQ(0, store_->IsExisted(&ids[0]));
    EXPECT_EQ(5, ids[0].m_version);
    // With the check off, presence alone counts.
    int off = 0;
    EXPECT_EQ(1, store_->OnCommand(EBVMD_ACTION_TEMPORY_SETUPDATE, &off, nullptr));
    EXPECT_EQ(1, store_->IsExisted(&ids[1]));
    int on = 1;
    store_->OnCommand(EBVMD_ACTION_TEMPORY_SETUPDATE, &on, nullptr);
    // Unchanged answers: the record is restamped; the empty marker, too
    // short to hold a version, is left as it is.
    script_[Rid(ids[0])] = md::UnchangedEntry();
    script_[Rid(ids[1])] = md::UnchangedEntry();
    Put(ids[1], std::string(1, '\0'));
    std::vector<CBVDBID> again{ids[0], ids[1]};
    ASSERT_EQ(1, RequestAndSettle(again, 2));
    EXPECT_EQ("5", Split(Param(Targets().back(), "v")).back());
    EXPECT_EQ(1, store_->IsExisted(&ids[0]));
    auto e = Query(ids[0]);
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(1, e->GetSize());
    auto marker = Query(ids[1]);
    ASSERT_NE(nullptr, marker);
    EXPECT_EQ(1, marker->m_bEmpty);
}

TEST_F(VectorStore, RefusedRangeIsRetriedOnceThenTheRequestEnds) {
    ignoreRange_ = true;
    std::vector<CBVDBID> ids(ids_.begin(), ids_.begin() + 3);
    ASSERT_EQ(1, RequestAndSettle(ids, 2));
    std::vector<std::string> t = Targets();
    ASSERT_EQ(2u, t.size());
    EXPECT_EQ(std::string::npos, t[0].find("range"));
    EXPECT_NE(t[0], t[1]);
    // The tiles are not refused by a request that can no longer answer.
    ASSERT_EQ(1, RequestAndSettle(ids, 3));
}

TEST_F(VectorStore, FailedOrShortAnswersEndTheRequest) {
    std::vector<CBVDBID> ids(ids_.begin(), ids_.begin() + 3);
    notFound_ = true;
    ASSERT_EQ(1, RequestAndSettle(ids, 1));
    EXPECT_EQ(1, RequestAndSettle(ids, 2));
    notFound_ = false;
    // An answer cut short in its last entry sends no follow-up: the request
    // ends with the complete entries stored.
    cutBytes_ = 10;
    ASSERT_EQ(1, RequestAndSettle(ids, 3));
    EXPECT_EQ(3u, server_.RequestCount());
    EXPECT_EQ(1, store_->IsExisted(&ids[2]));
    EXPECT_EQ(0, store_->IsExisted(&ids[0]));
    cutBytes_ = 0;
    ASSERT_EQ(1, RequestAndSettle(ids, 4));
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
    EXPECT_EQ(0, store_->IsExisted(&ids_[0]));
    EXPECT_FALSE(Stored(ids_[0]));
    EXPECT_EQ(nullptr, Query(ids_[1]));
    EXPECT_FALSE(Stored(ids_[1]));
    // A short value is not a record, but nothing says it is corrupt either.
    EXPECT_EQ(nullptr, Query(ids_[2]));
    EXPECT_TRUE(Stored(ids_[2]));
}

TEST_F(VectorStore, BackgroundStoreKeepsVersion2000RecordsAndRestampsAtSixteen) {
    SetVersion(EBVDC_VER_BACKGROUND, 3);
    Open(EBVDB_DESCRIBE_BACKS);
    std::vector<CBVDBID> ids(ids_.begin(), ids_.begin() + 2);
    script_[Rid(ids[0])] = md::Entry(md::StoredRecord(2000, 3, offlinetest::TinyTile(3), false));
    script_[Rid(ids[1])] = md::Entry(md::StoredRecord(1000, 3, offlinetest::TinyTile(3), false));
    ASSERT_EQ(1, RequestAndSettle(ids, 1));
    EXPECT_NE(std::string::npos, Targets()[0].find("?qt=vBak&c="));
    EXPECT_EQ(1, store_->IsExisted(&ids[0]));
    EXPECT_FALSE(Stored(ids[1]));
    SetVersion(EBVDC_VER_BACKGROUND, 4);
    EXPECT_EQ(0, store_->IsExisted(&ids[0]));
    EXPECT_EQ(3, ids[0].m_version);
    script_[Rid(ids[0])] = md::UnchangedEntry();
    std::vector<CBVDBID> again{ids[0]};
    ASSERT_EQ(1, RequestAndSettle(again, 2));
    EXPECT_EQ(1, store_->IsExisted(&ids[0]));
}

TEST_F(VectorStore, CommandsSaveSizeAndClean) {
    std::vector<CBVDBID> ids(ids_.begin(), ids_.begin() + 2);
    ASSERT_EQ(1, RequestAndSettle(ids, 1));
    EXPECT_GT(store_->OnCommand(EBVMD_ACTION_TEMPORY_GETSIZE, nullptr, nullptr), 0);
    // The save answers the storage's flush (the file engine has nothing to commit).
    EXPECT_EQ(store_->Storage()->Flush(), store_->OnCommand(EBVMD_ACTION_TEMPORY_SAVE, nullptr, nullptr));
    // A save gives up when the store stays busy past its wait.
    store_->m_nSaveWaitMs = 100;
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    std::thread holder([&] {
        store_->StoreMutex().Lock();
        held = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        store_->StoreMutex().Unlock();
    });
    while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(0, store_->OnTemporySave());
    release = true;
    holder.join();
    // Cleaning empties the store and removes the old directory's files.
    const std::string past = dir_ + "past/";
    datatest::WriteFile(past + "DTTempidx.tmp", "x");
    datatest::WriteFile(past + "DTTempdat.tmp", "x");
    datatest::WriteFile(past + "DTTempdat.sdb", "x");
    EXPECT_EQ(1, store_->OnCommand(EBVMD_ACTION_TEMPORY_CLEAN, nullptr, nullptr));
    EXPECT_FALSE(datatest::FileExists(past + "DTTempidx.tmp"));
    EXPECT_FALSE(datatest::FileExists(past + "DTTempdat.tmp"));
    EXPECT_FALSE(datatest::FileExists(past + "DTTempdat.sdb"));
    EXPECT_EQ(0, store_->IsExisted(&ids[0]));
    EXPECT_EQ(0, store_->OnCommand(399, nullptr, nullptr));
}

}  // namespace

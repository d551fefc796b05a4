// The street-grid data part against a scripted loopback server: tiles only
// where the street configuration has a city, fetched over three clients and
// served as image entities, substitutes coarsest first, the street-in-area
// question and its failures, an area question while tiles load, transport
// failures and tiles the server lacks.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DataTestSupport.h"
#include "EngineComponents.h"
#include "LoopbackAddresses.h"
#include "LoopbackServer.h"
#include "PostedMessages.h"
#include "StreetTestServer.h"
#include "data/BVDBBuffer.h"
#include "data/BVDBGeoImage.h"
#include "data/BVDEDataCfg.h"
#include "data/BVDEDataSSG.h"

namespace {

using namespace _tamsu_framework;
using _tamsu_vi::CVString;
using vitest::PostedMessage;

// Upper bound for every wait. Settle polls every 20 ms, so it gives up after 750 polls.
const long kWaitMs = 15000;

// Builds an axis-aligned view from left, bottom, right and top map coordinates.
tagQuadrangle View(int32_t l, int32_t b, int32_t r, int32_t t) {
    tagQuadrangle q;
    q.lb = CVPoint(l, b);
    q.lt = CVPoint(l, t);
    q.rt = CVPoint(r, t);
    q.rb = CVPoint(r, b);
    return q;
}

// The message the area question posts. The tests expect lParam 1 when the server counts streets
// there, 0 when it counts none, 2 for bad data or a time-out, and 3 after a check-code mismatch.
PostedMessage Area(int lParam) { return PostedMessage{65289, 61, lParam}; }

class StreetGrid : public ::testing::Test {
protected:
    // The street configuration is initialised again after DVStreet.cfg is written, so it holds one
    // city covering 0..100000 on both axes. The part then uses cfg_ and buffer_ and fetches from
    // the loopback server, which StreetServer answers.
    void SetUp() override {
        ASSERT_TRUE(messages_.Started());
        ASSERT_TRUE(vitest::RegisterEngineComponents());
        dir_ = datatest::FreshDir("streetgrid");
        ASSERT_FALSE(dir_.empty());
        ASSERT_EQ(1, cfg_.Init(S("cfg/"), S("off/"), S("third/")));
        datatest::WriteFile(dir_ + "cfg/DVStreet.cfg",
                            "{\"fver\":1,\"dver\":1,\"cities\":[{\"i\":131,\"n\":\"Gridtown\",\"bl\":0,\"bt\":100000,"
                            "\"br\":100000,\"bb\":0}]}");
        ASSERT_EQ(1, cfg_.Init(S("cfg/"), S("off/"), S("third/")));
        ASSERT_TRUE(server_.Start([this](const vitest::HttpRequestRecord& r) { return street_.Answer(r); }));
        ASSERT_TRUE(vitest::UseLoopbackServer(server_));
        part_.reset(new CBVDEDataSSG);
        ASSERT_EQ(1, part_->Init(S("cfg/"), S("vmp/"), S("tmp/"), S("past/"), &cfg_, &buffer_, 0, 1, 2, 2000, -1, 1));
    }
    void TearDown() override {
        part_.reset();
        server_.Stop();
    }

    CVString S(const std::string& sub) const { return CVString((dir_ + sub).c_str()); }
    std::vector<std::string> Targets(const std::string& route) const { return street_.Targets(server_, route); }
    CBVSGDataTMP& Tmp() { return part_->Dataset().Tmp(); }

    // Waits until the store has nothing pending or in flight and, unless
    // told otherwise, nothing queued.
    bool Settle(bool queueToo = true) {
        // Besides the queue and the lists, every client must be idle, so a request still being
        // read counts as unsettled.
        for (int i = 0; i < kWaitMs / 20; ++i) {
            if ((!queueToo || Tmp().QueueSize() == 0) && Tmp().PendingCount() == 0 && Tmp().InFlightCount() == 0) {
                bool busy = false;
                for (int c = 0; c < Tmp().ClientCount(); ++c) busy = busy || Tmp().Client(c)->IsBusy();
                if (!busy) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // Counts how many of ids the dataset holds by adding IsExisted for each; the tests compare the
    // sum with whole counts.
    int Stored(CVArray<CBVDBID>& ids) {
        int n = 0;
        for (int i = 0; i < ids.GetSize(); ++i) n += part_->Dataset().IsExisted(&ids[i]);
        return n;
    }
    // True only if the very next message posted within kWaitMs equals want; any other message
    // arriving first fails the check.
    bool NextIs(const PostedMessage& want) {
        PostedMessage m{};
        return messages_.Next(m, kWaitMs) && m == want;
    }
    CMapStatus StatusOf(int32_t l, int32_t b, int32_t r, int32_t t) {
        CMapStatus s;
        s.mapRound = View(l, b, r, t);
        return s;
    }

    vitest::PostedMessages messages_;
    std::string dir_;
    CBVDEDataCfg cfg_;
    CBVDBBuffer buffer_;
    streettest::StreetServer street_;
    vitest::LoopbackHttpServer server_;
    std::unique_ptr<CBVDEDataSSG> part_;
};

// Outside the city, and at levels 2 and 20, no tile ids come and nothing is requested. At level 19
// the 500-unit view takes 25 tiles, centre first, with one proad request each, and all of them are
// stored once the store has settled.
TEST_F(StreetGrid, TilesWhereTheConfigurationHasStreetView) {
    CVArray<CBVDBID> ids;
    tagQuadrangle outside = View(500000, 500000, 501000, 501000);
    EXPECT_EQ(0, part_->GetIDSet(19, &outside, ids, 1));
    tagQuadrangle view = View(1000, 1000, 1500, 1500);
    EXPECT_EQ(0, part_->GetIDSet(2, &view, ids, 1));
    EXPECT_EQ(0, part_->GetIDSet(20, &view, ids, 1));
    EXPECT_TRUE(Targets("proad").empty());
    ASSERT_EQ(1, part_->GetIDSet(19, &view, ids, 1));
    ASSERT_EQ(25, ids.GetSize());
    EXPECT_EQ(9, ids[0].m_col) << "nearest the centre first";
    ASSERT_TRUE(Settle());
    EXPECT_EQ(25, Stored(ids));
    EXPECT_EQ(25u, Targets("proad").size());
    EXPECT_EQ("19", datatest::Param(Targets("proad")[0], "l"));
    EXPECT_EQ("pl", datatest::Param(Targets("proad")[0], "style"));
    // Every entity of one answer stays alive although the cache holds one.
    CBVDBEntiySet* set = nullptr;
    ASSERT_EQ(1, part_->GetBacks(ids.GetData(), ids.GetSize(), set));
    ASSERT_EQ(25, set->GetData().GetSize());
    for (int i = 0; i < 25; ++i) {
        // Each entity's first layer is an image whose width, 8, is that of the server's 8 by 8
        // PNGs.
        CBVDBGeoLayer* layer = set->GetData()[i]->GetData()[0];
        ASSERT_EQ(BVDB_GEOOBJ_IMAGE, layer->GetType());
        EXPECT_EQ(8u, static_cast<CBVDBGeoImage*>(layer->GetData()[0]->GetData()[0])->m_nWidth);
    }
    // The same view asks nothing more.
    CVArray<CBVDBID> again;
    ASSERT_EQ(1, part_->GetIDSet(19, &view, again, 1));
    EXPECT_EQ(25, again.GetSize());
    EXPECT_EQ(25u, Targets("proad").size());
    // Command 701 answers a positive count, and 702 answers 1 and leaves none of the tiles stored;
    // 700 answers 0 for this part.
    EXPECT_GT(part_->OnCommand(701, nullptr, nullptr), 0);
    EXPECT_EQ(1, part_->OnCommand(702, nullptr, nullptr));
    EXPECT_EQ(0, Stored(ids));
    EXPECT_EQ(0, part_->OnCommand(700, nullptr, nullptr));
}

// Level 16 covers the whole view and level 17 only its corner, so the level-19 tiles have stored
// tiles of two coarser levels to stand in for them.
TEST_F(StreetGrid, SubstitutesComeCoarsestFirst) {
    CVArray<CBVDBID> ids;
    tagQuadrangle wide = View(1000, 1000, 1500, 1500);
    ASSERT_EQ(1, part_->GetIDSet(16, &wide, ids, 1));
    ASSERT_TRUE(Settle());
    ids.RemoveAll();
    // Level 17 only where the view's first coarse cell lies.
    tagQuadrangle corner = View(1000, 1000, 1010, 1010);
    ASSERT_EQ(1, part_->GetIDSet(17, &corner, ids, 1));
    ASSERT_TRUE(Settle());
    ids.RemoveAll();
    ASSERT_EQ(1, part_->GetIDSet(19, &wide, ids, 0));
    CVArray<CBVDBID> tab;
    // GetIDTab lists stored coarser tiles in place of the level-19 ids, ordered by requested level
    // so that the coarsest, 16, comes first and 17 last. A view of zero width yields 0.
    ASSERT_EQ(1, part_->GetIDTab(19, &wide, ids, tab));
    ASSERT_GT(tab.GetSize(), 1);
    EXPECT_LE(tab.GetSize(), 20);
    EXPECT_EQ(16, tab[0].m_reqLevel);
    EXPECT_EQ(17, tab[tab.GetSize() - 1].m_reqLevel);
    for (int i = 1; i < tab.GetSize(); ++i) EXPECT_LE(tab[i - 1].m_reqLevel, tab[i].m_reqLevel);
    tagQuadrangle empty = View(5, 5, 5, 9);
    EXPECT_EQ(0, part_->GetIDTab(19, &empty, ids, tab));
}

// Command 708 with a map status asks qmdata once, sending the status' corners as bx, by, tx and
// ty, and posts the area message with the outcome.
TEST_F(StreetGrid, TheAreaQuestion) {
    CMapStatus status = StatusOf(1000, -2000, 3000, 4000);
    street_.SetAreaCount(4);
    ASSERT_EQ(1, part_->OnCommand(708, &status, nullptr));
    EXPECT_TRUE(NextIs(Area(1)));
    std::vector<std::string> asked = Targets("qmdata");
    ASSERT_EQ(1u, asked.size());
    EXPECT_EQ("1000", datatest::Param(asked[0], "bx"));
    EXPECT_EQ("-2000", datatest::Param(asked[0], "by"));
    EXPECT_EQ("3000", datatest::Param(asked[0], "tx"));
    EXPECT_EQ("4000", datatest::Param(asked[0], "ty"));
    // Each question asks about another view: the client takes the same URL
    // asked again at once for the request it has just served.
    street_.SetAreaCount(0);
    status = StatusOf(1001, -2000, 3000, 4000);
    ASSERT_EQ(1, part_->OnCommand(708, &status, nullptr));
    EXPECT_TRUE(NextIs(Area(0)));
    // A check code that does not match: bad data, then the mismatch.
    street_.SetAreaBadLaterRanges(true);
    status = StatusOf(1002, -2000, 3000, 4000);
    ASSERT_EQ(1, part_->OnCommand(708, &status, nullptr));
    EXPECT_TRUE(NextIs(Area(2)));
    EXPECT_TRUE(NextIs(Area(3)));
    street_.SetAreaBadLaterRanges(false);
    // A time-out.
    street_.SetDelayMs("qmdata", 5000);
    // The server holds its answer for 5000 ms while the first client waits only 300 ms, so the
    // question ends by time-out with lParam 2.
    Tmp().Client(0)->SetTimeOut(300);
    status = StatusOf(1003, -2000, 3000, 4000);
    ASSERT_EQ(1, part_->OnCommand(708, &status, nullptr));
    EXPECT_TRUE(NextIs(Area(2)));
}

// Tiles are held for 600 ms so that the area question comes while the clients are busy with them.
TEST_F(StreetGrid, AnAreaQuestionWhileTilesLoadLeavesTheTilesAlone) {
    street_.SetDelayMs("proad", 600);
    street_.SetAreaCount(2);
    CVArray<CBVDBID> ids;
    tagQuadrangle view = View(1000, 1000, 1500, 1500);
    ASSERT_EQ(1, part_->GetIDSet(19, &view, ids, 1));
    // Once three requests have arrived, each of the three clients holds a tile when the area
    // question is sent.
    ASSERT_TRUE(server_.WaitForRequests(3, 5000));
    CMapStatus status = StatusOf(1000, 1000, 1500, 1500);
    ASSERT_EQ(1, part_->OnCommand(708, &status, nullptr));
    EXPECT_TRUE(NextIs(Area(1)));
    ASSERT_TRUE(Settle());
    PostedMessage m{};
    EXPECT_FALSE(messages_.Next(m, 1000)) << "tile bodies are not read as the area answer";
    // Only the tile the area question displaced is missing; it is asked
    // for again by the next id query.
    EXPECT_GE(Stored(ids), 24);
    CVArray<CBVDBID> again;
    ASSERT_EQ(1, part_->GetIDSet(19, &view, again, 1));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(25, Stored(ids));
}

// With proad connections dropped, nothing is stored and the work is forgotten rather than retried.
// Settle ignores the queue here, since only the in-flight lists and the pending set are required
// to empty.
TEST_F(StreetGrid, ATransportFailureEmptiesTheWorkInFlight) {
    street_.SetDrop("proad", true);
    CVArray<CBVDBID> ids;
    tagQuadrangle view = View(1000, 1000, 1500, 1500);
    ASSERT_EQ(1, part_->GetIDSet(19, &view, ids, 1));
    ASSERT_TRUE(Settle(false)) << "the in-flight lists and the pending set are emptied";
    EXPECT_EQ(0, Stored(ids));
    street_.SetDrop("proad", false);
    const size_t before = Targets("proad").size();
    CVArray<CBVDBID> again;
    ASSERT_EQ(1, part_->GetIDSet(19, &view, again, 1));
    // Waits for one more request of any route; the proad count taken before shows whether the
    // tiles were asked for again.
    ASSERT_TRUE(server_.WaitForRequests(server_.RequestCount() + 1, 5000));
    EXPECT_GT(Targets("proad").size(), before) << "the next id query asks again";
}

// 9_9 gets a 404 without a body, so of the 25 tiles 24 are stored and 9_9 is requested exactly
// once.
TEST_F(StreetGrid, MissingAndSpoiledTiles) {
    street_.SetMissing("9_9");
    CVArray<CBVDBID> ids;
    tagQuadrangle view = View(1000, 1000, 1500, 1500);
    ASSERT_EQ(1, part_->GetIDSet(19, &view, ids, 1));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(24, Stored(ids));
    int missingAsked = 0;
    for (const std::string& t : Targets("proad")) missingAsked += datatest::Param(t, "id") == "9_9" ? 1 : 0;
    EXPECT_EQ(1, missingAsked) << "a tile the server lacks is not asked for again and again";
    // Spoiled images are removed when read.
    street_.SetSpoiled(true);
    // 702 empties the store first, so the smaller view's tile is fetched anew with spoiled bytes.
    // It counts as stored until Query fails to decode it and removes it.
    EXPECT_EQ(1, part_->OnCommand(702, nullptr, nullptr));
    CVArray<CBVDBID> third;
    tagQuadrangle other = View(1000, 1000, 1100, 1100);
    ASSERT_EQ(1, part_->GetIDSet(19, &other, third, 1));
    ASSERT_TRUE(Settle());
    ASSERT_EQ(1, part_->Dataset().IsExisted(&third[0]));
    EXPECT_EQ(nullptr, part_->Dataset().Query(&third[0]));
    EXPECT_EQ(0, part_->Dataset().IsExisted(&third[0]));
}

}  // namespace

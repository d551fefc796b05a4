// The street-view data part against a scripted loopback server: panorama
// descriptions asked for, cached and stored with their links; panorama tiles
// fetched thumbnail first over three clients and served as image and arrow
// entities; substitutes, the part's commands, and what failures, missing
// tiles and spoiled images leave behind.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "DataTestSupport.h"
#include "EngineComponents.h"
#include "LoopbackAddresses.h"
#include "LoopbackServer.h"
#include "MapDataServer.h"
#include "PostedMessages.h"
#include "StreetTestServer.h"
#include "StreetViewCity.h"
#include "core/VDataStorageInterface.h"
#include "data/BVDBBuffer.h"
#include "data/BVDBGeoDescription.h"
#include "data/BVDBGeoImage.h"
#include "data/BVDEDataCfg.h"
#include "data/BVDEDataSSD.h"
#include "data/BVSDDescription.h"

namespace {

using namespace _tamsu_framework;
using _tamsu_vi::CVString;
using datatest::Narrow;
using vitest::PostedMessage;
namespace md = vitest::mapdata;

// Upper bound for each message or request wait.
const long kWaitMs = 15000;

// Builds a view quadrangle in panorama angles; the tests use 0..360 across and 0..180 up for the
// whole sphere.
tagQuadrangle Angles(int32_t l, int32_t b, int32_t r, int32_t t) {
    tagQuadrangle q;
    q.lb = CVPoint(l, b);
    q.lt = CVPoint(l, t);
    q.rt = CVPoint(r, t);
    q.rb = CVPoint(r, b);
    return q;
}

// A position bundle. The server finds a panorama at its x / 100 and y / 100, so pano_a at 1000000,
// 2000000 is found at 10000, 20000.
CVBundle Position(int x, int y, int z) {
    CVBundle b;
    b.SetInt(CVString("x"), x);
    b.SetInt(CVString("y"), y);
    b.SetInt(CVString("z"), z);
    return b;
}

// A posted message with the given code and lParam; the tests compare both as numbers.
PostedMessage Msg(int code, int lParam) { return PostedMessage{65289, code, lParam}; }

class StreetView : public ::testing::Test {
protected:
    // pano_a links east to pano_b, 500 units away, and north to pano_c, 700 away. pano_b, pano_c
    // and pano_d have no links, and pano_d at x 3000000 is found at 30000, 20000. The part fetches
    // from the loopback server, which StreetServer answers.
    void SetUp() override {
        ASSERT_TRUE(messages_.Started());
        ASSERT_TRUE(vitest::RegisterEngineComponents());
        dir_ = datatest::FreshDir("streetview");
        ASSERT_FALSE(dir_.empty());
        ASSERT_EQ(1, cfg_.Init(S("cfg/"), S("off/"), S("third/")));
        md::Panorama a;
        a.id = "pano_a";
        a.x = 1000000;
        a.y = 2000000;
        a.rname = "Main";
        a.links = {{"pano_b", "1", "", a.x + 500, a.y, 0, 90.0}, {"pano_c", "1", "Side", a.x, a.y + 700, 0, 0.0}};
        md::Panorama b = a;
        b.id = "pano_b";
        b.x += 500;
        b.rname = "Main east";
        b.links = {};
        md::Panorama c = b;
        c.id = "pano_c";
        c.x = a.x;
        c.y = a.y + 700;
        c.rname = "Side north";
        md::Panorama d = b;
        d.id = "pano_d";
        d.x = 3000000;
        street_.Add(a);
        street_.Add(b);
        street_.Add(c);
        street_.Add(d);
        ASSERT_TRUE(server_.Start([this](const vitest::HttpRequestRecord& r) { return street_.Answer(r); }));
        ASSERT_TRUE(vitest::UseLoopbackServer(server_));
        part_.reset(new CBVDEDataSSD);
        ASSERT_EQ(1, part_->Init(S("cfg/"), S("vmp/"), S("tmp/"), S("past/"), &cfg_, &buffer_, 0, 170, 2, 2000, -1));
    }
    void TearDown() override {
        part_.reset();
        server_.Stop();
    }

    CVString S(const std::string& sub) const { return CVString((dir_ + sub).c_str()); }

    // Waits for want, keeping every message seen on the way.
    bool WaitFor(const PostedMessage& want) {
        // Every message is kept in seen_, so later counts and order checks include the ones passed
        // over. Returns false when none comes within kWaitMs.
        for (;;) {
            PostedMessage m{};
            if (!messages_.Next(m, kWaitMs)) return false;
            seen_.push_back(m);
            if (m == want) return true;
        }
    }
    int Seen(const PostedMessage& m) const { return static_cast<int>(std::count(seen_.begin(), seen_.end(), m)); }
    // Waits until n of m have been seen in all, whatever came between.
    bool WaitCount(const PostedMessage& m, int n) {
        // Messages seen earlier count toward n, so one already passed by WaitFor is not waited for
        // again.
        while (Seen(m) < n) {
            PostedMessage x{};
            if (!messages_.Next(x, kWaitMs)) return false;
            seen_.push_back(x);
        }
        return true;
    }
    std::vector<std::string> Targets(const std::string& route) const { return street_.Targets(server_, route); }

    // The description at a position once it has arrived (101).
    void Learn(CVBundle position) {
        CVBundle out;
        // The tests read the answers as 3 for a question just sent, 2 while the same question is
        // in flight and 1 once it is answered; code 66 with lParam 0 marks the answer's arrival.
        ASSERT_EQ(3, part_->GetDescription(101, position, out));
        ASSERT_TRUE(WaitFor(Msg(66, 0)));
    }

    vitest::PostedMessages messages_;
    std::vector<PostedMessage> seen_;
    std::string dir_;
    CBVDEDataCfg cfg_;
    CBVDBBuffer buffer_;
    streettest::StreetServer street_;
    vitest::LoopbackHttpServer server_;
    std::unique_ptr<CBVDEDataSSD> part_;
};

// Type -1 and type 103 give nothing. Type 101 sends the position question once, and the answer is
// cached and stored both under x_y_0 and under the panorama id.
TEST_F(StreetView, DescriptionsAreAskedOnceCachedAndStored) {
    BVSDDataDES& des = part_->Dataset().Des();
    CVBundle out;
    CVBundle at = Position(10000, 20000, 5);
    EXPECT_EQ(0, des.GetDescription(-1, at, out));
    EXPECT_EQ(0, part_->GetDescription(103, at, out));
    EXPECT_EQ(3, part_->GetDescription(101, at, out));
    // Another z at the same x and y is the same question, in flight.
    CVBundle higher = Position(10000, 20000, 9);
    EXPECT_EQ(2, part_->GetDescription(101, higher, out));
    ASSERT_TRUE(WaitFor(Msg(66, 0)));
    EXPECT_EQ(1, part_->GetDescription(101, higher, out));
    CBVSDescription d;
    ASSERT_EQ(1, d.ParseBundle(out));
    EXPECT_EQ("pano_a", Narrow(d.m_strID));
    EXPECT_EQ(10000, d.m_nX);
    EXPECT_EQ(1u, Targets("qsdata").size());
    CVString value;
    // The position key drops z: asked at z 5 and then 9, the answer is stored under 10000_20000_0,
    // which maps to the panorama id.
    ASSERT_EQ(1, des.BasicQuery(CVString("10000_20000_0"), value));
    EXPECT_EQ("pano_a", Narrow(value));
    CVString idKey("pano_a");
    EXPECT_EQ(1, des.Storage()->IsExist(idKey));

    // The panorama id alone (105).
    CVBundle elsewhere = Position(30000, 20000, 0);
    // Type 100 answers with the id alone under sid, after message 65.
    EXPECT_EQ(3, part_->GetDescription(100, elsewhere, out));
    ASSERT_TRUE(WaitFor(Msg(65, 0)));
    EXPECT_EQ(1, part_->GetDescription(100, elsewhere, out));
    ASSERT_NE(nullptr, out.GetString(CVString("sid")));
    EXPECT_EQ("pano_d", Narrow(*out.GetString(CVString("sid"))));

    // No panorama there: the error is remembered as it was answered.
    CVBundle nowhere = Position(77, 88, 0);
    // The stored value is the error the server answered. GetDescription still answers 1 because an
    // answer is held, and parsing it fails with m_nError 404.
    EXPECT_EQ(3, part_->GetDescription(101, nowhere, out));
    ASSERT_TRUE(WaitFor(Msg(66, 0)));
    ASSERT_EQ(1, des.BasicQuery(CVString("77_88_0"), value));
    EXPECT_EQ("{\"error\":404}", Narrow(value));
    EXPECT_EQ(1, part_->GetDescription(101, nowhere, out));
    EXPECT_EQ(0, d.ParseBundle(out));
    EXPECT_EQ(404, d.m_nError);

    // Two descriptions by id store four values.
    CVBundle byId;
    // Each description asked by id is stored under its id and under its position key. Here these
    // are 10005_20000_0 for pano_b at x 1000500 and 10000_20007_0 for pano_c at y 2000700.
    byId.SetString(CVString("sid"), CVString("pano_b;pano_c"));
    EXPECT_EQ(3, part_->GetDescription(102, byId, out));
    ASSERT_TRUE(WaitFor(Msg(64, 0)));
    for (const char* key : {"pano_b", "pano_c", "10005_20000_0", "10000_20007_0"}) {
        CVString k(key);
        EXPECT_EQ(1, des.Storage()->IsExist(k)) << key;
    }
    CVBundle command;
    command.SetString(CVString("sid"), CVString("pano_b"));
    CVBundle answer;
    void* slot = &answer;
    // Command 705 fills the bundle that slot points at with the description of sid. 706 answers a
    // positive count, and after 707 the id description of pano_b is no longer known.
    EXPECT_EQ(1, part_->OnCommand(705, &command, &slot));
    EXPECT_TRUE(answer.ContainsKey(CVString("ID")));
    EXPECT_GT(part_->OnCommand(706, nullptr, nullptr), 0);
    EXPECT_EQ(1, part_->OnCommand(707, nullptr, nullptr));
    EXPECT_EQ(0, static_cast<DesRequest&>(des).IsExisted(EBVSD_DES_IDDES, CVString("pano_b")));
}

// With getTopo set, the position answer is followed by one sdata request for both linked ids
// joined by ';', which message 64 reports. The description then carries a Topo array whose entries
// hold the linked panoramas' own X and rname.
TEST_F(StreetView, LinksAreFetchedOnceAndFailedRequestsEnd) {
    CVBundle at = Position(10000, 20000, 0);
    at.SetInt(CVString("getTopo"), 1);
    CVBundle out;
    EXPECT_EQ(3, part_->GetDescription(101, at, out));
    ASSERT_TRUE(WaitFor(Msg(66, 0)));
    ASSERT_TRUE(WaitFor(Msg(64, 0)));
    std::vector<std::string> asked = Targets("sdata");
    ASSERT_EQ(1u, asked.size());
    EXPECT_EQ("pano_b;pano_c", datatest::Param(asked[0], "sid"));
    EXPECT_EQ(1, part_->GetDescription(101, at, out));
    CVArray<CVBundle>* topo = out.GetBundleArray(CVString("Topo"));
    ASSERT_NE(nullptr, topo);
    ASSERT_EQ(2, topo->GetSize());
    EXPECT_EQ(1000500, (*topo)[0].GetInt(CVString("X")));
    EXPECT_EQ("Main east", Narrow(*(*topo)[0].GetString(CVString("rname"))));
    EXPECT_EQ(1, part_->GetDescription(101, at, out));
    EXPECT_EQ(1u, Targets("sdata").size()) << "links all stored: no second request";

    // A position answer with action 0 cannot be used.
    street_.SetXYAction(0);
    CVBundle wrong = Position(30000, 20000, 0);
    EXPECT_EQ(3, part_->GetDescription(101, wrong, out));
    ASSERT_TRUE(WaitFor(Msg(66, 1)));
    street_.SetXYAction(1);

    // A request that ran out of memory or had its range refused ends: the
    // same question is asked again rather than answered 2 for ever.
    street_.SetDelayMs("qsdata", 4000);
    CVBundle slow = Position(55, 66, 0);
    EXPECT_EQ(3, part_->GetDescription(101, slow, out));
    EXPECT_EQ(2, part_->GetDescription(101, slow, out));
    BVSDDataDES& des = part_->Dataset().Des();
    // The event names the in-flight request through its type and des.Counter(). Once that request
    // ends with lParam 1 the same position is asked anew (3), and nUserData is read from Counter()
    // again so that the second event names the new request.
    _tamsu_vi::tag_MessageExtParam ext{0, static_cast<uint32_t>(EBVSD_DES_XYDES), des.Counter()};
    des.Update(des.Client(), _tamsu_vi::HTTP_EVENT_RANGE_REFUSED, 0, 0, ext);
    ASSERT_TRUE(WaitFor(Msg(66, 1)));
    EXPECT_EQ(3, part_->GetDescription(101, slow, out));
    ext.nUserData = des.Counter();
    des.Update(des.Client(), _tamsu_vi::HTTP_EVENT_NO_MEMORY, 0, 0, ext);
    ASSERT_TRUE(WaitFor(Msg(66, 1)));
    street_.SetDelayMs("qsdata", 0);

    // A connection that fails posts lParam 1 and stores nothing.
    street_.SetDrop("qsdata", true);
    // Nothing is stored for the failed question; its key would be 4_5_0, since z is dropped.
    CVBundle dropped = Position(4, 5, 6);
    EXPECT_EQ(3, part_->GetDescription(101, dropped, out));
    ASSERT_TRUE(WaitFor(Msg(66, 1)));
    CVString value;
    EXPECT_EQ(0, des.BasicQuery(CVString("4_5_0"), value));
}

// Before the description arrives, GetIDSet answers 0, asks for the position and fetches no tile.
// Once it is in, nine ids come. The first, with column and row -1, is the arrow entity, which is
// never requested as a tile. Eight tile requests post 60 with lParam 0, and one more, the
// thumbnail, posts 60 with lParam 1.
TEST_F(StreetView, PanoramaTilesComeThumbnailFirstAndAreReused) {
    CVBundle at = Position(10000, 20000, 0);
    tagQuadrangle view = Angles(0, 0, 360, 180);
    CVArray<CBVDBID> ids;
    EXPECT_EQ(0, part_->GetIDSet(3, &view, ids, 1, &at)) << "no description yet";
    EXPECT_TRUE(Targets("pdata").empty());
    ASSERT_TRUE(WaitFor(Msg(66, 0)));
    ASSERT_EQ(1, part_->GetIDSet(3, &view, ids, 1, &at));
    ASSERT_EQ(9, ids.GetSize());
    EXPECT_EQ(-1, ids[0].m_col);
    EXPECT_EQ(-1, ids[0].m_row);
    ASSERT_TRUE(WaitCount(Msg(60, 0), 8));
    ASSERT_TRUE(WaitCount(Msg(60, 1), 1));
    ASSERT_TRUE(WaitCount(Msg(64, 0), 1)) << "the links' descriptions";
    std::vector<std::string> tiles = Targets("pdata");
    ASSERT_EQ(9u, tiles.size());
    // The thumbnail goes out in the first round, one request per client.
    int thumbAt = -1;
    // The thumbnail is the request with z=1 at pos 0_0; with three clients it must be among the
    // first three sent.
    for (size_t i = 0; i < tiles.size(); ++i) {
        if (datatest::Param(tiles[i], "z") == "1") thumbAt = static_cast<int>(i);
    }
    EXPECT_GE(thumbAt, 0);
    EXPECT_LT(thumbAt, 3);
    EXPECT_EQ("0_0", datatest::Param(tiles[thumbAt < 0 ? 0 : thumbAt], "pos"));
    EXPECT_EQ("pano_a", datatest::Param(tiles[0], "sid"));
    for (const std::string& t : tiles) EXPECT_EQ(std::string::npos, t.find("-1_-1")) << t;
    // 69 before 70 before the thumbnail's 60.
    auto at69 = std::find(seen_.begin(), seen_.end(), Msg(69, 0));
    auto at70 = std::find(seen_.begin(), seen_.end(), Msg(70, 0));
    auto at60 = std::find(seen_.begin(), seen_.end(), Msg(60, 1));
    ASSERT_TRUE(at69 != seen_.end() && at70 != seen_.end() && at60 != seen_.end());
    EXPECT_TRUE(at69 < at70 && at70 < at60);

    // The same view answers the same ids and asks nothing.
    CVArray<CBVDBID> again;
    ASSERT_EQ(1, part_->GetIDSet(3, &view, again, 1, &at));
    ASSERT_EQ(9, again.GetSize());
    // The ids match one by one and in the same order, and neither tiles nor the position are asked
    // for again.
    for (int i = 0; i < 9; ++i) EXPECT_TRUE(again[i] == ids[i]);
    EXPECT_EQ(9u, Targets("pdata").size());
    EXPECT_EQ(1u, Targets("qsdata").size());

    // Every entity of one answer stays alive: arrows and images.
    CBVDBEntiySet* set = nullptr;
    ASSERT_EQ(1, part_->GetBacks(ids.GetData(), ids.GetSize(), set));
    ASSERT_EQ(9, set->GetData().GetSize());
    // The arrow entity has one street-vector layer holding two objects, one per link. The eight
    // images are 16 by 8, the size of the server's JPEGs.
    CBVDBEntiy* arrows = set->GetData()[0];
    ASSERT_EQ(1, arrows->GetSize());
    EXPECT_EQ(BVDB_GEOOBJ_STREETVECTOR, arrows->GetData()[0]->GetType());
    EXPECT_EQ(2, arrows->GetData()[0]->GetData()[0]->GetData().GetSize());
    for (int i = 1; i < 9; ++i) {
        CBVDBGeoLayer* layer = set->GetData()[i]->GetData()[0];
        ASSERT_EQ(BVDB_GEOOBJ_IMAGE, layer->GetType());
        CBVDBGeoImage* image = static_cast<CBVDBGeoImage*>(layer->GetData()[0]->GetData()[0]);
        EXPECT_EQ(16u, image->m_nWidth);
        EXPECT_EQ(8u, image->m_nHeight);
    }

    // Commands.
    CVString current;
    // 709 writes the current panorama id into the CVString the slot points at. 701, 702 and 708,
    // which the street-grid part answers, and 712 all answer -1 here.
    EXPECT_EQ(1, part_->OnCommand(709, nullptr, reinterpret_cast<void**>(&current)));
    EXPECT_EQ("pano_a", Narrow(current));
    for (int action : {701, 702, 708, 712}) EXPECT_EQ(-1, part_->OnCommand(action, nullptr, nullptr)) << action;
    // 710 answers a positive count, and 711 answers 1, after which tile ids[1] is no longer
    // stored. 700 takes a CVString and makes it the current id, as 709 then shows.
    EXPECT_GT(part_->OnCommand(710, nullptr, nullptr), 0);
    EXPECT_EQ(1, part_->OnCommand(711, nullptr, nullptr));
    EXPECT_EQ(0, part_->Dataset().IsExisted(&ids[1]));
    CVString other("pano_x");
    EXPECT_EQ(1, part_->OnCommand(700, &other, nullptr));
    EXPECT_EQ(1, part_->OnCommand(709, nullptr, reinterpret_cast<void**>(&current)));
    EXPECT_EQ("pano_x", Narrow(current));
}

// With the final argument 0, GetIDSet asks for no tile. GetIDTab answers 0 while the coarse tile
// is missing, and 1 once messages 69, 70 and the thumbnail's 60 have come.
TEST_F(StreetView, SubstitutesAndTheThumbnailOfAPoint) {
    CVBundle at = Position(10000, 20000, 0);
    Learn(at);
    tagQuadrangle view = Angles(0, 0, 180, 90);
    CVArray<CBVDBID> ids;
    ASSERT_EQ(1, part_->GetIDSet(3, &view, ids, 0, &at));
    EXPECT_TRUE(Targets("pdata").empty()) << "no request asked";
    // Until the links' descriptions are in, the position has no answer.
    ASSERT_TRUE(WaitFor(Msg(64, 0)));
    CVArray<CBVDBID> tab;
    EXPECT_EQ(0, part_->GetIDTab(3, &view, ids, tab, &at)) << "the coarse tile is missing";
    ASSERT_TRUE(WaitFor(Msg(69, 0)));
    ASSERT_TRUE(WaitFor(Msg(70, 0)));
    ASSERT_TRUE(WaitFor(Msg(60, 1)));
    ASSERT_EQ(1, part_->GetIDTab(3, &view, ids, tab, &at));
    ASSERT_EQ(1, tab.GetSize()) << "every tile lies inside the one coarse tile";
    EXPECT_EQ(1, tab[0].m_dataLevel);
    CVArray<CBVDBID> none;
    // With no ids the table is emptied, and the answer is still 1.
    EXPECT_EQ(1, part_->GetIDTab(3, &view, none, tab, &at));
    EXPECT_EQ(0, tab.GetSize());
    _tamsu_vi::_VPoint3 point;
    point.x = 10000;
    point.y = 20000;
    // QueryThumbImage answers 1 when the thumbnail for the description at the point is stored, and
    // 0 where no description is known.
    EXPECT_EQ(1, part_->QueryThumbImage(point)) << "stored already";
    point.x = 1;
    EXPECT_EQ(0, part_->QueryThumbImage(point)) << "no description there";
}

TEST_F(StreetView, FailuresMissingAndSpoiledTiles) {
    CVBundle at = Position(10000, 20000, 0);
    Learn(at);
    // A failed connection for the first image of a panorama.
    street_.SetDrop("pdata", true);
    _tamsu_vi::_VPoint3 point;
    point.x = 10000;
    point.y = 20000;
    // With pdata dropped, the thumbnail query answers 0, and the failure arrives as 69 followed by
    // 70 with lParam -1.
    EXPECT_EQ(0, part_->QueryThumbImage(point));
    ASSERT_TRUE(WaitFor(Msg(69, 0)));
    ASSERT_TRUE(WaitFor(Msg(70, -1)));
    street_.SetDrop("pdata", false);

    // A tile the server lacks is asked for once while the queue runs.
    street_.SetMissing("1_2");
    tagQuadrangle view = Angles(0, 0, 360, 180);
    CVArray<CBVDBID> ids;
    ASSERT_EQ(1, part_->GetIDSet(3, &view, ids, 1, &at));
    // Seven tiles arrive besides the thumbnail. Messages are then drained for 1.5 s so that a
    // repeated request for 1_2 would show, and the queue must end empty.
    ASSERT_TRUE(WaitCount(Msg(60, 0), 7));
    ASSERT_TRUE(WaitCount(Msg(60, 1), 1));
    PostedMessage m{};
    while (messages_.Next(m, 1500)) seen_.push_back(m);
    int missingAsked = 0;
    for (const std::string& t : Targets("pdata")) missingAsked += datatest::Param(t, "pos") == "1_2" ? 1 : 0;
    EXPECT_EQ(1, missingAsked);
    EXPECT_EQ(0, part_->Dataset().Tmp().QueueSize());

    // An image that does not decode is removed when read.
    EXPECT_EQ(1, part_->OnCommand(711, nullptr, nullptr));
    street_.SetSpoiled(true);
    CBVDBID tile = ids[1];
    CBVDBID* one[1] = {&tile};
    ASSERT_EQ(1, part_->Dataset().Request(one, 1));
    ASSERT_TRUE(WaitFor(Msg(60, 0)));
    EXPECT_EQ(1, part_->Dataset().IsExisted(&tile));
    EXPECT_EQ(nullptr, part_->Dataset().Query(&tile));
    EXPECT_EQ(0, part_->Dataset().IsExisted(&tile));
}

// pdata answers are held for 1500 ms, so each of the three clients is still busy with a tile when
// the thumbnail is asked for.
TEST_F(StreetView, AThumbnailWithEveryClientBusyTakesTheFirst) {
    CVBundle at = Position(10000, 20000, 0);
    Learn(at);
    tagQuadrangle view = Angles(0, 0, 360, 180);
    CVArray<CBVDBID> ids;
    ASSERT_EQ(1, part_->GetIDSet(3, &view, ids, 0, &at));
    ASSERT_TRUE(WaitFor(Msg(64, 0)));
    street_.SetDelayMs("pdata", 1500);
    CBVDBID* three[3] = {&ids[1], &ids[2], &ids[3]};
    ASSERT_EQ(1, part_->Dataset().Request(three, 3));
    ASSERT_TRUE(server_.WaitForRequests(Targets("qsdata").size() + 3, 5000));
    CBVSDDataTMP& tmp = part_->Dataset().Tmp();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(tmp.Client(i)->IsBusy()) << i;
    CBVSDescription d;
    CVBundle out;
    ASSERT_EQ(1, part_->GetDescription(101, at, out));
    ASSERT_EQ(1, d.ParseBundle(out));
    CBVDBID thumb;
    // The thumbnail's id comes from the parsed description. Asking for its image answers 0 because
    // it is not stored, and the request goes to the first client although that client is busy.
    ASSERT_EQ(1, CBVSDID_GetThumbID(d, thumb));
    EXPECT_EQ(0, part_->Dataset().QueryThumbImage(&thumb));
    EXPECT_EQ(1, tmp.IsRequestIng(&thumb)) << "the first client fetches the thumbnail";
    ASSERT_TRUE(WaitFor(Msg(60, 1)));
    EXPECT_EQ(0, tmp.IsExisted(&ids[3])) << "the first client's tile was cancelled";
}

// The synthetic city's panoramas as the map data servers' stand-in serves
// them to the demo: a position near the middle panorama finds it, its tiles
// come as painted images of the sizes of their levels, and its arrows lead
// along the street to both neighbours.
TEST(StreetViewCity, MiddlePanoramaIsFoundWithItsTilesAndArrows) {
    // The part runs against MapDataServer instead of StreetServer, with the same Init arguments as
    // the fixture.
    vitest::PostedMessages messages;
    ASSERT_TRUE(messages.Started());
    ASSERT_TRUE(vitest::RegisterEngineComponents());
    const std::string dir = datatest::FreshDir("streetcity");
    ASSERT_FALSE(dir.empty());
    auto S = [&](const std::string& sub) { return CVString((dir + sub).c_str()); };
    CBVDEDataCfg cfg;
    ASSERT_EQ(1, cfg.Init(S("cfg/"), S("off/"), S("third/")));
    CBVDBBuffer buffer;
    vitest::MapDataServer server;
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(vitest::UseLoopbackServer(server.Server()));
    auto part = std::make_unique<CBVDEDataSSD>();
    ASSERT_EQ(1, part->Init(S("cfg/"), S("vmp/"), S("tmp/"), S("past/"), &cfg, &buffer, 0, 170, 2, 2000, -1));

    const vitest::StreetViewCity city;
    const md::Panorama& middle = city.Panoramas()[1];
    // The position is offset by 10 and -5 from the middle panorama's x / 100, y / 100, so the
    // panorama is found without an exact match.
    CVBundle at = Position(middle.x / 100 + 10, middle.y / 100 - 5, 0);
    tagQuadrangle view = Angles(0, 0, 360, 180);
    CVArray<CBVDBID> ids;
    // The first GetIDSet answers 0 and asks for the description. After 66, the same call gives
    // nine ids, and the tiles carry the panorama's id as their name.
    EXPECT_EQ(0, part->GetIDSet(3, &view, ids, 1, &at));
    std::vector<PostedMessage> seen;
    auto waitCount = [&](const PostedMessage& m, int n) {
        while (std::count(seen.begin(), seen.end(), m) < n) {
            PostedMessage x{};
            if (!messages.Next(x, kWaitMs)) return false;
            seen.push_back(x);
        }
        return true;
    };
    ASSERT_TRUE(waitCount(Msg(66, 0), 1));
    ASSERT_EQ(1, part->GetIDSet(3, &view, ids, 1, &at));
    ASSERT_EQ(9, ids.GetSize());
    EXPECT_EQ("city_pano_1", std::string(ids[1].m_name));
    ASSERT_TRUE(waitCount(Msg(60, 1), 1));
    ASSERT_TRUE(waitCount(Msg(60, 0), 8));

    CBVDBEntiySet* set = nullptr;
    ASSERT_EQ(1, part->GetBacks(ids.GetData(), ids.GetSize(), set));
    ASSERT_EQ(9, set->GetData().GetSize());
    CBVDBGeoLayer* arrows = set->GetData()[0]->GetData()[0];
    ASSERT_EQ(BVDB_GEOOBJ_STREETVECTOR, arrows->GetType());
    CVArray<CBVDBGeoObj*>& links = arrows->GetData()[0]->GetData();
    ASSERT_EQ(2, links.GetSize());
    // The two links point in opposite directions, kSpacing map units away.
    const _tamsu_vi::_VPointS3* a = static_cast<CBVDBStreetVector*>(links[0])->m_arc.GetData();
    const _tamsu_vi::_VPointS3* b = static_cast<CBVDBStreetVector*>(links[1])->m_arc.GetData();
    // Only each arc's second point is checked: its distance from the origin must be within 1.5 of
    // kSpacing, and the two links' points must mirror each other within 1.
    EXPECT_NEAR(std::hypot(a[1].x, a[1].y), vitest::StreetViewCity::kSpacing, 1.5);
    EXPECT_NEAR(a[1].x, -b[1].x, 1);
    EXPECT_NEAR(a[1].y, -b[1].y, 1);
    for (int i = 1; i < 9; ++i) {
        CBVDBGeoLayer* layer = set->GetData()[i]->GetData()[0];
        ASSERT_EQ(BVDB_GEOOBJ_IMAGE, layer->GetType());
        const auto* image = static_cast<CBVDBGeoImage*>(layer->GetData()[0]->GetData()[0]);
        EXPECT_EQ(256u, image->m_nWidth);
        // Tiles at data level 1 or below are 256 by 128, and finer ones are 256 by 256.
        EXPECT_EQ(ids[i].m_dataLevel <= 1 ? 128u : 256u, image->m_nHeight) << i;
    }
    // The part and the server are done with; the coverage tile is read straight from the city's
    // Answer.
    part.reset();
    server.Stop();

    // The coverage tile under the panorama at level 17 (512 map units, two
    // a pixel) has the street in blue there and nothing beside it.
    const int x = middle.x / 100;
    const int y = middle.y / 100;
    const std::string target =
        "/scape/?qt=proad&id=" + std::to_string(x / 512) + "_" + std::to_string(y / 512) + "&l=17";
    std::string body;
    ASSERT_TRUE(city.Answer(target, body));
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    ASSERT_NE(0, png_image_begin_read_from_memory(&png, body.data(), body.size()));
    png.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(png));
    ASSERT_NE(0, png_image_finish_read(&png, nullptr, rgba.data(), 0, nullptr));
    ASSERT_EQ(256u, png.width);
    auto pixel = [&](int px, int py) {
        uint32_t c = 0;
        // Packs the four bytes with red lowest, the layout kCoverageRgba is compared in.
        for (int k = 0; k < 4; ++k) c |= static_cast<uint32_t>(rgba[(py * 256 + px) * 4 + k]) << (8 * k);
        return c;
    };
    const int px = (x % 512) / 2;
    const int py = (512 - y % 512) / 2;
    EXPECT_EQ(vitest::StreetViewCity::kCoverageRgba, pixel(px, py < 256 ? py : 255));
    // A pixel 128 columns and 128 rows away, wrapped inside the tile, is all zero.
    EXPECT_EQ(0u, pixel((px + 128) % 256, (py + 128) % 256));
    // A tile for a panorama id the city lacks has no answer.
    EXPECT_FALSE(city.Answer("/scape/?qt=pdata&pos=0_0&z=1&sid=nobody", body));
}

}  // namespace

// The traffic data part over the synthetic city with the map data server
// stand-in: the congestion sections of the city's tile lie on its streets
// with one state each, and its events come back as labels at their points
// whose details the part answers by their ids.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CityTraffic.h"
#include "DataTestSupport.h"
#include "EngineComponents.h"
#include "LoopbackAddresses.h"
#include "MapDataServer.h"
#include "MapDataTraffic.h"
#include "PostedMessages.h"
#include "SyntheticCity.h"
#include "TrafficPackageWriter.h"
#include "TrafficTestClock.h"
#include "core/VComServer.h"
#include "data/BVDBBuffer.h"
#include "data/BVDBEntiy.h"
#include "data/BVDBGeoBArc.h"
#include "data/BVDBGeoMEventLable.h"
#include "data/BVDEDataCfg.h"
#include "data/BVDEDataITS.h"
#include "data/BVIDBinaryPackage.h"
#include "data/BVIDDataEVT.h"
#include "data/VMapDataengineInterface.h"

namespace {

using namespace _tamsu_framework;
using _tamsu_vi::CVString;
using vitest::PostedMessage;
using City = ::mapdata::SyntheticCity;
namespace md = vitest::mapdata;

// Upper bound for each wait on a posted message; the fetches run on other threads, so tests wait
// for the message rather than checking once.
const long kWaitMs = 15000;
// The message the part posts once fetched data is ready; WaitRedraw compares all three fields
// against it.
const PostedMessage kRedraw{65289, 21, 0};

CVString S(const std::string& s) { return CVString(s.c_str()); }

// Axis-aligned quadrangle with each corner named by its position, built from left, bottom, right
// and top coordinates.
tagQuadrangle View(int32_t l, int32_t b, int32_t r, int32_t t) {
    tagQuadrangle q;
    q.lb = CVPoint(l, b);
    q.lt = CVPoint(l, t);
    q.rt = CVPoint(r, t);
    q.rb = CVPoint(r, b);
    return q;
}

// The whole square of the synthetic city.
tagQuadrangle CityView() {
    return View(City::kLeft, City::kBottom, City::kLeft + City::kSize, City::kBottom + City::kSize);
}

class TrafficCity : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(messages_.Started());
        ASSERT_TRUE(vitest::RegisterEngineComponents());
        // The timestamp is a static shared by every package reader, so it is reset here and in
        // TearDown to keep one test's newest timestamp out of the next.
        CBVIDBinaryPackage::s_ulStateTimestamp = 0;
        dir_ = datatest::FreshDir("trafficcity");
        ASSERT_FALSE(dir_.empty());
        // The city's directory entry says it has traffic and events (the
        // first Init makes the folders).
        ASSERT_EQ(1, cfg_.Init(S(dir_ + "cfg/"), S(dir_ + "off/"), S(dir_ + "third/")));
        // DirectoryFile(1) is written only after the first Init has made cfg/, and the second Init
        // reads it back.
        datatest::WriteFile(dir_ + "cfg/DVDirectory.cfg", City::DirectoryFile(1));
        ASSERT_EQ(1, cfg_.Init(S(dir_ + "cfg/"), S(dir_ + "off/"), S(dir_ + "third/")));
        // The server is started and routed to before the part is made, so the part's first fetch
        // already reaches it.
        ASSERT_TRUE(server_.Start());
        ASSERT_TRUE(vitest::UseLoopbackServer(server_.Server()));
        part_.reset(new CBVDEDataITS);
        ASSERT_EQ(1, part_->Init(S(dir_ + "cfg/"), S(dir_ + "vmp/"), S(dir_ + "tmp/"), S(dir_ + "past/"), &cfg_,
                                 &buffer_, 10, 1, 2, 2000, -1));
    }
    void TearDown() override {
        // The part goes before the server stops, the reverse of SetUp, and the posted messages are
        // cleared so none carries over into the next test.
        part_.reset();
        server_.Stop();
        CBVIDBinaryPackage::s_ulStateTimestamp = 0;
        vitest::PostedMessages::Clear();
    }
    bool WaitRedraw() {
        PostedMessage m{};
        // Fails both on timeout and when the first message to arrive is anything other than
        // kRedraw.
        return messages_.Next(m, kWaitMs) && m == kRedraw;
    }

    // Declared first, so it is built before the fixture's other members; SetUp asserts it has
    // started before anything can post.
    vitest::PostedMessages messages_;
    traffictest::TestClock clock_;
    const City city_;
    std::string dir_;
    CBVDEDataCfg cfg_;
    CBVDBBuffer buffer_;
    vitest::MapDataServer server_;
    std::unique_ptr<CBVDEDataITS> part_;
};

TEST_F(TrafficCity, SectionsLieOnTheStreetsWithTheirStates) {
    tagQuadrangle view = CityView();
    CVArray<CBVDBID> ids;
    // With the last argument 1 the call also starts a fetch of the tiles it lacks; the tile's ids
    // come only after the redraw that follows.
    ASSERT_EQ(1, part_->GetIDSet(17, &view, ids, 1));
    ASSERT_TRUE(WaitRedraw());
    EXPECT_EQ(1, server_.RequestsFor("vtra"));
    ASSERT_EQ(1, part_->GetIDSet(17, &view, ids, 1));
    ASSERT_EQ(1, ids.GetSize());
    // m_aux1 of the stored tile carries the stamp the city's traffic package was written with.
    EXPECT_EQ(static_cast<int32_t>(vitest::kCityTrafficStamp), ids[0].m_aux1);

    // The fixed coordinate of each street by class: x of north-south, y
    // of east-west streets.
    std::set<int32_t> xs[3], ys[3];
    for (const ::mapdata::CityStreet& s : city_.Streets()) {
        // A street whose ends share x runs north-south, one whose ends share y runs east-west; the
        // sets are indexed by road class.
        if (s.mapLine.front().first == s.mapLine.back().first) xs[s.roadClass].insert(s.mapLine.front().first);
        if (s.mapLine.front().second == s.mapLine.back().second) ys[s.roadClass].insert(s.mapLine.front().second);
    }
    CBVDBEntiySet* set = nullptr;
    ASSERT_EQ(1, part_->GetBacks(ids.GetData(), ids.GetSize(), set));
    ASSERT_EQ(1, set->GetData().GetSize());
    CBVDBEntiy* entity = set->GetData()[0];
    // Arc points are relative to the tile's bound, so its left and bottom are added to get map
    // coordinates.
    const CVRect& bound = entity->GetID().m_bound;
    std::set<uint32_t> styles;
    int arcs = 0;
    for (int j = 0; j < entity->GetSize(); ++j) {
        CBVDBGeoLayer* layer = entity->GetData()[j];
        ASSERT_EQ(BVDB_GEOOBJ_BARC, layer->GetType());
        for (int s = 0; s < layer->GetSize(); ++s) {
            for (int o = 0; o < layer->GetData()[s]->GetData().GetSize(); ++o) {
                const auto* arc = static_cast<CBVDBGeoBArc*>(layer->GetData()[s]->GetData()[o]);
                const uint32_t style = static_cast<uint32_t>(arc->m_nStyle);
                // Side-street styles start at the side-street base style, so any style at or above
                // it counts as a side street; the next assertion then allows four states per
                // class. For example, a side-street arc in its third state has the base plus 2,
                // and the base plus 2 minus the base is 2, below 4.
                const int roadClass =
                    style >= ::mapdata::CityTrafficStyle(City::kSideStreet) ? City::kSideStreet : City::kMainStreet;
                ASSERT_LT(style - ::mapdata::CityTrafficStyle(roadClass), 4u) << style;
                styles.insert(style);
                ASSERT_GE(arc->GetCount(), 2);
                // Every point of a section on one street of its class.
                const int32_t x0 = bound.left + arc->GetData()[0].x, y0 = bound.bottom + arc->GetData()[0].y;
                // The first point picks the street: if x0 is the x of a north-south street of that
                // class the section may run along it, and likewise y0 for an east-west one.
                const bool ns = xs[roadClass].count(x0) != 0, ew = ys[roadClass].count(y0) != 0;
                ASSERT_TRUE(ns || ew) << "section at " << x0 << ", " << y0 << " of style " << style;
                for (int p = 1; p < arc->GetCount(); ++p) {
                    const int32_t x = bound.left + arc->GetData()[p].x, y = bound.bottom + arc->GetData()[p].y;
                    // Each further point keeps the coordinate that put the first point on its
                    // street.
                    EXPECT_TRUE((ns && x == x0) || (ew && y == y0)) << x << ", " << y;
                }
                ++arcs;
            }
        }
    }
    // More than 26 sections across the one tile.
    EXPECT_GT(arcs, 2 * 13);
    // Both classes with every state shows up across the city.
    EXPECT_EQ(8u, styles.size());
}

TEST_F(TrafficCity, EventsComeAsLabelsWithTheirDetails) {
    CVArray<CBVDBID> ids;
    CVRect city(City::kLeft, City::kBottom + City::kSize, City::kLeft + City::kSize, City::kBottom);
    // At level 17 the city's rectangle falls in one tile, whose id GetLBEvt takes.
    ASSERT_EQ(1, CBVIDID_Query(17, &city, ids, 0));
    ASSERT_EQ(1, ids.GetSize());
    CBVDBEntiySet* set = nullptr;
    ASSERT_EQ(1, part_->GetLBEvt(ids.GetData(), ids.GetSize(), set));
    // The call succeeds with an empty set while the event list is fetched in the background.
    EXPECT_EQ(0, set->GetData().GetSize()) << "nothing held yet";
    ASSERT_TRUE(WaitRedraw());
    const std::vector<std::string> asked = server_.Targets("etra");
    ASSERT_EQ(1u, asked.size());
    // The event request names the city in parameter c rather than listing tiles.
    EXPECT_EQ("131", vitest::MapDataServer::Param(asked[0], "c"));
    // The event interval comes back in seconds, so the minutes of the city's events are multiplied
    // by 60.
    EXPECT_EQ(vitest::kCityEventMinutes * 60, part_->OnCommand(kBVIDActionEVTIntervalGet, nullptr, nullptr));

    ASSERT_EQ(1, part_->GetLBEvt(ids.GetData(), ids.GetSize(), set));
    ASSERT_EQ(1, set->GetData().GetSize());
    CBVDBEntiy* entity = set->GetData()[0];
    ASSERT_EQ(1, entity->GetSize());
    ASSERT_EQ(1, entity->GetData()[0]->GetSize());
    // The labels sit in the first group of the entity's single layer.
    CVArray<CBVDBGeoObj*>& labels = entity->GetData()[0]->GetData()[0]->GetData();
    const std::vector<md::TrafficEvent> events = ::mapdata::CityTrafficEvents(city_);
    ASSERT_EQ(2u, events.size());
    ASSERT_EQ(2, labels.GetSize());
    for (int i = 0; i < 2; ++i) {
        const auto* label = static_cast<CBVDBGeoMEventLable*>(labels[i]);
        const md::TrafficEvent& e = events[i];
        EXPECT_EQ(e.x, label->m_x);
        EXPECT_EQ(e.y, label->m_y);
        EXPECT_EQ(e.style, label->m_nStyle);
        // The details by the label's id, as a tap asks for them.
        char key[32] = {};
        // Copying into a zeroed 32-byte buffer with snprintf gives a NUL-terminated key of at most
        // 31 characters, whatever m_szKey holds.
        std::snprintf(key, sizeof key, "%s", label->m_szKey);
        CBVDBGeoMEventLable* detail = nullptr;
        // The command writes the found label through the void** out argument.
        ASSERT_EQ(1, part_->OnCommand(kBVIDActionEventGetAt, key, reinterpret_cast<void**>(&detail))) << key;
        ASSERT_NE(nullptr, detail);
        EXPECT_EQ(0, detail->m_strDes.Compare(S(e.des))) << e.des;
        EXPECT_EQ(e.start, detail->m_nStartTime);
        EXPECT_EQ(e.end, detail->m_nEndTime);
    }
}

// The engine answers a view's events through its traffic part: the cities
// of the view are found at the view's level, so the first query asks for
// them and the next one has them.
TEST_F(TrafficCity, TheEngineAnswersTheEventsOfAView) {
    void* out = nullptr;
    ASSERT_EQ(V_S_OK, CVComServer::ComCreateInstance(CVString(VI_MAPDATA_CLSID), CVString(VI_MAPDATA_IID), &out));
    // The created instance is used through the map data engine interface it was asked for.
    IVMapDataengineInterface* engine = static_cast<IVMapDataengineInterface*>(out);
    ASSERT_EQ(1, engine->Init(S(dir_ + "cfg/"), S(dir_ + "vmp/"), S(dir_ + "tmp/"), S(dir_ + "past/"),
                              S(dir_ + "import/"), CVSize(480, 800), 1, -1, -1, -1, -1));
    const std::vector<md::TrafficEvent> events = ::mapdata::CityTrafficEvents(city_);
    const int32_t cx = City::kLeft + City::kSize / 2, cy = City::kBottom + City::kSize / 2;
    // A view 960 by 1600 units centred on the middle of the city.
    tagQuadrangle view = View(cx - 480, cy - 800, cx + 480, cy + 800);
    CBVDBEntiySet* set = engine->GetLable(EBVDE_QUERY_ITS, 17, &view, EBVDE_LABLE_ITSEVENT, nullptr);
    ASSERT_NE(nullptr, set);
    EXPECT_EQ(0, set->GetData().GetSize()) << "nothing held yet";
    // Polls every 10 ms up to 1500 times, about the 15 seconds of kWaitMs, and stops as soon as
    // the set holds an entity or the engine returns null.
    for (int i = 0; i < 1500 && set != nullptr && set->GetData().GetSize() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        set = engine->GetLable(EBVDE_QUERY_ITS, 17, &view, EBVDE_LABLE_ITSEVENT, nullptr);
    }
    // However often the view was queried meanwhile, the events were asked for only once.
    EXPECT_EQ(1, server_.RequestsFor("etra"));
    ASSERT_NE(nullptr, set);
    ASSERT_EQ(1, set->GetData().GetSize());
    CVArray<CBVDBGeoObj*>& labels = set->GetData()[0]->GetData()[0]->GetData()[0]->GetData();
    ASSERT_EQ(2, labels.GetSize());
    for (int i = 0; i < 2; ++i) EXPECT_EQ(events[i].x, static_cast<CBVDBGeoMEventLable*>(labels[i])->m_x);
    // DataRelease comes before the interface itself is released.
    engine->DataRelease();
    engine->Release();
}

// The routes' answers to targets the engine does not send: a text that
// names no tile still gets its entry, so entries line up with the texts;
// another city's events are an error answer.
TEST_F(TrafficCity, OddTargetsGetPlainAnswers) {
    vitest::HttpRequestRecord req;
    req.method = "GET";
    // Three tiles: a well-formed one, a text with no underscore-separated parts, and one at level
    // 99; the reader still counts an entry for each.
    req.target = "/its.php?qt=vtra&idv=1581_589_17,0,0|bad|1_2_99,0,0&fv=11";
    vitest::HttpReply reply = server_.Answer(req);
    const std::string body(reply.BodyData(), reply.BodySize());
    CBVIDBinaryPackage reader;
    reader.Init();
    // Set before Read, so the reader knows how many entries the body must hold.
    reader.m_nRequested = 3;
    reader.Read(body.data(), static_cast<unsigned long>(body.size()));
    EXPECT_EQ(3, reader.m_nCount);
    EXPECT_EQ(3, reader.m_nComplete);

    req.target = "/its.php?qt=etra&c=132";
    reply = server_.Answer(req);
    // Events of a city other than the one served get code "-1", zero times, zero city and no
    // events.
    EXPECT_EQ(md::TrafficEventAnswer("-1", 0, 0, {}), std::string(reply.BodyData(), reply.BodySize()));
}

}  // namespace

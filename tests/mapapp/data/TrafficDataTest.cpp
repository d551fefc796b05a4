// The traffic data part against a scripted loopback server: tiles of the
// view requested, stored and served with congestion values, refresh windows
// on a test clock, requests split in steps of 30, predicted traffic, check
// codes, the part's commands and the event labels of a tile.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CityTraffic.h"
#include "ConfigWriter.h"
#include "DataTestSupport.h"
#include "EngineComponents.h"
#include "LoopbackAddresses.h"
#include "LoopbackServer.h"
#include "PostedMessages.h"
#include "SyntheticCity.h"
#include "TrafficPackageWriter.h"
#include "TrafficTestClock.h"
#include "data/BVDBBuffer.h"
#include "data/BVDEDataCfg.h"
#include "data/BVDEDataITS.h"
#include "data/BVIDBinaryPackage.h"
#include "vos/VFile.h"

namespace {

using namespace _tamsu_framework;
using _tamsu_vi::CVString;
using vitest::HttpReply;
using vitest::HttpRequestRecord;
using vitest::PostedMessage;
namespace md = vitest::mapdata;

const long kWaitMs = 15000;
const PostedMessage kRedraw{65289, 21, 0};
// Left and bottom of the synthetic city; at level 17 a tile is 8192 units wide, and kL/8192 is
// column 1581 and kB/8192 row 589, as LevelsAndGridOfTheTiles asserts.
const int32_t kL = mapdata::SyntheticCity::kLeft;
const int32_t kB = mapdata::SyntheticCity::kBottom;

using datatest::Param;
using datatest::Split;

tagQuadrangle View(int32_t l, int32_t b, int32_t r, int32_t t) {
    tagQuadrangle q;
    q.lb = CVPoint(l, b);
    q.lt = CVPoint(l, t);
    q.rt = CVPoint(r, t);
    q.rb = CVPoint(r, b);
    return q;
}

class TrafficPart : public ::testing::Test {
protected:
    // The directory holds a country record grown by 1<<20 units on each side, with the city as its
    // only child; the city covers 8 by 8 tiles of 8192 units from kL, kB.
    void SetUp() override {
        ASSERT_TRUE(messages_.Started());
        ASSERT_TRUE(vitest::RegisterEngineComponents());
        CBVIDBinaryPackage::s_ulStateTimestamp = 0;
        // A global flag that PredictedTrafficAsksForEveryTileOnceWithTheCity sets, so it is
        // cleared here and in TearDown.
        g_bItsSwitchToShow = 0;
        dir_ = datatest::FreshDir("traffic");
        ASSERT_FALSE(dir_.empty());
        md::CityRecord city;
        city.id = mapdata::SyntheticCity::kCityId;
        city.name = "Synthetic";
        city.file = "synthetic_131";
        city.left = kL;
        city.bottom = kB;
        city.right = kL + 8 * 8192;
        city.top = kB + 8 * 8192;
        city.its = 3;
        city.treeLevel = 2;
        md::CityRecord country = city;
        country.id = 1;
        country.file = "country";
        country.treeLevel = 0;
        country.left -= 1 << 20;
        country.right += 1 << 20;
        country.bottom -= 1 << 20;
        country.top += 1 << 20;
        country.children = {city};
        std::string cfgDir = dir_ + "cfg/";
        ASSERT_EQ(1, cfg_.Init(CVString(cfgDir.c_str()), CVString((dir_ + "off/").c_str()),
                               CVString((dir_ + "third/").c_str())));
        datatest::WriteFile(cfgDir + "DVDirectory.cfg", md::CityFileJson(1, 5, {country}));
        ASSERT_EQ(1, cfg_.Init(CVString(cfgDir.c_str()), CVString((dir_ + "off/").c_str()),
                               CVString((dir_ + "third/").c_str())));
        // Every request is answered by Answer on the server's threads; the lambda holds this, and
        // TearDown stops the server before the fixture's members go.
        ASSERT_TRUE(server_.Start([this](const HttpRequestRecord& req) { return Answer(req); }));
        ASSERT_TRUE(vitest::UseLoopbackServer(server_));
        // The part borrows its client from the pool the registry makes.
        part_.reset(new CBVDEDataITS);
        ASSERT_EQ(1, part_->Init(CVString(cfgDir.c_str()), CVString((dir_ + "vmp/").c_str()),
                                 CVString((dir_ + "tmp/").c_str()), CVString((dir_ + "past/").c_str()), &cfg_, &buffer_,
                                 10, 1, 2, 2000, -1));
    }
    void TearDown() override {
        part_.reset();
        server_.Stop();
        g_bItsSwitchToShow = 0;
        CBVIDBinaryPackage::s_ulStateTimestamp = 0;
    }

    // Runs on the server's threads while tests change the knobs below, so it reads them only under
    // mutex_.
    HttpReply Answer(const HttpRequestRecord& req) {
        std::string target = req.target;
        std::lock_guard<std::mutex> lock(mutex_);
        if (target.find("qt=etra") != std::string::npos) {
            std::vector<md::TrafficEvent> events;
            // One event per point in eventPoints_, all with the same title and text.
            for (auto xy : eventPoints_) {
                md::TrafficEvent e;
                e.title = "works";
                e.des = "lane closed";
                e.x = xy.first;
                e.y = xy.second;
                events.push_back(e);
            }
            // The pool's clients ask for ranges: the answer is served as a resource.
            HttpReply r = vitest::ServeResource(
                req, std::make_shared<const std::string>(md::TrafficEventAnswer("0", ++eventTime_, 131, events)));
            r.delayMs = eventDelayMs_;
            return r;
        }
        // Any kind other than vtra or hisvtra gets an empty 404.
        if (target.find("qt=vtra") == std::string::npos && target.find("qt=hisvtra") == std::string::npos) {
            return HttpReply::Text(404, "");
        }
        std::vector<md::TrafficEntry> entries;
        // Each idv item reads "col_row_level,version,stamp"; only the part before the first comma
        // counts, and items that do not split into exactly three parts at '_' get no entry. For
        // "1581_589_17,0,0" that is column 1581, row 589, level 17, and the entry covers 1581*w,
        // 589*w up to the next multiples of w.
        for (const std::string& text : Split(Param(target, "idv"), '|')) {
            std::vector<std::string> parts = Split(Split(text, ',')[0], '_');
            if (parts.size() != 3) continue;
            int col = std::stoi(parts[0]);
            int row = std::stoi(parts[1]);
            int level = std::stoi(parts[2]);
            int32_t w = 0;
            // w is the cell width of the layer whose minLevel equals the requested level, and
            // stays 0 when no layer matches.
            for (const tagBVIDLayer& l : gBVIDLayer) {
                if (l.minLevel == level) w = l.cellWidth;
            }
            entries.push_back(mapdata::CityTrafficEntry(city_, col * w, row * w, col * w + w, row * w + w, stamp_,
                                                        static_cast<uint32_t>(col + row)));
            // With stateless_ set the entries go out without states.
            entries.back().hasState = !stateless_;
        }
        std::string body;
        md::Bytes package = md::TrafficPackageWriter::Package(entries, interval_);
        body.assign(package.begin(), package.end());
        // Zero padding makes the body long enough to be fetched in several ranges; the digests
        // below cover the padding too.
        body.append(padding_, '\0');
        vitest::ResourceOptions options;
        // "right" sends the MD5 of the whole body and "wrong" 32 'a's; with checkCode_ empty
        // neither is set.
        if (checkCode_ == "right") options.checkCode = md::Md5Hex(body);
        if (checkCode_ == "wrong") options.checkCode = std::string(32, 'a');
        if (badLaterRanges_) {
            std::string right = md::Md5Hex(body);
            // The range starting at byte 0 gets the true digest, every later range a digest of 32
            // 'b's.
            options.checkCodeFor = [right](long long start) { return start == 0 ? right : std::string(32, 'b'); };
        }
        return vitest::ServeResource(req, std::make_shared<const std::string>(body), options);
    }

    // Targets of the requests of a kind ("qt=vtra"), in order.
    std::vector<std::string> Targets(const std::string& kind, bool firstRangesOnly = true) {
        std::vector<std::string> out;
        for (const HttpRequestRecord& r : server_.Requests()) {
            if (r.target.find(kind) == std::string::npos) continue;
            std::string range = r.Header("Range");
            // A Range header that does not start at byte 0 marks a later piece of the same body,
            // so with firstRangesOnly a body fetched in pieces counts once; requests without Range
            // always count.
            if (firstRangesOnly && !range.empty() && range.rfind("bytes=0-", 0) != 0) continue;
            out.push_back(r.target);
        }
        return out;
    }

    bool WaitRedraw() {
        PostedMessage m{};
        return messages_.Next(m, kWaitMs) && m == kRedraw;
    }

    vitest::PostedMessages messages_;
    traffictest::TestClock clock_;
    mapdata::SyntheticCity city_;
    std::string dir_;
    CBVDEDataCfg cfg_;
    CBVDBBuffer buffer_;
    vitest::LoopbackHttpServer server_;
    std::unique_ptr<CBVDEDataITS> part_;
    std::mutex mutex_;
    // Knobs read by Answer under mutex_: stamp_ comes back as the tiles' m_aux1, and interval_ is
    // in minutes, 5 showing up as 300 seconds.
    uint32_t stamp_ = 1000;
    int16_t interval_ = 5;
    size_t padding_ = 0;
    std::string checkCode_;
    bool badLaterRanges_ = false;
    bool stateless_ = false;
    int32_t eventTime_ = 500;
    // Delays each event answer, so a second query can arrive while the first fetch is still
    // running.
    int eventDelayMs_ = 0;
    std::vector<std::pair<int32_t, int32_t>> eventPoints_;
};

TEST_F(TrafficPart, LevelsAndGridOfTheTiles) {
    CVRect city(kL, kB + 8192, kL + 8192, kB);
    CVArray<CBVDBID> ids;
    // Levels 21 and 5 are refused.
    EXPECT_EQ(0, CBVIDID_Query(21, &city, ids, 0));
    EXPECT_EQ(0, CBVIDID_Query(5, &city, ids, 0));
    for (uint16_t level : {17, 20}) {
        ASSERT_EQ(1, CBVIDID_Query(level, &city, ids, 0)) << level;
        ASSERT_EQ(1, ids.GetSize());
        EXPECT_EQ(17, ids[0].m_tierMinLevel);
        // Levels 17 and 20 fall in the same tier, with min level 17, while m_reqLevel keeps the
        // level asked for.
        EXPECT_EQ(level, ids[0].m_reqLevel);
        EXPECT_EQ(kL / 8192, ids[0].m_col);
        EXPECT_EQ(kB / 8192, ids[0].m_row);
        EXPECT_EQ(16, ids[0].m_describe);
        CVString key;
        ids[0].GetITSCID(key);
        // The key reads level_col_row.
        EXPECT_EQ(0, key.Compare("17_1581_589"));
    }
    ASSERT_EQ(1, CBVIDID_Query(14, &city, ids, 0));
    EXPECT_EQ(1, ids.GetSize());
    // At level 14 a tile is 16384 wide, twice the 8192 of level 17.
    EXPECT_EQ(16384, ids[0].m_bound.right - ids[0].m_bound.left);
    CVRect huge(-30000000, 30000000, 30000000, -30000000);
    ASSERT_EQ(1, CBVIDID_Query(17, &huge, ids, 0));
    // A rectangle of 60 million units on each side yields 400 ids at level 17.
    EXPECT_EQ(400, ids.GetSize());
    // Without request the ids come nearest first.
    tagQuadrangle view = View(kL, kB, kL + 3 * 8192, kB + 8192);
    CVArray<CBVDBID> sorted;
    // With the last argument 0 the ids come without a fetch, as the empty vtra list below shows.
    ASSERT_EQ(1, part_->GetIDSet(17, &view, sorted, 0));
    ASSERT_EQ(3, sorted.GetSize());
    // The view spans three columns from kL/8192; the middle one, nearest the view's centre, comes
    // first.
    EXPECT_EQ(kL / 8192 + 1, sorted[0].m_col);
    EXPECT_TRUE(Targets("qt=vtra").empty());
}

TEST_F(TrafficPart, TilesAreRequestedStoredServedAndRefreshed) {
    tagQuadrangle view = View(kL, kB, kL + 8192, kB + 8192);
    CVArray<CBVDBID> ids;
    EXPECT_EQ(1, part_->GetIDSet(17, &view, ids, 1));
    // Nothing is held yet, so the call succeeds with no ids and starts the fetch.
    EXPECT_EQ(0, ids.GetSize()) << "nothing held yet";
    ASSERT_TRUE(WaitRedraw());
    std::vector<std::string> sent = Targets("qt=vtra");
    ASSERT_EQ(1u, sent.size());
    // A tile not yet held is named with version 0 and stamp 0.
    EXPECT_NE(std::string::npos, sent[0].find("?qt=vtra&idv=1581_589_17,0,0&fv=11")) << sent[0];
    // interval_ 5 comes back as 300 seconds.
    EXPECT_EQ(300, part_->OnCommand(kBVIDActionITSIntervalGet, nullptr, nullptr));

    // The stored tile comes back with receive time, timestamp and version.
    ASSERT_EQ(1, part_->GetIDSet(17, &view, ids, 1));
    ASSERT_EQ(1, ids.GetSize());
    md::TrafficEntry expected = mapdata::CityTrafficEntry(city_, kL, kB, kL + 8192, kB + 8192, 1000, 1581 + 589);
    // m_version is the receive time from the test clock, m_aux1 the package stamp 1000, m_aux2 the
    // entry version 2170.
    EXPECT_EQ(static_cast<int32_t>(clock_.Secs()), ids[0].m_version);
    EXPECT_EQ(1000, ids[0].m_aux1);
    EXPECT_EQ(static_cast<int32_t>(expected.entryVersion), ids[0].m_aux2);
    EXPECT_EQ(1u, Targets("qt=vtra").size()) << "a fresh tile is not asked for again";

    CBVDBEntiySet* set = nullptr;
    ASSERT_EQ(1, part_->GetBacks(ids.GetData(), ids.GetSize(), set));
    ASSERT_EQ(1, set->GetData().GetSize());
    CBVDBEntiy* entity = set->GetData()[0];
    ASSERT_EQ(static_cast<int>(expected.elements.size()), entity->GetSize());
    for (int j = 0; j < entity->GetSize(); ++j) {
        CBVDBGeoLayer* layer = entity->GetData()[j];
        EXPECT_EQ(BVDB_GEOOBJ_BARC, layer->GetType());
        // Every arc sits in the set of its group's style plus its state.
        std::vector<uint32_t> want;
        const md::TrafficElement& e = expected.elements[j];
        // Each state of the element is added to the style of its first group, so state 2 gives
        // that style plus 2.
        for (size_t k = 0; k < e.states.size(); ++k) want.push_back(e.groups[0].style + e.states[k]);
        std::vector<uint32_t> got;
        for (int s = 0; s < layer->GetSize(); ++s) {
            for (int o = 0; o < layer->GetData()[s]->GetData().GetSize(); ++o) {
                // One style per arc, so got and want line up after sorting.
                got.push_back(layer->GetData()[s]->GetStyle());
                EXPECT_EQ(static_cast<int32_t>(layer->GetData()[s]->GetStyle()),
                          static_cast<CBVDBGeoBArc*>(layer->GetData()[s]->GetData()[o])->m_nStyle);
            }
        }
        std::sort(want.begin(), want.end());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(want, got) << "element " << j;
    }

    // Once the window has passed the tile is asked for again, echoing what
    // the client holds.
    clock_.AdvanceSecs(300);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stamp_ = 2000;
    }
    CVArray<CBVDBID> again;
    ASSERT_EQ(1, part_->GetIDSet(17, &view, again, 1));
    EXPECT_EQ(1, again.GetSize()) << "the stale tile is still shown meanwhile";
    ASSERT_TRUE(WaitRedraw());
    sent = Targets("qt=vtra");
    ASSERT_EQ(2u, sent.size());
    // The second request echoes the held entry version and stamp 1000 instead of 0,0.
    EXPECT_NE(std::string::npos, sent[1].find("idv=1581_589_17," + std::to_string(expected.entryVersion) + ",1000&"))
        << sent[1];
}

TEST_F(TrafficPart, TileWithoutStateIsNeitherShownNorKept) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stateless_ = true;
    }
    tagQuadrangle view = View(kL, kB, kL + 8192, kB + 8192);
    CVArray<CBVDBID> ids;
    part_->GetIDSet(17, &view, ids, 1);
    ASSERT_TRUE(WaitRedraw());
    // The stateless package still went into the temporary store.
    EXPECT_GT(part_->OnCommand(kBVIDActionTemporyGetSize, nullptr, nullptr), 0);
    CVArray<CBVDBID> again;
    ASSERT_EQ(1, part_->GetIDSet(17, &view, again, 1));
    // Without states no ids come back, and the call asks for the tile again.
    EXPECT_EQ(0, again.GetSize());
    // Asked for again, as nothing could be shown.
    ASSERT_TRUE(WaitRedraw());
    EXPECT_EQ(2u, Targets("qt=vtra").size());
    CVArray<CBVDBID> all;
    CVRect city(kL, kB + 8192, kL + 8192, kB);
    ASSERT_EQ(1, CBVIDID_Query(17, &city, all, 0));
    CBVDBEntiySet* set = nullptr;
    // Nothing could be shown, so GetBacks returns 0 for the tile.
    EXPECT_EQ(0, part_->GetBacks(all.GetData(), all.GetSize(), set));
    // A null id array also returns 0.
    EXPECT_EQ(0, part_->GetBacks(nullptr, 1, set));
}

TEST_F(TrafficPart, SameWindowReusesTheIdsUntilNewTilesArrive) {
    tagQuadrangle view = View(kL, kB, kL + 2 * 8192, kB + 8192);
    CVArray<CBVDBID> first;
    part_->GetIDSet(17, &view, first, 1);
    ASSERT_TRUE(WaitRedraw());
    ASSERT_EQ(1, part_->GetIDSet(17, &view, first, 1));
    ASSERT_EQ(2, first.GetSize());
    CVArray<CBVDBID> second;
    ASSERT_EQ(1, part_->GetIDSet(17, &view, second, 1));
    ASSERT_EQ(2, second.GetSize());
    for (int i = 0; i < 2; ++i) {
        // Operator == yields 1 for equal ids; the second call reuses the first's ids without a new
        // request.
        EXPECT_EQ(1, first[i] == second[i]);
    }
    EXPECT_EQ(1u, Targets("qt=vtra").size());
    CVArray<CBVDBID> notEmpty;
    notEmpty.Add(first[0]);
    // The output array must be empty on entry and the view must not be null; either breach returns
    // 0.
    EXPECT_EQ(0, part_->GetIDSet(17, &view, notEmpty, 1));
    EXPECT_EQ(0, part_->GetIDSet(17, nullptr, second, 1));
}

TEST_F(TrafficPart, FortyTilesGoInStepsOfThirty) {
    // 8 by 5 tiles, 40 in all.
    tagQuadrangle view = View(kL, kB, kL + 8 * 8192, kB + 5 * 8192);
    CVArray<CBVDBID> ids;
    EXPECT_EQ(1, part_->GetIDSet(17, &view, ids, 1));
    ASSERT_TRUE(WaitRedraw());
    // One redraw per package, as the 40 tiles go out in two requests.
    ASSERT_TRUE(WaitRedraw());
    std::vector<std::string> sent = Targets("qt=vtra");
    ASSERT_EQ(2u, sent.size());
    std::vector<std::string> a = Split(Param(sent[0], "idv"), '|');
    std::vector<std::string> b = Split(Param(sent[1], "idv"), '|');
    EXPECT_EQ(30u, a.size());
    EXPECT_EQ(10u, b.size());
    std::vector<std::string> all = a;
    all.insert(all.end(), b.begin(), b.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all.end(), std::unique(all.begin(), all.end())) << "no tile named twice";
    // The first request's tiles are followed by fv and an mb parameter.
    EXPECT_NE(std::string::npos, sent[0].find("&fv=11&mb=")) << "the phone suffix follows";

    // Every entity of one GetBacks outlives the pushes into the one-tile cache.
    CVArray<CBVDBID> held;
    ASSERT_EQ(1, part_->GetIDSet(17, &view, held, 1));
    // All 40 tiles are held after both answers.
    ASSERT_EQ(40, held.GetSize());
    CBVDBEntiySet* set = nullptr;
    ASSERT_EQ(1, part_->GetBacks(held.GetData(), held.GetSize(), set));
    int layers = 0;
    for (int i = 0; i < set->GetData().GetSize(); ++i) {
        CBVDBEntiy* e = set->GetData()[i];
        layers += e->GetSize();
        EXPECT_EQ(16, e->GetID().m_describe);
    }
    EXPECT_GT(set->GetData().GetSize(), 1);
    EXPECT_GT(layers, 1);
}

TEST_F(TrafficPart, PredictedTrafficAsksForEveryTileOnceWithTheCity) {
    // Selects predicted traffic for week 3, hour 8, which reappear in the request below.
    part_->SetTime(3, 8);
    tagQuadrangle view = View(kL, kB, kL + 8 * 8192, kB + 5 * 8192);
    CVArray<CBVDBID> ids;
    // Level 9 gives 0 here.
    EXPECT_EQ(0, part_->GetIDSet(9, &view, ids, 1));
    // With this flag set, the next request adds the statistics and the city.
    g_bItsSwitchToShow = 1;
    EXPECT_EQ(1, part_->GetIDSet(17, &view, ids, 1));
    ASSERT_TRUE(WaitRedraw());
    std::vector<std::string> sent = Targets("qt=hisvtra");
    ASSERT_EQ(1u, sent.size());
    EXPECT_NE(std::string::npos, sent[0].find("?qt=hisvtra&fv=11&week=3&hour=8&idv=")) << sent[0];
    // All 40 tiles go in one request, not in steps of 30 as live traffic does.
    EXPECT_EQ(40u, Split(Param(sent[0], "idv"), '|').size());
    EXPECT_EQ(std::string::npos, sent[0].find("&mb=")) << "no phone suffix";
    EXPECT_NE(std::string::npos, sent[0].find("&stat=1&c=131"));
    // The part clears the flag once the request is sent, so only one request carries stat=1.
    EXPECT_EQ(0, g_bItsSwitchToShow.load());
    EXPECT_TRUE(Targets("qt=vtra").empty());
    // The next view's request goes without the statistics.
    tagQuadrangle other = View(kL, kB + 6 * 8192, kL + 8192, kB + 7 * 8192);
    CVArray<CBVDBID> more;
    part_->GetIDSet(17, &other, more, 1);
    ASSERT_TRUE(WaitRedraw());
    sent = Targets("qt=hisvtra");
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ(std::string::npos, sent[1].find("&stat="));
}

TEST_F(TrafficPart, CheckCodesGateWhatIsParsed) {
    tagQuadrangle view = View(kL, kB, kL + 8192, kB + 8192);
    CVArray<CBVDBID> ids;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        checkCode_ = "wrong";
    }
    part_->GetIDSet(17, &view, ids, 1);
    PostedMessage m{};
    // With a wrong digest no redraw comes within 1.5 seconds.
    EXPECT_FALSE(messages_.Next(m, 1500)) << "a body with another digest is not parsed";
    // And no second request is made.
    ASSERT_EQ(1u, Targets("qt=vtra").size());

    // The right digest over a body of several pieces: parsed once.
    {
        std::lock_guard<std::mutex> lock(mutex_);
        checkCode_ = "right";
        // 300000 bytes of padding make the body come in several ranges.
        padding_ = 300000;
    }
    // The clock moves past the 300-second window before the view asks again.
    clock_.AdvanceSecs(300);
    part_->GetIDSet(17, &view, ids, 1);
    ASSERT_TRUE(WaitRedraw());
    // Only one redraw: the pieces are parsed once, not once per range.
    EXPECT_FALSE(messages_.Next(m, 1000));
    ASSERT_EQ(1, part_->GetIDSet(17, &view, ids, 1));
    EXPECT_EQ(1, ids.GetSize());
}

TEST_F(TrafficPart, CheckCodeMismatchRepeatsOnce) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only the first range of the padded body gets the true digest.
        badLaterRanges_ = true;
        padding_ = 100000;
    }
    tagQuadrangle view = View(kL, kB, kL + 8192, kB + 8192);
    CVArray<CBVDBID> ids;
    part_->GetIDSet(17, &view, ids, 1);
    PostedMessage m{};
    // No redraw, so nothing was parsed.
    EXPECT_FALSE(messages_.Next(m, 3000));
    std::vector<std::string> sent = Targets("qt=vtra");
    ASSERT_EQ(2u, sent.size());
    // The same request is repeated exactly once and then no more.
    EXPECT_EQ(sent[0], sent[1]);
}

TEST_F(TrafficPart, CommandsReachTheStoreAndTheEvents) {
    // Both intervals are 300 seconds before any package arrives; codes 399 and 406 give 0.
    EXPECT_EQ(300, part_->OnCommand(kBVIDActionITSIntervalGet, nullptr, nullptr));
    EXPECT_EQ(300, part_->OnCommand(kBVIDActionEVTIntervalGet, nullptr, nullptr));
    EXPECT_EQ(0, part_->OnCommand(399, nullptr, nullptr));
    EXPECT_EQ(0, part_->OnCommand(406, nullptr, nullptr));
    {
        std::lock_guard<std::mutex> lock(mutex_);
        interval_ = 2;
    }
    tagQuadrangle view = View(kL, kB, kL + 8192, kB + 8192);
    CVArray<CBVDBID> ids;
    part_->GetIDSet(17, &view, ids, 1);
    ASSERT_TRUE(WaitRedraw());
    // interval_ 2 comes back as 120 seconds.
    EXPECT_EQ(120, part_->OnCommand(kBVIDActionITSIntervalGet, nullptr, nullptr));
    EXPECT_GT(part_->OnCommand(kBVIDActionTemporyGetSize, nullptr, nullptr), 0);
    // A package with interval 0 keeps the interval in use.
    {
        std::lock_guard<std::mutex> lock(mutex_);
        interval_ = 0;
    }
    // 120 seconds is the window of the 2-minute interval.
    clock_.AdvanceSecs(120);
    part_->GetIDSet(17, &view, ids, 1);
    ASSERT_TRUE(WaitRedraw());
    EXPECT_EQ(120, part_->OnCommand(kBVIDActionITSIntervalGet, nullptr, nullptr));
    // Saves the temporary store before the clean below.
    part_->OnCommand(kBVIDActionTemporySave, nullptr, nullptr);

    // 401 empties the store and deletes the second directory's two files.
    std::string past = dir_ + "past/";
    CVString pastDir(past.c_str());
    _tamsu_vi::CVFile::CreateDirectory(pastDir.GetBuffer(0));
    datatest::WriteFile(past + "ITTempidx.tmp", "x");
    datatest::WriteFile(past + "ITTempdat.tmp", "y");
    datatest::WriteFile(past + "other.tmp", "z");
    EXPECT_EQ(1, part_->OnCommand(kBVIDActionTemporyClean, nullptr, nullptr));
    EXPECT_FALSE(datatest::FileExists(past + "ITTempidx.tmp"));
    EXPECT_FALSE(datatest::FileExists(past + "ITTempdat.tmp"));
    EXPECT_TRUE(datatest::FileExists(past + "other.tmp"));
    CBVDBEntiySet* set = nullptr;
    // After the clean GetBacks finds none of the tiles.
    EXPECT_EQ(0, part_->GetBacks(ids.GetData(), ids.GetSize(), set));

    CVArray<CBVDBID> none;
    CVArray<CBVDBID> second;
    second.Add(CBVDBID());
    // GetIDTab empties the second array and returns 1 for a valid view.
    EXPECT_EQ(1, part_->GetIDTab(17, &view, none, second));
    EXPECT_EQ(0, second.GetSize());
    EXPECT_EQ(0, part_->GetIDTab(17, nullptr, none, second));
    tagQuadrangle flat = View(kL, kB, kL, kB);
    // A null or zero-area view gives 0, and so does a non-empty first array below.
    EXPECT_EQ(0, part_->GetIDTab(17, &flat, none, second));
    none.Add(CBVDBID());
    EXPECT_EQ(0, part_->GetIDTab(17, &view, none, second));

    // SetTime forgets the newest timestamp and the last ids.
    EXPECT_NE(0u, CBVIDBinaryPackage::s_ulStateTimestamp.load());
    part_->SetTime(0, 0);
    // The timestamp set by the packages above is back at 0.
    EXPECT_EQ(0u, CBVIDBinaryPackage::s_ulStateTimestamp.load());
}

TEST_F(TrafficPart, EventLabelsOfATile) {
    CVArray<CBVDBID> ids;
    CVRect city(kL, kB + 8192, kL + 8192, kB);
    ASSERT_EQ(1, CBVIDID_Query(17, &city, ids, 0));
    CBVDBID tile = ids[0];
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Inside, on the left and top edges, and outside the tile.
        eventPoints_ = {{kL + 100, kB + 100}, {kL, kB + 8192}, {kL + 8192 + 1, kB + 5}};
    }
    // The list is not held yet, so the query returns null and starts the fetch.
    EXPECT_EQ(nullptr, part_->Dataset().QueryLable(&tile));
    ASSERT_TRUE(WaitRedraw());
    std::vector<std::string> sent = Targets("qt=etra");
    ASSERT_EQ(1u, sent.size());
    EXPECT_NE(std::string::npos, sent[0].find("?qt=etra&c=131"));
    // The first event request carries no time.
    EXPECT_EQ(std::string::npos, sent[0].find("&time="));
    std::vector<HttpRequestRecord> requests = server_.Requests();
    // The event request asks for gzip.
    EXPECT_NE(std::string::npos, requests.back().Header("Accept-Encoding").find("gzip"));

    CBVDBEntiy* entity = part_->Dataset().QueryLable(&tile);
    ASSERT_NE(nullptr, entity);
    ASSERT_EQ(1, entity->GetSize());
    CBVDBGeoLayer* layer = entity->GetData()[0];
    EXPECT_EQ(BVDB_GEOOBJ_EVENTLABLE, layer->GetType());
    ASSERT_EQ(1, layer->GetSize());
    // Of the three points, the one inside and the one on the left and top edges count; the one a
    // unit right of the tile's right edge does not.
    EXPECT_EQ(2, layer->GetData()[0]->GetData().GetSize()) << "the label on the edge is included";
    EXPECT_EQ(1u, Targets("qt=etra").size()) << "fresh lists are not asked for";

    // Stale: asked for with the data time, once however often queried.
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // With each answer a second late, the second query comes while the first fetch is still
        // running and sends no request of its own.
        eventDelayMs_ = 1000;
    }
    clock_.AdvanceSecs(300);
    part_->Dataset().QueryLable(&tile);
    part_->Dataset().QueryLable(&tile);
    ASSERT_TRUE(WaitRedraw());
    sent = Targets("qt=etra");
    ASSERT_EQ(2u, sent.size()) << ::testing::PrintToString(sent);
    // 501 is the time of the first list, eventTime_ 500 plus one.
    EXPECT_NE(std::string::npos, sent[1].find("?qt=etra&c=131&time=501")) << sent[1];
    for (const HttpRequestRecord& r : server_.Requests()) {
        if (r.target.find("qt=vtra") != std::string::npos) {
            // The tile requests never ask for gzip.
            EXPECT_FALSE(r.HasHeader("Accept-Encoding"));
        }
    }

    CBVDBEntiySet* set = nullptr;
    // GetLBEvt returns the held list as a set of one entity.
    EXPECT_EQ(1, part_->GetLBEvt(ids.GetData(), ids.GetSize(), set));
    ASSERT_NE(nullptr, set);
    EXPECT_EQ(1, set->GetData().GetSize());
    // A null id array gives 0.
    EXPECT_EQ(0, part_->GetLBEvt(nullptr, 1, set));
}

}  // namespace

// The whole engine on a drive through the synthetic city: the route planned
// by the route-plan server, a recorded GPS track read by the engine's track
// reader and handed in fix by fix faster than real time on the engine's
// clock, silent stretches bridged by geolocation, a wrong turn re-routed,
// guidance speaking and drawing to the arrival.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "NaviEngineTestSupport.h"
#include "SimDrive.h"
#include "SyntheticCity.h"

namespace {

using vitest::AnnouncedMessage;
using vitest::EngineHarness;

std::u16string Text16(const uint16_t* s, size_t n) {
    std::u16string u;
    for (size_t i = 0; i < n && s[i] != 0; ++i) u.push_back(static_cast<char16_t>(s[i]));
    return u;
}

// Ground metres from p to the nearest point of path (flat near the city).
double OffPath(const std::vector<vitest::ShapePoint>& path, const navi::_NE_Pos_t& p) {
    const double perLat = 110574.0, perLon = 111320.0 * std::cos(p.y * 3.14159265358979323846 / 180);
    double best = 1e18;
    for (size_t i = 1; i < path.size(); ++i) {
        const double ax = (path[i - 1].x - p.x) * perLon, ay = (path[i - 1].y - p.y) * perLat;
        const double bx = (path[i].x - p.x) * perLon, by = (path[i].y - p.y) * perLat;
        const double dx = bx - ax, dy = by - ay;
        double t = -(ax * dx + ay * dy) / (dx * dx + dy * dy);
        t = t < 0 ? 0 : (t > 1 ? 1 : t);
        best = std::min(best, std::hypot(ax + t * dx, ay + t * dy));
    }
    return best;
}

// What geolocation had posted after each second of the drive.
struct Second {
    int dr = 0;
    bool fixed = false;
    navi::_NE_Pos_t pos{0, 0};
};

// The drive once for every check below: plan, guide, feed the track.
struct DriveRun {
    DriveRun() : drive(city) {}

    void Run() {
        const std::string path = ::testing::TempDir() + "simdrive_" + std::to_string(getpid()) + ".txt";
        ASSERT_TRUE(drive.WriteTrack(path));
        h.Start();
        auto& e = h.Engine();
        drive.Serve(h.Server());
        e.SetLocateMode(static_cast<navi::_NE_Locate_Mode_Enum>(1));
        e.SetStartPos(EngineHarness::Node(1, drive.Start().x, drive.Start().y));
        _tamsu_vi::CVArray<navi::_NE_RouteNode_t> dests;
        dests.Add(EngineHarness::Node(1, drive.Plan().wps[1].x, drive.Plan().wps[1].y));
        dests.Add(EngineHarness::Node(1, drive.Destination().x, drive.Destination().y));
        e.SetDests(dests);
        e.SetCalcMode(1);
        unsigned int id = 0;
        e.CalcRoute(id, 0);
        ASSERT_TRUE(h.WaitFor([](const std::vector<AnnouncedMessage>& m) {
            for (const AnnouncedMessage& x : m)
                if (x.type == 6) return true;
            return false;
        }));
        e.SelectRoute(1);
        e.StartRouteGuide();
        h.Settle();

        vitest::SimDrive::Feed feed;
        feed.setClock = [](uint32_t t) { EngineHarness::s_now.store(t); };
        // A re-route is answered before the drive goes on.
        feed.hold = [this] {
            bool planning = false;
            for (const AnnouncedMessage& m : h.Messages()) {
                if (m.type != 2) continue;
                if (m.text == u"偏航规划中.") planning = true;
                if (m.text == u"偏航规划成功." || m.text == u"偏航规划失败.") planning = false;
            }
            return planning;
        };
        feed.onSecond = [this, &e](int) {
            navi::_NE_GPS_Pos_t v{};
            e.GeoLocation().GetVehiclePos(v);
            Second s;
            s.dr = v.nDRType;
            s.fixed = e.GeoLocation().IsPosFixed() != 0;
            s.pos = v.stPos;
            seconds.push_back(s);
        };
        fed = drive.FeedTrack(e, path, feed);
        h.Settle();
        all = h.Messages();
        std::remove(path.c_str());
    }

    std::vector<std::u16string> Voice() const {
        std::vector<std::u16string> out;
        for (const AnnouncedMessage& m : all)
            if (m.type == 2) out.push_back(m.text);
        return out;
    }
    size_t IndexOfVoice(const std::u16string& text) const {
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i].type == 2 && all[i].text == text) return i;
        return all.size();
    }

    ::mapdata::SyntheticCity city;
    vitest::SimDrive drive;
    EngineHarness h;
    int fed = 0;
    std::vector<Second> seconds;
    std::vector<AnnouncedMessage> all;
};

DriveRun* g_run = nullptr;

// The checks share one drive; the first to ask drives it.
DriveRun& SharedRun() {
    if (g_run == nullptr) {
        g_run = new DriveRun;
        g_run->Run();
    }
    return *g_run;
}

class SimulatedDrive : public ::testing::Test {
protected:
    static void TearDownTestSuite() {
        // The engine stops with the harness; nothing is left running.
        delete g_run;
        g_run = nullptr;
    }
};

TEST_F(SimulatedDrive, SpeaksThePlanTheReRouteAndTheArrivalInOrder) {
    DriveRun& r = SharedRun();
    ASSERT_EQ(r.drive.Seconds(), r.fed);
    const std::vector<std::u16string> expected = r.drive.Prompts();
    const std::vector<std::u16string> voice = r.Voice();
    ASSERT_EQ(expected.size(), voice.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(::mapdata::Utf8(expected[i]), ::mapdata::Utf8(voice[i])) << i;
}

TEST_F(SimulatedDrive, ShowsRoadsSignsPicturesAndIcons) {
    DriveRun& r = SharedRun();
    const size_t yaw = r.IndexOfVoice(u"偏航规划中.");
    ASSERT_LT(yaw, r.all.size());
    std::vector<std::u16string> roads, pictures;
    const AnnouncedMessage* firstPicture = nullptr;
    std::vector<std::pair<int, unsigned>> icons;  // kind, camera speed of each shown icon
    bool grid = false;
    for (size_t i = 0; i < yaw; ++i) {
        const AnnouncedMessage& m = r.all[i];
        const auto& u = m.record.uContent;
        if (m.type == 7) {
            const std::u16string name = Text16(u.stCurRoad.szName, 32);
            if (roads.empty() || roads.back() != name) roads.push_back(name);
        }
        if (m.type == 8 && u.stSimpleMap.nState != 3) {
            const std::u16string picture = Text16(u.stSimpleMap.szPicture, 32);
            if (firstPicture == nullptr) firstPicture = &m;
            if (pictures.empty() || pictures.back() != picture) pictures.push_back(picture);
        }
        if (m.type == 13 && u.stIcon.nState == 1) icons.emplace_back(u.stIcon.nIconKind, u.stIcon.unCameraSpeed);
        if (m.type == 9 && Text16(u.stRasterMap.szPicture[0], 32) == u"testcity&bg_t2") grid = true;
    }
    const std::vector<std::u16string> abc = {r.drive.RoadA(), r.drive.RoadB(), r.drive.RoadC()};
    EXPECT_EQ(abc, roads);
    // The two turns and the via point (then the destination's picture).
    const std::vector<std::u16string> turns = {u"turn_right.png", u"turn_left.png", u"turn_via_1.png"};
    ASSERT_GE(pictures.size(), turns.size());
    EXPECT_EQ(turns, std::vector<std::u16string>(pictures.begin(), pictures.begin() + 3));
    ASSERT_NE(nullptr, firstPicture);
    EXPECT_EQ(1, firstPicture->record.uContent.stSimpleMap.nState);
    const std::vector<std::pair<int, unsigned>> shown = {{8, 60000u}, {1, 0u}};
    EXPECT_EQ(shown, icons);
    EXPECT_TRUE(grid);
}

TEST_F(SimulatedDrive, BridgesTheTunnelAndTheOpenGap) {
    DriveRun& r = SharedRun();
    const vitest::SimDrive& d = r.drive;
    ASSERT_EQ(static_cast<size_t>(d.Seconds()), r.seconds.size());
    EXPECT_EQ(r.all.size(), r.IndexOfVoice(u"GPS连接中断."));
    // The tunnel: route projections moving east along C.
    int inTunnel = 0;
    for (int s = 1; s < d.Seconds(); ++s) {
        const double at = d.MetresAt(s);
        if (at < d.GetMarks().tunnelBegin || at >= d.GetMarks().tunnelEnd) continue;
        ++inTunnel;
        EXPECT_EQ(4, r.seconds[s].dr) << s;
        EXPECT_TRUE(r.seconds[s].fixed) << s;
        EXPECT_GT(r.seconds[s].pos.x, r.seconds[s - 1].pos.x) << s;
        EXPECT_LT(OffPath(d.Path(), r.seconds[s].pos), 5.0) << s;
    }
    EXPECT_GE(inTunnel, 8);
    // The open gap: the last fix stands for the first two silent seconds
    // (2.5 s without a fix is not yet lost), then reckoning moves on east
    // until GPS is back.
    int gap = 0;
    while (gap < d.Seconds() && !(d.IsSilent(gap) && d.MetresAt(gap) >= d.GetMarks().gapBegin)) ++gap;
    ASSERT_LT(gap + vitest::SimDrive::kGapSeconds, d.Seconds());
    for (int s = gap; s < gap + 2; ++s) {
        EXPECT_EQ(2, r.seconds[s].dr) << s;
        EXPECT_EQ(r.seconds[gap - 1].pos.x, r.seconds[s].pos.x) << s;
    }
    for (int s = gap + 2; s < gap + vitest::SimDrive::kGapSeconds; ++s) {
        EXPECT_EQ(3, r.seconds[s].dr) << s;
        EXPECT_TRUE(r.seconds[s].fixed) << s;
        EXPECT_GT(r.seconds[s].pos.x, r.seconds[s - 1].pos.x) << s;
        EXPECT_LT(OffPath(d.Path(), r.seconds[s].pos), 10.0) << s;
    }
    EXPECT_EQ(2, r.seconds[gap + vitest::SimDrive::kGapSeconds].dr);
}

TEST_F(SimulatedDrive, ReRoutesTheWrongTurnAndEndsAtTheDestination) {
    DriveRun& r = SharedRun();
    // Requests: the plan with its via point, then one re-route from the
    // wrong street, which has no via point left.
    const std::vector<vitest::HttpRequestRecord> requests = r.h.Server().Requests();
    ASSERT_EQ(2u, requests.size());
    EXPECT_NE(std::string::npos, requests[0].target.find("waypoints="));
    EXPECT_NE(std::string::npos, requests[1].target.find("yawdist="));
    EXPECT_EQ(std::string::npos, requests[1].target.find("waypoints="));

    // At the wrong turn the junction picture goes (state 3) before guidance
    // changes state for the re-route.
    size_t started = r.all.size(), changed = r.all.size(), hidden = r.all.size();
    for (size_t i = 0; i < r.all.size(); ++i) {
        const AnnouncedMessage& m = r.all[i];
        if (m.type == 3 && started == r.all.size()) {
            started = i;
            continue;
        }
        if (m.type == 3 && started < i && changed == r.all.size()) changed = i;
        if (m.type == 8 && m.record.uContent.stSimpleMap.nState == 3 && hidden == r.all.size()) hidden = i;
    }
    ASSERT_LT(changed, r.all.size());
    EXPECT_LT(r.IndexOfVoice(u"偏航规划中."), hidden);
    EXPECT_LT(hidden, changed);

    // After the arrival: the route erased and guidance off.
    const size_t arrived = r.IndexOfVoice(u"前方到达目的地附近,目的地位于道路右侧.");
    bool erased = false;
    const AnnouncedMessage* last = nullptr;
    for (size_t i = arrived; i < r.all.size(); ++i) {
        if (r.all[i].type == 4 && r.all[i].SubKind() == 11) erased = true;
        if (r.all[i].type == 3) last = &r.all[i];
    }
    EXPECT_TRUE(erased);
    ASSERT_NE(nullptr, last);
    EXPECT_EQ(1, last->record.uContent.stStatus.enGuideStatus);
    EXPECT_EQ(0, last->record.uContent.stStatus.enGuideSubStatus);
}

}  // namespace

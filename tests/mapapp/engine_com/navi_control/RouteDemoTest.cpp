// A simulated drive along a planned route through the whole engine: the
// geolocation thread's route demo feeds map matching and guidance, which
// speak and draw as on a real drive, and the drive's end brings the vehicle
// back to the start with the route kept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GuideRoutes.h"
#include "NaviEngineTestSupport.h"
#include "util/GeoMath.h"

namespace {

using vitest::AnnouncedMessage;
using vitest::EngineHarness;
using vitest::HttpReply;

// 600 m of ordinary road: A east for 400 m, a right turn into B, 200 m south.
std::string TurnRightAnswer() {
    vitest::RouteAnswerSpec spec;
    vitest::GuideStepWriter w;
    spec.wps.push_back(w.Current());
    vitest::LegAnswerSpec leg;
    leg.hasEndDirection = true;
    leg.endDirection = 0;
    leg.steps.push_back(w.Step("A", 0, {100, 100, 100, 100}, 3));
    leg.steps.push_back(w.Step("B", 1, {100, 100}, 0));
    spec.legs.push_back(leg);
    spec.wps.push_back(w.Current());
    return vitest::RouteAnswerWriter::Write(spec);
}

size_t IndexOf(const std::vector<AnnouncedMessage>& all, const std::u16string& text, size_t from = 0) {
    for (size_t i = from; i < all.size(); ++i)
        if (all[i].type == 2 && all[i].text == text) return i;
    return all.size();
}

const navi::_NE_Pos_t kStart = {116.3, 39.9};
const std::u16string kEnd = u"前方到达目的地,模拟引导结束.";

// Plans the route, starts the demo at 100 m/s and waits for its end; every
// message announced from the start of guidance on.
std::vector<AnnouncedMessage> DemoDrive(EngineHarness& h) {
    h.Start();
    auto& e = h.Engine();
    const std::string answer = TurnRightAnswer();
    h.Server().SetAnswer([answer](const std::map<std::string, std::string>&, const vitest::HttpRequestRecord&) {
        return HttpReply::Text(200, answer);
    });
    e.SetStartPos(EngineHarness::Node(1, kStart.x, kStart.y));
    _tamsu_vi::CVArray<navi::_NE_RouteNode_t> dests;
    const vitest::ShapePoint end = vitest::MoveBy(vitest::MoveBy({kStart.x, kStart.y}, 0, 400), 1, 200);
    dests.Add(EngineHarness::Node(1, end.x, end.y));
    e.SetDests(dests);
    e.SetCalcMode(1);
    unsigned int id = 0;
    e.CalcRoute(id, 0);
    EXPECT_TRUE(h.WaitFor([](const std::vector<AnnouncedMessage>& m) {
        for (const AnnouncedMessage& x : m)
            if (x.type == 6) return true;
        return false;
    }));
    e.SelectRoute(1);
    e.SetLocateMode(navi::NE_Locate_Mode_RouteDemo);
    h.Settle();
    int atMin = 0, atMax = 0;
    e.ChangeDemoSpeed(200, atMin, atMax);  // the fastest demo, 100 m/s
    EXPECT_EQ(1, atMax);
    h.Clear();
    e.StartRouteGuide();
    EXPECT_TRUE(h.WaitFor([&](const std::vector<AnnouncedMessage>& m) { return IndexOf(m, kEnd) < m.size(); }, 20000));
    h.Settle();
    return h.Messages();
}

TEST(RouteDemo, DrivesTheRouteAndReturnsToTheStart) {
    EngineHarness h;
    const std::vector<AnnouncedMessage> all = DemoDrive(h);
    auto& e = h.Engine();

    // The start: prompt, status (3, 1), then the operation's result.
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(u"模拟引导开始.", all[0].text);
    size_t status = all.size(), sync = all.size();
    for (size_t i = 0; i < all.size(); ++i) {
        if (status == all.size() && all[i].type == 3) status = i;
        if (sync == all.size() && all[i].type == 1 && all[i].SubKind() == 5) sync = i;
    }
    ASSERT_LT(status, sync);
    EXPECT_EQ(3, all[status].record.uContent.stStatus.enGuideStatus);
    EXPECT_EQ(1, all[status].record.uContent.stStatus.enGuideSubStatus);

    // A vehicle refresh for each result, about a step (5 route metres; the
    // answer's shapes are not to scale) apart, never a jump.
    std::vector<navi::_NE_Pos_t> vehicle;
    for (size_t i = 0; i < IndexOf(all, kEnd); ++i)
        if (all[i].type == 4 && all[i].SubKind() == 8 && all[i].points.size() == 1) vehicle.push_back(all[i].points[0]);
    ASSERT_GE(vehicle.size(), 100u);
    vehicle.pop_back();  // the return to the start, below
    double driven = 0;
    for (size_t i = 1; i < vehicle.size(); ++i) {
        const double step = navi::CGeoMath::Geo_EarthDistance(vehicle[i - 1], vehicle[i]);
        EXPECT_LT(step, 7.5) << i;
        driven += step;
    }
    EXPECT_NEAR(5.0, driven / (vehicle.size() - 1), 1.0);

    // The end: guidance off, the vehicle back at the start, the route kept,
    // the geolocation thread parked.
    const AnnouncedMessage* last = nullptr;
    const AnnouncedMessage* back = nullptr;
    for (const AnnouncedMessage& m : all) {
        if (m.type == 3) last = &m;
        if (m.type == 4 && m.SubKind() == 8 && m.points.size() == 1) back = &m;
    }
    ASSERT_NE(nullptr, last);
    EXPECT_EQ(1, last->record.uContent.stStatus.enGuideStatus);
    EXPECT_EQ(0, last->record.uContent.stStatus.enGuideSubStatus);
    ASSERT_NE(nullptr, back);
    EXPECT_NEAR(kStart.x, back->points[0].x, 1e-7);
    EXPECT_NEAR(kStart.y, back->points[0].y, 1e-7);
    EXPECT_NE(nullptr, e.RouteGuide().GetRoute());
    EXPECT_EQ(1, e.GeoLocation().IsIdle());
}

TEST(RouteDemo, SpeaksTheTurnAndArrivalPromptsInOrder) {
    EngineHarness h;
    const std::vector<AnnouncedMessage> all = DemoDrive(h);
    const std::vector<std::u16string> prompts = {
        u"模拟引导开始.", u"三百米后向右转弯,进入B.", u"一百五十米后向右转弯,进入B.",
        u"向右转弯.",     u"前方到达目的地附近.",     kEnd};
    size_t at = 0;
    for (size_t p = 0; p < prompts.size(); ++p) {
        const size_t next = IndexOf(all, prompts[p], at);
        ASSERT_LT(next, all.size()) << "prompt " << p;
        at = next;
    }
}

}  // namespace

// The map control's animation on the manual clock: eased moves (distance,
// the short turn, the zoom-out of long moves both ways, an end that keeps
// plain sets made meanwhile), the set without a duration, the fling and the
// stops. Frames are advanced as Draw does, by running the animation over the
// target status.
#include <gtest/gtest.h>

#include <memory>

#include "MapViewFakes.h"
#include "view/VMapControl.h"

namespace {

using namespace _tamsu_framework;

class MapAnimationTest : public ::testing::Test {
protected:
    void SetUp() override {
        control_ = std::make_unique<CVMapControl>();
        control_->m_eControlMode.store(MAPCONTROL_MODE_NORMAL);
        control_->UpdateMapControlLimited();
    }
    void TearDown() override {
        control_->StopAnimation();
        CMapStatus reset;
        reset.level = 4;
        control_->SetMapStatus(reset, 0, 0);
    }
    // The target status: centre (kX, kY) at level on a w x h screen.
    CMapStatus Start(float level, int w, int h) {
        CMapStatus s;
        s.level = level;
        s.centerptx = kX;
        s.centerpty = kY;
        s.winRound = CVRect(0, 0, w, h);
        control_->SetMapStatus(s, 0, 0);
        return control_->GetMapStatus();
    }
    // One frame after ms more: the target status as the frame leaves it.
    CMapStatus Frame(uint64_t ms) {
        vitest::ViewClock::Advance(ms);
        CMapStatus s = control_->GetMapStatus();
        control_->m_animation.Run(s);
        control_->SetMapStatus(s, 0, 0);
        return control_->GetMapStatus();
    }
    static constexpr double kX = 12958000;
    static constexpr double kY = 4825000;
    vitest::ViewClock clock_;
    std::unique_ptr<CVMapControl> control_;
};

TEST_F(MapAnimationTest, EasedMoveCoversHalfTheWayInEachHalf) {
    CMapStatus to = Start(18, 480, 800);
    to.centerptx += 30;
    control_->SetMapStatus(to, 1, 1000);
    EXPECT_EQ(kX, control_->GetMapStatus().centerptx) << "nothing moves before the first frame";
    EXPECT_EQ(1, control_->IsRunning());
    const struct {
        uint64_t step;
        double east;
    } frames[] = {{250, 3.75}, {250, 15}, {250, 26.25}, {250, 30}};
    for (const auto& f : frames) EXPECT_NEAR(kX + f.east, Frame(f.step).centerptx, 1e-6) << f.east;
    EXPECT_EQ(0, control_->IsRunning());
    EXPECT_EQ(18.0f, control_->GetMapStatus().level) << "a short move does not zoom";
}

TEST_F(MapAnimationTest, TurnTakesTheShortWay) {
    CMapStatus from = Start(18, 480, 800);
    from.rotation = 350;
    control_->SetMapStatus(from, 0, 0);
    CMapStatus to = control_->GetMapStatus();
    to.rotation = 10;
    control_->SetMapStatus(to, 1, 1000);
    EXPECT_NEAR(352.5, Frame(250).rotation, 1e-3);
    const float half = Frame(250).rotation;
    EXPECT_TRUE(half < 1e-3 || half > 360 - 1e-3) << half;
    EXPECT_NEAR(7.5, Frame(250).rotation, 1e-3);
    EXPECT_NEAR(10, Frame(250).rotation, 1e-3);
}

TEST_F(MapAnimationTest, LongMovesZoomOutAndBackWhicheverWayTheyGo) {
    // 1000 x 800 at level 15: three screens are 24000 units; the bound of
    // 100000 x 50000 fits at level 11.
    const struct {
        const char* way;
        double dx, dy;
    } moves[] = {{"north-east", 100000, 50000}, {"south-west", -100000, -50000}, {"west", -100000, 10}};
    for (const auto& m : moves) {
        CMapStatus to = Start(15, 1000, 800);
        to.centerptx += m.dx;
        to.centerpty += m.dy;
        control_->SetMapStatus(to, 1, 1000);
        EXPECT_NEAR(11, Frame(500).level, 1e-4) << m.way;
        const CMapStatus end = Frame(500);
        EXPECT_EQ(15, end.level) << m.way;
        EXPECT_NEAR(kX + m.dx, end.centerptx, 1e-6) << m.way;
        EXPECT_NEAR(kY + m.dy, end.centerpty, 1e-6) << m.way;
    }
}

TEST_F(MapAnimationTest, EndAfterALongPauseKeepsWhatWasSetMeanwhile) {
    // A plain set while an animation runs (guidance following the car during
    // a zoom), then no frame for 90 s: the first frame ends the animation.
    // What it moves lands on its target; what it leaves alone keeps the set.
    const struct {
        const char* animation;
        double toEast;
        float toLevel;
        double setEast;
        float setLevel, setRotation;
        double wantEast;
        float wantLevel, wantRotation;
    } cases[] = {
        {"zoom in", 0, 19, 700, 18, 180, 700, 19, 180},
        {"move east", 30, 18, 0, 17, 90, 30, 17, 90},
    };
    for (const auto& c : cases) {
        CMapStatus to = Start(18, 480, 800);
        to.centerptx += c.toEast;
        to.level = c.toLevel;
        control_->SetMapStatus(to, 1, 300);
        ASSERT_EQ(1, control_->IsRunning()) << c.animation;
        CMapStatus set = control_->GetMapStatus();
        set.centerptx = kX + c.setEast;
        set.level = c.setLevel;
        set.rotation = c.setRotation;
        control_->SetMapStatus(set, 0, 0);
        const CMapStatus end = Frame(90000);
        EXPECT_EQ(0, control_->IsRunning()) << c.animation;
        EXPECT_NEAR(kX + c.wantEast, end.centerptx, 1e-6) << c.animation;
        EXPECT_EQ(kY, end.centerpty) << c.animation;
        EXPECT_EQ(c.wantLevel, end.level) << c.animation;
        EXPECT_NEAR(c.wantRotation, end.rotation, 1e-3) << c.animation;
    }
}

TEST_F(MapAnimationTest, NoDurationAppliesAtOnce) {
    CMapStatus to = Start(18, 480, 800);
    to.centerptx += 500;
    to.level = 16;
    control_->SetMapStatus(to, 1, 0);
    EXPECT_EQ(0, control_->IsRunning());
    EXPECT_EQ(kX + 500, control_->GetMapStatus().centerptx);
    EXPECT_EQ(16, control_->GetMapStatus().level);
}

TEST_F(MapAnimationTest, FlingSlowsToRestOverItsTime) {
    // Zoom units 1 at level 18: 1000 pixels per second is one unit per ms,
    // and slowing to rest over 500 ms covers 250 units.
    CMapStatus current = Start(18, 480, 800);
    control_->m_animation.StartAnimation(current, _VDPoint{10, 0}, _VDPoint{0, 0}, 1000, 500, MAPCONTROL_MODE_NORMAL);
    EXPECT_EQ(1, control_->IsRunning());
    EXPECT_NEAR(kX + 187.5, Frame(250).centerptx, 1e-6);
    const CMapStatus end = Frame(250);
    EXPECT_NEAR(kX + 250, end.centerptx, 1e-6);
    EXPECT_EQ(kY, end.centerpty);
    EXPECT_EQ(0, control_->IsRunning());
}

TEST_F(MapAnimationTest, StopsAndPointsThatDoNotMove) {
    CMapStatus to = Start(18, 480, 800);
    to.centerptx += 30;
    control_->SetMapStatus(to, 1, 1000);
    ASSERT_EQ(1, control_->IsRunning());
    CMapStatus current = control_->GetMapStatus();
    control_->m_animation.StartAnimation(current, _VDPoint{5, 5}, _VDPoint{5 + 5e-8, 5}, 1000, 500,
                                         MAPCONTROL_MODE_NORMAL);
    EXPECT_EQ(0, control_->IsRunning()) << "points closer than 1e-7 stop a running animation";
    EXPECT_EQ(kX, Frame(500).centerptx) << "a stopped animation moves nothing";

    control_->SetMapStatus(to, 1, 1000);
    control_->StopAnimation();
    EXPECT_EQ(0, control_->IsRunning());

    // A fling that runs off the map's edge stops there, clamped.
    CMapStatus edge = Start(18, 480, 800);
    edge.centerptx = 20037508 - 10;
    control_->SetMapStatus(edge, 0, 0);
    current = control_->GetMapStatus();
    control_->m_animation.StartAnimation(current, _VDPoint{10, 0}, _VDPoint{0, 0}, 1000, 500, MAPCONTROL_MODE_NORMAL);
    EXPECT_EQ(20037508, Frame(100).centerptx);
    EXPECT_EQ(0, control_->IsRunning());
}

}  // namespace

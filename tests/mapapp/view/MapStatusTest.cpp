// The map control's target status: the clamp into the mode's limits, the
// set without animation, and the level that fits a bound in each mode.
#include <gtest/gtest.h>

#include "EngineComponents.h"
#include "view/VMapControl.h"

namespace {

using namespace _tamsu_framework;

// The fixture takes a reference on the shared map control for each test and starts and ends every
// test in normal mode, so a mode or status one test leaves does not reach the next.
class MapStatusTest : public ::testing::Test {
protected:
    void SetUp() override {
        control_ = CVMapControl::GetInstance();
        ASSERT_NE(nullptr, control_);
        // GetInstance hands out the shared control; this AddRef is balanced by the Release at the
        // end of TearDown.
        control_->AddRef();
        // The mode is set before any status, because the clamps the tests expect depend on the
        // limits UpdateMapControlLimited derives from the mode.
        SetMode(MAPCONTROL_MODE_NORMAL);
    }
    void TearDown() override {
        SetMode(MAPCONTROL_MODE_NORMAL);
        CMapStatus reset;
        reset.level = 4;  // differs from any status a test leaves
        // The reset is set with the same two zero arguments the tests use, after the mode is back
        // to normal, so it is held to the normal limits.
        control_->SetMapStatus(reset, 0, 0);
        control_->Release();
    }
    void SetMode(int mode) {
        // The mode is stored straight into the atomic and the limits are then recomputed; storing
        // without the update, as ZoomToBoundPerMode does for mode 7, leaves the previous limits in
        // place.
        control_->m_eControlMode.store(mode);
        control_->UpdateMapControlLimited();
    }
    // A target status of the given screen at level 15.
    void Screen(int w, int h) {
        // Starting from the current target keeps every field but the level and the window, so only
        // the screen size changes between calls.
        CMapStatus s = control_->GetMapStatus();
        s.level = 15;
        s.winRound = CVRect(0, 0, w, h);
        control_->SetMapStatus(s, 0, 0);
    }
    CVMapControl* control_ = nullptr;
};

// Each row feeds one out-of-range field: in normal mode, level 25 becomes 19 and level 1 becomes
// 3, a centre of 3e7 and -3e7 is held to 20037508 and -20037508, rotation 370 wraps to 10 and -30
// to 330, and overlook -60 stops at -45.
TEST_F(MapStatusTest, SetClampsIntoTheModeLimitsAndForcesARedraw) {
    const struct {
        const char* what;
        float level, rotation, overlook;
        double x, y;
        float wantLevel, wantRotation, wantOverlook;
        double wantX, wantY;
    } cases[] = {
        {"level above", 25, 0, 0, 0, 0, 19, 0, 0, 0, 0},
        {"level below", 1, 0, 0, 0, 0, 3, 0, 0, 0, 0},
        {"centre outside", 10, 0, 0, 3e7, -3e7, 10, 0, 0, 20037508, -20037508},
        {"rotation above 360", 10, 370, 0, 0, 0, 10, 10, 0, 0, 0},
        {"rotation below 0", 10, -30, 0, 0, 0, 10, 330, 0, 0, 0},
        {"overlook", 10, 0, -60, 0, 0, 10, 0, -45, 0, 0},
    };
    for (const auto& c : cases) {
        CMapStatus s;
        s.level = c.level;
        s.rotation = c.rotation;
        s.overlooking = c.overlook;
        s.centerptx = c.x;
        s.centerpty = c.y;
        s.xoffset = 7;
        // The redraw flag is cleared before each set so that the check after it shows this set
        // raised it.
        control_->m_bForceRedraw.store(0);
        control_->SetMapStatus(s, 0, 0);
        const CMapStatus t = control_->GetMapStatus();
        EXPECT_EQ(c.wantLevel, t.level) << c.what;
        EXPECT_EQ(c.wantRotation, t.rotation) << c.what;
        EXPECT_EQ(c.wantOverlook, t.overlooking) << c.what;
        EXPECT_EQ(c.wantX, t.centerptx) << c.what;
        EXPECT_EQ(c.wantY, t.centerpty) << c.what;
        // xoffset has no limit, so the 7 written into every case must come back unchanged.
        EXPECT_EQ(7, t.xoffset) << c.what;
        EXPECT_EQ(1, control_->m_bForceRedraw.load()) << c.what;
    }
    CMapStatus same = control_->GetMapStatus();
    control_->m_bForceRedraw.store(0);
    control_->SetMapStatus(same, 0, 0);
    // Setting the status the control already holds must not raise the redraw flag.
    EXPECT_EQ(0, control_->m_bForceRedraw.load()) << "an equal status sets nothing";
}

TEST_F(MapStatusTest, ZoomToBoundPerMode) {
    Screen(1000, 800);
    // With a 1000 by 800 screen at level 15, a bound 2000 wide and 1 high gives 16, while a bound
    // with no width gives back the target level of 15.
    EXPECT_EQ(16.0f, control_->GetZoomToBound(CVRect(0, 1, 2000, 0)));
    EXPECT_EQ(15.0f, control_->GetZoomToBound(CVRect(5, 1, 5, 0))) << "an empty bound answers the target level";
    EXPECT_EQ(19.0f, control_->GetZoomToBound(CVRect(0, 10, 10, 0))) << "held in the level limits";
    SetMode(MAPCONTROL_MODE_INDOOR);
    // Indoor mode answers within its own limits: a 1000 by 1000 bound gives 17 and a 1 by 1 bound
    // reaches the top of 22.
    EXPECT_EQ(17.0f, control_->GetZoomToBound(CVRect(0, 1000, 1000, 0)));
    EXPECT_EQ(22.0f, control_->GetZoomToBound(CVRect(0, 1, 1, 0)));
    SetMode(MAPCONTROL_MODE_STREET);
    EXPECT_EQ(18.0f, control_->GetZoomToBound(CVRect(0, 1000, 1000, 0)));
    // Mode 7 is stored without recomputing the limits, so the street limits are still in force
    // when the bound is measured and give 20.
    control_->m_eControlMode.store(7);
    EXPECT_EQ(20.0f, control_->GetZoomToBound(CVRect(0, 1000, 1000, 0)));
}

// A screen of 16 pixels or less (and the size of 0 before the surface is
// known) still gives a level in mode 1; in mode 2 it gives the target level.
TEST_F(MapStatusTest, ZoomToBoundOnScreensTooSmallToMeasure) {
    const int screens[][2] = {{0, 0}, {16, 16}, {20, 20}, {1000, 20}};
    for (const auto& s : screens) {
        // Normal mode is set again on each pass because the previous pass ended in indoor mode,
        // and Screen must set its status under the normal limits.
        SetMode(MAPCONTROL_MODE_NORMAL);
        Screen(s[0], s[1]);
        const float level = control_->GetZoomToBound(CVRect(0, 3000, 200000, 0));
        // In normal mode only the range 3 to 19 is checked, since the level on these small screens
        // is not pinned down exactly.
        EXPECT_GE(level, 3.0f) << s[0] << "x" << s[1];
        EXPECT_LE(level, 19.0f) << s[0] << "x" << s[1];
        SetMode(MAPCONTROL_MODE_INDOOR);
        EXPECT_EQ(15.0f, control_->GetZoomToBound(CVRect(0, 3000, 200000, 0)))
            << "the target level, " << s[0] << "x" << s[1];
    }
}

TEST_F(MapStatusTest, LimitsFollowTheMode) {
    const struct {
        int mode;
        int32_t minLevel, maxLevel, minOverlook, maxOverlook;
    } modes[] = {{2, 17, 22, -45, 0}, {3, 18, 20, -180, -75}, {1, 3, 19, -45, 0}};
    for (const auto& m : modes) {
        SetMode(m.mode);
        EXPECT_EQ(m.minLevel, _MOCTO_MIN_LEVEL_.load()) << m.mode;
        EXPECT_EQ(m.maxLevel, _MOCTO_MAX_LEVEL_.load()) << m.mode;
        EXPECT_EQ(m.minOverlook, CVMapControl::m_iMinOverlook.load()) << m.mode;
        EXPECT_EQ(m.maxOverlook, CVMapControl::m_iMaxOverlook.load()) << m.mode;
        // The world's X maximum and Y minimum do not change with the mode.
        EXPECT_EQ(20037508, _MOCTO_MAP_MAX_X_.load());
        EXPECT_EQ(-20037508, _MOCTO_MAP_MIN_Y_.load());
        // Only mode 2 counts as indoor.
        EXPECT_EQ(m.mode == 2 ? 1 : 0, control_->IsIndoorMode());
        EXPECT_EQ(m.mode, control_->GetMapControlMode());
    }
}

}  // namespace

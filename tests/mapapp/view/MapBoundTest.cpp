// The view quadrangle of the target status and the conversions between
// screen pixels and map points, through the GL matrices of a real GL ES 1.1
// context.
#include <gtest/gtest.h>

#include <cmath>

#include "Gles1Test.h"
#include "com/gdi/bgl/VBGL.h"
#include "view/VMapControl.h"

namespace {

using namespace _tamsu_framework;

class MapBoundTest : public vitest::Gles1Test {
protected:
    void SetUp() override {
        vitest::Gles1Test::SetUp();
        // The host's surface callbacks, as the GL thread runs them.
        _tamsu_vi::CVBGL::VBGLInit(nullptr);
        _tamsu_vi::CVBGL::VBGLResize(kWidth, kHeight, 0, 0, 0);
        control_ = CVMapControl::GetInstance();
        ASSERT_NE(nullptr, control_);
        control_->AddRef();
    }
    void TearDown() override {
        control_->m_eControlMode.store(MAPCONTROL_MODE_NORMAL);
        control_->UpdateMapControlLimited();
        control_->Release();
        vitest::Gles1Test::TearDown();
    }
    void SetTarget(float level, float rotation, float overlook) {
        CMapStatus s;
        s.level = level;
        s.rotation = rotation;
        s.overlooking = overlook;
        s.centerptx = kX;
        s.centerpty = kY;
        s.winRound = CVRect(0, 0, kWidth, kHeight);
        control_->SetMapStatus(s, 0, 0);
    }
    static constexpr double kX = 12958000;
    static constexpr double kY = 4825000;
    CVMapControl* control_ = nullptr;
};

TEST_F(MapBoundTest, FlatUnturnedViewSpansHalfTheScreenAroundTheCentre) {
    SetTarget(18, 0, 0);
    control_->UpdataMapBound();
    const CMapStatus t = control_->GetMapStatus();
    const tagQuadrangle& q = t.mapRound;
    EXPECT_NEAR(kX - 240, q.lb.x, 1);
    EXPECT_NEAR(kY - 400, q.lb.y, 1);
    EXPECT_NEAR(kX - 240, q.lt.x, 1);
    EXPECT_NEAR(kY + 400, q.lt.y, 1);
    EXPECT_NEAR(kX + 240, q.rt.x, 1);
    EXPECT_NEAR(kY + 400, q.rt.y, 1);
    EXPECT_NEAR(kX + 240, q.rb.x, 1);
    EXPECT_NEAR(kY - 400, q.rb.y, 1);
    EXPECT_TRUE(CMapStatus::IsEqualMapBound(t, CVMapControl::GetRenderStatus()));

    _tamsu_vi::_VDPoint p;
    ASSERT_EQ(1, control_->ScrPtToGeoPoint(CVPoint(0, 0), p));
    EXPECT_NEAR(kX - 240, p.x, 1);
    EXPECT_NEAR(kY + 400, p.y, 1);
    CVPoint screen;
    ASSERT_EQ(1, control_->GeoPointToScrpt(CVPoint(static_cast<long>(kX) + 100, static_cast<long>(kY)), screen));
    EXPECT_NEAR(340, screen.x, 1);
    EXPECT_NEAR(400, screen.y, 1);

    // Two levels up a pixel is four map units.
    SetTarget(16, 0, 0);
    control_->UpdataMapBound();
    EXPECT_NEAR(kX + 960, control_->GetMapStatus().mapRound.rt.x, 4);
}

TEST_F(MapBoundTest, PanoramaViewIsTheAngleWindow) {
    control_->m_eControlMode.store(MAPCONTROL_MODE_STREET);
    control_->UpdateMapControlLimited();
    SetTarget(18, 30, -90);
    control_->UpdataMapBound();
    const tagQuadrangle q = control_->GetMapStatus().mapRound;
    // r = 188.49556 / 3.1415928 is a hair under 60 degrees at level 18, so
    // the ceilings of 30 - r, -90 + r, -90 - r and 30 + r are -29, -30,
    // -150 and 90 (near 150 a float cannot hold the difference, so -90 - r is
    // -150 exactly).
    EXPECT_EQ(-29, q.lb.x);
    EXPECT_EQ(-30, q.lb.y);
    EXPECT_EQ(-29, q.lt.x);
    EXPECT_EQ(-150, q.lt.y);
    EXPECT_EQ(90, q.rt.x);
    EXPECT_EQ(-150, q.rt.y);
    EXPECT_EQ(90, q.rb.x);
    EXPECT_EQ(-30, q.rb.y);
}

}  // namespace

namespace {

TEST_F(MapBoundTest, DragMovesTheCentreByTheMapDistance) {
    SetTarget(18, 0, 0);
    control_->UpdataMapBound();
    control_->m_bForceRedraw.store(0);
    control_->DragMap(CVPoint(250, 400), CVPoint(240, 400), 0, 0);
    const CMapStatus t = control_->GetMapStatus();
    EXPECT_NEAR(kX + 10, t.centerptx, 0.01);  // float matrices
    EXPECT_NEAR(kY, t.centerpty, 0.01);
    EXPECT_EQ(1, control_->m_bForceRedraw.load());
}

TEST_F(MapBoundTest, PanoramaDragTurnsAndHoldsTheOverlook) {
    control_->m_eControlMode.store(MAPCONTROL_MODE_STREET);
    control_->UpdateMapControlLimited();
    SetTarget(18, 100, -90);
    // A short drag turns by the chord's angle; a long one pushes the
    // overlook to -75 at most and never yields NaN, however far it goes.
    control_->DragMap(CVPoint(250, 400), CVPoint(240, 400), 0, 0);
    CMapStatus t = control_->GetMapStatus();
    EXPECT_GT(t.rotation, 100.0f);
    EXPECT_LT(t.rotation, 102.0f);
    for (int dy : {2000, 100000}) {
        control_->DragMap(CVPoint(240, dy), CVPoint(240, 0), 0, 0);
        t = control_->GetMapStatus();
        EXPECT_EQ(-75.0f, t.overlooking) << dy;
        control_->DragMap(CVPoint(dy, 0), CVPoint(0, 0), 0, 0);
        t = control_->GetMapStatus();
        EXPECT_FALSE(std::isnan(t.rotation)) << dy;
    }
}

}  // namespace

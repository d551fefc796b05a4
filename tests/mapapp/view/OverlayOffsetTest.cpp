// The height an overlay image covers on screen, as callers placing things
// beside popups and items measure it: the image's own height in pixels at
// every level on a flat, north-up map; halved for the raised alignment;
// nothing for a centred one; the same on a turned map (the image turns
// back with it).
#include <gtest/gtest.h>

#include "ExtFixtures.h"
#include "Gles1Test.h"
#include "com/gdi/bgl/VBGL.h"
#include "data/MapStatus.h"
#include "view/VItemLayer.h"
#include "view/VPopupLayer.h"

namespace {

using namespace _tamsu_framework;

class OverlayOffsetTest : public vitest::Gles1SizedTest<200, 200> {
protected:
    void SetUp() override {
        vitest::Gles1SizedTest<200, 200>::SetUp();
        _tamsu_vi::CVBGL::VBGLInit(nullptr);
        _tamsu_vi::CVBGL::VBGLResize(200, 200, 0, 0, 0);
    }
};

// Both layers measure while a frame of the view is drawn, with its matrices.
struct Probe : CPopupLayer {
    int Draw(CMapStatus& status, DRAW_TYPE /*type*/) override {
        _tamsu_vi::_VPoint anchor{1000, 2000};
        popupAnswer = CalPopupOffset(anchor, 50, status, alignment, popup);
        itemAnswer = items.CalItemOffset(anchor, 50, status, alignment, item);
        return 0;
    }
    CItemLayer items;
    ELAYEROBJALIGNMENT alignment = LAYEROBJ_ALIGN_CENTER;
    int popupAnswer = 0, itemAnswer = 0;
    float popup = -1, item = -1;
};

TEST_F(OverlayOffsetTest, ImageHeightOnScreen) {
    const struct {
        float level;
        float rotation;
        ELAYEROBJALIGNMENT alignment;
        float pixels;
    } cases[] = {
        {18, 0, LAYEROBJ_ALIGN_BELOW, 50},    {17, 0, LAYEROBJ_ALIGN_BELOW, 50},
        {15.5f, 0, LAYEROBJ_ALIGN_BELOW, 50}, {18, 0, LAYEROBJ_ALIGN_ABOVE, 25},
        {18, 0, LAYEROBJ_ALIGN_CENTER, 0},    {18, 0, static_cast<ELAYEROBJALIGNMENT>(7), 0},
        {18, 90, LAYEROBJ_ALIGN_BELOW, 50},   {18, 180, LAYEROBJ_ALIGN_BELOW, 50},
    };
    for (const auto& c : cases) {
        CMapStatus status;
        status.level = c.level;
        status.rotation = c.rotation;
        status.winRound = _tamsu_vi::CVRect(0, 200, 200, 0);
        Probe probe;
        probe.alignment = c.alignment;
        vitest::DrawLayerFrame(probe, status, 200, 200);
        ASSERT_EQ(1, probe.popupAnswer);
        ASSERT_EQ(1, probe.itemAnswer);
        EXPECT_NEAR(c.pixels, probe.popup, 1.0) << c.level << " " << c.rotation << " " << c.alignment;
        EXPECT_EQ(probe.popup, probe.item);
    }
}

}  // namespace

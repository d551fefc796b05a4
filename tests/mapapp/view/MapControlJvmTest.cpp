// What the map control tells Java through the message queue: frames asked
// for and the idle notice (39, wParam 1 and 0), the end of an animation (39,
// 100), a screenshot's result (4000) and the mode switch's request. Frames
// are drawn on a small GL ES 1.1 surface; time is the manual clock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "Gles1Test.h"
#include "MapControlFakes.h"
#include "PostedMessages.h"
#include "com/gdi/bgl/VBGL.h"
#include "view/VMapControl.h"

namespace {

using namespace _tamsu_framework;
using _tamsu_vi::CVBundle;
using vitest::PostedMessage;

// A small 64 x 32 surface: frames here only need to run, not to show anything.
class MapControlJvmTest : public vitest::Gles1SizedTest<64, 32> {
protected:
    void SetUp() override {
        vitest::Gles1SizedTest<64, 32>::SetUp();
        ASSERT_TRUE(messages_.Started());
        _tamsu_vi::CVBGL::VBGLInit(nullptr);
        _tamsu_vi::CVBGL::VBGLResize(kWidth, kHeight, 0, 0, 0);
        // The control is centred on (1000, 2000) at level 18, which the animation test moves from.
        control_ = vitest::MakeControlOverFakes(kWidth, kHeight, 1000, 2000, 18);
        ASSERT_NE(nullptr, control_);
        // Messages posted while the control was built are dropped, so each test sees only its own.
        vitest::PostedMessages::Clear();
    }
    void TearDown() override {
        control_.reset();
        vitest::PostedMessages::Clear();
        vitest::Gles1SizedTest<64, 32>::TearDown();
    }
    std::vector<PostedMessage> Posted() { return messages_.Drain(100); }
    vitest::PostedMessages messages_;
    // Starts the manual clock at 20000; the static Advance moves it forward.
    vitest::ViewClock clock_{20000};
    std::unique_ptr<CVMapControl> control_;
};

using Messages = std::vector<PostedMessage>;

TEST_F(MapControlJvmTest, PauseAndResumeTellJavaOnce) {
    // Both last answers start at 1, so resuming asks for nothing.
    control_->OnResume();  // both answers start at 1: no request
    EXPECT_EQ(Messages{}, Posted());
    control_->OnPause();
    control_->OnPause();
    // Each pause posts the idle notice, but a pause after a pause posts nothing.
    EXPECT_EQ((Messages{{39, 0, 0}}), Posted()) << "one idle notice per pause";
    control_->m_iLastFrameAnswer.store(0);
    control_->m_iLastLoadAnswer.store(0);
    // Resuming asks for frames (39, 1) only when both the last frame and the last load answered 0.
    control_->OnResume();
    EXPECT_EQ((Messages{{39, 1, 0}}), Posted()) << "neither side asked last time";
    control_->OnResume();
    EXPECT_EQ(Messages{}, Posted());
}

TEST_F(MapControlJvmTest, LoadRoundAndIdleFrames) {
    auto* grid = static_cast<vitest::PlainControlLayer*>(vitest::MapControlFake("tamsu_map_vbaselayer_0"));
    control_->OnResume();
    control_->m_bForceRedraw.store(0);
    grid->reqAnswer = 1;
    // The grid wants more data, but the last frame answered 1 and frames are still coming, so no
    // request is posted.
    control_->LoadCycle();
    EXPECT_EQ(Messages{}, Posted()) << "the last frame still wanted frames";
    control_->m_iLastFrameAnswer.store(0);
    control_->LoadCycle();
    EXPECT_EQ((Messages{{39, 1, 0}}), Posted());

    // Idle frames: nothing within 1000 ms of the request, then each posts.
    grid->reqAnswer = 0;
    // With the grid satisfied and the frame answer reset by the earlier round, the following
    // frames are idle.
    control_->LoadCycle();
    control_->Draw();
    vitest::ViewClock::Advance(1000);
    control_->Draw();
    EXPECT_EQ(Messages{}, Posted());
    // At 1001 ms past the request, every idle frame posts 39, 0, and the ticket goes back to all
    // ones.
    vitest::ViewClock::Advance(1);
    control_->Draw();
    control_->Draw();
    EXPECT_EQ((Messages{{39, 0, 0}, {39, 0, 0}}), Posted());
    EXPECT_EQ(0xFFFFFFFFu, CVMapControl::m_lastTicket.load());
}

TEST_F(MapControlJvmTest, AnimationEndsAndScreenshotsAreReported) {
    CMapStatus to = control_->GetMapStatus();
    to.centerptx += 30;
    // Flag 1 animates to the target over 200 ms; the frame at 200 ms lands on 1030 and posts the
    // end notice (39, 100).
    control_->SetMapStatus(to, 1, 200);
    control_->Draw();
    vitest::ViewClock::Advance(200);
    control_->Draw();
    EXPECT_EQ(1030, control_->GetMapStatus().centerptx);
    EXPECT_EQ((Messages{{39, 100, 0}}), Posted());

    // A fling of 1000 pixels a second slowing over 500 ms ends the same way.
    CMapStatus current = control_->GetMapStatus();
    // A speed falling evenly from 1000 to 0 over 0.5 s covers 250 units, and 1030 + 250 = 1280,
    // the centre expected after 500 ms.
    control_->m_animation.StartAnimation(current, _VDPoint{10, 0}, _VDPoint{0, 0}, 1000, 500, MAPCONTROL_MODE_NORMAL);
    vitest::ViewClock::Advance(500);
    control_->Draw();
    EXPECT_EQ(1280, control_->GetMapStatus().centerptx);
    EXPECT_EQ((Messages{{39, 100, 0}}), Posted());

    const std::string path = std::string(::testing::TempDir()) + "map-jvm-" + std::to_string(getpid()) + ".png";
    CVString good(path.c_str());
    control_->SaveScreenToLocal(good);
    control_->Draw();
    // Message 4000 reports the screenshot: lParam 1 when the file was written, 0 when the write
    // failed.
    EXPECT_EQ((Messages{{4000, 0, 1}}), Posted());
    unlink(path.c_str());
    CVString bad("/nonexistent-dir/map.png");
    control_->SaveScreenToLocal(bad);
    control_->Draw();
    EXPECT_EQ((Messages{{4000, 0, 0}}), Posted());
    control_->Draw();
    EXPECT_EQ(Messages{}, Posted()) << "the path was emptied";
}

TEST_F(MapControlJvmTest, ModeSwitchAsksForFrames) {
    // Switching to street mode and back each posts one frame request.
    EXPECT_EQ(MAPCONTROL_MODE_STREET, control_->SetMapControlMode(MAPCONTROL_MODE_STREET));
    EXPECT_EQ((Messages{{39, 1, 0}}), Posted());
    EXPECT_EQ(MAPCONTROL_MODE_NORMAL, control_->SetMapControlMode(MAPCONTROL_MODE_NORMAL));
    EXPECT_EQ((Messages{{39, 1, 0}}), Posted());
    EXPECT_EQ(MAPCONTROL_MODE_INDOOR, control_->SetMapControlMode(MAPCONTROL_MODE_INDOOR));
    EXPECT_EQ(Messages{}, Posted()) << "no building in focus: nothing moves, nothing is asked";

    // A data engine that does not start still ends the start-up with mode 1.
    control_->SetMapControlMode(MAPCONTROL_MODE_NORMAL);
    Posted();
    // Init is made to fail in the data engine; the start-up still ends in mode 1, and that switch
    // posts the request.
    static_cast<vitest::FakeControlDataEngine*>(vitest::MapControlFake(VI_MAPDATA_CLSID))->initAnswer = 0;
    CVBundle params;
    EXPECT_EQ(0, control_->Init(params));
    EXPECT_EQ((Messages{{39, 1, 0}}), Posted());
}

}  // namespace

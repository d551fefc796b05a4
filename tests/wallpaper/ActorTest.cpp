// The wallpaper's actors on the generated scenes, read without GL: clip
// starts, restarts and hand-overs, the frames their nodes show, the camera
// actor's placement, and scenes shorter than the clips or without the
// actors' nodes.
#include <android/log.h>
#include <android/log_capture.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "Actor.h"
#include "LoadModel_Pantelgo.h"
#include "QelvRandom.h"
#include "WallpaperScenes.h"

namespace {

float nodeFrame(const QelvPODNode* node) { return static_cast<float>(node->frame) + node->frameFraction; }

class ActorTest : public ::testing::Test {
protected:
    void SetUp() override { load(wallpaper::Options()); }
    void TearDown() override { release(); }

    // Reads butterflypod.POD, close.POD and horse.POD (or the files named in
    // swap instead) into the models the actors animate, then fills the actors.
    void load(const wallpaper::Options& options, const std::map<std::string, std::string>& swap = {}) {
        files_ = wallpaper::wallpaperFiles(options);
        const std::pair<QelvModel*, std::string> models[] = {
            {&g_Model1, "butterflypod.POD"}, {&g_Model2, "close.POD"}, {&g_Model4, "horse.POD"}};
        for (const auto& m : models) {
            auto s = swap.find(m.second);
            std::vector<uint8_t>& bytes = files_[s == swap.end() ? m.second : s->second];
            images_.push_back(bytes);  // keys may point into the image: it lives as long as the model
            QelvModel_Create(m.first);
            std::vector<uint8_t>& image = images_.back();
            ASSERT_EQ(QelvModel_LoadFromMemory(m.first, image.data(), static_cast<uint32_t>(image.size())), 0)
                << m.second;
        }
        InitActors();
    }

    void release() {
        QelvPODModel_Release(&g_Model1.scene);
        QelvPODModel_Release(&g_Model2.scene);
        QelvPODModel_Release(&g_Model4.scene);
        images_.clear();
    }

    QelvPODNode* node(QelvModel* model, const char* name) {
        QelvPODNode* n = QelvPODModel_FindNodeByName(&model->scene, name);
        EXPECT_NE(n, nullptr) << name;
        return n;
    }

    float fps(const Actor& a) { return static_cast<float>(a.model->scene.fps); }

    std::map<std::string, std::vector<uint8_t>> files_;
    std::vector<std::vector<uint8_t>> images_;
};

TEST_F(ActorTest, ActorsAreFilledFromTheirTables) {
    EXPECT_EQ(g_Horse01.model, &g_Model4);
    EXPECT_EQ(g_Horse01.currentClip, 4);
    EXPECT_STREQ(g_Horse01.clips[4].name, "breath");
    EXPECT_EQ(g_Horse01.clipCount, 5);
    const ActorClip& drink = g_Horse01.clips[1];
    EXPECT_EQ(drink.repeat, 1);
    EXPECT_GE(drink.remaining, 15.0f);
    EXPECT_LE(drink.remaining, 25.0f);
    EXPECT_EQ(g_Horse01.clips[2].nextCount, 3);
    EXPECT_EQ(g_Horse01.nodes[0], node(&g_Model4, "horse_01"));
    EXPECT_EQ(g_Horse01.nodeKinds[0], ACTOR_NODE_BONES);

    EXPECT_EQ(g_Butterfly.model, &g_Model1);
    EXPECT_EQ(g_Butterfly.nodeCount, 3u);
    EXPECT_EQ(g_Butterfly.nodeKinds[2], ACTOR_NODE_BONES_OWN);
    EXPECT_EQ(g_Butterfly.nodes[1], node(&g_Model1, "butterfly_1_A03"));
    EXPECT_GE(g_Butterfly.clips[2].remaining, 3.0f);  // the first stay is drawn from 3-10 s
    EXPECT_LE(g_Butterfly.clips[2].remaining, 10.0f);

    EXPECT_EQ(g_CameraActor.model, &g_Model2);
    EXPECT_EQ(g_CameraActor.nodes[0], node(&g_Model2, "Camera01"));
    EXPECT_EQ(g_CameraActor.clips[0].endFrame, 270.0f);
    for (const Actor* a : {&g_Horse02, &g_Horse03, &g_Horse04, &g_Horse05, &g_Butterfly, &g_CameraActor}) {
        EXPECT_EQ(a->currentClip, 0);
        EXPECT_EQ(a->animTime, 0.0f);
    }
}

TEST_F(ActorTest, FirstHorseStartsAtTheBreathClip) {
    QelvPODNode* body = node(&g_Model4, "horse_01_body");
    QelvPODNode* head = node(&g_Model4, "horse_01_head");
    UpdateActor(&g_Horse01, 0.1f);
    // The bones show the clip's start; the actor has moved on by dt.
    EXPECT_EQ(nodeFrame(body), 280.0f);
    EXPECT_EQ(nodeFrame(head), 280.0f);
    EXPECT_NEAR(g_Horse01.animTime, 280.0f / fps(g_Horse01) + 0.1f, 1e-4);
    EXPECT_NEAR(g_Horse01.frame, 283.0f, 1e-3);
    UpdateActor(&g_Horse01, 0.1f);
    EXPECT_NEAR(nodeFrame(body), 283.0f, 1e-3);
    // The other horses' bones were not touched.
    EXPECT_EQ(nodeFrame(node(&g_Model4, "horse_02_body")), 0.0f);
}

TEST_F(ActorTest, ButterflyWaitsAtFrameZeroThenFliesInFromFrameOne) {
    g_Butterfly.clips[0].remaining = 0.25f;
    QelvPODNode* root = node(&g_Model1, "bf_root");
    QelvPODNode* body = node(&g_Model1, "butterfly_05");
    for (int i = 0; i < 2; ++i) {
        UpdateActor(&g_Butterfly, 0.1f);
        EXPECT_EQ(g_Butterfly.currentClip, 0);
        EXPECT_EQ(g_Butterfly.frame, 0.0f) << "ready restarts at its only frame";
        EXPECT_EQ(g_Butterfly.animTime, 0.0f);
    }
    UpdateActor(&g_Butterfly, 0.1f);  // the waiting time is used up
    EXPECT_EQ(g_Butterfly.currentClip, 1);
    EXPECT_STREQ(g_Butterfly.clips[1].name, "fly in");
    EXPECT_EQ(g_Butterfly.frame, 1.0f);
    EXPECT_NEAR(g_Butterfly.animTime, 1.0f / fps(g_Butterfly), 1e-6);
    EXPECT_EQ(nodeFrame(root), 0.0f);
    UpdateActor(&g_Butterfly, 0.0f);
    // Bones and the node's own frame show the new clip's first frame.
    EXPECT_NEAR(nodeFrame(root), 1.0f, 1e-4);
    EXPECT_NEAR(nodeFrame(body), 1.0f, 1e-4);
}

TEST_F(ActorTest, ZeroStepStillShowsTheFrameAndEndsAClipWhoseTimeIsUp) {
    g_Butterfly.clips[0].remaining = 0.0f;
    UpdateActor(&g_Butterfly, 0.0f);
    EXPECT_EQ(g_Butterfly.currentClip, 1);
    EXPECT_EQ(nodeFrame(node(&g_Model1, "bf_root")), 0.0f);
}

TEST_F(ActorTest, ClipThatPlaysOnceHandsOverAtItsEnd) {
    // "awake" (11-200) plays once and hands over to "sleep" with a new time
    // drawn from 0-10 s.
    g_Horse02.currentClip = 1;
    g_Horse02.animTime = 199.0f / fps(g_Horse02);
    UpdateActor(&g_Horse02, 0.1f);
    EXPECT_EQ(g_Horse02.currentClip, 0);
    EXPECT_EQ(g_Horse02.frame, 0.0f);
    EXPECT_GE(g_Horse02.clips[0].remaining, 0.0f);
    EXPECT_LE(g_Horse02.clips[0].remaining, 10.0f);
    // A repeating clip with time left starts over at its own start.
    g_Horse02.clips[0].remaining = 5.0f;
    g_Horse02.animTime = 9.5f / fps(g_Horse02);
    UpdateActor(&g_Horse02, 0.1f);
    EXPECT_EQ(g_Horse02.currentClip, 0);
    EXPECT_EQ(g_Horse02.frame, 0.0f);
    EXPECT_NEAR(g_Horse02.clips[0].remaining, 4.9f, 1e-5);
}

TEST_F(ActorTest, SuccessorsAreDrawnEvenly) {
    std::map<int, int> picks;
    for (int i = 0; i < 3000; ++i) {
        g_Horse01.currentClip = 2;  // "head up": 0, 3 or 4 follow
        g_Horse01.animTime = 234.0f / fps(g_Horse01);
        UpdateActor(&g_Horse01, 0.1f);
        ++picks[g_Horse01.currentClip];
    }
    ASSERT_EQ(picks.size(), 3u);
    for (int clip : {0, 3, 4}) {
        EXPECT_GT(picks[clip], 800) << clip;
        EXPECT_LT(picks[clip], 1200) << clip;
    }
}

TEST_F(ActorTest, OneSuccessorAndNoDurationDrawNoRandomNumber) {
    // "Rest" plays once and hands over to itself.
    g_Horse03.animTime = 342.0f / fps(g_Horse03);
    srand48(1234);
    const long expected = lrand48();
    srand48(1234);
    UpdateActor(&g_Horse03, 0.1f);
    EXPECT_EQ(g_Horse03.currentClip, 0);
    EXPECT_EQ(g_Horse03.frame, 0.0f);
    EXPECT_EQ(lrand48(), expected);
}

TEST_F(ActorTest, CameraActorIsPlacedAlongItsClip) {
    QelvPODNode* camera = node(&g_Model2, "Camera01");
    struct Case {
        float position;
        float frame;
    };
    const Case placed[] = {{0.5f, 135.5f}, {1.0f, 270.0f}, {0.0f, 0.0f}, {0.25f, 67.75f}};
    for (const Case& c : placed) {
        SetActorAnimPos(&g_CameraActor, c.position);
        EXPECT_NEAR(nodeFrame(camera), c.frame, 1e-3) << c.position;
    }
    const float ignored[] = {1.0001f, -0.001f, -1.0f, 2.0f, std::numeric_limits<float>::quiet_NaN()};
    for (float p : ignored) {
        SetActorAnimPos(&g_CameraActor, 0.5f);
        SetActorAnimPos(&g_CameraActor, p);
        EXPECT_NEAR(nodeFrame(camera), 135.5f, 1e-3) << p;
    }
    SetActorAnimPos(nullptr, 0.5f);
}

TEST_F(ActorTest, NothingMovesWithoutActorModelOrFrameRate) {
    UpdateActor(nullptr, 0.1f);
    Actor still = g_Horse02;
    still.model = nullptr;
    UpdateActor(&still, 0.1f);
    EXPECT_EQ(still.animTime, 0.0f);
    const uint32_t fps = g_Model4.scene.fps;
    g_Model4.scene.fps = 0;
    UpdateActor(&g_Horse02, 0.1f);
    EXPECT_EQ(g_Horse02.animTime, 0.0f);
    g_Model4.scene.fps = fps;
}

TEST_F(ActorTest, FramesBeyondAShorterFileStopAtItsLastFrame) {
    release();
    wallpaper::Options shorter;
    shorter.horseFrames = 200;
    load(shorter);
    QelvPODNode* body = node(&g_Model4, "horse_01_body");
    // "breath" starts at 280: the file ends at 199, which the bones keep
    // rather than wrapping to 80.
    UpdateActor(&g_Horse01, 0.1f);
    EXPECT_EQ(nodeFrame(body), 199.0f);
    SetActorAnimPos(&g_Horse01, 0.5f);
    EXPECT_EQ(nodeFrame(body), 199.0f);
    EXPECT_EQ(nodeFrame(node(&g_Model4, "horse_01")), 199.0f);
}

TEST_F(ActorTest, MissingNodesAreLoggedOnceAndSkipped) {
    release();
    vi_log_capture_start();
    // horse.POD without horses: the ripple scene in its place.
    load(wallpaper::Options(), {{"horse.POD", "ripple.POD"}});
    const std::vector<ViLogLine> lines = vi_log_capture_take();
    int missing = 0;
    for (const ViLogLine& l : lines) {
        if (l.prio == ANDROID_LOG_ERROR && l.tag == "Qelv" &&
            l.text.find("not found in horse.POD") != std::string::npos) {
            ++missing;
        }
    }
    EXPECT_EQ(missing, 5);
    EXPECT_EQ(g_Horse01.nodes[0], nullptr);
    for (int i = 0; i < 10; ++i) {
        UpdateActor(&g_Horse01, 0.5f);
        SetActorAnimPos(&g_Horse01, 0.5f);
    }
    EXPECT_TRUE(vi_log_capture_take().empty()) << "nothing is logged per frame";
    vi_log_capture_stop();
}

}  // namespace

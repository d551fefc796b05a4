// Clip tables and stepping of the wallpaper's actors.
#include "Actor.h"

#include <cstring>

#include "LoadModel_Pantelgo.h"
#include "QelvRandom.h"
#include "QelvSampleLog.h"

// Stay zero-filled until InitActors; UpdateActor and SetActorAnimPos return at once on an actor
// whose model is still null.
Actor g_Horse01;
Actor g_Horse02;
Actor g_Horse03;
Actor g_Horse04;
Actor g_Horse05;
Actor g_Butterfly;
Actor g_CameraActor;

namespace {

// How a repeating clip's first remaining time is drawn at InitActors.
enum FirstTime {
    kNoTime,      // 0
    kRange,       // GetRandomFloatByRange(a, b)
    kScaledDraw,  // a x GetRandomFloat()
};

// One row of a clip table. fillActor copies it into an ActorClip; a and b feed only the first
// remaining time, and next holds indexes into the same table.
struct ClipDef {
    const char* name;
    float startFrame, endFrame;
    int32_t repeat;
    float minDuration, maxDuration;
    FirstTime first;
    float a, b;
    int32_t next[3];
    int32_t nextCount;
};

// A node name looked up in the actor's model, and the ACTOR_NODE_* way its frame is set.
struct NodeDef {
    const char* name;
    int32_t kind;
};

// Everything InitActors needs for one actor. nodes holds at most 3 entries, so nodeCount must stay
// at 3 or below; firstClip is an index into clips.
struct ActorDef {
    Actor* actor;
    QelvModel* model;
    const char* file;  // for the log line of a missing node
    NodeDef nodes[3];
    uint32_t nodeCount;
    int32_t firstClip;
    const ClipDef* clips;
    int32_t clipCount;
};

// Horse 1 starts on clip 4 ("breath", 3 to 8 s). It then moves through 0, then 1 ("drink", 15 to
// 25 s), then 2, and from 2 goes to 0, 3 or 4 at random. LoadModel_Pantelgo watches clip 1 for the
// ripple.
const ClipDef kHorse01Clips[] = {
    {"head down", 0, 30, 0, 0, 0, kNoTime, 0, 0, {1}, 1},
    {"drink", 30, 100, 1, 15, 25, kRange, 15, 25, {2}, 1},
    {"head up", 200, 235, 0, 0, 0, kNoTime, 0, 0, {0, 3, 4}, 3},
    {"wonder", 235, 280, 0, 0, 0, kNoTime, 0, 0, {0, 4}, 2},
    {"breath", 280, 310, 1, 3, 8, kRange, 3, 8, {0}, 1},
};
// The first sleep lasts 10 x a random draw. Later sleeps draw from the 0 to 10 s range in
// UpdateActor.
const ClipDef kHorse02Clips[] = {
    {"sleep", 0, 10, 1, 0, 10, kScaledDraw, 10, 0, {1}, 1},
    {"awake", 11, 200, 0, 0, 0, kNoTime, 0, 0, {0}, 1},
};
const ClipDef kHorse03Clips[] = {
    {"Rest", 0, 342, 0, 0, 0, kNoTime, 0, 0, {0}, 1},
};
const ClipDef kHorse04Clips[] = {
    {"watch", 0, 230, 0, 0, 0, kNoTime, 0, 0, {1}, 1},
    {"eat", 231, 338, 0, 0, 0, kNoTime, 0, 0, {0}, 1},
};
const ClipDef kHorse05Clips[] = {
    {"watch1", 0, 201, 0, 0, 0, kNoTime, 0, 0, {1}, 1},
    {"sleep", 202, 239, 1, 0, 15, kScaledDraw, 15, 0, {2}, 1},
    {"watch2", 240, 338, 0, 0, 0, kNoTime, 0, 0, {0}, 1},
};
// Clip 2 ("stay") is the one followFlower tracks. Its first time is drawn from 3 to 10 s, later
// ones from 5 to 15 s.
const ClipDef kButterflyClips[] = {
    {"ready", 0, 0, 1, 0, 30, kScaledDraw, 30, 0, {1}, 1},
    {"fly in", 1, 240, 0, 0, 0, kNoTime, 0, 0, {2}, 1},
    {"stay", 240, 270, 1, 5, 15, kRange, 3, 10, {3}, 1},
    {"fly away", 270, 295, 0, 0, 0, kNoTime, 0, 0, {0}, 1},
};
// A repeating clip whose only successor is itself. The scene places it with SetActorAnimPos rather
// than stepping it.
const ClipDef kCameraClips[] = {
    {"ready", 0, 270, 1, 0, 0, kNoTime, 0, 0, {0}, 1},
};

// Clip count of a table, known at compile time, so a row cannot be added without its count
// changing too.
template <size_t N>
constexpr int32_t countOf(const ClipDef (&)[N]) {
    return static_cast<int32_t>(N);
}

// Used only at InitActors. Clips that UpdateActor later enters get their time from minDuration and
// maxDuration instead. kNoTime gives 0, so such a clip hands over at the first end it reaches.
float firstRemaining(const ClipDef& c) {
    switch (c.first) {
        case kRange:
            return GetRandomFloatByRange(c.a, c.b);
        case kScaledDraw:
            return c.a * GetRandomFloat();
        default:
            return 0.0f;
    }
}

// Rebuilds one actor from its definition. Missing nodes stay NULL and are skipped when frames are
// shown. Slots of next beyond nextCount stay 0 from the memset.
void fillActor(const ActorDef& d) {
    Actor* a = d.actor;
    // Clears the state of any earlier load, so a reloaded scene starts each actor from its first
    // clip.
    std::memset(a, 0, sizeof(*a));
    a->model = d.model;
    a->nodeCount = d.nodeCount;
    for (uint32_t i = 0; i < d.nodeCount; ++i) {
        a->nodes[i] = QelvPODModel_FindNodeByName(&d.model->scene, d.nodes[i].name);
        a->nodeKinds[i] = d.nodes[i].kind;
        if (!a->nodes[i]) QelvSampleLogE("actor node \"%s\" not found in %s", d.nodes[i].name, d.file);
    }
    a->clipCount = d.clipCount;
    for (int32_t i = 0; i < d.clipCount; ++i) {
        const ClipDef& c = d.clips[i];
        ActorClip& clip = a->clips[i];
        clip.name = c.name;
        clip.startFrame = c.startFrame;
        clip.endFrame = c.endFrame;
        clip.repeat = c.repeat;
        clip.minDuration = c.minDuration;
        clip.maxDuration = c.maxDuration;
        clip.remaining = firstRemaining(c);
        clip.nextCount = c.nextCount;
        for (int32_t k = 0; k < c.nextCount; ++k) clip.next[k] = c.next[k];
    }
    // animTime starts at 0 even when the first clip begins later; UpdateActor snaps it into the
    // clip on its first call.
    a->currentClip = d.firstClip;
    a->animTime = 0.0f;
    a->frame = 0.0f;
}

// Rejects indexes a table could hold but never filled, as well as those past the array.
bool validClip(const Actor* actor, int32_t clip) {
    return clip >= 0 && clip < ACTOR_MAX_CLIPS && clip < actor->clipCount;
}

// A frame the engine's node calls can take: within the scene's animation
// (0 to frame count - 1), whatever the clip tables ask of a shorter file.
float sceneFrame(const QelvPODScene* scene, float frame) {
    // A scene with no frames allows only frame 0.
    const float last = scene->frameCount > 0 ? static_cast<float>(scene->frameCount - 1) : 0.0f;
    // Written negated so that NaN also falls back to frame 0.
    if (!(frame >= 0.0f)) return 0.0f;
    return frame > last ? last : frame;
}

// Applies one frame to each of the actor's nodes according to its kind. An ACTOR_NODE_SCENE node
// sets the whole scene's frame and ends the loop.
void showFrame(Actor* actor, float frame) {
    QelvPODScene* scene = &actor->model->scene;
    const float f = sceneFrame(scene, frame);
    const uint32_t count = actor->nodeCount < ACTOR_MAX_NODES ? actor->nodeCount : ACTOR_MAX_NODES;
    for (uint32_t i = 0; i < count; ++i) {
        QelvPODNode* node = actor->nodes[i];
        if (!node) continue;
        switch (actor->nodeKinds[i]) {
            case ACTOR_NODE_OWN_FRAME:
                QelvPODModel_SetNodeAnimationFrameA(scene, node, f);
                break;
            case ACTOR_NODE_BONES:
                QelvPODModel_SetMeshNodeBoneAnimationFrameA(scene, node, f);
                break;
            case ACTOR_NODE_BONES_OWN:
                QelvPODModel_SetMeshNodeBoneAnimationFrameA(scene, node, f);
                QelvPODModel_SetNodeAnimationFrameA(scene, node, f);
                break;
            case ACTOR_NODE_SCENE:
                QelvPODModel_SetFrame(scene, f);
                return;
            default:
                break;
        }
    }
}

}  // namespace

extern "C" {

void InitActors(void) {
    const ActorDef defs[] = {
        {&g_Horse01,
         &g_Model4,
         "horse.POD",
         {{"horse_01", ACTOR_NODE_BONES}},
         1,
         4,
         kHorse01Clips,
         countOf(kHorse01Clips)},
        {&g_Horse02,
         &g_Model4,
         "horse.POD",
         {{"horse_02", ACTOR_NODE_BONES}},
         1,
         0,
         kHorse02Clips,
         countOf(kHorse02Clips)},
        {&g_Horse03,
         &g_Model4,
         "horse.POD",
         {{"horse_04", ACTOR_NODE_BONES}},
         1,
         0,
         kHorse03Clips,
         countOf(kHorse03Clips)},
        {&g_Horse04,
         &g_Model4,
         "horse.POD",
         {{"horse_05", ACTOR_NODE_BONES}},
         1,
         0,
         kHorse04Clips,
         countOf(kHorse04Clips)},
        {&g_Horse05,
         &g_Model4,
         "horse.POD",
         {{"horse_06", ACTOR_NODE_BONES}},
         1,
         0,
         kHorse05Clips,
         countOf(kHorse05Clips)},
        {&g_Butterfly,
         &g_Model1,
         "butterflypod.POD",
         {{"butterfly_05", ACTOR_NODE_BONES_OWN},
          {"butterfly_1_A03", ACTOR_NODE_BONES_OWN},
          {"butterfly_1_B03", ACTOR_NODE_BONES_OWN}},
         3,
         0,
         kButterflyClips,
         countOf(kButterflyClips)},
        {&g_CameraActor,
         &g_Model2,
         "close.POD",
         {{"Camera01", ACTOR_NODE_OWN_FRAME}},
         1,
         0,
         kCameraClips,
         countOf(kCameraClips)},
    };
    for (const ActorDef& d : defs) fillActor(d);
}

// Example at 30 fps with clip "drink" (30 to 100, 20 s drawn): each call shows the current frame,
// adds dt, and takes dt off the 20 s. When the frame reaches 100 it goes back to 30. At the first
// end after the 20 s are used up, it hands over to clip 2.
void UpdateActor(Actor* actor, float dt) {
    if (!actor || !actor->model) return;
    const float fps = static_cast<float>(actor->model->scene.fps);
    if (!(fps > 0.0f) || !validClip(actor, actor->currentClip)) return;
    ActorClip* clip = &actor->clips[actor->currentClip];

    // Snaps the time into the current clip. Horse 1 starts at animTime 0 on clip 4 (280 to 310),
    // so its first call moves it to frame 280 and animTime 280 / fps.
    actor->frame = actor->animTime * fps;
    if (actor->frame > clip->endFrame) {
        actor->frame = clip->endFrame;
        actor->animTime = clip->endFrame / fps;
    } else if (actor->frame < clip->startFrame) {
        actor->frame = clip->startFrame;
        actor->animTime = clip->startFrame / fps;
    }
    // The nodes show the frame of the start of the call; the advanced frame
    // is shown at the next one.
    showFrame(actor, actor->frame);

    actor->animTime += dt;
    actor->frame = actor->animTime * fps;
    // Only a repeating clip spends its time, so a clip that plays once keeps its remaining value
    // until its end.
    if (clip->repeat) clip->remaining -= dt;
    if (actor->frame < clip->endFrame) return;

    // A clip that plays once stops at its end; a repeating one starts over.
    const float restart = clip->repeat ? clip->startFrame : clip->endFrame;
    actor->frame = restart;
    actor->animTime = restart / fps;
    // A clip with no successors stays current.
    if (clip->remaining > 0.0f || clip->nextCount <= 0) return;

    // Clamped to ACTOR_MAX_NEXT so that a random pick never indexes past the next array.
    const int32_t choices = clip->nextCount < ACTOR_MAX_NEXT ? clip->nextCount : ACTOR_MAX_NEXT;
    const int32_t pick = choices == 1 ? 0 : GetRandomInt(0, choices - 1);
    if (pick < 0 || pick >= choices) return;
    const int32_t next = clip->next[pick];
    if (!validClip(actor, next)) return;
    actor->currentClip = next;
    ActorClip* n = &actor->clips[next];
    actor->animTime = n->startFrame / fps;
    actor->frame = n->startFrame;
    // When maxDuration is not above minDuration, the time is minDuration; the horse's "awake" clip
    // (0, 0) thus hands over at its first end.
    n->remaining =
        n->maxDuration > n->minDuration ? GetRandomFloatByRange(n->minDuration, n->maxDuration) : n->minDuration;
}

// Places the nodes without touching animTime or the clip state, so UpdateActor's stepping does not
// drive this actor.
void SetActorAnimPos(Actor* actor, float position) {
    // NaN is no position on the clip either.
    if (!actor || !actor->model || !(position >= 0.0f && position <= 1.0f)) return;
    if (!validClip(actor, actor->currentClip)) return;
    const ActorClip& clip = actor->clips[actor->currentClip];
    // The span counts both ends: for the camera's 0 to 270, position 0.5 gives 271 x 0.5 = frame
    // 135.5, and position 1 gives 271, which is clamped to 270.
    float f = (clip.endFrame - clip.startFrame + 1.0f) * position + clip.startFrame;
    if (f > clip.endFrame) f = clip.endFrame;
    if (f < clip.startFrame) f = clip.startFrame;
    QelvPODScene* scene = &actor->model->scene;
    f = sceneFrame(scene, f);
    const uint32_t count = actor->nodeCount < ACTOR_MAX_NODES ? actor->nodeCount : ACTOR_MAX_NODES;
    for (uint32_t i = 0; i < count; ++i) {
        // A NULL node is the engine's to ignore.
        QelvPODModel_SetNodeAnimationFrameA(scene, actor->nodes[i], f);
        QelvPODModel_SetMeshNodeBoneAnimationFrameA(scene, actor->nodes[i], f);
    }
}

}  // extern "C"

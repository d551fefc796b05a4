/* Actors of the wallpaper scene: each animates one or a few nodes of a POD
 * model through a small table of named clips (frame ranges of the model's
 * timeline that play once or repeat for a random time, followed by a clip
 * drawn from a list of successors). The scene advances the horses and the
 * butterfly by the frame's seconds and places the camera actor directly at
 * a position along its one clip. GL thread only; no locks. */
#ifndef QELV_SAMPLE_ACTOR_H
#define QELV_SAMPLE_ACTOR_H

#include <stdint.h>

#include "QelvModel.h"
#include "QelvPODScene.h"

#define ACTOR_MAX_NODES 10
#define ACTOR_MAX_CLIPS 20
#define ACTOR_MAX_NEXT 10

/* How an actor sets the frame of one of its nodes. */
enum {
    ACTOR_NODE_OWN_FRAME = 0, /* the node's own animation frame */
    ACTOR_NODE_BONES = 1,     /* the frames of the node's bones */
    ACTOR_NODE_BONES_OWN = 2, /* the bones' frames, then the node's own */
    ACTOR_NODE_SCENE = 3      /* the whole scene's frame; later nodes are not handled */
};

typedef struct ActorClip {
    const char* name;
    float startFrame;
    float endFrame;
    int32_t repeat;    /* 0: plays once; otherwise loops until remaining is used up */
    float minDuration; /* seconds a repeating clip plays, drawn from this range */
    float maxDuration;
    float remaining; /* seconds still to play; counted only while a repeating clip is current */
    int32_t next[ACTOR_MAX_NEXT];
    int32_t nextCount;
} ActorClip;

typedef struct Actor {
    QelvModel* model;
    QelvPODNode* nodes[ACTOR_MAX_NODES]; /* NULL where the model lacks the name */
    int32_t nodeKinds[ACTOR_MAX_NODES];
    uint32_t nodeCount;
    ActorClip clips[ACTOR_MAX_CLIPS];
    int32_t clipCount;
    int32_t currentClip;
    float animTime; /* seconds on the model's timeline; frame = animTime x fps */
    float frame;
} Actor;

#ifdef __cplusplus
/* Sizes on the 32-bit target, where pointers are 4 bytes. */
static_assert(sizeof(void*) != 4 || sizeof(ActorClip) == 72, "ActorClip is 72 bytes on the target");
static_assert(sizeof(void*) != 4 || sizeof(Actor) == 1544, "Actor is 1544 bytes on the target");
#endif

#ifdef __cplusplus
extern "C" {
#endif

extern Actor g_Horse01;
extern Actor g_Horse02;
extern Actor g_Horse03;
extern Actor g_Horse04;
extern Actor g_Horse05;
extern Actor g_Butterfly;
extern Actor g_CameraActor;

/* Fills every actor from its table; called once per scene load, after the
 * models are loaded. A node name the model lacks is logged once here and
 * leaves its slot NULL. */
void InitActors(void);
/* Advances an actor by dt seconds: shows the frame of the start of the
 * call on its nodes, moves on, and hands over to a successor at the end of
 * a clip whose time is used up. Nothing for a NULL actor or model, or a
 * model without frames per second. */
void UpdateActor(Actor* actor, float dt);
/* Puts every node of the actor at position 0 to 1 along its current clip;
 * positions outside [0, 1] change nothing. */
void SetActorAnimPos(Actor* actor, float position);

#ifdef __cplusplus
}
#endif

#endif

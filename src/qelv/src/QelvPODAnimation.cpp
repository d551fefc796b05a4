// Frames, key interpolation, override transforms, cached world matrices,
// bone matrices, cameras, lights and planes over a read POD scene, and its
// release.
//
// Frames are wrapped with a remainder (one step, whatever the frame), a
// scene of at most one frame stays at frame 0, and negative or undefined
// frames count as 0. Keys are looked up with the frame clamped to the last
// one, so the key after the last frame is the last frame's own. Keys may
// lie unaligned in a memory image and are read byte-wise.
#include <cmath>
#include <cstring>

#include "QelvLog.h"
#include "QelvMath.h"
#include "QelvMemory.h"
#include "QelvPODScene.h"
#include "QelvQuaternion.h"

namespace {

// Bumped by every change that a scene's cache cannot see (an override
// reset takes the node alone); a scene whose cache was validated under an
// older value recomputes.
uint32_t g_transformEpoch = 1;

// Floats per key for position, rotation, scale and matrix keys, indexed by the kind enum below;
// keyAt uses them as the stride between frames.
constexpr uint32_t kKeySize[4] = {3, 4, 7, 16};
enum { kPosition = 0, kRotation, kScale, kMatrix };

// A frame as the setters take it: negative and undefined values are 0,
// and no value is so large that converting it to an unsigned frame fails.
float saneFrame(float frame) {
    // The negated test also catches NaN, which fails every comparison.
    if (!(frame >= 0.0f)) return 0.0f;
    if (frame > 4294967040.0f) return 4294967040.0f;  // the largest float below 2^32
    return frame;
}

void markDirty(QelvPODScene* scene) { scene->cacheDirty = 1; }

void loadFloats(float* out, const float* keys, size_t offset, uint32_t n) {
    // offset counts floats; memcpy reads the bytes whatever their alignment.
    std::memcpy(out, reinterpret_cast<const uint8_t*>(keys) + offset * sizeof(float), n * sizeof(float));
}

// The key of frame f: by the index array when there is one.
void keyAt(float* out, const float* keys, const uint32_t* index, uint32_t f, uint32_t size) {
    // With an index array, index[f] is the float offset of frame f's key; without one, keys sit
    // back to back, so frame 3 of rotation keys starts at 3 × 4 = 12 floats.
    size_t offset = index ? index[f] : static_cast<size_t>(f) * size;
    loadFloats(out, keys, offset, size);
}

// A scene with no frames also answers 0, so key lookups stay at the first key.
uint32_t lastFrame(const QelvPODScene* scene) { return scene->frameCount > 0 ? scene->frameCount - 1 : 0; }

// Room for the largest key (a 16-float matrix) twice, plus the blend factor between them.
struct KeyPair {
    float a[16];
    float b[16];
    float blend;
};

// Keys a (at the node's frame) and b (the next), or the first key alone
// when the kind is not animated; false when the node has no such keys.
bool keysOf(const QelvPODScene* scene, const QelvPODNode* node, int kind, KeyPair* pair) {
    static const uint32_t kFlags[4] = {QELV_POD_ANIM_POSITION, QELV_POD_ANIM_ROTATION, QELV_POD_ANIM_SCALE,
                                       QELV_POD_ANIM_MATRIX};
    const float* keys[4] = {node->position, node->rotation, node->scale, node->matrix};
    const uint32_t* index[4] = {node->positionIndex, node->rotationIndex, node->scaleIndex, node->matrixIndex};
    const uint32_t size = kKeySize[kind];
    if (!keys[kind]) return false;
    // Only nodes whose animation flag for this kind is set read per-frame keys; others use key 0
    // for every frame with no blend.
    if (node->animationFlags & kFlags[kind]) {
        const uint32_t last = lastFrame(scene);
        // Both keys are clamped to the last frame: with 5 frames (last 4), frame 3 blends keys 3
        // and 4, while frame 4 or beyond gives key 4 twice, so the blend changes nothing.
        const uint32_t f = node->frame < last ? node->frame : last;
        const uint32_t next = f + 1 < last ? f + 1 : last;
        keyAt(pair->a, keys[kind], index[kind], f, size);
        keyAt(pair->b, keys[kind], index[kind], next, size);
        pair->blend = node->frameFraction;
    } else {
        loadFloats(pair->a, keys[kind], 0, size);
        std::memcpy(pair->b, pair->a, sizeof(pair->a));
        pair->blend = 0.0f;
    }
    return true;
}

// The node's own matrix: animation, then its override (no parent).
void localMatrix(QelvPODScene* scene, float* out, QelvPODNode* node) {
    // A node with matrix keys takes its whole transform from them; otherwise it is T × R × S from
    // the interpolated keys.
    if (node->matrix) {
        QelvPODModel_GetTransformationMatrix(scene, out, node);
    } else {
        float m[16];
        QelvPODModel_GetScalingMatrix(scene, out, node);
        QelvPODModel_GetRotationMatrix(scene, m, node);
        QelvMatrix_Multiply(out, m, out);
        QelvPODModel_GetTranslationMatrix(scene, m, node);
        QelvMatrix_Multiply(out, m, out);
    }
    // The override is applied over the animated matrix (override × animation), not instead of it.
    if (node->nodeFlags & QELV_POD_NODE_OVERRIDE) {
        const uint32_t changed =
            QELV_POD_NODE_POSITION_CHANGED | QELV_POD_NODE_ROTATION_CHANGED | QELV_POD_NODE_SCALE_CHANGED;
        // Component matrices are rebuilt only for components set since the last call, the others
        // keep their earlier matrices, and the composed override is recomputed only when at least
        // one changed.
        if (node->nodeFlags & changed) {
            if (node->nodeFlags & QELV_POD_NODE_SCALE_CHANGED) {
                QelvMatrix_Scale(node->scaleMatrix, node->scaleOverride[0], node->scaleOverride[1],
                                 node->scaleOverride[2]);
                node->nodeFlags &= ~QELV_POD_NODE_SCALE_CHANGED;
            }
            if (node->nodeFlags & QELV_POD_NODE_ROTATION_CHANGED) {
                QelvMatrix_RotateXYZ(node->rotationMatrix, node->rotationOverride[0], node->rotationOverride[1],
                                     node->rotationOverride[2]);
                node->nodeFlags &= ~QELV_POD_NODE_ROTATION_CHANGED;
            }
            if (node->nodeFlags & QELV_POD_NODE_POSITION_CHANGED) {
                QelvMatrix_Translate(node->translationMatrix, node->positionOverride[0], node->positionOverride[1],
                                     node->positionOverride[2]);
                node->nodeFlags &= ~QELV_POD_NODE_POSITION_CHANGED;
            }
            // override = T × R × S of the override components; this replaces any matrix stored by
            // SetNodeMatrix.
            QelvMatrix_Multiply(node->overrideMatrix, node->rotationMatrix, node->scaleMatrix);
            QelvMatrix_Multiply(node->overrideMatrix, node->translationMatrix, node->overrideMatrix);
        }
        QelvMatrix_Multiply(out, node->overrideMatrix, out);
    }
}

// The cache key of a node is its frame plus fraction; the setters here never make it negative, so
// the reset value -1 never matches.
float nodeKey(const QelvPODNode* node) { return static_cast<float>(node->frame) + node->frameFraction; }

bool indexOf(const QelvPODScene* scene, const QelvPODNode* node, uint32_t* index) {
    // Only a pointer inside the scene's node array has a cache slot; any other node takes the
    // uncached path.
    if (!scene->nodes || node < scene->nodes || node >= scene->nodes + scene->nodeCount) return false;
    *index = static_cast<uint32_t>(node - scene->nodes);
    return true;
}

// Makes node i's cached world matrix current, computing the stale part of
// its chain from the top down (no recursion: chains can be long).
void refreshCache(QelvPODScene* scene, uint32_t i) {
    SQelvPODImpl* impl = scene->impl;
    QelvPODNode* nodes = scene->nodes;
    auto valid = [&](uint32_t n) { return impl->cacheKeys[n] == nodeKey(&nodes[n]); };
    if (valid(i)) return;
    uint32_t local[64];
    uint32_t* chain = local;
    uint32_t capacity = 64;
    uint32_t depth = 0;
    int32_t n = static_cast<int32_t>(i);
    // Climbs from node i through its parents until it meets a valid entry, a root (negative or
    // out-of-range parent index), or nodeCount steps; the step bound ends the climb even if parent
    // links loop.
    while (n >= 0 && static_cast<uint32_t>(n) < scene->nodeCount && !valid(static_cast<uint32_t>(n)) &&
           depth < scene->nodeCount) {
        // The first 64 levels use the stack array; a deeper chain moves to a heap array of
        // nodeCount entries, which the depth bound never exceeds.
        if (depth == capacity) {
            uint32_t* grown =
                static_cast<uint32_t*>(QelvMemory_Alloc(static_cast<size_t>(scene->nodeCount) * sizeof(uint32_t)));
            if (!grown) break;
            std::memcpy(grown, chain, depth * sizeof(uint32_t));
            chain = grown;
            capacity = scene->nodeCount;
        }
        chain[depth++] = static_cast<uint32_t>(n);
        n = nodes[n].parentIndex;
    }
    // A chain cut short by memory is finished from its top by recursion
    // through the parent's cache, as the plain query does.
    while (depth > 0) {
        // Works from the topmost stale node down, so each parent's entry is current before its
        // child asks for it, and the parent query just copies from the cache.
        const uint32_t k = chain[--depth];
        float* out = impl->worldCache + static_cast<size_t>(k) * 16;
        localMatrix(scene, out, &nodes[k]);
        const int32_t parent = nodes[k].parentIndex;
        if (parent >= 0 && static_cast<uint32_t>(parent) < scene->nodeCount) {
            float world[16];
            QelvPODModel_GetWorldMatrix(scene, world, &nodes[parent]);
            QelvMatrix_Multiply(out, world, out);
        }
        // Stamps the entry with the frame it was computed for.
        impl->cacheKeys[k] = nodeKey(&nodes[k]);
    }
    // The heap chain exists, and is freed, only when the stack array was outgrown.
    if (chain != local) QelvMemory_Free(chain);
}

void worldOf(QelvPODScene* scene, const float** m, float* storage, uint32_t i) {
    // Fills the caller's storage and points m at it.
    QelvPODModel_GetWorldMatrix(scene, storage, &scene->nodes[i]);
    *m = storage;
}

// Splits a frame into a whole part and a fraction: 2.75 gives frame 2 and fraction 0.75; without
// frames both are 0. There is no wrapping here; keysOf clamps later.
void setNodeFrame(QelvPODScene* scene, QelvPODNode* node, float frame) {
    frame = saneFrame(frame);
    if (scene->frameCount > 0) {
        const float whole = std::floor(frame);
        node->frame = static_cast<uint32_t>(whole);
        node->frameFraction = frame - whole;
    } else {
        node->frame = 0;
        node->frameFraction = 0.0f;
    }
}

// Above the last frame, a node frame wraps by the frame count.
float wrapNodeFrame(const QelvPODScene* scene, float frame) {
    frame = saneFrame(frame);
    const float n = static_cast<float>(scene->frameCount);
    // With 10 frames, 12.5 becomes 2.5, and 9.5 comes out unchanged.
    if (scene->frameCount > 0 && frame > n - 1.0f) frame = std::fmod(frame, n);
    return frame;
}

const char* nameOf(const QelvPODNode* node) { return node->name ? node->name : ""; }

}  // namespace

extern "C" {

// ---- frames ----

void QelvPODModel_SetFrame(QelvPODScene* scene, float frame) {
    if (!scene) return;
    // Marks the cache dirty even when no node moves.
    markDirty(scene);
    frame = saneFrame(frame);
    const uint32_t n = scene->frameCount;
    uint32_t index = 0;
    float blend = 0.0f;
    // Wraps by n - 1 steps, not n: with 5 frames (step 4), 2.5 gives index 2 with blend 0.5, 10
    // gives index 2, and 8 gives 4 rather than 0.
    if (n > 1) {
        const float step = static_cast<float>(n - 1);
        float g = frame;
        // Frames above the last wrap onto (0, last], the last one kept.
        if (g > step) {
            g = std::fmod(g, step);
            if (g == 0.0f) g = step;
        }
        index = static_cast<uint32_t>(g);
        blend = g - static_cast<float>(index);
    }
    // The scene's frame, index and blend are kept for the field-of-view keys in GetCameraPos; each
    // node gets its own frame below.
    if (scene->impl) {
        scene->impl->frame = frame;
        scene->impl->blend = blend;
        scene->impl->frameIndex = index;
    }
    if (n == 0) return;
    for (uint32_t i = 0; i < scene->nodeCount; ++i) {
        QelvPODNode* node = &scene->nodes[i];
        // Nodes without the animate flag keep their frames.
        if (!(node->nodeFlags & QELV_POD_NODE_ANIMATE)) continue;
        if (n == 1) {
            node->frame = 0;
            node->frameFraction = 0.0f;
            continue;
        }
        const float step = static_cast<float>(n - 1);
        // t moves from the node's key c toward the scene frame, scaled by the node's speed; when
        // frame is not ahead of c, it goes the long way round the clip's end. For example, with 5
        // frames, c = 3, frame = 1 and speed 1: t = 3 + (5 + 1 - 1 - 3) = 5, which wraps to 1.
        const float c = nodeKey(node);
        // Nodes move relative to where they are, at their own speed, forward
        // across the end of the clip when the scene frame lies behind them.
        float t = c < frame ? (frame - c) * node->animationSpeed + c
                            : (static_cast<float>(n) + frame - 1.0f - c) * node->animationSpeed + c;
        t = saneFrame(t);
        // Unlike the scene index, a node time equal to the last frame wraps to 0 here.
        if (t >= step) t = std::fmod(t, step);
        node->frame = static_cast<uint32_t>(t);
        node->frameFraction = t - static_cast<float>(node->frame);
    }
}

// Takes the node by pointer, with no index check and no wrap, so a frame past the last is left for
// keysOf to clamp; it answers 0 even when node is NULL.
int QelvPODModel_SetNodeAnimationFrameA(QelvPODScene* scene, QelvPODNode* node, float frame) {
    if (!scene) return 0;
    if (node) setNodeFrame(scene, node, frame);
    markDirty(scene);
    return 0;
}

int QelvPODModel_SetNodeAnimationFrame(QelvPODScene* scene, uint32_t index, float frame) {
    // -12 marks a missing scene or an index past the node array.
    if (!scene || index >= scene->nodeCount) return -12;
    setNodeFrame(scene, &scene->nodes[index], wrapNodeFrame(scene, frame));
    markDirty(scene);
    return 0;
}

int QelvPODModel_SetNodeAnimationFrameByName(QelvPODScene* scene, const char* name, float frame) {
    int index = QelvPODModel_FindNodeIdxByName(scene, name);
    // -11 marks a name that no node has.
    if (index < 0) return -11;
    return QelvPODModel_SetNodeAnimationFrame(scene, static_cast<uint32_t>(index), frame);
}

int QelvPODModel_SetNodeAnimationTime(QelvPODScene* scene, uint32_t index, float seconds) {
    if (!scene || index >= scene->nodeCount) {
        QelvLog(QELV_LOG_TAG, "illegal node index %d", static_cast<int>(index));
        return -1;
    }
    // Seconds become frames at the scene's fps: at 30 fps, 2 seconds is frame 60, which
    // SetNodeAnimationFrame then wraps.
    return QelvPODModel_SetNodeAnimationFrame(scene, index, static_cast<float>(scene->fps) * seconds);
}

int QelvPODModel_SetNodeAnimationTimeByName(QelvPODScene* scene, const char* name, float seconds) {
    int index = QelvPODModel_FindNodeIdxByName(scene, name);
    if (index < 0) return -11;
    return QelvPODModel_SetNodeAnimationTime(scene, static_cast<uint32_t>(index), seconds);
}

int QelvPODModel_SetMeshNodeBoneAnimationFrameA(QelvPODScene* scene, QelvPODNode* node, float frame) {
    // -9 for a NULL scene or node; a node that is not a skinned mesh node answers 0 with nothing
    // changed.
    if (!scene || !node) return -9;
    uint32_t i;
    // Only a mesh node has a mesh.
    if (!indexOf(scene, node, &i) || i >= scene->meshNodeCount || node->index < 0 ||
        static_cast<uint32_t>(node->index) >= scene->meshCount) {
        return 0;
    }
    const QelvPODMesh* mesh = &scene->meshes[node->index];
    if (!mesh->skinned) return 0;
    const QelvBoneBatches& b = mesh->boneBatches;
    const float wrapped = wrapNodeFrame(scene, frame);
    // Every referenced bone node gets the same wrapped frame; a bone listed in several batches is
    // simply set again.
    for (int32_t batch = 0; batch < b.batchCount; ++batch) {
        for (int32_t k = 0; k < b.batchBoneCount[batch]; ++k) {
            // Batches are rows of batchBoneMax entries, of which the first batchBoneCount[batch]
            // are used: with batchBoneMax 8, bone 3 of batch 2 sits at 2 × 8 + 3 = 19.
            const int32_t bone = b.batches[static_cast<size_t>(batch) * b.batchBoneMax + k];
            if (bone >= 0 && static_cast<uint32_t>(bone) < scene->nodeCount)
                setNodeFrame(scene, &scene->nodes[bone], wrapped);
        }
    }
    markDirty(scene);
    return 0;
}

int QelvPODModel_SetMeshNodeBoneAnimationFrame(QelvPODScene* scene, uint32_t index, float frame) {
    if (!scene || index >= scene->nodeCount) return -12;
    return QelvPODModel_SetMeshNodeBoneAnimationFrameA(scene, &scene->nodes[index], frame);
}

int QelvPODModel_SetMeshNodeBoneAnimationFrameByName(QelvPODScene* scene, const char* name, float frame) {
    int index = QelvPODModel_FindNodeIdxByName(scene, name);
    if (index < 0) return -11;
    return QelvPODModel_SetMeshNodeBoneAnimationFrame(scene, static_cast<uint32_t>(index), frame);
}

// ---- flags and overrides ----

int QelvPODModel_EnableNodeRendering(QelvPODScene* scene, uint32_t index, int enable) {
    if (!scene || index >= scene->nodeCount) return 0;
    QelvPODNode* node = &scene->nodes[index];
    // Answers the earlier rendering state, or 0 for a bad index; only the lowest bit of enable
    // counts, and it is written into bit 1 of the flags.
    int previous = (node->nodeFlags & QELV_POD_NODE_RENDER) ? 1 : 0;
    node->nodeFlags = (node->nodeFlags & ~QELV_POD_NODE_RENDER) | ((static_cast<uint32_t>(enable) & 1u) << 1);
    markDirty(scene);
    return previous;
}

int QelvPODModel_EnableNodeAnimation(QelvPODScene* scene, uint32_t index, int enable) {
    if (!scene || index >= scene->nodeCount) return 0;
    QelvPODNode* node = &scene->nodes[index];
    int previous = (node->nodeFlags & QELV_POD_NODE_ANIMATE) ? 1 : 0;
    // Only the lowest bit of enable counts, and it is written into bit 0 of the flags; the earlier
    // state is answered.
    node->nodeFlags = (node->nodeFlags & ~QELV_POD_NODE_ANIMATE) | (static_cast<uint32_t>(enable) & 1u);
    markDirty(scene);
    return previous;
}

int QelvPODModel_EnableNodeRenderingByName(QelvPODScene* scene, const char* name, int enable) {
    int index = QelvPODModel_FindNodeIdxByName(scene, name);
    return index < 0 ? 0 : QelvPODModel_EnableNodeRendering(scene, static_cast<uint32_t>(index), enable);
}

int QelvPODModel_EnableNodeAnimationByName(QelvPODScene* scene, const char* name, int enable) {
    int index = QelvPODModel_FindNodeIdxByName(scene, name);
    return index < 0 ? 0 : QelvPODModel_EnableNodeAnimation(scene, static_cast<uint32_t>(index), enable);
}

void QelvPODModel_SetNodePosition(QelvPODScene* scene, uint32_t index, float x, float y, float z) {
    if (!scene || index >= scene->nodeCount) return;
    QelvPODNode* node = &scene->nodes[index];
    QelvVec3_Set(node->positionOverride, x, y, z);
    // The values are stored and flagged; localMatrix rebuilds the override from them on the next
    // world-matrix query.
    node->nodeFlags |= QELV_POD_NODE_OVERRIDE | QELV_POD_NODE_POSITION_CHANGED;
    markDirty(scene);
}

void QelvPODModel_SetNodeRotation(QelvPODScene* scene, uint32_t index, float x, float y, float z) {
    if (!scene || index >= scene->nodeCount) return;
    QelvPODNode* node = &scene->nodes[index];
    QelvVec3_Set(node->rotationOverride, x, y, z);
    node->nodeFlags |= QELV_POD_NODE_OVERRIDE | QELV_POD_NODE_ROTATION_CHANGED;
    markDirty(scene);
}

void QelvPODModel_SetNodeScale(QelvPODScene* scene, uint32_t index, float x, float y, float z) {
    if (!scene || index >= scene->nodeCount) return;
    QelvPODNode* node = &scene->nodes[index];
    QelvVec3_Set(node->scaleOverride, x, y, z);
    node->nodeFlags |= QELV_POD_NODE_OVERRIDE | QELV_POD_NODE_SCALE_CHANGED;
    markDirty(scene);
}

void QelvPODModel_SetNodeMatrix(QelvPODScene* scene, uint32_t index, const float* matrix) {
    if (!scene || !matrix || index >= scene->nodeCount) return;
    QelvPODNode* node = &scene->nodes[index];
    std::memcpy(node->overrideMatrix, matrix, sizeof(node->overrideMatrix));
    node->nodeFlags |= QELV_POD_NODE_OVERRIDE;
    // The changed flags are cleared so the next query uses this matrix as given; a later position,
    // rotation or scale setter rebuilds the override from the component matrices and drops it.
    node->nodeFlags &= ~(QELV_POD_NODE_POSITION_CHANGED | QELV_POD_NODE_ROTATION_CHANGED | QELV_POD_NODE_SCALE_CHANGED);
    markDirty(scene);
}

void QelvPODModel_ResetNodeTransform(QelvPODNode* node) {
    if (!node) return;
    // The override flag stays set, so the node keeps an override, now the identity.
    QelvMatrix_Identity(node->scaleMatrix);
    QelvMatrix_Identity(node->rotationMatrix);
    QelvMatrix_Identity(node->translationMatrix);
    QelvMatrix_Identity(node->overrideMatrix);
    QelvVec3_Set(node->scaleOverride, 1.0f, 1.0f, 1.0f);
    QelvVec3_Set(node->rotationOverride, 0.0f, 0.0f, 0.0f);
    QelvVec3_Set(node->positionOverride, 0.0f, 0.0f, 0.0f);
    // The node alone is given: every scene's cache is treated as stale.
    ++g_transformEpoch;
}

void QelvPODModel_SetPassID(QelvPODScene* scene, QelvPODMesh* mesh, uint32_t pass) {
    if (!mesh) return;
    mesh->passId = pass;
    // highestPassId only ever grows; lowering a mesh's pass leaves it as it is.
    if (scene && pass > scene->highestPassId) scene->highestPassId = pass;
}

// ---- lookups ----

QelvPODNode* QelvPODModel_FindNodeByName(QelvPODScene* scene, const char* name) {
    int index = QelvPODModel_FindNodeIdxByName(scene, name);
    // Goes through the index lookup, so a NULL scene or name gives NULL.
    return index < 0 ? nullptr : &scene->nodes[index];
}

int QelvPODModel_FindNodeIdxByName(QelvPODScene* scene, const char* name) {
    if (!scene || !name) return -1;
    // Linear search in node order; with duplicate names the lowest index wins.
    for (uint32_t i = 0; i < scene->nodeCount; ++i) {
        if (std::strcmp(nameOf(&scene->nodes[i]), name) == 0) return static_cast<int>(i);
    }
    return -1;
}

// ---- matrices ----

void QelvPODModel_GetTranslationMatrix(QelvPODScene* scene, float* out, const QelvPODNode* node) {
    KeyPair k;
    if (!keysOf(scene, node, kPosition, &k)) {
        QelvMatrix_Identity(out);
        return;
    }
    float v[3];
    // Position and scale keys blend linearly; rotation keys blend by quaternion slerp.
    QelvVec3_Lerp(v, k.a, k.b, k.blend);
    QelvMatrix_Translate(out, v[0], v[1], v[2]);
}

void QelvPODModel_GetRotationMatrix(QelvPODScene* scene, float* out, const QelvPODNode* node) {
    KeyPair k;
    if (!keysOf(scene, node, kRotation, &k)) {
        QelvMatrix_Identity(out);
        return;
    }
    float q[4];
    QelvQuaternion_Slerp(q, k.a, k.b, k.blend);
    QelvQuaternion_ToRotationMatrix(out, q);
}

void QelvPODModel_GetScalingMatrix(QelvPODScene* scene, float* out, const QelvPODNode* node) {
    KeyPair k;
    if (!keysOf(scene, node, kScale, &k)) {
        QelvMatrix_Identity(out);
        return;
    }
    float v[3];
    QelvVec3_Lerp(v, k.a, k.b, k.blend);
    QelvMatrix_Scale(out, v[0], v[1], v[2]);
}

void QelvPODModel_GetTransformationMatrix(QelvPODScene* scene, float* out, const QelvPODNode* node) {
    KeyPair k;
    if (!keysOf(scene, node, kMatrix, &k)) {
        QelvMatrix_Identity(out);
        return;
    }
    // Matrix keys are not blended: the frame's own key is used whatever the fraction.
    std::memcpy(out, k.a, 16 * sizeof(float));
}

// Recomputes this node's own matrix but takes the parent's through the cached query, so only this
// one level bypasses the cache.
void QelvPODModel_GetWorldMatrixNoCache(QelvPODScene* scene, float* out, QelvPODNode* node) {
    if (!scene || !out || !node) return;
    localMatrix(scene, out, node);
    const int32_t parent = node->parentIndex;
    if (parent >= 0 && static_cast<uint32_t>(parent) < scene->nodeCount) {
        float world[16];
        QelvPODModel_GetWorldMatrix(scene, world, &scene->nodes[parent]);
        QelvMatrix_Multiply(out, world, out);
    }
}

void QelvPODModel_GetWorldMatrix(QelvPODScene* scene, float* out, QelvPODNode* node) {
    if (!scene || !out || !node) return;
    SQelvPODImpl* impl = scene->impl;
    uint32_t i;
    // Without cache arrays (no impl, or a scene with no nodes), or for a node outside the node
    // array, the uncached path is taken.
    if (!impl || !impl->cacheKeys || !indexOf(scene, node, &i)) {
        QelvPODModel_GetWorldMatrixNoCache(scene, out, node);
        return;
    }
    // A dirty flag from any setter, or an epoch bumped by ResetNodeTransform, voids every entry at
    // once with keys of -1, which no node key equals.
    if (scene->cacheDirty || impl->reserved != g_transformEpoch) {
        for (uint32_t n = 0; n < scene->nodeCount; ++n) impl->cacheKeys[n] = -1.0f;
        scene->cacheDirty = 0;
        impl->reserved = g_transformEpoch;
    }
    refreshCache(scene, i);
    std::memcpy(out, impl->worldCache + static_cast<size_t>(i) * 16, 16 * sizeof(float));
}

void QelvPODModel_GetBoneWorldMatrix(QelvPODScene* scene, float* out, QelvPODNode* meshNode, QelvPODNode* boneNode) {
    uint32_t m, b;
    if (!scene || !out || !scene->impl || !scene->impl->frame0World || !indexOf(scene, meshNode, &m) ||
        !indexOf(scene, boneNode, &b)) {
        return;
    }
    const float* frame0 = scene->impl->frame0World;
    float inverse[16];
    QelvMatrix_Identity(inverse);
    // The bone's frame-0 world is inverted and multiplied with the mesh's frame-0 world, then the
    // bone's current world goes on top; a bone still at its frame-0 pose gives back the mesh's
    // frame-0 world.
    QelvMatrix_Inverse(inverse, frame0 + static_cast<size_t>(b) * 16);
    QelvMatrix_Multiply(out, inverse, frame0 + static_cast<size_t>(m) * 16);
    float world[16];
    QelvPODModel_GetWorldMatrix(scene, world, boneNode);
    QelvMatrix_Multiply(out, world, out);
}

void QelvPODModel_FlushCache(QelvPODScene* scene) {
    if (!scene || !scene->impl) return;
    SQelvPODImpl* impl = scene->impl;
    // Moves the scene to frame 0 first, so the matrices stored below are the frame-0 pose that
    // GetBoneWorldMatrix relates bones to.
    QelvPODModel_SetFrame(scene, 0.0f);
    for (uint32_t i = 0; i < scene->nodeCount; ++i) {
        QelvPODModel_GetWorldMatrix(scene, impl->frame0World + static_cast<size_t>(i) * 16, &scene->nodes[i]);
    }
    if (scene->nodeCount > 0) {
        // The frame-0 matrices also seed the working cache, stamped with key 0.
        std::memcpy(impl->worldCache, impl->frame0World, static_cast<size_t>(scene->nodeCount) * 16 * sizeof(float));
    }
    for (uint32_t i = 0; i < scene->nodeCount; ++i) impl->cacheKeys[i] = 0.0f;
}

int QelvPODModel_InitImpl(QelvPODScene* scene) {
    if (!scene) return -1;
    // Replaces any earlier cache record; on failure the scene is left without one, and queries
    // take the uncached path.
    if (scene->impl) {
        SQelvPODImpl_Destructor(scene->impl);
        QelvMemory_Free(scene->impl);
        scene->impl = nullptr;
    }
    SQelvPODImpl* impl = static_cast<SQelvPODImpl*>(QelvMemory_Alloc(sizeof(SQelvPODImpl)));
    if (!impl) return -1;
    SQelvPODImpl_Contructor(impl);
    const size_t n = scene->nodeCount;
    if (n > 0) {
        impl->cacheKeys = static_cast<float*>(QelvMemory_Alloc(n * sizeof(float)));
        impl->worldCache = static_cast<float*>(QelvMemory_Alloc(n * 16 * sizeof(float)));
        impl->frame0World = static_cast<float*>(QelvMemory_Alloc(n * 16 * sizeof(float)));
        if (!impl->cacheKeys || !impl->worldCache || !impl->frame0World) {
            SQelvPODImpl_Destructor(impl);
            QelvMemory_Free(impl);
            return -1;
        }
        // The arrays are zeroed, so no entry holds unset memory before FlushCache fills them.
        std::memset(impl->cacheKeys, 0, n * sizeof(float));
        std::memset(impl->worldCache, 0, n * 16 * sizeof(float));
        std::memset(impl->frame0World, 0, n * 16 * sizeof(float));
    }
    scene->impl = impl;
    // The node array must already be read, since the frame-0 pose is computed from it here.
    QelvPODModel_FlushCache(scene);
    return 0;
}

// ---- cameras, lights, planes ----

float QelvPODModel_GetCameraPos(QelvPODScene* scene, float* from, float* to, uint32_t camera) {
    if (!scene || camera >= scene->cameraCount) return 0.0f;
    // Nodes are laid out as mesh nodes, then lights, then cameras: with 10 mesh nodes and 2
    // lights, camera 1 is node 13.
    const uint32_t n = scene->meshNodeCount + scene->lightCount + camera;
    if (n >= scene->nodeCount) return 0.0f;
    float storage[16];
    const float* w;
    worldOf(scene, &w, storage, n);
    // The position is the translation column of the world matrix.
    if (from) QelvVec3_Set(from, w[12], w[13], w[14]);
    const QelvPODCamera& cam = scene->cameras[camera];
    // to is written only when the camera has an in-range target node; otherwise the caller's
    // values stay.
    if (to && cam.targetIndex >= 0 && static_cast<uint32_t>(cam.targetIndex) < scene->nodeCount) {
        float target[16];
        const float* t;
        worldOf(scene, &t, target, static_cast<uint32_t>(cam.targetIndex));
        QelvVec3_Set(to, t[12], t[13], t[14]);
    }
    // The field of view is animated: its keys are read at the scene's frame index and blend,
    // clamped to the last frame like node keys; index 2 with blend 0.5 gives the mean of keys 2
    // and 3.
    if (cam.fovKeys && scene->impl) {
        const uint32_t last = lastFrame(scene);
        const uint32_t k = scene->impl->frameIndex < last ? scene->impl->frameIndex : last;
        const uint32_t next = k + 1 < last ? k + 1 : last;
        const float blend = scene->impl->blend;
        return cam.fovKeys[k] + (cam.fovKeys[next] - cam.fovKeys[k]) * blend;
    }
    return cam.fov;
}

float QelvPODModel_GetCameraPosEx(QelvPODScene* scene, float* from, float* to, float* up, uint32_t camera) {
    if (!scene || camera >= scene->cameraCount) return 0.0f;
    const uint32_t n = scene->meshNodeCount + scene->lightCount + camera;
    if (n >= scene->nodeCount) return 0.0f;
    float storage[16];
    const float* w;
    worldOf(scene, &w, storage, n);
    if (from) QelvVec3_Set(from, w[12], w[13], w[14]);
    // The target is the position minus the matrix's second column, and up is its negated third
    // column, so no target node is needed.
    if (to) QelvVec3_Set(to, w[12] - w[4], w[13] - w[5], w[14] - w[6]);
    if (up) QelvVec3_Set(up, -w[8], -w[9], -w[10]);
    // The field of view as GetCameraPos gives it (no target is written).
    return QelvPODModel_GetCameraPos(scene, nullptr, nullptr, camera);
}

void QelvPODModel_GetCameraNearFar(QelvPODScene* scene, float* nearPlane, float* farPlane, uint32_t camera) {
    if (!scene || camera >= scene->cameraCount) return;
    if (nearPlane) *nearPlane = scene->cameras[camera].nearPlane;
    if (farPlane) *farPlane = scene->cameras[camera].farPlane;
}

void QelvPODModel_GetLight(QelvPODScene* scene, float* position, float* direction, uint32_t light) {
    if (!scene || light >= scene->lightCount) return;
    // Light nodes follow right after the mesh nodes.
    const uint32_t n = scene->meshNodeCount + light;
    if (n >= scene->nodeCount) return;
    float storage[16];
    const float* w;
    worldOf(scene, &w, storage, n);
    if (position) QelvVec3_Set(position, w[12], w[13], w[14]);
    // The direction is the negated second column of the world matrix; nothing is written for a bad
    // light.
    if (direction) QelvVec3_Set(direction, -w[4], -w[5], -w[6]);
}

int QelvPODModel_GetLightDirection(QelvPODScene* scene, uint32_t light, float* out) {
    if (!scene || !out || light >= scene->lightCount) return -1;
    // Type 0 gets a fixed vector and -1 instead of a node direction.
    if (scene->lights[light].type == 0) {
        QelvVec4_Set(out, 0.5f, 0.0f, 0.5f, 0.0f);
        return -1;
    }
    // direction starts at zero, so a light node past the node array yields a zero vector while
    // still answering 0.
    float position[3], direction[3] = {0.0f, 0.0f, 0.0f};
    QelvPODModel_GetLight(scene, position, direction, light);
    QelvVec4_Set(out, direction[0], direction[1], direction[2], 0.0f);
    return 0;
}

}  // extern "C"

namespace {

// The first vertex's stream component of a mesh node whose mesh has
// interleaved float data, or NULL.
// A stream read before its mesh's interleaved block holds its own bytes
// (marked in the mesh's reserved word); one read after it, an offset.
const uint8_t* firstVertex(QelvPODScene* scene, uint32_t index, const CPODData QelvPODMesh::*stream, uint32_t ownBit,
                           const QelvPODMesh** meshOut) {
    // Only mesh nodes, which come first in the node array, have a mesh to read from.
    if (!scene || index >= scene->meshNodeCount || index >= scene->nodeCount) return nullptr;
    const QelvPODNode& node = scene->nodes[index];
    if (node.index < 0 || static_cast<uint32_t>(node.index) >= scene->meshCount) return nullptr;
    const QelvPODMesh& mesh = scene->meshes[node.index];
    const CPODData& data = mesh.*stream;
    // Only interleaved meshes with at least one vertex and a float stream of 3 or more components
    // qualify.
    if (!mesh.interleaved || mesh.vertexCount == 0 || data.type != QELV_POD_FLOAT || data.count < 3) return nullptr;
    *meshOut = &mesh;
    // An owned stream holds a pointer; otherwise data.data carries a byte offset, added to the
    // start of the interleaved block.
    if (mesh.reserved & (1u << ownBit)) return data.data;
    return mesh.interleaved + reinterpret_cast<uintptr_t>(data.data);
}

}  // namespace

extern "C" {

void QelvPODModel_GetNodePlanePoint(QelvPODScene* scene, uint32_t index, float* out) {
    if (!out) return;
    const QelvPODMesh* mesh = nullptr;
    const uint8_t* p = firstVertex(scene, index, &QelvPODMesh::vertex, QELV_POD_OWN_VERTEX, &mesh);
    // A zero vector when the mesh does not qualify.
    if (!p) {
        QelvVec3_Set(out, 0.0f, 0.0f, 0.0f);
        return;
    }
    // w = 1, so the world matrix's translation moves the point.
    float v[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    std::memcpy(v, p, 3 * sizeof(float));
    float world[16];
    QelvPODModel_GetWorldMatrix(scene, world, &scene->nodes[index]);
    float r[4];
    QelvMatrix_TransformVec4(world, v, r);
    QelvVec3_Set(out, r[0], r[1], r[2]);
}

void QelvPODModel_GetNodePlaneNormal(QelvPODScene* scene, uint32_t index, float* out) {
    if (!out) return;
    const QelvPODMesh* mesh = nullptr;
    const uint8_t* p = firstVertex(scene, index, &QelvPODMesh::normals, QELV_POD_OWN_NORMALS, &mesh);
    if (!p) {
        QelvVec3_Set(out, 0.0f, 1.0f, 0.0f);
        QelvLog(QELV_LOG_TAG,
                "<QelvPODModel_GetNodePlaneNormal> unsupported vertex array format - must export as interleaved data.");
        return;
    }
    float n[3];
    std::memcpy(n, p, sizeof(n));
    float world[16], m3[9], inverse[9], normalMatrix[9];
    QelvPODModel_GetWorldMatrix(scene, world, &scene->nodes[index]);
    // Normals use the transpose of the inverse of the world matrix's 3×3 part, which keeps them
    // perpendicular to the plane under non-uniform scale.
    QelvMatrix3_ConstructorFromMatrix(m3, world);
    QelvMatrix3_Inverse(inverse, m3);
    QelvMatrix3_Transpose(normalMatrix, inverse);
    QelvMatrix_TransformVec3(normalMatrix, n, out);
}

// ---- release ----

void SQelvPODImpl_Contructor(SQelvPODImpl* record) {
    // Zeroes every field, so the arrays start NULL.
    if (record) std::memset(record, 0, sizeof(*record));
}

void SQelvPODImpl_Destructor(SQelvPODImpl* record) {
    if (!record) return;
    QelvMemory_Free(record->cacheKeys);
    QelvMemory_Free(record->worldCache);
    QelvMemory_Free(record->frame0World);
    // Cleared so the record holds no freed pointers after release.
    record->cacheKeys = nullptr;
    record->worldCache = nullptr;
    record->frame0World = nullptr;
}

}  // extern "C"

namespace {

template <typename T>
void freeAndClear(T*& p) {
    QelvMemory_Free(p);
    p = nullptr;
}

// Own bytes of a vertex stream: all of them in a mesh without an
// interleaved block; in a mesh with one, those its reserved word marks.
void releaseStream(QelvPODMesh* mesh, CPODData* data, uint32_t bit) {
    // Bits 32 and above (UVW channels past the word) count as not owned, which also keeps the
    // shift in range.
    const bool own = !mesh->interleaved || (bit < 32 && (mesh->reserved & (1u << bit)));
    if (own) {
        CPODData_Reset(data);
    } else {
        // A borrowed stream is an offset into the interleaved block, which is freed with the mesh
        // below; only the field is cleared here.
        data->data = nullptr;
    }
}

}  // namespace

extern "C" {

void QelvPODModel_Release(QelvPODScene* scene) {
    if (!scene) return;
    if (scene->cameras) {
        for (uint32_t i = 0; i < scene->cameraCount; ++i) freeAndClear(scene->cameras[i].fovKeys);
        freeAndClear(scene->cameras);
    }
    if (scene->materials) {
        for (uint32_t i = 0; i < scene->materialCount; ++i) {
            QelvPODMaterial& m = scene->materials[i];
            freeAndClear(m.name);
            freeAndClear(m.effectFile);
            freeAndClear(m.effectName);
        }
        freeAndClear(scene->materials);
    }
    if (scene->meshes) {
        for (uint32_t i = 0; i < scene->meshCount; ++i) {
            QelvPODMesh* mesh = &scene->meshes[i];
            if (mesh->uvw) {
                for (uint32_t c = 0; c < mesh->uvwCount; ++c) releaseStream(mesh, &mesh->uvw[c], QELV_POD_OWN_UVW + c);
                freeAndClear(mesh->uvw);
            }
            freeAndClear(mesh->faces.data);
            releaseStream(mesh, &mesh->vertex, QELV_POD_OWN_VERTEX);
            releaseStream(mesh, &mesh->normals, QELV_POD_OWN_NORMALS);
            releaseStream(mesh, &mesh->tangents, QELV_POD_OWN_TANGENTS);
            releaseStream(mesh, &mesh->binormals, QELV_POD_OWN_BINORMALS);
            releaseStream(mesh, &mesh->vtxColours, QELV_POD_OWN_COLOURS);
            releaseStream(mesh, &mesh->boneIdx, QELV_POD_OWN_BONE_INDICES);
            releaseStream(mesh, &mesh->boneWeight, QELV_POD_OWN_BONE_WEIGHTS);
            freeAndClear(mesh->stripLengths);
            // Freed after every stream is released, since borrowed streams refer into this block.
            freeAndClear(mesh->interleaved);
            freeAndClear(mesh->boneBatches.batches);
            freeAndClear(mesh->boneBatches.batchBoneCount);
            freeAndClear(mesh->boneBatches.batchOffset);
        }
        freeAndClear(scene->meshes);
    }
    if (scene->nodes) {
        for (uint32_t i = 0; i < scene->nodeCount; ++i) {
            QelvPODNode& n = scene->nodes[i];
            freeAndClear(n.name);
            freeAndClear(n.positionIndex);
            freeAndClear(n.rotationIndex);
            freeAndClear(n.scaleIndex);
            freeAndClear(n.matrixIndex);
            freeAndClear(n.rotation);
            // Position, scale and matrix keys marked as lying in the memory image are not freed;
            // rotation keys always are, and all four pointers end NULL.
            if (!(n.storageFlags & QELV_POD_KEYS_IN_IMAGE_POSITION)) QelvMemory_Free(n.position);
            if (!(n.storageFlags & QELV_POD_KEYS_IN_IMAGE_SCALE)) QelvMemory_Free(n.scale);
            if (!(n.storageFlags & QELV_POD_KEYS_IN_IMAGE_MATRIX)) QelvMemory_Free(n.matrix);
            n.position = nullptr;
            n.scale = nullptr;
            n.matrix = nullptr;
        }
        freeAndClear(scene->nodes);
    }
    if (scene->textures) {
        for (uint32_t i = 0; i < scene->textureCount; ++i) freeAndClear(scene->textures[i].name);
        freeAndClear(scene->textures);
    }
    freeAndClear(scene->lights);
    // The cache record goes last, after everything its matrices were computed from.
    if (scene->impl) {
        SQelvPODImpl_Destructor(scene->impl);
        freeAndClear(scene->impl);
    }
}

}  // extern "C"

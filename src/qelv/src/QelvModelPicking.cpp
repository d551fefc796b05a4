// World and screen boxes of mesh nodes, picking and overlap tests.
#include "QelvModelPicking.h"

#include <cstring>

#include "QelvBoundingBox.h"
#include "QelvMath.h"

namespace {

// The node of the first bone of a mesh's first batch, or NULL when the
// mesh has no such bone.
QelvPODNode* firstBone(QelvPODScene* scene, const QelvPODMesh* mesh) {
    const QelvBoneBatches& b = mesh->boneBatches;
    // Each guard must hold before batches[0] is read; a non-skinned mesh, a mesh without batches,
    // or one whose first batch has no bone gives NULL, and the caller then uses the node's own
    // world matrix.
    if (!mesh->skinned || b.batchCount < 1 || !b.batchBoneCount || !b.batches || b.batchBoneCount[0] < 1) {
        return nullptr;
    }
    const int32_t bone = b.batches[0];
    // The batch entry is used as a node index; a negative or too-large value gives NULL instead of
    // a pointer past the node array.
    if (bone < 0 || static_cast<uint32_t>(bone) >= scene->nodeCount) return nullptr;
    return &scene->nodes[bone];
}

// Corners read for picking: 3 and 4 hold the smallest and largest x, 2 and
// 1 the top (upper edge) and the bottom in pixels.
struct ScreenRect {
    float minX, maxX, top, bottom;
};

// Only four corners are read, so this relies on the corner layout that CalcScreenBBox leaves in a
// screen box; a box it hides has all x and y at 0, which no strict test in Pick can match.
ScreenRect rectOf(const QelvBoundingBox& box) {
    return ScreenRect{box.corners[3][0], box.corners[4][0], box.corners[2][1], box.corners[1][1]};
}

}  // namespace

extern "C" {

QelvPODMesh* QelvModel_MeshOfNode(QelvModel* model, uint32_t node) {
    if (!model) return nullptr;
    QelvPODScene* scene = &model->scene;
    // The index must be below both counts because it is used as a mesh node and as an index into
    // the node array.
    if (!scene->nodes || !scene->meshes || node >= scene->meshNodeCount || node >= scene->nodeCount) return nullptr;
    // The node's index field names its mesh and is checked against meshCount before use.
    const int32_t mesh = scene->nodes[node].index;
    if (mesh < 0 || static_cast<uint32_t>(mesh) >= scene->meshCount) return nullptr;
    return &scene->meshes[mesh];
}

void QelvModel_UpdateMeshNodeBoundingBox(QelvModel* model, uint32_t meshNode, const float* extra) {
    QelvPODMesh* mesh = QelvModel_MeshOfNode(model, meshNode);
    if (!mesh || !model->nodeBoxes) return;
    QelvPODScene* scene = &model->scene;
    QelvPODNode* node = &scene->nodes[meshNode];
    float matrix[16];
    QelvPODNode* bone = firstBone(scene, mesh);
    if (bone) {
        QelvMatrix_Identity(matrix);
        // On this path extra is never applied; the box follows the first bone of the first batch.
        QelvPODModel_GetBoneWorldMatrix(scene, matrix, node, bone);
    } else {
        // A plain mesh, or a skinned one without batches: its node's place.
        QelvPODModel_GetWorldMatrix(scene, matrix, node);
        if (extra) QelvMatrix_Multiply(matrix, extra, matrix);
    }
    // Overwrites this node's world box from the previous update with the mesh's box moved by the
    // chosen matrix.
    QelvBoundingBox_TransformBoundingBox(matrix, &mesh->box, &model->nodeBoxes[meshNode]);
}

void QelvModel_UpdateModelBoundingBox(QelvModel* model, const float* extra) {
    if (!model) return;
    for (uint32_t n = 0; n < model->scene.meshNodeCount; ++n) QelvModel_UpdateMeshNodeBoundingBox(model, n, extra);
}

void QelvModel_CalcScreenBBox(QelvRuntimeContext* ctx, QelvModel* model, QelvCamera* camera) {
    if (!ctx || !model || !camera || !model->nodeBoxes || !model->screenBoxes || !model->scene.nodes) return;
    QelvPODScene* scene = &model->scene;
    float viewProjection[16];
    // projection x view, so one transform takes a world box into clip space.
    QelvMatrix_Multiply(viewProjection, camera->projection, camera->view);
    const float hw = static_cast<float>(ctx->surfaceWidth) * 0.5f;
    const float hh = static_cast<float>(ctx->surfaceHeight) * 0.5f;
    // The smaller count is used so that nodes[n] stays inside the node array even when
    // meshNodeCount exceeds nodeCount.
    const uint32_t count = scene->meshNodeCount < scene->nodeCount ? scene->meshNodeCount : scene->nodeCount;
    for (uint32_t n = 0; n < count; ++n) {
        QelvBoundingBox* box = &model->screenBoxes[n];
        QelvBoundingBox_TransformBoundingBox(viewProjection, &model->nodeBoxes[n], box);
        // A node with rendering off is still transformed, but its x and y are zeroed below, so
        // Pick never returns it.
        bool hidden = (scene->nodes[n].nodeFlags & QELV_POD_NODE_RENDER) == 0;
        if (!hidden) {
            QelvBoundingBox_ComputeInterleaved(box, box->corners, 8, 0, 12);
            float minZ = box->corners[0][2], maxZ = box->corners[0][2];
            for (int k = 1; k < 8; ++k) {
                if (box->corners[k][2] < minZ) minZ = box->corners[k][2];
                if (box->corners[k][2] > maxZ) maxZ = box->corners[k][2];
            }
            for (int k = 0; k < 8; ++k) {
                // Maps -1..1 to pixels with y flipped: with an 800 x 600 surface, x 0.5 gives 400
                // x 0.5 + 400 = 600 and y 0.5 gives 300 - 150 = 150.
                box->corners[k][0] = box->corners[k][0] * hw + hw;
                box->corners[k][1] = hh - box->corners[k][1] * hh;
            }
            // Wholly before the near plane or wholly beyond the far plane: off
            // screen. A node that only crosses the far plane stays pickable.
            if (maxZ < -1.0f || minZ > 1.0f) {
                hidden = true;
            } else {
                // Only the centre's depth is set, to the midpoint of the corner depths; minZ -0.2
                // and maxZ 0.6 give 0.2.
                box->centre[2] = (minZ + maxZ) * 0.5f;
            }
        }
        if (hidden) {
            // Corner depths are kept, so IsNodeInScreen still tests them for a hidden node.
            for (int k = 0; k < 8; ++k) box->corners[k][0] = box->corners[k][1] = 0.0f;
        }
    }
}

void QelvModel_Pick(QelvModel* model, void*, const float* point, uint32_t* count, uint32_t* indices, uint32_t maximum) {
    // Reset first, so the caller sees 0 after any early return.
    if (count) *count = 0;
    if (!model || !point || !count || !model->screenBoxes) return;
    const uint32_t nodes = model->scene.meshNodeCount;
    // Stops at maximum hits, so indices needs room for maximum entries; maximum 0 writes nothing.
    for (uint32_t n = 0; n < nodes && *count < maximum; ++n) {
        const ScreenRect r = rectOf(model->screenBoxes[n]);
        // The comparisons are strict: a point on an edge is not a hit, and a zeroed box never
        // matches.
        if (r.minX < point[0] && point[0] < r.maxX && r.top < point[1] && point[1] < r.bottom) {
            if (indices) indices[*count] = n;
            ++*count;
        }
    }
}

int QelvModel_IsNodeInScreen(QelvRuntimeContext* ctx, QelvModel* model, uint32_t meshNode) {
    if (!ctx || !model || !model->screenBoxes || meshNode >= model->scene.meshNodeCount) return 0;
    const QelvBoundingBox& box = model->screenBoxes[meshNode];
    for (int k = 0; k < 8; ++k) {
        // A single corner outside normalised depth answers 0 before the rectangle is checked.
        if (box.corners[k][2] < -1.0f || box.corners[k][2] > 1.0f) return 0;
    }
    const ScreenRect r = rectOf(box);
    // The bounds are inclusive, so a box that touches the surface's edge still counts as on
    // screen.
    return r.minX >= 0.0f && r.maxX <= static_cast<float>(ctx->surfaceWidth) && r.top >= 0.0f &&
                   r.bottom <= static_cast<float>(ctx->surfaceHeight)
               ? 1
               : 0;
}

int QelvModel_TestNodes(QelvModel* modelA, uint32_t nodeA, QelvModel* modelB, uint32_t nodeB, float* depth) {
    // Both indices must name mesh nodes with meshes before nodeBoxes is indexed; the caller keeps
    // the world boxes up to date.
    if (!QelvModel_MeshOfNode(modelA, nodeA) || !QelvModel_MeshOfNode(modelB, nodeB) || !modelA->nodeBoxes ||
        !modelB->nodeBoxes) {
        return 0;
    }
    return QelvBoundingBox_TestBBoxBBox(&modelA->nodeBoxes[nodeA], &modelB->nodeBoxes[nodeB], depth);
}

int QelvModel_TestNodesByName(QelvModel* modelA, const char* nameA, QelvModel* modelB, const char* nameB,
                              float* depth) {
    if (!modelA || !modelB || !nameA || !nameB) return 0;
    // The names are searched among all nodes; an index that is not a mesh node is then rejected by
    // the MeshOfNode check in TestNodes.
    const int a = QelvPODModel_FindNodeIdxByName(&modelA->scene, nameA);
    const int b = QelvPODModel_FindNodeIdxByName(&modelB->scene, nameB);
    if (a < 0 || b < 0) return 0;
    return QelvModel_TestNodes(modelA, static_cast<uint32_t>(a), modelB, static_cast<uint32_t>(b), depth);
}

}  // extern "C"

// The scene graph: node records, their links, updates and drawing.
#include "QelvNode.h"

#include <cstring>

#include "QelvMath.h"
#include "QelvMemory.h"

namespace {

// Brings one node up to date: the local matrix is rebuilt only when flagged, then world = parent
// world × local, so the parent must be updated first (walk visits parents first); a model node
// also advances its model by seconds.
void updateOne(QelvRuntimeContext* context, QelvNode* node, float seconds) {
    // A node keeps its local matrix (given at creation, or composed before)
    // until one of its setters runs.
    if (node->flags & QELV_NODE_CHANGED) {
        // The local matrix is composed as T × R × S from the node's position, rotation and scale.
        float s[16], r[16], t[16];
        QelvMatrix_Scale(s, node->scale[0], node->scale[1], node->scale[2]);
        QelvMatrix_RotateXYZ(r, node->rotation[0], node->rotation[1], node->rotation[2]);
        QelvMatrix_Translate(t, node->position[0], node->position[1], node->position[2]);
        QelvMatrix_Multiply(r, r, s);
        QelvMatrix_Multiply(node->local, t, r);
    }
    // Uses the parent's world matrix as it stands, so a node walked without its parent reuses
    // whatever world matrix the parent had from its last update.
    if (node->parent) {
        QelvMatrix_Multiply(node->world, node->parent->world, node->local);
    } else {
        std::memcpy(node->world, node->local, sizeof(node->world));
    }
    if (node->type == QELV_NODE_MODEL) {
        QelvModel* model = reinterpret_cast<QelvModelNode*>(node)->model;
        if (model) QelvModel_Update(context, model, seconds);
    }
    // Cleared after composing, so later updates reuse this local matrix until a setter flags the
    // node again.
    node->flags &= ~QELV_NODE_CHANGED;
}

void drawOne(QelvNode* node, QelvCamera* camera) {
    // Plain nodes draw nothing; they only carry transforms for their children.
    if (node->type != QELV_NODE_MODEL) return;
    QelvModel* model = reinterpret_cast<QelvModelNode*>(node)->model;
    if (!model) return;
    QelvLightSet lights;
    // Cleared first, so any field GetLight leaves unset reads as zero.
    std::memset(&lights, 0, sizeof(lights));
    QelvModel_GetLight(model, &lights);
    // The node's world matrix goes in as the extra world matrix placed over the model's own.
    QelvModel_RenderWithCamera(model, &lights, camera, node->world, 0);
}

// Each node once: a node, then its subtree, then its later siblings, so
// every parent's world matrix is ready before its children need it.
template <typename Visit>
void walk(QelvNode* node, const Visit& visit) {
    // Siblings are followed in a loop and only children recurse, so stack depth grows with tree
    // depth, not with the number of siblings.
    for (QelvNode* n = node; n; n = n->nextSibling) {
        visit(n);
        if (n->firstChild) walk(n->firstChild, visit);
    }
}

// Releases every descendant of node, children before their parents.
void releaseDescendants(QelvNode* node, int mode) {
    QelvNode* child = node->firstChild;
    while (child) {
        // Saved before the child is freed or cleared, since either one loses its sibling link.
        QelvNode* next = child->nextSibling;
        releaseDescendants(child, mode);
        // Mode 1 hands records back to QelvMemory_Free; any other mode zeroes them in place for
        // host-owned storage.
        if (mode == 1) {
            QelvMemory_Free(child);
        } else {
            std::memset(child, 0, sizeof(*child));
        }
        child = next;
    }
    node->firstChild = nullptr;
}

}  // namespace

extern "C" {

// Clearing gives every field zero (type QELV_NODE_PLAIN, no flags, no children, zero scale) before
// anything is set.
int QelvNode_Create(QelvNode* node, const char* name, QelvNode* parent, const float* localMatrix) {
    if (!node) return -1;
    std::memset(node, 0, sizeof(*node));
    if (name) {
        std::strncpy(node->name, name, QELV_NODE_NAME - 1);
        node->name[QELV_NODE_NAME - 1] = '\0';
    }
    node->parent = parent;
    node->nextSibling = nullptr;
    // With a given matrix no setter runs, so QELV_NODE_CHANGED stays clear and updateOne keeps
    // this matrix as the local matrix; scale, rotation and position stay zero until a setter runs.
    if (localMatrix) {
        std::memcpy(node->local, localMatrix, sizeof(node->local));
    } else {
        QelvMatrix_Identity(node->local);
        // The setters flag the node changed, so the first update composes the local matrix from
        // these values.
        QelvNode_SetPosition(node, 0.0f, 0.0f, 0.0f);
        QelvNode_SetRotation(node, 0.0f, 0.0f, 0.0f);
        QelvNode_SetScale(node, 1.0f, 1.0f, 1.0f);
    }
    // World is identity only until the first update computes it from the parent.
    QelvMatrix_Identity(node->world);
    if (parent) {
        if (!parent->firstChild) {
            parent->firstChild = node;
        } else {
            // Appended after the last child, so siblings keep creation order, which is the order
            // walk visits them in.
            QelvNode* last = parent->firstChild;
            while (last->nextSibling) last = last->nextSibling;
            last->nextSibling = node;
        }
    }
    return 0;
}

int QelvModelNode_Create(QelvModelNode* node, const char* name, QelvNode* parent, QelvModel* model) {
    if (!node) return -1;
    // Create runs first because it clears the whole record, the type included, which is set only
    // afterwards.
    QelvNode_Create(&node->node, name, parent, nullptr);
    node->node.type = QELV_NODE_MODEL;
    node->model = model;
    if (model && model->scene.meshCount >= 1) node->node.flags |= QELV_NODE_HAS_MESHES;
    return 0;
}

void QelvNode_SetPosition(QelvNode* node, float x, float y, float z) {
    if (!node) return;
    QelvVec3_Set(node->position, x, y, z);
    node->flags |= QELV_NODE_CHANGED;
}

void QelvNode_SetPosVec3(QelvNode* node, const float* position) {
    if (!node || !position) return;
    QelvNode_SetPosition(node, position[0], position[1], position[2]);
}

void QelvNode_SetRotation(QelvNode* node, float x, float y, float z) {
    if (!node) return;
    QelvVec3_Set(node->rotation, x, y, z);
    node->flags |= QELV_NODE_CHANGED;
}

void QelvNode_SetScale(QelvNode* node, float x, float y, float z) {
    if (!node) return;
    QelvVec3_Set(node->scale, x, y, z);
    node->flags |= QELV_NODE_CHANGED;
}

QelvNode* QelvNode_GetPreviousSibling(QelvNode* node) {
    // Scans the parent's list from its start, so the time grows with the number of earlier
    // siblings.
    if (!node || !node->parent || node->parent->firstChild == node) return nullptr;
    for (QelvNode* n = node->parent->firstChild; n; n = n->nextSibling) {
        if (n->nextSibling == node) return n;
    }
    return nullptr;
}

// The node keeps its parent pointer afterwards, so a second Remove finds it in no list, changes
// nothing and still answers 0.
int QelvNode_Remove(QelvNode* node) {
    if (!node || !node->parent) return -1;
    QelvNode* parent = node->parent;
    if (parent->firstChild == node) {
        parent->firstChild = node->nextSibling;
    } else {
        QelvNode* previous = QelvNode_GetPreviousSibling(node);
        if (previous) previous->nextSibling = node->nextSibling;
    }
    node->nextSibling = nullptr;
    return 0;
}

// The unlinked node itself is neither freed nor cleared; only its descendants are, and mode 0
// leaves even those attached to it.
int QelvNode_Release(QelvNode* node, int mode) {
    if (!node) return 0;
    QelvNode_Remove(node);
    if (mode != 0) releaseDescendants(node, mode);
    return 0;
}

void QelvNode_Update(QelvRuntimeContext* context, QelvNode* node, float seconds) {
    walk(node, [&](QelvNode* n) { updateOne(context, n, seconds); });
}

void QelvNode_RenderWithCamera(QelvNode* node, QelvCamera* camera) {
    if (!camera) return;
    walk(node, [&](QelvNode* n) { drawOne(n, camera); });
}

}  // extern "C"

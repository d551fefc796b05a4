/* A small scene graph above the models: a host places loaded models in a
 * tree of named nodes, each with its own scale, rotation and position,
 * updates the tree once per frame (composing the world matrices and
 * advancing every model's animation) and draws it with a camera (each
 * model with its node's world matrix as the extra world matrix). The
 * records belong to the host. Host's GL thread only. */
#ifndef QELV_NODE_H
#define QELV_NODE_H

#include "QelvCamera.h"
#include "QelvDefs.h"
#include "QelvModel.h"
#include "QelvRuntimeContext.h"

QELV_BEGIN_DECLS

/* Node types. */
#define QELV_NODE_PLAIN 0u
#define QELV_NODE_MODEL 4u

/* Node flags. */
#define QELV_NODE_CHANGED 0x1u       /* scale, rotation or position set since the last update */
#define QELV_NODE_HAS_MESHES 0x1000u /* a model node whose model has meshes */

#define QELV_NODE_NAME 16

typedef struct QelvNode {
    uint32_t type;             /* QELV_NODE_PLAIN or QELV_NODE_MODEL */
    char name[QELV_NODE_NAME]; /* at most 15 characters and a NUL */
    struct QelvNode* parent;
    struct QelvNode* nextSibling;
    struct QelvNode* firstChild;
    float scale[3];
    float rotation[3]; /* degrees about X, Y, Z */
    float position[3];
    uint32_t flags; /* QELV_NODE_* */
    float world[16];
    float local[16];
} QelvNode;

typedef struct QelvModelNode {
    QelvNode node;
    QelvModel* model;
} QelvModelNode;

/* Clears the record, copies the name (cut to 15 characters) and links the
 * node as the last child of parent (when not NULL). Without a local matrix
 * the node starts at identity (unit scale, no rotation, the origin);
 * with one, the node keeps that matrix as its local matrix until a setter
 * changes its scale, rotation or position. Answers 0 (-1 for NULL). */
QELV_API int QelvNode_Create(QelvNode* node, const char* name, QelvNode* parent, const float* localMatrix);
/* A node that draws model; answers 0 (-1 for NULL). */
QELV_API int QelvModelNode_Create(QelvModelNode* node, const char* name, QelvNode* parent, QelvModel* model);
QELV_API void QelvNode_SetPosition(QelvNode* node, float x, float y, float z);
QELV_API void QelvNode_SetPosVec3(QelvNode* node, const float* position);
QELV_API void QelvNode_SetRotation(QelvNode* node, float x, float y, float z);
QELV_API void QelvNode_SetScale(QelvNode* node, float x, float y, float z);
/* The child of the node's parent that comes right before it; NULL for a
 * root, a first child or a node its parent does not list. */
QELV_API QelvNode* QelvNode_GetPreviousSibling(QelvNode* node);
/* Unlinks the node (and its subtree) from its parent's children; the node
 * keeps its parent pointer. 0, or -1 for a node without parent. */
QELV_API int QelvNode_Remove(QelvNode* node);
/* Remove, and with a non-zero mode the node's descendants are released:
 * mode 1 frees them (records from QelvMemory_Alloc), any other non-zero
 * mode clears them (host-owned records); the node then has no children.
 * Answers 0. */
QELV_API int QelvNode_Release(QelvNode* node, int mode);
/* Composes the world matrices of the node, its later siblings and all
 * their descendants (each once, parents first) and advances the models of
 * model nodes by seconds. */
QELV_API void QelvNode_Update(QelvRuntimeContext* context, QelvNode* node, float seconds);
/* Draws the models of the node, its later siblings and all their
 * descendants, each once, with the scene lights of its model. */
QELV_API void QelvNode_RenderWithCamera(QelvNode* node, QelvCamera* camera);

QELV_END_DECLS

QELV_TARGET_SIZE(QelvNode, 200);
QELV_TARGET_SIZE(QelvModelNode, 204);

#endif

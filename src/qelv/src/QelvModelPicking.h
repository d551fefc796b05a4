/* World and screen boxes of a model's mesh nodes, and what rests on them:
 * picking the mesh nodes under a pixel, asking whether a node lies wholly
 * on screen, and testing two nodes for overlap. A host updates the world
 * boxes (and the screen boxes, with its camera) for the frame it asks
 * about; the shadow pass reads the world boxes too. The boxes live in the
 * model record's nodeBoxes and screenBoxes arrays, one per mesh node. GL
 * is not needed. Host's GL thread only, like the rest of the model. */
#ifndef QELV_MODEL_PICKING_H
#define QELV_MODEL_PICKING_H

#include "QelvCamera.h"
#include "QelvDefs.h"
#include "QelvModel.h"
#include "QelvRuntimeContext.h"

QELV_BEGIN_DECLS

/* World box of one mesh node: its mesh's box through the node's world
 * matrix (extra x world when extra is given), or, for a skinned mesh,
 * through the bone matrix of its first batch's first bone (extra not
 * applied); a skinned mesh without batches uses the node's world matrix.
 * Nodes outside the model's mesh nodes are ignored. */
QELV_API void QelvModel_UpdateMeshNodeBoundingBox(QelvModel* model, uint32_t meshNode, const float* extra);
/* The same for every mesh node in order. */
QELV_API void QelvModel_UpdateModelBoundingBox(QelvModel* model, const float* extra);
/* Screen boxes from the world boxes: x and y in pixels of ctx's surface
 * (x to the right, y down from the top), z in normalised device depth. A
 * node whose rendering is off, or that lies wholly before the near plane
 * or wholly beyond the far plane, gets x and y 0 at every corner and is
 * never picked. */
QELV_API void QelvModel_CalcScreenBBox(QelvRuntimeContext* ctx, QelvModel* model, QelvCamera* camera);
/* The mesh nodes whose screen box holds point (pixel x, y) strictly inside,
 * in node order, at most maximum of them: their indices go to indices and
 * their number to *count. The second argument is not read. */
QELV_API void QelvModel_Pick(QelvModel* model, void* reserved, const float* point, uint32_t* count, uint32_t* indices,
                             uint32_t maximum);
/* 1 when every corner's depth is within [-1, 1] and the screen box lies
 * within the surface of ctx; else 0 (also for a node outside the model). */
QELV_API int QelvModel_IsNodeInScreen(QelvRuntimeContext* ctx, QelvModel* model, uint32_t meshNode);
/* 1 when the world boxes of the two mesh nodes overlap on all three axes,
 * with the overlap depth per axis in depth (when not NULL); 0 otherwise or
 * for a node outside its model. */
QELV_API int QelvModel_TestNodes(QelvModel* modelA, uint32_t nodeA, QelvModel* modelB, uint32_t nodeB, float* depth);
/* TestNodes of two mesh nodes found by name; 0 (depth untouched) when
 * either name is unknown. */
QELV_API int QelvModel_TestNodesByName(QelvModel* modelA, const char* nameA, QelvModel* modelB, const char* nameB,
                                       float* depth);

/* ---- internal ---- */

/* The mesh of mesh node `node` of the model, or NULL when the index is not
 * a mesh node with a mesh. */
QELV_INTERNAL QelvPODMesh* QelvModel_MeshOfNode(QelvModel* model, uint32_t node);

QELV_END_DECLS

#endif

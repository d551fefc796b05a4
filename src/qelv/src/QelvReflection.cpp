// Planar reflections: chosen nodes drawn mirrored in the plane of a mirror
// node or in an infinite plane.
#include <GLES2/gl2.h>

#include <cstring>

#include "QelvGLCheck.h"
#include "QelvMath.h"
#include "QelvMemory.h"
#include "QelvRenderTarget.h"

namespace {

// The module name handed to QELV_GL_CHECK after each GL call in this file.
const char kModule[] = "qelv/src/QelvReflection.cpp";

// Frees each entry's node list, then the array. Entries that newReflection has not reached still
// have nodes NULL from its memset, so a partly built array can be passed with the full count.
void freeEntries(QelvReflectedEntry* entries, uint32_t count) {
    if (!entries) return;
    for (uint32_t i = 0; i < count; ++i) QelvMemory_Free(entries[i].nodes);
    QelvMemory_Free(entries);
}

// A record with copies of the entries and their node lists; NULL when
// memory runs out.
QelvReflection* newReflection(QelvModel* model, const QelvReflectedEntry* entries, uint32_t count) {
    // A nonzero count needs an entry array. A count of 0 accepts NULL entries and gives a record
    // that mirrors nothing.
    if (count > 0 && !entries) return nullptr;
    QelvReflection* info = static_cast<QelvReflection*>(QelvMemory_Alloc(sizeof(QelvReflection)));
    if (!info) return nullptr;
    // Zeroing leaves entries NULL and entryCount 0, so a count-0 record is valid for
    // RenderReflection and Release.
    std::memset(info, 0, sizeof(*info));
    info->model = model;
    if (count == 0) return info;
    info->entries = static_cast<QelvReflectedEntry*>(QelvMemory_Alloc(sizeof(QelvReflectedEntry) * count));
    if (!info->entries) {
        QelvMemory_Free(info);
        return nullptr;
    }
    std::memset(info->entries, 0, sizeof(QelvReflectedEntry) * count);
    info->entryCount = count;
    for (uint32_t i = 0; i < count; ++i) {
        QelvReflectedEntry& e = info->entries[i];
        e.model = entries[i].model;
        e.allNodes = entries[i].allNodes;
        // All-node entries, and list entries with no nodes or a NULL list, keep nodes NULL and
        // nodeCount 0. The render loop then walks every mesh node for the first kind and nothing
        // for the others.
        if (e.allNodes || entries[i].nodeCount == 0 || !entries[i].nodes) continue;
        e.nodes = static_cast<uint32_t*>(QelvMemory_Alloc(sizeof(uint32_t) * entries[i].nodeCount));
        if (!e.nodes) {
            freeEntries(info->entries, count);
            QelvMemory_Free(info);
            return nullptr;
        }
        // The lists are copied, so the caller's arrays may be freed once init returns.
        std::memcpy(e.nodes, entries[i].nodes, sizeof(uint32_t) * entries[i].nodeCount);
        e.nodeCount = entries[i].nodeCount;
    }
    return info;
}

}  // namespace

extern "C" {

QelvReflection* QelvReflection_InitReflectionInfo(QelvModel* model, uint32_t mirrorNode,
                                                  const QelvReflectedEntry* entries, uint32_t count, uint8_t stencil) {
    if (!model) return nullptr;
    QelvReflection* info = newReflection(model, entries, count);
    if (!info) return nullptr;
    info->infinite = 0;
    info->stencil = stencil;
    info->mirrorNode = mirrorNode;
    // Normal, point and matrix are read from the node once, here. Moving the mirror node
    // afterwards does not move the reflection plane of this record.
    QelvPODModel_GetNodePlaneNormal(&model->scene, mirrorNode, info->normal);
    QelvPODModel_GetNodePlanePoint(&model->scene, mirrorNode, info->point);
    QelvMatrix_CreateReflectionMatrix(info->point, info->normal, info->matrix);
    return info;
}

QelvReflection* QelvReflection_InitReflectionInfoInfinite(QelvModel* model, const float* normal, const float* point,
                                                          const QelvReflectedEntry* entries, uint32_t count) {
    // model may be NULL here. An infinite plane never draws or stencils a mirror node, because
    // RenderReflection checks infinite first.
    if (!normal || !point) return nullptr;
    QelvReflection* info = newReflection(model, entries, count);
    if (!info) return nullptr;
    info->infinite = 1;
    info->stencil = 0;
    info->mirrorNode = 0;
    std::memcpy(info->normal, normal, sizeof(info->normal));
    std::memcpy(info->point, point, sizeof(info->point));
    QelvMatrix_CreateReflectionMatrix(info->point, info->normal, info->matrix);
    return info;
}

void QelvReflection_RenderReflection(QelvReflection* info, QelvLightSet* lights, QelvCamera* camera) {
    if (!info || !camera) return;
    const float* view = camera->view;
    const float* projection = camera->projection;
    const bool nodePlane = info->infinite == 0 && info->model;
    const bool stencil = nodePlane && info->stencil != 0;
    // RenderReflection leaves the mirror node disabled at its end, so it is switched back on
    // before the stencil pass and its own draw each frame.
    if (nodePlane) QelvModel_EnableNodeRendering(info->model, info->mirrorNode, 1);
    if (stencil)
        QelvModel_RenderReflectionPlaneStencil(info->model, info->mirrorNode, lights, nullptr, view, projection);
    // Mirrored geometry turns around: its front faces are the ones to cull.
    QelvRenderer_SetBackFaceCulling(2);
    for (uint32_t i = 0; i < info->entryCount; ++i) {
        const QelvReflectedEntry& e = info->entries[i];
        if (!e.model) continue;
        if (e.allNodes) {
            // Every mesh node of the model, from 0 up to meshNodeCount - 1.
            const uint32_t meshNodes = e.model->scene.meshNodeCount;
            for (uint32_t n = 0; n < meshNodes; ++n) {
                // When the entry is the mirror's own model, the mirror node is skipped so that it
                // does not reflect itself.
                if (e.model == info->model && n == info->mirrorNode) continue;
                // Reflected nodes get the mirror matrix; the mirror node itself is drawn at the
                // end with NULL in that place.
                QelvModel_RenderNodeWithViewProjection(e.model, n, lights, info->matrix, view, projection);
            }
        } else {
            for (uint32_t k = 0; k < e.nodeCount; ++k) {
                QelvModel_RenderNodeWithViewProjection(e.model, e.nodes[k], lights, info->matrix, view, projection);
            }
        }
    }
    if (stencil) {
        glDisable(GL_STENCIL_TEST);
        QELV_GL_CHECK(kModule);
    }
    // Clearing depth after the mirrored pass keeps the mirrored geometry's depth from hiding the
    // real scene. The mirror node drawn next then lays its own depth over the reflection.
    glClear(GL_DEPTH_BUFFER_BIT);
    QELV_GL_CHECK(kModule);
    // 1 restores the back-face culling that the ordinary pass expects after the front-face culling
    // set above.
    QelvRenderer_SetBackFaceCulling(1);
    if (nodePlane) {
        QelvModel_RenderNodeWithViewProjection(info->model, info->mirrorNode, lights, nullptr, view, projection);
        // The ordinary pass must not draw the mirror a second time.
        QelvModel_EnableNodeRendering(info->model, info->mirrorNode, 0);
    }
}

void QelvReflection_Release(QelvReflection* info) {
    if (!info) return;
    freeEntries(info->entries, info->entryCount);
    QelvMemory_Free(info);
}

}  // extern "C"

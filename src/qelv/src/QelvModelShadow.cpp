// The shadow record and the depth pass into the shared shadow map.
#include "QelvModelShadow.h"

#include <GLES2/gl2.h>

#include <cstring>

#include "QelvBoundingBox.h"
#include "QelvGLCheck.h"
#include "QelvMath.h"
#include "QelvMemory.h"
#include "QelvModelPicking.h"
#include "QelvTexture.h"

namespace {

// Module name passed to each GL error check in this file.
const char kModule[] = "qelv/src/QelvModelShadow.cpp";

// The skinned depth program's bone matrix array holds this many entries.
constexpr int32_t kMaxBatchBones = 16;

// GL error check run after each group of calls, reported under this file's module name.
void check() { QELV_GL_CHECK(kModule); }

// Frees each caster's node list, then the array. count must be the length the array was allocated
// with.
void releaseCasters(QelvShadowCaster* casters, uint32_t count) {
    if (!casters) return;
    for (uint32_t i = 0; i < count; ++i) QelvMemory_Free(casters[i].nodes);
    QelvMemory_Free(casters);
}

// Points one vertex input at the bound vertex buffer when the mesh's
// stream lies in it; otherwise the array is off and constant is used.
void pointAttribute(const QelvPODMesh* mesh, GLuint location, const CPODData& data, uint32_t ownBit, GLint components,
                    GLenum type, GLboolean normalized, const float* constant) {
    // Bytes per element: 4 per float component, 1 for byte types. For example, 3 floats give 12
    // and 4 unsigned bytes give 4.
    const uint32_t bytes = static_cast<uint32_t>(components) * (type == GL_FLOAT ? 4u : 1u);
    // The stream is read from the bound buffer only when the mesh is interleaved, has vertices,
    // and the component count matches. The stream's own bit (when under 32) must also be clear in
    // mesh->reserved. data.data is then a byte offset into that buffer, not a pointer.
    bool present = mesh->interleaved && mesh->vertexCount > 0 && data.count == static_cast<uint32_t>(components) &&
                   !(ownBit < 32 && (mesh->reserved & (1u << ownBit)));
    if (present) {
        // A stride of 0 means tightly packed. The end of the last vertex must lie within
        // interleavedLength, and the 64-bit sums keep a large offset from wrapping. Example: 10
        // vertices, stride 32, offset 12, 12 bytes gives 12 + 9*32 + 12 = 312.
        const uint64_t step = data.stride ? data.stride : bytes;
        const uint64_t start = reinterpret_cast<uintptr_t>(data.data);
        present = start + static_cast<uint64_t>(mesh->vertexCount - 1) * step + bytes <= mesh->interleavedLength;
    }
    if (present) {
        glEnableVertexAttribArray(location);
        glVertexAttribPointer(location, components, type, normalized, static_cast<GLsizei>(data.stride),
                              reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(data.data)));
    } else {
        glDisableVertexAttribArray(location);
        // With the array off, every vertex reads the same constant, such as position (0,0,0,1) or
        // zero weights.
        glVertexAttrib4fv(location, constant);
    }
    check();
}

}  // namespace

extern "C" {

QelvShadowInfo* QelvModel_InitShadowInfo(QelvCamera* camera, const float* lightDirection,
                                         const QelvShadowCaster* casters, uint32_t casterCount, float bias,
                                         float intensity) {
    // A null camera or light direction, or a caster count with no array, gives null. So does any
    // allocation failure, after what was already allocated is freed.
    if (!camera || !lightDirection || (casterCount > 0 && !casters)) return nullptr;
    QelvShadowInfo* info = static_cast<QelvShadowInfo*>(QelvMemory_Alloc(sizeof(QelvShadowInfo)));
    if (!info) return nullptr;
    std::memset(info, 0, sizeof(*info));
    QelvShadowCaster* out = nullptr;
    if (casterCount > 0) {
        out = static_cast<QelvShadowCaster*>(QelvMemory_Alloc(sizeof(QelvShadowCaster) * casterCount));
        if (!out) {
            QelvMemory_Free(info);
            return nullptr;
        }
        std::memset(out, 0, sizeof(QelvShadowCaster) * casterCount);
    }
    for (uint32_t i = 0; i < casterCount; ++i) {
        out[i].model = casters[i].model;
        out[i].wholeModel = casters[i].wholeModel;
        out[i].nodeCount = 0;
        // Each caster's list gets room for all its candidates. nodeCount then counts only the
        // nodes kept below, so it may end smaller than room.
        const uint32_t room = casters[i].wholeModel ? (casters[i].model ? casters[i].model->scene.meshNodeCount : 0)
                                                    : casters[i].nodeCount;
        if (room == 0) continue;
        out[i].nodes = static_cast<uint32_t*>(QelvMemory_Alloc(sizeof(uint32_t) * room));
        if (!out[i].nodes) {
            releaseCasters(out, casterCount);
            QelvMemory_Free(info);
            return nullptr;
        }
    }

    // Into the light's frame: it looks down its own -z.
    float light[16], perpendicular[3];
    // A vector perpendicular to the light direction serves as the up vector of the light's look
    // matrix.
    QelvMatrix_GetPerpendicularVector(perpendicular, lightDirection);
    QelvMatrix_LookUp(light, lightDirection, perpendicular);

    // What the camera sees, as a box in the light's frame.
    float corners[24], inverseView[16], toLight[16];
    QelvCamera_GetFrustumVerticesInObjectSpace(camera, corners);
    // The frustum corners go through the inverse camera view and then the light matrix, so they
    // end up in the light's frame.
    QelvMatrix_InverseEx(inverseView, camera->view);
    QelvMatrix_Multiply(toLight, light, inverseView);
    QelvBoundingBox frustumCorners;
    std::memset(&frustumCorners, 0, sizeof(frustumCorners));
    for (int k = 0; k < 8; ++k) QelvMatrix_TransformHomoVec3(toLight, corners + k * 3, frustumCorners.corners[k], 1.0f);
    QelvAABB frustum;
    QelvBoundingBox_GetAABB(&frustumCorners, &frustum);

    // The casters that can throw a shadow into it.
    QelvAABB casterBox;
    QelvBoundingBox_InitAABB(&casterBox);
    bool anyCaster = false;
    for (uint32_t i = 0; i < casterCount; ++i) {
        QelvModel* model = out[i].model;
        if (!model || !model->nodeBoxes || !out[i].nodes) continue;
        // A whole-model caster offers every mesh node; otherwise the caller's list is used. With
        // no list, each candidate becomes meshNodeCount and is skipped, as is any out-of-range
        // index.
        const uint32_t candidates = out[i].wholeModel ? model->scene.meshNodeCount : casters[i].nodeCount;
        for (uint32_t c = 0; c < candidates; ++c) {
            const uint32_t node =
                out[i].wholeModel ? c : (casters[i].nodes ? casters[i].nodes[c] : model->scene.meshNodeCount);
            if (node >= model->scene.meshNodeCount) continue;
            QelvBoundingBox inLight;
            std::memset(&inLight, 0, sizeof(inLight));
            QelvBoundingBox_TransformBoundingBox(light, &model->nodeBoxes[node], &inLight);
            QelvAABB box;
            QelvBoundingBox_GetAABB(&inLight, &box);
            // Overlap is tested in light-space x and y only, so a caster lying before or behind
            // the visible box along the light still counts.
            if (!QelvBoundingBox_isAABBIntersectedXY(&box, &frustum)) continue;
            QelvBoundingBox_UnionAAABB(&casterBox, &casterBox, &box);
            out[i].nodes[out[i].nodeCount++] = node;
            anyCaster = true;
        }
    }
    // The union of casters is then clipped against the visible box.
    QelvBoundingBox_IntersectionAABB(&casterBox, &casterBox, &frustum);

    // Without a caster the box is empty and no projection fits it: the
    // identity keeps the record usable (nothing is drawn into the map).
    float projection[16];
    bool fitted = anyCaster;
    for (int a = 0; a < 3 && fitted; ++a) fitted = casterBox.minimum[a] < casterBox.maximum[a];
    if (fitted) {
        // The z bounds are passed as maximum then minimum because the light looks down -z, so the
        // larger z is nearer.
        QelvMatrix_Orthographic(projection, casterBox.minimum[0], casterBox.maximum[0], casterBox.minimum[1],
                                casterBox.maximum[1], casterBox.maximum[2], casterBox.minimum[2]);
    } else {
        QelvMatrix_Identity(projection);
    }

    std::memcpy(info->lightDirection, lightDirection, sizeof(info->lightDirection));
    QelvMatrix_Multiply(info->lightViewProjection, projection, light);
    float bias4[16], translate[16], scale[16];
    // bias4 = translate * scale maps each coordinate v to v*0.5 + 0.5, so -1 becomes 0 and 1 stays
    // 1. shadowMatrix therefore yields map coordinates and depth in 0..1.
    QelvMatrix_Translate(translate, 0.5f, 0.5f, 0.5f);
    QelvMatrix_Scale(scale, 0.5f, 0.5f, 0.5f);
    QelvMatrix_Multiply(bias4, translate, scale);
    QelvMatrix_Multiply(info->shadowMatrix, bias4, info->lightViewProjection);
    info->casters = out;
    info->casterCount = casterCount;
    // The texture is 0 when there is no shared shadow map.
    const QelvModelShadowMap* map = QelvModel_ShadowMap();
    info->shadowTexture = map ? map->texture : 0;
    info->bias = bias;
    info->intensity = intensity;
    return info;
}

// Frees the caster lists and the record; the models and the shared map are left as they are.
void QelvModel_ReleaseShadowInfo(QelvShadowInfo* info) {
    if (!info) return;
    releaseCasters(info->casters, info->casterCount);
    QelvMemory_Free(info);
}

void QelvModel_RenderShadow(QelvRuntimeContext* context, const float* extra, QelvShadowInfo* info) {
    const QelvModelShadowMap* map = QelvModel_ShadowMap();
    if (!info || !context || !map || map->framebuffer == 0) return;
    GLint previous = 0;
    // The current framebuffer binding is saved and rebound after the pass. Afterwards the viewport
    // is set to the full surface and scissoring is switched on.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_FRAMEBUFFER, map->framebuffer);
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, static_cast<GLsizei>(map->width), static_cast<GLsizei>(map->height));
    check();
    QelvRenderer_SetZWrite(1);
    QelvRenderer_SetBackFaceCulling(1);
    QelvRenderer_SetZTestFunc(3);
    // Unwritten texels read as the farthest depth.
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    check();
    // Draws the casters into the map with the depth state set above.
    QelvModel_RenderFromShadowCamera(extra, info);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    glViewport(0, 0, static_cast<GLsizei>(context->surfaceWidth), static_cast<GLsizei>(context->surfaceHeight));
    glEnable(GL_SCISSOR_TEST);
    check();
}

void QelvModel_RenderFromShadowCamera(const float* extra, QelvShadowInfo* info) {
    const QelvModelShadowMap* map = QelvModel_ShadowMap();
    if (!info || !map) return;
    for (uint32_t i = 0; i < info->casterCount; ++i) {
        const QelvShadowCaster& caster = info->casters[i];
        QelvModel* model = caster.model;
        if (!model || !caster.nodes) continue;
        for (uint32_t k = 0; k < caster.nodeCount; ++k) {
            const uint32_t node = caster.nodes[k];
            QelvPODMesh* mesh = QelvModel_MeshOfNode(model, node);
            if (!mesh) continue;
            QelvPODNode* n = &model->scene.nodes[node];
            // Nodes with rendering disabled cast no shadow, and so do nodes whose kind of program
            // is missing from the map.
            if (!(n->nodeFlags & QELV_POD_NODE_RENDER)) continue;
            if (mesh->skinned) {
                if (map->skinned.program == 0) continue;
                QelvRenderState_UseProgram(map->skinned.program);
                // The skinned program gets only the light view-projection; its bone matrices carry
                // the world transform, and extra is not applied.
                glUniformMatrix4fv(map->skinned.locations[0], 1, GL_FALSE, info->lightViewProjection);
                check();
                QelvTexture_Set(nullptr, 3);
                // The model's draw callback, if set, runs right before each node is drawn.
                if (model->nodeDrawCallback) model->nodeDrawCallback(model, node);
                QelvModel_DrawSkinShadowMesh(model, node);
            } else {
                if (map->plain.program == 0) continue;
                QelvRenderState_UseProgram(map->plain.program);
                float world[16], mvp[16];
                QelvPODModel_GetWorldMatrix(&model->scene, world, n);
                // Plain casters use light view-projection * extra * world.
                if (extra) QelvMatrix_Multiply(world, extra, world);
                QelvMatrix_Multiply(mvp, info->lightViewProjection, world);
                glUniformMatrix4fv(map->plain.locations[0], 1, GL_FALSE, mvp);
                check();
                QelvTexture_Set(nullptr, 3);
                if (model->nodeDrawCallback) model->nodeDrawCallback(model, node);
                QelvModel_DrawShadowMesh(model, node);
            }
        }
    }
    // Both buffers are unbound so later draws do not read from the last mesh's buffers.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    check();
}

void QelvModel_DrawShadowMesh(QelvModel* model, uint32_t node) {
    // Only position and texture coordinates are fed to the depth program.
    static const uint8_t kAttributes[2] = {QELV_ATTRIB_POSITION, QELV_ATTRIB_TEXCOORD};
    QelvShaderModule_DrawPlainMesh(kModule, model, static_cast<int>(node), kAttributes, 2);
}

void QelvModel_DrawSkinShadowMesh(QelvModel* model, uint32_t node) {
    QelvPODMesh* mesh = QelvModel_MeshOfNode(model, node);
    const QelvModelShadowMap* map = QelvModel_ShadowMap();
    if (!mesh || !map || !model->vertexBuffers || !model->indexBuffers) return;
    const int32_t meshIndex = model->scene.nodes[node].index;
    const GLuint vertexBuffer = model->vertexBuffers[meshIndex];
    const GLuint indexBuffer = model->indexBuffers[meshIndex];
    const QelvBoneBatches& b = mesh->boneBatches;
    const GLint influences = static_cast<GLint>(mesh->boneIdx.count);
    // Skinned meshes are indexed triangle lists with 1 to 4 bone components.
    if (!vertexBuffer || !indexBuffer || influences < 1 || influences > 4 || mesh->boneWeight.count < 1 ||
        mesh->boneWeight.count > 4 || !b.batches || !b.batchBoneCount || !b.batchOffset) {
        return;
    }
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
    check();
    const float origin[4] = {0, 0, 0, 1};
    const float noBones[4] = {0, 0, 0, 0};
    const CPODData* uv = (mesh->uvwCount > 0 && mesh->uvw) ? &mesh->uvw[0] : nullptr;
    const CPODData none = {QELV_POD_FLOAT, 0, 0, nullptr};
    // Attribute locations are fixed: 0 position, 1 texture coordinates, 2 bone weights (normalized
    // bytes), 3 bone indices.
    pointAttribute(mesh, 0, mesh->vertex, QELV_POD_OWN_VERTEX, 3, GL_FLOAT, GL_FALSE, origin);
    pointAttribute(mesh, 1, uv ? *uv : none, QELV_POD_OWN_UVW, 2, GL_FLOAT, GL_FALSE, noBones);
    pointAttribute(mesh, 2, mesh->boneWeight, QELV_POD_OWN_BONE_WEIGHTS, static_cast<GLint>(mesh->boneWeight.count),
                   GL_UNSIGNED_BYTE, GL_TRUE, noBones);
    pointAttribute(mesh, 3, mesh->boneIdx, QELV_POD_OWN_BONE_INDICES, influences, GL_UNSIGNED_BYTE, GL_FALSE, noBones);
    float matrices[kMaxBatchBones * 16];
    // Each batch draws its own run of faces with its own bone matrices. The bone table has
    // batchBoneMax slots per batch, stored batch after batch.
    for (int32_t batch = 0; batch < b.batchCount; ++batch) {
        const int32_t bones = b.batchBoneCount[batch];
        // A batch the program's array cannot hold is not drawn at all.
        if (bones < 0 || bones > kMaxBatchBones || bones > b.batchBoneMax) continue;
        glUniform1i(map->skinned.locations[1], influences);
        check();
        bool valid = true;
        // One bone index outside the node array drops the whole batch.
        for (int32_t j = 0; j < bones && valid; ++j) {
            const int32_t bone = b.batches[static_cast<size_t>(batch) * static_cast<size_t>(b.batchBoneMax) + j];
            if (bone < 0 || static_cast<uint32_t>(bone) >= model->scene.nodeCount) {
                valid = false;
                break;
            }
            float* m = matrices + j * 16;
            QelvMatrix_Identity(m);
            // Each matrix is seeded with the identity, then filled with the bone's world matrix
            // relative to this mesh node.
            QelvPODModel_GetBoneWorldMatrix(&model->scene, m, &model->scene.nodes[node], &model->scene.nodes[bone]);
        }
        if (!valid) continue;
        if (bones > 0) {
            glUniformMatrix4fv(map->skinned.locations[2], bones, GL_FALSE, matrices);
            check();
        }
        const int32_t first = b.batchOffset[batch];
        // A batch's faces run up to the next batch's offset, and the last batch's up to faceCount.
        // Indices are 16-bit, 3 per face, so one face is 6 bytes. Example: offsets {0, 40} with
        // 100 faces draw 120 indices from byte 0, then 180 from byte 240.
        const int32_t end = batch + 1 < b.batchCount ? b.batchOffset[batch + 1] : static_cast<int32_t>(mesh->faceCount);
        if (first >= 0 && end > first && static_cast<uint32_t>(end) <= mesh->faceCount) {
            glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(3 * (end - first)), GL_UNSIGNED_SHORT,
                           reinterpret_cast<const void*>(static_cast<uintptr_t>(first) * 6));
            check();
        }
    }
    // All four inputs are disabled afterwards so the next program does not read stale arrays.
    for (GLuint location = 0; location < 4; ++location) glDisableVertexAttribArray(location);
    check();
}

}  // extern "C"

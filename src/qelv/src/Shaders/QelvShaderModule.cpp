// What the shader modules share: program creation and release, the
// material a draw uses, texture binding, light upload and the two ways of
// drawing a mesh from the model's buffers.
#include "QelvShaderModule.h"

#include <GLES2/gl2.h>

#include <cstring>

#include "QelvGLCheck.h"
#include "QelvLog.h"
#include "QelvMath.h"
#include "QelvMemory.h"
#include "QelvModel.h"
#include "QelvRuntimeContext.h"
#include "QelvShader.h"
#include "QelvTexture.h"

namespace {

// Indexed by texture unit: when bit i of a source's sampler mask is set, Setup points the sampler
// with name i at unit i.
const char* const kSamplerNames[4] = {"sTexture", "sNormalMap", "shadowTexture", "alphaTexture"};

// Bits of a mesh's reserved word, as the scene reader sets them: a stream
// whose bit is set holds its own bytes and is not part of the interleaved
// block (so not part of the vertex buffer). Texture-coordinate channel c
// has bit kOwnUvw + c.
enum : uint32_t {
    // Bit positions in QelvPODMesh.reserved. sourceOf only ever tests texture-coordinate channel
    // 0, so it uses kOwnUvw itself.
    kOwnVertex = 0,
    kOwnNormals,
    kOwnTangents,
    kOwnBinormals,
    kOwnColours,
    kOwnBoneIdx,
    kOwnBoneWeight,
    kOwnUvw
};

// Shader arrays of bone matrices hold this many entries.
constexpr int32_t kMaxBatchBones = 16;

// Where one vertex input comes from in the vertex buffer.
struct AttributeSource {
    // Filled by sourceOf. When present is false, enableAttributes disables the array and feeds
    // constant instead. The constant is (0, 0, 0, 1) unless the attribute kind sets its own.
    bool present;  // false: the array is disabled and a constant used
    GLint components;
    GLenum type;
    GLboolean normalized;
    GLsizei stride;
    uintptr_t offset;
    float constant[4];  // used when not present
};

// Whether a stream lies in the vertex buffer with room for `bytes` bytes
// per vertex; its stride and offset when it does.
bool streamInBuffer(const QelvPODMesh* mesh, const CPODData& data, uint32_t ownBit, uint32_t bytes, GLsizei* stride,
                    uintptr_t* offset) {
    // A stream counts as absent when the mesh has no interleaved block, it has no vertices, the
    // stream has no components, or the stream owns its bytes.
    if (!mesh->interleaved || mesh->vertexCount == 0 || data.count == 0 || bytes == 0) return false;
    if (ownBit < 32 && (mesh->reserved & (1u << ownBit))) return false;
    // A stride of 0 makes GL step by the attribute's own size.
    const uint64_t step = data.stride ? data.stride : bytes;
    // GLsizei is a signed 32-bit value, so a wider step could not be passed to
    // glVertexAttribPointer.
    if (step > 0x7FFFFFFFu) return false;
    // The stream's data pointer is read as a byte offset into the interleaved block, not as an
    // address. For example, with 4 vertices, a stride of 32, 12 bytes and start 12, the end is 12
    // + 3*32 + 12 = 120, and that must not exceed interleavedLength.
    const uint64_t start = reinterpret_cast<uintptr_t>(data.data);
    const uint64_t end = start + static_cast<uint64_t>(mesh->vertexCount - 1) * step + bytes;
    if (end > mesh->interleavedLength) return false;
    *stride = static_cast<GLsizei>(data.stride);
    *offset = static_cast<uintptr_t>(start);
    return true;
}

// The default constants give a missing normal (0, 0, 1), a missing tangent (1, 0, 0) and a missing
// binormal (0, 1, 0). The fourth component is always 1. Bone weights are normalized unsigned
// bytes, so 255 reads as 1.0. Bone indices stay raw byte values.
AttributeSource sourceOf(const QelvPODMesh* mesh, uint8_t kind) {
    AttributeSource s;
    std::memset(&s, 0, sizeof(s));
    s.type = GL_FLOAT;
    s.normalized = GL_FALSE;
    s.constant[3] = 1.0f;
    const CPODData* data = nullptr;
    uint32_t bit = 32;
    switch (kind) {
        case QELV_ATTRIB_POSITION:
            data = &mesh->vertex;
            bit = kOwnVertex;
            s.components = 3;
            break;
        case QELV_ATTRIB_NORMAL:
            data = &mesh->normals;
            bit = kOwnNormals;
            s.components = 3;
            s.constant[2] = 1.0f;
            break;
        case QELV_ATTRIB_TANGENT:
            data = &mesh->tangents;
            bit = kOwnTangents;
            s.components = 3;
            s.constant[0] = 1.0f;
            break;
        case QELV_ATTRIB_BINORMAL:
            data = &mesh->binormals;
            bit = kOwnBinormals;
            s.components = 3;
            s.constant[1] = 1.0f;
            break;
        case QELV_ATTRIB_TEXCOORD:
            // A mesh without texture coordinates samples (0, 0) everywhere.
            if (mesh->uvwCount > 0 && mesh->uvw) {
                data = &mesh->uvw[0];
                bit = kOwnUvw;
            }
            s.components = 2;
            break;
        case QELV_ATTRIB_BONE_INDEX:
            data = &mesh->boneIdx;
            bit = kOwnBoneIdx;
            s.components = static_cast<GLint>(mesh->boneIdx.count);
            s.type = GL_UNSIGNED_BYTE;
            break;
        case QELV_ATTRIB_BONE_WEIGHT:
            data = &mesh->boneWeight;
            bit = kOwnBoneWeight;
            s.components = static_cast<GLint>(mesh->boneWeight.count);
            s.type = GL_UNSIGNED_BYTE;
            s.normalized = GL_TRUE;
            break;
        default:
            return s;
    }
    // A component count outside 1 to 4 (for example a bone stream with count 0 or 5) makes the
    // attribute absent. So do an unknown kind and a mesh without UV channels.
    if (!data || s.components < 1 || s.components > 4) return s;
    // The per-vertex byte size the stream must fit: position is 3 floats, 12 bytes; four bone
    // weights are 4 bytes.
    const uint32_t bytes = static_cast<uint32_t>(s.components) * (s.type == GL_FLOAT ? 4u : 1u);
    s.present = streamInBuffer(mesh, *data, bit, bytes, &s.stride, &s.offset);
    return s;
}

// A mesh node of the model with a mesh, whatever its rendering bit, or NULL.
QelvPODNode* meshNodeOf(QelvModel* model, int node) {
    // Mesh nodes are taken to be the first meshNodeCount entries of the node array. Their index
    // field selects the mesh. The render bit is not checked here; QelvShaderModule_DrawableNode
    // adds that check.
    if (!model || node < 0) return nullptr;
    QelvPODScene* scene = &model->scene;
    const uint32_t index = static_cast<uint32_t>(node);
    if (!scene->nodes || !scene->meshes || index >= scene->nodeCount || index >= scene->meshNodeCount) return nullptr;
    QelvPODNode* n = &scene->nodes[index];
    if (n->index < 0 || static_cast<uint32_t>(n->index) >= scene->meshCount) return nullptr;
    return n;
}

// Points the listed attributes at the bound vertex buffer; false (nothing
// enabled) when a required one is missing.
bool enableAttributes(const char* module, const QelvPODMesh* mesh, const uint8_t* kinds, int count) {
    // The first pass resolves every source and checks the required kinds (position, bone index,
    // bone weight) before touching GL. A missing one therefore returns with no array enabled. Each
    // attribute's location is its position in the list.
    AttributeSource sources[8];
    if (count > 8) return false;
    for (int i = 0; i < count; ++i) {
        sources[i] = sourceOf(mesh, kinds[i]);
        const bool required = kinds[i] == QELV_ATTRIB_POSITION || kinds[i] == QELV_ATTRIB_BONE_INDEX ||
                              kinds[i] == QELV_ATTRIB_BONE_WEIGHT;
        if (required && !sources[i].present) return false;
    }
    for (int i = 0; i < count; ++i) {
        const GLuint location = static_cast<GLuint>(i);
        const AttributeSource& s = sources[i];
        if (s.present) {
            glEnableVertexAttribArray(location);
            QELV_GL_CHECK(module);
            glVertexAttribPointer(location, s.components, s.type, s.normalized, s.stride,
                                  reinterpret_cast<const void*>(s.offset));
            QELV_GL_CHECK(module);
        } else {
            glDisableVertexAttribArray(location);
            QELV_GL_CHECK(module);
            glVertexAttrib4fv(location, s.constant);
            QELV_GL_CHECK(module);
        }
    }
    return true;
}

// Disables locations 0 to count-1 unconditionally. The draw functions call it even when
// enableAttributes refused the mesh.
void disableAttributes(const char* module, int count) {
    for (int i = 0; i < count; ++i) {
        glDisableVertexAttribArray(static_cast<GLuint>(i));
        QELV_GL_CHECK(module);
    }
}

// Called with (0, 0) after every draw, so no mesh buffer stays bound for the next module.
void bindBuffers(const char* module, GLuint vertexBuffer, GLuint indexBuffer) {
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    QELV_GL_CHECK(module);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
    QELV_GL_CHECK(module);
}

// Vertices a mesh's draw consumes: its strips with two more each, or three
// a triangle.
uint64_t drawnVertices(const QelvPODMesh* mesh) {
    // 64-bit so that large face or strip counts cannot wrap. For example, strips of lengths 4 and
    // 2 give 6 + 4 = 10; no strips and 5 faces give 15.
    if (mesh->stripCount == 0) return static_cast<uint64_t>(mesh->faceCount) * 3;
    uint64_t total = 0;
    for (uint32_t i = 0; i < mesh->stripCount; ++i) total += static_cast<uint64_t>(mesh->stripLengths[i]) + 2;
    return total;
}

}  // namespace

extern "C" {

// Both stages are always compiled, but the link is tried only when both succeeded. Otherwise
// linked stays -1 and the log stays empty in the error line.
int QelvShaderModule_Setup(QelvShaderModuleProgram* record, const QelvShaderModuleSource* source,
                           size_t locationsOffset) {
    GLuint vertexShader = 0, fragmentShader = 0, program = 0;
    const int vertexResult = QelvShader_Create(&vertexShader, source->vertex, GL_VERTEX_SHADER);
    const int fragmentResult = QelvShader_Create(&fragmentShader, source->fragment, GL_FRAGMENT_SHADER);
    char log[QELV_SHADER_ERROR_TEXT];
    log[0] = '\0';
    int linked = -1;
    if (vertexResult == 0 && fragmentResult == 0) {
        linked = QelvShader_CreateProgram(&program, vertexShader, fragmentShader, source->attributes,
                                          source->attributeCount, log);
    }
    if (linked != 0) {
        // A program the driver refuses is reported here; querying an unlinked
        // program would only end the process through the GL error check.
        QelvError(QELV_LOG_TAG, "<%s_SetupProgram> program not built (vertex %d, fragment %d): %s", source->name,
                  vertexResult, fragmentResult, log);
        // glDeleteShader ignores a name of 0, so a stage that failed to compile needs no special
        // case.
        QelvRenderState_UseProgram(0);
        if (program) glDeleteProgram(program);
        QELV_GL_CHECK(source->module);
        glDeleteShader(vertexShader);
        QELV_GL_CHECK(source->module);
        glDeleteShader(fragmentShader);
        QELV_GL_CHECK(source->module);
        record->vertexShader = record->fragmentShader = record->program = 0;
        return -1;
    }
    record->vertexShader = vertexShader;
    record->fragmentShader = fragmentShader;
    record->program = program;

    // The record is read as an int32 array starting at locationsOffset, one slot per uniform in
    // source order. A uniform the linker dropped stores -1.
    int32_t* locations = reinterpret_cast<int32_t*>(reinterpret_cast<uint8_t*>(record) + locationsOffset);
    for (int i = 0; i < source->uniformCount; ++i) {
        locations[i] = glGetUniformLocation(program, source->uniforms[i]);
        QELV_GL_CHECK(source->module);
    }
    // The link left the program current; samplers keep their units for the
    // record's whole life.
    QelvRenderState_UseProgram(program);
    for (int unit = 0; unit < 4; ++unit) {
        if (!(source->samplers & (1u << unit))) continue;
        glUniform1i(glGetUniformLocation(program, kSamplerNames[unit]), unit);
        QELV_GL_CHECK(source->module);
    }
    return 0;
}

QelvShaderModuleProgram* QelvShaderModule_Create(const QelvShaderModuleSource* source, size_t recordSize,
                                                 size_t locationsOffset, QelvShaderRenderFunction render) {
    // The record is cleared before Setup, so module fields that Setup does not write start at 0.
    // render is stored only when Setup succeeds; a failed record is freed.
    QelvShaderModuleProgram* record = static_cast<QelvShaderModuleProgram*>(QelvMemory_Alloc(recordSize));
    if (!record) {
        QelvError(QELV_LOG_TAG, "<%s_CreateProgram> out of memory.", source->name);
        return nullptr;
    }
    std::memset(record, 0, recordSize);
    if (QelvShaderModule_Setup(record, source, locationsOffset) != 0) {
        QelvMemory_Free(record);
        return nullptr;
    }
    record->render = render;
    return record;
}

// Program 0 is made current first, because GL only flags a program that is in use for deletion
// instead of deleting it.
void QelvShaderModule_Release(QelvShaderModuleProgram** record, const char* module) {
    if (!record || !*record) return;
    QelvShaderModuleProgram* r = *record;
    QelvRenderState_UseProgram(0);
    glDeleteProgram(r->program);
    QELV_GL_CHECK(module);
    glDeleteShader(r->vertexShader);
    QELV_GL_CHECK(module);
    glDeleteShader(r->fragmentShader);
    QELV_GL_CHECK(module);
    QelvMemory_Free(r);
    *record = nullptr;
}

// The same checks as meshNodeOf, plus the node's QELV_POD_NODE_RENDER bit.
QelvPODNode* QelvShaderModule_DrawableNode(QelvModel* model, int node) {
    QelvPODNode* n = meshNodeOf(model, node);
    if (!n || !(n->nodeFlags & QELV_POD_NODE_RENDER)) return nullptr;
    return n;
}

// A material is used only when its index is non-negative, below materialCount and the material
// array exists.
void QelvShaderModule_GetMaterial(const QelvModel* model, const QelvPODNode* node, QelvShaderMaterial* out) {
    const QelvPODScene* scene = &model->scene;
    const int32_t m = node->materialIndex;
    if (m >= 0 && static_cast<uint32_t>(m) < scene->materialCount && scene->materials) {
        const QelvPODMaterial& material = scene->materials[m];
        out->index = m;
        out->opacity = material.opacity;
        std::memcpy(out->ambient, material.ambient, sizeof(out->ambient));
        std::memcpy(out->diffuse, material.diffuse, sizeof(out->diffuse));
        std::memcpy(out->specular, material.specular, sizeof(out->specular));
        out->shininess = material.shininess;
        return;
    }
    // A node without material is drawn fully opaque in its texture's colour
    // and lit by its lights alone.
    out->index = -1;
    out->opacity = 1.0f;
    QelvVec3_Set(out->ambient, 0.0f, 0.0f, 0.0f);
    QelvVec3_Set(out->diffuse, 1.0f, 1.0f, 1.0f);
    QelvVec3_Set(out->specular, 0.0f, 0.0f, 0.0f);
    out->shininess = 0.2f;
}

// world is built in a local array, so worldOut may be NULL and is written only after mvp is
// complete.
void QelvShaderModule_NodeMatrices(QelvModel* model, QelvPODNode* node, const float* extra, const float* view,
                                   const float* projection, float* mvp, float* worldOut) {
    float world[16];
    QelvPODModel_GetWorldMatrix(&model->scene, world, node);
    if (extra) QelvMatrix_Multiply(world, extra, world);
    float viewProjection[16];
    QelvMatrix_Multiply(viewProjection, projection, view);
    QelvMatrix_Multiply(mvp, viewProjection, world);
    if (worldOut) std::memcpy(worldOut, world, sizeof(world));
}

// The arrays are zeroed, so slots beyond count upload as point lights with zero position and
// colour. All four slots are always uploaded, which overwrites values left by an earlier draw. For
// example, a set with count 6 uploads lightCount 4.
void QelvShaderModule_UploadLights(const char* module, const QelvLightSet* lights, int32_t countLoc, int32_t typeLoc,
                                   int32_t posDirLoc, int32_t colourLoc) {
    GLint types[QELV_MAX_LIGHTS] = {0, 0, 0, 0};
    GLfloat positions[QELV_MAX_LIGHTS * 3];
    GLfloat colours[QELV_MAX_LIGHTS * 4];
    std::memset(positions, 0, sizeof(positions));
    std::memset(colours, 0, sizeof(colours));
    uint32_t count = lights ? lights->count : 0;
    if (count > QELV_MAX_LIGHTS) count = QELV_MAX_LIGHTS;
    for (uint32_t i = 0; i < count; ++i) {
        types[i] = lights->lights[i].type;
        std::memcpy(positions + i * 3, lights->lights[i].position, 3 * sizeof(float));
        std::memcpy(colours + i * 4, lights->lights[i].colour, 4 * sizeof(float));
    }
    // A location of -1 (a uniform the program does not use) is ignored by GL.
    glUniform1i(countLoc, static_cast<GLint>(count));
    QELV_GL_CHECK(module);
    glUniform1iv(typeLoc, QELV_MAX_LIGHTS, types);
    QELV_GL_CHECK(module);
    glUniform3fv(posDirLoc, QELV_MAX_LIGHTS, positions);
    QELV_GL_CHECK(module);
    glUniform4fv(colourLoc, QELV_MAX_LIGHTS, colours);
    QELV_GL_CHECK(module);
}

void QelvShaderModule_UploadUnlit(const char* module, int32_t opacityLoc, float opacity, int32_t thresholdLoc,
                                  float threshold, int32_t matrixLoc, const float* matrix) {
    // Plain uploads to the current program, so the caller must have made the module's program
    // current before calling.
    glUniform1f(opacityLoc, opacity);
    QELV_GL_CHECK(module);
    glUniform1f(thresholdLoc, threshold);
    QELV_GL_CHECK(module);
    glUniformMatrix4fv(matrixLoc, 1, GL_FALSE, matrix);
    QELV_GL_CHECK(module);
}

// The texture is looked up only for a material node with an opacity texture array; otherwise NULL
// is passed to unit 3. Bit 0x80 of renderFlag is cleared only when clearFlag is set and a texture
// was found.
void QelvShaderModule_BindOpacity(QelvModel* model, QelvPODNode* node, const QelvShaderMaterial* material,
                                  int clearFlag) {
    QelvTexture* opacity = nullptr;
    if (material->index >= 0 && model->opacityTextures) opacity = model->opacityTextures[material->index];
    QelvTexture_Set(opacity, 3);
    if (clearFlag && opacity) node->renderFlag = static_cast<uint8_t>(node->renderFlag & ~0x80u);
}

// The callback receives the node as an unsigned index. A non-zero answer skips every binding
// below, including the default for a node without material.
void QelvShaderModule_BindDiffuse(QelvModel* model, int node, const QelvShaderMaterial* material, int callCallback,
                                  int defaultWithoutMaterial) {
    if (callCallback && model->nodeDrawCallback && model->nodeDrawCallback(model, static_cast<uint32_t>(node)) != 0) {
        return;  // the callback bound unit 0 itself
    }
    if (material->index < 0) {
        if (defaultWithoutMaterial) QelvTexture_Set(nullptr, 0);
        return;
    }
    QelvTexture* diffuse = model->diffuseTextures ? model->diffuseTextures[material->index] : nullptr;
    QelvTexture_Set(diffuse, 0);
}

// Uses meshNodeOf rather than QelvShaderModule_DrawableNode, so the render bit is not tested here.
// The vertex and index buffers are looked up by the node's mesh index.
void QelvShaderModule_DrawPlainMesh(const char* module, QelvModel* model, int node, const uint8_t* attributes,
                                    int count) {
    QelvPODNode* n = meshNodeOf(model, node);
    if (!n || !model->vertexBuffers || !model->indexBuffers) return;
    const QelvPODMesh* mesh = &model->scene.meshes[n->index];
    const GLuint vertexBuffer = model->vertexBuffers[n->index];
    const GLuint indexBuffer = model->indexBuffers[n->index];
    if (!vertexBuffer) return;
    // Without indices every drawn vertex must be one of the mesh's.
    if (!indexBuffer && drawnVertices(mesh) > mesh->vertexCount) return;

    // Attributes are pointed at the buffer after it is bound, because glVertexAttribPointer takes
    // its offset relative to the bound GL_ARRAY_BUFFER.
    bindBuffers(module, vertexBuffer, indexBuffer);
    if (enableAttributes(module, mesh, attributes, count)) {
        // Indices are 16-bit. A triangle list draws faceCount*3 of them from the start of the
        // buffer.
        if (mesh->stripCount == 0) {
            const GLsizei vertices = static_cast<GLsizei>(mesh->faceCount * 3);
            if (indexBuffer) {
                glDrawElements(GL_TRIANGLES, vertices, GL_UNSIGNED_SHORT, nullptr);
            } else {
                glDrawArrays(GL_TRIANGLES, 0, vertices);
            }
            QELV_GL_CHECK(module);
        } else {
            // start counts vertices or indices consumed so far. An indexed strip begins at byte
            // start*2. For example, strips of 4 and 2 draw 6 indices from byte 0, then 4 from byte
            // 12.
            uintptr_t start = 0;
            for (uint32_t i = 0; i < mesh->stripCount; ++i) {
                const GLsizei n2 = static_cast<GLsizei>(mesh->stripLengths[i] + 2);
                if (indexBuffer) {
                    glDrawElements(GL_TRIANGLE_STRIP, n2, GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(start * 2));
                } else {
                    glDrawArrays(GL_TRIANGLE_STRIP, static_cast<GLint>(start), n2);
                }
                QELV_GL_CHECK(module);
                start += static_cast<uintptr_t>(n2);
            }
        }
    }
    // Runs whether or not enableAttributes accepted the mesh, so the shared GL state is always
    // restored.
    disableAttributes(module, count);
    bindBuffers(module, 0, 0);
}

void QelvShaderModule_DrawSkinnedMesh(const char* module, QelvModel* model, int node, const float* extra,
                                      const uint8_t* attributes, int count, const QelvSkinLocations* locations) {
    QelvPODNode* n = meshNodeOf(model, node);
    if (!n || !model->vertexBuffers || !model->indexBuffers) return;
    const QelvPODMesh* mesh = &model->scene.meshes[n->index];
    const GLuint vertexBuffer = model->vertexBuffers[n->index];
    const GLuint indexBuffer = model->indexBuffers[n->index];
    // Skinned meshes are drawn as indexed triangle lists only.
    if (!vertexBuffer || !indexBuffer) return;

    bindBuffers(module, vertexBuffer, indexBuffer);
    if (enableAttributes(module, mesh, attributes, count)) {
        // Each batch gets its own bone palette, drawn from row batch of the batches table
        // (batchBoneMax entries per row). Bones beyond 16 are dropped to fit the shader arrays.
        const QelvBoneBatches& b = mesh->boneBatches;
        const GLint boneCount = static_cast<GLint>(mesh->boneIdx.count);
        float matrices[kMaxBatchBones * 16];
        float normals[kMaxBatchBones * 9];
        for (int32_t batch = 0; batch < b.batchCount; ++batch) {
            glUniform1i(locations->boneCount, boneCount);
            QELV_GL_CHECK(module);
            int32_t bones = b.batchBoneCount[batch];
            if (bones > kMaxBatchBones) bones = kMaxBatchBones;
            for (int32_t j = 0; j < bones; ++j) {
                const int32_t bone = b.batches[static_cast<size_t>(batch) * b.batchBoneMax + j];
                float* m = matrices + j * 16;
                // The matrix starts as identity before QelvPODModel_GetBoneWorldMatrix fills it.
                QelvMatrix_Identity(m);
                QelvPODModel_GetBoneWorldMatrix(&model->scene, m, n, &model->scene.nodes[bone]);
                if (extra) QelvMatrix_Multiply(m, extra, m);
                // The normal matrix is the transpose of the inverse of the bone matrix's upper
                // 3x3. It is computed only when the program has a location for it.
                if (locations->boneVecMatrixArray >= 0) {
                    float upper[9], inverse[9];
                    QelvMatrix3_ConstructorFromMatrix(upper, m);
                    QelvMatrix3_Inverse(inverse, upper);
                    QelvMatrix3_Transpose(normals + j * 9, inverse);
                }
            }
            if (bones > 0) {
                glUniformMatrix4fv(locations->boneMatrixArray, bones, GL_FALSE, matrices);
                QELV_GL_CHECK(module);
                if (locations->boneVecMatrixArray >= 0) {
                    glUniformMatrix3fv(locations->boneVecMatrixArray, bones, GL_FALSE, normals);
                    QELV_GL_CHECK(module);
                }
            }
            // A batch covers faces from its offset up to the next batch's offset, or up to
            // faceCount for the last batch. Each face is 3 indices of 2 bytes, so the byte offset
            // is first*6. For example, offsets 0 and 40 with 100 faces draw 120 indices from byte
            // 0, then 180 from byte 240.
            const int32_t first = b.batchOffset[batch];
            const int32_t end =
                batch + 1 < b.batchCount ? b.batchOffset[batch + 1] : static_cast<int32_t>(mesh->faceCount);
            if (end > first) {
                glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(3 * (end - first)), GL_UNSIGNED_SHORT,
                               reinterpret_cast<const void*>(static_cast<uintptr_t>(first) * 6));
                QELV_GL_CHECK(module);
            }
        }
    }
    disableAttributes(module, count);
    bindBuffers(module, 0, 0);
}

// A mesh without bone batches always passes. reason is written only on failure.
int QelvShaderModule_CheckMesh(const QelvPODMesh* mesh, const char** reason) {
    const QelvBoneBatches& b = mesh->boneBatches;
    if (b.batchCount <= 0) return 0;
    if (!b.batches || !b.batchBoneCount || !b.batchOffset) {
        *reason = "bone batch tables missing";
        return -1;
    }
    // Batches are drawn as triangle lists from the index buffer, which must
    // hold every batch's range.
    uint64_t indices = 0;
    // Without face data the index count stays 0, so any mesh with faces fails. Otherwise the count
    // is the strip or list total. For example, 10 faces over strips of 4 and 2 give 10 indices,
    // less than the 30 required, so the mesh is refused.
    if (mesh->faces.data) indices = drawnVertices(mesh);
    if (static_cast<uint64_t>(mesh->faceCount) * 3 > indices) {
        *reason = "bone batches reach past the indices";
        return -1;
    }
    // previous starts at 0, so offsets must be non-negative, non-decreasing and at most faceCount.
    // This keeps every batch range that DrawSkinnedMesh computes valid and empty or forward.
    int32_t previous = 0;
    for (int32_t i = 0; i < b.batchCount; ++i) {
        const int32_t offset = b.batchOffset[i];
        if (offset < previous || static_cast<uint32_t>(offset) > mesh->faceCount) {
            *reason = "bone batch offsets out of order";
            return -1;
        }
        previous = offset;
        // A batch's bone count must fit both the shader array of 16 and its row of batchBoneMax
        // entries in the batches table.
        if (b.batchBoneCount[i] < 0 || b.batchBoneCount[i] > kMaxBatchBones || b.batchBoneCount[i] > b.batchBoneMax) {
            *reason = "bone batch too large";
            return -1;
        }
    }
    return 0;
}

}  // extern "C"

// The model road's cost on the CPU, with a GL stand-in that counts calls
// and draws nothing (GlStandIn.h):
//  - one frame of a wallpaper-like scene: nine models (six static ones of
//    24 mesh nodes, ten of them alpha-blended each, and three skinned
//    actors of four bone batches), updated, drawn with the opaque/alpha
//    split into an array of 60 entries and the back-to-front pass; the
//    peer issues the same draws from a hand-written loop that keeps its own
//    GL state and checks no errors;
//  - loading a scene of about 1 MB with its textures against reading the
//    same file whole.
// Figures: CPU time per iteration, and GL calls, error checks and draws per
// frame as counters.
#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "GlStandIn.h"
#include "ModelScenes.h"
#include "QelvCamera.h"
#include "QelvLog.h"
#include "QelvMath.h"
#include "QelvModel.h"
#include "QelvResFile.h"
#include "QelvRuntimeContext.h"
#include "QelvTexture.h"
#include "Shaders/QelvSkinningShaders.h"
#include "Shaders/QelvTextureShaders.h"

namespace {

using qelvtest::MaterialSpec;
using qelvtest::MeshSpec;
using qelvtest::NodeSpec;
using qelvtest::SceneSpec;

// Six static models and three actors make up the nine models of the scene.
constexpr int kStaticModels = 6;
constexpr int kActors = 3;
constexpr int kNodesPerStatic = 24;
// The first ten of the 24 mesh nodes in each static model are blended, so the six static models
// give 60 blended nodes per frame.
constexpr int kBlendedPerStatic = 10;
// Equals kStaticModels × kBlendedPerStatic (6 × 10 = 60), so the engine's entries array and the
// peer's reserved vector each hold a whole frame's blended nodes.
constexpr uint32_t kDeferredCapacity = 60;

// A mesh of `vertices` vertices (positions on a spiral, coordinates, and
// with bones four indices and weights) and `faces` triangles over them.
MeshSpec gridMesh(uint32_t vertices, uint32_t faces, bool bones) {
    MeshSpec m;
    m.vertexCount = vertices;
    m.faceCount = faces;
    // Three position floats and two coordinate floats make 20 bytes per vertex; bones add four
    // index bytes and four weight bytes, for 28.
    m.stride = bones ? 28 : 20;
    m.interleaved.assign(static_cast<size_t>(vertices) * m.stride, 0);
    for (uint32_t v = 0; v < vertices; ++v) {
        const size_t at = static_cast<size_t>(v) * m.stride;
        // Positions step 0.01 per vertex along x and -z, and y cycles through seven heights; e.g.
        // vertex 10 sits at (0.1, 0.3, -0.1).
        const float t = static_cast<float>(v) * 0.01f;
        qelvtest::putFloat(&m.interleaved, at + 0, t);
        qelvtest::putFloat(&m.interleaved, at + 4, static_cast<float>(v % 7) * 0.1f);
        qelvtest::putFloat(&m.interleaved, at + 8, -t);
        // Coordinates: u alternates between 0 and 1, and v cycles through 0, 0.5 and 1.
        qelvtest::putFloat(&m.interleaved, at + 12, static_cast<float>(v % 2));
        qelvtest::putFloat(&m.interleaved, at + 16, static_cast<float>(v % 3) * 0.5f);
        if (bones) {
            // Four consecutive bone indices modulo 8; e.g. vertex 6 gets 6, 7, 0, 1.
            for (int k = 0; k < 4; ++k) m.interleaved[at + 20 + k] = static_cast<uint8_t>((v + k) % 8);
            // The four weight bytes add up to 255, so as normalized bytes they sum to 1.
            m.interleaved[at + 24] = 128;
            m.interleaved[at + 25] = 64;
            m.interleaved[at + 26] = 32;
            m.interleaved[at + 27] = 31;
        }
    }
    for (uint32_t f = 0; f < faces; ++f) {
        // Face f uses vertices f, f+1 and f+2, wrapped at the vertex count; e.g. face 15 of a
        // 16-vertex mesh is 15, 0, 1.
        for (uint32_t k = 0; k < 3; ++k) m.faces.push_back(static_cast<uint16_t>((f + k) % vertices));
    }
    if (bones) {
        // These offsets match the byte layout written above: indices at byte 20, weights at byte
        // 24.
        m.boneComponents = 4;
        m.boneIndexOffset = 20;
        m.boneWeightOffset = 24;
    }
    return m;
}

SceneSpec staticScene() {
    SceneSpec s;
    // Mesh 0 carries the solid nodes and mesh 1 the blended ones.
    s.meshes.push_back(gridMesh(64, 96, false));
    s.meshes.push_back(gridMesh(16, 14, false));
    s.textures = {"bark.pvr", "leaf.pvr"};
    MaterialSpec bark, leaf;
    bark.diffuse = 0;
    leaf.diffuse = 1;
    s.materials = {bark, leaf};
    for (int i = 0; i < kNodesPerStatic; ++i) {
        // Nodes 0 to 9 get mesh 1, material 1 and a "glass" name, and WallpaperScene later passes
        // those names as the alpha-blending list. The rest use mesh 0 and material 0.
        const bool blended = i < kBlendedPerStatic;
        // Nodes are laid out six to a row, with rows stepping back in z; e.g. node 13 is at (1, 0,
        // -2).
        s.nodes.push_back({blended ? 1 : 0,
                           (blended ? "glass" : "solid") + std::to_string(i),
                           blended ? 1 : 0,
                           -1,
                           {static_cast<float>(i % 6), 0.0f, -static_cast<float>(i / 6)}});
    }
    s.meshNodeCount = kNodesPerStatic;
    s.frameCount = 60;
    return s;
}

SceneSpec actorScene() {
    SceneSpec s;
    MeshSpec body = gridMesh(200, 400, true);
    // Four batches of up to eight bones each; the table is indexed as batch × batchBoneMax + j,
    // which is how drawDirect reads it.
    body.batchBoneMax = 8;
    body.batchCount = 4;
    for (int b = 0; b < 4; ++b) {
        // Entries run from 1 to 32, the indices of the bone nodes pushed after the body at node 0;
        // e.g. batch 1 lists nodes 9 to 16.
        for (int j = 0; j < 8; ++j) body.batchTable.push_back(1 + (b * 8 + j) % 32);
        body.batchBoneCounts.push_back(8);
        // Batches start at faces 0, 100, 200 and 300, splitting the 400 faces evenly.
        body.batchOffsets.push_back(b * 100);
    }
    s.meshes.push_back(body);
    s.nodes.push_back({0, "body", 0, -1, {}});
    // A chain of 32 bones.
    for (int b = 0; b < 32; ++b) s.nodes.push_back({0, "bone" + std::to_string(b), -1, b, {0.0f, 0.1f, 0.0f}});
    // Only node 0 is a mesh node; the 32 bones follow it.
    s.meshNodeCount = 1;
    s.textures = {"skin.pvr"};
    MaterialSpec skin;
    skin.diffuse = 0;
    s.materials = {skin};
    s.frameCount = 30;
    return s;
}

// A scene of about 1 MB: one mesh of 30000 vertices and 60000 triangles,
// 8 nodes on it, four textured materials.
SceneSpec largeScene() {
    SceneSpec s;
    // 30000 vertices × 20 bytes plus 60000 faces × 6 bytes come to 960000 bytes, the "about 1 MB".
    s.meshes.push_back(gridMesh(30000, 60000, false));
    for (int i = 0; i < 4; ++i) {
        s.textures.push_back("large" + std::to_string(i) + ".pvr");
        MaterialSpec m;
        m.diffuse = i;
        s.materials.push_back(m);
    }
    // Eight nodes over the single mesh, cycling through the four materials.
    for (int i = 0; i < 8; ++i) s.nodes.push_back({0, "part" + std::to_string(i), i % 4, -1, {}});
    s.meshNodeCount = 8;
    return s;
}

std::vector<uint8_t> texture64() {
    std::vector<vitest::Rgba> row;
    // One 64-pixel row, with red rising from 0 to 252 in steps of 4 and fixed green, blue and
    // alpha.
    for (int x = 0; x < 64; ++x) row.push_back({static_cast<uint8_t>(x * 4), 90, 160, 255});
    return qelvtest::stripedPvr(row, 64);
}

// A folder of its own under /tmp, removed when the fixture goes.
struct Folder {
    std::string path;
    Folder() {
        char name[] = "/tmp/qelv_model_bench_XXXXXX";
        // mkdtemp fills in the X's in place. On failure path stays empty, which both fixtures
        // check before writing. The trailing slash lets file names be appended directly.
        if (mkdtemp(name)) path = std::string(name) + "/";
    }
    ~Folder() {
        if (path.empty()) return;
        // Removal goes through the shell; a failure is only printed.
        const std::string command = "rm -rf '" + path + "'";
        if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", path.c_str());
    }
    bool write(const std::string& file, const std::vector<uint8_t>& bytes) const {
        return qelvtest::writeFile(path + file, bytes);
    }
};

// The engine started on the stand-in with the nine models loaded.
struct WallpaperScene {
    // Declared first, so it is destroyed last, after the destructor body has unloaded the models
    // and shut the engine down.
    Folder folder;
    QelvRuntimeContext context;
    QelvModel models[kStaticModels + kActors];
    QelvCamera camera;
    // Stays false if the folder, the engine, any file write or any load fails; both frame
    // benchmarks skip on it.
    bool ok = false;

    WallpaperScene() {
        QelvPOD_SetProgressLines(0);
        QelvEngineParams params;
        // Zeroed, so every parameter not set below is 0.
        std::memset(&params, 0, sizeof(params));
        params.surfaceWidth = 480;
        params.surfaceHeight = 800;
        // Returns early with ok still false; the destructor still runs.
        if (folder.path.empty() || QelvEngine_Init(&context, sizeof(params), &params) != 0) return;
        // Each later step runs only while ok is still true, so the first failure stops the chain.
        ok = folder.write("static.pod", qelvtest::writeScene(staticScene())) &&
             folder.write("actor.pod", qelvtest::writeScene(actorScene()));
        for (const char* t : {"bark.pvr", "leaf.pvr", "skin.pvr"}) ok = ok && folder.write(t, texture64());
        // Models 0 to 5 load static.pod and models 6 to 8 load actor.pod, all from the same
        // folder.
        for (int i = 0; ok && i < kStaticModels + kActors; ++i) {
            QelvModel_Create(&models[i]);
            ok = QelvModel_LoadContent(&models[i], folder.path.c_str(),
                                       i < kStaticModels ? "static.pod" : "actor.pod") == 0;
        }
        // The strings must stay alive while pointers holds their c_str values; both live until the
        // end of the constructor.
        std::vector<std::string> names;
        for (int i = 0; i < kBlendedPerStatic; ++i) names.push_back("glass" + std::to_string(i));
        std::vector<const char*> pointers;
        for (const std::string& n : names) pointers.push_back(n.c_str());
        // Only the static models get the list, which names glass0 to glass9, the blended nodes of
        // staticScene.
        for (int i = 0; i < kStaticModels; ++i) {
            QelvModel_SetAlphaBlendingNodes(&models[i], pointers.data(), static_cast<uint32_t>(pointers.size()));
        }
        QelvCamera_Create(&camera, 0);
        // The eye looks down at the middle of the node grid, which spans x 0 to 5 and z 0 to -3.
        const float eye[3] = {2.0f, 3.0f, 8.0f}, target[3] = {2.0f, 0.0f, -2.0f};
        QelvCamera_LookAt(&camera, eye, target, nullptr);
        QelvCamera_Project(&camera, 0.9f, 0.6f, 1.0f, 100.0f);
    }
    ~WallpaperScene() {
        for (QelvModel& m : models) QelvModel_Unload(&m);
        QelvEngine_Shutdown(&context);
    }
};

void reportCounts(benchmark::State& state) {
    const qelvbench::GlStandInCounts c = qelvbench::glStandInCounts();
    // Counts are reset just before the timed loop, so dividing by the iterations gives per-frame
    // figures.
    const double frames = static_cast<double>(state.iterations());
    state.counters["gl_calls_per_frame"] = static_cast<double>(c.calls) / frames;
    state.counters["gl_error_checks_per_frame"] = static_cast<double>(c.errorChecks) / frames;
    state.counters["draws_per_frame"] = static_cast<double>(c.draws) / frames;
}

void BM_EngineFrame(benchmark::State& state) {
    WallpaperScene scene;
    if (!scene.ok) {
        state.SkipWithError("scene did not load");
        return;
    }
    // The render calls fill this each frame; count restarts at 0, so the entries are reused.
    TransparentSPODNodeInfo entries[kDeferredCapacity];
    uint32_t deferred = 0;
    // Reset after the scene is built, so the loading calls stay out of the per-frame counts.
    qelvbench::resetGlStandInCounts();
    for (auto _ : state) {
        for (QelvModel& m : scene.models) QelvModel_Update(&scene.context, &m, 1.0f / 30.0f);
        uint32_t count = 0;
        QelvRenderer_SetZTestFunc(3);
        QelvRenderer_SetAlphaBlendMode(1);
        for (QelvModel& m : scene.models) {
            QelvModel_RenderWithCameraExCapacity(&m, nullptr, &scene.camera, nullptr, 0, 1, entries, &count,
                                                 kDeferredCapacity);
        }
        // Depth writes are off during the blended pass, so blended nodes do not hide one another,
        // and back on for the next frame's opaque pass.
        glDepthMask(GL_FALSE);
        QelvModel_RenderAlphaBlendingNodes(entries, count, 0);
        glDepthMask(GL_TRUE);
        // Only the last frame's count is kept for the counter.
        deferred = count;
    }
    reportCounts(state);
    state.counters["deferred_nodes"] = deferred;
}
BENCHMARK(BM_EngineFrame)->Unit(benchmark::kMicrosecond);

// ---- the peer: the same draws from a hand-written loop ----

struct DirectState {
    // All-ones values match no name, so the first use or bind issues its call.
    GLuint program = 0xFFFFFFFFu;
    // Starts at 0, so binding texture 0 to a unit before anything else is skipped as already done.
    GLuint textures[4] = {0, 0, 0, 0};
    GLuint activeUnit = 0xFFFFFFFFu;
    GLuint vertexBuffer = 0xFFFFFFFFu, indexBuffer = 0xFFFFFFFFu;
    int enabledArrays = 0;

    // Each setter issues a GL call only when the value differs from what this struct last set.
    void use(GLuint p) {
        if (p != program) glUseProgram(program = p);
    }
    void bind(GLuint unit, GLuint texture) {
        if (textures[unit] == texture) return;
        // Units are switched only when needed; e.g. binding on unit 3 and then on unit 0 issues
        // two glActiveTexture calls, and a second bind on unit 0 issues none.
        if (activeUnit != unit) glActiveTexture(GL_TEXTURE0 + (activeUnit = unit));
        glBindTexture(GL_TEXTURE_2D, textures[unit] = texture);
    }
    void buffers(GLuint vb, GLuint ib) {
        if (vb != vertexBuffer) glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer = vb);
        if (ib != indexBuffer) glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer = ib);
    }
    // Only the difference is enabled or disabled; e.g. going from 2 to 4 enables arrays 2 and 3,
    // and going back to 2 disables them.
    void arrays(int n) {
        for (int i = enabledArrays; i < n; ++i) glEnableVertexAttribArray(static_cast<GLuint>(i));
        for (int i = n; i < enabledArrays; ++i) glDisableVertexAttribArray(static_cast<GLuint>(i));
        enabledArrays = n;
    }
};

// Draws one mesh node with the shader program the engine attached to it, reading that program's
// uniform locations, with no error checks.
void drawDirect(DirectState* gl, QelvModel* model, uint32_t index, const float* viewProjection) {
    QelvPODScene* scene = &model->scene;
    QelvPODNode* node = &scene->nodes[index];
    // Skips nodes without the render flag or without a program.
    if (!(node->nodeFlags & QELV_POD_NODE_RENDER) || !node->shaderProgram) return;
    const QelvPODMesh* mesh = &scene->meshes[node->index];
    const int32_t m = node->materialIndex;
    // Material opacity is scaled by the global alpha; a node without a material uses the global
    // alpha alone.
    const float opacity = m >= 0 ? scene->materials[m].opacity * g_fQelvGlobalAlpha : g_fQelvGlobalAlpha;
    QelvTexture* diffuse = m >= 0 ? model->diffuseTextures[m] : nullptr;
    QelvTexture* alpha = m >= 0 ? model->opacityTextures[m] : nullptr;
    gl->buffers(model->vertexBuffers[node->index], model->indexBuffers[node->index]);
    // With the vertex buffer bound, the coordinate pointer's value serves as a byte offset into
    // that buffer, and positions start at offset 0.
    const uintptr_t uv = reinterpret_cast<uintptr_t>(mesh->uvw[0].data);
    if (!mesh->skinned) {
        const auto* r = reinterpret_cast<const QelvTextureShaderProgram*>(node->shaderProgram);
        gl->use(r->head.program);
        float world[16], mvp[16];
        QelvPODModel_GetWorldMatrix(scene, world, node);
        // mvp = viewProjection × world for this node.
        QelvMatrix_Multiply(mvp, viewProjection, world);
        glUniform1f(r->opacity, opacity);
        glUniform1f(r->alphaThreshold, r->threshold);
        glUniformMatrix4fv(r->mvpMatrix, 1, GL_FALSE, mvp);
        // Unit 3 takes the opacity texture and unit 0 the diffuse one, with the default texture
        // standing in for a missing one. Binding unit 0 last leaves it active.
        gl->bind(3, alpha ? alpha->glTexture : Qelvtexture_GetDefault()->glTexture);
        gl->bind(0, diffuse ? diffuse->glTexture : Qelvtexture_GetDefault()->glTexture);
        gl->arrays(2);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, static_cast<GLsizei>(mesh->vertex.stride), nullptr);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, static_cast<GLsizei>(mesh->uvw[0].stride),
                              reinterpret_cast<const void*>(uv));
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(mesh->faceCount * 3), GL_UNSIGNED_SHORT, nullptr);
        return;
    }
    const auto* r = reinterpret_cast<const QelvSkinningTextureShaderProgram*>(node->shaderProgram);
    gl->use(r->head.program);
    glUniform1f(r->opacity, opacity);
    glUniform1f(r->alphaThreshold, r->threshold);
    glUniformMatrix4fv(r->viewProjMatrix, 1, GL_FALSE, viewProjection);
    gl->bind(3, alpha ? alpha->glTexture : Qelvtexture_GetDefault()->glTexture);
    gl->bind(0, diffuse ? diffuse->glTexture : Qelvtexture_GetDefault()->glTexture);
    gl->arrays(4);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, static_cast<GLsizei>(mesh->vertex.stride), nullptr);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, static_cast<GLsizei>(mesh->uvw[0].stride),
                          reinterpret_cast<const void*>(uv));
    // Bone indices and weights are passed by their mesh data pointers; the weights are normalized,
    // so 255 reads as 1.
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_FALSE, static_cast<GLsizei>(mesh->boneIdx.stride),
                          mesh->boneIdx.data);
    glVertexAttribPointer(3, 4, GL_UNSIGNED_BYTE, GL_TRUE, static_cast<GLsizei>(mesh->boneWeight.stride),
                          mesh->boneWeight.data);
    const QelvBoneBatches& b = mesh->boneBatches;
    // Room for 16 matrices of 16 floats; each batch fills batchBoneCount of them, eight in
    // actorScene.
    float bones[16 * 16];
    // Each batch gets one bone-matrix upload and one draw.
    for (int32_t batch = 0; batch < b.batchCount; ++batch) {
        glUniform1i(r->boneCount, static_cast<GLint>(mesh->boneIdx.count));
        for (int32_t j = 0; j < b.batchBoneCount[batch]; ++j) {
            QelvPODModel_GetBoneWorldMatrix(scene, bones + j * 16, node,
                                            &scene->nodes[b.batches[batch * b.batchBoneMax + j]]);
        }
        glUniformMatrix4fv(r->boneMatrixArray, b.batchBoneCount[batch], GL_FALSE, bones);
        const int32_t first = b.batchOffset[batch];
        // A batch runs to the next batch's first face, and the last batch to the mesh's face
        // count; e.g. batch 3 of actorScene covers faces 300 to 400.
        const int32_t end = batch + 1 < b.batchCount ? b.batchOffset[batch + 1] : static_cast<int32_t>(mesh->faceCount);
        // Each face is three 16-bit indices, six bytes, so batch 2 starts at byte 1200 and draws
        // 300 indices.
        glDrawElements(GL_TRIANGLES, 3 * (end - first), GL_UNSIGNED_SHORT,
                       reinterpret_cast<const void*>(static_cast<uintptr_t>(first) * 6));
    }
}

struct Deferred {
    QelvModel* model;
    uint32_t node;
    float distance;
};

// Uses the same models and camera as BM_EngineFrame. Opaque nodes draw at once; the rest are
// deferred, sorted and drawn back to front.
void BM_DirectGLFrame(benchmark::State& state) {
    WallpaperScene scene;
    if (!scene.ok) {
        state.SkipWithError("scene did not load");
        return;
    }
    std::vector<Deferred> deferred;
    // Reserved for a frame's 60 blended nodes, so push_back inside the loop does not reallocate.
    deferred.reserve(kDeferredCapacity);
    qelvbench::resetGlStandInCounts();
    for (auto _ : state) {
        for (QelvModel& m : scene.models) QelvModel_Update(&scene.context, &m, 1.0f / 30.0f);
        // A fresh state each frame, so every frame issues its first binds again.
        DirectState gl;
        float viewProjection[16];
        // Projection times view, computed once per frame and shared by every draw.
        QelvMatrix_Multiply(viewProjection, scene.camera.projection, scene.camera.view);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        deferred.clear();
        for (QelvModel& m : scene.models) {
            for (uint32_t i = 0; i < m.scene.meshNodeCount; ++i) {
                const QelvPODNode& node = m.scene.nodes[i];
                const float opacity = node.materialIndex >= 0 ? m.scene.materials[node.materialIndex].opacity : 1.0f;
                // A node draws at once only when fully opaque and bit 0x80 of renderFlag is set;
                // every other mesh node goes to the deferred list.
                if (opacity >= 1.0f && g_fQelvGlobalAlpha >= 1.0f && (node.renderFlag & 0x80)) {
                    drawDirect(&gl, &m, i, viewProjection);
                } else {
                    deferred.push_back({&m, i, 0.0f});
                }
            }
        }
        for (Deferred& d : deferred) {
            float world[16];
            QelvPODModel_GetWorldMatrix(&d.model->scene, world, &d.model->scene.nodes[d.node]);
            const float dx = world[12] - scene.camera.position[0], dy = world[13] - scene.camera.position[1],
                        dz = world[14] - scene.camera.position[2];
            // The squared distance from the camera to the node's translation, entries 12 to 14 of
            // its world matrix. Squaring keeps the order, so no square root is needed.
            d.distance = dx * dx + dy * dy + dz * dz;
        }
        // Sorted by descending distance, so the farthest node draws first.
        std::sort(deferred.begin(), deferred.end(),
                  [](const Deferred& a, const Deferred& b) { return a.distance > b.distance; });
        glDepthMask(GL_FALSE);
        for (const Deferred& d : deferred) drawDirect(&gl, d.model, d.node, viewProjection);
        glDepthMask(GL_TRUE);
        // Disables every array this frame enabled.
        gl.arrays(0);
    }
    reportCounts(state);
    // The last frame's list size, to compare with the engine's deferred_nodes.
    state.counters["deferred_nodes"] = static_cast<double>(deferred.size());
}
BENCHMARK(BM_DirectGLFrame)->Unit(benchmark::kMicrosecond);

// ---- loading ----

struct LargeScene {
    Folder folder;
    QelvRuntimeContext context;
    // The size of the written scene file, used for the bytes-processed rate.
    size_t bytes = 0;
    bool ok = false;
    LargeScene() {
        QelvPOD_SetProgressLines(0);
        QelvEngineParams params;
        std::memset(&params, 0, sizeof(params));
        params.surfaceWidth = 480;
        params.surfaceHeight = 800;
        if (folder.path.empty() || QelvEngine_Init(&context, sizeof(params), &params) != 0) return;
        // Only the scene and its textures are written here; nothing is loaded.
        const std::vector<uint8_t> image = qelvtest::writeScene(largeScene());
        bytes = image.size();
        ok = folder.write("large.pod", image);
        for (int i = 0; i < 4; ++i) ok = ok && folder.write("large" + std::to_string(i) + ".pvr", texture64());
    }
    // No model is held, so only the engine needs shutting down.
    ~LargeScene() { QelvEngine_Shutdown(&context); }
};

void BM_LoadContent1MB(benchmark::State& state) {
    LargeScene scene;
    if (!scene.ok) {
        state.SkipWithError("scene not written");
        return;
    }
    for (auto _ : state) {
        QelvModel model;
        QelvModel_Create(&model);
        if (QelvModel_LoadContent(&model, scene.folder.path.c_str(), "large.pod") != 0) {
            state.SkipWithError("load failed");
        }
        QelvModel_Unload(&model);
    }
    state.counters["scene_bytes"] = static_cast<double>(scene.bytes);
    // iterations × scene.bytes, giving a rate measured against the file's size.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * scene.bytes));
}
BENCHMARK(BM_LoadContent1MB)->Unit(benchmark::kMicrosecond);

// The peer: the same file read whole, nothing parsed or uploaded.
void BM_ReadFile1MB(benchmark::State& state) {
    LargeScene scene;
    if (!scene.ok) {
        state.SkipWithError("scene not written");
        return;
    }
    // The same file that BM_LoadContent1MB loads.
    const std::string path = scene.folder.path + "large.pod";
    for (auto _ : state) {
        QelvResFile file;
        QelvResFile_Create(&file, path.c_str());
        // Keeps the read's result in use, so the compiler cannot drop the read.
        benchmark::DoNotOptimize(QelvResFile_DataPtr(&file));
        QelvResFile_Release(&file);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * scene.bytes));
}
BENCHMARK(BM_ReadFile1MB)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

// Scenes of the effects tests, written with the POD writer and read into a
// model record in memory: cubes placed by their nodes' static positions
// (for boxes, picking and shadows) and flat quads with normals, tangents
// and texture coordinates (for lighting), with materials whose colours the
// test chooses.
#ifndef QELV_TESTS_EFFECTS_SCENES_H
#define QELV_TESTS_EFFECTS_SCENES_H

#include <GLES2/gl2.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "PodScenes.h"
#include "QelvModel.h"

namespace qelvtest {

// Interleaved vertex of the test meshes: position, normal, texture
// coordinates, tangent, binormal.
constexpr uint32_t kVertexFloats = 14;
constexpr uint32_t kVertexStride = kVertexFloats * 4;

inline void putVertex(std::vector<uint8_t>* out, const float p[3], const float n[3], float u, float v) {
    appendFloats(out, {p[0], p[1], p[2], n[0], n[1], n[2], u, v, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, -1.0f});
}

inline void addStreams(PodMeshDesc* m) {
    using namespace vitest::pod;
    m->streams = {{kMeshPositions, kFloat, 3, kVertexStride, 0},
                  {kMeshNormals, kFloat, 3, kVertexStride, 12},
                  {kMeshUvw, kFloat, 2, kVertexStride, 24},
                  {kMeshTangents, kFloat, 3, kVertexStride, 32},
                  {kMeshBinormals, kFloat, 3, kVertexStride, 44}};
}

// A cube of half size h around the origin: 8 vertices, 12 indexed
// triangles facing outwards (normals are the corner directions).
inline PodMeshDesc cubeMesh(float h) {
    PodMeshDesc m;
    m.vertexCount = 8;
    for (int k = 0; k < 8; ++k) {
        const float p[3] = {(k & 4) ? h : -h, (k & 2) ? h : -h, (k & 1) ? h : -h};
        const float n[3] = {p[0] / h, p[1] / h, p[2] / h};
        putVertex(&m.interleaved, p, n, (k & 4) ? 1.0f : 0.0f, (k & 2) ? 1.0f : 0.0f);
    }
    // Corners by bits (x 4, y 2, z 1); each face as two counter-clockwise
    // triangles seen from outside.
    m.faces = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
               2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
    m.faceCount = 12;
    addStreams(&m);
    return m;
}

// A square of half size h in the plane y = 0 facing +y, texture (0, 0) at
// (-h, -h) to (1, 1) at (h, h); two indexed triangles.
inline PodMeshDesc floorMesh(float h) {
    PodMeshDesc m;
    m.vertexCount = 4;
    const float up[3] = {0, 1, 0};
    const float corners[4][3] = {{-h, 0, h}, {h, 0, h}, {h, 0, -h}, {-h, 0, -h}};
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int k = 0; k < 4; ++k) putVertex(&m.interleaved, corners[k], up, uv[k][0], uv[k][1]);
    m.faces = {0, 1, 2, 0, 2, 3};
    m.faceCount = 2;
    addStreams(&m);
    return m;
}

// A square of half size h in the plane y = 0 facing +y, skinned to one
// bone: every vertex follows bone slot 0 fully. Vertex: position, normal,
// texture coordinates, two bone indices and two weights (bytes); stride
// 36.
inline PodMeshDesc skinnedFloorMesh(float h, int32_t boneNode) {
    using namespace vitest::pod;
    PodMeshDesc m;
    m.vertexCount = 4;
    const float corners[4][3] = {{-h, 0, h}, {h, 0, h}, {h, 0, -h}, {-h, 0, -h}};
    for (int k = 0; k < 4; ++k) {
        appendFloats(&m.interleaved, {corners[k][0], corners[k][1], corners[k][2], 0, 1, 0, 0.5f, 0.5f});
        const uint8_t bones[4] = {0, 0, 255, 0};
        m.interleaved.insert(m.interleaved.end(), bones, bones + 4);
    }
    m.faces = {0, 1, 2, 0, 2, 3};
    m.faceCount = 2;
    m.streams = {{kMeshPositions, kFloat, 3, 36, 0},
                 {kMeshNormals, kFloat, 3, 36, 12},
                 {kMeshUvw, kFloat, 2, 36, 24},
                 {kMeshBoneIndices, kUnsignedByte, 2, 36, 32},
                 {kMeshBoneWeights, kUnsignedByte, 2, 36, 34}};
    m.batchTable = {boneNode};
    m.batchBoneCounts = {1};
    m.batchOffsets = {0};
    m.batchBoneMax = 1;
    m.batchCount = 1;
    return m;
}

// A square of half size h on the slope y = x (normal (-1, 1, 0) / sqrt 2),
// facing up and to the left.
inline PodMeshDesc slopeMesh(float h) {
    PodMeshDesc m;
    m.vertexCount = 4;
    const float n = 0.70710678f;
    const float normal[3] = {-n, n, 0};
    const float corners[4][3] = {{-h, -h, h}, {h, h, h}, {h, h, -h}, {-h, -h, -h}};
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int k = 0; k < 4; ++k) putVertex(&m.interleaved, corners[k], normal, uv[k][0], uv[k][1]);
    m.faces = {0, 1, 2, 0, 2, 3};
    m.faceCount = 2;
    addStreams(&m);
    return m;
}

struct TestMaterial {
    std::string name = "material";
    float opacity = 1.0f;
    float ambient[3] = {0, 0, 0};
    float diffuse[3] = {1, 1, 1};
    float specular[3] = {0, 0, 0};
    float shininess = 0.0f;
};

// A mesh node: mesh index, material and position.
inline PodNodeDesc meshNode(int32_t mesh, const std::string& name, float x, float y, float z, int32_t material = -1) {
    PodNodeDesc n;
    n.index = mesh;
    n.name = name;
    n.material = material;
    n.staticPosition = {x, y, z};
    return n;
}

inline vitest::PodWriter writeEffectsScene(const PodSceneDesc& d, const std::vector<TestMaterial>& materials) {
    using namespace vitest::pod;
    vitest::PodWriter w;
    w.version();
    w.begin(kScene);
    w.f32s(kBackground, {0, 0, 0});
    w.f32s(kAmbient, {0, 0, 0});
    w.u32(kCameraCount, 0);
    w.u32(kLightCount, static_cast<uint32_t>(d.lights.size()));
    w.u32(kMeshCount, static_cast<uint32_t>(d.meshes.size()));
    w.u32(kNodeCount, static_cast<uint32_t>(d.nodes.size()));
    w.u32(kMeshNodeCount, d.meshNodeCount);
    w.u32(kTextureCount, 0);
    w.u32(kMaterialCount, static_cast<uint32_t>(materials.size()));
    w.u32(kFrameCount, d.frameCount);
    if (d.fps >= 0) w.u32(kFps, static_cast<uint32_t>(d.fps));
    for (const PodLightDesc& l : d.lights) {
        w.begin(kLight);
        w.i32(kLightTarget, l.target);
        w.f32s(kLightColour, {l.colour[0], l.colour[1], l.colour[2]});
        w.u32(kLightType, l.type);
        w.end(kLight);
    }
    for (const PodMeshDesc& m : d.meshes) writeMesh(w, m);
    for (const PodNodeDesc& n : d.nodes) writeNode(w, n);
    for (const TestMaterial& m : materials) {
        w.begin(kMaterial);
        w.text(kMaterialName, m.name);
        w.i32(kMaterialDiffuseTexture, -1);
        w.f32s(kMaterialOpacity, {m.opacity});
        w.f32s(kMaterialAmbient, {m.ambient[0], m.ambient[1], m.ambient[2]});
        w.f32s(kMaterialDiffuse, {m.diffuse[0], m.diffuse[1], m.diffuse[2]});
        w.f32s(kMaterialSpecular, {m.specular[0], m.specular[1], m.specular[2]});
        w.f32s(kMaterialShininess, {m.shininess});
        w.end(kMaterial);
    }
    w.end(kScene);
    return w;
}

// A model read from a scene in memory, with its box arrays; no GL objects.
// The scene image lives as long as the model.
class SceneModel {
public:
    SceneModel() { std::memset(&model, 0, sizeof(model)); }
    ~SceneModel() {
        if (read_) QelvPODModel_Release(&model.scene);
    }
    SceneModel(const SceneModel&) = delete;
    SceneModel& operator=(const SceneModel&) = delete;

    bool read(const PodSceneDesc& d, const std::vector<TestMaterial>& materials = {}) {
        image_ = writeEffectsScene(d, materials).bytes();
        if (QelvPODModel_ReadFromMemory(&model.scene, image_.data(), static_cast<uint32_t>(image_.size()), nullptr, 0,
                                        nullptr, 0) != 0) {
            return false;
        }
        read_ = true;
        boxes_.assign(model.scene.meshNodeCount, QelvBoundingBox());
        screen_.assign(model.scene.meshNodeCount, QelvBoundingBox());
        model.nodeBoxes = boxes_.data();
        model.screenBoxes = screen_.data();
        // Materials without textures: the draws bind the default texture.
        const size_t materialSlots = model.scene.materialCount > 0 ? model.scene.materialCount : 1;
        diffuse_.assign(materialSlots, nullptr);
        opacity_.assign(materialSlots, nullptr);
        model.diffuseTextures = diffuse_.data();
        model.opacityTextures = opacity_.data();
        return true;
    }
    // Vertex and index buffers of every mesh, as model loading makes them;
    // needs a current GL context, and the buffers die with it.
    void upload() {
        const QelvPODScene& scene = model.scene;
        vertexBuffers_.assign(scene.meshCount, 0);
        indexBuffers_.assign(scene.meshCount, 0);
        for (uint32_t m = 0; m < scene.meshCount; ++m) {
            const QelvPODMesh& mesh = scene.meshes[m];
            glGenBuffers(1, &vertexBuffers_[m]);
            glBindBuffer(GL_ARRAY_BUFFER, vertexBuffers_[m]);
            glBufferData(GL_ARRAY_BUFFER, mesh.interleavedLength, mesh.interleaved, GL_STATIC_DRAW);
            if (mesh.faces.data) {
                glGenBuffers(1, &indexBuffers_[m]);
                glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffers_[m]);
                glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh.faceCount) * 6, mesh.faces.data,
                             GL_STATIC_DRAW);
            }
        }
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        model.vertexBuffers = vertexBuffers_.data();
        model.indexBuffers = indexBuffers_.data();
    }
    QelvModel model;

private:
    bool read_ = false;
    std::vector<uint8_t> image_;
    std::vector<QelvBoundingBox> boxes_, screen_;
    std::vector<QelvTexture*> diffuse_, opacity_;
    std::vector<uint32_t> vertexBuffers_, indexBuffers_;
};

}  // namespace qelvtest

#endif

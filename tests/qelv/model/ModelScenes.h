// Scenes and textures of the model tests and benchmarks: small POD scenes
// described as plain values and written with the POD writer (a textured
// quad, a skinned quad with bone batches, nodes without materials, lights
// and cameras), and solid and striped PVR textures.
#ifndef QELV_TESTS_MODEL_SCENES_H
#define QELV_TESTS_MODEL_SCENES_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "EglContext.h"
#include "PodWriter.h"
#include "TextureFixtures.h"

namespace qelvtest {

struct MeshSpec {
    uint32_t vertexCount = 0;
    uint32_t faceCount = 0;
    std::vector<uint16_t> faces;   // empty: no faces group
    std::vector<uint32_t> strips;  // triangles per strip
    std::vector<uint8_t> interleaved;
    bool writeInterleaved = true;
    uint32_t stride = 20;
    bool positions = true;
    uint32_t positionOffset = 0;
    bool uvs = true;
    uint32_t uvOffset = 12;
    // Bone streams (unsigned bytes) when boneComponents > 0.
    uint32_t boneComponents = 0;
    uint32_t boneIndexOffset = 0;
    uint32_t boneWeightOffset = 0;
    bool normals = false;
    uint32_t normalOffset = 0;
    std::vector<int32_t> batchTable, batchBoneCounts, batchOffsets;
    int32_t batchBoneMax = 0;
    int32_t batchCount = 0;
};

struct NodeSpec {
    int32_t index = 0;
    std::string name;
    int32_t material = -1;
    int32_t parent = -1;
    std::vector<float> position;  // static position, or none
};

struct MaterialSpec {
    std::string name = "material";
    int32_t diffuse = -1;
    float opacity = 1.0f;
    bool nameOnly = false;  // nothing but the name: opacity stays 0
    std::vector<float> ambient, diffuseColour;
};

struct LightSpec {
    uint32_t type = 1;
    float colour[3] = {1.0f, 1.0f, 1.0f};
};

struct SceneSpec {
    std::vector<MeshSpec> meshes;
    std::vector<NodeSpec> nodes;  // mesh nodes, then light nodes, then camera nodes, then plain nodes
    uint32_t meshNodeCount = 0;
    std::vector<std::string> textures;
    std::vector<MaterialSpec> materials;
    std::vector<LightSpec> lights;
    std::vector<int32_t> cameraTargets;  // one camera per entry
    uint32_t frameCount = 0;
    uint32_t fps = 30;
};

inline void putFloat(std::vector<uint8_t>* out, size_t at, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    set32(out, at, v);
}

inline std::vector<uint8_t> writeScene(const SceneSpec& s) {
    using namespace vitest::pod;
    vitest::PodWriter w;
    w.version().begin(kScene);
    w.u32(kCameraCount, static_cast<uint32_t>(s.cameraTargets.size()));
    w.u32(kLightCount, static_cast<uint32_t>(s.lights.size()));
    w.u32(kMeshCount, static_cast<uint32_t>(s.meshes.size()));
    w.u32(kNodeCount, static_cast<uint32_t>(s.nodes.size()));
    w.u32(kMeshNodeCount, s.meshNodeCount);
    w.u32(kTextureCount, static_cast<uint32_t>(s.textures.size()));
    w.u32(kMaterialCount, static_cast<uint32_t>(s.materials.size()));
    w.u32(kFrameCount, s.frameCount);
    w.u32(kFps, s.fps);
    for (int32_t target : s.cameraTargets) {
        w.begin(kCamera).i32(kCameraTarget, target).f32s(kCameraFov, {0.7f}).f32s(kCameraFar, {100.0f});
        w.f32s(kCameraNear, {1.0f}).end(kCamera);
    }
    for (const LightSpec& l : s.lights) {
        w.begin(kLight).i32(kLightTarget, -1).f32s(kLightColour, {l.colour[0], l.colour[1], l.colour[2]});
        w.u32(kLightType, l.type).end(kLight);
    }
    for (const MeshSpec& m : s.meshes) {
        w.begin(kMesh).u32(kMeshVertexCount, m.vertexCount).u32(kMeshFaceCount, m.faceCount);
        w.u32(kMeshUvwCount, m.uvs ? 1 : 0);
        if (!m.faces.empty()) w.faces(m.faces);
        if (!m.strips.empty()) {
            w.u32s(kMeshStripLengths, m.strips).u32(kMeshStripCount, static_cast<uint32_t>(m.strips.size()));
        }
        if (m.writeInterleaved) w.block(kMeshInterleaved, m.interleaved.data(), m.interleaved.size());
        if (m.positions) w.dataOffset(kMeshPositions, kFloat, 3, m.stride, m.positionOffset);
        if (m.normals) w.dataOffset(kMeshNormals, kFloat, 3, m.stride, m.normalOffset);
        if (m.uvs) w.dataOffset(kMeshUvw, kFloat, 2, m.stride, m.uvOffset);
        if (m.boneComponents > 0) {
            w.dataOffset(kMeshBoneIndices, kUnsignedByte, m.boneComponents, m.stride, m.boneIndexOffset);
            w.dataOffset(kMeshBoneWeights, kUnsignedByte, m.boneComponents, m.stride, m.boneWeightOffset);
        }
        if (m.batchCount > 0) {
            w.i32s(kMeshBatchTable, m.batchTable).i32s(kMeshBatchBoneCounts, m.batchBoneCounts);
            w.i32s(kMeshBatchOffsets, m.batchOffsets).i32(kMeshBatchBoneMax, m.batchBoneMax);
            w.i32(kMeshBatchCount, m.batchCount);
        }
        w.end(kMesh);
    }
    for (const NodeSpec& n : s.nodes) {
        w.begin(kNode).i32(kNodeIndex, n.index).text(kNodeName, n.name).i32(kNodeMaterial, n.material);
        w.i32(kNodeParent, n.parent);
        if (!n.position.empty()) w.f32s(kNodeStaticPosition, n.position);
        w.end(kNode);
    }
    for (const std::string& t : s.textures) w.begin(kTexture).text(kTextureName, t).end(kTexture);
    for (const MaterialSpec& m : s.materials) {
        w.begin(kMaterial).text(kMaterialName, m.name);
        if (!m.nameOnly) {
            w.i32(kMaterialDiffuseTexture, m.diffuse).f32s(kMaterialOpacity, {m.opacity});
            if (!m.ambient.empty()) w.f32s(kMaterialAmbient, m.ambient);
            if (!m.diffuseColour.empty()) w.f32s(kMaterialDiffuse, m.diffuseColour);
        }
        w.end(kMaterial);
    }
    w.end(kScene);
    return w.bytes();
}

// A quad of side `size` in the z = 0 plane around the origin, texture
// coordinates (0,0) to (1,1), drawn as two indexed triangles. uv, when
// given, replaces every vertex's coordinates.
inline MeshSpec quadMesh(float size = 2.0f, const float* uv = nullptr) {
    MeshSpec m;
    m.vertexCount = 4;
    m.faceCount = 2;
    m.faces = {0, 1, 2, 2, 1, 3};
    m.interleaved.assign(4 * 20, 0);
    const float h = size / 2.0f;
    const float corners[4][4] = {{-h, -h, 0, 0}, {h, -h, 1, 0}, {-h, h, 0, 1}, {h, h, 1, 1}};
    for (int v = 0; v < 4; ++v) {
        putFloat(&m.interleaved, v * 20 + 0, corners[v][0]);
        putFloat(&m.interleaved, v * 20 + 4, corners[v][1]);
        putFloat(&m.interleaved, v * 20 + 8, 0.0f);
        putFloat(&m.interleaved, v * 20 + 12, uv ? uv[0] : corners[v][2]);
        putFloat(&m.interleaved, v * 20 + 16, uv ? uv[1] : corners[v][3]);
    }
    return m;
}

// One quad node with one material whose diffuse texture is `texture`
// (empty: no texture).
inline SceneSpec quadScene(const std::string& texture = "leaf.pvr", float size = 2.0f) {
    SceneSpec s;
    s.meshes.push_back(quadMesh(size));
    s.nodes.push_back({0, "quad", 0, -1, {}});
    s.meshNodeCount = 1;
    MaterialSpec material;
    if (!texture.empty()) {
        s.textures.push_back(texture);
        material.diffuse = 0;
    }
    s.materials.push_back(material);
    return s;
}

// A skinned quad: positions, texture coordinates, two bone indices and
// weights per vertex (stride 24), one batch of bones 1 and 2 (two plain
// nodes at the origin), every vertex fully on its first bone.
inline SceneSpec skinnedQuadScene(const std::string& texture = "skin.pvr") {
    SceneSpec s;
    MeshSpec m = quadMesh();
    m.stride = 24;
    m.interleaved.assign(4 * 24, 0);
    MeshSpec q = quadMesh();
    for (int v = 0; v < 4; ++v) {
        std::memcpy(&m.interleaved[v * 24], &q.interleaved[v * 20], 20);
        m.interleaved[v * 24 + 20] = 0;    // bone 0
        m.interleaved[v * 24 + 21] = 1;    // bone 1
        m.interleaved[v * 24 + 22] = 255;  // weight 1
        m.interleaved[v * 24 + 23] = 0;    // weight 0
    }
    m.boneComponents = 2;
    m.boneIndexOffset = 20;
    m.boneWeightOffset = 22;
    m.batchTable = {1, 2};
    m.batchBoneCounts = {2};
    m.batchOffsets = {0};
    m.batchBoneMax = 2;
    m.batchCount = 1;
    s.meshes.push_back(m);
    s.nodes.push_back({0, "skin", 0, -1, {}});
    s.nodes.push_back({0, "bone1", -1, -1, {}});
    s.nodes.push_back({0, "bone2", -1, 1, {}});
    s.meshNodeCount = 1;
    MaterialSpec material;
    if (!texture.empty()) {
        s.textures.push_back(texture);
        material.diffuse = 0;
    }
    s.materials.push_back(material);
    return s;
}

// ---- textures ----

// A w x h RGBA 8888 PVR whose texel (x, y) is colour(x).
inline std::vector<uint8_t> stripedPvr(const std::vector<vitest::Rgba>& columns, uint32_t height = 1) {
    PvrSpec spec;
    spec.width = static_cast<uint32_t>(columns.size());
    spec.height = height;
    for (uint32_t y = 0; y < height; ++y) {
        for (const vitest::Rgba& c : columns) spec.pixels.insert(spec.pixels.end(), {c.r, c.g, c.b, c.a});
    }
    return makePvr(spec);
}

inline std::vector<uint8_t> solidPvr(vitest::Rgba colour) { return stripedPvr({colour, colour}, 2); }

}  // namespace qelvtest

#endif

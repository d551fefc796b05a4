// Scenes for the POD reader and animation tests, described as plain
// values and written with the POD writer. A test takes a valid scene
// (richScene), changes what it is about, damage included, and writes it.
#ifndef QELV_TESTS_POD_SCENES_H
#define QELV_TESTS_POD_SCENES_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "PodWriter.h"

namespace qelvtest {

// index, name, material and parent are always written, even at −1, while each array is written
// only when non-empty.
struct PodNodeDesc {
    int32_t index = -1;
    std::string name;
    int32_t material = -1;
    int32_t parent = -1;
    // Empty vectors are not written.
    std::vector<float> staticPosition, staticRotation, staticScale;
    std::vector<float> positionKeys, rotationKeys, scaleKeys, matrixKeys;
    std::vector<uint32_t> positionIndex, rotationIndex, scaleIndex, matrixIndex;
    int64_t animationFlags = -1;  // -1: no flags block
};

// How offset is used depends on the mesh's interleavedFirst: either it is written as the stream's
// offset, or it picks where the stream's own bytes start.
struct PodStreamDesc {
    uint32_t tag;  // 6006-6013 or 6010
    uint32_t type;
    uint32_t count;
    uint32_t stride;
    uint32_t offset;  // within the interleaved block
};

struct PodMeshDesc {
    // vertexCount and faceCount are written as given, not taken from faces or interleaved, so a
    // test can make them disagree. stripCount, batchBoneMax and batchCount are left out when
    // negative.
    uint32_t vertexCount = 0;
    uint32_t faceCount = 0;
    std::vector<uint16_t> faces;  // empty: no faces group
    std::vector<uint32_t> stripLengths;
    int64_t stripCount = -1;
    int64_t uvwCount = -1;  // -1: the number of 6010 streams
    std::vector<uint8_t> interleaved;
    // true: the interleaved block comes first and the streams hold offsets;
    // false: the streams come first with their own bytes (taken from the
    // block at their offset) and the block follows.
    bool interleavedFirst = true;
    // false drops the block in both orders; in interleaved-first mode the streams still carry
    // offsets into it.
    bool writeInterleaved = true;
    std::vector<PodStreamDesc> streams;
    std::vector<int32_t> batchTable, batchBoneCounts, batchOffsets;
    int64_t batchBoneMax = -1, batchCount = -1;
};

// fov, far and near are always written, each as a one-float array.
struct PodCameraDesc {
    int32_t target = -1;
    float fov = 0.8f, farPlane = 100.0f, nearPlane = 1.0f;
    std::vector<float> fovKeys;
};

// The defaults are white light of type 1.
struct PodLightDesc {
    int32_t target = -1;
    float colour[3] = {1.0f, 1.0f, 1.0f};
    uint32_t type = 1;
};

struct PodMaterialDesc {
    std::string name;
    int32_t diffuse = -1;
    // true writes only the name, leaving out the diffuse texture, opacity and diffuse colour.
    bool nameOnly = false;
};

struct PodSceneDesc {
    // -1: the number of entries below.
    int64_t cameraCount = -1, lightCount = -1, meshCount = -1, nodeCount = -1, textureCount = -1, materialCount = -1;
    // meshNodeCount and frameCount are written exactly as given.
    uint32_t meshNodeCount = 0;
    uint32_t frameCount = 0;
    int64_t fps = -1;
    std::vector<PodCameraDesc> cameras;
    std::vector<PodLightDesc> lights;
    std::vector<PodMeshDesc> meshes;
    std::vector<PodNodeDesc> nodes;
    std::vector<std::string> textures;
    std::vector<PodMaterialDesc> materials;
};

// A non-negative given count wins, zero included; otherwise the entry count is used. For example,
// countOf(−1, 3) = 3 and countOf(5, 3) = 5, which lets a test claim more entries than it writes.
inline int64_t countOf(int64_t given, size_t entries) { return given >= 0 ? given : static_cast<int64_t>(entries); }

// The groups go out in a fixed order: counts, faces, strips, then the interleaved block and
// streams in the chosen order, then the batch groups.
inline void writeMesh(vitest::PodWriter& w, const PodMeshDesc& m) {
    using namespace vitest::pod;
    w.begin(kMesh);
    w.u32(kMeshVertexCount, m.vertexCount);
    w.u32(kMeshFaceCount, m.faceCount);
    uint32_t uvw = 0;
    // The number of streams tagged kMeshUvw; it is used only when uvwCount is negative.
    for (const PodStreamDesc& s : m.streams) uvw += s.tag == kMeshUvw ? 1 : 0;
    w.u32(kMeshUvwCount, static_cast<uint32_t>(m.uvwCount >= 0 ? m.uvwCount : uvw));
    if (!m.faces.empty()) w.faces(m.faces);
    if (!m.stripLengths.empty()) w.u32s(kMeshStripLengths, m.stripLengths);
    if (m.stripCount >= 0) w.u32(kMeshStripCount, static_cast<uint32_t>(m.stripCount));
    // In interleaved-first mode the block precedes the streams, which then carry only type, count,
    // stride and offset.
    if (m.interleavedFirst && m.writeInterleaved) w.block(kMeshInterleaved, m.interleaved.data(), m.interleaved.size());
    for (const PodStreamDesc& s : m.streams) {
        if (m.interleavedFirst) {
            w.dataOffset(s.tag, s.type, s.count, s.stride, s.offset);
        } else {
            // The offset is clamped to the block size: an offset at or past the end gives from =
            // size and an empty stream. A stream gets every byte from its offset to the end of the
            // block, not count·stride bytes.
            const size_t from = s.offset < m.interleaved.size() ? s.offset : m.interleaved.size();
            w.data(s.tag, s.type, s.count, s.stride, m.interleaved.data() + from, m.interleaved.size() - from);
        }
    }
    // In streams-first mode the block follows the streams.
    if (!m.interleavedFirst && m.writeInterleaved)
        w.block(kMeshInterleaved, m.interleaved.data(), m.interleaved.size());
    if (!m.batchTable.empty()) w.i32s(kMeshBatchTable, m.batchTable);
    if (!m.batchBoneCounts.empty()) w.i32s(kMeshBatchBoneCounts, m.batchBoneCounts);
    if (!m.batchOffsets.empty()) w.i32s(kMeshBatchOffsets, m.batchOffsets);
    if (m.batchBoneMax >= 0) w.u32(kMeshBatchBoneMax, static_cast<uint32_t>(m.batchBoneMax));
    if (m.batchCount >= 0) w.u32(kMeshBatchCount, static_cast<uint32_t>(m.batchCount));
    w.end(kMesh);
}

// Same rule as the descriptor: the fixed fields are always written and each array only when
// non-empty.
inline void writeNode(vitest::PodWriter& w, const PodNodeDesc& n) {
    using namespace vitest::pod;
    w.begin(kNode);
    w.i32(kNodeIndex, n.index);
    w.text(kNodeName, n.name);
    w.i32(kNodeMaterial, n.material);
    w.i32(kNodeParent, n.parent);
    if (!n.staticPosition.empty()) w.f32s(kNodeStaticPosition, n.staticPosition);
    if (!n.staticRotation.empty()) w.f32s(kNodeStaticRotation, n.staticRotation);
    if (!n.staticScale.empty()) w.f32s(kNodeStaticScale, n.staticScale);
    if (!n.positionKeys.empty()) w.f32s(kNodePositionKeys, n.positionKeys);
    if (!n.rotationKeys.empty()) w.f32s(kNodeRotationKeys, n.rotationKeys);
    if (!n.scaleKeys.empty()) w.f32s(kNodeScaleKeys, n.scaleKeys);
    if (!n.matrixKeys.empty()) w.f32s(kNodeMatrixKeys, n.matrixKeys);
    if (!n.positionIndex.empty()) w.u32s(kNodePositionIndex, n.positionIndex);
    if (!n.rotationIndex.empty()) w.u32s(kNodeRotationIndex, n.rotationIndex);
    if (!n.scaleIndex.empty()) w.u32s(kNodeScaleIndex, n.scaleIndex);
    if (!n.matrixIndex.empty()) w.u32s(kNodeMatrixIndex, n.matrixIndex);
    if (n.animationFlags >= 0) w.u32(kNodeAnimationFlags, static_cast<uint32_t>(n.animationFlags));
    w.end(kNode);
}

// The writer is started with version(), then one scene group is written: fixed background and
// ambient colours, all counts, optional fps, then cameras, lights, meshes, nodes, textures and
// materials, in that order.
inline vitest::PodWriter writePodScene(const PodSceneDesc& d) {
    using namespace vitest::pod;
    vitest::PodWriter w;
    w.version();
    w.begin(kScene);
    w.f32s(kBackground, {0.25f, 0.5f, 0.75f});
    w.f32s(kAmbient, {0.1f, 0.2f, 0.3f});
    w.u32(kCameraCount, static_cast<uint32_t>(countOf(d.cameraCount, d.cameras.size())));
    w.u32(kLightCount, static_cast<uint32_t>(countOf(d.lightCount, d.lights.size())));
    w.u32(kMeshCount, static_cast<uint32_t>(countOf(d.meshCount, d.meshes.size())));
    w.u32(kNodeCount, static_cast<uint32_t>(countOf(d.nodeCount, d.nodes.size())));
    w.u32(kMeshNodeCount, d.meshNodeCount);
    w.u32(kTextureCount, static_cast<uint32_t>(countOf(d.textureCount, d.textures.size())));
    w.u32(kMaterialCount, static_cast<uint32_t>(countOf(d.materialCount, d.materials.size())));
    w.u32(kFrameCount, d.frameCount);
    // A negative fps leaves the frame-rate entry out.
    if (d.fps >= 0) w.u32(kFps, static_cast<uint32_t>(d.fps));
    for (const PodCameraDesc& c : d.cameras) {
        w.begin(kCamera);
        w.i32(kCameraTarget, c.target);
        w.f32s(kCameraFov, {c.fov});
        w.f32s(kCameraFar, {c.farPlane});
        w.f32s(kCameraNear, {c.nearPlane});
        if (!c.fovKeys.empty()) w.f32s(kCameraFovKeys, c.fovKeys);
        w.end(kCamera);
    }
    for (const PodLightDesc& l : d.lights) {
        w.begin(kLight);
        w.i32(kLightTarget, l.target);
        w.f32s(kLightColour, {l.colour[0], l.colour[1], l.colour[2]});
        w.u32(kLightType, l.type);
        w.end(kLight);
    }
    for (const PodMeshDesc& m : d.meshes) writeMesh(w, m);
    for (const PodNodeDesc& n : d.nodes) writeNode(w, n);
    for (const std::string& t : d.textures) {
        w.begin(kTexture);
        w.text(kTextureName, t);
        w.end(kTexture);
    }
    for (const PodMaterialDesc& m : d.materials) {
        w.begin(kMaterial);
        w.text(kMaterialName, m.name);
        if (!m.nameOnly) {
            w.i32(kMaterialDiffuseTexture, m.diffuse);
            w.f32s(kMaterialOpacity, {0.5f});
            w.f32s(kMaterialDiffuse, {0.9f, 0.8f, 0.7f});
        }
        w.end(kMaterial);
    }
    w.end(kScene);
    return w;
}

// Each float is appended as its four bytes in host byte order.
inline void appendFloats(std::vector<uint8_t>* out, std::initializer_list<float> values) {
    for (float f : values) {
        uint8_t b[4];
        std::memcpy(b, &f, 4);
        out->insert(out->end(), b, b + 4);
    }
}

// Four vertices of 32 bytes: position (3 floats), normal (3), uv (2).
inline std::vector<uint8_t> quadVertices() {
    // Vertex i gets uv (i & 1, i >> 1), that is (0,0), (1,0), (0,1) and (1,1); the normal is (0,
    // 0, 1) throughout.
    std::vector<uint8_t> v;
    const float positions[4][3] = {{-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}, {1, 2, 3}};
    for (int i = 0; i < 4; ++i) {
        appendFloats(&v, {positions[i][0], positions[i][1], positions[i][2], 0.0f, 0.0f, 1.0f,
                          static_cast<float>(i & 1), static_cast<float>(i >> 1)});
    }
    return v;
}

// A valid scene with one of everything: a skinned, interleaved mesh node
// "Box" (0), a light node "Lamp" (1), a camera node "Cam" (2) looking at the
// box, and two bones: "Bone1" (3), animated along x over 4 frames, and its
// child "Bone2" (4).
inline PodSceneDesc richScene() {
    PodSceneDesc d;
    d.meshNodeCount = 1;
    d.frameCount = 4;
    d.fps = 25;
    d.textures = {"wood.pvr"};
    // Material "Wood" uses texture 0, which is "wood.pvr".
    d.materials = {{"Wood", 0, false}};
    PodMeshDesc m;
    m.vertexCount = 4;
    m.faceCount = 2;
    m.faces = {0, 1, 2, 2, 1, 3};
    m.interleaved = quadVertices();
    using namespace vitest::pod;
    // Offsets 0, 12 and 24 with stride 32 match quadVertices: 12 bytes of position, 12 of normal,
    // then 8 of uv.
    m.streams = {{kMeshPositions, kFloat, 3, 32, 0}, {kMeshNormals, kFloat, 3, 32, 12}, {kMeshUvw, kFloat, 2, 32, 24}};
    // The table names nodes 3 and 4, the two bones, and is padded with zeros. batchBoneCounts says
    // the single batch uses 2 of them.
    m.batchTable = {3, 4, 0, 0};
    m.batchBoneCounts = {2};
    m.batchOffsets = {0};
    m.batchBoneMax = 4;
    m.batchCount = 1;
    d.meshes = {m};
    d.lights = {PodLightDesc()};
    PodCameraDesc cam;
    // Target 0 is the node at position 0 in nodes.
    cam.target = 0;
    d.cameras = {cam};
    PodNodeDesc box;
    box.index = 0;
    box.name = "Box";
    box.material = 0;
    box.staticPosition = {1, 2, 3};
    PodNodeDesc lamp;
    // Box, Lamp and Cam each use index 0, the first entry in meshes, lights and cameras
    // respectively.
    lamp.index = 0;
    lamp.name = "Lamp";
    lamp.staticPosition = {0, 10, 0};
    PodNodeDesc camNode;
    camNode.index = 0;
    camNode.name = "Cam";
    camNode.staticPosition = {0, 0, 10};
    PodNodeDesc bone1;
    bone1.name = "Bone1";
    // Four keys of three floats each, with x going 0, 1, 2, 3, one per frame of frameCount 4.
    bone1.positionKeys = {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0};
    bone1.animationFlags = 1;
    PodNodeDesc bone2;
    bone2.name = "Bone2";
    // 3 is Bone1's position in the nodes vector.
    bone2.parent = 3;
    bone2.staticPosition = {0, 1, 0};
    // Node positions follow this order, and parent and batchTable refer to nodes by these
    // positions.
    d.nodes = {box, lamp, camNode, bone1, bone2};
    return d;
}

}  // namespace qelvtest

#endif

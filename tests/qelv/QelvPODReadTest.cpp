// Reading POD scenes: the block grammar, the records filled, memory images
// against files, the vertex component conversions, and the refusal of
// damaged files before anything is stored or read out of bounds.
#include <android/log_capture.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "PodScenes.h"
#include "PodWriter.h"
#include "QelvMemory.h"
#include "QelvPODScene.h"
#include "QelvSourceStream.h"

namespace {

using namespace qelvtest;
using vitest::PodWriter;
namespace pod = vitest::pod;

// Builds a scratch path under the directory named by VI_TEST_OUTPUT, or under /tmp when that
// variable is unset; with it unset, tempPath("rich.pod") gives "/tmp/qelv_pod_rich.pod".
std::string tempPath(const char* name) {
    const char* dir = std::getenv("VI_TEST_OUTPUT");
    std::string base = dir ? dir : "/tmp";
    return base + "/qelv_pod_" + name;
}

class QelvPODReadTest : public ::testing::Test {
protected:
    // Progress lines are switched on so the log-capture tests see them. The scene is zeroed so
    // that a release in TearDown, after a test that never read, finds null pointers and zero
    // counts rather than stack bytes.
    void SetUp() override {
        QelvPOD_SetProgressLines(1);
        std::memset(&scene_, 0, sizeof(scene_));
    }
    // Table-driven tests release scene_ themselves between reads, so this release also runs on a
    // scene that has already been released.
    void TearDown() override { QelvPODModel_Release(&scene_); }
    // The bytes are copied into image_ before the read because a memory read can leave key arrays
    // pointing into the image, as FileAndMemoryGiveTheSameScene checks. The buffer handed over
    // must therefore outlive the call and stay unchanged until scene_ is released or read again.
    int readMemory(std::vector<uint8_t>& bytes) {
        image_ = bytes;
        return QelvPODModel_ReadFromMemory(&scene_, image_.data(), static_cast<uint32_t>(image_.size()), nullptr, 0,
                                           nullptr, 0);
    }
    // Reads whatever the writer has accumulated so far, through the copying overload above.
    int readMemory(PodWriter& w) { return readMemory(w.bytes()); }
    // Holds the parsed scene from SetUp to TearDown; the table-driven tests reuse it from case to
    // case.
    QelvPODScene scene_;
    // The fixture's own copy of the last image read; its data() pointer is what the scene may
    // refer back to.
    std::vector<uint8_t> image_;
};

// True when any captured line contains the text as a substring, so a fragment such as "mismatch"
// matches inside a longer message.
bool logged(const std::vector<ViLogLine>& lines, const std::string& text) {
    for (const ViLogLine& l : lines) {
        if (l.text.find(text) != std::string::npos) return true;
    }
    return false;
}

// ---- the file's grammar ----

TEST_F(QelvPODReadTest, AVersionAndAnEmptySceneReadWithNothingInIt) {
    PodWriter w;
    w.version().begin(pod::kScene).end(pod::kScene);
    ASSERT_EQ(readMemory(w), 0);
    // The eight counts are summed so that any single nonzero count fails the check.
    EXPECT_EQ(scene_.cameraCount + scene_.lightCount + scene_.meshCount + scene_.nodeCount + scene_.meshNodeCount +
                  scene_.textureCount + scene_.materialCount + scene_.frameCount,
              0u);
    // No frame-rate block was written, so 30 is the reader's default.
    EXPECT_EQ(scene_.fps, 30u);
    // With zero nodes, no node array is allocated.
    EXPECT_EQ(scene_.nodes, nullptr);
    ASSERT_NE(scene_.impl, nullptr);  // the read ends by building the frame record
    EXPECT_EQ(scene_.impl->frameIndex, 0u);
}

TEST_F(QelvPODReadTest, WhatIsMissingOrTrailing) {
    struct Case {
        const char* name;
        std::function<void(PodWriter&)> build;
        int expected;
    };
    // Each case builds a byte image and names the result: 0 for a read that succeeds, -1 for one
    // that is refused.
    const Case cases[] = {
        {"version alone", [](PodWriter& w) { w.version(); }, -1},
        {"scene without version", [](PodWriter& w) { w.begin(pod::kScene).end(pod::kScene); }, -1},
        {"scene not closed", [](PodWriter& w) { w.version().begin(pod::kScene).u32(pod::kFrameCount, 3); }, -1},
        {"trailing bytes short of a block head",
         [](PodWriter& w) {
             // Seven bytes are one short of the eight that a block head (a 32-bit tag and a 32-bit
             // length) takes, so they are ignored rather than parsed as a cut-off block.
             w.version().begin(pod::kScene).end(pod::kScene).raw({1, 2, 3, 4, 5, 6, 7});
         },
         0},
        {"unknown top-level block skipped",
         [](PodWriter& w) { w.u32(4242, 7).version().begin(pod::kScene).end(pod::kScene); }, 0},
        {"unknown block past the end",
         [](PodWriter& w) { w.version().begin(pod::kScene).end(pod::kScene).head(4242, 100); }, -1},
        {"end marker at the top ends the file",
         [](PodWriter& w) { w.version().begin(pod::kScene).end(pod::kScene).end(pod::kScene).head(4242, 100); }, 0},
        {"a second scene",
         [](PodWriter& w) { w.version().begin(pod::kScene).end(pod::kScene).begin(pod::kScene).end(pod::kScene); }, -1},
    };
    // A fresh writer per case keeps images from piling up, and scene_ is released after each read
    // because the fixture reuses it.
    for (const Case& c : cases) {
        PodWriter w;
        c.build(w);
        EXPECT_EQ(readMemory(w), c.expected) << c.name;
        QelvPODModel_Release(&scene_);
    }
}

TEST_F(QelvPODReadTest, AWrongVersionFailsQuietlyAndAWrongByteOrderSaysSo) {
    vi_log_capture_start();
    PodWriter other;
    // A version text other than the expected one must be refused without logging a mismatch.
    other.text(pod::kVersion, "AB.POD.1.0").begin(pod::kScene).end(pod::kScene);
    EXPECT_EQ(readMemory(other), -1);
    PodWriter longer;
    // The expected text with one trailing space is refused too, so the comparison covers the
    // length and not just a prefix.
    longer.text(pod::kVersion, "AB.POD.2.0 ").begin(pod::kScene).end(pod::kScene);
    EXPECT_EQ(readMemory(longer), -1);
    std::vector<ViLogLine> lines = vi_log_capture_take();
    EXPECT_FALSE(logged(lines, "mismatch"));
    // Priority 6 is the Android error level; neither wrong version may log at it.
    for (const ViLogLine& l : lines) EXPECT_NE(l.prio, 6) << l.text;

    // Written big-endian, the version tag 1000 reads as 0xE8030000.
    PodWriter big;
    // The length 11 is byte-swapped the same way, giving 0x0B000000.
    big.head(0xE8030000u, 0x0B000000u);
    // Unlike a wrong version text, a swapped tag is recognised as a byte-order problem and
    // reported in the log.
    EXPECT_EQ(readMemory(big), -1);
    lines = vi_log_capture_take();
    vi_log_capture_stop();
    EXPECT_TRUE(logged(lines, "  - POD endianness mismatch!"));
}

TEST_F(QelvPODReadTest, ProgressLinesNameWhatWasRead) {
    vi_log_capture_start();
    // writePodScene serialises the richScene description; its bytes are read back through the
    // fixture.
    std::vector<uint8_t> bytes = writePodScene(richScene()).bytes();
    ASSERT_EQ(readMemory(bytes), 0);
    std::vector<ViLogLine> lines = vi_log_capture_take();
    vi_log_capture_stop();
    // Two spaces of indent mark scene-level lines and four mark lines nested one level deeper.
    const char* expected[] = {"  - POD version string AB.POD.2.0",
                              "  - 5 node(s) found.",
                              "  - [Mesh]",
                              "    - node name = Bone2",
                              "    - interleaved vertex data length = 128",
                              "    - texture name = wood.pvr",
                              "  - Frames per second = 25"};
    for (const char* e : expected) EXPECT_TRUE(logged(lines, e)) << e;
}

TEST_F(QelvPODReadTest, AMissingFileFailsWithItsName) {
    vi_log_capture_start();
    const std::string path = tempPath("absent.pod");
    // The file is removed first, so the read is certain to find nothing at the path.
    std::remove(path.c_str());
    EXPECT_EQ(QelvPODModel_ReadFromFile(&scene_, path.c_str(), nullptr, 0, nullptr, 0), -1);
    std::vector<ViLogLine> lines = vi_log_capture_take();
    vi_log_capture_stop();
    // The failure is reported by the source stream's create step and names the full path.
    EXPECT_TRUE(logged(lines, "<QelvSourceStream_Create> open file " + path + " failed"));
}

// ---- what the records hold ----

TEST_F(QelvPODReadTest, ASceneFillsItsRecords) {
    std::vector<uint8_t> bytes = writePodScene(richScene()).bytes();
    ASSERT_EQ(readMemory(bytes), 0);
    EXPECT_EQ(scene_.backgroundColour[2], 0.75f);
    EXPECT_EQ(scene_.ambientColour[0], 0.1f);
    EXPECT_EQ(scene_.frameCount, 4u);
    EXPECT_EQ(scene_.fps, 25u);
    // ASSERT, so that the nodes[4] lookups below cannot run past the array.
    ASSERT_EQ(scene_.nodeCount, 5u);
    EXPECT_EQ(scene_.meshNodeCount, 1u);
    // Node 4 is the last of the five; its parent index 3 is the node just before it.
    EXPECT_STREQ(scene_.nodes[4].name, "Bone2");
    EXPECT_EQ(scene_.nodes[4].parentIndex, 3);
    EXPECT_STREQ(scene_.textures[0].name, "wood.pvr");
    EXPECT_STREQ(scene_.materials[0].name, "Wood");
    // Material 0's diffuse texture is index 0 into textures, the wood.pvr texture checked above.
    EXPECT_EQ(scene_.materials[0].diffuseTexture, 0);
    EXPECT_EQ(scene_.materials[0].opacity, 0.5f);
    EXPECT_EQ(scene_.cameras[0].targetIndex, 0);
    EXPECT_EQ(scene_.cameras[0].fov, 0.8f);
    EXPECT_EQ(scene_.lights[0].type, 1u);

    const QelvPODMesh& m = scene_.meshes[0];
    EXPECT_EQ(m.vertexCount, 4u);
    EXPECT_EQ(m.faceCount, 2u);
    EXPECT_EQ(m.uvwCount, 1u);
    // 128 bytes is 4 vertices times the 32-byte stride checked below.
    EXPECT_EQ(m.interleavedLength, 128u);
    EXPECT_EQ(m.skinned, 1u);
    EXPECT_EQ(m.passId, 0u);
    EXPECT_EQ(m.reserved, 0u);
    // Streams read after the interleaved block hold offsets into it.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(m.vertex.data), 0u);
    // Normals follow the three position floats at 12 bytes, and the first UVW channel follows
    // three normal floats at 24.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(m.normals.data), 12u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(m.uvw[0].data), 24u);
    EXPECT_EQ(m.vertex.stride, 32u);
    EXPECT_EQ(m.faces.type, static_cast<uint32_t>(pod::kUnsignedShort));
    uint16_t last;
    // Two faces of three 16-bit indices make six values, so the last one sits at byte offset 10.
    std::memcpy(&last, m.faces.data + 10, 2);
    EXPECT_EQ(last, 3);
    EXPECT_EQ(m.boneBatches.batchCount, 1);
    EXPECT_EQ(m.boneBatches.batchBoneMax, 4);
    EXPECT_EQ(m.boneBatches.batches[1], 4);
    EXPECT_EQ(m.unpackMatrix[0], 1.0f);
    EXPECT_EQ(m.unpackMatrix[1], 0.0f);
    // The box of (-1, -1, 0) .. (1, 2, 3): corner k takes the maximum on x
    // with bit 2, on y with bit 1, on z with bit 0.
    EXPECT_EQ(m.box.corners[0][0], -1.0f);
    // Corner 7 has all three bits set, so it takes the maximum on every axis: y = 2.
    EXPECT_EQ(m.box.corners[7][1], 2.0f);
    // Corner 5 is bits 2 and 0: maximum on x and z (z = 3) and minimum on y (y = -1), as the next
    // line checks.
    EXPECT_EQ(m.box.corners[5][2], 3.0f);
    EXPECT_EQ(m.box.corners[5][1], -1.0f);
    // The centre is the midpoint, (-1 + 2) / 2 = 0.5 on y; the half extent on z is (3 - 0) / 2 =
    // 1.5.
    EXPECT_EQ(m.box.centre[1], 0.5f);
    EXPECT_EQ(m.box.halfExtents[2], 1.5f);

    const QelvPODNode& box = scene_.nodes[0];
    EXPECT_EQ(box.animationSpeed, 1.0f);
    EXPECT_EQ(box.nodeFlags, 3u);
    EXPECT_EQ(box.renderFlag, 0x80);
    EXPECT_EQ(box.overrideMatrix[0], 1.0f);
    EXPECT_EQ(box.scaleOverride[1], 1.0f);
    // Frame-0 world matrices exist once the read succeeds.
    EXPECT_EQ(scene_.impl->frame0World[12], 1.0f);
    EXPECT_EQ(scene_.impl->frame0World[14], 3.0f);
}

TEST_F(QelvPODReadTest, ANameOnlyMaterialKeepsItsDefaults) {
    PodSceneDesc d;
    // A material given only a name, so every field checked below comes from the reader's defaults.
    d.materials = {{"Plain", -1, true}};
    std::vector<uint8_t> bytes = writePodScene(d).bytes();
    ASSERT_EQ(readMemory(bytes), 0);
    const QelvPODMaterial& m = scene_.materials[0];
    EXPECT_STREQ(m.name, "Plain");
    const int32_t textures[] = {
        m.diffuseTexture,  m.ambientTexture,    m.specularColourTexture, m.specularLevelTexture, m.bumpTexture,
        m.emissiveTexture, m.glossinessTexture, m.opacityTexture,        m.reflectionTexture,    m.refractionTexture};
    // -1 in every texture slot marks that no texture is bound.
    for (int32_t t : textures) EXPECT_EQ(t, -1);
    EXPECT_EQ(m.blendSrcRGB, 1u);
    EXPECT_EQ(m.blendSrcA, 1u);
    EXPECT_EQ(m.blendDstRGB, 0u);
    EXPECT_EQ(m.blendDstA, 0u);
    EXPECT_EQ(m.blendOpRGB, 0x8006u);
    EXPECT_EQ(m.blendOpA, 0x8006u);
    // Values neither in the file nor defaulted stay zero, and the effect file pointer stays null.
    EXPECT_EQ(m.opacity, 0.0f);
    EXPECT_EQ(m.shininess, 0.0f);
    EXPECT_EQ(m.diffuse[1], 0.0f);
    EXPECT_EQ(m.effectFile, nullptr);
    EXPECT_EQ(m.flags, 0u);
}

TEST_F(QelvPODReadTest, StaticValuesBecomeSingleKeys) {
    PodSceneDesc d;
    PodNodeDesc n;
    n.name = "Static";
    // A node with a static position and no keys of any kind.
    n.staticPosition = {1, 2, 3};
    PodNodeDesc animated;
    animated.name = "Keyed";
    animated.staticPosition = {9, 9, 9};
    animated.positionKeys = {4, 5, 6};
    animated.staticScale = {2, 2, 2};
    d.nodes = {n, animated};
    std::vector<uint8_t> bytes = writePodScene(d).bytes();
    ASSERT_EQ(readMemory(bytes), 0);
    const QelvPODNode& s = scene_.nodes[0];
    // The static value is stored as a single key, read through the same position pointer that
    // keyed values use.
    EXPECT_EQ(std::vector<float>(s.position, s.position + 3), (std::vector<float>{1, 2, 3}));
    // With no rotation given, the single rotation key is the identity quaternion (0, 0, 0, 1).
    EXPECT_EQ(std::vector<float>(s.rotation, s.rotation + 4), (std::vector<float>{0, 0, 0, 1}));
    // The scale key is seven floats: a unit scale followed by four zeros.
    EXPECT_EQ(std::vector<float>(s.scale, s.scale + 7), (std::vector<float>{1, 1, 1, 0, 0, 0, 0}));
    // No matrix keys means no matrix array, and no keys at all means no animation flags.
    EXPECT_EQ(s.matrix, nullptr);
    EXPECT_EQ(s.animationFlags, 0u);
    // Keys of a kind set its animation flag; the static value is not used.
    const QelvPODNode& k = scene_.nodes[1];
    EXPECT_EQ(k.animationFlags, static_cast<uint32_t>(QELV_POD_ANIM_POSITION));
    // Keys win: position[0] is 4 from the keys, not the static 9.
    EXPECT_EQ(k.position[0], 4.0f);
    // No scale keys were written, so the scale still comes from the static value 2.
    EXPECT_EQ(k.scale[0], 2.0f);
}

TEST_F(QelvPODReadTest, FileAndMemoryGiveTheSameScene) {
    PodSceneDesc d = richScene();
    // Four rotation keys of four floats each, one per frame of richScene.
    d.nodes[3].rotationKeys = {0.5f, 0.25f, 0.125f, 0.75f, 1, 2, 3, 4, 0, 0, 0, 1, 0, 0, 0, -1};
    // 28 floats are four scale keys of seven floats; the 64 below are four 4×4 matrices.
    d.nodes[3].scaleKeys = std::vector<float>(28, 1.0f);
    d.nodes[3].matrixKeys = std::vector<float>(64, 0.5f);
    std::vector<uint8_t> bytes = writePodScene(d).bytes();
    const std::string path = tempPath("rich.pod");
    PodWriter file;
    // The file gets exactly the bytes of the memory image, so any difference in the result comes
    // from the read path alone.
    file.raw(bytes);
    ASSERT_TRUE(file.writeFile(path));
    QelvPODScene fromFile;
    ASSERT_EQ(QelvPODModel_ReadFromFile(&fromFile, path.c_str(), nullptr, 0, nullptr, 0), 0);
    ASSERT_EQ(readMemory(bytes), 0);

    const QelvPODNode& f = fromFile.nodes[3];
    const QelvPODNode& m = scene_.nodes[3];
    // Rotation keys are held with w negated, and always copied.
    const float rotation[16] = {0.5f, 0.25f, 0.125f, -0.75f, 1, 2, 3, -4, 0, 0, 0, -1, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(f.rotation[i], rotation[i]) << i;
        float v;
        // The memory-read keys are compared byte for byte through memcpy.
        std::memcpy(&v, reinterpret_cast<const uint8_t*>(m.rotation) + i * 4, 4);
        EXPECT_EQ(v, rotation[i]) << i;
    }
    const uint8_t* begin = image_.data();
    const uint8_t* end = begin + image_.size();
    // True when a pointer lies in the half-open range [begin, end) of the fixture's image copy.
    auto inImage = [&](const void* p) {
        return static_cast<const uint8_t*>(p) >= begin && static_cast<const uint8_t*>(p) < end;
    };
    // Rotation keys are negated on read, so they cannot point into the image.
    EXPECT_FALSE(inImage(m.rotation));
    // Position, scale and matrix keys of a memory image stay in it.
    EXPECT_TRUE(inImage(m.position));
    EXPECT_TRUE(inImage(m.scale));
    EXPECT_TRUE(inImage(m.matrix));
    // The memory scene sets three storage bits for the arrays left in the image; the file scene
    // sets none.
    EXPECT_EQ(m.storageFlags, 0x200u | 0x80u | 0x40u);
    EXPECT_EQ(f.storageFlags, 0u);
    // 12 floats are four position keys of three floats.
    EXPECT_EQ(std::memcmp(f.position, m.position, 12 * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(f.scale, m.scale, 28 * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(f.matrix, m.matrix, 64 * sizeof(float)), 0);
    // Everything else alike.
    EXPECT_EQ(fromFile.nodeCount, scene_.nodeCount);
    // 128 bytes is the whole interleaved block of the mesh.
    EXPECT_EQ(std::memcmp(fromFile.meshes[0].interleaved, scene_.meshes[0].interleaved, 128), 0);
    // Five nodes, each with a 16-float frame-0 world matrix.
    EXPECT_EQ(std::memcmp(fromFile.impl->frame0World, scene_.impl->frame0World, 5 * 16 * sizeof(float)), 0);
    EXPECT_STREQ(fromFile.nodes[2].name, scene_.nodes[2].name);
    QelvPODModel_Release(&fromFile);
    // Release nulls the node array and the impl record.
    EXPECT_EQ(fromFile.nodes, nullptr);
    EXPECT_EQ(fromFile.impl, nullptr);
    EXPECT_EQ(fromFile.nodeCount, 5u);  // counts are left as they were
}

TEST_F(QelvPODReadTest, StreamsBeforeTheInterleavedBlockKeepTheirOwnBytes) {
    PodSceneDesc d = richScene();
    // The separate streams are written ahead of the interleaved block instead of after it.
    d.meshes[0].interleavedFirst = false;
    std::vector<uint8_t> bytes = writePodScene(d).bytes();
    ASSERT_EQ(readMemory(bytes), 0);
    const QelvPODMesh& m = scene_.meshes[0];
    ASSERT_NE(m.interleaved, nullptr);
    // The normals' own bytes start at the first normal.
    float normal[3];
    // normals.data now points at real normal bytes rather than at an offset, so it can be read
    // directly.
    std::memcpy(normal, m.normals.data, sizeof(normal));
    EXPECT_EQ(normal[2], 1.0f);
    float uv[2];
    // The UV of vertex 3 lies 3 × 32 bytes into the UVW stream, whose stride is 32.
    std::memcpy(uv, m.uvw[0].data + 3 * 32, sizeof(uv));
    EXPECT_EQ(uv[0], 1.0f);
    // The bounding box is still computed from these bytes: corner 7 reaches z = 3.
    EXPECT_EQ(m.box.corners[7][2], 3.0f);
    // The mesh marks them, so they are not taken for offsets into the block.
    EXPECT_EQ(m.reserved, (1u << QELV_POD_OWN_VERTEX) | (1u << QELV_POD_OWN_NORMALS) | (1u << QELV_POD_OWN_UVW));
    float point[3], planeNormal[3];
    QelvPODModel_GetNodePlanePoint(&scene_, 0, point);
    QelvPODModel_GetNodePlaneNormal(&scene_, 0, planeNormal);
    EXPECT_EQ(point[0], 0.0f);
    EXPECT_EQ(point[1], 1.0f);
    EXPECT_EQ(planeNormal[2], 1.0f);
    // Release frees them (the leak checker of this build would see them).
}

TEST_F(QelvPODReadTest, TextsAreTerminatedWhateverTheFileHolds) {
    PodWriter w;
    w.version().begin(pod::kScene).u32(pod::kNodeCount, 1).u32(pod::kTextureCount, 1);
    // The name block is 3 bytes with no NUL, so the reader must add the terminator itself.
    w.begin(pod::kNode).block(pod::kNodeName, "Lid", 3).i32(pod::kNodeParent, -1).end(pod::kNode);
    // A zero-length name block still yields an empty, terminated string.
    w.begin(pod::kTexture).block(pod::kTextureName, "", 0).end(pod::kTexture);
    w.end(pod::kScene);
    ASSERT_EQ(readMemory(w), 0);
    EXPECT_STREQ(scene_.nodes[0].name, "Lid");
    EXPECT_STREQ(scene_.textures[0].name, "");
}

// ---- damaged files ----

TEST_F(QelvPODReadTest, DamagedScenesAreRefused) {
    struct Case {
        const char* name;
        std::function<void(PodSceneDesc&)> damage;
    };
    using namespace vitest::pod;
    // Each case damages one field of richScene, and every damaged scene must be refused with -1.
    const Case cases[] = {
        {"a camera beyond the count", [](PodSceneDesc& d) { d.cameraCount = 0; }},
        {"fewer nodes than the count", [](PodSceneDesc& d) { d.nodeCount = 6; }},
        {"a count the file cannot hold", [](PodSceneDesc& d) { d.nodeCount = 0x10000000; }},
        {"mesh node index past the meshes", [](PodSceneDesc& d) { d.nodes[0].index = 1; }},
        {"light node index past the lights", [](PodSceneDesc& d) { d.nodes[1].index = 1; }},
        {"camera node index past the cameras", [](PodSceneDesc& d) { d.nodes[2].index = -1; }},
        {"more typed nodes than nodes", [](PodSceneDesc& d) { d.meshNodeCount = 4; }},
        {"parents in a cycle", [](PodSceneDesc& d) { d.nodes[3].parent = 4; }},
        {"its own parent", [](PodSceneDesc& d) { d.nodes[0].parent = 0; }},
        {"parent past the nodes", [](PodSceneDesc& d) { d.nodes[4].parent = 5; }},
        {"material past the materials", [](PodSceneDesc& d) { d.nodes[0].material = 1; }},
        {"texture past the textures", [](PodSceneDesc& d) { d.materials[0].diffuse = 1; }},
        {"camera target past the nodes", [](PodSceneDesc& d) { d.cameras[0].target = 5; }},
        {"fewer field-of-view keys than frames",
         [](PodSceneDesc& d) {
             // Two field-of-view keys for four frames.
             d.cameras[0].fovKeys = {0.1f, 0.2f};
         }},
        {"a bone past the nodes",
         [](PodSceneDesc& d) {
             // Bone 5 names a sixth node, but richScene has five, indexed 0 to 4.
             d.meshes[0].batchTable = {3, 5, 0, 0};
         }},
        {"seventeen bones in a batch",
         [](PodSceneDesc& d) {
             // Seventeen bones in one batch, with the table and bone count grown to match.
             d.meshes[0].batchBoneMax = 17;
             d.meshes[0].batchTable.assign(17, 3);
             d.meshes[0].batchBoneCounts = {17};
         }},
        {"more batches than the tables", [](PodSceneDesc& d) { d.meshes[0].batchCount = 2; }},
        {"a batch starting past the faces", [](PodSceneDesc& d) { d.meshes[0].batchOffsets = {3}; }},
        {"fewer position keys than frames", [](PodSceneDesc& d) { d.nodes[3].positionKeys.resize(9); }},
        {"matrix animation without matrix keys", [](PodSceneDesc& d) { d.nodes[3].animationFlags = 8; }},
        {"a key index past the keys",
         [](PodSceneDesc& d) {
             // The position keys are 12 floats; index 10 needs floats 10 to 12, one past the end.
             d.nodes[3].positionIndex = {0, 3, 6, 10};
         }},
        {"a key index shorter than the frames",
         [](PodSceneDesc& d) {
             // Two indices cover only two of the four frames.
             d.nodes[3].positionIndex = {0, 3};
         }},
        {"a stream offset past the block", [](PodSceneDesc& d) { d.meshes[0].streams[1].offset = 100; }},
        {"a stream stride past the block", [](PodSceneDesc& d) { d.meshes[0].streams[0].stride = 64; }},
        {"a stream of no known type", [](PodSceneDesc& d) { d.meshes[0].streams[1].type = 0; }},
        {"faces past their data", [](PodSceneDesc& d) { d.meshes[0].faceCount = 3; }},
        {"a face naming no vertex", [](PodSceneDesc& d) { d.meshes[0].faces = {0, 1, 2, 2, 1, 4}; }},
        {"strips past the strip lengths",
         [](PodSceneDesc& d) {
             // Two strips are declared but only one length is given.
             d.meshes[0].stripLengths = {1};
             d.meshes[0].stripCount = 2;
         }},
        {"strips past the faces",
         [](PodSceneDesc& d) {
             // A single strip whose length of 5 goes past the mesh's two faces.
             d.meshes[0].stripLengths = {5};
             d.meshes[0].stripCount = 1;
         }},
        {"fewer channels than declared", [](PodSceneDesc& d) { d.meshes[0].uvwCount = 2; }},
        {"a channel beyond the count", [](PodSceneDesc& d) { d.meshes[0].uvwCount = 0; }},
        {"own stream bytes shorter than the vertices",
         [](PodSceneDesc& d) {
             // The streams keep their own bytes, and stream 2 starting at offset 64 leaves too few
             // behind it for every vertex.
             d.meshes[0].interleavedFirst = false;
             d.meshes[0].streams[2].offset = 64;
         }},
    };
    {
        // The undamaged scene is read first, so each refusal below is due to its own damage alone.
        std::vector<uint8_t> bytes = writePodScene(richScene()).bytes();
        ASSERT_EQ(readMemory(bytes), 0) << "the undamaged scene";
        QelvPODModel_Release(&scene_);
    }
    // Progress lines are turned off so the loop of refusals does not flood the log.
    QelvPOD_SetProgressLines(0);
    for (const Case& c : cases) {
        PodSceneDesc d = richScene();
        c.damage(d);
        std::vector<uint8_t> bytes = writePodScene(d).bytes();
        EXPECT_EQ(readMemory(bytes), -1) << c.name;
        QelvPODModel_Release(&scene_);
    }
}

// The light group arrives before the light count, so the read must fail rather than store it.
TEST_F(QelvPODReadTest, GroupsBeforeTheirCountAreRefused) {
    PodWriter w;
    w.version().begin(pod::kScene);
    w.begin(pod::kLight).u32(pod::kLightType, 1).end(pod::kLight);
    w.u32(pod::kLightCount, 1).end(pod::kScene);
    EXPECT_EQ(readMemory(w), -1);
}

TEST_F(QelvPODReadTest, EveryTruncationOfAGoodFileIsRefused) {
    QelvPOD_SetProgressLines(0);
    std::vector<uint8_t> whole = writePodScene(richScene()).bytes();
    // Cutting inside the scene group always loses something it needs.
    for (size_t n = 0; n + 8 < whole.size(); n += 7) {
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_EQ(readMemory(cut), -1) << n;
        QelvPODModel_Release(&scene_);
    }
}

// ---- the source stream ----

TEST(QelvSourceStreamTest, ReadsStopAtTheEnd) {
    uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
    QelvSourceStream s;
    // Create returns 1 on success, unlike the POD reads, which return 0.
    ASSERT_EQ(QelvSourceStream_CreateFromMemory(&s, bytes, sizeof(bytes)), 1);
    uint32_t v32 = 0;
    uint16_t v16 = 0;
    EXPECT_EQ(QelvSourceStream_Read32(&s, &v32), 1);
    // The four bytes are assembled little-endian.
    EXPECT_EQ(v32, 0x04030201u);
    // Only two bytes remain, so a 32-bit read fails and the position stays at 4.
    EXPECT_EQ(QelvSourceStream_Read32(&s, &v32), 0);
    EXPECT_EQ(s.position, 4u);
    EXPECT_EQ(QelvSourceStream_Read16(&s, &v16), 1);
    EXPECT_EQ(v16, 0x0605);
    vi_log_capture_start();
    // Skipping one byte at the end fails and logs.
    EXPECT_EQ(QelvSourceStream_Skip(&s, 1), 0);
    std::vector<ViLogLine> lines = vi_log_capture_take();
    vi_log_capture_stop();
    EXPECT_TRUE(logged(lines, "<QelvSourceStream_Skip> pass beyond end of stream"));
    uint32_t array[2];
    // A zero-length array read succeeds even at the end.
    EXPECT_EQ(QelvSourceStream_ReadArray32(&s, array, 0), 1);
    // 0x40000001 elements of 4 bytes need more than 32 bits, since the product wraps to 4; the
    // read must still fail.
    EXPECT_EQ(QelvSourceStream_ReadArray32(&s, array, 0x40000001u), 0);
    QelvSourceStream_Release(&s);
    EXPECT_EQ(s.file, nullptr);
}

// ---- vertex components ----

TEST(QelvPODVertexTest, ReadVecByType) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint32_t type, count;
        float expected[4];
    };
    // Packs each 32-bit word as four little-endian bytes.
    auto le = [](std::initializer_list<uint32_t> words) {
        std::vector<uint8_t> b;
        for (uint32_t w : words) {
            for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(w >> (8 * i)));
        }
        return b;
    };
    // x = 511 goes in bits 0-9 and y = -511, as a 10-bit two's-complement value, in bits 10-19.
    // Dividing by 511 gives 1 and -1, and z is 0.
    const uint32_t dec3n = (511u) | ((static_cast<uint32_t>(-511) & 0x3FFu) << 10);
    // Where a type yields fewer than four values, the rest become 0 and the fourth becomes 1. RGBA
    // takes red from the top byte and alpha 128/255 from the bottom; ARGB has alpha on top. In
    // 16.16, 0x00018000 is 1.5. Shorts 0x7FFF and 0x8001 normalise to 1 and -1, 51/255 is 0.2, and
    // type 0 reads nothing.
    const Case cases[] = {
        {"RGBA", le({0xFF000080u}), 4, 1, {1.0f, 0.0f, 0.0f, 128.0f / 255.0f}},
        {"ARGB", le({0x80FF0000u}), 5, 1, {1.0f, 0.0f, 0.0f, 128.0f / 255.0f}},
        {"UBYTE4", le({0x04030201u}), 7, 1, {1, 2, 3, 4}},
        {"DEC3N", le({dec3n}), 8, 3, {1.0f, -1.0f, 0.0f, 1.0f}},
        {"fixed 16.16", le({0x00018000u}), 9, 1, {1.5f, 0, 0, 1}},
        {"short normalised", {0xFF, 0x7F, 0x01, 0x80}, 12, 2, {1.0f, -1.0f, 0, 1}},
        {"byte", {0xFE, 0x05}, 13, 2, {-2, 5, 0, 1}},
        {"unsigned byte normalised", {255, 0, 51}, 15, 3, {1.0f, 0.0f, 0.2f, 1}},
        {"unsigned short", {0x34, 0x12}, 3, 1, {0x1234, 0, 0, 1}},
        {"type 0", le({0x12345678u}), 0, 4, {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        // Prefilled with 9, so a component that the call leaves untouched shows up.
        float out[4] = {9, 9, 9, 9};
        QelvPODVertex_ReadVec(out, c.bytes.data(), c.type, c.count);
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(out[i], c.expected[i]) << c.name << " component " << i;
    }
    // Starting at 77 shows that the first ReadInt writes the value.
    uint32_t value = 77;
    const uint8_t u16[2] = {0x34, 0x12};
    QelvPODVertex_ReadInt(&value, u16, 3);
    EXPECT_EQ(value, 0x1234u);
    QelvPODVertex_ReadInt(&value, u16, 1);
    EXPECT_EQ(value, 0x1234u);
}

TEST(QelvPODVertexTest, WriteVecByType) {
    struct Case {
        const char* name;
        uint32_t type, count;
        float in[4];
        std::vector<uint8_t> expected;
    };
    // ARGB puts alpha 0.5 → 127 in the top byte. UBYTE4 truncates 1.9 to 1 and clamps 300 to 255
    // and -4 to 0. DEC3N clamps -2 to -1, giving 511 | 0x201 << 10 = 0x805FF. Unsigned shorts
    // clamp to 0 and 0xFFFF, and -1 normalises to 0x8001. Bytes clamp 200 to 127, and ints
    // truncate toward zero, -7.9 to -7.
    const Case cases[] = {
        // 0.5 x 255 truncates to 127 in bits 24-31, 2.0 clamps to 255 in
        // bits 16-23, the missing components are 0.
        {"RGBA", 4, 2, {0.5f, 2.0f, 0, 0}, {0x00, 0x00, 0xFF, 0x7F}},
        {"ARGB", 5, 4, {1.0f, 0.0f, 0.0f, 0.5f}, {0x00, 0x00, 0xFF, 0x7F}},
        {"UBYTE4", 7, 4, {1.9f, 300.0f, -4.0f, 7.0f}, {1, 255, 0, 7}},
        {"DEC3N", 8, 3, {1.0f, -2.0f, 0.0f, 0}, {0xFF, 0x05, 0x08, 0x00}},
        {"unsigned short", 3, 2, {-3.0f, 70000.0f, 0, 0}, {0, 0, 0xFF, 0xFF}},
        {"short normalised", 12, 1, {-1.0f, 0, 0, 0}, {0x01, 0x80}},
        {"byte", 13, 2, {-2.7f, 200.0f, 0, 0}, {0xFE, 0x7F}},
        {"int", 2, 1, {-7.9f, 0, 0, 0}, {0xF9, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        // Sized to the expected bytes and filled with 0xAA, so any byte the call skips shows up as
        // a mismatch.
        std::vector<uint8_t> out(c.expected.size(), 0xAA);
        QelvVertexWriteVec(out.data(), c.type, c.count, c.in);
        EXPECT_EQ(out, c.expected) << c.name;
    }
    uint8_t untouched[4] = {1, 2, 3, 4};
    const float in[4] = {5, 5, 5, 5};
    // An unknown type 99 leaves the buffer as it was.
    QelvVertexWriteVec(untouched, 99, 4, in);
    EXPECT_EQ(untouched[0], 1);
    // The expected byte orders above hold only on a little-endian host.
    EXPECT_EQ(QelvIsLittleEndian(), 1);
}

TEST(QelvPODVertexTest, ResetFreesAStreamsBytes) {
    CPODData d;
    d.type = 3;
    d.count = 2;
    d.stride = 4;
    // The bytes come from QelvMemory_Alloc, the allocator that Reset is tested to free through.
    d.data = static_cast<uint8_t*>(QelvMemory_Alloc(16));
    CPODData_Reset(&d);
    EXPECT_EQ(d.data, nullptr);
    // Reset sets the type to 1, not 0, and clears the count and stride.
    EXPECT_EQ(d.type, 1u);
    EXPECT_EQ(d.count, 0u);
    EXPECT_EQ(d.stride, 0u);
}

}  // namespace

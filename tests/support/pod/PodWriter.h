// Writes POD scene files block by block, as an exporter would: a u32 tag,
// a u32 length and the payload, little-endian; groups open with their tag
// (length 0) and close with the tag with bit 31 set. Tests build the exact
// file they need, damaged ones included, from the blocks they name.
#ifndef VI_TESTS_SUPPORT_POD_WRITER_H
#define VI_TESTS_SUPPORT_POD_WRITER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vitest {

// Tags of the blocks the engine reads.
namespace pod {
enum : uint32_t {
    kVersion = 1000,
    kScene = 1001,
    kBackground = 2000,
    kAmbient = 2001,
    kCameraCount = 2002,
    kLightCount = 2003,
    kMeshCount = 2004,
    kNodeCount = 2005,
    kMeshNodeCount = 2006,
    kTextureCount = 2007,
    kMaterialCount = 2008,
    kFrameCount = 2009,
    kCamera = 2010,
    kLight = 2011,
    kMesh = 2012,
    kNode = 2013,
    kTexture = 2014,
    kMaterial = 2015,
    kSceneFlags = 2016,
    kFps = 2017,
    kTextureName = 4000,
    kMaterialName = 3000,
    kMaterialDiffuseTexture = 3001,
    kMaterialOpacity = 3002,
    kMaterialAmbient = 3003,
    kMaterialDiffuse = 3004,
    kMaterialSpecular = 3005,
    kMaterialShininess = 3006,
    kMaterialOpacityTexture = 3015,
    kMaterialBlendSrcRGB = 3018,
    kMaterialFlags = 3026,
    kNodeIndex = 5000,
    kNodeName = 5001,
    kNodeMaterial = 5002,
    kNodeParent = 5003,
    kNodeStaticPosition = 5004,
    kNodeStaticRotation = 5005,
    kNodeStaticScale = 5006,
    kNodePositionKeys = 5007,
    kNodeRotationKeys = 5008,
    kNodeScaleKeys = 5009,
    kNodeStaticMatrix = 5010,
    kNodeMatrixKeys = 5011,
    kNodeAnimationFlags = 5012,
    kNodePositionIndex = 5013,
    kNodeRotationIndex = 5014,
    kNodeScaleIndex = 5015,
    kNodeMatrixIndex = 5016,
    kLightTarget = 7000,
    kLightColour = 7001,
    kLightType = 7002,
    kCameraTarget = 8000,
    kCameraFov = 8001,
    kCameraFar = 8002,
    kCameraNear = 8003,
    kCameraFovKeys = 8004,
    kMeshVertexCount = 6000,
    kMeshFaceCount = 6001,
    kMeshUvwCount = 6002,
    kMeshFaces = 6003,
    kMeshStripLengths = 6004,
    kMeshStripCount = 6005,
    kMeshPositions = 6006,
    kMeshNormals = 6007,
    kMeshTangents = 6008,
    kMeshBinormals = 6009,
    kMeshUvw = 6010,
    kMeshColours = 6011,
    kMeshBoneIndices = 6012,
    kMeshBoneWeights = 6013,
    kMeshInterleaved = 6014,
    kMeshBatchTable = 6015,
    kMeshBatchBoneCounts = 6016,
    kMeshBatchOffsets = 6017,
    kMeshBatchBoneMax = 6018,
    kMeshBatchCount = 6019,
    kMeshUnpackMatrix = 6020,
    kDataType = 9000,
    kDataCount = 9001,
    kDataStride = 9002,
    kData = 9003,
    kEndBit = 0x80000000u,
};
// POD data types used by the tests.
enum : uint32_t { kFloat = 1, kUnsignedShort = 3, kRgba = 4, kUbyte4 = 7, kUnsignedByte = 10 };
}  // namespace pod

class PodWriter {
public:
    // A block with a raw payload.
    PodWriter& block(uint32_t tag, const void* payload, size_t length);
    // A block head claiming length bytes, without the payload.
    PodWriter& head(uint32_t tag, uint32_t length);
    PodWriter& u32(uint32_t tag, uint32_t value);
    PodWriter& i32(uint32_t tag, int32_t value) { return u32(tag, static_cast<uint32_t>(value)); }
    PodWriter& u32s(uint32_t tag, const std::vector<uint32_t>& values);
    PodWriter& i32s(uint32_t tag, const std::vector<int32_t>& values);
    PodWriter& f32s(uint32_t tag, const std::vector<float>& values);
    // A text stored with its NUL.
    PodWriter& text(uint32_t tag, const std::string& value);
    // Group head and end marker.
    PodWriter& begin(uint32_t tag) { return head(tag, 0); }
    PodWriter& end(uint32_t tag) { return head(tag | pod::kEndBit, 0); }
    // The version block "AB.POD.2.0".
    PodWriter& version();
    // A vertex data group (tag 6003, 6006-6013) holding its own bytes.
    PodWriter& data(uint32_t tag, uint32_t type, uint32_t count, uint32_t stride, const void* bytes, size_t length);
    // A vertex data group pointing at an offset of the interleaved block.
    PodWriter& dataOffset(uint32_t tag, uint32_t type, uint32_t count, uint32_t stride, uint32_t offset);
    // Faces as 16-bit indices.
    PodWriter& faces(const std::vector<uint16_t>& indices);
    // Bytes appended as they are (no block head).
    PodWriter& raw(const std::vector<uint8_t>& bytes);

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    std::vector<uint8_t>& bytes() { return bytes_; }
    size_t size() const { return bytes_.size(); }
    // Writes the file; false when it cannot be written.
    bool writeFile(const std::string& path) const;

private:
    void put32(uint32_t v);
    std::vector<uint8_t> bytes_;
};

}  // namespace vitest

#endif

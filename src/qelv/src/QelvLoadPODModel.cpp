// The POD scene reader.
//
// A POD file is a sequence of blocks: a u32 tag, a u32 length and the
// payload. Groups (scene, camera, light, mesh, node, texture, material,
// vertex data) have no payload: their members follow as blocks, up to an
// end marker carrying the group's tag with bit 31 set. Unknown blocks are
// skipped by their length.
//
// Everything a later draw or query indexes is checked here, so that a
// damaged file is refused at load instead of being read or written out of
// bounds later: entity groups against their declared counts, vertex
// streams, faces, strips and bone batches against the bytes that hold
// them, node, parent, material, texture and target indices against their
// arrays, parents against cycles, and animated nodes against the frame
// count. Texts are kept with a terminating NUL whatever the file holds.
#include <cmath>
#include <cstring>

#include "QelvLog.h"
#include "QelvMath.h"
#include "QelvMemory.h"
#include "QelvPODScene.h"

namespace {

#ifdef NDEBUG
// Progress lines are off in builds with NDEBUG and on in all others; QelvPOD_SetProgressLines can
// switch them at run time.
int g_progressLines = 0;
#else
int g_progressLines = 1;
#endif

// Prints through QelvSystem_Printf only while progress lines are on, so the arguments are not
// evaluated when they are off. The do/while(0) wrapper makes the macro a single statement, so it
// is safe after an unbraced if.
#define PROGRESS(...)                                        \
    do {                                                     \
        if (g_progressLines) QelvSystem_Printf(__VA_ARGS__); \
    } while (0)

// A group ends at a block whose tag is the group's tag with this bit set. For example, the scene
// group 1001 (0x3E9) ends at the tag 0x800003E9.
constexpr uint32_t kEndBit = 0x80000000u;
// The version tag 1000 (0x000003E8) as it reads with its four bytes reversed. Meeting it means the
// file was written in the other byte order, and read() refuses it.
constexpr uint32_t kBigEndianVersionTag = 0xE8030000u;

// Tags of the top level and of the scene group's members. Members of entity groups use their own
// numeric tags inside their group: 8000s for cameras, 7000s for lights, 6000s for meshes, 5000s
// for nodes, 4000 for textures, 3000s for materials and 9000s for vertex data.
enum : uint32_t {
    kTagVersion = 1000,
    kTagScene = 1001,
    kTagBackground = 2000,
    kTagAmbient = 2001,
    kTagCameraCount = 2002,
    kTagLightCount = 2003,
    kTagMeshCount = 2004,
    kTagNodeCount = 2005,
    kTagMeshNodeCount = 2006,
    kTagTextureCount = 2007,
    kTagMaterialCount = 2008,
    kTagFrameCount = 2009,
    kTagCamera = 2010,
    kTagLight = 2011,
    kTagMesh = 2012,
    kTagNode = 2013,
    kTagTexture = 2014,
    kTagMaterial = 2015,
    kTagSceneFlags = 2016,
    kTagFps = 2017,
};

// The smallest entity group: its head and its end marker.
constexpr uint64_t kMinGroupBytes = 16;

// Bits of a mesh's reserved word: vertex streams that hold their own bytes
// in a mesh that also has an interleaved block (the release must free
// them, and readers must not take them for offsets).
enum : uint32_t {
    kOwnVertex = QELV_POD_OWN_VERTEX,
    kOwnNormals = QELV_POD_OWN_NORMALS,
    kOwnTangents = QELV_POD_OWN_TANGENTS,
    kOwnBinormals = QELV_POD_OWN_BINORMALS,
    kOwnColours = QELV_POD_OWN_COLOURS,
    kOwnBoneIdx = QELV_POD_OWN_BONE_INDICES,
    kOwnBoneWeight = QELV_POD_OWN_BONE_WEIGHTS,
    kOwnUvw = QELV_POD_OWN_UVW
};
// UVW channels take the reserved word's bits from kOwnUvw upward, one bit per channel, so only
// this many channels can be marked. Later channels are read with ownBit -1 and must not own their
// bytes once the mesh is interleaved.
constexpr uint32_t kMaxOwnUvw = 32 - kOwnUvw;

// Bytes of one component of a POD data type (0 for an unknown type).
uint32_t componentBytes(uint32_t type) {
    // Indexed by the POD type number. Any type at or past the table's end answers 0, and every
    // reader treats 0 as a type whose bytes cannot be sized.
    static const uint8_t kSizes[18] = {0, 4, 4, 2, 4, 4, 4, 4, 4, 4, 1, 2, 2, 1, 1, 1, 2, 4};
    return type < 18 ? kSizes[type] : 0;
}

// What the reader learns of a vertex stream beyond the record (all
// zero at first).
struct StreamParse {
    // Only meaningful while own is true. checkStream compares the bytes a stream needs against it.
    uint32_t ownLength;  // bytes of own data
    // Set once a 9003 payload has been taken, either as bytes or as an offset. A stream with a
    // count but no data fails checkStream.
    bool hasData;
    // True when readData allocated the bytes. False when the stream's data field holds an offset
    // into the mesh's interleaved block instead of a pointer.
    bool own;
};

// Load-time bookkeeping for one mesh, kept in a table parallel to the scene's meshes. The word
// counts record how many entries each array block actually delivered, so that finishMesh can
// compare them with the counts the mesh declares.
struct MeshParse {
    StreamParse faces, vertex, normals, tangents, binormals, colours, boneIdx, boneWeight;
    // One entry per UVW channel, allocated together with mesh->uvw by block 6002. It is freed by
    // the reader's destructor, not by the scene.
    StreamParse* uvw;
    // The number of UVW channels read so far. The next 6010 block fills channel uvwRead, and once
    // one channel is read the UVW count can no longer be changed.
    uint32_t uvwRead;
    // Set by the 6014 block. Every stream read after it takes its 9003 payload as an offset into
    // that block.
    bool interleavedRead;
    uint32_t stripLengthCount;
    uint32_t batchTableCount;
    uint32_t batchBoneCountCount;
    uint32_t batchOffsetCount;
};

// Key counts of a node (in floats) and of its index arrays (in frames).
struct NodeParse {
    uint32_t keyFloats[4];
    uint32_t indexCount[4];
};
// Indices into keyFloats, indexCount and kKeySize. Each key holds 3, 4, 7 or 16 floats, which is
// why readNode divides block lengths by 12, 16, 28 and 64.
enum { kKeyPosition = 0, kKeyRotation, kKeyScale, kKeyMatrix };
constexpr uint32_t kKeySize[4] = {3, 4, 7, 16};

struct CameraParse {
    // The number of floats in the animated field-of-view array. checkScene requires one per frame.
    uint32_t fovKeyCount;
};

// Answers nullptr both for a count of 0 and when count * sizeof(T) would not fit in size_t.
// Callers therefore accept a null result only together with a zero count.
template <typename T>
T* allocCleared(uint64_t count) {
    if (count == 0) return nullptr;
    if (count > SIZE_MAX / sizeof(T)) return nullptr;
    T* p = static_cast<T*>(QelvMemory_Alloc(static_cast<size_t>(count) * sizeof(T)));
    if (p) std::memset(static_cast<void*>(p), 0, static_cast<size_t>(count) * sizeof(T));
    return p;
}

// Reinterprets the bits through memcpy rather than a pointer cast, so the float read is well
// defined.
float floatOf(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}

// One reader per load. It walks the stream once, filling the scene's arrays in file order, then
// checks the whole scene before QelvPODModel_InitImpl. It owns only its parse tables, which the
// destructor frees; the arrays it allocates into the scene stay with the scene, even after a
// failed read.
class PodReader {
public:
    // Keys may point straight into the file's bytes only when the file is held in memory and the
    // host is little-endian, so the bytes already match a host float.
    PodReader(QelvPODScene* scene, QelvSourceStream* stream)
        : scene_(scene), s_(stream), memoryImage_(QelvResFile_IsMemoryFile(stream->file) && QelvIsLittleEndian()) {}
    // Frees uvw over scene_->meshCount entries. This is correct because meshParse_ is rebuilt with
    // exactly that count each time the count is read.
    ~PodReader() {
        if (meshParse_) {
            for (uint32_t i = 0; i < scene_->meshCount; ++i) QelvMemory_Free(meshParse_[i].uvw);
            QelvMemory_Free(meshParse_);
        }
        QelvMemory_Free(nodeParse_);
        QelvMemory_Free(cameraParse_);
    }
    // Copying is deleted because a copy would free the same parse tables a second time.
    PodReader(const PodReader&) = delete;
    PodReader& operator=(const PodReader&) = delete;

    int read();

private:
    // ---- primitive members ----
    bool marker(uint32_t* tag, uint32_t* length) { return QelvSourceStream_ReadMarker(s_, tag, length) != 0; }
    // Fails when fewer than n bytes are left, so a damaged length ends the read.
    bool skip(uint32_t n) { return QelvSourceStream_Skip(s_, n) != 0; }
    // Clamped to 0 when the position is past the size, so a caller's subtraction cannot wrap
    // around.
    uint64_t remaining() const {
        uint32_t size = QelvResFile_GetSize(s_->file);
        return s_->position <= size ? size - s_->position : 0;
    }
    // n u32 words of a block of `length` bytes; the rest of the block is
    // skipped. A block too short for them is refused.
    bool words(uint32_t length, uint32_t* out, uint32_t n) {
        // The block must hold all n words, and any extra bytes are skipped. For example,
        // floats(length, colour, 3) needs 12 bytes; a 16-byte block reads 3 words and skips 4
        // bytes.
        if (length < n * 4u) return false;
        for (uint32_t i = 0; i < n; ++i) {
            if (!QelvSourceStream_Read32(s_, &out[i])) return false;
        }
        return skip(length - n * 4u);
    }
    bool u32(uint32_t length, uint32_t* out) { return words(length, out, 1); }
    bool i32(uint32_t length, int32_t* out) {
        uint32_t v;
        if (!words(length, &v, 1)) return false;
        *out = static_cast<int32_t>(v);
        return true;
    }
    bool floats(uint32_t length, float* out, uint32_t n) {
        uint32_t w[16];
        // Sixteen words is the largest request (the 6020 unpack matrix), so the words fit in this
        // local buffer.
        if (n > 16 || !words(length, w, n)) return false;
        for (uint32_t i = 0; i < n; ++i) out[i] = floatOf(w[i]);
        return true;
    }
    bool f32(uint32_t length, float* out) { return floats(length, out, 1); }
    // A text of `length` bytes, always NUL-terminated; replaces *out.
    bool text(uint32_t length, char** out) {
        // The previous text is freed first, so a repeated block replaces the text instead of
        // leaking it. On any failure *out is left NULL.
        QelvMemory_Free(*out);
        *out = nullptr;
        // Checked before allocating, so a damaged length cannot demand a large allocation that the
        // file could never fill.
        if (length > remaining()) return false;
        char* t = static_cast<char*>(QelvMemory_Alloc(static_cast<size_t>(length) + 1));
        if (!t) return false;
        if (!QelvSourceStream_Read(s_, t, length)) {
            QelvMemory_Free(t);
            return false;
        }
        t[length] = '\0';
        *out = t;
        return true;
    }
    // An array of length / 4 words (the rest skipped), replacing *out; an
    // empty array is NULL.
    bool array32(uint32_t length, uint32_t** out, uint32_t* count) {
        // Like text(), a repeated block replaces the earlier array. The count is reset before
        // anything can fail.
        QelvMemory_Free(*out);
        *out = nullptr;
        *count = 0;
        if (length > remaining()) return false;
        *count = length / 4;
        if (*count > 0) {
            *out = static_cast<uint32_t*>(QelvMemory_Alloc(static_cast<size_t>(*count) * 4u));
            if (!*out || !QelvSourceStream_ReadArray32(s_, *out, *count)) return false;
        }
        return skip(length % 4);
    }
    bool arrayF(uint32_t length, float** out, uint32_t* count) {
        // Float and signed arrays reuse the word reader; each word's bits are kept unchanged.
        return array32(length, reinterpret_cast<uint32_t**>(out), count);
    }
    bool arrayI(uint32_t length, int32_t** out, uint32_t* count) {
        return array32(length, reinterpret_cast<uint32_t**>(out), count);
    }
    // Walks the members of a group up to its end marker.
    template <typename Member>
    bool group(uint32_t groupTag, Member member) {
        // A member that fails ends the whole group with false, and so does the stream running out
        // before the end marker. Only this group's own end marker ends it; another group's marker
        // goes to member.
        for (;;) {
            uint32_t tag, length;
            if (!marker(&tag, &length)) return false;
            if (tag == (groupTag | kEndBit)) return true;
            if (!member(tag, length)) return false;
        }
    }

    // ---- groups ----
    bool readScene();
    bool readCount(uint32_t length, uint32_t* count, uint32_t filled, const char* what, size_t entrySize, void** array);
    bool readCamera(QelvPODCamera* camera, CameraParse* parse);
    bool readLight(QelvPODLight* light);
    bool readTexture(QelvPODTexture* texture);
    bool readMaterial(QelvPODMaterial* material);
    bool readNode(QelvPODNode* node, NodeParse* parse);
    bool readNodeKeys(uint32_t length, float** keys, uint32_t* count, uint32_t storageFlag, QelvPODNode* node);
    bool readMesh(QelvPODMesh* mesh, MeshParse* parse);
    bool readData(uint32_t groupTag, CPODData* data, StreamParse* parse, bool alwaysOwn, bool interleavedRead,
                  uint32_t* ownBits, int ownBit);
    bool finishMesh(QelvPODMesh* mesh, MeshParse* parse);
    bool checkStream(const QelvPODMesh* mesh, const CPODData& data, const StreamParse& parse) const;
    bool checkScene() const;
    bool checkKeys(const NodeParse& parse, int kind, const void* keys, const uint32_t* index, bool animated) const;

    QelvPODScene* scene_;
    QelvSourceStream* s_;
    bool memoryImage_;
    // Entities filled so far, per kind.
    uint32_t cameras_ = 0, lights_ = 0, meshes_ = 0, nodes_ = 0, textures_ = 0, materials_ = 0;
    MeshParse* meshParse_ = nullptr;
    NodeParse* nodeParse_ = nullptr;
    CameraParse* cameraParse_ = nullptr;
};

// Top-level loop over blocks. It requires a matching version block and exactly one scene group,
// then checks the scene as a whole before the model is initialised.
int PodReader::read() {
    bool versionSeen = false;
    bool sceneDone = false;
    for (;;) {
        uint32_t tag, length;
        // The end of the stream, or bytes too few for a block head, end the
        // reading.
        if (!marker(&tag, &length)) break;
        if (tag == kTagVersion) {
            // The block length must equal the constant's size exactly, and every byte must match.
            char version[sizeof(QELV_POD_VERSION)];
            if (length != sizeof(version) || !QelvSourceStream_Read(s_, version, length) ||
                std::memcmp(version, QELV_POD_VERSION, sizeof(version)) != 0) {
                return -1;
            }
            versionSeen = true;
            PROGRESS("  - POD version string %s\n", version);
        } else if (tag == kTagScene) {
            if (sceneDone) return -1;  // a second scene would overwrite the first
            // Set before the scene group is read, so a scene without a kTagFps block keeps 30
            // frames per second.
            scene_->fps = 30;
            if (!readScene()) return -1;
            sceneDone = true;
        } else if (tag == kBigEndianVersionTag) {
            QelvSystem_Printf("  - POD endianness mismatch!\n");
            return -1;
        } else if (tag == (kTagScene | kEndBit)) {
            break;
        } else if (!skip(length)) {
            return -1;
        }
    }
    // No initialisation happens unless all three conditions hold.
    if (!versionSeen || !sceneDone || !checkScene()) return -1;
    // Initialisation runs only on a scene that passed checkScene.
    return QelvPODModel_InitImpl(scene_) == 0 ? 0 : -1;
}

// Reads one count block and allocates a zeroed array for it. For example, with 1000 bytes left a
// count of at most 62 (1000 / 16) is accepted.
bool PodReader::readCount(uint32_t length, uint32_t* count, uint32_t filled, const char* what, size_t entrySize,
                          void** array) {
    uint32_t n;
    if (!u32(length, &n)) return false;
    // Here `what` is the printf format, holding one %d for the count.
    PROGRESS(what, static_cast<int>(n));
    // A count given again after entities were filled would lose them; a
    // count the rest of the file cannot hold groups for is refused before
    // anything is allocated.
    if (filled > 0 || n > remaining() / kMinGroupBytes) return false;
    // An earlier array of this kind is freed, and it is always empty because filled must be 0
    // here.
    QelvMemory_Free(*array);
    *array = nullptr;
    *count = n;
    if (n > 0) {
        *array = QelvMemory_Alloc(static_cast<size_t>(n) * entrySize);
        if (!*array) {
            *count = 0;
            return false;
        }
        // Zeroed so that any field a group does not set reads as 0.
        std::memset(*array, 0, static_cast<size_t>(n) * entrySize);
    }
    return true;
}

// Reads the scene's members. It answers true only if the group reached its end marker and every
// declared count of cameras, lights, meshes, nodes, textures and materials was filled exactly.
bool PodReader::readScene() {
    return group(kTagScene,
                 [this](uint32_t tag, uint32_t length) -> bool {
                     QelvPODScene* sc = scene_;
                     switch (tag) {
                         case kTagBackground:
                             if (!floats(length, sc->backgroundColour, 3)) return false;
                             PROGRESS("  - background color %f %f %f\n", sc->backgroundColour[0],
                                      sc->backgroundColour[1], sc->backgroundColour[2]);
                             return true;
                         case kTagAmbient:
                             if (!floats(length, sc->ambientColour, 3)) return false;
                             PROGRESS("  - background color %f %f %f\n", sc->ambientColour[0], sc->ambientColour[1],
                                      sc->ambientColour[2]);
                             return true;
                         case kTagCameraCount:
                             if (!readCount(length, &sc->cameraCount, cameras_, "  - %d camera(s) found.\n",
                                            sizeof(QelvPODCamera), reinterpret_cast<void**>(&sc->cameras))) {
                                 return false;
                             }
                             // The camera parse table is rebuilt to match the new count. A zero
                             // count leaves it NULL, which is accepted.
                             QelvMemory_Free(cameraParse_);
                             cameraParse_ = allocCleared<CameraParse>(sc->cameraCount);
                             return sc->cameraCount == 0 || cameraParse_ != nullptr;
                         case kTagLightCount:
                             return readCount(length, &sc->lightCount, lights_, "  - %d light(s) found.\n",
                                              sizeof(QelvPODLight), reinterpret_cast<void**>(&sc->lights));
                         case kTagMeshCount:
                             // The old UVW tables are freed by the old meshCount before readCount
                             // overwrites it. Doing it afterwards would walk the table by the new
                             // count.
                             if (meshParse_) {
                                 for (uint32_t i = 0; i < sc->meshCount; ++i) QelvMemory_Free(meshParse_[i].uvw);
                                 QelvMemory_Free(meshParse_);
                                 meshParse_ = nullptr;
                             }
                             if (!readCount(length, &sc->meshCount, meshes_, "  - %d mesh(es) found.\n",
                                            sizeof(QelvPODMesh), reinterpret_cast<void**>(&sc->meshes))) {
                                 return false;
                             }
                             // The table parallel to the new meshes. The destructor relies on its
                             // length being meshCount.
                             meshParse_ = allocCleared<MeshParse>(sc->meshCount);
                             return sc->meshCount == 0 || meshParse_ != nullptr;
                         case kTagNodeCount:
                             if (!readCount(length, &sc->nodeCount, nodes_, "  - %d node(s) found.\n",
                                            sizeof(QelvPODNode), reinterpret_cast<void**>(&sc->nodes))) {
                                 return false;
                             }
                             QelvMemory_Free(nodeParse_);
                             nodeParse_ = allocCleared<NodeParse>(sc->nodeCount);
                             return sc->nodeCount == 0 || nodeParse_ != nullptr;
                         case kTagMeshNodeCount:
                             // No array is allocated for this count; checkScene bounds it against
                             // the nodes.
                             if (!u32(length, &sc->meshNodeCount)) return false;
                             PROGRESS("  - %d node(s) are actually meshes.\n", static_cast<int>(sc->meshNodeCount));
                             return true;
                         case kTagTextureCount:
                             return readCount(length, &sc->textureCount, textures_, "  - %d texture(s) found.\n",
                                              sizeof(QelvPODTexture), reinterpret_cast<void**>(&sc->textures));
                         case kTagMaterialCount:
                             return readCount(length, &sc->materialCount, materials_, "  - %d material(s) found.\n",
                                              sizeof(QelvPODMaterial), reinterpret_cast<void**>(&sc->materials));
                         case kTagFrameCount:
                             // The frame count that checkKeys and checkScene measure animated keys
                             // against, where 0 counts as a single frame.
                             if (!u32(length, &sc->frameCount)) return false;
                             PROGRESS("  - %d frame(s) found.\n", static_cast<int>(sc->frameCount));
                             return true;
                         case kTagSceneFlags:
                             return u32(length, &sc->flags);
                         case kTagFps:
                             if (!u32(length, &sc->fps)) return false;
                             PROGRESS("  - Frames per second = %d\n", static_cast<int>(sc->fps));
                             return true;
                         // Entity groups fill the entry after the last one filled; a group
                         // beyond the declared count (or before it) has no entry.
                         case kTagCamera:
                             PROGRESS("  - [Camera]\n");
                             // Checked before indexing, so cameras[] and cameraParse_[] are never
                             // indexed past the declared count, nor at all before a count block.
                             if (cameras_ >= sc->cameraCount) return false;
                             if (!readCamera(&sc->cameras[cameras_], &cameraParse_[cameras_])) return false;
                             ++cameras_;
                             return true;
                         case kTagLight:
                             if (lights_ >= sc->lightCount) return false;
                             if (!readLight(&sc->lights[lights_])) return false;
                             ++lights_;
                             return true;
                         case kTagMesh:
                             PROGRESS("  - [Mesh]\n");
                             if (meshes_ >= sc->meshCount) return false;
                             if (!readMesh(&sc->meshes[meshes_], &meshParse_[meshes_])) return false;
                             ++meshes_;
                             return true;
                         case kTagNode:
                             PROGRESS("  - [Node]\n");
                             if (nodes_ >= sc->nodeCount) return false;
                             if (!readNode(&sc->nodes[nodes_], &nodeParse_[nodes_])) return false;
                             ++nodes_;
                             return true;
                         case kTagTexture:
                             PROGRESS("  - [Texture]\n");
                             if (textures_ >= sc->textureCount) return false;
                             if (!readTexture(&sc->textures[textures_])) return false;
                             ++textures_;
                             return true;
                         case kTagMaterial:
                             PROGRESS("  - [Material]\n");
                             if (materials_ >= sc->materialCount) return false;
                             if (!readMaterial(&sc->materials[materials_])) return false;
                             ++materials_;
                             return true;
                         default:
                             return skip(length);
                     }
                 }) &&
           cameras_ == scene_->cameraCount && lights_ == scene_->lightCount && materials_ == scene_->materialCount &&
           meshes_ == scene_->meshCount && textures_ == scene_->textureCount && nodes_ == scene_->nodeCount;
}

// Reads a camera's target, field of view, clip planes and animated field of view. Unknown members
// are skipped.
bool PodReader::readCamera(QelvPODCamera* camera, CameraParse* parse) {
    return group(kTagCamera, [this, camera, parse](uint32_t tag, uint32_t length) -> bool {
        switch (tag) {
            case 8000:
                if (!i32(length, &camera->targetIndex)) return false;
                PROGRESS("    - target index = %d\n", camera->targetIndex);
                return true;
            case 8001:
                if (!f32(length, &camera->fov)) return false;
                PROGRESS("    - field of view = %f\n", camera->fov);
                return true;
            case 8002:
                if (!f32(length, &camera->farPlane)) return false;
                PROGRESS("    - far distance = %f\n", camera->farPlane);
                return true;
            case 8003:
                if (!f32(length, &camera->nearPlane)) return false;
                PROGRESS("    - near distance = %f\n", camera->nearPlane);
                return true;
            case 8004:
                // The keys hold one float per frame. The count kept in parse is compared with the
                // frame count in checkScene.
                if (!arrayF(length, &camera->fovKeys, &parse->fovKeyCount)) return false;
                if (g_progressLines) {
                    QelvSystem_Printf("    - animated FOV: ");
                    for (uint32_t i = 0; i < parse->fovKeyCount; ++i) QelvSystem_Printf(" %f, ", camera->fovKeys[i]);
                    QelvSystem_Printf("\n");
                }
                return true;
            default:
                return skip(length);
        }
    });
}

// Reads a light's target, colour, type, three attenuations and falloff. Unknown members are
// skipped.
bool PodReader::readLight(QelvPODLight* light) {
    return group(kTagLight, [this, light](uint32_t tag, uint32_t length) -> bool {
        switch (tag) {
            case 7000:
                if (!i32(length, &light->targetIndex)) return false;
                PROGRESS("    - target index = %d\n", light->targetIndex);
                return true;
            case 7001:
                if (!floats(length, light->colour, 3)) return false;
                PROGRESS("    - light color = %f,%f,%f\n", light->colour[0], light->colour[1], light->colour[2]);
                return true;
            case 7002:
                if (!u32(length, &light->type)) return false;
                PROGRESS("    - light type = %d\n", static_cast<int>(light->type));
                return true;
            case 7003:
                if (!f32(length, &light->constantAttenuation)) return false;
                PROGRESS("    - light constant attn = %f\n", light->constantAttenuation);
                return true;
            case 7004:
                if (!f32(length, &light->linearAttenuation)) return false;
                PROGRESS("    - light linear attn = %f\n", light->linearAttenuation);
                return true;
            case 7005:
                return f32(length, &light->quadraticAttenuation);
            case 7006:
                if (!f32(length, &light->falloffAngle)) return false;
                PROGRESS("    - light fall off angle = %f\n", light->falloffAngle);
                return true;
            case 7007:
                return f32(length, &light->falloffExponent);
            default:
                return skip(length);
        }
    });
}

// Only the name block 4000 is kept; every other member is skipped.
bool PodReader::readTexture(QelvPODTexture* texture) {
    return group(kTagTexture, [this, texture](uint32_t tag, uint32_t length) -> bool {
        if (tag != 4000) return skip(length);
        if (!text(length, &texture->name)) return false;
        PROGRESS("    - texture name = %s\n", texture->name);
        return true;
    });
}

bool PodReader::readMaterial(QelvPODMaterial* m) {
    // Cleared and given defaults before the group is read, so any field missing from the file
    // keeps them. Texture slots of -1 mean "none", a value checkScene accepts.
    std::memset(m, 0, sizeof(*m));
    int32_t* textures[] = {&m->diffuseTexture,       &m->ambientTexture, &m->specularColourTexture,
                           &m->specularLevelTexture, &m->bumpTexture,    &m->emissiveTexture,
                           &m->glossinessTexture,    &m->opacityTexture, &m->reflectionTexture,
                           &m->refractionTexture};
    for (int32_t* t : textures) *t = -1;
    m->blendSrcRGB = m->blendSrcA = 1;     // GL_ONE
    m->blendDstRGB = m->blendDstA = 0;     // GL_ZERO
    m->blendOpRGB = m->blendOpA = 0x8006;  // GL_FUNC_ADD
    return group(kTagMaterial, [this, m](uint32_t tag, uint32_t length) -> bool {
        switch (tag) {
            case 3000:
                if (!text(length, &m->name)) return false;
                PROGRESS("    - material name = %s\n", m->name);
                return true;
            case 3001:
                return i32(length, &m->diffuseTexture);
            case 3002:
                return f32(length, &m->opacity);
            case 3003:
                if (!floats(length, m->ambient, 3)) return false;
                PROGRESS("    - material ambient = %f,%f,%f,%f\n", m->ambient[0], m->ambient[1], m->ambient[2],
                         m->diffuse[0]);
                return true;
            case 3004:
                if (!floats(length, m->diffuse, 3)) return false;
                PROGRESS("    - material diffuse = %f,%f,%f,%f\n", m->diffuse[0], m->diffuse[1], m->diffuse[2],
                         m->specular[0]);
                return true;
            case 3005:
                return floats(length, m->specular, 3);
            case 3006:
                return f32(length, &m->shininess);
            case 3007:
                if (!text(length, &m->effectFile)) return false;
                PROGRESS("    - material effect file = %s\n", m->effectFile);
                return true;
            case 3008:
                if (!text(length, &m->effectName)) return false;
                PROGRESS("    - material effect name = %s\n", m->effectName);
                return true;
            case 3009:
                if (!i32(length, &m->ambientTexture)) return false;
                PROGRESS("    - material texture ambient = %x\n", static_cast<unsigned>(m->ambientTexture));
                return true;
            case 3010:
                if (!i32(length, &m->specularColourTexture)) return false;
                PROGRESS("    - material texture speculart = %x\n", static_cast<unsigned>(m->specularColourTexture));
                return true;
            case 3011:
                if (!i32(length, &m->specularLevelTexture)) return false;
                PROGRESS("    - material texture speculart level = %x\n",
                         static_cast<unsigned>(m->specularLevelTexture));
                return true;
            case 3012:
                if (!i32(length, &m->bumpTexture)) return false;
                PROGRESS("    - material texture bump = %x\n", static_cast<unsigned>(m->bumpTexture));
                return true;
            case 3013:
                if (!i32(length, &m->emissiveTexture)) return false;
                PROGRESS("    - material texture emmisive = %d\n", m->emissiveTexture);
                return true;
            case 3014:
                if (!i32(length, &m->glossinessTexture)) return false;
                PROGRESS("    - material texture glossiness = %d\n", m->glossinessTexture);
                return true;
            case 3015:
                if (!i32(length, &m->opacityTexture)) return false;
                PROGRESS("    - material texture opacity = %x\n", static_cast<unsigned>(m->opacityTexture));
                return true;
            case 3016:
                return i32(length, &m->reflectionTexture);
            case 3017:
                return i32(length, &m->refractionTexture);
            case 3018:
                if (!u32(length, &m->blendSrcRGB)) return false;
                PROGRESS("    - material blend source RGB = %x\n", m->blendSrcRGB);
                return true;
            case 3019:
                if (!u32(length, &m->blendSrcA)) return false;
                PROGRESS("    - material blend source alpha = %x\n", m->blendSrcA);
                return true;
            case 3020:
                return u32(length, &m->blendDstRGB);
            case 3021:
                return u32(length, &m->blendDstA);
            case 3022:
                return u32(length, &m->blendOpRGB);
            case 3023:
                return u32(length, &m->blendOpA);
            case 3024:
                return floats(length, m->blendColour, 4);
            case 3025:
                return floats(length, m->blendFactor, 4);
            case 3026:
                return u32(length, &m->flags);
            default:
                // Unlike the other groups, an unknown member here is logged before it is skipped.
                QelvLog(QELV_LOG_TAG, "<QelvPODFile_ReadMaterial> skip unknown block");
                return skip(length);
        }
    });
}

// Position, scale and matrix keys of a memory image stay in the image; any
// other key array is read into the scene's own storage.
bool PodReader::readNodeKeys(uint32_t length, float** keys, uint32_t* count, uint32_t storageFlag, QelvPODNode* node) {
    if (!(node->storageFlags & storageFlag)) QelvMemory_Free(*keys);
    *keys = nullptr;
    node->storageFlags &= ~storageFlag;
    // Rotation passes the flag 0 and so always takes the copying path.
    if (storageFlag != 0 && memoryImage_) {
        *count = length / 4;
        if (*count > 0) {
            uint8_t* image = static_cast<uint8_t*>(QelvResFile_DataPtr(s_->file));
            *keys = reinterpret_cast<float*>(image + s_->position);
            node->storageFlags |= storageFlag;
        }
        return skip(length);
    }
    return arrayF(length, keys, count);
}

bool PodReader::readNode(QelvPODNode* node, NodeParse* parse) {
    // Static transform values are collected here and used only for kinds that have no animated
    // keys.
    float staticPosition[3] = {0.0f, 0.0f, 0.0f};
    float staticRotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    // Sized as one scale key of 7 floats. Block 5006 fills only the first 3, and the rest stay 0.
    float staticScale[7] = {1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    bool hasStatic = false;
    const bool memory = memoryImage_;
    bool ok = group(kTagNode, [&](uint32_t tag, uint32_t length) -> bool {
        uint32_t n = 0;
        switch (tag) {
            case 5000:
                if (!i32(length, &node->index)) return false;
                PROGRESS("    - node idx = %d\n", node->index);
                return true;
            case 5001:
                if (!text(length, &node->name)) return false;
                PROGRESS("    - node name = %s\n", node->name);
                return true;
            case 5002:
                if (!i32(length, &node->materialIndex)) return false;
                PROGRESS("    - node material idx = %d\n", node->materialIndex);
                return true;
            case 5003:
                if (!i32(length, &node->parentIndex)) return false;
                PROGRESS("    - node parent idx = %d\n", node->parentIndex);
                return true;
            case 5004:
                hasStatic = true;
                return floats(length, staticPosition, 3);
            case 5005:
                hasStatic = true;
                return floats(length, staticRotation, 4);
            case 5006:
                hasStatic = true;
                return floats(length, staticScale, 3);
            case 5007:
                PROGRESS("    - %d node animation position data\n", static_cast<int>(length / 12));
                return readNodeKeys(length, &node->position, &parse->keyFloats[kKeyPosition],
                                    QELV_POD_KEYS_IN_IMAGE_POSITION, node);
            case 5008: {
                PROGRESS("    - %d node animation rotation data\n", static_cast<int>(length / 16));
                // Rotation keys are always copied: their w is negated on the way.
                if (!readNodeKeys(length, &node->rotation, &parse->keyFloats[kKeyRotation], 0, node)) return false;
                // Negates every fourth float. With 8 floats, k takes the values 0 and 4, flipping
                // the floats at 3 and 7; any trailing partial key is left as it is.
                for (uint32_t k = 0; k + 3 < parse->keyFloats[kKeyRotation]; k += 4)
                    node->rotation[k + 3] = -node->rotation[k + 3];
                return true;
            }
            case 5009:
                if (memory) {
                    PROGRESS("    - %d node animation scale data from ROM\n", static_cast<int>(length / 28));
                } else {
                    PROGRESS("    - %d node animation scale data\n", static_cast<int>(length / 28));
                }
                return readNodeKeys(length, &node->scale, &parse->keyFloats[kKeyScale], QELV_POD_KEYS_IN_IMAGE_SCALE,
                                    node);
            case 5011:
                if (memory) {
                    PROGRESS("    - point directly to %d node animation matrix \n", static_cast<int>(length / 64));
                } else {
                    PROGRESS("    - read %d node animation matrix\n", static_cast<int>(length / 64));
                }
                return readNodeKeys(length, &node->matrix, &parse->keyFloats[kKeyMatrix], QELV_POD_KEYS_IN_IMAGE_MATRIX,
                                    node);
            case 5012:
                return u32(length, &node->animationFlags);
            case 5013:
                PROGRESS("    - %d node animation position idx\n", static_cast<int>(length / 4));
                return array32(length, &node->positionIndex, &parse->indexCount[kKeyPosition]);
            case 5014:
                PROGRESS("    - %d node animation rotation idx\n", static_cast<int>(length / 4));
                return array32(length, &node->rotationIndex, &parse->indexCount[kKeyRotation]);
            case 5015:
                PROGRESS("    - %d node animation scale idx\n", static_cast<int>(length / 4));
                return array32(length, &node->scaleIndex, &parse->indexCount[kKeyScale]);
            case 5016:
                PROGRESS("    - %d node animation matrix idx\n", static_cast<int>(length / 4));
                return array32(length, &node->matrixIndex, &parse->indexCount[kKeyMatrix]);
            default:
                (void)n;
                return skip(length);  // 5010, the static matrix, among others
        }
    });
    if (!ok) return false;

    // For each kind, keys read from the file mark the kind animated, and a kind without keys gets
    // a single key of the static values. Without any static block, missing keys stay NULL, which
    // checkKeys accepts for a kind that is not animated.
    if (hasStatic) {
        struct Kind {
            float** keys;
            uint32_t* count;
            const float* value;
            uint32_t size;
            uint32_t flag;
        };
        const Kind kinds[3] = {
            {&node->position, &parse->keyFloats[kKeyPosition], staticPosition, 3, QELV_POD_ANIM_POSITION},
            {&node->rotation, &parse->keyFloats[kKeyRotation], staticRotation, 4, QELV_POD_ANIM_ROTATION},
            {&node->scale, &parse->keyFloats[kKeyScale], staticScale, 7, QELV_POD_ANIM_SCALE},
        };
        for (const Kind& k : kinds) {
            if (*k.keys) {
                node->animationFlags |= k.flag;
                continue;
            }
            // The single key is owned by the scene (no storage flag is set), and its count is
            // given in floats, such as 3 for a position.
            float* key = static_cast<float*>(QelvMemory_Alloc(k.size * sizeof(float)));
            if (!key) return false;
            std::memcpy(key, k.value, k.size * sizeof(float));
            *k.keys = key;
            *k.count = k.size;
        }
    }
    // The node starts at frame 0 at normal speed, set to animate and to render, and its transform
    // is reset from the keys just settled.
    node->animationSpeed = 1.0f;
    node->frame = 0;
    node->frameFraction = 0.0f;
    node->nodeFlags = QELV_POD_NODE_ANIMATE | QELV_POD_NODE_RENDER;
    node->renderFlag = 0x80;
    QelvPODModel_ResetNodeTransform(node);
    return true;
}

// Reads one vertex-data group into data. Before an interleaved block, or whenever alwaysOwn is
// set, the 9003 payload is copied into bytes of its own; after one, it is a u32 offset into that
// block. ownBit, when non-negative, is the mesh's reserved-word bit tracking whether the stream
// owns its bytes.
bool PodReader::readData(uint32_t groupTag, CPODData* data, StreamParse* parse, bool alwaysOwn, bool interleavedRead,
                         uint32_t* ownBits, int ownBit) {
    // A stream given again replaces the first.
    if (parse->own) QelvMemory_Free(data->data);
    std::memset(data, 0, sizeof(*data));
    *parse = StreamParse();
    // The stream owns nothing at this point, so its bit is cleared.
    if (ownBit >= 0) *ownBits &= ~(1u << ownBit);
    return group(groupTag, [&](uint32_t tag, uint32_t length) -> bool {
        switch (tag) {
            case 9000:
                return u32(length, &data->type);
            case 9001:
                return u32(length, &data->count);
            case 9002:
                return u32(length, &data->stride);
            case 9003: {
                // A second 9003 block in the same group replaces the first in the same way.
                if (parse->own) QelvMemory_Free(data->data);
                data->data = nullptr;
                *parse = StreamParse();
                if (ownBit >= 0) *ownBits &= ~(1u << ownBit);
                if (interleavedRead && !alwaysOwn) {
                    uint32_t offset;
                    if (!u32(length, &offset)) return false;
                    // The offset is kept in the pointer field. checkStream, the byte-order swap
                    // and the bounding box read it back as a uintptr_t.
                    data->data = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(offset));
                    parse->hasData = true;
                    return true;
                }
                // The type must come before the data: the type is whatever a 9000 block has set so
                // far, and a type with no size skips the bytes, leaving the stream without data.
                if (componentBytes(data->type) == 0) return skip(length);
                if (length > remaining()) return false;
                // At least one byte is allocated, so a zero-length payload still gives a non-null
                // buffer.
                uint8_t* bytes = static_cast<uint8_t*>(QelvMemory_Alloc(length > 0 ? length : 1));
                if (!bytes) return false;
                if (!QelvSourceStream_Read(s_, bytes, length)) {
                    QelvMemory_Free(bytes);
                    return false;
                }
                data->data = bytes;
                parse->hasData = true;
                parse->own = true;
                parse->ownLength = length;
                if (ownBit >= 0) *ownBits |= 1u << ownBit;
                return true;
            }
            default:
                return skip(length);
        }
    });
}

// Reads one mesh group, then finishMesh checks every count and offset against the bytes actually
// read. The mesh is cleared and its unpack matrix set to identity first, so a mesh without 6020
// keeps the identity.
bool PodReader::readMesh(QelvPODMesh* mesh, MeshParse* parse) {
    std::memset(mesh, 0, sizeof(*mesh));
    QelvMatrix_Identity(mesh->unpackMatrix);
    // The reserved word collects the own bits that readData sets and clears.
    uint32_t& own = mesh->reserved;
    bool ok = group(kTagMesh, [&](uint32_t tag, uint32_t length) -> bool {
        switch (tag) {
            case 6000:
                if (!u32(length, &mesh->vertexCount)) return false;
                PROGRESS("    - mesh vertice = %d\n", static_cast<int>(mesh->vertexCount));
                return true;
            case 6001:
                if (!u32(length, &mesh->faceCount)) return false;
                PROGRESS("    - mesh faces = %d\n", static_cast<int>(mesh->faceCount));
                return true;
            case 6002: {
                uint32_t n;
                if (!u32(length, &n)) return false;
                PROGRESS("    - mesh number of UVW = %d\n", static_cast<int>(n));
                // The UVW count must come before any channel, and like the entity counts it is
                // bounded by the bytes left.
                if (parse->uvwRead > 0 || n > remaining() / kMinGroupBytes) return false;
                QelvMemory_Free(mesh->uvw);
                QelvMemory_Free(parse->uvw);
                mesh->uvw = allocCleared<CPODData>(n);
                parse->uvw = allocCleared<StreamParse>(n);
                mesh->uvwCount = n;
                if (n > 0 && (!mesh->uvw || !parse->uvw)) {
                    mesh->uvwCount = 0;
                    return false;
                }
                return true;
            }
            case 6003:
                // Faces always take their own bytes, even after an interleaved block, so the index
                // check can read them through ownLength.
                if (!readData(tag, &mesh->faces, &parse->faces, true, parse->interleavedRead, &own, -1)) return false;
                PROGRESS("    - mesh faces read\n");
                return true;
            case 6004:
                if (!array32(length, &mesh->stripLengths, &parse->stripLengthCount)) return false;
                PROGRESS("    - mesh number of strip length = %d\n", static_cast<int>(length / 4));
                return true;
            case 6005:
                if (!u32(length, &mesh->stripCount)) return false;
                PROGRESS("    - mesh number of strips = %d\n", static_cast<int>(mesh->stripCount));
                return true;
            case 6006:
                if (!readData(tag, &mesh->vertex, &parse->vertex, false, parse->interleavedRead, &own, kOwnVertex)) {
                    return false;
                }
                PROGRESS("    - mesh vertice read\n");
                return true;
            case 6007:
                if (!readData(tag, &mesh->normals, &parse->normals, false, parse->interleavedRead, &own, kOwnNormals)) {
                    return false;
                }
                PROGRESS("    - mesh normal read\n");
                return true;
            case 6008:
                if (!readData(tag, &mesh->tangents, &parse->tangents, false, parse->interleavedRead, &own,
                              kOwnTangents)) {
                    return false;
                }
                PROGRESS("    - mesh tangents read\n");
                return true;
            case 6009:
                if (!readData(tag, &mesh->binormals, &parse->binormals, false, parse->interleavedRead, &own,
                              kOwnBinormals)) {
                    return false;
                }
                PROGRESS("    - mesh binormal read\n");
                return true;
            case 6010: {
                const uint32_t c = parse->uvwRead;
                if (c >= mesh->uvwCount || !mesh->uvw) return false;
                // Channel c marks its bit kOwnUvw + c while one is left; later channels pass -1.
                const int bit = c < kMaxOwnUvw ? static_cast<int>(kOwnUvw + c) : -1;
                if (!readData(tag, &mesh->uvw[c], &parse->uvw[c], false, parse->interleavedRead, &own, bit))
                    return false;
                ++parse->uvwRead;
                PROGRESS("    - mesh UVW read\n");
                return true;
            }
            case 6011:
                if (!readData(tag, &mesh->vtxColours, &parse->colours, false, parse->interleavedRead, &own,
                              kOwnColours)) {
                    return false;
                }
                PROGRESS("    - mesh vertice color read\n");
                return true;
            case 6012:
                if (!readData(tag, &mesh->boneIdx, &parse->boneIdx, false, parse->interleavedRead, &own, kOwnBoneIdx)) {
                    return false;
                }
                PROGRESS("    - mesh bone index read\n");
                return true;
            case 6013:
                if (!readData(tag, &mesh->boneWeight, &parse->boneWeight, false, parse->interleavedRead, &own,
                              kOwnBoneWeight)) {
                    return false;
                }
                PROGRESS("    - mesh bone weight read\n");
                return true;
            case 6014: {
                // One interleaved block a mesh: streams read after it hold offsets
                // into it.
                if (parse->interleavedRead || length > remaining()) return false;
                // Channels past the reserved word's bits cannot be marked as owning
                // their bytes once the mesh is interleaved.
                for (uint32_t c = kMaxOwnUvw; c < parse->uvwRead; ++c) {
                    if (parse->uvw[c].own) return false;
                }
                // At least one byte is allocated, so a zero-length block still gives a non-null
                // pointer.
                mesh->interleaved = static_cast<uint8_t*>(QelvMemory_Alloc(length > 0 ? length : 1));
                if (!mesh->interleaved) return false;
                if (!QelvSourceStream_Read(s_, mesh->interleaved, length)) return false;
                mesh->interleavedLength = length;
                parse->interleavedRead = true;
                PROGRESS("    - interleaved vertex data length = %d\n", static_cast<int>(length));
                return true;
            }
            case 6015:
                // The three batch arrays keep their word counts, and finishMesh compares them with
                // batchCount and batchBoneMax.
                if (!arrayI(length, &mesh->boneBatches.batches, &parse->batchTableCount)) return false;
                PROGRESS("    - number of batches count= %d\n", static_cast<int>(length / 4));
                return true;
            case 6016:
                if (!arrayI(length, &mesh->boneBatches.batchBoneCount, &parse->batchBoneCountCount)) return false;
                PROGRESS("    - number of batche bone count= %d\n", static_cast<int>(length / 4));
                return true;
            case 6017:
                if (!arrayI(length, &mesh->boneBatches.batchOffset, &parse->batchOffsetCount)) return false;
                PROGRESS("    - number of bone batche offsets= %d\n", static_cast<int>(length / 4));
                return true;
            case 6018:
                if (!i32(length, &mesh->boneBatches.batchBoneMax)) return false;
                PROGRESS("    - number of max bone batches = %d\n", mesh->boneBatches.batchBoneMax);
                return true;
            case 6019:
                if (!i32(length, &mesh->boneBatches.batchCount)) return false;
                PROGRESS("    - number of bone batch count = %d\n", mesh->boneBatches.batchCount);
                return true;
            case 6020:
                if (!floats(length, mesh->unpackMatrix, 16)) return false;
                PROGRESS("    - mesh unpack matrix found\n");
                return true;
            default:
                return skip(length);
        }
    });
    // finishMesh runs only when the group itself was read completely.
    return ok && finishMesh(mesh, parse);
}

// Checks that the last vertex's components lie within the stream's bytes. For example, 4 vertices
// with a stride of 32 and 3 components of 4 bytes need 3 * 32 + 12 = 108 bytes from the start,
// whether the stream owns its bytes or sits at an offset.
bool PodReader::checkStream(const QelvPODMesh* mesh, const CPODData& data, const StreamParse& parse) const {
    // A stream with no components, or a mesh with no vertices, has nothing to read.
    if (data.count == 0 || mesh->vertexCount == 0) return true;
    const uint32_t size = componentBytes(data.type);
    if (size == 0 || !parse.hasData) return false;
    const uint64_t needed =
        static_cast<uint64_t>(mesh->vertexCount - 1) * data.stride + static_cast<uint64_t>(size) * data.count;
    if (parse.own) return needed <= parse.ownLength;
    // The offset is added to the bytes needed and compared with the interleaved block's length.
    const uint64_t offset = reinterpret_cast<uintptr_t>(data.data);
    return offset + needed <= mesh->interleavedLength;
}

// Validates a mesh after its group. It requires all declared UVW channels, checks every stream,
// the strip and face indices and the bone batch tables, then swaps byte order if needed and
// computes the bounding box.
bool PodReader::finishMesh(QelvPODMesh* mesh, MeshParse* parse) {
    // Every channel the UVW count declared must have arrived.
    if (parse->uvwRead != mesh->uvwCount) return false;
    if (!parse->interleavedRead) mesh->reserved = 0;  // every stream owns its bytes

    const CPODData* streams[] = {&mesh->vertex,     &mesh->normals, &mesh->tangents,  &mesh->binormals,
                                 &mesh->vtxColours, &mesh->boneIdx, &mesh->boneWeight};
    const StreamParse* parses[] = {&parse->vertex,  &parse->normals, &parse->tangents,  &parse->binormals,
                                   &parse->colours, &parse->boneIdx, &parse->boneWeight};
    // The streams and parses tables are in the same order, so entry i pairs each stream with its
    // parse record.
    for (size_t i = 0; i < sizeof(streams) / sizeof(streams[0]); ++i) {
        if (!checkStream(mesh, *streams[i], *parses[i])) return false;
    }
    for (uint32_t c = 0; c < mesh->uvwCount; ++c) {
        if (!checkStream(mesh, mesh->uvw[c], parse->uvw[c])) return false;
        // Channels past the reserved word's bits could not be marked as owning their bytes.
        if (c >= kMaxOwnUvw && parse->uvw[c].own && parse->interleavedRead) return false;
    }
    // The whole vertex buffer is taken from the interleaved block at the
    // position stride.
    if (parse->interleavedRead && mesh->vertex.count > 0 &&
        static_cast<uint64_t>(mesh->vertex.stride) * mesh->vertexCount > mesh->interleavedLength) {
        return false;
    }

    // Faces: 16-bit indices, by strips or three per triangle, each naming a
    // vertex.
    uint64_t indices = static_cast<uint64_t>(mesh->faceCount) * 3;
    if (mesh->stripCount > 0) {
        if (!mesh->stripLengths || parse->stripLengthCount < mesh->stripCount) return false;
        indices = 0;
        for (uint32_t i = 0; i < mesh->stripCount; ++i) indices += static_cast<uint64_t>(mesh->stripLengths[i]) + 2;
    }
    if (indices > 0) {
        // Faces always own their bytes, so ownLength is the real size of the index data.
        if (!parse->faces.hasData || indices * 2 > parse->faces.ownLength) return false;
        for (uint64_t i = 0; i < indices; ++i) {
            uint16_t index;
            // Copied through memcpy because the index bytes need not be aligned for a uint16_t.
            std::memcpy(&index, mesh->faces.data + i * 2, sizeof(index));
            if (index >= mesh->vertexCount) return false;
        }
    }

    // Bone batches: tables long enough for the count; the bones themselves
    // are checked against the nodes with the whole scene.
    QelvBoneBatches& b = mesh->boneBatches;
    // Negative values would make the table sizes and loops below meaningless, so they are refused.
    if (b.batchCount < 0 || b.batchBoneMax < 0) return false;
    if (b.batchCount > 0) {
        const uint64_t count = static_cast<uint64_t>(b.batchCount);
        // batches is a table of batchCount rows of batchBoneMax entries, so it needs count * max
        // words. The other two tables need one entry per batch.
        if (!b.batches || !b.batchBoneCount || !b.batchOffset || parse->batchBoneCountCount < count ||
            parse->batchOffsetCount < count || parse->batchTableCount < count * static_cast<uint64_t>(b.batchBoneMax)) {
            return false;
        }
        for (int32_t i = 0; i < b.batchCount; ++i) {
            // Each batch uses at most batchBoneMax bones and never more than 16. Each offset lies
            // within the face count.
            if (b.batchBoneCount[i] < 0 || b.batchBoneCount[i] > b.batchBoneMax || b.batchBoneCount[i] > 16)
                return false;
            if (b.batchOffset[i] < 0 || static_cast<uint32_t>(b.batchOffset[i]) > mesh->faceCount) return false;
        }
    }
    mesh->skinned = b.batchCount > 0 ? 1u : 0u;
    mesh->passId = 0;

    // Vertex data of a big-endian host is turned into host order in place.
    if (!QelvIsLittleEndian() && parse->interleavedRead) {
        CPODData* all[] = {&mesh->vertex,     &mesh->normals, &mesh->tangents,  &mesh->binormals,
                           &mesh->vtxColours, &mesh->boneIdx, &mesh->boneWeight};
        auto fix = [mesh](const CPODData& d) {
            const uint32_t size = componentBytes(d.type);
            if (size < 2 || d.count == 0) return;
            // Streams that do not own their bytes hold offsets, so their components sit at this
            // base plus v * stride within the interleaved block.
            uint8_t* base = mesh->interleaved + reinterpret_cast<uintptr_t>(d.data);
            for (uint32_t v = 0; v < mesh->vertexCount; ++v) {
                for (uint32_t c = 0; c < d.count; ++c) {
                    uint8_t* p = base + static_cast<size_t>(v) * d.stride + static_cast<size_t>(c) * size;
                    // Reverses each component's bytes in place. A 4-byte component swaps bytes 0
                    // with 3 and 1 with 2; one-byte components are left as they are.
                    for (uint32_t i = 0; i < size / 2; ++i) {
                        uint8_t t = p[i];
                        p[i] = p[size - 1 - i];
                        p[size - 1 - i] = t;
                    }
                }
            }
        };
        for (size_t i = 0; i < sizeof(all) / sizeof(all[0]); ++i) {
            // parses[i] pairs with all[i] because both tables list the streams in the same order.
            // Owned streams are not swapped.
            if (!parses[i]->own) fix(*all[i]);
        }
        for (uint32_t c = 0; c < mesh->uvwCount; ++c) {
            if (!parse->uvw[c].own) fix(mesh->uvw[c]);
        }
    }

    // The box of the positions, when there are float positions to take it
    // from.
    std::memset(&mesh->box, 0, sizeof(mesh->box));
    // Left all zero unless the positions are floats with at least three components.
    if (mesh->vertexCount > 0 && mesh->vertex.count >= 3 && mesh->vertex.type == QELV_POD_FLOAT &&
        parse->vertex.hasData) {
        if (parse->vertex.own) {
            // An owned stream passes a null base together with its pointer value as the offset; an
            // interleaved stream passes the block's base together with its offset.
            QelvBoundingBox_ComputeInterleaved(&mesh->box, nullptr, mesh->vertexCount,
                                               reinterpret_cast<uintptr_t>(mesh->vertex.data), mesh->vertex.stride);
        } else {
            QelvBoundingBox_ComputeInterleaved(&mesh->box, mesh->interleaved, mesh->vertexCount,
                                               reinterpret_cast<uintptr_t>(mesh->vertex.data), mesh->vertex.stride);
        }
    }
    return true;
}

// Checks one key kind of a node. For example, with 10 frames and position keys of 3 floats, a kind
// without an index array needs 30 floats, and a kind with one needs 10 indices, each with index +
// 3 no greater than the floats held.
bool PodReader::checkKeys(const NodeParse& parse, int kind, const void* keys, const uint32_t* index,
                          bool animated) const {
    const uint32_t size = kKeySize[kind];
    const uint32_t floatsHeld = parse.keyFloats[kind];
    if (!keys) return !animated;          // an animated kind needs keys
    if (floatsHeld < size) return false;  // the first key is always read
    if (!animated) return true;
    // A frame count of 0 is treated as a single frame.
    const uint64_t frames = scene_->frameCount > 0 ? scene_->frameCount : 1;
    if (!index) return static_cast<uint64_t>(floatsHeld) >= frames * size;
    if (parse.indexCount[kind] < frames) return false;
    for (uint64_t f = 0; f < frames; ++f) {
        if (static_cast<uint64_t>(index[f]) + size > floatsHeld) return false;
    }
    return true;
}

// Checks cross-references after every entity has been read: node layout and kind indices, targets,
// parents, material and texture indices, bones, animation keys, and finally that parent chains
// have no cycle.
bool PodReader::checkScene() const {
    const QelvPODScene* sc = scene_;
    const uint64_t nodes = sc->nodeCount;
    // Nodes are laid out with mesh nodes first, then light nodes, then camera nodes, then any
    // others, so the three counts must fit within the node count.
    if (static_cast<uint64_t>(sc->meshNodeCount) + sc->lightCount + sc->cameraCount > nodes) return false;
    // An index of -1 means "none" and is accepted for node and texture references alike.
    auto nodeRef = [nodes](int32_t i) { return i == -1 || (i >= 0 && static_cast<uint64_t>(i) < nodes); };
    auto textureRef = [sc](int32_t i) { return i == -1 || (i >= 0 && static_cast<uint32_t>(i) < sc->textureCount); };

    for (uint32_t c = 0; c < sc->cameraCount; ++c) {
        const QelvPODCamera& cam = sc->cameras[c];
        if (cam.targetIndex < -1 || (cam.targetIndex >= 0 && static_cast<uint64_t>(cam.targetIndex) >= nodes)) {
            return false;
        }
        const uint64_t frames = sc->frameCount > 0 ? sc->frameCount : 1;
        // Animated field of view needs one key per frame.
        if (cam.fovKeys && cameraParse_[c].fovKeyCount < frames) return false;
    }
    for (uint32_t l = 0; l < sc->lightCount; ++l) {
        const int32_t t = sc->lights[l].targetIndex;
        if (t < -1 || (t >= 0 && static_cast<uint64_t>(t) >= nodes)) return false;
    }
    for (uint32_t m = 0; m < sc->materialCount; ++m) {
        const QelvPODMaterial& mat = sc->materials[m];
        const int32_t refs[] = {mat.diffuseTexture,       mat.ambientTexture, mat.specularColourTexture,
                                mat.specularLevelTexture, mat.bumpTexture,    mat.emissiveTexture,
                                mat.glossinessTexture,    mat.opacityTexture, mat.reflectionTexture,
                                mat.refractionTexture};
        for (int32_t r : refs) {
            if (!textureRef(r)) return false;
        }
    }
    // The tables were sized by finishMesh, so reading row i at entry k stays in bounds. Here each
    // bone is checked against the nodes.
    for (uint32_t m = 0; m < sc->meshCount; ++m) {
        const QelvBoneBatches& b = sc->meshes[m].boneBatches;
        for (int32_t i = 0; i < b.batchCount; ++i) {
            for (int32_t k = 0; k < b.batchBoneCount[i]; ++k) {
                const int32_t bone = b.batches[static_cast<size_t>(i) * b.batchBoneMax + k];
                if (bone < 0 || static_cast<uint64_t>(bone) >= nodes) return false;
            }
        }
    }
    for (uint32_t i = 0; i < sc->nodeCount; ++i) {
        const QelvPODNode& node = sc->nodes[i];
        // The node's index names an entry of the array of its kind.
        uint64_t kindCount = 0;
        bool typed = true;
        // For example, with 2 mesh nodes, 1 light and 1 camera, nodes 0 and 1 index meshes, node 2
        // a light, node 3 a camera, and nodes from 4 on are checked for no kind.
        if (i < sc->meshNodeCount) {
            kindCount = sc->meshCount;
        } else if (i < static_cast<uint64_t>(sc->meshNodeCount) + sc->lightCount) {
            kindCount = sc->lightCount;
        } else if (i < static_cast<uint64_t>(sc->meshNodeCount) + sc->lightCount + sc->cameraCount) {
            kindCount = sc->cameraCount;
        } else {
            typed = false;
        }
        if (typed && (node.index < 0 || static_cast<uint64_t>(node.index) >= kindCount)) return false;
        // Only mesh nodes are drawn with their material.
        if (i < sc->meshNodeCount && node.materialIndex != -1 &&
            (node.materialIndex < 0 || static_cast<uint32_t>(node.materialIndex) >= sc->materialCount)) {
            return false;
        }
        // A node that names itself as parent is refused here; longer cycles are found by the walk
        // below.
        if (!nodeRef(node.parentIndex) || node.parentIndex == static_cast<int32_t>(i)) return false;
        const NodeParse& p = nodeParse_[i];
        const uint32_t flags = node.animationFlags;
        if (!checkKeys(p, kKeyPosition, node.position, node.positionIndex, flags & QELV_POD_ANIM_POSITION) ||
            !checkKeys(p, kKeyRotation, node.rotation, node.rotationIndex, flags & QELV_POD_ANIM_ROTATION) ||
            !checkKeys(p, kKeyScale, node.scale, node.scaleIndex, flags & QELV_POD_ANIM_SCALE) ||
            !checkKeys(p, kKeyMatrix, node.matrix, node.matrixIndex, flags & QELV_POD_ANIM_MATRIX)) {
            return false;
        }
    }
    // Parents must end at a root: walk each chain once, marking the nodes
    // seen on the current walk (1) and those known to reach a root (2).
    if (sc->nodeCount > 0) {
        uint8_t* state = static_cast<uint8_t*>(QelvMemory_Alloc(sc->nodeCount));
        if (!state) return false;
        std::memset(state, 0, sc->nodeCount);
        bool acyclic = true;
        for (uint32_t i = 0; i < sc->nodeCount && acyclic; ++i) {
            int32_t n = static_cast<int32_t>(i);
            // The walk stops at a root (-1) or at a node already marked, whether on this walk or
            // an earlier one.
            while (n >= 0 && state[n] == 0) {
                state[n] = 1;
                n = sc->nodes[n].parentIndex;
            }
            if (n >= 0 && state[n] == 1) acyclic = false;
            // Only the nodes marked on this walk are turned to 2, so earlier results are kept.
            for (int32_t m = static_cast<int32_t>(i); m >= 0 && state[m] == 1; m = sc->nodes[m].parentIndex)
                state[m] = 2;
        }
        QelvMemory_Free(state);
        if (!acyclic) return false;
    }
    return true;
}

}  // namespace

extern "C" {

// Any non-zero value turns progress lines on.
void QelvPOD_SetProgressLines(int enabled) { g_progressLines = enabled ? 1 : 0; }

// The scene is cleared before reading, and the four trailing parameters are not read. On failure
// the scene keeps whatever the reader had allocated into it.
int QelvPODModel_ReadFromSourceStream(QelvPODScene* scene, QelvSourceStream* stream, char*, uint32_t, char*, uint32_t) {
    if (!scene || !stream || !stream->file) return -1;
    std::memset(scene, 0, sizeof(*scene));
    PodReader reader(scene, stream);
    return reader.read();
}

// The stream is released whatever the read answers.
int QelvPODModel_ReadFromFile(QelvPODScene* scene, const char* path, char* options, uint32_t optionsSize, char* history,
                              uint32_t historySize) {
    QelvSourceStream stream;
    if (!QelvSourceStream_Create(&stream, path)) return -1;
    int result = QelvPODModel_ReadFromSourceStream(scene, &stream, options, optionsSize, history, historySize);
    QelvSourceStream_Release(&stream);
    return result;
}

// Reads a POD scene from bytes in memory through a memory stream. That is the case in which node
// keys may point into the bytes when the host is little-endian.
int QelvPODModel_ReadFromMemory(QelvPODScene* scene, void* data, uint32_t size, char* options, uint32_t optionsSize,
                                char* history, uint32_t historySize) {
    QelvSourceStream stream;
    if (!QelvSourceStream_CreateFromMemory(&stream, data, size)) return -1;
    int result = QelvPODModel_ReadFromSourceStream(scene, &stream, options, optionsSize, history, historySize);
    QelvSourceStream_Release(&stream);
    return result;
}

}  // extern "C"

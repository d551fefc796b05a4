// Legacy PVR and KTX 1.1 texture loading.
#include "QelvTextureLoader.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cstring>

#include "QelvGLCheck.h"
#include "QelvLog.h"
#include "QelvMemory.h"
#include "QelvResFile.h"
#include "QelvRuntimeContext.h"
#include "QelvTextureDecompress.h"

namespace {

// The loaders share their source module with the scene reader.
const char kModule[] = "qelv/src/QelvLoadPODModel.cpp";

// The twelve bytes that open every KTX 1.1 file; both the PVR loader's redirect and the KTX check
// compare the data's first twelve bytes with them by memcmp.
const uint8_t kKtxIdentifier[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31, 0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};

// Header flags.
constexpr uint32_t kFlagMipMaps = 0x100;
// Twiddled data is accepted only with pixel types 0x18 and 0x19; the check refuses the flag with
// any other type.
constexpr uint32_t kFlagTwiddled = 0x200;
// Selects the cube target, requires square faces, and gives six surfaces when a 52-byte header
// states none.
constexpr uint32_t kFlagCubeMap = 0x1000;

// Levels walked at most: halving any 32-bit size reaches 1 x 1 long before.
constexpr uint32_t kMaxLevelsWalked = 64;
// A file holds at most the six faces of a cube.
constexpr uint32_t kMaxSurfaces = 6;

// Reads a little-endian word byte by byte, so the host's byte order and the pointer's alignment do
// not matter; bytes 34 00 00 00 give 52.
uint32_t rd32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Inverse of rd32: the lowest byte goes first.
void wr32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// n & (n - 1) clears the lowest set bit, so only a single set bit leaves zero; 0 & 0xFFFFFFFF is 0
// too, so zero also answers true.
bool isPowerOfTwoOrZero(uint32_t n) { return (n & (n - 1)) == 0; }

// Highest level number a driver of this maximum size accepts.
uint32_t maxLevelFor(uint32_t maxSize) {
    // Counts halvings down to 1, which is floor(log2(maxSize)): 2048 gives 11, 2000 gives 10, and
    // 0 or 1 give 0.
    uint32_t level = 0;
    while (maxSize > 1) {
        maxSize >>= 1;
        ++level;
    }
    return level;
}

// kRefused carries its check result in PixelType::refusal; the other kinds choose how levelBytes
// sizes a level and how the loader uploads it.
enum PixelKind { kUncompressed, kPvrtc2, kPvrtc4, kEtc1, kRefused };

// A zero bytesPerPixel or recordFormat leaves the QelvTexture record's own value in place when the
// loader applies the type.
struct PixelType {
    PixelKind kind;
    GLenum format;          // uncompressed: GL format (= internal format)
    GLenum type;            // uncompressed: GL type
    uint32_t glBytes;       // uncompressed: bytes per pixel the GL reads
    uint8_t bytesPerPixel;  // record's bytesPerPixel; 0: unchanged
    uint8_t recordFormat;   // record's format; 0: unchanged
    int refusal;            // kRefused: the check result
};

// Maps the pixel type (the low byte of the header flags) to an upload path. Two codes lead to each
// PVRTC kind. PVRTC2, ETC1, luminance and alpha entries leave the record's bytesPerPixel and
// format as they were. Any unlisted code is refused as unsupported.
PixelType pixelTypeOf(uint32_t type) {
    switch (type) {
        case 0x0C:
        case 0x18:
            return {kPvrtc2, 0, 0, 0, 0, 0, 0};
        case 0x0D:
        case 0x19:
            return {kPvrtc4, 0, 0, 0, 4, 1, 0};
        case 0x10:
            return {kUncompressed, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 2, 2, 3, 0};
        case 0x11:
            return {kUncompressed, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, 2, 2, 0, 0};
        case 0x12:
            return {kUncompressed, GL_RGBA, GL_UNSIGNED_BYTE, 4, 4, 1, 0};
        case 0x13:
            return {kUncompressed, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2, 2, 3, 0};
        case 0x14:
            return {kRefused, 0, 0, 0, 0, 0, QELV_TEXCHECK_RGB555};
        case 0x15:
            return {kUncompressed, GL_RGB, GL_UNSIGNED_BYTE, 3, 3, 2, 0};
        case 0x16:
            return {kUncompressed, GL_LUMINANCE, GL_UNSIGNED_BYTE, 1, 0, 0, 0};
        case 0x17:
            return {kUncompressed, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 2, 0, 0, 0};
        case 0x1A:
            return {kRefused, 0, 0, 0, 0, 0, QELV_TEXCHECK_BGRA};
        case 0x1B:
            return {kUncompressed, GL_ALPHA, GL_UNSIGNED_BYTE, 1, 0, 0, 0};
        case 0x36:
            return {kEtc1, 0, 0, 0, 0, 0, 0};
        default:
            return {kRefused, 0, 0, 0, 0, 0, QELV_TEXCHECK_UNSUPPORTED};
    }
}

// Raises a level side to a compressed format's minimum before sizing.
uint32_t maxU(uint32_t a, uint32_t b) { return a > b ? a : b; }

// Bytes the loader advances past a level (its own arithmetic) and bytes
// the upload reads from it.
struct LevelBytes {
    // advance moves the source pointer to the next level; read is the span an upload or decode
    // consumes. The two can differ, so the check tracks both.
    uint64_t advance;
    uint64_t read;
};

// Compressed levels are padded to the format's minimum sides before the header's bit count is
// applied. For PVRTC4 at 4x4: advance = 8*8*4/8 = 32 bytes, and read = QelvPVRTC_ImageSize(0, 4,
// 4) = 2x2 blocks * 8 = 32.
LevelBytes levelBytes(const PixelType& t, uint32_t bitCount, uint32_t w, uint32_t h) {
    LevelBytes b;
    switch (t.kind) {
        case kPvrtc2:
            // The PVRTC2 minimum is 16x8, so a 4x4 level at 2 bits still advances 16*8*2/8 = 32
            // bytes.
            b.advance = static_cast<uint64_t>(maxU(w, 16)) * maxU(h, 8) * bitCount / 8;
            b.read = QelvPVRTC_ImageSize(1, w, h);
            break;
        case kPvrtc4:
            b.advance = static_cast<uint64_t>(maxU(w, 8)) * maxU(h, 8) * bitCount / 8;
            b.read = QelvPVRTC_ImageSize(0, w, h);
            break;
        case kEtc1:
            // ETC1 pads to one 4x4 block: a 2x2 level at 4 bits advances 4*4*4/8 = 8 bytes. read
            // equals advance because this size is what glCompressedTexImage2D receives.
            b.advance = static_cast<uint64_t>(maxU(w, 4)) * maxU(h, 4) * bitCount / 8;
            b.read = b.advance;
            break;
        default:
            // Rounds bits up to whole bytes: 3x3 at 24 bits gives (216+7)/8 = 27.
            b.advance = (static_cast<uint64_t>(w) * h * bitCount + 7) / 8;
            // What the GL reads with unpack alignment 1. It depends only on the pixel type, not on
            // the header's bit count, so it can exceed advance.
            b.read = static_cast<uint64_t>(w) * h * t.glBytes;
            break;
    }
    return b;
}

// ETC1 levels go to the GL with the loader's size, which the GL accepts
// only when it equals 8 bytes per 4x4 block.
bool etcSizeFits(uint32_t w, uint32_t h) { return (w <= 4 || w % 4 == 0) && (h <= 4 || h % 4 == 0); }

// Prints one message per refusal code. OK and the KTX codes fall through to default and print
// nothing. pixelType appears only in the layout message.
void printRefusal(int code, uint32_t pixelType) {
    switch (code) {
        case QELV_TEXCHECK_NOT_VALID:
            QelvSystem_Printf("ERROR:<QelvTexture_LoadPVRFromMem> failed: not a valid pvr.\n");
            break;
        case QELV_TEXCHECK_TWIDDLED:
            QelvSystem_Printf("ERROR:<QelvTexture_LoadPVRFromMem> texture should be untwiddled.\n");
            break;
        case QELV_TEXCHECK_RGB555:
            QelvSystem_Printf("ERROR:<QelvTexture_LoadPVRFromMem> pixel type OGL_RGB_555 not supported.\n");
            break;
        case QELV_TEXCHECK_BGRA:
            QelvSystem_Printf(
                "ERROR:<QelvTexture_LoadPVRFromMem> Unable to load GL_BGRA texture as extension "
                "GL_IMG_texture_format_BGRA8888 is unsupported.\n");
            break;
        case QELV_TEXCHECK_UNSUPPORTED:
            QelvSystem_Printf("ERROR:<QelvTexture_LoadPVRFromMem> pixel type not supported.\n");
            break;
        case QELV_TEXCHECK_PVRTC2_REFUSED:
            QelvSystem_Printf("ERROR:<QelvTexture_LoadPVRFromMem> PVRTC2 not supported.\n");
            break;
        case QELV_TEXCHECK_PVRTC4_REFUSED:
            QelvSystem_Printf("ERROR:<QelvTexture_LoadPVRFromMem> PVRTC4 not supported.\n");
            break;
        case QELV_TEXCHECK_BAD_LAYOUT:
            QelvSystem_Printf("ERROR:<QelvTexture_LoadPVRFromMem> levels do not fit pixel type 0x%x.\n", pixelType);
            break;
        case QELV_TEXCHECK_TOO_LARGE:
            QelvSystem_Printf(
                "ERROR:<QelvTexture_LoadPVRFromMem> texture exceeds the driver's size or level limits.\n");
            break;
        case QELV_TEXCHECK_TRUNCATED:
            QelvSystem_Printf("ERROR:<QelvTexture_LoadPVRFromMem> data shorter than the header announces.\n");
            break;
        default:
            break;
    }
}

// Deletes a texture made before a refusal and leaves the record without one.
void discardTexture(QelvTexture* texture, GLuint name) {
    // Deletes the local name, which may already hold uploaded levels. Zeroing the record
    // afterwards keeps it from holding a deleted name.
    glDeleteTextures(1, &name);
    QELV_GL_CHECK(kModule);
    texture->glTexture = 0;
}

// Acts on whatever texture is bound to target. GL ES 2.0 allows REPEAT only for power-of-two
// sides, so any other size gets CLAMP_TO_EDGE; a zero side counts as a power of two here.
void setWrapByPowerOfTwo(GLenum target, uint32_t w, uint32_t h) {
    GLint wrap = (isPowerOfTwoOrZero(w) && isPowerOfTwoOrZero(h)) ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTexParameteri(target, GL_TEXTURE_WRAP_S, wrap);
    QELV_GL_CHECK(kModule);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, wrap);
    QELV_GL_CHECK(kModule);
}

// ---- KTX ----

constexpr uint32_t kKtxHeaderSize = 64;

// Rounds up to a multiple of 4: 5 gives 8, 8 stays 8. Each face image of a KTX level is padded
// this way.
uint64_t pad4(uint64_t n) { return (n + 3) & ~static_cast<uint64_t>(3); }

// Bytes per pixel of an uncompressed KTX level, 0 when the GL does not
// take this format and type together (GL ES 2.0 also wants the internal
// format to equal the format).
uint32_t ktxPixelBytes(uint32_t format, uint32_t type, uint32_t baseInternalFormat) {
    // GL ES 2.0 takes uncompressed uploads only when the internal format equals the format, so any
    // mismatch is refused as 0.
    if (baseInternalFormat != format) return 0;
    if (format == GL_RGB) {
        if (type == GL_UNSIGNED_BYTE) return 3;
        if (type == GL_UNSIGNED_SHORT_5_6_5) return 2;
    } else if (format == GL_RGBA) {
        if (type == GL_UNSIGNED_BYTE) return 4;
        if (type == GL_UNSIGNED_SHORT_4_4_4_4 || type == GL_UNSIGNED_SHORT_5_5_5_1) return 2;
    }
    return 0;
}

}  // namespace

extern "C" {

// Zero or negative GL answers become 0. maxLevelFor(0) is 0, and any side above 0 then exceeds the
// limit, so a zero limit refuses every level that would be uploaded.
void QelvTexture_GetLimits(QelvTextureLimits* limits) {
    GLint size = 0, cubeSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    QELV_GL_CHECK(kModule);
    glGetIntegerv(GL_MAX_CUBE_MAP_TEXTURE_SIZE, &cubeSize);
    QELV_GL_CHECK(kModule);
    limits->maxSize = size > 0 ? static_cast<uint32_t>(size) : 0;
    limits->maxCubeSize = cubeSize > 0 ? static_cast<uint32_t>(cubeSize) : 0;
}

// Runs without GL. It reads the header into info, derives surfaces and levels, then refuses in a
// fixed order: header, twiddling, pixel type, software decoding, layout, driver limits, and
// finally length. The first failing code is answered. info is zeroed first, so fields not yet
// reached stay 0.
int QelvPVR_Check(const void* data, uint64_t length, int pixelDataGiven, int allowSoftwareDecode, int mipSkip,
                  const QelvTextureLimits* limits, QelvPVRInfo* info) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // These null cases return before the memset, so info is not cleared.
    if (!p || !limits || !info) return QELV_TEXCHECK_NOT_VALID;
    std::memset(info, 0, sizeof(*info));
    // 44 bytes is the smaller header: enough to read the header-size word and every field up to
    // offset 27.
    if (length < 44) return QELV_TEXCHECK_NOT_VALID;
    info->headerSize = rd32(p);
    // The first word is the header's own size; only the 44- and 52-byte layouts are accepted.
    if (info->headerSize != 52 && info->headerSize != 44) return QELV_TEXCHECK_NOT_VALID;
    if (length < info->headerSize) return QELV_TEXCHECK_NOT_VALID;
    info->height = rd32(p + 4);
    info->width = rd32(p + 8);
    info->mipCount = static_cast<int32_t>(rd32(p + 12));
    info->flags = rd32(p + 16);
    info->dataSize = rd32(p + 20);
    info->bitCount = rd32(p + 24);
    info->pixelType = info->flags & 0xFFu;
    const bool cube = (info->flags & kFlagCubeMap) != 0;
    // Only the 52-byte layout holds a surface count, at offset 48. A zero there falls back to 6
    // for a cube and 1 otherwise.
    uint32_t surfaces = info->headerSize == 52 ? rd32(p + 48) : 0;
    info->surfaces = surfaces != 0 ? surfaces : (cube ? 6u : 1u);
    // mipCount counts levels beyond the first: 10 gives 11 levels. A negative count gives 0
    // levels, which uploads nothing. Without the mip flag only level 0 is walked, whatever
    // mipCount says.
    if (info->flags & kFlagMipMaps) {
        info->levels = info->mipCount < 0 ? 0u : static_cast<uint32_t>(info->mipCount) + 1u;
    } else {
        info->levels = 1;
    }

    // Runs before the pixel type is mapped, so twiddled 0x14 data answers TWIDDLED rather than
    // RGB555.
    if ((info->flags & kFlagTwiddled) && info->pixelType != 0x18 && info->pixelType != 0x19) {
        return QELV_TEXCHECK_TWIDDLED;
    }
    const PixelType t = pixelTypeOf(info->pixelType);
    if (t.kind == kRefused) return t.refusal;
    // PVRTC has no GL path here; it loads only through the software decoder.
    if (t.kind == kPvrtc2 && !allowSoftwareDecode) return QELV_TEXCHECK_PVRTC2_REFUSED;
    if (t.kind == kPvrtc4 && !allowSoftwareDecode) return QELV_TEXCHECK_PVRTC4_REFUSED;

    // Layout: compressed levels are sized by the bit count, which must be
    // the format's own; PVRTC needs power-of-two sides; a cube has square
    // faces and at most six of them.
    if (info->surfaces > kMaxSurfaces) return QELV_TEXCHECK_BAD_LAYOUT;
    if (t.kind != kUncompressed) {
        // ETC1 shares the 4-bit requirement with PVRTC4. The sizes of compressed levels rest on
        // this bit count, so any other value is refused.
        const uint32_t bits = t.kind == kPvrtc2 ? 2u : 4u;
        if (info->bitCount != bits || info->width == 0 || info->height == 0) return QELV_TEXCHECK_BAD_LAYOUT;
        if ((t.kind == kPvrtc2 || t.kind == kPvrtc4) &&
            (!util_number_is_power_2(info->width) || !util_number_is_power_2(info->height))) {
            return QELV_TEXCHECK_BAD_LAYOUT;
        }
    } else if (info->bitCount == 0 || info->bitCount > 128) {
        return QELV_TEXCHECK_BAD_LAYOUT;
    }
    if (cube && info->width != info->height) return QELV_TEXCHECK_BAD_LAYOUT;

    // Limits: the uploaded levels must fit the driver.
    const uint32_t skip = mipSkip > 0 ? static_cast<uint32_t>(mipSkip) : 0u;
    // Refusing more than 64 levels keeps the walk below bounded.
    if (info->levels > kMaxLevelsWalked) return QELV_TEXCHECK_TOO_LARGE;
    const uint32_t maxSize = cube ? limits->maxCubeSize : limits->maxSize;
    // The highest GL level is levels-1-skip. With maxSize 2048 (limit 11), 13 levels pass with
    // skip 1 and are refused with skip 0. When skip covers every level, nothing is uploaded and
    // this test is passed.
    if (info->levels > skip && info->levels - 1 - skip > maxLevelFor(maxSize)) return QELV_TEXCHECK_TOO_LARGE;

    uint64_t walked = 0;  // bytes of one surface by the loader's arithmetic
    uint64_t reach = 0;   // furthest byte of one surface that is read
    uint32_t w = info->width, h = info->height;
    for (uint32_t level = 0; level < info->levels; ++level) {
        const LevelBytes b = levelBytes(t, info->bitCount, w, h);
        // Skipped levels are not size-checked but still advance walked, matching how the loader
        // moves past them.
        if (level >= skip) {
            if (w > maxSize || h > maxSize) return QELV_TEXCHECK_TOO_LARGE;
            if (t.kind == kEtc1 && !etcSizeFits(w, h)) return QELV_TEXCHECK_BAD_LAYOUT;
            // reach keeps the furthest byte any uploaded level touches, measured from the surface
            // start.
            if (walked + b.read > reach) reach = walked + b.read;
        }
        walked += b.advance;
        // reach also covers the advance, so a level whose read is shorter than its advance still
        // extends what must be present.
        if (walked > reach) reach = walked;
        // Sides halve down to 1 independently: 8x2 goes to 4x1, then 2x1, then 1x1.
        w = w / 2 > 0 ? w / 2 : 1;
        h = h / 2 > 0 ? h / 2 : 1;
    }
    if (length != QELV_LENGTH_UNKNOWN && !pixelDataGiven) {
        // Surface s starts one data size after the previous one; the data must
        // also hold every surface's levels one after the other.
        uint64_t lastSurface = static_cast<uint64_t>(info->surfaces - 1) * info->dataSize + reach;
        uint64_t allSurfaces = static_cast<uint64_t>(info->surfaces) * walked;
        // With 6 surfaces, dataSize 1000, reach 900 and walked 950: lastSurface is 5900 and
        // allSurfaces 5700, so header + 5900 bytes must be present.
        uint64_t needed = info->headerSize + (lastSurface > allSurfaces ? lastSurface : allSurfaces);
        if (needed > length) return QELV_TEXCHECK_TRUNCATED;
    }
    return QELV_TEXCHECK_OK;
}

// Sends KTX data to the KTX loader. Otherwise it checks the data, then fills the record, creates
// and binds a texture object, and uploads every surface's levels. After that it writes the header
// copy, then sets filters and wrap. Answers 0 or -1, or the KTX loader's result.
int QelvTexture_LoadPVRFromMemSized(QelvTexture* texture, const void* data, uint64_t length, void* headerOut,
                                    int allowSoftwareDecode, int mipSkip, const void* pixelData) {
    if (!texture || !data) return -1;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // The identifier is tested before any PVR field is read, so KTX results, including -3 and -4,
    // pass through unchanged.
    if (length >= sizeof(kKtxIdentifier) && std::memcmp(p, kKtxIdentifier, sizeof(kKtxIdentifier)) == 0) {
        return QelvTexture_LoadKTXFromMemSized(texture, data, length);
    }
    QelvTextureLimits limits;
    QelvTexture_GetLimits(&limits);
    QelvPVRInfo info;
    const int code = QelvPVR_Check(data, length, pixelData != nullptr, allowSoftwareDecode, mipSkip, &limits, &info);
    // Returns before the record is touched; glTexture keeps its previous value only on this path.
    if (code == QELV_TEXCHECK_NOT_VALID) {
        printRefusal(code, 0);
        return -1;
    }
    // Any code other than NOT_VALID means the header size was 44 or 52, so the warning also
    // appears for files refused just below.
    if (info.headerSize == 44) {
        QelvSystem_Printf(
            "WARNING:<QelvTexture_LoadPVRFromMem> this is an old pvr format. You can use a texture tool to update its "
            "header.\n");
    }
    // Every later refusal leaves the record without a texture name.
    texture->glTexture = 0;
    if (code != QELV_TEXCHECK_OK) {
        printRefusal(code, info.pixelType);
        return -1;
    }
    const PixelType t = pixelTypeOf(info.pixelType);
    if (t.kind == kPvrtc2) {
        QelvSystem_Printf(
            "WARNING:<QelvTexture_LoadPVRFromMem> PVRTC2 not supported. Converting to RGBA8888 instead.\n");
    } else if (t.kind == kPvrtc4) {
        QelvSystem_Printf(
            "WARNING:<QelvTexture_LoadPVRFromMem> PVRTC4 not supported. Converting to RGBA8888 instead.\n");
    }

    // Zero fields keep earlier values: a PVRTC2 load keeps the record's previous bytesPerPixel and
    // format.
    if (t.bytesPerPixel) texture->bytesPerPixel = t.bytesPerPixel;
    if (t.recordFormat) texture->format = t.recordFormat;
    texture->width = static_cast<int32_t>(info.width);
    texture->height = static_cast<int32_t>(info.height);
    texture->pixels = nullptr;
    // pitch uses bytesPerPixel after the update, including a value kept from before.
    texture->pitch = static_cast<uint32_t>(texture->bytesPerPixel) * info.width;
    // With alignment 1 the GL reads rows without padding, e.g. 3-byte RGB rows of odd width. This
    // matches levelBytes' read figure.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    QELV_GL_CHECK(kModule);
    GLuint name = 0;
    glGenTextures(1, &name);
    QELV_GL_CHECK(kModule);
    // The cube bit is set or cleared now; success replaces the whole flags word later.
    const bool cube = (info.flags & kFlagCubeMap) != 0;
    const GLenum target = cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    if (cube) {
        texture->flags |= QELV_TEXTURE_FLAG_CUBE_MAP;
    } else {
        texture->flags &= ~QELV_TEXTURE_FLAG_CUBE_MAP;
    }
    // The glTexImage and glTexParameter calls that follow act on the texture bound to target.
    QelvRenderState_Bind(target, name);

    const uint32_t skip = mipSkip > 0 ? static_cast<uint32_t>(mipSkip) : 0u;
    // A separate pixelData block holds the surfaces. The check does not measure it, so its size is
    // the caller's to ensure.
    const uint8_t* surfaces = pixelData ? static_cast<const uint8_t*>(pixelData) : p + info.headerSize;
    for (uint32_t s = 0; s < info.surfaces; ++s) {
        // Surfaces start dataSize apart, the same spacing the check assumes for the last surface.
        const uint8_t* src = surfaces + static_cast<size_t>(s) * info.dataSize;
        // The six face targets are consecutive GL enums: s from 0 to 5 gives +X, -X, +Y, -Y, +Z,
        // -Z. The check limits surfaces to 6.
        const GLenum levelTarget = cube ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + s : GL_TEXTURE_2D;
        uint32_t w = info.width, h = info.height;
        for (uint32_t level = 0; level < info.levels; ++level) {
            const LevelBytes b = levelBytes(t, info.bitCount, w, h);
            if (level >= skip) {
                // GL levels restart at 0 from the first uploaded level: with skip 2, file level 2
                // becomes GL level 0.
                const GLint glLevel = static_cast<GLint>(level - skip);
                const GLsizei gw = static_cast<GLsizei>(w), gh = static_cast<GLsizei>(h);
                if (t.kind == kEtc1) {
                    // b.advance equals 8 bytes per 4x4 block here, because the check refused sides
                    // that etcSizeFits rejects.
                    glCompressedTexImage2D(levelTarget, glLevel, GL_ETC1_RGB8_OES, gw, gh, 0,
                                           static_cast<GLsizei>(b.advance), src);
                    QELV_GL_CHECK(kModule);
                } else if (t.kind == kPvrtc2 || t.kind == kPvrtc4) {
                    // One w*h*4 RGBA buffer per level, freed right after upload. The decoder reads
                    // b.read bytes from src.
                    uint8_t* rgba = static_cast<uint8_t*>(QelvMemory_Alloc(static_cast<size_t>(w) * h * 4u));
                    if (!rgba) {
                        QelvSystem_Printf("ERROR:<QelvTexture_LoadPVRFromMem> out of memory.\n");
                        // Deleting the texture also drops any levels or surfaces already uploaded.
                        discardTexture(texture, name);
                        return -1;
                    }
                    QelvDecompressPVRTC(src, t.kind == kPvrtc2 ? 1 : 0, gw, gh, rgba);
                    glTexImage2D(levelTarget, glLevel, GL_RGBA, gw, gh, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
                    QELV_GL_CHECK(kModule);
                    QelvMemory_Free(rgba);
                } else {
                    // The internal format is passed equal to the format, as GL ES 2.0 requires.
                    glTexImage2D(levelTarget, glLevel, static_cast<GLint>(t.format), gw, gh, 0, t.format, t.type, src);
                    QELV_GL_CHECK(kModule);
                }
            }
            // Runs after every level, including skipped ones. Any pending GL error refuses the
            // file and deletes the texture.
            if (glGetError() != GL_NO_ERROR) {
                QelvSystem_Printf("ERROR:<QelvTexture_LoadPVRFromMem> glTexImage2D() failed.\n");
                discardTexture(texture, name);
                return -1;
            }
            // Moves by the loader's arithmetic, not by the bytes just read, the same way the check
            // walks.
            src += b.advance;
            w = w / 2 > 0 ? w / 2 : 1;
            h = h / 2 > 0 ? h / 2 : 1;
        }
    }
    // The record receives the name only after every surface uploaded.
    texture->glTexture = name;
    // Replaces every other flag bit too, not just the cube bit.
    texture->flags = cube ? QELV_TEXTURE_FLAG_CUBE_MAP : 0u;

    if (headerOut) {
        uint8_t* out = static_cast<uint8_t*>(headerOut);
        // Zeroing first leaves nothing undefined after a 44-byte header. Bytes 44 to 51 then get
        // the tag and the derived surface count, e.g. 6 for a cube whose field was 0.
        std::memset(out, 0, QELV_PVR_HEADER_SIZE);
        // Bytes 44-51 are written below, so the header's own bytes suffice.
        std::memcpy(out, p, info.headerSize);
        std::memcpy(out + 44, "PVR!", 4);
        wr32(out + 48, info.surfaces);
    }

    // mipCount 0 selects GL_LINEAR; any other value selects a mipmap filter.
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, info.mipCount == 0 ? GL_LINEAR : GL_LINEAR_MIPMAP_NEAREST);
    QELV_GL_CHECK(kModule);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    QELV_GL_CHECK(kModule);
    // The wrap mode follows the base level's sides.
    setWrapByPowerOfTwo(target, info.width, info.height);
    return 0;
}

// With an unknown length there is no truncation check; the data is read as far as the header
// announces.
int QelvTexture_LoadPVRFromMem(QelvTexture* texture, const void* data, void* headerOut, int allowSoftwareDecode,
                               int mipSkip, const void* pixelData) {
    return QelvTexture_LoadPVRFromMemSized(texture, data, QELV_LENGTH_UNKNOWN, headerOut, allowSoftwareDecode, mipSkip,
                                           pixelData);
}

// Because the whole file is loaded, its length is known, so truncation is checked. The file is
// released on every path after Create.
int QelvTexture_LoadPVRFromFile(QelvTexture* texture, const char* path, void* headerOut, int allowSoftwareDecode,
                                int mipSkip) {
    if (!QelvResFile_Exists(path)) return -1;
    QelvResFile file;
    if (QelvResFile_Create(&file, path) != 0 || !QelvResFile_IsOpen(&file)) {
        QelvResFile_Release(&file);
        return -1;
    }
    int result = QelvTexture_LoadPVRFromMemSized(texture, QelvResFile_DataPtr(&file), QelvResFile_GetSize(&file),
                                                 headerOut, allowSoftwareDecode, mipSkip, nullptr);
    QelvResFile_Release(&file);
    return result;
}

// ---- KTX ----

int QelvKTX_Check(const void* data, uint64_t length, const QelvTextureLimits* limits, QelvKTXInfo* info) {
    // Walks every level's size word and face images against length when it is known. Only
    // uncompressed levels are compared with their pixel size; compressed sizes are left for the GL
    // to judge at upload.
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // Null arguments answer the identifier code, which the loader maps to -3.
    if (!p || !limits || !info) return QELV_TEXCHECK_KTX_IDENTIFIER;
    std::memset(info, 0, sizeof(*info));
    if (length < sizeof(kKtxIdentifier) || std::memcmp(p, kKtxIdentifier, sizeof(kKtxIdentifier)) != 0) {
        return QELV_TEXCHECK_KTX_IDENTIFIER;
    }
    // The rest of the header is needed before any field at offsets 16 to 63 can be read.
    if (length < kKtxHeaderSize) return QELV_TEXCHECK_TRUNCATED;
    info->glType = rd32(p + 16);
    info->glFormat = rd32(p + 24);
    info->glInternalFormat = rd32(p + 28);
    info->glBaseInternalFormat = rd32(p + 32);
    info->width = rd32(p + 36);
    info->height = rd32(p + 40);
    info->faces = rd32(p + 52);
    info->levels = rd32(p + 56);
    info->keyValueBytes = rd32(p + 60);
    // A zero glType or glFormat marks compressed data; its glInternalFormat then goes to the GL
    // unchecked.
    info->compressed = (info->glType == 0 || info->glFormat == 0) ? 1 : 0;
    uint32_t pixelBytes = 0;
    if (!info->compressed) {
        if (info->glFormat != GL_RGB && info->glFormat != GL_RGBA) return QELV_TEXCHECK_KTX_FORMAT;
        pixelBytes = ktxPixelBytes(info->glFormat, info->glType, info->glBaseInternalFormat);
        if (pixelBytes == 0) return QELV_TEXCHECK_KTX_FORMAT;
    }
    // A cube has square faces, six at most, one after the other in a level.
    if (info->faces == 0 || info->faces > kMaxSurfaces) return QELV_TEXCHECK_BAD_LAYOUT;
    const bool cube = info->faces != 1;
    if (cube && info->width != info->height) return QELV_TEXCHECK_BAD_LAYOUT;
    const uint32_t maxSize = cube ? limits->maxCubeSize : limits->maxSize;
    // Only the base sides are checked against maxSize, since later levels are smaller. Zero levels
    // skip this test and upload nothing.
    if (info->levels > 0 &&
        (info->levels - 1 > maxLevelFor(maxSize) || info->width > maxSize || info->height > maxSize)) {
        return QELV_TEXCHECK_TOO_LARGE;
    }
    const bool known = length != QELV_LENGTH_UNKNOWN;
    // Level data begins after the key-value block, whose contents are skipped.
    uint64_t offset = static_cast<uint64_t>(kKtxHeaderSize) + info->keyValueBytes;
    for (uint32_t level = 0; level < info->levels; ++level) {
        // The 4-byte imageSize must be present before rd32 reads it.
        if (known && offset + 4 > length) return QELV_TEXCHECK_TRUNCATED;
        const uint32_t imageSize = rd32(p + offset);
        const uint64_t w = (info->width >> level) > 0 ? (info->width >> level) : 1;
        const uint64_t h = (info->height >> level) > 0 ? (info->height >> level) : 1;
        // A level must hold at least w*h pixels at alignment 1: a 5x3 RGB level needs 45 bytes.
        // Larger sizes are accepted.
        if (!info->compressed && imageSize < w * h * pixelBytes) return QELV_TEXCHECK_BAD_LAYOUT;
        // Each level is a size word, then one padded image per face: imageSize 45 with 6 faces
        // advances 4 + 6*48 = 292 bytes.
        offset += 4 + static_cast<uint64_t>(info->faces) * pad4(imageSize);
        if (known && offset > length) return QELV_TEXCHECK_TRUNCATED;
    }
    return QELV_TEXCHECK_OK;
}

// Checks, maps the result codes, fills the record, creates and binds a texture object, then
// uploads each level's faces through a per-level buffer. Answers 0, -1, -3 or -4.
int QelvTexture_LoadKTXFromMemSized(QelvTexture* texture, const void* data, uint64_t length) {
    if (!texture || !data) return -1;
    QelvTextureLimits limits;
    QelvTexture_GetLimits(&limits);
    QelvKTXInfo info;
    const int code = QelvKTX_Check(data, length, &limits, &info);
    if (code == QELV_TEXCHECK_KTX_IDENTIFIER) return -3;
    if (code == QELV_TEXCHECK_KTX_FORMAT) {
        // Only this refusal changes the record: its bytesPerPixel and format become 0, and
        // glTexture is left as it was.
        texture->bytesPerPixel = 0;
        texture->format = 0;
        return -4;
    }
    if (code != QELV_TEXCHECK_OK) return -1;

    const uint8_t* p = static_cast<const uint8_t*>(data);
    // Compressed data gets 3 bytes per pixel and format 0 in the record.
    if (info.compressed) {
        texture->bytesPerPixel = 3;
        texture->format = 0;
    } else if (info.glFormat == GL_RGB) {
        texture->bytesPerPixel = 3;
        texture->format = QELV_TEXTURE_FORMAT_RGB888;
    } else {
        texture->bytesPerPixel = 4;
        texture->format = QELV_TEXTURE_FORMAT_RGBA8888;
    }
    texture->width = static_cast<int32_t>(info.width);
    texture->height = static_cast<int32_t>(info.height);
    texture->pixels = nullptr;
    texture->pitch = static_cast<uint32_t>(texture->bytesPerPixel) * info.width;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    QELV_GL_CHECK(kModule);
    GLuint name = 0;
    glGenTextures(1, &name);
    QELV_GL_CHECK(kModule);
    // The name is stored before upload; each failure path clears it again through discardTexture.
    texture->glTexture = name;
    const bool cube = info.faces != 1;
    // Replaces every flag bit, not only the cube bit.
    texture->flags = cube ? QELV_TEXTURE_FLAG_CUBE_MAP : 0u;
    const GLenum target = cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    QelvRenderState_Bind(target, name);

    uint64_t offset = static_cast<uint64_t>(kKtxHeaderSize) + info.keyValueBytes;
    for (uint32_t level = 0; level < info.levels; ++level) {
        const uint32_t imageSize = rd32(p + offset);
        const GLsizei w = static_cast<GLsizei>((info.width >> level) > 0 ? (info.width >> level) : 1);
        const GLsizei h = static_cast<GLsizei>((info.height >> level) > 0 ? (info.height >> level) : 1);
        // At least one byte is allocated so that a zero imageSize still gets a buffer. The buffer
        // is reused for every face of the level.
        uint8_t* image = static_cast<uint8_t*>(QelvMemory_Alloc(imageSize > 0 ? imageSize : 1));
        if (!image) {
            discardTexture(texture, name);
            return -1;
        }
        for (uint32_t face = 0; face < info.faces; ++face) {
            // Face images follow the level's size word, each padded to 4 bytes.
            const uint8_t* src = p + offset + 4 + static_cast<uint64_t>(face) * pad4(imageSize);
            std::memcpy(image, src, imageSize);
            const GLenum faceTarget = cube ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : GL_TEXTURE_2D;
            if (info.compressed) {
                // The GL alone knows which compressed formats and sizes it takes:
                // a level it refuses refuses the file.
                glCompressedTexImage2D(faceTarget, static_cast<GLint>(level), info.glInternalFormat, w, h, 0,
                                       static_cast<GLsizei>(imageSize), image);
                // A compressed level the GL refuses frees the buffer and deletes the whole
                // texture.
                if (glGetError() != GL_NO_ERROR) {
                    QelvMemory_Free(image);
                    discardTexture(texture, name);
                    return -1;
                }
            } else {
                // The base internal format was checked equal to glFormat.
                glTexImage2D(faceTarget, static_cast<GLint>(level), static_cast<GLint>(info.glBaseInternalFormat), w, h,
                             0, info.glFormat, info.glType, image);
                QELV_GL_CHECK(kModule);
            }
        }
        QelvMemory_Free(image);
        offset += 4 + static_cast<uint64_t>(info.faces) * pad4(imageSize);
    }
    // The wrap mode follows the base sides, like the PVR path.
    setWrapByPowerOfTwo(target, info.width, info.height);
    return 0;
}

// The trailing arguments are ignored, and with an unknown length no truncation is checked.
int QelvTexture_LoadKTXFromMem(QelvTexture* texture, const void* data, void*, int, int, const void*) {
    return QelvTexture_LoadKTXFromMemSized(texture, data, QELV_LENGTH_UNKNOWN);
}

int QelvTexture_LoadKTXFromFile(QelvTexture* texture, const char* path, void*, int, int) {
    QelvResFile file;
    // A null path returns before Create, so there is no file to release; a failed Create or open
    // is still released.
    if (!path || QelvResFile_Create(&file, path) != 0 || !QelvResFile_IsOpen(&file)) {
        if (path) QelvResFile_Release(&file);
        return -1;
    }
    int result = QelvTexture_LoadKTXFromMemSized(texture, QelvResFile_DataPtr(&file), QelvResFile_GetSize(&file));
    QelvResFile_Release(&file);
    return result;
}

}  // extern "C"

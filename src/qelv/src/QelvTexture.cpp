// Texture records, TGA images, the default textures and the normalisation
// cube map.
#include "QelvTexture.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cstdio>
#include <cstring>

#include "QelvGLCheck.h"
#include "QelvLog.h"
#include "QelvMath.h"
#include "QelvMemory.h"
#include "QelvRuntimeContext.h"
#include "QelvTextureLoader.h"

namespace {

// The module name is passed to every GL error check in this file, so its reports name this source.
const char kModule[] = "qelv/src/QelvTexture.cpp";

// The pixel data is taken to start right after these 18 bytes.
constexpr uint32_t kTgaHeaderSize = 18;

// The two default textures and whether they exist.
QelvTexture g_defaultTexture;
QelvTexture g_blankNormalMap;
// Set by CreateDefault and cleared by ReleaseDefault, so a repeated call of either one only logs.
int g_defaultsCreated = 0;

// A texture's format number minus 1 indexes kFormats, so formats 1 to 4 map to the four rows in
// order.
struct FormatInfo {
    uint8_t bytesPerPixel;
    GLenum format;
    GLenum type;
};

// Download passes the same enum as the internal format and as the pixel format, which OpenGL ES 2
// requires.
const FormatInfo kFormats[4] = {
    {4, GL_RGBA, GL_UNSIGNED_BYTE},
    {3, GL_RGB, GL_UNSIGNED_BYTE},
    {2, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4},
    {2, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1},
};

// Only the cube-map flag decides the target, so binds and parameter calls go to the target the
// texture was made for.
GLenum targetOf(const QelvTexture* texture) {
    return (texture->flags & QELV_TEXTURE_FLAG_CUBE_MAP) ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
}

void bindOwnTarget(const QelvTexture* texture) { QelvRenderState_Bind(targetOf(texture), texture->glTexture); }

// ---- the built-in images of the default textures ----
//
// Legacy PVR files with a 52-byte header, pixel type ETC1 with the mip-map
// flag, the full chain down to 1 x 1, every 4x4 block the same. The blocks
// are differential-mode ETC1 blocks with all texel indices 0:
//  - F8 F8 F8 02: base colour 31, 31, 31 (255 each), table 0, modifier +2,
//    clamped to white;
//  - 78 78 F8 26: base 15, 15, 31 (123, 123, 255), table 1, modifier +5,
//    giving (128, 128, 255), the normal (0, 0, 1) with a 0.5 bias.
const uint8_t kWhiteBlock[8] = {0xF8, 0xF8, 0xF8, 0x02, 0x00, 0x00, 0x00, 0x00};
const uint8_t kFlatNormalBlock[8] = {0x78, 0x78, 0xF8, 0x26, 0x00, 0x00, 0x00, 0x00};

constexpr uint32_t kPvrHeader = 52;
constexpr uint32_t kEtc1Type = 0x36;
constexpr uint32_t kMipMapFlag = 0x100;

// 64 x 64 with 7 levels: 256 + 64 + 16 + 4 + 1 + 1 + 1 blocks.
constexpr uint32_t kDefaultSide = 64, kDefaultLevels = 7, kDefaultBlocks = 343;
// 16 x 16 with 5 levels: 16 + 4 + 1 + 1 + 1 blocks.
constexpr uint32_t kNormalSide = 16, kNormalLevels = 5, kNormalBlocks = 23;

// These are filled on first use. A zero first byte means the image is not built yet, because a
// built image starts with the header length 52.
uint8_t g_defaultImage[kPvrHeader + kDefaultBlocks * 8];
uint8_t g_normalImage[kPvrHeader + kNormalBlocks * 8];

// Stores v little-endian: 52 is written as 34 00 00 00.
void put32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// levels - 1 is stored, so that field does not count the top level. The data size is blocks × 8
// bytes; for the default image that is 343 × 8 = 2744. The same block is then repeated blocks
// times.
void buildEtcPvr(uint8_t* image, uint32_t side, uint32_t levels, uint32_t blocks, const uint8_t block[8]) {
    std::memset(image, 0, kPvrHeader);
    put32(image + 0, kPvrHeader);
    put32(image + 4, side);
    put32(image + 8, side);
    put32(image + 12, levels - 1);
    put32(image + 16, kEtc1Type | kMipMapFlag);
    put32(image + 20, blocks * 8);
    put32(image + 24, 4);
    std::memcpy(image + 44, "PVR!", 4);
    put32(image + 48, 1);
    for (uint32_t i = 0; i < blocks; ++i) std::memcpy(image + kPvrHeader + i * 8, block, 8);
}

const uint8_t* defaultImage() {
    if (g_defaultImage[0] == 0) buildEtcPvr(g_defaultImage, kDefaultSide, kDefaultLevels, kDefaultBlocks, kWhiteBlock);
    return g_defaultImage;
}

const uint8_t* normalImage() {
    if (g_normalImage[0] == 0) buildEtcPvr(g_normalImage, kNormalSide, kNormalLevels, kNormalBlocks, kFlatNormalBlock);
    return g_normalImage;
}

uint16_t rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

extern "C" {

// The size covers the header as well: 52 + 2744 = 2796 bytes here, and 52 + 23 × 8 = 236 bytes for
// the normal-map image.
const uint8_t* QelvTexture_DefaultImage(uint32_t* size) {
    if (size) *size = sizeof(g_defaultImage);
    return defaultImage();
}

const uint8_t* QelvTexture_BlankNormalMapImage(uint32_t* size) {
    if (size) *size = sizeof(g_normalImage);
    return normalImage();
}

// A non-positive answer becomes 0. QelvTGA_Check compares against this value, so 0 there rejects
// any image with a non-zero side.
uint32_t QelvTexture_MaxSize(int cubeMap) {
    GLint size = 0;
    glGetIntegerv(cubeMap ? GL_MAX_CUBE_MAP_TEXTURE_SIZE : GL_MAX_TEXTURE_SIZE, &size);
    QELV_GL_CHECK(kModule);
    return size > 0 ? static_cast<uint32_t>(size) : 0u;
}

// Width must already be set, because pitch is bytes per pixel × width; format 2 (RGB888) at width
// 100 gives 300. A NULL texture or a format outside 1..4 returns -2 and leaves the record as it
// was.
int QelvTexture_SetFormat(QelvTexture* texture, uint32_t format) {
    if (!texture || format < 1 || format > 4) return -2;
    texture->bytesPerPixel = kFormats[format - 1].bytesPerPixel;
    texture->format = format;
    texture->pitch = static_cast<uint32_t>(texture->bytesPerPixel) * static_cast<uint32_t>(texture->width);
    return 0;
}

// Makes unit GL_TEXTURE0 + stage active and binds the texture there on its own target. A stage
// above 4 returns -3 without any GL call.
int QelvTexture_SetStage(QelvTexture* texture, uint32_t stage) {
    if (!texture) return -3;
    texture->stage = static_cast<uint8_t>(stage);
    if (stage > 4) return -3;
    QelvRenderState_ActiveTexture(GL_TEXTURE0 + stage);
    bindOwnTarget(texture);
    return 0;
}

// The bind comes first so that the parameters land on this texture. Minification and magnification
// get the same filter, and no mipmap filter is set here. An unknown mode returns -2 after the
// bind, with no parameter changed.
int QelvTexture_SetFilter(QelvTexture* texture, uint32_t mode) {
    if (!texture) return -2;
    bindOwnTarget(texture);
    GLint filter;
    if (mode == QELV_TEXTURE_FILTER_NEAREST) {
        filter = GL_NEAREST;
    } else if (mode == QELV_TEXTURE_FILTER_LINEAR) {
        filter = GL_LINEAR;
    } else {
        return -2;
    }
    const GLenum target = targetOf(texture);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, filter);
    QELV_GL_CHECK(kModule);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, filter);
    QELV_GL_CHECK(kModule);
    texture->filterMode = static_cast<uint8_t>(mode);
    return 0;
}

// S and T always get the same mode. An unknown mode returns -2 after the bind, with nothing
// changed.
int QelvTexture_SetWrapping(QelvTexture* texture, uint32_t mode) {
    if (!texture) return -2;
    bindOwnTarget(texture);
    GLint wrap;
    if (mode == QELV_TEXTURE_WRAP_CLAMP) {
        wrap = GL_CLAMP_TO_EDGE;
    } else if (mode == QELV_TEXTURE_WRAP_REPEAT) {
        wrap = GL_REPEAT;
    } else {
        return -2;
    }
    const GLenum target = targetOf(texture);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, wrap);
    QELV_GL_CHECK(kModule);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, wrap);
    QELV_GL_CHECK(kModule);
    texture->wrapMode = static_cast<uint8_t>(mode);
    return 0;
}

// NULL pixels falls back to the record's own buffer. The upload always goes to level 0 of the 2D
// target, with the size taken from the record.
int QelvTexture_Download(QelvTexture* texture, const void* pixels) {
    if (!texture) return -2;
    if (!pixels) pixels = texture->pixels;
    if (!pixels) return -2;
    QelvRenderState_Bind(GL_TEXTURE_2D, texture->glTexture);
    if (texture->format < 1 || texture->format > 4) return -1;
    const FormatInfo& f = kFormats[texture->format - 1];
    // Rows are pitch bytes apart with no padding; the GL must not round a
    // row of 3-byte pixels up to 4 bytes and read past the buffer.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    QELV_GL_CHECK(kModule);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(f.format), texture->width, texture->height, 0, f.format, f.type,
                 pixels);
    QELV_GL_CHECK(kModule);
    return 0;
}

// Order matters here: the size is set before SetFormat so the pitch comes out right, and the name
// is generated and bound before filtering, wrapping and the upload, which all act on the bound
// texture. The result is 0 whatever those steps return.
int QelvTexture_CreateFromPixels(QelvTexture* texture, int32_t width, int32_t height, uint32_t format,
                                 uint32_t reserved, uint32_t stage, uint32_t filter, uint32_t wrapping, void* pixels) {
    if (!texture) return -1;
    std::memset(texture, 0, sizeof(*texture));
    texture->pixels = pixels;
    texture->width = width;
    texture->height = height;
    texture->stage = static_cast<uint8_t>(reserved);
    QelvTexture_SetStage(texture, stage);
    QelvTexture_SetFormat(texture, format);
    GLuint name = 0;
    glGenTextures(1, &name);
    QELV_GL_CHECK(kModule);
    texture->glTexture = name;
    QelvRenderState_Bind(GL_TEXTURE_2D, name);
    QelvTexture_SetFilter(texture, filter);
    QelvTexture_SetWrapping(texture, wrapping);
    QelvTexture_Download(texture, pixels);
    QelvTexture_SetName(texture, "Noname");
    return 0;
}

// The info is zeroed first, so fields not reached before a failure read as 0. Bits per pixel
// divided by 8 gives the depth: 24 gives 3 and 32 gives 4, and any other depth returns -4. The
// required size is computed in 64 bits, so 256 × 256 × 4 + 18 = 262162 bytes. A short header, a
// truncated image or a side above maxSize returns -1.
int QelvTGA_Check(const void* image, uint64_t length, uint32_t maxSize, QelvTGAInfo* info) {
    if (!image || !info) return -1;
    std::memset(info, 0, sizeof(*info));
    if (length < kTgaHeaderSize) return -1;
    const uint8_t* p = static_cast<const uint8_t*>(image);
    info->width = rd16(p + 12);
    info->height = rd16(p + 14);
    info->bytesPerPixel = static_cast<uint32_t>(p[16] >> 3);
    if (info->bytesPerPixel != 3 && info->bytesPerPixel != 4) return -4;
    info->requiredBytes = kTgaHeaderSize + static_cast<uint64_t>(info->width) * info->bytesPerPixel * info->height;
    if (length < info->requiredBytes) return -1;
    if (static_cast<uint32_t>(info->width) > maxSize || static_cast<uint32_t>(info->height) > maxSize) return -1;
    return 0;
}

int QelvTexture_CreateTGAFromMemSized(QelvTexture* texture, uint32_t stage, uint32_t filter, uint32_t wrapping,
                                      const void* image, uint64_t length) {
    if (!texture || !image) return -1;
    std::memset(texture, 0, sizeof(*texture));
    QelvTGAInfo info;
    // The check runs before anything else, so width, height and depth reach the record even when
    // it fails. The depth is cleared again on that path.
    int check = QelvTGA_Check(image, length, QelvTexture_MaxSize(0), &info);
    texture->width = info.width;
    texture->height = info.height;
    texture->bytesPerPixel = static_cast<uint8_t>(info.bytesPerPixel);
    // The unit is chosen before the depth is looked at; the texture does not
    // exist yet, so this binds texture 0 there.
    QelvTexture_SetStage(texture, stage);
    if (check != 0) {
        texture->bytesPerPixel = 0;
        return check;
    }
    QelvTexture_SetFormat(texture, info.bytesPerPixel == 4 ? QELV_TEXTURE_FORMAT_RGBA8888 : QELV_TEXTURE_FORMAT_RGB888);

    // size = pitch × height, and at least 1 byte is allocated so that a zero-sized image still
    // gets a buffer.
    const size_t size = static_cast<size_t>(texture->pitch) * static_cast<size_t>(texture->height);
    uint8_t* copy = static_cast<uint8_t*>(QelvMemory_Alloc(size > 0 ? size : 1));
    if (!copy) return -1;
    std::memcpy(copy, static_cast<const uint8_t*>(image) + kTgaHeaderSize, size);
    // The file holds BGR(A); rows stay in file order (bottom-up, as GL wants).
    for (size_t i = 0; i + info.bytesPerPixel <= size; i += info.bytesPerPixel) {
        uint8_t t = copy[i];
        copy[i] = copy[i + 2];
        copy[i + 2] = t;
    }
    texture->pixels = copy;
    // Unit 0 is made active before the new name is bound, so the texture is created on unit 0 and
    // not on the unit chosen by SetStage above.
    QelvRenderState_ActiveTexture(GL_TEXTURE0);
    GLuint name = 0;
    glGenTextures(1, &name);
    QELV_GL_CHECK(kModule);
    texture->glTexture = name;
    QelvRenderState_Bind(GL_TEXTURE_2D, name);
    QelvTexture_SetFilter(texture, filter);
    QelvTexture_SetWrapping(texture, wrapping);
    // NULL makes Download upload texture->pixels, which is the swapped copy.
    QelvTexture_Download(texture, nullptr);
    if (!(texture->flags & QELV_TEXTURE_FLAG_OWNS_PIXELS)) {
        QelvMemory_Free(copy);
        texture->pixels = nullptr;
    }
    return 0;
}

int QelvTexture_CreateTGAFromMem(QelvTexture* texture, uint32_t, uint32_t stage, uint32_t filter, uint32_t wrapping,
                                 const void* image) {
    return QelvTexture_CreateTGAFromMemSized(texture, stage, filter, wrapping, image, QELV_LENGTH_UNKNOWN);
}

int QelvTexture_CreateTGAFromFile(QelvTexture* texture, uint32_t, uint32_t stage, uint32_t filter, uint32_t wrapping,
                                  const char* path) {
    // The whole file is read and passed on with its real length, so the check against a truncated
    // image works. The buffer is freed afterwards because the creator copies what it needs. The
    // name is taken from the path even when loading failed, as long as the texture is not NULL.
    if (!path) return -1;
    FILE* f = std::fopen(path, "rb");
    if (!f) return -1;
    int result = -1;
    long length = -1;
    // If the seek fails, length stays -1 and the result stays -1.
    if (std::fseek(f, 0, SEEK_END) == 0) length = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    if (length >= 0) {
        uint8_t* buffer = static_cast<uint8_t*>(QelvMemory_Alloc(length > 0 ? static_cast<size_t>(length) : 1));
        if (buffer) {
            if (std::fread(buffer, 1, static_cast<size_t>(length), f) == static_cast<size_t>(length)) {
                result = QelvTexture_CreateTGAFromMemSized(texture, stage, filter, wrapping, buffer,
                                                           static_cast<uint64_t>(length));
            }
            QelvMemory_Free(buffer);
        }
    }
    std::fclose(f);
    if (texture) {
        const char* name = GetNameFromFullPath(path);
        if (name) QelvTexture_SetName(texture, name);
    }
    return result;
}

const char* GetNameFromFullPath(const char* path) {
    // NULL or an empty path gives NULL, and the caller then leaves the name as it is.
    if (!path || !path[0]) return nullptr;
    const char* name = path;
    for (const char* c = path; *c; ++c) {
        if (*c == '/' || *c == '\\' || *c == ':') name = c;
    }
    return name;
}

int QelvTexture_SetName(QelvTexture* texture, const char* name) {
    if (!texture || !name) return 0;
    // At most sizeof(name) - 1 bytes are copied; a shorter name gets a terminator after it. The
    // result is always 0.
    size_t n = strnlen(name, sizeof(texture->name) - 1);
    std::memcpy(texture->name, name, n);
    if (n < sizeof(texture->name) - 1) texture->name[n] = '\0';
    return 0;
}

// The GL name is deleted even when it is 0, which OpenGL ignores. The pixels are freed only when
// the record owns them.
void QelvTexture_Release(QelvTexture* texture) {
    if (!texture) return;
    GLuint name = texture->glTexture;
    glDeleteTextures(1, &name);
    QELV_GL_CHECK(kModule);
    texture->glTexture = 0;
    if (texture->flags & QELV_TEXTURE_FLAG_OWNS_PIXELS) {
        QelvMemory_Free(texture->pixels);
        texture->pixels = nullptr;
    }
}

int QelvTexture_Set(QelvTexture* texture, uint32_t stage) {
    // NULL selects the default white texture.
    if (!texture) texture = &g_defaultTexture;
    int result = QelvTexture_SetStage(texture, stage);
    if (result != 0) return result;
    // SetStage bound a cube map on its own target; binding its name to the
    // 2D target as well would be a GL error.
    if (!(texture->flags & QELV_TEXTURE_FLAG_CUBE_MAP)) QelvRenderState_Bind(GL_TEXTURE_2D, texture->glTexture);
    return 0;
}

int QelvTexture_SetBlankNormalMap(uint32_t stage) { return QelvTexture_Set(&g_blankNormalMap, stage); }

QelvTexture* Qelvtexture_GetDefault(void) { return &g_defaultTexture; }

QelvTexture* QelvTexture_GetBlankNormalMap(void) { return &g_blankNormalMap; }

// Both defaults are loaded from the built-in images the first time; after that the call only logs.
// The results of the loads are not checked.
int QelvTexture_CreateDefault(void) {
    if (g_defaultsCreated != 1) {
        QelvTexture_LoadPVRFromMem(&g_defaultTexture, defaultImage(), nullptr, 1, 0, nullptr);
        QelvTexture_LoadPVRFromMem(&g_blankNormalMap, normalImage(), nullptr, 1, 0, nullptr);
        g_defaultsCreated = 1;
        QelvLog(QELV_LOG_TAG, "<QelvTexture_CreateDefault> Created.");
    } else {
        QelvLog(QELV_LOG_TAG, "<QelvTexture_CreateDefault> Already created.");
    }
    return 0;
}

void QelvTexture_ReleaseDefault(void) {
    if (g_defaultsCreated) {
        QelvTexture_Release(&g_blankNormalMap);
        QelvTexture_Release(&g_defaultTexture);
        QelvLog(QELV_LOG_TAG, "<QelvTexture_ReleaseDefault> Released.");
        g_defaultsCreated = 0;
    } else {
        QelvLog(QELV_LOG_TAG, "<QelvTexture_ReleaseDefault> Already release.");
    }
}

// Fills six faces of size × size RGB texels, each holding the unit direction from the cube's
// centre through the texel's centre. Example with size 2: h = 1 and the texel centres lie at ±0.5.
// Texel (0, 0) of face 0 is (1, 0.5, 0.5), which normalises to (0.816, 0.408, 0.408) and is stored
// as 208, 104, 104.
int QelvTexture_GenerateNormalisationCubeMap(QelvTexture* texture, int32_t size) {
    if (!texture || size < 1) return -1;
    GLuint name = 0;
    glGenTextures(1, &name);
    texture->glTexture = name;
    QelvRenderState_Bind(GL_TEXTURE_CUBE_MAP, name);
    texture->width = size;
    texture->height = size;
    texture->flags |= QELV_TEXTURE_FLAG_CUBE_MAP;
    const size_t n = static_cast<size_t>(size);
    // One face buffer is reused for all six faces, and each face is uploaded as soon as it is
    // filled. On an allocation failure the generated name is already stored in the record.
    uint8_t* face = static_cast<uint8_t*>(QelvMemory_Alloc(n * n * 3u));
    if (!face) {
        QelvSystem_Printf(
            "ERROR:<GenerateNormalisationCubeMap> Unable to allocate memory for texture data for cube map\n");
        return -1;
    }
    const float h = static_cast<float>(size) / 2.0f;
    for (int f = 0; f < 6; ++f) {
        uint8_t* out = face;
        for (int j = 0; j < size; ++j) {
            const float cj = static_cast<float>(j) + 0.5f - h;
            for (int i = 0; i < size; ++i) {
                const float ci = static_cast<float>(i) + 0.5f - h;
                float v[3];
                switch (f) {
                    case 0:
                        QelvVec3_Set(v, h, -cj, -ci);
                        break;
                    case 1:
                        QelvVec3_Set(v, -h, -cj, ci);
                        break;
                    case 2:
                        QelvVec3_Set(v, ci, h, cj);
                        break;
                    case 3:
                        QelvVec3_Set(v, ci, -h, -cj);
                        break;
                    case 4:
                        QelvVec3_Set(v, ci, -cj, h);
                        break;
                    default:
                        QelvVec3_Set(v, -ci, -cj, -h);
                        break;
                }
                QelvVec3_Normalize(v, v);
                // Components at or below 0 are stored as 0 with no bias, and positive ones are
                // truncated, not rounded: 0.816 × 255 gives 208.
                for (int c = 0; c < 3; ++c) *out++ = v[c] > 0.0f ? static_cast<uint8_t>(v[c] * 255.0f) : 0;
            }
        }
        // The six face targets are consecutive GL constants, so POSITIVE_X + f takes them in the
        // order +X, −X, +Y, −Y, +Z, −Z.
        glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<GLenum>(f), 0, GL_RGB, size, size, 0, GL_RGB,
                     GL_UNSIGNED_BYTE, face);
    }
    QelvMemory_Free(face);
    // Only level 0 exists, so a non-mipmap minification filter is needed; a mipmap filter would
    // leave the cube map incomplete.
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return 0;
}

// An empty list or a failed allocation reports that ETC1 is not supported. Otherwise the whole
// list is searched for the ETC1 format.
int QelvTexture_IsETCSupported(void) {
    GLint count = 0;
    glGetIntegerv(GL_NUM_COMPRESSED_TEXTURE_FORMATS, &count);
    QELV_GL_CHECK(kModule);
    if (count <= 0) return 0;
    GLint* formats = static_cast<GLint*>(QelvMemory_Alloc(static_cast<size_t>(count) * sizeof(GLint)));
    if (!formats) return 0;
    glGetIntegerv(GL_COMPRESSED_TEXTURE_FORMATS, formats);
    QELV_GL_CHECK(kModule);
    int found = 0;
    for (GLint i = 0; i < count; ++i) {
        if (formats[i] == GL_ETC1_RGB8_OES) found = 1;
    }
    QelvMemory_Free(formats);
    return found;
}

}  // extern "C"

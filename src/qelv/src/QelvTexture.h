/* The engine's texture record and every operation on a GL ES 2.0 texture
 * that is not tied to a file format: textures from raw pixels or from an
 * uncompressed TGA image, texture unit, filtering, wrapping, upload and
 * release, the two built-in default textures (white, and a flat normal
 * map), a generated normalisation cube map and the ETC1 probe. The PVR and
 * KTX loaders (QelvTextureLoader.h) fill the same record. Models, the font,
 * billboards, render targets, particles, the sky box and the shader
 * modules bind textures through here. GL thread only. */
#ifndef QELV_TEXTURE_H
#define QELV_TEXTURE_H

#include "QelvDefs.h"

QELV_BEGIN_DECLS

/* Flags of a texture record. */
#define QELV_TEXTURE_FLAG_OWNS_PIXELS 0x10u /* Release frees pixels */
#define QELV_TEXTURE_FLAG_CUBE_MAP 0x80u    /* bound to GL_TEXTURE_CUBE_MAP */

/* Pixel format ids. */
#define QELV_TEXTURE_FORMAT_RGBA8888 1
#define QELV_TEXTURE_FORMAT_RGB888 2
#define QELV_TEXTURE_FORMAT_RGBA4444 3
#define QELV_TEXTURE_FORMAT_RGBA5551 4

/* Filter and wrapping modes. */
#define QELV_TEXTURE_FILTER_NEAREST 1
#define QELV_TEXTURE_FILTER_LINEAR 16
#define QELV_TEXTURE_WRAP_CLAMP 1
#define QELV_TEXTURE_WRAP_REPEAT 2

/* Caller-allocated; a cleared record is empty. */
typedef struct QelvTexture {
    char name[32];         /* NUL-terminated */
    uint8_t stage;         /* texture unit last given to SetStage */
    uint8_t bytesPerPixel; /* 4, 3 or 2; 0 when no format was set */
    uint8_t filterMode;    /* 1 nearest, 16 linear */
    uint8_t wrapMode;      /* 1 clamp to edge, 2 repeat */
    uint32_t flags;        /* QELV_TEXTURE_FLAG_* */
    uint32_t format;       /* pixel format id; 0 when not set */
    int32_t width;         /* level 0 */
    int32_t height;
    uint32_t pitch;     /* bytesPerPixel x width */
    void* pixels;       /* client-side pixels for Download, or NULL */
    uint32_t glTexture; /* GL texture name; 0 when none */
} QelvTexture;

/* Formats 1-4 set bytesPerPixel, format and pitch (width must be set
 * first); -2 for any other id, nothing changed. */
QELV_API int QelvTexture_SetFormat(QelvTexture* texture, uint32_t format);
/* Stores stage; -3 for a stage outside 0-4 (the byte keeps it); otherwise
 * makes the unit active and binds the texture on its own target; 0. */
QELV_API int QelvTexture_SetStage(QelvTexture* texture, uint32_t stage);
/* Binds the texture, then mode 1 nearest or 16 linear for both filters; 0,
 * or -2 for another mode (after the bind). */
QELV_API int QelvTexture_SetFilter(QelvTexture* texture, uint32_t mode);
/* Binds the texture, then mode 1 clamp to edge or 2 repeat for S and T; 0,
 * or -2 for another mode (after the bind). */
QELV_API int QelvTexture_SetWrapping(QelvTexture* texture, uint32_t mode);
/* Uploads level 0 of a 2D texture from pixels, or from the record's pixels
 * when pixels is NULL; -2 when both are NULL, -1 for a format outside 1-4. */
QELV_API int QelvTexture_Download(QelvTexture* texture, const void* pixels);
/* A 2D texture from the caller's pixels, which the record points at but
 * does not own; named "Noname". Answers 0. */
QELV_API int QelvTexture_CreateFromPixels(QelvTexture* texture, int32_t width, int32_t height, uint32_t format,
                                          uint32_t reserved, uint32_t stage, uint32_t filter, uint32_t wrapping,
                                          void* pixels);
/* A 2D texture from an uncompressed 24- or 32-bit TGA image in memory:
 * 0; -4 for another depth; -1 for a size beyond the driver's maximum. The
 * image must hold 18 + width x height x bytes per pixel bytes. */
QELV_API int QelvTexture_CreateTGAFromMem(QelvTexture* texture, uint32_t reserved, uint32_t stage, uint32_t filter,
                                          uint32_t wrapping, const void* image);
/* As CreateTGAFromMem with a whole file; -1 when it cannot be opened or
 * read, or is shorter than its pixels. The texture is named after the path
 * whenever the file was opened. */
QELV_API int QelvTexture_CreateTGAFromFile(QelvTexture* texture, uint32_t reserved, uint32_t stage, uint32_t filter,
                                           uint32_t wrapping, const char* path);
/* Pointer into path at its last '/', '\\' or ':' (kept), or path itself;
 * NULL for an empty or NULL path. */
QELV_API const char* GetNameFromFullPath(const char* path);
/* Copies at most 31 characters; answers 0. */
QELV_API int QelvTexture_SetName(QelvTexture* texture, const char* name);
/* Deletes the GL texture; frees pixels when the record owns them. */
QELV_API void QelvTexture_Release(QelvTexture* texture);
/* Binds texture (NULL: the default texture) on unit stage; answers 0, or
 * -3 for a stage outside 0-4. */
QELV_API int QelvTexture_Set(QelvTexture* texture, uint32_t stage);
/* Binds the blank normal map on unit stage. */
QELV_API int QelvTexture_SetBlankNormalMap(uint32_t stage);
/* The default (white) texture record. */
QELV_API QelvTexture* Qelvtexture_GetDefault(void);
/* Creates both default textures once (logs "Created." or "Already
 * created."); answers 0. */
QELV_API int QelvTexture_CreateDefault(void);
/* Releases both default textures when they exist (logs "Released." or
 * "Already release."). */
QELV_API void QelvTexture_ReleaseDefault(void);
/* A size x size RGB cube map of unit directions (positive parts only); 0,
 * or -1 when the face buffer cannot be allocated. */
QELV_API int QelvTexture_GenerateNormalisationCubeMap(QelvTexture* texture, int32_t size);
/* 1 when the driver lists GL_ETC1_RGB8_OES among its compressed formats. */
QELV_API int QelvTexture_IsETCSupported(void);

/* ---- internal ---- */

/* What the TGA header announces, and whether the image can be loaded. */
typedef struct QelvTGAInfo {
    int32_t width;
    int32_t height;
    uint32_t bytesPerPixel;
    uint64_t requiredBytes; /* 18 + pitch x height */
} QelvTGAInfo;

/* Header and size checks of a TGA image of length bytes (no GL call):
 * 0; -4 for a depth other than 24 or 32 bits; -1 for a header or pixel
 * data cut short, or a side above maxSize. */
QELV_INTERNAL int QelvTGA_Check(const void* image, uint64_t length, uint32_t maxSize, QelvTGAInfo* info);
/* CreateTGAFromMem for an image of length bytes. */
QELV_INTERNAL int QelvTexture_CreateTGAFromMemSized(QelvTexture* texture, uint32_t stage, uint32_t filter,
                                                    uint32_t wrapping, const void* image, uint64_t length);
/* The blank normal map record. */
QELV_INTERNAL QelvTexture* QelvTexture_GetBlankNormalMap(void);
/* The driver's GL_MAX_TEXTURE_SIZE (or GL_MAX_CUBE_MAP_TEXTURE_SIZE). */
QELV_INTERNAL uint32_t QelvTexture_MaxSize(int cubeMap);

/* The built-in PVR images of the two defaults: an ETC1 file with a 52-byte
 * header and the full mip chain, every block the same. */
QELV_INTERNAL const uint8_t* QelvTexture_DefaultImage(uint32_t* size);
QELV_INTERNAL const uint8_t* QelvTexture_BlankNormalMapImage(uint32_t* size);

QELV_END_DECLS

QELV_TARGET_SIZE(QelvTexture, 64);

#endif

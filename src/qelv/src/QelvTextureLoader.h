/* Loaders of texture files into a QelvTexture record: the legacy PVR
 * container (44- or 52-byte header) and KTX 1.1. PVRTC is always decoded
 * in software to RGBA 8888; ETC1 always goes to the GL compressed. The PVR
 * loader hands data that starts with the KTX identifier to the KTX loader,
 * so a KTX file loads through the same calls. Model loading reads every
 * material texture here, the wallpaper its loading picture, and the
 * default textures come from built-in PVR images.
 *
 * Every file is checked before the first GL call: the header, the sizes it
 * announces against the data (when the length is known: the file loaders
 * and the sized internal entries) and against the driver's size and level
 * limits. A refusal never stops the process, and a texture object made
 * before a refusal is deleted again. GL thread only. */
#ifndef QELV_TEXTURE_LOADER_H
#define QELV_TEXTURE_LOADER_H

#include "QelvDefs.h"
#include "QelvTexture.h"

QELV_BEGIN_DECLS

/* Size of the header that headerOut receives. */
#define QELV_PVR_HEADER_SIZE 52

/* Loads a PVR (or KTX) image held in memory: 0, or -1 (-3, -4 from the KTX
 * path). headerOut: NULL or 52 bytes for the header in the 52-byte layout;
 * allowSoftwareDecode: non-zero lets PVRTC be decoded; mipSkip: leading
 * levels not uploaded; pixelData: NULL when the surfaces follow the header.
 * The record is not cleared; name, stage, filter and wrap mode stay. */
QELV_API int QelvTexture_LoadPVRFromMem(QelvTexture* texture, const void* data, void* headerOut,
                                        int allowSoftwareDecode, int mipSkip, const void* pixelData);
/* Reads the file whole and loads it as above; -1 when it does not exist or
 * cannot be read. */
QELV_API int QelvTexture_LoadPVRFromFile(QelvTexture* texture, const char* path, void* headerOut,
                                         int allowSoftwareDecode, int mipSkip);
/* Loads a KTX 1.1 image held in memory: 0; -3 for a wrong identifier; -4
 * for an uncompressed format other than RGB or RGBA (or a type or internal
 * format that does not go with it); -1 for a damaged file. Only texture
 * and data are used. */
QELV_API int QelvTexture_LoadKTXFromMem(QelvTexture* texture, const void* data, void* headerOut,
                                        int allowSoftwareDecode, int mipSkip, const void* pixelData);
QELV_API int QelvTexture_LoadKTXFromFile(QelvTexture* texture, const char* path, void* headerOut,
                                         int allowSoftwareDecode, int mipSkip);

/* ---- internal: checks without GL, and the loaders for a known length ---- */

/* Length of data whose end is not known (the exported memory loaders). */
#define QELV_LENGTH_UNKNOWN UINT64_MAX

/* The driver's limits that a file must fit. */
typedef struct QelvTextureLimits {
    uint32_t maxSize;     /* GL_MAX_TEXTURE_SIZE */
    uint32_t maxCubeSize; /* GL_MAX_CUBE_MAP_TEXTURE_SIZE */
} QelvTextureLimits;

/* Results of the checks. */
enum {
    QELV_TEXCHECK_OK = 0,
    QELV_TEXCHECK_NOT_VALID, /* not a PVR header, or data shorter than any header */
    QELV_TEXCHECK_TWIDDLED,  /* twiddled data of a type that cannot be */
    QELV_TEXCHECK_RGB555,    /* pixel types the loader refuses by name */
    QELV_TEXCHECK_BGRA,
    QELV_TEXCHECK_UNSUPPORTED,
    QELV_TEXCHECK_PVRTC2_REFUSED, /* PVRTC without software decoding */
    QELV_TEXCHECK_PVRTC4_REFUSED,
    QELV_TEXCHECK_BAD_LAYOUT,     /* sizes or bit count that do not fit the pixel type */
    QELV_TEXCHECK_TOO_LARGE,      /* beyond the driver's size or level limits */
    QELV_TEXCHECK_TRUNCATED,      /* data shorter than the header announces */
    QELV_TEXCHECK_KTX_IDENTIFIER, /* KTX: identifier mismatch (-3) */
    QELV_TEXCHECK_KTX_FORMAT      /* KTX: unsupported uncompressed format (-4) */
};

/* What a checked PVR header says. */
typedef struct QelvPVRInfo {
    uint32_t headerSize;
    uint32_t width;
    uint32_t height;
    int32_t mipCount;
    uint32_t pixelType;
    uint32_t flags;
    uint32_t dataSize;
    uint32_t bitCount;
    uint32_t surfaces;
    uint32_t levels; /* levels per surface the loader walks */
} QelvPVRInfo;

/* Checks a legacy PVR image of length bytes (QELV_LENGTH_UNKNOWN: no
 * length check; a pixelData pointer is not length-checked either). */
QELV_INTERNAL int QelvPVR_Check(const void* data, uint64_t length, int pixelDataGiven, int allowSoftwareDecode,
                                int mipSkip, const QelvTextureLimits* limits, QelvPVRInfo* info);

/* What a checked KTX header says. */
typedef struct QelvKTXInfo {
    uint32_t glType;
    uint32_t glFormat;
    uint32_t glInternalFormat;
    uint32_t glBaseInternalFormat;
    uint32_t width;
    uint32_t height;
    uint32_t faces;
    uint32_t levels;
    uint32_t keyValueBytes;
    int compressed;
} QelvKTXInfo;

/* Checks a KTX 1.1 image of length bytes. */
QELV_INTERNAL int QelvKTX_Check(const void* data, uint64_t length, const QelvTextureLimits* limits, QelvKTXInfo* info);

/* The loaders for data of a known length. */
QELV_INTERNAL int QelvTexture_LoadPVRFromMemSized(QelvTexture* texture, const void* data, uint64_t length,
                                                  void* headerOut, int allowSoftwareDecode, int mipSkip,
                                                  const void* pixelData);
QELV_INTERNAL int QelvTexture_LoadKTXFromMemSized(QelvTexture* texture, const void* data, uint64_t length);

/* The current driver's limits. */
QELV_INTERNAL void QelvTexture_GetLimits(QelvTextureLimits* limits);

QELV_END_DECLS

#endif

/* Software decoders of block-compressed textures into RGBA 8888, so that
 * compressed textures load on a GL without the matching format: the PVR
 * loader decodes every PVRTC level it uploads; the ETC1 decoder is there
 * for hosts (the loader hands ETC1 to the GL compressed). Output: width x
 * height texels of R, G, B, A bytes, rows without padding, the first row
 * being the first texel row of the compressed image; the caller allocates
 * it. Neither decoder checks its source length: the caller passes the
 * size the format defines for the dimensions. */
#ifndef QELV_TEXTURE_DECOMPRESS_H
#define QELV_TEXTURE_DECOMPRESS_H

#include "QelvDefs.h"

QELV_BEGIN_DECLS

/* Decodes one PVRTC (version 1) image; twoBitMode non-zero selects 2 bits
 * per pixel (8x4 blocks), zero 4 bits (4x4 blocks). Sizes are powers of
 * two; the source holds at least 2 x 2 blocks. Nothing happens when height
 * is below 1. */
QELV_API void QelvDecompressPVRTC(const void* source, int twoBitMode, int width, int height, uint8_t* output);
/* Decodes one ETC1 image; answers the source bytes consumed (8 per 4x4
 * block of the block-padded size). Blocks at the right and bottom edges are
 * clipped to the image. Alpha is 255. The fifth argument is not used. */
QELV_API int QelvDecompressETC(const void* source, int width, int height, uint8_t* output, int reserved);
/* True when n is a non-zero power of two. */
QELV_API int util_number_is_power_2(uint32_t n);

/* Bytes of a PVRTC image of the given size: 8 per block, at least 2 x 2
 * blocks. */
QELV_INTERNAL uint32_t QelvPVRTC_ImageSize(int twoBitMode, uint32_t width, uint32_t height);

QELV_END_DECLS

#endif

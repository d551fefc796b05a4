// JPEG and PNG conversion of the software 2D drawing: images held in memory
// become pixel buffers or bitmaps, and pixel rows are written as PNG files.
// Map tiles, satellite images, icons and screenshots pass through here.
//
// Buffers handed out are CVMem blocks that the caller frees with
// CVMem::Deallocate. Every converter answers null (or 0) for bad data, no
// memory or a file that cannot be written, and frees what it made.
#ifndef VI_COM_GDI_GDIIMAGE_H
#define VI_COM_GDI_GDIIMAGE_H

#include <cstdint>

#include "vos/VString.h"

namespace _tamsu_vi {

// How a PNG row is laid out, for the row converters.
struct tagPngRowFormat {
    int pixelDepth;                // bits per pixel
    int colourType;                // PNG colour type
    const unsigned char* palette;  // R, G, B triples, or null
    int paletteCount;
};

// Decodes a JFIF JPEG of *length bytes into rows of R, G, B (grey and YCbCr
// images come out as RGB); sets *length to the buffer size, the width, the
// height and the bit count (components x 8). Null when the data is not
// JFIF, is RGB-coded, or the decoder fails.
char* TranslateJpeg2BmpData(char* data, int* length, unsigned int* width, unsigned int* height, int* bitCount);

// Decodes a PNG into a new bitmap of CVBitmap::m_iColorDepth bits with an
// alpha plane when the source has an alpha channel; null on failure.
void* TranslatePng2Bmp(unsigned char* data, int* length);

// The same conversion handing out the pixel buffer (32-bit 0xAARRGGBB rows
// of width x 4 bytes, then the alpha plane when there is one); *length
// becomes its size.
char* TranslatePng2BmpData(char* data, int* length);

// Decodes a PNG to plain bytes: R, G, B or, for sources with alpha, R, G, B,
// A; rows top-down without padding. Sets *length to the size, the width, the
// height and the source's bits per pixel.
char* TranslatePng2PngData(char* data, int* length, unsigned int* width, unsigned int* height, int* pixelDepth);

// Writes top-down rows (stride width x bitCount / 8; bytes 2, 1, 0 of each
// pixel are R, G, B) as an 8-bit RGB PNG file. 1, or 0 on failure (no file
// is left behind). bitCount must be 24 or 32.
int SaveBmp2Png(char* bits, int width, int height, int bitCount, CVString& path);
// The same for bottom-up rows whose pixel bytes 0, 1, 2 are R, G, B.
int SaveBufferBmp2Png(char* bits, int width, int height, int bitCount, CVString& path);

// Convert one PNG row of width pixels into 32-bit colour words (alpha byte
// 0xFF). Translate2BitsAlpha also writes the alpha of 32-bit RGBA pixels to
// alpha (other rows get 0xFF). Translate2Bits_Interlace converts only the
// pixels of Adam7 pass (0 to 6) and accepts 8-bit pixels only. 1, or 0 for
// a pixel layout they do not handle.
int Translate2Bits(const tagPngRowFormat& format, const unsigned char* row, int width, uint32_t* out);
int Translate2BitsAlpha(const tagPngRowFormat& format, const unsigned char* row, int width, uint32_t* out,
                        unsigned char* alpha);
int Translate2Bits_Interlace(const tagPngRowFormat& format, const unsigned char* row, int width, int pass,
                             uint32_t* out);

}  // namespace _tamsu_vi

#endif  // VI_COM_GDI_GDIIMAGE_H

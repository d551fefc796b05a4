// Bitmaps of the software 2D drawing and the copies between them.
//
// The map view composes icons, labels and overlays in bitmaps held in memory
// and hands the pixels on. A bitmap is one CVMem block: the header below,
// then the pixel rows (top-down, 32-bit pixels 0xAARRGGBB with blue in the
// first byte), then optionally an alpha plane of one byte per pixel. Copies
// draw into the bitmap selected into a drawing context (GDIDC.h); only the
// raster code VSRCCOPY draws, any other code is accepted and draws nothing.
#ifndef VI_COM_GDI_GDIBITMAP_H
#define VI_COM_GDI_GDIBITMAP_H

#include <cstdint>

#include "vos/VGeometry.h"

namespace _tamsu_vi {

// Raster code that copies the source.
const unsigned long VSRCCOPY = 0x00CC0020;

// The 40-byte device-independent bitmap header.
struct tagVBITMAPINFOHEADER {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};

// The header and one extra word. A source whose image size is larger than
// rows x stride carries an alpha plane right after its pixel rows.
struct tagVBITMAPINFO {
    tagVBITMAPINFOHEADER bmiHeader;
    uint32_t bmiColors[1];
};

static_assert(sizeof(tagVBITMAPINFOHEADER) == 40 && sizeof(tagVBITMAPINFO) == 44, "bitmap info keeps the file layout");

struct tagGDIBITMAP {
    uint16_t nWidth;
    uint16_t nHeight;
    uint16_t nStride;   // bytes per row
    uint8_t nRefCount;  // 1 on creation, raised while selected into a context
    uint8_t nBitCount;  // bits per pixel
    uint32_t nReserved;
    tagVBITMAPINFO* pInfo;  // the info block below
    uint8_t* pBits;         // first row
    uint8_t* pAlpha;        // width x height bytes, rows top-down, or null
    tagVBITMAPINFO info;
};

static_assert(sizeof(void*) != 4 || sizeof(tagGDIBITMAP) == 68, "bitmap header keeps its 32-bit layout");

// A new 32-bit bitmap of w x h (bitCount is not used): pixels copied from
// bits, or zero. Null for a non-positive or too large size or no memory.
void* GDICreateBitmap(int w, int h, unsigned int bitCount, void* bits);

// A header over the caller's 32-bit pixel buffer, which is neither copied
// nor freed. Null for a null buffer or a bad size.
void* GDICreateAttachBitmap(int w, int h, unsigned int bitCount, void* bits);

// A bitmap of bitCount bits per pixel (rows padded to 32 bits), pixels
// copied or zero, and a copy of the w x h alpha plane when alpha is given.
void* GDICreateBmpAlpha(int w, int h, unsigned int bitCount, void* bits, void* alpha);

// Frees the bitmap (1). 0, keeping it, for null or while its reference count
// is above 1 (it is selected into a context).
int GDIDeleteBitmap(void* bmp);

// A bitmap from a device-independent bitmap in memory (the header, then the
// pixels at the header-size offset); rows come out top-down and 16-bit
// pixels as 5-6-5. Null below 9 bits per pixel. The caller vouches for the
// length of the data (CVBitmap::LoadBitmap checks it).
void* GDILoadBitmap(unsigned char* dib);

// Turns bottom-up rows top-down in place and widens 16-bit 5-5-5 pixels to
// 5-6-5. 1, or 0 below 16 bits per pixel or without memory.
int GDITransformBitmap(unsigned short bitCount, unsigned char* bits, int w, int h, int stride);

// Copies the info block; 0 for a null argument.
int GDIGetBitmapInfo(void* bmp, tagVBITMAPINFO* out);

// Copies the source rectangle (sx, sy, w, h) to (x, y) in the context's
// bitmap, clipped on both sides; a source alpha plane blends. 1, or 0 for
// null arguments, non-positive sizes, different bit counts or nothing left
// after clipping.
int GDIBitBlt(void* dc, int x, int y, int w, int h, tagGDIBITMAP* src, int sx, int sy, unsigned long rop);
// The same from the bitmap selected into srcDC.
int GDIBitBlt(void* dc, int x, int y, int w, int h, void* srcDC, int sx, int sy, unsigned long rop);
// The same from raw pixel rows described by info (always a copy).
int GDIBitBlt(void* dc, int x, int y, int w, int h, int sx, int sy, const void* bits, const tagVBITMAPINFO* info);

// Scales the source rectangle sw x sh onto w x h (nearest pixel, symmetric).
int GDIStretchBlt(void* dc, int x, int y, int w, int h, tagGDIBITMAP* src, int sx, int sy, int sw, int sh,
                  unsigned long rop);
int GDIStretchBlt(void* dc, int x, int y, int w, int h, void* srcDC, int sx, int sy, int sw, int sh, unsigned long rop);

// Draws w x h of the 32-bit bitmap rotated by angle degrees around (cx, cy),
// bilinear, blended by its alpha plane scaled by alpha. 1, or 0 when nothing
// is drawn.
int GDIAlphaRotatePng(void* dc, tagGDIBITMAP* src, int cx, int cy, int w, int h, short angle, unsigned char alpha);

// Angle 0: the whole bitmap copied with its centre at (cx, cy); otherwise
// GDIAlphaRotatePng. 0 for null arguments, else 1.
int GDIAlphaRotateBltPng(void* dc, int cx, int cy, tagGDIBITMAP* src, short angle, unsigned char alpha);

// The intersection of two rectangles (left, top, right, bottom; right and
// bottom exclusive); 0 when they do not overlap.
int GDIClipRect(const _VRect* r1, const _VRect* r2, _VRect* out);

// Clips a copy of w x h from (sx, sy) in a srcW x srcH source to (x, y) in a
// dstW x dstH target, cutting both rectangles alike; 0 when nothing is left.
int GDIClipBitBlt(int dstW, int dstH, int srcW, int srcH, int* x, int* y, int* w, int* h, int* sx, int* sy);

// The target columns (or rows) [*from, *to) of a stretch of w target pixels
// starting at x that fall inside a target of dstSize; 0 when none.
int GDIClipStretch(int dstSize, int x, int w, int* from, int* to);

// Sets every pixel of the rectangle (clipped to the bitmap; right and bottom
// exclusive) to colour; only 32-bit targets are written. 0 when nothing is
// left after clipping, else 1.
int GDISetRectColor(void* dc, long l, long t, long r, long b, unsigned long colour);

}  // namespace _tamsu_vi

#endif  // VI_COM_GDI_GDIBITMAP_H

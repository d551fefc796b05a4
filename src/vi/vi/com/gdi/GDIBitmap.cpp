// Bitmap records, their creation and loading, and the copies between them.
#include "com/gdi/GDIBitmap.h"

#include <cmath>
#include <cstring>

#include "com/gdi/GDIDC.h"
#include "vos/VMem.h"

namespace _tamsu_vi {

namespace {

// A source of pixels: a bitmap or raw rows described by an info block.
struct PixelView {
    uint8_t* bits;
    const uint8_t* alpha;
    int w;
    int h;
    int stride;
    int bitCount;
};

// Bytes per row: bits per row rounded up to a whole 32-bit word. For example, w 5 at 24 bits gives
// (120 + 31) / 32 = 4 words, so 16 bytes.
long long StrideFor(long long w, long long bitCount) { return ((w * bitCount + 31) / 32) * 4; }

// Allocates a bitmap header followed by h rows of stride bytes (when
// withPixels) and a w x h alpha plane (when withAlpha). The pixels and the
// plane are left for the caller to fill.
tagGDIBITMAP* NewBitmap(int w, int h, int bitCount, bool withPixels, bool withAlpha) {
    // The limits follow from the 16-bit width, height and stride fields and the 8-bit bit count of
    // the header.
    if (w <= 0 || h <= 0 || w > 0xFFFF || h > 0xFFFF || bitCount <= 0 || bitCount > 32) {
        return nullptr;
    }
    long long stride = StrideFor(w, bitCount);
    // nStride is 16 bits, so wide rows are refused. At 32 bits this caps the width at 16383, since
    // 16384 * 4 = 65536.
    if (stride > 0xFFFF) return nullptr;
    long long pixelBytes = withPixels ? stride * h : 0;
    long long alphaBytes = withAlpha ? static_cast<long long>(w) * h : 0;
    long long total = static_cast<long long>(sizeof(tagGDIBITMAP)) + pixelBytes + alphaBytes;
    // The block size must fit the unsigned long handed to the allocator and stay within a signed
    // 32-bit range.
    if (total > 0x7FFFFFFFLL) return nullptr;
    tagGDIBITMAP* bmp =
        static_cast<tagGDIBITMAP*>(CVMem::Allocate(static_cast<unsigned long>(total), __FILE__, __LINE__));
    if (bmp == nullptr) return nullptr;
    // Only the header is zeroed. The pixel rows and the alpha plane hold whatever the allocator
    // returned until the caller fills them.
    std::memset(bmp, 0, sizeof(tagGDIBITMAP));
    bmp->nWidth = static_cast<uint16_t>(w);
    bmp->nHeight = static_cast<uint16_t>(h);
    bmp->nStride = static_cast<uint16_t>(stride);
    // GDIDeleteBitmap frees the block only while this count is at most 1.
    bmp->nRefCount = 1;
    bmp->nBitCount = static_cast<uint8_t>(bitCount);
    // pInfo points into the block itself, so the info record lives and dies with the bitmap.
    bmp->pInfo = &bmp->info;
    // The pixel rows start right after the header, and the alpha plane follows them. With no
    // pixels, pixelBytes is 0 and the plane sits directly after the header.
    uint8_t* after = reinterpret_cast<uint8_t*>(bmp + 1);
    bmp->pBits = withPixels ? after : nullptr;
    bmp->pAlpha = withAlpha ? after + pixelBytes : nullptr;
    tagVBITMAPINFOHEADER& hdr = bmp->info.bmiHeader;
    hdr.biSize = sizeof(tagVBITMAPINFOHEADER);
    hdr.biWidth = w;
    hdr.biHeight = h;
    hdr.biPlanes = 1;
    hdr.biBitCount = static_cast<uint16_t>(bitCount);
    // The size includes the alpha plane. A raw source whose biSizeImage exceeds stride * height is
    // taken by the info variant of GDIBitBlt as having a plane after its rows.
    hdr.biSizeImage = static_cast<uint32_t>(stride * h + alphaBytes);
    return bmp;
}

// Copies only the geometry and the two pointers. The view shares the bitmap's pixel and alpha
// memory.
PixelView ViewOf(tagGDIBITMAP* bmp) {
    PixelView v;
    v.bits = bmp->pBits;
    v.alpha = bmp->pAlpha;
    v.w = bmp->nWidth;
    v.h = bmp->nHeight;
    v.stride = bmp->nStride;
    v.bitCount = bmp->nBitCount;
    return v;
}

// The dc is read as a tagGDIDC. A null dc yields no target, so every drawing call fed one answers
// 0.
tagGDIBITMAP* TargetOf(void* dc) { return dc != nullptr ? static_cast<tagGDIDC*>(dc)->bitmap : nullptr; }

// (a * s + (255 - a) * t) >> 8 per colour channel, alpha byte 0xFF.
inline void BlendPixel(uint8_t* t, const uint8_t* s, unsigned a, int bytes) {
    // A shift by 8 stands in for a division by 255. For example, a 128, s 200 and t 100 give
    // (25600 + 12700) >> 8 = 149.
    for (int c = 0; c < 3; ++c) t[c] = static_cast<uint8_t>((a * s[c] + (255 - a) * t[c]) >> 8);
    if (bytes == 4) t[3] = 0xFF;
}

int CopyRect(tagGDIBITMAP* dst, int x, int y, int w, int h, const PixelView& src, int sx, int sy, unsigned long rop) {
    // The copy is refused when either side has no pixel memory, when the rectangle is empty, or,
    // on the next line, when the two pixel formats differ.
    if (dst == nullptr || dst->pBits == nullptr || src.bits == nullptr || w <= 0 || h <= 0) return 0;
    if (src.bitCount != dst->nBitCount) return 0;
    // When the source has no alpha plane and covers the whole target with the same geometry, one
    // memmove copies every row at once and skips clipping.
    if (rop == VSRCCOPY && src.alpha == nullptr && x == 0 && y == 0 && sx == 0 && sy == 0 && w == src.w && h == src.h &&
        w == dst->nWidth && h == dst->nHeight && src.stride == dst->nStride) {
        std::memmove(dst->pBits, src.bits, static_cast<size_t>(src.stride) * h);
        return 1;
    }
    // Clipping trims the target and source rectangles together, so the six values stay matched.
    if (!GDIClipBitBlt(dst->nWidth, dst->nHeight, src.w, src.h, &x, &y, &w, &h, &sx, &sy)) return 0;
    // Any other raster operation is accepted after clipping but draws nothing.
    if (rop != VSRCCOPY) return 1;
    // Formats smaller than a byte per pixel cannot be addressed per pixel here and are refused.
    if (src.bitCount % 8 != 0) return 0;
    int bytes = src.bitCount / 8;
    // An alpha plane is honoured only for 24- and 32-bit pixels. Smaller pixels are copied plainly
    // even when a plane exists.
    if (src.alpha == nullptr || bytes < 3) {
        // The source may be the target itself: copy rows in a safe order.
        bool upward = src.bits == dst->pBits && y > sy;
        for (int k = 0; k < h; ++k) {
            int r = upward ? h - 1 - k : k;
            std::memmove(dst->pBits + static_cast<size_t>(y + r) * dst->nStride + static_cast<size_t>(x) * bytes,
                         src.bits + static_cast<size_t>(sy + r) * src.stride + static_cast<size_t>(sx) * bytes,
                         static_cast<size_t>(w) * bytes);
        }
        return 1;
    }
    for (int r = 0; r < h; ++r) {
        uint8_t* t = dst->pBits + static_cast<size_t>(y + r) * dst->nStride + static_cast<size_t>(x) * bytes;
        const uint8_t* s = src.bits + static_cast<size_t>(sy + r) * src.stride + static_cast<size_t>(sx) * bytes;
        // The alpha plane has one byte per pixel and rows of src.w bytes, with no padding.
        const uint8_t* a = src.alpha + static_cast<size_t>(sy + r) * src.w + sx;
        for (int c = 0; c < w; ++c, t += bytes, s += bytes) {
            // Pixels with alpha 0 leave the target untouched. Every other pixel blends, alpha 255
            // included.
            if (a[c] != 0) BlendPixel(t, s, a[c], bytes);
        }
    }
    return 1;
}

// Source offset of target offset i when n target pixels show m source
// pixels: the error-accumulator walk from the start for the first half and
// its mirror from the end for the second, so the result is symmetric.
inline int StretchMap(long long i, long long n, long long m) {
    // With n 4 and m 2 the offsets are 0, 0, 1, 1. With n 3 and m 5 they are 0, 1, 4, so the first
    // and last target pixels always show the first and last source pixels.
    if (i < n / 2 || (n % 2 == 1 && i == n / 2)) return static_cast<int>(i * m / n);
    return static_cast<int>(m - 1 - (n - 1 - i) * m / n);
}

int StretchRect(tagGDIBITMAP* dst, int x, int y, int w, int h, const PixelView& src, int sx, int sy, int sw, int sh,
                unsigned long rop) {
    // The stretch is refused for a missing side, an empty target or source size, or differing
    // formats. A whole, unclipped, alpha-free copy of equal size takes the single memmove path
    // below.
    if (dst == nullptr || dst->pBits == nullptr || src.bits == nullptr) return 0;
    if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0) return 0;
    if (src.bitCount != dst->nBitCount) return 0;
    if (rop == VSRCCOPY && src.alpha == nullptr && x == 0 && y == 0 && sx == 0 && sy == 0 && w == sw && h == sh &&
        w == src.w && h == src.h && w == dst->nWidth && h == dst->nHeight && src.stride == dst->nStride) {
        std::memmove(dst->pBits, src.bits, static_cast<size_t>(src.stride) * h);
        return 1;
    }
    int i0, i1, j0, j1;
    // Only the target spans are clipped, as offsets within w and h. The source is checked per
    // pixel inside the loops.
    if (!GDIClipStretch(dst->nWidth, x, w, &i0, &i1) || !GDIClipStretch(dst->nHeight, y, h, &j0, &j1)) {
        return 0;
    }
    // The copy stops here when the source rectangle lies wholly outside the source bitmap.
    if (static_cast<long long>(sx) >= src.w || static_cast<long long>(sy) >= src.h ||
        static_cast<long long>(sx) + sw <= 0 || static_cast<long long>(sy) + sh <= 0) {
        return 0;
    }
    // As with the plain copy, other raster operations answer 1 without drawing.
    if (rop != VSRCCOPY) return 1;
    if (src.bitCount % 8 != 0) return 0;
    int bytes = src.bitCount / 8;
    bool blend = src.alpha != nullptr && bytes >= 3;
    bool same = src.bits == dst->pBits;
    for (int j = j0; j < j1; ++j) {
        // Each target row maps to one source row. Rows that fall outside the source are skipped
        // rather than clamped.
        long long srow = static_cast<long long>(sy) + StretchMap(j, h, sh);
        if (srow < 0 || srow >= src.h) continue;
        uint8_t* trow = dst->pBits + static_cast<size_t>(static_cast<long long>(y) + j) * dst->nStride;
        const uint8_t* srcRow = src.bits + static_cast<size_t>(srow) * src.stride;
        for (int i = i0; i < i1; ++i) {
            long long scol = static_cast<long long>(sx) + StretchMap(i, w, sw);
            if (scol < 0 || scol >= src.w) continue;
            uint8_t* t = trow + static_cast<size_t>(static_cast<long long>(x) + i) * bytes;
            const uint8_t* s = srcRow + static_cast<size_t>(scol) * bytes;
            // A pixel that is its own source needs no work. This only occurs when source and
            // target share a buffer.
            if (same && t == s) continue;
            if (blend) {
                // Every pixel blends, transparent ones included.
                BlendPixel(t, s, src.alpha[static_cast<size_t>(srow) * src.w + scol], bytes);
            } else {
                std::memmove(t, s, static_cast<size_t>(bytes));
            }
        }
    }
    return 1;
}

// Pixels are read as little-endian 32-bit words, so byte 0 is the low byte. WritePixel stores them
// the same way.
inline uint32_t ReadPixel(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

inline void WritePixel(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// f weights b, from 0 to 255, and the shift by 8 stands in for a division by 255. For example, a
// 0, b 200 and f 128 give 25600 >> 8 = 100.
inline unsigned Lerp(unsigned a, unsigned b, unsigned f) { return (a * (255 - f) + b * f) >> 8; }

// 5-5-5 to 5-6-5: red and green move up one bit, green's new low bit is 0.
void Widen555(unsigned char* bits, int w, int h, int stride) {
    // Pixels are little-endian 16-bit words. For example, 0x7FFF becomes 0xFFC0 | 0x1F = 0xFFDF,
    // and the top bit of the input is dropped.
    for (int r = 0; r < h; ++r) {
        unsigned char* p = bits + static_cast<size_t>(r) * stride;
        for (int c = 0; c < w; ++c, p += 2) {
            unsigned v = static_cast<unsigned>(p[0]) | (static_cast<unsigned>(p[1]) << 8);
            v = ((v & 0x7FE0u) << 1) | (v & 0x1Fu);
            p[0] = static_cast<unsigned char>(v);
            p[1] = static_cast<unsigned char>(v >> 8);
        }
    }
}

}  // namespace

void* GDICreateBitmap(int w, int h, unsigned int /*bitCount*/, void* bits) {
    // The bit count argument is ignored, so the bitmap is always 32 bits. A non-null bits must
    // hold stride * height bytes of 32-bit rows.
    tagGDIBITMAP* bmp = NewBitmap(w, h, 32, true, false);
    if (bmp == nullptr) return nullptr;
    size_t bytes = static_cast<size_t>(bmp->nStride) * bmp->nHeight;
    if (bits != nullptr)
        std::memcpy(bmp->pBits, bits, bytes);
    else
        std::memset(bmp->pBits, 0, bytes);
    return bmp;
}

// The bitmap does not copy the pixels; it points at the caller's memory. Deleting it frees only
// the header block, so the caller keeps the pixels alive for the bitmap's whole life.
void* GDICreateAttachBitmap(int w, int h, unsigned int /*bitCount*/, void* bits) {
    if (bits == nullptr) return nullptr;
    tagGDIBITMAP* bmp = NewBitmap(w, h, 32, false, false);
    if (bmp == nullptr) return nullptr;
    bmp->pBits = static_cast<uint8_t*>(bits);
    return bmp;
}

void* GDICreateBmpAlpha(int w, int h, unsigned int bitCount, void* bits, void* alpha) {
    // The alpha plane is allocated only when alpha is given. It is then filled with width * height
    // bytes, one per pixel, with no row padding.
    tagGDIBITMAP* bmp = NewBitmap(w, h, static_cast<int>(bitCount), true, alpha != nullptr);
    if (bmp == nullptr) return nullptr;
    size_t bytes = static_cast<size_t>(bmp->nStride) * bmp->nHeight;
    if (bits != nullptr)
        std::memcpy(bmp->pBits, bits, bytes);
    else
        std::memset(bmp->pBits, 0, bytes);
    if (alpha != nullptr) {
        std::memcpy(bmp->pAlpha, alpha, static_cast<size_t>(bmp->nWidth) * bmp->nHeight);
    }
    return bmp;
}

int GDIDeleteBitmap(void* bmp) {
    if (bmp == nullptr) return 0;
    tagGDIBITMAP* b = static_cast<tagGDIBITMAP*>(bmp);
    // A bitmap whose count is above 1 is left alone and answers 0. The count is not lowered here.
    if (b->nRefCount > 1) return 0;
    CVMem::Deallocate(b);
    return 1;
}

void* GDILoadBitmap(unsigned char* dib) {
    if (dib == nullptr) return nullptr;
    tagVBITMAPINFOHEADER hdr;
    // The header is read from the front of dib, and the pixel rows are taken to start biSize bytes
    // after it, laid out with the same rounded stride.
    std::memcpy(&hdr, dib, sizeof(hdr));
    // Bit counts up to 8 are refused, so only 16-, 24- and 32-bit images load.
    if (hdr.biBitCount < 9) return nullptr;
    // A negative height marks rows that are already top-down.
    bool bottomUp = hdr.biHeight > 0;
    long long h = hdr.biHeight > 0 ? hdr.biHeight : -static_cast<long long>(hdr.biHeight);
    if (hdr.biWidth <= 0 || h <= 0 || h > 0xFFFF) return nullptr;
    tagGDIBITMAP* bmp = static_cast<tagGDIBITMAP*>(
        GDICreateBmpAlpha(hdr.biWidth, static_cast<int>(h), hdr.biBitCount, dib + hdr.biSize, nullptr));
    if (bmp == nullptr) return nullptr;
    // Bottom-up rows are flipped by GDITransformBitmap, which also widens 16-bit pixels. Top-down
    // 16-bit rows are widened here instead, so every 16-bit image is widened exactly once.
    if (bottomUp) {
        if (!GDITransformBitmap(hdr.biBitCount, bmp->pBits, bmp->nWidth, bmp->nHeight, bmp->nStride)) {
            // A failed flip frees the new bitmap directly, since its count is still 1 and nothing
            // else holds it.
            CVMem::Deallocate(bmp);
            return nullptr;
        }
    } else if (hdr.biBitCount == 16) {
        Widen555(bmp->pBits, bmp->nWidth, bmp->nHeight, bmp->nStride);
    }
    return bmp;
}

int GDITransformBitmap(unsigned short bitCount, unsigned char* bits, int w, int h, int stride) {
    // This refuses counts under 16 as well as empty or null input.
    if (bitCount < 16 || bits == nullptr || w <= 0 || h <= 0 || stride <= 0) return 0;
    unsigned char* row =
        static_cast<unsigned char*>(CVMem::Allocate(static_cast<unsigned long>(stride), __FILE__, __LINE__));
    if (row == nullptr) return 0;
    // Rows are swapped in pairs through a scratch row of one stride. With h 5 it swaps rows 0 and
    // 4, then 1 and 3, and leaves row 2 in place.
    for (int top = 0, bottom = h - 1; top < bottom; ++top, --bottom) {
        unsigned char* a = bits + static_cast<size_t>(top) * stride;
        unsigned char* b = bits + static_cast<size_t>(bottom) * stride;
        std::memcpy(row, a, static_cast<size_t>(stride));
        std::memcpy(a, b, static_cast<size_t>(stride));
        std::memcpy(b, row, static_cast<size_t>(stride));
    }
    CVMem::Deallocate(row);
    if (bitCount == 16) Widen555(bits, w, h, stride);
    return 1;
}

int GDIGetBitmapInfo(void* bmp, tagVBITMAPINFO* out) {
    if (bmp == nullptr || out == nullptr) return 0;
    *out = static_cast<tagGDIBITMAP*>(bmp)->info;
    return 1;
}

int GDIClipBitBlt(int dstW, int dstH, int srcW, int srcH, int* x, int* y, int* w, int* h, int* sx, int* sy) {
    // Work is done in 64 bits so that offsets and sums cannot overflow int. The results written
    // back always lie within the two bitmaps.
    long long X = *x, Y = *y, W = *w, H = *h, SX = *sx, SY = *sy;
    // Whatever is cut from one rectangle is cut from the other.
    if (SX < 0) {
        X -= SX;
        W += SX;
        SX = 0;
    }
    if (SY < 0) {
        Y -= SY;
        H += SY;
        SY = 0;
    }
    // The source bounds are applied before the target bounds. For example, with a target 100 wide
    // and a source 50 wide, x 90, w 50 and sx -5 become x 95 and w 45, then w 5, with sx 0.
    if (SX + W > srcW) W = srcW - SX;
    if (SY + H > srcH) H = srcH - SY;
    if (X < 0) {
        SX -= X;
        W += X;
        X = 0;
    }
    if (Y < 0) {
        SY -= Y;
        H += Y;
        Y = 0;
    }
    if (X + W > dstW) W = dstW - X;
    if (Y + H > dstH) H = dstH - Y;
    // An empty result leaves all six values unchanged and answers 0.
    if (W <= 0 || H <= 0) return 0;
    *x = static_cast<int>(X);
    *y = static_cast<int>(Y);
    *w = static_cast<int>(W);
    *h = static_cast<int>(H);
    *sx = static_cast<int>(SX);
    *sy = static_cast<int>(SY);
    return 1;
}

int GDIClipStretch(int dstSize, int x, int w, int* from, int* to) {
    // The answers are offsets within the span, not target coordinates. For example, dstSize 100, x
    // -10 and w 50 give 10 to 50.
    long long lo = x < 0 ? -static_cast<long long>(x) : 0;
    long long hi = static_cast<long long>(dstSize) - x;
    if (hi > w) hi = w;
    if (lo >= hi) return 0;
    *from = static_cast<int>(lo);
    *to = static_cast<int>(hi);
    return 1;
}

// Intersection of two rectangles whose right and bottom edges are exclusive. An empty intersection
// answers 0 and leaves out unchanged.
int GDIClipRect(const _VRect* r1, const _VRect* r2, _VRect* out) {
    if (r1 == nullptr || r2 == nullptr || out == nullptr) return 0;
    _VRect r;
    r.left = r1->left > r2->left ? r1->left : r2->left;
    r.top = r1->top > r2->top ? r1->top : r2->top;
    r.right = r1->right < r2->right ? r1->right : r2->right;
    r.bottom = r1->bottom < r2->bottom ? r1->bottom : r2->bottom;
    if (r.left >= r.right || r.top >= r.bottom) return 0;
    *out = r;
    return 1;
}

int GDIBitBlt(void* dc, int x, int y, int w, int h, tagGDIBITMAP* src, int sx, int sy, unsigned long rop) {
    tagGDIBITMAP* dst = TargetOf(dc);
    if (dst == nullptr || src == nullptr) return 0;
    return CopyRect(dst, x, y, w, h, ViewOf(src), sx, sy, rop);
}

int GDIBitBlt(void* dc, int x, int y, int w, int h, void* srcDC, int sx, int sy, unsigned long rop) {
    // Draws the bitmap selected into srcDC. A null srcDC gives a null source, so the call answers
    // 0.
    return GDIBitBlt(dc, x, y, w, h, TargetOf(srcDC), sx, sy, rop);
}

int GDIBitBlt(void* dc, int x, int y, int w, int h, int sx, int sy, const void* bits, const tagVBITMAPINFO* info) {
    tagGDIBITMAP* dst = TargetOf(dc);
    if (dst == nullptr || bits == nullptr || info == nullptr) return 0;
    const tagVBITMAPINFOHEADER& hdr = info->bmiHeader;
    // Only the size of the height is used, so the rows are always read top-down whatever the sign.
    long long sh = hdr.biHeight < 0 ? -static_cast<long long>(hdr.biHeight) : hdr.biHeight;
    if (hdr.biWidth <= 0 || sh <= 0 || sh > 0xFFFF || hdr.biWidth > 0xFFFF) return 0;
    PixelView v;
    v.bits = static_cast<uint8_t*>(const_cast<void*>(bits));
    v.w = hdr.biWidth;
    v.h = static_cast<int>(sh);
    long long stride = StrideFor(hdr.biWidth, hdr.biBitCount);
    // stride * height must fit a signed 32-bit value, which also keeps the alpha offset below in
    // range.
    if (stride <= 0 || stride > 0x7FFFFFFF / sh) return 0;
    v.stride = static_cast<int>(stride);
    v.bitCount = hdr.biBitCount;
    v.alpha = static_cast<long long>(hdr.biSizeImage) > stride * sh ? v.bits + stride * sh : nullptr;
    // Raw rows are always copied with VSRCCOPY.
    return CopyRect(dst, x, y, w, h, v, sx, sy, VSRCCOPY);
}

int GDIStretchBlt(void* dc, int x, int y, int w, int h, tagGDIBITMAP* src, int sx, int sy, int sw, int sh,
                  unsigned long rop) {
    tagGDIBITMAP* dst = TargetOf(dc);
    if (dst == nullptr || src == nullptr) return 0;
    return StretchRect(dst, x, y, w, h, ViewOf(src), sx, sy, sw, sh, rop);
}

int GDIStretchBlt(void* dc, int x, int y, int w, int h, void* srcDC, int sx, int sy, int sw, int sh,
                  unsigned long rop) {
    return GDIStretchBlt(dc, x, y, w, h, TargetOf(srcDC), sx, sy, sw, sh, rop);
}

int GDIAlphaRotatePng(void* dc, tagGDIBITMAP* src, int cx, int cy, int w, int h, short angle, unsigned char alpha) {
    tagGDIBITMAP* dst = TargetOf(dc);
    if (dst == nullptr || src == nullptr || dst->pBits == nullptr || src->pBits == nullptr) return 0;
    // Only 32-bit source and target are drawn. The rectangle used is the top-left w by h part of
    // the source.
    if (dst->nBitCount != 32 || src->nBitCount != 32) return 0;
    if (w > src->nWidth) w = src->nWidth;
    if (h > src->nHeight) h = src->nHeight;
    if (w <= 0 || h <= 0) return 0;

    float theta = static_cast<float>(angle) * 3.1415927f / 180.0f;
    // Sine and cosine are kept as integers scaled by 255. At 90 degrees S is 255 and C is 0, so
    // for w 100 and h 50 the box is (12750 >> 8) + 2 = 51 by (25500 >> 8) + 2 = 101.
    long long S = static_cast<int>(std::sin(theta) * 255.0f);
    long long C = static_cast<int>(std::cos(theta) * 255.0f);
    long long aS = S < 0 ? -S : S, aC = C < 0 ? -C : C;
    // Bounding box of the turned rectangle (8.8 fixed point to pixels).
    long long bw = ((w * aC + h * aS) >> 8) + 2;
    long long bh = ((w * aS + h * aC) >> 8) + 2;
    long long left = cx - bw / 2, top = cy - bh / 2;
    long long right = left + bw, bottom = top + bh;
    // The box is clipped to the target, and only pixels inside it are visited.
    if (left < 0) left = 0;
    if (top < 0) top = 0;
    if (right > dst->nWidth) right = dst->nWidth;
    if (bottom > dst->nHeight) bottom = dst->nHeight;
    if (left >= right || top >= bottom) return 0;

    // Source position of the box's first pixel; along a row u grows by C and
    // v shrinks by S, from row to row u grows by S and v by C.
    long long dx0 = left - cx, dy0 = top - cy;
    // Each target pixel is mapped back into the source in 8.8 fixed point. Adding w << 7, which is
    // half the width in that form, puts cx and cy on the source centre.
    long long uRow = dx0 * C + dy0 * S + (static_cast<long long>(w) << 7);
    long long vRow = -dx0 * S + dy0 * C + (static_cast<long long>(h) << 7);
    for (long long Y = top; Y < bottom; ++Y, uRow += S, vRow += C) {
        long long u = uRow, v = vRow;
        uint8_t* t = dst->pBits + static_cast<size_t>(Y) * dst->nStride + static_cast<size_t>(left) * 4;
        for (long long X = left; X < right; ++X, u += C, v -= S, t += 4) {
            // Positions left of or above the source are skipped. Shifting by 8 then gives the
            // integer pixel, and the low 8 bits are the fractions fx and fy used for the bilinear
            // weights.
            if (u < 0 || v < 0) continue;
            long long x0 = u >> 8, y0 = v >> 8;
            if (x0 >= w || y0 >= h) continue;
            unsigned fx = static_cast<unsigned>(u & 255), fy = static_cast<unsigned>(v & 255);
            // Neighbours beyond the right or bottom edge take the target
            // pixel with alpha 0.
            uint32_t target = ReadPixel(t);
            uint32_t px[4];
            unsigned al[4];
            for (int k = 0; k < 4; ++k) {
                long long xx = x0 + (k & 1), yy = y0 + (k >> 1);
                if (xx < w && yy < h) {
                    px[k] =
                        ReadPixel(src->pBits + static_cast<size_t>(yy) * src->nStride + static_cast<size_t>(xx) * 4);
                    // A source without an alpha plane counts as fully opaque.
                    al[k] = src->pAlpha != nullptr ? src->pAlpha[static_cast<size_t>(yy) * src->nWidth + xx] : 255u;
                } else {
                    px[k] = target;
                    al[k] = 0;
                }
            }
            unsigned a = Lerp(Lerp(al[0], al[1], fx), Lerp(al[2], al[3], fx), fy);
            // The overall alpha scales the sampled one. For example, alpha 128 on a sample of 254
            // gives 127.
            if (alpha != 255) a = (alpha * a) >> 8;
            if (a == 0) continue;
            uint8_t colour[3];
            for (int c = 0; c < 3; ++c) {
                unsigned sh = 8u * c;
                unsigned top2 = Lerp((px[0] >> sh) & 255u, (px[1] >> sh) & 255u, fx);
                unsigned bot2 = Lerp((px[2] >> sh) & 255u, (px[3] >> sh) & 255u, fx);
                colour[c] = static_cast<uint8_t>(Lerp(top2, bot2, fy));
            }
            if (a >= 255) {
                t[0] = colour[0];
                t[1] = colour[1];
                t[2] = colour[2];
                t[3] = 0xFF;
            } else {
                BlendPixel(t, colour, a, 4);
            }
        }
    }
    return 1;
}

int GDIAlphaRotateBltPng(void* dc, int cx, int cy, tagGDIBITMAP* src, short angle, unsigned char alpha) {
    if (dc == nullptr || src == nullptr) return 0;
    // At angle 0 the bitmap is copied unturned with its top-left at cx - width / 2, cy - height /
    // 2. The alpha argument is then not used, and 1 is answered whatever was drawn.
    if (angle == 0) {
        GDIBitBlt(dc, cx - src->nWidth / 2, cy - src->nHeight / 2, src->nWidth, src->nHeight, src, 0, 0, VSRCCOPY);
    } else {
        GDIAlphaRotatePng(dc, src, cx, cy, src->nWidth, src->nHeight, angle, alpha);
    }
    return 1;
}

int GDISetRectColor(void* dc, long l, long t, long r, long b, unsigned long colour) {
    tagGDIBITMAP* dst = TargetOf(dc);
    if (dst == nullptr || dst->pBits == nullptr) return 0;
    // The rectangle is clamped to the target, with right and bottom exclusive. An empty result
    // answers 0.
    long long L = l < 0 ? 0 : l, T = t < 0 ? 0 : t;
    long long R = r > dst->nWidth ? dst->nWidth : r, B = b > dst->nHeight ? dst->nHeight : b;
    if (L >= R || T >= B) return 0;
    // Targets that are not 32-bit answer 1 but are left unpainted.
    if (dst->nBitCount != 32) return 1;
    // The colour is stored as a little-endian 32-bit word, so its low byte lands in byte 0 of each
    // pixel.
    uint32_t value = static_cast<uint32_t>(colour);
    for (long long y = T; y < B; ++y) {
        uint8_t* p = dst->pBits + static_cast<size_t>(y) * dst->nStride + static_cast<size_t>(L) * 4;
        for (long long x = L; x < R; ++x, p += 4) WritePixel(p, value);
    }
    return 1;
}

}  // namespace _tamsu_vi

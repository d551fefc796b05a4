// A drawing context with a 32-bit bitmap of its own, for the drawing tests.
#ifndef TESTS_MAPAPP_GDI_GDICANVAS_H
#define TESTS_MAPAPP_GDI_GDICANVAS_H

#include <cstdint>
#include <cstring>

#include "com/gdi/GDIBitmap.h"
#include "com/gdi/GDIDC.h"

namespace gditest {

struct Canvas {
    void* dc;
    // The canvas owns this bitmap and frees it itself.
    _tamsu_vi::tagGDIBITMAP* bmp;

    Canvas(int w, int h, uint32_t fill = 0xFFFFFFFFu) {
        dc = _tamsu_vi::GDICreateDC();
        bmp = static_cast<_tamsu_vi::tagGDIBITMAP*>(_tamsu_vi::GDICreateBitmap(w, h, 32, nullptr));
        // The bitmap handed back by GDISelectBitmap is deleted, so only the canvas's own bitmap
        // stays selected.
        _tamsu_vi::GDIDeleteBitmap(_tamsu_vi::GDISelectBitmap(dc, bmp));
        Fill(fill);
    }
    ~Canvas() {
        // The DC goes first, then the bitmap it had selected.
        _tamsu_vi::GDIDeleteDC(dc);
        _tamsu_vi::GDIDeleteBitmap(bmp);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    void Fill(uint32_t v) {
        for (int y = 0; y < bmp->nHeight; ++y)
            for (int x = 0; x < bmp->nWidth; ++x) Set(x, y, v);
    }
    uint32_t At(int x, int y) const {
        uint32_t v;
        // Pixel (x, y) sits at y * nStride + x * 4, so (1, 0) is byte 4. memcpy avoids an
        // unaligned uint32 read.
        std::memcpy(&v, bmp->pBits + y * bmp->nStride + x * 4, 4);
        return v;
    }
    void Set(int x, int y, uint32_t v) { std::memcpy(bmp->pBits + y * bmp->nStride + x * 4, &v, 4); }
    // Pixels that differ from v.
    int CountNot(uint32_t v) const {
        int n = 0;
        for (int y = 0; y < bmp->nHeight; ++y)
            for (int x = 0; x < bmp->nWidth; ++x) n += At(x, y) != v;
        return n;
    }
    _tamsu_vi::tagGDIDC* Ctx() const { return static_cast<_tamsu_vi::tagGDIDC*>(dc); }
};

// This gives byte c of v, counted from the low end: Chan(0xFF00FF00, 1) is 0xFF.
inline unsigned Chan(uint32_t v, int c) { return (v >> (8 * c)) & 0xFFu; }

}  // namespace gditest

#endif  // TESTS_MAPAPP_GDI_GDICANVAS_H

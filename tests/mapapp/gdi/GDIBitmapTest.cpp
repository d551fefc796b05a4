// Bitmaps, copies, stretching, rotation and bitmap loading.
#include "com/gdi/GDIBitmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "GdiCanvas.h"
#include "com/gdi/GDIDC.h"
#include "com/gdi/VGDIObject.h"

using namespace _tamsu_vi;
using gditest::Canvas;
using gditest::Chan;

namespace {

// A 32-bit bitmap whose pixel (x, y) is 0xFF000000 | (y << 8) | x.
tagGDIBITMAP* Numbered(int w, int h, const std::vector<uint8_t>* alpha = nullptr) {
    std::vector<uint32_t> px(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) px[static_cast<size_t>(y) * w + x] = 0xFF000000u | (y << 8) | x;
    return static_cast<tagGDIBITMAP*>(
        GDICreateBmpAlpha(w, h, 32, px.data(), alpha ? const_cast<uint8_t*>(alpha->data()) : nullptr));
}

uint32_t Num(int x, int y) { return 0xFF000000u | (y << 8) | x; }

}  // namespace

TEST(GdiBitmap, CreationSizesAndDeletion) {
    EXPECT_EQ(GDICreateBitmap(0, 5, 32, nullptr), nullptr);
    EXPECT_EQ(GDICreateBitmap(5, -1, 32, nullptr), nullptr);
    EXPECT_EQ(GDICreateBitmap(16384, 1, 32, nullptr), nullptr);  // row length beyond the header
    auto* b = static_cast<tagGDIBITMAP*>(GDICreateBmpAlpha(3, 2, 24, nullptr, nullptr));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->nStride, 12);  // 9 bytes padded to 32 bits
    EXPECT_EQ(b->nBitCount, 24);
    EXPECT_EQ(b->nRefCount, 1);
    EXPECT_EQ(b->pAlpha, nullptr);
    tagVBITMAPINFO info;
    ASSERT_EQ(GDIGetBitmapInfo(b, &info), 1);
    EXPECT_EQ(info.bmiHeader.biWidth, 3);
    EXPECT_EQ(info.bmiHeader.biHeight, 2);
    EXPECT_EQ(info.bmiHeader.biBitCount, 24);
    EXPECT_EQ(GDIGetBitmapInfo(nullptr, &info), 0);
    b->nRefCount = 2;  // as while selected
    EXPECT_EQ(GDIDeleteBitmap(b), 0);
    b->nRefCount = 1;
    EXPECT_EQ(GDIDeleteBitmap(b), 1);
    EXPECT_EQ(GDIDeleteBitmap(nullptr), 0);

    uint32_t pixels[4] = {1, 2, 3, 4};
    auto* a = static_cast<tagGDIBITMAP*>(GDICreateAttachBitmap(2, 2, 32, pixels));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->pBits, reinterpret_cast<uint8_t*>(pixels));
    GDIDeleteBitmap(a);
    EXPECT_EQ(GDICreateAttachBitmap(2, 2, 32, nullptr), nullptr);
}

TEST(GdiBitmap, AlphaPlaneBlendsWithTheShiftOfEight) {
    // Full alpha over white still loses one step: 255 * 255 >> 8 = 254.
    std::vector<uint8_t> full(100, 255);
    std::vector<uint32_t> white(100, 0xFFFFFFFFu);
    auto* src = static_cast<tagGDIBITMAP*>(GDICreateBmpAlpha(10, 10, 32, white.data(), full.data()));
    Canvas c(10, 10, 0xFFFFFFFFu);
    ASSERT_EQ(GDIBitBlt(c.dc, 0, 0, 10, 10, src, 0, 0, VSRCCOPY), 1);
    EXPECT_EQ(c.At(0, 0), 0xFFFEFEFEu);
    EXPECT_EQ(c.At(9, 9), 0xFFFEFEFEu);
    GDIDeleteBitmap(src);

    struct Case {
        uint8_t a;
        uint32_t s, t, want;
    } cases[] = {
        {0, 0xFF102030u, 0x00405060u, 0x00405060u},  // alpha 0 leaves the pixel
        {128, 0xFFFF0000u, 0x000000FFu, 0xFF7F007Eu},
        {64, 0x00C8C8C8u, 0x00000000u, 0xFF323232u},
    };
    for (const Case& k : cases) {
        std::vector<uint8_t> a(1, k.a);
        auto* one = static_cast<tagGDIBITMAP*>(GDICreateBmpAlpha(1, 1, 32, const_cast<uint32_t*>(&k.s), a.data()));
        Canvas t(1, 1, k.t);
        GDIBitBlt(t.dc, 0, 0, 1, 1, one, 0, 0, VSRCCOPY);
        EXPECT_EQ(t.At(0, 0), k.want) << int(k.a);
        GDIDeleteBitmap(one);
    }
}

TEST(GdiBitmap, CopiesAreClippedOnBothSides) {
    tagGDIBITMAP* src = Numbered(4, 4);
    struct Case {
        int x, y, w, h, sx, sy;
        int tx, ty;  // first target pixel written
        int fx, fy;  // its source pixel
        int cw, ch;  // size actually copied
    } cases[] = {
        {-2, 1, 4, 4, 0, 0, 0, 1, 2, 0, 2, 4},  // partly left and below the target
        {6, 6, 4, 4, 0, 0, 6, 6, 0, 0, 2, 2},   // beyond right and bottom
        {2, 2, 4, 4, -1, 0, 3, 2, 0, 0, 3, 4},  // source rectangle starts left of the source
        {1, 1, 3, 3, 2, 2, 1, 1, 2, 2, 2, 2},   // beyond the source's right and bottom
    };
    for (const Case& k : cases) {
        Canvas c(8, 8, 0);
        ASSERT_EQ(GDIBitBlt(c.dc, k.x, k.y, k.w, k.h, src, k.sx, k.sy, VSRCCOPY), 1);
        for (int dy = 0; dy < k.ch; ++dy)
            for (int dx = 0; dx < k.cw; ++dx) EXPECT_EQ(c.At(k.tx + dx, k.ty + dy), Num(k.fx + dx, k.fy + dy));
        EXPECT_EQ(c.CountNot(0), k.cw * k.ch) << k.x << "," << k.y;
    }
    Canvas c(8, 8, 0);
    EXPECT_EQ(GDIBitBlt(c.dc, 8, 0, 4, 4, src, 0, 0, VSRCCOPY), 0);  // nothing left
    EXPECT_EQ(GDIBitBlt(c.dc, 0, 0, 0, 4, src, 0, 0, VSRCCOPY), 0);  // empty size
    EXPECT_EQ(GDIBitBlt(c.dc, 0, 0, 4, 4, static_cast<tagGDIBITMAP*>(nullptr), 0, 0, VSRCCOPY), 0);
    // Any other raster code draws nothing but answers 1.
    EXPECT_EQ(GDIBitBlt(c.dc, 0, 0, 4, 4, src, 0, 0, 0x00EE0086ul), 1);
    EXPECT_EQ(c.CountNot(0), 0);
    // Different bit counts do not mix.
    auto* b24 = static_cast<tagGDIBITMAP*>(GDICreateBmpAlpha(4, 4, 24, nullptr, nullptr));
    EXPECT_EQ(GDIBitBlt(c.dc, 0, 0, 4, 4, b24, 0, 0, VSRCCOPY), 0);
    GDIDeleteBitmap(b24);
    // A copy between two contexts.
    Canvas other(4, 4, 0xFF00FF00u);
    EXPECT_EQ(GDIBitBlt(c.dc, 1, 1, 2, 2, other.dc, 0, 0, VSRCCOPY), 1);
    EXPECT_EQ(c.At(2, 2), 0xFF00FF00u);
    GDIDeleteBitmap(src);
}

TEST(GdiBitmap, RawPixelsCarryTheirAlphaPlane) {
    // Two pixels and, after the row, their alpha plane (image size larger
    // than rows x stride).
    struct {
        uint32_t px[2];
        uint8_t alpha[2];
    } raw = {{0xFF0000FFu, 0xFF0000FFu}, {255, 0}};
    tagVBITMAPINFO info{};
    info.bmiHeader.biSize = 40;
    info.bmiHeader.biWidth = 2;
    info.bmiHeader.biHeight = 1;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biSizeImage = 10;
    Canvas c(2, 1, 0xFF000000u);
    ASSERT_EQ(GDIBitBlt(c.dc, 0, 0, 2, 1, 0, 0, &raw, &info), 1);
    EXPECT_EQ(c.At(0, 0), 0xFF0000FEu);
    EXPECT_EQ(c.At(1, 0), 0xFF000000u);
    info.bmiHeader.biSizeImage = 8;  // no plane: a plain copy
    ASSERT_EQ(GDIBitBlt(c.dc, 0, 0, 2, 1, 0, 0, &raw, &info), 1);
    EXPECT_EQ(c.At(1, 0), 0xFF0000FFu);
}

TEST(GdiBitmap, StretchingIsNearestAndSymmetric) {
    tagGDIBITMAP* src = Numbered(6, 6);
    // To the same size: an unchanged copy, also from an offset.
    Canvas same(8, 8, 0);
    ASSERT_EQ(GDIStretchBlt(same.dc, 1, 2, 3, 3, src, 2, 1, 3, 3, VSRCCOPY), 1);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(same.At(1 + x, 2 + y), Num(2 + x, 1 + y));
    EXPECT_EQ(same.CountNot(0), 9);

    // 3 source columns onto 6 and 6 onto 3.
    Canvas up(6, 1, 0);
    GDIStretchBlt(up.dc, 0, 0, 6, 1, src, 0, 0, 3, 1, VSRCCOPY);
    const int upCols[6] = {0, 0, 1, 1, 2, 2};
    for (int x = 0; x < 6; ++x) EXPECT_EQ(up.At(x, 0), Num(upCols[x], 0));
    Canvas down(3, 1, 0);
    GDIStretchBlt(down.dc, 0, 0, 3, 1, src, 0, 0, 6, 1, VSRCCOPY);
    EXPECT_EQ(down.At(0, 0), Num(0, 0));
    EXPECT_EQ(down.At(1, 0), Num(2, 0));
    EXPECT_EQ(down.At(2, 0), Num(5, 0));

    // Partly outside the target: the visible part is still scaled.
    Canvas part(4, 4, 0);
    ASSERT_EQ(GDIStretchBlt(part.dc, -2, 0, 6, 1, src, 0, 0, 3, 1, VSRCCOPY), 1);
    EXPECT_EQ(part.At(0, 0), Num(1, 0));
    EXPECT_EQ(part.At(3, 0), Num(2, 0));
    EXPECT_EQ(GDIStretchBlt(part.dc, 4, 0, 6, 1, src, 0, 0, 3, 1, VSRCCOPY), 0);
    GDIDeleteBitmap(src);

    // With an alpha plane every pixel blends, transparent ones too.
    std::vector<uint8_t> zero(4, 0);
    tagGDIBITMAP* clear = Numbered(2, 2, &zero);
    Canvas a(4, 4, 0xFFFFFFFFu);
    GDIStretchBlt(a.dc, 0, 0, 4, 4, clear, 0, 0, 2, 2, VSRCCOPY);
    EXPECT_EQ(a.At(3, 3), 0xFFFEFEFEu);
    GDIDeleteBitmap(clear);
}

TEST(GdiBitmap, RotatedDrawing) {
    std::vector<uint32_t> red(63, 0xFFFF0000u);
    auto* b = static_cast<tagGDIBITMAP*>(GDICreateBitmap(9, 7, 32, red.data()));
    Canvas c(200, 200, 0xFF000000u);
    // Angle 0: a plain copy centred on the point.
    ASSERT_EQ(GDIAlphaRotateBltPng(c.dc, 100, 100, b, 0, 255), 1);
    EXPECT_EQ(c.At(96, 97), 0xFFFF0000u);
    EXPECT_EQ(c.At(104, 103), 0xFFFF0000u);
    EXPECT_EQ(c.At(95, 97), 0xFF000000u);
    EXPECT_EQ(c.At(96, 96), 0xFF000000u);
    EXPECT_EQ(c.CountNot(0xFF000000u), 63);
    EXPECT_EQ(GDIAlphaRotateBltPng(nullptr, 100, 100, b, 0, 255), 0);
    GDIDeleteBitmap(b);

    // A 40 x 10 bar turned by 90 degrees stands upright.
    std::vector<uint32_t> bar(400, 0xFF00FF00u);
    auto* h = static_cast<tagGDIBITMAP*>(GDICreateBitmap(40, 10, 32, bar.data()));
    Canvas r(100, 100, 0xFF000000u);
    ASSERT_EQ(GDIAlphaRotatePng(r.dc, h, 50, 50, 40, 10, 90, 255), 1);
    EXPECT_GT(Chan(r.At(50, 35), 1), 200u);
    EXPECT_GT(Chan(r.At(50, 65), 1), 200u);
    EXPECT_EQ(r.At(35, 50), 0xFF000000u);
    EXPECT_EQ(r.At(65, 50), 0xFF000000u);
    // Half alpha blends about halfway.
    Canvas half(100, 100, 0xFF000000u);
    GDIAlphaRotatePng(half.dc, h, 50, 50, 40, 10, 90, 128);
    unsigned g = Chan(half.At(50, 50), 1);
    EXPECT_GT(g, 100u);
    EXPECT_LT(g, 140u);
    GDIDeleteBitmap(h);
}

TEST(GdiBitmap, SetRectColorIsClippedToTheBitmap) {
    Canvas c(4, 4, 0);
    EXPECT_EQ(GDISetRectColor(c.dc, -5, 2, 2, 10, 0x12345678ul), 1);
    EXPECT_EQ(c.At(0, 2), 0x12345678u);
    EXPECT_EQ(c.At(1, 3), 0x12345678u);
    EXPECT_EQ(c.CountNot(0), 4);
    EXPECT_EQ(GDISetRectColor(c.dc, 4, 0, 8, 4, 1), 0);
    EXPECT_EQ(GDISetRectColor(nullptr, 0, 0, 1, 1, 1), 0);
    _VRect a{0, 0, 4, 4}, b{2, 3, 9, 9}, out{};
    ASSERT_EQ(GDIClipRect(&a, &b, &out), 1);
    EXPECT_EQ(out.left, 2);
    EXPECT_EQ(out.bottom, 4);
    _VRect d{4, 0, 6, 6};
    EXPECT_EQ(GDIClipRect(&a, &d, &out), 0);
}

namespace {

// A device-independent bitmap with a bottom-up image of w x h pixels of
// bitCount bits, preceded by a 14-byte file header.
std::vector<uint8_t> Dib(int w, int h, int bitCount, const std::vector<uint8_t>& pixels) {
    std::vector<uint8_t> out(14 + 40 + pixels.size());
    out[0] = 'B';
    out[1] = 'M';
    tagVBITMAPINFOHEADER hdr{};
    hdr.biSize = 40;
    hdr.biWidth = w;
    hdr.biHeight = h;
    hdr.biPlanes = 1;
    hdr.biBitCount = static_cast<uint16_t>(bitCount);
    std::memcpy(out.data() + 14, &hdr, 40);
    for (size_t i = 0; i < pixels.size(); ++i) out[54 + i] = pixels[i];
    return out;
}

}  // namespace

TEST(GdiBitmap, LoadsDeviceIndependentBitmaps) {
    // 2 x 2 at 16 bits, bottom row first: 0x7C00 (red) and 0x001F (blue),
    // then 0x03E0 (green) and 0x7FFF (white).
    std::vector<uint8_t> px16 = {0x00, 0x7C, 0x1F, 0x00, 0xE0, 0x03, 0xFF, 0x7F};
    auto file = Dib(2, 2, 16, px16);
    auto* b = static_cast<tagGDIBITMAP*>(GDILoadBitmap(file.data() + 14));
    ASSERT_NE(b, nullptr);
    auto at16 = [&](int x, int y) {
        return static_cast<unsigned>(b->pBits[y * b->nStride + 2 * x]) |
               (static_cast<unsigned>(b->pBits[y * b->nStride + 2 * x + 1]) << 8);
    };
    EXPECT_EQ(at16(0, 0), 0x07C0u);  // green, now 6 bits wide, on top
    EXPECT_EQ(at16(1, 0), 0xFFDFu);  // white: the new green bit stays 0
    EXPECT_EQ(at16(0, 1), 0xF800u);  // red
    EXPECT_EQ(at16(1, 1), 0x001Fu);  // blue unchanged
    GDIDeleteBitmap(b);

    auto eight = Dib(2, 2, 8, std::vector<uint8_t>(8, 0));
    EXPECT_EQ(GDILoadBitmap(eight.data() + 14), nullptr);

    std::vector<uint8_t> px32(16);
    for (int i = 0; i < 4; ++i) px32[4 * i] = static_cast<uint8_t>(i + 1);
    auto file32 = Dib(2, 2, 32, px32);
    CVBitmap bmp;
    ASSERT_EQ(bmp.LoadBitmap(file32.data(), static_cast<int>(file32.size())), 1);
    CVSize size = bmp.GetBitmapSize();
    EXPECT_EQ(size.cx, 2);
    EXPECT_EQ(size.cy, 2);
    EXPECT_EQ(static_cast<uint8_t*>(bmp.GetBits())[0], 3);                         // the last row came first
    EXPECT_EQ(bmp.LoadBitmap(file32.data(), static_cast<int>(file32.size())), 0);  // one is held

    // Data shorter than its header promises is refused.
    CVBitmap shortBmp;
    EXPECT_EQ(shortBmp.LoadBitmap(file32.data(), static_cast<int>(file32.size()) - 1), 0);
    EXPECT_EQ(shortBmp.LoadBitmap(file32.data(), 30), 0);
    auto huge = file32;
    huge[14 + 4] = 0xFF;  // width 32767
    huge[14 + 5] = 0x7F;
    EXPECT_EQ(shortBmp.LoadBitmap(huge.data(), static_cast<int>(huge.size())), 0);
    EXPECT_EQ(shortBmp.GetHandle(), nullptr);
}

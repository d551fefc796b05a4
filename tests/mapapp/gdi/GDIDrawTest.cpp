// Anti-aliased lines, thick polylines, clipping and the polygon filler.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "GdiCanvas.h"
#include "com/gdi/GDIDC.h"
#include "com/gdi/GDILine.h"
#include "com/gdi/GDIPolygon.h"
#include "vos/VMem.h"

using namespace _tamsu_vi;
using gditest::Canvas;
using gditest::Chan;

namespace {

// Opaque ARGB colours; the alpha byte sits in bits 24-31.
const uint32_t kWhite = 0xFFFFFFFFu;
const uint32_t kBlack = 0xFF000000u;

// Builds a point from plain ints. The smooth filler and the AGG clipper take 24.8 fixed point, so
// those callers pass values times 256.
_VPoint Pt(int x, int y) {
    _VPoint p;
    p.x = x;
    p.y = y;
    return p;
}

// Writes straight into the current pen's fields instead of using the setters. Width and style are
// stored as uint8_t.
void SetPen(void* dc, int width, uint32_t colour, int style = VPS_SOLID) {
    tagGDIPEN* pen = static_cast<tagGDIDC*>(dc)->pen;
    pen->width = static_cast<uint8_t>(width);
    pen->colour = colour;
    pen->style = static_cast<uint8_t>(style);
}

// Rows (or columns) holding any changed pixel.
std::vector<int> TouchedRows(const Canvas& c, uint32_t background) {
    // Collects, in ascending order, each row holding at least one pixel that differs from the
    // background. The break stops a row from being listed twice.
    std::vector<int> rows;
    for (int y = 0; y < c.bmp->nHeight; ++y) {
        for (int x = 0; x < c.bmp->nWidth; ++x) {
            if (c.At(x, y) != background) {
                rows.push_back(y);
                break;
            }
        }
    }
    return rows;
}

// Adds 255 minus channel 0 over all pixels. For black ink on white, dividing by 255 gives the
// covered area in pixels.
long long CoverageSum(const Canvas& c) {
    long long s = 0;
    for (int y = 0; y < c.bmp->nHeight; ++y)
        for (int x = 0; x < c.bmp->nWidth; ++x) s += 255 - Chan(c.At(x, y), 0);
    return s;
}

}  // namespace

TEST(GdiLines, HorizontalLineWritesOneRowInFullColour) {
    Canvas c(20, 10, kWhite);
    // The pen colour's alpha byte is 0, yet the line writes 0xFF102030, so lines store an opaque
    // alpha. Both ends are drawn: x = 2 to 15 is 14 pixels.
    SetPen(c.dc, 1, 0x00102030u);
    ASSERT_EQ(GDIDrawLine(c.dc, 2, 4, 15, 4, 255), 1);
    for (int x = 2; x <= 15; ++x) EXPECT_EQ(c.At(x, 4), 0xFF102030u) << x;
    EXPECT_EQ(c.CountNot(kWhite), 14);
}

TEST(GdiLines, DiagonalLineHasNoNeighbours) {
    Canvas c(20, 20, kWhite);
    SetPen(c.dc, 1, kBlack);
    // A 45-degree line crosses only pixel centres, so exactly the 10 diagonal pixels change, with
    // no partial neighbours.
    ASSERT_EQ(GDIDrawLine(c.dc, 3, 3, 12, 12, 255), 1);
    for (int i = 3; i <= 12; ++i) EXPECT_EQ(c.At(i, i), kBlack);
    EXPECT_EQ(c.CountNot(kWhite), 10);
    // A shallow line shares its weight between two rows.
    Canvas s(20, 20, kWhite);
    SetPen(s.dc, 1, kBlack);
    // A slope of 1/2 puts every other step between two rows, which gives partly covered pixels.
    GDIDrawLine(s.dc, 0, 0, 10, 5, 255);
    int partial = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) partial += s.At(x, y) != kWhite && s.At(x, y) != kBlack;
    EXPECT_GT(partial, 0);
}

TEST(GdiLines, DottedPenDrawsEveryThirdStep) {
    Canvas c(20, 4, kWhite);
    SetPen(c.dc, 1, kBlack, VPS_DOT);
    ASSERT_EQ(GDIDrawLine(c.dc, 0, 1, 10, 1, 255), 1);
    // Steps 0, 3, 6 and 9 are drawn. Below, a null pen and a width of 0 each make the call answer
    // 0.
    for (int x = 0; x <= 10; ++x) EXPECT_EQ(c.At(x, 1) == kBlack, x % 3 == 0) << x;
    SetPen(c.dc, 1, kBlack, VPS_NULL);
    EXPECT_EQ(GDIDrawLine(c.dc, 0, 2, 10, 2, 255), 0);
    SetPen(c.dc, 0, kBlack);
    EXPECT_EQ(GDIDrawLine(c.dc, 0, 2, 10, 2, 255), 0);
}

TEST(GdiLines, LineOutsideDrawsNothingAndKeepsThePosition) {
    Canvas c(10, 10, kWhite);
    SetPen(c.dc, 1, kBlack);
    GDIMoveTo(c.dc, 20, 20);
    // A segment wholly outside answers 0, and the current position stays at the MoveTo point
    // instead of moving to the end.
    EXPECT_EQ(GDILineTo(c.dc, 30, 25, 0), 0);
    EXPECT_EQ(GDIGetCurrentPosition(c.dc).x, 20);
    EXPECT_EQ(c.CountNot(kWhite), 0);
    GDIMoveTo(c.dc, -5, 5);
    // A partly visible segment answers 1 and moves the position to its end point.
    EXPECT_EQ(GDILineTo(c.dc, 5, 5, 0), 1);
    EXPECT_EQ(GDIGetCurrentPosition(c.dc).x, 5);
    EXPECT_EQ(c.At(0, 5), kBlack);
    // The viewport origin moves one-pixel lines.
    GDISetViewportOrg(c.dc, 0, 2);
    // With the origin at (0, 2), a line given at y = 0 lands on row 2.
    GDIDrawLineOneWidthSmooth(c.dc, 0, 0, 9, 0, 0xFF0000FFu);
    EXPECT_EQ(c.At(4, 2), 0xFF0000FFu);
    EXPECT_EQ(c.At(4, 0), kWhite);
}

TEST(GdiLines, ThickPenDrawsAFilledOutline) {
    Canvas c(64, 40, kWhite);
    SetPen(c.dc, 3, kBlack);
    ASSERT_EQ(GDIDrawLine(c.dc, 10, 20, 50, 20, 255), 1);
    // Half width (3 + 1) / 2 = 2: rows 18 to 21 in full.
    EXPECT_EQ(TouchedRows(c, kWhite), (std::vector<int>{18, 19, 20, 21}));
    for (int y = 18; y <= 21; ++y) EXPECT_EQ(c.At(30, y), kBlack);
    // Octagonal caps reach two pixels beyond the ends, cut at 45 degrees.
    EXPECT_EQ(c.At(9, 19), kBlack);
    EXPECT_EQ(c.At(9, 20), kBlack);
    EXPECT_NE(c.At(8, 19), kBlack);
    EXPECT_NE(c.At(8, 19), kWhite);
    EXPECT_EQ(c.At(7, 20), kWhite);
    EXPECT_EQ(c.At(50, 20), kBlack);
    // The right cap is one pixel of partial coverage, and x = 52 stays white.
    EXPECT_NE(c.At(51, 20), kWhite);
    EXPECT_EQ(c.At(52, 20), kWhite);

    // A polyline with a turn keeps one width along both legs.
    Canvas p(64, 64, kWhite);
    SetPen(p.dc, 4, kBlack);
    // With width 4, the top leg covers row 9 but not row 12, and the vertical leg covers x = 41
    // but not 43.
    _VPoint pts[3] = {Pt(10, 10), Pt(40, 10), Pt(40, 50)};
    ASSERT_EQ(GDIPolyline(p.dc, pts, 3, 255), 1);
    EXPECT_EQ(p.At(25, 9), kBlack);
    EXPECT_EQ(p.At(25, 12), kWhite);
    EXPECT_EQ(p.At(41, 30), kBlack);
    EXPECT_EQ(p.At(43, 30), kWhite);
    EXPECT_EQ(p.At(39, 11), kBlack);  // the inner corner is filled
    // A single point is not a polyline and answers 0.
    EXPECT_EQ(GDIPolyline(p.dc, pts, 1, 255), 0);
}

TEST(GdiLines, SegmentClipping) {
    _VRect r{0, 0, 100, 50};
    struct Case {
        _VPoint a, b;
        int ok;
        _VPoint ca, cb;
    } cases[] = {
        {Pt(10, 10), Pt(20, 20), 1, Pt(10, 10), Pt(20, 20)}, {Pt(-50, 25), Pt(150, 25), 1, Pt(0, 25), Pt(100, 25)},
        {Pt(50, -10), Pt(50, 60), 1, Pt(50, 0), Pt(50, 50)}, {Pt(-10, -10), Pt(-5, 60), 0, Pt(0, 0), Pt(0, 0)},
        {Pt(-20, 0), Pt(0, -20), 0, Pt(0, 0), Pt(0, 0)},     {Pt(-10, 0), Pt(110, 60), 1, Pt(0, 5), Pt(90, 50)},
    };
    for (const Case& c : cases) {
        _VPoint ca, cb, a = c.a, b = c.b;
        // Each case runs through the integer clipper and through the AGG clipper in 24.8
        // coordinates, scaled by 256. Last case: y = (x + 10) / 2 meets x = 0 at y = 5 and y = 50
        // at x = 90.
        EXPECT_EQ(GDIClipLine(r, c.a, c.b, &ca, &cb), c.ok);
        _VRect r8{0, 0, 100 * 256, 50 * 256};
        _VPoint a8 = Pt(a.x * 256, a.y * 256), b8 = Pt(b.x * 256, b.y * 256), ca8, cb8;
        EXPECT_EQ(GDIClipLineAGG(r8, &a8, &b8, &ca8, &cb8), c.ok);
        if (!c.ok) continue;
        EXPECT_NEAR(ca.x, c.ca.x, 1);
        EXPECT_NEAR(ca.y, c.ca.y, 1);
        EXPECT_NEAR(cb.x, c.cb.x, 1);
        EXPECT_NEAR(cb.y, c.cb.y, 1);
        EXPECT_NEAR(ca8.x / 256.0, c.ca.x, 0.01);
        EXPECT_NEAR(cb8.y / 256.0, c.cb.y, 0.01);
    }
    EXPECT_EQ(GDI_Clip_mul_div(7, 3, 2), 11);    // 10.5 rounds up
    EXPECT_EQ(GDI_Clip_mul_div(-7, 3, 2), -11);  // and away from zero
    // Dividing by zero answers 0.
    EXPECT_EQ(GDI_Clip_mul_div(1, 1, 0), 0);
    // Left of the rectangle sets 1, right sets 2, below sets 4 and above sets 8. The point (100,
    // 50) encodes 0, so right and bottom edge points count as inside.
    EXPECT_EQ(Encode(r, Pt(-1, 60)), 1 | 4);
    EXPECT_EQ(Encode(r, Pt(100, 50)), 0);
    _VPointF2 f{101.0f, -0.5f};
    EXPECT_EQ(EncodeEx(r, f), 2 | 8);
    // The y-only helper reports below the bottom as 2, not the 4 that Encode uses.
    EXPECT_EQ(GDI_Clip_clipping_flags_y(60, r), 2);
}

TEST(GdiLines, PolylineClippingSeparatesVisiblePieces) {
    _VRect r{0, 0, 100, 100};
    // In, out to the right, back in lower down.
    _VPoint pts[4] = {Pt(10, 10), Pt(200, 10), Pt(200, 50), Pt(10, 50)};
    _VPoint* out = nullptr;
    int n = GDIClipPolylineAGG(r, pts, &out, 4);
    // (200, 10) is cut to (100, 10). The leg at x = 200 is invisible. The last leg re-enters at
    // (100, 50). A (-1, -1) marker separates the two pieces, and the output is in plain pixels.
    ASSERT_EQ(n, 5);
    const _VPoint want[5] = {Pt(10, 10), Pt(100, 10), Pt(-1, -1), Pt(100, 50), Pt(10, 50)};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(out[i].x, want[i].x) << i;
        EXPECT_EQ(out[i].y, want[i].y) << i;
    }
    CVMem::Deallocate(out);
    // The input array is multiplied by 256 in place, so it cannot be clipped a second time as it
    // stands.
    EXPECT_EQ(pts[0].x, 10 * 256);  // the input was scaled in place

    // Connected visible segments share their joint.
    _VPoint in[3] = {Pt(10, 10), Pt(50, 50), Pt(90, 10)};
    n = GDIClipPolylineAGG(r, in, &out, 3);
    // Two visible segments meeting at (50, 50) give 3 points, not 4.
    ASSERT_EQ(n, 3);
    EXPECT_EQ(out[1].x, 50);
    CVMem::Deallocate(out);

    _VPoint away[2] = {Pt(-10, -10), Pt(-20, 300)};
    EXPECT_EQ(GDIClipPolylineAGG(r, away, &out, 2), 0);
    // With nothing visible, no buffer is allocated and out stays null, so there is nothing to
    // free.
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(GDIClipPolylineAGG(r, nullptr, &out, 2), 0);
}

TEST(GdiFill, AlignedSquareCoversItsPixelsExactly) {
    Canvas c(20, 20, kWhite);
    _VPoint sq[4] = {Pt(4 * 256, 5 * 256), Pt(10 * 256, 5 * 256), Pt(10 * 256, 9 * 256), Pt(4 * 256, 9 * 256)};
    // In 24.8 coordinates the square spans x 4-10 and y 5-9: exactly 6 x 4 = 24 whole pixels. The
    // fill stores the colour as given, including its zero alpha byte.
    ASSERT_EQ(GDIFillPolygonSmoothAlpha(c.dc, sq, 4, 0x00336699u, 255), 1);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            bool in = x >= 4 && x < 10 && y >= 5 && y < 9;
            EXPECT_EQ(c.At(x, y), in ? 0x00336699u : kWhite) << x << "," << y;
        }
    // Either winding fills the same pixels.
    Canvas r(20, 20, kWhite);
    _VPoint rev[4] = {sq[3], sq[2], sq[1], sq[0]};
    GDIFillPolygonSmoothAlpha(r.dc, rev, 4, 0x00336699u, 255);
    EXPECT_EQ(r.CountNot(kWhite), 24);
}

TEST(GdiFill, PartialCoverageAndAlpha) {
    Canvas c(10, 4, kWhite);
    // From x = 2.5 to 6: pixel 2 half covered.
    _VPoint p[4] = {Pt(640, 0), Pt(1536, 0), Pt(1536, 1024), Pt(640, 1024)};
    GDIFillPolygonSmoothAlpha(c.dc, p, 4, kBlack, 255);
    EXPECT_NEAR(static_cast<int>(Chan(c.At(2, 1), 0)), 128, 2);
    EXPECT_EQ(c.At(3, 1), kBlack);
    EXPECT_EQ(c.At(6, 1), kWhite);
    // Half alpha over white.
    Canvas h(4, 4, kWhite);
    _VPoint all[4] = {Pt(0, 0), Pt(1024, 0), Pt(1024, 1024), Pt(0, 1024)};
    GDIFillPolygonSmoothAlpha(h.dc, all, 4, kBlack, 128);
    EXPECT_EQ(h.At(1, 1), 0xFF7E7E7Eu);  // a = 127, (128 * 255) >> 8
}

TEST(GdiFill, OverlappingRingsSaturate) {
    Canvas once(12, 12, kWhite), twice(12, 12, kWhite);
    std::vector<_VPoint> ring = {Pt(512, 512), Pt(2560, 512), Pt(2560, 2560), Pt(512, 2560)};
    std::vector<_VPoint> doubled = ring;
    doubled.insert(doubled.end(), ring.begin(), ring.end());
    GDIFillPolygonSmoothAlpha(once.dc, ring.data(), 4, kBlack, 200);
    // The doubled outline gives the same pixels as the single one. Overlapping coverage is capped
    // at full rather than added or cancelled.
    GDIFillPolygonSmoothAlpha(twice.dc, doubled.data(), 8, kBlack, 200);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) EXPECT_EQ(once.At(x, y), twice.At(x, y));
}

TEST(GdiFill, PolygonsOutsideTheClipDrawNothing) {
    Canvas c(10, 10, kWhite);
    _VPoint left[3] = {Pt(-3000, 0), Pt(-256, 0), Pt(-1000, 2000)};
    // Polygons wholly left of or below the bitmap answer 0.
    EXPECT_EQ(GDIFillPolygonSmoothAlpha(c.dc, left, 3, kBlack, 255), 0);
    _VPoint below[3] = {Pt(0, 5000), Pt(2000, 5000), Pt(1000, 6000)};
    EXPECT_EQ(GDIFillPolygonSmoothAlpha(c.dc, below, 3, kBlack, 255), 0);
    EXPECT_EQ(c.CountNot(kWhite), 0);
    // A polygon far wider than the bitmap fills it all.
    _VPoint wide[4] = {Pt(-100000, -100000), Pt(100000, -100000), Pt(100000, 100000), Pt(-100000, 100000)};
    EXPECT_EQ(GDIFillPolygonSmoothAlpha(c.dc, wide, 4, kBlack, 255), 1);
    EXPECT_EQ(c.CountNot(kBlack), 0);
    // A triangle that leaves on the left: only its part inside is drawn,
    // the area between x = 0 and 10 under y = (x + 10) / 2.
    Canvas t(10, 10, kWhite);
    _VPoint tri[3] = {Pt(-2560, 0), Pt(2560, 0), Pt(2560, 2560)};
    GDIFillPolygonSmoothAlpha(t.dc, tri, 3, kBlack, 255);
    EXPECT_NEAR(CoverageSum(t) / 255.0, 75.0, 1.0);
    // At x = 0 the edge sits at y = 5, so row 4 is fully covered and row 6 is empty.
    EXPECT_EQ(t.At(0, 4), kBlack);
    EXPECT_EQ(t.At(0, 6), kWhite);
}

TEST(GdiFill, PolygonWithPenAndBrush) {
    Canvas c(20, 20, kWhite);
    // GDIPolygon takes plain pixel coordinates, not 24.8.
    _VPoint sq[4] = {Pt(4, 4), Pt(14, 4), Pt(14, 14), Pt(4, 14)};
    static_cast<tagGDIDC*>(c.dc)->brush->style = VBS_NULL;
    SetPen(c.dc, 1, kBlack);
    ASSERT_EQ(GDIPolygon(c.dc, sq, 4, 255), 1);
    EXPECT_EQ(c.At(9, 4), kBlack);  // outline
    EXPECT_EQ(c.At(4, 9), kBlack);
    EXPECT_EQ(c.At(9, 9), kWhite);  // inside untouched
    static_cast<tagGDIDC*>(c.dc)->brush->style = VBS_SOLID;
    static_cast<tagGDIDC*>(c.dc)->brush->colour = 0xFF0000FFu;
    SetPen(c.dc, 1, kBlack, VPS_NULL);
    ASSERT_EQ(GDIPolygon(c.dc, sq, 4, 255), 1);
    EXPECT_EQ(c.At(9, 9), 0xFF0000FFu);
    static_cast<tagGDIDC*>(c.dc)->brush->style = VBS_NULL;
    // Without a pen or a brush it answers 0, and with fewer than 3 points it answers 0 too.
    EXPECT_EQ(GDIPolygon(c.dc, sq, 4, 255), 0);  // nothing to draw with
    EXPECT_EQ(GDIPolygon(c.dc, sq, 2, 255), 0);
}

TEST(GdiFill, EllipsesAndRoundRectangles) {
    // rx + ry = 2 takes the minimum of 4 vertices: a diamond of area 2.
    Canvas d(10, 10, kWhite);
    static_cast<tagGDIDC*>(d.dc)->brush->colour = kBlack;
    SetPen(d.dc, 1, kBlack, VPS_NULL);
    // The box (4, 4, 6, 6) gives half axes of 1 and 1.
    ASSERT_EQ(GDIEllipse(d.dc, 4, 4, 6, 6, 255), 1);
    EXPECT_NEAR(CoverageSum(d) / 255.0, 2.0, 0.1);
    // A box 1 wide has a horizontal half axis of 0 and is refused.
    EXPECT_EQ(GDIEllipse(d.dc, 4, 4, 5, 8, 255), 0);  // half axis 0
    EXPECT_EQ(GDIEllipse(nullptr, 0, 0, 8, 8, 255), 0);

    // A large circle: its area within the polygon's shortfall.
    Canvas big(220, 220, kWhite);
    static_cast<tagGDIDC*>(big.dc)->brush->colour = kBlack;
    SetPen(big.dc, 1, kBlack, VPS_NULL);
    GDIEllipse(big.dc, 10, 10, 210, 210, 255);
    // Radius 100 gives an area of about 31416, allowed to fall short by 0.3%.
    EXPECT_NEAR(CoverageSum(big) / 255.0, 3.14159265 * 100 * 100, 100 * 100 * 0.003);
    EXPECT_EQ(big.At(110, 110), kBlack);
    EXPECT_EQ(big.At(15, 15), kWhite);

    // With a pen the ring is drawn too.
    Canvas ring(40, 40, kWhite);
    static_cast<tagGDIDC*>(ring.dc)->brush->style = VBS_NULL;
    static_cast<tagGDIDC*>(ring.dc)->brush->colour = kWhite;
    SetPen(ring.dc, 2, 0xFFFF0000u);
    // With a null brush the inside stays white, and the 2-pixel pen ring reaches (35, 20).
    GDIEllipse(ring.dc, 5, 5, 35, 35, 255);
    EXPECT_EQ(ring.At(35, 20), 0xFFFF0000u);
    EXPECT_EQ(ring.At(20, 20), kWhite);

    Canvas rr(40, 30, kWhite);
    ASSERT_EQ(GDIFillRoundRect(rr.dc, 5, 5, 35, 25, 6, kBlack, 255, 0, 0, 0, 0), 1);
    EXPECT_EQ(rr.At(20, 15), kBlack);
    EXPECT_EQ(rr.At(6, 15), kBlack);
    EXPECT_EQ(rr.At(5, 5), kWhite);  // the corner is rounded off
    EXPECT_EQ(rr.At(4, 15), kWhite);
    // Radius 0 and radius 1 << 30 are both refused.
    EXPECT_EQ(GDIFillRoundRect(rr.dc, 5, 5, 35, 25, 0, kBlack, 255, 0, 0, 0, 0), 0);
    EXPECT_EQ(GDIFillRoundRect(rr.dc, 5, 5, 35, 25, 1 << 30, kBlack, 255, 0, 0, 0, 0), 0);
    // With these trailing arguments, green appears on row 24, the bottom edge.
    ASSERT_EQ(GDIFillRoundRect(rr.dc, 5, 5, 35, 25, 6, kBlack, 255, 1, 2, 0xFF00FF00u, 255), 1);
    EXPECT_EQ(rr.At(20, 24), 0xFF00FF00u);  // on the (slanted) bottom edge
}

TEST(GdiFill, PolygonClipping) {
    _VRect r{0, 0, 10, 10};
    _VPoint tri[3] = {Pt(-10, 5), Pt(5, -10), Pt(20, 20)};
    _VPoint* out = nullptr;
    // In plain pixels, every output vertex lies within the rectangle, edges included.
    int n = GDIClipPolygon(r, tri, &out, 3);
    ASSERT_GE(n, 3);
    for (int i = 0; i < n; ++i) {
        EXPECT_GE(out[i].x, 0);
        EXPECT_LE(out[i].x, 10);
        EXPECT_GE(out[i].y, 0);
        EXPECT_LE(out[i].y, 10);
    }
    CVMem::Deallocate(out);
    _VPoint inside[4] = {Pt(1, 1), Pt(8, 1), Pt(8, 8), Pt(1, 8)};
    ASSERT_EQ(GDIClipPolygon(r, inside, &out, 4), 4);
    EXPECT_EQ(out[2].x, 8);
    CVMem::Deallocate(out);
    _VPoint away[3] = {Pt(20, 20), Pt(30, 20), Pt(25, 30)};
    EXPECT_EQ(GDIClipPolygon(r, away, &out, 3), 0);
    EXPECT_EQ(out, nullptr);
    // Fewer than 3 points answers 0.
    EXPECT_EQ(GDIClipPolygon(r, inside, &out, 2), 0);
    // A square straddling the right edge is cut at it.
    _VPoint half[4] = {Pt(5, 2), Pt(15, 2), Pt(15, 6), Pt(5, 6)};
    // The square is cut at x = 10 and still has 4 vertices.
    n = GDIClipPolygon(r, half, &out, 4);
    ASSERT_EQ(n, 4);
    int maxX = 0;
    for (int i = 0; i < n; ++i) maxX = out[i].x > maxX ? out[i].x : maxX;
    EXPECT_EQ(maxX, 10);
    CVMem::Deallocate(out);
}

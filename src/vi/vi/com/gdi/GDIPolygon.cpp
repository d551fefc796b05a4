// The anti-aliased polygon filler and the shapes built on it.
//
// Each polygon edge is clipped to the drawing area (the clip rectangle in
// 24.8): the parts above and below it are cut off, the parts left or right
// of it become vertical pieces on its border so the covered area inside
// stays the same. Pieces are kept in one list per scanline where they start.
// Every scanline then collects cells (cover = the height of edge inside a
// pixel column, area = cover x the column fractions where the edge enters
// and leaves it), sorts them by column and sweeps them left to right with a
// running cover sum.
#include "com/gdi/GDIPolygon.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "com/gdi/GDIDC.h"
#include "com/gdi/GDILine.h"
#include "vos/VMem.h"

namespace _tamsu_vi {

namespace {

const float kPi = 3.1415927f;
// A radius beyond any bitmap's size draws nothing sensible.
const int kMaxRadius = 0xFFFF;

// x 256 with 32-bit wrap, as the fixed-point format does.
inline int32_t Fix(int32_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v) << 8); }

// a x b / c in single precision, rounded half away from zero and kept in
// the 32-bit range.
int64_t MulDiv(int64_t a, int64_t b, int64_t c) {
    // A zero divisor answers 0, leaving the caller's coordinate where it was.
    if (c == 0) return 0;
    float v = static_cast<float>(a) * static_cast<float>(b) / static_cast<float>(c);
    // Rounds half away from zero: 2.5 gives 3 and -2.5 gives -3. A NaN fails the first test and
    // becomes INT32_MIN.
    v = v < 0 ? v - 0.5f : v + 0.5f;
    if (!(v > -2147483520.0f)) return INT32_MIN;
    if (!(v < 2147483520.0f)) return INT32_MAX;
    return static_cast<int64_t>(v);
}

// A float pixel position in 24.8, kept in the 32-bit range.
int32_t FixF(float v) {
    // Truncates toward zero: 1.5 gives 384 and -0.3 gives -76.
    v *= 256.0f;
    if (!(v > -2147483520.0f)) return INT32_MIN;
    if (!(v < 2147483520.0f)) return INT32_MAX;
    return static_cast<int32_t>(v);
}

// Doubles from 64 until need fits: capacity 0 and need 100 give 128. Fails once a size above 2^26
// still falls short, and on any failure data and capacity stay as they were.
template <typename T>
bool Grow(T*& data, int& capacity, int need) {
    if (need <= capacity) return true;
    int next = capacity < 64 ? 64 : capacity;
    while (next < need) {
        if (next > (1 << 26)) return false;
        next *= 2;
    }
    void* p = CVMem::Reallocate(data, static_cast<unsigned long>(static_cast<size_t>(next) * sizeof(T)));
    if (p == nullptr) return false;
    data = static_cast<T*>(p);
    capacity = next;
    return true;
}

// State of one fill. Edges are chained per starting scanline through heads and EdgeEx::next by
// index, and cells hold only the row being swept. Once failed is set, add_edge stores nothing and
// the row loop stops.
struct Filler {
    // Drawing area in 24.8 (right and bottom exclusive in pixels).
    int64_t left, top, right, bottom;
    int rowFirst, rowLast;
    EdgeEx* edges = nullptr;
    int edgeCount = 0, edgeCap = 0;
    int32_t* heads = nullptr;  // first edge of each scanline, or -1
    tagCellEx* cells = nullptr;
    int cellCount = 0, cellCap = 0;
    bool failed = false;

    ~Filler() {
        CVMem::Deallocate(edges);
        CVMem::Deallocate(heads);
        CVMem::Deallocate(cells);
    }
};

// Stores a piece downward in the list of the scanline where it starts.
void add_edge(Filler& f, int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
    if (y1 == y2 || f.failed) return;
    int reversed = 0;
    // Pieces are stored top to bottom. reversed later becomes sign -1, so a shape's downward and
    // upward edges give opposite covers.
    if (y1 > y2) {
        int64_t t = x1;
        x1 = x2;
        x2 = t;
        t = y1;
        y1 = y2;
        y2 = t;
        reversed = 1;
    }
    // A piece starting above the first row is listed on that row: rowFirst 5 and y1 1000 (row 3)
    // list it on row 5, while ey1 below keeps its real scanline. Pieces that start after the last
    // row or end before the first are dropped.
    int ey1 = static_cast<int>(y1 >> 8);
    if (ey1 < f.rowFirst) ey1 = f.rowFirst;
    if (ey1 > f.rowLast || (y2 >> 8) < f.rowFirst) return;
    if (!Grow(f.edges, f.edgeCap, f.edgeCount + 1)) {
        f.failed = true;
        return;
    }
    EdgeEx& e = f.edges[f.edgeCount];
    e.x1 = static_cast<int32_t>(x1);
    e.y1 = static_cast<int32_t>(y1);
    e.x2 = static_cast<int32_t>(x2);
    e.y2 = static_cast<int32_t>(y2);
    e.ey1 = static_cast<int32_t>(y1 >> 8);
    e.ey2 = static_cast<int32_t>(y2 >> 8);
    e.fy1 = static_cast<int32_t>(y1 & 255);
    e.fy2 = static_cast<int32_t>(y2 & 255);
    e.dx = static_cast<int32_t>(x2 - x1);
    e.dy = static_cast<int32_t>(y2 - y1);
    e.reversed = reversed;
    // Pushed onto the front of the row's list; the chain ends at the -1 that heads were filled
    // with.
    e.next = f.heads[ey1 - f.rowFirst];
    f.heads[ey1 - f.rowFirst] = f.edgeCount;
    ++f.edgeCount;
}

// Moves an end that lies above or below the area onto its border.
void line_clip_y(const Filler& f, int64_t& x1, int64_t& y1, int64_t x2, int64_t y2, int flags) {
    // Slides the end along the line onto the border: (0, 0) to (512, 512) with top 256 gives (256,
    // 256).
    if (flags & 8) {
        x1 += MulDiv(f.top - y1, x2 - x1, y2 - y1);
        y1 = f.top;
    } else if (flags & 2) {
        x1 += MulDiv(f.bottom - y1, x2 - x1, y2 - y1);
        y1 = f.bottom;
    }
}

// Answers 8 above the area, 2 below it and 0 inside; a y exactly on top or bottom counts as
// inside.
int FlagsY(const Filler& f, int64_t y) {
    if (y < f.top) return 8;
    if (y > f.bottom) return 2;
    return 0;
}

// Clips one polygon edge to the area and stores what is left.
void GDI_Clip_line_to(Filler& f, int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
    // Both ends beyond the same border leave nothing; otherwise each outside end is moved onto its
    // border.
    int f1 = FlagsY(f, y1), f2 = FlagsY(f, y2);
    if (f1 != 0 && f1 == f2) return;
    if (f1 != 0) line_clip_y(f, x1, y1, x2, y2, f1);
    if (f2 != 0) line_clip_y(f, x2, y2, x1, y1, f2);
    if (y1 == y2) return;

    // Split where the edge crosses the left and right borders; outside
    // pieces slide onto the border they are beyond.
    int64_t px[4], py[4];
    int n = 0;
    px[n] = x1;
    py[n++] = y1;
    int64_t borders[2] = {f.left, f.right};
    // Borders are taken in the order the edge meets them, so split points stay in order: x 0 to
    // 1000 with borders 256 and 768 splits at 256, then at 768.
    if (x2 < x1) {
        borders[0] = f.right;
        borders[1] = f.left;
    }
    for (int k = 0; k < 2; ++k) {
        int64_t b = borders[k];
        if ((x1 < b && x2 > b) || (x1 > b && x2 < b)) {
            px[n] = b;
            py[n++] = y1 + MulDiv(b - x1, y2 - y1, x2 - x1);
        }
    }
    px[n] = x2;
    py[n++] = y2;
    // Clamping x turns the parts beyond a side border into vertical pieces on that border with the
    // same y span. The cover they add to the running sum is kept.
    for (int k = 0; k + 1 < n; ++k) {
        int64_t xa = px[k] < f.left ? f.left : (px[k] > f.right ? f.right : px[k]);
        int64_t xb = px[k + 1] < f.left ? f.left : (px[k + 1] > f.right ? f.right : px[k + 1]);
        add_edge(f, xa, py[k], xb, py[k + 1]);
    }
}

// Merges with the previous cell when it has the same column; other cells of that column are summed
// in SweepRow after sorting. Empty cells are skipped.
void AddCell(Filler& f, int x, int cover, int area) {
    if (cover == 0 && area == 0) return;
    if (f.cellCount > 0 && f.cells[f.cellCount - 1].x == x) {
        f.cells[f.cellCount - 1].cover += cover;
        f.cells[f.cellCount - 1].area += area;
        return;
    }
    if (!Grow(f.cells, f.cellCap, f.cellCount + 1)) {
        f.failed = true;
        return;
    }
    tagCellEx& c = f.cells[f.cellCount++];
    c.x = static_cast<int16_t>(x);
    c.cover = cover;
    c.area = area;
}

// Cells of one edge part inside a scanline, from (x1, y1) down to (x2, y2);
// y in 1/256 of the scanline, sign -1 for edges that ran upwards.
void render_hline(Filler& f, int64_t x1, int y1, int64_t x2, int y2, int sign) {
    int dy = y2 - y1;
    if (dy == 0) return;
    int ex1 = static_cast<int>(x1 >> 8), ex2 = static_cast<int>(x2 >> 8);
    int fx1 = static_cast<int>(x1 & 255), fx2 = static_cast<int>(x2 & 255);
    // One column: cover is dy and area is (fx1 + fx2) x dy. For example, fx1 64, fx2 192 and dy
    // 256 give cover 256 and area 65536.
    if (ex1 == ex2) {
        AddCell(f, ex1, sign * dy, sign * (fx1 + fx2) * dy);
        return;
    }
    int incr, first;
    int64_t dx, p;
    // The first column is cut at its right side when moving right (first 256) and at its left side
    // when moving left; p / dx is the height spent in it.
    if (x2 > x1) {
        incr = 1;
        first = 256;
        dx = x2 - x1;
        p = static_cast<int64_t>(256 - fx1) * dy;
    } else {
        incr = -1;
        first = 0;
        dx = x1 - x2;
        p = static_cast<int64_t>(fx1) * dy;
    }
    // Remainders carry in mod and add one unit when they reach dx, so rounding never drifts.
    // Example, x 64 to 576 with dy 256: the first cell gets cover 96, one middle cell 128 and the
    // last 32.
    int delta = static_cast<int>(p / dx);
    int64_t mod = p % dx;
    AddCell(f, ex1, sign * delta, sign * (fx1 + first) * delta);
    int y = y1 + delta;
    int ex = ex1 + incr;
    if (ex != ex2) {
        int64_t full = static_cast<int64_t>(256) * dy;
        int lift = static_cast<int>(full / dx);
        int64_t rem = full % dx;
        while (ex != ex2) {
            int d = lift;
            mod += rem;
            if (mod >= dx) {
                mod -= dx;
                ++d;
            }
            AddCell(f, ex, sign * d, sign * 256 * d);
            y += d;
            ex += incr;
        }
    }
    // The last column takes whatever height is left, so the covers of one call add up to dy
    // exactly.
    int d = y2 - y;
    AddCell(f, ex2, sign * d, sign * (fx2 + 256 - first) * d);
}

int CompareCells(const void* a, const void* b) {
    int xa = static_cast<const tagCellEx*>(a)->x, xb = static_cast<const tagCellEx*>(b)->x;
    return xa < xb ? -1 : (xa > xb ? 1 : 0);
}

// Blends colour into a run of pixels with weight a (1 to 254), alpha byte
// 0xFF; 255 writes the colour as it is, 0 nothing. Red and blue go through
// one 32-bit product (each 16-bit lane holds at most 255 x 255), which
// gives the same bytes as (a x colour + (255 - a) x pixel) >> 8 per channel.
void PutSpan(uint8_t* p, int count, unsigned a, uint32_t colour) {
    if (a == 0 || count <= 0) return;
    // Pixels go through memcpy: an attached buffer need not be aligned.
    if (a == 255) {
        for (int i = 0; i < count; ++i) std::memcpy(p + 4 * i, &colour, 4);
        return;
    }
    uint32_t inv = 255 - a;
    uint32_t rb = a * (colour & 0x00FF00FFu);
    uint32_t g = a * ((colour >> 8) & 0xFFu);
    for (int i = 0; i < count; ++i) {
        uint32_t t;
        std::memcpy(&t, p + 4 * i, 4);
        uint32_t outRb = ((rb + inv * (t & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
        uint32_t outG = ((g + inv * ((t >> 8) & 0xFFu)) >> 8) & 0xFFu;
        uint32_t v = 0xFF000000u | (outG << 8) | outRb;
        std::memcpy(p + 4 * i, &v, 4);
    }
}

// Takes the magnitude, so either winding direction fills, and saturates at 255: a sum of 256 or of
// -300 gives 255, which at alpha 255 writes the colour unblended.
inline unsigned Scaled(long long coverage, float f) {
    if (coverage < 0) coverage = -coverage;
    if (coverage > 255) coverage = 255;
    return static_cast<unsigned>(static_cast<float>(coverage) * f) & 0xFFu;
}

// Sorts and sweeps the cells of scanline row into the bitmap.
void SweepRow(Filler& f, tagGDIDC* dc, int row, uint32_t colour, float alphaF) {
    if (f.cellCount == 0) return;
    if (f.cellCount < 32) {
        for (int i = 1; i < f.cellCount; ++i) {
            tagCellEx c = f.cells[i];
            int k = i;
            while (k > 0 && f.cells[k - 1].x > c.x) {
                f.cells[k] = f.cells[k - 1];
                --k;
            }
            f.cells[k] = c;
        }
    } else {
        std::qsort(f.cells, static_cast<size_t>(f.cellCount), sizeof(tagCellEx), CompareCells);
    }
    tagGDIBITMAP* bmp = dc->bitmap;
    uint8_t* line = bmp->pBits + static_cast<size_t>(row) * bmp->nStride;
    // Drawing stops at the clip rectangle and the bitmap width, but cells outside still feed sum,
    // so pixels inside get the cover of edges further left.
    int clipL = dc->clipLeft, clipR = dc->clipRight;
    if (clipR > bmp->nWidth) clipR = bmp->nWidth;
    if (clipL < 0) clipL = 0;
    long long sum = 0;
    int k = 0;
    while (k < f.cellCount) {
        int x = f.cells[k].x;
        long long cover = 0, area = 0;
        while (k < f.cellCount && f.cells[k].x == x) {
            cover += f.cells[k].cover;
            area += f.cells[k].area;
            ++k;
        }
        // The cell's own pixel takes sum less the share of this column lying left of its edges,
        // which is area / 512: sum 256 and area 65536 give 128, half the pixel.
        sum += cover;
        if (x >= clipL && x < clipR)
            PutSpan(line + static_cast<size_t>(x) * 4, 1, Scaled(sum - (area >> 9), alphaF), colour);
        // Pixels strictly between this cell and the next carry the whole sum. After the last cell
        // the run goes on to clipR, and an empty run draws nothing.
        int next = k < f.cellCount ? f.cells[k].x : clipR;
        unsigned a = Scaled(sum, alphaF);
        if (a != 0) {
            int from = x + 1 < clipL ? clipL : x + 1;
            int to = next > clipR ? clipR : next;
            PutSpan(line + static_cast<size_t>(from) * 4, to - from, a, colour);
        }
    }
}

}  // namespace

// Works row by row: edges starting there join the active list, each renders its part of the row
// into cells, edges ending by the row's bottom leave, and the cells are swept. Answers 1 once the
// bounding test passes, even when nothing is drawn.
int GDIFillPolygonSmoothAlpha(void* dc, _VPoint* pts, int n, unsigned long colour, unsigned char alpha) {
    tagGDIDC* d = static_cast<tagGDIDC*>(dc);
    if (d == nullptr || pts == nullptr || n < 3 || d->bitmap == nullptr || d->bitmap->pBits == nullptr) {
        return 0;
    }
    Filler f;
    f.left = static_cast<int64_t>(d->clipLeft) * 256;
    f.top = static_cast<int64_t>(d->clipTop) * 256;
    f.right = static_cast<int64_t>(d->clipRight) * 256;
    f.bottom = static_cast<int64_t>(d->clipBottom) * 256;
    // Bounding box in 24.8; a box that only touches the area is rejected. clipRight 100 gives
    // f.right 25600, so a polygon starting at x 25600 draws nothing.
    int64_t bl = pts[0].x, bt = pts[0].y, br = pts[0].x, bb = pts[0].y;
    for (int i = 1; i < n; ++i) {
        if (pts[i].x < bl) bl = pts[i].x;
        if (pts[i].x > br) br = pts[i].x;
        if (pts[i].y < bt) bt = pts[i].y;
        if (pts[i].y > bb) bb = pts[i].y;
    }
    if (br <= f.left || bl >= f.right || bb <= f.top || bt >= f.bottom) return 0;
    if (d->bitmap->nBitCount != 32) return 1;

    // Rows run from the greater of the polygon top and the clip top down to the polygon bottom,
    // capped by clipBottom - 1 and the last bitmap row. clipTop 0, bt 300, bb 5000 and clipBottom
    // 10 give rows 1 to 9.
    int64_t firstRow = (bt > f.top ? bt : f.top) >> 8;
    int64_t lastRow = bb >> 8;
    int64_t areaLast = static_cast<int64_t>(d->clipBottom) - 1;
    if (areaLast > static_cast<int64_t>(d->bitmap->nHeight) - 1) areaLast = d->bitmap->nHeight - 1;
    if (lastRow > areaLast) lastRow = areaLast;
    if (firstRow < 0) firstRow = 0;
    if (firstRow > lastRow) return 1;
    f.rowFirst = static_cast<int>(firstRow);
    f.rowLast = static_cast<int>(lastRow);
    int rows = f.rowLast - f.rowFirst + 1;
    f.heads =
        static_cast<int32_t*>(CVMem::Allocate(static_cast<unsigned long>(rows) * sizeof(int32_t), __FILE__, __LINE__));
    if (f.heads == nullptr) return 1;
    for (int r = 0; r < rows; ++r) f.heads[r] = -1;

    for (int i = 0; i < n; ++i) {
        const _VPoint& a = pts[i];
        const _VPoint& b = pts[(i + 1) % n];
        GDI_Clip_line_to(f, a.x, a.y, b.x, b.y);
    }
    if (f.failed) return 1;

    int32_t* active = static_cast<int32_t*>(
        CVMem::Allocate(static_cast<unsigned long>(f.edgeCount + 1) * sizeof(int32_t), __FILE__, __LINE__));
    if (active == nullptr) return 1;
    int activeCount = 0;
    uint32_t value = static_cast<uint32_t>(colour);
    float alphaF = static_cast<float>(alpha) / 255.0f;
    for (int r = f.rowFirst; r <= f.rowLast && !f.failed; ++r) {
        for (int e = f.heads[r - f.rowFirst]; e >= 0; e = f.edges[e].next) active[activeCount++] = e;
        f.cellCount = 0;
        int64_t rowTop = static_cast<int64_t>(r) * 256, rowBottom = rowTop + 256;
        int kept = 0;
        for (int k = 0; k < activeCount; ++k) {
            const EdgeEx& e = f.edges[active[k]];
            // Cuts the edge's y span to the row and finds x at both ends: edge (0, 0) to (512,
            // 512) on row 1 gives x 256 to 512 and y 0 to 256 within the row.
            int64_t ya = e.y1 > rowTop ? e.y1 : rowTop;
            int64_t yb = e.y2 < rowBottom ? e.y2 : rowBottom;
            if (ya < yb) {
                int64_t xa = e.x1 + (ya - e.y1) * e.dx / e.dy;
                int64_t xb = e.x1 + (yb - e.y1) * e.dx / e.dy;
                render_hline(f, xa, static_cast<int>(ya - rowTop), xb, static_cast<int>(yb - rowTop),
                             e.reversed ? -1 : 1);
            }
            // Edges ending on or above the row's bottom leave; the rest are compacted in order.
            if (e.y2 > rowBottom) active[kept++] = active[k];
        }
        activeCount = kept;
        SweepRow(f, d, r, value, alphaF);
    }
    CVMem::Deallocate(active);
    return 1;
}

// The fill gets 24.8 copies made by Fix. The same scratch array then holds the pixel points plus
// the first point again for the outline. The fill's result is not passed on.
int GDIPolygon(void* dc, _VPoint* pts, int n, unsigned char alpha) {
    tagGDIDC* d = static_cast<tagGDIDC*>(dc);
    if (d == nullptr || pts == nullptr || n < 3 || d->pen == nullptr || d->brush == nullptr) return 0;
    bool fill = d->brush->style != VBS_NULL;
    bool outline = d->pen->style != VPS_NULL;
    if (!fill && !outline) return 0;
    _VPoint* tmp =
        static_cast<_VPoint*>(CVMem::Allocate(static_cast<unsigned long>(n + 1) * sizeof(_VPoint), __FILE__, __LINE__));
    if (tmp == nullptr) return 0;
    if (fill) {
        for (int i = 0; i < n; ++i) {
            tmp[i].x = Fix(pts[i].x);
            tmp[i].y = Fix(pts[i].y);
        }
        GDIFillPolygonSmoothAlpha(dc, tmp, n, d->brush->colour, alpha);
    }
    if (outline) {
        for (int i = 0; i < n; ++i) tmp[i] = pts[i];
        tmp[n] = pts[0];
        GDIPolyline(dc, tmp, n + 1, alpha);
    }
    CVMem::Deallocate(tmp);
    return 1;
}

int GDIEllipse(void* dc, int left, int top, int right, int bottom, int alpha) {
    tagGDIDC* d = static_cast<tagGDIDC*>(dc);
    if (d == nullptr) return 0;
    // Half axes round down, so a width of 7 gives 3; the centre's shift also rounds down, for
    // negative sums too.
    long long rx = std::llabs(static_cast<long long>(right) - left) / 2;
    long long ry = std::llabs(static_cast<long long>(bottom) - top) / 2;
    if (rx == 0 || ry == 0) return 0;
    int cx = static_cast<int>((static_cast<long long>(left) + right) >> 1);
    int cy = static_cast<int>((static_cast<long long>(top) + bottom) >> 1);
    // One vertex per pixel of rx + ry, kept between 4 and 500: a 10 by 6 box gives 8.
    long long count = rx + ry;
    if (count < 4) count = 4;
    if (count > 500) count = 500;
    int n = static_cast<int>(count);
    _VPoint* ring =
        static_cast<_VPoint*>(CVMem::Allocate(static_cast<unsigned long>(n + 1) * sizeof(_VPoint), __FILE__, __LINE__));
    if (ring == nullptr) return 0;
    // ring[n] repeats vertex 0 so the outline closes, while the fill gets n points.
    ring[0].x = FixF(static_cast<float>(cx) + static_cast<float>(rx));
    ring[0].y = FixF(static_cast<float>(cy));
    for (int i = 1; i < n; ++i) {
        float theta = 2.0f * kPi * static_cast<float>(i) / static_cast<float>(n);
        ring[i].x = FixF(static_cast<float>(cx) + std::cos(theta) * static_cast<float>(rx));
        ring[i].y = FixF(static_cast<float>(cy) + std::sin(theta) * static_cast<float>(ry));
    }
    ring[n] = ring[0];
    unsigned char a = static_cast<unsigned char>(alpha);
    // Any non-null brush fills here, whatever its style.
    if (d->brush != nullptr) GDIFillPolygonSmoothAlpha(dc, ring, n, d->brush->colour, a);
    if (d->pen != nullptr && d->pen->style != VPS_NULL) {
        GDIPolylineAGGEx(dc, ring, n + 1, d->pen->width, d->pen->colour, a);
    }
    CVMem::Deallocate(ring);
    return 1;
}

int GDIFillRoundRect(void* dc, int left, int top, int right, int bottom, int radius, unsigned long fillColour,
                     int fillAlpha, int border, int borderWidth, unsigned long borderColour, int borderAlpha) {
    if (dc == nullptr || radius < 1 || radius > kMaxRadius) return 0;
    int n = 2 * radius;
    if (n < 4) n = 4;
    long long cx = (static_cast<long long>(left) + right) >> 1;
    long long cy = (static_cast<long long>(top) + bottom) >> 1;
    // hx and hy are the half size less the radius, in 24.8. Each circle vertex is pushed by them
    // toward its corner, so the arcs sit in the corners and their joins form the sides. Example,
    // 0..100 by 0..60 with radius 10: centre (50, 30), hx 10240, hy 5120, 20 vertices, and vertex
    // 0 at pixel (100, 50).
    long long hx = ((static_cast<long long>(right) - left) / 2 - radius) * 256;
    long long hy = ((static_cast<long long>(bottom) - top) / 2 - radius) * 256;
    _VPoint* ring =
        static_cast<_VPoint*>(CVMem::Allocate(static_cast<unsigned long>(n + 1) * sizeof(_VPoint), __FILE__, __LINE__));
    if (ring == nullptr) return 0;
    ring[0].x = static_cast<int32_t>((cx + radius) * 256 + hx);
    ring[0].y = static_cast<int32_t>(cy * 256 + hy);
    for (int i = 1; i < n; ++i) {
        float theta = 2.0f * kPi * static_cast<float>(i) / static_cast<float>(n);
        // Picks the quadrant from the truncated degrees: +hx below 90 or from 270 on, else -hx;
        // +hy below 180 (y grows downward), else -hy.
        int degrees = static_cast<int>(static_cast<float>(i) / static_cast<float>(n) * 360.0f);
        long long sx = degrees < 90 || degrees >= 270 ? hx : -hx;
        long long sy = degrees < 180 ? hy : -hy;
        ring[i].x = static_cast<int32_t>(
            cx * 256 + static_cast<long long>(std::cos(theta) * static_cast<float>(radius) * 256.0f) + sx);
        ring[i].y = static_cast<int32_t>(
            cy * 256 + static_cast<long long>(std::sin(theta) * static_cast<float>(radius) * 256.0f) + sy);
    }
    ring[n] = ring[0];
    GDIFillPolygonSmoothAlpha(dc, ring, n, fillColour, static_cast<unsigned char>(fillAlpha));
    if (border != 0) {
        GDIPolylineAGGEx(dc, ring, n + 1, borderWidth, borderColour, static_cast<unsigned char>(borderAlpha));
    }
    CVMem::Deallocate(ring);
    return 1;
}

namespace {

// One pass of the polygon clipper against one border. side: 0 left (x >=
// edge), 1 top (y >= edge), 2 right (x <= edge), 3 bottom (y <= edge).
int ClipPass(const _VPoint* in, int n, _VPoint* out, int side, long long edge) {
    // Points on the border count as inside. Each input point emits at most two output points, so
    // out needs 2n slots.
    auto inside = [side, edge](const _VPoint& p) {
        switch (side) {
            case 0:
                return p.x >= edge;
            case 1:
                return p.y >= edge;
            case 2:
                return p.x <= edge;
            default:
                return p.y <= edge;
        }
    };
    // The crossing's other coordinate in 22.10 fixed point.
    auto cross = [side, edge](const _VPoint& a, const _VPoint& b) {
        // The crossing is base + da x dn / db, kept in 1/1024 and rounded by +512 >> 10. Left
        // border 0, a (-10, 0) and b (10, 100) give t 51200 and y 50. db is never 0, since the two
        // points lie on opposite sides.
        bool vertical = side == 0 || side == 2;
        long long da = vertical ? static_cast<long long>(b.y) - a.y : static_cast<long long>(b.x) - a.x;
        long long db = vertical ? static_cast<long long>(b.x) - a.x : static_cast<long long>(b.y) - a.y;
        long long dn = edge - (vertical ? a.x : a.y);
        long long base = vertical ? a.y : a.x;
        long long t;
        // Uses integers while the product stays below 2^61; otherwise it goes through double,
        // clamped to ±4e18.
        if (std::llabs(da) < (1LL << 20) && std::llabs(dn) < (1LL << 31)) {
            t = (da * 1024 * dn) / db;
        } else {
            double v = static_cast<double>(da) * 1024.0 * static_cast<double>(dn) / static_cast<double>(db);
            if (v > 4.0e18) v = 4.0e18;
            if (v < -4.0e18) v = -4.0e18;
            t = static_cast<long long>(v);
        }
        _VPoint c;
        if (vertical) {
            c.x = static_cast<int32_t>(edge);
            c.y = static_cast<int32_t>(base + ((t + 512) >> 10));
        } else {
            c.y = static_cast<int32_t>(edge);
            c.x = static_cast<int32_t>(base + ((t + 512) >> 10));
        }
        return c;
    };
    int m = 0;
    for (int i = 0; i < n; ++i) {
        // prev wraps to the last point, so the closing edge is clipped too.
        const _VPoint& prev = in[(i + n - 1) % n];
        const _VPoint& cur = in[i];
        bool pi = inside(prev), ci = inside(cur);
        if (ci) {
            if (!pi) out[m++] = cross(prev, cur);
            out[m++] = cur;
        } else if (pi) {
            out[m++] = cross(prev, cur);
        }
    }
    return m;
}

}  // namespace

int GDIClipPolygon(_VRect r, _VPoint* pts, _VPoint** out, int n) {
    // Cleared first, so every 0 answer leaves *out null.
    if (out != nullptr) *out = nullptr;
    if (pts == nullptr || out == nullptr || n < 3 || n > (1 << 24)) return 0;
    // Each pass can at most double the points.
    size_t cap = static_cast<size_t>(n) * 16;
    _VPoint* a =
        static_cast<_VPoint*>(CVMem::Allocate(static_cast<unsigned long>(cap * sizeof(_VPoint)), __FILE__, __LINE__));
    _VPoint* b =
        static_cast<_VPoint*>(CVMem::Allocate(static_cast<unsigned long>(cap * sizeof(_VPoint)), __FILE__, __LINE__));
    if (a == nullptr || b == nullptr) {
        CVMem::Deallocate(a);
        CVMem::Deallocate(b);
        return 0;
    }
    std::memcpy(a, pts, static_cast<size_t>(n) * sizeof(_VPoint));
    int m = n;
    const long long edges[4] = {r.left, r.top, r.right, r.bottom};
    // a and b alternate, and a holds the latest result after each swap; passes stop once nothing
    // is left.
    for (int side = 0; side < 4 && m > 0; ++side) {
        m = ClipPass(a, m, b, side, edges[side]);
        _VPoint* t = a;
        a = b;
        b = t;
    }
    // b is the spare buffer. a is handed over, or freed when fewer than 3 points remain.
    CVMem::Deallocate(b);
    if (m < 3) {
        CVMem::Deallocate(a);
        return 0;
    }
    *out = a;
    return m;
}

}  // namespace _tamsu_vi

// Building roofs and walls, and the convex decomposition of simple polygons.
#include "com/gdi/bgl/BGLPolySurface.h"

#include <cmath>
#include <cstdlib>

#include "com/util/PolygonClip.h"
#include "vos/VMem.h"

namespace _tamsu_vi {

namespace {

// Tile-local coordinate of the tile border on both axes.
const int kTileBorderLow = 0;
const int kTileBorderHigh = 1024;

// The outline is drawn only when its height reaches the minimum.
bool HighEnough(const _VPointS3* outline, unsigned long minHeight) {
    if (minHeight == 0) return true;
    // The height is read from the first point's z as an unsigned 16-bit value, so a negative z
    // such as -1 counts as 65535 and passes any minimum up to that.
    unsigned long z = static_cast<unsigned long>(static_cast<unsigned short>(outline[0].z));
    return z >= minHeight;
}

short ScaleHeight(short z, float heightScale) {
    // A zero, negative or unit scale leaves z untouched; otherwise the product is truncated toward
    // zero, e.g. z 10 with scale 1.25 gives 12.
    if (heightScale > 0.0f && heightScale != 1.0f) {
        return static_cast<short>(static_cast<int>(static_cast<float>(z) * heightScale));
    }
    return z;
}

_VPointS3 Point(int x, int y, int z) {
    _VPointS3 p;
    p.x = static_cast<int16_t>(x);
    p.y = static_cast<int16_t>(y);
    p.z = static_cast<int16_t>(z);
    return p;
}

// True only when both ends of an edge sit on the same border line, e.g. x 1024 at both ends; an
// edge merely touching the border at one end does not count.
bool OnTileBorder(int a, int b) { return a == b && (a == kTileBorderLow || a == kTileBorderHigh); }

// Turn of the corner a-b-c: negative for a clockwise turn.
long long Turn(const _VPointS3* pts, int a, int b, int c) {
    long long xa = pts[a].x, ya = pts[a].y;
    long long xb = pts[b].x, yb = pts[b].y;
    long long xc = pts[c].x, yc = pts[c].y;
    // This is the cross product of a-b and b-c in 64 bits, so differences of 16-bit coordinates
    // cannot overflow; it is zero for collinear points. For example, a (0,0), b (1,0), c (1,1)
    // gives 1.
    return (xb - xa) * (yc - yb) - (xc - xb) * (yb - ya);
}

// Whether the polygon's corner at position k turns clockwise.
bool Marked(const _VPointS3* pts, const tagPolyIndex* poly, int k) {
    int m = poly->GetSize();
    // Triangles are never marked, so decomposition stops at three corners; positions wrap, so
    // corner 0 uses the last position as its predecessor.
    if (m < 4) return false;
    const short* p = poly->GetData();
    return Turn(pts, p[(k + m - 1) % m], p[k], p[(k + 1) % m]) < 0;
}

// Proper crossing of the segments p1-p2 and q1-q2; nearly parallel segments
// never cross.
bool Cross(const _VPointS3& p1, const _VPointS3& p2, const _VPointS3& q1, const _VPointS3& q2) {
    double d1x = p2.x - p1.x, d1y = p2.y - p1.y;
    double d2x = q2.x - q1.x, d2y = q2.y - q1.y;
    double cross = d1x * d2y - d1y * d2x;
    // The rejection holds when the sine of the angle between the segments is at most 0.1 (about
    // 5.7 degrees); zero-length segments fall in this case too.
    if (cross * cross <= 0.01 * (d1x * d1x + d1y * d1y) * (d2x * d2x + d2y * d2y)) return false;
    double ox = q1.x - p1.x, oy = q1.y - p1.y;
    double t = (ox * d2y - oy * d2x) / cross;
    double u = (ox * d1y - oy * d1x) / cross;
    // t and u are the positions of the crossing along p1-p2 and q1-q2, so touching at an endpoint
    // (0 or 1) counts as a crossing.
    return t >= 0.0 && t <= 1.0 && u >= 0.0 && u <= 1.0;
}

// No edge of the polygon, other than those at v or c, crosses v-c.
bool Visible(const _VPointS3* pts, const tagPolyIndex* poly, int v, int c) {
    int m = poly->GetSize();
    const short* p = poly->GetData();
    for (int k = 0; k < m; ++k) {
        int k2 = (k + 1) % m;
        // k and k2 are positions in the polygon, not point indices; edges sharing a position with
        // the diagonal are skipped because they always meet it at its ends.
        if (k == v || k == c || k2 == v || k2 == c) continue;
        if (Cross(pts[p[v]], pts[p[c]], pts[p[k]], pts[p[k2]])) return false;
    }
    return true;
}

// A direction with its components cut to whole numbers (only axis-parallel
// directions keep a non-zero component).
void UnitShort(double dx, double dy, short& ux, short& uy) {
    double len = std::sqrt(dx * dx + dy * dy);
    if (len == 0.0) {
        ux = uy = 0;
        return;
    }
    // The cast truncates toward zero, e.g. (3, 4) gives (0, 0) and (5, 0) gives (1, 0), so the dot
    // products in BestPoint are mostly 0 or 1.
    ux = static_cast<short>(dx / len);
    uy = static_cast<short>(dy / len);
}

// Among the candidate positions, the one whose direction from v lines up
// best with the direction from a to v; the earlier one on ties.
int BestPoint(const _VPointS3* pts, const tagPolyIndex* poly, int a, int v, const int* cands, int n) {
    const short* p = poly->GetData();
    short ux, uy;
    UnitShort(static_cast<double>(pts[p[v]].x) - pts[p[a]].x, static_cast<double>(pts[p[v]].y) - pts[p[a]].y, ux, uy);
    int best = -1;
    // Starting below any possible dot means the first candidate is taken even with a dot of 0; the
    // result is -1 only when n is 0.
    long bestDot = -1;
    for (int i = 0; i < n; ++i) {
        short wx, wy;
        UnitShort(static_cast<double>(pts[p[cands[i]]].x) - pts[p[v]].x,
                  static_cast<double>(pts[p[cands[i]]].y) - pts[p[v]].y, wx, wy);
        // The absolute value makes a direction and its opposite score the same.
        long dot = std::labs(static_cast<long>(ux) * wx + static_cast<long>(uy) * wy);
        if (dot > bestDot) {
            bestDot = dot;
            best = cands[i];
        }
    }
    return best;
}

// The position to split the marked position v with, or -1.
int FindPartner(const _VPointS3* pts, const tagPolyIndex* poly, int v) {
    int m = poly->GetSize();
    const short* p = poly->GetData();
    int a = (v + m - 1) % m;
    int b = (v + 1) % m;
    // A single block holds both lists of m ints: candidates in the first half, and those at marked
    // corners in the second.
    int* set1 = static_cast<int*>(CVMem::Allocate(static_cast<unsigned long>(m) * 2 * sizeof(int), __FILE__, __LINE__));
    if (set1 == nullptr) return -1;
    int* marked = set1 + m;
    int n1 = 0, nMarked = 0;
    int last2 = -1, first3 = -1;
    for (int step = 1; step < m; ++step) {
        int c = (v + step) % m;
        long long f1 = Turn(pts, p[a], p[v], p[c]);
        long long f2 = Turn(pts, p[v], p[b], p[c]);
        // c lies on the positive side of both a-v and v-b; only such c that v can see are
        // candidates.
        if (f1 > 0 && f2 > 0) {
            if (Visible(pts, poly, v, c)) {
                set1[n1++] = c;
                if (Marked(pts, poly, c)) marked[nMarked++] = c;
            }
        } else if (f1 <= 0 && f2 > 0) {
            // Each position on the positive side of v-b only overwrites this, so the last one
            // scanned is kept, with no visibility test.
            last2 = c;
        } else if (f1 > 0 && f2 <= 0) {
            // Only the first visible position on the positive side of a-v alone is kept.
            if (first3 < 0 && Visible(pts, poly, v, c)) first3 = c;
        }
    }
    int partner = -1;
    // The order of preference is a marked candidate, then any candidate, then whichever of last2
    // and first3 exists, the better-aligned of the two if both do; -1 if none.
    if (n1 > 0) {
        partner = nMarked > 0 ? BestPoint(pts, poly, a, v, marked, nMarked) : BestPoint(pts, poly, a, v, set1, n1);
    } else if (last2 < 0) {
        partner = first3;
    } else if (first3 < 0) {
        partner = last2;
    } else {
        int two[2] = {last2, first3};
        partner = BestPoint(pts, poly, a, v, two, 2);
    }
    CVMem::Deallocate(set1);
    return partner;
}

// Pieces made here are freed with VDelete, by RogersDecompose or BGLReleasePolyList.
tagPolyIndex* NewPoly() { return VNew<tagPolyIndex>(1, __FILE__, __LINE__); }

}  // namespace

void BGLCreatePolySurfaceList(CVArray<_VPointS3>& vertices, CVArray<unsigned short>& indices, _VPointS3* outline,
                              int count, unsigned long minHeight, float heightScale) {
    // The roof is flat, at the scaled height of the first outline point; fewer than three points
    // or a roof below the minimum height add nothing.
    if (count <= 2 || outline == nullptr || !HighEnough(outline, minHeight)) return;
    gpc_vertex* contour = static_cast<gpc_vertex*>(
        CVMem::Allocate(static_cast<unsigned long>(count) * sizeof(gpc_vertex), __FILE__, __LINE__));
    if (contour == nullptr) return;
    for (int i = 0; i < count; ++i) {
        contour[i].x = static_cast<float>(outline[i].x);
        contour[i].y = static_cast<float>(outline[i].y);
    }
    short h = ScaleHeight(outline[0].z, heightScale);

    // A single outer contour (hole flag 0) is passed to gpc for triangulation into strips.
    int32_t hole = 0;
    gpc_vertex_list list = {count, contour};
    gpc_polygon polygon = {1, &hole, &list};
    gpc_tristrip strips = {0, nullptr};
    gpc_polygon_to_tristrip(&polygon, &strips);

    for (int s = 0; s < strips.num_strips; ++s) {
        const gpc_vertex_list& strip = strips.strip[s];
        // Indices are 16-bit, so the shared vertex array must stay below 65536 vertices.
        unsigned short base = static_cast<unsigned short>(vertices.GetSize());
        for (int k = 0; k < strip.num_vertices; ++k) {
            vertices.Add(Point(static_cast<int>(strip.vertex[k].x), static_cast<int>(strip.vertex[k].y), h));
        }
        // Each strip of n vertices gives n - 2 triangles (k, k+1, k+2) without swapping order, so
        // consecutive triangles have opposite winding.
        for (int k = 0; k + 2 < strip.num_vertices; ++k) {
            indices.Add(static_cast<unsigned short>(base + k));
            indices.Add(static_cast<unsigned short>(base + k + 1));
            indices.Add(static_cast<unsigned short>(base + k + 2));
        }
    }
    gpc_free_tristrip(&strips);
    CVMem::Deallocate(contour);
}

void BGLCreatePolyHouseSideList(CVArray<_VPointS3>& vertices, CVArray<uint32_t>& colours, _VPointS3* outline, int count,
                                unsigned long colour, unsigned long minHeight, float heightScale) {
    if (count <= 2 || outline == nullptr || !HighEnough(outline, minHeight)) return;
    // Only the alpha byte of colour survives; the wall's RGB is replaced by a grey level.
    uint32_t alpha = static_cast<uint32_t>(colour) & 0xFF000000u;
    for (int i = 0; i < count; ++i) {
        const _VPointS3& s = outline[i];
        const _VPointS3& e = outline[(i + 1) % count];
        // The closing edge, last point back to the first, is included; walls lying along a tile
        // border are skipped.
        if (OnTileBorder(s.x, e.x) || OnTileBorder(s.y, e.y)) continue;
        short zs = ScaleHeight(s.z, heightScale);
        short ze = ScaleHeight(e.z, heightScale);
        // Six vertices per wall form two triangles, bottom-start, bottom-end, top-start and
        // top-end, top-start, bottom-end; the top follows each end's own scaled z.
        vertices.Add(Point(s.x, s.y, 0));
        vertices.Add(Point(e.x, e.y, 0));
        vertices.Add(Point(s.x, s.y, zs));
        vertices.Add(Point(e.x, e.y, ze));
        vertices.Add(Point(s.x, s.y, zs));
        vertices.Add(Point(e.x, e.y, 0));

        // Walls facing the light are brighter; none is darker than 100.
        float a = static_cast<float>(std::atan2(static_cast<double>(e.y - s.y), static_cast<double>(e.x - s.x)));
        // The edge angle is shifted by 0.5235988 radians (30 degrees): an edge along x gives
        // cos(-30 degrees) times 200, about 173, while an edge at 120 degrees gives 0 and is
        // raised to 100.
        a -= 0.5235988f;
        int v = static_cast<int>(std::cos(static_cast<double>(a)) * 200.0);
        if (v < 0) v = -v;
        if (static_cast<unsigned short>(v) < 100) v = 100;
        uint32_t grey =
            alpha | (static_cast<uint32_t>(v) << 16) | (static_cast<uint32_t>(v) << 8) | static_cast<uint32_t>(v);
        // There is one colour per vertex, so colours stays parallel to vertices.
        for (int k = 0; k < 6; ++k) colours.Add(grey);
    }
}

tagPolyList* BGLCreatePolyList(_VPointS3* outline, int count) {
    // Positions are stored as short, so more than 32767 points is refused.
    if (outline == nullptr || count > 0x7FFF) return nullptr;
    // A closing point repeating the first x and y is dropped, so it does not form a zero-length
    // edge.
    if (count >= 2 && outline[count - 1].x == outline[0].x && outline[count - 1].y == outline[0].y) {
        --count;
    }
    tagPolyList* list = VNew<tagPolyList>(1, __FILE__, __LINE__);
    if (list == nullptr) return nullptr;
    // An empty list is returned for no points; the caller still releases it with
    // BGLReleasePolyList.
    if (count <= 0) return list;
    tagPolyIndex* poly = NewPoly();
    if (poly == nullptr) {
        VDelete(list);
        return nullptr;
    }
    poly->SetSize(count);
    // A size that did not take means the allocation failed; both objects are freed and null
    // returned.
    if (poly->GetSize() != count) {
        VDelete(poly);
        VDelete(list);
        return nullptr;
    }
    // The starting polygon is the identity order 0..count-1; pieces later hold subsets of these
    // positions.
    for (int i = 0; i < count; ++i) poly->SetAt(i, static_cast<short>(i));
    RogersDecompose(outline, list, poly);
    return list;
}

void BGLReleasePolyList(tagPolyList* list) {
    if (list == nullptr) return;
    // Each piece is deleted before the list, because the list owns every polygon added to it.
    for (int i = 0; i < list->GetSize(); ++i) VDelete(list->GetAt(i));
    VDelete(list);
}

void RogersDecompose(const _VPointS3* points, tagPolyList* list, tagPolyIndex* poly) {
    if (points == nullptr || list == nullptr || poly == nullptr) return;
    int m = poly->GetSize();
    int i = -1;
    // Only the first marked corner found is split; the recursion handles the rest.
    for (int k = 0; k < m && m > 3; ++k) {
        if (Marked(points, poly, k)) {
            i = k;
            break;
        }
    }
    if (i >= 0) {
        int j = FindPartner(points, poly, i);
        // A split needs j at least two positions away from i both ways, so each piece keeps three
        // or more corners.
        int d = j > i ? j - i : i - j;
        if (j >= 0 && j < m && d >= 2 && m - d >= 2) {
            tagPolyIndex* first = NewPoly();
            tagPolyIndex* second = NewPoly();
            if (first != nullptr && second != nullptr) {
                const short* p = poly->GetData();
                // Both pieces include positions i and j. For example, with m 6, i 1 and j 4, first
                // gets 4, 5, 0, 1 and second gets 1, 2, 3, 4.
                if (j < i) {
                    for (int k = j; k <= i; ++k) first->Add(p[k]);
                    for (int k = i; k <= j + m; ++k) second->Add(p[k % m]);
                } else {
                    for (int k = j; k <= i + m; ++k) first->Add(p[k % m]);
                    for (int k = i; k <= j; ++k) second->Add(p[k]);
                }
                poly->RemoveAll();
                VDelete(poly);
                RogersDecompose(points, list, first);
                RogersDecompose(points, list, second);
                return;
            }
            VDelete(first);
            VDelete(second);
        }
    }
    // A polygon with no marked corner, no usable partner, or failed piece allocation is added
    // unsplit, and the list takes ownership of it.
    list->Add(poly);
}

}  // namespace _tamsu_vi

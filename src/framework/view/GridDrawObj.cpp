/*
 * Converts the geometry layers of one map tile into arrays ready for drawing. Line layers become
 * thin segment pairs or quad bands, and bands are either indexed triangles or triangle strips.
 * Region layers become surfaces, borders and extruded buildings; image layers become zero-padded
 * power-of-two textures; street vectors become arrow, label and road records. Each Calculate
 * method looks up a set's display style through m_pLayer, appends vertices and indices to member
 * arrays, and records the appended range in a tagDrawKey. Textures registered with the layer are
 * handed back by CloseKey for empty ranges, and by ReleaseKeys and ReleaseData. IsConsistent
 * checks that all these arrays and key ranges agree.
 */
#include "view/GridDrawObj.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "com/gdi/bgl/BGLPolySurface.h"
#include "data/BVDBEntiy.h"
#include "data/BVDBGeoBArc.h"
#include "data/BVDBGeoDescription.h"
#include "data/BVDBGeoImage.h"
#include "data/BVDBID.h"
#include "view/BaseLayer.h"
#include "vos/VMem.h"

namespace _tamsu_framework {

namespace {

// The angle constants are single-precision values used in double arithmetic:
// a right angle therefore counts as sharp on one side and as a miter on the
// other, as drawn data has always shown it.
constexpr double kHalfPi = 1.5707963705062866;
constexpr double kThreeHalfPi = 4.71238899230957;
constexpr double kTwoPi = 6.2831854820251465;
// Floor for lengths used as divisors, so a zero-length segment still yields a finite direction and
// side offset instead of a division by zero.
constexpr double kMinLength = 0.00001;

constexpr int kVertexGrowBy = 1024;
constexpr int kKeyGrowBy = 20;

// The direction of (dx, dy) as acos(dx / length), mirrored below the x axis.
double Direction(double dx, double dy) {
    double len = std::sqrt(dx * dx + dy * dy);
    // A zero vector becomes (0, 0) / kMinLength, so c = 0 and the direction is pi/2 rather than
    // NaN.
    if (len < kMinLength) len = kMinLength;
    double c = dx / len;
    if (c > 1) c = 1;
    if (c < -1) c = -1;
    double a = std::acos(c);
    return dy < 0 ? kTwoPi - a : a;
}

// The arrays a band is written into: vertices, texture coordinates (two per
// vertex) and, for indexed bands, indices.
struct Band {
    CVArray<_VPointF3>& vertices;
    CVArray<float>& texCoords;
    CVArray<unsigned short>& indices;
    bool strip;

    int Count() const { return vertices.GetSize(); }
    // Coordinates are narrowed to float. Each vertex adds exactly two texture coordinates, which
    // keeps texCoords at twice the vertex count, as IsConsistent requires.
    void Vertex(double x, double y, double z, float u, float v) {
        _VPointF3 p;
        p.x = static_cast<float>(x);
        p.y = static_cast<float>(y);
        p.z = static_cast<float>(z);
        vertices.Add(p);
        texCoords.Add(u);
        texCoords.Add(v);
    }
    // The six indices that join the pair starting at c to the pair before.
    void Join(int c) {
        if (strip) return;
        const int idx[6] = {c - 1, c - 2, c, c - 1, c, c + 1};
        for (int i : idx) indices.Add(static_cast<unsigned short>(i));
    }
    // The pair p - o, p + o with the given v; joined unless it is the first.
    void Pair(double px, double py, double pz, double ox, double oy, float v, bool join) {
        int c = Count();
        Vertex(px - ox, py - oy, pz, 0.0f, v);
        Vertex(px + ox, py + oy, pz, 1.0f, v);
        if (join) Join(c);
    }
    // Writes the band's first vertex (at start) twice. The first vertex again
    // at the start and the last again at the end join consecutive polylines
    // of one strip by degenerate triangles.
    void RepeatFirst(int start) {
        _VPointF3 first = vertices[start];
        float u = texCoords[2 * start];
        float v = texCoords[2 * start + 1];
        vertices.InsertAt(start, first);
        texCoords.InsertAt(2 * start, v);
        texCoords.InsertAt(2 * start, u);
    }
    // Repeats the vertex at i (strips: the degenerate joints).
    void Repeat(int i) {
        _VPointF3 p = vertices[i];
        float u = texCoords[2 * i];
        float v = texCoords[2 * i + 1];
        vertices.Add(p);
        texCoords.Add(u);
        texCoords.Add(v);
    }
};

// The side offset (-dy, dx) x half / length of a segment.
void SideOffset(double dx, double dy, double len, double half, double& ox, double& oy) {
    if (len < kMinLength) len = kMinLength;
    ox = -dy * half / len;
    oy = dx * half / len;
}

// Builds a band 2 * half wide along the polyline. v is 0.5 along the body and 1 at the outer edge
// of a cap. Joints are either mitered or doubled. Callers guarantee pts is non-null and n >= 2.
void CropBand(Band& band, const _VPointS3* pts, int n, double half, int cap) {
    const int start = band.Count();
    double dx = pts[1].x - pts[0].x;
    double dy = pts[1].y - pts[0].y;
    double len = std::sqrt(dx * dx + dy * dy);
    if (len < kMinLength) len = kMinLength;
    double ox = 0;
    double oy = 0;
    SideOffset(dx, dy, len, half, ox, oy);
    // A half-width step along the first segment, used to push the start cap back behind the first
    // point.
    double ax = dx * half / len;
    double ay = dy * half / len;
    const double z0 = pts[0].z;
    // A cap extends the band by half beyond the end point. Its two pairs are not linked through
    // Pair; the six indices written below are the same ones Join(b + 2) would add.
    if (cap != 0) {
        int b = band.Count();
        band.Pair(pts[0].x - ax, pts[0].y - ay, z0, ox, oy, 1.0f, false);
        band.Pair(pts[0].x, pts[0].y, z0, ox, oy, 0.5f, false);
        if (!band.strip) {
            const int idx[6] = {b + 1, b, b + 2, b + 1, b + 2, b + 3};
            for (int i : idx) band.indices.Add(static_cast<unsigned short>(i));
        }
    } else {
        band.Pair(pts[0].x, pts[0].y, z0, ox, oy, 0.5f, false);
    }
    for (int i = 1; i + 1 < n; ++i) {
        const _VPointS3& p = pts[i];
        double inx = p.x - pts[i - 1].x;
        double iny = p.y - pts[i - 1].y;
        double outx = pts[i + 1].x - p.x;
        double outy = pts[i + 1].y - p.y;
        // a1 points back along the incoming segment and a2 forward along the outgoing one. On a
        // straight run, for example incoming (1, 0) and outgoing (1, 0), a1 = pi and a2 = 0, so d
        // = -pi.
        double a1 = Direction(-inx, -iny);
        double a2 = Direction(outx, outy);
        double d = a2 - a1;
        // d lies outside both intervals when the turn is narrower than about a right angle. Here
        // the miter length half / cos(pi/2 - d/2) would grow without bound as the angle closes.
        bool sharp = !(d >= kHalfPi && d <= kThreeHalfPi) && !(d >= -kThreeHalfPi && d <= -kHalfPi);
        // A narrow turn gets two pairs at the same point, offset by the incoming and the outgoing
        // segment, instead of one long miter.
        if (sharp) {
            double o1x = 0, o1y = 0, o2x = 0, o2y = 0;
            SideOffset(inx, iny, std::sqrt(inx * inx + iny * iny), half, o1x, o1y);
            SideOffset(outx, outy, std::sqrt(outx * outx + outy * outy), half, o2x, o2y);
            band.Pair(p.x, p.y, p.z, o1x, o1y, 0.5f, true);
            band.Pair(p.x, p.y, p.z, o2x, o2y, 0.5f, true);
        } else {
            // Worked straight case: d = -pi gives cos(pi) = -1, so m = -half. With h = pi/2, the
            // offset -m (cos h, sin h) becomes (0, half), which is the same offset SideOffset
            // gives for (1, 0).
            double m = half / std::cos(kHalfPi - d / 2);
            double h = (a1 + a2) / 2;
            // pi + m (cos h, sin h) first: the pair p - o, p + o with o = -m (cos h, sin h).
            band.Pair(p.x, p.y, p.z, -m * std::cos(h), -m * std::sin(h), 0.5f, true);
        }
    }
    // The last pair is offset from the final segment alone, because there is no outgoing direction
    // to miter against.
    const _VPointS3& last = pts[n - 1];
    const _VPointS3& prev = pts[n - 2];
    dx = last.x - prev.x;
    dy = last.y - prev.y;
    len = std::sqrt(dx * dx + dy * dy);
    if (len < kMinLength) len = kMinLength;
    SideOffset(dx, dy, len, half, ox, oy);
    band.Pair(last.x, last.y, last.z, ox, oy, 0.5f, true);
    if (cap != 0) {
        ax = dx * half / len;
        ay = dy * half / len;
        band.Pair(last.x + ax, last.y + ay, last.z, ox, oy, 1.0f, true);
    }
    // RepeatFirst shifts every vertex of the band up by one, so the last vertex is read from the
    // new Count() - 1 after the insert.
    if (band.strip) {
        band.RepeatFirst(start);
        band.Repeat(band.Count() - 1);
    }
}

// Builds a band whose texture repeats every `repeat` units of length. v grows with the distance
// travelled, divided by repeat, and is capped at r. Each interior point gets a pair for its
// incoming segment and a pair for its outgoing one.
void ArrowBand(Band& band, const _VPointS3* pts, int n, double repeat, double half) {
    const int start = band.Count();
    // The texture's repeat count: a fraction below one half is dropped.
    double total = 0;
    for (int i = 1; i < n; ++i) {
        double dx = pts[i].x - pts[i - 1].x;
        double dy = pts[i].y - pts[i - 1].y;
        total += std::sqrt(dx * dx + dy * dy);
    }
    if (repeat < kMinLength) repeat = kMinLength;
    // Example: total 250 and repeat 100 give r = 2.5, which is kept. Total 240 gives 2.4, which
    // drops to 2, so v stops at 2 and the last part of the line reuses that value.
    double r = total / repeat;
    if (r - std::floor(r) < 0.5) r = std::floor(r);
    // Returns the segment length truncated to a whole number, and leaves the segment vector in dx,
    // dy. A segment shorter than 1 therefore has length 0 and falls back to kMinLength inside
    // SideOffset.
    auto segment = [&](int i, double& dx, double& dy) {
        dx = pts[i].x - pts[i - 1].x;
        dy = pts[i].y - pts[i - 1].y;
        return std::trunc(std::sqrt(dx * dx + dy * dy));
    };
    double dx = 0;
    double dy = 0;
    double len = segment(1, dx, dy);
    double ox = 0;
    double oy = 0;
    SideOffset(dx, dy, len, half, ox, oy);
    // The first pair starts the texture at v = 0 and is offset by the first segment.
    band.Pair(pts[0].x, pts[0].y, pts[0].z, ox, oy, 0.0f, false);
    double running = 0;
    for (int i = 1; i < n; ++i) {
        double inLen = segment(i, dx, dy);
        double ix = 0;
        double iy = 0;
        SideOffset(dx, dy, inLen, half, ix, iy);
        // running adds up the truncated lengths, while total used exact ones.
        running += inLen;
        float v = static_cast<float>(std::fmin(running / repeat, r));
        const _VPointS3& p = pts[i];
        band.Pair(p.x, p.y, p.z, ix, iy, v, true);
        // At an interior point, a second pair with the outgoing offset and the same v is joined to
        // the first, covering the corner between the two offsets.
        if (i + 1 < n) {
            double outLen = segment(i + 1, dx, dy);
            double px = 0;
            double py = 0;
            SideOffset(dx, dy, outLen, half, px, py);
            band.Pair(p.x, p.y, p.z, px, py, v, true);
        }
    }
    if (band.strip) band.RepeatFirst(start);
    // The last vertex once more: not referenced by any index, it closes the
    // strip form the same way.
    band.Repeat(band.Count() - 1);
}

// Fills the colour and the first four words of the key: width, style id, level and draw style. The
// range and textures are set later by the caller and CloseKey.
void InitKey(tagDrawKey& key, uint32_t colour, uint32_t width, unsigned long styleId, int level, int drawStyle) {
    GridSetKeyColour(key, colour);
    key.words[0] = width;
    key.words[1] = static_cast<uint32_t>(styleId);
    key.words[2] = static_cast<uint32_t>(level);
    key.words[3] = static_cast<uint32_t>(drawStyle);
}

// The points of a line object of a 2D or 3D line layer.
bool LinePoints(CBVDBGeoObj* obj, bool threeD, const _VPointS3*& pts, int& n) {
    if (obj == nullptr) return false;
    if (threeD) {
        if (obj->GetObjType() != BVDB_GEOOBJ_BARC3D) return false;
        const CBVDBGeoBArc3D* arc = static_cast<const CBVDBGeoBArc3D*>(obj);
        pts = arc->GetData();
        n = arc->GetCount();
    } else {
        if (obj->GetObjType() != BVDB_GEOOBJ_BARC) return false;
        const CBVDBGeoBArc* arc = static_cast<const CBVDBGeoBArc*>(obj);
        pts = arc->GetData();
        n = arc->GetCount();
    }
    return pts != nullptr && n >= 2;
}

// 2D and 3D regions are both read through the 2D region class. Fewer than three points cannot
// enclose an area.
bool RegionPoints(CBVDBGeoObj* obj, _VPointS3*& pts, int& n) {
    if (obj == nullptr) return false;
    EBVDBGeoObjType t = obj->GetObjType();
    if (t != BVDB_GEOOBJ_BREGION2D && t != BVDB_GEOOBJ_BREGION3D) return false;
    const CBVDBGeoBRegion2D* region = static_cast<const CBVDBGeoBRegion2D*>(obj);
    pts = region->GetData();
    n = region->GetCount();
    return pts != nullptr && n >= 3;
}

// Calls build(points, n) for every region of set with at least three points.
template <typename Build>
void EachRegion(CBVDBGeoObjSet* set, Build&& build) {
    CVArray<CBVDBGeoObj*>& objs = set->GetData();
    for (int o = 0; o < objs.GetSize(); ++o) {
        _VPointS3* pts = nullptr;
        int n = 0;
        if (RegionPoints(objs[o], pts, n)) build(pts, n);
    }
}

// Examples: 300 becomes 512, 256 stays 256, and 0 or 1 gives 1. The loop stops at 2^31, so the
// shift never overflows to 0.
uint32_t NextPowerOfTwo(uint32_t v) {
    uint32_t p = 1;
    while (p < v && p < 0x80000000u) p <<= 1;
    return p;
}

}  // namespace

// The pixel buffer comes from CVMem::Allocate in CalculateGridImage, so it is freed through CVMem
// as well.
tagGridImage::~tagGridImage() { _tamsu_vi::CVMem::Deallocate(pixels); }

// Copies the sizes into the record that CalculateGridImage passes to AddImageToGroup.
void GridImageSizes(const tagGridImage& image, tagImageRes& out) {
    out.width = image.imageWidth;
    out.height = image.imageHeight;
    out.textureWidth = image.textureWidth;
    out.textureHeight = image.textureHeight;
    out.bitsPerPixel = image.bitsPerPixel;
}

// The colour is packed with red in the lowest byte. For example, 0x80FF0000 gives r = 0, g = 0, b
// = 1 and a = 128 / 255, about 0.502.
void GridSetKeyColour(tagDrawKey& key, uint32_t colour) {
    key.r = static_cast<float>(colour & 0xFF) / 255.0f;
    key.g = static_cast<float>((colour >> 8) & 0xFF) / 255.0f;
    key.b = static_cast<float>((colour >> 16) & 0xFF) / 255.0f;
    key.a = static_cast<float>((colour >> 24) & 0xFF) / 255.0f;
}

// Returns 2^(data level - display level). Tile data of level 16 shown at level 18 gives 0.25; a
// null id gives 1. Widths taken from styles are multiplied by this factor.
double GridStyleScale(const CBVDBID* id, int level) {
    int tileLevel = id != nullptr ? id->m_dataLevel : level;
    return std::ldexp(1.0, tileLevel - level);
}

// Every array is emptied up front, with a growth setting for vertex, index, texture coordinate and
// colour arrays and a smaller one for key arrays.
GridDrawObj::GridDrawObj() : m_iType(-1), m_pLayer(nullptr), m_iRoadState(kGridRoadStateHalo) {
    CVArray<_VPointS3>* shorts[] = {&m_arrShortVertex, &m_arrWallVertex};
    for (auto* a : shorts) a->SetSize(0, kVertexGrowBy);
    CVArray<_VPointF3>* floats[] = {&m_arrThickVertex, &m_arrFloatPoint, &m_arrLineVertex};
    for (auto* a : floats) a->SetSize(0, kVertexGrowBy);
    CVArray<unsigned short>* indices[] = {&m_arrShortIndex, &m_arrThickIndex, &m_arrLineIndex};
    for (auto* a : indices) a->SetSize(0, kVertexGrowBy);
    m_arrThickTexCoord.SetSize(0, kVertexGrowBy);
    m_arrLineTexCoord.SetSize(0, kVertexGrowBy);
    m_arrWallColour.SetSize(0, kVertexGrowBy);
    CVArray<tagDrawKey>* keys[] = {&m_arrSurfaceKey, &m_arrSimpleKey, &m_arrRoadKey, &m_arrHaloKey, &m_arrArrowKey};
    for (auto* a : keys) a->SetSize(0, kKeyGrowBy);
}

// ReleaseData calls into m_pLayer when it is non-null, so that pointer must still refer to a live
// layer at destruction.
GridDrawObj::~GridDrawObj() { ReleaseData(); }

// Example: request level 18, data level 16, layer 3, describe 0 and bound 0, 1024, 1024, 0 give
// "18_16_3_0_0_1024_1024_0_S3". The S3 key never carries the level suffix, because the
// short-vertex geometry built here does not depend on GridStyleScale.
void GridDrawObj::FormatVBOKey(const CBVDBID* id, int layerIndex) {
    if (id == nullptr) return;
    char head[160];
    std::snprintf(head, sizeof(head), "%d_%d_%d_%d_%d_%d_%d_%d", static_cast<int>(id->m_reqLevel),
                  static_cast<int>(id->m_dataLevel), layerIndex, static_cast<int>(id->m_describe),
                  static_cast<int>(id->m_bound.left), static_cast<int>(id->m_bound.right),
                  static_cast<int>(id->m_bound.top), static_cast<int>(id->m_bound.bottom));
    CVString base(head);
    m_strVBOKeyS3 = base + "_S3";
    // The road bands' widths follow the style level: a tile listed as the
    // fallback of a closer view keeps its bands apart from the same tile
    // listed at its own level, or one would draw with the other's buffer.
    if (id->m_level != id->m_reqLevel) {
        // With m_level 17, the F3 and Tex keys end in "_17_F3" and "_17_Tex".
        std::snprintf(head, sizeof(head), "_%d", static_cast<int>(id->m_level));
        base += head;
    }
    m_strVBOKeyF3 = base + "_F3";
    m_strVBOKeyTex = base + "_Tex";
}

// Returns null when there is no layer or no style table, so every style-driven method adds nothing
// in that case.
tagMapDisStyle* GridDrawObj::Style(unsigned long styleId, int level, EMAPDISSTYLE kind, int drawStyle) const {
    if (m_pLayer == nullptr || m_pLayer->m_pStyle == nullptr) return nullptr;
    tagMapDisStyle* style = m_pLayer->m_pStyle->GetResParam(styleId, static_cast<unsigned long>(level), kind,
                                                            static_cast<EMAPSTYLE>(drawStyle));
    // A record of another kind than asked would be read with the wrong layout.
    return style != nullptr && style->kind == kind ? style : nullptr;
}

// Registers the texture through a temporary icon style. drawStyle is not used.
bool GridDrawObj::AddLineTexture(CVString& name, int /*drawStyle*/) {
    if (m_pLayer == nullptr || name.IsEmpty()) return false;
    tagMapDisIconStyle icon;
    icon.kind = MAPDISSTYLE_ICON;
    icon.fileName = name;
    tagImageTextrueRes* record = m_pLayer->AddTextrueToGroup(name, &icon, nullptr);
    // Any pixel buffer left in the temporary icon is freed here, and the field is cleared
    // afterwards.
    _tamsu_vi::CVMem::Deallocate(icon.pixels);
    icon.pixels = nullptr;
    return record != nullptr;
}

// Band keys measure their ranges in indices for indexed bands and in vertices for strips, so start
// and end must be taken with the same strip flag.
int GridDrawObj::LineMark(bool strip) const { return strip ? m_arrLineVertex.GetSize() : m_arrLineIndex.GetSize(); }

// For example, start 12 and end 30 give first 12 and count 18. An empty range adds no key and
// instead hands back the textures the key already holds, which balances the AddTextrueToGroup
// calls made for it.
bool GridDrawObj::CloseKey(CVArray<tagDrawKey>& keys, tagDrawKey& key, int start, int end) {
    if (end > start) {
        key.first = start;
        key.count = end - start;
        keys.Add(key);
        return true;
    }
    if (m_pLayer != nullptr) {
        m_pLayer->ReleaseTextrueFromGroup(key.texture);
        m_pLayer->ReleaseTextrueFromGroup(key.texture2);
    }
    return false;
}

// Draws only styles of width exactly 1, as line segments. A polyline of n points adds n vertices
// and 2(n - 1) indices; for example, 4 points at base 10 give 10,11, 11,12, 12,13.
void GridDrawObj::SimpleLine(const CBVDBID* /*id*/, CBVDBGeoLayer* layer, int level, int drawStyle) {
    if (layer == nullptr) return;
    // The dimension comes from the layer, so the 2D and 3D entry points can share this code.
    const bool threeD = layer->GetType() == BVDB_GEOOBJ_BARC3D;
    CVArray<CBVDBGeoObjSet*>& sets = layer->GetData();
    for (int s = 0; s < sets.GetSize(); ++s) {
        CBVDBGeoObjSet* set = sets[s];
        if (set == nullptr) continue;
        const tagMapDisLineStyle* style =
            static_cast<const tagMapDisLineStyle*>(Style(set->GetStyle(), level, MAPDISSTYLE_LINE, drawStyle));
        if (style == nullptr || style->width != 1) continue;
        tagDrawKey key;
        InitKey(key, style->fillColour, 1, set->GetStyle(), level, drawStyle);
        const int start = m_arrShortIndex.GetSize();
        CVArray<CBVDBGeoObj*>& objs = set->GetData();
        for (int o = 0; o < objs.GetSize(); ++o) {
            const _VPointS3* pts = nullptr;
            int n = 0;
            if (!LinePoints(objs[o], threeD, pts, n)) continue;
            const int base = m_arrShortVertex.GetSize();
            for (int i = 0; i < n; ++i) m_arrShortVertex.Add(pts[i]);
            for (int i = 0; i + 1 < n; ++i) {
                m_arrShortIndex.Add(static_cast<unsigned short>(base + i));
                m_arrShortIndex.Add(static_cast<unsigned short>(base + i + 1));
            }
        }
        CloseKey(m_arrSimpleKey, key, start, m_arrShortIndex.GetSize());
    }
}

// Handles styles wider than 1. For each set, an optional arrow overlay is built first. Then comes
// exactly one of three bands: a bordered road when bit 0x01 of flags is set, a textured line when
// bit 0x10 is clear, or otherwise a plain cropped band.
void GridDrawObj::ThickLine(const CBVDBID* id, CBVDBGeoLayer* layer, int level, int drawStyle, bool strip) {
    if (layer == nullptr || m_pLayer == nullptr) return;
    const bool threeD = layer->GetType() == BVDB_GEOOBJ_BARC3D;
    const double s = GridStyleScale(id, level);
    CVArray<CBVDBGeoObjSet*>& sets = layer->GetData();
    for (int si = 0; si < sets.GetSize(); ++si) {
        CBVDBGeoObjSet* set = sets[si];
        if (set == nullptr) continue;
        const unsigned long styleId = set->GetStyle();
        tagMapDisLineStyle* style =
            static_cast<tagMapDisLineStyle*>(Style(styleId, level, MAPDISSTYLE_LINE, drawStyle));
        if (style == nullptr || style->width <= 1) continue;
        CVArray<CBVDBGeoObj*>& objs = set->GetData();
        // Feeds every polyline of the current set to build, skipping objects that LinePoints
        // rejects.
        auto each = [&](auto&& build) {
            for (int o = 0; o < objs.GetSize(); ++o) {
                const _VPointS3* pts = nullptr;
                int n = 0;
                if (LinePoints(objs[o], threeD, pts, n)) build(pts, n);
            }
        };

        // Arrows along the road.
        tagMapDisIconStyle* arrow =
            static_cast<tagMapDisIconStyle*>(Style(styleId, level, MAPDISSTYLE_ARROW, drawStyle));
        if (arrow != nullptr && !arrow->fileName.IsEmpty()) {
            CVString name = arrow->fileName;
            tagImageTextrueRes* record = m_pLayer->AddTextrueToGroup(name, arrow, nullptr);
            if (record != nullptr) {
                tagDrawKey key;
                InitKey(key, arrow->colour, style->width, styleId, level, drawStyle);
                key.texture = name;
                // Example: a 32-by-64 image at scale 0.5 gives a repeat of 32 along the line and a
                // half width of 8.
                const double repeat = record->imageHeight * s;
                const double half = record->imageWidth * s / 2;
                const int start = LineMark(strip);
                each([&](const _VPointS3* pts, int n) { Arrow(pts, n, repeat, half, strip); });
                CloseKey(m_arrArrowKey, key, start, LineMark(strip));
            }
        }

        if ((style->flags & 0x01) != 0) {
            // A bordered road: halo and body share one band; the body's cap
            // texture leaves only its middle opaque.
            const double half = s * style->borderWidth / 2;
            // Caps are added when either cap entry is zero.
            const int cap = (style->caps[0] == 0 || style->caps[1] == 0) ? 1 : 0;
            const int start = LineMark(strip);
            each([&](const _VPointS3* pts, int n) { Crop(pts, n, half, cap, strip); });
            const int end = LineMark(strip);
            tagDrawKey road;
            InitKey(road, style->fillColour, style->width, styleId, level, drawStyle);
            tagDrawKey halo;
            InitKey(halo, style->borderColour, style->borderWidth, styleId, level, drawStyle);
            // Road and halo keys cover the same range, so the same geometry is drawn twice with
            // different colours and widths.
            CloseKey(m_arrRoadKey, road, start, end);
            CloseKey(m_arrHaloKey, halo, start, end);
            // Skips the unbordered path, which would otherwise build a second band for this set.
            continue;
        }
        const double half = s * style->width / 2;
        tagDrawKey road;
        InitKey(road, style->fillColour, style->width, styleId, level, drawStyle);
        const int start = LineMark(strip);
        if ((style->flags & 0x10) == 0) {
            // A textured line: the texture repeats along it.
            CVString name = style->textureName;
            // A texture that cannot be registered skips the whole set, so no key refers to it.
            if (!AddLineTexture(name, drawStyle)) continue;
            tagImageTextrueRes* record = m_pLayer->GetImageFromGroup(name);
            // A missing record gives repeat 0, which ArrowBand raises to kMinLength.
            const double repeat = record != nullptr ? record->imageHeight * s : 0;
            road.texture = name;
            each([&](const _VPointS3* pts, int n) { Arrow(pts, n, repeat, half, strip); });
        } else {
            // Unlike the bordered path, only the first cap entry is consulted here.
            const int cap = style->caps[0] == 0 ? 1 : 0;
            each([&](const _VPointS3* pts, int n) { Crop(pts, n, half, cap, strip); });
        }
        CloseKey(m_arrRoadKey, road, start, LineMark(strip));
    }
}

// Both simple-line entry points are identical, because SimpleLine reads the dimension from the
// layer.
void GridDrawObj::CalculateGridSimpleLine(const CBVDBID* id, CBVDBGeoLayer* layer, int level, int drawStyle) {
    SimpleLine(id, layer, level, drawStyle);
}
void GridDrawObj::CalculateGridSimpleLine3D(const CBVDBID* id, CBVDBGeoLayer* layer, int level, int drawStyle) {
    SimpleLine(id, layer, level, drawStyle);
}
// The Line and LineVBO entry points differ only in the strip flag; the index argument is ignored.
void GridDrawObj::CalculateGridLine(const CBVDBID* id, CBVDBGeoLayer* layer, int level, int /*index*/, int drawStyle) {
    ThickLine(id, layer, level, drawStyle, false);
}
void GridDrawObj::CalculateGridLine3D(const CBVDBID* id, CBVDBGeoLayer* layer, int level, int /*index*/,
                                      int drawStyle) {
    ThickLine(id, layer, level, drawStyle, false);
}
void GridDrawObj::CalculateGridLineVBO(const CBVDBID* id, CBVDBGeoLayer* layer, int level, int /*index*/,
                                       int drawStyle) {
    ThickLine(id, layer, level, drawStyle, true);
}
void GridDrawObj::CalculateGridLineVBO3D(const CBVDBID* id, CBVDBGeoLayer* layer, int level, int /*index*/,
                                         int drawStyle) {
    ThickLine(id, layer, level, drawStyle, true);
}

// Always writes to target B, the m_arrLine arrays that LineMark measures.
void GridDrawObj::Crop(const _VPointS3* points, int n, double halfWidth, int cap, bool strip) {
    if (strip)
        CreatePolyLineCropListSVBO(points, n, halfWidth, cap, GRIDLINE_TARGET_B);
    else
        CreatePolyLineCropListS(points, n, halfWidth, cap, GRIDLINE_TARGET_B);
}

void GridDrawObj::Arrow(const _VPointS3* points, int n, double repeat, double halfWidth, bool strip) {
    if (strip)
        CreatePolyLineCropArrowListSVBO(points, n, repeat, halfWidth);
    else
        CreatePolyLineCropArrowListS(points, n, repeat, halfWidth);
}

// Target B writes to the m_arrLine arrays and target A to the m_arrThick arrays. Any other target,
// a null pointer or fewer than two points adds nothing.
void GridDrawObj::CreatePolyLineCropListS(const _VPointS3* points, int n, double halfWidth, int cap, int target) {
    if (points == nullptr || n < 2) return;
    if (target == GRIDLINE_TARGET_B) {
        Band band{m_arrLineVertex, m_arrLineTexCoord, m_arrLineIndex, false};
        CropBand(band, points, n, halfWidth, cap);
    } else if (target == GRIDLINE_TARGET_A) {
        Band band{m_arrThickVertex, m_arrThickTexCoord, m_arrThickIndex, false};
        CropBand(band, points, n, halfWidth, cap);
    }
}

void GridDrawObj::CreatePolyLineCropListSVBO(const _VPointS3* points, int n, double halfWidth, int cap, int target) {
    if (points == nullptr || n < 2) return;
    if (target == GRIDLINE_TARGET_B) {
        Band band{m_arrLineVertex, m_arrLineTexCoord, m_arrLineIndex, true};
        CropBand(band, points, n, halfWidth, cap);
    } else if (target == GRIDLINE_TARGET_A) {
        Band band{m_arrThickVertex, m_arrThickTexCoord, m_arrThickIndex, true};
        CropBand(band, points, n, halfWidth, cap);
    }
}

// Arrow bands always go to the m_arrLine arrays.
void GridDrawObj::CreatePolyLineCropArrowListS(const _VPointS3* points, int n, double repeat, double halfWidth) {
    if (points == nullptr || n < 2) return;
    Band band{m_arrLineVertex, m_arrLineTexCoord, m_arrLineIndex, false};
    ArrowBand(band, points, n, repeat, halfWidth);
}

void GridDrawObj::CreatePolyLineCropArrowListSVBO(const _VPointS3* points, int n, double repeat, double halfWidth) {
    if (points == nullptr || n < 2) return;
    Band band{m_arrLineVertex, m_arrLineTexCoord, m_arrLineIndex, true};
    ArrowBand(band, points, n, repeat, halfWidth);
}

// Builds one key per styled set. Its range is measured on m_arrShortIndex around the
// BGLCreatePolySurfaceList calls, which are given the short arrays for each region.
void GridDrawObj::CalculateGridSurface(const CBVDBID* /*id*/, CBVDBGeoLayer* layer, int level, int drawStyle) {
    if (layer == nullptr) return;
    CVArray<CBVDBGeoObjSet*>& sets = layer->GetData();
    for (int si = 0; si < sets.GetSize(); ++si) {
        CBVDBGeoObjSet* set = sets[si];
        if (set == nullptr) continue;
        const tagMapDisSurfaceStyle* style =
            static_cast<const tagMapDisSurfaceStyle*>(Style(set->GetStyle(), level, MAPDISSTYLE_SURFACE, drawStyle));
        if (style == nullptr) continue;
        tagDrawKey key;
        InitKey(key, style->colour, 0, set->GetStyle(), level, drawStyle);
        const int start = m_arrShortIndex.GetSize();
        const int firstVertex = m_arrShortVertex.GetSize();
        EachRegion(set, [&](_VPointS3* pts, int n) {
            BGLCreatePolySurfaceList(m_arrShortVertex, m_arrShortIndex, pts, n, 0, 1.0f);
        });
        // m_arrFloatPoint gets one entry for each short vertex added by this set, in the same
        // order. For example, x = 1234 becomes 123.4.
        if (drawStyle == MAPSTYLE_INDOOR) {
            // Indoor maps draw their surfaces from float copies in tenths.
            for (int v = firstVertex; v < m_arrShortVertex.GetSize(); ++v) {
                _VPointF3 p;
                p.x = m_arrShortVertex[v].x / 10.0f;
                p.y = m_arrShortVertex[v].y / 10.0f;
                p.z = m_arrShortVertex[v].z / 10.0f;
                m_arrFloatPoint.Add(p);
            }
        }
        CloseKey(m_arrSurfaceKey, key, start, m_arrShortIndex.GetSize());
    }
}

// Outlines each region with a cropped band without caps. Each set's range goes into m_arrHaloKey.
void GridDrawObj::CalculateGridSurfaceBorder(const CBVDBID* id, CBVDBGeoLayer* layer, int level, int drawStyle) {
    if (layer == nullptr) return;
    const double s = GridStyleScale(id, level);
    const int firstVertex = m_arrLineVertex.GetSize();
    CVArray<CBVDBGeoObjSet*>& sets = layer->GetData();
    for (int si = 0; si < sets.GetSize(); ++si) {
        CBVDBGeoObjSet* set = sets[si];
        if (set == nullptr) continue;
        const tagMapDisSurfaceStyle* style =
            static_cast<const tagMapDisSurfaceStyle*>(Style(set->GetStyle(), level, MAPDISSTYLE_SURFACE, drawStyle));
        if (style == nullptr || style->borderWidth == 0) continue;
        double half = style->borderWidth;
        // Outside indoor maps, the width is scaled. For example, borderWidth 2 at scale 0.5 gives
        // 2 * 0.5 * 1.5 = 1.5.
        if (drawStyle != MAPSTYLE_INDOOR) half *= s * 1.5;
        tagDrawKey key;
        InitKey(key, style->borderColour, style->borderWidth, set->GetStyle(), level, drawStyle);
        const int start = m_arrLineIndex.GetSize();
        EachRegion(set, [&](_VPointS3* pts, int n) { CreatePolyLineCropListS(pts, n, half, 0, GRIDLINE_TARGET_B); });
        CloseKey(m_arrHaloKey, key, start, m_arrLineIndex.GetSize());
    }
    // Divides every line vertex added since this call began, after all sets are done, so indoor
    // borders share the tenths of the indoor surfaces.
    if (drawStyle == MAPSTYLE_INDOOR) {
        for (int v = firstVertex; v < m_arrLineVertex.GetSize(); ++v) {
            m_arrLineVertex[v].x /= 10.0f;
            m_arrLineVertex[v].y /= 10.0f;
            m_arrLineVertex[v].z /= 10.0f;
        }
    }
}

// Buildings are built only above level 17. Three walks over the sets produce wall, roof and
// outline keys, in that order, all in m_arrHouseKey.
void GridDrawObj::CalculateGridHouse(CBVDBGeoLayer* layer, int level, int drawStyle) {
    if (layer == nullptr || level <= 17) return;
    CVArray<CBVDBGeoObjSet*>& sets = layer->GetData();
    auto walk = [&](auto&& perSet) {
        for (int si = 0; si < sets.GetSize(); ++si) {
            CBVDBGeoObjSet* set = sets[si];
            if (set == nullptr) continue;
            const tagMapDisBuildingStyle* style = static_cast<const tagMapDisBuildingStyle*>(
                Style(set->GetStyle(), level, MAPDISSTYLE_BUILDING, drawStyle));
            if (style != nullptr) perSet(set, *style);
        }
    };
    // Keys stay in step across the three walks even when a range is empty,
    // so the drawing can split them in thirds.
    auto keep = [&](tagDrawKey& key, int start, int end) {
        key.first = start;
        key.count = end - start;
        m_arrHouseKey.Add(key);
    };
    // Wall ranges count entries of m_arrWallVertex, not indices. IsConsistent checks the first
    // third of the keys against that count.
    walk([&](CBVDBGeoObjSet* set, const tagMapDisBuildingStyle& style) {
        tagDrawKey key;
        InitKey(key, style.wallColour, 0, set->GetStyle(), level, drawStyle);
        const int start = m_arrWallVertex.GetSize();
        EachRegion(set, [&](_VPointS3* pts, int n) {
            BGLCreatePolyHouseSideList(m_arrWallVertex, m_arrWallColour, pts, n, style.wallColour, style.outlineHeight,
                                       style.heightScale);
        });
        keep(key, start, m_arrWallVertex.GetSize());
    });
    walk([&](CBVDBGeoObjSet* set, const tagMapDisBuildingStyle& style) {
        tagDrawKey key;
        InitKey(key, style.roofColour, 0, set->GetStyle(), level, drawStyle);
        const int start = m_arrShortIndex.GetSize();
        EachRegion(set, [&](_VPointS3* pts, int n) {
            BGLCreatePolySurfaceList(m_arrShortVertex, m_arrShortIndex, pts, n, style.outlineHeight, style.heightScale);
        });
        keep(key, start, m_arrShortIndex.GetSize());
    });
    // Regions whose first point lies below outlineHeight get no outline.
    walk([&](CBVDBGeoObjSet* set, const tagMapDisBuildingStyle& style) {
        tagDrawKey key;
        InitKey(key, style.outlineColour, 0, set->GetStyle(), level, drawStyle);
        const int start = m_arrShortIndex.GetSize();
        const float scale = style.heightScale;
        EachRegion(set, [&](_VPointS3* pts, int n) {
            if (pts[0].z < static_cast<int>(style.outlineHeight)) return;
            const int base = m_arrShortVertex.GetSize();
            for (int i = 0; i < n; ++i) {
                _VPointS3 p = pts[i];
                if (scale > 0 && scale != 1.0f) {
                    // A tall block under a large scale stays at the highest
                    // height a vertex can hold.
                    const double z = std::fmax(-32768.0, std::fmin(32767.0, p.z * static_cast<double>(scale)));
                    p.z = static_cast<int16_t>(z);
                }
                m_arrShortVertex.Add(p);
            }
            for (int i = 0; i < n; ++i) {
                // j wraps to 0 for the last point, closing the loop from point n - 1 back to point
                // 0.
                const int j = (i + 1) % n;
                const _VPointS3& a = pts[i];
                const _VPointS3& b = pts[j];
                // An edge on the tile border belongs to the neighbour's
                // building too: it gets no outline.
                bool border = (a.x == b.x && (a.x == 0 || a.x == 1024)) || (a.y == b.y && (a.y == 0 || a.y == 1024));
                // A border edge still adds two indices, both 0, so each region adds exactly 2n
                // indices, but that edge has zero length.
                m_arrShortIndex.Add(static_cast<unsigned short>(border ? 0 : base + i));
                m_arrShortIndex.Add(static_cast<unsigned short>(border ? 0 : base + j));
            }
        });
        keep(key, start, m_arrShortIndex.GetSize());
    });
}

// Turns each image object into a texture record listed in m_arrImage and registered with the layer
// under a key built from the tile id.
void GridDrawObj::CalculateGridImage(const CBVDBID* id, CBVDBGeoLayer* layer, int /*level*/) {
    if (layer == nullptr || id == nullptr) return;
    CVArray<CBVDBGeoObjSet*>& sets = layer->GetData();
    for (int si = 0; si < sets.GetSize(); ++si) {
        CBVDBGeoObjSet* set = sets[si];
        if (set == nullptr) continue;
        CVArray<CBVDBGeoObj*>& objs = set->GetData();
        for (int o = 0; o < objs.GetSize(); ++o) {
            CBVDBGeoObj* obj = objs[o];
            if (obj == nullptr || obj->GetObjType() != BVDB_GEOOBJ_IMAGE) continue;
            const CBVDBGeoImage* geo = static_cast<const CBVDBGeoImage*>(obj);
            unsigned w = 0;
            unsigned h = 0;
            int depth = 0;
            const char* pixels = geo->GetData(&w, &h, &depth);
            // Accepts only non-empty images of at most 4096 pixels per side, with 24 or 32 bits
            // per pixel.
            if (pixels == nullptr || w == 0 || h == 0 || w > 4096 || h > 4096 || (depth != 24 && depth != 32)) continue;
            const uint32_t bpp = static_cast<uint32_t>(depth) / 8;
            // The product is formed in 64 bits, so a large width times height cannot wrap before
            // being compared with the data length.
            if (static_cast<uint64_t>(w) * h * bpp > static_cast<uint64_t>(geo->m_lDataLen)) continue;
            tagGridImage* image = _tamsu_vi::VNew<tagGridImage>(1, __FILE__, __LINE__);
            if (image == nullptr) continue;
            image->imageWidth = w;
            image->imageHeight = h;
            image->textureWidth = NextPowerOfTwo(w);
            image->textureHeight = NextPowerOfTwo(h);
            image->bitsPerPixel = static_cast<uint32_t>(depth);
            image->x = static_cast<int16_t>(geo->m_nValue1);
            image->y = static_cast<int16_t>(geo->m_nValue2);
            // At most 4096 * 4096 * 4 bytes, about 64 MB.
            const size_t bytes = static_cast<size_t>(image->textureWidth) * image->textureHeight * bpp;
            image->pixels = static_cast<uint8_t*>(
                _tamsu_vi::CVMem::Allocate(static_cast<unsigned long>(bytes), __FILE__, __LINE__));
            if (image->pixels == nullptr) {
                _tamsu_vi::VDelete(image);
                continue;
            }
            // When the image already has power-of-two sides, one copy suffices. Otherwise each row
            // is copied to the start of a wider, zeroed row. For example, 300 by 200 at 3 bytes
            // per pixel becomes 512 by 256, and 900 bytes are copied into each 1536-byte row.
            if (image->textureWidth == w && image->textureHeight == h) {
                std::memcpy(image->pixels, pixels, bytes);
            } else {
                std::memset(image->pixels, 0, bytes);
                for (unsigned row = 0; row < h; ++row)
                    std::memcpy(image->pixels + static_cast<size_t>(row) * image->textureWidth * bpp,
                                pixels + static_cast<size_t>(row) * w * bpp, static_cast<size_t>(w) * bpp);
            }
            char text[200];
            // For this describe value, the key uses column, row and the id's name. The name is
            // copied with a terminator, because m_name may fill its whole array.
            if (id->m_describe == 65537) {
                char name[sizeof(id->m_name) + 1];
                std::memcpy(name, id->m_name, sizeof(id->m_name));
                name[sizeof(id->m_name)] = 0;
                std::snprintf(text, sizeof(text), "%d_%d_%d_%d_%s", static_cast<int>(id->m_dataLevel),
                              static_cast<int>(id->m_describe), static_cast<int>(id->m_col),
                              static_cast<int>(id->m_row), name);
            } else {
                std::snprintf(text, sizeof(text), "%d_%d_%d_%d_%d_%d", static_cast<int>(id->m_dataLevel),
                              static_cast<int>(id->m_describe), static_cast<int>(id->m_bound.left),
                              static_cast<int>(id->m_bound.right), static_cast<int>(id->m_bound.top),
                              static_cast<int>(id->m_bound.bottom));
            }
            image->key = CVString(text);
            // The layer receives the sizes only. The pixels stay owned by the image record until
            // ReleaseData.
            if (m_pLayer != nullptr) {
                tagImageRes sizes;
                GridImageSizes(*image, sizes);
                m_pLayer->AddImageToGroup(image->key, &sizes);
            }
            const int before = m_arrImage.GetSize();
            m_arrImage.Add(image);
            if (m_arrImage.GetSize() == before) {
                // Not listed (no memory): nothing else would ever free it.
                if (m_pLayer != nullptr) m_pLayer->ReleaseTextrueFromGroup(image->key);
                _tamsu_vi::VDelete(image);
            }
        }
    }
}

// Example: a 14-character name becomes 8 characters, a backslash, then 6 more. A 20-character name
// grows to 21 and is then cut to 15 characters followed by "...".
CVString GridDrawObj::StreetName(const CVString& name) {
    CVString out = name;
    if (out.GetLength() > 12) out = out.Left(8) + CVString(VTEXT("\\")) + out.Mid(8);
    if (out.GetLength() > 17) out = out.Left(15) + "...";
    return out;
}

// Returns a heading in degrees where +y is 0 and +x is 90. For example, (1, 0) gives 90; (-1, 0)
// gives 90 + 180 = 270; (0, -1) gives atan(-inf) = -90, so 180. When dx is 0, dy / dx is infinite,
// and atan still returns plus or minus 90.
double GridDrawObj::StreetHeading(double dx, double dy) {
    // A zero vector has no direction; north stands in for it rather than a
    // NaN that falls into no compass sector.
    if (dx == 0 && dy == 0) return 0;
    double h = 90.0 - std::atan(dy / dx) * 180.0 / 3.14159265358979323846;
    if (dx < -0.0000001) h += 180.0;
    // fmod and the correction keep the result within [0, 360).
    h = std::fmod(h, 360.0);
    if (h < 0) h += 360.0;
    return h;
}

// Eight 45-degree sectors, each centred on a multiple of 45. For example, 100 gives floor(122.5 /
// 45) = 2, and 350 gives 8 % 8 = 0. NaN and negative headings map to sector 0.
CVString GridDrawObj::CompassLabel(double heading) {
    static const unsigned short* const kLabels[8] = {VTEXT("北"), VTEXT("东\\北"), VTEXT("东"), VTEXT("东\\南"),
                                                     VTEXT("南"), VTEXT("西\\南"), VTEXT("西"), VTEXT("西\\北")};
    if (!(heading >= 0)) heading = 0;
    int sector = static_cast<int>(std::floor((heading + 22.5) / 45.0)) % 8;
    return CVString(kLabels[sector]);
}

namespace {

// The style of a street mark: the id the vector names, or the set's when it
// names none.
unsigned long StreetStyleId(int32_t own, unsigned long setStyle) {
    return own != 0 ? static_cast<unsigned long>(own) : setStyle;
}

}  // namespace

// For each street vector, this adds an arrow key whose r carries m_fValue and whose g carries the
// heading. It also adds an anchor point, a name key in m_arrHouseKey and a compass key in
// m_arrSurfaceKey, plus an optional road strip in m_arrRoadKey. For this object type, these arrays
// are reused for these parallel lists, which IsConsistent checks by length.
void GridDrawObj::CalculateStreetLine(const CBVDBID* /*id*/, CBVDBGeoLayer* layer, int level, int /*index*/,
                                      int drawStyle) {
    if (layer == nullptr || m_pLayer == nullptr) return;
    CVArray<CBVDBGeoObjSet*>& sets = layer->GetData();
    for (int si = 0; si < sets.GetSize(); ++si) {
        CBVDBGeoObjSet* set = sets[si];
        if (set == nullptr) continue;
        CVArray<CBVDBGeoObj*>& objs = set->GetData();
        for (int o = 0; o < objs.GetSize(); ++o) {
            CBVDBGeoObj* obj = objs[o];
            if (obj == nullptr || obj->GetObjType() != BVDB_GEOOBJ_STREETVECTOR) continue;
            CBVDBStreetVector* street = static_cast<CBVDBStreetVector*>(obj);
            const _VPointS3* pts = street->m_arc.GetData();
            // Without a second point there is nothing to anchor the label to.
            if (pts == nullptr || street->m_arc.GetCount() < 2) continue;
            const unsigned long lineId = StreetStyleId(street->m_arc.m_nStyle, set->GetStyle());
            const auto* line =
                static_cast<const tagMapDisLineStyle*>(Style(lineId, level, MAPDISSTYLE_LINE, drawStyle));
            const unsigned long iconId = StreetStyleId(street->m_nValues[0], set->GetStyle());
            tagMapDisIconStyle* icon =
                static_cast<tagMapDisIconStyle*>(Style(iconId, level, MAPDISSTYLE_ICON, drawStyle));
            // A road is its anchor, arrow, name and label at one position of
            // four parallel lists; one without an arrow image is left out
            // whole, so that no later road answers for its neighbour.
            if (line == nullptr || icon == nullptr || icon->fileName.IsEmpty()) continue;
            CVString arrowName = icon->fileName;
            if (m_pLayer->AddTextrueToGroup(arrowName, icon, nullptr) == nullptr) continue;
            tagDrawKey arrow;
            // Colour fields start at white, then r and g are overwritten with data rather than
            // colour.
            InitKey(arrow, 0xFFFFFFFFu, 0, iconId, level, drawStyle);
            arrow.texture = arrowName;
            arrow.r = street->m_fValue;
            arrow.g = static_cast<float>(StreetHeading(pts[1].x - pts[0].x, pts[1].y - pts[0].y));
            // The optional second texture is the pressed image. words[4] keeps its style id, and
            // is set only when that texture was registered.
            if (street->m_nValues[1] != 0) {
                auto* pressed = static_cast<tagMapDisIconStyle*>(
                    Style(static_cast<unsigned long>(street->m_nValues[1]), level, MAPDISSTYLE_ICON, drawStyle));
                CVString pressedName = pressed != nullptr ? pressed->fileName : CVString();
                if (!pressedName.IsEmpty() && m_pLayer->AddTextrueToGroup(pressedName, pressed, nullptr) != nullptr) {
                    arrow.texture2 = pressedName;
                    arrow.words[4] = static_cast<uint32_t>(street->m_nValues[1]);
                }
            }
            const int before = m_arrArrowKey.GetSize();
            m_arrArrowKey.Add(arrow);
            // When the arrow cannot be listed, the road is dropped before the anchor and labels
            // are added, so the four lists stay the same length.
            if (m_arrArrowKey.GetSize() == before) {
                m_pLayer->ReleaseTextrueFromGroup(arrow.texture);
                m_pLayer->ReleaseTextrueFromGroup(arrow.texture2);
                continue;
            }
            _VPointF3 anchor;
            anchor.x = pts[1].x;
            anchor.y = pts[1].y;
            anchor.z = pts[1].z;
            m_arrFloatPoint.Add(anchor);

            // The name and the compass label; a road without either keeps
            // an empty key in its place.
            tagDrawKey name;
            InitKey(name, 0xFFFFFFFFu, 0, StreetStyleId(street->m_nValue, set->GetStyle()), level, drawStyle);
            tagMapDisStyle* nameText = Style(name.words[1], level, MAPDISSTYLE_TEXT, drawStyle);
            if (nameText != nullptr && street->m_szName[0] != 0) {
                CVString label = StreetName(CVString(street->m_szName));
                // The label text is passed along so the layer can render it. The key takes the
                // texture only when registration succeeds, otherwise it stays empty but listed.
                if (m_pLayer->AddTextrueToGroup(label, nameText, &label) != nullptr) name.texture = label;
            }
            m_arrHouseKey.Add(name);
            tagDrawKey compass;
            InitKey(compass, 0xFFFFFFFFu, 0, StreetStyleId(street->m_nValues[2], set->GetStyle()), level, drawStyle);
            tagMapDisStyle* compassText = Style(compass.words[1], level, MAPDISSTYLE_TEXT, drawStyle);
            if (compassText != nullptr) {
                // The label uses the float heading stored in the key, so it falls in the same
                // sector as the value drawn.
                CVString label = CompassLabel(arrow.g);
                if (m_pLayer->AddTextrueToGroup(label, compassText, &label) != nullptr) compass.texture = label;
            }
            m_arrSurfaceKey.Add(compass);

            // The road on the ground: the line drawn out from the panorama
            // along its direction, kStreetRoadLength long, as one strip.
            const double dx = pts[1].x - pts[0].x;
            const double dy = pts[1].y - pts[0].y;
            const double length = std::sqrt(dx * dx + dy * dy);
            if (length <= 0 || line->width == 0) continue;
            // Example: dx = 3, dy = 4 gives length 5, so the road ends at pts[0] plus (3, 4) *
            // kStreetRoadLength / 5, rounded to 16-bit integers.
            const double k = kStreetRoadLength / length;
            _VPointS3 road[2];
            road[0] = pts[0];
            road[1].x = static_cast<int16_t>(std::lround(pts[0].x + dx * k));
            road[1].y = static_cast<int16_t>(std::lround(pts[0].y + dy * k));
            road[1].z = pts[0].z;
            tagDrawKey strip;
            InitKey(strip, line->fillColour, line->width, lineId, level, drawStyle);
            const int start = LineMark(true);
            // A strip without caps, so this key's range counts vertices.
            Crop(road, 2, line->width / 2.0, 0, true);
            CloseKey(m_arrRoadKey, strip, start, LineMark(true));
        }
    }
}

namespace {

bool IndicesBelow(const CVArray<unsigned short>& indices, int count) {
    for (int i = 0; i < indices.GetSize(); ++i)
        if (indices[i] >= count) return false;
    return true;
}

// Checks keys in [from, to). Comparing count with size - first avoids forming first + count. For
// example, size 100, first 90 and count 20 fails because 20 > 10.
bool KeysWithin(const CVArray<tagDrawKey>& keys, int from, int to, int size) {
    for (int k = from; k < to; ++k) {
        const tagDrawKey& key = keys[k];
        if (key.first < 0 || key.count < 0 || key.first > size || key.count > size - key.first) return false;
    }
    return true;
}

}  // namespace

// Checks that the texture coordinate and colour arrays match their vertex arrays, that every index
// is within its vertex array, and that every key range fits the array it measures.
bool GridDrawObj::IsConsistent() const {
    if (m_arrLineTexCoord.GetSize() != 2 * m_arrLineVertex.GetSize()) return false;
    if (m_arrThickTexCoord.GetSize() != 2 * m_arrThickVertex.GetSize()) return false;
    if (m_arrWallColour.GetSize() != m_arrWallVertex.GetSize()) return false;
    if (!IndicesBelow(m_arrShortIndex, m_arrShortVertex.GetSize())) return false;
    if (!IndicesBelow(m_arrLineIndex, m_arrLineVertex.GetSize())) return false;
    if (!IndicesBelow(m_arrThickIndex, m_arrThickVertex.GetSize())) return false;
    const int shortIndices = m_arrShortIndex.GetSize();
    // Band keys count indices, or vertices when the band is a strip.
    const int band = m_arrLineIndex.GetSize() > 0 ? m_arrLineIndex.GetSize() : m_arrLineVertex.GetSize();
    if (!KeysWithin(m_arrSimpleKey, 0, m_arrSimpleKey.GetSize(), shortIndices)) return false;
    if (!KeysWithin(m_arrRoadKey, 0, m_arrRoadKey.GetSize(), band)) return false;
    if (!KeysWithin(m_arrHaloKey, 0, m_arrHaloKey.GetSize(), band)) return false;
    if (!KeysWithin(m_arrArrowKey, 0, m_arrArrowKey.GetSize(), band)) return false;
    // For buildings, the first third of the keys measures wall vertices, and the other two thirds
    // measure short indices.
    if (m_iType == BVDB_GEOOBJ_BREGION3D) {
        const int n = m_arrHouseKey.GetSize();
        if (n % 3 != 0) return false;
        if (!KeysWithin(m_arrHouseKey, 0, n / 3, m_arrWallVertex.GetSize())) return false;
        if (!KeysWithin(m_arrHouseKey, n / 3, n, shortIndices)) return false;
    }
    if (m_iType == BVDB_GEOOBJ_STREETVECTOR) {
        // One anchor, arrow, name and label per road.
        const int roads = m_arrArrowKey.GetSize();
        if (m_arrFloatPoint.GetSize() != roads || m_arrHouseKey.GetSize() != roads ||
            m_arrSurfaceKey.GetSize() != roads)
            return false;
    } else if (!KeysWithin(m_arrSurfaceKey, 0, m_arrSurfaceKey.GetSize(), shortIndices)) {
        return false;
    }
    return true;
}

// Both textures of each key are handed back before the keys are removed. Without a layer, the keys
// are only removed.
void GridDrawObj::ReleaseKeys(CVArray<tagDrawKey>& keys) {
    if (m_pLayer != nullptr) {
        for (int i = 0; i < keys.GetSize(); ++i) {
            m_pLayer->ReleaseTextrueFromGroup(keys[i].texture);
            m_pLayer->ReleaseTextrueFromGroup(keys[i].texture2);
        }
    }
    keys.RemoveAll();
}

// Clears all geometry, frees the image records after handing their keys back, releases every key's
// textures, and releases and empties the VBO keys. A second call therefore finds nothing left to
// release.
void GridDrawObj::ReleaseData() {
    m_arrShortVertex.RemoveAll();
    m_arrShortIndex.RemoveAll();
    m_arrThickVertex.RemoveAll();
    m_arrThickIndex.RemoveAll();
    m_arrFloatPoint.RemoveAll();
    m_arrThickTexCoord.RemoveAll();
    m_arrWallVertex.RemoveAll();
    m_arrWallColour.RemoveAll();
    m_arrLineVertex.RemoveAll();
    m_arrLineTexCoord.RemoveAll();
    m_arrLineIndex.RemoveAll();
    for (int i = 0; i < m_arrImage.GetSize(); ++i) {
        tagGridImage* image = m_arrImage[i];
        if (image == nullptr) continue;
        // The image is unregistered before it is deleted, because image->key is read from the
        // record.
        if (m_pLayer != nullptr) m_pLayer->ReleaseTextrueFromGroup(image->key);
        _tamsu_vi::VDelete(image);
    }
    m_arrImage.RemoveAll();
    CVArray<tagDrawKey>* keys[] = {&m_arrHouseKey, &m_arrSurfaceKey, &m_arrSimpleKey,
                                   &m_arrRoadKey,  &m_arrHaloKey,    &m_arrArrowKey};
    for (auto* k : keys) ReleaseKeys(*k);
    CVString* vbo[] = {&m_strVBOKeyF3, &m_strVBOKeyTex, &m_strVBOKeyS3};
    for (CVString* key : vbo) {
        if (!key->IsEmpty() && m_pLayer != nullptr) m_pLayer->ReleaseVBOFromGroup(*key);
        key->Empty();
    }
}

}  // namespace _tamsu_framework

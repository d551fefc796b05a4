// The route layer: loading, per-level strip caches, the car piece and the
// drawing of the band.
#include "view/VNavigationLayer.h"

#include <GLES/gl.h>

#include <algorithm>
#include <cmath>
#include <new>

#include "com/gdi/bgl/BGLPolyLine.h"
#include "com/util/spatial/SpatialUtil.h"
#include "view/VLayerHandle.h"
#include "view/VMathUtil.h"
#include "vos/VMem.h"

namespace _tamsu_framework {

using _tamsu_vi::_VPoint;
using _tamsu_vi::_VPoint3;

// This miss count is static, so every navigation layer adds to the same one. Draw resets it
// whenever a layer's built level matches the map, or after it asks for a reload.
std::atomic<int32_t> CBNavigationLayer::m_iMissCount{0};
// This GL texture is shared by all layers. DrawLine binds it first and binds it again after each
// textured key.
std::atomic<uint32_t> CBNavigationLayer::m_uiRoadTexture{0};

namespace {

// Level caches exist for levels 15 to 19 and are indexed by kLevelCacheMax - level, so level 19
// uses slot 0 and level 15 uses slot 4.
constexpr int kLevelCacheMax = 19;
constexpr int kLevelCacheMin = 15;
// After five failed loads in a row, Draw asks for a dirty reload.
constexpr int kMissesToReload = 5;

void SetKeyColour(tagDrawKey& key, uint32_t colour) {
    // The colour's lowest byte is red and its highest is alpha, so 0x80FF0000 gives r 0, g 0, b 1
    // and a about 0.502.
    key.r = static_cast<float>(colour & 0xFFu) / 255.0f;
    key.g = static_cast<float>((colour >> 8) & 0xFFu) / 255.0f;
    key.b = static_cast<float>((colour >> 16) & 0xFFu) / 255.0f;
    key.a = static_cast<float>((colour >> 24) & 0xFFu) / 255.0f;
}

// The builders write indices of the whole vertex array in 16 bits; every
// key keeps its own from its vertex base, so they are taken relative to it
// (exact modulo 2^16 while one key holds fewer than 65536 vertices).
void RebaseIndices(CVArray<unsigned short>& indices, int firstIndex, int vertexBase) {
    // Subtraction is modulo 2^16. For example, an index for vertex 65532 with base 65530 becomes
    // 2.
    for (int i = firstIndex; i < indices.GetSize(); ++i)
        indices[i] = static_cast<unsigned short>(indices[i] - static_cast<unsigned int>(vertexBase));
}

// Geometry points (map units times 100) as builder points in map units.
void ToMapPoints(const CVArray<_VPoint>& in, CVArray<_VPoint3>& out) {
    out.SetSize(in.GetSize());
    for (int i = 0; i < out.GetSize(); ++i) {
        // Integer division truncates towards zero, so 12345 gives 123 and -150 gives -1.
        out[i].x = in[i].x / 100;
        out[i].y = in[i].y / 100;
        out[i].z = 0;
    }
}

// 2^(18 - level): map units per screen pixel at level.
float UnitsPerPixel(int level) { return static_cast<float>(std::ldexp(1.0, 18 - level)); }

// The texture style of a line style, or null for a plain line.
tagMapDisIconStyle* LineTexture(IVStyleInterface* style, const tagLineStyle* line) {
    // A non-zero unused field is used as the point style id of the line's texture.
    if (style == nullptr || line == nullptr || line->unused == 0) return nullptr;
    return style->GetPointDrawParam(line->unused);
}

// A plain band of the given full width for points, as one key's vertices.
void AppendPlainBand(tagNaviStrip& strip, const CVArray<_VPoint3>& points, uint32_t colour, float width) {
    // Fewer than two points add no vertices and no indices.
    if (points.GetSize() < 2) return;
    const int firstIndex = strip.indices.GetSize();
    const int base = strip.vertices.GetSize();
    _tamsu_vi::BGLCreatePolyLineCropFixedList(strip.vertices, strip.texCoords, strip.indices, points.GetData(),
                                              points.GetSize(), colour, width, 1);
    RebaseIndices(strip.indices, firstIndex, base);
}

void ReleaseElementTextures(CBaseLayer* layer, CDataset3D& elements) {
    for (int i = 0; i < elements.m_elements.GetSize(); ++i) {
        CGeoElement3D& e = elements.m_elements[i];
        if (layer != nullptr) {
            layer->ReleaseTextrueFromGroup(e.m_attr.m_strTexture);
            layer->ReleaseTextrueFromGroup(e.m_attr.m_strTexture2);
            layer->ReleaseTextrueFromGroup(e.m_str1);
            layer->ReleaseTextrueFromGroup(e.m_str2);
        }
        e.m_attr.m_strTexture.Empty();
        e.m_attr.m_strTexture2.Empty();
    }
    elements.Clear();
}

}  // namespace

// Halves round away from zero and the result is held in 1 to 20, so 14.5 gives 15, 0.3 gives 1 and
// 25 gives 20.
int NaviSimplifyLevel(float level) { return std::min(20, std::max(1, static_cast<int>(V_Round(level)))); }

// ---------------------------------------------------------------- strips

tagNaviStrip::tagNaviStrip() {
    vertices.SetSize(0, 1024);
    indices.SetSize(0, 1024);
    keys.SetSize(0, 1024);
    texCoords.SetSize(0, 1024);
}

void tagNaviStrip::Clear() {
    // The blocks are kept: a draw buffer is refilled with a strip of about
    // the same size on every hand-over.
    vertices.RemoveAt(0, vertices.GetSize());
    indices.RemoveAt(0, indices.GetSize());
    keys.RemoveAt(0, keys.GetSize());
    texCoords.RemoveAt(0, texCoords.GetSize());
}

void tagNaviStrip::Free() {
    // Unlike Clear, this uses RemoveAll. DropAll and ClearLayer use it where the strip is dropped
    // rather than refilled.
    vertices.RemoveAll();
    indices.RemoveAll();
    keys.RemoveAll();
    texCoords.RemoveAll();
}

bool tagNaviStrip::CopyFrom(const tagNaviStrip& o) {
    Clear();
    vertices.Copy(o.vertices);
    indices.Copy(o.indices);
    keys.Copy(o.keys);
    texCoords.Copy(o.texCoords);
    // A copy that falls short leaves the strip empty rather than partial. An empty strip draws
    // nothing, because DrawLine needs two vertices.
    if (vertices.GetSize() != o.vertices.GetSize() || indices.GetSize() != o.indices.GetSize() ||
        keys.GetSize() != o.keys.GetSize() || texCoords.GetSize() != o.texCoords.GetSize()) {
        Free();
        return false;
    }
    return true;
}

bool NaviBuildTexturedStrip(CBaseLayer& layer, IVStyleInterface* style, CVArray<CGeoElement3D>& elements, int from,
                            int to, float texUnits, float halfWidth, tagNaviStrip& strip) {
    CVArray<_VPoint3> points;
    // runFirstKey is the first key of the band being gathered. total is the running index count
    // that sets each key's first index.
    int runFirstKey = strip.keys.GetSize();
    int total = strip.indices.GetSize();
    float texLength = 0;
    float width = halfWidth;
    // One band of the points gathered so far; its keys take its vertex base.
    auto flush = [&]() {
        const int base = strip.vertices.GetSize();
        // A key's vertex base is known only at flush time, because the band's vertices start where
        // the vertex array ends then.
        for (int i = runFirstKey; i < strip.keys.GetSize(); ++i) strip.keys[i].words[0] = static_cast<uint32_t>(base);
        if (points.GetSize() >= 2) {
            const int firstIndex = strip.indices.GetSize();
            _tamsu_vi::CreatePolyLineTextrueFixedListS(strip.vertices, strip.texCoords, strip.indices, points.GetData(),
                                                       points.GetSize(), texLength, width);
            RebaseIndices(strip.indices, firstIndex, base);
        }
        points.RemoveAll();
        runFirstKey = strip.keys.GetSize();
    };
    bool complete = true;
    for (int i = from; i < to; ++i) {
        CGeoElement3D& e = elements[i];
        tagLineStyle* p = style != nullptr ? style->GetLineDrawParam(e.m_attr.m_iNst) : nullptr;
        tagLineStyle* q = style != nullptr ? style->GetLineDrawParam(e.m_attr.m_iFst) : nullptr;
        // A missing style ends the walk. The keys already added are still flushed at the end.
        if (p == nullptr || q == nullptr) {
            complete = false;
            break;
        }
        if (e.m_geo.GetType() != _tamsu_vi::VECTOR_TYPE_LINE) continue;
        tagDrawKey key;
        key.r = key.g = key.b = key.a = 1.0f;
        tagMapDisIconStyle* pt = LineTexture(style, p);
        tagMapDisIconStyle* qt = LineTexture(style, q);
        // Only the first texture's record is used, for its image height. The second texture is
        // only added to the group, so that its name in m_strTexture2 can be released later.
        tagImageTextrueRes* record = pt != nullptr ? layer.AddTextrueToGroup(pt->fileName, pt, nullptr) : nullptr;
        if (qt != nullptr) layer.AddTextrueToGroup(qt->fileName, qt, nullptr);
        int counted = 0;
        if (record != nullptr) {
            // A band that would pass 16-bit indices is ended before this
            // element, which starts the next one.
            int adding = 0;
            for (int k = 0; k < e.m_geo.GetPartSize(); ++k) adding += e.m_geo.GetPartContentSize(k);
            // The band is split only when it already holds points, so a single element larger than
            // the limit still forms one band.
            if (points.GetSize() > 0 && points.GetSize() + adding > kNaviTexturedRunPoints) flush();
            // For example, an image 32 high at level 16 (4 units per pixel) repeats every 128 map
            // units.
            texLength = static_cast<float>(record->imageHeight) * texUnits;
            // A non-positive halfWidth means "take it from the style": with halfWidth -4 and
            // weight 10, width is 4 × 10 × 0.5 = 20.
            if (halfWidth <= 0) width = -halfWidth * static_cast<float>(p->weight) * 0.5f;
            for (int k = 0; k < e.m_geo.GetPartSize(); ++k) {
                const CVArray<_VPoint3>& part = *e.m_geo.GetPart(k);
                const int n = part.GetSize();
                if (n == 0) continue;
                int start = 0;
                // A part that starts where the band ends skips its shared first point, so the band
                // continues without a zero-length segment.
                if (points.GetSize() > 0 && points[points.GetSize() - 1].x == part[0].x &&
                    points[points.GetSize() - 1].y == part[0].y)
                    start = 1;
                // A key's count comes from the formula 12n − 18 for a band of n points, not from
                // what the builder writes. For example, going from 0 to 3 points counts 18, and
                // from 3 to 5 points counts 24.
                const int before = std::max(0, 12 * points.GetSize() - 18);
                for (int j = start; j < n; ++j) points.Add(part[j]);
                counted += std::max(0, 12 * points.GetSize() - 18) - before;
            }
            e.m_attr.m_strTexture = pt->fileName;
            e.m_attr.m_strTexture2 = qt != nullptr ? qt->fileName : CVString();
            key.texture = e.m_attr.m_strTexture;
            key.texture2 = e.m_attr.m_strTexture2;
            // The line style's texture id is kept in words[1] so that DrawLine can attach the
            // texture again.
            key.words[1] = static_cast<uint32_t>(p->unused);
        }
        // An element without a texture record gets count 0, and DrawLine skips it.
        key.first = total;
        key.count = counted;
        strip.keys.Add(key);
        total += counted;
    }
    // This also flushes the band that was open when the loop broke.
    flush();
    return complete;
}

// ---------------------------------------------------------------- draw data

CBNavigationData::CBNavigationData(CBaseLayer* layer)
    : CBaseLayerData(layer),
      m_iCarIndex(0),
      m_iCarX(0),
      m_iCarY(0),
      m_iCarElement(0),
      m_iLevel(0),
      m_bItsRoute(0),
      m_iFirstNst(0),
      m_iFirstFst(0),
      m_bScanUser(0) {}

// The destructor releases the element textures through the owning layer.
CBNavigationData::~CBNavigationData() { Release(); }

void CBNavigationData::Release() {
    ReleaseElementTextures(m_pLayer, m_elements);
    m_strip.Clear();
    m_iLevel = 0;
}

void CBNavigationData::SetData(tagDataset& source, CVBundle& bundle, CMapStatus& status, const tagNaviStrip& strip) {
    // The layer's strip is copied first, and CalculateLine then appends the car pieces' keys after
    // it.
    m_strip.CopyFrom(strip);
    const bool any = source.m_elements.GetSize() > 0;
    m_iFirstNst = any ? source.m_elements[0].m_attr.m_iNst : 0;
    m_iFirstFst = any ? source.m_elements[0].m_attr.m_iFst : 0;
    m_iCarIndex = bundle.GetInt(CVString("carindex"));
    // A negative carindex leaves the car fields and elements as Release left them, so only the
    // copied strip is drawn.
    if (m_iCarIndex < 0) return;
    m_iCarElement = bundle.GetInt(CVString("carpos_index"));
    m_iCarX = bundle.GetInt(CVString("carpos_x"));
    m_iCarY = bundle.GetInt(CVString("carpos_y"));
    m_bItsRoute = bundle.GetBool(CVString("itsroute"));
    CalculateLine(source, status);
}

void CBNavigationData::CalculateLine(tagDataset& source, CMapStatus& status) {
    ReleaseElementTextures(m_pLayer, m_elements);
    const int count = source.m_elements.GetSize();
    IVStyleInterface* style = m_pLayer != nullptr ? m_pLayer->m_pStyle : nullptr;
    // An empty source or a missing style leaves only the copied layer strip.
    if (count == 0 || style == nullptr) return;
    tagLineStyle* first = style->GetLineDrawParam(source.m_elements[0].m_attr.m_iNst);
    if (first == nullptr || style->GetLineDrawParam(source.m_elements[0].m_attr.m_iFst) == nullptr) return;
    const bool textured = LineTexture(style, first) != nullptr;

    // The car's element and point, held within the route: the bridge's
    // numbers are not trusted to stay inside it.
    const int carElement = std::min(std::max(m_iCarElement, 0), count - 1);
    int base = 0;
    // Only part 0 is counted. For elements of 10 and 8 points, carElement 2 and carindex 20 give
    // base 18 and local 2.
    for (int i = 0; i < carElement; ++i) base += source.m_elements[i].m_geo.GetPartContentSize(0);
    const int local = m_iCarIndex - base;
    // The point (0, 0) is read as "no car point given".
    const bool carGiven = m_iCarX != 0 || m_iCarY != 0;
    _VPoint car;
    // Bridge units are multiplied by 100 into geometry units and held in int32. For example,
    // 30000000 gives INT32_MAX.
    car.x = static_cast<int32_t>(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, int64_t{m_iCarX} * 100)));
    car.y = static_cast<int32_t>(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, int64_t{m_iCarY} * 100)));
    const int level = V_Round(status.level);
    const int simplifyLevel = NaviSimplifyLevel(status.level);

    // The temporary 2D elements around the car.
    CVArray<CGeoElement> pieces;
    const CGeoElement& carSource = source.m_elements[carElement];
    auto addPiece = [&](const Attribute& attr) -> CGeoElement& {
        const int at = pieces.Add(CGeoElement());
        pieces[at].m_attr = attr;
        pieces[at].m_geo.SetType(carSource.m_geo.GetType());
        return pieces[at];
    };
    // Two pieces are made. The passed piece has its own styles and runs up to the car; the ahead
    // piece runs from the car on.
    if (textured) {
        CGeoElement& passed = addPiece(carSource.m_attr);
        passed.m_attr.m_iNst = kNaviPassedNst;
        passed.m_attr.m_iFst = kNaviPassedFst;
        CGeoElement& ahead = addPiece(carSource.m_attr);
        // addPiece may have moved the first element.
        CGeoElement& before = pieces[0];
        // The previous element's tail is prepended so that the passed piece joins it. At level 17,
        // 4 points are kept.
        const int keep = std::max(0, 21 - level);
        for (int k = 0; k < carSource.m_geo.GetPartSize(); ++k) {
            const CVArray<_VPoint>& part = *carSource.m_geo.GetPart(k);
            // A local index that is negative makes last negative, so this part adds no points of
            // its own to the passed piece.
            const int last = std::min(local, part.GetSize() - 1);
            CVArray<_VPoint> a;
            CVArray<_VPoint> b;
            if (carElement > 0) {
                const CVArray<_VPoint>* prev = source.m_elements[carElement - 1].m_geo.GetPart(k);
                if (prev != nullptr) {
                    const int m = std::min(keep, prev->GetSize());
                    for (int j = prev->GetSize() - m; j < prev->GetSize(); ++j) a.Add((*prev)[j]);
                }
            }
            for (int j = 0; j <= last; ++j) a.Add(part[j]);
            if (carGiven) {
                a.Add(car);
                b.Add(car);
            }
            // The max with 0 keeps a negative last from indexing below the part.
            for (int j = std::max(last + 1, 0); j < part.GetSize(); ++j) b.Add(part[j]);
            before.m_geo.AddPart(&a);
            ahead.m_geo.AddPart(&b);
        }
    } else if (m_bItsRoute == 0) {
        for (int i = 0; i < count; ++i) {
            const CGeoElement& src = source.m_elements[i];
            CGeoElement& piece = addPiece(src.m_attr);
            piece.m_geo.SetType(src.m_geo.GetType());
            for (int k = 0; k < src.m_geo.GetPartSize(); ++k) {
                const CVArray<_VPoint>& part = *src.m_geo.GetPart(k);
                const int n = part.GetSize();
                // For a single-part route, this covers the rest of the car's chunk. With carindex
                // C+5, where C is kNaviChunkPoints, the points run from C+6 to 2C. DrawLine skips
                // whole chunks before the car, starting at key 2.
                const int from = std::min(std::max(m_iCarIndex, -1), n) + 1;
                const int take = std::min(n - from, (from / kNaviChunkPoints + 1) * kNaviChunkPoints - (from - 1));
                CVArray<_VPoint> a;
                if (carGiven) a.Add(car);
                for (int j = from; j < from + take; ++j) a.Add(part[j]);
                piece.m_geo.AddPart(&a);
            }
        }
    } else {
        // In route mode, only the car's element is cut, from the point after local.
        CGeoElement& piece = addPiece(carSource.m_attr);
        for (int k = 0; k < carSource.m_geo.GetPartSize(); ++k) {
            const CVArray<_VPoint>& part = *carSource.m_geo.GetPart(k);
            CVArray<_VPoint> a;
            if (carGiven) a.Add(car);
            for (int j = std::max(local + 1, 0); j < part.GetSize(); ++j) a.Add(part[j]);
            piece.m_geo.AddPart(&a);
        }
    }

    // Simplified into the 3D elements.
    m_elements.m_elements.SetSize(pieces.GetSize());
    // A size that differs after SetSize means the resize failed, and the elements are dropped.
    if (m_elements.m_elements.GetSize() != pieces.GetSize()) {
        m_elements.Clear();
        return;
    }
    for (int i = 0; i < pieces.GetSize(); ++i) {
        CGeoElement3D& e = m_elements.m_elements[i];
        const CGeoElement& piece = pieces[i];
        e.m_attr = piece.m_attr;
        const int type = piece.m_geo.GetType();
        if (type == _tamsu_vi::VECTOR_TYPE_LINE || type == _tamsu_vi::VECTOR_TYPE_AREA) {
            CComplexPt simplified;
            smooth_dp(&piece.m_geo, simplifyLevel, &simplified);
            e.m_geo = simplified;
        } else {
            e.m_geo = piece.m_geo;
        }
    }

    // DrawLine skips this data while the map is more than one level away from m_iLevel.
    m_iLevel = level;
    const float s = UnitsPerPixel(level);
    if (textured) {
        // A halfWidth of -s makes each key's width come from its own line style weight.
        NaviBuildTexturedStrip(*m_pLayer, style, m_elements.m_elements, 0, m_elements.m_elements.GetSize(), s, -s,
                               m_strip);
        return;
    }
    for (int i = 0; i < m_elements.m_elements.GetSize(); ++i) {
        CGeoElement3D& e = m_elements.m_elements[i];
        if (e.m_geo.GetType() != _tamsu_vi::VECTOR_TYPE_LINE) continue;
        tagLineStyle* p = style->GetLineDrawParam(e.m_attr.m_iNst);
        // A missing style stops appending, and the keys already added stay.
        if (p == nullptr) return;
        tagDrawKey key;
        SetKeyColour(key, p->colour);
        key.first = m_strip.indices.GetSize();
        // Each line element gets one key that spans all its parts. Every part's indices are
        // rebased to that key's vertex base.
        const int keyBase = m_strip.vertices.GetSize();
        key.words[0] = static_cast<uint32_t>(keyBase);
        for (int k = 0; k < e.m_geo.GetPartSize(); ++k) {
            const CVArray<_VPoint3>& part = *e.m_geo.GetPart(k);
            if (part.GetSize() < 2) continue;
            const int firstIndex = m_strip.indices.GetSize();
            _tamsu_vi::BGLCreatePolyLineCropFixedList(m_strip.vertices, m_strip.texCoords, m_strip.indices,
                                                      part.GetData(), part.GetSize(), p->colour,
                                                      s * static_cast<float>(p->weight), 1);
            RebaseIndices(m_strip.indices, firstIndex, keyBase);
        }
        key.count = m_strip.indices.GetSize() - key.first;
        m_strip.keys.Add(key);
    }
}

// ---------------------------------------------------------------- layer

CBNavigationLayer::CBNavigationLayer()
    : m_pCallback(nullptr),
      m_iRefCount(0),
      m_iBuiltLevel(0),
      m_data{CBNavigationData(this), CBNavigationData(this), CBNavigationData(this)},
      m_bScanView(0),
      m_bItsRoute(0),
      m_bScanUser(0),
      m_iTraffic3DLevel(0),
      m_iRouteCacheLevel(0),
      m_iTrafficCacheLevel(0) {
    // Two of the three data objects are given to the data control as its buffers.
    m_dataControl.InitDataControl(&m_data[0], &m_data[1], nullptr);
}

CBNavigationLayer::~CBNavigationLayer() {
    // The buffers are released before the control is detached from them.
    ClearLayer();
    m_dataControl.InitDataControl(nullptr, nullptr, nullptr);
}

int CBNavigationLayer::AddRef() { return m_iRefCount.fetch_add(1) + 1; }

int CBNavigationLayer::Release() {
    const int count = m_iRefCount.fetch_sub(1) - 1;
    // The object is deleted at zero, so callers must not touch it after a Release that returns 0.
    if (count == 0) _tamsu_vi::VDelete(this);
    return count;
}

VHRESULT CBNavigationLayer::QueryInstance(const CVString& iid, void** out) {
    if (out == nullptr || iid.Compare(VI_NAVIGATIONLAYER_IID) != 0) return V_E_NOTIMPL;
    *out = this;
    AddRef();
    return V_S_OK;
}

VHRESULT IVNavigationFactory::CreateInstance(const CVString& iid, void** out) {
    if (out == nullptr) return V_E_NOTIMPL;
    *out = nullptr;
    // Each call makes a new layer with count 0. A wrong id deletes it directly, without Release.
    CBNavigationLayer* layer = _tamsu_vi::VNew<CBNavigationLayer>(1, __FILE__, __LINE__);
    if (layer == nullptr) return V_E_NOTIMPL;
    if (layer->QueryInstance(iid, out) != V_S_OK) {
        _tamsu_vi::VDelete(layer);
        *out = nullptr;
        return V_E_NOTIMPL;
    }
    return V_S_OK;
}

tagLineStyle* CBNavigationLayer::LineStyle(int id) {
    return m_pStyle != nullptr ? m_pStyle->GetLineDrawParam(id) : nullptr;
}

void CBNavigationLayer::DropAll() {
    // Rebuilt empty at once: an unchanged level would keep the old strip.
    m_iBuiltLevel = 0;
    m_source.Clear();
    ReleaseElementTextures(this, m_source3D);
    m_plainCopy.Clear();
    m_scanCopy.Clear();
    m_trafficCopy.Clear();
    m_traffic3D.Clear();
    // The value -1 marks these caches as empty. For m_iTraffic3DLevel it also lets BuildTextured
    // store its next result.
    m_iTraffic3DLevel = m_iRouteCacheLevel = m_iTrafficCacheLevel = -1;
    m_routeCache.Free();
    for (tagNaviStrip& cache : m_levelCache) cache.Free();
    m_trafficCache.Free();
    m_traffic19Cache.Free();
    m_strip.Free();
}

int CBNavigationLayer::Req(CMapStatus& status) {
    const int reason = IsNeedLoad(status);
    // A bound-only reason answers 1 without loading. No reason, or no callback, answers 0.
    if (reason == EXTENSION_UPDATA_BOUND) return 1;
    if (reason == 0 || m_pCallback == nullptr) return 0;
    m_iReloadReason.store(0);
    // The ready buffer is released, filled and swapped while this lock is held. A callback that
    // answers 0 returns with the buffer released and not swapped.
    _tamsu_vi::CVMutexLock hold(m_dataControl.m_mutex);
    CBNavigationData* ready = static_cast<CBNavigationData*>(m_dataControl.m_pReadyData);
    ready->Release();
    CVBundle bundle;
    unsigned long cookie = 0;
    if (m_pCallback(bundle, LayerOwnHandle(this), cookie) == 0) return 1;

    m_bScanView = bundle.GetBool(CVString("scanview"));
    // Outside scan view, scanuser defaults to 1.
    m_bScanUser = m_bScanView != 0 ? bundle.GetBool(CVString("scanuser")) : 1;
    m_bItsRoute = bundle.GetBool(CVString("itsroute"));
    CVArray<CVBundle>* elements = bundle.GetBundleArray(CVString("dataset"));
    // A new dataset replaces m_source and is copied to the store of its mode, and that mode's
    // caches are cleared.
    if (elements != nullptr && elements->GetSize() > 0) {
        m_source.Clear();
        for (int i = 0; i < elements->GetSize(); ++i) {
            const CVBundle& b = (*elements)[i];
            CGeoElement e;
            CVString* geo = b.GetString(CVString("geo"));
            if (geo != nullptr) e.m_geo.JsonToComplexPt(geo);
            e.m_attr.m_iNst = b.GetInt(CVString("nst"));
            e.m_attr.m_iFst = b.GetInt(CVString("fst"));
            e.m_attr.m_iDir = b.GetInt(CVString("dir"));
            e.m_attr.m_iOf = b.GetInt(CVString("of"));
            e.m_attr.m_iTy = b.GetInt(CVString("ty"));
            e.m_attr.m_iIn = b.GetInt(CVString("in"));
            m_source.m_elements.Add(e);
        }
        // Setting 0 makes the next CalculateLine rebuild at any level that does not round to 0.
        m_iBuiltLevel = 0;
        if (m_bScanView != 0) {
            m_scanCopy = m_source;
            m_traffic3D.Clear();
            m_iTraffic3DLevel = -1;
        } else {
            if (m_bItsRoute != 0) {
                m_trafficCopy = m_source;
            } else {
                m_plainCopy = m_source;
                m_routeCache.Clear();
                for (tagNaviStrip& cache : m_levelCache) cache.Clear();
                m_iRouteCacheLevel = -1;
            }
            m_iTraffic3DLevel = -1;
            m_trafficCache.Clear();
            m_traffic19Cache.Clear();
        }
    } else {
        // Without a dataset, cleardata drops everything. dataupdate restores m_source from the
        // store of the current mode, checking the route mode before scan view.
        if (bundle.GetBool(CVString("cleardata")) != 0) DropAll();
        if (bundle.GetBool(CVString("dataupdate")) != 0) {
            if (m_bItsRoute != 0)
                m_source = m_trafficCopy;
            else if (m_bScanView != 0)
                m_source = m_scanCopy;
            else
                m_source = m_plainCopy;
            m_iBuiltLevel = 0;
        }
    }
    // If the level is unchanged, CalculateLine keeps the previous strip, and SetData then copies
    // it and appends the car pieces.
    CalculateLine(status);
    ready->SetData(m_source, bundle, status, m_strip);
    ready->m_bScanUser = m_bScanUser;
    m_dataControl.SwapBuffers();
    return 1;
}

void CBNavigationLayer::CalculateLine(CMapStatus& status) {
    const int level = V_Round(status.level);
    // An unchanged level keeps m_strip as it is, with no rebuild and no cache lookup.
    if (level == m_iBuiltLevel) return;
    m_iBuiltLevel = level;
    ReleaseElementTextures(this, m_source3D);
    m_strip.Clear();
    if (m_source.m_elements.GetSize() == 0) return;
    tagLineStyle* p = LineStyle(m_source.m_elements[0].m_attr.m_iNst);
    if (p == nullptr || LineStyle(m_source.m_elements[0].m_attr.m_iFst) == nullptr) return;
    m_source3D.m_elements.SetSize(m_source.m_elements.GetSize());
    if (m_source3D.m_elements.GetSize() != m_source.m_elements.GetSize()) {
        m_source3D.Clear();
        return;
    }
    if (LineTexture(m_pStyle, p) != nullptr) {
        BuildTextured(status, level);
        return;
    }

    const bool inLevels = level >= kLevelCacheMin && level <= kLevelCacheMax;
    // Only levels 15 to 19 have a slot; other plain levels share m_routeCache, which is tagged
    // with its level.
    tagNaviStrip* levelCache = inLevels ? &m_levelCache[kLevelCacheMax - level] : nullptr;
    if (m_bItsRoute == 0) {
        if (level == m_iRouteCacheLevel && !m_routeCache.IsEmpty()) {
            m_strip.CopyFrom(m_routeCache);
            return;
        }
        if (levelCache != nullptr && !levelCache->IsEmpty()) {
            m_strip.CopyFrom(*levelCache);
            return;
        }
    } else {
        // In route mode, level 19 has its own cache. Every other level shares one cache, tagged
        // with its level.
        if (level == kLevelCacheMax && !m_traffic19Cache.IsEmpty()) {
            m_strip.CopyFrom(m_traffic19Cache);
            return;
        }
        if (level == m_iTrafficCacheLevel && level != kLevelCacheMax && !m_trafficCache.IsEmpty()) {
            m_strip.CopyFrom(m_trafficCache);
            return;
        }
    }
    // The width is units per pixel times weight. For example, level 17 (2) with weight 8 gives 16
    // map units.
    BuildPlain(level, UnitsPerPixel(level) * static_cast<float>(p->weight), p->colour);
    if (m_bItsRoute == 0) {
        if (levelCache != nullptr) {
            levelCache->CopyFrom(m_strip);
        } else {
            m_routeCache.CopyFrom(m_strip);
            m_iRouteCacheLevel = level;
        }
    } else if (level == kLevelCacheMax) {
        m_traffic19Cache.CopyFrom(m_strip);
    } else {
        m_trafficCache.CopyFrom(m_strip);
        m_iTrafficCacheLevel = level;
    }
}

void CBNavigationLayer::BuildPlain(int level, float width, uint32_t colour) {
    const int simplifyLevel = std::min(20, std::max(1, level));
    tagDrawKey key;
    SetKeyColour(key, colour);
    CVArray<_VPoint> simplified;
    CVArray<_VPoint3> points;
    for (int i = 0; i < m_source.m_elements.GetSize(); ++i) {
        const CGeoElement& src = m_source.m_elements[i];
        if (src.m_geo.GetType() != _tamsu_vi::VECTOR_TYPE_LINE) continue;
        for (int k = 0; k < src.m_geo.GetPartSize(); ++k) {
            const CVArray<_VPoint>& part = *src.m_geo.GetPart(k);
            const int n = part.GetSize();
            // Each part is chunked from its own first point.
            for (int pos = 0; pos < n;) {
                // Chunks of C+1 points start every C points, where C is kNaviChunkPoints, so
                // neighbouring chunks share one point. The last chunk takes whatever remains.
                const int take = pos + kNaviChunkPoints < n ? kNaviChunkPoints + 1 : n - pos;
                // Every chunk adds a key, even one with no indices, so key i stands for chunk i.
                // DrawLine's carindex / C + 1 depends on this numbering.
                key.words[0] = static_cast<uint32_t>(m_strip.vertices.GetSize());
                if (_tamsu_vi::smooth_dp_ex(part, pos, take, simplified, simplifyLevel) > 0) {
                    CGeoElement3D& e = m_source3D.m_elements[i];
                    e.m_attr = src.m_attr;
                    e.m_geo.Clean();
                    e.m_geo.AddPart(&simplified);
                    ToMapPoints(simplified, points);
                    AppendPlainBand(m_strip, points, colour, width);
                }
                pos = take == kNaviChunkPoints + 1 ? pos + kNaviChunkPoints : n;
                key.count = m_strip.indices.GetSize() - key.first;
                m_strip.keys.Add(key);
                // The next key starts where this one ended.
                key.first += key.count;
            }
        }
    }
}

void CBNavigationLayer::BuildTextured(CMapStatus& status, int level) {
    const int count = m_source.m_elements.GetSize();
    // m_traffic3D holds the first set simplified after it was reset. It is reused only at that
    // level.
    if (level == m_iTraffic3DLevel && m_traffic3D.m_elements.GetSize() > 0) {
        m_source3D = m_traffic3D;
    } else {
        const int simplifyLevel = NaviSimplifyLevel(status.level);
        for (int i = 0; i < count; ++i) {
            const CGeoElement& src = m_source.m_elements[i];
            CGeoElement3D& e = m_source3D.m_elements[i];
            const int type = src.m_geo.GetType();
            if (type == _tamsu_vi::VECTOR_TYPE_LINE || type == _tamsu_vi::VECTOR_TYPE_AREA) {
                CComplexPt simplified;
                _tamsu_vi::smooth_dp(&src.m_geo, simplifyLevel, &simplified);
                e.m_attr = src.m_attr;
                e.m_geo = simplified;
            } else {
                e = src;
            }
        }
        if (m_iTraffic3DLevel == -1) {
            m_traffic3D = m_source3D;
            m_iTraffic3DLevel = level;
        }
    }
    const tagLineStyle* p = LineStyle(m_source.m_elements[0].m_attr.m_iNst);
    const float s = UnitsPerPixel(level);
    // A positive halfWidth is used as it is. For example, s 2 with weight 10 gives 10.
    const float halfWidth = s * static_cast<float>(p->weight) * 0.5f;
    // The elements are built in two halves, so count 5 gives [0,2) and [2,5). The second half is
    // skipped if the first hits a missing style.
    if (!NaviBuildTexturedStrip(*this, m_pStyle, m_source3D.m_elements, 0, count / 2, s, halfWidth, m_strip)) return;
    NaviBuildTexturedStrip(*this, m_pStyle, m_source3D.m_elements, count / 2, count, s, halfWidth, m_strip);
}

void CBNavigationLayer::ClearLayer() {
    for (CBNavigationData& data : m_data) {
        data.Release();
        data.m_strip.Free();
    }
    ReleaseElementTextures(this, m_source3D);
    m_iBuiltLevel = 0;
    m_source.Clear();
    m_strip.Free();
}

int CBNavigationLayer::Draw(CMapStatus& status, DRAW_TYPE type) {
    if (m_bShow.load() == 0) return 0;
    // A load is attempted only when the rounded level differs from the built one. Five failed
    // attempts in a row mark the layer dirty.
    if (m_iBuiltLevel != V_Round(status.level)) {
        if (Req(status) == 0) {
            if (m_iMissCount.fetch_add(1) + 1 >= kMissesToReload) {
                m_iReloadReason.store(EXTENSION_UPDATA_DIRTY);
                m_iMissCount.store(0);
            }
        }
    } else {
        m_iMissCount.store(0);
    }
    int swap = 0;
    // The swap flag from the data control is what Draw returns.
    CBNavigationData* data = static_cast<CBNavigationData*>(m_dataControl.GetShowData(status, swap));
    // Only draw types 0 and 1 draw the band.
    if (data != nullptr && (type == 0 || type == 1)) {
        glPushMatrix();
        // Overlook turns about x and rotation about z, and both apply before DrawLine's own scale.
        glRotatef(status.overlooking, 1.0f, 0.0f, 0.0f);
        glRotatef(status.rotation, 0.0f, 0.0f, 1.0f);
        DrawLine(*data, status);
        glPopMatrix();
    }
    return swap;
}

void CBNavigationLayer::DrawLine(CBNavigationData& data, CMapStatus& status) {
    // For example, data built at 16 with the map at 17.4 differs by 1.4 and is skipped.
    if (std::fabs(static_cast<float>(data.m_iLevel) - status.level) > 1.0f) return;
    const tagNaviStrip& strip = data.m_strip;
    if (strip.vertices.GetSize() < 2) return;
    tagLineStyle* p = LineStyle(data.m_iFirstNst);
    if (p == nullptr || LineStyle(data.m_iFirstFst) == nullptr) return;
    const bool textured = LineTexture(m_pStyle, p) != nullptr;

    const int keys = strip.keys.GetSize();
    int firstKey = 0;
    int end = keys;
    int secondFrom = keys;  // textured scan user: the last two keys as well
    if (textured) {
        // The last two keys are taken as the car pieces, and h is half of the remaining keys.
        const int h = (keys - 2) / 2;
        if (data.m_bScanUser != 0) {
            firstKey = data.m_iCarElement + 1;
            end = firstKey + h - 1;
            secondFrom = std::max(0, keys - 2);
        } else {
            end = h;
        }
    } else if (data.m_bItsRoute != 0) {
        firstKey = data.m_iCarElement + 1;
    } else {
        // Plain keys are one per chunk, so carindex 2C+3 starts at key 3.
        firstKey = data.m_iCarIndex / kNaviChunkPoints + 1;
    }
    end = std::min(end, keys);

    // The strips hold map units, so they are placed at the status's own
    // scale: at a level between two whole ones (a full view, a pinch) the
    // band lies on its streets and only its width follows the level it was
    // built at, as the grid's tiles do.
    const double units = status.GetZoomUnits();
    glPushMatrix();
    glScalef(static_cast<float>(1.0 / units), static_cast<float>(1.0 / units), 1.0f);
    glTranslatef(static_cast<float>(strip.vertices[0].x - status.centerptx),
                 static_cast<float>(strip.vertices[0].y - status.centerpty), 0.0f);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    // The road texture is the default binding, and each textured key binds it back after drawing.
    const GLuint road = m_uiRoadTexture.load();
    glBindTexture(GL_TEXTURE_2D, road);

    auto drawKey = [&](int i) {
        const tagDrawKey& key = strip.keys[i];
        const int base = static_cast<int>(key.words[0]);
        // A key with no indices, or one that reaches outside the arrays, is skipped.
        if (key.count <= 0 || base >= strip.vertices.GetSize() || key.first < 0 ||
            key.first + key.count > strip.indices.GetSize())
            return;
        glVertexPointer(3, GL_FLOAT, 0, strip.vertices.GetData() + base);
        glTexCoordPointer(2, GL_FLOAT, 0, strip.texCoords.GetData() + 2 * base);
        if (textured) {
            CVString name = key.texture;
            tagImageTextrueRes* record = GetImageFromGroup(name);
            // A record without a GL name is attached again from the style id kept in words[1].
            if (record != nullptr && record->glName == 0 && m_pStyle != nullptr) {
                tagMapDisIconStyle* icon = m_pStyle->GetPointDrawParam(static_cast<int>(key.words[1]));
                if (icon != nullptr) record = AttachTextrueToGroup(name, icon, nullptr);
            }
            if (record == nullptr || record->glName == 0) return;
            glBindTexture(GL_TEXTURE_2D, record->glName);
            glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
            glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
            glDrawElements(GL_TRIANGLES, key.count, GL_UNSIGNED_SHORT, strip.indices.GetData() + key.first);
            glBindTexture(GL_TEXTURE_2D, road);
        } else {
            glColor4f(key.r, key.g, key.b, key.a);
            glDrawElements(GL_TRIANGLES, key.count, GL_UNSIGNED_SHORT, strip.indices.GetData() + key.first);
        }
    };
    for (int i = std::max(firstKey, 0); i < end; ++i) drawKey(i);
    // Starting at max(secondFrom, end) draws no key twice. When secondFrom is keys, this loop does
    // nothing.
    for (int i = std::max(secondFrom, std::max(end, 0)); i < keys; ++i) drawKey(i);

    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    // The colour is put back to white after drawing.
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glPopMatrix();
}

}  // namespace _tamsu_framework

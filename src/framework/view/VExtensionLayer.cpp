// The overlay layer: reading the element bundles, the line strips, the
// drawing of lines and icons, focus and hit tests.
#include "view/VExtensionLayer.h"

#include <GLES/gl.h>

#include <algorithm>
#include <cmath>

#include "com/gdi/bgl/BGLPolyLine.h"
#include "com/gdi/bgl/BGLTexture.h"
#include "com/gdi/bgl/VBGL.h"
#include "com/util/spatial/SpatialUtil.h"
#include "view/VLayerHandle.h"
#include "view/VMathUtil.h"
#include "view/VOverlayCommon.h"
#include "vos/VMem.h"

namespace _tamsu_framework {

using _tamsu_vi::_VPoint;
using _tamsu_vi::_VPoint3;
using _tamsu_vi::_VPointF2;

// Shared by every extension layer. DrawLines binds it for the plain keys and binds it again after
// each textured key; no line in this file writes it, so it stays 0 until something else stores a
// name.
std::atomic<uint32_t> CExtensionLayer::m_uiRoadTexture{0};

namespace {

// The colour is packed with red in the low byte and alpha in the top byte. For example, 0x80FF0000
// gives r 0, g 0, b 1 and a 128/255, about 0.50.
void SetKeyColour(tagDrawKey& key, uint32_t colour) {
    key.r = static_cast<float>(colour & 0xFFu) / 255.0f;
    key.g = static_cast<float>((colour >> 8) & 0xFFu) / 255.0f;
    key.b = static_cast<float>((colour >> 16) & 0xFFu) / 255.0f;
    key.a = static_cast<float>((colour >> 24) & 0xFFu) / 255.0f;
}

// The texture style of a line style, or null for a plain line.
tagMapDisIconStyle* LineTexture(IVStyleInterface* style, const tagLineStyle* line) {
    // A line style's unused field holds the icon style id of its texture; zero marks a plain
    // coloured line.
    if (style == nullptr || line == nullptr || line->unused == 0) return nullptr;
    return style->GetPointDrawParam(line->unused);
}

// Starts a key of element at the strip's current end.
tagDrawKey NewKey(const tagNaviStrip& strip, int element) {
    // words[0] keeps the vertex base and words[2] the element's index. DrawLines compares words[2]
    // with the focused element, and CalculateLine sets words[1] only for textured keys.
    tagDrawKey key;
    key.first = strip.indices.GetSize();
    key.words[0] = static_cast<uint32_t>(strip.vertices.GetSize());
    key.words[2] = static_cast<uint32_t>(element);
    return key;
}

// Ends key: its indices are taken relative to its vertex base (exact while
// the key holds fewer than 2^16 vertices, which the point limits keep).
void CloseKey(tagNaviStrip& strip, tagDrawKey& key) {
    // DrawLines offsets the vertex and texture coordinate pointers by this base, so the indices
    // must count from it. For example, with base 120, index 125 becomes 5.
    const unsigned int base = key.words[0];
    for (int i = key.first; i < strip.indices.GetSize(); ++i)
        strip.indices[i] = static_cast<unsigned short>(strip.indices[i] - base);
    // A run that added no indices leaves no key.
    key.count = strip.indices.GetSize() - key.first;
    if (key.count > 0) strip.keys.Add(key);
}

// Calls build(points, count) for runs of part of at most limit points, each
// run starting at the previous run's last point.
template <typename Build>
void ForEachRun(const CVArray<_VPoint3>& part, int limit, Build build) {
    const int n = part.GetSize();
    // Runs overlap by one point so the pieces join. For example, with n 10 and limit 4, the runs
    // are points 0–3, 3–6 and 6–9. A part of fewer than 2 points gives no run. The step is limit −
    // 1, so limit must be at least 2 for the loop to advance.
    for (int from = 0; from + 1 < n; from += limit - 1) build(part.GetData() + from, std::min(limit, n - from));
}

void ReleaseNamed(CBaseLayer* layer, CVString& name) {
    // Empty names were never added to the group, so they are not released.
    if (layer != nullptr && !name.IsEmpty()) layer->ReleaseTextrueFromGroup(name);
}

// Lets GetNearlyObjID leave out "extparam" when the element's bundle is empty.
bool BundleHasKeys(const CVBundle& b) {
    CVArray<CVString> keys;
    b.GetKeys(keys);
    return keys.GetSize() > 0;
}

}  // namespace

// Returns the JSON of a one-point geometry made from the first point of part 0. It returns empty
// text when there is no part or part 0 is empty, and callers then omit "geo". Both callers pass
// the unsimplified element from m_elements.
CVString ExtFirstPointJson(const CComplexPt& geo) {
    CVString text;
    if (geo.GetPartSize() == 0 || geo.GetPartContentSize(0) == 0) return text;
    CComplexPt point;
    point.SetType(_tamsu_vi::VECTOR_TYPE_POINT);
    CVArray<_VPoint> one;
    one.Add(geo.GetPartPt(0, 0));
    point.AddPart(&one);
    point.ComplexPtToJson(&text);
    return text;
}

// ---------------------------------------------------------------- draw data

CExtensionData::CExtensionData(CBaseLayer* layer) : CBaseLayerData(layer), m_iLevel(0) {}

// Releasing here gives the group back the icon and line textures this buffer added.
CExtensionData::~CExtensionData() { Release(); }

// Points hold their normal and focus icons under m_str1 and m_str2. Textured lines hold theirs
// under m_strUd and m_strTexture, which CalculateLine overwrote with image names.
void CExtensionData::Release() {
    for (int i = 0; i < m_elements3D.m_elements.GetSize(); ++i) {
        CGeoElement3D& e = m_elements3D.m_elements[i];
        if (e.m_geo.GetType() == _tamsu_vi::VECTOR_TYPE_POINT) {
            ReleaseNamed(m_pLayer, e.m_str1);
            ReleaseNamed(m_pLayer, e.m_str2);
        } else if (e.m_geo.GetType() == _tamsu_vi::VECTOR_TYPE_LINE) {
            ReleaseNamed(m_pLayer, e.m_attr.m_strUd);
            ReleaseNamed(m_pLayer, e.m_attr.m_strTexture);
        }
    }
    m_elements.Clear();
    m_elements3D.Clear();
    m_strip.Free();
    // Level 0 rarely equals the rounded map level, so a refilled buffer rebuilds its strip at its
    // first Draw.
    m_iLevel = 0;
}

// Reads each "dataset" bundle into a flat element, then has CalculateLine build the drawn copies
// and the line strip, and finally loads the point icons into those copies.
void CExtensionData::SetData(CVBundle& bundle, CMapStatus& status) {
    m_elements.Clear();
    CVArray<CVBundle>* dataset = bundle.GetBundleArray(CVString("dataset"));
    // A missing "dataset" gives zero elements, and CalculateLine then empties the drawn copies.
    const int count = dataset != nullptr ? dataset->GetSize() : 0;
    for (int i = 0; i < count; ++i) {
        const CVBundle& b = (*dataset)[i];
        CGeoElement e;
        CVString* geo = b.GetString(CVString("geo"));
        // Text that does not parse leaves the element without geometry: it
        // is kept (its index counts) but neither drawn nor hit.
        if (geo == nullptr || e.m_geo.JsonToComplexPt(geo) == 0) e.m_geo.Clean();
        Attribute& a = e.m_attr;
        CVString* ud = b.GetString(CVString("ud"));
        if (ud != nullptr) a.m_strUd = *ud;
        a.m_iIn = b.GetInt(CVString("in"));
        a.m_iDir = b.GetInt(CVString("dir"));
        a.m_iTy = b.GetInt(CVString("ty"));
        a.m_iOf = b.GetInt(CVString("of"));
        a.m_iHitOffset = 0;
        a.m_iNst = b.GetInt(CVString("nst"));
        a.m_iFst = b.GetInt(CVString("fst"));
        CVString* tx = b.GetString(CVString("tx"));
        if (tx != nullptr) a.m_strTexture = *tx;
        CVBundle* ext = b.GetBundle(CVString("extparam"));
        if (ext != nullptr) a.m_bundle = *ext;
        // Without "align" the flag is 0, which DrawIcon centres on the point.
        a.m_uiFlag = b.ContainsKey(CVString("align")) ? static_cast<uint32_t>(b.GetInt(CVString("align"))) : 0u;
        m_elements.m_elements.Add(e);
    }
    // Runs before the icon loading because it sizes m_elements3D, which receives the icon names.
    CalculateLine(status);

    IVStyleInterface* style = m_pLayer != nullptr ? m_pLayer->m_pStyle : nullptr;
    // Without a style no icon names are set, so DrawIcon finds no image and skips the points.
    if (style == nullptr) return;
    for (int i = 0; i < m_elements3D.m_elements.GetSize(); ++i) {
        CGeoElement3D& e = m_elements3D.m_elements[i];
        if (e.m_geo.GetType() != _tamsu_vi::VECTOR_TYPE_POINT) continue;
        // The normal (nst) and focus (fst) images are added once per load. DrawIcon picks between
        // them by isFocus, and Release gives them back.
        tagMapDisIconStyle* normal = style->GetPointDrawParam(e.m_attr.m_iNst);
        if (normal != nullptr && !normal->fileName.IsEmpty()) {
            e.m_str1 = normal->fileName;
            m_pLayer->AddTextrueToGroup(e.m_str1, normal, nullptr);
        }
        tagMapDisIconStyle* focus = style->GetPointDrawParam(e.m_attr.m_iFst);
        if (focus != nullptr && !focus->fileName.IsEmpty()) {
            e.m_str2 = focus->fileName;
            m_pLayer->AddTextrueToGroup(e.m_str2, focus, nullptr);
        }
    }
}

// Rebuilds the drawn elements from m_elements, simplified for the current level, then refills the
// strip. Both SetData and Draw call it, the latter when the rounded level changes.
void CExtensionData::CalculateLine(CMapStatus& status) {
    // Each build adds the line textures again below, so the names held from the previous build are
    // released first and the old geometry dropped.
    for (int i = 0; i < m_elements3D.m_elements.GetSize(); ++i) {
        CGeoElement3D& e = m_elements3D.m_elements[i];
        if (e.m_geo.GetType() == _tamsu_vi::VECTOR_TYPE_LINE) {
            ReleaseNamed(m_pLayer, e.m_attr.m_strUd);
            ReleaseNamed(m_pLayer, e.m_attr.m_strTexture);
        }
        e.m_geo.Clean();
    }
    const int count = m_elements.m_elements.GetSize();
    m_elements3D.m_elements.SetSize(count);
    // If the array could not grow to count, there are no drawn elements.
    if (m_elements3D.m_elements.GetSize() != count) {
        m_elements3D.Clear();
        return;
    }
    // The simplifier only knows levels 1 to 20; the indoor levels 21 and 22
    // simplify as 20 does rather than lose their lines.
    const int simplifyLevel = NaviSimplifyLevel(status.level);
    for (int i = 0; i < count; ++i) {
        const CGeoElement& src = m_elements.m_elements[i];
        CGeoElement3D& dst = m_elements3D.m_elements[i];
        const _tamsu_vi::EVECTORTYPE type = src.m_geo.GetType();
        if (type == _tamsu_vi::VECTOR_TYPE_LINE || type == _tamsu_vi::VECTOR_TYPE_AREA) {
            CComplexPt simple;
            // When simplification yields nothing, the element keeps only its attributes. Its
            // geometry was cleaned above, so it is neither drawn nor hit.
            if (_tamsu_vi::smooth_dp(&src.m_geo, simplifyLevel, &simple) > 0) {
                CGeoElement copy;
                copy.m_attr = src.m_attr;
                copy.m_geo = simple;
                dst = copy;
            } else {
                dst.m_attr = src.m_attr;
            }
        } else {
            // A point is copied whole except its icon names. Those still name images held in the
            // group, and SetData may set them again.
            CVString str1 = dst.m_str1;
            CVString str2 = dst.m_str2;
            dst = src;
            dst.m_str1 = str1;
            dst.m_str2 = str2;
        }
    }

    m_strip.Clear();
    // Draw compares this rounded level with V_Round(status.level) to decide on a rebuild.
    const int level = V_Round(status.level);
    m_iLevel = level;
    IVStyleInterface* style = m_pLayer != nullptr ? m_pLayer->m_pStyle : nullptr;
    if (style == nullptr) return;
    // Sizes scale as 2^(18 − level) map units per style unit. At level 16, s is 4, so a line of
    // weight 3 is 12 map units wide; at level 18, s is 1.
    const float s = static_cast<float>(std::ldexp(1.0, 18 - level));
    for (int i = 0; i < count; ++i) {
        CGeoElement3D& e = m_elements3D.m_elements[i];
        if (e.m_geo.GetType() != _tamsu_vi::VECTOR_TYPE_LINE) continue;
        tagLineStyle* p = style->GetLineDrawParam(e.m_attr.m_iNst);
        // Lines after this one are not built in this pass.
        if (p == nullptr) return;  // the strip keeps what was built
        const float w = s * static_cast<float>(p->weight);
        tagMapDisIconStyle* pt = LineTexture(style, p);
        if (pt == nullptr) {
            for (int k = 0; k < e.m_geo.GetPartSize(); ++k) {
                // A plain line gets one coloured key per run.
                ForEachRun(*e.m_geo.GetPart(k), kExtPlainKeyPoints, [&](const _VPoint3* points, int n) {
                    tagDrawKey key = NewKey(m_strip, i);
                    SetKeyColour(key, p->colour);
                    _tamsu_vi::BGLCreatePolyLineCropFixedList(m_strip.vertices, m_strip.texCoords, m_strip.indices,
                                                              points, n, p->colour, w, 1);
                    CloseKey(m_strip, key);
                });
            }
            continue;
        }
        tagLineStyle* q = style->GetLineDrawParam(e.m_attr.m_iFst);
        // A textured line also needs its focus line style; without it the build stops here as
        // well.
        if (q == nullptr) return;
        // Adding the texture on every build pairs with the release at the start of the next build
        // or in Release.
        tagImageTextrueRes* record = m_pLayer->AddTextrueToGroup(pt->fileName, pt, nullptr);
        tagMapDisIconStyle* qt = LineTexture(style, q);
        if (qt != nullptr) m_pLayer->AddTextrueToGroup(qt->fileName, qt, nullptr);
        // If the record is missing, the line keeps the strings from its bundle and gets no key, so
        // it is not drawn.
        if (record == nullptr) {
            // No texture could be loaded: the line's focus texture is not
            // held either.
            if (qt != nullptr) m_pLayer->ReleaseTextrueFromGroup(qt->fileName);
            continue;
        }
        // A textured line's names replace its attribute's two strings.
        e.m_attr.m_strUd = pt->fileName;
        e.m_attr.m_strTexture = qt != nullptr ? qt->fileName : CVString();
        // The image height is scaled by the same s as the width, giving its length in map units at
        // this level.
        const float t = static_cast<float>(record->imageHeight) * s;
        for (int k = 0; k < e.m_geo.GetPartSize(); ++k) {
            ForEachRun(*e.m_geo.GetPart(k), kExtTexturedKeyPoints, [&](const _VPoint3* points, int n) {
                tagDrawKey key = NewKey(m_strip, i);
                // A white key leaves the texture's own colours unchanged under glColor4f.
                key.r = key.g = key.b = key.a = 1.0f;
                key.texture = e.m_attr.m_strUd;
                key.texture2 = e.m_attr.m_strTexture;
                // Keeps the texture's icon style id, so DrawLines can attach a GL texture on the
                // GL thread when the group record has none yet.
                key.words[1] = static_cast<uint32_t>(p->unused);
                _tamsu_vi::CreatePolyLineTextrueFixedListS(m_strip.vertices, m_strip.texCoords, m_strip.indices, points,
                                                           n, t, w * 0.5f);
                CloseKey(m_strip, key);
            });
        }
    }
}

// ---------------------------------------------------------------- layer

CExtensionLayer::CExtensionLayer()
    : m_data{CExtensionData(this), CExtensionData(this), CExtensionData(this)},
      m_ulCookie(0),
      m_pCallback(nullptr),
      m_iRefCount(0) {
    // An m_iIn of -1 marks "no focus" throughout the layer.
    m_focusMutex.Create();
    m_focus.m_attr.m_iIn = -1;
    // Only m_data[0] and m_data[1] take part in swapping; m_data[2] is only ever released, in
    // ClearLayer.
    m_dataControl.InitDataControl(&m_data[0], &m_data[1], nullptr);
}

CExtensionLayer::~CExtensionLayer() {
    // Textures are released while the buffers are still attached to the data control.
    ClearLayer();
    m_dataControl.InitDataControl(nullptr, nullptr, nullptr);
}

VHRESULT CExtensionLayer::QueryInterface(const CVString& iid, void** out) {
    // A null out or any other IID gets V_E_NOTIMPL. The reference is added before the pointer is
    // handed out, so the caller owns one.
    if (out == nullptr || iid.Compare(VI_EXTENSIONLAYER_IID) != 0) return V_E_NOTIMPL;
    AddRef();
    *out = this;
    return V_S_OK;
}

int CExtensionLayer::AddRef() { return m_iRefCount.fetch_add(1) + 1; }

int CExtensionLayer::Release() {
    // The count comes from the atomic fetch itself, so exactly one of several concurrent releases
    // sees 0 and deletes the layer.
    const int count = m_iRefCount.fetch_sub(1) - 1;
    if (count == 0) _tamsu_vi::VDelete(this);
    return count;
}

VHRESULT IVExtensionFactory::CreateInstance(const CVString& iid, void** out) {
    return CreateOverlayLayer<CExtensionLayer>(iid, out);
}

void CExtensionLayer::SetDataCallBackFunc(LayerDataCallback callback) {
    // A null callback keeps the one already set.
    if (callback != nullptr) m_pCallback = callback;
}

void CExtensionLayer::ClearLayer() {
    // All three buffers are emptied, including the one being shown.
    for (CExtensionData& data : m_data) data.Release();
    _tamsu_vi::CVMutexLock hold(m_focusMutex);
    m_focus.m_geo.Clean();
    m_focus.m_attr.m_iIn = -1;
}

int CExtensionLayer::Req(CMapStatus& status) {
    // The bound case answers 1 without calling back. No reason, or no callback, answers 0.
    const int reason = IsNeedLoad(status);
    if (reason == EXTENSION_UPDATA_BOUND) return 1;
    if (reason == 0 || m_pCallback == nullptr) return 0;
    // Cleared before the callback runs, so a reload requested during it is kept for the next Req.
    m_iReloadReason.store(0);
    _tamsu_vi::CVMutexLock hold(m_dataControl.m_mutex);
    CExtensionData* ready = static_cast<CExtensionData*>(m_dataControl.m_pReadyData);
    // With no ready buffer, Req still answers 1 so the caller knows a load is due.
    if (ready == nullptr) return 1;
    {
        // The focus refers to the outgoing elements, so it is dropped before new data arrives. The
        // data mutex is taken before the focus mutex, in the same order as in SetFocus.
        _tamsu_vi::CVMutexLock focus(m_focusMutex);
        m_focus.m_geo.Clean();
        m_focus.m_attr.m_iIn = -1;
    }
    // Any pending swap is withdrawn before the ready buffer is emptied and refilled.
    ready->Release();
    m_dataControl.CancelSwap();
    CVBundle bundle;
    // A zero return from the callback leaves the ready buffer empty and unswapped; Req still
    // answers 1.
    if (m_pCallback(bundle, LayerOwnHandle(this), m_ulCookie) != 0) {
        ready->SetData(bundle, status);
        m_dataControl.SwapBuffers();
    }
    return 1;
}

int CExtensionLayer::Draw(CMapStatus& status, DRAW_TYPE type) {
    if (m_bShow.load() == 0) return 0;
    int swap = 0;
    // swap is returned to the caller even when nothing is drawn.
    CExtensionData* data = static_cast<CExtensionData*>(m_dataControl.GetShowData(status, swap));
    if (data == nullptr) return swap;
    glPushMatrix();
    // Overlook first, then rotation. DrawIcon undoes them in the reverse order so each icon faces
    // the screen.
    glRotatef(status.overlooking, 1.0f, 0.0f, 0.0f);
    glRotatef(status.rotation, 0.0f, 0.0f, 1.0f);
    CGeoElement3D focus;
    {
        // The level rebuild and the copy of the focus share the focus
        // mutex, so SetFocus never copies an element being rebuilt.
        _tamsu_vi::CVMutexLock hold(m_focusMutex);
        if (data->m_iLevel != V_Round(status.level)) data->CalculateLine(status);
        focus = m_focus;
    }
    // Draw type 0 draws lines and points, type 1 only lines, and type 2 only points.
    const bool focused = focus.m_attr.m_iIn >= 0;
    if (type == 0 || type == 1) DrawLines(*data, status, focus);
    if (type == 0 || type == 2) {
        DrawPoints(*data, status, focus, false);
        // The focused icon is drawn after the others, which DrawPoints skipped for it, so it lies
        // on top.
        if (focused && focus.m_geo.GetType() == _tamsu_vi::VECTOR_TYPE_POINT) DrawIcon(focus, status, true);
    }
    glPopMatrix();
    return swap;
}

void CExtensionLayer::DrawLines(CExtensionData& data, CMapStatus& status, const CGeoElement3D& focus) {
    const tagNaviStrip& strip = data.m_strip;
    // A strip needs at least two vertices and one key to draw anything.
    if (strip.vertices.GetSize() < 2 || strip.keys.GetSize() == 0) return;
    const bool lineFocus = focus.m_attr.m_iIn >= 0 && focus.m_geo.GetType() == _tamsu_vi::VECTOR_TYPE_LINE;
    // SetFocus stores the focused element's position in m_iValue, and the keys carry the same
    // position in words[2].
    const uint32_t focusElement = static_cast<uint32_t>(focus.m_attr.m_iValue);
    tagLineStyle* fst = lineFocus && m_pStyle != nullptr ? m_pStyle->GetLineDrawParam(focus.m_attr.m_iFst) : nullptr;

    const double zu = status.GetZoomUnits();
    glPushMatrix();
    // Scaling by 1/zu turns map units into drawing units. For example, with zu 2 the reference
    // vertex 100 map units right of the centre lands 50 units right.
    glScalef(static_cast<float>(1.0 / zu), static_cast<float>(1.0 / zu), 1.0f);
    glTranslatef(static_cast<float>(strip.vertices[0].x - status.centerptx),
                 static_cast<float>(strip.vertices[0].y - status.centerpty), 0.0f);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    const GLuint road = m_uiRoadTexture.load();
    glBindTexture(GL_TEXTURE_2D, road);

    // Vertices are relative to the reference vertex 0 the matrix moved to;
    // each key's indices count from its vertex base.
    auto draw = [&](const tagDrawKey& key, const CVString* texture, float r, float g, float b, float a) {
        // A key whose base or index range lies outside the strip is skipped, not drawn.
        const int base = static_cast<int>(key.words[0]);
        if (key.count <= 0 || base >= strip.vertices.GetSize() || key.first < 0 ||
            key.first + key.count > strip.indices.GetSize())
            return;
        if (texture != nullptr) {
            CVString name = *texture;
            tagImageTextrueRes* record = GetImageFromGroup(name);
            // The group may hold a record whose GL texture has not been made yet, which happens
            // when the texture was added on the load thread. It is attached here on the GL thread
            // from the style id kept in words[1].
            if (record != nullptr && record->glName == 0 && m_pStyle != nullptr) {
                tagMapDisIconStyle* icon = m_pStyle->GetPointDrawParam(static_cast<int>(key.words[1]));
                if (icon != nullptr) record = AttachTextrueToGroup(name, icon, nullptr);
            }
            if (record == nullptr || record->glName == 0) return;
            glBindTexture(GL_TEXTURE_2D, record->glName);
            // Repeat along T so the texture tiles along the length of the line.
            glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        }
        glVertexPointer(3, GL_FLOAT, 0, strip.vertices.GetData() + base);
        // There are two texture floats per vertex, hence 2 * base.
        glTexCoordPointer(2, GL_FLOAT, 0, strip.texCoords.GetData() + 2 * base);
        glColor4f(r, g, b, a);
        glDrawElements(GL_TRIANGLES, key.count, GL_UNSIGNED_SHORT, strip.indices.GetData() + key.first);
        // Rebinding the shared texture keeps it bound for the plain keys that follow.
        if (texture != nullptr) glBindTexture(GL_TEXTURE_2D, road);
    };
    // First pass. The focused element's plain keys, and its textured keys that have a focus
    // texture, are left for the second pass.
    for (int i = 0; i < strip.keys.GetSize(); ++i) {
        const tagDrawKey& key = strip.keys[i];
        if (!key.texture.IsEmpty()) {
            if (lineFocus && key.words[2] == focusElement && !key.texture2.IsEmpty()) continue;
            draw(key, &key.texture, 1, 1, 1, 1);
        } else if (!(lineFocus && key.words[2] == focusElement)) {
            draw(key, nullptr, key.r, key.g, key.b, key.a);
        }
    }
    // Second pass, only when the focus line style exists. It redraws the focused element on top,
    // with its focus texture or else in the focus style's colour. A textured key without a focus
    // texture is therefore drawn twice, the second time coloured.
    if (fst != nullptr) {
        for (int i = 0; i < strip.keys.GetSize(); ++i) {
            const tagDrawKey& key = strip.keys[i];
            if (key.words[2] != focusElement) continue;
            if (!key.texture2.IsEmpty()) {
                draw(key, &key.texture2, 1, 1, 1, 1);
            } else {
                // A copy is recoloured so the stored key keeps its own colour.
                tagDrawKey coloured = key;
                SetKeyColour(coloured, fst->colour);
                draw(coloured, nullptr, coloured.r, coloured.g, coloured.b, coloured.a);
            }
        }
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    // Colour goes back to white so later draws in the frame are not tinted.
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glPopMatrix();
}

void CExtensionLayer::DrawPoints(CExtensionData& data, CMapStatus& status, const CGeoElement3D& focus, bool isFocus) {
    const bool pointFocus = focus.m_attr.m_iIn >= 0 && focus.m_geo.GetType() == _tamsu_vi::VECTOR_TYPE_POINT;
    CVArray<CGeoElement3D>& elements = data.m_elements3D.m_elements;
    for (int i = 0; i < elements.GetSize(); ++i) {
        CGeoElement3D& e = elements[i];
        if (e.m_geo.GetType() != _tamsu_vi::VECTOR_TYPE_POINT) continue;
        // The focused point is matched by "in". Draw supplies it separately.
        if (pointFocus && e.m_attr.m_iIn == focus.m_attr.m_iIn) continue;  // drawn last, as the focus
        DrawIcon(e, status, isFocus);
    }
}

void CExtensionLayer::DrawIcon(CGeoElement3D& e, CMapStatus& status, bool isFocus) {
    // Focus draws use the fst image named in m_str2, and normal draws use the nst image named in
    // m_str1.
    CVString name = isFocus ? e.m_str2 : e.m_str1;
    tagImageTextrueRes* record = GetImageFromGroup(name);
    if (record == nullptr) return;
    if (record->glName == 0) {
        tagMapDisIconStyle* icon =
            m_pStyle != nullptr ? m_pStyle->GetPointDrawParam(isFocus ? e.m_attr.m_iFst : e.m_attr.m_iNst) : nullptr;
        record = icon != nullptr ? AttachTextrueToGroup(name, icon, nullptr) : nullptr;
        if (record == nullptr || record->glName == 0) return;
    }
    CVRect screen = status.winRound;
    screen.NormalizeRect();
    const double zu = status.GetZoomUnits();
    const float w = static_cast<float>(record->imageWidth);
    const float h = static_cast<float>(record->imageHeight);
    // The texture may be larger than the image, so texture coordinates stop at w/tw and h/th. A
    // zero texture size is treated as 1.
    const float tw = record->textureWidth != 0 ? static_cast<float>(record->textureWidth) : 1.0f;
    const float th = record->textureHeight != 0 ? static_cast<float>(record->textureHeight) : 1.0f;
    float bottom = 0;
    int hitOffset = 0;
    // The quad spans y from bottom to bottom + h. Flag 0 centres it on the point, 1 puts it wholly
    // at negative y, and 2 wholly at positive y. Any other flag starts it at −(of/2). For example,
    // with of 40 and h 30, the quad runs from −20 to 10 and the hit offset is 5.
    switch (e.m_attr.m_uiFlag) {
        case 0:
            bottom = -h / 2;
            break;
        case 1:
            bottom = -h;
            hitOffset = static_cast<int>(h * 0.5f);
            break;
        case 2:
            bottom = 0;
            hitOffset = static_cast<int>(-h * 0.5f);
            break;
        default:
            bottom = static_cast<float>(-(e.m_attr.m_iOf / 2));
            hitOffset = static_cast<int>((static_cast<float>(e.m_attr.m_iOf) - h) * 0.5f);
            break;
    }
    // Stored on the shown element for GetNearlyObjID. It stays 0 until the icon is drawn, and for
    // a flag of 0, so those points are hit by map distance.
    e.m_attr.m_iHitOffset = hitOffset;
    const _VPointF3 corners[4] = {
        {-w / 2, bottom, 0}, {-w / 2, bottom + h, 0}, {w / 2, bottom + h, 0}, {w / 2, bottom, 0}};
    // The quad's bottom corners take v = h/th and the top ones 0, which flips the image
    // vertically.
    const _VPointF2 coords[4] = {{0, h / th}, {0, 0}, {w / tw, 0}, {w / tw, h / th}};
    for (int k = 0; k < e.m_geo.GetPartSize(); ++k) {
        const CVArray<_VPoint3>& part = *e.m_geo.GetPart(k);
        for (int j = 0; j < part.GetSize(); ++j) {
            const double dx = static_cast<double>(part[j].x) - status.centerptx;
            const double dy = static_cast<double>(part[j].y) - status.centerpty;
            int sx = 0, sy = 0;
            // A point that fails to project or lies off the window stops drawing for this element;
            // any later points are not drawn either.
            if (_tamsu_vi::CVBGL::World2Screen(static_cast<int>(dx), static_cast<int>(dy), 0, &sx, &sy) == 0 ||
                !screen.PtInRect(sx, sy))
                return;
            glPushMatrix();
            // Dividing by zu matches the 1/zu scale DrawLines uses for the strip.
            glTranslatef(static_cast<float>(dx / zu), static_cast<float>(dy / zu), 0.0f);
            glRotatef(-status.rotation, 0.0f, 0.0f, 1.0f);
            glRotatef(-status.overlooking, 1.0f, 0.0f, 0.0f);
            // "dir" read as unsigned: -1 and other values past 360 leave the
            // icon unturned.
            if (e.m_attr.m_iTy == 8 && static_cast<uint32_t>(e.m_attr.m_iDir) <= 360u)
                glRotatef(static_cast<float>(360 - e.m_attr.m_iDir) + status.rotation, 0.0f, 0.0f, 1.0f);
            _tamsu_vi::DrawTextrue(record->glName, corners, coords, 4, 1.0f);
            glPopMatrix();
        }
    }
}

// Builds the new focus from the shown buffer and, for a point, fills out with its "tx" and first
// point. A disabled call, or an index not below the element count, leaves the focus cleared.
void CExtensionLayer::SetFocus(unsigned long index, int enable, CVBundle& out) {
    if (m_bShow.load() == 0) return;
    _tamsu_vi::CVMutexLock hold(m_dataControl.m_mutex);
    CGeoElement3D next;
    next.m_attr.m_iIn = -1;
    CExtensionData* shown = static_cast<CExtensionData*>(m_dataControl.m_pShowData);
    // The focus mutex is taken after the data mutex, the same order as in Req.
    _tamsu_vi::CVMutexLock focus(m_focusMutex);
    if (enable != 0 && shown != nullptr &&
        index < static_cast<unsigned long>(shown->m_elements3D.m_elements.GetSize())) {
        CVArray<CGeoElement3D>& elements = shown->m_elements3D.m_elements;
        int at = 0;
        for (int i = 0; i < elements.GetSize(); ++i) {
            // index is matched against "in" values, not positions. Casting through long keeps an
            // "in" of -1 from matching any index below the count. When no element matches, element
            // 0 is taken.
            if (static_cast<unsigned long>(static_cast<long>(elements[i].m_attr.m_iIn)) == index) {
                at = i;
                break;
            }
        }
        next = elements[at];
        // The position lets DrawLines find this element's keys through words[2].
        next.m_attr.m_iValue = at;
        const _tamsu_vi::EVECTORTYPE type = next.m_geo.GetType();
        if (type == _tamsu_vi::VECTOR_TYPE_POINT) {
            CVBundle one;
            one.SetString(CVString("tx"), next.m_attr.m_strTexture);
            // "geo" comes from the unsimplified element at the same position.
            const CVString geo = ExtFirstPointJson(shown->m_elements.m_elements[at].m_geo);
            if (!geo.IsEmpty()) one.SetString(CVString("geo"), geo);
            CVArray<CVBundle> dataset;
            dataset.Add(one);
            out.SetBundleArray(CVString("dataset"), dataset);
        } else if (type == _tamsu_vi::VECTOR_TYPE_LINE) {
            int lines = 0;
            // For a line, "in" is replaced by the number of lines before position index. For
            // example, with elements point, line, line and index 2, it becomes 1.
            const int upto = std::min(static_cast<int>(index), elements.GetSize());
            for (int i = 0; i < upto; ++i) lines += elements[i].m_geo.GetType() == _tamsu_vi::VECTOR_TYPE_LINE ? 1 : 0;
            next.m_attr.m_iIn = lines;
        } else {
            // Other geometry types, areas among them, give no focus.
            next.m_geo.Clean();
            next.m_attr.m_iIn = -1;
        }
    }
    m_focus = next;
}

int CExtensionLayer::GetNearlyObjID(CVBundle& out, CVPoint& point, unsigned long distance) {
    if (m_bClickable == 0 || m_bShow.load() == 0) return 0;
    CExtensionData* shown = static_cast<CExtensionData*>(m_dataControl.m_pShowData);
    if (shown == nullptr) return 0;
    // Hit tests use the last stored map status; GetNearlyObjID reads no status of its own.
    const CMapStatus status = m_lastStatus;
    const double zu = status.GetZoomUnits();
    CVArray<CGeoElement3D>& elements = shown->m_elements3D.m_elements;
    CVArray<int> hits;
    unsigned long best = 0;
    for (int i = 0; i < elements.GetSize(); ++i) {
        const CGeoElement3D& e = elements[i];
        // Only points are hit, and only by their first point.
        if (e.m_geo.GetType() != _tamsu_vi::VECTOR_TYPE_POINT || e.m_geo.GetPartContentSize(0) == 0) continue;
        const _VPoint3 p = e.m_geo.GetPartPt(0, 0);
        unsigned long d = 0;
        unsigned long limit = distance;
        // Without a hit offset, the distance is compared in map units. Otherwise both points are
        // projected and compared in screen pixels, with the icon's centre moved by its hit offset
        // and the limit divided by zu. For example, a distance of 40 at zu 2 becomes 20 pixels.
        if (e.m_attr.m_iHitOffset == 0) {
            const double dx = static_cast<double>(p.x) - point.x;
            const double dy = static_cast<double>(p.y) - point.y;
            d = static_cast<unsigned long>(std::sqrt(dx * dx + dy * dy));
        } else {
            int px = 0, py = 0, qx = 0, qy = 0;
            if (_tamsu_vi::CVBGL::World2Screen(static_cast<int>(p.x - status.centerptx),
                                               static_cast<int>(p.y - status.centerpty), 0, &px, &py) == 0 ||
                _tamsu_vi::CVBGL::World2Screen(static_cast<int>(point.x - status.centerptx),
                                               static_cast<int>(point.y - status.centerpty), 0, &qx, &qy) == 0)
                continue;
            const double dx = static_cast<double>(qx) - px;
            const double dy = static_cast<double>(qy) - (py + e.m_attr.m_iHitOffset);
            d = static_cast<unsigned long>(std::sqrt(dx * dx + dy * dy));
            limit = zu > 0 ? static_cast<unsigned long>(static_cast<double>(distance) / zu) : distance;
        }
        if (d > limit) continue;
        // best is the smallest distance among the hits, and every hit reports it as "dis".
        if (hits.GetSize() == 0 || d < best) best = d;
        hits.Add(i);
    }
    if (hits.GetSize() == 0) return 0;
    CVArray<CVBundle> dataset;
    // Hits are reported in element order, not sorted by distance.
    for (int k = 0; k < hits.GetSize(); ++k) {
        const CGeoElement3D& e = elements[hits[k]];
        CVBundle b;
        b.SetString(CVString("tx"), e.m_attr.m_strTexture);
        b.SetInt(CVString("dis"), static_cast<int>(best));
        b.SetInt(CVString("ty"), e.m_attr.m_iTy);
        b.SetString(CVString("ud"), e.m_attr.m_strUd);
        b.SetInt(CVString("of"), e.m_attr.m_iOf);
        b.SetInt(CVString("in"), e.m_attr.m_iIn);
        if (BundleHasKeys(e.m_attr.m_bundle)) b.SetBundle(CVString("extparam"), e.m_attr.m_bundle);
        // As in SetFocus, "geo" is taken from the unsimplified element.
        const CVString geo = ExtFirstPointJson(shown->m_elements.m_elements[hits[k]].m_geo);
        if (!geo.IsEmpty()) b.SetString(CVString("geo"), geo);
        dataset.Add(b);
    }
    out.SetBundleArray(CVString("dataset"), dataset);
    return 1;
}

}  // namespace _tamsu_framework

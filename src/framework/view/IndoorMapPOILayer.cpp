/*
 * Loads, draws and picks the indoor building labels, and keeps the building and floor in focus.
 * Req asks the data engine for the IDM point labels inside the view and hands them to
 * AddIndoorMapPOI. That function turns each building description into a label, with an icon
 * texture and an optional name texture, plus a building index in m_arrBuilding, one per position.
 * Three buffers rotate through the data control; Draw creates GL textures on first use and draws
 * each icon with its name below it. A click or a position makes a building the focus; a floor
 * chosen through SetIndoorDetail is sent to the data engine. The focus is guarded by m_mtxFocus;
 * where both locks are taken, the data-control mutex is taken first.
 */
#include "view/IndoorMapPOILayer.h"

#include <GLES/gl.h>

#include <cmath>

#include "com/gdi/bgl/BGLTexture.h"
#include "com/gdi/bgl/VBGL.h"
#include "data/BVDBEntiy.h"
#include "view/IndoorFocus.h"
#include "data/BVDBGeoDescription.h"
#include "data/BVIDMDataTMP.h"
#include "data/VMapDataengineInterface.h"
#include "view/VMathUtil.h"
#include "vos/VMem.h"
#include "vos/VMsg.h"

namespace _tamsu_framework {

namespace {

// Label styles are looked up at level 20 when a building is added and at 19
// when its texture is made, in the indoor style.
constexpr unsigned long kAddStyleLevel = 20;
// These two levels only select style entries; the draw-time one is used when a texture record
// still lacks its GL name.
constexpr unsigned long kDrawStyleLevel = 19;

// The building name: UTF-16 units up to the first 0 of the record's bytes.
CVString BuildingName(const CBVDBGeoDescription& d) {
    // Bytes are read in little-endian pairs, e.g. 0x41, 0x00 becomes unit 0x0041; a trailing odd
    // byte is ignored.
    CVString name;
    for (size_t i = 0; i + 1 < sizeof d.m_szName; i += 2) {
        const unsigned short unit = static_cast<unsigned short>(d.m_szName[i] | (d.m_szName[i + 1] << 8));
        if (unit == 0) break;
        name += unit;
    }
    return name;
}

// Buildings are told apart by key position alone, so two records at one position count as one
// building.
bool SamePosition(const CBVDBIDMIndex& b, int32_t x, int32_t y) { return b.m_x == x && b.m_y == y; }

}  // namespace

// ---------------------------------------------------------------- data

CIndoorMapPOIData::CIndoorMapPOIData(CBaseLayer* layer) : CBaseLayerData(layer) {}

CIndoorMapPOIData::~CIndoorMapPOIData() { Release(); }

// Each label returns its icon texture and, when it has one, its name texture, balancing what
// AddIndoorMapPOI took.
void CIndoorMapPOIData::Release() {
    if (m_pLayer != nullptr) {
        for (int i = 0; i < m_labels.m_elements.GetSize(); ++i) {
            CGeoElement3D& label = m_labels.m_elements[i];
            m_pLayer->ReleaseTextrueFromGroup(label.m_str1);
            if (!label.m_str2.IsEmpty()) m_pLayer->ReleaseTextrueFromGroup(label.m_str2);
        }
    }
    m_labels.Clear();
    m_arrBuilding.RemoveAll();
}

CVString CIndoorMapPOIData::NameTexture(unsigned long styleId, CVString& name) {
    // An empty name yields an empty key, which Release and drop skip.
    if (name.IsEmpty()) return CVString();
    tagMapDisStyle* font = m_pLayer->m_pStyle->GetResParam(styleId, kAddStyleLevel, MAPDISSTYLE_TEXT, MAPSTYLE_INDOOR);
    if (font == nullptr || font->kind != MAPDISSTYLE_TEXT) return CVString();
    // One texture per style and name, shared by the buffers that list it.
    CVString key;
    // Example: style 7 and name N give a key of "7_", the indoor style number, "_" and then N, so
    // the same name in another style gets its own texture.
    key.Format(VTEXT("%d_%d_"), static_cast<int>(styleId), static_cast<int>(MAPSTYLE_INDOOR));
    key += name;
    // On failure the empty key means nothing was taken and nothing will be released.
    if (m_pLayer->ShareTextrueInGroup(key, font, &name) == nullptr) return CVString();
    return key;
}

void CIndoorMapPOIData::AddIndoorMapPOI(CBVDBEntiySet* set) {
    if (set == nullptr || m_pLayer == nullptr || m_pLayer->m_pStyle == nullptr) return;
    CVArray<CBVDBEntiy*>& units = set->GetData();
    for (int u = 0; u < units.GetSize(); ++u) {
        CBVDBEntiy* unit = units[u];
        if (unit == nullptr) continue;
        CVArray<CBVDBGeoObjSet*> sets;
        unit->GetDescription(BVDB_GEOOBJ_DESCRIPTION, sets);
        for (int s = 0; s < sets.GetSize(); ++s) {
            CBVDBGeoObjSet* records = sets[s];
            if (records == nullptr) continue;
            CVArray<CBVDBGeoObj*>& objects = records->GetData();
            for (int o = 0; o < objects.GetSize(); ++o) {
                CBVDBGeoDescription* d = dynamic_cast<CBVDBGeoDescription*>(objects[o]);
                if (d == nullptr) continue;
                // A position already listed, by an earlier unit or record in this load, is skipped
                // before any texture is taken.
                bool listed = false;
                for (int b = 0; b < m_arrBuilding.GetSize() && !listed; ++b)
                    listed = SamePosition(m_arrBuilding[b], d->m_nKeyX, d->m_nKeyY);
                if (listed) continue;
                const unsigned long styleId = records->GetStyle();
                tagMapDisStyle* style =
                    m_pLayer->m_pStyle->GetResParam(styleId, kAddStyleLevel, MAPDISSTYLE_ICON, MAPSTYLE_INDOOR);
                // Records whose style is not an icon get no label.
                if (style == nullptr || style->kind != MAPDISSTYLE_ICON) continue;
                CVString texture = static_cast<tagMapDisIconStyle*>(style)->fileName;
                if (m_pLayer->AddTextrueToGroup(texture, style, nullptr) == nullptr) continue;
                CGeoElement3D label;
                label.m_attr.m_iTy = kIndoorLabelType;
                label.m_attr.m_iValue = kIndoorLabelKind;
                // m_iNst keeps the style id so Draw can look the style up again when it creates
                // the GL textures.
                label.m_attr.m_iNst = static_cast<int32_t>(styleId);
                label.m_attr.m_strTexture = BuildingName(*d);
                label.m_str1 = texture;
                label.m_str2 = NameTexture(styleId, label.m_attr.m_strTexture);
                // Gives back what this building took when it is not kept.
                auto drop = [&]() {
                    m_pLayer->ReleaseTextrueFromGroup(texture);
                    if (!label.m_str2.IsEmpty()) m_pLayer->ReleaseTextrueFromGroup(label.m_str2);
                };
                _tamsu_vi::_VPoint3 at;
                at.x = d->m_nKeyX;
                at.y = d->m_nKeyY;
                at.z = 0;
                label.m_geo = _tamsu_vi::CComplexPt3D(at);
                CBVDBIDMIndex building;
                building.m_x = d->m_nKeyX;
                building.m_y = d->m_nKeyY;
                // Floors above and below ground become aux1 and aux2, the range SetIndoorDetail
                // accepts: from -aux2 to aux1.
                building.m_aux1 = static_cast<uint16_t>(d->m_nFloorsAbove);
                building.m_aux2 = static_cast<uint16_t>(d->m_nFloorsBelow);
                building.m_rect = d->m_bound;
                building.m_id = unit->GetID();
                const int before = m_labels.m_elements.GetSize();
                // The label is kept only when its geometry holds exactly its one point.
                if (label.m_geo.GetPartContentSize(0) == 1) m_labels.m_elements.Add(label);
                if (m_labels.m_elements.GetSize() == before) {
                    // Memory ran out: the building is skipped whole.
                    drop();
                    continue;
                }
                // The building is listed at the same position as its label, so label i and
                // building i describe the same place.
                const int listedBefore = m_arrBuilding.GetSize();
                m_arrBuilding.Add(building);
                if (m_arrBuilding.GetSize() == listedBefore) {
                    // Labels and buildings stay in step.
                    m_labels.m_elements.RemoveAt(before);
                    drop();
                }
            }
        }
    }
}

// ---------------------------------------------------------------- layer

CIndoorMapPOILayer::PostFunc CIndoorMapPOILayer::m_pfnPost = _tamsu_vi::CVMsg::PostMessage;

CIndoorMapPOILayer::CIndoorMapPOILayer() : m_iRef(0) {
    m_mtxFocus.Create();
    for (CIndoorMapPOIData& d : m_data) d.m_pLayer = this;
    // Unlike the floor-plan layer, all three buffers take part in the hand-over.
    m_dataControl.InitDataControl(&m_data[0], &m_data[1], &m_data[2]);
    m_bShow.store(1);
    // With a cleared focus, GetIndoorDetail and SetIndoorDetail answer 0 until a building is
    // focused.
    ClearFocusIndex();
}

CIndoorMapPOILayer::~CIndoorMapPOILayer() { ClearLayer(); }

VHRESULT CIndoorMapPOILayer::QueryInterface(CVString const& iid, void** out) {
    if (out == nullptr || iid.Compare(VI_INDOORMAPPOILAYER_IID) != 0) return V_E_NOTIMPL;
    *out = static_cast<IVIndoorMapPOILayerInterface*>(this);
    // Each successful query adds a reference that the caller must balance with Release.
    AddRef();
    return V_S_OK;
}

int CIndoorMapPOILayer::Release() {
    // The object deletes itself at 0, so it must come from VNew, as the factory does.
    const int left = --m_iRef;
    if (left <= 0) {
        _tamsu_vi::VDelete(this);
        return 0;
    }
    return left;
}

VHRESULT IVIndoorMapPOIFactory::CreateInstance(CVString const& iid, void** out) {
    return IndoorCreateLayer<CIndoorMapPOILayer>(iid, out);
}

void CIndoorMapPOILayer::ClearLayer() {
    _tamsu_vi::CVMutexLock hold(m_dataControl.m_mutex);
    // Every buffer gives back its textures under the data-control mutex.
    for (CIndoorMapPOIData& d : m_data) d.Release();
    m_dataControl.CancelSwap();
}

// ---------------------------------------------------------------- focus

CBVDBIDMIndex CIndoorMapPOILayer::Focus() {
    _tamsu_vi::CVMutexLock hold(m_mtxFocus);
    // Returns a copy, so callers never hold m_mtxFocus while they use it.
    return m_focus;
}

void CIndoorMapPOILayer::ClearFocusIndex() {
    _tamsu_vi::CVMutexLock hold(m_mtxFocus);
    m_focus.Init();
}

int CIndoorMapPOILayer::GetIndoorDetail(CVBundle& out) {
    const CBVDBIDMIndex focus = Focus();
    // A zero x or y means no building is in focus.
    if (focus.m_x == 0 || focus.m_y == 0) return 0;
    // aux1 is reported as the floors above ground and aux2 as those below; level is the index's
    // stored level.
    out.SetInt(CVString("curfloor"), focus.m_floor);
    out.SetInt(CVString("ongroundfloor"), focus.m_aux1);
    out.SetInt(CVString("undergroundfloor"), focus.m_aux2);
    out.SetInt(CVString("level"), focus.m_idxLevel);
    CVBundle pos;
    pos.SetDouble(CVString("xpos"), focus.m_x);
    pos.SetDouble(CVString("ypos"), focus.m_y);
    out.SetBundle(CVString("pos"), pos);
    CVBundle range;
    range.SetDouble(CVString("leftpos"), focus.m_rect.left);
    range.SetDouble(CVString("toppos"), focus.m_rect.top);
    range.SetDouble(CVString("rightpos"), focus.m_rect.right);
    range.SetDouble(CVString("bottompos"), focus.m_rect.bottom);
    out.SetBundle(CVString("rangerect"), range);
    return 1;
}

int CIndoorMapPOILayer::SetIndoorDetail(short& floor) {
    CBVDBIDMIndex told;
    {
        _tamsu_vi::CVMutexLock hold(m_mtxFocus);
        if (m_focus.m_x == 0 || m_focus.m_y == 0) return 0;
        // Example with aux1 5 and aux2 2: floors -2 to 5 are accepted; 6 or -3 answers 0 and
        // leaves the focus unchanged.
        if (floor < -static_cast<int>(m_focus.m_aux2) || floor > static_cast<int>(m_focus.m_aux1)) return 0;
        m_focus.m_floor = floor;
        // The copy is taken under the lock so the data engine is called outside it, with a
        // consistent index.
        told = m_focus;
    }
    // Without a data engine, the floor still changes locally and 1 is returned.
    if (m_pDataEngine != nullptr)
        m_pDataEngine->OnCommand(static_cast<EBVDBAction>(EBVIDM_ACTION_INDEX_SET), &told, nullptr);
    return 1;
}

int CIndoorMapPOILayer::SetCurFocus(_tamsu_vi::_VPoint& point) {
    bool found = false;
    {
        // The shown buffer must not be swapped while its buildings are searched; the focus lock
        // nests inside this one.
        _tamsu_vi::CVMutexLock data(m_dataControl.m_mutex);
        CIndoorMapPOIData* shown = static_cast<CIndoorMapPOIData*>(m_dataControl.m_pShowData);
        if (shown == nullptr) return 0;
        for (int b = 0; b < shown->m_arrBuilding.GetSize() && !found; ++b) {
            if (!SamePosition(shown->m_arrBuilding[b], point.x, point.y)) continue;
            _tamsu_vi::CVMutexLock hold(m_mtxFocus);
            m_focus = shown->m_arrBuilding[b];
            found = true;
        }
    }
    if (!found) return 0;
    // A newly focused building starts on floor 1; with aux1 0 that floor is refused and the copied
    // floor stays.
    short ground = 1;
    SetIndoorDetail(ground);
    return 1;
}

// ---------------------------------------------------------------- loading

int CIndoorMapPOILayer::Req(CMapStatus& status) {
    const int reason = IsNeedLoad(status);
    // While a hand-over is pending, Req answers 1 without loading.
    if (reason == EXTENSION_UPDATA_PENDING) return 1;
    if (reason == 0) return 0;
    // Below the minimum level the buffers are left as they are; Draw also shows nothing at those
    // levels.
    if (status.level < kIndoorLabelMinLevel) {
        // The reason goes first: kept, it would report the same settle to
        // the application on every load cycle.
        m_iReloadReason.store(0);
        m_pfnPost(kIndoorGoneMessage, 0, 0);
        return 0;
    }
    g_shouldCancelIDMHttp.store(1);
    m_uiRefTick = 0;
    m_iReloadReason.store(0);
    // The build buffer is rebuilt, not the one being shown.
    CIndoorMapPOIData* building = static_cast<CIndoorMapPOIData*>(m_dataControl.GetBufferData(DATACONTROL_BUILD));
    if (building == nullptr) return 1;
    // Releasing the build buffer gives back its old labels' textures before new ones are taken.
    building->Release();
    if (m_pDataEngine != nullptr) {
        tagQuadrangle view = status.mapRound;
        // The level is rounded to a whole number for the query, and the view quadrangle limits the
        // labels returned.
        CBVDBEntiySet* set = m_pDataEngine->GetLable(
            EBVDE_QUERY_IDM, static_cast<unsigned short>(V_Round(status.level)), &view, EBVDE_LABLE_IDMPOINT, nullptr);
        if (set != nullptr) building->AddIndoorMapPOI(set);
    }
    // Swapped also when nothing came, so labels outside the new view disappear.
    m_dataControl.SwapBuffers();
    return 1;
}

// ---------------------------------------------------------------- drawing

namespace {

// The texture of record as a quad of its image size centred on (0, y).
void DrawCentred(const tagImageTextrueRes& record, float y) {
    const float w = static_cast<float>(record.imageWidth);
    const float h = static_cast<float>(record.imageHeight);
    // Example: a 30 by 20 image in a 32 by 32 texture gives tu 0.9375 and tv 0.625; a zero texture
    // size uses the whole texture.
    const float tu = record.textureWidth != 0 ? w / record.textureWidth : 1.0f;
    const float tv = record.textureHeight != 0 ? h / record.textureHeight : 1.0f;
    const _tamsu_vi::_VPointF3 corners[4] = {
        {-w / 2, y - h / 2, 0}, {-w / 2, y + h / 2, 0}, {w / 2, y + h / 2, 0}, {w / 2, y - h / 2, 0}};
    // The corner order runs bottom-left, top-left, top-right, bottom-right; v = 0 at the top keeps
    // the image upright.
    const _tamsu_vi::_VPointF2 coords[4] = {{0, tv}, {0, 0}, {tu, 0}, {tu, tv}};
    _tamsu_vi::DrawTextrue(record.glName, corners, coords, 4, 1.0f);
}

}  // namespace

tagImageTextrueRes* CIndoorMapPOILayer::NameTexture(CGeoElement3D& label) {
    if (label.m_str2.IsEmpty()) return nullptr;
    tagImageTextrueRes* record = GetImageFromGroup(label.m_str2);
    // A record without a GL name has not been uploaded yet; it is created here, on the GL thread,
    // on first draw.
    if (record == nullptr || record->glName != 0) return record;
    tagMapDisStyle* font = m_pStyle != nullptr
                               ? m_pStyle->GetResParam(static_cast<unsigned long>(label.m_attr.m_iNst), kDrawStyleLevel,
                                                       MAPDISSTYLE_TEXT, MAPSTYLE_INDOOR)
                               : nullptr;
    if (font == nullptr) return nullptr;
    record = AttachTextrueToGroup(label.m_str2, font, &label.m_attr.m_strTexture);
    // A creation that still left no GL name counts as no name texture, and the icon is drawn
    // alone.
    return record != nullptr && record->glName != 0 ? record : nullptr;
}

int CIndoorMapPOILayer::Draw(CMapStatus& status, DRAW_TYPE /*type*/) {
    if (m_bShow.load() == 0 || status.level < kIndoorLabelMinLevel) return 0;
    int pending = 0;
    CIndoorMapPOIData* data = static_cast<CIndoorMapPOIData*>(m_dataControl.GetShowData(status, pending));
    if (data == nullptr) return pending;
    glPushMatrix();
    glRotatef(status.overlooking, 1.0f, 0.0f, 0.0f);
    glRotatef(status.rotation, 0.0f, 0.0f, 1.0f);
    // Map units per GL unit: level 20 gives 0.25, so one map unit spans 4 GL units; level 18 gives
    // 1.
    const double u = std::pow(2.0, 18.0 - status.level);
    CVArray<CGeoElement3D>& labels = data->m_labels.m_elements;
    for (int i = 0; i < labels.GetSize(); ++i) {
        CGeoElement3D& label = labels[i];
        if (label.m_attr.m_iValue != kIndoorLabelKind) continue;
        for (int part = 0; part < label.m_geo.GetPartSize(); ++part) {
            for (int k = 0; k < label.m_geo.GetPartContentSize(part); ++k) {
                const _tamsu_vi::_VPoint3 p = label.m_geo.GetPartPt(part, k);
                int sx = 0;
                int sy = 0;
                // Labels whose point does not project onto the window are skipped before any
                // texture work.
                if (_tamsu_vi::CVBGL::World2Screen(static_cast<int>(p.x - static_cast<int64_t>(status.centerptx)),
                                                   static_cast<int>(p.y - static_cast<int64_t>(status.centerpty)), 0,
                                                   &sx, &sy) == 0 ||
                    status.winRound.PtInRect(sx, sy) == 0)
                    continue;
                tagImageTextrueRes* record = GetImageFromGroup(label.m_str1);
                if (record == nullptr) continue;
                // The icon's GL texture is made on first use; if that fails, the label is skipped
                // for this frame and tried again on the next.
                if (record->glName == 0) {
                    tagMapDisStyle* style =
                        m_pStyle != nullptr ? m_pStyle->GetResParam(static_cast<unsigned long>(label.m_attr.m_iNst),
                                                                    kDrawStyleLevel, MAPDISSTYLE_ICON, MAPSTYLE_INDOOR)
                                            : nullptr;
                    if (style == nullptr) continue;
                    record = AttachTextrueToGroup(label.m_str1, style, nullptr);
                    if (record == nullptr || record->glName == 0) continue;
                }
                tagImageTextrueRes* name = NameTexture(label);
                glPushMatrix();
                glTranslatef(static_cast<float>((p.x - status.centerptx) / u),
                             static_cast<float>((p.y - status.centerpty) / u), 0.0f);
                // The label faces the viewer whatever the map's turn and tilt.
                glRotatef(-status.rotation, 0.0f, 0.0f, 1.0f);
                glRotatef(-status.overlooking, 1.0f, 0.0f, 0.0f);
                DrawCentred(*record, 0.0f);
                // The name hangs below the icon.
                if (name != nullptr)
                    DrawCentred(*name, -static_cast<float>(record->imageHeight + name->imageHeight) / 2.0f);
                glPopMatrix();
            }
        }
    }
    glPopMatrix();
    return pending;
}

int CIndoorMapPOILayer::GetNearlyObjID(CVBundle& out, CVPoint& point, unsigned long distance) {
    // Hidden or unclickable layers report no hit.
    if (m_bClickable == 0 || m_bShow.load() == 0) return 0;
    CIndoorMapPOIData* shown = static_cast<CIndoorMapPOIData*>(m_dataControl.m_pShowData);
    if (shown == nullptr) return 0;
    CVArray<CGeoElement3D>& labels = shown->m_labels.m_elements;
    int hit = -1;
    double best = 0;
    for (int i = 0; i < labels.GetSize(); ++i) {
        const CGeoElement3D& label = labels[i];
        if (label.m_attr.m_iValue != kIndoorLabelKind || label.m_geo.GetPartSize() == 0 ||
            label.m_geo.GetPartContentSize(0) == 0)
            continue;
        const _tamsu_vi::_VPoint3 p = label.m_geo.GetPartPt(0, 0);
        // point is compared with label coordinates directly, so it must be given in the same map
        // units.
        const double dx = static_cast<double>(p.x) - point.x;
        const double dy = static_cast<double>(p.y) - point.y;
        const double d = std::sqrt(dx * dx + dy * dy);
        // Example with distance 50: labels at 30 and 60 leave only the first; two at 30 pick the
        // later one.
        if (d > static_cast<double>(distance)) continue;
        // On equal distances the later label wins.
        if (hit < 0 || d <= best) {
            hit = i;
            best = d;
        }
    }
    if (hit < 0) return 0;
    const CGeoElement3D& label = labels[hit];
    const _tamsu_vi::_VPoint3 p = label.m_geo.GetPartPt(0, 0);
    CVBundle item;
    item.SetInt(CVString("ty"), kIndoorLabelType);
    // The distance is reported truncated to a whole number.
    item.SetInt(CVString("dis"), static_cast<int>(best));
    item.SetString(CVString("tx"), label.m_attr.m_strTexture);
    _tamsu_vi::_VPoint at;
    at.x = p.x;
    at.y = p.y;
    _tamsu_vi::CComplexPt geo(at);
    CVString json;
    // geo is set only when the JSON conversion succeeds and produces text.
    if (geo.ComplexPtToJson(&json) != 0 && !json.IsEmpty()) item.SetString(CVString("geo"), json);
    // The clicked building becomes the focus; the floor stays and the data
    // engine hears of it only when a floor is chosen.
    for (int b = 0; b < shown->m_arrBuilding.GetSize(); ++b) {
        if (!SamePosition(shown->m_arrBuilding[b], p.x, p.y)) continue;
        _tamsu_vi::CVMutexLock hold(m_mtxFocus);
        const int16_t floor = m_focus.m_floor;
        m_focus = shown->m_arrBuilding[b];
        m_focus.m_floor = floor;
        break;
    }
    CVArray<CVBundle> dataset;
    // The answer always holds a single item, the nearest label.
    dataset.Add(item);
    out.SetBundleArray(CVString("dataset"), dataset);
    return 1;
}

}  // namespace _tamsu_framework

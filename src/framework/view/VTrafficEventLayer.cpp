/*
 * Shows traffic event icons from the data engine's event labels. On a reload, Req asks the engine
 * for the event labels in view and AddEvent turns each label that has an icon style into a
 * one-point element holding its id, title, style id and icon name, taking one shared texture
 * reference per kept element. Release gives those references back. m_data[0] and m_data[1] go to
 * the data control: Req fills the ready buffer under its mutex and swaps, and Draw and
 * GetNearlyObjID read the shown one.
 */
#include "view/VTrafficEventLayer.h"

#include <GLES/gl.h>

#include <cmath>
#include <cstring>

#include "com/gdi/bgl/BGLTexture.h"
#include "com/gdi/bgl/VBGL.h"
#include "data/BVDBEntiy.h"
#include "data/BVDBGeoMEventLable.h"
#include "data/BVIDDataEVT.h"
#include "data/VMapDataengineInterface.h"
#include "view/VLayerFactory.h"
#include "view/VMathUtil.h"
#include "view/VTrafficLayer.h"
#include "vos/VCMMap.h"
#include "vos/VMem.h"

namespace _tamsu_framework {

namespace {

// Code page of UTF-8 for the text conversions.
constexpr unsigned kUtf8 = 65001;
// The event look-up takes its id as a terminated text in this many bytes.
constexpr int kEventIdBytes = 32;

// The id text of a label: its key bytes up to the terminator, never past
// the field.
CVString EventId(const CBVDBGeoMEventLable& label) {
    // Counts key bytes up to the first zero: for a key "ab" followed by a zero, n is 2; with no
    // zero in the field, n is the whole field size.
    size_t n = 0;
    while (n < sizeof label.m_szKey && label.m_szKey[n] != 0) ++n;
    return _tamsu_vi::CVCMMap::Utf8ToUnicode(label.m_szKey, static_cast<unsigned>(n));
}

// Whether element holds all of label: a copy cut short by memory running
// out would leave a name, its icon or its point behind.
bool Whole(const CGeoElement3D& element, const CBVDBGeoMEventLable& label, const CVString& icon) {
    // The id text must be empty exactly when the key is, and the point must be the element's only
    // part with its only point.
    return element.m_str1.Compare(icon) == 0 && element.m_attr.m_strTexture.Compare(label.m_strTitle) == 0 &&
           element.m_attr.m_strUd.IsEmpty() == (label.m_szKey[0] == 0) && element.m_geo.GetPartSize() == 1 &&
           element.m_geo.GetPartContentSize(0) == 1;
}

}  // namespace

// ------------------------------------------------------------------ data

CTrafficEventData::~CTrafficEventData() { Release(); }

// Every element kept here holds one texture reference under its icon name, and Release gives back
// one per element; the two must stay paired.
void CTrafficEventData::AddEvent(CBVDBEntiySet* set, EMAPSTYLE drawStyle) {
    // With no layer or no style engine nothing is added.
    if (set == nullptr || m_pLayer == nullptr || m_pLayer->m_pStyle == nullptr) return;
    const unsigned long level = set->GetLevel();
    CVArray<CBVDBEntiy*>& entities = set->GetData();
    for (int e = 0; e < entities.GetSize(); ++e) {
        CBVDBEntiy* entity = entities[e];
        if (entity == nullptr) continue;
        CBVDBGeoObjSet** sets = nullptr;
        // GetLabel fills sets and answers how many there are.
        const int count = entity->GetLabel(BVDB_GEOOBJ_EVENTLABLE, sets);
        for (int s = 0; s < count; ++s) {
            // The type check is what lets the objects below be cast to event labels.
            if (sets[s] == nullptr || sets[s]->GetType() != BVDB_GEOOBJ_EVENTLABLE) continue;
            CVArray<CBVDBGeoObj*>& objects = sets[s]->GetData();
            for (int o = 0; o < objects.GetSize(); ++o) {
                const CBVDBGeoMEventLable* label = static_cast<const CBVDBGeoMEventLable*>(objects[o]);
                if (label == nullptr) continue;
                tagMapDisStyle* style = m_pLayer->m_pStyle->GetResParam(static_cast<unsigned long>(label->m_nStyle),
                                                                        level, MAPDISSTYLE_ICON, drawStyle);
                if (style == nullptr || style->kind != MAPDISSTYLE_ICON) continue;
                CVString icon = static_cast<tagMapDisIconStyle*>(style)->fileName;
                // The reference is taken before the element is built; a null answer skips the
                // label without adding anything.
                if (m_pLayer->ShareTextrueInGroup(icon, style, nullptr) == nullptr) continue;
                CGeoElement3D element;
                element.m_attr.m_strUd = EventId(*label);
                // m_iValue 1 marks the element as drawable and hittable; Draw and GetNearlyObjID
                // skip any other value.
                element.m_attr.m_iTy = kTrafficEventHitType;
                element.m_attr.m_iValue = 1;
                // The style id is kept so that Draw can look the icon up again if its texture has
                // no GL name yet.
                element.m_attr.m_iNst = label->m_nStyle;
                element.m_attr.m_strTexture = label->m_strTitle;
                element.m_str1 = icon;
                _tamsu_vi::_VPoint3 at;
                at.x = label->m_x;
                at.y = label->m_y;
                at.z = 0;
                element.m_geo = CComplexPt3D(at);
                // Comparing sizes before and after tells whether Add stored the element at all.
                const int before = m_dataset.m_elements.GetSize();
                m_dataset.m_elements.Add(element);
                const int after = m_dataset.m_elements.GetSize();
                if (after > before && Whole(m_dataset.m_elements[after - 1], *label, icon)) continue;
                // Not kept whole (no memory): the event is left out and its
                // icon reference goes back, so clearing gives back exactly
                // what was taken.
                if (after > before) m_dataset.m_elements.RemoveAt(after - 1);
                m_pLayer->ReleaseTextrueFromGroup(icon);
            }
        }
    }
}

// Without a layer the elements are only cleared, with no references given back.
void CTrafficEventData::Release() {
    if (m_pLayer != nullptr)
        for (int i = 0; i < m_dataset.m_elements.GetSize(); ++i)
            m_pLayer->ReleaseTextrueFromGroup(m_dataset.m_elements[i].m_str1);
    m_dataset.Clear();
}

// ------------------------------------------------------------------ layer

CTrafficEventLayer::CTrafficEventLayer() : m_eDrawStyle(MAPSTYLE_TRAFFIC), m_iRef(0) {
    // Each buffer needs the layer for its style engine and texture group.
    for (CTrafficEventData& d : m_data) d.m_pLayer = this;
    m_dataControl.InitDataControl(&m_data[0], &m_data[1], nullptr);
    m_bShow.store(1);
}

// Clearing gives back every texture reference the buffers still hold.
CTrafficEventLayer::~CTrafficEventLayer() { ClearLayer(); }

VHRESULT CTrafficEventLayer::QueryInterface(CVString const& iid, void** out) {
    if (out == nullptr) return V_E_NOTIMPL;
    // Only the traffic event layer id is answered, and a reference is added only on success.
    if (iid.Compare(VI_TRAFFICEVENTLAYER_IID) != 0) return V_E_NOTIMPL;
    *out = static_cast<IVTrafficeventlayerInterface*>(this);
    AddRef();
    return V_S_OK;
}

int CTrafficEventLayer::Release() {
    // The object deletes itself once the count reaches zero or below and answers 0.
    const int left = --m_iRef;
    if (left <= 0) {
        _tamsu_vi::VDelete(this);
        return 0;
    }
    return left;
}

VHRESULT IVTrafficeventFactory::CreateInstance(CVString const& iid, void** out) {
    return CreateLayerInstance<CTrafficEventLayer>(iid, out);
}

void CTrafficEventLayer::ClearLayer() {
    for (CTrafficEventData& d : m_data) d.Release();
    // Marking the layer dirty makes the next Req reload the events.
    m_iReloadReason.store(EXTENSION_UPDATA_DIRTY);
}

void CTrafficEventLayer::SetStyleMode(EMAPSTYLEMODE mode) {
    CBaseLayer::SetStyleMode(mode);
    // The draw style follows the mode; the next reload uses it for icon look-ups.
    m_eDrawStyle = TrafficDrawStyle(mode, static_cast<EMAPSTYLE>(m_eDrawStyle));
}

int CTrafficEventLayer::Req(CMapStatus& status) {
    const int reason = IsNeedLoad(status);
    // A pending reload answers 1 without loading; no reason answers 0.
    if (reason == EXTENSION_UPDATA_PENDING) return 1;
    if (reason == 0) return 0;
    // The reason is reset before loading, so a reason set while the load runs is not wiped
    // afterwards.
    m_iReloadReason.store(0);
    _tamsu_vi::CVMutexLock hold(m_dataControl.m_mutex);
    CTrafficEventData* ready = static_cast<CTrafficEventData*>(m_dataControl.m_pReadyData);
    // Without a ready buffer nothing is loaded, yet Req still answers 1.
    if (ready != nullptr) {
        ready->Release();
        m_dataControl.CancelSwap();
        if (m_pDataEngine != nullptr) {
            tagQuadrangle view = status.mapRound;
            // The level is rounded here (15.7 asks for 16), while Draw truncates it; the view is
            // copied because GetLable takes a non-const pointer.
            CBVDBEntiySet* set =
                m_pDataEngine->GetLable(EBVDE_QUERY_ITS, static_cast<unsigned short>(V_Round(status.level)), &view,
                                        EBVDE_LABLE_ITSEVENT, nullptr);
            if (set != nullptr) ready->AddEvent(set, static_cast<EMAPSTYLE>(m_eDrawStyle));
        }
        m_dataControl.SwapBuffers();
    }
    return 1;
}

// ------------------------------------------------------------------ draw

int CTrafficEventLayer::Draw(CMapStatus& status, DRAW_TYPE /*type*/) {
    if (m_bShow.load() == 0) return 0;
    int pending = 0;
    // pending comes from the data control and is what Draw answers, including when there is
    // nothing to show.
    CTrafficEventData* data = static_cast<CTrafficEventData*>(m_dataControl.GetShowData(status, pending));
    if (data == nullptr) return pending;
    glPushMatrix();
    // Tilt and turn are applied once for the whole pass; DrawIcon undoes them per icon in the
    // reverse order.
    glRotatef(status.overlooking, 1.0f, 0.0f, 0.0f);
    glRotatef(status.rotation, 0.0f, 0.0f, 1.0f);
    // Truncated, with negative levels clamped to 0: level 15.7 gives 15.
    const unsigned int level = status.level > 0 ? static_cast<unsigned int>(status.level) : 0u;
    CVArray<CGeoElement3D>& elements = data->m_dataset.m_elements;
    for (int i = 0; i < elements.GetSize(); ++i) {
        CGeoElement3D& element = elements[i];
        if (element.m_attr.m_iValue != 1) continue;
        for (int p = 0; p < element.m_geo.GetPartSize(); ++p)
            for (int j = 0; j < element.m_geo.GetPartContentSize(p); ++j)
                DrawIcon(element, element.m_geo.GetPartPt(p, j), status, level);
    }
    glPopMatrix();
    return pending;
}

void CTrafficEventLayer::DrawIcon(CGeoElement3D& element, const _tamsu_vi::_VPoint3& point, CMapStatus& status,
                                  unsigned int level) {
    // Offsets from the map centre are cut to int for the projection; icons whose screen point
    // falls outside the window are not drawn.
    const double dx = point.x - status.centerptx;
    const double dy = point.y - status.centerpty;
    int sx = 0, sy = 0;
    if (_tamsu_vi::CVBGL::World2Screen(static_cast<int>(dx), static_cast<int>(dy), 0, &sx, &sy) == 0 ||
        status.winRound.PtInRect(sx, sy) == 0)
        return;
    tagImageTextrueRes* record = GetImageFromGroup(element.m_str1);
    if (record == nullptr) return;
    // A texture without a GL name is made on the GL thread from the record found again by the
    // stored style id.
    if (record->glName == 0) {
        // Icons are made from the plain traffic style, whatever the mode.
        tagMapDisStyle* style = m_pStyle != nullptr
                                    ? m_pStyle->GetResParam(static_cast<unsigned long>(element.m_attr.m_iNst), level,
                                                            MAPDISSTYLE_ICON, MAPSTYLE_TRAFFIC)
                                    : nullptr;
        record = style != nullptr ? AttachTextrueToGroup(element.m_str1, style, nullptr) : nullptr;
        if (record == nullptr || record->glName == 0) return;
    }
    const float w = static_cast<float>(record->imageWidth);
    const float h = static_cast<float>(record->imageHeight);
    // A zero texture size is taken as 1 so that the coordinates below never divide by zero.
    const float tw = record->textureWidth != 0 ? static_cast<float>(record->textureWidth) : 1.0f;
    const float th = record->textureHeight != 0 ? static_cast<float>(record->textureHeight) : 1.0f;
    const _tamsu_vi::_VPointF3 corners[4] = {
        {-w / 2, -h / 2, 0}, {-w / 2, h / 2, 0}, {w / 2, h / 2, 0}, {w / 2, -h / 2, 0}};
    // Coordinates cover only the image part of the power-of-two texture: a 20 by 30 image in a 32
    // by 32 texture reaches 0.625 across and 0.9375 down. The bottom corners take the larger v, so
    // image rows run top down.
    const _tamsu_vi::_VPointF2 coords[4] = {{0, h / th}, {0, 0}, {w / tw, 0}, {w / tw, h / th}};
    // Map units are divided by the zoom units to place the icon in GL units.
    const double u = status.GetZoomUnits();
    glPushMatrix();
    glTranslatef(static_cast<float>(dx / u), static_cast<float>(dy / u), 0.0f);
    // Undo the map's turn and tilt so that the icon faces the viewer.
    glRotatef(-status.rotation, 0.0f, 0.0f, 1.0f);
    glRotatef(-status.overlooking, 1.0f, 0.0f, 0.0f);
    _tamsu_vi::DrawTextrue(record->glName, corners, coords, 4, 1.0f);
    glPopMatrix();
}

// ------------------------------------------------------------------ hit test

int CTrafficEventLayer::GetNearlyObjID(CVBundle& out, CVPoint& point, unsigned long distance) {
    // Hidden or unclickable layers hit nothing.
    if (m_bClickable == 0 || m_bShow.load() == 0) return 0;
    CTrafficEventData* shown = static_cast<CTrafficEventData*>(m_dataControl.m_pShowData);
    if (shown == nullptr) return 0;
    CVArray<CGeoElement3D>& elements = shown->m_dataset.m_elements;
    const CGeoElement3D* hit = nullptr;
    _tamsu_vi::_VPoint3 at{};
    // distance is in the same units as the event points.
    unsigned long limit = distance;
    unsigned long best = 0;
    for (int i = 0; i < elements.GetSize(); ++i) {
        const CGeoElement3D& element = elements[i];
        if (element.m_attr.m_iValue != 1 || element.m_geo.GetPartSize() == 0 ||
            element.m_geo.GetPartContentSize(0) == 0)
            continue;
        const _tamsu_vi::_VPoint3 p = element.m_geo.GetPartPt(0, 0);
        const double ddx = static_cast<double>(p.x) - point.x;
        const double ddy = static_cast<double>(p.y) - point.y;
        const double d = std::sqrt(ddx * ddx + ddy * ddy);
        if (d > static_cast<double>(limit)) continue;
        // The limit shrinks to each accepted distance: on equal distances
        // the later event wins.
        best = static_cast<unsigned long>(d);
        limit = best;
        hit = &element;
        at = p;
    }
    // With no hit, out is left untouched and 0 is answered.
    if (hit == nullptr) return 0;

    CVBundle item;
    item.SetInt(CVString("ty"), kTrafficEventHitType);
    item.SetInt(CVString("dis"), static_cast<int>(best));
    item.SetString(CVString("ud"), hit->m_attr.m_strUd);
    item.SetString(CVString("tx"), hit->m_attr.m_strTexture);
    _tamsu_vi::_VPoint xy;
    xy.x = at.x;
    xy.y = at.y;
    CVString json;
    // geo is set only when the point converts to a non-empty JSON text.
    if (CComplexPt(xy).ComplexPtToJson(&json) != 0 && !json.IsEmpty()) item.SetString(CVString("geo"), json);

    // The look-up reads the id as a terminated text: at most 31 bytes of it
    // and the terminator, never a full buffer without one.
    char id[kEventIdBytes] = {};
    const CVString& ud = hit->m_attr.m_strUd;
    if (!ud.IsEmpty()) _tamsu_vi::CVCMMap::WideCharToMultiByte(kUtf8, ud, ud.GetLength(), id, kEventIdBytes - 1);
    id[kEventIdBytes - 1] = 0;
    CBVDBGeoMEventLable* record = nullptr;
    if (m_pDataEngine != nullptr)
        m_pDataEngine->OnCommand(static_cast<EBVDBAction>(kBVIDActionEventGetAt), id,
                                 reinterpret_cast<void**>(&record));
    if (record != nullptr) {
        item.SetInt(CVString("iest"), record->m_nStartTime);
        item.SetInt(CVString("ieend"), record->m_nEndTime);
        item.SetString(CVString("iedetail"), record->m_strDes);
    }
    // out is replaced by one bundle array named dataset that holds the single hit.
    out.Clear();
    CVArray<CVBundle> dataset;
    dataset.Add(item);
    out.SetBundleArray(CVString("dataset"), dataset);
    return 1;
}

}  // namespace _tamsu_framework

// The street-view scene layer: the sphere model, loading panorama units and
// drawing them as tiles of the sphere.
#include "view/VStreetLayer.h"

#include <GLES/gl.h>

#include <chrono>
#include <cmath>
#include <initializer_list>
#include <thread>

#include "com/gdi/bgl/VBGL.h"
#include "data/BVDBEntiy.h"
#include "data/VMapDataengineInterface.h"
#include "vos/VMem.h"
#include "vos/VMsg.h"

namespace _tamsu_framework {

CStreetLayer::PostFunc CStreetLayer::m_pfnPost = _tamsu_vi::CVMsg::PostMessage;

namespace {

constexpr float kPi = 3.1415927f;
constexpr int kStreetType = 0x10001;
constexpr int kPoolMinimum = 64;
constexpr int kRings = 32;         // latitude rings, pole to pole
constexpr int kQuadsPerRing = 64;  // around the sphere
constexpr int kTextureLevels = 4;
constexpr unsigned short kQueryLevel = 3;
constexpr unsigned int kEngineMessage = 65289;
constexpr unsigned int kTilesCompleteCode = 11;

float Wrap(float c) { return c >= 1.0f - 1e-5f ? c - 1.0f : c; }

bool AttachFull(void* buffer, GridDrawLayerMan* man, int index) {
    return static_cast<CStreetData*>(buffer)->AttachData(man, index, false);
}

bool AttachThumb(void* buffer, GridDrawLayerMan* man, int index) {
    return static_cast<CStreetData*>(buffer)->AttachData(man, index, true);
}

bool ListIn(CVArray<GridDrawLayerMan*>& mans, GridDrawLayerMan* man) {
    const int before = mans.GetSize();
    mans.Add(man);
    return mans.GetSize() != before;
}

bool ListFull(void* buffer, GridDrawLayerMan* man) {
    auto* data = static_cast<CStreetData*>(buffer);
    if (!ListIn(data->m_arrMan, man)) return false;
    data->m_fHeading = static_cast<float>(man->m_id.m_cell[0]) / 100.0f;
    return true;
}

bool ListThumb(void* buffer, GridDrawLayerMan* man) {
    auto* data = static_cast<CStreetData*>(buffer);
    if (!ListIn(data->m_arrThumbMan, man)) return false;
    data->m_fHeading = static_cast<float>(man->m_id.m_cell[0]) / 100.0f;
    return true;
}

// Panorama images become image objects and road layers road objects; both
// at level 18, the level the scene is built for.
GridDrawObj* BuildStreetObj(CBaseLayer* layer, const CBVDBID& id, CBVDBGeoLayer* geo, int layerIndex, EMAPSTYLE style) {
    if (geo->GetType() != BVDB_GEOOBJ_STREETVECTOR) return GridBuildDrawObj(layer, id, geo, layerIndex, style);
    GridDrawObj* obj = _tamsu_vi::VNew<GridDrawObj>(1, __FILE__, __LINE__);
    if (obj == nullptr) return nullptr;
    obj->m_pLayer = layer;
    obj->m_iType = geo->GetType();
    if (_tamsu_vi::CVBGL::IsSupportedVBO() != 0) obj->FormatVBOKey(&id, layerIndex);
    obj->CalculateStreetLine(&id, geo, 18, layerIndex, style);
    if (!obj->IsConsistent()) obj->ReleaseData();
    return obj;
}

}  // namespace

// ---------------------------------------------------------------- data

bool CStreetData::AttachData(GridDrawLayerMan* man, int index, bool thumbnail) {
    if (man == nullptr || !(thumbnail ? ListThumb(this, man) : ListFull(this, man))) return false;
    if (man->GetSize() > m_iObjCount) m_iObjCount = man->GetSize();
    CVArray<CBVDBID>& ids = thumbnail ? m_arrThumbID : m_arrID;
    if (index >= 0 && index < ids.GetSize()) ids.RemoveAt(index);
    return true;
}

void CStreetData::AddData(CBVDBEntiySet* set, EMAPSTYLE style, bool thumbnail, CStreetTilePool& pool) {
    const int most =
        StreetBuildUnits(m_pLayer, set, style, pool, thumbnail ? ListThumb : ListFull, this, BuildStreetObj);
    if (most > m_iObjCount) m_iObjCount = most;
}

void CStreetData::Release() {
    m_fHeading = 0;
    m_iObjCount = 0;
    for (CVArray<GridDrawLayerMan*>* list : {&m_arrMan, &m_arrThumbMan}) {
        for (int i = 0; i < list->GetSize(); ++i)
            if ((*list)[i] != nullptr) (*list)[i]->DecreaseRef();
        list->RemoveAll();
    }
    m_arrID.RemoveAll();
    m_arrThumbID.RemoveAll();
}

// ---------------------------------------------------------------- layer

CStreetLayer::CStreetLayer()
    : m_iStyleClass(MAPSTYLE_STREET),
      m_iQueryType(kStreetType),
      m_uiMovePauseMs(100),
      m_iRingSize(0),
      m_iLevelCount(0),
      m_bJumping(0),
      m_strModelKey("slm"),
      m_iRefCount(0) {
    for (CStreetData& d : m_data) d.m_pLayer = this;
    m_pool.m_iLimit = kPoolMinimum;
    m_mtxSwap.Create();
    m_dataControl.InitDataControl(&m_data[0], &m_data[1], &m_data[2]);
    m_bShow.store(1);
}

CStreetLayer::~CStreetLayer() {
    m_bJumping.store(0);
    m_iRingSize = 0;
    m_iLevelCount = 0;
    ClearLayer();
    m_dataControl.InitDataControl(nullptr, nullptr, nullptr);
}

VHRESULT CStreetLayer::QueryInterface(CVString const& iid, void** out) {
    if (out == nullptr || iid.Compare(VI_STREETLAYER_IID) != 0) return V_E_NOTIMPL;
    AddRef();
    *out = this;
    return V_S_OK;
}

int CStreetLayer::Release() {
    const int count = m_iRefCount.fetch_sub(1) - 1;
    if (count == 0) _tamsu_vi::VDelete(this);
    return count;
}

VHRESULT IVStreetFactory::CreateInstance(CVString const& iid, void** out) {
    if (out == nullptr) return V_E_NOTIMPL;
    *out = nullptr;
    CStreetLayer* layer = _tamsu_vi::VNew<CStreetLayer>(1, __FILE__, __LINE__);
    if (layer == nullptr) return V_E_NOTIMPL;
    const VHRESULT rc = layer->QueryInterface(iid, out);
    if (rc != V_S_OK) {
        _tamsu_vi::VDelete(layer);
        *out = nullptr;
    }
    return rc;
}

void CStreetLayer::SetFocus(unsigned long /*objId*/, int focus, CVBundle& /*params*/) {
    if (focus == 0) m_bJumping.store(0);
}

void CStreetLayer::MouseEvent(int /*x*/, int /*y*/, int event) {
    if (event == 20739) m_bJumping.store(0);
}

void CStreetLayer::ClearLayer() {
    m_bJumping.store(0);
    for (CStreetData& d : m_data) d.Release();
    m_pool.Free();
}

// ---------------------------------------------------------------- model

void CStreetLayer::BuildModel() {
    if (m_iRingSize != 0) return;
    const int ringSize = kQuadsPerRing * 6;
    m_arrModel.SetSize(0, kRings * ringSize);
    // Ring borders every 90/16 degrees of polar angle, quad borders every
    // 180/32 degrees of longitude; the second half-turn is the first turned
    // by 180 degrees about the pole axis (x and y negated).
    auto vertex = [](int ring, int quad) {
        const float p = static_cast<float>(ring) * kPi / kRings;
        const float l = static_cast<float>(quad) * kPi / (kQuadsPerRing / 2);
        _VPointF3 v;
        v.x = std::sin(p) * std::sin(l);
        v.y = std::sin(p) * std::cos(l);
        v.z = std::cos(p);
        return v;
    };
    for (int r = 0; r < kRings; ++r) {
        for (int half = 0; half < 2; ++half) {
            for (int q = 0; q < kQuadsPerRing / 2; ++q) {
                _VPointF3 c[4] = {vertex(r, q), vertex(r + 1, q), vertex(r + 1, q + 1), vertex(r, q + 1)};
                if (half == 1)
                    for (_VPointF3& v : c) v.x = -v.x, v.y = -v.y;
                // Two triangles, wound counter-clockwise as seen from the
                // centre, so back-face culling keeps the inside.
                for (int k : {0, 1, 2, 0, 2, 3}) m_arrModel.Add(c[k]);
            }
        }
    }
    m_arrTexCoords.SetSize(kTextureLevels);
    m_arrTiles.SetSize(kTextureLevels);
    m_arrTexKeys.RemoveAll();
    for (int g = 0; g < kTextureLevels; ++g) {
        const int C = g == 0 ? 1 : 1 << g;
        const int R = g == 0 ? 1 : 1 << (g - 1);
        CVArray<_VPointF2>& tex = m_arrTexCoords[g];
        tex.SetSize(0, m_arrModel.GetSize());
        const float du = static_cast<float>(C) / kQuadsPerRing;
        const float dv = static_cast<float>(R) / kRings;
        float v0 = 0;
        for (int r = 0; r < kRings; ++r) {
            float u0 = 0;
            for (int q = 0; q < kQuadsPerRing; ++q) {
                const _VPointF2 c[4] = {{u0, v0}, {u0, v0 + dv}, {u0 + du, v0 + dv}, {u0 + du, v0}};
                for (int k : {0, 1, 2, 0, 2, 3}) tex.Add(c[k]);
                u0 = Wrap(u0 + du);
            }
            v0 = Wrap(v0 + dv);
        }
        CVArray<CVArray<unsigned short>>& tiles = m_arrTiles[g];
        tiles.SetSize(C * R);
        const int ringsPerTile = kRings / R;
        const int vertsPerTile = ringSize / C;
        for (int row = 0; row < R; ++row) {
            for (int col = 0; col < C; ++col) {
                CVArray<unsigned short>& list = tiles[row * C + col];
                list.SetSize(0, ringsPerTile * vertsPerTile);
                for (int r = row * ringsPerTile; r < (row + 1) * ringsPerTile; ++r)
                    for (int k = 0; k < vertsPerTile; ++k)
                        list.Add(static_cast<unsigned short>(r * ringSize + col * vertsPerTile + k));
            }
        }
        CVString key;
        key.Format(VTEXT("slm_%i"), g);
        m_arrTexKeys.Add(key);
    }
    m_iRingSize = ringSize;
    m_iLevelCount = kTextureLevels;
}

bool CStreetLayer::TileOf(const CBVDBID& id, int& textureLevel, int& tileIndex) const {
    const int L = id.m_dataLevel;
    if (L == 0 || L - 1 >= m_iLevelCount) return false;
    const int g = L - 1;
    const int C = g == 0 ? 1 : 1 << g;
    const int R = g == 0 ? 1 : 1 << (g - 1);
    // A row or column outside the level's grid (such as the whole-sphere
    // ids of -1) would pick another tile's list or read before the lists.
    if (id.m_row < 0 || id.m_col < 0 || id.m_row >= R || id.m_col >= C) return false;
    const int index = id.m_row * (1 << g) + id.m_col;
    if (index >= m_arrTiles[g].GetSize()) return false;
    textureLevel = g;
    tileIndex = index;
    return true;
}

// ---------------------------------------------------------------- loading

bool CStreetLayer::QueryIds(CMapStatus& status, int request, CVBundle& query, bool setLimit) {
    auto* data = static_cast<CStreetData*>(m_dataControl.m_pBuildData);
    data->Release();
    tagQuadrangle view = status.mapRound;
    const auto type = static_cast<EBVDEQueryType>(m_iQueryType);
    if (m_pDataEngine->GetIDSet(type, kQueryLevel, &view, data->m_arrID, request, &query) == 0) return false;
    if (setLimit) {
        const int limit = 2 * data->m_arrID.GetSize();
        m_pool.m_iLimit = limit < kPoolMinimum ? kPoolMinimum : limit;
    }
    if (data->m_arrID.GetSize() > 0 &&
        m_pDataEngine->GetIDTab(type, kQueryLevel, &view, data->m_arrID, data->m_arrThumbID, &query) != 0) {
        if (setLimit) {
            const int limit = m_pool.m_iLimit + 2 * data->m_arrThumbID.GetSize();
            m_pool.m_iLimit = limit < kPoolMinimum ? kPoolMinimum : limit;
        }
        m_pool.Take(data->m_arrThumbID, data, AttachThumb);
    }
    return true;
}

int CStreetLayer::LoadThumbs(CStreetData& data) {
    int taken = 0;
    int i = 0;
    while (i < data.m_arrThumbID.GetSize()) {
        CBVDBID id = data.m_arrThumbID[i];
        CBVDBEntiySet* set = m_pDataEngine->GetBacks(static_cast<EBVDEQueryType>(m_iQueryType), &id, 1, nullptr);
        if (set == nullptr || set->GetData().GetSize() == 0) {
            ++i;
            continue;
        }
        data.m_arrThumbID.RemoveAt(i);
        data.AddData(set, static_cast<EMAPSTYLE>(m_iStyleClass), true, m_pool);
        ++taken;
    }
    return taken;
}

bool CStreetLayer::LoadOne(CStreetData& data) {
    for (int i = 0; i < data.m_arrID.GetSize(); ++i) {
        CBVDBID id = data.m_arrID[i];
        CBVDBEntiySet* set = m_pDataEngine->GetBacks(static_cast<EBVDEQueryType>(m_iQueryType), &id, 1, nullptr);
        if (set == nullptr || set->GetData().GetSize() == 0) continue;
        data.m_arrID.RemoveAt(i);
        data.AddData(set, static_cast<EMAPSTYLE>(m_iStyleClass), false, m_pool);
        return true;
    }
    return false;
}

void CStreetLayer::TrySwap() {
    if (m_mtxSwap.Lock(0) != 1) return;
    if (m_bJumping.load() == 0) m_dataControl.SwapBuffers();
    m_mtxSwap.Unlock();
}

int CStreetLayer::Req(CMapStatus& status) {
    auto* data = static_cast<CStreetData*>(m_dataControl.m_pBuildData);
    if (data == nullptr || m_pDataEngine == nullptr) return 0;
    const int reason = IsNeedLoad(status);
    if (reason == EXTENSION_UPDATA_PENDING) return 1;
    CVBundle query;
    query.SetInt(CVString("x"), static_cast<int>(status.centerptx));
    query.SetInt(CVString("y"), static_cast<int>(status.centerpty));
    query.SetInt(CVString("z"), static_cast<int>(status.centerptz));

    if (reason != 0) {
        const bool moved = reason == EXTENSION_UPDATA_BOUND;
        m_iReloadReason.store(0);
        if (!QueryIds(status, 1, query, moved)) return 0;
        const int thumbs = data->m_arrID.GetSize() > 0 ? LoadThumbs(*data) : 0;
        m_pool.Take(data->m_arrID, data, AttachFull);
        // Thumbnails first: a full-resolution tile waits for the next pass.
        if (thumbs == 0) LoadOne(*data);
        TrySwap();
        if (moved && m_uiMovePauseMs != 0) std::this_thread::sleep_for(std::chrono::milliseconds(m_uiMovePauseMs));
        return 1;
    }

    // Nothing new: go on while full-resolution tiles of the shown view are
    // missing, one per pass.
    const auto* shown = static_cast<const CStreetData*>(m_dataControl.m_pShowData);
    if (shown == nullptr || shown->m_arrID.GetSize() == 0) return 0;
    if (!QueryIds(status, 0, query, false)) return 0;
    m_pool.Take(data->m_arrID, data, AttachFull);
    LoadOne(*data);
    TrySwap();
    if (data->m_arrID.GetSize() == 0) m_pfnPost(kEngineMessage, kTilesCompleteCode, 0);
    return 1;
}

// ---------------------------------------------------------------- drawing

int CStreetLayer::Draw(CMapStatus& status, DRAW_TYPE /*type*/) {
    if (m_bShow.load() == 0) return 0;
    BuildModel();
    if (m_bJumping.load() != 0) return 0;
    int pending = 0;
    auto* shown = static_cast<CStreetData*>(m_dataControl.GetShowData(status, pending));
    if (shown == nullptr) return pending;
    for (CVArray<GridDrawLayerMan*>* list : {&shown->m_arrThumbMan, &shown->m_arrMan}) {
        for (int i = 0; i < shown->m_iObjCount; ++i) {
            for (int m = 0; m < list->GetSize(); ++m) {
                GridDrawLayerMan* man = (*list)[m];
                if (man == nullptr || man->GetSize() <= i) continue;
                GridDrawObj* obj = (*man)[i];
                if (obj != nullptr && obj->m_iType == BVDB_GEOOBJ_IMAGE && obj->m_arrImage.GetSize() > 0)
                    DrawTile(man, obj, status, shown->m_fHeading, 1.0f);
            }
        }
    }
    return 0;
}

void CStreetLayer::DrawTile(GridDrawLayerMan* man, GridDrawObj* obj, const CMapStatus& status, float heading,
                            float alpha) {
    int g = 0;
    int index = 0;
    if (!TileOf(man->m_id, g, index)) return;
    const CVArray<unsigned short>& list = m_arrTiles[g][index];
    const bool vbo = _tamsu_vi::CVBGL::IsSupportedVBO() != 0;
    glPushMatrix();
    glRotatef(status.overlooking, 1.0f, 0.0f, 0.0f);
    glRotatef(status.rotation + heading, 0.0f, 0.0f, 1.0f);
    for (int i = 0; i < obj->m_arrImage.GetSize(); ++i) {
        tagGridImage* image = obj->m_arrImage[i];
        if (image == nullptr) continue;
        tagImageTextrueRes* record = GetImageFromGroup(image->key);
        if (record == nullptr) continue;
        if (record->glName == 0 && image->pixels != nullptr) {
            tagImageRes source;
            GridImageSizes(*image, source);
            source.pixels = image->pixels;
            const tagImageTextrueRes* made = AttachImageToGroup(image->key, &source);
            source.pixels = nullptr;  // still the image's
            if (made != nullptr) {
                _tamsu_vi::CVMem::Deallocate(image->pixels);
                image->pixels = nullptr;
            }
        }
        if (record->glName == 0) continue;
        glEnable(GL_CULL_FACE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glColor4f(1.0f, 1.0f, 1.0f, alpha);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, record->glName);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        unsigned int vertices = 0;
        unsigned int coords = 0;
        if (vbo) {
            vertices = GetVBOFromGroup(m_strModelKey);
            if (vertices == 0)
                vertices = AddVBOToGroup(m_strModelKey, m_arrModel.GetData(),
                                         m_arrModel.GetSize() * static_cast<int>(sizeof(_VPointF3)));
            CVArray<_VPointF2>& tex = m_arrTexCoords[g];
            coords = GetVBOFromGroup(m_arrTexKeys[g]);
            if (coords == 0)
                coords =
                    AddVBOToGroup(m_arrTexKeys[g], tex.GetData(), tex.GetSize() * static_cast<int>(sizeof(_VPointF2)));
        }
        if (vertices != 0 && coords != 0) {
            glBindBuffer(GL_ARRAY_BUFFER, vertices);
            glVertexPointer(3, GL_FLOAT, 0, nullptr);
            glBindBuffer(GL_ARRAY_BUFFER, coords);
            glTexCoordPointer(2, GL_FLOAT, 0, nullptr);
            glBindBuffer(GL_ARRAY_BUFFER, 0);
        } else {
            glVertexPointer(3, GL_FLOAT, 0, m_arrModel.GetData());
            glTexCoordPointer(2, GL_FLOAT, 0, m_arrTexCoords[g].GetData());
        }
        glDrawElements(GL_TRIANGLES, list.GetSize(), GL_UNSIGNED_SHORT, list.GetData());
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
        glDisable(GL_CULL_FACE);
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    }
    glPopMatrix();
}

}  // namespace _tamsu_framework

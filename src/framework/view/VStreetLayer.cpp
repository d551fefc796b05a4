// The street-view scene layer: the sphere model, loading panorama units and
// drawing them as tiles of the sphere.
#include "view/VStreetLayer.h"

#include <GLES/gl.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <thread>

#include "com/gdi/bgl/BGLMatrix.h"
#include "com/gdi/bgl/BGLTexture.h"
#include "com/gdi/bgl/VBGL.h"
#include "view/VMapClock.h"
#include "view/VMapControl.h"
#include "data/BVDBEntiy.h"
#include "data/VMapDataengineInterface.h"
#include "vos/VMem.h"
#include "vos/VMsg.h"

namespace _tamsu_framework {

// This static pointer is shared by every layer, and the jump and tile-complete notifications go
// through it.
CStreetLayer::PostFunc CStreetLayer::m_pfnPost = _tamsu_vi::CVMsg::PostMessage;

namespace {

constexpr float kPi = 3.1415927f;
constexpr int kStreetType = 0x10001;
constexpr int kPoolMinimum = 64;
constexpr int kRings = 32;         // latitude rings, pole to pole
constexpr int kQuadsPerRing = 64;  // around the sphere
constexpr int kTextureLevels = 4;
// GetIDSet and GetIDTab are always asked at this level, whatever the map's own level.
constexpr unsigned short kQueryLevel = 3;
constexpr unsigned int kEngineMessage = 65289;
// Req posts message 65289 with this code when a continuing pass leaves no full-resolution ids in
// the building buffer.
constexpr unsigned int kTilesCompleteCode = 11;
constexpr unsigned int kJumpMessage = 65297;
// The jump lasts this many milliseconds: DrawJump clamps its elapsed time here, and ReqJump ends
// the jump once it has passed.
constexpr uint32_t kJumpMs = 1000;

// Column-major 4 x 4 matrices, as GL keeps them.
void Identity(float* m) {
    // Indices 0, 5, 10 and 15 are the ones with i % 5 == 0, which in a 4 × 4 array are exactly the
    // diagonal.
    for (int i = 0; i < 16; ++i) m[i] = i % 5 == 0 ? 1.0f : 0.0f;
}

void Multiply(float* m, const float* r) {
    // The product is built in a local array and then copied over m, so m is never both an input
    // and the output of the multiply.
    float out[16];
    _tamsu_vi::MultiplyMatrices4by4OpenGL_FLOAT(out, m, r);
    std::memcpy(m, out, sizeof(out));
}

void Translate(float* m, float x, float y, float z) {
    float t[16];
    Identity(t);
    // Elements 12, 13 and 14 form the translation column in column-major order.
    t[12] = x, t[13] = y, t[14] = z;
    Multiply(m, t);
}

// Turns by degrees about the x axis (axis 0) or the z axis (axis 2).
void Rotate(float* m, float degrees, int axis) {
    // World2Screen composes translation, overlooking and rotation in the same order as
    // PushRoadCamera's GL calls, so the projected anchors land where the arrows were drawn.
    const float a = degrees * kPi / 180.0f;
    const float c = std::cos(a);
    const float sn = std::sin(a);
    float r[16];
    Identity(r);
    if (axis == 0) {
        r[5] = c, r[6] = sn, r[9] = -sn, r[10] = c;
    } else {
        r[0] = c, r[1] = sn, r[4] = -sn, r[5] = c;
    }
    Multiply(m, r);
}

// The bearing arrow i is drawn at: the one the data gives, else the one
// computed towards the road's next panorama (the key holds both).
float ArrowBearing(const GridDrawObj* obj, int i) {
    // A negative r means the data gave no bearing. For example, r -1 with g 135 yields 135
    // degrees.
    const tagDrawKey& key = obj->m_arrArrowKey.GetData()[i];
    return key.r >= 0.0f ? key.r : key.g;
}

// A textured quad from (x0, y0) to (x1, y1) showing the image part of the
// record's texture.
void ImageQuad(const tagImageTextrueRes* record, float x0, float y0, float x1, float y1, float alpha) {
    // u and v are the share of the texture the image fills. An image 100 pixels wide in a
    // 128-pixel texture gives u 0.78125, so padding is not sampled. A zero texture size falls back
    // to the whole texture.
    const float u = record->textureWidth != 0 ? static_cast<float>(record->imageWidth) / record->textureWidth : 1.0f;
    const float v = record->textureHeight != 0 ? static_cast<float>(record->imageHeight) / record->textureHeight : 1.0f;
    const _VPointF3 corners[4] = {{x0, y0, 0}, {x0, y1, 0}, {x1, y1, 0}, {x1, y0, 0}};
    const _VPointF2 coords[4] = {{0, v}, {0, 0}, {u, 0}, {u, v}};
    _tamsu_vi::DrawTextrue(record->glName, corners, coords, 4, alpha);
}

// Keeps the running texture coordinate inside [0, 1). At texture level 3 the step is 0.125, so
// after eight quads the value reaches 1.0 and restarts at 0. The 1e-5 tolerance absorbs rounding
// from the repeated additions.
float Wrap(float c) { return c >= 1.0f - 1e-5f ? c - 1.0f : c; }

bool AttachFull(void* buffer, GridDrawLayerMan* man, int index) {
    return static_cast<CStreetData*>(buffer)->AttachData(man, index, false);
}

bool AttachThumb(void* buffer, GridDrawLayerMan* man, int index) {
    return static_cast<CStreetData*>(buffer)->AttachData(man, index, true);
}

// Success is judged by the size growing, so a failed allocation reports false.
bool ListIn(CVArray<GridDrawLayerMan*>& mans, GridDrawLayerMan* man) {
    const int before = mans.GetSize();
    mans.Add(man);
    return mans.GetSize() != before;
}

bool ListFull(void* buffer, GridDrawLayerMan* man) {
    auto* data = static_cast<CStreetData*>(buffer);
    if (!ListIn(data->m_arrMan, man)) return false;
    // Each listed unit overwrites the heading with its first cell divided by 100, so 4550 gives
    // 45.5 degrees, and the last unit listed sets the buffer's heading.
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
    // The VBO key is formatted only when buffers are supported; DrawRoads draws from the object's
    // arrays when a key is empty.
    if (_tamsu_vi::CVBGL::IsSupportedVBO() != 0) obj->FormatVBOKey(&id, layerIndex);
    obj->CalculateStreetLine(&id, geo, 18, layerIndex, style);
    // An inconsistent result keeps its object but drops its data, so it draws nothing.
    if (!obj->IsConsistent()) obj->ReleaseData();
    return obj;
}

}  // namespace

// ---------------------------------------------------------------- data

bool CStreetData::AttachData(GridDrawLayerMan* man, int index, bool thumbnail) {
    if (man == nullptr || !(thumbnail ? ListThumb(this, man) : ListFull(this, man))) return false;
    if (man->GetSize() > m_iObjCount) m_iObjCount = man->GetSize();
    // The id list is chosen to match the list the unit went into, so index refers to the right
    // list.
    CVArray<CBVDBID>& ids = thumbnail ? m_arrThumbID : m_arrID;
    if (index >= 0 && index < ids.GetSize()) ids.RemoveAt(index);
    return true;
}

void CStreetData::AddData(CBVDBEntiySet* set, EMAPSTYLE style, bool thumbnail, CStreetTilePool& pool) {
    // The list callback decides which list the built units join, and the largest object count
    // raises m_iObjCount, which bounds the draw loops.
    const int most =
        StreetBuildUnits(m_pLayer, set, style, pool, thumbnail ? ListThumb : ListFull, this, BuildStreetObj);
    if (most > m_iObjCount) m_iObjCount = most;
}

void CStreetData::Release() {
    m_fHeading = 0;
    m_iObjCount = 0;
    // Both unit lists drop one reference per unit, then both id lists are emptied.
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
      m_iPressedArrow(-1),
      m_uiJumpStart(0),
      m_dJumpAcceleration(0),
      m_iArrowRadius(0),
      m_iArrowDistance(0),
      m_iRefCount(0) {
    for (CStreetData& d : m_data) d.m_pLayer = this;
    // The pool starts at 64 units until QueryIds sets a larger limit.
    m_pool.m_iLimit = kPoolMinimum;
    // The swap mutex is created before the buffers are handed over, because TrySwap and MouseEvent
    // lock it.
    m_mtxSwap.Create();
    m_dataControl.InitDataControl(&m_data[0], &m_data[1], &m_data[2]);
    m_bShow.store(1);
}

CStreetLayer::~CStreetLayer() {
    m_iPressedArrow = -1;
    m_bJumping.store(0);
    m_iRingSize = 0;
    m_iLevelCount = 0;
    // ClearLayer empties the buffers before they are detached from the data control.
    ClearLayer();
    m_dataControl.InitDataControl(nullptr, nullptr, nullptr);
}

VHRESULT CStreetLayer::QueryInterface(CVString const& iid, void** out) {
    if (out == nullptr || iid.Compare(VI_STREETLAYER_IID) != 0) return V_E_NOTIMPL;
    // The reference is taken before the pointer is handed out, so the caller owns one.
    AddRef();
    *out = this;
    return V_S_OK;
}

int CStreetLayer::Release() {
    // fetch_sub returns the earlier count, so count is the new one; deletion happens when it
    // reaches exactly 0.
    const int count = m_iRefCount.fetch_sub(1) - 1;
    if (count == 0) _tamsu_vi::VDelete(this);
    return count;
}

VHRESULT IVStreetFactory::CreateInstance(CVString const& iid, void** out) {
    if (out == nullptr) return V_E_NOTIMPL;
    *out = nullptr;
    // The layer starts at count 0, and QueryInterface raises it to 1. On failure it is deleted
    // directly because no reference was handed out.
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
    // Only focus 0 ends a jump; other values leave the state as it is.
    if (focus == 0) m_bJumping.store(0);
}

void CStreetLayer::MouseEvent(int x, int y, int event) {
    // Event 20739 cancels a jump at once. While a jump runs, all other events are ignored. Event 4
    // stores the arrow under the point for DrawArrows to show as pressed, event 5 clears it, and
    // 20737 and 20738 start a jump when the point hits an arrow.
    if (event == 20739) {
        m_bJumping.store(0);
        return;
    }
    if (m_bJumping.load() != 0) return;
    int nx = 0;
    int ny = 0;
    int nz = 0;
    float bearing = 0;
    switch (event) {
        case 4:
            m_iPressedArrow = EventHandler(x, y, nx, ny, nz, bearing);
            return;
        case 5:
            m_iPressedArrow = -1;
            return;
        case 20737:
        case 20738:
            break;
        default:
            return;
    }
    if (EventHandler(x, y, nx, ny, nz, bearing) < 0) return;
    // Start and target both copy the last drawn status. The target then moves to the arrow's
    // panorama, looks straight down the -90 overlooking, and turns to face the arrow's bearing.
    m_jumpView = m_lastStatus;
    m_jumpTarget = m_lastStatus;
    m_jumpTarget.centerptx = nx;
    m_jumpTarget.centerpty = ny;
    m_jumpTarget.overlooking = -90;
    m_jumpTarget.rotation = -bearing;
    m_pfnPost(kJumpMessage, static_cast<unsigned int>(nx), ny);
    // The sphere travels a fiftieth of the way in the jump's second.
    const double dx = nx - m_jumpView.centerptx;
    const double dy = ny - m_jumpView.centerpty;
    // For a distance of 500, the value is 2 × 10 / 1e6 = 2e-5. DrawJump's s = 0.5 × a × t² then
    // gives 2.5 at 500 ms and 10 at 1000 ms.
    m_dJumpAcceleration = 2.0 * (std::sqrt(dx * dx + dy * dy) / 50.0) / 1000000.0;
    // The swap mutex is taken before the data mutex. TrySwap checks m_bJumping under the swap
    // mutex, so no swap can happen between clearing the ready buffer and setting the flag.
    _tamsu_vi::CVMutexLock swap(m_mtxSwap);
    _tamsu_vi::CVMutexLock data(m_dataControl.m_mutex);
    // The ready buffer is emptied so that ReqJump fills it with the target's thumbnails.
    static_cast<CStreetData*>(m_dataControl.m_pReadyData)->Release();
    m_uiJumpStart = VMapGetTickCount();
    m_bJumping.store(1);
    m_dataControl.CancelSwap();
}

void CStreetLayer::ClearLayer() {
    // The jump ends first, so Draw takes the normal path over the emptied buffers; the pool is
    // freed after the buffers have dropped their references.
    m_bJumping.store(0);
    for (CStreetData& d : m_data) d.Release();
    m_pool.Free();
}

// ---------------------------------------------------------------- model

void CStreetLayer::BuildModel() {
    // The model is built once, on the first Draw, and a nonzero m_iRingSize marks it done. There
    // are 64 quads × 6 = 384 vertices per ring and 32 rings, so 12288 vertices in all, which keeps
    // every index within unsigned short.
    if (m_iRingSize != 0) return;
    const int ringSize = kQuadsPerRing * 6;
    m_arrModel.SetSize(0, kRings * ringSize);
    // Ring borders every 90/16 degrees of polar angle, quad borders every
    // 180/32 degrees of longitude; the second half-turn is the first turned
    // by 180 degrees about the pole axis (x and y negated).
    auto vertex = [](int ring, int quad) {
        // p runs from the +z pole (ring 0) to the -z pole (ring 32); l covers half a turn over the
        // 32 quads of one half.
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
        // Texture level g divides the sphere into C columns by R rows of tiles: 1×1, 2×1, 4×2 and
        // 8×4 for g = 0 to 3.
        const int C = g == 0 ? 1 : 1 << g;
        const int R = g == 0 ? 1 : 1 << (g - 1);
        CVArray<_VPointF2>& tex = m_arrTexCoords[g];
        tex.SetSize(0, m_arrModel.GetSize());
        // At g = 2, du is 4/64 = 0.0625, so 16 quads span one tile's texture across, and dv is
        // 2/32, so 16 rings span it down.
        const float du = static_cast<float>(C) / kQuadsPerRing;
        const float dv = static_cast<float>(R) / kRings;
        float v0 = 0;
        for (int r = 0; r < kRings; ++r) {
            float u0 = 0;
            for (int q = 0; q < kQuadsPerRing; ++q) {
                // The corners follow the model's (r,q), (r+1,q), (r+1,q+1), (r,q+1) order. The q =
                // 0 to 63 sequence matches the model's first half followed by its second, so each
                // vertex gets its own coordinate.
                const _VPointF2 c[4] = {{u0, v0}, {u0, v0 + dv}, {u0 + du, v0 + dv}, {u0 + du, v0}};
                for (int k : {0, 1, 2, 0, 2, 3}) tex.Add(c[k]);
                u0 = Wrap(u0 + du);
            }
            v0 = Wrap(v0 + dv);
        }
        CVArray<CVArray<unsigned short>>& tiles = m_arrTiles[g];
        tiles.SetSize(C * R);
        // At g = 3 a tile covers 8 rings × 48 vertices (8 quads) = 384 indices. For example, tile
        // (row 0, col 1) starts at vertex 48 of each of rings 0 to 7.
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
        // Keys slm_0 to slm_3 name the VBOs of each level's texture coordinates.
        key.Format(VTEXT("slm_%i"), g);
        m_arrTexKeys.Add(key);
    }
    // These are set only at the end. Draw calls BuildModel every frame, and a nonzero ring size
    // makes those later calls return at once.
    m_iRingSize = ringSize;
    m_iLevelCount = kTextureLevels;
}

bool CStreetLayer::TileOf(const CBVDBID& id, int& textureLevel, int& tileIndex) const {
    const int L = id.m_dataLevel;
    // Data level L uses texture level L-1. Level 0, any level beyond the built ones, and every
    // level before the model exists (count 0) are rejected.
    if (L == 0 || L - 1 >= m_iLevelCount) return false;
    const int g = L - 1;
    const int C = g == 0 ? 1 : 1 << g;
    const int R = g == 0 ? 1 : 1 << (g - 1);
    // A row or column outside the level's grid (such as the whole-sphere
    // ids of -1) would pick another tile's list or read before the lists.
    if (id.m_row < 0 || id.m_col < 0 || id.m_row >= R || id.m_col >= C) return false;
    // For every g, 1 << g equals C, so this is the row-major tile index. Level 3, row 1, col 2
    // gives g = 2 and index 1 × 4 + 2 = 6.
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
    // The building buffer was just emptied. A failed query leaves it empty and returns false.
    if (m_pDataEngine->GetIDSet(type, kQueryLevel, &view, data->m_arrID, request, &query) == 0) return false;
    if (setLimit) {
        const int limit = 2 * data->m_arrID.GetSize();
        // With 20 ids the limit is max(40, 64) = 64. With 40 ids and 10 thumbnails, the second
        // step raises it to 80 + 20 = 100.
        m_pool.m_iLimit = limit < kPoolMinimum ? kPoolMinimum : limit;
    }
    // Thumbnail ids are asked for only when there are full ids to map from. Pooled thumbnail units
    // are attached at once.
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
        // Ids whose set is missing or empty stay listed to be tried again. The return value counts
        // only the units actually loaded.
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
    // Loads at most one full-resolution unit per call: the first arrived one in list order.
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
    // Lock(0) only tries the mutex, so a load pass skips the swap rather than wait while
    // MouseEvent holds it. No swap happens during a jump, which keeps the ready buffer for
    // DrawJump.
    if (m_mtxSwap.Lock(0) != 1) return;
    if (m_bJumping.load() == 0) m_dataControl.SwapBuffers();
    m_mtxSwap.Unlock();
}

int CStreetLayer::Req(CMapStatus& status) {
    auto* data = static_cast<CStreetData*>(m_dataControl.m_pBuildData);
    if (data == nullptr || m_pDataEngine == nullptr) return 0;
    if (m_bJumping.load() != 0) return ReqJump();
    const int reason = IsNeedLoad(status);
    if (reason == EXTENSION_UPDATA_PENDING) return 1;
    CVBundle query;
    // The view centre goes to the data engine with both id queries.
    query.SetInt(CVString("x"), static_cast<int>(status.centerptx));
    query.SetInt(CVString("y"), static_cast<int>(status.centerpty));
    query.SetInt(CVString("z"), static_cast<int>(status.centerptz));

    if (reason != 0) {
        // Only a bound change resets the pool limit and pauses the thread afterwards.
        const bool moved = reason == EXTENSION_UPDATA_BOUND;
        m_iReloadReason.store(0);
        if (!QueryIds(status, 1, query, moved)) return 0;
        // Thumbnails are loaded only when the view has full ids.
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
    // Sent once the building buffer has no missing full-resolution ids; this point is reached only
    // while the shown buffer still had some.
    if (data->m_arrID.GetSize() == 0) m_pfnPost(kEngineMessage, kTilesCompleteCode, 0);
    return 1;
}

int CStreetLayer::ReqJump() {
    CVBundle query;
    query.SetInt(CVString("x"), static_cast<int>(m_jumpTarget.centerptx));
    query.SetInt(CVString("y"), static_cast<int>(m_jumpTarget.centerpty));
    query.SetInt(CVString("z"), static_cast<int>(m_jumpTarget.centerptz));
    m_iReloadReason.store(0);
    // After the pause, a jump that has run past 1000 ms ends, and the dirty reason makes the next
    // Req reload the view at the new position.
    auto finish = [this] {
        if (m_uiMovePauseMs != 0) std::this_thread::sleep_for(std::chrono::milliseconds(m_uiMovePauseMs));
        if (VMapGetTickCount() - m_uiJumpStart > kJumpMs) {
            m_bJumping.store(0);
            m_iReloadReason.store(EXTENSION_UPDATA_DIRTY);
        }
        return 1;
    };
    {
        _tamsu_vi::CVMutexLock hold(m_dataControl.m_mutex);
        const auto* ready = static_cast<const CStreetData*>(m_dataControl.m_pReadyData);
        if (ready->m_arrThumbMan.GetSize() > 0) {
            // The data mutex is released before finish, so the sleep does not block Draw or
            // EventHandler.
            hold.Unlock();
            return finish();
        }
    }
    auto* data = static_cast<CStreetData*>(m_dataControl.m_pBuildData);
    data->Release();
    tagQuadrangle view = m_jumpTarget.mapRound;
    const auto type = static_cast<EBVDEQueryType>(m_iQueryType);
    if (m_pDataEngine->GetIDSet(type, kQueryLevel, &view, data->m_arrID, 0, &query) == 0) return 0;
    int limit = 2 * data->m_arrID.GetSize();
    m_pool.m_iLimit = limit < kPoolMinimum ? kPoolMinimum : limit;
    if (data->m_arrID.GetSize() > 0 &&
        m_pDataEngine->GetIDTab(type, kQueryLevel, &view, data->m_arrID, data->m_arrThumbID, &query) != 0) {
        limit = m_pool.m_iLimit + 2 * data->m_arrThumbID.GetSize();
        m_pool.m_iLimit = limit < kPoolMinimum ? kPoolMinimum : limit;
        m_pool.Take(data->m_arrThumbID, data, AttachThumb);
        LoadThumbs(*data);
    }
    // Until thumbnails arrive, 1 is returned without finish, so the jump stays active until they
    // arrive or an event cancels it.
    if (data->m_arrThumbMan.GetSize() == 0) return 1;
    m_dataControl.SwapBuffers();
    return finish();
}

// ---------------------------------------------------------------- events

void CStreetLayer::CameraOffset(const CMapStatus& status, float& y, float& z) {
    const float o = status.overlooking;
    // Beyond 45 degrees the camera tilts. At overlooking -90, t is 45 degrees, which gives y =
    // -height × 0.707 × 0.25 and z = -width × 0.707 × 0.25; at -45 or above, y is 0 and z is
    // -width/4.
    const float t = o < -45.0f ? (-45.0f - o) * kPi / 180.0f : 0.0f;
    y = -static_cast<float>(status.winRound.Height()) * std::sin(t) * 0.25f;
    z = -static_cast<float>(status.winRound.Width()) * std::cos(t) * 0.25f;
}

void CStreetLayer::PushRoadCamera(const CMapStatus& status, float& y, float& z) {
    // This pushes a matrix that the caller must pop; DrawRoads and DrawArrows do so.
    CameraOffset(status, y, z);
    glPushMatrix();
    glTranslatef(0.0f, y, z);
    glRotatef(status.overlooking, 1.0f, 0.0f, 0.0f);
    glRotatef(status.rotation, 0.0f, 0.0f, 1.0f);
}

int CStreetLayer::World2Screen(CVPoint* out, const _VPointF3* points, int n, const CMapStatus& status, float offsetY,
                               float offsetZ, float angle) {
    if (out == nullptr || points == nullptr) return 0;
    float model[16];
    Identity(model);
    Translate(model, 0.0f, offsetY, offsetZ);
    Rotate(model, status.overlooking, 0);
    Rotate(model, status.rotation, 2);
    Rotate(model, angle, 2);
    // The viewport and projection are the ones CVBGL keeps from the last frame, so the result
    // matches what was last drawn.
    const int32_t* viewport = _tamsu_vi::CVBGL::m_viewport;
    for (int i = 0; i < n; ++i) {
        float wx = 0;
        float wy = 0;
        float wz = 0;
        if (_tamsu_vi::BGLProjectf(points[i].x, points[i].y, points[i].z, model, _tamsu_vi::CVBGL::m_projection,
                                   viewport, &wx, &wy, &wz) == 0)
            return 0;
        out[i].x = static_cast<int32_t>(wx);
        // GL window y counts from the bottom, so it is flipped. With a viewport 800 high, wy 300
        // becomes y 500.
        out[i].y = static_cast<int32_t>(static_cast<float>(viewport[3]) - wy);
    }
    return 1;
}

int CStreetLayer::EventHandler(int x, int y, int& nx, int& ny, int& nz, float& bearing) {
    // The shown buffer is read under the data mutex so it cannot be swapped during the hit test.
    _tamsu_vi::CVMutexLock hold(m_dataControl.m_mutex);
    const auto* shown = static_cast<const CStreetData*>(m_dataControl.m_pShowData);
    if (shown == nullptr) return -1;
    const CMapStatus status = m_lastStatus;
    float oy = 0;
    float oz = 0;
    CameraOffset(status, oy, oz);
    int result = -1;
    for (int m = 0; m < shown->m_arrMan.GetSize(); ++m) {
        const GridDrawLayerMan* man = shown->m_arrMan.GetData()[m];
        for (int o = 0; man != nullptr && o < man->GetSize(); ++o) {
            const GridDrawObj* obj = man->GetData()[o];
            if (obj == nullptr || obj->m_iType != BVDB_GEOOBJ_STREETVECTOR) continue;
            for (int i = 0; i < obj->m_arrArrowKey.GetSize(); ++i) {
                const float b = ArrowBearing(obj, i);
                const float r = b * kPi / 180.0f;
                const float d = static_cast<float>(m_iArrowDistance);
                const _VPointF3 anchor = {d * std::sin(r), d * std::cos(r), 0.0f};
                CVPoint screen(0, 0);
                if (World2Screen(&screen, &anchor, 1, status, oy, oz, 0.0f) == 0) continue;
                const double dx = screen.x - x;
                const double dy = screen.y - y;
                // Uses the radius and distance that DrawArrows last recorded. Every arrow is
                // tested and the last hit wins; the returned index is the arrow's position within
                // its object.
                if (static_cast<int>(std::sqrt(dx * dx + dy * dy)) >= m_iArrowRadius) continue;
                result = i;
                bearing = obj->m_arrArrowKey.GetData()[i].g;
                // The target coordinates are set only when the arrow has a floating point;
                // otherwise the caller's values stay.
                if (i < obj->m_arrFloatPoint.GetSize()) {
                    const _VPointF3 p = obj->m_arrFloatPoint.GetData()[i];
                    nx = static_cast<int>(status.centerptx + p.x);
                    ny = static_cast<int>(status.centerpty + p.y);
                    nz = static_cast<int>(status.centerptz + p.z);
                }
            }
        }
    }
    return result;
}

// ---------------------------------------------------------------- drawing

int CStreetLayer::Draw(CMapStatus& status, DRAW_TYPE /*type*/) {
    if (m_bShow.load() == 0) return 0;
    // BuildModel runs here, on the GL thread; every call after the first returns at once.
    BuildModel();
    if (m_bJumping.load() != 0) {
        DrawJump();
        return 0;
    }
    int pending = 0;
    auto* shown = static_cast<CStreetData*>(m_dataControl.GetShowData(status, pending));
    if (shown == nullptr) return pending;
    // Thumbnails are drawn first and the full-resolution tiles over them, so missing full tiles
    // show the thumbnail below.
    DrawTiles(shown->m_arrThumbMan, shown->m_iObjCount, status, shown->m_fHeading, 1.0f, false);
    DrawTiles(shown->m_arrMan, shown->m_iObjCount, status, shown->m_fHeading, 1.0f, false);
    for (int i = 0; i < shown->m_iObjCount; ++i) {
        for (int m = 0; m < shown->m_arrMan.GetSize(); ++m) {
            GridDrawLayerMan* man = shown->m_arrMan[m];
            if (man == nullptr || man->GetSize() <= i) continue;
            GridDrawObj* obj = (*man)[i];
            if (obj == nullptr || obj->m_iType != BVDB_GEOOBJ_STREETVECTOR) continue;
            // Strips are drawn from 16-bit vertex positions.
            const int strip = obj->m_arrLineVertex.GetSize();
            if (strip >= 1 && strip <= kGridMaxVertices) DrawRoads(obj, status);
            DrawArrows(obj, status);
        }
    }
    return 0;
}

void CStreetLayer::DrawTiles(CVArray<GridDrawLayerMan*>& list, int objCount, const CMapStatus& status, float heading,
                             float alpha, bool animated) {
    // The loops go object index first and unit second, so object i of all units is drawn before
    // object i+1.
    for (int i = 0; i < objCount; ++i) {
        for (int m = 0; m < list.GetSize(); ++m) {
            GridDrawLayerMan* man = list[m];
            if (man == nullptr || man->GetSize() <= i) continue;
            GridDrawObj* obj = (*man)[i];
            if (obj != nullptr && obj->m_iType == BVDB_GEOOBJ_IMAGE && obj->m_arrImage.GetSize() > 0)
                DrawTile(man, obj, status, heading, alpha, animated);
        }
    }
}

void CStreetLayer::DrawJump() {
    uint32_t t = VMapGetTickCount() - m_uiJumpStart;
    if (t > kJumpMs) t = kJumpMs;
    // The fade grows with the square of time: 0.25 at 500 ms and 1 from 1000 ms on. The target's
    // thumbnails fade in while the shown sphere fades out.
    const float fade = static_cast<float>(t) * static_cast<float>(t) / 1000000.0f;
    _tamsu_vi::CVMutexLock hold(m_dataControl.m_mutex);
    auto* ready = static_cast<CStreetData*>(m_dataControl.m_pReadyData);
    auto* shown = static_cast<CStreetData*>(m_dataControl.m_pShowData);
    DrawTiles(ready->m_arrThumbMan, ready->m_iObjCount, m_jumpView, ready->m_fHeading, fade, false);
    const float s = static_cast<float>(0.5 * m_dJumpAcceleration * t * t);
    // The sphere slides along the target bearing measured from the shown heading, over a distance
    // of s.
    ModelAnimation(m_jumpTarget.rotation - shown->m_fHeading, s);
    DrawTiles(shown->m_arrThumbMan, shown->m_iObjCount, m_jumpView, shown->m_fHeading, 1.0f - fade, true);
    DrawTiles(shown->m_arrMan, shown->m_iObjCount, m_jumpView, shown->m_fHeading, 1.0f - fade, true);
}

void CStreetLayer::ModelAnimation(float angle, float s) {
    const int count = m_arrModel.GetSize();
    if (m_arrAnimated.GetSize() != count) m_arrAnimated.SetSize(count);
    // The size is checked again because SetSize may fail to grow the array; the model is then not
    // animated.
    if (m_arrAnimated.GetSize() != count) return;
    const float a = angle * kPi / 180.0f;
    const float ux = s * std::sin(a);
    const float uy = -s * std::cos(a);
    for (int i = 0; i < count; ++i) {
        const _VPointF3 v = m_arrModel[i];
        float k = 1.0f;
        // Below the horizon the ground stretches towards the bottom pole: a
        // vertex on the ring border j rings down moves 1 + j times as far.
        if (v.z < -1e-6f) {
            // acos is clamped at -1 against rounding. A vertex on ring 18 lies 2π/32 below the
            // horizon, so k = 1 + 2 = 3.
            const float below = std::acos(v.z < -1.0f ? -1.0f : v.z) - kPi / 2.0f;
            k = 1.0f + std::floor(below / (kPi / kRings) + 0.5f);
        }
        _VPointF3& w = m_arrAnimated[i];
        w.x = v.x + k * ux;
        w.y = v.y + k * uy;
        w.z = v.z;
    }
}

void CStreetLayer::DrawArrows(GridDrawObj* obj, const CMapStatus& status) {
    // Arrows are hidden during a jump and need the style for their icons. The arrow, house and
    // surface keys must match in count.
    if (m_bJumping.load() != 0 || m_pStyle == nullptr) return;
    const int n = obj->m_arrArrowKey.GetSize();
    if (n == 0 || n != obj->m_arrHouseKey.GetSize() || n != obj->m_arrSurfaceKey.GetSize()) return;
    float oy = 0;
    float oz = 0;
    PushRoadCamera(status, oy, oz);
    // Arrows are placed a quarter of the window height out from the centre.
    const float d = static_cast<float>(status.winRound.Height()) / 4.0f;
    int facing = -1;
    float best = 90.0f;
    for (int i = 0; i < n; ++i) {
        // Only arrows within 90 degrees of the view count as facing. At rotation 10 and bearing
        // 350, x = -340 + 360 = 20, so that arrow can win.
        float x = status.rotation - ArrowBearing(obj, i);
        if (x < -180.0f)
            x += 360.0f;
        else if (x > 180.0f)
            x = 360.0f - x;
        if (std::fabs(x) < best) {
            best = std::fabs(x);
            facing = i;
        }
    }
    // The texture is first looked up in the group, then created from the style icon. Each call
    // records the radius and distance that EventHandler tests against.
    auto draw = [&](int i, bool pressed) {
        tagDrawKey& key = obj->m_arrArrowKey[i];
        // The pressed image where the road has one, else its normal one.
        const bool second = pressed && !key.texture2.IsEmpty();
        CVString& texture = second ? key.texture2 : key.texture;
        const uint32_t styleId = second ? key.words[4] : key.words[1];
        tagImageTextrueRes* arrow = GetImageFromGroup(texture);
        if (arrow == nullptr || arrow->glName == 0) {
            tagMapDisStyle* icon = m_pStyle->GetResParam(styleId, key.words[2], MAPDISSTYLE_ICON, MAPSTYLE_STREET);
            if (icon != nullptr) {
                if (arrow == nullptr) AddTextrueToGroup(texture, icon, nullptr);
                arrow = AttachTextrueToGroup(texture, icon, nullptr);
            }
        }
        if (arrow == nullptr || arrow->glName == 0) return;
        const float w = static_cast<float>(arrow->imageWidth);
        const float h = static_cast<float>(arrow->imageHeight);
        glPushMatrix();
        glRotatef(-ArrowBearing(obj, i), 0.0f, 0.0f, 1.0f);
        ImageQuad(arrow, -w / 2, d, w / 2, d + h, 1.0f);
        m_iArrowRadius = static_cast<int32_t>(h / 2);
        m_iArrowDistance = static_cast<int32_t>(d + h / 2);
        tagImageTextrueRes* label = GetImageFromGroup(obj->m_arrSurfaceKey[i].texture);
        if (label != nullptr && label->glName != 0) {
            const float lw = static_cast<float>(label->imageWidth);
            ImageQuad(label, -lw / 2, d + h, lw / 2, d + h + static_cast<float>(label->imageHeight), 1.0f);
        }
        glPopMatrix();
    };
    for (int i = 0; i < n; ++i)
        if (i != m_iPressedArrow) draw(i, false);
    if (m_iPressedArrow >= 0 && m_iPressedArrow < n) draw(m_iPressedArrow, true);
    // This pops the matrix pushed by PushRoadCamera.
    glPopMatrix();

    // The name of the road ahead, flat on the screen above its arrow.
    if (facing < 0) return;
    // The road name is drawn in screen space under an orthographic projection. The screen y is
    // flipped back, and both matrix stacks are restored afterwards.
    tagImageTextrueRes* name = GetImageFromGroup(obj->m_arrHouseKey[facing].texture);
    if (name == nullptr || name->glName == 0) return;
    const float r = ArrowBearing(obj, facing) * kPi / 180.0f;
    const float dist = static_cast<float>(m_iArrowDistance);
    const _VPointF3 anchor = {dist * std::sin(r), dist * std::cos(r), 0.0f};
    CVPoint screen(0, 0);
    if (World2Screen(&screen, &anchor, 1, status, oy, oz, 0.0f) == 0) return;
    const float W = static_cast<float>(_tamsu_vi::CVBGL::m_viewport[2]);
    const float H = static_cast<float>(_tamsu_vi::CVBGL::m_viewport[3]);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrthof(0.0f, W, 0.0f, H, -1.0f, 1.0f);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    const float lw = static_cast<float>(name->imageWidth);
    const float x = static_cast<float>(screen.x);
    const float y = H - static_cast<float>(screen.y);
    ImageQuad(name, x - lw / 2, y, x + lw / 2, y + static_cast<float>(name->imageHeight), 1.0f);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}

void CStreetLayer::DrawRoads(GridDrawObj* obj, const CMapStatus& status) {
    float oy = 0;
    float oz = 0;
    PushRoadCamera(status, oy, oz);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_DEPTH_TEST);
    glBindTexture(GL_TEXTURE_2D, CVMapControl::m_iRoadHatMipmapDefaultTextrue);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    unsigned int vertices = 0;
    unsigned int coords = 0;
    // Buffers are used only when both keys exist; otherwise the strips are drawn from the object's
    // own arrays.
    if (_tamsu_vi::CVBGL::IsSupportedVBO() != 0 && !obj->m_strVBOKeyF3.IsEmpty() && !obj->m_strVBOKeyTex.IsEmpty()) {
        vertices = GetVBOFromGroup(obj->m_strVBOKeyF3);
        if (vertices == 0)
            vertices = AddVBOToGroup(obj->m_strVBOKeyF3, obj->m_arrLineVertex.GetData(),
                                     obj->m_arrLineVertex.GetSize() * static_cast<int>(sizeof(_VPointF3)));
        coords = GetVBOFromGroup(obj->m_strVBOKeyTex);
        if (coords == 0)
            coords = AddVBOToGroup(obj->m_strVBOKeyTex, obj->m_arrLineTexCoord.GetData(),
                                   obj->m_arrLineTexCoord.GetSize() * static_cast<int>(sizeof(float)));
    }
    if (vertices != 0 && coords != 0) {
        glBindBuffer(GL_ARRAY_BUFFER, vertices);
        glVertexPointer(3, GL_FLOAT, 0, nullptr);
        glBindBuffer(GL_ARRAY_BUFFER, coords);
        glTexCoordPointer(2, GL_FLOAT, 0, nullptr);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    } else {
        // Without buffers (or before a key exists) the same strips come
        // from the object's own arrays.
        glVertexPointer(3, GL_FLOAT, 0, obj->m_arrLineVertex.GetData());
        glTexCoordPointer(2, GL_FLOAT, 0, obj->m_arrLineTexCoord.GetData());
    }
    // Each road key draws its own strip range of the shared arrays in its own colour.
    for (int k = 0; k < obj->m_arrRoadKey.GetSize(); ++k) {
        const tagDrawKey& key = obj->m_arrRoadKey.GetData()[k];
        glColor4f(key.r, key.g, key.b, key.a);
        glDrawArrays(GL_TRIANGLE_STRIP, key.first, key.count);
    }
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    // The colour is reset because glColor is global state that later layers would inherit.
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glPopMatrix();
}

void CStreetLayer::DrawTile(GridDrawLayerMan* man, GridDrawObj* obj, const CMapStatus& status, float heading,
                            float alpha, bool animated) {
    int g = 0;
    int index = 0;
    if (!TileOf(man->m_id, g, index)) return;
    const CVArray<unsigned short>& list = m_arrTiles[g][index];
    // Animated vertices change every frame, so they are never put in a buffer. The static model
    // shares a single buffer under "slm".
    const bool vbo = !animated && _tamsu_vi::CVBGL::IsSupportedVBO() != 0;
    const _VPointF3* model = animated ? m_arrAnimated.GetData() : m_arrModel.GetData();
    if (animated && m_arrAnimated.GetSize() != m_arrModel.GetSize()) return;
    glPushMatrix();
    glRotatef(status.overlooking, 1.0f, 0.0f, 0.0f);
    glRotatef(status.rotation + heading, 0.0f, 0.0f, 1.0f);
    for (int i = 0; i < obj->m_arrImage.GetSize(); ++i) {
        tagGridImage* image = obj->m_arrImage[i];
        if (image == nullptr) continue;
        tagImageTextrueRes* record = StreetImageTexture(*this, *image);
        if (record == nullptr) continue;
        // The sphere's triangles turn counter-clockwise seen from inside,
        // whatever winding the map's GL view has set up for its own
        // geometry (clockwise): the inside is what faces the camera.
        GLint front = GL_CCW;
        glGetIntegerv(GL_FRONT_FACE, &front);
        glFrontFace(GL_CCW);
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
            glVertexPointer(3, GL_FLOAT, 0, model);
            glTexCoordPointer(2, GL_FLOAT, 0, m_arrTexCoords[g].GetData());
        }
        // The index list picks this tile's part of the shared sphere model.
        glDrawElements(GL_TRIANGLES, list.GetSize(), GL_UNSIGNED_SHORT, list.GetData());
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
        glDisable(GL_CULL_FACE);
        // The winding saved above is restored for the rest of the map's drawing.
        glFrontFace(static_cast<GLenum>(front));
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    }
    glPopMatrix();
}

}  // namespace _tamsu_framework

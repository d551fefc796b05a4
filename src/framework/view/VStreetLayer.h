// The street-view scene: the camera stands inside a unit sphere textured
// with the panorama of the current position. Panorama tiles arrive from the
// data engine as street-view units (query type 0x10001): low-resolution
// thumbnails, all loaded at once so the scene appears quickly, and
// full-resolution tiles, one per load pass so that a pass stays short, drawn
// over them. Each unit of level L is one tile of texture level L - 1 of the
// sphere model, drawn with that tile's own index list.
//
// A built-in layer of the map control, shown in the street-view mode: Req
// runs on the map load thread, Draw on the GL thread (which also builds the
// model on its first call), MouseEvent and SetFocus on the Java thread that
// delivers UI events.
#ifndef VI_FRAMEWORK_VIEW_VSTREETLAYER_H
#define VI_FRAMEWORK_VIEW_VSTREETLAYER_H

#include <atomic>
#include <cstdint>

#include "view/BaseLayer.h"
#include "view/StreetTilePool.h"

namespace _tamsu_framework {

using _tamsu_vi::_VPointF2;
using _tamsu_vi::_VPointF3;

#define VI_STREETLAYER_CLSID "tamsu_map_vstreetlayer_0"
#define VI_STREETLAYER_IID "tamsu_map_vstreetlayer_control"

// The scene layer as the map control reaches it: the layer operations with
// empty defaults.
class IVStreetlayerInterface : public CBaseLayer {
public:
    int Draw(CMapStatus& /*status*/, DRAW_TYPE /*type*/) override { return 0; }
    int Req(CMapStatus& /*status*/) override { return 0; }
    void SetFocus(unsigned long /*objId*/, int /*focus*/, CVBundle& /*params*/) override {}
    int GetNearlyObjID(CVBundle& /*out*/, CVPoint& /*point*/, unsigned long /*flag*/) override { return 0; }
    void ClearLayer() override {}
};

// One hand-over buffer: full-resolution and thumbnail units of the view and
// the ids of each still missing.
class CStreetData : public CBaseLayerData {
public:
    explicit CStreetData(CBaseLayer* layer = nullptr) : CBaseLayerData(layer) {}
    ~CStreetData() override { Release(); }

    // Lists man (counted by the caller) as a full unit or a thumbnail, takes
    // its heading and drops id number index; false for null or no memory.
    bool AttachData(GridDrawLayerMan* man, int index, bool thumbnail);
    // Builds the units of set into pool and lists them.
    void AddData(CBVDBEntiySet* set, EMAPSTYLE style, bool thumbnail, CStreetTilePool& pool);
    // Heading and object count 0, one reference of every unit dropped, all
    // four lists empty.
    void Release() override;

    CVArray<CBVDBID> m_arrID;       // full-resolution units not loaded yet
    CVArray<CBVDBID> m_arrThumbID;  // thumbnails not loaded yet
    int32_t m_iObjCount = 0;        // most draw objects of any unit
    float m_fHeading = 0;           // degrees, of the panorama
    CVArray<GridDrawLayerMan*> m_arrMan;
    CVArray<GridDrawLayerMan*> m_arrThumbMan;
};

class CStreetLayer : public IVStreetlayerInterface {
public:
    using PostFunc = int (*)(unsigned int id, unsigned int wParam, int lParam);

    // Shown, no model, empty pool of limit 64.
    CStreetLayer();
    ~CStreetLayer() override;

    VHRESULT QueryInterface(CVString const& iid, void** out) override;
    int AddRef() override { return m_iRefCount.fetch_add(1) + 1; }
    int Release() override;

    // 1 when it handled the request, 0 when a data-engine query failed.
    int Req(CMapStatus& status) override;
    // Builds the model once, then draws the thumbnails and, over them, the
    // full-resolution tiles; answers the pending hand-over when nothing is
    // on show, else 0.
    int Draw(CMapStatus& status, DRAW_TYPE type) override;
    // A flag of 0 ends a jump.
    void SetFocus(unsigned long objId, int focus, CVBundle& params) override;
    // 4 presses the arrow under (x, y), 5 lets it go, 20737 and 20738 jump
    // along the arrow under (x, y) (posting 65297 with the new position),
    // 20739 ends a jump; everything but 20739 is ignored while jumping.
    void MouseEvent(int x, int y, int event) override;
    void ClearLayer() override;

    // Builds the sphere: 12,288 vertices, texture coordinates and tile index
    // lists for texture levels 0 to 3. Nothing when it exists.
    void BuildModel();
    // The texture level and index list of a unit; false for a unit outside
    // the model (level 0, beyond the levels, or a row or column outside its
    // level's grid).
    bool TileOf(const CBVDBID& id, int& textureLevel, int& tileIndex) const;
    // The arrow of the shown scene under screen point (x, y) (the last one
    // within the hit radius), its computed bearing and, when the road has an
    // anchor, the next panorama's position; -1 when none.
    int EventHandler(int x, int y, int& nx, int& ny, int& nz, float& bearing);
    // Projects n scene points to screen pixels (y down) under status moved by
    // (0, offsetY, offsetZ) and turned by angle degrees; 0 as soon as one
    // projection fails.
    static int World2Screen(CVPoint* out, const _VPointF3* points, int n, const CMapStatus& status, float offsetY,
                            float offsetZ, float angle);

    // Where the messages go; CVMsg::PostMessage unless a test says otherwise.
    static PostFunc m_pfnPost;

    int32_t m_iStyleClass;  // 10: the street style
    int32_t m_iQueryType;   // 0x10001
    uint32_t m_uiMovePauseMs;
    CStreetTilePool m_pool;
    int32_t m_iRingSize;    // vertices per latitude ring (384 once built)
    int32_t m_iLevelCount;  // texture levels (4 once built)
    std::atomic<int32_t> m_bJumping;
    CVString m_strModelKey;                                // "slm"
    CVArray<CVString> m_arrTexKeys;                        // "slm_%i" per texture level
    CVArray<_VPointF3> m_arrModel;                         // the unit sphere
    CVArray<CVArray<_VPointF2>> m_arrTexCoords;            // per texture level
    CVArray<CVArray<CVArray<unsigned short>>> m_arrTiles;  // per level, per tile
    CVArray<_VPointF3> m_arrAnimated;                      // the model moved by a jump
    int32_t m_iPressedArrow;                               // -1 for none
    uint32_t m_uiJumpStart;                                // ms
    double m_dJumpAcceleration;                            // model units per ms squared
    CMapStatus m_jumpView;                                 // the scene drawn during a jump
    CMapStatus m_jumpTarget;                               // the new position, looking along the road
    int32_t m_iArrowRadius;                                // half the last arrow image's height
    int32_t m_iArrowDistance;                              // its centre's distance from the scene centre

private:
    // Asks for the ids (and, with ids, the thumbnails) of the view into the
    // building buffer; false when GetIDSet failed.
    bool QueryIds(CMapStatus& status, int request, CVBundle& query, bool setLimit);
    // Loads every thumbnail that has arrived; answers how many.
    int LoadThumbs(CStreetData& data);
    // Loads the first full-resolution unit that has arrived.
    bool LoadOne(CStreetData& data);
    // Hands the building buffer over unless a jump is being started.
    void TrySwap();
    void DrawTile(GridDrawLayerMan* man, GridDrawObj* obj, const CMapStatus& status, float heading, float alpha,
                  bool animated = false);
    // The image objects of list at alpha.
    void DrawTiles(CVArray<GridDrawLayerMan*>& list, int objCount, const CMapStatus& status, float heading, float alpha,
                   bool animated);
    void DrawArrows(GridDrawObj* obj, const CMapStatus& status);
    // The object's road strips on the ground, each key in its colour over
    // the control's road texture.
    void DrawRoads(GridDrawObj* obj, const CMapStatus& status);
    // One frame of the jump: the new thumbnails fading in, the old scene
    // sliding back and fading out.
    void DrawJump();
    // Moves the animated copy of the model s units towards angle degrees.
    void ModelAnimation(float angle, float s);
    // The loading of a jump: the thumbnails of the jump target.
    int ReqJump();
    // The camera offset of the roads and arrows for status.
    static void CameraOffset(const CMapStatus& status, float& y, float& z);
    // Pushes the model view of the roads and arrows (the camera offset, the
    // tilt and the turn of status) and answers the offset.
    static void PushRoadCamera(const CMapStatus& status, float& y, float& z);

    std::atomic<int32_t> m_iRefCount;
    CStreetData m_data[3];  // shown, ready, building
    CVMutex m_mtxSwap;      // the load thread skips its swap while a jump starts
};

class IVStreetFactory {
public:
    // A new layer for VI_STREETLAYER_IID, else V_E_NOTIMPL and null.
    static VHRESULT CreateInstance(CVString const& iid, void** out);
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_VIEW_VSTREETLAYER_H

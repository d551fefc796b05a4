// The common ground of every map layer: the layer base CBaseLayer with its
// reload rule (IsNeedLoad) and its groups of shared GL resources, the draw
// data base CBaseLayerData, and CDataControl, through which the map load
// thread hands new draw data to the GL thread.
//
// Threads: Req, IsNeedLoad and the building side of CDataControl run on the
// map load thread; Draw, GetShowData, the Attach... calls, AddVBOToGroup,
// ReleaseImageRes and ResetImageRes on the GL thread; Show, SetDataUpdataType
// and the reload reason are also written by application threads while the
// map control holds its list mutex. The show flag, the reload reason and the
// swap status are therefore atomic words; the group mutex guards only the
// two resource maps and the records' counts.
#ifndef VI_FRAMEWORK_VIEW_BASELAYER_H
#define VI_FRAMEWORK_VIEW_BASELAYER_H

#include <atomic>
#include <cstdint>

#include "com/util/VBundle.h"
#include "core/VInterface.h"
#include "data/MapStatus.h"
#include "view/VImageRes.h"
#include "view/VMapbaseDefine.h"
#include "view/VStyleInterface.h"
#include "vos/VMaps.h"
#include "vos/VMutex.h"
#include "vos/VTempl.h"

namespace _tamsu_framework {

using _tamsu_vi::CVArray;
using _tamsu_vi::CVMapStringToPtr;
using _tamsu_vi::CVMutex;

// The style a base-map layer (roads and areas, and their names) draws with in
// mode, over satellite imagery or not; another mode keeps current.
inline EMAPSTYLE BaseMapDrawStyle(EMAPSTYLEMODE mode, bool satellite, EMAPSTYLE current) {
    switch (mode) {
        case MAPSTYLE_MODE_NORMAL:
            return satellite ? MAPSTYLE_SATELLITE : MAPSTYLE_MAP;
        case MAPSTYLE_MODE_NAVI_DAY:
            return satellite ? MAPSTYLE_NAVDAY_SAT : MAPSTYLE_NAVDAY_MAP;
        case MAPSTYLE_MODE_NAVI_NIGHT:
            return satellite ? MAPSTYLE_NAVNIGHT_SAT : MAPSTYLE_NAVNIGHT_MAP;
        default:
            return current;
    }
}

class CBaseLayer;
class IVMapDataengineInterface;

// One record of a resource group: the image and texture sizes, the GL name
// (texture or buffer; 0 while none is made) and the number of users. Made
// one at a time with VNew and freed with VDelete.
struct tagImageTextrueRes {
    uint32_t imageWidth = 0;
    uint32_t imageHeight = 0;
    uint32_t textureWidth = 0;
    uint32_t textureHeight = 0;
    uint32_t glName = 0;
    CVArray<unsigned short> widths;  // owned 16-bit values (text: character edges)
    int32_t refCount = 0;
};
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(tagImageTextrueRes) == 44, "four sizes, the name, the array and the count");
#endif

// Which buffer GetBufferData answers.
enum EDATACONTROLTYPE { DATACONTROL_SHOW = 0, DATACONTROL_READY = 1, DATACONTROL_BUILD = 2 };

// A layer's draw data. The layer owns its buffers; the hand-over only
// exchanges pointers.
class CBaseLayerData {
public:
    explicit CBaseLayerData(CBaseLayer* layer = nullptr) : m_pLayer(layer) {}
    virtual ~CBaseLayerData() = default;
    CBaseLayerData(const CBaseLayerData&) = delete;
    CBaseLayerData& operator=(const CBaseLayerData&) = delete;

    // Called on the ready buffer, with the buffer still on show, just before
    // it goes on show; nothing by default.
    virtual void BegineSwitch(void* /*shownData*/, CMapStatus& /*status*/) {}
    // Called on the buffer that went off show; by default frees the owning
    // layer's unused GL resources (its ReleaseImageRes).
    virtual void EndSwitch();
    // Empties the data.
    virtual void Release() = 0;

    CBaseLayer* m_pLayer;  // owning layer, may be null
};

// The hand-over of draw data between the load thread and the GL thread:
// shown (drawn by the GL thread), ready (handed over, not yet taken) and,
// for three-buffer layers, building (filled by the loader). A layer that
// passes a null building buffer fills the ready buffer itself while holding
// m_mutex.
class CDataControl {
public:
    // No buffers, nothing pending; the mutex is created (recursive).
    CDataControl();
    // Clears the pointers only; the layer owns the buffers.
    ~CDataControl();
    CDataControl(const CDataControl&) = delete;
    CDataControl& operator=(const CDataControl&) = delete;

    void InitDataControl(CBaseLayerData* shown, CBaseLayerData* ready, CBaseLayerData* building);
    // The buffer of type; null for any value but 0 to 2.
    CBaseLayerData* GetBufferData(int type) const;
    // Loader: exchanges ready and building under the mutex (waiting for it)
    // when there is a building buffer; in every case marks a swap pending.
    void SwapBuffers();
    // Loader: nothing could be filled; no swap pending.
    void CancelSwap() { m_iSwapStatus.store(0); }
    // 1 while the ready buffer holds data the GL thread has not taken.
    int GetSwapStatus() const { return m_iSwapStatus.load(); }
    // GL thread: puts a pending ready buffer on show. Waits for the mutex
    // only when force is non-zero; otherwise a busy loader leaves the old
    // buffer on show and the swap pending.
    void SwitchData(CMapStatus& status, int force);
    // SwitchData, then the swap status into force; answers the shown buffer.
    CBaseLayerData* GetShowData(CMapStatus& status, int& force);

    CBaseLayerData* m_pShowData;
    CBaseLayerData* m_pReadyData;
    CBaseLayerData* m_pBuildData;
    std::atomic<int32_t> m_iSwapStatus;  // 1: a hand-over is pending
    CVMutex m_mutex;                     // held by the loader while filling or swapping

private:
    // Under m_mutex: the exchange of shown and ready, if still pending.
    void SwitchLocked(CMapStatus& status);
};

class CBaseLayer : public IVInterface {
public:
    CBaseLayer();
    // Frees every resource record (GL names are not deleted here).
    virtual ~CBaseLayer();
    CBaseLayer(const CBaseLayer&) = delete;
    CBaseLayer& operator=(const CBaseLayer&) = delete;

    // Each concrete layer counts its own references.
    VHRESULT QueryInterface(CVString const& /*iid*/, void** /*out*/) override { return V_E_NOTIMPL; }
    int Release() override { return 0; }
    int AddRef() override { return 0; }

    // GL thread: draws pass type; non-zero when the layer wants more frames.
    virtual int Draw(CMapStatus& status, DRAW_TYPE type) = 0;
    // Load thread: non-zero when new data was handed over.
    virtual int Req(CMapStatus& status) = 0;
    // The reload reason for status (see the class comment in the source):
    // 0 nothing, 1 marked, 2 bound changed, 4 settled, 8 period elapsed, 16
    // a hand-over still pending. The reason stays until Req clears it.
    virtual int IsNeedLoad(CMapStatus& status);
    virtual void SetFocus(unsigned long objId, int focus, CVBundle& params) = 0;
    virtual int GetNearlyObjID(CVBundle& out, CVPoint& point, unsigned long flag) = 0;
    virtual void ClearLayer() = 0;
    virtual void MouseEvent(int /*x*/, int /*y*/, int /*event*/) {}
    virtual void Show(int show) { m_bShow.store(show); }
    virtual void SetDataCallBackFunc(LayerDataCallback /*callback*/) {}
    virtual void SetStyleMode(EMAPSTYLEMODE mode) { m_eStyleMode = mode; }
    virtual EMAPSTYLEMODE GetStyleMode() { return m_eStyleMode; }
    virtual void SetTag(const CVString& tag) { m_strTag = tag; }

    // Stores the update type (bits 2, 4, 8) and the interval.
    void SetDataUpdataType(EEXTENSIONUPDATATYPE type, unsigned long intervalMs);

    // Image and texture group. An empty name or a null source answers null
    // at once. Add... counts a user (no GL work); Attach... makes the GL
    // texture on the GL thread.
    tagImageTextrueRes* AddImageToGroup(CVString& name, tagImageRes* image);
    // Needs pixels in image; null when the name has no record or no texture
    // could be made. A record that has a texture already keeps it.
    tagImageTextrueRes* AttachImageToGroup(CVString& name, tagImageRes* image);
    // The record while it has users, else null.
    tagImageTextrueRes* GetImageFromGroup(CVString& name);
    // Drops one user; ReleaseImageRes frees what nobody uses.
    void ReleaseTextrueFromGroup(CVString& name);
    // Icons (kinds 0, 5) and texts (kind 4) of the style; text is the label
    // (the name when null). Other kinds, and icons that cannot be loaded,
    // store nothing and answer null.
    tagImageTextrueRes* AddTextrueToGroup(CVString& name, tagMapDisStyle* style, CVString* text);
    tagImageTextrueRes* AttachTextrueToGroup(CVString& name, tagMapDisStyle* style, CVString* text);
    // One user more of name's record while it has users; null (nothing
    // counted) when it has none.
    tagImageTextrueRes* AddRefToGroup(CVString& name);
    // A record with users is counted once more (making it again would reset
    // its count and lose the other users' references); otherwise the record
    // is made from style as AddTextrueToGroup does. Null for a null style.
    tagImageTextrueRes* ShareTextrueInGroup(CVString& name, tagMapDisStyle* style, CVString* text);
    // GL thread: the record of key with its texture made from the style of
    // styleId, level and kind (EMAPDISSTYLE) in drawStyle when it has none
    // yet. made counts the textures made this frame; once it reaches budget
    // a record without texture answers null (the label waits a frame). A
    // record whose style is unknown is answered as it stands. Null for an
    // empty key, a key without users or a texture that could not be made.
    tagImageTextrueRes* FrameTextrue(CVString& key, int styleId, int level, int kind, CVString* text,
                                     EMAPSTYLE drawStyle, int32_t& made, int32_t budget);

    // Vertex buffers (GL thread): the buffer name of key, made from bytes on
    // first use; 0 for an empty key, null data, no bytes or a buffer GL
    // would not make.
    unsigned int AddVBOToGroup(CVString& key, void* data, int bytes);
    unsigned int GetVBOFromGroup(CVString& key);
    void ReleaseVBOFromGroup(CVString& key);

    // GL thread: deletes and frees every record nobody uses.
    void ReleaseImageRes();
    // After the GL context was lost: every GL name becomes 0 and every 16-bit
    // array is emptied; users stay, so the next Add/Attach remakes them.
    void ResetImageRes();

    // The layer's handle across the map interface: the address on the
    // 32-bit target, a table entry on wider hosts. Attached when the layer
    // is added to a control, detached when it is removed; never 0xFFFFFFFF.
    static unsigned int AttachHandle(CBaseLayer* layer);
    // The layer of a handle, null for 0, 0xFFFFFFFF and unknown handles (on
    // the target any non-zero handle resolves: callers look it up in their
    // lists).
    static CBaseLayer* ResolveHandle(unsigned int handle);
    static void DetachHandle(unsigned int handle);

    CVMutex m_mtxGroup;  // guards the two groups and their counts
    CDataControl m_dataControl;
    int32_t m_iUpdataType;          // EEXTENSIONUPDATATYPE bits 2, 4, 8
    CVMapStringToPtr m_imageGroup;  // name to tagImageTextrueRes*
    CVMapStringToPtr m_vboGroup;    // key to tagImageTextrueRes*
    std::atomic<int32_t> m_bShow;
    std::atomic<int32_t> m_iReloadReason;
    int32_t m_bClickable;
    CMapStatus m_lastStatus;                  // as IsNeedLoad saw it last
    uint32_t m_uiInterval;                    // ms
    uint32_t m_uiRefTick;                     // ms; 0 means none
    IVStyleInterface* m_pStyle;               // not owned
    IVMapDataengineInterface* m_pDataEngine;  // not owned
    CVString m_strTag;
    EMAPSTYLEMODE m_eStyleMode;

private:
    // Under m_mtxGroup: the record stored under name in group, or null.
    static tagImageTextrueRes* Find(CVMapStringToPtr& group, CVString& name);
    // Under m_mtxGroup: the record of name with count 0 reused or a new one
    // stored; null when memory runs out (nothing stored then).
    static tagImageTextrueRes* Make(CVMapStringToPtr& group, CVString& name);
    // Under m_mtxGroup: frees every record of group and empties it.
    static void FreeAll(CVMapStringToPtr& group);
};

static_assert(std::atomic<int32_t>::is_always_lock_free, "the flags are plain words");

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_VIEW_BASELAYER_H

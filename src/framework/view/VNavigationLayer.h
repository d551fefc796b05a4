// The planned route on the map during guidance: CBNavigationLayer pulls the
// route through its data callback (the bridge answers from the navigation
// controller), turns it into GL triangle strips cut into 500-point chunks
// and cached per level, and draws the band from the car onwards.
// CBNavigationData is its draw buffer: a copy of the layer's strips plus the
// piece of route from the car to the end of the car's chunk, rebuilt on every
// hand-over so that the band starts exactly at the car.
//
// Threads: Req, CalculateLine and CBNavigationData::SetData run on the map
// load thread and, through the level check in Draw, on the GL thread; both
// fill the ready buffer only under the data control's mutex. Draw runs on
// the GL thread.
//
// Strips keep every draw key's indices within its own vertices: a key's
// first vertex (its vertex base) is kept in word 0 of the key, and the
// vertex and texture-coordinate arrays are pointed there when the key is
// drawn, so a route of any length draws with 16-bit indices.
#ifndef VI_FRAMEWORK_VIEW_VNAVIGATIONLAYER_H
#define VI_FRAMEWORK_VIEW_VNAVIGATIONLAYER_H

#include <atomic>
#include <cstdint>

#include "view/BaseLayer.h"
#include "view/GeoElement.h"
#include "vos/VGeometry.h"

namespace _tamsu_framework {

using _tamsu_vi::_VPointF3;

#define VI_NAVIGATIONLAYER_CLSID "tamsu_map_vnavigationlayer_0"
#define VI_NAVIGATIONLAYER_IID "tamsu_map_vnavigationlayer_control"

// Line style ids the car piece of a textured route draws its passed part
// with.
constexpr int kNaviPassedNst = 112;
constexpr int kNaviPassedFst = 113;
// Points per chunk of a plain route (one more is shared with the next).
constexpr int kNaviChunkPoints = 500;
// Points of one textured band at most (4 vertices a point stay below 2^16);
// a longer run of textured elements is cut between elements.
constexpr int kNaviTexturedRunPoints = 16000;

// One set of strip arrays: vertices, indices, draw keys, texture
// coordinates (two floats per vertex).
struct tagNaviStrip {
    CVArray<_VPointF3> vertices;
    CVArray<unsigned short> indices;
    CVArray<tagDrawKey> keys;
    CVArray<float> texCoords;

    tagNaviStrip();
    // Empties the four arrays, keeping their blocks for the next fill.
    void Clear();
    // Empties the four arrays and frees their blocks.
    void Free();
    bool IsEmpty() const { return keys.GetSize() == 0; }
    // Replaces this strip with a copy of o; false (and this strip empty) when
    // memory runs out.
    bool CopyFrom(const tagNaviStrip& o);
};

// The route layer's draw data.
class CBNavigationData : public CBaseLayerData {
public:
    explicit CBNavigationData(CBaseLayer* layer = nullptr);
    ~CBNavigationData() override;

    // Copies the layer's strips, reads the car position from bundle and,
    // with a "carindex" of 0 or more, adds the car piece (CalculateLine).
    void SetData(tagDataset& source, CVBundle& bundle, CMapStatus& status, const tagNaviStrip& strip);
    // Rebuilds the car piece after the copied strips: the route from the
    // car to the end of the car's chunk (plain) or the two elements around
    // the car (textured). "carindex" and "carpos_index" are held within the
    // route first.
    void CalculateLine(tagDataset& source, CMapStatus& status);
    // Releases the textures its elements name, empties everything, level 0.
    void Release() override;
    CDataset3D& GetData() { return m_elements; }

    CDataset3D m_elements;  // the car piece's 3D elements
    int32_t m_iCarIndex;    // the car's point index along the route
    int32_t m_iCarX;        // map units; (0, 0) means not given
    int32_t m_iCarY;
    int32_t m_iCarElement;  // the route element that holds the car
    int32_t m_iLevel;       // the level the strips were built for, 0 when empty
    tagNaviStrip m_strip;
    int32_t m_bItsRoute;  // traffic-coloured route
    // The route's first element's line styles when the buffer was filled:
    // the GL thread decides plain or textured from these, not from the
    // layer's source, which the loader may be rewriting meanwhile.
    int32_t m_iFirstNst;
    int32_t m_iFirstFst;
    int32_t m_bScanUser;  // the layer's scan-user flag when the buffer was filled
};

// The route layer's interface class: the base layer's operations and
// QueryInstance.
class IVNavigationInterface : public CBaseLayer {
public:
    int Draw(CMapStatus& /*status*/, DRAW_TYPE /*type*/) override { return 0; }
    int Req(CMapStatus& /*status*/) override { return 0; }
    void SetFocus(unsigned long /*objId*/, int /*focus*/, CVBundle& /*params*/) override {}
    int GetNearlyObjID(CVBundle& /*out*/, CVPoint& /*point*/, unsigned long /*flag*/) override { return 0; }
    void ClearLayer() override {}
    // VI_NAVIGATIONLAYER_IID: a reference added, the layer in *out, V_S_OK.
    virtual VHRESULT QueryInstance(const CVString& /*iid*/, void** /*out*/) { return V_E_NOTIMPL; }
};

class CBNavigationLayer : public IVNavigationInterface {
public:
    CBNavigationLayer();
    ~CBNavigationLayer() override;

    int Release() override;
    int AddRef() override;
    VHRESULT QueryInstance(const CVString& iid, void** out) override;

    // GL thread: a level other than the one built for reloads at once;
    // then the shown buffer's band is drawn for passes 0 and 1. Answers 1
    // while new data waits.
    int Draw(CMapStatus& status, DRAW_TYPE type) override;
    // Pulls the route and hands a rebuilt buffer over. Answers 0 when no
    // reload is due or there is no callback, else 1.
    int Req(CMapStatus& status) override;
    void ClearLayer() override;
    void SetDataCallBackFunc(LayerDataCallback callback) override { m_pCallback = callback; }

    // Builds the working strip for the status level from the source,
    // through the per-level caches.
    void CalculateLine(CMapStatus& status);
    // The line style of id from the layer's style engine, or null.
    tagLineStyle* LineStyle(int id);

    // Five consecutive frames at another level whose reload loaded nothing
    // mark a reload; shared by all route layers (load and GL threads).
    static std::atomic<int32_t> m_iMissCount;
    // The shared road texture the plain band is drawn with (the map
    // control's cap-and-band texture; 0 draws untextured).
    static std::atomic<uint32_t> m_uiRoadTexture;

    LayerDataCallback m_pCallback;
    std::atomic<int32_t> m_iRefCount;
    tagDataset m_source;                 // the 2D source
    CDataset3D m_source3D;               // its 3D form
    std::atomic<int32_t> m_iBuiltLevel;  // 0 forces a rebuild; read by the GL thread
    CBNavigationData m_data[3];
    tagNaviStrip m_strip;  // the working strip
    int32_t m_bScanView;
    int32_t m_bItsRoute;
    int32_t m_bScanUser;
    tagDataset m_plainCopy;
    tagDataset m_scanCopy;
    tagDataset m_trafficCopy;
    CDataset3D m_traffic3D;     // 3D cache of the textured route
    int32_t m_iTraffic3DLevel;  // -1: empty, to be filled
    tagNaviStrip m_routeCache;
    int32_t m_iRouteCacheLevel;
    tagNaviStrip m_levelCache[5];  // levels 19, 18, 17, 16, 15
    tagNaviStrip m_trafficCache;
    int32_t m_iTrafficCacheLevel;
    tagNaviStrip m_traffic19Cache;

private:
    // Plain route: the chunks of every line element into the working strip.
    void BuildPlain(int level, float width, uint32_t colour);
    // Textured route: the 3D form, then the strips of its two halves.
    void BuildTextured(CMapStatus& status, int level);
    // Drops every cache, copy and source (a "cleardata" answer).
    void DropAll();
    void DrawLine(CBNavigationData& data, CMapStatus& status);
};

class IVNavigationFactory {
public:
    // A new route layer for VI_NAVIGATIONLAYER_IID; V_E_NOTIMPL (out null)
    // for a null out, another id or no memory.
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};

// Shared by the route layer and its draw buffer: the line strips of
// textured elements, appended to strip. For each line element of
// elements[from, to) with both styles: its textures are added to layer's
// group, its key counts 12 indices per point it adds (18 fewer for the
// first part), and after the last one strip gets one textured band of half
// width halfWidth with texture length texUnits x the texture's height (a run
// of more than kNaviTexturedRunPoints points is cut into bands between
// elements, each key keeping its band's vertex base). An
// element without both styles ends the building (what was gathered is
// still built). Answers false when building stopped there.
bool NaviBuildTexturedStrip(CBaseLayer& layer, IVStyleInterface* style, CVArray<CGeoElement3D>& elements, int from,
                            int to, float texUnits, float halfWidth, tagNaviStrip& strip);

// The nearest level held in 1 to 20, as the simplifier accepts it.
int NaviSimplifyLevel(float level);

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_VIEW_VNAVIGATIONLAYER_H

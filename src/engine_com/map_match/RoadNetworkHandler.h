// Receives the around-road network (fishbones: the polylines of the roads
// that branch off the route at its junctions) from the route-plan side over
// HTTP and stores it in the route model, where around-road matching reads it
// through CRoute::GetAroundRoad. It lives inside CMapMatch, which gives it
// the configuration and each new route. No code of this build issues the
// download: an answer is expected for the junctions of SetRequestedCrosses,
// one answer node per junction, in order.
//
// Update runs on the HTTP client's socket thread; the fishbone tables are
// written under the route's "RoadNetworkMutex" by CRoute::SetBirdboneTable.
#ifndef NAVI_MAP_MATCH_ROADNETWORKHANDLER_H
#define NAVI_MAP_MATCH_ROADNETWORKHANDLER_H

#include <cstdint>

#include "com/http/VHttpClient.h"
#include "map_match/MapMatchDefine.h"
#include "route_plan/RouteDefine.h"
#include "vos/VTempl.h"

namespace navi {

class CMMConfig;
class CRoute;

// A junction whose fishbones an answer carries: the route link that ends at
// it, then two parts of the request that nothing here reads.
class CRNCross {
public:
    CRNCross() { Init(); }
    void Init();

    _Route_LinkID_t m_stLinkID;
    uint8_t m_aucPart2[16];
    uint8_t m_aucPart3[16];
};
static_assert(sizeof(CRNCross) == 48, "three 16-byte parts");

class CRoadNetworkHandler : public _tamsu_vi::CVHttpEventObserver {
public:
    CRoadNetworkHandler();
    ~CRoadNetworkHandler() override;
    CRoadNetworkHandler(const CRoadNetworkHandler&) = delete;
    CRoadNetworkHandler& operator=(const CRoadNetworkHandler&) = delete;

    // Uninit, then the configuration, a 10240-byte buffer and the client
    // (request type 201, time-out 15000 ms); the requested junctions are
    // emptied. 1, or 0 when the buffer cannot be had.
    int Init(const CMMConfig* config);
    // Stops the request, releases the client and frees the buffer.
    void Uninit();
    // Stores the route and forgets the last download position.
    int SetRoute(CRoute* route);
    // The per-match hook; this build downloads nothing.
    void CheckRoadNetworkDownLoad(const _Match_Result_t&) {}
    // Metres from the match to the last download position; 0 when none.
    unsigned int GetDistanceToLastDownLoadPos(const _Match_Result_t& match) const;
    // The junctions the pending answer carries, in answer order. 1, or 0
    // (nothing changed) when memory runs out.
    int SetRequestedCrosses(const CRNCross* crosses, int count);
    int GetRequestedCrossCount() const { return m_arrCrosses.GetSize(); }

    // HTTP observer: 1002 collects (its result), 1003 parses (its result),
    // 1004 to 1007, 1010 and 1011 forget the junctions and the bytes (1),
    // others 0.
    int Update(void* sender, unsigned int event, unsigned long wParam, unsigned long lParam,
               _tamsu_vi::tag_MessageExtParam const& ext) override;

    // Parses the collected answer and stores each node's fishbones: 1, or 0
    // for a malformed answer (nodes stored before the fault stay).
    int HandleDataSuccess();

private:
    int HandleNetData(const unsigned char* data, unsigned int length);
    void HandleDataFail();
    void InitDataBuffer();

    _tamsu_vi::CVHttpClient m_clHttp;
    CRoute* m_pRoute;            // borrowed
    const CMMConfig* m_pConfig;  // borrowed
    // The answer as received; one byte beyond the fill is always left for
    // the terminator the parser needs.
    char* m_pBuffer;
    uint32_t m_unBufferSize;
    uint32_t m_unBufferLen;
    _tamsu_vi::CVArray<CRNCross> m_arrCrosses;
    int32_t m_bAnswer;
    // Last download position; all zero: none.
    int32_t m_nLastLegIdx;
    int32_t m_nLastStepIdx;
    int32_t m_nLastLinkIdx;
    double m_dLastOffset;
};

}  // namespace navi

#endif  // NAVI_MAP_MATCH_ROADNETWORKHANDLER_H

// Route planning over HTTP: the engine's route requests become GETs to the
// route-plan server, the answers are gathered on the socket thread, parsed
// into the route of their slot and reported to the engine as in-message 8,
// while the engine thread waits on the slot's event.
//
// Request ids (the user data of every request): bits 0 to 2 the slot, bit 3
// a road-condition refresh, bits 4 and up the calc id.
#ifndef NAVI_ROUTE_PLAN_ROUTEPLANCONTROL_H
#define NAVI_ROUTE_PLAN_ROUTEPLANCONTROL_H

#include <cstdint>

#include "com/http/VHttpClient.h"
#include "navi_control/NaviEngineControl.h"
#include "route_plan/Route.h"
#include "route_plan/RoutePlan.h"
#include "util/NEvent.h"
#include "util/NMutex.h"
#include "vos/VTempl.h"

namespace navi {

// One route slot: the route of one plan mode and the event its request sets.
struct CRouteData {
    CNEvent* pEvent;
    CRoute* pRoute;
};

// The payload of in-message 8.
struct _NE_RoutePlan_Result_t {
    int32_t enPlanMode;
    int32_t enResult;  // _NE_RoutePlan_Result_Enum
    int32_t bReRoute;
    int32_t nRefresh;  // 8 for a road-condition refresh, else 0
    int32_t nCandidateCnt;
    _NE_RoutePlan_WPPOI_List_t* pCandidates;
    uint32_t aunReserved[3];
};
static_assert(sizeof(_NE_RoutePlan_Result_t) <= 312, "route-plan result fits an in-message");

class CRoutePlanControl : public _tamsu_vi::CVHttpEventObserver {
public:
    CRoutePlanControl();
    ~CRoutePlanControl() override;
    CRoutePlanControl(const CRoutePlanControl&) = delete;
    CRoutePlanControl& operator=(const CRoutePlanControl&) = delete;

    // 1, or 4 when the answer buffer or the mutexes cannot be made.
    int Init(CNaviEngineControl* engine, const CRPConfig* config, const char* phoneInfo);
    void Uninit();
    int Start() { return 1; }
    // Cancels the request under way and stops the client; a waiting
    // CalcRoute returns.
    int Stop();

    int SetCalcMode(int modes);
    int GetCalcMode(int& modes);
    int SetStart(const _NE_RouteNode_t& start);
    int SetDests(const _tamsu_vi::CVArray<_NE_RouteNode_t>& dests);
    int GetStart(_NE_RouteNode_t& start);
    int GetDests(_tamsu_vi::CVArray<_NE_RouteNode_t>& dests);
    int SetReRouteAssistantInfo(const _ReRoute_AssistantInfo_t& info);
    void EnableRoadCondition(int mode, int enable);
    int GetRoute(int mode, CRoute*& out);
    int SelectRoute(int mode);
    int RemoveRoute();
    // Requests every slot without legs, one after the other, waiting for each
    // answer; 1.
    int CalcRoute(unsigned int calcId, int reroute);
    int CancelCalcRoute(unsigned int calcId);
    int UpdateRoadCondition();

    int Update(void* sender, unsigned int event, unsigned long wParam, unsigned long lParam,
               _tamsu_vi::tag_MessageExtParam const& ext) override;

    // For tests: the request time-out, the answer buffer's capacity and the
    // number of slots.
    void SetTimeOut(unsigned int ms) { m_client.SetTimeOut(ms); }
    unsigned int GetBufferCapacity() const { return m_unBufferCap; }
    int GetSlotCount();

private:
    bool NewSlot(int mode);
    void DeleteSlot(int index);
    void DeleteAllSlots();
    bool IsCancelCalcID(unsigned int calcId);
    void AppendPhoneInfo(CNaviAString& query) const;
    void Send(const CNaviAString& query, unsigned int requestId);
    void PostResult(int mode, int result, int reroute, int refresh, int count, _NE_RoutePlan_WPPOI_List_t* list);
    void HandleNetData(const unsigned char* data, unsigned int length);
    void HandleDataSuccess(unsigned int requestId);
    void HandleDataFail(unsigned int requestId);
    // The slot of a request id with its route and event, or null (logged).
    CRouteData* SlotOf(unsigned int requestId, unsigned int event);
    void InitRouteBuffer();

    CRoutePlan m_plan;
    CNMutex m_mtxResult;  // "RoutePlanResultMutex": slots, start, destinations, calc mode
    CNMutex m_mtxCancel;  // "RoutePlanCalcCancelMutex": the cancel list
    volatile int m_bStop;
    _tamsu_vi::CVArray<CRouteData> m_arrSlots;
    int m_nSelectedMode;
    _NE_RouteNode_t m_stStart;
    _tamsu_vi::CVArray<_NE_RouteNode_t> m_arrDests;
    _ReRoute_AssistantInfo_t m_stAssistant;
    CNaviEngineControl* m_pEngine;
    int m_bReRoute;
    int m_nCalcMode;
    char* m_pBuffer;  // NMalloc; used only on the socket thread
    unsigned int m_unBufferCap;
    unsigned int m_unBufferLen;
    _NE_RoutePlan_Result_Enum m_enResult;
    const CRPConfig* m_pConfig;
    _tamsu_vi::CVHttpClient m_client;
    int m_nRoadConditionMode;
    int m_bRoadConditionEnabled;
    _tamsu_vi::CVArray<unsigned int> m_arrCancel;
    char m_szPhoneInfo[256];
    unsigned int m_unCalcId;
};

}  // namespace navi

#endif  // NAVI_ROUTE_PLAN_ROUTEPLANCONTROL_H

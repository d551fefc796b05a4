/*
 * Drives a navigation engine and its voice through one controller. Init resets the run state,
 * makes the voice and engine through replaceable maker functions, and hands the engine a config
 * whose message callback carries this controller. Uninit clears the data, stops both, and releases
 * them through the matching releasers. Positions crossing the engine boundary are converted
 * between map units and GCJ-02 degrees. Map-view state (route records, points, car) is kept under
 * MapviewInfoMutex, and display records (raster map, lanes, HUD, GPS) under AppInfoMutex. Route
 * work follows an order gated by sync flags: a calculation clears flag 1, SelectNaviRoute needs
 * flag 1 set and clears flag 3, and StartNavi needs flag 3 set.
 */
#include "NaviControl.h"

#include <algorithm>
#include <cstring>

#include "VNaviGlobalMan.h"
#include "core/VComServer.h"
#include "core/VCommonMemCacheInterface.h"
#include "util/CoordTransform.h"
#include "util/NaviFunc.h"
#include "vos/VCMMap.h"
#include "vos/VDeviceAPI.h"
#include "vos/VMsg.h"
#include "vos/VString.h"
#include "vos/VTime.h"

using _tamsu_vi::CVArray;
using _tamsu_vi::CVString;
using navi::_NE_Pos_t;
using navi::_NE_RouteNode_t;

namespace {

// Map operation that asks the manager to act on the map.
constexpr unsigned int kMapOperationId = 7001;
// Plan modes of route records 0 to 3.
constexpr int kRecordModes[4] = {2, 4, 8, 32};

// The prompt of a resumed guidance.
const char16_t kContinueGuideText[] = u"坦苏帝图将持续为您导航";

// Clears any record byte by byte; the cast to void* lets it take any object type.
template <class T>
void Zero(T& record) {
    std::memset(static_cast<void*>(&record), 0, sizeof record);
}

// Map units to GCJ-02 degrees; a point that does not convert stays as it was.
void MM2LL(double& x, double& y) {
    // The result is written back only when the conversion answers 0, so a failure keeps the
    // caller's values.
    double ox = 0, oy = 0;
    if (coordtrans("kq09mc", "gcj02ll", x, y, ox, oy) == 0) {
        x = ox;
        y = oy;
    }
}

// GCJ-02 degrees to map units; false when the point does not convert.
bool LL2MC(double x, double y, double& outX, double& outY) {
    return coordtrans("gcj02ll", "kq09mc", x, y, outX, outY) == 0;
}

// Converts a node's position and both corners of its rectangle to GCJ-02.
void NodeToLL(_NE_RouteNode_t& node) {
    // The position and both rectangle corners are converted; NodeToMC converts the position only.
    MM2LL(node.stPos.x, node.stPos.y);
    MM2LL(node.stBound.left, node.stBound.top);
    MM2LL(node.stBound.right, node.stBound.bottom);
}

void NodeToMC(_NE_RouteNode_t& node) {
    double x = 0, y = 0;
    if (LL2MC(node.stPos.x, node.stPos.y, x, y)) {
        node.stPos.x = x;
        node.stPos.y = y;
    }
}

}  // namespace

// Maps plan modes 2, 4, 8 and 32 to records 0 to 3; any other mode answers -1.
int CNaviControl::RecordOfMode(int mode) {
    for (int i = 0; i < 4; ++i)
        if (kRecordModes[i] == mode) return i;
    return -1;
}

_NE_Pos_t NaviControlLL2MC100(const _NE_Pos_t& ll) {
    // A failed conversion answers (0, 0) rather than a scaled point. Otherwise the map units are
    // scaled by 100, the scale that GetCarPoint and StartNavi divide stored positions back from.
    // Example: a converted (12.34, 56.78) becomes (1234, 5678).
    _NE_Pos_t mc{0, 0};
    if (!LL2MC(ll.x, ll.y, mc.x, mc.y)) return mc;
    mc.x *= 100;
    mc.y *= 100;
    return mc;
}

// The makers default to the engine's and the voice's own factory functions. Every record starts
// zeroed, and every route slot starts empty with mode 0.
CNaviControl::CNaviControl()
    : m_fnMakeEngine(navi::CNaviEngineIF::Create),
      m_fnReleaseEngine(navi::CNaviEngineIF::Release),
      m_fnMakeVoice(CVoiceIF::Create),
      m_fnReleaseVoice(CVoiceIF::Release),
      m_fnGetStatistics(CNaviStatisticsIF::GetInstance),
      m_fnReleaseMessage(navi::CNaviEngineIF::ReleaseMessageContent),
      m_pEngine(nullptr),
      m_pVoice(nullptr),
      m_pStatistics(nullptr),
      m_nViaCount(0),
      m_fCarAngle(0),
      m_nCarShapeIdx(0),
      m_nCurPlanMode(2),
      m_nLastRemainDist(-1),
      m_bGuideLineShow(1),
      m_bSwitchRouteStyle(0),
      m_bRouteDataUpdate(1),
      m_bClearData(0),
      m_bAllViewDataUpdate(1),
      m_bITSRouteSpecDataUpdate(1),
      m_bITSRouteDataUpdate(1),
      m_fCarAngleCopy(0),
      m_nRouteStyle(1),
      m_nLastHUDDirection(0),
      m_bIsGpsFixed(1),
      m_nNodeIndex(-1),
      m_bHasRoute(0),
      m_bRoadConditionOn(0),
      m_bEngineMsgEnabled(1),
      m_bGuideStopped(0),
      m_bSettingPoint(0),
      m_bHUDEnabled(0),
      m_nRotateMode(0) {
    // Mutex names are UTF-16 literals passed as unsigned short.
    m_mtxMapviewInfo.Create(reinterpret_cast<const unsigned short*>(u"MapviewInfoMutex"));
    m_mtxAppInfo.Create(reinterpret_cast<const unsigned short*>(u"AppInfoMutex"));
    for (std::atomic<int>& flag : m_anSyncFlags) flag.store(0);
    Zero(m_stConfig);
    Zero(m_stStartPos);
    Zero(m_stDestPos);
    Zero(m_astViaPos);
    Zero(m_stCarPos);
    Zero(m_stMatchPos);
    Zero(m_stCrossShape);
    Zero(m_anZoomState);
    Zero(m_stSavedStart);
    Zero(m_stGPS);
    Zero(m_stCurRoad);
    Zero(m_stExpandMap);
    Zero(m_stAssistantIcon);
    Zero(m_stSimpleMap);
    Zero(m_stDirectBoard);
    Zero(m_stLane);
    Zero(m_stHUD);
    Zero(m_stGuideSetting);
    for (NaviRouteRecord& route : m_astRoutes) {
        route.nMode = 0;
        Zero(route.stInfo);
    }
    for (NaviRoadConditionRecord& rc : m_astRoadConditions) rc.nMode = 0;
}

CNaviControl::~CNaviControl() {
    // Uninit runs only when an engine or a voice was made.
    if (m_pEngine != nullptr || m_pVoice != nullptr) Uninit();
}

void CNaviControl::SetEngineMaker(EngineMaker make, EngineReleaser release) {
    // A new maker takes effect at the next Init that finds nothing made yet. Uninit releases with
    // whichever releaser is set at that time.
    m_fnMakeEngine = std::move(make);
    m_fnReleaseEngine = std::move(release);
}

void CNaviControl::SetVoiceMaker(VoiceMaker make, VoiceReleaser release) {
    m_fnMakeVoice = std::move(make);
    m_fnReleaseVoice = std::move(release);
}

void CNaviControl::SetStatisticsGetter(StatisticsGetter get) { m_fnGetStatistics = std::move(get); }

void CNaviControl::SetMessageReleaser(MessageReleaser release) { m_fnReleaseMessage = std::move(release); }

void CNaviControl::ReleaseContent(navi::_NE_OutMessage_t& message) {
    // An empty releaser falls back to the engine's own release.
    if (m_fnReleaseMessage)
        m_fnReleaseMessage(message);
    else
        navi::CNaviEngineIF::ReleaseMessageContent(message);
}

void CNaviControl::EmptyRoute(NaviRouteRecord& route) {
    // The engine's route info is released before the record is zeroed, so the record holds no item
    // pointer afterwards.
    route.nMode = 0;
    route.arrShape.RemoveAll();
    navi::CNaviEngineIF::ReleaseRouteInfo(route.stInfo);
    Zero(route.stInfo);
}

void CNaviControl::ResetRunState() {
    // Clears the sync flags and per-run switches first. It then clears the map-view state and the
    // display records, each under its own mutex in a separate scope.
    for (std::atomic<int>& flag : m_anSyncFlags) flag.store(0);
    m_bHasRoute.store(0);
    m_bRoadConditionOn.store(0);
    m_bEngineMsgEnabled.store(1);
    m_bHUDEnabled.store(0);
    {
        CNMutexGuard lock(m_mtxMapviewInfo);
        m_nViaCount = 0;
        m_bGuideLineShow = 1;
        Zero(m_stStartPos);
        Zero(m_stDestPos);
        Zero(m_astViaPos);
        m_fCarAngle = 0;
        Zero(m_stCarPos);
        m_nCarShapeIdx = 0;
        Zero(m_stMatchPos);
        for (int i = 0; i < 4; ++i) {
            EmptyRoute(m_astRoutes[i]);
            m_astRoadConditions[i].nMode = 0;
            m_astRoadConditions[i].arrItems.RemoveAll();
        }
    }
    CNMutexGuard lock(m_mtxAppInfo);
    m_nLastHUDDirection = 0;
    Zero(m_stGPS);
    Zero(m_stExpandMap);
    Zero(m_stAssistantIcon);
    Zero(m_stSimpleMap);
    Zero(m_stDirectBoard);
    Zero(m_stHUD);
}

int CNaviControl::BuildPhoneInfo() {
    CVString text;
    {
        void* handle = nullptr;
        // Phone info comes from the common memory cache component. Failing to create that
        // component is the only case in which this answers 0.
        if (_tamsu_framework::CVComServer::ComCreateInstance(CVString(_tamsu_framework::kCommonMemCacheClsid),
                                                             CVString(_tamsu_framework::kCommonMemCacheIid),
                                                             &handle) != _tamsu_framework::V_S_OK ||
            handle == nullptr)
            return 0;
        auto* cache = static_cast<_tamsu_framework::IVCommonMemCacheInterface*>(handle);
        cache->GetPhoneInfoUrl(text, 1, 0);
        cache->Release();
    }
    int need = _tamsu_vi::CVCMMap::UnicodeToUtf8(text, nullptr, 0);
    // need is the byte count UnicodeToUtf8 asks for. A zero need or a failed allocation leaves
    // szPhoneInfo empty and still answers 1.
    char* utf8 = need > 0 ? new (std::nothrow) char[need] : nullptr;
    char* out = m_stConfig.szPhoneInfo;
    std::memset(out, 0, sizeof m_stConfig.szPhoneInfo);
    if (utf8 == nullptr) return 1;
    if (_tamsu_vi::CVCMMap::UnicodeToUtf8(text, utf8, need) == 0) utf8[0] = 0;
    // Parameters 8 to 10 (device details the engine's servers must not see)
    // and everything from the 15th on (screen and time) are dropped.
    int amps = 0;
    size_t kept = 0;
    // amps is counted before the test, so each '&' is judged with the parameter it opens. The 7th
    // '&' is dropped along with parameter 8, and the 10th is kept as the separator before
    // parameter 11. Copying stops one byte short of the buffer, leaving the terminator written by
    // the memset.
    for (const char* p = utf8; *p != 0 && kept < sizeof m_stConfig.szPhoneInfo - 1; ++p) {
        if (*p == '&') ++amps;
        if (amps <= 6 || (amps >= 10 && amps <= 13)) out[kept++] = *p;
    }
    delete[] utf8;
    return 1;
}

int CNaviControl::Init(const char* resourceDirectory) {
    // The run state is reset on every Init, even when the voice and engine already exist.
    ResetRunState();
    // The voice is made only once. A voice that cannot be made stops Init before the engine is
    // made.
    if (m_pVoice == nullptr) {
        CVString module;
        _tamsu_vi::CVUtilsAppInfo::GetModuleFileName(module);
        module += "/Resource.dat";
        char path[1024] = {0};
        // A path that fails to convert becomes empty.
        if (_tamsu_vi::CVCMMap::UnicodeToUtf8(module, path, sizeof path) == 0) path[0] = 0;
        m_pVoice = m_fnMakeVoice ? m_fnMakeVoice(path) : nullptr;
        if (m_pVoice == nullptr) return 0;
        m_pVoice->SetMute(0);
        m_pVoice->SetSpeakLanguage(0);
        m_pVoice->SetSpeakRole(0);
        m_pVoice->SetSpeakSpeed(4);
        m_pVoice->SetVolume(9);
        m_pVoice->Start();
    }
    if (!BuildPhoneInfo()) return 0;
    // The copy includes the terminator.
    static const char16_t kParamsFile[] = u"./ParamsConfig.dat";
    std::memset(m_stConfig.szConfigFile, 0, sizeof m_stConfig.szConfigFile);
    std::memcpy(m_stConfig.szConfigFile, kParamsFile, sizeof kParamsFile);
    std::memset(m_stConfig.szResPath, 0, sizeof m_stConfig.szResPath);
    // A null directory leaves the resource path empty.
    if (resourceDirectory != nullptr)
        _tamsu_vi::CVCMMap::Utf8ToUnicode(resourceDirectory, static_cast<unsigned>(std::strlen(resourceDirectory)),
                                          m_stConfig.szResPath, 256);
    m_stConfig.unRoadConditionInterval = 180000;
    m_stConfig.enPixelFormat = static_cast<navi::_NE_Pixel_Format_Enum>(2);
    m_stConfig.nGeoLocationOption = 1;
    m_stConfig.enSoundMode = static_cast<navi::_NE_SoundMode_Enum>(1);
    m_stConfig.nVehicleJumpThreshold = 4000;
    // Engine messages arrive in NaviEngineCallback with this controller as user data.
    m_stConfig.pfnOutMessage = &CNaviControl::NaviEngineCallback;
    m_stConfig.pUserData = this;

    int result = 0;
    // Only an Init that makes the engine answers 1; with an engine already present the answer is
    // 0.
    if (m_pEngine == nullptr) {
        m_pEngine = m_fnMakeEngine ? m_fnMakeEngine(m_stConfig) : nullptr;
        if (m_pEngine != nullptr) {
            m_pEngine->Start();
            navi::_Navi_Ver_t ver;
            Zero(ver);
            m_pEngine->GetVerInfo(ver);
            // Statistics are fetched only once and are told about the new engine.
            if (m_pStatistics == nullptr && m_fnGetStatistics) {
                m_pStatistics = m_fnGetStatistics();
                if (m_pStatistics != nullptr) {
                    m_pStatistics->Init();
                    m_pStatistics->NaviStart(m_pEngine);
                }
            }
            result = 1;
        }
    }
    // Browse status is cleared at the end; SetBrowseStatus does nothing when there is no engine.
    SetBrowseStatus(0);
    return result;
}

int CNaviControl::Uninit() {
    {
        CNMutexGuard lock(m_mtxMapviewInfo);
        m_nViaCount = 0;
    }
    for (std::atomic<int>& flag : m_anSyncFlags) flag.store(0);
    // The data is cleared before the engine stops.
    ClearData();
    if (m_pEngine != nullptr) {
        m_pEngine->Stop();
        // The pointers are set to null below whether or not a releaser is set.
        if (m_fnReleaseEngine) m_fnReleaseEngine(m_pEngine);
    }
    if (m_pVoice != nullptr) {
        m_pVoice->Stop();
        if (m_fnReleaseVoice) m_fnReleaseVoice(m_pVoice);
    }
    // Statistics are told to stop after the engine and voice have been released.
    if (m_pStatistics != nullptr) m_pStatistics->NaviStop();
    m_pEngine = nullptr;
    m_pVoice = nullptr;
    m_pStatistics = nullptr;
    return 1;
}

void CNaviControl::ClearData() {
    {
        // Display records are cleared first, then map-view state, each under its own mutex;
        // m_bClearData is raised last.
        CNMutexGuard lock(m_mtxAppInfo);
        Zero(m_stGPS);
        Zero(m_stExpandMap);
        Zero(m_stAssistantIcon);
        Zero(m_stSimpleMap);
        Zero(m_stGuideSetting);
        Zero(m_stDirectBoard);
        Zero(m_stHUD);
        m_bHUDEnabled.store(0);
    }
    CNMutexGuard lock(m_mtxMapviewInfo);
    m_nViaCount = 0;
    Zero(m_stStartPos);
    Zero(m_stDestPos);
    Zero(m_astViaPos);
    m_fCarAngle = 0;
    Zero(m_stCarPos);
    m_nCarShapeIdx = 0;
    Zero(m_stMatchPos);
    Zero(m_stCrossShape);
    for (int i = 0; i < 4; ++i) {
        EmptyRoute(m_astRoutes[i]);
        m_astRoadConditions[i].nMode = 0;
        m_astRoadConditions[i].arrItems.RemoveAll();
    }
    m_bClearData.store(1);
}

void CNaviControl::SetLayerUpdateFlags(bool withRoute, bool withClear) {
    // The full-view and ITS flags are always raised; the route and clear flags are raised only on
    // request.
    if (withRoute) m_bRouteDataUpdate.store(1);
    m_bAllViewDataUpdate.store(1);
    m_bITSRouteSpecDataUpdate.store(1);
    m_bITSRouteDataUpdate.store(1);
    if (withClear) m_bClearData.store(1);
}

// ---------------------------------------------------------------- route points

int CNaviControl::SetNaviStartPoint(_NE_RouteNode_t& node) {
    if (m_pEngine == nullptr) return 0;
    // The engine gets a GCJ-02 copy. The node as given, in map units, is saved for
    // GetNaviOriginalStartPoint only after the engine accepts the copy.
    _NE_RouteNode_t ll = node;
    NodeToLL(ll);
    if (m_pEngine->SetStartPos(ll) != 1) return 0;
    CNMutexGuard lock(m_mtxMapviewInfo);
    m_stSavedStart = node;
    return 1;
}

int CNaviControl::SetNaviEndPoint(CVArray<_NE_RouteNode_t>& nodes) {
    if (m_pEngine == nullptr) return 0;
    // The caller's nodes are converted in place, so after the call they hold GCJ-02 degrees.
    for (int i = 0; i < nodes.GetSize(); ++i) NodeToLL(nodes[i]);
    return m_pEngine->SetDests(nodes) == 1 ? 1 : 0;
}

int CNaviControl::GetNaviStartPoint(_NE_RouteNode_t& node) {
    if (m_pEngine == nullptr || m_pEngine->GetStartPos(node) != 1) return 0;
    // Only the position comes back in map units; the rectangle stays as the engine gave it.
    NodeToMC(node);
    return 1;
}

int CNaviControl::GetNaviOriginalStartPoint(_NE_RouteNode_t& node) {
    CNMutexGuard lock(m_mtxMapviewInfo);
    node = m_stSavedStart;
    return 1;
}

int CNaviControl::GetNaviDests(CVArray<_NE_RouteNode_t>& nodes) {
    if (m_pEngine == nullptr || m_pEngine->GetDests(nodes) != 1) return 0;
    for (int i = 0; i < nodes.GetSize(); ++i) NodeToMC(nodes[i]);
    return 1;
}

int CNaviControl::SetNaviCalcMode(int mode) {
    if (m_pEngine == nullptr) return 0;
    // Flag 0 is cleared before the engine call, so GetSyncFlag(1) reads 0 until the flag is set
    // again.
    m_anSyncFlags[0].store(0);
    return m_pEngine->SetCalcMode(mode) == 1 ? 1 : 0;
}

int CNaviControl::CalcNaviRoute(int mode, unsigned int& calcId) {
    bool shown = false;
    {
        CNMutexGuard lock(m_mtxMapviewInfo);
        // The plan mode is recorded even when no engine exists.
        m_nCurPlanMode = mode;
        for (const NaviRouteRecord& route : m_astRoutes)
            if (route.arrShape.GetSize() > 0) shown = true;
    }
    // Any shown route is deleted before a new calculation. This clears all route records and posts
    // the map updates.
    if (shown) DeleteRoute();
    if (m_pEngine == nullptr) return 0;
    // Clearing flag 1 holds SelectNaviRoute back until the flag is set again.
    m_anSyncFlags[1].store(0);
    SetNaviCalcMode(mode);
    return m_pEngine->CalcRoute(calcId, 0) == 1 ? 1 : 0;
}

int CNaviControl::CancelCalc(unsigned int calcId) {
    if (m_pEngine == nullptr) return 0;
    m_pEngine->CancelCalcRoute(calcId);
    return 1;
}

int CNaviControl::SelectNaviRoute(int mode) {
    if (m_anSyncFlags[1].load() == 0 || m_pEngine == nullptr) return 0;
    {
        CNMutexGuard lock(m_mtxMapviewInfo);
        int chosen = -1;
        // The record of the chosen mode is kept, and every other record and its road conditions
        // are emptied. When no record has that mode, all four are emptied.
        for (int i = 0; i < 4; ++i) {
            if (m_astRoutes[i].nMode == mode) {
                chosen = i;
                continue;
            }
            EmptyRoute(m_astRoutes[i]);
            m_astRoadConditions[i].nMode = 0;
            m_astRoadConditions[i].arrItems.RemoveAll();
        }
        // Without memory for the move the chosen route stays where it is,
        // whole, rather than half moved.
        if (chosen > 0 && CopyWhole(m_astRoutes[0].arrShape, m_astRoutes[chosen].arrShape)) {
            NaviRouteRecord& from = m_astRoutes[chosen];
            NaviRouteRecord& to = m_astRoutes[0];
            to.nMode = from.nMode;
            to.stInfo = from.stInfo;  // ownership moves with the record
            Zero(from.stInfo);
            from.nMode = 0;
            from.arrShape.RemoveAll();
            // Road conditions follow only when their copy succeeds, but the chosen slot's
            // conditions are emptied either way.
            if (CopyWhole(m_astRoadConditions[0].arrItems, m_astRoadConditions[chosen].arrItems))
                m_astRoadConditions[0].nMode = m_astRoadConditions[chosen].nMode;
            m_astRoadConditions[chosen].nMode = 0;
            m_astRoadConditions[chosen].arrItems.RemoveAll();
        }
        m_nCurPlanMode = mode;
    }
    // Clearing flag 3 holds StartNavi back until the flag is set again.
    m_anSyncFlags[3].store(0);
    return m_pEngine->SelectRoute(mode) == 1 ? 1 : 0;
}

int CNaviControl::MarkCurRouteMode(int mode) {
    CNMutexGuard lock(m_mtxMapviewInfo);
    // Answers 1 only when the mode changes.
    if (m_nCurPlanMode == mode) return 0;
    m_nCurPlanMode = mode;
    return 1;
}

int CNaviControl::DeleteRoute() {
    // Route data is cleared even without an engine. The three map operations are posted in this
    // order, and the answer is that of the last post.
    ClearData();
    if (m_pEngine != nullptr) {
        m_anSyncFlags[2].store(0);
        m_pEngine->RemoveRoute();
    }
    m_bHasRoute.store(0);
    SetLayerUpdateFlags(true, false);
    PostMessageToEngine(kMapOperationId, 9, 0);
    PostMessageToEngine(kMapOperationId, 7, 0);
    return PostMessageToEngine(kMapOperationId, 8, 0);
}

int CNaviControl::GetRouteResult(int mode, navi::_NE_RouteInfo_t& info) {
    if (m_pEngine == nullptr) return 0;
    // The info belongs to the caller, who hands it to ReleaseRouteResult afterwards.
    return m_pEngine->GetRouteInfo(mode, info) == 1 ? 1 : 0;
}

void CNaviControl::ReleaseRouteResult(navi::_NE_RouteInfo_t& info) { navi::CNaviEngineIF::ReleaseRouteInfo(info); }

int CNaviControl::hasRoute(int mode) {
    CNMutexGuard lock(m_mtxMapviewInfo);
    for (const NaviRouteRecord& route : m_astRoutes)
        if (route.nMode == mode && route.arrShape.GetSize() > 0) return 1;
    return 0;
}

int CNaviControl::GetCurRouteMode() {
    CNMutexGuard lock(m_mtxMapviewInfo);
    return m_nCurPlanMode;
}

// ---------------------------------------------------------------- guidance

navi::_NE_GPS_Pos_t CNaviControl::MakeFix(double x, double y, float speed, float direction, float accuracy) const {
    navi::_NE_GPS_Pos_t fix;
    Zero(fix);
    // Stamped on the engine's own clock, the one its timing rules (a lost
    // fix, the reckoning between fixes) read.
    fix.unTickCount = V_GetTickCountEx();
    fix.stPos.x = x;
    fix.stPos.y = y;
    fix.fSpeed = speed;
    fix.fAngle = direction;
    fix.fHPrecision = accuracy;
    fix.nDRType = 2;  // a receiver fix
    return fix;
}

int CNaviControl::StartNavi(navi::_NE_Locate_Mode_Enum locateMode, const unsigned short* trackPath) {
    // Needs flag 3 set and an engine. Clearing the stop flag lets GPS pushes reach the engine
    // again.
    if (m_anSyncFlags[3].load() == 0 || m_pEngine == nullptr) return 0;
    m_bGuideStopped.store(0);
    m_pEngine->SetLocateMode(locateMode);
    m_pEngine->SetNemaDemoParam(trackPath);
    m_anSyncFlags[4].store(0);
    int result = m_pEngine->StartRouteGuide();
    SetBrowseStatus(0);
    if (result == 1) {
        bool found = false;
        _NE_Pos_t first{0, 0};
        {
            CNMutexGuard lock(m_mtxMapviewInfo);
            for (const NaviRouteRecord& route : m_astRoutes) {
                if (route.nMode == m_nCurPlanMode && route.arrShape.GetSize() > 0) {
                    // Shape points are stored scaled by 100, so they are divided back to map units
                    // before the GCJ-02 conversion.
                    first = route.arrShape.GetData()[0];
                    found = true;
                    break;
                }
            }
        }
        if (found) {
            double x = first.x / 100, y = first.y / 100;
            MM2LL(x, y);
            // Two fixes a step apart along the route give the engine a first
            // heading before the receiver has one.
            m_pEngine->TriggerGPSPosChange(MakeFix(x, y, 0.1f, 0, 0));
            // The second fix lies 1e-05 degrees further along x than the first.
            m_pEngine->TriggerGPSPosChange(MakeFix(x + 1e-05, y, 0.1f, 0, 0));
        }
    }
    // Posted whatever the guidance start answered.
    PostMessageToEngine(kMapOperationId, 4, 0);
    return result;
}

int CNaviControl::StopNavi() {
    if (m_pEngine == nullptr) return 0;
    navi::_NE_Locate_Mode_Enum mode = navi::NE_Locate_Mode_Invalid;
    m_pEngine->GetLocateMode(mode);
    // GPS pushes are blocked before guidance stops. Browse status is then set and the zoom state
    // reset.
    m_bGuideStopped.store(1);
    m_anSyncFlags[5].store(0);
    int result = m_pEngine->StopRouteGuide();
    SetBrowseStatus(1);
    ResetMapZoomState();
    return result;
}

int CNaviControl::PauseNavi() { return m_pEngine == nullptr ? 0 : m_pEngine->PauseRouteGuide(); }

int CNaviControl::ResumeNavi() { return m_pEngine == nullptr ? 0 : m_pEngine->ResumeRouteGuide(); }

int CNaviControl::SetBrowseStatus(int browse) {
    if (m_pEngine == nullptr) return 0;
    m_pEngine->SetBrowseStatus(browse);
    return 1;
}

bool CNaviControl::ReadGuideStatus(navi::_NE_Guide_Status_t& status) {
    // Zeroed first, so the readers below answer 0 when there is no engine.
    Zero(status);
    if (m_pEngine == nullptr) return false;
    m_pEngine->GetNaviStatus(&status);
    return true;
}

int CNaviControl::IsBrowseStatus() {
    navi::_NE_Guide_Status_t status;
    ReadGuideStatus(status);
    return status.nBrowseStatus;
}

int CNaviControl::IsGuidePauseStatus() {
    navi::_NE_Guide_Status_t status;
    ReadGuideStatus(status);
    return status.nPause;
}

int CNaviControl::IsNaviYawing() {
    navi::_NE_Guide_Status_t status;
    ReadGuideStatus(status);
    // Yawing is guide status 2 together with sub-status 2.
    return status.enGuideStatus == 2 && status.enGuideSubStatus == 2 ? 1 : 0;
}

int CNaviControl::GetNaviSysStatus() {
    navi::_NE_Guide_Status_t status;
    if (!ReadGuideStatus(status)) return -1;
    bool browsing = status.nBrowseStatus != 0;
    // Status 0 or 1 gives 3, or 0 while browsing. Status 2 or 3 gives 1, or 2 while browsing. Any
    // other status, or no engine, gives -1.
    switch (status.enGuideStatus) {
        case 0:
        case 1:
            return browsing ? 0 : 3;
        case 2:
        case 3:
            return browsing ? 2 : 1;
        default:
            return -1;
    }
}

int CNaviControl::GetNaviMode(navi::_NE_Locate_Mode_Enum& mode) {
    return m_pEngine == nullptr ? 0 : m_pEngine->GetLocateMode(mode);
}

int CNaviControl::SetRecordGPSTrack(int on) { return m_pEngine == nullptr ? 0 : m_pEngine->SetRecordGPSTrack(on); }

int CNaviControl::IsRecordGPSTrack() { return m_pEngine == nullptr ? 0 : m_pEngine->IsRecordGPSTrack(); }

void CNaviControl::SetNaviGuideSpeed(int step, int speed, int second) {
    if (m_pEngine != nullptr) m_pEngine->ChangeDemoSpeed(step, speed, second);
}

int CNaviControl::SetNaviGuideAngle(int angle) { return m_pEngine == nullptr ? 0 : m_pEngine->ChangeDemoAngle(angle); }

int CNaviControl::ManualPlaySound() { return m_pEngine != nullptr && m_pEngine->ManualPlaySound() == 1 ? 1 : 0; }

int CNaviControl::GenerateContinueGuideSpeak() {
    if (m_pVoice == nullptr) return 0;
    m_pVoice->SetSpeakMode(VC_MODE_TTS);
    // length excludes the terminator, and passing length + 1 sends the terminator with the text.
    const unsigned int length = sizeof kContinueGuideText / sizeof kContinueGuideText[0] - 1;
    return m_pVoice->Speak(16, V_GetTickCount(), reinterpret_cast<const unsigned short*>(kContinueGuideText),
                           length + 1);
}

int CNaviControl::EnableRoadCondition(int on) {
    // The switch is stored even without an engine, and the answer is always 1.
    m_bRoadConditionOn.store(on);
    if (m_pEngine == nullptr) return 1;
    if (on) {
        m_pEngine->EnableRoadCondition(GetCurRouteMode(), 1);
        return 1;
    }
    // Turning road conditions off disables only the modes whose update state is nonzero.
    for (int mode : kRecordModes) {
        int state = 0;
        m_pEngine->GetRoadConditionUpdateState(mode, state);
        if (state != 0) m_pEngine->EnableRoadCondition(mode, 0);
    }
    return 1;
}

void CNaviControl::ChangeSpeakNotifySetting(int kind, int value) {
    if (m_pEngine == nullptr) return;
    navi::_NE_Guide_Setting_t setting;
    Zero(setting);
    m_pEngine->GetCurGuideSetting(setting);
    // Kinds 0 to 15 write word kind + 1; any other kind sends the engine's setting back unchanged.
    // A copy is cached under AppInfoMutex before the engine gets it.
    if (kind >= 0 && kind <= 15) setting.aunWords[kind + 1] = static_cast<uint32_t>(value);
    {
        CNMutexGuard lock(m_mtxAppInfo);
        m_stGuideSetting = setting;
    }
    m_pEngine->ChangeGuideSetting(setting);
}

// ---------------------------------------------------------------- position input

void CNaviControl::PushGPSDataChange(double longitude, double latitude, float speed, float direction, float accuracy,
                                     int, double) {
    // Dropped while guidance is stopped or a point is being set.
    if (m_pEngine == nullptr || m_bGuideStopped.load() || m_bSettingPoint.load()) return;
    // A longitude or latitude below 0.1, which includes a zero fix, is dropped.
    if (longitude < 0.1 || latitude < 0.1) return;
    double x = 0, y = 0;
    // Receiver WGS-84 degrees become GCJ-02; a failed conversion drops the fix.
    if (coordtrans("wgs84ll", "gcj02ll", longitude, latitude, x, y) != 0) return;
    m_pEngine->TriggerGPSPosChange(MakeFix(x, y, speed, direction, accuracy));
}

void CNaviControl::PushSensorChange(double a1, double a2, double a3, double a4, double a5, double a6) {
    if (m_pEngine == nullptr) return;
    // The record takes the last three arguments first, then the first three, then the engine clock
    // stamp.
    navi::_NE_Sensor_Info_t sensor{a4, a5, a6, a1, a2, a3, V_GetTickCountEx()};
    m_pEngine->TriggerSensorInfo(sensor);
}

void CNaviControl::PushNmeaChange(const char* nmea) {
    if (m_pEngine != nullptr) m_pEngine->TriggerGPSNemaInfo(nmea);
}

void CNaviControl::PushNetStatusChange(int status) {
    if (m_pEngine == nullptr) return;
    // Statuses 1 to 3 pass through; any other value becomes 0.
    m_pEngine->TriggerNetStatusChange(static_cast<navi::_NE_NetStatus_Enum>(status >= 1 && status <= 3 ? status : 0));
}

// ---------------------------------------------------------------- map view state

int CNaviControl::GetCarPoint(_tamsu_vi::_VPoint& point) {
    CNMutexGuard lock(m_mtxMapviewInfo);
    // A car position with a zero coordinate is replaced by the start position, and that
    // replacement is kept.
    if (m_stCarPos.x == 0 || m_stCarPos.y == 0) m_stCarPos = m_stStartPos;
    point.x = static_cast<int32_t>(m_stCarPos.x / 100);
    point.y = static_cast<int32_t>(m_stCarPos.y / 100);
    return 1;
}

float CNaviControl::GetRotateAngle() {
    CNMutexGuard lock(m_mtxMapviewInfo);
    return m_fCarAngle;
}

void CNaviControl::SetRotateMode(int mode) {
    m_nRotateMode = mode;
    // Rotate mode 1 also posts map operation 8; any other mode is only stored.
    if (mode == 1) PostMessageToEngine(kMapOperationId, 8, 0);
}

void CNaviControl::SetRouteStyle(int style) {
    CNMutexGuard lock(m_mtxAppInfo);
    m_nRouteStyle = style;
}

int CNaviControl::GetRouteStyle() {
    CNMutexGuard lock(m_mtxAppInfo);
    return m_nRouteStyle;
}

void CNaviControl::SetEnableSwitchRouteStyle(int on) {
    CNMutexGuard lock(m_mtxMapviewInfo);
    m_bSwitchRouteStyle = on;
}

void CNaviControl::SetGuideLineShow(int on) {
    CNMutexGuard lock(m_mtxMapviewInfo);
    m_bGuideLineShow = on;
}

void CNaviControl::SetNodeIndex(int index) {
    CNMutexGuard lock(m_mtxAppInfo);
    m_nNodeIndex = index;
}

int CNaviControl::GetNodeIndex() {
    CNMutexGuard lock(m_mtxAppInfo);
    return m_nNodeIndex;
}

int CNaviControl::GetNaviRouteBound(_tamsu_vi::CVRect& rect) {
    int mode = GetCurRouteMode();
    // Needs a shown route of the current mode and nonzero start and destination. Top takes the
    // larger y and bottom the smaller, and only the first via point widens the rectangle. Example:
    // start (100000, 200000) and destination (300000, 100000) give left 1000, top 2000, right 3000
    // and bottom 1000.
    if (!hasRoute(mode)) return 0;
    CNMutexGuard lock(m_mtxMapviewInfo);
    const _NE_Pos_t& s = m_stStartPos;
    const _NE_Pos_t& d = m_stDestPos;
    if (s.x == 0 || s.y == 0 || d.x == 0 || d.y == 0) return 0;
    rect.left = static_cast<int32_t>(std::min(s.x, d.x) / 100);
    rect.top = static_cast<int32_t>(std::max(s.y, d.y) / 100);
    rect.right = static_cast<int32_t>(std::max(s.x, d.x) / 100);
    rect.bottom = static_cast<int32_t>(std::min(s.y, d.y) / 100);
    const _NE_Pos_t& v = m_astViaPos[0];
    if (v.x != 0 && v.y != 0) {
        rect.left = std::min(rect.left, static_cast<int32_t>(v.x / 100));
        rect.top = std::max(rect.top, static_cast<int32_t>(v.y / 100));
        rect.right = std::max(rect.right, static_cast<int32_t>(v.x / 100));
        rect.bottom = std::min(rect.bottom, static_cast<int32_t>(v.y / 100));
    }
    return 1;
}

int CNaviControl::GetNaviRouteBoundFullView(_tamsu_vi::CVRect& rect, int mode) {
    int current = GetCurRouteMode();
    if (!hasRoute(current)) return 0;
    {
        CNMutexGuard lock(m_mtxMapviewInfo);
        bool first = true;
        // Points with a zero coordinate are skipped. The first point taken sets the rectangle, and
        // later points widen it. If no point is taken, the rectangle keeps the caller's values.
        auto take = [&](const _NE_Pos_t& p) {
            if (p.x == 0 || p.y == 0) return;
            int32_t x = static_cast<int32_t>(p.x / 100), y = static_cast<int32_t>(p.y / 100);
            if (first) {
                rect.left = rect.right = x;
                rect.top = rect.bottom = y;
                first = false;
                return;
            }
            rect.left = std::min(rect.left, x);
            rect.right = std::max(rect.right, x);
            rect.top = std::max(rect.top, y);
            rect.bottom = std::min(rect.bottom, y);
        };
        // Only the first record of the current mode contributes its shape.
        for (const NaviRouteRecord& route : m_astRoutes) {
            if (route.nMode != current) continue;
            for (int i = 0; i < route.arrShape.GetSize(); ++i) take(route.arrShape.GetData()[i]);
            break;
        }
        take(m_stStartPos);
        take(m_stDestPos);
        take(m_astViaPos[0]);
    }
    int h = rect.top - rect.bottom;
    int w = rect.right - rect.left;
    // This mode chooses which side to pad; it is not a plan mode. Example with h 400 and w 500:
    // mode 1 raises top by 100; mode 2 raises top by 600 and lowers bottom by 80; mode 3 moves
    // left by 100; mode 4 moves left by 750 and moves top and bottom out by 80 each.
    switch (mode) {
        case 1:
            rect.top += h / 4;
            break;
        case 2:
            rect.top += static_cast<int>(h * 1.5);
            rect.bottom -= static_cast<int>(h * 0.2);
            break;
        case 3:
            rect.left -= w / 5;
            break;
        case 4:
            rect.left -= static_cast<int>(w * 1.5);
            rect.top += h / 5;
            rect.bottom -= h / 5;
            break;
        default:
            break;
    }
    return 1;
}

void CNaviControl::ResetMapZoomState() {
    CNMutexGuard lock(m_mtxMapviewInfo);
    // -1 marks that no remaining distance has been seen yet.
    m_nLastRemainDist = -1;
    m_anZoomState[0] = m_anZoomState[1] = 0;
}

int CNaviControl::PostMessageToEngine(unsigned int id, unsigned int wParam, int lParam) {
    int setting = m_bSettingPoint.load();
    // While a point is being set nothing is posted, and the flag's value is the answer.
    if (setting) return setting;
    return CVNaviGlobalMan::PostMessageToEngine(id, wParam, lParam);
}

int CNaviControl::PostMessageToUI(unsigned int id, unsigned int wParam, int lParam) {
    return _tamsu_vi::CVMsg::PostMessage(id, wParam, lParam);
}

// ---------------------------------------------------------------- display records

int CNaviControl::GetRasterMapInfo(navi::_NE_RasterMap_t& out) {
    CNMutexGuard lock(m_mtxAppInfo);
    out = m_stExpandMap;
    // The record is copied whatever its state; the answer is 1 only for state 1 or 2.
    return out.nState == 1 || out.nState == 2 ? 1 : 0;
}

int CNaviControl::GetDirectBoardInfo(navi::_NE_RasterMap_t& out) {
    CNMutexGuard lock(m_mtxAppInfo);
    out = m_stDirectBoard;
    return out.nState == 1 || out.nState == 2 ? 1 : 0;
}

int CNaviControl::GetSimpleMapInfo(navi::_NE_SimpleMap_t& out) {
    CNMutexGuard lock(m_mtxAppInfo);
    out = m_stSimpleMap;
    return 1;
}

int CNaviControl::GetCurRoadName(navi::_NE_CurRoad_t& out) {
    CNMutexGuard lock(m_mtxAppInfo);
    out = m_stCurRoad;
    return 1;
}

int CNaviControl::GetLaneInfo(navi::_NE_Lane_t& out) {
    CNMutexGuard lock(m_mtxAppInfo);
    out = m_stLane;
    return 1;
}

int CNaviControl::GetHUDData(NaviHUDData& out) {
    CNMutexGuard lock(m_mtxAppInfo);
    out = m_stHUD;
    return 1;
}

int CNaviControl::GetNaviGPS() {
    CNMutexGuard lock(m_mtxAppInfo);
    return m_stGPS.bFixed;
}

int CNaviControl::GetEngineVer(navi::_Navi_Ver_t& ver) {
    if (m_pEngine == nullptr) return 0;
    m_pEngine->GetVerInfo(ver);
    return 1;
}

int CNaviControl::GetSyncFlag(int operation) const {
    // Operations 1 to 6 read flags 0 to 5. Example: operation 4 reads flag 3, the one
    // SelectNaviRoute clears.
    return operation >= 1 && operation <= 6 ? m_anSyncFlags[operation - 1].load() : 0;
}

int CNaviControl::GetRouteRecord(int index, int& mode, CVArray<_NE_Pos_t>& shape, navi::_NE_RouteInfo_t* info) {
    // Valid indexes are 0 to 3; any other index answers 0 and leaves the outputs untouched.
    if (index < 0 || index > 3) return 0;
    CNMutexGuard lock(m_mtxMapviewInfo);
    mode = m_astRoutes[index].nMode;
    // The shape is copied under the lock, so it matches the mode read with it.
    shape.Copy(m_astRoutes[index].arrShape);
    if (info != nullptr) *info = m_astRoutes[index].stInfo;  // a view: the items stay the controller's
    return 1;
}

int CNaviControl::GetRoadConditionRecord(int index, int& mode, CVArray<navi::_NE_RoadCondition_Item_t>& items) {
    if (index < 0 || index > 3) return 0;
    CNMutexGuard lock(m_mtxMapviewInfo);
    mode = m_astRoadConditions[index].nMode;
    items.Copy(m_astRoadConditions[index].arrItems);
    return 1;
}

int CNaviControl::GetCrossShape(navi::_NE_CrossShape_t& shape) {
    CNMutexGuard lock(m_mtxMapviewInfo);
    shape = m_stCrossShape;
    return 1;
}

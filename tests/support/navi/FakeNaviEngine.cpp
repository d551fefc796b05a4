/*
 * Serves a navigation engine to tests from fields they set: the Set* helpers fill the vehicle,
 * start, destinations, status, settings, route summaries and version, and the engine's getters
 * copy them back out under one mutex. Commands go through Record, which logs "Name(args)" and
 * answers what SetAnswer gave for that name, or 1. Announce stores out-messages under rising ids
 * and calls the configured callback without holding the mutex, so the callback may fetch the
 * message at once. A fetched message leaves the store, and the destructor releases only the ones
 * left there.
 */
#include "FakeNaviEngine.h"

#include <cstring>
#include <thread>

#include "util/NMem.h"

namespace vitest {

using navi::_NE_RouteNode_t;

namespace {

// A zeroed route node of type 1 at lon/lat; the constructor, SetStart and SetDestinations build
// their nodes with it.
_NE_RouteNode_t PointNode(double lon, double lat) {
    _NE_RouteNode_t node;
    std::memset(&node, 0, sizeof node);
    node.unType = 1;
    node.stPos.x = lon;
    node.stPos.y = lat;
    return node;
}

// The whole buffer is zeroed and at most size - 1 bytes are copied, so the text stays terminated
// even when cut; null text leaves an empty string.
void CopyText(char* dst, size_t size, const char* text) {
    std::memset(dst, 0, size);
    std::strncpy(dst, text != nullptr ? text : "", size - 1);
}

}  // namespace

// Calculation mode starts at 1, and every record is zeroed so getters answer zeros until a test
// sets them; the start is the point (0, 0).
FakeNaviEngine::FakeNaviEngine() : m_nextId(0) {
    m_calcMode = 1;
    std::memset(&m_config, 0, sizeof m_config);
    std::memset(&m_status, 0, sizeof m_status);
    std::memset(&m_setting, 0, sizeof m_setting);
    std::memset(&m_lastSetting, 0, sizeof m_lastSetting);
    std::memset(&m_vehicle, 0, sizeof m_vehicle);
    m_start = PointNode(0, 0);
    std::memset(&m_version, 0, sizeof m_version);
}

void FakeNaviEngine::SetVehicle(const navi::_NE_Vehicle_t& vehicle) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_vehicle = vehicle;
}

// GPS and vehicle positions are set to the same point.
void FakeNaviEngine::SetVehiclePos(double lon, double lat, bool onRoute, unsigned int addDist) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_vehicle.stGpsPos.x = m_vehicle.stVehiclePos.x = lon;
    m_vehicle.stGpsPos.y = m_vehicle.stVehiclePos.y = lat;
    m_vehicle.nOnRoute = onRoute ? 1 : 0;
    m_vehicle.unAddDist = addDist;
}

void FakeNaviEngine::SetStart(double lon, double lat) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_start = PointNode(lon, lat);
}

void FakeNaviEngine::SetDestinations(const std::vector<navi::_NE_Pos_t>& dests) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_dests.clear();
    for (const navi::_NE_Pos_t& p : dests) m_dests.push_back(PointNode(p.x, p.y));
}

void FakeNaviEngine::SetCalcModeValue(int mode) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calcMode = mode;
}

void FakeNaviEngine::SetVersion(const char* engine, const char* mmConfig) {
    std::lock_guard<std::mutex> lock(m_mutex);
    CopyText(m_version.szEngineVer, sizeof m_version.szEngineVer, engine);
    CopyText(m_version.szMMConfigVer, sizeof m_version.szMMConfigVer, mmConfig);
}

// Record takes m_mutex itself and std::mutex is not recursive, so the call is recorded before the
// lock is taken here.
int FakeNaviEngine::SetStartPos(const _NE_RouteNode_t& node) {
    int result = Record("SetStartPos()");
    std::lock_guard<std::mutex> lock(m_mutex);
    m_start = node;
    return result;
}

int FakeNaviEngine::GetStartPos(_NE_RouteNode_t& node) {
    std::lock_guard<std::mutex> lock(m_mutex);
    node = m_start;
    return 1;
}

int FakeNaviEngine::GetVehicleInfo(navi::_NE_Vehicle_t& vehicle) {
    std::lock_guard<std::mutex> lock(m_mutex);
    vehicle = m_vehicle;
    return 1;
}

// SetCalcModeValue and Record each lock on their own, one after the other; the stored mode changes
// even when a set answer is a failure.
int FakeNaviEngine::SetCalcMode(int modes) {
    SetCalcModeValue(modes);
    return Record("SetCalcMode(" + std::to_string(modes) + ")");
}

int FakeNaviEngine::GetCalcMode(int& modes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    modes = m_calcMode;
    return 1;
}

// Only the count goes into the log, e.g. "SetDests(2)"; the nodes are copied in order.
int FakeNaviEngine::SetDests(const _tamsu_vi::CVArray<_NE_RouteNode_t>& dests) {
    int result = Record("SetDests(" + std::to_string(dests.GetSize()) + ")");
    std::lock_guard<std::mutex> lock(m_mutex);
    m_dests.clear();
    for (int i = 0; i < dests.GetSize(); ++i) m_dests.push_back(dests.GetData()[i]);
    return result;
}

// The caller's array is emptied first, so it ends up holding exactly the stored destinations.
int FakeNaviEngine::GetDests(_tamsu_vi::CVArray<_NE_RouteNode_t>& dests) {
    std::lock_guard<std::mutex> lock(m_mutex);
    dests.RemoveAll();
    for (const _NE_RouteNode_t& node : m_dests) dests.Add(node);
    return 1;
}

// A null status pointer is ignored.
void FakeNaviEngine::GetNaviStatus(navi::_NE_Guide_Status_t* status) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (status != nullptr) *status = m_status;
}

// info is zeroed first, so an unknown mode answers 2 with an empty record. Each call hands out a
// fresh NMalloc copy of the items; a failed allocation answers 3 with pItems null and count 0.
// With no items, pItems stays null and the answer is 1.
int FakeNaviEngine::GetRouteInfo(int mode, navi::_NE_RouteInfo_t& info) {
    std::memset(&info, 0, sizeof info);
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_routes.find(mode);
    if (it == m_routes.end()) return 2;
    info.unLength = it->second.length;
    info.unPassTime = it->second.time;
    size_t n = it->second.items.size();
    if (n > 0) {
        info.pItems = static_cast<navi::_NE_RouteInfo_Item_t*>(
            NMalloc(static_cast<unsigned int>(n * sizeof(navi::_NE_RouteInfo_Item_t)), __FILE__, __LINE__));
        if (info.pItems == nullptr) return 3;
        std::memcpy(info.pItems, it->second.items.data(), n * sizeof(navi::_NE_RouteInfo_Item_t));
    }
    info.unItemCount = static_cast<unsigned int>(n);
    return 1;
}

// Only messages still stored are released; GetMessageContent removed the fetched ones, whose parts
// now belong to the caller.
FakeNaviEngine::~FakeNaviEngine() {
    for (auto& entry : m_messages) navi::CNaviEngineIF::ReleaseMessageContent(entry.second);
}

void FakeNaviEngine::SetConfig(const navi::_NE_Config_t& config) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_config = config;
}

// Keys are names without the parentheses, matching what Record looks up.
void FakeNaviEngine::SetAnswer(const std::string& op, int result) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answers[op] = result;
}

void FakeNaviEngine::SetGuideStatus(int browse, int pause, int guide, int sub) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_status.nBrowseStatus = browse;
    m_status.nPause = pause;
    m_status.enGuideStatus = static_cast<navi::_NE_Guide_Status_Enum>(guide);
    m_status.enGuideSubStatus = static_cast<navi::_NE_Guide_SubStatus_Enum>(sub);
}

void FakeNaviEngine::SetGuideSetting(const navi::_NE_Guide_Setting_t& setting) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_setting = setting;
}

void FakeNaviEngine::SetRoadConditionState(int mode, int state) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_roadConditionState[mode] = state;
}

void FakeNaviEngine::SetRouteInfo(int mode, unsigned int length, unsigned int time,
                                  const std::vector<navi::_NE_RouteInfo_Item_t>& items) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_routes[mode] = RouteSummary{length, time, items};
}

// Swapping empties the log, so the next TakeCalls shows only later calls.
std::vector<std::string> FakeNaviEngine::TakeCalls() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> out;
    out.swap(m_calls);
    return out;
}

std::vector<navi::_NE_GPS_Pos_t> FakeNaviEngine::Fixes() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_fixes;
}

std::vector<navi::_NE_Sensor_Info_t> FakeNaviEngine::Sensors() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sensors;
}

navi::_NE_Guide_Setting_t FakeNaviEngine::LastGuideSetting() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastSetting;
}

// The key is the text before the first '(': "SetCalcMode(2)" looks up "SetCalcMode". Names without
// a set answer get 1.
int FakeNaviEngine::Record(const std::string& call) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back(call);
    size_t paren = call.find('(');
    auto it = m_answers.find(call.substr(0, paren));
    return it != m_answers.end() ? it->second : 1;
}

int FakeNaviEngine::SetLocateMode(navi::_NE_Locate_Mode_Enum mode) {
    return Record("SetLocateMode(" + std::to_string(mode) + ")");
}

int FakeNaviEngine::TriggerNetStatusChange(navi::_NE_NetStatus_Enum status) {
    return Record("TriggerNetStatusChange(" + std::to_string(status) + ")");
}

// The fix is stored in its own scope so the lock is released before Record locks again.
int FakeNaviEngine::TriggerGPSPosChange(const navi::_NE_GPS_Pos_t& fix) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_fixes.push_back(fix);
    }
    return Record("TriggerGPSPosChange()");
}

// NMEA text is logged as given; null is logged as "null".
int FakeNaviEngine::TriggerGPSNemaInfo(const char* nmea) {
    return Record(std::string("TriggerGPSNemaInfo(") + (nmea != nullptr ? nmea : "null") + ")");
}

int FakeNaviEngine::TriggerSensorInfo(const navi::_NE_Sensor_Info_t& sensor) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sensors.push_back(sensor);
    }
    return Record("TriggerSensorInfo()");
}

// Every calculation gets id 1; the second argument is ignored.
int FakeNaviEngine::CalcRoute(unsigned int& calcId, unsigned int) {
    calcId = 1;
    return Record("CalcRoute()");
}

int FakeNaviEngine::CancelCalcRoute(unsigned int calcId) {
    return Record("CancelCalcRoute(" + std::to_string(calcId) + ")");
}

int FakeNaviEngine::SelectRoute(int mode) { return Record("SelectRoute(" + std::to_string(mode) + ")"); }

int FakeNaviEngine::SetBrowseStatus(int browse) { return Record("SetBrowseStatus(" + std::to_string(browse) + ")"); }

// Only whether path is null is logged, not its text.
int FakeNaviEngine::SetNemaDemoParam(const uint16_t* path) {
    return Record(std::string("SetNemaDemoParam(") + (path != nullptr ? "path" : "null") + ")");
}

// The stored copy is handed out and erased, so a second fetch of the same id answers 2 and the
// destructor no longer releases its parts.
int FakeNaviEngine::GetMessageContent(unsigned int id, navi::_NE_OutMessage_t& out) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_messages.find(id);
    if (it == m_messages.end()) return 2;
    out = it->second;
    m_messages.erase(it);
    return 1;
}

int FakeNaviEngine::EnableRoadCondition(int mode, int on) {
    return Record("EnableRoadCondition(" + std::to_string(mode) + ", " + std::to_string(on) + ")");
}

// Modes without a set state answer 0.
int FakeNaviEngine::GetRoadConditionUpdateState(int mode, int& state) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_roadConditionState.find(mode);
    state = it != m_roadConditionState.end() ? it->second : 0;
    return 1;
}

// Kept for LastGuideSetting only; GetCurGuideSetting keeps answering what SetGuideSetting gave.
int FakeNaviEngine::ChangeGuideSetting(const navi::_NE_Guide_Setting_t& setting) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lastSetting = setting;
    }
    return Record("ChangeGuideSetting()");
}

int FakeNaviEngine::GetCurGuideSetting(navi::_NE_Guide_Setting_t& setting) {
    std::lock_guard<std::mutex> lock(m_mutex);
    setting = m_setting;
    return 1;
}

// Ids come from pre-incrementing a counter that starts at 0, so the first is 1. The callback and
// user are copied under the lock, and the lock is released before the call, so a callback that
// calls GetMessageContent does not deadlock. Without a callback, the message is only stored.
unsigned int FakeNaviEngine::Announce(navi::_NE_OutMessage_t message, bool fromEngineThread) {
    navi::NE_OutMessage_Callback callback;
    void* user;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        message.unID = ++m_nextId;
        m_messages[message.unID] = message;
        callback = m_config.pfnOutMessage;
        user = m_config.pUserData;
    }
    auto type = static_cast<navi::_NE_OutMessage_Type_Enum>(message.enType);
    if (callback != nullptr) {
        if (fromEngineThread) {
            // Capturing by reference holds because the thread is joined before any local goes out
            // of scope; the callback runs on a thread other than the caller's.
            std::thread announcer([&] { callback(user, message.unID, type); });
            announcer.join();
        } else {
            callback(user, message.unID, type);
        }
    }
    return message.unID;
}

size_t FakeNaviEngine::StoredCount() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_messages.size();
}

// Every field but the type is zero; Announce fills in unID.
navi::_NE_OutMessage_t FakeNaviEngine::Message(navi::_NE_OutMessage_Type_Enum type) {
    navi::_NE_OutMessage_t message;
    std::memset(&message, 0, sizeof message);
    message.enType = type;
    return message;
}

// Room is allocated for size + 1 units and the text's units are copied in; null comes back when
// the allocation fails.
uint16_t* FakeNaviEngine::OwnedText(const std::u16string& text) {
    auto* out = static_cast<uint16_t*>(
        NMalloc(static_cast<unsigned int>((text.size() + 1) * sizeof(uint16_t)), __FILE__, __LINE__));
    if (out != nullptr) std::memcpy(out, text.data(), text.size() * sizeof(uint16_t));
    return out;
}

// An empty list gives null without allocating.
navi::_NE_Pos_t* FakeNaviEngine::OwnedPositions(const std::vector<navi::_NE_Pos_t>& points) {
    if (points.empty()) return nullptr;
    auto* out = static_cast<navi::_NE_Pos_t*>(
        NMalloc(static_cast<unsigned int>(points.size() * sizeof(navi::_NE_Pos_t)), __FILE__, __LINE__));
    if (out != nullptr) std::memcpy(out, points.data(), points.size() * sizeof(navi::_NE_Pos_t));
    return out;
}

// An empty list gives null without allocating.
navi::_NE_RoadCondition_Item_t* FakeNaviEngine::OwnedItems(const std::vector<navi::_NE_RoadCondition_Item_t>& items) {
    if (items.empty()) return nullptr;
    auto* out = static_cast<navi::_NE_RoadCondition_Item_t*>(
        NMalloc(static_cast<unsigned int>(items.size() * sizeof(navi::_NE_RoadCondition_Item_t)), __FILE__, __LINE__));
    if (out != nullptr) std::memcpy(out, items.data(), items.size() * sizeof(navi::_NE_RoadCondition_Item_t));
    return out;
}

int FakeNaviEngine::GetVerInfo(navi::_Navi_Ver_t& ver) {
    std::lock_guard<std::mutex> lock(m_mutex);
    ver = m_version;
    return 1;
}

}  // namespace vitest

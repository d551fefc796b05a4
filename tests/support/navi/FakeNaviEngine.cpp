#include "FakeNaviEngine.h"

#include <cstring>

namespace vitest {

using navi::_NE_RouteNode_t;

namespace {

_NE_RouteNode_t PointNode(double lon, double lat) {
    _NE_RouteNode_t node;
    std::memset(&node, 0, sizeof node);
    node.unType = 1;
    node.stPos.x = lon;
    node.stPos.y = lat;
    return node;
}

void CopyText(char* dst, size_t size, const char* text) {
    std::memset(dst, 0, size);
    std::strncpy(dst, text != nullptr ? text : "", size - 1);
}

}  // namespace

FakeNaviEngine::FakeNaviEngine() : m_calcMode(1) {
    std::memset(&m_vehicle, 0, sizeof m_vehicle);
    m_start = PointNode(0, 0);
    std::memset(&m_version, 0, sizeof m_version);
}

void FakeNaviEngine::SetVehicle(const navi::_NE_Vehicle_t& vehicle) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_vehicle = vehicle;
}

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

int FakeNaviEngine::SetStartPos(const _NE_RouteNode_t& node) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_start = node;
    return 1;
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

int FakeNaviEngine::SetCalcMode(int modes) {
    SetCalcModeValue(modes);
    return 1;
}

int FakeNaviEngine::GetCalcMode(int& modes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    modes = m_calcMode;
    return 1;
}

int FakeNaviEngine::SetDests(const _tamsu_vi::CVArray<_NE_RouteNode_t>& dests) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_dests.clear();
    for (int i = 0; i < dests.GetSize(); ++i) m_dests.push_back(dests.GetData()[i]);
    return 1;
}

int FakeNaviEngine::GetDests(_tamsu_vi::CVArray<_NE_RouteNode_t>& dests) {
    std::lock_guard<std::mutex> lock(m_mutex);
    dests.RemoveAll();
    for (const _NE_RouteNode_t& node : m_dests) dests.Add(node);
    return 1;
}

void FakeNaviEngine::GetNaviStatus(navi::_NE_Guide_Status_t* status) {
    if (status != nullptr) std::memset(status, 0, sizeof *status);
}

int FakeNaviEngine::GetRouteInfo(int, navi::_NE_RouteInfo_t& info) {
    std::memset(&info, 0, sizeof info);
    return 2;
}

int FakeNaviEngine::GetVerInfo(navi::_Navi_Ver_t& ver) {
    std::lock_guard<std::mutex> lock(m_mutex);
    ver = m_version;
    return 1;
}

}  // namespace vitest

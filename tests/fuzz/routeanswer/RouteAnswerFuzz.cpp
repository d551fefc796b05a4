// Route-plan answers as they arrive from the server. The first byte chooses
// how the answer is taken (a first plan of two named legs, a road-condition
// refresh of a parsed route, or a plan of one coordinate leg); the rest is the
// answer text. Any bytes must give a result code without reading outside the
// text, and a route reported as received must be one guidance can walk.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "route_plan/RoutePlan.h"
#include "util/NMem.h"
#include "vos/VCMMap.h"

namespace {

navi::_NE_RouteNode_t Node(uint32_t type, double lon, double lat) {
    navi::_NE_RouteNode_t n;
    std::memset(&n, 0, sizeof(n));
    n.unType = type;
    n.stPos.x = lon;
    n.stPos.y = lat;
    n.szName[0] = u'A';
    return n;
}

bool AddLeg(navi::CRoute& route, const navi::_NE_RouteNode_t& dest) {
    navi::CRouteLeg* leg = NNew<navi::CRouteLeg>(1, __FILE__, __LINE__);
    if (leg == nullptr) return false;
    leg->SetDestNode(dest);
    if (route.AddLeg(leg)) return true;
    NDelete(leg);
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int kCodePages = _tamsu_vi::CVCMMap::GlobalInit();
    (void)kCodePages;
    if (size < 1) return 0;
    int mode = data[0] % 3;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    navi::CRoute route;
    route.SetStartNode(Node(mode == 2 ? 1 : 2, 116.3, 39.9));
    if (!AddLeg(route, Node(2, 116.5, 39.5))) return 0;
    if (mode != 2 && !AddLeg(route, Node(1, 117.0, 40.0))) return 0;

    navi::CRoutePlan plan;
    auto result = navi::NE_RoutePlan_Result_Unusable;
    int count = 0;
    navi::_NE_RoutePlan_WPPOI_List_t* list = nullptr;
    int ret = plan.ParserRoute(&text[0], result, &route, &count, &list, mode == 1 ? 1 : 0);
    if (ret != 1 && ret != 2) __builtin_trap();
    if (result == navi::NE_RoutePlan_Result_Success && ret == 1 && list == nullptr) {
        // A received route: every link holds points and the ids walk it.
        navi::_Route_LinkID_t id = {0, 0, 0, 0};
        int links = 0;
        while (route.RouteLinkIDIsValid(id)) {
            navi::CRPLink* link = nullptr;
            if (route.GetLinkByID(id, &link) != 1 || link == nullptr || link->GetShapePointCnt() < 1) __builtin_trap();
            ++links;
            if (route.RouteLinkIDAdd1(id) != 1) break;
        }
        if (links == 0) __builtin_trap();
    }
    navi::CRoutePlan::ReleaseCandidates(list, count);
    return 0;
}

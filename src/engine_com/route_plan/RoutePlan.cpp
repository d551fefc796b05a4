/*
 * Turns a route request into the query string for the route-plan server, and turns the server's
 * JSON answer back into the route model or a list of candidate places. ParserRoute converts the
 * answer text, parses it and dispatches on "type": 110 runs GenerateRouteFromJSON, then
 * ParserRouteObject, ParserRouteLeg, ParserRouteStep and ParserRouteGuide, and ends with Build;
 * 105 runs GeneratePOIListFromJSON. ParserRouteObject loads the answer's whole shape into
 * m_arrShape, and every step copies its links' slices out of that array, so it is state shared
 * across the chain. The route must already hold one leg per destination node, because the answer's
 * leg count has to match it. Candidate lists are NMalloc'd and handed back for ReleaseCandidates.
 */
#include "route_plan/RoutePlan.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "util/NMem.h"
#include "util/NaviLog.h"
#include "util/NaviUtility.h"
#include "com/http/VServerAddress.h"
#include "com/util/json/cJSON.h"
#include "vos/VCMMap.h"
#include "vos/VString.h"

namespace navi {

namespace {

using _tamsu_vi::_VDPoint;
using _tamsu_vi::cJSON;
using _tamsu_vi::CVArray;
using _tamsu_vi::CVCMMap;
using _tamsu_vi::CVString;

// A named node's name is at most 64 UTF-16 units; URL-encoded, one unit
// takes at most nine bytes ("%XX" for each of three UTF-8 bytes).
constexpr int kNameUnits = 64;
// For 64 units this gives 64 * 9 + 1 = 577 bytes; the extra byte is the terminator.
constexpr int kEncodedNameBytes = kNameUnits * 9 + 1;

// Lookups can be chained, as in Item(Item(answer, "result"), "wps"): a missing or non-object
// parent gives null instead of a lookup.
cJSON* Item(cJSON* object, const char* key) {
    return object != nullptr && object->type == _tamsu_vi::cJSON_Object ? _tamsu_vi::cJSON_GetObjectItem(object, key)
                                                                        : nullptr;
}
bool IsNumber(const cJSON* j) { return j != nullptr && j->type == _tamsu_vi::cJSON_Number; }
// valuestring is checked too, so callers can pass it straight to strlen or the shape parser.
bool IsString(const cJSON* j) {
    return j != nullptr && j->type == _tamsu_vi::cJSON_String && j->valuestring != nullptr;
}
bool IsArray(const cJSON* j) { return j != nullptr && j->type == _tamsu_vi::cJSON_Array; }
bool IsObject(const cJSON* j) { return j != nullptr && j->type == _tamsu_vi::cJSON_Object; }

// Server numbers are any 32-bit values: arithmetic on them wraps.
int32_t WrapAdd(int32_t a, int32_t b) {
    // The casts make overflow wrap instead of being signed overflow: WrapAdd(INT32_MAX, 1) gives
    // INT32_MIN.
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t WrapMul(int32_t a, int32_t b) {
    // Used to turn a camera speed into thousandths; a huge server value wraps rather than
    // overflowing.
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// A server time in seconds as the model stores it; out-of-range values clamp.
unsigned int Seconds(double v) {
    // !(v > 0) catches negatives and NaN in one test. For example, 12.7 gives 12 and 5e9 gives
    // 0xFFFFFFFF.
    if (!(v > 0)) return 0;
    return v >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<unsigned int>(v);
}

// A mandatory number: false when missing or of another kind.
[[nodiscard]] bool GetInt(cJSON* object, const char* key, int& out) {
    cJSON* j = Item(object, key);
    if (!IsNumber(j)) return false;
    // valueint is cJSON's integer form of the number; a fractional value is taken as cJSON
    // converts it, with no check that it is whole.
    out = j->valueint;
    return true;
}
[[nodiscard]] bool GetDouble(cJSON* object, const char* key, double& out) {
    cJSON* j = Item(object, key);
    if (!IsNumber(j)) return false;
    out = j->valuedouble;
    return true;
}
// An optional number: 0 when missing or of another kind.
int OptionalInt(cJSON* object, const char* key) {
    cJSON* j = Item(object, key);
    return IsNumber(j) ? j->valueint : 0;
}

// Answer text is code page 0 once converted; names are decoded from it into at
// most units - 1 UTF-16 units plus a terminator.
void DecodeName(const char* text, unsigned short* out, int units) {
    // Zeroing the whole buffer first leaves a terminated, empty name on every early return.
    std::memset(out, 0, sizeof(unsigned short) * static_cast<size_t>(units));
    if (text == nullptr || *text == '\0') return;
    int len = static_cast<int>(std::strlen(text));
    // A call with no output buffer asks only how many UTF-16 units the whole text needs.
    int need = CVCMMap::MultiByteToWideChar(0, text, len, nullptr, 0);
    if (need <= 0) return;
    // When the text fits, it is converted in place with units - 1 of room, so the last unit stays
    // 0. With units 32 and need 40, the text takes the temporary path and only its first 31 units
    // are kept.
    if (need < units) {
        CVCMMap::MultiByteToWideChar(0, text, len, out, units - 1);
        return;
    }
    // Longer text is converted whole into a scratch buffer and then cut down. If the allocation
    // fails, out stays empty.
    auto* all = static_cast<unsigned short*>(NMalloc(static_cast<unsigned>(need) * 2u, __FILE__, __LINE__));
    if (all == nullptr) return;
    CVCMMap::MultiByteToWideChar(0, text, len, all, need);
    std::memcpy(out, all, sizeof(unsigned short) * static_cast<size_t>(units - 1));
    NFree(all);
}

// A road name: at most 64 units, every G, S and X spelled out as the road
// class it stands for. False when memory runs out.
[[nodiscard]] bool DecodeRoadName(const char* text, CVString& name) {
    // 64 units plus the terminator that DecodeName always writes.
    unsigned short raw[kNameUnits + 1];
    DecodeName(text, raw, kNameUnits + 1);
    static const unsigned short kNational[] = {0x56FD, 0x9053};    // 国道
    static const unsigned short kProvincial[] = {0x7701, 0x9053};  // 省道
    static const unsigned short kCounty[] = {0x53BF, 0x9053};      // 县道
    // Each letter can become two units, so 64 'G's need 128 units plus a terminator. For example,
    // "G4" becomes the two national-road units followed by '4', which is three units.
    unsigned short out[kNameUnits * 2 + 1];
    int n = 0;
    for (int i = 0; raw[i] != 0; ++i) {
        const unsigned short* rep = raw[i] == 'G'   ? kNational
                                    : raw[i] == 'S' ? kProvincial
                                    : raw[i] == 'X' ? kCounty
                                                    : nullptr;
        if (rep != nullptr) {
            out[n++] = rep[0];
            out[n++] = rep[1];
        } else {
            out[n++] = raw[i];
        }
    }
    out[n] = 0;
    name = out;
    // The decoded text has no inner zero, so a CVString shorter than n means the assignment could
    // not get its memory.
    return name.GetLength() == n;
}

// A rectangle from an "mbr" text: false unless it decodes to two points.
bool DecodeMBR(cJSON* object, _NE_Rect_t& rect) {
    // The shape parser's return value is not used; only the count of decoded points decides
    // success.
    cJSON* j = Item(object, "mbr");
    if (!IsString(j)) return false;
    CVArray<_VDPoint> points;
    CNaviUtility::ParserShapePoints(j->valuestring, points);
    if (points.GetSize() < 2) return false;
    // Point 0 gives left and bottom, and point 1 gives right and top; any further points are
    // ignored.
    rect.left = points[0].x;
    rect.top = points[1].y;
    rect.right = points[1].x;
    rect.bottom = points[0].y;
    return true;
}

// "a" or "a,b" of decimal link indexes; false for anything else.
bool ParseLinkIdx(cJSON* object, int& first, int& last) {
    cJSON* j = Item(object, "link_idx");
    if (!IsString(j)) return false;
    const char* p = j->valuestring;
    char* end = nullptr;
    // strtol returns long, which can be wider than int, so the value is checked against
    // 0x7FFFFFFF. For example, "7" gives 7 and 7; "3,5" gives 3 and 5; "-1", "3," and "3,5x" are
    // all rejected.
    long a = std::strtol(p, &end, 10);
    if (end == p || a < 0 || a > 0x7FFFFFFF) return false;
    first = last = static_cast<int>(a);
    if (*end == '\0') return true;
    if (*end != ',') return false;
    p = end + 1;
    long b = std::strtol(p, &end, 10);
    if (end == p || *end != '\0' || b < 0 || b > 0x7FFFFFFF) return false;
    last = static_cast<int>(b);
    return true;
}

// Only the first point of the "point" text is used, and the text must hold at least one point.
bool FirstPoint(cJSON* object, _NE_Pos_t& pos) {
    cJSON* j = Item(object, "point");
    if (!IsString(j)) return false;
    CVArray<_VDPoint> points;
    CNaviUtility::ParserShapePoints(j->valuestring, points);
    if (points.GetSize() < 1) return false;
    pos.x = points[0].x;
    pos.y = points[0].y;
    return true;
}

void CopyText(char* to, size_t size, const char* from) {
    // The copy always keeps a terminator, so size must be at least 1. For example, a 40-character
    // source with size 32 keeps 31 characters.
    std::memset(to, 0, size);
    if (from == nullptr) return;
    size_t n = std::strlen(from);
    std::memcpy(to, from, n < size - 1 ? n : size - 1);
}

// The text of a node for the query; false (no text) for a node that is
// neither coordinates nor a named place.
bool NodeText(const _NE_RouteNode_t& node, char* out, size_t size) {
    // Emptied first, so a caller that ignores a false return still reads empty text.
    out[0] = '\0';
    if (node.unType == 1) {
        // Coordinates go out as y first, then x: y 39.9 and x 116.4 give "39.900000,116.400000".
        std::snprintf(out, size, "%f,%f", node.stPos.y, node.stPos.x);
        return true;
    }
    if (node.unType != 2) return false;
    // The name is copied into a buffer one unit longer, so it is terminated even when szName fills
    // all 64 units.
    unsigned short name[kNameUnits + 1] = {};
    std::memcpy(name, node.szName, sizeof(unsigned short) * kNameUnits);
    CVString encoded = CVCMMap::UrlEncode(CVString(name));
    // If the conversion fails, the text is left empty, but the node still counts as having text.
    if (CVCMMap::UnicodeToUtf8(encoded, out, static_cast<int>(size)) == 0) out[0] = '\0';
    return true;
}

// Maps the plan mode bit to the query's policy number. For example, mode 8 gives 2, modes 1 and 16
// give -1, and any mode not listed gives 0.
int PolicyOf(int mode) {
    switch (mode) {
        case 1:
            return -1;
        case 2:
            return 0;
        case 4:
            return 1;
        case 8:
            return 2;
        case 16:
            return -1;
        case 32:
            return 3;
        default:
            return 0;
    }
}

}  // namespace

CRPConfig::CRPConfig() {
    // Zeroed first, so any failure below leaves an empty host.
    std::memset(m_szHost, 0, sizeof(m_szHost));
    // The host is the "routeplan" address of the server table without its
    // scheme, as the request URL puts "http://" in front again.
    CVString address;
    if (_tamsu_vi::CVServerAddress::Get(CVString("routeplan"), address) != 1) return;
    char text[256] = {};
    if (CVCMMap::UnicodeToUtf8(address, text, static_cast<int>(sizeof(text))) == 0) return;
    const char* host = std::strncmp(text, "http://", 7) == 0 ? text + 7 : text;
    CopyText(m_szHost, sizeof(m_szHost), host);
}

// Appends to out without clearing it. The start node becomes the origin. Each leg's destination
// node becomes a via point, except the last leg's, which becomes the destination. For example,
// with three legs, legs 0 and 1 give "waypoints=a,b" and leg 2 gives "destination=c". Always
// answers 1.
int CRoutePlan::GenerateURLParam(CRoute& route, CNaviAString& out, int reroute, _ReRoute_AssistantInfo_t info,
                                 _RP_RoadCondition_Request_Type_Enum type) {
    // text fits the longest URL-encoded name; buf has 64 more bytes for the key and the '=' in
    // front of it.
    char text[kEncodedNameBytes];
    char buf[kEncodedNameBytes + 64];
    CNaviAString origin, destination, vias, viaAreas, originArea, destArea;
    // bound ends up as the bound of the last named node seen, so a named destination's bound wins
    // over those of the vias and the start. It stays all zero when no node is named.
    _NE_Rect_t bound = {0, 0, 0, 0};

    const _NE_RouteNode_t& start = route.GetStartNode();
    if (NodeText(start, text, sizeof(text))) {
        std::snprintf(buf, sizeof(buf), "origin=%s", text);
        origin = buf;
        if (start.unType == 2) {
            bound = start.stBound;
            if (start.nAreaId != 0) originArea.Format("origin_area_id=%d", start.nAreaId);
        }
    }
    int legs = route.GetLegSize();
    for (int i = 0; i < legs; ++i) {
        const _NE_RouteNode_t& node = route[i]->GetDestNode();
        bool hasText = NodeText(node, text, sizeof(text));
        // Only named vias add area ids. An id of 0 adds just a separator, and only once the list
        // has entries. For example, ids 5, 0, 7 give "5,,7", while ids 0, 7 give "7".
        if (i + 1 < legs) {
            if (hasText) {
                if (!vias.IsEmpty()) vias += ",";
                vias += text;
            }
            if (node.unType == 2) {
                bound = node.stBound;
                if (node.nAreaId != 0) {
                    if (!viaAreas.IsEmpty()) viaAreas += ",";
                    char area[16];
                    std::snprintf(area, sizeof(area), "%d", node.nAreaId);
                    viaAreas += area;
                } else if (!viaAreas.IsEmpty()) {
                    viaAreas += ",";
                }
            }
        } else if (hasText) {
            std::snprintf(buf, sizeof(buf), "destination=%s", text);
            destination = buf;
            if (node.unType == 2) {
                bound = node.stBound;
                if (node.nAreaId != 0) destArea.Format("destination_area_id=%d", node.nAreaId);
            }
        }
    }
    // Rerouting replaces the origin with the current position after the loop, so the start node's
    // text is dropped. Any origin area id read from it is still sent.
    if (reroute != 0) origin.Format("origin=%f,%f", info.stCurPos.y, info.stCurPos.x);

    out += "/direction?version=5&output=json&";
    // Origin and destination are always written: an empty one still leaves its key's '&' around an
    // empty value.
    out += origin;
    out += "&";
    out += destination;
    out += "&mode=driving&";
    std::snprintf(buf, sizeof(buf), "policy=%d", PolicyOf(static_cast<int>(route.GetPlanMode())));
    out += buf;
    if (!vias.IsEmpty()) {
        out += "&waypoints=";
        out += vias;
    }
    // Order is left, bottom, right, top.
    std::snprintf(buf, sizeof(buf), "&bounds=%f,%f,%f,%f", bound.left, bound.bottom, bound.right, bound.top);
    out += buf;
    if (!originArea.IsEmpty()) {
        out += "&";
        out += originArea;
    }
    if (!destArea.IsEmpty()) {
        out += "&";
        out += destArea;
    }
    // The via area ids are sent under the key destination_area_id, after any destination area id
    // of the last node.
    if (!viaAreas.IsEmpty()) {
        out += "&destination_area_id=";
        out += viaAreas;
    }
    if (reroute != 0) {
        // A yaw distance of exactly -2.0, or any yaw coordinate below 1, sends only speed,
        // direction and yaw distance. Otherwise both yaw points also go out as "y,x;y,x".
        bool noYaw = info.dYawDist == -2.0 || info.stYawPos1.x < 1 || info.stYawPos1.y < 1 || info.stYawPos2.x < 1 ||
                     info.stYawPos2.y < 1;
        if (noYaw) {
            std::snprintf(buf, sizeof(buf), "&speed=%d&direction=%d&yawdist=%f", info.nSpeed, info.nDirection,
                          info.dYawDist);
        } else {
            std::snprintf(buf, sizeof(buf), "&yawpos=%f,%f;%f,%f&speed=%d&direction=%d&yawdist=%f", info.stYawPos1.y,
                          info.stYawPos1.x, info.stYawPos2.y, info.stYawPos2.x, info.nSpeed, info.nDirection,
                          info.dYawDist);
        }
        out += buf;
    }
    // Any other request type adds no route_traffic parameter.
    switch (type) {
        case RP_RoadCondition_Request_Refresh:
            out += "&route_traffic=2";
            break;
        case RP_RoadCondition_Request_RouteWithCondition:
            out += "&route_traffic=1";
            break;
        case RP_RoadCondition_Request_Route:
            out += "&route_traffic=0";
            break;
        default:
            break;
    }
    return 1;
}

// Answers 1 when a route or a candidate list was produced, and 2 otherwise. An error value outside
// 0 to 6 leaves result as the caller passed it.
int CRoutePlan::ParserRoute(char* text, _NE_RoutePlan_Result_Enum& result, CRoute* route, int* candidateCount,
                            _NE_RoutePlan_WPPOI_List_t** candidates, int roadConditionOnly) {
    cJSON* root = nullptr;
    if (text != nullptr && *text != '\0') {
        unsigned int converted = 0;
        // The text is converted from UTF-8 to the local code page before parsing, because
        // DecodeName later reads names as code page 0. cJSON_Parse keeps its own copies, so the
        // converted buffer can be freed right after.
        char* ascii = CNaviUtility::UTF8ToASCII(text, static_cast<unsigned>(std::strlen(text)), converted);
        if (ascii != nullptr) {
            root = _tamsu_vi::cJSON_Parse(ascii);
            CNaviUtility::FreeUTF8String(ascii);
        }
    }
    if (root == nullptr) {
        result = NE_RoutePlan_Result_Unusable;
        ::CVLog::Log(5, "CRoutePlan::ParserRoute JSON Error!\n");
        return 2;
    }
    int ret = 2;
    cJSON* res = Item(root, "result");
    int error = 0;
    int type = 0;
    if (IsObject(res) && GetInt(res, "error", error)) {
        if (error >= 0 && error <= 6) result = static_cast<_NE_RoutePlan_Result_Enum>(error);
        if (result == NE_RoutePlan_Result_Success && GetInt(res, "type", type)) {
            // Type 110 needs a route to fill; type 105, a candidate list, is read only for a full
            // request and not for a refresh. A POI answer of 6 (empty start or end list) still
            // counts as handled, with the result code it set.
            if (type == 110 && route != nullptr) {
                result = static_cast<_NE_RoutePlan_Result_Enum>(GenerateRouteFromJSON(root, *route, roadConditionOnly));
                ret = 1;
            } else if (type == 105 && roadConditionOnly == 0) {
                int r = GeneratePOIListFromJSON(root, result, candidateCount, candidates);
                ret = (r == 1 || r == 6) ? 1 : 2;
            }
            // An answer of error 0 that gave nothing must not read as a route.
            if (ret != 1) result = NE_RoutePlan_Result_Unusable;
        }
    }
    _tamsu_vi::cJSON_Delete(root);
    // Emptied on every path past the JSON check, so no shape from this answer carries into the
    // next one.
    m_arrShape.RemoveAll();
    return ret;
}

// "wps" lists the start and then each leg's destination. Their coordinates replace the positions
// of nodes that are not plain coordinates (unType 1), so named places get the server's locations.
// For example, with 3 points and 2 legs: point 0 goes to the start, point 1 to leg 0's
// destination, point 2 to leg 1's. Points beyond the legs are ignored. False only when the text
// does not parse.
bool CRoutePlan::BuildWayPoints(const char* wps, CRoute& route) {
    CVArray<_VDPoint> points;
    if (CNaviUtility::ParserShapePoints(wps, points) != 1) return false;
    int n = points.GetSize();
    if (n > 0 && route.GetStartNode().unType != 1) {
        _NE_RouteNode_t start = route.GetStartNode();
        start.stPos.x = points[0].x;
        start.stPos.y = points[0].y;
        route.SetStartNode(start);
    }
    for (int i = 1; i < n && i <= route.GetLegSize(); ++i) {
        CRouteLeg* leg = route[i - 1];
        if (leg->GetDestNode().unType == 1) continue;
        _NE_RouteNode_t dest = leg->GetDestNode();
        dest.stPos.x = points[i].x;
        dest.stPos.y = points[i].y;
        leg->SetDestNode(dest);
    }
    return true;
}

int CRoutePlan::GenerateRouteFromJSON(cJSON* answer, CRoute& route, int roadConditionOnly) {
    // The way points are looked up under "result" first, then at the top level.
    cJSON* wps = Item(Item(answer, "result"), "wps");
    if (!IsString(wps)) wps = Item(answer, "wps");
    if (!IsString(wps)) return NE_RoutePlan_Result_NoStructure;
    cJSON* routes = Item(answer, "routes");
    if (!IsArray(routes) || _tamsu_vi::cJSON_GetArraySize(routes) < 1) return NE_RoutePlan_Result_NoStructure;
    // Only the first route of "routes" is used.
    cJSON* first = _tamsu_vi::cJSON_GetArrayItem(routes, 0);
    if (!IsObject(first)) return NE_RoutePlan_Result_NoStructure;
    bool hasShape = Item(first, "shape") != nullptr;
    // A refresh answers for the route being guided: a new shape would rebuild
    // it under the guidance's feet.
    if (roadConditionOnly != 0 && hasShape) return NE_RoutePlan_Result_Unusable;
    // Way points that cannot be read (or memory that ran out reading them)
    // would leave named places where the request had them.
    if (roadConditionOnly == 0 && !BuildWayPoints(wps->valuestring, route)) return NE_RoutePlan_Result_NoStructure;
    _NE_RoutePlan_Result_Enum result = NE_RoutePlan_Result_Unusable;
    if (ParserRouteObject(first, route, result) != 1) return NE_RoutePlan_Result_Unusable;
    // An answer without shape carries only traffic: ParserRouteObject has stored it already, and
    // Build is not run because no links changed.
    if (!hasShape) return NE_RoutePlan_Result_RoadCondition;
    route.Build();
    return NE_RoutePlan_Result_Success;
}

// Answers 1 on success, 0 for a malformed object, and 2 when the leg count differs or a leg fails.
// Legs already read stay in the route.
int CRoutePlan::ParserRouteObject(cJSON* json, CRoute& route, _NE_RoutePlan_Result_Enum& result) {
    cJSON* shape = Item(json, "shape");
    if (shape == nullptr) {
        result = NE_RoutePlan_Result_RoadCondition;
        GenerateRoadConditionFromJSON(json, route);
        return 1;
    }
    if (!IsString(shape)) return 0;
    m_arrShape.RemoveAll();
    // m_arrShape must be filled before any step is parsed, because ParserRouteStep slices the link
    // points out of it.
    if (CNaviUtility::ParserShapePoints(shape->valuestring, m_arrShape) != 1) return 0;
    _NE_Rect_t rect;
    double dist = 0, duration = 0;
    if (!DecodeMBR(json, rect) || !GetDouble(json, "dist", dist) || !GetDouble(json, "duration", duration)) return 0;
    cJSON* legs = Item(json, "legs");
    if (!IsArray(legs)) return 0;
    int legCount = _tamsu_vi::cJSON_GetArraySize(legs);
    // The legs come from the request's nodes, so the answer's leg count must equal the route's leg
    // count.
    if (legCount != route.GetLegSize() || legCount <= 0) return 2;
    route.SetBoundaryRect(rect);
    route.SetLength(dist);
    route.SetPassTime(Seconds(duration));
    for (int i = 0; i < legCount; ++i) {
        if (ParserRouteLeg(_tamsu_vi::cJSON_GetArrayItem(legs, i), i, legCount, route) != 1) return 2;
    }
    // A cross where the road name changes is marked so that guidance names
    // the new road.
    CRouteStep* prev = nullptr;
    // prev carries over between legs, so the first step of a leg is compared with the last step of
    // the leg before it.
    for (int l = 0; l < legCount; ++l) {
        CRouteLeg* leg = route[l];
        for (int s = 0; s < leg->GetStepSize(); ++s) {
            CRouteStep* step = (*leg)[static_cast<unsigned>(s)];
            if (prev != nullptr && prev->GetLinkCount() > 0 && step->GetLinkCount() > 0 && prev->GetGuideSize() > 0) {
                const CVString& before = (*prev)[static_cast<unsigned>(prev->GetLinkCount() - 1)]->GetName();
                const CVString& after = (*step)[0]->GetName();
                CGuideInfo* last = prev->GetGuideInfoByIdx(static_cast<unsigned>(prev->GetGuideSize() - 1));
                // Two unnamed roads have no text to compare.
                bool differ = before.GetLength() != after.GetLength() ||
                              (before.GetLength() > 0 &&
                               std::memcmp(before.GetBuffer(), after.GetBuffer(),
                                           sizeof(unsigned short) * static_cast<size_t>(before.GetLength())) != 0);
                // This is the previous step's last guide, which ParserRouteStep always adds as its
                // cross guide. For example, a turn (bit 0 set) from a road named "A" to one named
                // "B" raises the attribute from 1 to 3. A change from an unnamed road is never
                // marked.
                _Route_Guide_Cross_t& cross = last->GetGuideInfo().stCross;
                if (before.GetLength() > 0 && differ && (cross.unCrossAttr & 1u) != 0) cross.unCrossAttr |= 2u;
            }
            prev = step;
        }
    }
    // Traffic is read last, because its indexes are mapped onto the links' points.
    GenerateRoadConditionFromJSON(json, route);
    return 1;
}

// Answers 1, 0 for a malformed leg, 2 when there are no steps or a step fails, and 4 when memory
// runs out.
int CRoutePlan::ParserRouteLeg(cJSON* json, int legIdx, int legCount, CRoute& route) {
    if (!IsObject(json)) return 0;
    CRouteLeg* leg = route[legIdx];
    _NE_Rect_t rect;
    double dist = 0, duration = 0;
    if (!DecodeMBR(json, rect) || !GetDouble(json, "dist", dist) || !GetDouble(json, "duration", duration)) return 0;
    leg->SetBoundaryRect(rect);
    leg->SetLength(dist);
    leg->SetPassTime(Seconds(duration));
    cJSON* dir = Item(json, "end_direction");
    if (IsNumber(dir)) leg->SetEndDirection(dir->valueint);
    cJSON* steps = Item(json, "steps");
    if (!IsArray(steps)) return 0;
    int stepCount = _tamsu_vi::cJSON_GetArraySize(steps);
    if (stepCount == 0) return 2;
    bool lastLeg = legIdx == legCount - 1;
    // Steps are walked along their sibling chain: a look-up by index walks
    // from the first, which made long routes quadratic.
    cJSON* stepJson = nullptr;
    for (int s = 0; s < stepCount; ++s) {
        stepJson = s == 0 ? steps->child : stepJson->next;
        if (!IsObject(stepJson)) return 0;
        // The step is added to the leg before it is parsed, so a step that fails partway stays
        // owned by the leg.
        CRouteStep* step = NNew<CRouteStep>(1, __FILE__, __LINE__);
        if (step == nullptr) return 4;
        if (!leg->AddStep(step)) {
            NDelete(step);
            return 4;
        }
        bool lastOfLeg = s == stepCount - 1;
        // The third field is 1 only for the route's final step.
        _Route_StepID_t id = {legIdx, s, (lastLeg && lastOfLeg) ? 1 : 0};
        step->SetStepID(id);
        uint32_t flags = 0;
        // Only a leg's last step gets bits: 8 on the last leg, otherwise 0x10 << legIdx for legs 0
        // to 3 (leg 0 gives 16, leg 2 gives 64) and nothing from leg 4 on. These bits seed the
        // cross attribute.
        if (lastOfLeg) flags = lastLeg ? 8u : (legIdx < 4 ? (0x10u << legIdx) : 0u);
        if (ParserRouteStep(stepJson, *leg, *step, flags, lastLeg && lastOfLeg) != 1) return 2;
    }
    _Route_LegID_t id = {legIdx, lastLeg ? 1 : 0};
    leg->SetLegID(id);
    return 1;
}

// Answers 1, 0 for a malformed step, 2 when a guide fails, and 4 when memory runs out. Links are
// added as they are built, so whatever was read before a failure stays in the step.
int CRoutePlan::ParserRouteStep(cJSON* json, CRouteLeg& leg, CRouteStep& step, uint32_t stepFlags, bool lastStep) {
    _NE_Rect_t rect;
    int type = 0, attr = 0, startLoc = 0, endLoc = 0, vlinkNum = 0, turn = 0;
    double dist = 0, duration = 0;
    cJSON* roadName = Item(json, "road_name");
    if (!DecodeMBR(json, rect) || !GetInt(json, "type", type) || !GetInt(json, "attr", attr) ||
        !GetInt(json, "start_location", startLoc) || !GetInt(json, "end_location", endLoc) || !IsString(roadName) ||
        !GetDouble(json, "dist", dist) || !GetDouble(json, "duration", duration))
        return 0;
    step.SetBoundaryRect(rect);
    step.SetLength(dist);
    step.SetPassTime(Seconds(duration));
    CVString name;
    // One decoded road name is shared by every link of the step.
    if (!DecodeRoadName(roadName->valuestring, name)) return 4;
    int roadWidth = OptionalInt(json, "road_width");
    int endWidth = OptionalInt(json, "end_width");

    cJSON* lengths = Item(json, "link_length");
    cJSON* outs = Item(json, "link_out");
    cJSON* biases = Item(json, "link_bias");
    cJSON* shapeIdx = Item(json, "link_shape_idx");
    if (!IsArray(lengths) || !IsArray(outs) || !IsArray(biases) || !IsArray(shapeIdx)) return 0;
    int linkCount = _tamsu_vi::cJSON_GetArraySize(lengths);
    // Each link is a slice of the answer's shape, from the previous link's end index to its own,
    // so consecutive links share a point. For example, start_location 10 with link_shape_idx [12,
    // 15] gives link 0 points 10 to 12 (3 points) and link 1 points 12 to 15 (4 points).
    int shapeCount = m_arrShape.GetSize();
    // Indexes come from the server: a link must lie inside the shape and
    // after the one before it.
    if (linkCount <= 0 || startLoc < 0 || startLoc >= shapeCount) return 0;
    int running = startLoc;
    for (int i = 0; i < linkCount; ++i) {
        cJSON* len = _tamsu_vi::cJSON_GetArrayItem(lengths, i);
        cJSON* out = _tamsu_vi::cJSON_GetArrayItem(outs, i);
        cJSON* bias = _tamsu_vi::cJSON_GetArrayItem(biases, i);
        cJSON* end = _tamsu_vi::cJSON_GetArrayItem(shapeIdx, i);
        // link_out and link_bias may be shorter than link_length, and missing entries read as 0. A
        // short link_shape_idx gives a null item, which fails the number check.
        if (!IsNumber(len) || (out != nullptr && !IsNumber(out)) || (bias != nullptr && !IsNumber(bias)) ||
            !IsNumber(end))
            return 0;
        int endIdx = end->valueint;
        // An end equal to the running index is allowed and gives a one-point link.
        if (endIdx < running || endIdx >= shapeCount) return 0;
        CRPLink* link = NNew<CRPLink>(1, __FILE__, __LINE__);
        if (link == nullptr) return 4;
        if (!step.AddLink(link)) {
            NDelete(link);
            return 4;
        }
        uint32_t flag = 1;
        if (i == 0) {
            // The first link gets flag bit 2 and the step's road width plus one. Bit 1 goes later
            // to the last link that is not a cross link.
            flag |= 4;
            link->SetLinkWidth(WrapAdd(roadWidth, 1));
        }
        link->SetLinkFlag(flag);
        // The answer's type is one above the level: type 1 gives level 0.
        link->SetLevel(WrapAdd(type, -1));
        link->SetLength(len->valuedouble);
        link->SetEndNodeCross(out != nullptr ? out->valueint : 0);
        link->SetGPSBias(bias != nullptr ? bias->valueint : 0);
        link->SetName(name);
        // A shorter stored name means the string copy could not get its memory.
        if (link->GetName().GetLength() != name.GetLength()) return 4;
        _Route_LinkID_t id = {step.GetStepID().nLegIdx, step.GetStepID().nStepIdx, i,
                              (lastStep && i == linkCount - 1) ? 1 : 0};
        link->SetLinkID(id);
        CVArray<_NE_Pos_t>& pts = link->GetShapePointTable();
        pts.SetSize(endIdx - running + 1);
        // SetSize is checked by reading the size back, because an allocation failure shows only
        // there.
        if (pts.GetSize() != endIdx - running + 1) return 4;
        for (int k = running; k <= endIdx; ++k) {
            pts[k - running].x = m_arrShape[k].x;
            pts[k - running].y = m_arrShape[k].y;
        }
        link->SetEndGeoIdx(endIdx);
        link->CalcMBR();
        // The next link starts at this link's last point.
        running = endIdx;
    }

    // Required, but read only after the links are built, so a missing field fails the step with
    // its links already added.
    if (!GetInt(json, "vlink_num", vlinkNum) || !GetInt(json, "turn", turn)) return 0;
    int ring = OptionalInt(json, "ring");
    int outDist = OptionalInt(json, "out_dist");
    int mainSide = OptionalInt(json, "main_side_flag");
    int branch = OptionalInt(json, "b_dir");
    cJSON* ic = Item(json, "ic");
    cJSON* dw = Item(json, "dw");

    _Route_Guide_Cross_t cross;
    std::memset(&cross, 0, sizeof(cross));
    cJSON* graphs = Item(json, "graphs");
    if (!IsArray(graphs)) return 0;
    int graphCount = _tamsu_vi::cJSON_GetArraySize(graphs);
    // Every graph entry is validated, even past the third, and each of the three texts is cut to
    // 31 bytes plus a terminator.
    for (int g = 0; g < graphCount; ++g) {
        cJSON* e = _tamsu_vi::cJSON_GetArrayItem(graphs, g);
        int kind = 0;
        cJSON* patten = Item(e, "patten");
        cJSON* arrow = Item(e, "arrow");
        cJSON* admin = Item(e, "admin");
        if (!IsObject(e) || !GetInt(e, "type", kind) || !IsString(patten) || !IsString(arrow) || !IsString(admin))
            return 0;
        if (g >= 3) continue;  // the cross guide holds three grid images
        cross.anGridKind[g] = kind;
        CopyText(cross.aszBackground[g], 32, patten->valuestring);
        CopyText(cross.aszArrow[g], 32, arrow->valuestring);
        CopyText(cross.aszAreaPrefix[g], 32, admin->valuestring);
    }
    cross.nGridCnt = graphCount < 3 ? graphCount : 3;

    cJSON* guides = Item(json, "guides");
    if (!IsArray(guides)) return 0;
    int guideCount = _tamsu_vi::cJSON_GetArraySize(guides);
    for (int g = 0; g < guideCount; ++g) {
        CGuideInfo* guide = NNew<CGuideInfo>(1, __FILE__, __LINE__);
        if (guide == nullptr) return 4;
        // An answer of 5 (types 0 and 5, or a guide on a link the step lacks) drops the guide
        // quietly; any other failure fails the step.
        int r = ParserRouteGuide(_tamsu_vi::cJSON_GetArrayItem(guides, g), guide->GetGuideInfo(), linkCount);
        if (r == 5) {
            NDelete(guide);
            continue;
        }
        if (r != 1) {
            NDelete(guide);
            return 2;
        }
        // The guide index is the current guide count, so ids follow the order guides are added.
        // Only the cross guide below can carry the last flag.
        _Route_GuideID_t id = {step.GetStepID().nLegIdx, step.GetStepID().nStepIdx, step.GetGuideSize(), 0};
        guide->SetGuideID(id);
        // The reference stays valid after AddGuide, because the step keeps the guide itself.
        const _Route_GuideInfo_t& info = guide->GetGuideInfo();
        if (!step.AddGuide(guide)) {
            NDelete(guide);
            return 4;
        }
        if ((info.unKind & RP_GuideKind_Range) != 0) {
            // Each covered link gains the range's attribute bits. For example, first 1, count 2
            // and attribute 0x8000 give links 1 and 2 bit 0x8000. ParserRouteGuide has already
            // kept the range inside linkCount.
            for (int k = 0; k < info.stRange.nLinkCnt; ++k) {
                CRPLink* link = step[static_cast<unsigned>(info.stRange.nLinkIdx + k)];
                if (link != nullptr) link->SetType(link->GetType() | info.stRange.unAttr);
            }
        }
    }
    for (int i = 0; i < linkCount; ++i) {
        CRPLink* link = step[static_cast<unsigned>(i)];
        // Only links still at 0 take the step's "attr", so a link covered by a range keeps just
        // the range's bits.
        if (link->GetType() == 0) link->SetType(static_cast<uint32_t>(attr));
    }
    // The walk runs from the end and marks only the last link that is not a cross link; if all
    // links are cross links, none is marked.
    for (int i = linkCount - 1; i >= 0; --i) {
        CRPLink* link = step[static_cast<unsigned>(i)];
        if (!link->IsCrossLink()) {
            link->SetLinkFlag(link->GetLinkFlag() | 2u);
            link->SetLinkWidth(WrapAdd(endWidth, 1));
            break;
        }
    }

    // The manoeuvre of the step, always its last guide.
    CGuideInfo* crossGuide = NNew<CGuideInfo>(1, __FILE__, __LINE__);
    if (crossGuide == nullptr) return 4;
    _Route_GuideInfo_t& info = crossGuide->GetGuideInfo();
    info.stCross = cross;
    info.unKind = RP_GuideKind_Cross;
    // The step flags from ParserRouteLeg are added to the turn bits. For example, the last step of
    // leg 1 with turn 3 gives 32 + 1 = 33, and turn 0 adds nothing.
    uint32_t crossAttr = stepFlags;
    if (turn == 15) {
        crossAttr += 256;
    } else if (turn == 16) {
        crossAttr += 512;
    } else if (turn != 0) {
        crossAttr += 1;
    }
    info.stCross.unCrossAttr = crossAttr;
    // nVIA takes the leg's end direction, which ParserRouteLeg set only when "end_direction" was a
    // number.
    info.stCross.nVIA = leg.GetEndDirection();
    int in = linkCount - 1;
    double crossLength = 0;
    // The walk moves back from the last link over vlink_num virtual links, summing their lengths,
    // but never below link 0. For example, with 4 links and vlink_num 2, links 3 and 2 are summed
    // and in is 1; with vlink_num 9, links 3 to 1 are summed and in stops at 0.
    for (int k = 0; k < vlinkNum && in > 0; ++k) {
        crossLength += step[static_cast<unsigned>(in)]->GetLength();
        --in;
    }
    info.stCross.nInLinkIdx = in;
    info.stCross.dCrossLength = crossLength;
    // The manoeuvre point is the last point of the in-link.
    info.stCross.nManeuverShapeIdx = step[static_cast<unsigned>(in)]->GetShapePointCnt() - 1;
    info.stCross.enTurnKind = static_cast<_RP_Turn_Kind_Enum>(turn);
    info.stCross.nVirtualLinkCnt = vlinkNum;
    info.stCross.nRingExitNum = ring;
    info.stCross.nOutDist = outDist;
    info.stCross.nMainSide = (mainSide >= 0 && mainSide <= 6) ? mainSide : 0;
    info.stCross.nBranchDirection = branch;
    if (IsString(ic)) DecodeName(ic->valuestring, info.stCross.szExitName, 32);
    if (IsString(dw)) DecodeName(dw->valuestring, info.stCross.szDirectionName, 32);
    // Only the cross guide of the route's final step is flagged as the last guide.
    _Route_GuideID_t id = {step.GetStepID().nLegIdx, step.GetStepID().nStepIdx, step.GetGuideSize(), lastStep ? 1 : 0};
    crossGuide->SetGuideID(id);
    if (!step.AddGuide(crossGuide)) {
        NDelete(crossGuide);
        return 4;
    }
    return 1;
}

// Answers 1, 0 for a malformed guide, or 5 for a guide to skip. Types not handled in the switch
// read no fields and get no kind bit from here.
int CRoutePlan::ParserRouteGuide(cJSON* json, _Route_GuideInfo_t& guide, int linkCount) {
    int type = 0;
    if (!IsObject(json) || !GetInt(json, "type", type)) return 0;
    // Types 0 and 5 are dropped before any field is read.
    if (type == 0 || type == 5) return 5;
    int first = 0, last = 0;
    bool needsLink =
        type == 1 || type == 2 || type == 3 || type == 4 || type == 6 || type == 7 || type == 8 || type == 9;
    if (needsLink) {
        if (!ParseLinkIdx(json, first, last)) return 0;
        // A guide on a link the step does not have cannot be placed.
        if (first >= linkCount || last >= linkCount || last < first) return 5;
    }
    bool ok = true;
    switch (type) {
        case 1: {
            _Route_Guide_Camera_t& b = guide.stCamera;
            b.nLinkIdx = first;
            ok = GetInt(json, "subtype", b.nSubType) && GetInt(json, "geo_idx", b.nShapeIdx);
            cJSON* speed = Item(json, "speed");
            // speed is optional, but if present it must be a number; it is stored times 1000, so
            // 60 gives 60000.
            if (speed != nullptr && !IsNumber(speed)) ok = false;
            b.nSpeed = speed != nullptr && IsNumber(speed) ? WrapMul(speed->valueint, 1000) : 0;
            ok = ok && FirstPoint(json, b.stPos);
            break;
        }
        case 8:
            guide.stSign.nLinkIdx = first;
            ok = GetInt(json, "subtype", guide.stSign.nSubType) && GetInt(json, "geo_idx", guide.stSign.nShapeIdx);
            break;
        case 3:
            guide.stConstruction.nLinkIdx = first;
            ok =
                GetInt(json, "geo_idx", guide.stConstruction.nShapeIdx) && FirstPoint(json, guide.stConstruction.stPos);
            break;
        case 9:
            guide.stSpeedLimit.nLinkIdx = first;
            // The inclusive pair gives the count: "3,5" is 3 links.
            guide.stSpeedLimit.nLinkCnt = last - first + 1;
            ok = GetInt(json, "speed", guide.stSpeedLimit.nSpeed);
            break;
        case 6: {
            guide.stRange.nLinkIdx = first;
            guide.stRange.nLinkCnt = last - first + 1;
            int attr = 0;
            ok = GetInt(json, "special_attr", attr);
            guide.stRange.unAttr = static_cast<uint32_t>(attr);
            break;
        }
        case 4:
            guide.stJoint.nLinkIdx = first;
            ok = GetInt(json, "side", guide.stJoint.nSide);
            break;
        case 7: {
            guide.stAreaChange.nLinkIdx = first;
            cJSON* name = Item(json, "name");
            ok = IsString(name);
            if (ok) DecodeName(name->valuestring, guide.stAreaChange.szAreaName, 32);
            break;
        }
        case 2: {
            _Route_Guide_Lane_t& b = guide.stLane;
            b.nLinkIdx = first;
            int high = 0, low = 0, attr = 0, turn = 0;
            // All seven lane fields are required. usAttr keeps the low 16 bits of "lanea", and the
            // turn is stored plus one, so 0 gives 1.
            ok = GetInt(json, "lane_num", b.nLaneCnt) && GetInt(json, "laneo_high", high) &&
                 GetInt(json, "laneo_low", low) && GetInt(json, "lanea", attr) && GetInt(json, "lane_turn", turn) &&
                 GetInt(json, "lane_numL", b.nAddLeft) && GetInt(json, "lane_numR", b.nAddRight);
            b.unArrowHigh = static_cast<uint32_t>(high);
            b.unArrowLow = static_cast<uint32_t>(low);
            b.usAttr = static_cast<uint16_t>(attr);
            b.nTurnCode = WrapAdd(turn, 1);
            break;
        }
        default:
            break;
    }
    if (!ok) return 0;
    // The kind bit is set only after every field has been read.
    TransformGuideType(type, guide);
    return 1;
}

void CRoutePlan::TransformGuideType(int type, _Route_GuideInfo_t& guide) {
    // Bits are ORed in, so any bits already in unKind survive. Type 4096 maps to the cross kind.
    switch (type) {
        case 0:
            guide.unKind |= RP_GuideKind_16;
            break;
        case 1:
            guide.unKind |= RP_GuideKind_Camera;
            break;
        case 2:
            guide.unKind |= RP_GuideKind_Lane;
            break;
        case 3:
            guide.unKind |= RP_GuideKind_Construction;
            break;
        case 4:
            guide.unKind |= RP_GuideKind_Joint;
            break;
        case 5:
            guide.unKind |= RP_GuideKind_512;
            break;
        case 6:
            guide.unKind |= RP_GuideKind_Range;
            break;
        case 7:
            guide.unKind |= RP_GuideKind_AreaChange;
            break;
        case 8:
            guide.unKind |= RP_GuideKind_Sign;
            break;
        case 9:
            guide.unKind |= RP_GuideKind_SpeedLimit;
            break;
        case 4096:
            guide.unKind |= RP_GuideKind_Cross;
            break;
        default:
            break;
    }
}

// Answers 1 when the traffic was stored, and 0 when the digest is missing, an entry is not a
// number, the sum leaves int range, or memory runs out. "boundary" holds increments, summed into
// end indexes of the answer's shape: [5, 10] gives ends 5 and 15.
int CRoutePlan::GenerateRoadConditionFromJSON(cJSON* json, CRoute& route) {
    cJSON* traffic = Item(json, "traffic");
    cJSON* digest = Item(traffic, "digest");
    if (!IsString(digest)) return 0;
    CVArray<_NE_RoadCondition_Item_t> items;
    cJSON* boundary = Item(traffic, "boundary");
    if (IsArray(boundary)) {
        int n = _tamsu_vi::cJSON_GetArraySize(boundary);
        long long sum = 0;
        cJSON* b = nullptr;
        for (int i = 0; i < n; ++i) {
            b = i == 0 ? boundary->child : b->next;
            if (!IsNumber(b)) return 0;
            sum += b->valueint;
            // The sum is kept in 64 bits so that leaving int range is caught before the cast.
            if (sum < -0x7FFFFFFFLL || sum > 0x7FFFFFFFLL) return 0;
            int end = static_cast<int>(sum);
            // Links share their end points, so an index of the answer's shape
            // is moved onto the links' concatenated point lists.
            int converted = end;
            long long before = 0;
            bool found = false;
            for (int l = 0; l < route.GetLegSize() && !found; ++l) {
                CRouteLeg* leg = route[l];
                for (int s = 0; s < leg->GetStepSize() && !found; ++s) {
                    CRouteStep* step = (*leg)[static_cast<unsigned>(s)];
                    for (int k = 0; k < step->GetLinkCount(); ++k) {
                        CRPLink* link = (*step)[static_cast<unsigned>(k)];
                        int count = link->GetShapePointCnt();
                        int startGeo = link->GetEndGeoIdx() - (count - 1);
                        if (count > 0 && end >= startGeo && end <= link->GetEndGeoIdx()) {
                            // Links repeat their shared end point, so their concatenated lists run
                            // one point longer per earlier link. For example, link 0 covers geo 0
                            // to 3 (4 points) and link 1 covers 3 to 7 (5 points): end 5 falls in
                            // link 1, giving 4 + 5 - 3 = 6. An end matching no link keeps its own
                            // value.
                            converted = static_cast<int>(before + end - startGeo);
                            found = true;
                            break;
                        }
                        before += count;
                    }
                }
            }
            _NE_RoadCondition_Item_t item = {converted, 0};
            items.Add(item);
            // Add shows an allocation failure only through the size.
            if (items.GetSize() != i + 1) return 0;
        }
    }
    cJSON* status = Item(traffic, "status");
    if (IsArray(status)) {
        int n = _tamsu_vi::cJSON_GetArraySize(status);
        cJSON* s = nullptr;
        for (int i = 0; i < n; ++i) {
            s = i == 0 ? status->child : s->next;
            if (!IsNumber(s)) return 0;
            // Statuses pair with ends by position: extra statuses are dropped, and ends without
            // one keep status 0.
            if (i < items.GetSize()) items[i].nStatus = s->valueint;
        }
    }
    CNaviAString text(digest->valuestring);
    // An empty list is passed as null with count 0, so the route still takes the digest.
    return route.SetRoadCondition(text, items.GetSize() > 0 ? items.GetData() : nullptr, items.GetSize()) == 1 ? 1 : 0;
}

namespace {

// "poi_num" in the first element marks a list of cities.
bool IsCityList(cJSON* list) { return Item(_tamsu_vi::cJSON_GetArrayItem(list, 0), "poi_num") != nullptr; }

// Answers 1, 0 for a wrong-kind field, or 5 when there is no location. The record is zeroed first,
// so absent optional fields read 0. Telephone and types may also be JSON null.
int ParsePOI(cJSON* json, _NE_RoutePlan_WPPOI_t& poi) {
    std::memset(&poi, 0, sizeof(poi));
    if (!IsObject(json)) return 0;
    cJSON* j = Item(json, "uid");
    if (j != nullptr) {
        if (!IsString(j)) return 0;
        size_t n = std::strlen(j->valuestring);
        std::memcpy(poi.szUid, j->valuestring, n < 32 ? n : 32);
    }
    j = Item(json, "name");
    if (j != nullptr) {
        if (!IsString(j)) return 0;
        DecodeName(j->valuestring, poi.szName, 32);
    }
    j = Item(json, "address");
    if (j != nullptr) {
        if (!IsString(j)) return 0;
        DecodeName(j->valuestring, poi.szAddress, 256);
    }
    cJSON* location = Item(json, "location");
    if (location == nullptr) return 5;
    if (!IsObject(location) || !GetDouble(location, "lat", poi.dY) || !GetDouble(location, "lon", poi.dX)) return 0;
    j = Item(json, "telephone");
    if (j != nullptr && j->type != _tamsu_vi::cJSON_NULL) {
        if (!IsString(j)) return 0;
        unsigned short tel[9];
        DecodeName(j->valuestring, tel, 9);
        std::memcpy(poi.szTelephone, tel, sizeof(poi.szTelephone));
    }
    j = Item(json, "flag");
    if (j != nullptr) {
        if (!IsNumber(j)) return 0;
        poi.nFlag = j->valueint;
    }
    j = Item(json, "types");
    if (j != nullptr && j->type != _tamsu_vi::cJSON_NULL) {
        if (!IsArray(j)) return 0;
        int n = _tamsu_vi::cJSON_GetArraySize(j);
        // At most 16 type codes are kept; further entries are not checked.
        for (int i = 0; i < n && i < 16; ++i) {
            cJSON* t = _tamsu_vi::cJSON_GetArrayItem(j, i);
            if (!IsNumber(t)) return 0;
            poi.anTypes[i] = t->valueint;
        }
    }
    j = Item(json, "area_id");
    if (j != nullptr) {
        if (!IsNumber(j)) return 0;
        poi.nAreaId = j->valueint;
    }
    return 1;
}

// Every field is optional, but a field that is present must have the right kind.
int ParseCity(cJSON* json, _NE_RoutePlan_City_POI_t& city) {
    std::memset(&city, 0, sizeof(city));
    if (!IsObject(json)) return 0;
    cJSON* j = Item(json, "area_id");
    if (j != nullptr) {
        if (!IsNumber(j)) return 0;
        city.nAreaId = j->valueint;
    }
    j = Item(json, "area_name");
    if (j != nullptr) {
        if (!IsString(j)) return 0;
        DecodeName(j->valuestring, city.szAreaName, 32);
    }
    j = Item(json, "poi_num");
    if (j != nullptr) {
        if (!IsNumber(j)) return 0;
        city.nPoiNum = j->valueint;
    }
    return 1;
}

// Reads one list into entry (kind given for places; cities add 6). Answers 1,
// 3 when a place without location stopped the list, or 0, 2, 4 on failure.
int ReadList(cJSON* list, int kind, _NE_RoutePlan_WPPOI_List_t& entry) {
    int n = _tamsu_vi::cJSON_GetArraySize(list);
    entry.nKind = kind;
    if (n <= 0) return 1;
    if (IsCityList(list)) {
        // Cities shift the kind by 6: the end list (kind 5) becomes 11.
        entry.nKind = kind + 6;
        auto* cities = static_cast<_NE_RoutePlan_City_POI_t*>(NMalloc(
            static_cast<unsigned>(sizeof(_NE_RoutePlan_City_POI_t)) * static_cast<unsigned>(n), __FILE__, __LINE__));
        if (cities == nullptr) return 4;
        entry.pCityPOIs = cities;
        for (int i = 0; i < n; ++i) {
            if (ParseCity(_tamsu_vi::cJSON_GetArrayItem(list, i), cities[i]) != 1) return 2;
            // nCount counts only the records read so far.
            entry.nCount = i + 1;
        }
        return 1;
    }
    auto* pois = static_cast<_NE_RoutePlan_WPPOI_t*>(
        NMalloc(static_cast<unsigned>(sizeof(_NE_RoutePlan_WPPOI_t)) * static_cast<unsigned>(n), __FILE__, __LINE__));
    if (pois == nullptr) return 4;
    entry.pPOIs = pois;
    for (int i = 0; i < n; ++i) {
        int r = ParsePOI(_tamsu_vi::cJSON_GetArrayItem(list, i), pois[i]);
        // A place without location ends the list there, with nCount counting the places before it.
        if (r == 5) return 3;
        if (r != 1) return 0;
        entry.nCount = i + 1;
    }
    return 1;
}

}  // namespace

// Answers 1 with the list; 6 with result 3 or 4 and no list when the start or end list is missing
// or empty; 2 when malformed; 4 when memory runs out. Entries go start, end, then vias with kinds
// 0, 5, 1 + i: two vias give 4 entries with kinds 0, 5, 1, 2.
int CRoutePlan::GeneratePOIListFromJSON(cJSON* answer, _NE_RoutePlan_Result_Enum& result, int* count,
                                        _NE_RoutePlan_WPPOI_List_t** list) {
    cJSON* content = Item(answer, "content");
    if (!IsObject(content)) return 2;
    cJSON* start = Item(content, "start");
    if (start == nullptr || (IsArray(start) && _tamsu_vi::cJSON_GetArraySize(start) == 0)) {
        result = static_cast<_NE_RoutePlan_Result_Enum>(3);
        return 6;
    }
    if (!IsArray(start)) return 2;
    cJSON* end = Item(content, "end");
    if (end == nullptr || (IsArray(end) && _tamsu_vi::cJSON_GetArraySize(end) == 0)) {
        result = static_cast<_NE_RoutePlan_Result_Enum>(4);
        return 6;
    }
    if (!IsArray(end)) return 2;
    cJSON* waypoints = Item(content, "waypoints");
    int vias = 0;
    if (waypoints != nullptr) {
        if (!IsArray(waypoints)) return 2;
        vias = _tamsu_vi::cJSON_GetArraySize(waypoints);
        // At most four via lists are accepted, and each must be an array.
        if (vias > 4) return 2;
        for (int i = 0; i < vias; ++i) {
            if (!IsArray(_tamsu_vi::cJSON_GetArrayItem(waypoints, i))) return 2;
        }
    }
    if (count == nullptr || list == nullptr) return 2;
    int entries = 2 + vias;
    auto* out = static_cast<_NE_RoutePlan_WPPOI_List_t*>(
        NMalloc(static_cast<unsigned>(sizeof(_NE_RoutePlan_WPPOI_List_t)) * static_cast<unsigned>(entries), __FILE__,
                __LINE__));
    if (out == nullptr) return 4;
    _NE_RoutePlan_Result_Enum code = NE_RoutePlan_Result_Candidates;
    int ret = ReadList(start, 0, out[0]);
    if (ret == 1 || ret == 3) {
        if (ret == 3) code = static_cast<_NE_RoutePlan_Result_Enum>(3);
        ret = ReadList(end, 5, out[1]);
    }
    // A 3 from any list sets result code 3, but reading goes on with the next list.
    for (int i = 0; i < vias && (ret == 1 || ret == 3); ++i) {
        if (ret == 3) code = static_cast<_NE_RoutePlan_Result_Enum>(3);
        ret = ReadList(_tamsu_vi::cJSON_GetArrayItem(waypoints, i), 1 + i, out[2 + i]);
    }
    if (ret == 3) {
        code = static_cast<_NE_RoutePlan_Result_Enum>(3);
        ret = 1;
    }
    if (ret != 1) {
        // Nothing half-read is handed on.
        ReleaseCandidates(out, entries);
        return ret;
    }
    // result, count and list are written only on success.
    result = code;
    *count = entries;
    *list = out;
    return 1;
}

// Frees both record arrays of each of the count entries, then the list; a null list does nothing.
void CRoutePlan::ReleaseCandidates(_NE_RoutePlan_WPPOI_List_t* list, int count) {
    if (list == nullptr) return;
    for (int i = 0; i < count; ++i) {
        NFree(list[i].pPOIs);
        NFree(list[i].pCityPOIs);
    }
    NFree(list);
}

}  // namespace navi

/*
 * Collects an HTTP answer into a heap buffer and, when the transfer completes, parses it as JSON
 * whose "nodes" array holds one entry per requested junction, in the order given to
 * SetRequestedCrosses. Each node's "lrns" elements become fishbones that the route stores against
 * that junction's link. A failure event drops the requested junctions, and every completion or
 * failure empties the buffer for the next answer. Init must run before data arrives, because the
 * buffer it allocates is where chunks are appended. SetRoute supplies the route the parsed tables
 * go into and the route that distances are measured along.
 */
#include "map_match/RoadNetworkHandler.h"

#include <cstring>

#include "com/util/json/cJSON.h"
#include "route_plan/Route.h"
#include "util/NMem.h"
#include "util/NaviLog.h"
#include "util/NaviUtility.h"
#include "vos/VGeometry.h"

namespace navi {

using _tamsu_vi::cJSON;
using _tamsu_vi::CVArray;

namespace {

// Initial size of the answer buffer, and the step it grows by when a chunk does not fit.
const uint32_t kBufferStep = 10240;

// A null item never matches, so a missing JSON key fails the check in the same way as a key of the
// wrong type.
bool IsType(const cJSON* item, int type) { return item != nullptr && item->type == type; }

// One "lrns" element as a fishbone; false when it is malformed.
bool ParseFishbone(cJSON* element, CFishbone& fishbone) {
    // Both "s" (the encoded polyline text) and "rl" (the road level) are required; if either is
    // absent, the whole answer is rejected.
    if (!IsType(element, _tamsu_vi::cJSON_Object)) return false;
    cJSON* shape = _tamsu_vi::cJSON_GetObjectItem(element, "s");
    cJSON* level = _tamsu_vi::cJSON_GetObjectItem(element, "rl");
    if (!IsType(shape, _tamsu_vi::cJSON_String) || shape->valuestring == nullptr ||
        !IsType(level, _tamsu_vi::cJSON_Number))
        return false;
    CVArray<_tamsu_vi::_VDPoint> points;
    // A road needs a polyline: text that decodes to fewer than two points
    // is as malformed as text that does not decode.
    if (CNaviUtility::ParserShapePoints(shape->valuestring, points) != 1 || points.GetSize() < 2) return false;
    CVArray<_NE_Pos_t>& table = fishbone.GetShapePointTable();
    table.SetSize(points.GetSize());
    // SetSize can leave the size unchanged when memory runs out; this check turns that into a
    // malformed result instead of writing past the table.
    if (table.GetSize() != points.GetSize()) return false;
    for (int i = 0; i < points.GetSize(); ++i) table[i] = _NE_Pos_t{points[i].x, points[i].y};
    fishbone.SetLevel(level->valueint);
    return true;
}

}  // namespace

void CRNCross::Init() {
    std::memset(&m_stLinkID, 0, sizeof(m_stLinkID));
    std::memset(m_aucPart2, 0, sizeof(m_aucPart2));
    std::memset(m_aucPart3, 0, sizeof(m_aucPart3));
}

CRoadNetworkHandler::CRoadNetworkHandler()
    : m_pRoute(nullptr),
      m_pConfig(nullptr),
      m_pBuffer(nullptr),
      m_unBufferSize(0),
      m_unBufferLen(0),
      m_bAnswer(0),
      m_nLastLegIdx(0),
      m_nLastStepIdx(0),
      m_nLastLinkIdx(0),
      m_dLastOffset(0) {}

CRoadNetworkHandler::~CRoadNetworkHandler() { Uninit(); }

int CRoadNetworkHandler::Init(const CMMConfig* config) {
    // Calling Uninit first lets Init run again without leaking the previous buffer or leaving the
    // client attached.
    Uninit();
    m_pConfig = config;
    m_arrCrosses.RemoveAll();
    m_pBuffer = static_cast<char*>(NMalloc(kBufferStep, __FILE__, __LINE__));
    // A failed allocation returns before the client is configured, so the handler is left with no
    // buffer and a zero size.
    if (m_pBuffer == nullptr) return 0;
    m_unBufferSize = kBufferStep;
    m_unBufferLen = 0;
    m_clHttp.Init(1, 20480);
    m_clHttp.SetRequestType(201);
    m_clHttp.SetKeepAlive(1);
    m_clHttp.SetUseGzip(0);
    m_clHttp.SetUseMMProxy(1);
    m_clHttp.AttachHttpEventObserver(this);
    m_clHttp.SetTimeOut(15000);
    return 1;
}

void CRoadNetworkHandler::Uninit() {
    m_clHttp.DetachHttpEventObserver(this);
    m_clHttp.CancelRequest();
    m_clHttp.UnInit();
    NFree(m_pBuffer);
    m_pBuffer = nullptr;
    m_unBufferSize = 0;
    m_unBufferLen = 0;
    m_bAnswer = 0;
}

int CRoadNetworkHandler::SetRoute(CRoute* route) {
    m_pRoute = route;
    // All four fields at zero is what GetDistanceToLastDownLoadPos reads as "no download
    // position", so a new route starts with none.
    m_nLastLegIdx = m_nLastStepIdx = m_nLastLinkIdx = 0;
    m_dLastOffset = 0;
    return 1;
}

int CRoadNetworkHandler::SetRequestedCrosses(const CRNCross* crosses, int count) {
    // The copy is built in a temporary first; if that allocation fails, the stored list is
    // untouched. A count of 0 or less empties the list.
    CVArray<CRNCross> fresh;
    fresh.SetSize(count > 0 ? count : 0);
    if (count > 0 && (crosses == nullptr || fresh.GetSize() != count)) return 0;
    for (int i = 0; i < count; ++i) fresh[i] = crosses[i];
    m_arrCrosses.SetSize(fresh.GetSize());
    if (m_arrCrosses.GetSize() != fresh.GetSize()) return 0;
    for (int i = 0; i < fresh.GetSize(); ++i) m_arrCrosses[i] = fresh[i];
    return 1;
}

unsigned int CRoadNetworkHandler::GetDistanceToLastDownLoadPos(const _Match_Result_t& match) const {
    // Distance is the rest of the matched link past its shape start offset, plus the links from
    // the next one up to the last download position, plus that position's offset. Example: a 200 m
    // link, shape start offset 50 and no links between gives 150, and a last offset of 30 makes
    // 180.
    if (m_pRoute == nullptr || (m_nLastLegIdx == 0 && m_nLastStepIdx == 0 && m_nLastLinkIdx == 0 && m_dLastOffset == 0))
        return 0;
    const _Route_ShapeID_t& shape = match.stMatchPos.stShapeID;
    _Route_LinkID_t id = {shape.nLegIdx, shape.nStepIdx, shape.nLinkIdx, 0};
    double distance = m_pRoute->GetLinkLength(id) - match.stMatchPos.dShapeStartOffset;
    // The links in between are summed only when the route can advance past the matched link.
    if (m_pRoute->RouteLinkIDAdd1(id) == 1) {
        for (int leg = id.nLegIdx; leg <= m_nLastLegIdx && leg < m_pRoute->GetLegSize(); ++leg) {
            CRouteLeg* l = (*m_pRoute)[leg];
            for (int step = id.nStepIdx; step <= m_nLastStepIdx && step < l->GetStepSize(); ++step) {
                CRouteStep* s = (*l)[static_cast<unsigned>(step)];
                for (int link = id.nLinkIdx; link < m_nLastLinkIdx && link < s->GetLinkCount(); ++link)
                    distance += (*s)[static_cast<unsigned>(link)]->GetLength();
            }
        }
    }
    distance += m_dLastOffset;
    // The result is clamped to the unsigned range, so a negative sum gives 0 and an oversized one
    // gives UINT32_MAX.
    return distance > 0 ? (distance < 4294967295.0 ? static_cast<unsigned int>(distance) : UINT32_MAX) : 0;
}

int CRoadNetworkHandler::Update(void*, unsigned int event, unsigned long wParam, unsigned long lParam,
                                _tamsu_vi::tag_MessageExtParam const&) {
    if (event == _tamsu_vi::HTTP_EVENT_DATA)
        return HandleNetData(reinterpret_cast<const unsigned char*>(wParam), static_cast<unsigned int>(lParam));
    if (event == _tamsu_vi::HTTP_EVENT_COMPLETE) {
        int result = HandleDataSuccess();
        // The buffer is reset after parsing so the next answer starts empty; the parse result is
        // still returned.
        InitDataBuffer();
        return result;
    }
    // Events that are neither data, completion nor failure return 0 and leave all state alone.
    if (!CNaviUtility::IsHttpFailureEvent(event)) return 0;
    HandleDataFail();
    InitDataBuffer();
    return 1;
}

int CRoadNetworkHandler::HandleNetData(const unsigned char* data, unsigned int length) {
    // An empty chunk counts as received.
    if (data == nullptr || length == 0) return 1;
    unsigned char* buffer = reinterpret_cast<unsigned char*>(m_pBuffer);
    // Room for the terminator stays beyond the bytes.
    bool appended = NAppendGrow(buffer, m_unBufferSize, m_unBufferLen, data, length, kBufferStep, 1);
    // The pointer is written back even on failure, because growing may have moved the buffer.
    m_pBuffer = reinterpret_cast<char*>(buffer);
    if (!appended) {
        CVLog::Log(4, "CRoadNetworkHandler::HandleNetData Memory Malloc Fail.\n");
        return 0;
    }
    // The answer is NUL-terminated after every chunk, so the collected text is always a C string
    // for the parser.
    m_pBuffer[m_unBufferLen] = 0;
    return 1;
}

void CRoadNetworkHandler::HandleDataFail() { m_arrCrosses.RemoveAll(); }

void CRoadNetworkHandler::InitDataBuffer() {
    // The whole capacity is cleared, not just the filled part; the capacity itself is kept for
    // reuse.
    if (m_pBuffer != nullptr) std::memset(m_pBuffer, 0, m_unBufferSize);
    m_unBufferLen = 0;
    m_bAnswer = 0;
}

int CRoadNetworkHandler::HandleDataSuccess() {
    if (m_pBuffer == nullptr || m_unBufferLen == 0) return 0;
    unsigned int converted = 0;
    // The text is converted from UTF-8 before parsing. It is freed right after cJSON_Parse, which
    // keeps its own copies of the strings.
    char* text = CNaviUtility::UTF8ToASCII(m_pBuffer, m_unBufferLen, converted);
    cJSON* root = text != nullptr ? _tamsu_vi::cJSON_Parse(text) : nullptr;
    CNaviUtility::FreeUTF8String(text);
    if (root == nullptr) {
        CVLog::Log(4, "CRoadNetworkHandler::HandleDataSuccess Parser JSON Error!\n");
        return 0;
    }
    int result = 0;
    cJSON* nodes = _tamsu_vi::cJSON_GetObjectItem(root, "nodes");
    // "error" and "version" must be numbers, but their values are not checked. The node count must
    // equal the requested junctions: three junctions need exactly three nodes.
    if (IsType(root, _tamsu_vi::cJSON_Object) &&
        IsType(_tamsu_vi::cJSON_GetObjectItem(root, "error"), _tamsu_vi::cJSON_Number) &&
        IsType(_tamsu_vi::cJSON_GetObjectItem(root, "version"), _tamsu_vi::cJSON_Number) &&
        IsType(nodes, _tamsu_vi::cJSON_Array) && _tamsu_vi::cJSON_GetArraySize(nodes) == m_arrCrosses.GetSize() &&
        m_pRoute != nullptr) {
        result = 1;
        int i = 0;
        // Node i pairs with m_arrCrosses[i]. The first fault stops the loop, but tables stored for
        // earlier nodes remain in the route.
        for (cJSON* node = nodes->child; node != nullptr && result == 1; node = node->next, ++i) {
            cJSON* lrns = _tamsu_vi::cJSON_GetObjectItem(node, "lrns");
            if (!IsType(node, _tamsu_vi::cJSON_Object) || !IsType(lrns, _tamsu_vi::cJSON_Array)) {
                result = 0;
                break;
            }
            CVArray<CFishbone> fishbones;
            for (cJSON* e = lrns->child; e != nullptr; e = e->next) {
                int n = fishbones.GetSize();
                // The table grows one element at a time; the size check catches a failed
                // allocation before the new slot is parsed into.
                fishbones.SetSize(n + 1);
                if (fishbones.GetSize() != n + 1 || !ParseFishbone(e, fishbones[n])) {
                    result = 0;
                    break;
                }
            }
            if (result == 1 && m_pRoute->SetBirdboneTable(m_arrCrosses[i].m_stLinkID, fishbones) != 1) result = 0;
        }
    }
    // Every parsed tree is deleted here, whether or not validation succeeded.
    _tamsu_vi::cJSON_Delete(root);
    return result;
}

}  // namespace navi

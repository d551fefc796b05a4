// The navigation controller's layer builders: they turn the map copy (routes,
// road conditions, maneuvers and positions in map units x 100) into the
// element lists the navigation map's route, node-spec and node layers draw.
// They run on the map load thread; each holds MapviewInfoMutex from start to
// end so the engine thread's handlers cannot change the copy mid-build.
//
// The shape, road-condition and maneuver indexes come from the engine and
// are not trusted: every range is clipped to the shape it reads.
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "NaviControl.h"
#include "com/util/spatial/ComplexPt.h"

using _tamsu_vi::_VPoint;
using _tamsu_vi::CComplexPt;
using _tamsu_vi::CVArray;
using _tamsu_vi::CVBundle;
using _tamsu_vi::CVString;
using navi::_NE_Pos_t;
using navi::_NE_RoadCondition_Item_t;

namespace {

// Longest road-condition chunk of the route layer, in shape steps.
constexpr uint32_t kChunkSteps = 200;

const unsigned short* U16(const char16_t* text) { return reinterpret_cast<const unsigned short*>(text); }

// A stored coordinate truncated toward zero, held inside the 32-bit range (a
// broken engine value must not overflow the conversion).
int32_t Trunc(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

_VPoint ToPoint(const _NE_Pos_t& p) { return _VPoint{Trunc(p.x), Trunc(p.y)}; }

bool Usable(const _NE_Pos_t& p) { return Trunc(p.x) != 0 && Trunc(p.y) != 0; }

bool HasPosition(const _NE_Pos_t& p) { return Trunc(p.x) != 0 && Trunc(p.y) != 0; }

CVString GeoText(const CComplexPt& geo) {
    CVString text;
    if (geo.ComplexPtToJson(&text) == 0) text.Empty();
    return text;
}

CVString PointGeo(const _NE_Pos_t& p) {
    CComplexPt geo(ToPoint(p));
    return GeoText(geo);
}

// Which points of a range a line takes.
enum class Take { Usable, All, Positive };

// An element bundle; "in" and "dir" are written only when given.
struct Element {
    int ty;
    int nst;
    int fst;
    int in = -1;
    bool hasDir = false;
    int dir = 0;
    const unsigned short* tx = nullptr;
};

void AddElement(CVArray<CVBundle>& out, const Element& e, const CVString& geo) {
    CVBundle b;
    b.SetInt(CVString("ty"), e.ty);
    b.SetInt(CVString("nst"), e.nst);
    b.SetInt(CVString("fst"), e.fst);
    if (e.in >= 0) b.SetInt(CVString("in"), e.in);
    if (e.hasDir) b.SetInt(CVString("dir"), e.dir);
    if (e.tx != nullptr) b.SetString(CVString("tx"), CVString(e.tx));
    b.SetString(CVString("geo"), geo);
    out.Add(b);
}

// A line element of shape points from..to (inclusive, clipped to the
// shape); nothing when the range holds no point to take.
void AddLine(CVArray<CVBundle>& out, const _NE_Pos_t* pts, int count, int64_t from, int64_t to, Take take,
             const Element& e) {
    if (from < 0) from = 0;
    if (to > count - 1) to = count - 1;
    CVArray<_VPoint> part;
    for (int64_t i = from; i <= to; ++i) {
        const _NE_Pos_t& p = pts[i];
        bool keep = take == Take::All || (take == Take::Usable ? Usable(p) : (Trunc(p.x) > 0 && Trunc(p.y) > 0));
        if (keep) part.Add(ToPoint(p));
    }
    if (part.GetSize() == 0) return;
    CComplexPt geo;
    geo.SetType(_tamsu_vi::VECTOR_TYPE_LINE);
    geo.AddPart(&part);
    AddElement(out, e, GeoText(geo));
}

void AddLine(CVArray<CVBundle>& out, const CVArray<_NE_Pos_t>& shape, int64_t from, int64_t to, Take take,
             const Element& e) {
    AddLine(out, shape.GetData(), shape.GetSize(), from, to, take, e);
}

uint32_t End(const _NE_RoadCondition_Item_t& item) { return static_cast<uint32_t>(item.nEndShapeIdx); }

int StatusRow(int status) { return status >= 0 && status <= 3 ? status : 0; }

// Route-layer styles of a road-condition status.
Element ITSChunk(int status) { return Element{2, 114 + 2 * StatusRow(status), 115 + 2 * StatusRow(status)}; }

// Special and full view styles of a status.
Element SpecPiece(int status) { return Element{2, 83 + StatusRow(status), 87 + StatusRow(status)}; }

// Road conditions made to cover the shape of count points: items out of
// order or beyond the shape are cut off and the rest closed with a status-0
// item up to the last point. false when they cannot be repaired (the first
// item lies beyond the shape). Items that already end at the last point are
// kept as they are unless one of them lies beyond the shape.
bool CheckRoadConditions(std::vector<_NE_RoadCondition_Item_t>& items, int count) {
    if (items.empty() || count <= 0) return false;
    const uint32_t last = static_cast<uint32_t>(count - 1);
    bool inside = true;
    for (const _NE_RoadCondition_Item_t& item : items) inside = inside && End(item) <= last;
    if (End(items.back()) == last && inside) return true;
    for (size_t j = 1; j < items.size(); ++j) {
        if (End(items[j]) < End(items[j - 1]) || End(items[j]) > last) {
            items.resize(j);
            break;
        }
    }
    if (End(items.back()) < last) items.push_back(_NE_RoadCondition_Item_t{static_cast<int32_t>(last), 0});
    return End(items.back()) == last;
}

// The chunk ends of checked items: a chunk ends at most kChunkSteps after
// the previous one and at every item end.
std::vector<uint32_t> ChunkEnds(const std::vector<_NE_RoadCondition_Item_t>& items) {
    std::vector<uint32_t> ends;
    uint32_t b = 0;
    for (const _NE_RoadCondition_Item_t& item : items) {
        const uint32_t c = End(item);
        while (b < c) {
            b = c - b > kChunkSteps ? b + kChunkSteps : c;
            ends.push_back(b);
        }
        b = c;
    }
    return ends;
}

std::vector<_NE_RoadCondition_Item_t> ToVector(const CVArray<_NE_RoadCondition_Item_t>& items) {
    return std::vector<_NE_RoadCondition_Item_t>(items.GetData(), items.GetData() + items.GetSize());
}

// The maneuvers of a route whose shape index lies on its shape of count
// points; the others cannot be drawn and are skipped.
std::vector<const navi::_NE_RouteInfo_Item_t*> Maneuvers(const navi::_NE_RouteInfo_t& info, int count) {
    std::vector<const navi::_NE_RouteInfo_Item_t*> out;
    if (info.pItems == nullptr) return out;
    for (uint32_t i = 0; i < info.unItemCount; ++i) {
        if (info.pItems[i].unShapePointIdx < static_cast<uint32_t>(count)) out.push_back(&info.pItems[i]);
    }
    return out;
}

void AddManeuverPoint(CVArray<CVBundle>& out, const navi::_NE_RouteInfo_Item_t& m, const CVArray<_NE_Pos_t>& shape,
                      int in) {
    Element e{8, 52, 52, in, true, m.nKeyOutLinkAngle, U16(u"")};
    AddElement(out, e, PointGeo(shape[static_cast<int>(m.unShapePointIdx)]));
}

// Writes list as "dataset" when it is not empty; 1 then, else 0.
int WriteDataset(CVBundle& out, const CVArray<CVBundle>& list) {
    if (list.GetSize() == 0) return 0;
    out.SetBundleArray(CVString("dataset"), list);
    return 1;
}

}  // namespace

int CNaviControl::CurrentRouteIndex() const {
    int index = -1;
    for (int i = 0; i < 4; ++i) {
        if (m_astRoutes[i].nMode == m_nCurPlanMode) index = i;
    }
    return index;
}

void CNaviControl::CurrentRoadConditions(CVArray<_NE_RoadCondition_Item_t>& items) const {
    items.RemoveAll();
    for (int i = 0; i < 4; ++i) {
        if (m_astRoadConditions[i].nMode == m_nCurPlanMode) items.Copy(m_astRoadConditions[i].arrItems);
    }
}

void CNaviControl::WriteCarPosition(CVBundle& out, const CVArray<_NE_Pos_t>* shape, bool carNeedsBoth) const {
    const bool car = carNeedsBoth ? (m_stCarPos.x != 0 && m_stCarPos.y != 0) : m_stCarPos.x != 0;
    _NE_Pos_t p;
    if (car) {
        p = m_stCarPos;
    } else if (shape != nullptr && shape->GetSize() > 0) {
        p = (*shape)[0];
    } else {
        return;
    }
    out.SetDouble(CVString("carpos_x"), p.x + 1.0);
    out.SetDouble(CVString("carpos_y"), p.y + 1.0);
}

int CNaviControl::GetNaviRouteData(CVBundle& out, unsigned long, unsigned long&) {
    CNMutexGuard lock(m_mtxMapviewInfo);
    const int update = m_bRouteDataUpdate.load();
    int order[4] = {0, 1, 2, 3};
    const int current = CurrentRouteIndex();
    if (current >= 0) std::swap(order[current], order[3]);
    int lastVisited = 0;
    if (update) {
        // The current route goes last, so its line is the one that stays.
        for (int r : order) {
            const CVArray<_NE_Pos_t>& shape = m_astRoutes[r].arrShape;
            if (shape.GetSize() == 0) continue;
            m_RouteDestArray.RemoveAll();
            AddLine(m_RouteDestArray, shape, 0, shape.GetSize() - 1, Take::Usable, Element{2, 80, 80, 0});
        }
        lastVisited = order[3];
    }
    out.SetInt(CVString("carindex"), m_nCarShapeIdx);
    out.SetInt(CVString("carpos_index"), 0);
    out.SetBool(CVString("scanview"), 0);
    out.SetBool(CVString("dataupdate"), update);
    out.SetBool(CVString("cleardata"), m_bClearData.exchange(0));
    WriteCarPosition(out, &m_astRoutes[lastVisited].arrShape, false);
    if (update || m_bSwitchRouteStyle) {
        m_bRouteDataUpdate.store(0);
        m_bSwitchRouteStyle = 0;
        WriteDataset(out, m_RouteDestArray);
    }
    return 1;
}

int CNaviControl::GetNaviITSRouteData(CVBundle& out, unsigned long, unsigned long&) {
    CNMutexGuard lock(m_mtxMapviewInfo);
    const int current = CurrentRouteIndex();
    const CVArray<_NE_Pos_t>* shape = current >= 0 ? &m_astRoutes[current].arrShape : nullptr;
    const int count = shape != nullptr ? shape->GetSize() : 0;
    CVArray<_NE_RoadCondition_Item_t> stored;
    CurrentRoadConditions(stored);
    std::vector<_NE_RoadCondition_Item_t> items = ToVector(stored);
    const bool checked = !items.empty() && CheckRoadConditions(items, count);
    const int update = m_bITSRouteDataUpdate.load();
    if (update) {
        m_ITSRouteDestArray.RemoveAll();
        if (count > 0) {
            if (stored.GetSize() == 0) {
                AddLine(m_ITSRouteDestArray, *shape, 0, count - 1, Take::Usable, ITSChunk(0));
            } else {
                // Irreparable road conditions: nothing to draw until the
                // engine sends better ones; the flag stays set.
                if (!checked) return 0;
                uint32_t q = 0;
                for (const _NE_RoadCondition_Item_t& item : items) {
                    const uint32_t e = End(item);
                    while (q < e) {
                        const uint32_t to = e - q > kChunkSteps ? q + kChunkSteps : e;
                        AddLine(m_ITSRouteDestArray, *shape, q, to, Take::Usable, ITSChunk(item.nStatus));
                        q = to;
                    }
                }
            }
        }
    }
    // Without checked items there are no chunks to hold the car.
    const std::vector<uint32_t> ends = checked ? ChunkEnds(items) : std::vector<uint32_t>();
    int carChunk = 0;
    for (uint32_t end : ends) {
        if (m_nCarShapeIdx >= 0 && end <= static_cast<uint32_t>(m_nCarShapeIdx)) ++carChunk;
    }
    if (!ends.empty() && carChunk > static_cast<int>(ends.size()) - 1) carChunk = static_cast<int>(ends.size()) - 1;
    out.SetInt(CVString("carindex"), m_nCarShapeIdx);
    out.SetInt(CVString("carpos_index"), carChunk);
    out.SetBool(CVString("scanview"), 0);
    out.SetBool(CVString("itsroute"), 1);
    out.SetBool(CVString("dataupdate"), update);
    out.SetBool(CVString("cleardata"), m_bClearData.exchange(0));
    WriteCarPosition(out, shape, true);
    if (update || m_bSwitchRouteStyle) {
        m_bITSRouteDataUpdate.store(0);
        m_bSwitchRouteStyle = 0;
        WriteDataset(out, m_ITSRouteDestArray);
    }
    return 1;
}

int CNaviControl::GetNaviRouteSpecData(CVBundle& out, unsigned long, unsigned long&) {
    CNMutexGuard lock(m_mtxMapviewInfo);
    return BuildRouteSpecData(out);
}

int CNaviControl::BuildRouteSpecData(CVBundle& out) {
    if (m_bITSRouteSpecDataUpdate.load()) {
        m_ITSRouteSpecDestArray.RemoveAll();
        int n = 0;
        for (const NaviRouteRecord& route : m_astRoutes) {
            const CVArray<_NE_Pos_t>& shape = route.arrShape;
            if (shape.GetSize() == 0) continue;
            const std::vector<const navi::_NE_RouteInfo_Item_t*> maneuvers = Maneuvers(route.stInfo, shape.GetSize());
            for (const navi::_NE_RouteInfo_Item_t* m : maneuvers)
                AddManeuverPoint(m_ITSRouteSpecDestArray, *m, shape, n++);
            // Each route's segments start at its own first point and share
            // their ends with their neighbours.
            int64_t j = 0;
            int k = 0;
            for (const navi::_NE_RouteInfo_Item_t* m : maneuvers) {
                const int64_t e = m->unShapePointIdx;
                AddLine(m_ITSRouteSpecDestArray, shape, j, e, Take::All, Element{2, 101, 102, n + k});
                j = e;
                ++k;
            }
        }
        m_bITSRouteSpecDataUpdate.store(0);
    }
    return WriteDataset(out, m_ITSRouteSpecDestArray);
}

int CNaviControl::GetNaviITSRouteSpecData(CVBundle& out, unsigned long, unsigned long&) {
    CNMutexGuard lock(m_mtxMapviewInfo);
    if (!m_bITSRouteSpecDataUpdate.load()) return WriteDataset(out, m_ITSRouteSpecDestArray);
    const int current = CurrentRouteIndex();
    CVArray<_NE_RoadCondition_Item_t> stored;
    CurrentRoadConditions(stored);
    std::vector<_NE_RoadCondition_Item_t> items = ToVector(stored);
    if (current < 0 || items.empty()) return BuildRouteSpecData(out);
    const NaviRouteRecord& route = m_astRoutes[current];
    const CVArray<_NE_Pos_t>& shape = route.arrShape;
    const int count = shape.GetSize();
    if (!CheckRoadConditions(items, count)) return BuildRouteSpecData(out);
    m_ITSRouteSpecDestArray.RemoveAll();
    const std::vector<const navi::_NE_RouteInfo_Item_t*> maneuvers = Maneuvers(route.stInfo, count);
    int n = 0;
    for (const navi::_NE_RouteInfo_Item_t* m : maneuvers) AddManeuverPoint(m_ITSRouteSpecDestArray, *m, shape, n++);
    // Pieces of each maneuver's segment, cut where a road-condition item
    // ends and styled by that item.
    const size_t itemCount = items.size();
    const uint32_t last = static_cast<uint32_t>(count - 1);
    uint32_t m = 0;
    size_t h = 0;
    int k = 0;
    for (const navi::_NE_RouteInfo_Item_t* man : maneuvers) {
        const uint32_t e = man->unShapePointIdx;
        const int in = n + k;
        uint32_t limit;
        if (h < itemCount - 1) {
            limit = End(items[h]);
        } else {
            h = itemCount - 1;
            limit = last;
        }
        while (limit <= e) {
            Element piece = SpecPiece(items[h].nStatus);
            piece.in = in;
            AddLine(m_ITSRouteSpecDestArray, shape, m, limit, Take::Usable, piece);
            m = limit;
            if (++h >= itemCount) {
                h = itemCount - 1;
                break;
            }
            limit = End(items[h]);
        }
        if (m != e || m == 0) {
            Element piece = SpecPiece(items[h].nStatus);
            piece.in = in;
            AddLine(m_ITSRouteSpecDestArray, shape, m, e, Take::Usable, piece);
            m = e;
        }
        ++k;
    }
    m_bITSRouteSpecDataUpdate.store(0);
    return WriteDataset(out, m_ITSRouteSpecDestArray);
}

int CNaviControl::GetNaviAllViewRouteData(CVBundle& out, unsigned long, unsigned long&) {
    CNMutexGuard lock(m_mtxMapviewInfo);
    if (m_bAllViewDataUpdate.load()) {
        m_AllViewDestArray.RemoveAll();
        const int current = CurrentRouteIndex();
        const int count = current >= 0 ? m_astRoutes[current].arrShape.GetSize() : 0;
        if (count > 0) {
            const CVArray<_NE_Pos_t>& shape = m_astRoutes[current].arrShape;
            CVArray<_NE_RoadCondition_Item_t> stored;
            CurrentRoadConditions(stored);
            std::vector<_NE_RoadCondition_Item_t> items = ToVector(stored);
            if (items.empty()) {
                AddLine(m_AllViewDestArray, shape, 0, count - 1, Take::Usable, SpecPiece(0));
            } else {
                if (!CheckRoadConditions(items, count)) return 0;
                uint32_t from = 0;
                for (const _NE_RoadCondition_Item_t& item : items) {
                    AddLine(m_AllViewDestArray, shape, from, End(item), Take::Usable, SpecPiece(item.nStatus));
                    from = End(item);
                }
            }
        }
        m_bAllViewDataUpdate.store(0);
    }
    return WriteDataset(out, m_AllViewDestArray);
}

int CNaviControl::GetNaviNodeData(CVBundle& out, unsigned long, unsigned long&, int showDetail) {
    CNMutexGuard lock(m_mtxMapviewInfo);
    const int status = GetNaviSysStatus();
    const bool guiding = status == 1 || status == 2;
    CVArray<CVBundle> list;
    if (m_bGuideLineShow && showDetail == 1) {
        int crossCount = m_stCrossShape.nPointCnt;
        if (crossCount < 0) crossCount = 0;
        if (crossCount > 50) crossCount = 50;
        if (crossCount > 0 && guiding)
            AddLine(list, m_stCrossShape.astPoints, crossCount, 0, crossCount - 1, Take::Positive,
                    Element{2, 122, 122});
        if (crossCount > 0 && HasPosition(m_stCrossShape.astPoints[crossCount - 1]) && guiding) {
            Element arrow{8, 50, 50, -1, true, Trunc(m_stCrossShape.dExitDirection), U16(u"机动点箭头")};
            AddElement(list, arrow, PointGeo(m_stCrossShape.astPoints[crossCount - 1]));
        }
    }
    int in = 0;
    if (HasPosition(m_stStartPos))
        AddElement(list, Element{1, 46, 46, in++, false, 0, U16(u"起点")}, PointGeo(m_stStartPos));
    int vias = m_nViaCount;
    if (vias < 0) vias = 0;
    if (vias > 4) vias = 4;
    for (int i = 0; i < vias; ++i) {
        CVString label;
        label.Format(U16(u"途经点%d"), i);
        Element via{2, 53, 53, in++, false, 0, label.GetBuffer()};
        AddElement(list, via, PointGeo(m_astViaPos[i]));
    }
    if (HasPosition(m_stDestPos))
        AddElement(list, Element{2, 47, 47, in++, false, 0, U16(u"终点")}, PointGeo(m_stDestPos));
    const bool car = HasPosition(m_stCarPos) && guiding;
    if (car) {
        for (int style : {61, 48}) {
            Element e{8, style, style, in++, true, Trunc(m_fCarAngle), U16(u"我的车点")};
            AddElement(list, e, PointGeo(m_stCarPos));
        }
    }
    if (m_bGuideLineShow && car && HasPosition(m_stDestPos)) {
        _NE_Pos_t line[2] = {m_stCarPos, m_stDestPos};
        AddLine(list, line, 2, 0, 1, Take::All, Element{2, 110, 110, in++});
    }
    return WriteDataset(out, list);
}

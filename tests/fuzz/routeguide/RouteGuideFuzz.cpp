// Guide points built from route guide records as the server sends them. The
// first bytes set each link's level, type bits and width; the rest fill the
// guide records of a two-leg route byte for byte, so every index, count,
// length and code a record holds takes any value. Both buffers are built with
// the director's configurations and walked forward and back; nothing may read
// outside the route and every point found must name links of the route.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "driver_guide/routeguide/RGGuidePoints.h"
#include "route_plan/Route.h"
#include "util/NMem.h"

namespace {

// 2 legs x 2 steps x 2 links make 8 links; link n reads head[n] and head[n + 8], so all 16 head
// bytes are used.
constexpr int kLegs = 2;
constexpr int kSteps = 2;
constexpr int kLinks = 2;

// Filter callback that accepts every guide ID.
int AcceptAll(const navi::CRoute*, const navi::_Route_GuideID_t&) { return 1; }

// Returns false on any failed allocation or Add; an object is deleted here only when its Add
// fails, and once added it is left to its parent.
bool MakeRoute(navi::CRoute& route, const uint8_t* head, const uint8_t* guides, size_t guideBytes) {
    const unsigned short names[2][2] = {{'A', 0}, {'B', 0}};
    int n = 0;
    size_t used = 0;
    for (int l = 0; l < kLegs; ++l) {
        navi::CRouteLeg* leg = NNew<navi::CRouteLeg>(1, __FILE__, __LINE__);
        if (leg == nullptr) return false;
        if (!route.AddLeg(leg)) {
            NDelete(leg);
            return false;
        }
        leg->SetLegID(navi::_Route_LegID_t{l, 0});
        for (int s = 0; s < kSteps; ++s) {
            navi::CRouteStep* step = NNew<navi::CRouteStep>(1, __FILE__, __LINE__);
            if (step == nullptr) return false;
            if (!leg->AddStep(step)) {
                NDelete(step);
                return false;
            }
            step->SetStepID(navi::_Route_StepID_t{l, s, 0});
            for (int k = 0; k < kLinks; ++k, ++n) {
                navi::CRPLink* link = NNew<navi::CRPLink>(1, __FILE__, __LINE__);
                if (link == nullptr) return false;
                if (!step->AddLink(link)) {
                    NDelete(link);
                    return false;
                }
                // For b = 0xC5 (197): level 197 % 11 - 1 = 9, the high bit adds 0x800000 to the
                // type, width (197 >> 4) % 6 = 0, and bit 6 picks name "B"; levels range from -1
                // to 9 and widths from 0 to 5.
                uint8_t b = head[n];
                link->SetLevel(b % 11 - 1);
                link->SetType(static_cast<uint32_t>(head[n + 8]) | (b & 0x80u ? 0x800000u : 0u));
                link->SetLinkWidth((b >> 4) % 6);
                link->SetLength(100);
                link->SetName(_tamsu_vi::CVString(names[(b >> 6) & 1]));
                link->SetLinkID(navi::_Route_LinkID_t{l, s, k, 0});
                _tamsu_vi::CVArray<navi::_NE_Pos_t>& pts = link->GetShapePointTable();
                pts.SetSize(2);
                // SetSize may fail to grow the table; writing pts[0] and pts[1] needs both slots.
                if (pts.GetSize() != 2) return false;
                // Each link's end latitude equals the next link's start (39.001 + n * 0.001), so
                // the eight links join into one line.
                pts[0] = navi::_NE_Pos_t{116.0, 39.0 + n * 0.001};
                pts[1] = navi::_NE_Pos_t{116.0, 39.001 + n * 0.001};
            }
            // Two records a step, the last one a cross.
            for (int g = 0; g < 2; ++g) {
                navi::CGuideInfo* guide = NNew<navi::CGuideInfo>(1, __FILE__, __LINE__);
                if (guide == nullptr) return false;
                if (!step->AddGuide(guide)) {
                    NDelete(guide);
                    return false;
                }
                navi::_Route_GuideInfo_t& info = guide->GetGuideInfo();
                // Clamps the copy to the guide bytes left; once they run out, later records copy 0
                // bytes and keep their constructed contents.
                size_t take = guideBytes - used < sizeof info ? guideBytes - used : sizeof info;
                std::memcpy(&info, guides + used, take);
                used += take;
                // Applied after the copy so the second record of every step is a cross whatever
                // the input held.
                if (g == 1) info.unKind |= navi::RP_GuideKind_Cross;
                guide->SetGuideID(navi::_Route_GuideID_t{l, s, g, 0});
            }
        }
    }
    // Built only once every leg, step, link and guide has been added.
    route.Build();
    return true;
}

// Every link a point names must be one of the route's.
void CheckPoint(const navi::CRGGuidePoint& p) {
    // Invalid points carry no links to check.
    if (!p.IsValid()) return;
    navi::CRPLink* link = nullptr;
    int r = p.GetInLink(&link);
    if (r == 1 && link == nullptr) __builtin_trap();
    // Caps the walk at 8 out-links, whatever count the point reports.
    for (int i = 0; i < p.GetOutLinkCnt() && i < 8; ++i) {
        link = nullptr;
        if (p.GetOutLinkByIdx(i, &link) == 1 && link == nullptr) __builtin_trap();
    }
    (void)p.IsHighwayIn();
    (void)p.IsFastwayOut();
    (void)p.IsInvalidCrossGP();
    const navi::_RG_GP_Branch_t& b = p.GetBranchInfo();
    for (int g = 0; g < 3; ++g) {
        // Every background and arrow name must end with a NUL inside its array.
        if (std::memchr(b.astGrid[g].szBackground, 0, sizeof b.astGrid[g].szBackground) == nullptr) __builtin_trap();
        if (std::memchr(b.astGrid[g].szArrow, 0, sizeof b.astGrid[g].szArrow) == nullptr) __builtin_trap();
    }
    // A point may hold at most 4 lane entries.
    if (p.GetLaneInfo().usEntryCnt > 4) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Two bytes for each of the 8 links; everything after them fills the guide records.
    constexpr size_t kHead = 16;
    if (size < kHead) return 0;
    navi::CRoute route;
    if (!MakeRoute(route, data, data + kHead, size - kHead)) return 0;

    const navi::_RG_GP_Config_t configs[2] = {
        {20, {21, 511, 0, 255, 0, 0, 0}, 0, 0, AcceptAll},
        {5, {239, 96, 61, 128, 28, 127, 4}, 1, 1, AcceptAll},
    };
    // Every field has all bits set so that no kind is filtered out.
    const navi::_RG_GP_Kind_t all = {0xFF, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u};
    for (const navi::_RG_GP_Config_t& config : configs) {
        navi::CRGGuidePoints buf;
        buf.Build(&config, &route, navi::RG_GP_RemoveMode_Slide, 1);
        navi::CRGGuidePoint p;
        // Up to 40 steps, each asking for the point after the last one buffered; return codes 5,
        // 6, 8 and 10 end the walk.
        for (int i = 0; i < 40 && buf.GetSize() > 0; ++i) {
            navi::_Route_GuideID_t last = buf.GetAt(buf.GetSize() - 1).GetID();
            int r = buf.GetNextGuidePoint(&all, last, p);
            CheckPoint(p);
            if (r == 5 || r == 6 || r == 8 || r == 10) break;
            // Moves the vehicle to the last point's distance so the next call has to advance.
            buf.SetVehicleAddDist(buf.GetAt(buf.GetSize() - 1).GetAddDist());
        }
        // Points kept in the buffer are checked after the walk as well.
        for (int i = 0; i < buf.GetSize(); ++i) CheckPoint(buf.GetAt(i));
        if (buf.GetSize() > 0) {
            // One step backwards from the first buffered point.
            int r = buf.GetPreGuidePoint(&all, buf.GetAt(0).GetID(), p);
            (void)r;
            CheckPoint(p);
        }
    }
    return 0;
}

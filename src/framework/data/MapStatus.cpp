// The map status record.
#include "data/MapStatus.h"

#include <algorithm>
#include <cmath>

namespace _tamsu_framework {

namespace {

bool SamePoint(const CVPoint& p, const CVPoint& q) { return p.x == q.x && p.y == q.y; }

}  // namespace

// Example: lb(0,0), lt(-2,10), rt(8,12), rb(10,1) give left -2, right 10, top 12, bottom 0.
CVRect tagQuadrangle::GetBoundRect() const {
    CVRect r;
    r.left = std::min(std::min(lb.x, lt.x), std::min(rt.x, rb.x));
    r.right = std::max(std::max(lb.x, lt.x), std::max(rt.x, rb.x));
    r.top = std::max(std::max(lb.y, lt.y), std::max(rt.y, rb.y));
    r.bottom = std::min(std::min(lb.y, lt.y), std::min(rt.y, rb.y));
    return r;
}

CMapStatus::CMapStatus()
    : xoffset(0),
      yoffset(0),
      bfpp(0),
      level(0),
      rotation(0),
      overlooking(0),
      centerptx(0),
      centerpty(0),
      centerptz(0) {}

bool CMapStatus::IsEqualMapBound(const CMapStatus& a, const CMapStatus& b) {
    if (&a == &b) return true;
    // The tolerance is absolute, in map units: centres 100.00000005 and 100.0 count as equal.
    // Level, overlooking and rotation are floats but are compared exactly.
    if (std::fabs(a.centerptx - b.centerptx) > 1e-7) return false;
    if (std::fabs(a.centerpty - b.centerpty) > 1e-7) return false;
    if (a.level != b.level || a.overlooking != b.overlooking || a.rotation != b.rotation) return false;
    if (!(a.winRound == b.winRound)) return false;
    if (a.bfpp != b.bfpp) return false;
    if (!SamePoint(a.mapRound.lb, b.mapRound.lb) || !SamePoint(a.mapRound.lt, b.mapRound.lt) ||
        !SamePoint(a.mapRound.rt, b.mapRound.rt) || !SamePoint(a.mapRound.rb, b.mapRound.rb)) {
        return false;
    }
    return a.xoffset == b.xoffset && a.yoffset == b.yoffset;
}

// Level 18 gives 1, level 17 gives 2, and the fractional level 15.5 gives 2^2.5, about 5.66.
double CMapStatus::GetZoomUnits() const { return std::pow(2.0, 18.0 - static_cast<double>(level)); }

}  // namespace _tamsu_framework

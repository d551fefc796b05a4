// Fixtures of the application overlays: the extension layer's element
// bundles as the bridge's layer data callback fills them, with "geo" texts
// written from chosen points.
#ifndef VI_TESTS_SUPPORT_MAPVIEW_EXTFIXTURES_H
#define VI_TESTS_SUPPORT_MAPVIEW_EXTFIXTURES_H

#include <map>
#include <string>
#include <vector>

#include "com/util/VBundle.h"
#include "data/MapStatus.h"
#include "view/BaseLayer.h"
#include "vos/VGeometry.h"

namespace vitest {

// One overlay element. Geometry in geometry units (map units x 100); a
// point element has one part of one point. Values below kAbsent leave their
// key out of the bundle; geoText, when set, replaces the written geometry.
struct ExtElement {
    static constexpr int kAbsent = -1000000;
    int type = 1;  // 1 point, 2 line, 3 area
    std::vector<std::vector<_tamsu_vi::_VPoint>> parts;
    int in = 0;
    int dir = kAbsent;
    int ty = 0;
    int nst = 0;
    int fst = 0;
    int of = 0;
    int align = kAbsent;
    std::string tx;
    std::string ud;
    std::map<std::string, std::string> extparam;
    std::string geoText;

    // A point element at (x, y) map units.
    static ExtElement Point(int x, int y, int in, int nst, int fst = 0);
    // A line element through points given in map units.
    static ExtElement Line(const std::vector<_tamsu_vi::_VPoint>& mapPoints, int in, int nst, int fst = 0);
};

// The bundle with "dataset" of the elements (no "dataset" when empty).
_tamsu_vi::CVBundle ExtAnswer(const std::vector<ExtElement>& elements);

// One frame of layer drawn as the map control draws it: the camera of
// status (its rotation, overlook and level; surface width x height) is set
// so that the layer's screen projections match the frame, then the frame is
// rendered and finished. Answers what Draw answered.
int DrawLayerFrame(_tamsu_framework::CBaseLayer& layer, _tamsu_framework::CMapStatus status, int width, int height,
                   int pass = 0);

// The point JSON of (x, y) geometry units, as hit tests answer "geo".
_tamsu_vi::CVString PointJson(int x, int y);

// One position of the location layer's bundle; values below
// ExtElement::kAbsent and empty texts leave their key out.
struct LocPosition {
    int ptx = 0;
    int pty = 0;
    int radius = 0;
    int direction = ExtElement::kAbsent;
    std::string name;
    std::string arrowNormal;
    int arrowNormalId = 0;
    std::string arrowFocus;
    int arrowFocusId = 0;
};
// The location bundle: "type" and "data" (type < kAbsent + 1 leaves "type"
// out; withData false leaves "data" out).
_tamsu_vi::CVBundle LocAnswer(int type, const std::vector<LocPosition>& positions, bool withData = true);

}  // namespace vitest

#endif  // VI_TESTS_SUPPORT_MAPVIEW_EXTFIXTURES_H

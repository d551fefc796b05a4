// Fixtures of the navigation display: the bundles the bridge's layer data
// callback fills for the route and compass layers, routes that the
// simplifier keeps point for point, a style engine answering line and point
// styles from a table, and a scripted data callback to hand those bundles to
// a layer.
#ifndef VI_TESTS_SUPPORT_MAPVIEW_NAVIFIXTURES_H
#define VI_TESTS_SUPPORT_MAPVIEW_NAVIFIXTURES_H

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "com/util/VBundle.h"
#include "view/VMapbaseDefine.h"
#include "view/VStyleInterface.h"
#include "vos/VGeometry.h"

namespace vitest {

// A zig-zag line of count points in geometry units (map units x 100):
// x advances by step per point from x0, y alternates between y0 and y0 +
// amplitude, so no point is dropped by simplification at any level.
std::vector<_tamsu_vi::_VPoint> ZigZagRoute(int count, int x0, int y0, int step, int amplitude);
// A straight line of count points from (x0, y0) advancing by (dx, dy).
std::vector<_tamsu_vi::_VPoint> StraightRoute(int count, int x0, int y0, int dx, int dy);

// One route element as the bridge sends it: "geo" the geometry text of a
// line of points (several parts when given), "nst", "fst", "dir", "of",
// "ty", "in".
struct RouteElement {
    std::vector<std::vector<_tamsu_vi::_VPoint>> parts;
    int nst = 0;
    int fst = 0;
    int dir = 0;
    int of = 0;
    int ty = 0;
    int in = 0;
};

// The route layer's callback answer. Unset flags are left out of the
// bundle, as the bridge leaves out keys Java did not send.
struct RouteAnswer {
    std::vector<RouteElement> elements;
    int scanview = -1;  // -1: key absent
    int scanuser = -1;
    int itsroute = -1;
    int cleardata = -1;
    int dataupdate = -1;
    int carindex = -1000000;  // absent
    int carpos_index = 0;
    int carpos_x = 0;
    int carpos_y = 0;

    _tamsu_vi::CVBundle Build() const;
};

// A route of one element of the given parts (plain line styles 60 / 61 by
// default) with the car at carindex (-1: no car).
RouteAnswer OneElementRoute(const std::vector<std::vector<_tamsu_vi::_VPoint>>& parts, int carindex = -1, int nst = 60,
                            int fst = 61);

// One compass position; hidetime < 0 leaves the key out.
struct CompassPosition {
    int x = 0;
    int y = 0;
    int hidetime = -1;
};
_tamsu_vi::CVBundle CompassAnswer(const std::vector<CompassPosition>& positions);

// A data callback answering the bundle set last (or 0 while none is set),
// counting its calls; one per process, since the callback is a plain
// function.
class ScriptedLayerData {
public:
    static _tamsu_framework::LayerDataCallback Callback();
    static void Answer(const _tamsu_vi::CVBundle& bundle);
    static void AnswerNothing();
    static int Calls();
    static void Reset();
};

// A style engine of line and point styles from tables. Point styles are
// flat-colour icons of the given size (power-of-two texture).
class TableStyle final : public _tamsu_framework::IVStyleInterface {
public:
    TableStyle() = default;
    ~TableStyle();
    TableStyle(const TableStyle&) = delete;
    TableStyle& operator=(const TableStyle&) = delete;

    // colour is r | g << 8 | b << 16 | a << 24; texture the point style id of
    // a textured line (0 plain).
    void AddLine(int id, uint32_t colour, int width, int texture = 0);
    // broken: the icon is listed but its image cannot be loaded.
    void AddPoint(int id, const std::string& name, uint32_t width, uint32_t height, uint32_t rgba, bool broken = false);

    int LoadIconImage(_tamsu_framework::tagMapDisIconStyle* icon) override;
    _tamsu_framework::tagMapDisIconStyle* GetPointDrawParam(int id) override;
    _tamsu_framework::tagLineStyle* GetLineDrawParam(int id) override;
    int LineLookups() const;
    // The route styles the route tests share: plain green lines 60 and 61
    // (8 px), textured white lines 100 and 101 over point styles 30
    // ("RouteArrow", 16 x 32) and 31 ("RouteEdge", 16 x 16), and the passed
    // part's textured grey 112 and 113.
    void AddRouteStyles();

private:
    struct Point {
        _tamsu_framework::tagMapDisIconStyle icon;
        std::vector<uint8_t> pixels;
        bool broken = false;
    };
    mutable std::mutex lock_;
    std::map<int, _tamsu_framework::tagLineStyle> lines_;
    std::map<int, Point*> points_;
    int lineLookups_ = 0;
};

}  // namespace vitest

#endif  // VI_TESTS_SUPPORT_MAPVIEW_NAVIFIXTURES_H

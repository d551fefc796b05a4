// The overlay parsers: JSON answers of the Java application to the element
// lists of the extension layers.
#include "OverlayParsers.h"

#include <cstdint>
#include <cstdio>
#include <initializer_list>

#include "com/util/spatial/ComplexPt.h"
#include "vos/VGeometry.h"
#include "vos/VTempl.h"

using _tamsu_vi::_VPoint;
using _tamsu_vi::CComplexPt;
using _tamsu_vi::CVArray;

// Holds the "routes" object of the latest traffic answer that carried one. ParseITSRouteOverlay
// reads its steps from here, so a later traffic answer without "routes" is drawn over the route
// stored by an earlier call.
CVBundle mRouteBundle;

namespace {

using Elements = CVArray<CVBundle>;

// Default labels of route ends, in the double-byte texts the styles expect.
const unsigned short* StartLabel() { return reinterpret_cast<const unsigned short*>(u"起点"); }
const unsigned short* EndLabel() { return reinterpret_cast<const unsigned short*>(u"终点"); }
const unsigned short* ArrivalLabel() { return reinterpret_cast<const unsigned short*>(u"到达终点"); }

// Where a route's path ends: the next step's path starts from it.
struct PathEnd {
    // Stays false until a path has been read, and while false the next path is drawn without a
    // joining point.
    bool set = false;
    _VPoint point;
};

int32_t Clamp32(int64_t v) {
    // Saturates instead of wrapping, so 3000000000 becomes 2147483647 and a coordinate that
    // overflows when scaled stays at the edge of the range.
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// These helpers take a null bundle or array and answer null, 0 or false. A chain such as
// Obj(Obj(b, "a"), "b") therefore needs no checks between steps.
CVBundle* Obj(const CVBundle* b, const char* key) { return b != nullptr ? b->GetBundle(CVString(key)) : nullptr; }
CVArray<CVBundle>* Arr(const CVBundle* b, const char* key) {
    return b != nullptr ? b->GetBundleArray(CVString(key)) : nullptr;
}
// Element i of a bundle array, read in place (i within its size).
const CVBundle& At(const CVArray<CVBundle>* a, int i) { return a->GetData()[i]; }
// A missing array counts as empty, which turns every loop over it into zero passes.
int Size(const CVArray<CVBundle>* a) { return a != nullptr ? a->GetSize() : 0; }
int Int(const CVBundle* b, const char* key) { return b != nullptr ? b->GetInt(CVString(key)) : 0; }
bool Has(const CVBundle* b, const char* key) { return b != nullptr && b->ContainsKey(CVString(key)); }

// Every integer written goes through Clamp32, so index sums kept in int64_t still fit the 32-bit
// field.
void SetInt(CVBundle& el, const char* key, int64_t v) { el.SetInt(CVString(key), Clamp32(v)); }
void SetText(CVBundle& el, const char* key, const CVString& v) { el.SetString(CVString(key), v); }
// Copies the string under from; a missing string leaves the key out.
void Copy(CVBundle& el, const char* to, const CVBundle* src, const char* from) {
    const CVString* s = src != nullptr ? src->GetString(CVString(from)) : nullptr;
    if (s != nullptr) el.SetString(CVString(to), *s);
}
// The string under from, or the fallback when there is none.
void CopyOr(CVBundle& el, const char* to, const CVBundle* src, const char* from, const CVString& fallback) {
    const CVString* s = src != nullptr ? src->GetString(CVString(from)) : nullptr;
    // Unlike Copy, the key is written even when the source is missing, holding the fallback.
    el.SetString(CVString(to), s != nullptr ? *s : fallback);
}

// The style keys every element carries.
void Style(CVBundle& el, int ty, int nst, int fst, int of, int64_t in) {
    // All five keys are clamped; callers pass "in" from running counters that they advance
    // themselves.
    SetInt(el, "ty", ty);
    SetInt(el, "nst", nst);
    SetInt(el, "fst", fst);
    SetInt(el, "of", of);
    SetInt(el, "in", in);
}

// A path element: no display option.
void PathStyle(CVBundle& el, int nst, int fst, int64_t in) {
    // Writes the same keys as Style but leaves out "of".
    SetInt(el, "ty", 2);
    SetInt(el, "nst", nst);
    SetInt(el, "fst", fst);
    SetInt(el, "in", in);
}

// "geo" of the point (x, y) given in whole map units.
void PointGeo(CVBundle& el, int64_t x, int64_t y) {
    _VPoint pt;
    // Whole units are scaled by 100 before encoding. For example, x = 1234 becomes 123400, and
    // values beyond about 21 million clamp.
    pt.x = Clamp32(x * 100);
    pt.y = Clamp32(y * 100);
    CVString text;
    // When the encoder answers a negative value, "geo" is left out rather than written as partial
    // text.
    if (CComplexPt(pt).ComplexPtToJson(&text) >= 0) SetText(el, "geo", text);
}

void PutGeo(CVBundle& el, const CComplexPt& g) {
    CVString text;
    if (g.ComplexPtToJson(&text) >= 0) SetText(el, "geo", text);
}

bool LastPoint(const CComplexPt& g, _VPoint& out) {
    const int parts = g.GetPartSize();
    // An empty shape has no end. Answering false lets callers clear PathEnd.set, so the next path
    // starts unjoined.
    if (parts == 0) return false;
    const int n = g.GetPartContentSize(parts - 1);
    if (n == 0) return false;
    out = g.GetPartPt(parts - 1, n - 1);
    return true;
}

// Puts pt in front of the first part, so that a line continues the one
// before it.
void Prepend(CComplexPt& g, const _VPoint& pt) {
    CVArray<_VPoint>* part = g.GetPart(0);
    // A shape with no parts is left as it is.
    if (part == nullptr) return;
    part->InsertAt(0, pt);
    // The bounding rectangle is widened by the added point, so it still covers every point of the
    // shape.
    _tamsu_vi::tagMBR mbr = g.GetMBR();
    mbr.grow_up(pt);
    g.SetMBR(mbr);
}

// "geo" of a step's path joined to the end of the previous step's path;
// prev becomes this path's end. Text that is not a path is passed on as it
// stands.
void StepPathGeo(CVBundle& el, const CVBundle* step, PathEnd& prev, CComplexPt* joined = nullptr) {
    const CVString* text = step != nullptr ? step->GetString(CVString("path")) : nullptr;
    CComplexPt g;
    // An answer of zero from JsonToComplexPt marks text that could not be read as a path.
    const bool read = text != nullptr && g.JsonToComplexPt(text) != 0;
    // Joining needs a parsed path, a known previous end and at least one part. Otherwise the raw
    // text is copied unchanged.
    if (read && prev.set && g.GetPartSize() > 0) {
        Prepend(g, prev.point);
        PutGeo(el, g);
    } else if (text != nullptr) {
        SetText(el, "geo", *text);
    }
    // The end is recorded only from a parsed, non-empty path. Unreadable text breaks the chain, so
    // the following step is not joined to an older end.
    prev.set = read && LastPoint(g, prev.point);
    // A caller asking for the parsed shape gets an empty one when the text did not parse.
    if (joined != nullptr) *joined = read ? g : CComplexPt();
}

// A nonzero answer from InitWithString means the JSON was parsed into the bundle.
bool Read(const CVString& json, CVBundle& into) { return into.InitWithString(json) != 0; }

int Finish(CVBundle& out, const Elements& list) {
    // Always answers 1, so a parser that gets this far reports success even with an empty list.
    out.SetBundleArray(CVString("dataset"), list);
    return 1;
}

// The start and end of a route; labelled routes carry "ud" and the default
// labels, traffic routes neither.
void RouteEnd(Elements& list, const CVBundle* point, bool start, int64_t in, bool labelled) {
    CVBundle el;
    // A labelled end carries "ud" even when the point has no "uid"; in that case it is written as
    // an empty string.
    if (labelled) CopyOr(el, "ud", point, "uid", CVString());
    // The start gets type 1 and style 17, the end type 2 and style 18; both use option 16.
    Style(el, start ? 1 : 2, start ? 17 : 18, start ? 17 : 18, 16, in);
    if (labelled) {
        // The default label is used only when the point has no "name".
        CopyOr(el, "tx", point, "name", CVString(start ? StartLabel() : EndLabel()));
    } else {
        Copy(el, "tx", point, "name");
    }
    Copy(el, "geo", point, "geo");
    list.Add(el);
}

// Start, turns and end of a car route; answers the index after the end.
int64_t CarPoints(Elements& list, const CVBundle& root, const CVArray<CVBundle>* steps, bool labelled) {
    const int n = Size(steps);
    // Index layout for n steps: the start is 0, the first step's start is 1, each step's end is 2
    // to n+1, the route end is n+2, and the answer is n+3. With 4 steps, paths begin at index 7.
    RouteEnd(list, Obj(&root, "start_point"), true, 0, labelled);
    int64_t in = 1;
    if (n > 0) {
        const CVBundle& first = At(steps, 0);
        CVBundle el;
        Style(el, 8, 37, 37, 8, in++);
        // The direction is scaled by 30, so a direction of 3 becomes 90.
        SetInt(el, "dir", static_cast<int64_t>(Int(&first, "direction")) * 30);
        Copy(el, "tx", &first, "start_desc");
        Copy(el, "geo", &first, "start_loc");
        list.Add(el);
    }
    for (int i = 0; i < n; ++i) {
        CVBundle el;
        Style(el, 8, 37, 37, 8, in++);
        // Each step end carries the direction of the step that follows it, so the last end has
        // none.
        if (i + 1 < n) SetInt(el, "dir", static_cast<int64_t>(Int(&At(steps, i + 1), "direction")) * 30);
        Copy(el, "geo", &At(steps, i), "end_loc");
        Copy(el, "tx", &At(steps, i), "end_desc");
        list.Add(el);
    }
    RouteEnd(list, Obj(&root, "end_point"), false, in++, labelled);
    return in;
}

// "legs" is read as a single object rather than an array, and its "steps" array is taken from it.
const CVArray<CVBundle>* RouteSteps(const CVBundle* routes) { return Arr(Obj(routes, "legs"), "steps"); }

int CarRoute(CVBundle& out, const CVBundle& root) {
    const CVArray<CVBundle>* steps = RouteSteps(Obj(&root, "routes"));
    Elements list;
    int64_t in = CarPoints(list, root, steps, true);
    PathEnd prev;
    // Paths are numbered after every point, so point and path indices never overlap.
    for (int j = 0; j < Size(steps); ++j) {
        CVBundle el;
        PathStyle(el, 63, 68, in++);
        StepPathGeo(el, &At(steps, j), prev);
        list.Add(el);
    }
    return Finish(out, list);
}

// The first segment of a bus step.
const CVBundle* Segment(const CVBundle& step) {
    const CVArray<CVBundle>* line = Arr(&step, "busline");
    // Only the first segment of a step is used. A step without "busline" gives null, which reads
    // as type 0 and distance 0.
    return Size(line) > 0 ? &At(line, 0) : nullptr;
}

constexpr int kRide = 3;
constexpr int kWalk = 5;
constexpr int kShortestShown = 10;  // metres; shorter walks and rides draw nothing

void Stop(Elements& list, const CVBundle* seg, bool boarding, int64_t in) {
    const CVBundle* vehicle = Obj(seg, "vehicle");
    // Vehicle type 1 gets style 16; any other type, a missing vehicle included, gets 15.
    const int style = Int(vehicle, "type") == 1 ? 16 : 15;
    CVBundle el;
    Copy(el, "ud", vehicle, boarding ? "start_uid" : "end_uid");
    Style(el, 8, style, style, 11, in);
    Copy(el, "tx", seg, "instructions");
    Copy(el, "geo", seg, boarding ? "start_location" : "end_location");
    list.Add(el);
}

// Elements of a traffic step: its path cut into pieces of "end" point
// counts, each styled by its "status". Pieces stop at the shorter of the two
// arrays and at the end of the path.
void TrafficPieces(Elements& list, const CComplexPt& path, const CVBundle* traffic, int64_t in, PathEnd& prev) {
    const CVArray<double>* ends = traffic != nullptr ? traffic->GetDoubleArray(CVString("end")) : nullptr;
    const CVArray<double>* status = traffic != nullptr ? traffic->GetDoubleArray(CVString("status")) : nullptr;
    if (ends == nullptr || status == nullptr) return;
    // The number of pieces is the smaller of the two array sizes.
    const int pieces = ends->GetSize() < status->GetSize() ? ends->GetSize() : status->GetSize();
    int64_t start = 0;
    for (int j = 0; j < pieces; ++j) {
        const double countValue = (*ends)[j];
        // Rejects NaN, negative values and counts too large for int before converting.
        if (!(countValue >= 0) || countValue > INT32_MAX) break;
        const int64_t count = static_cast<int64_t>(countValue);
        CComplexPt piece;
        if (count == 0) {
            piece = path;
        } else {
            // Pieces take consecutive point ranges of the first part. Ends [3, 2] over six points
            // give points 0 to 2, then 3 to 4. A range running past the last point stops the loop.
            const int64_t last = start + count - 1;
            if (last >= path.GetPartContentSize(0)) break;
            piece = path.Mid(0, static_cast<int>(start), static_cast<int>(last));
        }
        if (piece.GetPartSize() == 0) break;
        // A piece is joined to the end of the piece before it unless it already starts there.
        // Because prev persists across calls, pieces of neighbouring steps also join without gaps.
        if (prev.set && !(piece.GetPartPt(0, 0) == prev.point)) Prepend(piece, prev.point);
        CVBundle el;
        SetInt(el, "in", in);
        SetInt(el, "ty", 2);
        const double s = (*status)[j];
        // Status 0 to 3 picks styles 72 to 75 and 76 to 79; status 2, for example, gives 74 and
        // 78. Any other status leaves both keys out.
        if (s >= 0 && s <= 3) {
            SetInt(el, "nst", 72 + static_cast<int>(s));
            SetInt(el, "fst", 76 + static_cast<int>(s));
        }
        PutGeo(el, piece);
        list.Add(el);
        prev.set = LastPoint(piece, prev.point);
        start += count;
    }
}

bool ResultType(const CVBundle& root, std::initializer_list<int> types) {
    // A missing "result_type" reads as 0, which matches none of the lists passed here.
    const int t = Int(&root, "result_type");
    for (int want : types) {
        if (t == want) return true;
    }
    return false;
}

}  // namespace

int ParaseLocationOverlay(CVBundle& out, const CVString& json) {
    CVBundle root;
    // Only checks that "type" and "data" exist; the whole parsed answer is handed back unchanged.
    if (!Read(json, root) || !Has(&root, "type") || !Has(&root, "data")) return 0;
    out = root;
    return 1;
}

int ParseCompassOverlay(CVBundle& out, const CVString& json) {
    CVBundle root;
    if (!Read(json, root)) return 0;
    out = root;
    return 1;
}

int ParseCarRouteData(CVBundle& out, const CVString& json) {
    CVBundle root;
    if (!Read(json, root)) return 0;
    return CarRoute(out, root);
}

// Foot routes use exactly the car-route layout.
int ParseFootRouteData(CVBundle& out, const CVString& json) { return ParseCarRouteData(out, json); }

int ParseBusRouteData(CVBundle& out, const CVString& json, int routeIndex) {
    CVBundle root;
    if (!Read(json, root)) return 0;
    const CVArray<CVBundle>* routes = Arr(&root, "routes");
    // An index outside the routes array fails with 0; a missing array counts as size 0, so it
    // fails too.
    if (routeIndex < 0 || routeIndex >= Size(routes)) return 0;
    const CVArray<CVBundle>* steps = RouteSteps(&At(routes, routeIndex));
    const int n = Size(steps);
    Elements list;
    const CVBundle* startPoint = Obj(&root, "start_point");
    RouteEnd(list, startPoint, true, 0, true);
    // d is the next free index, since the start took 0.
    int64_t d = 1;
    for (int i = 0; i < n; ++i) {
        const CVBundle* seg = Segment(At(steps, i));
        const int type = Int(seg, "type");
        const bool long_ = Int(seg, "distance") > kShortestShown;
        if (type == kWalk && long_ && i == 0) {
            RouteEnd(list, startPoint, true, 0, true);
            ++d;
        }
        // A ride adds a boarding stop at d and an alighting stop at d+1.
        if (type == kRide) {
            Stop(list, seg, true, d);
            Stop(list, seg, false, d + 1);
            d += 2;
        }
        // A last walk step longer than 10 metres adds an arrival point, with the default arrival
        // label, at the step's end location.
        if (type == kWalk && long_ && i == n - 1) {
            CVBundle el;
            Style(el, 2, 18, 18, 16, d++);
            SetText(el, "tx", CVString(ArrivalLabel()));
            Copy(el, "geo", seg, "end_location");
            list.Add(el);
        }
    }
    // The route end takes index d, and paths are numbered from d+1.
    RouteEnd(list, Obj(&root, "end_point"), false, d, true);
    int64_t j = d + 1;
    for (int i = 0; i < n; ++i) {
        const CVBundle* seg = Segment(At(steps, i));
        const int type = Int(seg, "type");
        // Only walks and rides longer than 10 metres get paths. Walks use style 62 and rides 61,
        // both with focus style 68, and only walks carry instruction text.
        if (Int(seg, "distance") <= kShortestShown || (type != kWalk && type != kRide)) continue;
        CVBundle el;
        PathStyle(el, type == kWalk ? 62 : 61, 68, j++);
        if (type == kWalk) Copy(el, "tx", seg, "instructions");
        Copy(el, "geo", seg, "path_geo");
        list.Add(el);
    }
    return Finish(out, list);
}

int ParseRouteOverlay(CVBundle& out, const CVString& json, const CVBundle& param) {
    CVBundle root;
    if (!Read(json, root)) return 0;
    switch (Int(&root, "result_type")) {
        case 14:
            // The bus parser reads json again on its own. It picks the route by "routeIndex" in
            // param, which reads as 0 when missing.
            return ParseBusRouteData(out, json, Int(&param, "routeIndex"));
        case 20:
        case 31:
            // For these result types the answer is always 1.
            CarRoute(out, root);
            return 1;
        default:
            return 0;
    }
}

int ParseITSRouteOverlay(CVBundle& out, const CVString& json) {
    CVBundle root;
    if (!Read(json, root)) return 0;
    const CVBundle* traffic = Obj(&root, "traffic");
    // Without "traffic", an answer that has "routes" is drawn as a plain car route; one without
    // fails.
    if (traffic == nullptr) return Has(&root, "routes") ? CarRoute(out, root) : 0;
    const CVBundle* routes = Obj(&root, "routes");
    if (routes != nullptr) {
        mRouteBundle = *routes;
    }
    const CVBundle stored = mRouteBundle;
    const CVArray<CVBundle>* steps = RouteSteps(&stored);
    Elements list;
    // Ends here are unlabelled: no "ud" and no default labels. Points are indexed as in CarPoints,
    // and traffic pieces continue from the returned index.
    const int64_t after = CarPoints(list, root, steps, false);
    const CVArray<CVBundle>* trafficSteps = RouteSteps(traffic);
    // Route steps and traffic steps pair up by position; extra steps on either side are ignored.
    const int n = Size(steps) < Size(trafficSteps) ? Size(steps) : Size(trafficSteps);
    // Two chains are kept: stepEnd joins each step's path to the end of the step before, before
    // cutting, while pieceEnd joins the cut pieces to one another.
    PathEnd stepEnd;
    PathEnd pieceEnd;
    for (int i = 0; i < n; ++i) {
        CVBundle unused;
        CComplexPt path;
        // The element filled here is discarded; only the joined shape in path is used.
        StepPathGeo(unused, &At(steps, i), stepEnd, &path);
        if (path.GetPartSize() == 0) continue;
        // All pieces of step i share the index after + i.
        TrafficPieces(list, path, &At(trafficSteps, i), after + i, pieceEnd);
    }
    return Finish(out, list);
}

int ParsePoiOverlay(CVBundle& out, const CVString& json, const CVBundle& param) {
    CVBundle root;
    if (!Read(json, root) || !ResultType(root, {11, 12, 21})) return 0;
    Elements list;
    // An address answer yields a single element from "addrinfo" and no pois; if "addrinfo" is
    // missing, parsing fails.
    if (root.GetBool(CVString("op_addr")) != 0) {
        const CVBundle* addr = Obj(&root, "addrinfo");
        if (addr == nullptr) return 0;
        CVBundle el;
        Style(el, 13, 23, 23, 15, 0);
        Copy(el, "tx", addr, "name");
        Copy(el, "geo", addr, "geo");
        list.Add(el);
        return Finish(out, list);
    }
    const CVArray<CVBundle>* pois = Arr(&root, "pois");
    const int n = Size(pois);
    if (n == 0) return 0;
    // The accuracy filter applies only when param asks for it and there is more than one poi, so a
    // single poi is always kept.
    const bool accurateOnly = Int(&param, "accFlag") == 1 && n != 1;
    int kept = 0;
    for (int i = 0; i < n; ++i) {
        const CVBundle& poi = At(pois, i);
        const int type = Int(&poi, "type");
        // Pois of types 2 and 4 are skipped and do not advance kept.
        if (type == 2 || type == 4) continue;
        if (accurateOnly && Int(&poi, "acc_flag") != 1) continue;
        ++kept;
        CVBundle el;
        Copy(el, "ud", &poi, "uid");
        SetInt(el, "align", 2);
        // kept numbers the shown pois from 1 and serves as their style, while the index stays the
        // poi's position i. Skipped pois therefore leave gaps in indices but not in styles.
        Style(el, 3, kept, kept, 15, i);
        Copy(el, "tx", &poi, "name");
        Copy(el, "geo", &poi, "geo");
        list.Add(el);
    }
    if (Has(&param, "centerX") && Has(&param, "centerY")) {
        CVBundle el;
        // The centre marker gets index -1 and empty text.
        Style(el, 25, 12, 12, 15, -1);
        SetText(el, "tx", CVString());
        PointGeo(el, Int(&param, "centerX"), Int(&param, "centerY"));
        list.Add(el);
    }
    return Finish(out, list);
}

int ParseFavOverlay(CVBundle& out, const CVString& json) {
    CVBundle root;
    if (!Read(json, root)) return 0;
    const int count = Int(&root, "favpoinum");
    if (count <= 0) return 0;
    const CVArray<CVBundle>* favs = Arr(&root, "favcontents");
    // At most the smaller of "favpoinum" and the real array size is read.
    const int n = count < Size(favs) ? count : Size(favs);
    Elements list;
    for (int i = 0; i < n; ++i) {
        const CVBundle& fav = At(favs, i);
        if (Int(&fav, "nactiontype") == 2) continue;
        CVBundle el;
        Style(el, 6, 22, 22, 8, i);
        const CVString key("addtimesec");
        // Text comes from "addtimesec" when it is a string. When it is an integer it is written in
        // decimal, and otherwise no "tx" is set.
        if (fav.GetString(key) != nullptr) {
            SetText(el, "tx", *fav.GetString(key));
        } else if (fav.ContainsKey(key)) {
            char digits[16];
            std::snprintf(digits, sizeof digits, "%d", fav.GetInt(key));
            SetText(el, "tx", CVString(digits));
        }
        const CVBundle* pt = Obj(&fav, "pt");
        // A missing "pt" reads both coordinates as 0.
        PointGeo(el, Int(pt, "x"), Int(pt, "y"));
        list.Add(el);
    }
    return Finish(out, list);
}

int ParsePoiBKGOverlay(CVBundle& out, const CVString& json) {
    CVBundle root;
    if (!Read(json, root) || !ResultType(root, {510})) return 0;
    const CVArray<CVBundle>* groups = Arr(&root, "dataelem");
    if (Size(groups) == 0) return 0;
    Elements list;
    for (int g = 0; g < Size(groups); ++g) {
        const CVArray<CVBundle>* data = Arr(&At(groups, g), "data");
        const int n = Size(data);
        for (int i = 0; i < n; ++i) {
            const CVBundle& poi = At(data, i);
            CVBundle el;
            SetInt(el, "align", 2);
            Copy(el, "ud", &poi, "uid");
            // The index is group times the current group's size plus position; with groups of 3,
            // group 1 item 2 gets 5.
            Style(el, 4, 25, 25, 11, static_cast<int64_t>(g) * n + i);
            Copy(el, "tx", &poi, "name");
            PointGeo(el, Int(&poi, "x"), Int(&poi, "y"));
            list.Add(el);
        }
    }
    return Finish(out, list);
}

int ParseBusLineOverlay(CVBundle& out, const CVString& json) {
    CVBundle root;
    if (!Read(json, root) || !ResultType(root, {18})) return 0;
    const CVArray<CVBundle>* lines = Arr(&root, "details");
    if (Size(lines) == 0) return 0;
    Elements list;
    int64_t in = 0;
    for (int l = 0; l < Size(lines); ++l) {
        const CVBundle& line = At(lines, l);
        const CVArray<CVBundle>* stations = Arr(&line, "stations");
        for (int s = 0; s < Size(stations); ++s) {
            CVBundle el;
            Copy(el, "ud", &At(stations, s), "uid");
            Style(el, 23, 14, 14, 8, in++);
            Copy(el, "tx", &At(stations, s), "name");
            Copy(el, "geo", &At(stations, s), "geo");
            list.Add(el);
        }
        CVBundle el;
        Copy(el, "ud", &line, "uid");
        Style(el, 11, 61, 61, 0, in++);
        Copy(el, "tx", &line, "name");
        Copy(el, "geo", &line, "geo");
        list.Add(el);
    }
    return Finish(out, list);
}

int ParseRGCOverlay(CVBundle& out, const CVString& json, const CVBundle& param) {
    CVBundle root;
    if (!Read(json, root)) return 0;
    Elements list;
    // A missing "rgcType" reads as 0, the surrounding-poi case. Values other than 0 to 3 give an
    // empty list but still answer 1.
    const int rgcType = Int(&param, "rgcType");
    if (rgcType == 0) {
        const CVArray<CVBundle>* pois = Arr(&root, "surround_poi");
        const int index = Int(&param, "rgcIndex");
        if (!ResultType(root, {44}) || index < 0 || index >= Size(pois)) return 0;
        const CVBundle& poi = At(pois, index);
        const CVBundle* point = Obj(&poi, "point");
        if (point != nullptr) {
            CVBundle el;
            Copy(el, "ud", &poi, "uid");
            Style(el, 14, 24, 24, 15, 0);
            Copy(el, "tx", &poi, "name");
            PointGeo(el, Int(point, "x"), Int(point, "y"));
            list.Add(el);
        }
    } else if (rgcType == 1) {
        if (!ResultType(root, {6})) return 0;
        const CVBundle* base = Obj(&root, "baseinfo");
        if (base != nullptr) {
            CVBundle el;
            Copy(el, "ud", base, "uid");
            Copy(el, "tx", base, "name");
            Copy(el, "geo", base, "geo");
            Style(el, 16, 24, 24, 15, 0);
            list.Add(el);
        }
    } else if (rgcType == 2 || rgcType == 3) {
        if (rgcType == 2 && !ResultType(root, {33})) return 0;
        CVBundle el;
        PointGeo(el, Int(&root, "x"), Int(&root, "y"));
        Copy(el, "tx", &root, "name");
        // Only rgcType 3 takes "type" from the answer, and that case also skips the result-type
        // check; every other case uses type 15.
        const int ty = rgcType == 3 && Has(&root, "type") ? Int(&root, "type") : 15;
        Style(el, ty, 24, 24, 15, 0);
        list.Add(el);
    }
    return Finish(out, list);
}

int ParseCalDisOverlay(CVBundle& out, const CVString& json) {
    CVBundle root;
    Elements list;
    // A parse failure or a missing "dataset" gives an empty list, which Finish still reports as
    // success.
    const CVArray<CVBundle>* points = Read(json, root) ? Arr(&root, "dataset") : nullptr;
    const int n = Size(points);
    CComplexPt line;
    line.SetType(_tamsu_vi::VECTOR_TYPE_LINE);
    _VPoint prev;
    for (int i = 0; i < n; ++i) {
        CVBundle el;
        SetInt(el, "in", i);
        // The first point gets style 34, middle points 36 and the last 35. The last is tested
        // first, so a single point gets 35.
        SetInt(el, "nst", i == n - 1 ? 35 : (i == 0 ? 34 : 36));
        const CVBundle& p = At(points, i);
        PointGeo(el, Int(&p, "x"), Int(&p, "y"));
        SetInt(el, "ty", 25);
        list.Add(el);
        _VPoint pt;
        // Uses the same scaling as PointGeo, so the line's vertices match the markers.
        pt.x = Clamp32(static_cast<int64_t>(Int(&p, "x")) * 100);
        pt.y = Clamp32(static_cast<int64_t>(Int(&p, "y")) * 100);
        CVArray<_VPoint> part;
        // Each part after the first is a two-point segment from the previous point, while the
        // first part holds only the first point. Five points give one single-point part and four
        // segments.
        if (i > 0) part.Add(prev);
        part.Add(pt);
        line.AddPart(&part);
        prev = pt;
    }
    if (n > 0) {
        CVBundle el;
        // The line takes index n, after the markers numbered 0 to n-1.
        Style(el, 25, 70, 70, 11, n);
        PutGeo(el, line);
        list.Add(el);
    }
    return Finish(out, list);
}

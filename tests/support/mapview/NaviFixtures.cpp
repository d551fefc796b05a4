/*
 * Builds the test inputs for the navigation display: point lists for routes, the bundles a layer
 * data callback hands back for the route and compass layers, a process-wide scripted callback, and
 * a style engine that answers from tables. RouteAnswer::Build turns each element into a bundle in
 * a "dataset" array, with the element's geometry as JSON text under "geo", and then adds only the
 * flags and car keys that were set. The scripted callback shares one heap bundle with Answer,
 * AnswerNothing and Reset, all guarded by one mutex, so a test sets the answer before the layer
 * asks and calls Reset between tests. TableStyle keeps its line and point maps under its own
 * mutex, and the icons it hands out point into pixel buffers that the table owns.
 */
#include "NaviFixtures.h"

#include <atomic>

#include "com/util/spatial/ComplexPt.h"

namespace vitest {

using _tamsu_vi::_VPoint;
using _tamsu_vi::CVArray;
using _tamsu_vi::CVBundle;
using _tamsu_vi::CVString;

// Even indices sit on y0 and odd ones amplitude above it. For example, count 4, x0 0, y0 0, step
// 10 and amplitude 5 give (0,0), (10,5), (20,0), (30,5). A count of 0 gives an empty vector.
std::vector<_VPoint> ZigZagRoute(int count, int x0, int y0, int step, int amplitude) {
    std::vector<_VPoint> points(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        points[i].x = x0 + i * step;
        points[i].y = y0 + (i % 2) * amplitude;
    }
    return points;
}

// Point i is (x0 + i*dx, y0 + i*dy). For example, count 3 from (0,0) with (5,-2) gives (0,0),
// (5,-2), (10,-4).
std::vector<_VPoint> StraightRoute(int count, int x0, int y0, int dx, int dy) {
    std::vector<_VPoint> points(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        points[i].x = x0 + i * dx;
        points[i].y = y0 + i * dy;
    }
    return points;
}

// All parts of one element go into a single line-type complex point, so an element with two parts
// yields one "geo" string that holds two parts.
CVBundle RouteAnswer::Build() const {
    CVBundle out;
    CVArray<CVBundle> dataset;
    for (const RouteElement& e : elements) {
        _tamsu_vi::CComplexPt geo;
        geo.SetType(_tamsu_vi::VECTOR_TYPE_LINE);
        for (const std::vector<_VPoint>& part : e.parts) {
            CVArray<_VPoint> points;
            for (const _VPoint& p : part) points.Add(p);
            geo.AddPart(&points);
        }
        CVString text;
        geo.ComplexPtToJson(&text);
        CVBundle b;
        b.SetString(CVString("geo"), text);
        b.SetInt(CVString("nst"), e.nst);
        b.SetInt(CVString("fst"), e.fst);
        b.SetInt(CVString("dir"), e.dir);
        b.SetInt(CVString("of"), e.of);
        b.SetInt(CVString("ty"), e.ty);
        b.SetInt(CVString("in"), e.in);
        dataset.Add(b);
    }
    // With no elements the "dataset" key is left out entirely rather than written as an empty
    // array, unlike CompassAnswer.
    if (!elements.empty()) out.SetBundleArray(CVString("dataset"), dataset);
    const struct {
        const char* key;
        int value;
    } flags[] = {{"scanview", scanview},
                 {"scanuser", scanuser},
                 {"itsroute", itsroute},
                 {"cleardata", cleardata},
                 {"dataupdate", dataupdate}};
    // A flag is written only when it is >= 0, so the default -1 omits the key, 0 writes false and
    // any positive value writes true.
    for (const auto& f : flags)
        if (f.value >= 0) out.SetBool(CVString(f.key), f.value);
    // Only the sentinel -1000000 omits the car keys. OneElementRoute's default carindex of -1
    // therefore still writes carindex -1, together with carpos_index, carpos_x and carpos_y, all
    // 0.
    if (carindex != -1000000) {
        out.SetInt(CVString("carindex"), carindex);
        out.SetInt(CVString("carpos_index"), carpos_index);
        out.SetInt(CVString("carpos_x"), carpos_x);
        out.SetInt(CVString("carpos_y"), carpos_y);
    }
    return out;
}

// Only the parts, nst, fst and carindex are set; the other element ints stay 0 and every flag
// stays -1, so Build leaves those flags out.
RouteAnswer OneElementRoute(const std::vector<std::vector<_VPoint>>& parts, int carindex, int nst, int fst) {
    RouteAnswer a;
    RouteElement e;
    e.parts = parts;
    e.nst = nst;
    e.fst = fst;
    a.elements.push_back(e);
    a.carindex = carindex;
    return a;
}

// Each position writes "x" and "y", and "hidetime" only when it is >= 0. "dataset" is always
// written, even when positions is empty.
CVBundle CompassAnswer(const std::vector<CompassPosition>& positions) {
    CVArray<CVBundle> dataset;
    for (const CompassPosition& p : positions) {
        CVBundle b;
        b.SetInt(CVString("x"), p.x);
        b.SetInt(CVString("y"), p.y);
        if (p.hidetime >= 0) b.SetInt(CVString("hidetime"), p.hidetime);
        dataset.Add(b);
    }
    CVBundle out;
    out.SetBundleArray(CVString("dataset"), dataset);
    return out;
}

// ---------------------------------------------------------------- callback

namespace {

std::mutex g_answerLock;
// The answer bundle is allocated on the first Answer call, reused on later calls, and freed by
// AnswerNothing. While it is null, the callback answers 0.
CVBundle* g_answer = nullptr;
std::atomic<int> g_calls{0};

// Every invocation is counted, including the ones that answer 0. The copy into out happens under
// the lock, so a concurrent Answer cannot replace the bundle in the middle of the copy. The handle
// and cookie are ignored.
int ScriptedCallback(CVBundle& out, unsigned long /*handle*/, unsigned long& /*cookie*/) {
    g_calls.fetch_add(1);
    std::lock_guard<std::mutex> hold(g_answerLock);
    if (g_answer == nullptr) return 0;
    out = *g_answer;
    return 1;
}

}  // namespace

_tamsu_framework::LayerDataCallback ScriptedLayerData::Callback() { return &ScriptedCallback; }

void ScriptedLayerData::Answer(const CVBundle& bundle) {
    std::lock_guard<std::mutex> hold(g_answerLock);
    if (g_answer == nullptr) g_answer = new CVBundle;
    *g_answer = bundle;
}

void ScriptedLayerData::AnswerNothing() {
    std::lock_guard<std::mutex> hold(g_answerLock);
    delete g_answer;
    g_answer = nullptr;
}

int ScriptedLayerData::Calls() { return g_calls.load(); }

// Drops the answer and then zeroes the count, so the next test starts with no answer and Calls()
// at 0.
void ScriptedLayerData::Reset() {
    AnswerNothing();
    g_calls.store(0);
}

// ---------------------------------------------------------------- styles

TableStyle::~TableStyle() {
    for (auto& p : points_) {
        p.second->icon.pixels = nullptr;  // owned by the table
        delete p.second;
    }
}

// width is stored in weight and texture in the field named unused. A later AddLine with the same
// id replaces the earlier style.
void TableStyle::AddLine(int id, uint32_t colour, int width, int texture) {
    std::lock_guard<std::mutex> hold(lock_);
    _tamsu_framework::tagLineStyle line;
    line.id = id;
    line.colour = colour;
    line.weight = width;
    line.unused = texture;
    lines_[id] = line;
}

void TableStyle::AddPoint(int id, const std::string& name, uint32_t width, uint32_t height, uint32_t rgba,
                          bool broken) {
    std::lock_guard<std::mutex> hold(lock_);
    Point* p = new Point;
    p->icon.kind = _tamsu_framework::MAPDISSTYLE_ICON;
    p->icon.fileName = CVString(name.c_str());
    p->broken = broken;
    // Each texture side is the smallest power of two, starting from 1, that is at least the icon
    // side. For example, 16x32 stays 16x32, while 20x5 becomes 32x8.
    uint32_t tw = 1, th = 1;
    while (tw < width) tw <<= 1;
    while (th < height) th <<= 1;
    p->icon.width = width;
    p->icon.height = height;
    p->icon.textureWidth = tw;
    p->icon.textureHeight = th;
    p->icon.bitsPerPixel = 32;
    // The buffer covers the whole texture at 4 bytes per pixel, not just the icon area.
    p->pixels.resize(static_cast<size_t>(tw) * th * 4);
    for (size_t i = 0; i < p->pixels.size(); i += 4) {
        // Byte c takes bits 8c to 8c+7 of rgba, lowest byte first. For example, 0xFF808080 fills
        // each pixel with the bytes 80 80 80 FF.
        for (int c = 0; c < 4; ++c) p->pixels[i + c] = static_cast<uint8_t>(rgba >> (8 * c));
    }
    // A replaced Point is deleted, so each id maps to exactly one Point.
    auto it = points_.find(id);
    if (it != points_.end()) delete it->second;
    points_[id] = p;
}

// Matches either the table's own icon object or any icon with an equal fileName, taking the first
// match in ascending id order. On success it copies the sizes and points pixels at the table's
// buffer, which lives until that id is replaced or the table is destroyed.
int TableStyle::LoadIconImage(_tamsu_framework::tagMapDisIconStyle* icon) {
    std::lock_guard<std::mutex> hold(lock_);
    if (icon == nullptr) return 0;
    for (auto& p : points_) {
        if (&p.second->icon != icon && !(p.second->icon.fileName == icon->fileName)) continue;
        // A broken match ends the search with 0, so a later point that has the same name is not
        // tried.
        if (p.second->broken) return 0;
        const _tamsu_framework::tagMapDisIconStyle& src = p.second->icon;
        icon->width = src.width;
        icon->height = src.height;
        icon->textureWidth = src.textureWidth;
        icon->textureHeight = src.textureHeight;
        icon->bitsPerPixel = 32;
        icon->pixels = p.second->pixels.data();
        return 1;
    }
    return 0;
}

// Returns the address of the icon stored inside the table, so writes through it, such as
// StreetStyle setting the frame's flag, change what later lookups see.
_tamsu_framework::tagMapDisIconStyle* TableStyle::GetPointDrawParam(int id) {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = points_.find(id);
    return it != points_.end() ? &it->second->icon : nullptr;
}

_tamsu_framework::tagLineStyle* TableStyle::GetLineDrawParam(int id) {
    std::lock_guard<std::mutex> hold(lock_);
    // Every lookup is counted, whether it hits or misses, which lets tests check how often lines
    // were asked for.
    ++lineLookups_;
    auto it = lines_.find(id);
    return it != lines_.end() ? &it->second : nullptr;
}

void TableStyle::AddRouteStyles() {
    AddLine(60, 0xFF00FF00u, 8);
    AddLine(61, 0xFF00FF00u, 8);
    AddPoint(30, "RouteArrow", 16, 32, 0xFFFFFFFFu);
    AddPoint(31, "RouteEdge", 16, 16, 0xFFFFFFFFu);
    AddLine(100, 0xFFFFFFFFu, 8, 30);
    AddLine(101, 0xFFFFFFFFu, 8, 31);
    AddLine(112, 0xFF808080u, 8, 30);
    AddLine(113, 0xFF808080u, 8, 31);
}

int TableStyle::LineLookups() const {
    std::lock_guard<std::mutex> hold(lock_);
    return lineLookups_;
}

}  // namespace vitest

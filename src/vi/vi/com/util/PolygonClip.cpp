// Polygon clipper: a scan-beam sweep over the edges of both polygons.
//
// The plane is cut by horizontal lines through every vertex and every edge
// crossing ("events"). Between two events no edge starts, ends or crosses
// another, so the active edges keep one left-to-right order and the parities
// of subject and clip are fixed in each gap between them; the operation's
// inside rule turns those parities into "inside the result" or not. At each
// event the sweep walks the points where edges meet the line, looks at the
// result's inside state around each point (below-left, below-right,
// above-left, above-right and between the edges meeting there), and joins the
// pieces of the result's boundary that meet at the point: output chains run
// up along contributing edges and along the line itself where the state
// above differs from the state below. Horizontal input edges never change a
// parity inside a beam and take no part; the boundary along them comes out of
// the above/below comparison.
//
// Chains are kept with the inside on their left (outer contours counter-
// clockwise with y up, holes clockwise), so two chain ends always meet tail
// to head and joins cost nothing. Strip results instead follow each inside
// span between two contributing edges from event to event and emit one
// left/right vertex pair per event line.
#include "com/util/PolygonClip.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "vos/VAllocFault.h"

namespace _tamsu_vi {
namespace {

// Smallest double step at 1: coincidence of edge slopes and crossings that
// are not worth computing.
const double kTolerance = 2.220446049250313e-16;

// Grows a malloc'd array to hold at least need elements; false on failure
// (the array is then unchanged).
template <typename T>
bool Reserve(T*& data, int& capacity, int need) {
    if (need <= capacity) return true;
    int next = capacity < 16 ? 16 : capacity;
    while (next < need) {
        if (next > (1 << 29)) return false;
        next *= 2;
    }
    void* p = VFaultRealloc(data, static_cast<size_t>(next) * sizeof(T));
    if (p == nullptr) return false;
    data = static_cast<T*>(p);
    capacity = next;
    return true;
}

// Bump allocator for the small records of one operation; everything is
// released at once when the operation ends.
class Arena {
public:
    Arena() : m_block(nullptr), m_used(0), m_size(0) {}
    ~Arena() {
        while (m_block != nullptr) {
            Block* next = m_block->next;
            std::free(m_block);
            m_block = next;
        }
    }
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    // Returns bytes of zeroed memory aligned for a double, or null.
    void* Allocate(size_t bytes) {
        bytes = (bytes + 15) & ~static_cast<size_t>(15);
        if (m_block == nullptr || m_used + bytes > m_size) {
            size_t size = bytes > kBlockBytes ? bytes : kBlockBytes;
            Block* b = static_cast<Block*>(VFaultMalloc(sizeof(Block) + size));
            if (b == nullptr) return nullptr;
            b->next = m_block;
            m_block = b;
            m_used = 0;
            m_size = size;
        }
        char* p = reinterpret_cast<char*>(m_block + 1) + m_used;
        m_used += bytes;
        std::memset(p, 0, bytes);
        return p;
    }

private:
    struct alignas(16) Block {
        Block* next;
    };
    static const size_t kBlockBytes = 64 * 1024;

    Block* m_block;  // newest block; older ones follow through next
    size_t m_used;   // bytes handed out of the newest block
    size_t m_size;   // usable bytes of the newest block
};

struct OutVertex {
    double x;
    double y;
    OutVertex* next;
};

// One open or closed piece of result boundary, head to tail in the order of
// travel (inside on the left). A chain joined into another points to it.
struct OutChain {
    OutVertex* head;
    OutVertex* tail;
    OutChain* proxy;
    OutChain* nextChain;  // every chain of the operation, for the output
    int closed;
};

// One triangle strip under construction.
struct Strip {
    double* xy;  // x, y pairs (malloc'd)
    int count;   // vertices
    int capacity;
    int continued;  // set while the current event extends it
    Strip* nextStrip;
};

struct SweepEdge {
    double xb, yb;       // lower end
    double xt, yt;       // upper end
    double dx;           // change of x per unit of y
    double x;            // x on the event line being processed
    int poly;            // 0 subject, 1 clip
    OutChain* out;       // chain running up this edge above the last event
    Strip* strip;        // strip whose left side this edge is
    SweepEdge* partner;  // the right side of that strip
};

// A run of coincident edges meeting one point of the event line from one
// side, as far as it changes the inside state.
struct Bundle {
    SweepEdge* first;
    double dx;
    int statusLeft;
    int statusRight;
    OutChain* chain;  // below the line: the chain that ran up the bundle
};

enum RayKind { kRayHRight, kRayAbove, kRayHLeft, kRayBelow };

// A piece of result boundary leaving the current point, in counter-clockwise
// order: right along the line, up along edges, left along the line, down
// along edges.
struct Ray {
    int kind;
    int statusAfter;  // inside state of the sector that follows
    int old;          // the piece already has a chain (below, left)
    double dx;
    int bundle;  // index of its bundle (above or below)
    OutChain* chain;
};

int CompareEdges(const void* a, const void* b) {
    const SweepEdge* p = static_cast<const SweepEdge*>(a);
    const SweepEdge* q = static_cast<const SweepEdge*>(b);
    if (p->yb != q->yb) return p->yb < q->yb ? -1 : 1;
    if (p->xb != q->xb) return p->xb < q->xb ? -1 : 1;
    if (p->dx != q->dx) return p->dx < q->dx ? -1 : 1;
    return 0;
}

int CompareDoubles(const void* a, const void* b) {
    double p = *static_cast<const double*>(a);
    double q = *static_cast<const double*>(b);
    return p < q ? -1 : (p > q ? 1 : 0);
}

// Points closer than this fraction of the largest coordinate are taken as
// one: far above the rounding noise of double arithmetic, far below the
// spacing of float coordinates.
const double kSnapRatio = 1e-12;

bool SameSlope(double a, double b) { return std::fabs(a - b) <= kTolerance; }

double XAt(const SweepEdge* e, double y) {
    if (y >= e->yt) return e->xt;
    if (y <= e->yb) return e->xb;
    return e->xb + (y - e->yb) * e->dx;
}

struct Box {
    double xmin, ymin, xmax, ymax;
};

bool Overlap(const Box& a, const Box& b) {
    return !(a.xmax < b.xmin || a.xmin > b.xmax || a.ymax < b.ymin || a.ymin > b.ymax);
}

// A contour takes part when it has three vertices or more, all finite.
bool UsableContour(const gpc_vertex_list& c) {
    if (c.num_vertices < 3 || c.vertex == nullptr) return false;
    for (int i = 0; i < c.num_vertices; ++i) {
        if (!std::isfinite(c.vertex[i].x) || !std::isfinite(c.vertex[i].y)) return false;
    }
    return true;
}

int ContourCount(const gpc_polygon* p) {
    if (p == nullptr || p->contour == nullptr || p->num_contours < 0) return 0;
    return p->num_contours;
}

Box ContourBox(const gpc_vertex_list& c) {
    Box b = {c.vertex[0].x, c.vertex[0].y, c.vertex[0].x, c.vertex[0].y};
    for (int i = 1; i < c.num_vertices; ++i) {
        double x = c.vertex[i].x, y = c.vertex[i].y;
        if (x < b.xmin) b.xmin = x;
        if (x > b.xmax) b.xmax = x;
        if (y < b.ymin) b.ymin = y;
        if (y > b.ymax) b.ymax = y;
    }
    return b;
}

class Sweep {
public:
    Sweep(gpc_op op, bool strips)
        : m_op(op),
          m_strips(strips),
          m_failed(false),
          m_edges(nullptr),
          m_edgeCount(0),
          m_ys(nullptr),
          m_yCount(0),
          m_below(nullptr),
          m_above(nullptr),
          m_belowCount(0),
          m_crossAt(nullptr),
          m_nextNew(0),
          m_snap(0),
          m_bBundles(nullptr),
          m_aBundles(nullptr),
          m_rays(nullptr),
          m_bounds(nullptr),
          m_boundX(nullptr),
          m_pairStrip(nullptr),
          m_chains(nullptr),
          m_firstStrip(nullptr) {}

    ~Sweep() {
        for (Strip* s = m_firstStrip; s != nullptr; s = s->nextStrip) std::free(s->xy);
        std::free(m_edges);
        std::free(m_ys);
        std::free(m_below);
        std::free(m_above);
        std::free(m_crossAt);
        std::free(m_bBundles);
        std::free(m_aBundles);
        std::free(m_rays);
        std::free(m_bounds);
        std::free(m_boundX);
        std::free(m_pairStrip);
    }
    Sweep(const Sweep&) = delete;
    Sweep& operator=(const Sweep&) = delete;

    // Collects the edges of the contours that take part; false on exhausted
    // memory.
    bool Build(const gpc_polygon* subject, const gpc_polygon* clip);
    // Runs the sweep; false on exhausted memory.
    bool Run();
    // Hand the result over (an empty one after a failure).
    void TakePolygon(gpc_polygon* result);
    void TakeStrips(gpc_tristrip* result);

private:
    int Inside(int s, int c) const {
        switch (m_op) {
            case GPC_DIFF:
                return s && !c;
            case GPC_INT:
                return s && c;
            case GPC_XOR:
                return s != c;
            default:
                return s || c;
        }
    }

    void ProcessEvent(double y);
    int MakeBundles(SweepEdge** list, int from, int to, int& s, int& c, Bundle* out, bool takeChains);
    void ConnectGroup(double x, double y, int nb, int na, int rbL, int rbR, int raL, int raR, OutChain*& pending);
    void Connect(Ray& r1, Ray& r2, double x, double y);
    void ProcessStrips(double y, int nBounds);
    void FindCrossings(double y, double yNext, double& next);

    OutChain* Find(OutChain* c) {
        if (c == nullptr) return nullptr;
        OutChain* root = c;
        while (root->proxy != nullptr) root = root->proxy;
        while (c->proxy != nullptr) {
            OutChain* next = c->proxy;
            c->proxy = root;
            c = next;
        }
        return root->closed ? nullptr : root;
    }
    OutVertex* NewVertex(double x, double y) {
        OutVertex* v = static_cast<OutVertex*>(m_arena.Allocate(sizeof(OutVertex)));
        if (v == nullptr) {
            m_failed = true;
            return nullptr;
        }
        v->x = x;
        v->y = y;
        return v;
    }
    void Append(OutChain* c, double x, double y) {
        OutVertex* v = NewVertex(x, y);
        if (v == nullptr) return;
        c->tail->next = v;
        c->tail = v;
    }
    void Prepend(OutChain* c, double x, double y) {
        OutVertex* v = NewVertex(x, y);
        if (v == nullptr) return;
        v->next = c->head;
        c->head = v;
    }
    OutChain* NewChain(double x, double y) {
        OutChain* c = static_cast<OutChain*>(m_arena.Allocate(sizeof(OutChain)));
        OutVertex* v = NewVertex(x, y);
        if (c == nullptr || v == nullptr) {
            m_failed = true;
            return nullptr;
        }
        c->head = c->tail = v;
        c->nextChain = m_chains;
        m_chains = c;
        return c;
    }
    Strip* NewStrip() {
        Strip* s = static_cast<Strip*>(m_arena.Allocate(sizeof(Strip)));
        if (s == nullptr) {
            m_failed = true;
            return nullptr;
        }
        s->nextStrip = m_firstStrip;
        m_firstStrip = s;
        return s;
    }
    void StripVertex(Strip* s, double x, double y) {
        int cap2 = s->capacity * 2;
        if (!Reserve(s->xy, cap2, s->count * 2 + 2)) {
            m_failed = true;
            return;
        }
        s->capacity = cap2 / 2;
        s->xy[s->count * 2] = x;
        s->xy[s->count * 2 + 1] = y;
        ++s->count;
    }

    gpc_op m_op;
    bool m_strips;  // strip result instead of contours
    bool m_failed;  // memory ran out; the result is empty

    // Edges sorted by their lower end, and the distinct vertex heights.
    SweepEdge* m_edges;
    int m_edgeCount;
    double* m_ys;
    int m_yCount;

    // Active edges in the beam below the current line, and the list being
    // built for the beam above; crossAt[i] is where below[i] and below[i+1]
    // cross (infinity when they do not before the next vertex height).
    SweepEdge** m_below;
    SweepEdge** m_above;
    int m_belowCount;
    double* m_crossAt;
    int m_nextNew;  // first edge not yet taken into the active list
    double m_snap;  // distance below which two points are one (rounding noise)

    // Scratch of one event: bundles below and above the current point, the
    // rays around it, and (strip results) the contributing runs above the
    // whole line.
    Bundle* m_bBundles;
    Bundle* m_aBundles;
    Ray* m_rays;
    Bundle* m_bounds;
    double* m_boundX;
    Strip** m_pairStrip;

    Arena m_arena;        // vertices, chains and strip records
    OutChain* m_chains;   // every chain made
    Strip* m_firstStrip;  // every strip made
};

bool Sweep::Build(const gpc_polygon* subject, const gpc_polygon* clip) {
    const gpc_polygon* polys[2] = {subject, clip};
    int counts[2] = {ContourCount(subject), ContourCount(clip)};
    char* use[2] = {nullptr, nullptr};
    Box* boxes[2] = {nullptr, nullptr};
    bool ok = true;
    for (int p = 0; p < 2 && ok; ++p) {
        if (counts[p] == 0) continue;
        use[p] = static_cast<char*>(VFaultCalloc(static_cast<size_t>(counts[p]), 1));
        boxes[p] = static_cast<Box*>(VFaultMalloc(static_cast<size_t>(counts[p]) * sizeof(Box)));
        if (use[p] == nullptr || boxes[p] == nullptr) {
            ok = false;
            break;
        }
        for (int i = 0; i < counts[p]; ++i) {
            use[p][i] = UsableContour(polys[p]->contour[i]) ? 1 : 0;
            if (use[p][i]) boxes[p][i] = ContourBox(polys[p]->contour[i]);
        }
    }

    // Contours that cannot meet the other polygon change nothing in an
    // intersection or a difference: leave them out.
    if (ok && (m_op == GPC_INT || m_op == GPC_DIFF) && counts[0] > 0 && counts[1] > 0) {
        char* keepClip = static_cast<char*>(VFaultCalloc(static_cast<size_t>(counts[1]), 1));
        char* keepSubj = static_cast<char*>(VFaultCalloc(static_cast<size_t>(counts[0]), 1));
        if (keepClip == nullptr || keepSubj == nullptr) {
            ok = false;
        } else {
            for (int s = 0; s < counts[0]; ++s) {
                if (!use[0][s]) continue;
                for (int c = 0; c < counts[1]; ++c) {
                    if (use[1][c] && Overlap(boxes[0][s], boxes[1][c])) {
                        keepClip[c] = 1;
                        keepSubj[s] = 1;
                    }
                }
            }
            for (int c = 0; c < counts[1]; ++c) use[1][c] = use[1][c] && keepClip[c];
            if (m_op == GPC_INT) {
                for (int s = 0; s < counts[0]; ++s) use[0][s] = use[0][s] && keepSubj[s];
            }
        }
        std::free(keepClip);
        std::free(keepSubj);
    }

    long long total = 0;
    for (int p = 0; p < 2 && ok; ++p) {
        for (int i = 0; i < counts[p]; ++i) {
            if (use[p][i]) total += polys[p]->contour[i].num_vertices;
        }
    }
    if (ok && total > (1 << 28)) ok = false;
    if (ok && total > 0) {
        m_edges = static_cast<SweepEdge*>(VFaultCalloc(static_cast<size_t>(total), sizeof(SweepEdge)));
        m_ys = static_cast<double*>(VFaultMalloc(static_cast<size_t>(total) * 2 * sizeof(double)));
        if (m_edges == nullptr || m_ys == nullptr) ok = false;
    }
    for (int p = 0; p < 2 && ok; ++p) {
        for (int i = 0; i < counts[p]; ++i) {
            if (!use[p][i]) continue;
            const gpc_vertex_list& c = polys[p]->contour[i];
            for (int k = 0; k < c.num_vertices; ++k) {
                const gpc_vertex& a = c.vertex[k];
                const gpc_vertex& b = c.vertex[(k + 1) % c.num_vertices];
                double ax = a.x, ay = a.y, bx = b.x, by = b.y;
                if (ay == by) continue;  // horizontal: no parity change in any beam
                SweepEdge& e = m_edges[m_edgeCount++];
                if (ay < by) {
                    e.xb = ax;
                    e.yb = ay;
                    e.xt = bx;
                    e.yt = by;
                } else {
                    e.xb = bx;
                    e.yb = by;
                    e.xt = ax;
                    e.yt = ay;
                }
                e.dx = (e.xt - e.xb) / (e.yt - e.yb);
                e.poly = p;
            }
        }
    }
    for (int p = 0; p < 2; ++p) {
        std::free(use[p]);
        std::free(boxes[p]);
    }
    if (!ok) {
        m_failed = true;
        return false;
    }
    if (m_edgeCount == 0) return true;

    std::qsort(m_edges, static_cast<size_t>(m_edgeCount), sizeof(SweepEdge), CompareEdges);
    double extent = 0;
    for (int i = 0; i < m_edgeCount; ++i) {
        const SweepEdge& e = m_edges[i];
        double m = std::fmax(std::fmax(std::fabs(e.xb), std::fabs(e.xt)), std::fmax(std::fabs(e.yb), std::fabs(e.yt)));
        if (m > extent) extent = m;
    }
    m_snap = extent * kSnapRatio;
    for (int i = 0; i < m_edgeCount; ++i) {
        m_ys[2 * i] = m_edges[i].yb;
        m_ys[2 * i + 1] = m_edges[i].yt;
    }
    std::qsort(m_ys, static_cast<size_t>(m_edgeCount) * 2, sizeof(double), CompareDoubles);
    m_yCount = 1;
    for (int i = 1; i < m_edgeCount * 2; ++i) {
        if (m_ys[i] != m_ys[m_yCount - 1]) m_ys[m_yCount++] = m_ys[i];
    }

    size_t n = static_cast<size_t>(m_edgeCount) + 2;
    m_below = static_cast<SweepEdge**>(VFaultMalloc(n * sizeof(SweepEdge*)));
    m_above = static_cast<SweepEdge**>(VFaultMalloc(n * sizeof(SweepEdge*)));
    m_crossAt = static_cast<double*>(VFaultMalloc(n * sizeof(double)));
    m_bBundles = static_cast<Bundle*>(VFaultMalloc(n * sizeof(Bundle)));
    m_aBundles = static_cast<Bundle*>(VFaultMalloc(n * sizeof(Bundle)));
    m_rays = static_cast<Ray*>(VFaultMalloc((2 * n + 2) * sizeof(Ray)));
    if (m_strips) {
        m_bounds = static_cast<Bundle*>(VFaultMalloc(n * sizeof(Bundle)));
        m_boundX = static_cast<double*>(VFaultMalloc(n * sizeof(double)));
        m_pairStrip = static_cast<Strip**>(VFaultMalloc(n * sizeof(Strip*)));
    }
    if (m_below == nullptr || m_above == nullptr || m_crossAt == nullptr || m_bBundles == nullptr ||
        m_aBundles == nullptr || m_rays == nullptr ||
        (m_strips && (m_bounds == nullptr || m_boundX == nullptr || m_pairStrip == nullptr))) {
        m_failed = true;
        return false;
    }
    return true;
}

bool Sweep::Run() {
    if (m_failed) return false;
    if (m_edgeCount == 0) return true;
    m_belowCount = 0;
    int yi = 0;
    double y = m_ys[0];
    while (!m_failed) {
        ProcessEvent(y);
        while (yi < m_yCount && m_ys[yi] <= y) ++yi;
        if (yi >= m_yCount) break;
        double next = m_ys[yi];
        FindCrossings(y, m_ys[yi], next);
        y = next;
    }
    return !m_failed;
}

// Crossings of neighbouring active edges between the line just processed (y)
// and the next vertex height; the first one is the next event.
void Sweep::FindCrossings(double y, double yNext, double& next) {
    double right = m_belowCount > 0 ? XAt(m_below[0], yNext) : 0;
    for (int i = 0; i + 1 < m_belowCount; ++i) {
        m_crossAt[i] = HUGE_VAL;
        SweepEdge* a = m_below[i];
        SweepEdge* b = m_below[i + 1];
        double left = right;
        right = XAt(b, yNext);
        if (left <= right) continue;
        double denom = a->dx - b->dx;
        if (denom <= kTolerance) continue;
        double yc = y + (b->x - a->x) / denom;
        if (!(yc > y)) yc = std::nextafter(y, HUGE_VAL);
        if (yc > yNext || yNext - yc <= m_snap) yc = yNext;
        m_crossAt[i] = yc;
        if (yc < next) next = yc;
    }
}

// Splits list[from, to) (edges meeting one point, in left-to-right order on
// their side of the line) into coincident runs, updates the parities s and c
// across them, and keeps the runs that change the inside state.
int Sweep::MakeBundles(SweepEdge** list, int from, int to, int& s, int& c, Bundle* out, bool takeChains) {
    int count = 0;
    int k = from;
    while (k < to) {
        int m = k;
        int ns = 0, nc = 0;
        OutChain* chain = nullptr;
        do {
            SweepEdge* e = list[m];
            if (e->poly == 0)
                ++ns;
            else
                ++nc;
            if (takeChains && chain == nullptr && e->out != nullptr) chain = e->out;
            ++m;
        } while (m < to && SameSlope(list[m]->dx, list[k]->dx));
        int before = Inside(s, c);
        s ^= ns & 1;
        c ^= nc & 1;
        int after = Inside(s, c);
        if (before != after) {
            Bundle& b = out[count++];
            b.first = list[k];
            b.dx = list[k]->dx;
            b.statusLeft = before;
            b.statusRight = after;
            b.chain = chain;
        }
        k = m;
    }
    return count;
}

void Sweep::ProcessEvent(double y) {
    // Where the active edges meet the line. Edges found to cross here are
    // put on one point, and rounding is never allowed to reverse the order.
    for (int i = 0; i < m_belowCount; ++i) m_below[i]->x = XAt(m_below[i], y);
    for (int i = 0; i + 1 < m_belowCount; ++i) {
        if (m_crossAt[i] == y) m_below[i + 1]->x = m_below[i]->x;
    }
    for (int i = 1; i < m_belowCount; ++i) {
        if (m_below[i]->x < m_below[i - 1]->x) m_below[i]->x = m_below[i - 1]->x;
    }
    // Points closer than the rounding noise of the coordinates are one
    // point: edges meeting there take the same x, whether they pass, end
    // or start there.
    {
        int i = 0, j = m_nextNew;
        bool have = false;
        double g = 0;
        while (i < m_belowCount || (j < m_edgeCount && m_edges[j].yb == y)) {
            bool takeNew =
                j < m_edgeCount && m_edges[j].yb == y && (i >= m_belowCount || m_edges[j].xb < m_below[i]->x);
            SweepEdge* e = takeNew ? &m_edges[j++] : m_below[i++];
            double v = takeNew ? e->xb : e->x;
            if (have && v - g <= m_snap) {
                v = g;
            } else {
                g = v;
                have = true;
            }
            e->x = v;
        }
    }

    // The edges above the line: those passing through, merged with those
    // starting here (already sorted by x and slope).
    int aboveCount = 0;
    {
        int i = 0;
        int j = m_nextNew;
        while (i < m_belowCount || (j < m_edgeCount && m_edges[j].yb == y)) {
            if (i < m_belowCount && m_below[i]->yt <= y) {
                ++i;
                continue;
            }
            bool takeNew = j < m_edgeCount && m_edges[j].yb == y && (i >= m_belowCount || m_edges[j].x < m_below[i]->x);
            if (takeNew) {
                m_above[aboveCount++] = &m_edges[j++];
            } else {
                m_above[aboveCount++] = m_below[i++];
            }
        }
        m_nextNew = j;
    }
    // Above the line, edges that share a point run left to right by slope.
    for (int i = 1; i < aboveCount; ++i) {
        SweepEdge* e = m_above[i];
        int k = i;
        while (k > 0 && m_above[k - 1]->x == e->x && m_above[k - 1]->dx > e->dx) {
            m_above[k] = m_above[k - 1];
            --k;
        }
        m_above[k] = e;
    }

    // Walk the points of the line from left to right.
    int bi = 0, ai = 0;
    int sb = 0, cb = 0, sa = 0, ca = 0;
    OutChain* pending = nullptr;  // chain running right along the line
    int nBounds = 0;
    while (bi < m_belowCount || ai < aboveCount) {
        double x;
        if (bi >= m_belowCount)
            x = m_above[ai]->x;
        else if (ai >= aboveCount)
            x = m_below[bi]->x;
        else
            x = m_below[bi]->x < m_above[ai]->x ? m_below[bi]->x : m_above[ai]->x;
        int bj = bi, aj = ai;
        while (bj < m_belowCount && m_below[bj]->x == x) ++bj;
        while (aj < aboveCount && m_above[aj]->x == x) ++aj;

        // Most points are one edge passing straight through where the line
        // itself separates nothing (the same parities above and below on
        // both sides): its chain (or strip side) just goes on.
        if (bj == bi + 1 && aj == ai + 1 && m_below[bi] == m_above[ai] && sb == sa && cb == ca) {
            SweepEdge* e = m_below[bi];
            int before = Inside(sa, ca);
            if (e->poly == 0) {
                sb ^= 1;
                sa ^= 1;
            } else {
                cb ^= 1;
                ca ^= 1;
            }
            int after = Inside(sa, ca);
            if (m_strips && before != after) {
                Bundle& b = m_bounds[nBounds];
                b.first = e;
                b.dx = e->dx;
                b.statusLeft = before;
                b.statusRight = after;
                b.chain = nullptr;
                m_boundX[nBounds++] = x;
            }
            bi = bj;
            ai = aj;
            continue;
        }

        int rbL = Inside(sb, cb), raL = Inside(sa, ca);
        int nb = MakeBundles(m_below, bi, bj, sb, cb, m_bBundles, !m_strips);
        int na = MakeBundles(m_above, ai, aj, sa, ca, m_aBundles, false);
        int rbR = Inside(sb, cb), raR = Inside(sa, ca);
        if (m_strips) {
            for (int q = 0; q < na; ++q) {
                m_bounds[nBounds] = m_aBundles[q];
                m_boundX[nBounds++] = x;
            }
        } else {
            for (int k = bi; k < bj; ++k) m_below[k]->out = nullptr;
            ConnectGroup(x, y, nb, na, rbL, rbR, raL, raR, pending);
        }
        bi = bj;
        ai = aj;
    }
    if (m_strips) ProcessStrips(y, nBounds);

    SweepEdge** t = m_below;
    m_below = m_above;
    m_above = t;
    m_belowCount = aboveCount;
}

// Joins the boundary pieces that meet at the point (x, y): every sector
// around the point that lies inside the result links the piece that ends its
// counter-clockwise sweep (travelled into the point) to the piece that
// starts it (travelled out of the point).
void Sweep::ConnectGroup(double x, double y, int nb, int na, int rbL, int rbR, int raL, int raR, OutChain*& pending) {
    int nr = 0;
    if (rbR != raR) m_rays[nr++] = Ray{kRayHRight, raR, 0, 0.0, -1, nullptr};
    for (int q = na - 1; q >= 0; --q) {
        m_rays[nr++] = Ray{kRayAbove, m_aBundles[q].statusLeft, 0, m_aBundles[q].dx, q, nullptr};
    }
    if (rbL != raL) m_rays[nr++] = Ray{kRayHLeft, rbL, 1, 0.0, -1, pending};
    for (int q = 0; q < nb; ++q) {
        m_rays[nr++] = Ray{kRayBelow, m_bBundles[q].statusRight, 1, m_bBundles[q].dx, q, m_bBundles[q].chain};
    }
    pending = nullptr;
    if (nr == 0) return;
    for (int r = 0; r < nr; ++r) {
        if (m_rays[r].statusAfter) Connect(m_rays[r], m_rays[(r + 1) % nr], x, y);
    }
    for (int r = 0; r < nr; ++r) {
        if (m_rays[r].kind == kRayAbove)
            m_aBundles[m_rays[r].bundle].first->out = m_rays[r].chain;
        else if (m_rays[r].kind == kRayHRight)
            pending = m_rays[r].chain;
    }
}

// r1 leaves the point (its chain's head is open there), r2 comes into it
// (its chain's tail is open there).
void Sweep::Connect(Ray& r1, Ray& r2, double x, double y) {
    OutChain* out = r1.old ? Find(r1.chain) : nullptr;
    OutChain* in = r2.old ? Find(r2.chain) : nullptr;
    // An edge that goes straight on needs no vertex here.
    bool straight =
        ((r1.kind == kRayBelow && r2.kind == kRayAbove) || (r1.kind == kRayAbove && r2.kind == kRayBelow)) &&
        SameSlope(r1.dx, r2.dx);
    if (out != nullptr && in != nullptr) {
        Append(in, x, y);
        if (out == in) {
            in->closed = 1;
        } else {
            in->tail->next = out->head;
            in->tail = out->tail;
            out->proxy = in;
        }
        r1.chain = r2.chain = in;
    } else if (in != nullptr) {
        if (!straight) Append(in, x, y);
        r1.chain = in;
    } else if (out != nullptr) {
        if (!straight) Prepend(out, x, y);
        r2.chain = out;
    } else {
        OutChain* c = NewChain(x, y);
        r1.chain = r2.chain = c;
    }
}

// Strip results: every inside span above the line between two contributing
// runs either goes on with the strip that ran below it, or starts a new
// strip; strips below that do not go on end on this line.
void Sweep::ProcessStrips(double y, int nBounds) {
    for (int q = 0; q + 1 < nBounds; ++q) {
        m_pairStrip[q] = nullptr;
        if (!m_bounds[q].statusRight) continue;
        SweepEdge* left = m_bounds[q].first;
        SweepEdge* right = m_bounds[q + 1].first;
        Strip* s = left->strip;
        if (s != nullptr && left->partner == right && !s->continued) {
            StripVertex(s, m_boundX[q], y);
            StripVertex(s, m_boundX[q + 1], y);
            s->continued = 1;
            m_pairStrip[q] = s;
        }
    }
    for (int i = 0; i < m_belowCount; ++i) {
        SweepEdge* e = m_below[i];
        Strip* s = e->strip;
        if (s == nullptr) continue;
        if (!s->continued) {
            StripVertex(s, e->x, y);
            if (e->partner != nullptr && e->partner->x != e->x) StripVertex(s, e->partner->x, y);
        }
        e->strip = nullptr;
        e->partner = nullptr;
    }
    for (int q = 0; q + 1 < nBounds; ++q) {
        if (!m_bounds[q].statusRight) continue;
        Strip* s = m_pairStrip[q];
        if (s == nullptr) {
            s = NewStrip();
            if (s == nullptr) return;
            StripVertex(s, m_boundX[q], y);
            if (m_boundX[q + 1] != m_boundX[q]) StripVertex(s, m_boundX[q + 1], y);
        }
        s->continued = 0;
        m_bounds[q].first->strip = s;
        m_bounds[q].first->partner = m_bounds[q + 1].first;
    }
}

void Sweep::TakePolygon(gpc_polygon* result) {
    result->num_contours = 0;
    result->hole = nullptr;
    result->contour = nullptr;
    if (m_failed) return;
    int count = 0;
    for (OutChain* c = m_chains; c != nullptr; c = c->nextChain) {
        if (c->closed && c->proxy == nullptr) ++count;
    }
    if (count == 0) return;
    int32_t* hole = static_cast<int32_t*>(VFaultMalloc(static_cast<size_t>(count) * sizeof(int32_t)));
    gpc_vertex_list* contour =
        static_cast<gpc_vertex_list*>(VFaultMalloc(static_cast<size_t>(count) * sizeof(gpc_vertex_list)));
    if (hole == nullptr || contour == nullptr) {
        std::free(hole);
        std::free(contour);
        return;
    }
    int written = 0;
    bool ok = true;
    for (OutChain* c = m_chains; c != nullptr && ok; c = c->nextChain) {
        if (!c->closed || c->proxy != nullptr) continue;
        int n = 0;
        double area = 0;
        for (OutVertex* v = c->head; v != nullptr; v = v->next) {
            OutVertex* w = v->next != nullptr ? v->next : c->head;
            area += v->x * w->y - w->x * v->y;
            ++n;
            if (v == c->tail) break;
        }
        if (n < 3) continue;
        gpc_vertex* vs = static_cast<gpc_vertex*>(VFaultMalloc(static_cast<size_t>(n) * sizeof(gpc_vertex)));
        if (vs == nullptr) {
            ok = false;
            break;
        }
        // Written in the reverse order of travel.
        int k = n;
        for (OutVertex* v = c->head; k > 0; v = v->next) {
            --k;
            vs[k].x = static_cast<float>(v->x);
            vs[k].y = static_cast<float>(v->y);
        }
        hole[written] = area < 0 ? 1 : 0;
        contour[written].num_vertices = n;
        contour[written].vertex = vs;
        ++written;
    }
    if (!ok || written == 0) {
        for (int i = 0; i < written; ++i) std::free(contour[i].vertex);
        std::free(hole);
        std::free(contour);
        return;
    }
    result->num_contours = written;
    result->hole = hole;
    result->contour = contour;
}

void Sweep::TakeStrips(gpc_tristrip* result) {
    result->num_strips = 0;
    result->strip = nullptr;
    if (m_failed) return;
    int count = 0;
    for (Strip* s = m_firstStrip; s != nullptr; s = s->nextStrip) {
        if (s->count >= 3) ++count;
    }
    if (count == 0) return;
    gpc_vertex_list* strips =
        static_cast<gpc_vertex_list*>(VFaultMalloc(static_cast<size_t>(count) * sizeof(gpc_vertex_list)));
    if (strips == nullptr) return;
    // The list runs newest first; hand the strips out in the order they began.
    int k = count;
    for (Strip* s = m_firstStrip; s != nullptr; s = s->nextStrip) {
        if (s->count < 3) continue;
        --k;
        gpc_vertex* vs = static_cast<gpc_vertex*>(VFaultMalloc(static_cast<size_t>(s->count) * sizeof(gpc_vertex)));
        if (vs == nullptr) {
            for (int i = k + 1; i < count; ++i) std::free(strips[i].vertex);
            std::free(strips);
            return;
        }
        for (int i = 0; i < s->count; ++i) {
            vs[i].x = static_cast<float>(s->xy[2 * i]);
            vs[i].y = static_cast<float>(s->xy[2 * i + 1]);
        }
        strips[k].num_vertices = s->count;
        strips[k].vertex = vs;
    }
    result->num_strips = count;
    result->strip = strips;
}

// The cases whose result is empty without any work.
bool TriviallyEmpty(gpc_op op, const gpc_polygon* subject, const gpc_polygon* clip) {
    int ns = ContourCount(subject), nc = ContourCount(clip);
    if (ns == 0 && nc == 0) return true;
    if (ns == 0 && (op == GPC_INT || op == GPC_DIFF)) return true;
    if (nc == 0 && op == GPC_INT) return true;
    return false;
}

}  // namespace

void gpc_polygon_clip(gpc_op op, gpc_polygon* subject, gpc_polygon* clip, gpc_polygon* result) {
    if (result == nullptr) return;
    result->num_contours = 0;
    result->hole = nullptr;
    result->contour = nullptr;
    if (TriviallyEmpty(op, subject, clip)) return;
    Sweep sweep(op, false);
    if (sweep.Build(subject, clip)) sweep.Run();
    sweep.TakePolygon(result);
}

void gpc_tristrip_clip(gpc_op op, gpc_polygon* subject, gpc_polygon* clip, gpc_tristrip* result) {
    if (result == nullptr) return;
    result->num_strips = 0;
    result->strip = nullptr;
    if (TriviallyEmpty(op, subject, clip)) return;
    Sweep sweep(op, true);
    if (sweep.Build(subject, clip)) sweep.Run();
    sweep.TakeStrips(result);
}

void gpc_polygon_to_tristrip(gpc_polygon* polygon, gpc_tristrip* result) {
    gpc_polygon empty = {0, nullptr, nullptr};
    gpc_tristrip_clip(GPC_DIFF, polygon, &empty, result);
}

void gpc_add_contour(gpc_polygon* polygon, gpc_vertex_list* contour, int hole) {
    if (polygon == nullptr || contour == nullptr) return;
    int n = ContourCount(polygon);
    int nv = contour->num_vertices > 0 && contour->vertex != nullptr ? contour->num_vertices : 0;
    int32_t* flags = static_cast<int32_t*>(VFaultMalloc((static_cast<size_t>(n) + 1) * sizeof(int32_t)));
    gpc_vertex_list* lists =
        static_cast<gpc_vertex_list*>(VFaultMalloc((static_cast<size_t>(n) + 1) * sizeof(gpc_vertex_list)));
    gpc_vertex* vs = nullptr;
    if (nv > 0) vs = static_cast<gpc_vertex*>(VFaultMalloc(static_cast<size_t>(nv) * sizeof(gpc_vertex)));
    if (flags == nullptr || lists == nullptr || (nv > 0 && vs == nullptr)) {
        std::free(flags);
        std::free(lists);
        std::free(vs);
        return;
    }
    for (int i = 0; i < n; ++i) {
        flags[i] = polygon->hole != nullptr ? polygon->hole[i] : 0;
        lists[i] = polygon->contour[i];
    }
    if (nv > 0) std::memcpy(vs, contour->vertex, static_cast<size_t>(nv) * sizeof(gpc_vertex));
    flags[n] = hole;
    lists[n].num_vertices = nv;
    lists[n].vertex = vs;
    std::free(polygon->hole);
    std::free(polygon->contour);
    polygon->hole = flags;
    polygon->contour = lists;
    polygon->num_contours = n + 1;
}

void gpc_free_polygon(gpc_polygon* polygon) {
    if (polygon == nullptr) return;
    int n = ContourCount(polygon);
    for (int i = 0; i < n; ++i) std::free(polygon->contour[i].vertex);
    std::free(polygon->hole);
    std::free(polygon->contour);
    polygon->num_contours = 0;
    polygon->hole = nullptr;
    polygon->contour = nullptr;
}

void gpc_free_tristrip(gpc_tristrip* tristrip) {
    if (tristrip == nullptr) return;
    if (tristrip->strip != nullptr) {
        for (int i = 0; i < tristrip->num_strips; ++i) std::free(tristrip->strip[i].vertex);
    }
    std::free(tristrip->strip);
    tristrip->num_strips = 0;
    tristrip->strip = nullptr;
}

void gpc_read_polygon(FILE* in, int readHoleFlags, gpc_polygon* polygon) {
    if (polygon == nullptr) return;
    polygon->num_contours = 0;
    polygon->hole = nullptr;
    polygon->contour = nullptr;
    if (in == nullptr) return;

    // Arrays grow with what is actually read, so a count that promises more
    // than the text holds costs nothing.
    int contours = 0;
    if (std::fscanf(in, "%d", &contours) != 1 || contours < 0) return;
    int32_t* flags = nullptr;
    gpc_vertex_list* lists = nullptr;
    int flagCap = 0, listCap = 0, done = 0;
    bool ok = true;
    for (int c = 0; c < contours && ok; ++c) {
        int nv = 0, hole = 0;
        if (std::fscanf(in, "%d", &nv) != 1 || nv < 0) {
            ok = false;
            break;
        }
        if (readHoleFlags && std::fscanf(in, "%d", &hole) != 1) {
            ok = false;
            break;
        }
        gpc_vertex* vs = nullptr;
        int vCap = 0;
        for (int v = 0; v < nv; ++v) {
            double x = 0, y = 0;
            if (std::fscanf(in, "%lf %lf", &x, &y) != 2 || !Reserve(vs, vCap, v + 1)) {
                ok = false;
                break;
            }
            vs[v].x = static_cast<float>(x);
            vs[v].y = static_cast<float>(y);
        }
        if (!ok || !Reserve(flags, flagCap, done + 1) || !Reserve(lists, listCap, done + 1)) {
            std::free(vs);
            ok = false;
            break;
        }
        flags[done] = hole;
        lists[done].num_vertices = nv;
        lists[done].vertex = vs;
        ++done;
    }
    if (!ok) {
        for (int i = 0; i < done; ++i) std::free(lists[i].vertex);
        std::free(flags);
        std::free(lists);
        return;
    }
    polygon->num_contours = done;
    polygon->hole = flags;
    polygon->contour = lists;
}

void gpc_write_polygon(FILE* out, int writeHoleFlags, gpc_polygon* polygon) {
    if (out == nullptr || polygon == nullptr) return;
    int n = ContourCount(polygon);
    std::fprintf(out, "%d\n", n);
    for (int c = 0; c < n; ++c) {
        const gpc_vertex_list& list = polygon->contour[c];
        int nv = list.vertex != nullptr && list.num_vertices > 0 ? list.num_vertices : 0;
        std::fprintf(out, "%d\n", nv);
        if (writeHoleFlags) std::fprintf(out, "%d\n", polygon->hole != nullptr ? polygon->hole[c] : 0);
        for (int v = 0; v < nv; ++v) {
            std::fprintf(out, "% .*lf % .*lf\n", 15, static_cast<double>(list.vertex[v].x), 15,
                         static_cast<double>(list.vertex[v].y));
        }
    }
}

}  // namespace _tamsu_vi

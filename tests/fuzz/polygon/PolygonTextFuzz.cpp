// Any text as a polygon in the text form: reading never crashes and leaves
// a consistent polygon; what was read writes and reads back unchanged; the
// clipper takes it through every operation and into strips.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "com/util/PolygonClip.h"

using namespace _tamsu_vi;

namespace {

// The text keeps 15 decimals: values far below 1 lose their tail.
bool Close(float a, float b) {
    return std::fabs(static_cast<double>(a) - b) <= 1e-12 + 1e-6 * std::fabs(static_cast<double>(a));
}

bool SameVertex(const gpc_vertex& a, const gpc_vertex& b) { return Close(a.x, b.x) && Close(a.y, b.y); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    int holes = data[0] & 1;
    FILE* in = fmemopen(const_cast<uint8_t*>(data + 1), size - 1, "r");
    if (in == nullptr) return 0;
    gpc_polygon p;
    gpc_read_polygon(in, holes, &p);
    std::fclose(in);
    if (p.num_contours < 0 || (p.num_contours == 0 && (p.hole != nullptr || p.contour != nullptr))) std::abort();
    long long vertices = 0;
    for (int i = 0; i < p.num_contours; ++i) vertices += p.contour[i].num_vertices;

    // Written and read back: the same polygon (finite values only, as the
    // text of infinities and NaN does not read back as numbers).
    bool finite = true;
    for (int i = 0; i < p.num_contours && finite; ++i)
        for (int v = 0; v < p.contour[i].num_vertices; ++v)
            finite = finite && std::isfinite(p.contour[i].vertex[v].x) && std::isfinite(p.contour[i].vertex[v].y);
    if (finite) {
        char* buf = nullptr;
        size_t len = 0;
        FILE* out = open_memstream(&buf, &len);
        gpc_write_polygon(out, 1, &p);
        std::fclose(out);
        FILE* back = fmemopen(buf, len, "r");
        gpc_polygon q;
        gpc_read_polygon(back, 1, &q);
        std::fclose(back);
        if (q.num_contours != p.num_contours) std::abort();
        for (int i = 0; i < p.num_contours; ++i) {
            if (q.contour[i].num_vertices != p.contour[i].num_vertices || q.hole[i] != p.hole[i]) std::abort();
            for (int v = 0; v < p.contour[i].num_vertices; ++v)
                if (!SameVertex(q.contour[i].vertex[v], p.contour[i].vertex[v])) std::abort();
        }
        gpc_free_polygon(&q);
        std::free(buf);
    }

    // Through the clipper, kept small so a run stays quick.
    if (vertices <= 200) {
        gpc_vertex sq[4] = {{-50, -50}, {50, -50}, {50, 50}, {-50, 50}};
        gpc_vertex_list list = {4, sq};
        gpc_polygon square = {1, nullptr, nullptr};
        int32_t flag = 0;
        square.hole = &flag;
        square.contour = &list;
        for (int op = GPC_DIFF; op <= GPC_UNION; ++op) {
            gpc_polygon r;
            gpc_polygon_clip(static_cast<gpc_op>(op), &p, &square, &r);
            gpc_free_polygon(&r);
        }
        gpc_polygon self;
        gpc_polygon_clip(GPC_XOR, &p, &p, &self);
        gpc_free_polygon(&self);
        gpc_tristrip t;
        gpc_polygon_to_tristrip(&p, &t);
        gpc_free_tristrip(&t);
    }
    gpc_free_polygon(&p);
    return 0;
}

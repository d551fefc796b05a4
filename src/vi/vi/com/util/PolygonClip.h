// Polygon clipper: boolean operations (difference, intersection, exclusive-or,
// union) between two polygons made of any number of contours, each an outer
// contour or a hole, concave or self-intersecting; results come back as
// contours with hole flags or as triangle strips. The building roofs turn
// their outlines into strips through gpc_polygon_to_tristrip, and the text
// form lets tools keep polygons in files.
//
// The clipper stands alone: it allocates on the system heap (malloc/free)
// and reads and writes standard streams only. Every array of a result is its
// own; free results with gpc_free_polygon / gpc_free_tristrip. Inputs are
// never changed. Coordinates are computed in double and stored as float.
#ifndef VI_COM_UTIL_POLYGONCLIP_H
#define VI_COM_UTIL_POLYGONCLIP_H

#include <cstdint>
#include <cstdio>

namespace _tamsu_vi {

// The boolean operation: subject (op) clip.
enum gpc_op {
    GPC_DIFF = 0,   // subject minus clip
    GPC_INT = 1,    // intersection
    GPC_XOR = 2,    // exclusive-or
    GPC_UNION = 3,  // union
};

struct gpc_vertex {
    float x;
    float y;
};

// One contour or one triangle strip.
struct gpc_vertex_list {
    int32_t num_vertices;
    gpc_vertex* vertex;
};

// A polygon: num_contours contours, each with a hole flag (non-zero: hole).
// An empty polygon has a count of 0 and null pointers.
struct gpc_polygon {
    int32_t num_contours;
    int32_t* hole;
    gpc_vertex_list* contour;
};

// Triangle strips: in each strip every three consecutive vertices form a
// triangle.
struct gpc_tristrip {
    int32_t num_strips;
    gpc_vertex_list* strip;
};

static_assert(sizeof(gpc_vertex) == 8, "vertices are two floats");
static_assert(sizeof(void*) != 4 ||
                  (sizeof(gpc_vertex_list) == 8 && sizeof(gpc_polygon) == 12 && sizeof(gpc_tristrip) == 8),
              "polygon records keep their 32-bit layout");

// result = subject (op) clip, as contours with hole flags. result is
// overwritten (free it first when it holds anything); it is left empty when
// the result is empty or memory runs out.
void gpc_polygon_clip(gpc_op op, gpc_polygon* subject, gpc_polygon* clip, gpc_polygon* result);

// The same area as triangle strips.
void gpc_tristrip_clip(gpc_op op, gpc_polygon* subject, gpc_polygon* clip, gpc_tristrip* result);

// Triangle strips covering polygon (its difference with an empty polygon).
void gpc_polygon_to_tristrip(gpc_polygon* polygon, gpc_tristrip* result);

// Appends a copy of contour with the hole flag. On exhausted memory the
// polygon stays as it was.
void gpc_add_contour(gpc_polygon* polygon, gpc_vertex_list* contour, int hole);

// Frees every array of the polygon; count 0 and null pointers afterwards.
void gpc_free_polygon(gpc_polygon* polygon);

// Frees every strip and the strip array; count 0 and a null pointer after.
void gpc_free_tristrip(gpc_tristrip* tristrip);

// Reads a polygon in the text form (see gpc_write_polygon): counts and flags
// as integers, vertices as "x y" pairs, any white space between values. With
// readHoleFlags 0 there is no flag line and every contour is outer. The
// polygon is overwritten; a negative count, a missing or malformed value or
// exhausted memory leaves it empty.
void gpc_read_polygon(FILE* in, int readHoleFlags, gpc_polygon* polygon);

// Writes "<contour count>\n", then per contour "<vertex count>\n", the flag
// line "<flag>\n" when writeHoleFlags is set, and one line per vertex in
// "% .15lf % .15lf\n".
void gpc_write_polygon(FILE* out, int writeHoleFlags, gpc_polygon* polygon);

}  // namespace _tamsu_vi

#endif  // VI_COM_UTIL_POLYGONCLIP_H

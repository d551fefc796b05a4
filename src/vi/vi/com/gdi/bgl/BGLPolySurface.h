// Faces of extruded buildings and convex pieces of simple polygons.
//
// The building layers of the map view hand each building outline (a closed
// ring of tile-local points, the tile border at 0 and 1024, the height in z)
// to these builders and draw what they append: the roof as indexed
// triangles at the roof height, and the walls as plain triangles with one
// grey shade per vertex that depends on the wall's direction. The convex
// decomposition splits a simple polygon into convex pieces given as lists of
// point positions.
#ifndef VI_COM_GDI_BGL_BGLPOLYSURFACE_H
#define VI_COM_GDI_BGL_BGLPOLYSURFACE_H

#include <cstdint>

#include "vos/VGeometry.h"
#include "vos/VTempl.h"

namespace _tamsu_vi {

// One polygon as positions into a point array.
typedef CVArray<short, short> tagPolyIndex;
// Convex pieces, each made with VNew and freed with VDelete.
typedef CVArray<tagPolyIndex*, tagPolyIndex*> tagPolyList;

// Appends the roof of the outline (count points, height in the first point's
// z) to vertices (x, y, roof height) and indices (three per triangle,
// counted from the start of vertices). Nothing for fewer than three points,
// a null outline, or a first z below a non-zero minHeight (compared
// unsigned). A heightScale above 0 and other than 1 scales the height,
// truncating towards zero.
void BGLCreatePolySurfaceList(CVArray<_VPointS3>& vertices, CVArray<unsigned short>& indices, _VPointS3* outline,
                              int count, unsigned long minHeight, float heightScale);

// Appends the walls of the outline: six vertices (two triangles from the
// ground to the point heights) and six equal colours per edge, the closing
// edge included. Edges that run along the tile border (both ends at x 0 or
// 1024, or both at y 0 or 1024) get no wall. The colour is a grey of the
// edge's direction under the alpha byte of colour. Same limits as the roof.
void BGLCreatePolyHouseSideList(CVArray<_VPointS3>& vertices, CVArray<uint32_t>& colours, _VPointS3* outline, int count,
                                unsigned long colour, unsigned long minHeight, float heightScale);

// Splits the polygon of count points (a repeated first point at the end is
// ignored) into convex pieces. Null for a null outline or no memory; free the
// list with BGLReleasePolyList.
tagPolyList* BGLCreatePolyList(_VPointS3* outline, int count);

// Frees every piece and the list; null is ignored.
void BGLReleasePolyList(tagPolyList* list);

// Splits poly (positions into points) at its first reflex corner, recursing
// into both halves, and adds every piece that is not split further to list.
// poly is handed over: split polygons are freed here.
void RogersDecompose(const _VPointS3* points, tagPolyList* list, tagPolyIndex* poly);

}  // namespace _tamsu_vi

#endif  // VI_COM_GDI_BGL_BGLPOLYSURFACE_H

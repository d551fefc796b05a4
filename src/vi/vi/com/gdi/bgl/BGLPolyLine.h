// Builders that turn a polyline (the centre line of a road, a route or an
// overlay line) into triangles for OpenGL ES 1.x. The route layer and the
// overlay data use CreatePolyLineTextrueFixedListS (a line textured along its
// length) and BGLCreatePolyLineCropFixedList (a line whose texture holds a
// rounded cap in v 0.5..1.0 and a body band in v 0..0.1); the other builders
// offer the same service for other point types and styles.
//
// Every builder appends to the caller's arrays, so the lines of a tile or a
// route share one vertex, texture-coordinate and index buffer and draw in one
// call: vertices are _VPointF3, texture coordinates two floats (u, v) per
// vertex, indices three 16-bit vertex positions per GL_TRIANGLES triangle (a
// shared vertex array must stay below 65536 vertices).
//
// Builders of 32-bit map-unit points store vertices relative to a reference
// vertex, to keep float precision: element 0 of the vertex array, which the
// builder adds (the first point, texture coordinate (0, 0)) when the array is
// empty. No index refers to it. z is carried through unchanged; offsets are
// in the x-y plane.
#ifndef VI_COM_GDI_BGL_BGLPOLYLINE_H
#define VI_COM_GDI_BGL_BGLPOLYLINE_H

#include <cstdint>

#include "vos/VGeometry.h"
#include "vos/VTempl.h"

namespace _tamsu_vi {

typedef CVArray<_VPointF3> BGLVertexArray;
typedef CVArray<float> BGLTexCoordArray;
typedef CVArray<unsigned short> BGLIndexArray;
typedef CVArray<uint32_t> BGLColorArray;

// A strip of half width h textured along its length: v is the distance along
// the line divided by texLength, u is 0 on the right edge and 1 on the left.
// Every interior point gets two pairs of vertices (one per segment normal)
// joined by a band of zero length. For count points it appends 4 * count - 4
// vertices (plus the reference vertex) and 12 * count - 18 indices; nothing
// for fewer than two points or null points.
void CreatePolyLineTextrueFixedListS(BGLVertexArray& vertices, BGLTexCoordArray& texCoords, BGLIndexArray& indices,
                                     const _VPoint3* points, int count, float texLength, float h);

// A strip of the given width for the cap-and-band texture: optional rounded
// caps at both ends (v 1.0 to 0.5), the body alternating v 0 and 0.1;
// gentle corners get one mitred pair, sharp ones two pairs. Nothing for fewer
// than two points or null points. The unsigned value is not used.
void BGLCreatePolyLineCropFixedList(BGLVertexArray& vertices, BGLTexCoordArray& texCoords, BGLIndexArray& indices,
                                    const _VPoint3* points, int count, uint32_t unused, float width, int cap);
// The same for 16-bit tile-local points, with absolute vertices.
void BGLCreatePolyLineCropListS(BGLVertexArray& vertices, BGLTexCoordArray& texCoords, BGLIndexArray& indices,
                                const _VPointS3* points, int count, uint32_t unused, float width, int cap);
// The same for float points, with absolute vertices and no caps (the start
// pair at v 0.1).
void BGLCreatePolyLineCropListF(BGLVertexArray& vertices, BGLTexCoordArray& texCoords, BGLIndexArray& indices,
                                const _VPointF3* points, int count, uint32_t unused, float width);

// A dashed line: the bit pattern (bits long, at most 32) is cut into runs
// where consecutive bits differ, each run unit long per bit; runs 0, 2, 4 ...
// are drawn (with BGLCreatePolyLineCropListF, width unit), the others are
// gaps, repeating along the line. Nothing for fewer than two points, no
// pattern bits or a unit that is not positive.
void BGLCreatePolyLineStyleList(BGLVertexArray& vertices, BGLTexCoordArray& texCoords, BGLIndexArray& indices,
                                const _VPointS3* points, int count, uint32_t value, uint32_t pattern, int bits,
                                float unit);

// Round-capped lines with a feathered rim, as independent triangles with one
// colour per vertex: the inner body (half width width / 2 - feather) in
// colour, the rim fading to colour with its alpha byte cleared. Each segment
// is built on its own, with a half-octagon cap at its start and, for the
// last segment, at its end. Nothing for fewer than two points or null points.
void BGLCreatePolyLineRoundList(BGLVertexArray& vertices, BGLColorArray& colors, const _VPointS3* points, int count,
                                uint32_t color, float width, float feather);
// The same for 32-bit points relative to a reference vertex (added as the
// first point with z 0 and no colour when the vertex array is empty).
void BGLCreatePolyLineRoundFixedList(BGLVertexArray& vertices, BGLColorArray& colors, const _VPoint3* points, int count,
                                     uint32_t color, float width, float feather);
// The same as BGLCreatePolyLineRoundList with the faded rim widened outwards
// by halo (a glow around the line).
void BGLCreatePolyLineRoundHaloList(BGLVertexArray& vertices, BGLColorArray& colors, const _VPointS3* points, int count,
                                    uint32_t color, float width, float feather, float halo);

// Draws a halo around a line at once (no arrays kept): blended quads that fade
// from (red, green, blue, alpha) at the line's edge (width / 2 - 1 from the
// centre) to transparent height / 2 further out, with bevelled caps. The
// quads are smooth-shaded for the call (the shade model is put back). Leaves
// blending off and the depth test disabled.
void DrawHaloLines(const _VPointS3* points, int count, unsigned int width, unsigned int height, uint8_t red,
                   uint8_t green, uint8_t blue, uint8_t alpha);

}  // namespace _tamsu_vi

#endif  // VI_COM_GDI_BGL_BGLPOLYLINE_H

// Area drawing of the software 2D drawing: the anti-aliased polygon filler
// that thick lines, polygons, ellipses and rounded rectangles rest on, and a
// polygon clipper for callers that want clipped outlines.
//
// The filler takes 24.8 fixed-point coordinates (pixel x 256), fills by the
// non-zero rule with saturation inside the context's clip rectangle, and
// blends the colour by coverage x alpha / 255 into a 32-bit target.
#ifndef VI_COM_GDI_GDIPOLYGON_H
#define VI_COM_GDI_GDIPOLYGON_H

#include <cstdint>

#include "vos/VGeometry.h"

namespace _tamsu_vi {

// An edge piece of the filler, stored downward in the list of the scanline
// where it starts.
struct EdgeEx {
    int32_t x1, y1;    // upper end, 24.8
    int32_t x2, y2;    // lower end, 24.8
    int32_t ey1, ey2;  // scanlines of the ends
    int32_t fy1, fy2;  // fractions of the ends within them
    int32_t dx, dy;
    int32_t reversed;  // the edge ran upwards
    int32_t next;      // next edge starting on the same scanline, or -1
};

// Coverage collected for one pixel of a scanline.
struct tagCellEx {
    int16_t x;
    int32_t cover;
    int32_t area;
};

// Fills the closed polygon of n points (24.8) in colour scaled by
// alpha / 255. 1 when the polygon's bounding box meets the clip rectangle
// (so something may be drawn), else 0.
int GDIFillPolygonSmoothAlpha(void* dc, _VPoint* pts, int n, unsigned long colour, unsigned char alpha);

// Polygon in pixel coordinates: filled in the brush colour unless the brush
// is null, outlined with GDIPolyline unless the pen is null. 0 for fewer than
// 3 points, null arguments, or a null brush with a null pen; else 1.
int GDIPolygon(void* dc, _VPoint* pts, int n, unsigned char alpha);

// Ellipse inside the rectangle, filled in the brush colour and outlined with
// the pen unless it is null. 0 when a half axis is 0 or the context is null.
int GDIEllipse(void* dc, int left, int top, int right, int bottom, int alpha);

// Rounded rectangle filled in fillColour, with a border of borderWidth when
// border is non-zero. 0 when radius < 1, the radius is larger than any
// bitmap, or the context is null.
int GDIFillRoundRect(void* dc, int left, int top, int right, int bottom, int radius, unsigned long fillColour,
                     int fillAlpha, int border, int borderWidth, unsigned long borderColour, int borderAlpha);

// Clips the polygon to r (edges inclusive) and answers the number of points
// in *out, a new CVMem array the caller frees; 0 (and no array) for fewer
// than 3 points, no memory or nothing left.
int GDIClipPolygon(_VRect r, _VPoint* pts, _VPoint** out, int n);

}  // namespace _tamsu_vi

#endif  // VI_COM_GDI_GDIPOLYGON_H

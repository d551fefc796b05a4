// Line drawing of the software 2D drawing: one-pixel anti-aliased lines
// (solid and dotted), thick polylines filled as outlines by the polygon
// filler, and the clipping of lines and polylines to rectangles. Lines draw
// into the context's bitmap in the pen's colour.
#ifndef VI_COM_GDI_GDILINE_H
#define VI_COM_GDI_GDILINE_H

#include "vos/VGeometry.h"

namespace _tamsu_vi {

// Out-codes of a point against a rectangle: 1 left of left, 2 right of
// right, 8 above top, 4 below bottom (the edges themselves are inside).
int Encode(const _VRect& r, const _VPoint& p);
int EncodeEx(const _VRect& r, const _VPointF2& p);
// Only the vertical codes: 8 above top, 2 below bottom.
int GDI_Clip_clipping_flags_y(int y, const _VRect& r);
// a x b / c in single precision, rounded half away from zero (0 for c = 0).
int GDI_Clip_mul_div(int a, int b, int c);

// Width 0: nothing (0). A solid pen draws a one-pixel smooth line (width 1)
// or a thick one; a dotted pen a dotted smooth line; other styles nothing
// (0). Otherwise the result of the drawing: 0 when nothing was inside.
int GDIDrawLine(void* dc, int x1, int y1, int x2, int y2, unsigned char alpha);
// GDIDrawLine from the current position (alpha 255; the last argument is not
// used); on success the position moves to the end and the result is 1.
int GDILineTo(void* dc, int x, int y, int unused);
int GDILineTo(void* dc, _VPoint p, int unused);

// Each segment as a one-pixel smooth line in the pen colour, or the whole
// polyline thick when the pen is wider than 1. 0 for null arguments or fewer
// than 2 points.
int GDIPolyline(void* dc, _VPoint* pts, int n, unsigned char alpha);
// Thick polyline in the pen colour, half width (pen width + 1) / 2 pixels,
// bevelled joins and octagonal caps.
int GDIPolylineAGG(void* dc, _VPoint* pts, int n, unsigned char alpha);
// The same with points in 24.8 fixed point, a half width of width / 2 pixels
// (kept in 1/256 pixel) and an explicit colour.
int GDIPolylineAGGEx(void* dc, _VPoint* pts, int n, int width, unsigned long colour, unsigned char alpha);

// One-pixel anti-aliased line in colour (its alpha byte is not used), after
// the viewport origin, clipped to the bitmap and the clip rectangle. 0 when
// nothing is inside the bitmap.
int GDIDrawLineOneWidthSmooth(void* dc, int x1, int y1, int x2, int y2, unsigned long colour);
// The same, drawing every third step only.
int GDIDrawLineOneWidthSmoothStyle(void* dc, int x1, int y1, int x2, int y2, unsigned long colour);

// Clips the segment a-b to r; 1 with the clipped ends, 0 when nothing is
// inside.
int GDIClipLine(_VRect r, _VPoint a, _VPoint b, _VPoint* ca, _VPoint* cb);
// The same with crossings through GDI_Clip_mul_div.
int GDIClipLineAGG(_VRect& r, _VPoint* a, _VPoint* b, _VPoint* ca, _VPoint* cb);
// Clips a polyline to r: the visible pieces in a new CVMem array in *out
// (the caller frees it), separated by one (-1, -1) point where segments are
// invisible. Answers the point count, or 0 (no array) when nothing is
// visible, an argument is null or n is 0. The input points are scaled by 256
// in place.
int GDIClipPolylineAGG(_VRect r, _VPoint* pts, _VPoint** out, int n);

}  // namespace _tamsu_vi

#endif  // VI_COM_GDI_GDILINE_H

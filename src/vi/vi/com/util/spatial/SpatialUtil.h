// What the map engine computes on coordinates outside the drawing code: the
// compact geometry text in which the servers send points, lines and areas
// (and the engine sends them back), standard base64, clipping of points and
// polylines to a rectangle, Douglas-Peucker simplification per map level, the
// shift from gcj02 into kq09 longitude/latitude, the conversion between kq09
// longitude/latitude and the map's Mercator units, and great-circle
// distances.
//
// Geometry text. A coordinate is written in the 64-character alphabet
// "A..Za..z0..9+/". An absolute point is "=" and 6 characters each for x and
// y (bits 0-5, 6-11, ... 24-29, then bits 30-31); a delta point is 4
// characters each for dx and dy (24 bits, a negative delta stored as
// 0x800000 - d), used while both deltas fit in 0x7FFFFF. A part string is
// the type character ("." point, "-" line, "*" area) followed, per part, by
// its first point as an absolute code, the others as deltas from the point
// before, and ";".
#ifndef VI_COM_UTIL_SPATIAL_SPATIALUTIL_H
#define VI_COM_UTIL_SPATIAL_SPATIALUTIL_H

#include "com/util/spatial/ComplexPt.h"
#include "vos/VGeometry.h"
#include "vos/VString.h"
#include "vos/VTempl.h"

namespace _tamsu_vi {

// Result of the point-to-segment distance.
struct MinDistResult {
    double dist2 = 0;  // squared distance
    _VPoint query;     // the point asked about
    _VPoint nearest;   // nearest point on the segment
};

enum SmoothMethod {
    SMOOTH_METHOD_SQUARE = 0,
    SMOOTH_METHOD_LINEAR = 1,
    SMOOTH_METHOD_POWER = 2,
};

// ------------------------------------------------------------ geometry text

// Value of an alphabet character, -1 for any other character.
int _char2num_(char c);
// Geometry type of a type character; 0 for any other character.
int decode_type_(char c);

// Part string of the geometry into out; its length, -1 for a null geometry
// or no memory, -2 for a null out, -3 for a type outside 1 to 3.
int encode_geo_diff(const CComplexPt* g, CVString* out);
// Appends the parts of a part string to g, whose type must already be set
// and match the string's type character; 1 on success, 0 on a format error
// (parts closed before it stay), -1 for a null geometry or a text of at
// most one character.
int decode_geo_diff(const char* text, CComplexPt* g);

// Appends the 13-character absolute code of (x, y).
void _encode_6byte_(int x, int y, CVString& out);
// Writes the 8-character delta code (no terminator) when out is not null
// and len is at least 8.
void _encode_4byte_(int dx, int dy, char* out, int len);
// Sets pt from an absolute code (its first character is not examined); 0,
// -1 when the text is shorter than 13 characters, -2 for a character outside
// the alphabet.
int _decode_6byte_(const char* code, _VPoint& pt);
// Adds a delta code to pt; 0, -1 when shorter than 8 characters, -2 for a
// character outside the alphabet.
int _decode_4byte_(const char* code, _VPoint& pt);

// ------------------------------------------------------------------- base64

// Standard base64 (with "=" padding) of the zero-terminated input into out,
// zero-terminated; out needs 4 characters per started 3 bytes plus one.
// Nothing happens when either pointer is null.
void encode(char* out, const char* in);
// Decodes until the end of the text, the first "=" or the first character
// outside the alphabet; answers the bytes written (no terminator), -1 for a
// null out, -2 for a null input.
int decode(char* out, const char* in);

// ----------------------------------------------------------------- clipping

// Clips the segment ab to r (Liang-Barsky); ca and cb receive the ends.
// Answers -1 outside, 0 unchanged, 1 start moved, 10 end moved, 11 both.
int liang_barsky(const _VPoint& a, const _VPoint& b, const tagMBR& r, _VPoint* ca, _VPoint* cb);
// Splits a clip result into its two moved flags.
void _get_status_(int status, int& startMoved, int& endMoved);
// out gets, per part of in, the points strictly inside r (parts that keep
// none are left out); answers out's part count, -1 for a null geometry.
int point_clip(const CComplexPt* in, const tagMBR& r, CComplexPt* out);
// Clips a polyline; the pieces inside r go one after the other into out.
// Answers out's point count, -1 for a null array or fewer than two points,
// -2 for an inconsistent clip.
int line_clip(const CVArray<_VPoint>* in, const tagMBR& r, CVArray<_VPoint>* out);
// Clips every part; answers out's part count, -1 for a null geometry, -2
// when a part clip fails.
int line_clip(const CComplexPt* in, const tagMBR& r, CComplexPt* out);

// ----------------------------------------------------------- simplification

// Squared distance from p to the segment ab, also stored in res with p and
// the nearest point.
double _distance2(const _VPoint& p, const _VPoint& a, const _VPoint& b, MinDistResult& res);
// Tolerance in map units for n levels below the most detailed one.
double level_to_precision(int n, SmoothMethod m);
// Simplified copy of the line into out (emptied first); the kept point
// count, -1 for fewer than two points or no memory.
int douglas_peucker(const CVArray<_VPoint>& in, CVArray<_VPoint>& out, double precision);
// The same on the points start .. start + count - 1 only; -1 also when the
// range does not lie inside the line.
int douglas_peucker_ex(const CVArray<_VPoint>& in, int start, int count, CVArray<_VPoint>& out, double precision);
// The two above with the tolerance of map level `level`.
int smooth_dp(const CVArray<_VPoint>& in, CVArray<_VPoint>& out, int level);
int smooth_dp_ex(const CVArray<_VPoint>& in, int start, int count, CVArray<_VPoint>& out, int level);
// Appends each part's simplification to out (not emptied first) when it
// keeps points, then gives out the type and rectangle of in; answers out's
// part count, 0 for a null pointer or a level outside 1 to 20.
int smooth_dp(const CComplexPt* in, int level, CComplexPt* out);
int smooth_dp_ex(const CComplexPt* in, int start, int count, int level, CComplexPt* out);

// ------------------------------------------------------- coordinate systems

// gcj02 longitude/latitude to kq09 longitude/latitude; 1, or 0 for null out.
int kq_encrypt(const _VDPoint& gcj, _VDPoint* kq);
double _get_delta_r_(double v);
double _get_delta_t_(double v);
// kq09 longitude/latitude in degrees to Mercator units, and back.
_VDPoint ll2mc(const _VDPoint& ll);
_VDPoint mc2ll(const _VDPoint& mc);
// The band polynomial with the row f of ten coefficients.
_VDPoint _conv_(const _VDPoint& p, const double* f);

// Great-circle distance in metres of two points given in radians.
double getDistance(double lon1, double lon2, double lat1, double lat2);
// Distance in metres of two Mercator points.
double getDistanceByMC(_VDPoint a, _VDPoint b);
// Distance in metres of two longitude/latitude points.
double getDistanceByLL(_VDPoint a, _VDPoint b);
// Degree conversions with the single-precision value of pi.
double toRadians(double degrees);
double toDegrees(double radians);
// v limited to lo .. hi.
double getRange(double v, double lo, double hi);
// v brought into lo .. hi by adding or subtracting hi - lo.
double getLoop(double v, double lo, double hi);

}  // namespace _tamsu_vi

#endif  // VI_COM_UTIL_SPATIAL_SPATIALUTIL_H

// Conversion of points between the four coordinate systems the engine meets:
// WGS-84 degrees ("wgs84ll"), the GCJ-02 offset degrees the engine works in
// ("gcj02ll"), the kq09 offset laid over GCJ-02 ("kq09ll") and that system's
// Mercator projection ("kq09mc"). Every GPS fix reaches the engine through the
// WGS-84 to GCJ-02 step; map points come in as "kq09mc".
//
// The elementary transforms (projection bands, kq09 offset, GCJ-02 step) are
// the coordinate library's own sources compiled into the engine, so both give
// the same figures. Each conversion uses its own GCJ-02 state, so the entries
// are reentrant and conversions never depend on one another.
#ifndef NAVI_UTIL_COORDTRANSFORM_H
#define NAVI_UTIL_COORDTRANSFORM_H

#include "CoordTrans.h"
#include "GcjEncryptor.h"

// Converts (x, y) from the system named from to the one named to. Names are a
// prefix "wgs84", "gcj02" or "kq09" and a suffix "ll" or "mc". 0 with the
// outputs written; -1 (outputs untouched) for an unknown name, a WGS-84 point
// outside the area the GCJ-02 step covers, or a GCJ-02 point whose WGS-84
// origin cannot be found.
int coordtrans(const char* from, const char* to, double x, double y, double& outX, double& outY);

// 0 when name is one of the known system names, -1 otherwise (null included).
int valid(const char* name);

// Plain Euclidean distance of (x1, y1) and (x2, y2), in the points' own units.
double dis(double x1, double y1, double x2, double y2);

// GCJ-02 back to WGS-84 by searching the point whose GCJ-02 image is gcj
// (within 1e-6 degree). A point the step does not move (outside its area) is
// its own result. -1 for a null out or when 28 refinements do not find it,
// else 0.
int gcj_decrypt(dpoint_t gcj, dpoint_t* out);

// A "kq09mc" point to GCJ-02 degrees (projection, then the kq09 offset
// removed); despite its name the result is not WGS-84. -1 when the projection
// fails, -2 when the offset does, else 0.
int kq09_to_wgs84(const dpoint_t& mc, dpoint_t* out);

#endif  // NAVI_UTIL_COORDTRANSFORM_H

// Elementary transforms of the coordinate library: the kq09 offset on top of
// GCJ-02 and the projection between kq09 longitude/latitude and kq09 Mercator.
//
// Pure arithmetic on doubles over read-only tables, reentrant from any thread.
// The composite entries (GeoConv.h) and through them the Java natives are the
// callers; the functions are exported under their names for native callers too.
#ifndef GEOCONV_COORDTRANS_H
#define GEOCONV_COORDTRANS_H

#include "GeoconvExport.h"

// A point: longitude or Mercator easting, then latitude or Mercator northing.
struct dpoint_t {
    double x;
    double y;
};

// Band tables: six latitude limits, six forward coefficient sets of ten, six
// Mercator limits, six inverse coefficient sets of ten (132 doubles).
extern const double kGeoconvBandTables[132];

// The point transformed by one coefficient set of ten doubles (c0 ... c9):
// x' = c0 + c1|x|, y' = polynomial of degree six in |y| / c9, each result
// negated when its input is negative.
GEOCONV_EXPORT dpoint_t _conv_(const dpoint_t& point, double* coefficients);

// kq09 longitude/latitude in degrees to kq09 Mercator. Out-of-range values are
// clamped (longitude to +-180, latitude to +-74 and away from zero by 1e-7),
// never refused.
GEOCONV_EXPORT dpoint_t ll2mc(const dpoint_t& lonlat);
// As above into out; -1 for a null out, else 0.
GEOCONV_EXPORT int ll2mc(const dpoint_t& lonlat, dpoint_t* out);

// kq09 Mercator to kq09 longitude/latitude. Values are clamped to +-20037508.342
// and y away from zero by 1e-6, never refused.
GEOCONV_EXPORT dpoint_t mc2ll(const dpoint_t& mercator);
// As above into out; -1 for a null out, else 0.
GEOCONV_EXPORT int mc2ll(const dpoint_t& mercator, dpoint_t* out);

// GCJ-02 to kq09 longitude/latitude; -1 for a null out, else 0.
GEOCONV_EXPORT int kq_encrypt(const dpoint_t& gcj, dpoint_t* out);
// kq09 longitude/latitude back to GCJ-02 (close to, not exactly, the inverse of
// kq_encrypt); -1 for a null out, else 0.
GEOCONV_EXPORT int kq_decrypt(const dpoint_t& kq, dpoint_t* out);

#endif  // GEOCONV_COORDTRANS_H

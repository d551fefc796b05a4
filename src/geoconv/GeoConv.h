// Composite entries of the coordinate library: each chains the elementary
// transforms for one conversion between WGS-84, GCJ-02, kq09 longitude/latitude
// and kq09 Mercator. Called by the Java natives (Jni.cpp) and exported under
// their names for native callers.
//
// Every entry takes the access number last and compares it with
// kGeoconvAccessNumber. On a mismatch it returns 0 at once and writes nothing:
// that is the same code as success, which callers rely on, so a caller that
// must tell the two apart presets its outputs and checks them afterwards.
// Negative results are failures, and with them both outputs are set to 0.
#ifndef GEOCONV_GEOCONV_H
#define GEOCONV_GEOCONV_H

#include "CoordTrans.h"
#include "GeoconvExport.h"

// The access number every entry expects as its last argument.
constexpr int kGeoconvAccessNumber = 604817;

// WGS-84 to GCJ-02; -2 outside the accepted area.
GEOCONV_EXPORT int C84202(double x, double y, double& outX, double& outY, int access);
// GCJ-02 to kq09 longitude/latitude; -2 if the offset fails.
GEOCONV_EXPORT int C0220911(double x, double y, double& outX, double& outY, int access);
// GCJ-02 to kq09 Mercator; -1 if the offset fails, -2 if the projection does.
GEOCONV_EXPORT int C02209(double x, double y, double& outX, double& outY, int access);
// kq09 longitude/latitude to GCJ-02; -1 if the offset fails.
GEOCONV_EXPORT int C0911202(double x, double y, double& outX, double& outY, int access);
// kq09 Mercator to GCJ-02; results as C09284.
GEOCONV_EXPORT int C09202(double x, double y, double& outX, double& outY, int access);
// kq09 Mercator to GCJ-02 into out; -1 if the projection fails, -2 if the
// offset does (a null out).
GEOCONV_EXPORT int C09284(const dpoint_t& mercator, dpoint_t* out, int access);
// WGS-84 to kq09 longitude/latitude; -1 outside the accepted area, -2 if the
// kq09 offset fails.
GEOCONV_EXPORT int C8420911(double x, double y, double& outX, double& outY, int access);
// WGS-84 to kq09 Mercator; -1 outside the accepted area, else as the point form.
GEOCONV_EXPORT int C84209(double x, double y, double& outX, double& outY, int access);
// GCJ-02 to kq09 Mercator into out; -1 if the offset fails, -2 if the
// projection does (a null out).
GEOCONV_EXPORT int C84209(const dpoint_t& gcj, dpoint_t* out, int access);

#endif  // GEOCONV_GEOCONV_H

// WGS-84 to GCJ-02 offset of the coordinate library.
//
// Each conversion builds a fresh, zero-filled GcjEncryptor on its own stack and
// calls encrypt once; the members hold the scratch state of that one call, so
// the result depends only on the input point. Called by the composite entries
// (GeoConv.h).
#ifndef GEOCONV_GCJENCRYPTOR_H
#define GEOCONV_GCJENCRYPTOR_H

#include <cstdint>

#include "CoordTrans.h"
#include "GeoconvExport.h"

class GEOCONV_EXPORT GcjEncryptor {
public:
    // Integer unit of the offset step: 1/3686400 degree (3600 x 1024).
    static constexpr double kUnitsPerDegree = 3686400.0;
    // Result of wgtochina_lb for a point outside the accepted area.
    static constexpr int kOutsideArea = -27137;

    GcjEncryptor();

    GcjEncryptor(const GcjEncryptor&) = delete;
    GcjEncryptor& operator=(const GcjEncryptor&) = delete;

    // WGS-84 degrees to GCJ-02 degrees. -1 for a null out; -2 when the point
    // lies outside longitude 72.004 to 137.8347 and latitude 0.8293 to 55.8271
    // (out untouched); else 0.
    int encrypt(const dpoint_t& wgs, dpoint_t* out);

    // The offset in integer units. The first and fifth arguments are not read.
    // Fails with -27137 and both outputs 0 for a height above 5000 or a point
    // outside the accepted area; else 0.
    int wgtochina_lb(int, uint32_t lon, uint32_t lat, int height, int, uint32_t time, uint32_t* outLon,
                     uint32_t* outLat);

    // Steps of wgtochina_lb.
    // Seeds the generator from time and sets every sample to (time, lon, lat).
    void IniCasm(uint32_t time, uint32_t lon, uint32_t lat);
    // Next value of the pseudo-random sequence, in [0, 1).
    double random_yj();
    // Odd power series sine of an angle in radians.
    double yj_sin2(double angle);
    // Longitude offset polynomial in metres; x, y relative to (105, 35) degrees.
    double Transform_yj5(double x, double y);
    // Latitude offset polynomial in metres; x, y relative to (105, 35) degrees.
    double Transform_yjy5(double x, double y);
    // Longitude offset of d metres at latitude B, in degrees.
    double Transform_jy5(double B, double d);
    // Latitude offset of d metres at latitude B, in degrees.
    double Transform_jyj5(double B, double d);

private:
    // Generator state of random_yj.
    double m_dRandState;
    // Times of the previous and current sample.
    uint32_t m_uPrevTime;
    uint32_t m_uCurTime;
    // Previous and current sample positions, in integer units.
    double m_dPrevLon;
    double m_dPrevLat;
    double m_dCurLon;
    double m_dCurLat;
    // Sample counter: 3 after IniCasm, raised by 3 on each wgtochina_lb.
    double m_dSampleCount;
    // The input and output points of encrypt, in integer units.
    uint32_t m_uInLon;
    uint32_t m_uInLat;
    uint32_t m_uOutLon;
    uint32_t m_uOutLat;
};

#endif  // GEOCONV_GCJENCRYPTOR_H

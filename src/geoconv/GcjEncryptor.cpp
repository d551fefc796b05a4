// WGS-84 to GCJ-02: offset polynomials with a series sine, scaled from metres to
// degrees on the Krassowsky ellipsoid, computed in units of 1/3686400 degree.
#include "GcjEncryptor.h"

#include <cmath>

namespace {

// Truncation toward zero into a signed 32-bit value. Out-of-range values
// saturate and NaN gives 0, as the target's conversion instruction does, so
// that no input leads to an undefined conversion.
int32_t TruncToInt32(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= 2147483647.0) {
        return INT32_MAX;
    }
    if (value <= -2147483648.0) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(value);
}

// Truncation toward zero into an unsigned 32-bit value; negative values and NaN
// give 0, values beyond the range saturate.
uint32_t TruncToUInt32(double value) {
    if (std::isnan(value) || value <= 0) {
        return 0;
    }
    if (value >= 4294967295.0) {
        return UINT32_MAX;
    }
    return static_cast<uint32_t>(value);
}

const double kTwoPi = 6.28318530717959;
const double kPi = 3.141592653589793;
// Degree factor of this step (the kq09 offset uses a shorter one).
const double kDegree = 0.0174532925199433;
// Value of pi used by the metre-to-degree scaling.
const double kScalePi = 3.1415926;

// Accepted area, bounds included.
const double kMinLon = 72.004;
const double kMaxLon = 137.8347;
const double kMinLat = 0.8293;
const double kMaxLat = 55.8271;

}  // namespace

GcjEncryptor::GcjEncryptor()
    : m_dRandState(0),
      m_uPrevTime(0),
      m_uCurTime(0),
      m_dPrevLon(0),
      m_dPrevLat(0),
      m_dCurLon(0),
      m_dCurLat(0),
      m_dSampleCount(0),
      m_uInLon(0),
      m_uInLat(0),
      m_uOutLon(0),
      m_uOutLat(0) {}

double GcjEncryptor::yj_sin2(double angle) {
    bool negate = false;
    double a = angle;
    if (a < 0) {
        a = -a;
        negate = true;
    }
    a = a - static_cast<double>(TruncToInt32(a / kTwoPi)) * kTwoPi;
    if (a > kPi) {
        a = a - kPi;
        negate = !negate;
    }
    const double a2 = a * a;
    const double a3 = a2 * a;
    const double a5 = a3 * a2;
    const double a7 = a5 * a2;
    const double a9 = a7 * a2;
    const double a11 = a9 * a2;
    double s = a - 0.166666666666667 * a3 + 0.00833333333333333 * a5 - 0.000198412698412698 * a7 +
               2.75573192239859e-6 * a9 - 2.50521083854417e-8 * a11;
    if (negate) {
        s = -s;
    }
    return s;
}

double GcjEncryptor::random_yj() {
    m_dRandState = m_dRandState * 314159269.0 + 453806245.0;
    m_dRandState = (m_dRandState - 2.0 * static_cast<double>(TruncToInt32(m_dRandState * 0.5))) * 0.5;
    return m_dRandState;
}

void GcjEncryptor::IniCasm(uint32_t time, uint32_t lon, uint32_t lat) {
    const double t = static_cast<double>(time);
    m_dRandState = (time == 0) ? 0.3 : t - std::trunc(t / 0.357) * 0.357;
    m_uPrevTime = time;
    m_uCurTime = time;
    m_dPrevLon = lon;
    m_dCurLon = lon;
    m_dPrevLat = lat;
    m_dCurLat = lat;
    m_dSampleCount = 3;
}

double GcjEncryptor::Transform_yj5(double x, double y) {
    double r = 300 + x + 2 * y + 0.1 * x * x + 0.1 * x * y + 0.1 * std::sqrt(std::sqrt(x * x));
    r += 0.6667 * (20 * yj_sin2(18.849555921538762 * x) + 20 * yj_sin2(6.283185307179588 * x));
    r += 0.6667 * (20 * yj_sin2(3.141592653589794 * x) + 40 * yj_sin2(1.047197551196598 * x));
    r += 0.6667 * (150 * yj_sin2(0.2617993877991495 * x) + 300 * yj_sin2(0.1047197551196598 * x));
    return r;
}

double GcjEncryptor::Transform_yjy5(double x, double y) {
    double r = -100 + 2 * x + 3 * y + 0.2 * y * y + 0.1 * x * y + 0.2 * std::sqrt(std::sqrt(x * x));
    r += 0.6667 * (20 * yj_sin2(18.849555921538762 * x) + 20 * yj_sin2(6.283185307179588 * x));
    r += 0.6667 * (20 * yj_sin2(3.141592653589794 * y) + 40 * yj_sin2(1.047197551196598 * y));
    r += 0.6667 * (160 * yj_sin2(0.2617993877991495 * y) + 320 * yj_sin2(0.1047197551196598 * y));
    return r;
}

double GcjEncryptor::Transform_jy5(double B, double d) {
    const double r = B * kDegree;
    const double s = yj_sin2(r);
    return d * 180 / (6378245 / std::sqrt(1 - s * 0.00669342 * s) * std::cos(r) * kScalePi);
}

double GcjEncryptor::Transform_jyj5(double B, double d) {
    const double r = B * kDegree;
    const double s = yj_sin2(r);
    const double w = 1 - s * 0.00669342 * s;
    return d * 180 / (6335552.7273521 / (std::sqrt(w) * w) * kScalePi);
}

int GcjEncryptor::wgtochina_lb(int, uint32_t lon, uint32_t lat, int height, int, uint32_t time, uint32_t* outLon,
                               uint32_t* outLat) {
    const double L = static_cast<double>(lon) / kUnitsPerDegree;
    const double B = static_cast<double>(lat) / kUnitsPerDegree;
    if (outLon == nullptr || outLat == nullptr || height > 5000 || L < kMinLon || L > kMaxLon || B < kMinLat ||
        B > kMaxLat) {
        if (outLon != nullptr) {
            *outLon = 0;
        }
        if (outLat != nullptr) {
            *outLat = 0;
        }
        return kOutsideArea;
    }

    IniCasm(time, lon, lat);
    // The previous and current samples and their count are kept for callers
    // that follow a track point by point; the conversion itself reads none
    // of them, so the result does not depend on earlier calls.
    m_uCurTime = time;
    m_uPrevTime = time;
    m_dPrevLon = m_dCurLon;
    m_dPrevLat = m_dCurLat;
    m_dSampleCount += 3;

    const double dx = Transform_yj5(L - 105, B - 35);
    const double dy = Transform_yjy5(L - 105, B - 35);
    const double h = height * 0.001;
    const double e = yj_sin2(static_cast<double>(time) * kDegree);
    // The first draw goes to the longitude.
    const double X = ((dx + h) + e) + random_yj();
    const double Y = ((dy + h) + e) + random_yj();

    *outLon = static_cast<uint32_t>(TruncToInt32((Transform_jy5(B, X) + L) * kUnitsPerDegree));
    *outLat = static_cast<uint32_t>(TruncToInt32((Transform_jyj5(B, Y) + B) * kUnitsPerDegree));
    return 0;
}

int GcjEncryptor::encrypt(const dpoint_t& wgs, dpoint_t* out) {
    if (out == nullptr) {
        return -1;
    }
    m_uInLon = TruncToUInt32(wgs.x * kUnitsPerDegree);
    m_uInLat = TruncToUInt32(wgs.y * kUnitsPerDegree);
    if (wgtochina_lb(1, m_uInLon, m_uInLat, 1, 0, 0, &m_uOutLon, &m_uOutLat) != 0) {
        return -2;
    }
    out->x = static_cast<double>(m_uOutLon) / kUnitsPerDegree;
    out->y = static_cast<double>(m_uOutLat) / kUnitsPerDegree;
    return 0;
}

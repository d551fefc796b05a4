// Band projection between kq09 longitude/latitude and kq09 Mercator, and the
// kq09 offset of GCJ-02 coordinates.
#include "CoordTrans.h"

#include <cmath>

// Layout: [0, 6) latitude limits, [6, 66) forward sets, [66, 72) Mercator limits,
// [72, 132) inverse sets. Rows run from the highest band down to the equator.
const double kGeoconvBandTables[132] = {
    // Latitude limits of the forward bands.
    75,
    60,
    45,
    30,
    15,
    0,
    // Forward coefficients (longitude/latitude to Mercator).
    -0.0015702102444,
    111320.7020616939,
    1704480524535203,
    -1.033898737604234e+16,
    2.611266785660388e+16,
    -3.51496691766537e+16,
    2.659570071840392e+16,
    -1.072501245418824e+16,
    1800819912950474,
    82.5,
    0.0008277824516172526,
    111320.7020463578,
    647795574.6671607,
    -4082003173.641316,
    10774905663.51142,
    -15171875531.51559,
    12053065338.62167,
    -5124939663.577472,
    913311935.9512032,
    67.5,
    0.00337398766765,
    111320.7020202162,
    4481351.045890365,
    -23393751.19931662,
    79682215.47186455,
    -115964993.2797253,
    97236711.15602145,
    -43661946.33752821,
    8477230.501135234,
    52.5,
    0.00220636496208,
    111320.7020209128,
    51751.86112841131,
    3796837.749470245,
    992013.7397791013,
    -1221952.21711287,
    1340652.697009075,
    -620943.6990984312,
    144416.9293806241,
    37.5,
    -0.0003441963504368392,
    111320.7020576856,
    278.2353980772752,
    2485758.690035394,
    6070.750963243378,
    54821.18345352118,
    9540.606633304236,
    -2710.55326746645,
    1405.483844121726,
    22.5,
    -0.0003218135878613132,
    111320.7020701615,
    0.00369383431289,
    823725.6402795718,
    0.46104986909093,
    2351.343141331292,
    1.58060784298199,
    8.77738589078284,
    0.37238884252424,
    7.45,
    // Mercator limits of the inverse bands.
    12890594.86,
    8362377.87,
    5591021,
    3481989.83,
    1678043.12,
    0,
    // Inverse coefficients (Mercator to longitude/latitude).
    1.410526172116255e-08,
    8.98305509648872e-06,
    -1.9939833816331,
    200.9824383106796,
    -187.2403703815547,
    91.6087516669843,
    -23.38765649603339,
    2.57121317296198,
    -0.03801003308653,
    17337981.2,
    -7.435856389565537e-09,
    8.983055097726239e-06,
    -0.78625201886289,
    96.32687599759846,
    -1.85204757529826,
    -59.36935905485877,
    47.40033549296737,
    -16.50741931063887,
    2.28786674699375,
    10260144.86,
    -3.030883460898826e-08,
    8.98305509983578e-06,
    0.30071316287616,
    59.74293618442277,
    7.357984074871,
    -25.38371002664745,
    13.45380521110908,
    -3.29883767235584,
    0.32710905363475,
    6856817.37,
    -1.981981304930552e-08,
    8.983055099779535e-06,
    0.03278182852591,
    40.31678527705744,
    0.65659298677277,
    -4.44255534477492,
    0.85341911805263,
    0.12923347998204,
    -0.04625736007561,
    4482777.06,
    3.09191371068437e-09,
    8.983055096812155e-06,
    6.995724062e-05,
    23.10934304144901,
    -0.00023663490511,
    -0.6321817810242,
    -0.00663494467273,
    0.03430082397953,
    -0.00466043876332,
    2555164.4,
    2.890871144776878e-09,
    8.983055095805407e-06,
    -3.068298e-08,
    7.47137025468032,
    -3.53937994e-06,
    -0.02145144861037,
    -1.234426596e-05,
    0.00010322952773,
    -3.23890364e-06,
    826088.5,
};

namespace {

// Six bands, matching the six entries in each limits list.
const int kBandCount = 6;
const double* const kLatLimits = kGeoconvBandTables;
// Each set holds ten values: c[0] and c[1] give x linearly, c[2] to c[8] form the polynomial in y,
// and c[9] divides |y|. Band b starts at offset 10*b.
const double* const kForwardSets = kGeoconvBandTables + 6;
const double* const kMercatorLimits = kGeoconvBandTables + 66;
const double* const kInverseSets = kGeoconvBandTables + 72;

// Degree factor of the kq09 offset; deliberately not the full-precision one.
const double kKqDegree = 0.0174532925194;

const double kMercatorMax = 20037508.342;

// First band whose limit lies strictly below |value|. The last limit is 0 and
// the caller has moved value away from 0, so only a NaN reaches the end; it
// takes the last band rather than reading past the table.
int FindBand(const double* limits, double value) {
    // Example: latitude 40 passes 75, 60 and 45, then 30 < 40 selects band 3. Latitude -10 has
    // magnitude 10 and selects band 5.
    const double magnitude = std::fabs(value);
    for (int band = 0; band < kBandCount; ++band) {
        if (limits[band] < magnitude) {
            return band;
        }
    }
    return kBandCount - 1;
}

double Clamp(double value, double low, double high) {
    if (value > high) {
        return high;
    }
    if (value < low) {
        return low;
    }
    return value;
}

// Moves a value that lies within epsilon of zero out to +-epsilon (zero itself,
// also -0, counts as positive).
double AwayFromZero(double value, double epsilon) {
    // Example with epsilon 1e-7: 5e-8 becomes 1e-7, and -5e-8 becomes -1e-7.
    if (value >= 0 && value < epsilon) {
        return epsilon;
    }
    if (value < 0 && value > -epsilon) {
        return -epsilon;
    }
    return value;
}

}  // namespace

// Works on magnitudes and then restores each input sign, so each output coordinate is odd in its
// input. The table behind c is only read.
dpoint_t _conv_(const dpoint_t& point, double* c) {
    dpoint_t result;
    result.x = c[0] + c[1] * std::fabs(point.x);
    const double t = std::fabs(point.y) / c[9];
    const double t2 = t * t;
    const double t3 = t2 * t;
    const double t4 = t3 * t;
    const double t5 = t4 * t;
    const double t6 = t5 * t;
    result.y = c[2] + c[3] * t + c[4] * t2 + c[5] * t3 + c[6] * t4 + c[7] * t5 + c[8] * t6;
    if (point.x < 0) {
        result.x = -result.x;
    }
    if (point.y < 0) {
        result.y = -result.y;
    }
    return result;
}

dpoint_t ll2mc(const dpoint_t& lonlat) {
    dpoint_t clamped;
    clamped.x = Clamp(lonlat.x, -180.0, 180.0);
    // Latitude is moved off zero before both the band search and the polynomial see it.
    clamped.y = Clamp(AwayFromZero(lonlat.y, 1e-7), -74.0, 74.0);
    const int band = FindBand(kLatLimits, clamped.y);
    // Example: (116, 40) falls in band 3 and uses the set starting at kForwardSets + 30.
    return _conv_(clamped, const_cast<double*>(kForwardSets + 10 * band));
}

int ll2mc(const dpoint_t& lonlat, dpoint_t* out) {
    // A null out answers -1; otherwise the point is written and 0 is returned.
    if (out == nullptr) {
        return -1;
    }
    *out = ll2mc(lonlat);
    return 0;
}

dpoint_t mc2ll(const dpoint_t& mercator) {
    dpoint_t clamped;
    clamped.x = Clamp(mercator.x, -kMercatorMax, kMercatorMax);
    // Same handling as ll2mc, with the Mercator limits and an epsilon of 1e-6.
    clamped.y = Clamp(AwayFromZero(mercator.y, 1e-6), -kMercatorMax, kMercatorMax);
    const int band = FindBand(kMercatorLimits, clamped.y);
    return _conv_(clamped, const_cast<double*>(kInverseSets + 10 * band));
}

int mc2ll(const dpoint_t& mercator, dpoint_t* out) {
    if (out == nullptr) {
        return -1;
    }
    *out = mc2ll(mercator);
    return 0;
}

int kq_encrypt(const dpoint_t& gcj, dpoint_t* out) {
    if (out == nullptr) {
        return -1;
    }
    const double x = gcj.x;
    const double y = gcj.y;
    // The polar form of the point is perturbed by small sine and cosine terms of the other
    // coordinate, then shifted.
    const double z = std::sqrt(x * x + y * y) + 0.00002 * std::sin(y * 3000 * kKqDegree);
    const double theta = std::atan2(y, x) + 0.000003 * std::cos(x * 3000 * kKqDegree);
    out->x = z * std::cos(theta) + 0.0065;
    out->y = z * std::sin(theta) + 0.006;
    return 0;
}

int kq_decrypt(const dpoint_t& kq, dpoint_t* out) {
    if (out == nullptr) {
        return -1;
    }
    // The shift is undone first, and the perturbations are then computed from the shifted point
    // rather than the original, so the result only approximately inverts kq_encrypt.
    const double x = kq.x - 0.0065;
    const double y = kq.y - 0.006;
    const double z = std::sqrt(x * x + y * y) - 0.00002 * std::sin(y * 3000 * kKqDegree);
    const double theta = std::atan2(y, x) - 0.000003 * std::cos(x * 3000 * kKqDegree);
    out->x = z * std::cos(theta);
    out->y = z * std::sin(theta);
    return 0;
}

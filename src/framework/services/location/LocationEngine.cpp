/*
 * Converts GPS fixes and single points from WGS-84 into map units and polls the last fix for a
 * listener. wgtochina_lb applies the GCJ-02 offset, keeping its seed, previous samples and
 * pseudo-random value in one process-wide OffsetState. CAppLocation::Offset seeds that state on
 * first use, and Coordinate_encrypt and EncryptWgs84 pass its result through kq_encrypt and ll2mc.
 * CLocationEngine forwards the bundle calls and runs the poller on each tick of timer 1090.
 * Because the offset state is shared, every conversion, whether from a poll or a single-point
 * request, advances the same pseudo-random sequence.
 */
#include "services/location/LocationEngine.h"

#include <cmath>

#include "GcjEncryptor.h"
#include "com/util/spatial/SpatialUtil.h"
#include "vos/VTimer.h"

namespace _tamsu_framework {

const char kLocationClsid[] = "tamsu_base_location_0";
const char kLocationIid[] = "tamsu_base_location_control";
const char CLocationEngine::kInterfaceId[] = "tamsu_base_location_control";

VHRESULT IVLocationFactory::CreateInstance(CVString const& iid, void** out) {
    return CLocationEngine::CreateInstance(iid, out);
}

using _tamsu_vi::_VDPoint;
using _tamsu_vi::CVGpsDetailInfo;
using _tamsu_vi::CVGpsMan;

namespace {

// Map units per degree; the unsigned inputs and outputs of wgtochina_lb are in these units.
constexpr double kUnitsPerDegree = 3686400.0;
constexpr float kUnitsPerDegreeF = 3686400.0f;

// State of the offset transform, kept between calls for the whole process:
// the times and positions of the previous and current samples, the sample
// counter and the pseudo-random state.
struct OffsetState {
    uint32_t t1, t2;
    double x1, y1, x2, y2;
    double f;
    double r;
};
OffsetState g_offset{};

void IniCasm(uint32_t t, uint32_t x, uint32_t y) {
    const double td = t;
    g_offset.t1 = g_offset.t2 = t;
    // The seed is 0.3 for t 0, otherwise t modulo 0.357. For example, t 1 gives 1 - 2*0.357 =
    // 0.286.
    g_offset.r = (t == 0) ? 0.3 : td - std::trunc(td / 0.357) * 0.357;
    g_offset.x1 = g_offset.x2 = x;
    g_offset.y1 = g_offset.y2 = y;
    // f counts samples in steps of 3. It is 3 right after seeding, and the speed check further
    // down only runs while it is still 3.
    g_offset.f = 3;
}

double random_yj() {
    // For a non-negative state, the next two lines reduce r modulo 2 and halve it, so each value
    // lies in [0, 1) and also becomes the next state.
    double r = g_offset.r * 314159269.0 + 453806245.0;
    r = (r - 2.0 * std::trunc(r / 2.0)) / 2.0;
    g_offset.r = r;
    return r;
}

// A value in [0, 2^32) truncated to unsigned; false for anything else (NaN
// included), whose conversion would be undefined.
bool ToUnits(double v, uint32_t* out) {
    // The negated comparisons make NaN fail both tests, because every comparison with NaN is
    // false.
    if (!(v >= 0.0) || !(v < 4294967296.0)) return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

// Both outputs are zeroed where they exist, so callers never read a half-written result.
int Fail(uint32_t* xOut, uint32_t* yOut) {
    if (xOut != nullptr) *xOut = 0;
    if (yOut != nullptr) *yOut = 0;
    return kOffsetFailure;
}

}  // namespace

int wgtochina_lb(int started, uint32_t x, uint32_t y, int h, int /*week*/, uint32_t t, uint32_t* xOut, uint32_t* yOut) {
    const double lon = x / kUnitsPerDegree;
    const double lat = y / kUnitsPerDegree;
    // The output pointers are checked here, before any write. The region test uses whole degrees,
    // e.g. x 442368000 is longitude 120 and lies inside.
    if (xOut == nullptr || yOut == nullptr || h >= 5001 || lon < 72.004 || lon > 137.8347 || lat < 0.8293 ||
        lat > 55.8271) {
        return Fail(xOut, yOut);
    }
    // A seeding call copies the input point unchanged. Offset therefore calls a second time to get
    // a real offset.
    if (started == 0) {
        IniCasm(t, x, y);
        *xOut = x;
        *yOut = y;
        return 0;
    }

    g_offset.t2 = t;
    // Seconds since the last kept sample. Offset always passes t 0, so after its seeding dt is 0
    // and only the first branch runs.
    const double dt = (static_cast<double>(t) - static_cast<double>(g_offset.t1)) / 1000.0;
    // A repeated or earlier time restarts the window at t and shifts the current sample into the
    // previous one.
    if (dt <= 0) {
        g_offset.t1 = t;
        g_offset.f += 3;
        g_offset.x1 = g_offset.x2;
        g_offset.y1 = g_offset.y2;
    } else if (dt > 120) {
        if (g_offset.f == 3) {
            g_offset.f = 0;
            g_offset.x2 = x;
            g_offset.y2 = y;
            const double dx = x - g_offset.x1;
            const double dy = y - g_offset.y1;
            // A first gap over 120 s fails above 3185 units per second. The state changes made
            // just above remain after this failure.
            if (std::sqrt(dx * dx + dy * dy) / dt > 3185) return Fail(xOut, yOut);
        }
        g_offset.t1 = g_offset.t2;
        g_offset.f += 3;
        g_offset.x1 = g_offset.x2;
        g_offset.y1 = g_offset.y2;
    }

    // The polynomials and the series sine are the coordinate library's; only
    // the state above is this engine's own.
    GcjEncryptor series;
    // The polynomials take the point relative to longitude 105, latitude 35.
    double a = series.Transform_yj5(lon - 105, lat - 35);
    double b = series.Transform_yjy5(lon - 105, lat - 35);
    const double k = h * 0.001;
    // t is scaled by pi/180, so the time enters as an angle in radians.
    const double w = series.yj_sin2(t * 0.0174532925199433);
    // Each coordinate draws its own pseudo-random value, so every successful call moves the state
    // two steps.
    a = a + k + w + random_yj();
    b = b + k + w + random_yj();
    const double lon2 = lon + series.Transform_jy5(lat, a);
    const double lat2 = lat + series.Transform_jyj5(lat, b);
    // The offset point is converted back to units. Results outside [0, 2^32) fail instead of
    // wrapping.
    if (!ToUnits(lon2 * kUnitsPerDegree, xOut) || !ToUnits(lat2 * kUnitsPerDegree, yOut)) return Fail(xOut, yOut);
    return 0;
}

// ------------------------------------------------------------------ poller

int CAppLocation::SetLocationMode(int32_t mode) {
    // Values outside 1..4 leave the mode and the GPS state untouched.
    if (mode < LOC_TYPE_OFF || mode > LOC_TYPE_GPS_ONLY) return 0;
    m_nMode = mode;
    if (mode == LOC_TYPE_GPS_CELL || mode == LOC_TYPE_GPS_ONLY) {
        CVGpsMan::Initialize();
    } else if (CVGpsMan::m_hHandle != nullptr) {
        CVGpsMan::UnInitialize();
    }
    return 1;
}

bool CAppLocation::Offset(float longitude, float latitude, int32_t h, _VDPoint* gcj) {
    uint32_t x = 0;
    uint32_t y = 0;
    // Units of 1/1024 arc-second, computed in single precision; values with
    // no unsigned unit value fail at once rather than convert undefined.
    if (!ToUnits(longitude * kUnitsPerDegreeF, &x) || !ToUnits(latitude * kUnitsPerDegreeF, &y)) return false;
    uint32_t xo = 0;
    uint32_t yo = 0;
    int result = wgtochina_lb(m_nStarted, x, y, h, 0, 0, &xo, &yo);
    // The first successful call only seeds the state, so the point is offset again at once. If
    // seeding fails, m_nStarted stays 0 and the next call seeds again.
    if (result == 0 && m_nStarted == 0) {
        m_nStarted = 1;
        result = wgtochina_lb(m_nStarted, x, y, h, 0, 0, &xo, &yo);
    }
    if (result != 0) return false;
    // Back to degrees in double precision, then narrowed to the float fields of the point.
    gcj->x = static_cast<float>(xo / kUnitsPerDegree);
    gcj->y = static_cast<float>(yo / kUnitsPerDegree);
    return true;
}

namespace {

_VDPoint KqMercator(double x, double y) {
    _VDPoint gcj;
    gcj.x = x;
    gcj.y = y;
    _VDPoint kq;
    _tamsu_vi::kq_encrypt(gcj, &kq);
    return _tamsu_vi::ll2mc(kq);
}

_VDPoint Mercator(double x, double y) {
    _VDPoint ll;
    ll.x = x;
    ll.y = y;
    return _tamsu_vi::ll2mc(ll);
}

// A float (radius, altitude) as an integer: truncated, held inside the range.
int32_t ToInt32(float v) {
    if (std::isnan(v)) return 0;
    if (v <= -2147483648.0f) return INT32_MIN;
    if (v >= 2147483648.0f) return INT32_MAX;
    return static_cast<int32_t>(v);
}

}  // namespace

_VDPoint CAppLocation::Coordinate_encrypt(float longitude, float latitude, float altitude) {
    _VDPoint gcj;
    if (Offset(longitude, latitude, ToInt32(altitude), &gcj)) return KqMercator(gcj.x, gcj.y);
    // If the offset fails, a point within 1e-6 of (0, 0) is returned as it is. Any other point
    // still goes through kq_encrypt and Mercator, without the offset.
    if (std::fabs(longitude) + std::fabs(latitude) < 1e-6) {
        _VDPoint raw;
        raw.x = longitude;
        raw.y = latitude;
        return raw;
    }
    return KqMercator(longitude, latitude);
}

bool CAppLocation::EncryptWgs84(float longitude, float latitude, _VDPoint* out) {
    _VDPoint gcj;
    if (!Offset(longitude, latitude, 0, &gcj)) return false;
    *out = KqMercator(gcj.x, gcj.y);
    return true;
}

tagLocationInfo CAppLocation::GetLocationInfo() {
    switch (m_nMode) {
        case LOC_TYPE_OFF:
            // With GPS off, the record reports no source and no fix, and keeps the last position.
            m_current.nLocationType = 1;
            m_current.nSignalState = 2;
            break;
        case LOC_TYPE_GPS_CELL:
        case LOC_TYPE_GPS_ONLY: {
            const CVGpsDetailInfo fix = CVGpsMan::GetLastLocation();
            // Only state 3 counts as a fix. In that case the GPS record is refilled and becomes
            // current.
            if (fix.nStatus == 3) {
                const _VDPoint p = Coordinate_encrypt(fix.fLongitude, fix.fLatitude, fix.fAltitude);
                m_gps.nLocationType = 4;
                m_gps.nSignalState = 3;
                m_gps.dLocationPtX = p.x;
                m_gps.dLocationPtY = p.y;
                m_gps.fDirection = fix.fDirection;
                m_gps.fVelocity = fix.fSpeed;
                m_gps.fAltitude = fix.fAltitude;
                m_gps.nRadius = ToInt32(fix.fRadius);
                m_gps.nSatelliteNum = fix.usSatellites;
                m_current = m_gps;
            } else {
                m_gps.nSignalState = 2;
                // Without a fix, mode 2 falls back to the cell record and mode 4 keeps the stale
                // GPS record marked state 2.
                m_current = (m_nMode == LOC_TYPE_GPS_CELL) ? m_cell : m_gps;
            }
            break;
        }
        case LOC_TYPE_CELL:
            m_gps.nSignalState = 2;
            m_current = m_cell;
            break;
        default:
            break;
    }
    // The cap changes only the returned copy and m_current, never m_gps.
    if (m_current.nRadius > kMaxRadius) m_current.nRadius = kMaxRadius;
    return m_current;
}

void CAppLocation::LocationProc() {
    if (m_nMode != LOC_TYPE_GPS_CELL && m_nMode != LOC_TYPE_GPS_ONLY) return;
    const CVGpsDetailInfo fix = CVGpsMan::GetLastLocation();
    if (fix.nStatus != 3) return;
    // Only the position is stored here. Notify rebuilds the full record through GetLocationInfo,
    // which reads the fix again.
    const _VDPoint p = Coordinate_encrypt(fix.fLongitude, fix.fLatitude, fix.fAltitude);
    m_gps.dLocationPtX = p.x;
    m_gps.dLocationPtY = p.y;
    Notify();
}

void CAppLocation::Notify() {
    // Nothing is built without a listener.
    if (m_pListener == nullptr) return;
    const tagLocationInfo info = GetLocationInfo();
    CVBundle record;
    record.SetInt(CVString("Locationtype"), info.nLocationType);
    record.SetInt(CVString("Signalstate"), info.nSignalState);
    record.SetInt(CVString("Countrycode"), info.nCountryCode);
    record.SetInt(CVString("Networkcode"), info.nNetworkCode);
    record.SetInt(CVString("Areacode"), info.nAreaCode);
    record.SetInt(CVString("Cellid"), info.nCellId);
    record.SetDouble(CVString("Locationptx"), info.dLocationPtX);
    record.SetDouble(CVString("Locationpty"), info.dLocationPtY);
    record.SetInt(CVString("Radius"), info.nRadius);
    record.SetFloat(CVString("Direction"), info.fDirection);
    record.SetFloat(CVString("Veloctiy"), info.fVelocity);
    record.SetFloat(CVString("Altitude"), info.fAltitude);
    record.SetInt(CVString("Satllitenum"), info.nSatelliteNum);
    m_pListener(record);
}

// ------------------------------------------------------------------ engine

int CLocationEngine::SetLocOption(CVBundle& options) {
    m_nServiceMode = options.GetInt(CVString("nServiceMode"));
    m_nScanSpan = options.GetInt(CVString("nScanSpan"));
    m_nLocType = options.GetInt(CVString("nLocType"));
    // The observer is attached before the timer starts, so the first tick of 1090 reaches MsgProc.
    _tamsu_vi::CVMsg::AttachAllMsgsObserver(this);
    m_location.SetLocationMode(m_nLocType);
    m_location.SetInterval(m_nScanSpan);
    const unsigned int interval = static_cast<unsigned int>(m_nScanSpan);
    // The scan span is passed as both interval arguments of the timer.
    _tamsu_vi::CVTimer::SetTimer(kTimerId, nullptr, nullptr, interval, interval, 0);
    return 1;
}

int CLocationEngine::SetLocListener(LocationListener listener) {
    if (listener == nullptr) return 0;
    m_location.SetListener(listener);
    return 1;
}

int CLocationEngine::GetLocInfo(CVBundle& out) {
    const tagLocationInfo info = m_location.GetLocationInfo();
    out.SetInt(CVString("Locationtype"), info.nLocationType);
    out.SetInt(CVString("Signalstate"), info.nSignalState);
    out.SetInt(CVString("Radius"), info.nRadius);
    out.SetInt(CVString("Satllitenum"), info.nSatelliteNum);
    out.SetDouble(CVString("Locationptx"), info.dLocationPtX);
    out.SetDouble(CVString("Locationpty"), info.dLocationPtY);
    out.SetFloat(CVString("Direction"), info.fDirection);
    out.SetFloat(CVString("Veloctiy"), info.fVelocity);
    out.SetFloat(CVString("Altitude"), info.fAltitude);
    return 1;
}

int CLocationEngine::Coordinate_encryptEx(float x, float y, CVBundle& out, CVString type) {
    _VDPoint p;
    // An empty type means kq09 latitude/longitude, which needs only the Mercator projection. gcj02
    // first takes the kq offset.
    if (type.IsEmpty() || type.CompareNoCase("kq09ll") == 0) {
        p = Mercator(x, y);
    } else if (type.CompareNoCase("gcj02") == 0) {
        p = KqMercator(x, y);
    } else if (type.CompareNoCase("wgs84") == 0) {
        // wgs84 uses the full offset and shares its state with the poller. A failed offset falls
        // back to plain Mercator of the input.
        if (!m_location.EncryptWgs84(x, y, &p)) p = Mercator(x, y);
    }
    out.SetDouble(CVString("x"), p.x);
    out.SetDouble(CVString("y"), p.y);
    return 1;
}

int CLocationEngine::Update(unsigned int id, unsigned int wParam, int lParam) { return MsgProc(id, wParam, lParam); }

int CLocationEngine::MsgProc(unsigned int id, unsigned int wParam, long /*lParam*/) {
    // Network messages (wParam 2 or 5) need nothing of this engine.
    if (id == _tamsu_vi::CVTimer::kTimerMessage && wParam == kTimerId) m_location.LocationProc();
    return 0;
}

void CLocationEngine::BeforeDestroy() {
    // Detaching first stops timer messages from reaching the engine while the timer and GPS are
    // being stopped.
    _tamsu_vi::CVMsg::DetachAllMsgsObserver(this);
    _tamsu_vi::CVTimer::KillTimer(kTimerId);
    CVGpsMan::UnInitialize();
}

}  // namespace _tamsu_framework

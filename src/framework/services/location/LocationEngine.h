// The location component behind IVLocationInterface: a poller (CAppLocation)
// reads the base layer's last GPS fix on timer 1090, turns it from WGS-84
// through the GCJ-02 and kq09 offsets into Mercator map units and hands the
// record to a listener; Coordinate_encryptEx converts single points for the
// bridge's location natives.
//
// Threads: everything runs on the Java thread (interface calls and the timer
// message the message system delivers there). The offset transform keeps
// process-wide state shared by both conversion paths, which are never called
// concurrently.
#ifndef FRAMEWORK_SERVICES_LOCATION_LOCATIONENGINE_H
#define FRAMEWORK_SERVICES_LOCATION_LOCATIONENGINE_H

#include <cstdint>

#include "services/VComponent.h"
#include "services/location/VLocationInterface.h"
#include "vos/VGeometry.h"
#include "vos/VGpsMan.h"
#include "vos/VMsg.h"

namespace _tamsu_framework {

// Result of wgtochina_lb outside the offset region (both outputs 0).
constexpr int kOffsetFailure = -27137;

// The WGS-84 to GCJ-02 offset in units of 1/3686400 degree. With started 0
// the call only seeds the process-wide state from t (and copies x, y to the
// outputs); later calls advance its pseudo-random state by two steps. 0 on
// success; kOffsetFailure with both outputs 0 for h >= 5001, a point outside
// longitude 72.004..137.8347 / latitude 0.8293..55.8271 or a move faster
// than the state allows. week is not used.
int wgtochina_lb(int started, uint32_t x, uint32_t y, int h, int week, uint32_t t, uint32_t* xOut, uint32_t* yOut);

// Location modes.
enum ELOCATIONTYPE : int32_t {
    LOC_TYPE_OFF = 1,       // GPS reception stopped
    LOC_TYPE_GPS_CELL = 2,  // GPS; the cell record while there is no fix
    LOC_TYPE_CELL = 3,      // cell only; GPS stopped
    LOC_TYPE_GPS_ONLY = 4,  // GPS; the GPS record also without a fix
};

// One location record; the bundle keys keep the system's spelling.
struct tagLocationInfo {
    int32_t nLocationType;  // "Locationtype": 1 no source, 4 GPS
    int32_t nSignalState;   // "Signalstate": 2 no fix, 3 fix
    int32_t nCountryCode;   // "Countrycode" .. "Cellid": 0 in this system
    int32_t nNetworkCode;
    int32_t nAreaCode;
    int32_t nCellId;
    double dLocationPtX;    // "Locationptx", Mercator map units
    double dLocationPtY;    // "Locationpty"
    int32_t nRadius;        // "Radius", metres, reported at most 2000
    float fDirection;       // "Direction"
    float fVelocity;        // "Veloctiy"
    float fAltitude;        // "Altitude"
    int32_t nSatelliteNum;  // "Satllitenum"
};

// The poller: the mode, the records and the listener.
class CAppLocation {
public:
    static constexpr int32_t kMaxRadius = 2000;

    CAppLocation() = default;
    CAppLocation(const CAppLocation&) = delete;
    CAppLocation& operator=(const CAppLocation&) = delete;

    // 1 and the new mode for 1 to 4 (GPS started for 2 and 4, stopped for 1
    // and 3); 0 with the mode unchanged for any other value.
    int SetLocationMode(int32_t mode);
    int32_t GetLocationMode() const { return m_nMode; }
    void SetInterval(int32_t ms) { m_nInterval = ms; }
    int32_t GetInterval() const { return m_nInterval; }
    void SetListener(LocationListener listener) { m_pListener = listener; }

    // One timer tick: in modes 2 and 4 a state-3 fix is converted, stored and
    // handed to the listener.
    void LocationProc();
    // The current record by mode, with "Radius" capped at 2000.
    tagLocationInfo GetLocationInfo();
    // A fix's position in map units (seeding the offset on first use).
    _tamsu_vi::_VDPoint Coordinate_encrypt(float longitude, float latitude, float altitude);
    // A WGS-84 point through the offset (h 0); false when the offset fails.
    bool EncryptWgs84(float longitude, float latitude, _tamsu_vi::_VDPoint* out);

private:
    // The offset of a WGS-84 point, seeding first when not started; false
    // (nothing written) when the transform fails or the point has no
    // unsigned unit value.
    bool Offset(float longitude, float latitude, int32_t h, _tamsu_vi::_VDPoint* gcj);
    void Notify();

    int32_t m_nMode = 0;          // ELOCATIONTYPE, 0 until set
    tagLocationInfo m_current{};  // the record last reported
    tagLocationInfo m_gps{};      // from the last state-3 fix
    tagLocationInfo m_cell{};     // nothing fills it: all 0
    int32_t m_nStarted = 0;       // 1 once the offset was seeded
    int32_t m_nInterval = -1;     // polling interval in ms, -1 until set
    LocationListener m_pListener = nullptr;
};

class CLocationEngine final : public CVSingletonComponent<CLocationEngine, IVLocationInterface>,
                              public _tamsu_vi::CVMsgObserver {
public:
    static const char kInterfaceId[];
    static constexpr unsigned long kTimerId = 1090;

    CLocationEngine() = default;

    int SetLocOption(CVBundle& options) override;
    int SetLocListener(LocationListener listener) override;
    int GetLocInfo(CVBundle& out) override;
    int Coordinate_encryptEx(float x, float y, CVBundle& out, CVString type) override;

    // Timer 1090 runs a poll; the answer is always 0.
    int Update(unsigned int id, unsigned int wParam, int lParam) override;
    int MsgProc(unsigned int id, unsigned int wParam, long lParam);

    // Run by the last Release: detaches, stops timer 1090 and GPS.
    void BeforeDestroy();

    CAppLocation& Poller() { return m_location; }
    int32_t ServiceMode() const { return m_nServiceMode; }
    int32_t ScanSpan() const { return m_nScanSpan; }
    int32_t LocType() const { return m_nLocType; }

private:
    CAppLocation m_location;
    // The last options of SetLocOption.
    int32_t m_nServiceMode = 2;
    int32_t m_nScanSpan = 1000;
    int32_t m_nLocType = 2;
};

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_SERVICES_LOCATION_LOCATIONENGINE_H

// The dead reckoner: integrates the phone's orientation and acceleration
// samples in a local east-north frame, restarted from every trustworthy
// position, so that geolocation has a position while GPS is silent. The
// geolocation core reaches it only through the GL_DR_* handle interface; each
// operation takes the reckoner's own mutex, as samples arrive on a bridge
// thread while the geolocation thread reads positions.
#ifndef NAVI_GEOLOCATION_INS_GPSRECKONER_H
#define NAVI_GEOLOCATION_INS_GPSRECKONER_H

#include <cstdint>

#include "geolocation/ins/DRMatrix.h"
#include "map_match/MapMatchDefine.h"
#include "util/NMutex.h"

// A dead-reckoned position.
struct _GL_DR_Pos_t {
    navi::_NE_Pos_t stPos;  // degrees
    float fAngle;           // degrees clockwise from north
    float fSpeed;           // m/s
};

class CGpsReckoner {
public:
    // Time step before the first measured one, seconds.
    static constexpr float kFirstStep = 0.02f;

    CGpsReckoner();
    ~CGpsReckoner();
    CGpsReckoner(const CGpsReckoner&) = delete;
    CGpsReckoner& operator=(const CGpsReckoner&) = delete;

    // Both clear the drift flag; 1.
    int TriggerPrecisionInfo(const navi::_NE_GPSPrecision_t& precision);
    int TriggerNemaInfo(const char* text);
    // Integrates one sample; 1.
    int TriggerSensorInfo(const navi::_NE_Sensor_Info_t& sample);
    // The drift flag, never set: 0.
    int IsDrift(int* driftType);
    // Moves the local frame's origin to pos with its speed and angle; once
    // samples have arrived, their azimuth is aligned to the angle. 1.
    int ReStartWithPos(const _GL_DR_Pos_t& pos);
    // The reckoned position; 0 before the first restart, else 1.
    int GetCurrentReckonPos(_GL_DR_Pos_t* pos);

    // For tests: the step of the last integration and the azimuth offset.
    float GetTimeStep() const { return m_fTimeStep; }
    float GetAzimuthOffset() const { return m_fAzimuthOffset; }
    // Whether the matrices could be allocated.
    bool IsValid() const { return m_state.data != nullptr && m_F.data != nullptr && m_G.data != nullptr; }

private:
    void BuildTransition();

    CNMutex m_mutex;
    Matrix m_state;  // east, east velocity, north, north velocity
    double m_dOriginLat;
    double m_dOriginLon;
    double m_dOriginHeight;
    double m_adOriginXyz[3];
    float m_fSpeed;
    float m_fHeading;  // radians
    Matrix m_F;
    Matrix m_G;
    double m_adFilteredAcc[3];
    float m_fAzimuthOffset;
    float m_fLastAzimuth;
    int m_bFirstSample;
    float m_fTimeStep;
    uint32_t m_unLastTick;
    int m_bStarted;
    int32_t m_nDrift;
};

// The handle interface. Every call with a null handle does nothing and
// answers 0.
typedef void* GL_DR_Handle;
// A new reckoner in a counted block (NNew), or null when memory runs out.
GL_DR_Handle GL_DR_Create();
int GL_DR_Release(GL_DR_Handle handle);
int GL_DR_TriggerGPSPrecisionInfo(GL_DR_Handle handle, const navi::_NE_GPSPrecision_t& precision);
int GL_DR_TriggerGPSNemaInfo(GL_DR_Handle handle, const char* text);
int GL_DR_TriggerSensorInfo(GL_DR_Handle handle, const navi::_NE_Sensor_Info_t& sample);
int GL_DR_IsDrift(GL_DR_Handle handle, int* driftType);
int GL_DR_ReStart(GL_DR_Handle handle, const _GL_DR_Pos_t& pos);
int GL_DR_GetReckonPos(GL_DR_Handle handle, _GL_DR_Pos_t* pos);

#endif  // NAVI_GEOLOCATION_INS_GPSRECKONER_H
